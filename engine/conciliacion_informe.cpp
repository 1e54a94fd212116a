// The forms of the reconciliation report: a table for people, JSON for
// monitoring tools, CSV for a spreadsheet, rows for the screens' grid.
#include <algorithm>

#include "engine/bitacora.h"
#include "engine/codificacion.h"
#include "engine/conciliacion.h"
#include "engine/informe.h"

namespace engine {

namespace {

// Keeps the text up to its first CR or LF, or all of it when there is none, so a failed event's
// reason of several lines fits the one-line event state.
std::string primeraLinea(const std::string& texto) {
    const size_t fin = texto.find_first_of("\r\n");
    return fin == std::string::npos ? texto : texto.substr(0, fin);
}

// Joins the type codes with bare commas, so {3, 12} gives "3,12" and an empty list gives "". The
// JSON form puts this straight between brackets, so it must stay a plain list of numbers.
std::string tipos(const std::vector<int>& t) {
    std::string r;
    for (int x : t) r += (r.empty() ? "" : ",") + std::to_string(x);
    return r;
}

// A whole missing or left-over row (empty column) shows only what it holds. A column names both
// companies with each value in quotes: table T, row 2, column C gives "T fila 2 C: <company> 'a',
// <destination> 'b'".
std::string textoDiferencia(const Diferencia& d, const std::string& compania, const std::string& destino) {
    std::string r = d.tabla + (d.fila.empty() ? "" : " fila " + d.fila);
    if (d.columna.empty()) return r + ": " + d.destino;
    return r + " " + d.columna + ": " + legible(compania) + " '" + d.origen + "', " + legible(destino) + " '" +
           d.destino + "'";
}

// Without either bound, documents are not limited by date and master records are those with events
// in the queue. Otherwise each bound given is named, and master records go by their events'
// registration date.
std::string ventana(const OpcionesConciliacion& o) {
    if (!o.desde && !o.hasta) return "Documentos de todas las fechas; maestros con eventos en la cola";
    std::string r = "Documentos";
    if (o.desde) r += " desde el " + fechaCorta(*o.desde);
    if (o.hasta) r += " hasta el " + fechaCorta(*o.hasta);
    return r + "; maestros por la fecha de registro de sus eventos";
}

// The table shows the start of a long reason; JSON, CSV and the screen show it whole.
constexpr size_t kAnchoEvento = 60;

// Text already within the width comes back as it is. Otherwise it counts characters by the bytes
// that start one (a UTF-8 continuation byte is 10xxxxxx) and stops before the byte that would
// start the width-th character. With a width of 60 it keeps 59 characters, and the ellipsis makes
// the 60th.
std::string recortado(const std::string& utf8, size_t ancho) {
    if (anchoVisible(utf8) <= ancho) return utf8;
    std::string r;
    size_t n = 0;
    for (char c : utf8) {
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++n == ancho) break;
        r += c;
    }
    return r + "…";
}

// A family with nothing reviewed and no known left-over rows is left out of the table and the
// grid. An unknown count of left-over rows counts as zero here.
bool conDocumentos(const ResumenFamilia& f) { return f.revisados() > 0 || f.sobran.value_or(0) > 0; }

// Fixed lower-case names for the JSON's event state, kept apart from the sentences
// textoEstadoEvento writes for people.
const char* nombreEstado(EstadoEvento e) {
    switch (e) {
        case EstadoEvento::Enviado: return "enviado";
        case EstadoEvento::Pendiente: return "pendiente";
        case EstadoEvento::Fallido: return "fallido";
        case EstadoEvento::SinEvento: return "sin_evento";
    }
    return "";
}

// Quotes a field only when it holds a comma, quote, CR or LF, doubling each quote inside: a"b,c
// becomes "a""b,c".
std::string campoCsv(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string r = "\"";
    for (char c : s) r += c == '"' ? std::string("\"\"") : std::string(1, c);
    return r + "\"";
}

// One line per difference of a document (one for a document without any).
template <class Linea>
void porDiferencia(const Conciliacion& c, Linea linea) {
    // A document listed without differences (a missing or left-over one) still gets one line, with
    // a null difference, so the CSV and the grid show it.
    for (const ConciliacionDestino& d : c.destinos)
        for (const DocumentoConciliado& doc : d.documentos) {
            if (doc.diferencias.empty()) linea(d, doc, nullptr);
            for (const Diferencia& dif : doc.diferencias) linea(d, doc, &dif);
        }
}

// Both name and alias take the given name; every other property keeps its default.
db::Columna columnaTexto(const char* nombre) {
    db::Columna c;
    c.nombre = c.alias = nombre;
    return c;
}

// Builds a result set of text columns tied to no table (null source), which the grid forms fill
// row by row.
db::ConjuntoFilas filasDe(const std::vector<const char*>& nombres) {
    std::vector<db::Columna> columnas;
    for (const char* n : nombres) columnas.push_back(columnaTexto(n));
    return db::ConjuntoFilas(std::move(columnas), nullptr);
}

}  // namespace

std::string textoResultado(Resultado r) {
    switch (r) {
        case Resultado::Igual: return "igual";
        case Resultado::Distinto: return "distinto";
        case Resultado::Falta: return "falta en el destino";
        case Resultado::Sobra: return "sobra en el destino";
    }
    return "";
}

// A sent event without its stamp time reads just "enviado ". No event returns early, so it never
// gets the operation's note. D (deletion) and A (annulment) add their note after each of the other
// states.
std::string textoEstadoEvento(const SituacionEvento& s) {
    std::string r;
    switch (s.estado) {
        case EstadoEvento::Enviado: r = "enviado " + (s.envio ? momentoLegible(*s.envio) : std::string()); break;
        case EstadoEvento::Pendiente: r = "pendiente"; break;
        case EstadoEvento::Fallido: r = "fallido: " + primeraLinea(mensajeLegible(s.error)); break;
        case EstadoEvento::SinEvento: return "sin evento en la cola";
    }
    if (s.operacion == "D") r += " (borrado)";
    if (s.operacion == "A") r += " (anulación)";
    return r;
}

// Writes the header and the date window, then for each destination either its error or its family
// summary, its warnings and the documents that differ. A local read error ends the table right
// after the header.
std::string tablaConciliacion(const Conciliacion& c) {
    // Whatever comes from a database is shown as a terminal may be given it.
    auto deBase = [](const std::string& utf8) { return paraTerminal(utf8); };
    auto error = [](const std::string& mensaje) { return paraTerminal(enUnaLinea(mensajeParaUsuario(mensaje))); };
    std::string r = "Conciliación de la compañía " + deBase(legible(c.compania)) + ", " + momentoLegible(c.momento) +
                    "\n" + ventana(c.opciones) + "\n";
    if (!c.error.empty()) return r + "\nNo se pudo leer la base local: " + error(c.error) + "\n";
    for (const ConciliacionDestino& d : c.destinos) {
        r += "\nDestino " + deBase(legible(d.destino));
        if (!d.fechaBloqueo.empty()) r += " (fecha de bloqueo " + deBase(legible(d.fechaBloqueo)) + ")";
        r += "\n";
        if (!d.error.empty()) {
            r += "No se pudo comparar: " + error(d.error) + "\n";
            continue;
        }
        std::vector<std::vector<std::string>> filas;
        for (const ResumenFamilia& f : d.familias) {
            if (!conDocumentos(f)) continue;
            filas.push_back({f.nombre, tipos(f.tipos), std::to_string(f.enviados), std::to_string(f.iguales),
                             std::to_string(f.distintos), std::to_string(f.faltan),
                             f.sobran ? std::to_string(*f.sobran) : "-"});
        }
        if (filas.empty()) {
            r += "Ningún documento ni maestro que comparar.\n";
        } else {
            r += columnas({"Familia", "Tipos", "Enviados", "Iguales", "Distintos", "Faltan", "Sobran"}, filas,
                          {false, false, true, true, true, true, true});
        }
        for (const std::string& a : d.avisos) r += "Aviso: " + deBase(a) + "\n";
        if (d.documentos.empty()) {
            if (!filas.empty()) r += "Todo concuerda.\n";
            continue;
        }
        r += "\nDiferencias con " + deBase(legible(d.destino)) + "\n";
        std::vector<std::vector<std::string>> lineas;
        for (const DocumentoConciliado& doc : d.documentos) {
            std::vector<std::string> l = {doc.familia, deBase(doc.clave), textoResultado(doc.resultado),
                                          deBase(recortado(textoEstadoEvento(doc.evento), kAnchoEvento)), ""};
            if (doc.diferencias.empty()) {
                lineas.push_back(std::move(l));
                continue;
            }
            // Only a document's first line carries its family, key, result and event. Each further
            // difference reuses the row with those cells blank.
            for (size_t i = 0; i < doc.diferencias.size(); ++i) {
                if (i) l = {"", "", "", "", ""};
                l[4] = deBase(textoDiferencia(doc.diferencias[i], c.compania, d.destino));
                lineas.push_back(l);
            }
            // Only the first differences are kept and the rest are counted: 12 in all with 10
            // listed adds "y 2 diferencias más".
            if (doc.totalDiferencias > doc.diferencias.size())
                lineas.push_back({"", "", "", "", "y " + std::to_string(doc.totalDiferencias - doc.diferencias.size()) +
                                                      " diferencias más"});
        }
        r += columnas({"Familia", "Documento", "Resultado", "Evento", "Diferencia"}, lineas, {});
    }
    return r;
}

// completa is false only for exit code 2, and concuerda is true only for exit code 0. A
// destination with an error carries just its name and the error.
std::string jsonConciliacion(const Conciliacion& c) {
    auto fechaOpcional = [](const std::optional<db::Fecha>& f) { return f ? json(fechaSql(*f)) : std::string("null"); };
    const int codigo = c.codigoSalida();
    std::string r = "{\"compania\":" + json(legible(c.compania)) + ",\"momento\":" + json(fechaIso(c.momento)) +
                    ",\"desde\":" + fechaOpcional(c.opciones.desde) + ",\"hasta\":" + fechaOpcional(c.opciones.hasta) +
                    ",\"completa\":" + (codigo == 2 ? "false" : "true") + ",\"concuerda\":" +
                    (codigo == 0 ? "true" : "false");
    if (!c.error.empty()) r += ",\"error\":" + json(mensajeLegible(c.error));
    r += ",\"destinos\":[";
    for (size_t i = 0; i < c.destinos.size(); ++i) {
        const ConciliacionDestino& d = c.destinos[i];
        r += std::string(i ? "," : "") + "{\"destino\":" + json(legible(d.destino));
        if (!d.error.empty()) {
            r += ",\"error\":" + json(mensajeLegible(d.error)) + "}";
            continue;
        }
        r += ",\"fecha_bloqueo\":" + (d.fechaBloqueo.empty() ? std::string("null") : json(legible(d.fechaBloqueo)));
        r += ",\"familias\":[";
        for (size_t k = 0; k < d.familias.size(); ++k) {
            const ResumenFamilia& f = d.familias[k];
            r += std::string(k ? "," : "") + "{\"familia\":" + json(f.nombre) + ",\"tipos\":[" + tipos(f.tipos) +
                 "],\"enviados\":" + std::to_string(f.enviados) + ",\"iguales\":" + std::to_string(f.iguales) +
                 ",\"distintos\":" + std::to_string(f.distintos) + ",\"faltan\":" + std::to_string(f.faltan) +
                 ",\"sobran\":" + (f.sobran ? std::to_string(*f.sobran) : "null") + "}";
        }
        r += "],\"documentos\":[";
        for (size_t k = 0; k < d.documentos.size(); ++k) {
            const DocumentoConciliado& doc = d.documentos[k];
            const SituacionEvento& s = doc.evento;
            r += std::string(k ? "," : "") + "{\"familia\":" + json(doc.familia) + ",\"documento\":" + json(doc.clave) +
                 ",\"resultado\":" + json(textoResultado(doc.resultado)) + ",\"evento\":{\"estado\":" +
                 json(nombreEstado(s.estado));
            // The id and the operation appear only when there is an event; the stamp time and the
            // reason appear only when they were set.
            if (s.estado != EstadoEvento::SinEvento)
                r += ",\"id\":" + std::to_string(s.id) + ",\"operacion\":" + json(legible(s.operacion));
            if (s.envio) r += ",\"enviado\":" + json(fechaIso(*s.envio));
            if (!s.error.empty()) r += ",\"error\":" + json(mensajeLegible(s.error));
            r += "},\"diferencias\":[";
            for (size_t n = 0; n < doc.diferencias.size(); ++n) {
                const Diferencia& x = doc.diferencias[n];
                r += std::string(n ? "," : "") + "{\"tabla\":" + json(x.tabla) + ",\"fila\":" + json(x.fila) +
                     ",\"columna\":" + json(x.columna) + ",\"origen\":" + json(x.origen) + ",\"destino\":" +
                     json(x.destino) + "}";
            }
            r += "],\"total_diferencias\":" + std::to_string(doc.totalDiferencias) + "}";
        }
        r += "],\"avisos\":[";
        for (size_t k = 0; k < d.avisos.size(); ++k) r += std::string(k ? "," : "") + json(d.avisos[k]);
        r += "]}";
    }
    return r + "]}\n";
}

// Writes one header line, then a line per difference through porDiferencia. Lines end in CRLF, and
// each field goes through paraTerminal before CSV quoting.
std::string csvConciliacion(const Conciliacion& c) {
    std::string r = "destino,familia,documento,resultado,evento,tabla,fila,columna,valor_local,valor_destino\r\n";
    porDiferencia(c, [&](const ConciliacionDestino& d, const DocumentoConciliado& doc, const Diferencia* x) {
        const std::vector<std::string> campos = {legible(d.destino),
                                                 doc.familia,
                                                 doc.clave,
                                                 textoResultado(doc.resultado),
                                                 textoEstadoEvento(doc.evento),
                                                 x ? x->tabla : "",
                                                 x ? x->fila : "",
                                                 x ? x->columna : "",
                                                 x ? x->origen : "",
                                                 x ? x->destino : ""};
        for (size_t i = 0; i < campos.size(); ++i) r += (i ? "," : "") + campoCsv(paraTerminal(campos[i]));
        r += "\r\n";
    });
    return r;
}

// A destination that could not be compared takes one row, with its message in the FAMILIA column
// and the counts left unset. An unknown left-over count becomes the text "-" in that column.
db::ConjuntoFilas filasResumen(const Conciliacion& c) {
    db::ConjuntoFilas r =
        filasDe({"DESTINO", "FAMILIA", "TIPOS", "ENVIADOS", "IGUALES", "DISTINTOS", "FALTAN", "SOBRAN"});
    for (const ConciliacionDestino& d : c.destinos) {
        if (!d.error.empty()) {
            const size_t f = r.agregar();
            r.asignar(f, 0, db::Valor::texto(legible(d.destino)));
            r.asignar(f, 1, db::Valor::texto("No se pudo comparar: " + mensajeParaUsuario(d.error)));
            continue;
        }
        for (const ResumenFamilia& x : d.familias) {
            if (!conDocumentos(x)) continue;
            const size_t f = r.agregar();
            r.asignar(f, 0, db::Valor::texto(legible(d.destino)));
            r.asignar(f, 1, db::Valor::texto(x.nombre));
            r.asignar(f, 2, db::Valor::texto(tipos(x.tipos)));
            r.asignar(f, 3, db::Valor::entero(x.enviados));
            r.asignar(f, 4, db::Valor::entero(x.iguales));
            r.asignar(f, 5, db::Valor::entero(x.distintos));
            r.asignar(f, 6, db::Valor::entero(x.faltan));
            r.asignar(f, 7, x.sobran ? db::Valor::entero(*x.sobran) : db::Valor::texto("-"));
        }
    }
    return r;
}

// Builds the same lines as the CSV, with the difference written as a single text in the last
// column.
db::ConjuntoFilas filasDiferencias(const Conciliacion& c) {
    db::ConjuntoFilas r = filasDe({"DESTINO", "FAMILIA", "DOCUMENTO", "RESULTADO", "EVENTO", "DIFERENCIA"});
    porDiferencia(c, [&](const ConciliacionDestino& d, const DocumentoConciliado& doc, const Diferencia* x) {
        const size_t f = r.agregar();
        r.asignar(f, 0, db::Valor::texto(legible(d.destino)));
        r.asignar(f, 1, db::Valor::texto(doc.familia));
        r.asignar(f, 2, db::Valor::texto(doc.clave));
        r.asignar(f, 3, db::Valor::texto(textoResultado(doc.resultado)));
        r.asignar(f, 4, db::Valor::texto(textoEstadoEvento(doc.evento)));
        r.asignar(f, 5, db::Valor::texto(x ? textoDiferencia(*x, c.compania, d.destino) : ""));
    });
    return r;
}

}  // namespace engine
