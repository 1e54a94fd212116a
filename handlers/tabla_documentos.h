// One row of a document family's table: the statement texts and columns the
// document copy procedure needs for one event type. Families whose documents
// differ add hooks to the parameters a row gives.
#pragma once

#include <memory>

#include "engine/conciliacion.h"
#include "engine/copia_documento.h"

namespace handlers {

struct FilaDocumento {
    static constexpr int kMaxTablas = 5;
    struct Detalle {
        const char* origen = nullptr;   // + RPEV_IDDOC
        const char* destino = nullptr;  // + target id
    };

    int tipo;
    const char* tabla;
    const char* columnaId;
    const char* origenEncabezado;  // + RPEV_IDDOC
    // Business key: clavePrefijo + quoted(RPEV_PREF) + claveNumero + quoted(RPEV_NUMERO).
    const char* clavePrefijo;
    const char* claveNumero;
    const char* columnaAnulado;
    const char* generadorId;
    // Update path, in order, each + the found header's id; unused entries are null.
    const char* borradoDetalles[kMaxTablas] = {};
    // Copied in order while no row has failed; unused entries are null.
    Detalle detalles[kMaxTablas] = {};
    bool marcarNumok = false;
    bool releerId = false;
};

// The procedure's parameters for a row, without hooks.
engine::ParametrosDocumento parametrosDe(const FilaDocumento& fila);

// One document handler per row, with the parameters `parametros` makes of
// it (a family adds its hooks there). The rows must outlive the catalogue.
template <size_t N>
void registrarDocumentos(engine::Catalogo& catalogo, const FilaDocumento (&filas)[N],
                         engine::ParametrosDocumento (*parametros)(const FilaDocumento&) = parametrosDe) {
    for (const FilaDocumento& r : filas)
        catalogo.registrar(r.tipo, std::make_unique<engine::ManejadorDocumento>(parametros(r)));
}

// What the reconciliation report needs of a row beyond its statements.
struct ConciliacionDocumento {
    struct Detalle {
        const char* tabla = nullptr;
        const char* item = nullptr;  // the line's number within the document
    };
    int tipo;
    const char* nombre;  // of the family, for people
    const char* numero;  // the header's number column
    const char* fecha;   // the header's date column
    // The detail tables of the row's `detalles`, in the same order.
    Detalle detalles[FilaDocumento::kMaxTablas] = {};
    const char* donde = nullptr;  // which rows of the header table are the family's
    bool bancario = false;        // known by bank account (RPEV_CODIGO), bank prefix and number
};

// The report's family of a row: its documents by prefix and number (or
// account, bank prefix and number), header and lines matched by name,
// internal ids aside; NUMOK when the copy marks it.
engine::FamiliaConciliacion familiaDe(const FilaDocumento& fila, const ConciliacionDocumento& c);

// One family per row of `conciliacion`, from the row of `filas` of its type,
// as `familia` makes it (a family adds what its copy changes on purpose).
template <size_t N, size_t M>
void agregarFamilias(engine::FamiliasConciliacion& familias, const FilaDocumento (&filas)[N],
                     const ConciliacionDocumento (&conciliacion)[M],
                     engine::FamiliaConciliacion (*familia)(const FilaDocumento&, const ConciliacionDocumento&) =
                         familiaDe) {
    for (const ConciliacionDocumento& c : conciliacion)
        for (const FilaDocumento& r : filas)
            if (r.tipo == c.tipo) familias.push_back(familia(r, c));
}

}  // namespace handlers
