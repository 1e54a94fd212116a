// The agent's text logs and the message shown for an error. Every line is
// written with its own open, append and close (CR LF at the end), so another
// program can read the files between lines; they are never truncated.
#pragma once

#include <string>

namespace engine {

extern const char* const kArchivoEnvio;         // run log
extern const char* const kArchivoErrorEnvio;    // failed peer connections
extern const char* const kArchivoErrores;       // errors shown to the operator
extern const char* const kFalloBitacora;        // "No se pudo escribir la bitácora: "

// Appends `linea` + CR LF to `ruta`, creating the file when it does not
// exist. Throws std::runtime_error naming the file when it cannot write.
void escribirLinea(const std::string& ruta, const std::string& linea);

// Run-log line: date,time,event id,event type,document.
void archivo_auditoria(const std::string& directorio, const std::string& idEvento, const std::string& tipoEvento,
                       const std::string& documento);

// Writes the connection-failure line (the database name as the local
// database holds it, then ": " and the reason read from `mensajeCliente`,
// the client's message, when there is one) and answers the text of the main
// window's last-error label ("Ult. error:" + date + ":" + time + ...), in
// UTF-8. When `falloEscritura` is given, a line that cannot be written leaves
// the reason there instead of throwing: the label is still worth showing.
std::string registrarFalloConexion(const std::string& directorio, const std::string& nombreBase,
                                   const std::string& mensajeCliente = {}, std::string* falloEscritura = nullptr);

// Why a database could not be opened, in a few words an operator can act on
// (the user or password refused, the host not found, the connection not
// accepted or not answered, the file missing); any other message as the
// client gives it, on one line. UTF-8.
std::string motivoConexion(const std::string& mensajeCliente);

// The last-error label for `texto` (UTF-8), at this moment.
std::string etiquetaUltimoError(const std::string& texto);

// Error-log line: date,time,login user,message (line breaks of a multi-line
// client message become blanks, so one error stays one line). The message
// is written in UTF-8, whatever encoding the database's part of it has
// (mensajeLegible), so the log has one encoding. Answers the text for the
// last-error label, with the same date and time: "Ult. error:" + date + ":"
// + time + " " + the operator's message for it.
std::string registrarError(const std::string& directorio, const std::string& usuario, const std::string& mensaje);

// The message the operator sees for an error, chosen by its text; UTF-8.
std::string mensajeParaUsuario(const std::string& mensajeError);

}  // namespace engine
