/*
 * Builds the pieces of the reports. json escapes a UTF-8 text for JSON. anchoVisible counts code
 * points by skipping continuation bytes, so that ajustar and columnas can pad text with multibyte
 * characters to the same visible width. columnas measures every title and cell first, then lays
 * out each line with those widths.
 */
#include "engine/informe.h"

#include <algorithm>
#include <cstdio>

namespace engine {

std::string json(const std::string& utf8) {
    std::string r = "\"";
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            r += '\\';
            r += c;
        } else if (b < 0x20 || b == 0x7F) {
            char u[8];
            std::snprintf(u, sizeof u, "\\u%04x", b);
            r += u;
        } else {
            r += c;
        }
    }
    return r + "\"";
}

size_t anchoVisible(const std::string& utf8) {
    size_t n = 0;
    for (char c : utf8)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

std::string ajustar(const std::string& texto, size_t ancho, bool derecha) {
    const std::string relleno(ancho > anchoVisible(texto) ? ancho - anchoVisible(texto) : 0, ' ');
    return derecha ? relleno + texto : texto + relleno;
}

std::string columnas(const std::vector<std::string>& titulos, const std::vector<std::vector<std::string>>& filas,
                     const std::vector<bool>& derecha) {
    std::vector<size_t> anchos;
    for (const std::string& t : titulos) anchos.push_back(anchoVisible(t));
    for (const auto& f : filas)
        for (size_t i = 0; i < f.size() && i < anchos.size(); ++i) anchos[i] = std::max(anchos[i], anchoVisible(f[i]));
    auto linea = [&](const std::vector<std::string>& f) {
        std::string r;
        for (size_t i = 0; i < f.size(); ++i) {
            if (i) r += "  ";
            const bool aLaDerecha = i < derecha.size() && derecha[i];
            // The last cell is padded only when it is right-aligned, so that left-aligned lines
            // end without trailing blanks.
            r += i + 1 == f.size() && !aLaDerecha ? f[i] : ajustar(f[i], anchos[i], aLaDerecha);
        }
        while (!r.empty() && r.back() == ' ') r.pop_back();  // an empty last cell
        return r + "\n";
    };
    std::string r = linea(titulos);
    for (const auto& f : filas) r += linea(f);
    return r;
}

std::string fechaIso(const Momento& m) { return fechaSql(m.fecha) + "T" + db::textoHora(m.hora); }
std::string momentoLegible(const Momento& m) { return fechaCorta(m.fecha) + " " + horaLarga(m.hora); }

}  // namespace engine
