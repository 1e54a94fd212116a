/*
 * Splits a SQL script into statements and runs them in order on a connection. sentenciasDeGuion
 * scans the text character by character: it drops comments, copies quoted text whole so a
 * terminator inside quotes does not split it, and closes a statement at the terminator in force.
 * The closing step handles SET TERM by changing the terminator and drops client-side commands that
 * are not sent. leerArchivo reads a file whole, in binary mode.
 */
#include "db/guion.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "db/sql.h"

namespace db {

namespace {

// Upper-case words of a statement, for recognising client commands.
std::vector<std::string> palabras(const std::string& s) {
    std::vector<std::string> r;
    std::istringstream in(mayusculas(s));
    std::string p;
    while (in >> p) r.push_back(p);
    return r;
}

}  // namespace

std::vector<std::string> sentenciasDeGuion(const std::string& texto) {
    std::vector<std::string> r;
    std::string terminador = ";", actual;
    size_t i = 0, n = texto.size();
    auto cerrar = [&]() {
        std::string s = recortar(actual);
        actual.clear();
        // Blank statements, such as text between two terminators, produce nothing.
        if (s.empty()) return;
        auto w = palabras(s);
        if (w.size() >= 3 && w[0] == "SET" && w[1] == "TERM") {
            // find_first_of starts after "SET" and finds the T of TERM, and +4 skips "TERM". So
            // "SET TERM ^" makes the terminator "^".
            terminador = recortar(s.substr(s.find_first_of("Tt", 3) + 4));
            return;
        }
        // w is never empty here, because s is not blank.
        if (w[0] == "COMMIT" || (w[0] == "SET" && w.size() > 1 &&
                                 (w[1] == "SQL" || w[1] == "NAMES" || w[1] == "AUTODDL" || w[1] == "ECHO")))
            return;
        r.push_back(s);
    };
    while (i < n) {
        if (texto.compare(i, 2, "--") == 0) {
            size_t fin = texto.find('\n', i);
            // The comment text is dropped but its newline stays, to be copied on the next pass.
            i = fin == std::string::npos ? n : fin;
            continue;
        }
        if (texto.compare(i, 2, "/*") == 0) {
            size_t fin = texto.find("*/", i + 2);
            i = fin == std::string::npos ? n : fin + 2;
            // A block comment becomes a space so the words on either side stay apart. An unclosed
            // comment runs to the end of the text.
            actual += ' ';
            continue;
        }
        if (texto[i] == '\'' || texto[i] == '"') {
            char q = texto[i];
            size_t j = i + 1;
            while (j < n && texto[j] != q) ++j;
            actual.append(texto, i, j + 1 - i);
            i = j + 1;
            continue;
        }
        // SET TERM itself ends with the terminator in force before it.
        if (texto.compare(i, terminador.size(), terminador) == 0) {
            cerrar();
            i += terminador.size();
            continue;
        }
        actual += texto[i++];
    }
    // The last statement needs no terminator.
    cerrar();
    return r;
}

void ejecutarGuion(Conexion& conexion, const std::string& texto) {
    // If ejecutar throws, the later statements are not run.
    for (const std::string& s : sentenciasDeGuion(texto)) conexion.ejecutar(s);
}

std::string leerArchivo(const std::string& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    if (!in) throw std::runtime_error("No se pudo leer el archivo " + ruta);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace db
