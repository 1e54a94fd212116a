// Database names built from the login values, and the settings kept in the
// CONFIGURACION table of the company databases.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "db/conexion.h"

namespace engine {

// server + "/" + "datos" + "/" + "general.fdb"
std::string nombreBaseGeneral(const std::string& servidor);
// server + "/datos/" + company + "/valdrex.fdb"
std::string nombreBaseCompania(const std::string& servidor, const std::string& compania);
// Peer database on a replication server: server + "\datos\" + company +
// "\valdrex.fdb". A server whose path (after an optional "host:") starts with
// "/" is a Unix server, which would read "\" as part of a file name; it gets
// "/" as separator instead.
std::string nombreBasePar(const std::string& servidor, const std::string& compania);

extern const char* const kSentenciaUsuarioReplicacion;
extern const char* const kSentenciaClaveReplicacion;
extern const char* const kSentenciaFechaBloqueo;

// First column of the first row of `sentencia` as text; empty when there is
// no row or the value is NULL.
std::string leerConfiguracion(db::Conexion& conexion, const std::string& sentencia);

// How long a connection waits for a server to answer: "--espera-conexion S"
// of the front ends, else the environment variable REPLICADOR_ESPERA_CONEXION,
// else db::kEsperaConexionPredeterminada seconds. Whole seconds from 1 to
// kEsperaConexionMaxima. Sets it for the process; a value it cannot use
// leaves the setting as it was and answers the message that says so.
extern const char* const kVariableEsperaConexion;
constexpr int kEsperaConexionMaxima = 3600;
std::optional<std::string> fijarEsperaConexionDe(const std::string* opcion);
// Whether the client opens database `nombre` with the embedded engine, in
// this process and with its rights, checking no password: a name with no
// host in front ("/srv/erp/...", "C:\\ERP\\...", and anything the client
// would not read as host and file).
bool abreSinServidor(const std::string& nombre);

// A peer the agent will not open; what() says why, for errorenvio.txt and
// the window.
class ParRechazado : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets the peer connection's name and, from the local database's settings,
// its user name and password. Does not connect. A peer's location comes
// from REPLICA_COMPANIA, which anybody who can edit that table chooses: a
// peer that would be opened without a server throws ParRechazado, leaving
// the connection as it was, unless the local company is opened without a
// server too (both folders on this machine) or the administrator allows it
// (paresEmbebidosPermitidos, engine/registro.h).
void configurarPar(db::Conexion& par, db::Conexion& local, const std::string& servidor, const std::string& compania);

}  // namespace engine
