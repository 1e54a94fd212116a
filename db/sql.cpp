/*
 * Text helpers for building SQL, and the Sentencia builder, which grows two forms of one statement
 * side by side. One form is literal text with each value written inline. The other has a ? marker
 * for each value, plus a parameter list recording each value's form, its typed value, and whether
 * it follows an equals sign.
 */
#include "db/sql.h"

#include <charconv>

#include "db/errores.h"

namespace db {

std::string recortar(const std::string& texto) {
    const char* const kBlancos = " \t\r\n\v\f";
    const size_t i = texto.find_first_not_of(kBlancos);
    // An all-blank text gives "".
    if (i == std::string::npos) return {};
    return texto.substr(i, texto.find_last_not_of(kBlancos) - i + 1);
}

std::string mayusculas(std::string texto) {
    // ASCII letters only: other bytes, including accented or multibyte letters, stay as they are.
    for (char& c : texto)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return texto;
}

std::string quoted(const std::string& x) {
    std::string r;
    r.reserve(x.size() + 2);
    r += '\'';
    for (char c : x) {
        // A single quote is doubled, so O'Neil becomes 'O''Neil'.
        if (c == '\'') r += '\'';
        r += c;
    }
    r += '\'';
    return r;
}

bool esEnteroLiteral(const std::string& t) {
    size_t d = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    // Both "" and a lone sign are refused.
    if (t.size() <= d) return false;
    for (size_t k = d; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return false;
    // Beyond 64 bits the database would read the literal as another type.
    long long valor = 0;
    // from_chars accepts '-' but not '+', so the '+' is skipped. 9223372036854775808 is out of
    // range and refused.
    const char* inicio = t.data() + (t[0] == '+' ? 1 : 0);
    return std::from_chars(inicio, t.data() + t.size(), valor).ec == std::errc();
}

std::string claveNumerica(const std::string& texto) {
    // Only spaces are trimmed, not tabs. The error quotes the text as it was given, and the answer
    // keeps its sign.
    size_t i = 0, n = texto.size();
    while (i < n && texto[i] == ' ') ++i;
    while (n > i && texto[n - 1] == ' ') --n;
    std::string r = texto.substr(i, n - i);
    if (!esEnteroLiteral(r)) throw ErrorClave("La clave numérica '" + texto + "' no es un número entero");
    return r;
}

std::string claveNumerica(long long valor) { return std::to_string(valor); }

bool Sentencia::trasIgual() const {
    size_t n = conMarcas_.find_last_not_of(' ');
    // Only spaces are skipped, so a tab before the value hides an equals sign.
    return n != std::string::npos && conMarcas_[n] == '=';
}

Sentencia& Sentencia::texto(const std::string& parte) {
    literal_ += parte;
    conMarcas_ += parte;
    return *this;
}

Sentencia& Sentencia::citado(const std::string& valor) {
    parametros_.push_back({Forma::Texto, Valor::texto(valor), trasIgual()});
    literal_ += quoted(valor);
    conMarcas_ += '?';
    return *this;
}

Sentencia& Sentencia::entero(const std::string& clave) {
    const std::string literal = claveNumerica(clave);
    // stoll cannot fail here: claveNumerica has already checked the text and its range. The
    // literal keeps a leading '+' as written.
    parametros_.push_back({Forma::Entero, Valor::entero(std::stoll(literal)), trasIgual()});
    literal_ += literal;
    conMarcas_ += '?';
    return *this;
}

// Goes through the text form so it gets the same literal and parameter as a key given as text.
Sentencia& Sentencia::entero(long long clave) { return entero(std::to_string(clave)); }

Sentencia& Sentencia::fecha(const Fecha& f) {
    parametros_.push_back({Forma::Fecha, Valor::fecha(f), trasIgual()});
    literal_ += quoted(textoFecha(f));
    conMarcas_ += '?';
    return *this;
}

Sentencia& Sentencia::hora(const Hora& h) {
    parametros_.push_back({Forma::Hora, Valor::hora(h), trasIgual()});
    literal_ += quoted(textoHora(h));
    conMarcas_ += '?';
    return *this;
}

}  // namespace db
