/*
 * Fixed help texts for options, environment variables, the registry file and the logs. Ranges and
 * defaults are written out literally, so a change to kEsperaConexionMaxima or to the log names
 * must be repeated here.
 */
#include "engine/ayuda.h"

namespace engine::ayuda {

const char* const kOpciones =
    "  --codificacion C         textos de las bases: automatica (UTF-8 si lo es, si no Windows-1252), utf-8 o windows-1252\n"
    "  --espera-conexion S      segundos que se espera a que un servidor responda al conectar, de 1 a 3600 (30)\n"
    "  --paralelo N             compañías de destino atendidas a la vez, de 1 a 64 (8; 1: una tras otra)\n"
    "  --version                la versión\n"
    "  --ayuda                  esta ayuda\n";

const char* const kEntorno =
    "  REPLICADOR_CODIFICACION  codificación de los textos de las bases, si no se da --codificacion (automatica)\n"
    "  REPLICADOR_ESPERA_CONEXION  segundos de espera al conectar, si no se da --espera-conexion (30)\n"
    "  REPLICADOR_PARALELO      compañías de destino atendidas a la vez, si no se da --paralelo (8)\n";

const char* const kRegistro =
    "  REPLICADOR_REGISTRO      archivo que hace de registro, con el directorio de las bitácoras "
    "(/etc/replicador/registro.ini)\n";

// The three log names match kArchivoEnvio, kArchivoErrorEnvio and kArchivoErrores in
// engine/bitacora.cpp, including the lower case of errorenvio.txt.
const char* const kArchivos =
    "  /etc/replicador/registro.ini  el registro: Directorio= en la sección "
    "[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017] nombra el directorio del agente\n"
    "  ENVIO.TXT                una línea por evento procesado (fecha, hora, evento, tipo, documento), en el "
    "directorio del agente\n"
    "  errorenvio.txt           una línea por servidor que no se pudo abrir, con el motivo\n"
    "  ERRORES.TXT              una línea por error, con el usuario y el mensaje completo\n";

}  // namespace engine::ayuda
