// Do two companies agree? The reconciliation report compares what the local
// company holds and sent to a destination with what the destination holds,
// as the copy would have made it: documents by their business key (header
// and lines), master records by their code. What the copy changes on
// purpose is no difference: internal ids, references (compared as the
// document they name), the four-decimal pass, named mappings, the flags it
// sets, the voucher's lock date and second line set, the purchase document
// against the inventory document it becomes.
//
// The report writes nothing: each database is read in one read-only
// transaction, table by table, so that the requests to a far destination
// grow with the number of tables and not with the number of documents.
//
// The families are data (handlers/ describes them next to their copy's
// statements); this file holds the one comparison of the project.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/conexion.h"
#include "db/conjunto_filas.h"
#include "engine/evento.h"
#include "engine/formato.h"
#include "engine/referencias.h"
#include "engine/upsert_maestro.h"

namespace engine {

// --- Families, as data ----------------------------------------------------------

// How the value the destination should hold is made from the source's.
enum class ReglaValor {
    Copia,   // as the positional copy: into the column's type, an exact decimal through four decimals (NULL: 0)
    Tipada,  // into the column's type, NULL stays NULL (the voucher's header)
};

// A column the copy sets rather than copies. It agrees when the destination
// holds the value set, or the same value as the source (an updated row keeps
// the source's; a copy in the other direction set it in the source).
struct ColumnaFijada {
    std::string columna;
    db::Valor valor;
    // The value is the RPEV_PREFDEST of the document's last event instead
    // (the prefix the copy files it under), compared only when there is one;
    // the destination must hold exactly that.
    bool prefijoDestino = false;
};

// A column that holds another document's internal id, compared as the
// document it names (type code, prefix and number) on each side.
struct ReferenciaConciliada {
    std::string columna;        // the id column
    std::string columnaCodigo;  // the row's document type code; empty: always `codigo`
    int codigo = 0;
    const ConjuntoReferencias* conjunto = nullptr;  // the kinds of document it may name
};

// A source column given as an expression (a named mapping: the purchase
// document's columns under the inventory document's names).
struct ColumnaOrigen {
    std::string expresion;
    std::string nombre;
};

// One table of a family: its rows carry the family's key (over alias t, the
// record's own row or its header's) and, for a table of several rows per
// record, the row's own key.
struct TablaConciliada {
    std::string tabla;            // in the destination, as reports name it
    std::string alias = "t";      // of its rows in `desde`
    std::string desde;            // FROM, the table under `alias` joined to its header t; empty: tabla + " t"
    std::string donde;            // a condition of both sides; may be empty
    // The source's, when they differ; a source FROM of its own takes only
    // its own condition.
    std::string desdeOrigen, dondeOrigen;
    std::string item, itemOrigen;          // a row's key within its record; empty: one row per record
    // Empty: the table's own columns, matched by name with the destination's.
    std::vector<ColumnaOrigen> columnasOrigen;
    // Only these columns are compared (a copy by named columns: the others
    // stay each company's own), each with its transfer; empty: every column.
    std::vector<ColumnaNombrada> nombradas;
    std::vector<std::string> excluidas;  // never compared: internal ids
    std::vector<ColumnaFijada> fijadas;
    std::vector<ReferenciaConciliada> referencias;
    ReglaValor regla = ReglaValor::Copia;
    // Rows only the destination has are its own (an upsert of child rows
    // keeps them), not differences.
    bool filasPropias = false;
    // The destination may keep a row of its own for the record (the copy
    // leaves an existing one alone): only that there is one is compared.
    bool soloPresencia = false;
    // The voucher's second line set: only a download carries it.
    bool soloDescarga = false;
};

struct FamiliaConciliacion {
    std::string nombre;      // as people read it
    std::vector<int> tipos;  // the event types of its documents or records
    bool maestro = false;    // records found by the codes its events name, not by date
    // The record's key over alias t (its own row, or its header); the
    // source's when it differs. Parts joined by "/".
    std::string clave, claveOrigen;
    // The key (or, with `vinculo`, the value) an event names.
    std::function<std::string(const Evento&)> deEvento;
    // Master records whose events do not name the key: the source column
    // their events name (RPEV_IDDOC).
    std::string vinculo;
    // Documents: the expression of their prefix on each side, and of their
    // date (over t); the destination's when they differ.
    std::string prefijo, prefijoDestino;
    std::string fecha, fechaDestino;
    // The destination files the document under its event's RPEV_PREFDEST.
    bool prefijoDelEvento = false;
    // Only documents some event names are compared (the family cannot tell
    // its documents that never had one).
    bool soloConEvento = false;
    // The upload skips vouchers dated before the destination's lock date.
    bool fechaBloqueo = false;
    std::vector<TablaConciliada> tablas;  // the record's own table first
};

using FamiliasConciliacion = std::vector<FamiliaConciliacion>;

// --- The report ---------------------------------------------------------------------

// How the destination received the local company's events: by the local
// agent's upload, by the destination's own agent's download, or either
// (several agents at once, or not known): a voucher's second line set and
// its lock date depend on it.
enum class ViaCopia { Subida, Bajada, Cualquiera };

struct OpcionesConciliacion {
    std::optional<db::Fecha> desde, hasta;  // documents by their date, records by their events' registration
    ViaCopia via = ViaCopia::Cualquiera;
};

// Where a document's events stand in the local queue.
enum class EstadoEvento {
    Enviado,    // the last one is stamped
    Pendiente,  // one is still pending, without a reason
    Fallido,    // one is pending with the database's reason
    SinEvento,  // none in the queue: never queued, deleted, or purged after it was sent
};

struct SituacionEvento {
    EstadoEvento estado = EstadoEvento::SinEvento;
    int64_t id = 0;               // of the event the state comes from
    std::string operacion;        // its RPEV_OPER
    std::optional<Momento> envio;  // Enviado: when it was stamped
    std::string error;            // Fallido: the reason
};

enum class Resultado { Igual, Distinto, Falta, Sobra };

// One difference of a document: a column of one of its rows, or a whole row.
struct Diferencia {
    std::string tabla;
    std::string fila;     // the row's key within the document; empty for its own row
    std::string columna;  // empty: the whole row is missing or left over
    std::string origen, destino;  // the values as people read them; for a whole row, what it holds
};

struct DocumentoConciliado {
    std::string familia;
    std::string clave;
    Resultado resultado = Resultado::Igual;
    SituacionEvento evento;
    std::vector<Diferencia> diferencias;  // the first ones
    size_t totalDiferencias = 0;
};

struct ResumenFamilia {
    std::string nombre;
    std::vector<int> tipos;
    int64_t enviados = 0, iguales = 0, distintos = 0, faltan = 0;
    std::optional<int64_t> sobran;  // nothing when the family cannot tell
    int64_t revisados() const { return iguales + distintos + faltan; }
};

// Rows read and an order-free sum of them per table and side, for those who
// check the report itself (the load run prints them).
struct TablaComparada {
    std::string familia, tabla;
    size_t filasOrigen = 0, filasDestino = 0;
    uint64_t sumaOrigen = 0, sumaDestino = 0;
};

struct ConciliacionDestino {
    std::string destino;
    std::string error;  // the comparison could not be made: the client's message
    std::string fechaBloqueo;
    std::vector<ResumenFamilia> familias;
    std::vector<DocumentoConciliado> documentos;  // every one that is not equal
    std::vector<TablaComparada> tablas;
    std::vector<std::string> avisos;  // e.g. a source column the destination lacks
    bool concuerda() const { return error.empty() && documentos.empty(); }
};

struct Conciliacion {
    std::string compania;
    Momento momento;
    OpcionesConciliacion opciones;
    std::string error;  // the local database could not be read
    std::vector<ConciliacionDestino> destinos;
    // 0 everything agrees, 1 differences, 2 the report (or a destination's
    // part of it) could not be made.
    int codigoSalida() const;
};

// The comparison of what `origen` (company `compania`) holds and sent to
// `codigoDestino` with what `destino` holds. Each database is read in one
// read-only transaction, or in the caller's when one is open on it (a test
// that damages a database and rolls it back). Throws what the databases
// throw.
ConciliacionDestino conciliarDestino(const FamiliasConciliacion& familias, db::Conexion& origen,
                                     db::Conexion& destino, const std::string& compania,
                                     const std::string& codigoDestino, const OpcionesConciliacion& opciones);

// The report of the local company: for `destino`, or for every active
// partner when it is empty; `par` is pointed at each destination's database
// as a run points it. A destination that cannot be read keeps its error and
// the others go on; what the local database throws leaves its error in the
// answer.
Conciliacion conciliar(const FamiliasConciliacion& familias, db::Conexion& local, db::Conexion& par,
                       const std::string& compania, const std::string& destino, const OpcionesConciliacion& opciones);

// --- Its forms --------------------------------------------------------------------

// A table for people: the summary per destination and family, then the
// documents that differ with their first differences.
std::string tablaConciliacion(const Conciliacion& c);
// One JSON object on one line, for monitoring tools.
std::string jsonConciliacion(const Conciliacion& c);
// The differences, one line each (a document's missing row or differing
// column), for a spreadsheet.
std::string csvConciliacion(const Conciliacion& c);

// The same as rows for the screens' grid: the summary and the differences.
db::ConjuntoFilas filasResumen(const Conciliacion& c);
db::ConjuntoFilas filasDiferencias(const Conciliacion& c);

std::string textoEstadoEvento(const SituacionEvento& s);
std::string textoResultado(Resultado r);

}  // namespace engine
