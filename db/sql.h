// Helpers for statements built as text.
#pragma once

#include <string>

namespace db {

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

}  // namespace db
