// Fresh databases for tests, each in its own temporary folder, removed
// afterwards. The environment variable REPLICADOR_PRUEBAS_SERVIDOR (a host,
// e.g. localhost, or a host and port, localhost/3051) makes every database
// open through that server instead of the embedded engine; outside CI a
// server that does not answer skips the test, in CI it fails. A server
// that runs in a folder of its own (chroot) sees that folder as its root:
// REPLICADOR_PRUEBAS_RAIZ names it, and the temporary folders are made in
// it. REPLICADOR_PRUEBAS_SERVIDOR_PAR and REPLICADOR_PRUEBAS_RAIZ_PAR, when
// set, place the companies other than the local one (see Replicacion) on
// another server: a group whose companies run different servers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "db/conexion.h"

namespace pruebas {

// A server the tests use: how a client names it ("" for the embedded
// engine) and the folder of this machine it sees as "/" ("" when it sees
// this machine's files).
struct ServidorPruebas {
    std::string host;
    std::string raiz;
    // The name a client gives to the file `ruta` of this machine.
    std::string nombreBase(const std::string& ruta) const;
};

// The tests' server, and the server of the other companies of a group.
ServidorPruebas servidorPruebas();
ServidorPruebas servidorPar();

// "host:" when the tests run through a server, "" when embedded.
std::string prefijoServidor();
bool modoServidor();
std::string usuarioPruebas();
std::string clavePruebas();

class CarpetaTemporal {
public:
    CarpetaTemporal();
    ~CarpetaTemporal();
    // On this machine.
    const std::string& ruta() const { return ruta_; }
    // Database name of a file in this folder, as a client opens it.
    std::string nombreBase(const std::string& relativo) const {
        return servidorPruebas().nombreBase(ruta_ + "/" + relativo);
    }
    // The folder as a client of `servidor` names it: a server location.
    std::string ubicacion(const ServidorPruebas& servidor = servidorPruebas()) const {
        return servidor.nombreBase(ruta_);
    }

private:
    std::string ruta_;
};

// Opens a connection with the test credentials to `nombre`.
std::unique_ptr<db::Conexion> conectar(const std::string& nombre);

// Creates an empty database through the current mode and runs `guion` in it.
std::unique_ptr<db::Conexion> crearBase(const std::string& nombre, const std::string& guion);

// Skips (or fails in CI) when the server mode is on and no server answers
// (the tests' server or the other companies' one).
void exigirServidorSiHaceFalta();

// The major version of the engine behind `c` (3 for Firebird 3.0.11), and
// behind a server (asked once per process).
int versionMotor(db::Conexion& c);
int versionMotor(const ServidorPruebas& servidor);

}  // namespace pruebas
