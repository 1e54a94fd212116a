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
        return c;
    }();
    return catalogo;
}

}  // namespace handlers
