// Company databases for the programs that measure the agent: a temporary
// folder the server's user can write in, and companies created in it with
// the test credentials.
#pragma once

#include <chrono>
#include <exception>
#include <memory>
#include <string>

#include "db/conexion.h"

namespace bench {

using Reloj = std::chrono::steady_clock;

double segundos(Reloj::time_point desde);

// The host measurements go through: REPLICADOR_BENCH_SERVIDOR, or localhost.
std::string servidorBench();

// VmRSS of this process, in kB (0 when it cannot be read).
long memoriaResidenteKb();

// The credentials measurements use: SYSDBA with ISC_PASSWORD (default masterkey).
std::string usuarioBench();
std::string claveBench();

// A fresh folder under /tmp, open to every user (the server runs as its own).
std::string carpetaTemporal(const std::string& nombre);

// Company `codigo` in `carpeta`/datos/, reached as `ubicacion` (the folder
// itself for the embedded engine, host:folder through a server), as SYSDBA
// with ISC_PASSWORD (default masterkey). Its generators start at k*100000, so
// the same document has different ids in different companies. The answered
// connection stays attached to the new database.
std::unique_ptr<db::Conexion> crearCompania(const std::string& ubicacion, const std::string& carpeta,
                                            const std::string& codigo, int k);

// What a benchmark's main returns for the error that ended it, said on stderr:
// with `sinServidorSeOmite`, no server to measure against is a skip (77)
// outside CI and a failure in it; anything else fails (1).
int salidaPorError(const std::exception& e, bool sinServidorSeOmite);

}  // namespace bench
