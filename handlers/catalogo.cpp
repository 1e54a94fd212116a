/*
 * Builds the whole event-type catalogue on the first call, with each family's registration
 * function adding its types in turn. Every later call answers the same read-only instance.
 */
#include "handlers/catalogo.h"

namespace handlers {

const engine::Catalogo& catalogoCompleto() {
    static const engine::Catalogo catalogo = [] {
        engine::Catalogo c;
        registrarComprobante(c);
        registrarInventario(c);
        registrarCompras(c);
        registrarVentas(c);
        registrarNotas(c);
        registrarRecibos(c);
        registrarTesoreria(c);
        registrarCuentasYPrefijos(c);
        registrarArticulos(c);
        registrarClasificacionesYTerceros(c);
        registrarInterfacesContables(c);
        registrarPuntosCliente(c);
        return c;
    }();
    return catalogo;
}

}  // namespace handlers
