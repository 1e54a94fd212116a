/*
 * Builds database names from the server text and reads single settings from the CONFIGURACION
 * table. fijarEsperaConexionDe sets the process-wide connection wait from an option, an
 * environment variable or the default. configurarPar prepares a peer connection, refusing through
 * abreSinServidor a peer that would open without a server.
 */
#include "engine/ajustes.h"

#include <cstdlib>

#include "db/conjunto_filas.h"
#include "engine/registro.h"

namespace engine {

// Fixed queries with no values in them, sent as they stand through leerConfiguracion.
const char* const kSentenciaUsuarioReplicacion =
    "select conf_valor from configuracion where conf_modulo = 'INVENTARIO' and conf_categoria = 'ARTICULOS' and "
    "conf_propiedad = 'NOMBRE DE USUARIO PARA REPLICACION DE ARTICULOS'";
const char* const kSentenciaClaveReplicacion =
    "select conf_valor from configuracion where conf_modulo = 'INVENTARIO' and conf_categoria = 'ARTICULOS' and "
    "conf_propiedad = 'CLAVE DE USUARIO PARA REPLICACION DE ARTICULOS'";
const char* const kSentenciaFechaBloqueo =
    "select CONF_VALOR from CONFIGURACION where CONF_MODULO = 'CONTABILIDAD' and CONF_CATEGORIA = 'GENERAL' and "
    "CONF_PROPIEDAD = 'FECHA DE BLOQUEO'";

const char* const kVariableEsperaConexion = "REPLICADOR_ESPERA_CONEXION";

std::optional<std::string> fijarEsperaConexionDe(const std::string* opcion) {
    const char* variable = std::getenv(kVariableEsperaConexion);
    // A given option wins even when it is empty, and then selects the default rather than the
    // variable.
    const std::string texto = opcion ? *opcion : variable ? variable : "";
    if (texto.empty()) {
        db::fijarEsperaConexion(db::kEsperaConexionPredeterminada);
        return std::nullopt;
    }
    int segundos = 0;
    for (char c : texto) {
        // Once the value exceeds the maximum, the next character resets it to 0, so a long digit
        // string cannot overflow int. "4000" ends above 3600; "0", "1.5" and "-3" are refused at
        // the check below.
        if (c < '0' || c > '9' || segundos > kEsperaConexionMaxima) {
            segundos = 0;
            break;
        }
        segundos = segundos * 10 + (c - '0');
    }
    if (segundos < 1 || segundos > kEsperaConexionMaxima)
        return "La espera de conexión debe ser un número entero de segundos entre 1 y " +
               std::to_string(kEsperaConexionMaxima) + " ('" + texto + "').";
    db::fijarEsperaConexion(segundos);
    return std::nullopt;
}

std::string nombreBaseGeneral(const std::string& servidor) { return servidor + "/" + "datos" + "/" + "general.fdb"; }

std::string nombreBaseCompania(const std::string& servidor, const std::string& compania) {
    return servidor + "/datos/" + compania + "/valdrex.fdb";
}

std::string nombreBasePar(const std::string& servidor, const std::string& compania) {
    const size_t finHost = db::finDelHost(servidor);
    std::string ruta = finHost == std::string::npos ? servidor : servidor.substr(finHost + 1);
    // The path is what follows the position db::finDelHost returns, or the whole server when it
    // returns npos. "/srv/erp" with company C01 gives "/srv/erp/datos/C01/valdrex.fdb".
    std::string s = (!ruta.empty() && ruta[0] == '/') ? "/" : "\\";
    return servidor + s + "datos" + s + compania + s + "valdrex.fdb";
}

std::string leerConfiguracion(db::Conexion& conexion, const std::string& sentencia) {
    db::ConjuntoFilas r = conexion.consultar(sentencia);
    // No row, no column and a NULL value all give the empty text.
    if (r.vacio() || r.numColumnas() == 0) return {};
    return r.valor(0, 0).comoTextoONulo();
}

bool abreSinServidor(const std::string& nombre) {
#ifdef _WIN32
    if (nombre.rfind("\\\\", 0) == 0) return false;  // \\server\path: through the server's named pipes
#endif
    // The client takes no empty host (":path") and no host without a file
    // ("host:"): it opens either as a file. An IPv6 host is in brackets.
    const size_t finHost = !nombre.empty() && nombre[0] == '[' ? nombre.find("]:") + 1 : db::finDelHost(nombre);
    return finHost == std::string::npos || finHost == 0 || finHost + 1 == nombre.size();
}

void configurarPar(db::Conexion& par, db::Conexion& local, const std::string& servidor, const std::string& compania) {
    const std::string nombre = nombreBasePar(servidor, compania);
    // The check comes before fijarBase, so a refused peer leaves the connection untouched. The
    // user name and password are then read from the local database's settings, not the peer's.
    if (abreSinServidor(nombre) && !abreSinServidor(local.base()) && !paresEmbebidosPermitidos())
        throw ParRechazado("No se abre " + nombre +
                           " sin servidor: la ubicación de una compañía asociada debe nombrar su equipo (equipo:carpeta)");
    par.fijarBase(nombre);
    par.fijarUsuario(leerConfiguracion(local, kSentenciaUsuarioReplicacion));
    par.fijarClave(leerConfiguracion(local, kSentenciaClaveReplicacion));
}

}  // namespace engine
