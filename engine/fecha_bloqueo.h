// The accounting lock date of a target company: vouchers dated before it are
// closed books there and are not copied.
#pragma once

#include <optional>
#include <string>

#include "db/valor.h"

namespace engine {

// The date in a lock date text: YYYY-MM-DD, DD/MM/YYYY, DD-MM-YYYY,
// DD.MM.YYYY or YYYY/MM/DD (day and month with one or two digits), blanks
// around it ignored, optionally followed by a blank and a time, which is
// ignored. Day-first forms also take a two-digit year, read as the Windows
// workstation's default window does: 00 to 29 are 2000 to 2029, 30 to 99
// are 1930 to 1999. Nothing when the text is none of these or not a
// calendar date.
std::optional<db::Fecha> leerFechaBloqueo(const std::string& texto);

enum class Bloqueo {
    Abierto,  // copy the voucher
    Cerrado,  // dated before the lock date: skip it
};

struct DecisionBloqueo {
    Bloqueo bloqueo = Bloqueo::Abierto;
    // The lock date is in no form leerFechaBloqueo knows, so the texts were
    // compared character by character, the voucher date as YYYY-MM-DD. The
    // operator should hear of it: the result may not be what was meant.
    bool comparacionDeTexto = false;
};

// Whether a voucher of `fechaComprobante` (a date, a timestamp or NULL) is
// closed under `fechaBloqueo`. An empty lock date never closes; under a lock
// date, a voucher without a date is closed (an empty date comes before any
// date); a voucher dated on the lock date itself is open.
DecisionBloqueo decidirBloqueo(const std::string& fechaBloqueo, const db::Valor& fechaComprobante);

}  // namespace engine
