#include "handlers/tabla_documentos.h"

namespace handlers {

engine::ParametrosDocumento parametrosDe(const FilaDocumento& r) {
    engine::ParametrosDocumento p;
    p.tablaEncabezado = r.tabla;
    p.columnaId = r.columnaId;
    p.origenEncabezado = r.origenEncabezado;
    if (r.clavePrefijo) p.clavePrefijo = r.clavePrefijo;
    if (r.claveNumero) p.claveNumero = r.claveNumero;
    p.columnaAnulado = r.columnaAnulado;
    p.generadorId = r.generadorId;
    p.marcarNumok = r.marcarNumok;
    p.releerId = r.releerId;
    for (const char* b : r.borradoDetalles)
        if (b) p.borradoDetalles.push_back(b);
    for (const FilaDocumento::Detalle& d : r.detalles)
        if (d.origen) p.detalles.push_back({d.origen, d.destino, {}, {}});
    return p;
}

}  // namespace handlers
