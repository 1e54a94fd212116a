// Every export format written to a file and read back; the save dialog's
// extension rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QString>
#include <QStringList>

#include "screens/exportar.h"

using namespace screens;

namespace {

// Each cell holds characters that at least one format must escape: a double quote, a comma, angle
// brackets, an ampersand, a line break, braces, a backslash and non-ASCII letters. The table's
// title is set only on the copy made in the first test.
const TablaExportada kTabla = {{"Pref", "Mensaje"},
                               {{"FV", "violation of \"PK\", <key>"}, {"R&C", "línea 1\nlínea 2 {x} \\ ñ"}},
                               ""};

// Reads each format back into rows of cells (titles first).
std::vector<std::vector<std::string>> leerCsv(const std::string& s) {
    // Starts with one empty row so each cell can go to r.back(). Every line break outside quotes
    // opens a new row, so the empty row left after the final break is dropped by pop_back. The
    // input must therefore end with a line break, or its last row is lost.
    std::vector<std::vector<std::string>> r(1);
    std::string celda;
    bool comillas = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (comillas) {
            // Inside quotes, a doubled quote stands for one literal quote and i skips the second.
            // For example, "a""b" reads as a"b.
            if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') celda += '"', ++i;
            else if (c == '"') comillas = false;
            else celda += c;
        } else if (c == '"') comillas = true;
        else if (c == ',') r.back().push_back(celda), celda.clear();
        else if (c == '\r') {}
        else if (c == '\n') {
            // A line break outside quotes closes the cell and the row. One inside quotes is
            // handled above and stays in the cell, which is how the two-line message survives. A
            // carriage return is ignored, so CRLF and LF lines read the same.
            r.back().push_back(celda), celda.clear();
            r.emplace_back();
        } else celda += c;
    }
    r.pop_back();
    return r;
}

// fila and celda are patterns whose group 1 captures a row's body and a cell's text. Entities are
// decoded with &amp; last, so an escaped "&amp;lt;" becomes "&lt;" and not "<".
std::vector<std::vector<std::string>> leerMarcado(const std::string& s, const QString& fila, const QString& celda) {
    std::vector<std::vector<std::string>> r;
    QString texto = QString::fromStdString(s);
    QRegularExpression reFila(fila), reCelda(celda);
    auto filas = reFila.globalMatch(texto);
    while (filas.hasNext()) {
        QString f = filas.next().captured(1);
        std::vector<std::string> v;
        auto celdas = reCelda.globalMatch(f);
        while (celdas.hasNext()) {
            QString c = celdas.next().captured(1);
            c.replace("&#10;", "\n").replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
            v.push_back(c.toStdString());
        }
        r.push_back(v);
    }
    return r;
}

std::vector<std::vector<std::string>> leerRtf(const std::string& s) {
    std::vector<std::vector<std::string>> r;
    QString texto = QString::fromStdString(s);
    // The match is lazy and dot matches line breaks, so each \trowd is paired with its own nearest
    // \row even when rows span several lines.
    QRegularExpression reFila("\\\\trowd(.*?)\\\\row", QRegularExpression::DotMatchesEverythingOption);
    // The optional \b and \b0 around the text let a bold cell yield only its text, the same as a
    // plain one.
    QRegularExpression reCelda("\\\\intbl(?:\\\\b)? (.*?)(?:\\\\b0)?\\\\cell", QRegularExpression::DotMatchesEverythingOption);
    auto filas = reFila.globalMatch(texto);
    while (filas.hasNext()) {
        std::vector<std::string> v;
        auto celdas = reCelda.globalMatch(filas.next().captured(1));
        while (celdas.hasNext()) {
            QString c = celdas.next().captured(1), limpio;
            for (int i = 0; i < c.size(); ++i) {
                // A backslash before a backslash or a brace is an RTF escape: only the escaped
                // character is kept.
                if (c[i] == '\\' && i + 1 < c.size() && QString("\\{}").contains(c[i + 1])) {
                    limpio += c[++i];
                } else if (c.mid(i, 6) == "\\line ") {
                    limpio += '\n';
                    // Together with the loop's ++i, this skips all six characters of "\line ".
                    i += 5;
                } else if (c.mid(i, 2) == "\\u") {
                    int fin = c.indexOf('?', i);
                    limpio += QChar(static_cast<char16_t>(c.mid(i + 2, fin - i - 2).toShort()));
                    i = fin;
                } else {
                    limpio += c[i];
                }
            }
            v.push_back(limpio.toStdString());
        }
        r.push_back(v);
    }
    return r;
}

using Celdas = std::vector<std::vector<std::string>>;

std::string leerArchivo(const std::string& ruta);

// A part of the workbook (a zip file) as the unzip tool gives it.
std::string parteDelLibro(const std::string& ruta, const char* parte) {
    // The path is single-quoted for the shell and the part name is passed as it is. unzip -p
    // writes the part to standard output.
    const std::string orden = "unzip -p '" + ruta + "' " + parte;
    std::string r;
    // If the command cannot be started, the result stays empty.
    if (FILE* tubo = popen(orden.c_str(), "r")) {
        char b[4096];
        // Reads in 4 KiB blocks until fread returns 0 at end of stream.
        for (size_t n; (n = fread(b, 1, sizeof b, tubo)) > 0;) r.append(b, n);
        pclose(tubo);
    }
    return r;
}

// The workbook's cells through a real XML parser, row by row: a part that is
// not well formed fails here as it would in a spreadsheet.
Celdas leerExcel(const std::string& ruta) {
    std::vector<std::string> compartidas;
    // Strings are kept in document order, so an index found in the sheet picks the matching <t>
    // element.
    QXmlStreamReader sst(QByteArray::fromStdString(parteDelLibro(ruta, "xl/sharedStrings.xml")));
    while (!sst.atEnd())
        if (sst.readNext() == QXmlStreamReader::StartElement && sst.name() == u"t")
            compartidas.push_back(sst.readElementText().toStdString());
    // A part that is not well formed is reported here instead of being silently cut short.
    EXPECT_FALSE(sst.hasError()) << sst.errorString().toStdString();
    Celdas r;
    QXmlStreamReader hoja(QByteArray::fromStdString(parteDelLibro(ruta, "xl/worksheets/sheet1.xml")));
    // Carries the type attribute of the latest <c> element to the <v> child that follows it.
    bool compartida = false;
    while (!hoja.atEnd()) {
        if (hoja.readNext() != QXmlStreamReader::StartElement) continue;
        if (hoja.name() == u"row") r.emplace_back();
        if (hoja.name() == u"c") compartida = hoja.attributes().value("t") == u"s";
        if (hoja.name() == u"v") {
            EXPECT_TRUE(compartida) << "every cell is a text";
            // The value is an index into the shared strings. at() throws on an index out of range
            // instead of reading past the vector.
            r.back().push_back(compartidas.at(hoja.readElementText().toULong()));
        }
    }
    EXPECT_FALSE(hoja.hasError()) << hoja.errorString().toStdString();
    return r;
}

std::string leerArchivo(const std::string& ruta) {
    // Binary mode keeps CR and LF bytes exactly as written. A file that cannot be opened yields an
    // empty string.
    std::ifstream in(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The byte order mark the text formats start with, taken off for reading.
std::string sinMarca(const std::string& s, bool debeTenerla) {
    // rfind at position 0 tests only for a prefix. The check records whether the presence of the
    // three-byte mark matches what the format requires.
    const bool tiene = s.rfind("\xEF\xBB\xBF", 0) == 0;
    EXPECT_EQ(tiene, debeTenerla);
    return tiene ? s.substr(3) : s;
}

Celdas leerTexto(const std::string& s) {
    Celdas r;
    // Rows end with CRLF. SkipEmptyParts drops the empty piece after the final CRLF, so no empty
    // row is read.
    for (const QString& linea : QString::fromStdString(sinMarca(s, true)).split("\r\n", Qt::SkipEmptyParts)) {
        std::vector<std::string> v;
        for (const QString& c : linea.split('\t')) v.push_back(c.toStdString());
        r.push_back(v);
    }
    return r;
}

}  // namespace

TEST(Exportar, CadaFormatoEscritoEnArchivoSeLeeDeVuelta) {
    // The expected rows are the titles, then each data row, without the table's title.
    Celdas esperado = {kTabla.titulos};
    for (const auto& f : kTabla.filas) esperado.push_back(f);
    // Plain text cannot hold a line break or a tab inside a cell: blanks.
    Celdas esperadoTexto = esperado;
    // Row 2 is the second data row, because row 0 holds the titles. Its line break becomes a
    // space.
    esperadoTexto[2][1] = "línea 1 línea 2 {x} \\ ñ";

    // The workbook has the title above the table.
    TablaExportada conTitulo = kTabla;
    // Every format is exported with this title. Only the workbook shows it as a row of cells. HTML
    // and RTF carry it outside the table and are checked separately below. Text and CSV are
    // expected without it.
    conTitulo.titulo = "Mensajes — Compañía 001 Uno";
    Celdas esperadoLibro = {{conTitulo.titulo}};
    esperadoLibro.insert(esperadoLibro.end(), esperado.begin(), esperado.end());
    // Wraps leerArchivo so each case's reader takes a path, the same as leerExcel does.
    auto contenido = [](const std::string& ruta) { return leerArchivo(ruta); };

    struct Caso {
        FormatoExportacion formato;
        const char* extension;
        std::function<Celdas(const std::string&)> leer;  // from the file's path
        // A reference into this test's locals, which outlive casos.
        const Celdas& esperado;
        std::string comienzo;  // what a reader recognises the format by
    };
    const Caso casos[] = {
        {FormatoExportacion::Texto, "txt", [&](const std::string& r) { return leerTexto(contenido(r)); }, esperadoTexto,
         "\xEF\xBB\xBFPref\t"},
        {FormatoExportacion::Csv, "csv", [&](const std::string& r) { return leerCsv(sinMarca(contenido(r), true)); },
         esperado, "\xEF\xBB\xBFPref,"},
        {FormatoExportacion::Html, "htm",
         [&](const std::string& r) { return leerMarcado(contenido(r), "<tr>(.*?)</tr>", "<t[hd]>(.*?)</t[hd]>"); },
         esperado, "<!DOCTYPE html>"},
        {FormatoExportacion::Rtf, "rtf", [&](const std::string& r) { return leerRtf(contenido(r)); }, esperado,
         "{\\rtf1"},
        {FormatoExportacion::Excel, "xlsx", leerExcel, esperadoLibro, std::string("PK\x03\x04", 4)},
    };
    // The folder and every file written into it are removed when carpeta goes out of scope.
    QTemporaryDir carpeta;
    ASSERT_TRUE(carpeta.isValid());
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.extension);
        const std::string ruta = carpeta.filePath(QString("lista.") + c.extension).toStdString();
        exportarArchivo(conTitulo, c.formato, ruta);
        const std::string leido = leerArchivo(ruta);
        // Only a prefix is checked. On failure, the first 60 bytes show what was written.
        EXPECT_EQ(leido.rfind(c.comienzo, 0), 0u) << leido.substr(0, 60);
        EXPECT_EQ(c.leer(ruta), c.esperado);
        if (c.formato == FormatoExportacion::Html || c.formato == FormatoExportacion::Rtf) {
            EXPECT_NE(leido.find(c.formato == FormatoExportacion::Html ? "<h3>Mensajes — Compañía 001 Uno</h3>"
                                                                         : "Mensajes \\u8212? Compa\\u241?\\u237?a 001 Uno"),
                      std::string::npos) << leido.substr(0, 400);
        }
        // Written again with fewer rows, the file holds only the new export.
        exportarArchivo({kTabla.titulos, {}, ""}, c.formato, ruta);
        // The second export writes titles only to the same path. Reading back just the titles
        // shows that the file was replaced and not appended to or left with an old tail.
        EXPECT_EQ(c.leer(ruta), Celdas{kTabla.titulos});
    }
    // The clipboard text uses tabs and CRLF like the text file but starts with no byte order mark.
    EXPECT_EQ(textoPortapapeles(kTabla).rfind("Pref\tMensaje\r\nFV\t", 0), 0u)
        << "the clipboard has the titles first, and no byte order mark";

    // The folder "no" does not exist inside carpeta, so the export has nowhere to write and must
    // throw.
    EXPECT_THROW(exportarArchivo(kTabla, FormatoExportacion::Csv, carpeta.filePath("no/existe.csv").toStdString()),
                 std::runtime_error);
}

TEST(Exportar, CaracteresDeControlNoRompenElXml) {
    // The cell mixes two control characters that XML 1.0 does not allow, non-ASCII bytes and a
    // tab, which XML allows.
    const TablaExportada t = {{"Mensaje"}, {{std::string("antes\x01\x1f despu\xc3\xa9s\tfin")}}, ""};
    QTemporaryDir carpeta;
    const std::string ruta = carpeta.filePath("control.xlsx").toStdString();
    exportarExcel(t, ruta);
    // leerExcel's hasError checks fail if a forbidden character reaches the sheet or the shared
    // strings.
    const Celdas leido = leerExcel(ruta);
    ASSERT_EQ(leido.size(), 2u);
    // Checked with find and not equality, so only the text after the control characters, including
    // the tab, must survive unchanged.
    EXPECT_NE(leido[1][0].find("despu\xc3\xa9s\tfin"), std::string::npos) << leido[1][0];
    EXPECT_EQ(exportarHtml(t).find('\x01'), std::string::npos);
}

// However many columns and however long the texts, the table stays between
// the margins of a landscape page, each column in proportion to its text.
TEST(Exportar, TablaRtfCabeEnLaPagina) {
    TablaExportada t;
    for (const char* titulo : {"Tipo doc", "Pref", "Número", "Código", "Servidor", "Fecha", "Hora", "Op", "Prefd", "PtVt",
                               "Mensaje de error"})
        t.titulos.push_back(titulo);
    t.filas.push_back({"ENTRADA", "FV", "00012345", "ART-00123", "002", "31/12/2026", "23:59:59", "C", "FV", "01",
                       std::string(2000, 'x')});
    // Eleven columns with one 2000-character message push the widths to their limit.
    const std::string rtf = exportarRtf(t);
    EXPECT_NE(rtf.find("\\landscape"), std::string::npos);
    QRegularExpression borde("\\\\cellx(\\d+)");
    std::vector<int> bordes;
    // Collects every \cellx value in document order: the right edge of each column, row after row.
    for (auto m = borde.globalMatch(QString::fromStdString(rtf)); m.hasNext();) bordes.push_back(m.next().captured(1).toInt());
    // Each row repeats the full list of right edges, so a title row plus one data row gives two
    // edges per column.
    ASSERT_EQ(bordes.size(), 2 * t.titulos.size());
    for (size_t i = 0; i < t.titulos.size(); ++i) {
        SCOPED_TRACE(t.titulos[i]);
        // The width is this edge minus the previous one, and the first column starts at 0. For
        // example, edges 400 and 900 give widths 400 and 500.
        const int ancho = bordes[i] - (i ? bordes[i - 1] : 0);
        EXPECT_GT(ancho, 300) << "each column keeps some room";
        EXPECT_LE(bordes[i], kAnchoUtilRtf);
    }
    // The last title column ends exactly at the usable width, so the table spans the page from
    // margin to margin.
    EXPECT_EQ(bordes[t.titulos.size() - 1], kAnchoUtilRtf);
    // bordes.back() is the data row's last edge. bordes[n-2] is the title row's second-to-last
    // edge, and rows share the same edges, so the difference is the message column's width.
    EXPECT_GT(bordes.back() - bordes[t.titulos.size() - 2], 4 * (bordes[1] - bordes[0])) << "the message the widest";
}

TEST(Exportar, ExtensionSegunElFiltroElegido) {
    struct Caso {
        const char* nombre;
        int filtro;
        const char* resultado;
    };
    const Caso casos[] = {
        {"errores", 2, "errores.csv"},     {"errores.csv", 2, "errores.csv"}, {"listacsv", 2, "listacsv"},
        {"ERRORES.CSV", 2, "ERRORES.CSV"}, {"errores.csv", 1, "errores.csv.txt"}, {"datos", 3, "datos.htm"},
        {"hoja", 5, "hoja.xlsx"},          {"hoja.XLSX", 5, "hoja.XLSX"},       {"hojaxlsx", 5, "hojaxlsx"},
        {"hoja.xls", 5, "hoja.xls.xlsx"},  {"x", 0, ""},                        {"x", 6, ""},
    };
    // Filters 1 to 5 stand for txt, csv, htm, rtf and xlsx. A name that already ends in the
    // filter's letters, in any case and even without a dot, stays as it is. Any other name gets
    // the extension appended, as with "hoja.xls". A filter outside 1 to 5 gives an empty name.
    for (const Caso& c : casos) EXPECT_EQ(nombreConExtension(c.nombre, c.filtro), c.resultado) << c.nombre << " " << c.filtro;
    EXPECT_EQ(filtrosGuardar().size(), 5u);
    // Description and pattern alternate, separated by '|', with the patterns in upper case.
    EXPECT_EQ(std::string(kFiltrosGuardar),
              "Text files (*.txt)|*.TXT|Comma separated values (*.csv)|*.CSV|HTML file (*.htm)|*.HTM|Rich Text Format "
              "(*.rtf)|*.RTF|Microsoft Excel Workbook (*.xlsx)|*.XLSX");
}
