// One row of a document family's table: the statement texts and columns the
// document copy procedure needs for one event type. Families whose documents
// differ add hooks to the parameters a row gives.
#pragma once

#include <memory>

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

}  // namespace handlers
