// The command-line agent as a separate process, so that it can run beside
// another agent and be killed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace pruebas {

// Waits until `condicion` holds or `segundos` pass; answers the last look.
bool esperarSegundos(const std::function<bool()>& condicion, int segundos = 60);

class Agente {
public:
    // Starts `programa` with `argumentos`, the registry stand-in `registro`
    // and its standard output thrown away.
    Agente(const std::string& programa, const std::vector<std::string>& argumentos, const std::string& registro);
    // A process still running is killed.
    ~Agente();
    Agente(const Agente&) = delete;
    Agente& operator=(const Agente&) = delete;

    void senal(int s);
    bool vivo();
    // Exit code, or minus the signal that ended it; an agent that has not
    // ended within the time is killed and reported.
    int esperar(int segundos = 180);

private:
    pid_t pid_ = -1;
    bool terminado_ = false;
    int estado_ = 0;
};

}  // namespace pruebas
