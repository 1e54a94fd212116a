/*
 * Reads a lock date typed in one of a few day-first or year-first forms and decides from it
 * whether a voucher is closed. leerFechaBloqueo tries each form in turn through digitos and takes
 * the first one that parses to a real calendar date. decidirBloqueo compares the voucher's date
 * with that date, and falls back to comparing texts when no form fits.
 */
#include "engine/fecha_bloqueo.h"

#include <cctype>
#include <tuple>

#include "engine/formato.h"

namespace engine {

namespace {

std::string sinBlancos(const std::string& t) {
    size_t a = t.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = t.find_last_not_of(" \t\r\n");
    return t.substr(a, b - a + 1);
}

// Reads 1..max digits at `i`; answers false when there are none.
bool digitos(const std::string& t, size_t& i, size_t minimo, size_t maximo, int& valor) {
    size_t n = 0;
    valor = 0;
    while (i < t.size() && n < maximo && std::isdigit(static_cast<unsigned char>(t[i]))) {
        valor = valor * 10 + (t[i] - '0');
        ++i;
        ++n;
    }
    // Success needs at least `minimo` digits and no digit right after, so "12345" fails a
    // four-digit year instead of leaving a digit behind. `i` has moved even when this fails.
    return n >= minimo && (i >= t.size() || !std::isdigit(static_cast<unsigned char>(t[i])));
}

bool fechaValida(int a, int m, int d) {
    static const int kDias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (a < 1 || m < 1 || m > 12 || d < 1) return false;
    // 1900 is not a leap year and 2000 is, so 1900-02-29 fails and 2000-02-29 passes.
    bool bisiesto = (a % 4 == 0 && a % 100 != 0) || a % 400 == 0;
    return d <= kDias[m - 1] + (m == 2 && bisiesto ? 1 : 0);
}

}  // namespace

std::optional<db::Fecha> leerFechaBloqueo(const std::string& texto) {
    const std::string t = sinBlancos(texto);
    struct Forma {
        bool anioPrimero;
        char separador;
    };
    // Tried in this order, and the first form that parses to a valid date wins.
    static const Forma kFormas[] = {{true, '-'}, {true, '/'}, {false, '/'}, {false, '-'}, {false, '.'}};
    for (const Forma& forma : kFormas) {
        size_t i = 0;
        int a, m, d;
        bool ok;
        if (forma.anioPrimero)
            ok = digitos(t, i, 4, 4, a) && i < t.size() && t[i++] == forma.separador && digitos(t, i, 1, 2, m) &&
                 i < t.size() && t[i++] == forma.separador && digitos(t, i, 1, 2, d);
        else {
            ok = digitos(t, i, 1, 2, d) && i < t.size() && t[i++] == forma.separador && digitos(t, i, 1, 2, m) &&
                 i < t.size() && t[i++] == forma.separador;
            const size_t inicioAnio = i;
            if (ok && !digitos(t, i, 4, 4, a)) {
                // The failed four-digit attempt moved `i`, so it goes back before reading two
                // digits.
                i = inicioAnio;
                ok = digitos(t, i, 2, 2, a);
                // Example: "05/03/24" gives 2024-03-05 and "05/03/99" gives 1999-03-05.
                if (ok) a += a < 30 ? 2000 : 1900;
            }
        }
        // Whatever follows a blank is a time of day, which does not count.
        if (ok && (i == t.size() || t[i] == ' ') && fechaValida(a, m, d)) return db::Fecha{a, m, d};
    }
    return std::nullopt;
}

DecisionBloqueo decidirBloqueo(const std::string& fechaBloqueo, const db::Valor& fechaComprobante) {
    DecisionBloqueo r;
    if (fechaBloqueo.empty()) return r;
    if (fechaComprobante.esNulo()) {
        // Compared as texts, an empty date sorts before any lock date.
        r.bloqueo = Bloqueo::Cerrado;
        return r;
    }
    const db::Fecha comprobante = fechaComprobante.fechaValor();
    if (std::optional<db::Fecha> bloqueo = leerFechaBloqueo(fechaBloqueo)) {
        auto clave = [](const db::Fecha& f) { return std::tie(f.anio, f.mes, f.dia); };
        // Strictly before: lock 2024-03-05 closes a voucher of 2024-03-04 and keeps one of
        // 2024-03-05 open.
        if (clave(comprobante) < clave(*bloqueo)) r.bloqueo = Bloqueo::Cerrado;
        return r;
    }
    r.comparacionDeTexto = true;
    // Plain byte order of the two texts, with the voucher date written as YYYY-MM-DD.
    if (fechaSql(comprobante) < fechaBloqueo) r.bloqueo = Bloqueo::Cerrado;
    return r;
}

}  // namespace engine
