// Lines of the usage texts (--ayuda) that both agents share: the window's
// and the command line's, and so their manual pages, say the same of the
// same options, variables and files. Each ends with a line end.
#pragma once

namespace engine::ayuda {

extern const char* const kOpciones;  // --codificacion, --espera-conexion, --paralelo, --version, --ayuda
extern const char* const kEntorno;   // REPLICADOR_CODIFICACION, REPLICADOR_ESPERA_CONEXION, REPLICADOR_PARALELO
extern const char* const kRegistro;  // REPLICADOR_REGISTRO
extern const char* const kArchivos;  // the registry stand-in and the three logs

}  // namespace engine::ayuda
