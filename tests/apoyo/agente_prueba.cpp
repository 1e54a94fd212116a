/*
 * Runs a program as a child process for the tests and follows it to its end. The constructor forks
 * and execs the program with the path `registro` in REPLICADOR_REGISTRO and standard output sent
 * to /dev/null. vivo polls waitpid without blocking and keeps the status once the child is reaped,
 * so later calls never reap it twice. esperar polls through esperarSegundos, kills the child on
 * timeout and then blocks until it is reaped; the destructor kills and reaps a child still
 * running.
 */
#include "apoyo/agente_prueba.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace pruebas {

bool esperarSegundos(const std::function<bool()>& condicion, int segundos) {
    using Reloj = std::chrono::steady_clock;
    const auto hasta = Reloj::now() + std::chrono::seconds(segundos);
    while (Reloj::now() < hasta) {
        if (condicion()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last look after the deadline, so a condition that became true during the final 20 ms
    // sleep still counts.
    return condicion();
}

Agente::Agente(const std::string& programa, const std::vector<std::string>& argumentos, const std::string& registro) {
    pid_ = fork();
    if (pid_ == 0) {
        setenv("REPLICADOR_REGISTRO", registro.c_str(), 1);
        const int nulo = open("/dev/null", O_WRONLY);
        dup2(nulo, STDOUT_FILENO);
        std::vector<char*> argv{const_cast<char*>(programa.c_str())};
        for (const std::string& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(programa.c_str(), argv.data());
        // Reached only when execv fails; exit code 127 lets esperar report the failed start as an
        // ordinary exit code.
        _exit(127);
    }
}

Agente::~Agente() {
    if (pid_ > 0 && !terminado_) {
        kill(pid_, SIGKILL);
        esperar();
    }
}

void Agente::senal(int s) { kill(pid_, s); }

bool Agente::vivo() {
    if (terminado_) return false;
    int estado;
    if (waitpid(pid_, &estado, WNOHANG) == pid_) {
        terminado_ = true;
        estado_ = estado;
    }
    return !terminado_;
}

int Agente::esperar(int segundos) {
    if (!esperarSegundos([this] { return !vivo(); }, segundos)) {
        ADD_FAILURE() << "el agente no terminó en " << segundos << " s";
        kill(pid_, SIGKILL);
    }
    if (!terminado_) {
        waitpid(pid_, &estado_, 0);
        terminado_ = true;
    }
    return WIFEXITED(estado_) ? WEXITSTATUS(estado_) : -WTERMSIG(estado_);
}

}  // namespace pruebas
