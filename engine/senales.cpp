#include "engine/senales.h"

#include <csignal>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace engine {

#ifdef _WIN32

namespace {
std::function<void()> gAlRecibir;
// Windows runs a console's Ctrl+C handler on a thread of its own, not in
// the middle of another thread's work.
void alSenal(int senal) {
    std::signal(senal, alSenal);
    if (gAlRecibir) gAlRecibir();
}
}  // namespace

void bloquearSenalesDeCierre() {}

void esperarSenalesDeCierre(std::function<void()> alRecibir) {
    gAlRecibir = std::move(alRecibir);
    std::signal(SIGINT, alSenal);
    std::signal(SIGTERM, alSenal);
}

#else

namespace {
sigset_t senalesDeCierre() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    return s;
}
}  // namespace

void bloquearSenalesDeCierre() {
    const sigset_t s = senalesDeCierre();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

void esperarSenalesDeCierre(std::function<void()> alRecibir) {
    std::thread([alRecibir = std::move(alRecibir)] {
        const sigset_t s = senalesDeCierre();
        for (;;) {
            int senal = 0;
            if (sigwait(&s, &senal) == 0) alRecibir();
        }
    }).detach();
}

#endif

}  // namespace engine
