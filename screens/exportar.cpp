/*
 * Turns a TablaExportada into each export format: tab-separated text, CSV, HTML and RTF as
 * strings, and an .xlsx workbook written straight to a path through libxlsxwriter. Text and CSV
 * share conSeparador and differ only in how each field is cleaned and which separator joins them;
 * HTML and RTF escape every text in their own way. exportarArchivo picks the writer by
 * FormatoExportacion and turns a failure to create or write the file into std::runtime_error. The
 * filter lists, the extensions and the enum keep one order: text, CSV, HTML, RTF, workbook.
 */
#include "screens/exportar.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "db/sql.h"
#include "engine/codificacion.h"

namespace screens {

// Pairs of description and pattern separated by bars, five pairs in FormatoExportacion's order.
const char* const kFiltrosGuardar =
    "Text files (*.txt)|*.TXT|Comma separated values (*.csv)|*.CSV|HTML file (*.htm)|*.HTM|Rich Text Format "
    "(*.rtf)|*.RTF|Microsoft Excel Workbook (*.xlsx)|*.XLSX";

namespace {

// Indexed by filter number minus one in nombreConExtension.
const char* const kExtensiones[] = {"txt", "csv", "htm", "rtf", "xlsx"};

using db::mayusculas;

// Escapes text for HTML element content and attribute values alike, quotes included; a line feed
// becomes a character reference and a carriage return is dropped, so CR LF ends as one break.
std::string escaparXml(const std::string& s) {
    std::string r;
    for (char c : s) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            case '\r': break;
            case '\n': r += "&#10;"; break;
            case '\t': r += c; break;
            // The cast keeps the bytes from 0x80 up, the pieces of UTF-8 characters, which a
            // signed char would hold as negative and the test would drop.
            default:
                // Other control characters are not allowed in XML at all.
                if (static_cast<unsigned char>(c) >= 0x20) r += c;
        }
    }
    return r;
}

// The next character; a byte that is no UTF-8 stands for itself (Latin-1).
char32_t siguienteCodigo(const std::string& s, size_t& i) {
    char32_t c;
    if (engine::leerUtf8(s, i, c)) return c;
    // When leerUtf8 refuses the bytes at i, this line takes the one byte and steps past it, so a
    // byte that is no UTF-8 still moves i on.
    return static_cast<unsigned char>(s[i++]);
}

std::string escaparRtf(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size();) {
        char32_t cp = siguienteCodigo(s, i);
        if (cp == '\\' || cp == '{' || cp == '}') {
            r += '\\';
            r += static_cast<char>(cp);
        } else if (cp == '\n') {
            r += "\\line ";
        } else if (cp == '\r') {
        } else if (cp < 0x80) {
            r += static_cast<char>(cp);
        } else if (cp <= 0xFFFF) {
            r += "\\u" + std::to_string(static_cast<int16_t>(cp)) + "?";
        } else {
            cp -= 0x10000;  // a surrogate pair, as RTF readers expect
            r += "\\u" + std::to_string(static_cast<int16_t>(0xD800 + (cp >> 10))) + "?";
            r += "\\u" + std::to_string(static_cast<int16_t>(0xDC00 + (cp & 0x3FF))) + "?";
        }
    }
    return r;
}

// Quotes a field only when it holds a comma, a quote or a line break, doubling each quote inside:
// a"b,c becomes "a""b,c", while plain text passes unchanged.
std::string campoCsv(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string r = "\"";
    for (char c : s) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

// Tabs and line breaks become spaces, so one cell can neither split a row nor shift the next
// columns of the tab-separated text.
std::string sinTabulaciones(const std::string& s) {
    std::string r = s;
    for (char& c : r)
        if (c == '\t' || c == '\r' || c == '\n') c = ' ';
    return r;
}

// Passes each field through `campo`, puts `separador` before every field but the first and ends
// each row with CR LF; the column titles come first when `titulos` is set. A row with no fields
// still gives an empty line.
std::string conSeparador(const TablaExportada& t, bool titulos, std::string (*campo)(const std::string&),
                         const char* separador) {
    std::string r;
    auto linea = [&](const std::vector<std::string>& v) {
        for (size_t i = 0; i < v.size(); ++i) r += (i ? separador : "") + campo(v[i]);
        r += "\r\n";
    };
    if (titulos) linea(t.titulos);
    for (const auto& f : t.filas) linea(f);
    return r;
}

}  // namespace

std::vector<std::string> filtrosGuardar() {
    return {"Text files (*.txt)", "Comma separated values (*.csv)", "HTML file (*.htm)", "Rich Text Format (*.rtf)",
            "Microsoft Excel Workbook (*.xlsx)"};
}

// With filter 2, ventas becomes ventas.csv and Ventas.CSV stays as it is.
std::string nombreConExtension(const std::string& nombre, int indiceFiltro) {
    if (indiceFiltro < 1 || indiceFiltro > 5) return {};
    const std::string ext = kExtensiones[indiceFiltro - 1];
    // A name shorter than the extension is compared whole, so it can never match and always gets
    // the extension.
    std::string ultimos = nombre.size() >= ext.size() ? nombre.substr(nombre.size() - ext.size()) : nombre;
    return mayusculas(ultimos) == mayusculas(ext) ? nombre : nombre + "." + ext;
}

// Spreadsheets and editors take a file without a byte order mark for the
// Windows code page; with it they read the accents right.
const char* const kMarcaUtf8 = "\xEF\xBB\xBF";

std::string exportarTexto(const TablaExportada& t) { return kMarcaUtf8 + conSeparador(t, true, sinTabulaciones, "\t"); }
std::string exportarCsv(const TablaExportada& t) { return kMarcaUtf8 + conSeparador(t, true, campoCsv, ","); }
// The same tab-separated text as exportarTexto, but without the byte order mark.
std::string textoPortapapeles(const TablaExportada& t) { return conSeparador(t, true, sinTabulaciones, "\t"); }

// Builds one HTML page declared as UTF-8: the escaped title in <title> and, when not empty, as a
// heading, then a bordered table with one header row and one row per entry of filas. Rows are not
// padded to the number of titles.
std::string exportarHtml(const TablaExportada& t) {
    const std::string titulo = escaparXml(t.titulo);
    std::string r = "<!DOCTYPE html>\r\n<html><head><meta charset=\"utf-8\"><title>" + titulo + "</title></head><body>\r\n";
    if (!titulo.empty()) r += "<h3>" + titulo + "</h3>\r\n";
    r += "<table border=\"1\">\r\n<tr>";
    for (const auto& c : t.titulos) r += "<th>" + escaparXml(c) + "</th>";
    r += "</tr>\r\n";
    for (const auto& f : t.filas) {
        r += "<tr>";
        for (const auto& c : f) r += "<td>" + escaparXml(c) + "</td>";
        r += "</tr>\r\n";
    }
    return r + "</table>\r\n</body></html>\r\n";
}

std::string exportarRtf(const TablaExportada& t) {
    // Landscape Letter with half-inch margins: kAnchoUtilRtf twips for the
    // table, shared by the columns in proportion to their longest text
    // (within bounds, so a long message does not crush the short columns).
    std::vector<size_t> pesos(t.titulos.size(), 0);
    // Each column weighs the byte length of its longest text, clamped to 4..60, so an empty column
    // still gets 4 parts and a 200-byte message counts as 60. Cells past the last title are not
    // measured.
    auto medir = [&](const std::vector<std::string>& v) {
        for (size_t i = 0; i < v.size() && i < pesos.size(); ++i)
            pesos[i] = std::max(pesos[i], std::clamp<size_t>(v[i].size(), 4, 60));
    };
    medir(t.titulos);
    for (const auto& f : t.filas) medir(f);
    size_t total = 0;
    for (size_t p : pesos) total += p;
    // Borders are cumulative right edges: weights 10, 20 and 30 give a total of 60 and edges at
    // 2400, 7200 and 14400 twips.
    std::vector<long> bordes;
    size_t acumulado = 0;
    for (size_t p : pesos) {
        acumulado += p;
        bordes.push_back(static_cast<long>(kAnchoUtilRtf * acumulado / std::max<size_t>(total, 1)));
    }
    // The page is 15840 by 12240 twips (11 by 8.5 inches) with 720-twip margins, leaving 15840 - 2
    // x 720 = 14400 twips, kAnchoUtilRtf; all text is Arial at 8 points, since \fs16 counts
    // half-points.
    std::string r =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs16\r\n"
        "\\paperw15840\\paperh12240\\margl720\\margr720\\margt720\\margb720\\landscape\r\n";
    if (!t.titulo.empty()) r += "{\\pard\\sa120\\b\\fs20 " + escaparRtf(t.titulo) + "\\b0\\par}\r\n";
    auto fila = [&](const std::vector<std::string>& v, bool negrita) {
        r += "\\trowd\\trgaph60";
        if (negrita) r += "\\trhdr";  // repeated on every page
        // A row with more cells than titles puts each extra cell's right edge at the full width.
        for (size_t i = 0; i < v.size(); ++i) r += "\\cellx" + std::to_string(i < bordes.size() ? bordes[i] : kAnchoUtilRtf);
        r += "\r\n";
        // Header cells are bold; each paragraph is marked as inside the table so that its \cell
        // closes it.
        for (const auto& c : v) r += std::string("\\pard\\intbl") + (negrita ? "\\b " : " ") + escaparRtf(c) + (negrita ? "\\b0" : "") + "\\cell\r\n";
        r += "\\row\r\n";
    };
    fila(t.titulos, true);
    for (const auto& f : t.filas) fila(f, false);
    return r + "}\r\n";
}

// Writes in one pass: the optional bold title in the first cell with one empty row under it, the
// bold column titles, then the rows.
void exportarExcel(const TablaExportada& t, const std::string& ruta) {
    lxw_workbook* libro = workbook_new(ruta.c_str());
    // workbook_new answers null when it cannot set up the workbook; the file itself is only
    // written at workbook_close.
    if (!libro) throw std::runtime_error("No se pudo escribir el archivo " + ruta);
    lxw_worksheet* hoja = workbook_add_worksheet(libro, "Hoja1");
    lxw_format* negrita = workbook_add_format(libro);
    format_set_bold(negrita);
    lxw_row_t fila = 0;
    if (!t.titulo.empty()) {
        worksheet_write_string(hoja, fila, 0, t.titulo.c_str(), negrita);
        fila += 2;
    }
    // Column widths start at 8 characters and grow to the longest text plus 2, measured in bytes
    // and capped at 80.
    std::vector<size_t> anchos(t.titulos.size(), 8);
    auto escribir = [&](const std::vector<std::string>& v, lxw_format* formato) {
        for (size_t c = 0; c < v.size(); ++c) {
            // Texts stay texts: a code such as 000123 keeps its zeros.
            worksheet_write_string(hoja, fila, static_cast<lxw_col_t>(c), v[c].c_str(), formato);
            if (c < anchos.size()) anchos[c] = std::max(anchos[c], std::min<size_t>(v[c].size() + 2, 80));
        }
        ++fila;
    };
    escribir(t.titulos, negrita);
    // Freezes at the row after the titles: with a title the first three rows stay fixed, without
    // one only the first.
    worksheet_freeze_panes(hoja, fila, 0);
    for (const auto& f : t.filas) escribir(f, nullptr);
    for (size_t c = 0; c < anchos.size(); ++c)
        worksheet_set_column(hoja, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), static_cast<double>(anchos[c]),
                             nullptr);
    // workbook_close writes the file out and frees the workbook; its error code tells whether the
    // write succeeded.
    const lxw_error error = workbook_close(libro);
    if (error != LXW_NO_ERROR)
        throw std::runtime_error("No se pudo escribir el archivo " + ruta + ": " + lxw_strerror(error));
}

// The workbook has no text form, so Excel falls to the end and answers an empty string;
// exportarArchivo sends it to exportarExcel instead.
std::string exportar(const TablaExportada& t, FormatoExportacion formato) {
    switch (formato) {
        case FormatoExportacion::Texto: return exportarTexto(t);
        case FormatoExportacion::Csv: return exportarCsv(t);
        case FormatoExportacion::Html: return exportarHtml(t);
        case FormatoExportacion::Rtf: return exportarRtf(t);
        case FormatoExportacion::Excel: break;
    }
    return {};
}

void exportarArchivo(const TablaExportada& t, FormatoExportacion formato, const std::string& ruta) {
    if (formato == FormatoExportacion::Excel) {
        exportarExcel(t, ruta);
        return;
    }
    // Binary mode keeps the CR LF endings byte for byte, so a text stream cannot translate them;
    // trunc replaces an existing file.
    std::ofstream out(ruta, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("No se pudo escribir el archivo " + ruta);
    out << exportar(t, formato);
    // A failed write only surely shows once the buffer is flushed, so the check comes after the
    // flush.
    if (!out.flush()) throw std::runtime_error("No se pudo escribir el archivo " + ruta);
}

}  // namespace screens
