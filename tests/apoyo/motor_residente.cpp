// ThreadSanitizer builds only. The embedded engine's own threads are left out
// of the reports by the library's name (tests/hilos.supp), and the sanitizer
// ends the process when a library so named is unloaded, which the client
// does with its plugins at exit. Loaded here first and never unloaded, the
// engine stays for the whole process.
#include <dlfcn.h>

#include <cstdio>

namespace {

const bool kMotorResidente = [] {
    if (dlopen(MOTOR_EMBEBIDO, RTLD_NOW | RTLD_NODELETE) == nullptr)
        std::fprintf(stderr, "No se pudo cargar %s: %s\n", MOTOR_EMBEBIDO, dlerror());
    return true;
}();

}  // namespace
