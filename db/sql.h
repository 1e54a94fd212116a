// Helpers for statements built as text.
#pragma once

#include <string>
#include <vector>

#include "db/valor.h"

namespace db {

// The text without the blanks (spaces, tabs, line ends) around it.
std::string recortar(const std::string& texto);
// The text with its ASCII letters in upper case; other bytes as they are.
std::string mayusculas(std::string texto);

// x in single quotes with every embedded single quote doubled.
std::string quoted(const std::string& x);

// An optional sign and digits, within 64 bits, nothing else: a text the
// database reads as an integer literal.
bool esEnteroLiteral(const std::string& texto);

// The text of an integer key, checked: an optional sign and digits, blanks
// around it ignored. Anything else (empty included) throws ErrorClave naming
// the value, so no queue value can change the shape of a statement.
std::string claveNumerica(const std::string& texto);
std::string claveNumerica(long long valor);

// A statement text completed by values, each one after its own part of the
// text: a text as quoted(x), an integer key checked by claveNumerica, a date
// or a time as quoted text (AAAA-MM-DD, HH:MM:SS). literal()
// is the statement as it has always been sent; conMarcas() has a '?' in place
// of each value, for a connection that binds the values where the result is
// provably the literal's (see Conexion::consultar).
class Sentencia {
public:
    enum class Forma { Texto, Entero, Fecha, Hora };
    struct Parametro {
        Forma forma;
        Valor valor;            // the text, the integer, the date or the time
        bool trasIgual;         // the text before it ends in "="
    };

    Sentencia() = default;
    explicit Sentencia(std::string texto) : literal_(texto), conMarcas_(std::move(texto)) {}

    Sentencia& texto(const std::string& parte);
    Sentencia& citado(const std::string& valor);
    // Throws ErrorClave when `clave` is no integer (see claveNumerica).
    Sentencia& entero(const std::string& clave);
    Sentencia& entero(long long clave);
    Sentencia& fecha(const Fecha& f);
    Sentencia& hora(const Hora& h);

    const std::string& literal() const { return literal_; }
    const std::string& conMarcas() const { return conMarcas_; }
    const std::vector<Parametro>& parametros() const { return parametros_; }

private:
    bool trasIgual() const;
    std::string literal_, conMarcas_;
    std::vector<Parametro> parametros_;
};

}  // namespace db
