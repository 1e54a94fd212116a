// The catalogue of every event type the agent handles.
#pragma once

#include "engine/catalogo.h"

namespace handlers {

// The full catalogue, built once; shared read-only by every run.
const engine::Catalogo& catalogoCompleto();

// One function per family adds its types.
void registrarComprobante(engine::Catalogo& catalogo);
void registrarInventario(engine::Catalogo& catalogo);
void registrarCompras(engine::Catalogo& catalogo);
void registrarVentas(engine::Catalogo& catalogo);
void registrarNotas(engine::Catalogo& catalogo);
void registrarRecibos(engine::Catalogo& catalogo);
void registrarTesoreria(engine::Catalogo& catalogo);
void registrarCuentasYPrefijos(engine::Catalogo& catalogo);
void registrarArticulos(engine::Catalogo& catalogo);
void registrarClasificacionesYTerceros(engine::Catalogo& catalogo);
void registrarInterfacesContables(engine::Catalogo& catalogo);
void registrarPuntosCliente(engine::Catalogo& catalogo);

}  // namespace handlers
