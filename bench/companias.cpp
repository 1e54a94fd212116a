/*
 * Shared helpers for the benchmark programs: timing on a steady clock, the host and credentials
 * taken from the environment, the resident size read from /proc, and company databases created in
 * a temporary folder that the database server, running as its own user, can write into.
 */
#include "bench/companias.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "db/errores.h"
#include "engine/ajustes.h"
#include "schema/esquema.h"

namespace bench {

double segundos(Reloj::time_point desde) { return std::chrono::duration<double>(Reloj::now() - desde).count(); }

std::string servidorBench() {
    const char* host = std::getenv("REPLICADOR_BENCH_SERVIDOR");
    return host && *host ? host : "localhost";
}

long memoriaResidenteKb() {
    std::ifstream status("/proc/self/status");
    std::string linea;
    while (std::getline(status, linea))
        if (linea.rfind("VmRSS:", 0) == 0) return std::atol(linea.c_str() + 6);
    return 0;
}

std::string usuarioBench() { return "SYSDBA"; }

std::string claveBench() { return std::getenv("ISC_PASSWORD") ? std::getenv("ISC_PASSWORD") : "masterkey"; }

std::string carpetaTemporal(const std::string& nombre) {
    std::string plantilla = "/tmp/" + nombre + "-XXXXXX";
    if (!mkdtemp(plantilla.data())) throw std::runtime_error("No se pudo crear la carpeta " + plantilla);
    // mkdtemp creates the folder with mode 0700, which would keep the server's user from creating
    // database files in it.
    chmod(plantilla.c_str(), 0777);
    return plantilla;
}

std::unique_ptr<db::Conexion> crearCompania(const std::string& ubicacion, const std::string& carpeta,
                                            const std::string& codigo, int k) {
    std::filesystem::create_directories(carpeta + "/datos/" + codigo);
    chmod((carpeta + "/datos").c_str(), 0777);
    chmod((carpeta + "/datos/" + codigo).c_str(), 0777);
    auto c = std::make_unique<db::Conexion>();
    c->fijarBase(engine::nombreBaseCompania(ubicacion, codigo));
    c->fijarUsuario(usuarioBench());
    c->fijarClave(claveBench());
    // The widening to int64_t comes before the multiply, so a large k cannot overflow int; k = 3
    // starts the generators at 300000.
    esquema::crearBaseCompania(*c, int64_t(k) * 100000);
    return c;
}

int salidaPorError(const std::exception& e, bool sinServidorSeOmite) {
    std::fprintf(stderr, "%s\n", e.what());
    auto* base = dynamic_cast<const db::ErrorBaseDatos*>(&e);
    // dynamic_cast gives null for errors that are not database errors, so only a lost connection
    // can turn into 77.
    return sinServidorSeOmite && base && base->conexionPerdida() && !std::getenv("CI") ? 77 : 1;
}

}  // namespace bench
