// The character encoding of the company databases' texts, for what people
// read. The databases declare no character set, and the business application
// stores UTF-8 or Windows-1252 bytes in them. Replication copies bytes and
// never converts; only what is shown (windows, screens, exports, messages,
// the error log) comes through here as UTF-8, and what an operator types
// goes back in the encoding of the texts it replaces.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "db/conjunto_filas.h"

namespace engine {

enum class Codificacion { Automatica, Utf8, Windows1252 };

// The environment variable with the setting, and its names: "automatica",
// "utf-8" and "windows-1252" (any case; also "utf8", "cp1252" and "1252").
extern const char* const kVariableCodificacion;
std::optional<Codificacion> codificacionDeNombre(const std::string& nombre);
std::string mensajeCodificacionDesconocida(const std::string& nombre);

// The process-wide setting, automatic until set; any thread may read it.
void fijarCodificacion(Codificacion c);
Codificacion codificacion();
// Sets it from the command line's value when there is one, else from the
// environment variable, else automatic. An unknown name leaves the setting
// as it was and answers the message that says so.
std::optional<std::string> fijarCodificacionDe(const std::string* opcion);

bool esUtf8(const std::string& bytes);
// Reads the one valid UTF-8 sequence at `i` and moves `i` past it; false
// (and `i` unchanged) when the bytes there are no such sequence.
bool leerUtf8(const std::string& s, size_t& i, char32_t& codigo);

// The encoding a database text is read in: the setting, or under the
// automatic one UTF-8 when the text is valid UTF-8, Windows-1252 otherwise.
Codificacion codificacionDeTexto(const std::string& bytes);
// A database text as UTF-8, read as the setting says. Under a UTF-8
// setting, a byte that is no UTF-8 shows as U+FFFD.
std::string legible(const std::string& bytes);

// A message as UTF-8. Messages join the agent's own texts (UTF-8) with the
// database's (values, names, a database exception's text): every valid
// UTF-8 sequence is kept and any other byte is read as Windows-1252,
// whatever the setting. Valid UTF-8 comes back unchanged.
std::string mensajeLegible(const std::string& mensaje);

// `utf8` in the bytes of `c` (UTF-8 or Windows-1252); nothing when a
// character has no Windows-1252 byte.
std::optional<std::string> paraBase(const std::string& utf8, Codificacion c);

// Of `textos` (database bytes), the one that is `escrito` (typed by a
// person, in UTF-8) as it stands or as it reads; `escrito` when none is.
std::string textoDeBase(const std::string& escrito, const std::vector<std::string>& textos);

// The encoding of texts read together (a screen's rows): the setting when
// it is not automatic; else that of the first text with a byte above 127;
// with none, Windows-1252, the business application's code page on Windows.
Codificacion codificacionDeFilas(const db::ConjuntoFilas& filas);
// The encoding a typed text that replaces `anterior` is written in: under
// the automatic setting, the one `anterior` is read in when it has a byte
// above 127, else `deLasFilas`; otherwise the setting.
Codificacion codificacionParaEscribir(const std::string& anterior, Codificacion deLasFilas);

}  // namespace engine
