// The master record upsert: a master record (or the child rows of one parent
// key) has the same key in every company database, so it is found in the
// target by that key and inserted or updated there; nothing is re-keyed. One
// procedure serves every master-data family; a family is a set of
// parameters, and where it differs, the difference is a parameter with a
// default that changes nothing, or a hook.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalogo.h"

namespace engine {

// Where a key value comes from.
enum class FuenteClave {
    Codigo,         // RPEV_CODIGO, whole
    Iddoc,          // RPEV_IDDOC
    Prefijo,        // RPEV_PREF
    Parte1,         // parts of a composite RPEV_CODIGO (see partesCodigo)
    Parte2,
    Parte3,
    ColumnaOrigen,  // a column of the source row being copied
    Traducida,      // the value the translation hook answered for the row
};

// How a key value enters a statement: quoted, or as a checked integer.
enum class FormaClave { Texto, Numerica };

// One literal of a statement, sent as it stands, followed by one key value.
struct ParteSentencia {
    std::string texto;
    FuenteClave fuente = FuenteClave::Codigo;
    FormaClave forma = FormaClave::Texto;
    int posicion = 0;     // ColumnaOrigen: 0 = first column of the source row
    std::string columna;  // ColumnaOrigen by name instead, when not empty
};
using SentenciaMaestro = std::vector<ParteSentencia>;

// Shorthands for the handler tables.
inline ParteSentencia claveTexto(std::string texto, FuenteClave fuente = FuenteClave::Codigo) {
    return {std::move(texto), fuente, FormaClave::Texto, 0, {}};
}
inline ParteSentencia claveNumero(std::string texto, FuenteClave fuente = FuenteClave::Iddoc) {
    return {std::move(texto), fuente, FormaClave::Numerica, 0, {}};
}
// A key value read from the source row at `posicion`.
inline ParteSentencia claveDeFila(std::string texto, int posicion, FormaClave forma) {
    return {std::move(texto), FuenteClave::ColumnaOrigen, forma, posicion, {}};
}

// How a named column travels.
enum class Transferencia {
    SinConvertir,     // any type, NULL included
    CuatroDecimales,  // through a four-decimal fixed-point value; NULL becomes 0
    ComoTexto,        // the source value's text form; NULL stays NULL
};

struct ColumnaNombrada {
    std::string nombre;  // the same in both tables
    Transferencia transferencia = Transferencia::SinConvertir;
};

enum class FilasMaestro {
    Registro,  // the first row of the source statement
    Hijas,     // every row of the source statement (the parent key's children)
};

enum class BorradoMaestro {
    Ninguno,       // "D" copies like any other operation
    PorBusqueda,   // the target statement's first row is deleted through an apply
    PorSentencia,  // a DELETE sent as it is; it never fails the event
};

// Answers the value of FuenteClave::Traducida for one source row, or nothing
// when the row is not to be written (the hook fails the event through
// ContextoEvento::fallar when it must stay pending).
using TraduccionFila =
    std::function<std::optional<std::string>(const ContextoEvento&, const db::ConjuntoFilas& origen, size_t fila)>;

struct ParametrosMaestro {
    // 2 or 3: RPEV_CODIGO holds that many parts separated by "|"; the last
    // part takes any further "|". A code with too few "|" makes the upsert do
    // nothing at all. 0: no composite code.
    int partesCodigo = 0;
    SentenciaMaestro origen;   // select * of the record's table, on the source
    SentenciaMaestro destino;  // select * of the same table by the key, on the target
    std::vector<ColumnaNombrada> columnas;  // empty: positional copy of every column
    FilasMaestro filas = FilasMaestro::Registro;
    BorradoMaestro borrado = BorradoMaestro::Ninguno;
    SentenciaMaestro sentenciaBorrado;  // PorSentencia
    // Not empty: the target's rows are replaced rather than upserted. This
    // statement removes them, then every source row is inserted.
    SentenciaMaestro reemplazo;
    // A target row that already exists is left as it is.
    bool soloNuevas = false;
    TraduccionFila traducir;
    std::string columnaTraducida;  // takes the translated value on the new row
};

// Runs the upsert for the context's event. Every row is applied inside the
// event's transaction; the first refused row sets the error flag and ends
// the upsert, and the caller rolls the whole event back. A key that should be
// an integer and is not throws db::ErrorClave naming the value. Answers
// whether the source held the record and every row was applied.
bool upsertMaestro(const ParametrosMaestro& p, ContextoEvento& ctx);

// Upserts run in order, each only when the previous one copied its record
// (a definition and then its lines).
class ManejadorMaestro : public Manejador {
public:
    explicit ManejadorMaestro(std::vector<ParametrosMaestro> pasos) : pasos_(std::move(pasos)) {}
    explicit ManejadorMaestro(ParametrosMaestro p) { pasos_.push_back(std::move(p)); }
    void aplicar(ContextoEvento& ctx) const override;
    const std::vector<ParametrosMaestro>& pasos() const { return pasos_; }

private:
    std::vector<ParametrosMaestro> pasos_;
};

}  // namespace engine
