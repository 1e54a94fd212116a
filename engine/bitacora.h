// The agent's text logs and the message shown for an error. Every line is
// written with its own open, append and close (CR LF at the end), so another
// program can read the files between lines; they are never truncated. A
// field's control characters are escaped: one line stays one line.
#pragma once

#include <string>

namespace engine {

extern const char* const kArchivoEnvio;         // run log
extern const char* const kArchivoErrorEnvio;    // failed peer connections
extern const char* const kArchivoErrores;       // errors shown to the operator
extern const char* const kFalloBitacora;        // "No se pudo escribir la bitácora: "

// Appends `linea` (its control characters escaped, see sinControles) + CR LF
// to the file `archivo` of `directorio`, creating it when it does not exist.
// The one place that opens a log. Never through a link: a link (or a pipe,
// a device, a file with other names) in the file's place is refused, and
// the file is never created outside `directorio`. Throws std::runtime_error
// naming the file when it cannot write, and without writing anything when
// `directorio` is empty (the filesystem's root would take the file).
void escribirLinea(const std::string& directorio, const char* archivo, const std::string& linea);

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

// The same for a peer the agent would not open: `motivo` (ParRechazado's
// text) is the line's and the label's text.
std::string registrarParRechazado(const std::string& directorio, const std::string& motivo,
                                  std::string* falloEscritura = nullptr);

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

// `texto` with its control characters (C0 and DEL) written as \xHH, so that
// it stays one line and carries no terminal sequence. Other bytes stay as
// they are: the logs keep the database's bytes.
std::string sinControles(const std::string& texto);
// A message on one line: its line ends (CR, LF, CR LF) become blanks, as a
// multi-line client message is logged.
std::string enUnaLinea(const std::string& mensaje);
// What a terminal is given (UTF-8): sinControles, and the C1 controls
// (U+0080 to U+009F, which some terminals obey) written as \uHHHH.
std::string paraTerminal(const std::string& utf8);

}  // namespace engine
