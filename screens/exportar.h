// Writers for what a grid exports: the selected rows as plain text, CSV,
// HTML, RTF or a spreadsheet workbook (.xlsx, through libxlsxwriter). Plain
// C++: the grid hands the texts over, tests read the files back without a
// window.
#pragma once

#include <string>
#include <vector>

namespace screens {

struct TablaExportada {
    std::vector<std::string> titulos;
    std::vector<std::vector<std::string>> filas;  // UTF-8 texts, one per column
    // What the table is (the screen, the company, when), above it in the
    // formats that have room for it: HTML, RTF and the workbook. May be empty.
    std::string titulo;
};

enum class FormatoExportacion { Texto = 1, Csv = 2, Html = 3, Rtf = 4, Excel = 5 };

// The save dialog's filter list, in the order of FormatoExportacion.
extern const char* const kFiltrosGuardar;
// Qt's form of the same list (one "Description (*.ext)" per entry).
std::vector<std::string> filtrosGuardar();

// The file name for the chosen filter (1-based): the extension is appended
// with a dot unless the name already ends with it (its last characters, as
// many as the extension has, compared in upper case). Empty for a filter
// index outside 1 to 5.
std::string nombreConExtension(const std::string& nombre, int indiceFiltro);

// Texts are UTF-8; the plain text and CSV files start with its byte order mark.
std::string exportarTexto(const TablaExportada& t);  // tab-separated, CR LF
std::string exportarCsv(const TablaExportada& t);    // RFC 4180, CR LF
std::string exportarHtml(const TablaExportada& t);
// A landscape Letter page whose table fits between the margins: each column
// as wide as its longest text asks, in proportion.
std::string exportarRtf(const TablaExportada& t);
constexpr int kAnchoUtilRtf = 14400;  // twips between the margins
// An Office Open XML workbook written to `ruta`: one sheet, the title, the
// column titles in bold with the rows under them frozen, texts as strings.
// Throws std::runtime_error naming the file.
void exportarExcel(const TablaExportada& t, const std::string& ruta);

// The text formats (every one but the workbook, which is only written to a
// file).
std::string exportar(const TablaExportada& t, FormatoExportacion formato);
// Writes the export to `ruta`; throws std::runtime_error naming the file.
void exportarArchivo(const TablaExportada& t, FormatoExportacion formato, const std::string& ruta);

// Tab-separated rows, the column titles first, for the clipboard.
std::string textoPortapapeles(const TablaExportada& t);

}  // namespace screens
