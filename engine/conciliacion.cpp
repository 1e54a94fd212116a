/*
 * Compares, for each destination company, what replication should have left in the destination
 * database with what it holds. The source queue (REPLICA_EVENTOS), with its stamps, tells which
 * records or document prefixes are in scope for each family. The destination's own queue for this
 * company marks keys that belong to the destination. For each table of a family, the destination
 * rows are read and kept first; then the source rows are streamed, turned into the value the
 * destination should hold, and matched row by row. Differences are noted per document, and per
 * table an order-free hash sum is kept for each side. Comparador::leerColas must run before
 * comparar, which fills the ConciliacionDestino that conciliarDestino returns; conciliar repeats
 * this for every partner company in read-only transactions.
 */
#include "engine/conciliacion.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "db/copia_posicional.h"
#include "db/errores.h"
#include "db/sql.h"
#include "engine/ajustes.h"
#include "engine/codificacion.h"
#include "engine/fecha_bloqueo.h"

namespace engine {

namespace {

using db::Columna;
using db::Valor;

// anotar stores at most this many differences per document, but counts all of them in
// Documento::total.
constexpr size_t kDiferenciasPorDocumento = 5;
// Keys named in one statement: far below the database's limits on the
// items of a list and the length of a statement.
constexpr size_t kClavesPorSentencia = 400;
// Between the compared values of a row kept in one text.
constexpr char kSeparador = '\x1e';

// A NULL, which no text compares equal to (texts have their separators escaped).
const char* const kNulo = "\x1f";

// --- The queues -----------------------------------------------------------------

struct EventoCola {
    Evento evento;
    // The moment the event was stamped as replicated; absent while it is still pending or has
    // failed.
    std::optional<Momento> envio;
};

std::optional<Momento> momentoDe(const Valor& fecha, const Valor& hora) {
    // No date means no stamp; a stamp with a date but no time takes the default Hora.
    if (fecha.esNulo()) return std::nullopt;
    return Momento{fecha.fechaValor(), hora.esNulo() ? db::Hora{} : hora.horaValor()};
}

// The events of the queue in `c` for `destino`, in the order they were
// registered; `conEstado`: with their stamp and reason.
std::vector<EventoCola> leerCola(db::Conexion& c, const std::string& destino, bool conEstado) {
    // Only the source queue is read with its state; the destination's queue for us is read without
    // the stamp columns.
    const std::string columnas = conEstado ? "RPEV_ERROR, RPEV_FECREP, RPEV_HORAREP, " : "";
    // Ordering by RPEV_ID keeps the registration order, which situacion relies on.
    db::ConjuntoFilas f = c.consultar(
        "select RPEV_ID, RPEV_TIPO, RPEV_IDDOC, RPEV_PREF, RPEV_NUMERO, RPEV_CODIGO, RPEV_OPER, RPEV_PREFDEST, " +
        columnas + "RPEV_FECREG, RPEV_HORAREG from REPLICA_EVENTOS where RPEV_COMPANIA = " + db::quoted(destino) +
        " order by RPEV_ID");
    std::vector<EventoCola> r;
    r.reserve(f.numFilas());
    for (size_t i = 0; i < f.numFilas(); ++i) {
        EventoCola e;
        e.evento.id = f.valor(i, "RPEV_ID").comoEntero();
        e.evento.compania = destino;
        e.evento.tipo = f.valor(i, "RPEV_TIPO").comoEntero();
        e.evento.iddoc = f.valor(i, "RPEV_IDDOC");
        e.evento.pref = f.valor(i, "RPEV_PREF").comoTextoONulo();
        e.evento.numero = f.valor(i, "RPEV_NUMERO").comoTextoONulo();
        e.evento.codigo = f.valor(i, "RPEV_CODIGO").comoTextoONulo();
        e.evento.oper = f.valor(i, "RPEV_OPER").comoTextoONulo();
        e.evento.prefdest = f.valor(i, "RPEV_PREFDEST").comoTextoONulo();
        e.evento.fecreg = f.valor(i, "RPEV_FECREG");
        e.evento.horareg = f.valor(i, "RPEV_HORAREG");
        if (conEstado) {
            e.evento.error = f.valor(i, "RPEV_ERROR");
            e.envio = momentoDe(f.valor(i, "RPEV_FECREP"), f.valor(i, "RPEV_HORAREP"));
        }
        r.push_back(std::move(e));
    }
    return r;
}

bool enVentana(const Valor& fecha, const OpcionesConciliacion& o) {
    // Without bounds every event is in the window; with a bound, an event without a date is left
    // out.
    if (!o.desde && !o.hasta) return true;
    if (fecha.esNulo()) return false;
    const db::Fecha f = fecha.fechaValor();
    // year*10000 + month*100 + day orders like the calendar, so both bounds are inclusive
    // comparisons of integers.
    auto clave = [](const db::Fecha& x) { return x.anio * 10000 + x.mes * 100 + x.dia; };
    return (!o.desde || clave(f) >= clave(*o.desde)) && (!o.hasta || clave(f) <= clave(*o.hasta));
}

SituacionEvento situacion(const std::vector<const EventoCola*>& eventos) {
    SituacionEvento s;
    // The first event still pending holds the document back; else the last one sent.
    for (const EventoCola* e : eventos) {
        // The first event without a stamp decides the state: Fallido when it carries an error
        // text, Pendiente otherwise.
        if (e->envio) continue;
        const std::string error = e->evento.error.comoTextoONulo();
        s.estado = error.empty() ? EstadoEvento::Pendiente : EstadoEvento::Fallido;
        s.id = e->evento.id;
        s.operacion = e->evento.oper;
        s.error = error;
        return s;
    }
    // With no events the situation stays at its default.
    if (eventos.empty()) return s;
    const EventoCola* ultimo = eventos.back();
    s.estado = EstadoEvento::Enviado;
    s.id = ultimo->evento.id;
    s.operacion = ultimo->evento.oper;
    // When every event is stamped, the last one gives the operation and the moment.
    s.envio = ultimo->envio;
    return s;
}

// --- Statements ------------------------------------------------------------------

std::string listaCitada(const std::vector<std::string>& valores, size_t desde, size_t hasta) {
    std::string r;
    // Quotes the half-open range [desde, hasta) as a comma-separated list.
    for (size_t i = desde; i < hasta; ++i) r += (i > desde ? ", " : "") + db::quoted(valores[i]);
    return r;
}

// A long text read by its length and hash, so that no row waits for its own
// round trips to fetch it.
std::string huella(const std::string& expresion) {
    // Both sides compare the byte length and the hash as text, so the long value itself is never
    // fetched.
    return "(octet_length(" + expresion + ") || '/' || hash(" + expresion + "))";
}

// The document a reference names, as "type/prefix/number", in the database
// that runs it.
std::string documentoNombrado(const ReferenciaConciliada& r, const std::string& alias) {
    auto buscar = [&](const ConsultaReferencia& c) {
        // A subselect that yields "code/prefix/number" for the id held in the reference column.
        return std::string("(select first 1 '") + std::to_string(c.codigo) + "/' || x.PREF_PRE || '/' || x." +
               c.columnaNumero + " from " + c.tabla + " x where x." + c.columnaId + " = " + alias + "." + r.columna +
               ")";
    };
    // Without a type column the reference has a fixed type, and its query must be in the set; a
    // missing one is a programming error and throws.
    if (r.columnaCodigo.empty()) {
        for (const ConsultaReferencia& c : *r.conjunto)
            if (c.codigo == r.codigo) return buscar(c);
        throw std::logic_error("Referencia a un tipo sin consulta: " + std::to_string(r.codigo));
    }
    // With a type column, the CASE picks the query by the row's type; a type not in the set yields
    // NULL.
    std::string e = "(case " + alias + "." + r.columnaCodigo;
    for (const ConsultaReferencia& c : *r.conjunto) e += " when " + std::to_string(c.codigo) + " then " + buscar(c);
    return e + " end)";
}

// --- Compared values ------------------------------------------------------------------

std::string comparable(const Valor& v) {
    // NULL becomes kNulo. Texts are escaped and lose their trailing blanks; other types compare by
    // their text form.
    if (v.esNulo()) return kNulo;
    if (v.tipo() == db::TipoValor::Texto) {
        std::string t;
        for (char c : v.bytes()) {
            if (c == kSeparador || c == kNulo[0])
                t += "\\x" + std::to_string(static_cast<int>(c));
            else
                t += c;
        }
        while (!t.empty() && t.back() == ' ') t.pop_back();  // CHAR pads with blanks
        return t;
    }
    return v.comoTexto();
}

// Keys as CHAR columns and events compare them: trailing blanks aside.
std::string sinBlancosFinales(std::string t) {
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return t;
}

// FNV-1a, 64 bits.
uint64_t dispersion(std::string_view texto, uint64_t h = 1469598103934665603ULL) {
    // Takes its seed as a parameter, so one hash can continue another, as in dispersion(values,
    // dispersion(key/item)).
    for (unsigned char c : texto) h = (h ^ c) * 1099511628211ULL;
    return h;
}

// How one compared column of a table travels.
struct Par {
    std::string nombre;
    std::string exprOrigen, exprDestino;  // as selected (a long text by its fingerprint)
    // Set for fingerprints and references, whose selected text is already the same on both sides.
    bool sinTransformar = false;          // a fingerprint or a reference: compared as read
    std::optional<Transferencia> transferencia;
    const ColumnaFijada* fijada = nullptr;
    // False when only the copy fills the column; its source expression is then a NULL cast.
    bool enOrigen = true;  // the source has the column (a flag the copy sets may have none there)
};

// The value the destination should hold, as text.
std::string esperado(const Valor& v, const Par& p, const Columna& destino, ReglaValor regla) {
    // No conversion is applied to a fingerprint or a reference.
    if (p.sinTransformar) return comparable(v);
    try {
        Valor e = v;
        if (p.transferencia) {
            // A named transfer takes precedence. Otherwise, under the Copia rule, an exact decimal
            // destination gets four decimals, as the copy would store it.
            if (*p.transferencia == Transferencia::CuatroDecimales) e = db::aCuatroDecimales(v);
            if (*p.transferencia == Transferencia::ComoTexto && !v.esNulo()) e = Valor::texto(v.comoTexto());
        } else if (regla == ReglaValor::Copia && destino.esDecimalExacto()) {
            e = db::aCuatroDecimales(v);
        }
        // The value is converted to the destination column's type, so the two sides compare in the
        // same form.
        return comparable(db::convertirParaColumna(e, destino));
    } catch (const db::ErrorConversion& error) {
        // A value the destination column cannot take becomes its conversion message, and the
        // column is then reported as different.
        return "(" + std::string(error.what()) + ")";
    }
}

std::string textoLegible(const std::string& comparado) { return comparado == kNulo ? "NULL" : legible(comparado); }

// --- One destination ------------------------------------------------------------------------

struct Documento {
    // Set from the first table: whether the destination has any row for the key.
    bool enDestino = false;
    bool cerrado = false;  // a voucher the upload skips: the destination's books are closed
    std::vector<Diferencia> diferencias;
    size_t total = 0;
};

struct FilaDestino {
    // Held as one joined string per row, with values in the order of the table's pairs.
    std::string valores;  // the compared values, joined by kSeparador
    // Marks a row already matched to a source row, so two source rows never claim the same
    // destination row.
    bool usada = false;
};

std::vector<std::string_view> partir(std::string_view valores, size_t n) {
    std::vector<std::string_view> r;
    for (size_t i = 0; i < n; ++i) {
        // Always yields exactly n views; for example "a\x1eb" with n = 3 gives "a", "b" and an
        // empty view.
        const size_t corte = valores.find(kSeparador);
        r.push_back(valores.substr(0, corte));
        valores = corte == std::string_view::npos ? std::string_view() : valores.substr(corte + 1);
    }
    return r;
}

class Comparador {
public:
    Comparador(db::Conexion& origen, db::Conexion& destino, const std::string& compania, ConciliacionDestino& r,
               const OpcionesConciliacion& o)
        : origen_(origen), destino_(destino), compania_(compania), r_(r), o_(o) {}

    void leerColas(const FamiliasConciliacion& familias);
    void comparar(const FamiliaConciliacion& f);

private:
    // What a family compares: the keys its events name, and which documents.
    struct Alcance {
        // Events per trimmed key, in registration order.
        std::map<std::string, std::vector<const EventoCola*>> porClave;
        std::set<std::string> prefijos, prefijosDestino;
        std::set<std::string> ajenas;     // keys the destination's own events for us name
        std::vector<std::string> claves;  // masters: the keys read on each side
        // Set when keys come from a link column and not from the events, so records the source
        // lost cannot be counted as left over.
        bool sinClave = false;            // events that do not name their record's key
    };

    Alcance alcance(const FamiliaConciliacion& f);
    // The statement's WHERE for one side (and, for masters, keys [desde, hasta)).
    std::string filtro(const FamiliaConciliacion& f, const TablaConciliada& t, const Alcance& a, bool deOrigen,
                       size_t desde, size_t hasta) const;
    std::vector<Par> pares(const FamiliaConciliacion& f, const TablaConciliada& t);
    void compararTabla(const FamiliaConciliacion& f, const TablaConciliada& t, bool propia, const Alcance& a,
                       std::map<std::string, Documento>& docs, ResumenFamilia& resumen);
    bool enAlcance(const FamiliaConciliacion& f, const Alcance& a, const std::string& clave) const;

    db::Conexion& origen_;
    db::Conexion& destino_;
    // A reference to the caller's string: the Comparador must not outlive it.
    const std::string& compania_;
    ConciliacionDestino& r_;
    const OpcionesConciliacion& o_;
    std::vector<EventoCola> eventos_;
    std::vector<EventoCola> ajenos_;  // the destination's own events for us
    // Configured pairs of type and prefix; their prefixes put documents in scope even without an
    // event.
    std::set<std::pair<int, std::string>> configurados_;
    // Cleared at the start of each comparar.
    std::vector<DocumentoConciliado> sobrantes_;  // of the family being compared
};

void anotar(Documento& d, Diferencia dif) {
    ++d.total;
    // Keeps the count exact even when the stored differences are cut off.
    if (d.diferencias.size() < kDiferenciasPorDocumento) d.diferencias.push_back(std::move(dif));
}

// Whether `expresion` over the table's FROM is an integer column.
bool esColumnaEntera(db::Conexion& c, const std::string& expresion, const TablaConciliada& t) {
    // The key expression is described over the source's own FROM when there is one, as the
    // statements will read it.
    const std::string& desde = !t.desdeOrigen.empty() ? t.desdeOrigen : t.desde;
    const db::ConjuntoFilas d =
        c.describir(db::Sentencia("select " + expresion + " from " + (desde.empty() ? t.tabla + " t" : desde)));
    const Columna& columna = d.columnas().at(0);
    // Only the first column's description is used: scale 0 and an integer SQL type.
    return columna.escala == 0 && db::cabeEnEntero(0, columna.tipoSql);
}

bool esDeFamilia(const FamiliaConciliacion& f, int64_t tipo) {
    return std::find(f.tipos.begin(), f.tipos.end(), tipo) != f.tipos.end();
}

// The values of a row that the order-free sums and the choice among rows of
// one key take: all but the flags the copy sets.
std::string sinFijadas(const std::vector<std::string_view>& valores, const std::vector<Par>& ps) {
    // Each value is followed by a separator, the same shape compararTabla builds for the expected
    // row, so the two strings can be compared directly.
    std::string r;
    for (size_t i = 0; i < ps.size(); ++i) {
        if (ps[i].fijada) continue;
        r += valores[i];
        r += kSeparador;
    }
    return r;
}

void Comparador::leerColas(const FamiliasConciliacion& familias) {
    // The source's queue for this destination, and the destination's queue for our company (its
    // events toward us).
    eventos_ = leerCola(origen_, r_.destino, true);
    ajenos_ = leerCola(destino_, compania_, false);
    db::ConjuntoFilas c = origen_.consultar(
        "select REPC_TIPO, REPC_PREF from REPLICACION_CONFIGURA where REPC_REPLICA = 'S' and REPC_COMPANIA = " +
        db::quoted(r_.destino));
    for (size_t i = 0; i < c.numFilas(); ++i)
        if (!c.valor(i, 0).esNulo())
            configurados_.insert({static_cast<int>(c.valor(i, 0).comoEntero()), c.valor(i, 1).comoTextoONulo()});
    const bool conBloqueo = std::any_of(familias.begin(), familias.end(),
                                        [](const FamiliaConciliacion& f) { return f.fechaBloqueo; });
    // The lock date is read only when some family uses it and the copy is not a download, the only
    // cases where compararTabla consults it.
    if (conBloqueo && o_.via != ViaCopia::Bajada) r_.fechaBloqueo = leerConfiguracion(destino_, kSentenciaFechaBloqueo);
}

Comparador::Alcance Comparador::alcance(const FamiliaConciliacion& f) {
    Alcance a;
    std::map<std::string, std::vector<const EventoCola*>> porValor;
    for (const EventoCola& e : eventos_) {
        if (!esDeFamilia(f, e.evento.tipo)) continue;
        // Records have no date of their own: their events' registration bounds them.
        if (f.maestro && !enVentana(e.evento.fecreg, o_)) continue;
        // Keys are trimmed as CHAR columns compare them, so "12  " and "12" are one record.
        porValor[sinBlancosFinales(f.deEvento(e.evento))].push_back(&e);
        a.prefijos.insert(e.evento.pref);
        if (f.prefijoDelEvento) a.prefijosDestino.insert(e.evento.prefdest);
    }
    for (const EventoCola& e : ajenos_)
        if (esDeFamilia(f, e.evento.tipo)) a.ajenas.insert(sinBlancosFinales(f.deEvento(e.evento)));
    for (const auto& [tipo, prefijo] : configurados_)
        if (esDeFamilia(f, tipo)) a.prefijos.insert(prefijo);
    // Without per-event destination prefixes, the destination is filtered by the same prefixes as
    // the source.
    if (!f.prefijoDelEvento) a.prefijosDestino = a.prefijos;
    if (f.vinculo.empty()) {
        a.porClave = std::move(porValor);
        // A key that is no integer names no record of a numeric key column,
        // and the database would refuse to compare it with one.
        const std::string& clave = f.claveOrigen.empty() ? f.clave : f.claveOrigen;
        // The key column's type is described only for master families that have events.
        const bool numerica = f.maestro && !a.porClave.empty() && esColumnaEntera(origen_, clave, f.tablas.front());
        for (const auto& [clave, ev] : a.porClave)
            if (!numerica || db::esEnteroLiteral(clave)) a.claves.push_back(clave);
        return a;
    }
    // The events name the record by a column of the source: its key comes
    // from the source's row, and a record the source no longer holds has
    // none to look for.
    a.sinClave = true;
    std::vector<std::string> vinculos;
    for (const auto& [valor, ev] : porValor) vinculos.push_back(valor);
    const TablaConciliada& t = f.tablas.front();
    const std::string desde = !t.desdeOrigen.empty() ? t.desdeOrigen : !t.desde.empty() ? t.desde : t.tabla + " t";
    // The link values go to the source in slices, and each returned row maps its key to the events
    // of its link value.
    for (size_t i = 0; i < vinculos.size(); i += kClavesPorSentencia) {
        const size_t hasta = std::min(vinculos.size(), i + kClavesPorSentencia);
        db::ConjuntoFilas filas = origen_.consultar(
            "select " + f.vinculo + ", " + (f.claveOrigen.empty() ? f.clave : f.claveOrigen) + " from " + desde +
            " where " + f.vinculo + " in (" + listaCitada(vinculos, i, hasta) + ")");
        for (size_t k = 0; k < filas.numFilas(); ++k) {
            auto it = porValor.find(filas.valor(k, 0).comoTextoONulo());
            // A link value the source no longer holds, or a row without a key, contributes
            // nothing, so those events drop out of scope.
            if (it == porValor.end() || filas.valor(k, 1).esNulo()) continue;
            auto& lista = a.porClave[sinBlancosFinales(filas.valor(k, 1).comoTexto())];
            lista.insert(lista.end(), it->second.begin(), it->second.end());
        }
    }
    for (auto& [clave, ev] : a.porClave) {
        // Several link values can merge into one key, so the events are sorted by id again to
        // restore registration order for situacion.
        std::sort(ev.begin(), ev.end(),
                  [](const EventoCola* x, const EventoCola* y) { return x->evento.id < y->evento.id; });
        a.claves.push_back(clave);
    }
    return a;
}

std::string Comparador::filtro(const FamiliaConciliacion& f, const TablaConciliada& t, const Alcance& a,
                               bool deOrigen, size_t desde, size_t hasta) const {
    auto lado = [deOrigen](const std::string& deDestino, const std::string& delOrigen) -> const std::string& {
        // The source-specific expression applies only when reading the source and one is defined.
        return deOrigen && !delOrigen.empty() ? delOrigen : deDestino;
    };
    std::vector<std::string> condiciones;
    // A source FROM of its own takes only its own condition.
    const bool propioDelOrigen = deOrigen && (!t.desdeOrigen.empty() || !t.dondeOrigen.empty());
    const std::string& donde = propioDelOrigen ? t.dondeOrigen : t.donde;
    if (!donde.empty()) condiciones.push_back("(" + donde + ")");
    if (f.maestro) {
        // For masters, [desde, hasta) is the slice of keys that porPartes asks for.
        condiciones.push_back(lado(f.clave, f.claveOrigen) + " in (" + listaCitada(a.claves, desde, hasta) + ")");
    } else {
        const std::string& fecha = deOrigen || f.fechaDestino.empty() ? f.fecha : f.fechaDestino;
        if (!fecha.empty() && o_.desde) condiciones.push_back(fecha + " >= " + db::quoted(fechaSql(*o_.desde)));
        if (!fecha.empty() && o_.hasta) condiciones.push_back(fecha + " <= " + db::quoted(fechaSql(*o_.hasta)));
        const std::set<std::string>& prefijos = deOrigen ? a.prefijos : a.prefijosDestino;
        const std::vector<std::string> lista(prefijos.begin(), prefijos.end());
        const std::string& columna = deOrigen || f.prefijoDestino.empty() ? f.prefijo : f.prefijoDestino;
        // An empty prefix set gives "1 = 0", so that side reads no rows instead of every row.
        condiciones.push_back(lista.empty() ? std::string("1 = 0")
                                            : columna + " in (" + listaCitada(lista, 0, lista.size()) + ")");
    }
    std::string r;
    // No conditions gives an empty string; otherwise " where a and b ...".
    for (const std::string& c : condiciones) r += (r.empty() ? " where " : " and ") + c;
    return r;
}

bool Comparador::enAlcance(const FamiliaConciliacion& f, const Alcance& a, const std::string& clave) const {
    // A key named by an event is always in scope, even for masters.
    if (a.porClave.count(clave)) return true;
    // Otherwise a document of a prefix that travels, unless the destination
    // sent it to us: then it is the destination's own.
    return !f.maestro && !f.soloConEvento && !a.ajenas.count(clave);
}

// The source's and the destination's columns of the table, matched by name,
// with the way each one is compared.
std::vector<Par> Comparador::pares(const FamiliaConciliacion& f, const TablaConciliada& t) {
    std::vector<Par> r;
    // A presence-only table has no compared columns; only the existence of each key and item is
    // checked.
    if (t.soloPresencia) return r;
    auto desdeDe = [&](bool deOrigen) {
        const std::string& d = deOrigen && !t.desdeOrigen.empty() ? t.desdeOrigen : t.desde;
        return d.empty() ? t.tabla + " t" : d;
    };
    std::string listaOrigen;
    for (const ColumnaOrigen& c : t.columnasOrigen)
        listaOrigen += (listaOrigen.empty() ? "" : ", ") + c.expresion + " as " + c.nombre;
    const db::ConjuntoFilas enOrigen = origen_.describir(
        db::Sentencia("select " + (listaOrigen.empty() ? t.alias + ".*" : listaOrigen) + " from " + desdeDe(true)));
    const db::ConjuntoFilas enDestino =
        destino_.describir(db::Sentencia("select " + t.alias + ".* from " + desdeDe(false)));

    auto nombrada = [&](const std::string& n) -> std::optional<Transferencia> {
        for (const ColumnaNombrada& c : t.nombradas)
            if (c.nombre == n) return c.transferencia;
        return std::nullopt;
    };
    auto excluida = [&](const std::string& n) {
        return std::find(t.excluidas.begin(), t.excluidas.end(), n) != t.excluidas.end() ||
               (!t.nombradas.empty() && !nombrada(n));
    };
    auto fijada = [&](const std::string& n) -> const ColumnaFijada* {
        for (const ColumnaFijada& c : t.fijadas)
            if (c.columna == n) return &c;
        return nullptr;
    };
    auto referencia = [&](const std::string& n) -> const ReferenciaConciliada* {
        for (const ReferenciaConciliada& c : t.referencias)
            if (c.columna == n) return &c;
        return nullptr;
    };
    auto deOrigen = [&](const std::string& n) -> std::optional<size_t> {
        for (size_t i = 0; i < enOrigen.numColumnas(); ++i)
            if (db::mayusculas(enOrigen.columnas()[i].alias) == n) return i;
        return std::nullopt;
    };

    std::set<std::string> vistas;
    for (const Columna& d : enDestino.columnas()) {
        const std::string n = db::mayusculas(d.nombre);
        vistas.insert(n);
        if (excluida(n)) continue;
        const std::optional<size_t> io = deOrigen(n);
        const ColumnaFijada* fija = fijada(n);
        // A column only the destination has is skipped, unless the copy sets it.
        if (!io && !fija) continue;  // only the destination has it: its default, or its own value
        Par p;
        p.nombre = n;
        p.fijada = fija;
        p.enOrigen = io.has_value();
        p.transferencia = nombrada(n);
        std::string o = !io                        ? std::string("cast(null as varchar(1))")
                        : t.columnasOrigen.empty() ? t.alias + "." + enOrigen.columnas()[*io].nombre
                                                   : t.columnasOrigen[*io].expresion;
        std::string de = t.alias + "." + d.nombre;
        if (const ReferenciaConciliada* ref = referencia(n)) {
            // A reference column is compared on both sides by the document it names, since its ids
            // differ between the databases.
            o = de = documentoNombrado(*ref, t.alias);
            p.sinTransformar = true;
        } else if (d.esBlob() || (io && enOrigen.columnas()[*io].esBlob())) {
            o = huella(o);
            de = huella(de);
            p.sinTransformar = true;
        }
        p.exprOrigen = std::move(o);
        p.exprDestino = std::move(de);
        r.push_back(std::move(p));
    }
    for (const Columna& c : enOrigen.columnas()) {
        const std::string n = db::mayusculas(c.alias);
        // A source column the destination lacks, and that is not excluded, is reported as a
        // notice; it is not compared.
        if (vistas.count(n) || excluida(n)) continue;
        r_.avisos.push_back(f.nombre + ": la columna " + n + " de la tabla " + t.tabla +
                            " no existe en la base de destino; la copia no puede llevar sus documentos");
    }
    return r;
}

void Comparador::compararTabla(const FamiliaConciliacion& f, const TablaConciliada& t, bool propia,
                               const Alcance& a, std::map<std::string, Documento>& docs, ResumenFamilia& resumen) {
    const std::vector<Par> ps = pares(f, t);
    // The value columns of select start at index 3, after the key, the row key and the date.
    constexpr size_t kPrimera = 3;  // key, row key, date, then the compared values
    TablaComparada cifras{f.nombre, t.tabla};

    auto select = [&](bool deOrigen) {
        const std::string& clave = deOrigen && !f.claveOrigen.empty() ? f.claveOrigen : f.clave;
        const std::string& item = deOrigen && !t.itemOrigen.empty() ? t.itemOrigen : t.item;
        const std::string& fecha = deOrigen || f.fechaDestino.empty() ? f.fecha : f.fechaDestino;
        std::string s = "select " + clave + ", " + (item.empty() ? std::string("''") : item) + ", " +
                        (propia && !fecha.empty() ? fecha : std::string("cast(null as date)"));
        for (const Par& p : ps) s += ", " + (deOrigen ? p.exprOrigen : p.exprDestino);
        const std::string& desde = deOrigen && !t.desdeOrigen.empty() ? t.desdeOrigen : t.desde;
        return s + " from " + (desde.empty() ? t.tabla + " t" : desde);
    };
    // Records are read by slices of their keys; documents in one statement.
    auto porPartes = [&](bool deOrigen, const std::function<void(const std::vector<Columna>&)>& columnas,
                         const std::function<void(const std::vector<Valor>&)>& fila) {
        db::Conexion& c = deOrigen ? origen_ : destino_;
        // Document families read in one statement; masters read one statement per slice of keys.
        if (!f.maestro) return c.recorrer(select(deOrigen) + filtro(f, t, a, deOrigen, 0, 0), columnas, fila);
        for (size_t i = 0; i < a.claves.size(); i += kClavesPorSentencia) {
            const size_t hasta = std::min(a.claves.size(), i + kClavesPorSentencia);
            c.recorrer(select(deOrigen) + filtro(f, t, a, deOrigen, i, hasta), columnas, fila);
        }
    };

    // The destination's rows first, kept; then the source's, each compared
    // as it arrives.
    std::map<std::pair<std::string, std::string>, std::vector<FilaDestino>> enDestino;
    // Counts the destination rows of each key; a count of zero means the document is missing
    // there.
    std::map<std::string, size_t> filasPorClave;
    std::vector<Columna> columnasDestino;
    porPartes(
        false, [&](const std::vector<Columna>& c) { columnasDestino = c; },
        [&](const std::vector<Valor>& v) {
            FilaDestino fila;
            for (size_t i = 0; i < ps.size(); ++i) {
                if (i) fila.valores += kSeparador;
                fila.valores += comparable(v[kPrimera + i]);
            }
            const std::string clave = sinBlancosFinales(v[0].comoTextoONulo());
            ++filasPorClave[clave];
            enDestino[{clave, v[1].comoTextoONulo()}].push_back(std::move(fila));
        });

    // The voucher's second line set arrives only with a download.
    auto esperada = [&](const std::string& clave) {
        if (!t.soloDescarga || o_.via == ViaCopia::Bajada) return true;
        if (o_.via == ViaCopia::Subida) return false;
        // Under a copy in either direction, a download-only table is expected only where the
        // destination already holds some of the key's rows.
        return filasPorClave.count(clave) > 0;  // either way: all of it, or none
    };
    const bool conBloqueo = f.fechaBloqueo && o_.via != ViaCopia::Bajada && !r_.fechaBloqueo.empty();

    porPartes(
        true, [](const std::vector<Columna>&) {},
        [&](const std::vector<Valor>& v) {
            // A source row without a key belongs to no document.
            if (v[0].esNulo()) return;
            const std::string clave = sinBlancosFinales(v[0].comoTexto());
            const std::string item = v[1].comoTextoONulo();
            auto doc = docs.find(clave);
            if (propia) {
                // Only the first table creates documents, and only for keys in scope. Later tables
                // add rows to documents that already exist and ignore the rest.
                if (!enAlcance(f, a, clave)) return;
                doc = docs.try_emplace(clave).first;
                doc->second.enDestino = filasPorClave.count(clave) > 0;
                if (conBloqueo && !doc->second.enDestino)
                    doc->second.cerrado = decidirBloqueo(r_.fechaBloqueo, v[2]).bloqueo == Bloqueo::Cerrado;
            }
            if (doc == docs.end() || !esperada(clave)) return;
            Documento& d = doc->second;

            std::string esperadaFila;
            std::vector<std::string> esperados;
            for (size_t i = 0; i < ps.size(); ++i) {
                const Par& p = ps[i];
                esperados.push_back(p.fijada && p.fijada->prefijoDestino
                                        ? std::string()
                                        : esperado(v[kPrimera + i], p, columnasDestino[kPrimera + i], t.regla));
                if (!p.fijada) esperadaFila += esperados.back() + kSeparador;
            }
            ++cifras.filasOrigen;
            // The sum adds one hash per row, so the total does not depend on the order in which
            // rows arrive; unsigned overflow wraps on both sides alike.
            cifras.sumaOrigen += dispersion(esperadaFila, dispersion(clave + '/' + item));
            // A document missing from the destination still counts in the sums, but its rows are
            // not matched.
            if (!d.enDestino) return;

            // Among rows of one key, the one that holds what is expected.
            FilaDestino* elegida = nullptr;
            if (auto filas = enDestino.find({clave, item}); filas != enDestino.end()) {
                for (FilaDestino& fd : filas->second) {
                    if (fd.usada) continue;
                    // The first unused row is the fallback. A row is taken at once when it is the
                    // only one for the key, or when its non-fixed values equal the expected ones.
                    if (!elegida) elegida = &fd;
                    if (filas->second.size() == 1 || sinFijadas(partir(fd.valores, ps.size()), ps) == esperadaFila) {
                        elegida = &fd;
                        break;
                    }
                }
            }
            if (!elegida) {
                anotar(d, {t.tabla, legible(item), "", "", "falta en el destino"});
                return;
            }
            elegida->usada = true;
            const std::vector<std::string_view> hay = partir(elegida->valores, ps.size());
            for (size_t i = 0; i < ps.size(); ++i) {
                const Par& p = ps[i];
                std::string debe = esperados[i];
                bool igual = hay[i] == debe;
                if (p.fijada && p.fijada->prefijoDestino) {
                    auto ev = a.porClave.find(clave);
                    // Without an event for the key there is no destination prefix to check, so the
                    // column is skipped.
                    if (ev == a.porClave.end()) continue;  // no event says where it went
                    // The key's last event says where the document went.
                    debe = ev->second.back()->evento.prefdest;
                    igual = hay[i] == debe;
                } else if (p.fijada) {
                    // What the copy sets, or what the other company holds.
                    const std::string fijo = esperado(p.fijada->valor, p, columnasDestino[kPrimera + i], t.regla);
                    // A fixed column is accepted when it holds the source's value or the value the
                    // copy sets, or when the source's value is the fixed value itself.
                    igual = igual || hay[i] == fijo || (p.enOrigen && debe == fijo);
                    // When the source has no such column, the report shows the fixed value as the
                    // one expected.
                    if (!p.enOrigen) debe = fijo;
                }
                if (!igual)
                    anotar(d, {t.tabla, legible(item), p.nombre, textoLegible(debe),
                               textoLegible(std::string(hay[i]))});
            }
        });

    // Rows of compared records that only the destination has.
    for (auto& [clave, filas] : enDestino) {
        auto doc = docs.find(clave.first);
        // Only documents in scope that the destination holds count; other destination rows are not
        // compared.
        if (doc == docs.end() || !doc->second.enDestino) continue;
        for (FilaDestino& fd : filas) {
            ++cifras.filasDestino;
            // Every destination row enters the sum, matched or not, so the two sums differ
            // whenever either side has a row the other lacks.
            cifras.sumaDestino += dispersion(sinFijadas(partir(fd.valores, ps.size()), ps),
                                             dispersion(clave.first + '/' + clave.second));
            // Tables whose destination keeps rows of its own do not report unmatched rows.
            if (fd.usada || t.filasPropias) continue;
            anotar(doc->second, {t.tabla, legible(clave.second), "", "", "sobra en el destino"});
        }
    }

    if (propia) {
        // Records the events name that the source no longer holds, still in the destination.
        int64_t sobran = 0;
        for (const auto& [clave, ev] : a.porClave) {
            // A key whose events have no source document in scope, but that still has destination
            // rows, is reported as left over.
            if (docs.count(clave) || !filasPorClave.count(clave)) continue;
            ++sobran;
            DocumentoConciliado d;
            d.familia = f.nombre;
            d.clave = legible(clave);
            d.resultado = Resultado::Sobra;
            d.evento = situacion(ev);
            sobrantes_.push_back(std::move(d));
        }
        // With keys taken from a link column, this count would miss records the source lost, so it
        // is not reported.
        if (!a.sinClave) resumen.sobran = sobran;
    }
    r_.tablas.push_back(cifras);
}

void Comparador::comparar(const FamiliaConciliacion& f) {
    ResumenFamilia resumen;
    resumen.nombre = f.nombre;
    resumen.tipos = f.tipos;
    // Left-over records are collected per family and appended after that family's documents.
    sobrantes_.clear();
    const Alcance a = alcance(f);
    // The count starts at zero only where it can be exact; otherwise it stays unset.
    if (!a.sinClave) resumen.sobran = 0;
    // Nothing is in scope: the family is reported with its summary alone, and no statement is
    // sent.
    if (f.maestro ? a.claves.empty() : a.prefijos.empty()) {
        r_.familias.push_back(resumen);
        return;
    }
    std::map<std::string, Documento> docs;
    // The first table is the family's own: it decides which documents exist.
    for (size_t i = 0; i < f.tablas.size(); ++i) compararTabla(f, f.tablas[i], i == 0, a, docs, resumen);

    for (auto& [clave, d] : docs) {
        auto ev = a.porClave.find(clave);
        const SituacionEvento s = ev == a.porClave.end() ? SituacionEvento{} : situacion(ev->second);
        if (s.estado == EstadoEvento::Enviado) ++resumen.enviados;
        Resultado res = Resultado::Igual;
        // A closed voucher missing from the destination counts as equal, since the upload skips
        // it.
        if (!d.enDestino && !d.cerrado)
            res = Resultado::Falta;
        else if (d.total > 0)
            res = Resultado::Distinto;
        if (res == Resultado::Igual) {
            ++resumen.iguales;
            continue;
        }
        ++(res == Resultado::Falta ? resumen.faltan : resumen.distintos);
        DocumentoConciliado dc;
        dc.familia = f.nombre;
        dc.clave = legible(clave);
        dc.resultado = res;
        dc.evento = s;
        dc.diferencias = std::move(d.diferencias);
        dc.totalDiferencias = d.total;
        r_.documentos.push_back(std::move(dc));
    }
    // Documents with differences come first, then the records left over in the destination.
    for (DocumentoConciliado& d : sobrantes_) r_.documentos.push_back(std::move(d));
    r_.familias.push_back(resumen);
}

}  // namespace

int Conciliacion::codigoSalida() const {
    // Any error (global or for one destination) answers 2 before differences are considered.
    // Otherwise 1 when some destination lists documents, and 0 when every destination matched.
    if (!error.empty()) return 2;
    bool difiere = false;
    for (const ConciliacionDestino& d : destinos) {
        if (!d.error.empty()) return 2;
        difiere = difiere || !d.documentos.empty();
    }
    return difiere ? 1 : 0;
}

ConciliacionDestino conciliarDestino(const FamiliasConciliacion& familias, db::Conexion& origen,
                                     db::Conexion& destino, const std::string& compania,
                                     const std::string& codigoDestino, const OpcionesConciliacion& opciones) {
    ConciliacionDestino r;
    r.destino = codigoDestino;
    // One view of each database for the whole comparison, and no way to write.
    std::optional<db::AmbitoTransaccion> enOrigen, enDestino;
    // A transaction already open is reused. Otherwise read-only scopes give one view of each
    // database for the whole comparison and end when the function returns.
    if (!origen.enTransaccion()) enOrigen.emplace(origen, db::Confirmacion::SoloLectura);
    if (!destino.enTransaccion()) enDestino.emplace(destino, db::Confirmacion::SoloLectura);
    Comparador c(origen, destino, compania, r, opciones);
    // The queues must be loaded before any family is compared.
    c.leerColas(familias);
    for (const FamiliaConciliacion& f : familias) c.comparar(f);
    return r;
}

Conciliacion conciliar(const FamiliasConciliacion& familias, db::Conexion& local, db::Conexion& par,
                       const std::string& compania, const std::string& destino, const OpcionesConciliacion& opciones) {
    Conciliacion c;
    c.compania = compania;
    c.momento = ahora();
    c.opciones = opciones;
    try {
        // A single read-only transaction on the local database covers the company list and every
        // comparison that reuses it.
        db::AmbitoTransaccion lectura(local, db::Confirmacion::SoloLectura);
        db::ConjuntoFilas partes = local.consultar(
            destino.empty() ? std::string("select RPCO_COD, RPCO_SERVIDOR from REPLICA_COMPANIA where RPCO_ACTIVA = "
                                          "'S' order by RPCO_COD")
                            : "select RPCO_COD, RPCO_SERVIDOR from REPLICA_COMPANIA where RPCO_COD = " +
                                  db::quoted(destino));
        // An explicit code missing from REPLICA_COMPANIA is reported as an error entry for that
        // code. Without a code, only active companies are compared, ordered by code.
        if (partes.vacio() && !destino.empty()) {
            ConciliacionDestino d;
            d.destino = destino;
            d.error = "La compañía " + destino + " no está entre las compañías de replicación (REPLICA_COMPANIA)";
            c.destinos.push_back(std::move(d));
        }
        for (size_t i = 0; i < partes.numFilas(); ++i) {
            std::string codigo = partes.valor(i, 0).comoTextoONulo();
            while (!codigo.empty() && codigo.back() == ' ') codigo.pop_back();
            const std::string servidor = partes.valor(i, 1).comoTextoONulo();
            try {
                if (servidor.empty()) throw std::runtime_error("La compañía " + codigo + " no tiene servidor");
                // The peer is closed before it is pointed at each company's server, so no
                // connection is carried over.
                par.cerrar();
                configurarPar(par, local, servidor, codigo);
                c.destinos.push_back(conciliarDestino(familias, local, par, compania, codigo, opciones));
            } catch (const db::ErrorBaseDatos& e) {
                // If the local database has closed, the error is rethrown and ends the whole
                // comparison as a global error; otherwise only this company records it.
                if (!local.abierta()) throw;
                ConciliacionDestino d;
                d.destino = codigo;
                d.error = e.mensaje();
                c.destinos.push_back(std::move(d));
            } catch (const std::runtime_error& e) {
                ConciliacionDestino d;
                d.destino = codigo;
                d.error = e.what();
                c.destinos.push_back(std::move(d));
            }
            // Closed again after each company, whether it succeeded or failed.
            par.cerrar();
        }
        lectura.confirmar();
    } catch (const db::ErrorBaseDatos& e) {
        c.error = e.mensaje();
    }
    // Also closes the peer when a global error skipped the loop's own close.
    par.cerrar();
    return c;
}

}  // namespace engine
