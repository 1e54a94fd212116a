// The catalogue of every event type the agent handles.
#pragma once

#include "engine/catalogo.h"
#include "engine/conciliacion.h"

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

// The reconciliation report's families, built once: every document family
// of the catalogue and every master family, each beside its copy's
// statements.
const engine::FamiliasConciliacion& familiasConciliacion();

void conciliacionComprobante(engine::FamiliasConciliacion& familias);
void conciliacionInventario(engine::FamiliasConciliacion& familias);
void conciliacionCompras(engine::FamiliasConciliacion& familias);
void conciliacionVentas(engine::FamiliasConciliacion& familias);
void conciliacionNotas(engine::FamiliasConciliacion& familias);
void conciliacionRecibos(engine::FamiliasConciliacion& familias);
void conciliacionTesoreria(engine::FamiliasConciliacion& familias);
void conciliacionCuentasYPrefijos(engine::FamiliasConciliacion& familias);
void conciliacionArticulos(engine::FamiliasConciliacion& familias);
void conciliacionClasificacionesYTerceros(engine::FamiliasConciliacion& familias);
void conciliacionInterfacesContables(engine::FamiliasConciliacion& familias);
void conciliacionPuntosCliente(engine::FamiliasConciliacion& familias);

}  // namespace handlers
