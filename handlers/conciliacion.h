// Pieces of the reconciliation report's families that several handler files
// share.
#pragma once

#include <string>
#include <vector>

#include "engine/conciliacion.h"

namespace handlers {

// RPEV_CODIGO as the report joins a key's parts: "a|b" as "a/b".
std::string codigoDeEvento(const engine::Evento& e);

// A master family of one table whose records are found by `claves` (their
// values joined by "/"), named by their events' RPEV_CODIGO.
engine::FamiliaConciliacion familiaMaestra(const std::string& nombre, std::vector<int> tipos,
                                           const std::string& tabla, const std::vector<std::string>& claves);

// Child rows of the record, in `tabla`, each known within it by `item`.
engine::TablaConciliada filasHijas(const std::string& tabla, const std::string& item);

}  // namespace handlers
