/*
 * Turns the company databases' text bytes into UTF-8 for display, and turns typed UTF-8 back into
 * the bytes of the texts it replaces. It works under a process-wide setting that is automatic
 * unless fixed. Under the automatic setting, a text that is valid UTF-8 is read as UTF-8 and any
 * other text as Windows-1252. Database messages are the exception: each valid UTF-8 sequence is
 * kept and each stray byte is read as Windows-1252, whatever the setting. All decoding goes
 * through leerUtf8, and all encoding through agregarUtf8 and the 0x80–0x9F table.
 */
#include "engine/codificacion.h"

#include <atomic>
#include <cctype>
#include <cstdlib>

namespace engine {

const char* const kVariableCodificacion = "REPLICADOR_CODIFICACION";

namespace {

// Atomic, so any thread can read the setting while another sets it.
std::atomic<Codificacion> gCodificacion{Codificacion::Automatica};

// Windows-1252 from 0x80 to 0x9F. The five bytes the code page leaves
// undefined stand for the C1 controls of the same number, as Windows maps
// them, so every byte reads as something and writes back as itself.
constexpr char32_t k1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Only 0x80–0x9F need the table; every other byte has the code point of its own value.
char32_t de1252(unsigned char b) { return b >= 0x80 && b < 0xA0 ? k1252[b - 0x80] : b; }

// The reverse of de1252: ASCII and 0xA0–0xFF map to themselves, and the rest is found by searching
// the 32 entries. A character outside both answers nothing.
std::optional<unsigned char> a1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<unsigned char>(c);
    for (unsigned i = 0; i < 32; ++i)
        if (k1252[i] == c) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// Encodes in the shortest form for the code point's range; for example U+00E9 gives
// 0xC0|(0xE9>>6)=0xC3, then 0x80|(0xE9&0x3F)=0xA9.
void agregarUtf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool esAscii(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Bytes that are no UTF-8 become the character `sustituto` gives for each.
template <class Sustituto>
std::string aUtf8(const std::string& bytes, Sustituto sustituto) {
    std::string r;
    r.reserve(bytes.size());
    // A valid sequence is copied as decoded. An invalid byte is replaced on its own, and decoding
    // resumes at the next byte, so one bad byte costs one character.
    for (size_t i = 0; i < bytes.size();) {
        char32_t c;
        if (leerUtf8(bytes, i, c)) {
            agregarUtf8(r, c);
        } else {
            agregarUtf8(r, sustituto(static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return r;
}

std::string desde1252(const std::string& bytes) {
    std::string r;
    r.reserve(bytes.size());
    // Every byte has a mapping, so this conversion cannot fail.
    for (char b : bytes) agregarUtf8(r, de1252(static_cast<unsigned char>(b)));
    return r;
}

std::string minusculas(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::optional<Codificacion> codificacionDeNombre(const std::string& nombre) {
    const std::string n = minusculas(nombre);
    // Names are compared after lowering byte by byte; an unknown name answers nothing.
    if (n == "automatica" || n == "automática" || n == "auto") return Codificacion::Automatica;
    if (n == "utf-8" || n == "utf8") return Codificacion::Utf8;
    if (n == "windows-1252" || n == "cp1252" || n == "1252") return Codificacion::Windows1252;
    return std::nullopt;
}

std::string mensajeCodificacionDesconocida(const std::string& nombre) {
    return "Codificación desconocida: " + nombre + " (automatica, utf-8 o windows-1252)";
}

void fijarCodificacion(Codificacion c) { gCodificacion = c; }
Codificacion codificacion() { return gCodificacion; }

std::optional<std::string> fijarCodificacionDe(const std::string* opcion) {
    const char* variable = std::getenv(kVariableCodificacion);
    // A given option wins over the environment variable, even an empty one; an empty or absent
    // name means automatic.
    std::string nombre = opcion ? *opcion : variable ? variable : "";
    if (nombre.empty()) {
        fijarCodificacion(Codificacion::Automatica);
        return std::nullopt;
    }
    std::optional<Codificacion> c = codificacionDeNombre(nombre);
    // The setting is left untouched when the name is unknown; the caller shows the message.
    if (!c) return mensajeCodificacionDesconocida(nombre);
    fijarCodificacion(*c);
    return std::nullopt;
}

bool leerUtf8(const std::string& s, size_t& i, char32_t& codigo) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char primero = b(i);
    if (primero < 0x80) {
        codigo = primero;
        ++i;
        return true;
    }
    int extra;
    char32_t c, minimo;
    // Lead bytes 0xC0, 0xC1 and 0xF5–0xFF never start valid UTF-8 and fall to the false branch.
    // The mask keeps the lead byte's payload; for example 0xE2 0x82 0xAC gives
    // ((0x2<<6|0x02)<<6)|0x2C = U+20AC.
    if (primero >= 0xC2 && primero <= 0xDF) extra = 1, c = primero & 0x1F, minimo = 0x80;
    else if (primero >= 0xE0 && primero <= 0xEF) extra = 2, c = primero & 0x0F, minimo = 0x800;
    else if (primero >= 0xF0 && primero <= 0xF4) extra = 3, c = primero & 0x07, minimo = 0x10000;
    else return false;
    // The sequence needs `extra` bytes after `i` inside the string; a truncated sequence at the
    // end is no UTF-8.
    if (i + extra >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
        // Each continuation byte must have the form 10xxxxxx.
        if ((b(i + k) & 0xC0) != 0x80) return false;
        c = (c << 6) | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are no UTF-8.
    if (c < minimo || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    codigo = c;
    // `i` moves only here, so every false return leaves it where it was.
    i += extra + 1;
    return true;
}

bool esUtf8(const std::string& bytes) {
    char32_t c;
    // An empty string counts as UTF-8.
    for (size_t i = 0; i < bytes.size();)
        if (!leerUtf8(bytes, i, c)) return false;
    return true;
}

Codificacion codificacionDeTexto(const std::string& bytes) {
    Codificacion c = codificacion();
    if (c != Codificacion::Automatica) return c;
    // Under the automatic setting, a pure-ASCII text reads as UTF-8 because it is valid UTF-8.
    return esUtf8(bytes) ? Codificacion::Utf8 : Codificacion::Windows1252;
}

std::string legible(const std::string& bytes) {
    // ASCII is the same in both encodings and is returned without decoding.
    if (esAscii(bytes)) return bytes;
    if (codificacionDeTexto(bytes) == Codificacion::Windows1252) return desde1252(bytes);
    // Under the UTF-8 setting, or a text that validates as UTF-8, each invalid byte shows as
    // U+FFFD.
    return aUtf8(bytes, [](unsigned char) { return char32_t{0xFFFD}; });
}

std::string mensajeLegible(const std::string& mensaje) {
    if (esAscii(mensaje)) return mensaje;
    // The setting is ignored: the agent's own UTF-8 parts stay intact, and the database's stray
    // bytes become Windows-1252 characters.
    return aUtf8(mensaje, de1252);
}

std::optional<std::string> paraBase(const std::string& utf8, Codificacion c) {
    // For UTF-8 (or automatic) the text is returned as given, without validation.
    if (c != Codificacion::Windows1252) return utf8;
    std::string r;
    r.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t codigo;
        if (!leerUtf8(utf8, i, codigo)) return std::nullopt;
        std::optional<unsigned char> b = a1252(codigo);
        // One character without a Windows-1252 byte rejects the whole text rather than writing a
        // substitute.
        if (!b) return std::nullopt;
        r += static_cast<char>(*b);
    }
    return r;
}

std::string textoDeBase(const std::string& escrito, const std::vector<std::string>& textos) {
    // An exact byte match is preferred over a match by reading, so a text stored in either
    // encoding is found as it is stored.
    for (const std::string& t : textos)
        if (t == escrito) return t;
    for (const std::string& t : textos)
        if (legible(t) == escrito) return t;
    return escrito;
}

Codificacion codificacionDeFilas(const db::ConjuntoFilas& filas) {
    if (codificacion() != Codificacion::Automatica) return codificacion();
    for (size_t f = 0; f < filas.numFilas(); ++f)
        for (size_t c = 0; c < filas.numColumnas(); ++c) {
            const db::Valor& v = filas.valor(f, c);
            // Only text values decide; numbers, dates and non-text blobs are skipped.
            if (v.tipo() != db::TipoValor::Texto && v.tipo() != db::TipoValor::BlobTexto) continue;
            if (!esAscii(v.bytes())) return codificacionDeTexto(v.bytes());
        }
    return Codificacion::Windows1252;
}

Codificacion codificacionParaEscribir(const std::string& anterior, Codificacion deLasFilas) {
    if (codificacion() != Codificacion::Automatica) return codificacion();
    // A replaced text that is pure ASCII says nothing about its encoding, so the rows' encoding
    // decides.
    return esAscii(anterior) ? deLasFilas : codificacionDeTexto(anterior);
}

}  // namespace engine
