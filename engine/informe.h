// Pieces the read-only reports share (queue status, reconciliation): texts
// for people laid out in columns, and JSON for monitoring tools.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/formato.h"

namespace engine {

// A JSON string of a UTF-8 text, quotes included.
std::string json(const std::string& utf8);
// Characters a UTF-8 text takes on a terminal (one per code point).
size_t anchoVisible(const std::string& utf8);
// `texto` padded with blanks to `ancho` characters, on the left (`derecha`) or the right.
std::string ajustar(const std::string& texto, size_t ancho, bool derecha);
// A table: each column as wide as its widest cell, two blanks between
// columns; the columns marked in `derecha` (numbers) to the right; the last
// column unpadded.
std::string columnas(const std::vector<std::string>& titulos, const std::vector<std::vector<std::string>>& filas,
                     const std::vector<bool>& derecha);

// "2026-10-01T12:00:00"
std::string fechaIso(const Momento& m);
// The locale's short date and long time.
std::string momentoLegible(const Momento& m);

}  // namespace engine
