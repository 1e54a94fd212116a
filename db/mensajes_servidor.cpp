/*
 * Rewrites a client error message, replacing each "unknown ISC error N" placeholder whose code
 * kMensajesFirebird4 holds with that code's text. leerEstado walks the status vector into codes,
 * each with the string and number arguments that follow it. conValores puts those arguments in
 * place of @1 to @9 in a table text. completarMensaje finds each code's placeholder in the message
 * and substitutes the filled-in text.
 */
#include "db/mensajes_servidor.h"

#include <ibase.h>

#include <vector>

namespace db {

namespace {

struct MensajeServidor {
    long codigo;
    const char* texto;  // @1, @2...: the values that follow the code
};

// Firebird 4.0's own wording. Connection: the reason after "connection
// shutdown"; values: time zones, DECFLOAT, long literals and the bind
// setting the agent sends at attach.
const MensajeServidor kMensajesFirebird4[] = {
    {335545127, "Config level timeout expired."},
    {335545128, "Attachment level timeout expired."},
    {335545129, "Statement level timeout expired."},
    {335545130, "Killed by database administrator."},
    {335545131, "Idle timeout expired."},
    {335545132, "Database is shutdown."},
    {335545133, "Engine is shutdown."},
    {335545139, "Decimal float divide by zero.  The code attempted to divide a DECFLOAT value by zero."},
    {335545140,
     "Decimal float inexact result.  The result of an operation cannot be represented as a decimal "
     "fraction."},
    {335545141, "Decimal float invalid operation.  An indeterminant error occurred during an operation."},
    {335545142, "Decimal float overflow.  The exponent of a result is greater than the magnitude allowed."},
    {335545143, "Decimal float underflow.  The exponent of a result is less than the magnitude allowed."},
    {335545199, "Numeric literal too long"},
    {kZonaHorariaDesplazamientoInvalido,
     "Invalid time zone offset: @1 - must use format +/-hours:minutes and be between -14:00 and +14:00"},
    {kZonaHorariaRegionInvalida, "Invalid time zone region: @1"},
    {kZonaHorariaIdInvalido, "Invalid time zone ID: @1"},
    {335545255, "Invalid time zone bind mode @1"},
    {335545256, "Invalid decfloat bind mode @1"},
    {335545259, "Error processing isc_dpb_set_bind clumplet \"@1\""},
    {335545261, "Can not convert @1 to @2"},
    {335545272, "Reset of user session failed. Connection is shut down."},
};

struct CodigoConValores {
    long codigo;
    std::vector<std::string> valores;
};

// Reading stops at isc_arg_end, a null pointer or the first warning, so only the error part is
// read. Arguments before the first code have no code to attach to and are dropped.
std::vector<CodigoConValores> leerEstado(const intptr_t* v) {
    std::vector<CodigoConValores> r;
    bool advertencias = false;
    while (v && *v != isc_arg_end && !advertencias) {
        const intptr_t tipo = v[0];
        switch (tipo) {
            case isc_arg_gds: r.push_back({static_cast<long>(v[1]), {}}); break;
            case isc_arg_string:
                // A string argument is a pointer to a NUL-terminated text.
                if (!r.empty()) r.back().valores.emplace_back(reinterpret_cast<const char*>(v[1]));
                break;
            case isc_arg_cstring:
                if (!r.empty())
                    r.back().valores.emplace_back(reinterpret_cast<const char*>(v[2]), static_cast<size_t>(v[1]));
                break;
            case isc_arg_number:
                if (!r.empty()) r.back().valores.push_back(std::to_string(v[1]));
                break;
            case isc_arg_warning: advertencias = true; break;
            // An unknown tag is taken to fill two slots and is skipped.
            default: break;
        }
        v += tipo == isc_arg_cstring ? 3 : 2;
    }
    return r;
}

std::string conValores(const std::string& texto, const std::vector<std::string>& valores) {
    std::string r;
    for (size_t i = 0; i < texto.size(); ++i) {
        const char c = texto[i];
        // Only a single digit is read, so at most nine values can be placed. An @ followed by
        // anything else stays as written.
        if (c == '@' && i + 1 < texto.size() && texto[i + 1] >= '1' && texto[i + 1] <= '9') {
            const size_t n = static_cast<size_t>(texto[++i] - '1');
            // A marker with no matching value is dropped. For example, "Invalid time zone region:
            // @1" with values {"abc"} gives "Invalid time zone region: abc", and with no values
            // gives "Invalid time zone region: ".
            if (n < valores.size()) r += valores[n];
        } else {
            r += c;
        }
    }
    return r;
}

}  // namespace

std::string completarMensaje(const std::string& texto, const intptr_t* estado) {
    std::string r = texto;
    for (const CodigoConValores& c : leerEstado(estado)) {
        const std::string desconocido = "unknown ISC error " + std::to_string(c.codigo);
        // Only the first remaining occurrence is replaced. A code listed twice in the vector
        // replaces two placeholders in turn, each with its own values.
        const size_t p = r.find(desconocido);
        if (p == std::string::npos) continue;
        // "...error 33554521" must not match the start of "...error 335545214".
        const size_t fin = p + desconocido.size();
        if (fin < r.size() && r[fin] >= '0' && r[fin] <= '9') continue;
        // A code not in the table leaves its placeholder as the client wrote it.
        for (const MensajeServidor& m : kMensajesFirebird4)
            if (m.codigo == c.codigo) r.replace(p, desconocido.size(), conValores(m.texto, c.valores));
    }
    return r;
}

}  // namespace db
