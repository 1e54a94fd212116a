// What a newer server says that this client library cannot word. The
// Firebird 3 client reached by a Firebird 4 server formats the codes it
// does not know as "unknown ISC error 335545214", without their values;
// these are the Firebird 4 texts of the codes a replication meets.
#pragma once

#include <cstdint>
#include <string>

namespace db {

// Firebird 4 codes, which Firebird 3's headers do not name.
inline constexpr long kZonaHorariaDesplazamientoInvalido = 335545213;  // isc_invalid_timezone_offset
inline constexpr long kZonaHorariaRegionInvalida = 335545214;          // isc_invalid_timezone_region
inline constexpr long kZonaHorariaIdInvalido = 335545215;              // isc_invalid_timezone_id

// `texto`, the client's wording of the status vector `estado`, with each
// "unknown ISC error N" whose Firebird 4 text is known replaced by that
// text, its values (@1, @2...) taken from the vector.
std::string completarMensaje(const std::string& texto, const intptr_t* estado);

}  // namespace db
