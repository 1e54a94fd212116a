/*
 * Implements Valor, a tagged value whose tipo_ selects which of its fields holds the content,
 * together with the number, date and time conversions that follow the database's rules. Each
 * factory sets the tag and one or two fields. The exact accessors refuse any other tag through
 * noConvertible. The como* conversions go through reescalar and decimalDeTexto, so an exact
 * decimal only becomes a double when comoFlotante is asked for one. Text forms are read by
 * fechaDeTexto, horaDeTexto and marcaTiempoDeTexto and written by textoDecimal, textoFecha and
 * textoHora, and every refusal throws ErrorConversion.
 */
#include "db/valor.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "db/errores.h"

namespace db {

namespace {

// Powers of ten from 10^0 to 10^18, the largest that fits in int64_t. Only potencia reads the
// table, and it bounds the index, so 18 is the highest scale any decimal can have.
const int64_t kPotencias[] = {1,
                              10,
                              100,
                              1000,
                              10000,
                              100000,
                              1000000,
                              10000000,
                              100000000,
                              1000000000,
                              10000000000LL,
                              100000000000LL,
                              1000000000000LL,
                              10000000000000LL,
                              100000000000000LL,
                              1000000000000000LL,
                              10000000000000000LL,
                              100000000000000000LL,
                              1000000000000000000LL};

// The database's own messages for a value it refuses, so that a refusal
// reads the same whether the conversion happened here or in the database.
const char* const kFueraDeRango = "arithmetic exception, numeric overflow, or string truncation\n-numeric value is out of range";

// Quotes the whole refused input, not only the part that failed to parse, for the date and time
// readers below.
std::string errorDeCadena(const std::string& texto) { return "conversion error from string \"" + texto + "\""; }

// Also serves as the scale check: Valor::decimal and decimalDeTexto call it only so that it
// throws, and they discard the result.
int64_t potencia(int n) {
    if (n < 0 || n > 18) throw ErrorConversion("Escala decimal fuera de rango: " + std::to_string(n));
    return kPotencias[n];
}

// The trailing return only covers a tag outside the enumeration.
const char* nombreTipo(TipoValor t) {
    switch (t) {
        case TipoValor::Nulo: return "NULL";
        case TipoValor::Entero: return "entero";
        case TipoValor::Decimal: return "decimal";
        case TipoValor::Flotante: return "flotante";
        case TipoValor::Texto: return "texto";
        case TipoValor::Fecha: return "fecha";
        case TipoValor::Hora: return "hora";
        case TipoValor::MarcaTiempo: return "marca de tiempo";
        case TipoValor::BlobTexto: return "blob de texto";
        case TipoValor::BlobBinario: return "blob binario";
        case TipoValor::Booleano: return "booleano";
    }
    return "?";
}

// Always throws. Only a Texto puts its bytes in the message, so a blob's content never appears
// there.
[[noreturn]] void noConvertible(const Valor& v, const char* destino) {
    std::string texto;
    if (v.tipo() == TipoValor::Texto) texto = " '" + v.bytes() + "'";
    throw ErrorConversion(std::string("No se puede convertir el valor ") + nombreTipo(v.tipo()) + texto + " a " +
                          destino);
}

}  // namespace

Valor Valor::entero(int64_t v) {
    Valor r;
    r.tipo_ = TipoValor::Entero;
    r.entero_ = v;
    return r;
}

// Rejects a scale outside 0..18 before the value exists, so every stored Decimal can be rescaled
// through potencia.
Valor Valor::decimal(int64_t escalado, int decimales) {
    potencia(decimales);
    Valor r;
    r.tipo_ = TipoValor::Decimal;
    r.entero_ = escalado;
    r.decimales_ = decimales;
    return r;
}

Valor Valor::flotante(double v) {
    Valor r;
    r.tipo_ = TipoValor::Flotante;
    r.flotante_ = v;
    return r;
}

Valor Valor::texto(std::string bytes) {
    Valor r;
    r.tipo_ = TipoValor::Texto;
    r.bytes_ = std::move(bytes);
    return r;
}

Valor Valor::fecha(Fecha f) {
    Valor r;
    r.tipo_ = TipoValor::Fecha;
    r.fecha_ = f;
    return r;
}

Valor Valor::hora(Hora h) {
    Valor r;
    r.tipo_ = TipoValor::Hora;
    r.hora_ = h;
    return r;
}

Valor Valor::marcaTiempo(Fecha f, Hora h) {
    Valor r;
    r.tipo_ = TipoValor::MarcaTiempo;
    r.fecha_ = f;
    r.hora_ = h;
    return r;
}

Valor Valor::blobTexto(std::string bytes) {
    Valor r;
    r.tipo_ = TipoValor::BlobTexto;
    r.bytes_ = std::move(bytes);
    return r;
}

Valor Valor::blobBinario(std::string bytes) {
    Valor r;
    r.tipo_ = TipoValor::BlobBinario;
    r.bytes_ = std::move(bytes);
    return r;
}

Valor Valor::booleano(bool v) {
    Valor r;
    r.tipo_ = TipoValor::Booleano;
    // Stored as 0 or 1 in entero_, so escalado, comoDecimal, comoFlotante and operator== read it
    // as an integer.
    r.entero_ = v ? 1 : 0;
    return r;
}

int64_t Valor::escalado() const {
    // Returns the raw scaled integer with no rescaling: Decimal 12.3457 with 4 decimals gives
    // 123457. Pair it with decimales() to read it.
    if (tipo_ == TipoValor::Entero || tipo_ == TipoValor::Decimal || tipo_ == TipoValor::Booleano) return entero_;
    noConvertible(*this, "número exacto");
}

double Valor::flotanteExacto() const {
    if (tipo_ != TipoValor::Flotante) noConvertible(*this, "flotante");
    return flotante_;
}

const std::string& Valor::bytes() const {
    if (tipo_ != TipoValor::Texto && !esBlob()) noConvertible(*this, "texto");
    return bytes_;
}

Fecha Valor::fechaValor() const {
    if (tipo_ != TipoValor::Fecha && tipo_ != TipoValor::MarcaTiempo) noConvertible(*this, "fecha");
    return fecha_;
}

Hora Valor::horaValor() const {
    if (tipo_ != TipoValor::Hora && tipo_ != TipoValor::MarcaTiempo) noConvertible(*this, "hora");
    return hora_;
}

// The value at scale 0, rounded half away from zero: Decimal(25, 1) gives 3 and Decimal(-25, 1)
// gives -3.
int64_t Valor::comoEntero() const { return comoDecimal(0); }

int64_t Valor::comoDecimal(int decimales) const {
    switch (tipo_) {
        case TipoValor::Entero:
        case TipoValor::Booleano: return reescalar(entero_, 0, decimales);
        case TipoValor::Decimal: return reescalar(entero_, decimales_, decimales);
        case TipoValor::Flotante: {
            // std::round also rounds half away from zero: 2.5 at scale 0 gives 3. The 9.2e18 bound
            // stays below INT64_MAX (about 9.22e18), so the cast is defined. A NaN or an infinity
            // is refused as well.
            double escalado = std::round(flotante_ * static_cast<double>(potencia(decimales)));
            if (!std::isfinite(escalado) || std::fabs(escalado) >= 9.2e18) noConvertible(*this, "decimal");
            return static_cast<int64_t>(escalado);
        }
        case TipoValor::Texto:
        // A BlobTexto is parsed like text. A BlobBinario falls to the default case and is refused.
        case TipoValor::BlobTexto: return decimalDeTexto(bytes_, decimales);
        default: noConvertible(*this, "número");
    }
}

double Valor::comoFlotante() const {
    switch (tipo_) {
        case TipoValor::Flotante: return flotante_;
        case TipoValor::Entero:
        case TipoValor::Booleano: return static_cast<double>(entero_);
        case TipoValor::Decimal: return static_cast<double>(entero_) / static_cast<double>(potencia(decimales_));
        case TipoValor::Texto: {
            const std::string& t = bytes_;
            char* fin = nullptr;
            // strtod skips leading blanks itself and only trailing spaces are skipped here, so "
            // 1.5 " gives 1.5 while "1.5x" is refused. Empty text is checked separately because
            // strtod would leave fin at the terminator.
            double d = std::strtod(t.c_str(), &fin);
            while (fin && *fin == ' ') ++fin;
            if (t.empty() || !fin || *fin != '\0') noConvertible(*this, "flotante");
            return d;
        }
        default: noConvertible(*this, "flotante");
    }
}

std::string Valor::comoTexto() const {
    switch (tipo_) {
        case TipoValor::Nulo: noConvertible(*this, "texto");
        case TipoValor::Entero: return std::to_string(entero_);
        case TipoValor::Decimal: return textoDecimal(entero_, decimales_);
        case TipoValor::Flotante: {
            char b[64];
            // 15 significant digits, so 0.1 prints as "0.1" rather than with its binary tail.
            std::snprintf(b, sizeof b, "%.15g", flotante_);
            return b;
        }
        case TipoValor::Texto:
        case TipoValor::BlobTexto:
        // A BlobBinario gives its raw bytes here, although comoDecimal refuses it.
        case TipoValor::BlobBinario: return bytes_;
        case TipoValor::Fecha: return textoFecha(fecha_);
        case TipoValor::Hora: return textoHora(hora_);
        case TipoValor::MarcaTiempo: return textoFecha(fecha_) + " " + textoHora(hora_);
        // Prints as TRUE or FALSE, while comoDecimal gives 1 or 0.
        case TipoValor::Booleano: return entero_ ? "TRUE" : "FALSE";
    }
    return {};
}

bool Valor::operator==(const Valor& o) const {
    // A Decimal is equal only to an Entero or a Decimal, compared at the larger scale. For
    // example, (1230, 2) and (123000, 4) both become 123000 at d=4. An Entero's decimales_ is 0.
    // An overflow while rescaling counts as unequal instead of throwing.
    if (tipo_ == TipoValor::Decimal || o.tipo_ == TipoValor::Decimal) {
        bool numericos = (tipo_ == TipoValor::Decimal || tipo_ == TipoValor::Entero) &&
                         (o.tipo_ == TipoValor::Decimal || o.tipo_ == TipoValor::Entero);
        if (!numericos) return false;
        int d = std::max(decimales_, o.decimales_);
        try {
            return comoDecimal(d) == o.comoDecimal(d);
        } catch (const ErrorConversion&) {
            return false;
        }
    }
    // All other tags must match exactly: Entero 1 differs from Booleano true, and Texto differs
    // from BlobTexto with the same bytes.
    if (tipo_ != o.tipo_) return false;
    switch (tipo_) {
        case TipoValor::Nulo: return true;
        case TipoValor::Entero:
        case TipoValor::Booleano: return entero_ == o.entero_;
        case TipoValor::Flotante: return flotante_ == o.flotante_;
        case TipoValor::Texto:
        case TipoValor::BlobTexto:
        case TipoValor::BlobBinario: return bytes_ == o.bytes_;
        case TipoValor::Fecha: return fecha_ == o.fecha_;
        case TipoValor::Hora: return hora_ == o.hora_;
        case TipoValor::MarcaTiempo: return fecha_ == o.fecha_ && hora_ == o.hora_;
        default: return false;
    }
}

int64_t reescalar(int64_t v, int de, int a) {
    if (de == a) return v;
    // Overflow is checked before the multiplication. For example, 10^17 raised from scale 0 to
    // scale 2 exceeds INT64_MAX/100 and throws with the database's message.
    if (a > de) {
        int64_t f = potencia(a - de);
        if (v > std::numeric_limits<int64_t>::max() / f || v < std::numeric_limits<int64_t>::min() / f)
            throw ErrorConversion(kFueraDeRango);
        return v * f;
    }
    int64_t f = potencia(de - a);
    // Division truncates toward zero, so r has v's sign. For v=-125 from scale 1 to scale 0:
    // q=-12, r=-5, and 5*2 >= 10 makes q=-13. Doubling |r| cannot overflow because |r| < f <=
    // 10^18.
    int64_t q = v / f, r = v % f;
    // Half away from zero: |r| >= f/2 rounds the magnitude up.
    if (r != 0 && (r < 0 ? -r : r) * 2 >= f) q += (v < 0 ? -1 : 1);
    return q;
}

int64_t decimalDeTexto(const std::string& texto, int decimales) {
    potencia(decimales);  // a scale the type can hold
    size_t i = 0, n = texto.size();
    while (i < n && texto[i] == ' ') ++i;
    while (n > i && texto[n - 1] == ' ') --n;
    bool negativo = false;
    // A "+" sign is accepted and leaves the value positive.
    if (i < n && (texto[i] == '-' || texto[i] == '+')) negativo = texto[i++] == '-';
    // The magnitude in 64 unsigned bits, bounded by what the sign allows:
    // INT64_MIN has no positive counterpart.
    const uint64_t limite = negativo ? uint64_t(1) << 63 : uint64_t(std::numeric_limits<int64_t>::max());
    // Checks a*factor+mas <= limite before computing it, so the unsigned magnitude never wraps.
    // "-9223372036854775808" reaches exactly 2^63 and is accepted, while the same digits without
    // the sign throw.
    auto sumar = [&](uint64_t& a, uint64_t factor, uint64_t mas) {
        if (a > (limite - mas) / factor) throw ErrorConversion(kFueraDeRango);
        a = a * factor + mas;
    };
    uint64_t magnitud = 0;
    int digitos = 0, frac = 0;
    bool punto = false;
    int siguiente = -1;  // first dropped fractional digit, for rounding
    for (; i < n; ++i) {
        char c = texto[i];
        // A second '.' falls through to the digit check and is refused.
        if (c == '.' && !punto) {
            punto = true;
            continue;
        }
        if (c < '0' || c > '9') throw ErrorConversion("El texto '" + texto + "' no es un número");
        ++digitos;
        if (!punto) {
            sumar(magnitud, 10, uint64_t(c - '0'));
        } else if (frac < decimales) {
            // The integer part is scaled as the fraction's digits come.
            sumar(magnitud, 10, uint64_t(c - '0'));
            ++frac;
        } else if (siguiente < 0) {
            siguiente = c - '0';
        }
    }
    // "", "-" and "." are refused. "5." and ".5" are accepted.
    if (digitos == 0) throw ErrorConversion("El texto '" + texto + "' no es un número");
    // Pads missing fraction digits: "7" at scale 2 gives 700.
    for (; frac < decimales; ++frac) sumar(magnitud, 10, 0);
    // Rounding is applied to the magnitude, so negatives round away from zero: "-0.125" at 2
    // becomes 12+1, giving -13.
    if (siguiente >= 5) sumar(magnitud, 1, 1);
    if (!negativo) return int64_t(magnitud);
    // A magnitude of 2^63 cannot be negated as int64_t, so it maps straight to the minimum.
    return magnitud == uint64_t(1) << 63 ? std::numeric_limits<int64_t>::min() : -int64_t(magnitud);
}

std::string textoDecimal(int64_t v, int decimales) {
    if (decimales == 0) return std::to_string(v);
    int64_t f = potencia(decimales);
    // The unsigned magnitude keeps INT64_MIN printable. (-5, 2) gives a magnitude of 5 and a
    // fraction "5", padded to "05", giving "-0.05".
    uint64_t mag = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    std::string frac = std::to_string(mag % uint64_t(f));
    frac.insert(0, decimales - frac.size(), '0');
    return (v < 0 ? "-" : "") + std::to_string(mag / uint64_t(f)) + "." + frac;
}

std::string textoFecha(const Fecha& f) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", f.anio, f.mes, f.dia);
    return b;
}

std::string textoHora(const Hora& h) {
    char b[32];
    // The fraction is printed only when it is nonzero, always as four digits: 5000 prints
    // "10:00:00.5000".
    if (h.diezmilesimas)
        std::snprintf(b, sizeof b, "%02d:%02d:%02d.%04d", h.hora, h.minuto, h.segundo, h.diezmilesimas);
    else
        std::snprintf(b, sizeof b, "%02d:%02d:%02d", h.hora, h.minuto, h.segundo);
    return b;
}

namespace {

// Reads from `min` to `max` digits at `i`; false when there are fewer.
bool leerCifras(const std::string& t, size_t& i, size_t min, size_t max, int& valor) {
    // Reads at most max digits and advances i even when it finds fewer than min.
    size_t n = 0;
    valor = 0;
    while (n < max && i < t.size() && t[i] >= '0' && t[i] <= '9') {
        valor = valor * 10 + (t[i++] - '0');
        ++n;
    }
    return n >= min;
}

bool leerSeparador(const std::string& t, size_t& i, char separador) {
    if (i >= t.size() || t[i] != separador) return false;
    ++i;
    return true;
}

void saltarBlancos(const std::string& t, size_t& i) {
    while (i < t.size() && t[i] == ' ') ++i;
}

// Gregorian rule: 1900 is not a leap year, 2000 is.
bool esBisiesto(int anio) { return (anio % 4 == 0 && anio % 100 != 0) || anio % 400 == 0; }

int diasDelMes(int anio, int mes) {
    static const int dias[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return mes == 2 && esBisiesto(anio) ? 29 : dias[mes - 1];
}

// YYYY-M-D at `i`, a day that exists.
Fecha leerFechaEn(const std::string& t, size_t& i) {
    Fecha f;
    // Short-circuit order checks the month range before diasDelMes indexes its table. The year
    // needs exactly four digits. "2025-02-31" fails because 31 > 28.
    if (!leerCifras(t, i, 4, 4, f.anio) || !leerSeparador(t, i, '-') || !leerCifras(t, i, 1, 2, f.mes) ||
        !leerSeparador(t, i, '-') || !leerCifras(t, i, 1, 2, f.dia) || f.mes < 1 || f.mes > 12 || f.dia < 1 ||
        f.dia > diasDelMes(f.anio, f.mes))
        throw ErrorConversion(errorDeCadena(t));
    // The format allows year 0000, which gets the database's range message instead of the format
    // message.
    if (f.anio < 1) throw ErrorConversion("value exceeds the range for valid dates");
    return f;
}

// H:M[:S[.F]] at `i`, a time that exists (tenths of milliseconds at most).
Hora leerHoraEn(const std::string& t, size_t& i) {
    Hora h;
    // Hour and minutes are required; the seconds, and a fraction after them, are optional.
    bool ok = leerCifras(t, i, 1, 2, h.hora) && leerSeparador(t, i, ':') && leerCifras(t, i, 1, 2, h.minuto);
    if (ok && leerSeparador(t, i, ':')) {
        ok = leerCifras(t, i, 1, 2, h.segundo);
        if (ok && leerSeparador(t, i, '.')) {
            const size_t desde = i;
            ok = leerCifras(t, i, 1, 4, h.diezmilesimas);
            // Pads the fraction to four digits: ".5" is read as 5 from one digit and multiplied
            // three times to 5000, while ".0123" stays 123.
            for (size_t n = i - desde; n < 4; ++n) h.diezmilesimas *= 10;
        }
    }
    // diezmilesimas needs no bound check because at most four digits keep it at 9999 or below.
    if (!ok || h.hora > 23 || h.minuto > 59 || h.segundo > 59) throw ErrorConversion(errorDeCadena(t));
    return h;
}

// The whole text is one value read by `leer`, with blanks around it.
template <class Leer>
auto todoElTexto(const std::string& t, Leer leer) {
    size_t i = 0;
    saltarBlancos(t, i);
    auto valor = leer(t, i);
    saltarBlancos(t, i);
    // Any leftover after the value and its trailing blanks, such as "2025-01-01x", refuses the
    // whole text.
    if (i != t.size()) throw ErrorConversion(errorDeCadena(t));
    return valor;
}

}  // namespace

Fecha fechaDeTexto(const std::string& texto) { return todoElTexto(texto, leerFechaEn); }

Hora horaDeTexto(const std::string& texto) { return todoElTexto(texto, leerHoraEn); }

Valor marcaTiempoDeTexto(const std::string& texto) {
    return todoElTexto(texto, [](const std::string& t, size_t& i) {
        Fecha f = leerFechaEn(t, i);
        Hora h;
        const size_t finFecha = i;
        saltarBlancos(t, i);
        if (i < t.size()) {
            // The day reads at most two digits, so "2025-01-0110:00" stops at "10:00" with no
            // blank before it and is refused. When nothing follows the date, the time stays at
            // zero.
            if (i == finFecha) throw ErrorConversion(errorDeCadena(t));  // the time needs a blank before it
            h = leerHoraEn(t, i);
        }
        return Valor::marcaTiempo(f, h);
    });
}

}  // namespace db
