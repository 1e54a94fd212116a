// Sales documents, types 31 to 35: invoice, delivery note, return, order and
// quotation, each a header with one detail table, copied by the document
// copy procedure. Invoices and returns earn customer points in the target
// once they are there whole; a return points at the invoice it returns by
// that invoice's id in the target.
#include <memory>
#include <optional>

#include "db/errores.h"
#include "db/sql.h"
#include "engine/copia_documento.h"
#include "handlers/catalogo.h"
#include "handlers/referencias.h"
#include "handlers/tabla_documentos.h"

namespace handlers {

namespace {

using db::ConjuntoFilas;
using db::Valor;
using engine::ContextoEvento;

// Statement texts are sent as they stand, letter case included.
const FilaDocumento kVentas[] = {
    {31, "FACTURAS", "FACT_ID", "select * from facturas where fact_id = ",
     "SELECT * FROM FACTURAS WHERE PREF_PRE = ", " AND FACT_NUMERO = ", "FACT_ANULADO",
     "select * from cambie_id_factura", {"delete from facturas_detalle where fact_id = "},
     {{"select * from facturas_detalle where fact_id = ", "SELECT * FROM FACTURAS_DETALLE WHERE FACT_ID = "}}},
    {32, "REMISIONES_VENTA", "REVT_ID", "select * from remisiones_venta where revt_id = ",
     "SELECT * FROM REMISIONES_VENTA WHERE PREF_PRE = ", " AND REVT_NUMERO = ", "REVT_ANULADO",
     "select * from cambie_id_remiclie", {"delete from remisiones_venta_detalle where revt_id = "},
     {{"select * from remisiones_venta_detalle where revt_id = ",
       "SELECT * FROM REMISIONES_VENTA_DETALLE WHERE REVT_ID = "}}},
    {33, "DEVOLUCIONES_VENTAS", "DEVT_ID", "select * from devoluciones_ventas where devt_id = ",
     "SELECT * FROM DEVOLUCIONES_VENTAS WHERE PREF_PRE = ", " AND DEVT_NUMERO = ", "DEVT_ANULADO",
     "select * from cambie_id_devolclie", {"delete from devoluciones_ventas_detalle where devt_id = "},
     {{"select * from devoluciones_ventas_detalle where devt_id = ",
       "SELECT * FROM DEVOLUCIONES_VENTAS_DETALLE WHERE DEVT_ID = "}}},
    {34, "PEDIDOS", "PEDI_ID", "select * from pedidos where pedi_id = ",
     "SELECT * FROM PEDIDOS WHERE PREF_PRE = ", " AND PEDI_NUMERO = ", "PEDI_ANULADO",
     "select * from cambie_id_pedido", {"delete from pedidos_detalle where pedi_id = "},
     {{"select * from pedidos_detalle where pedi_id = ", "SELECT * FROM PEDIDOS_DETALLE WHERE PEDI_ID = "}}},
    {35, "COTIZACIONES", "COTI_ID", "select * from cotizaciones where coti_id = ",
     "SELECT * FROM COTIZACIONES WHERE PREF_PRE = ", " AND COTI_NUMERO = ", "COTI_ANULADO",
     "select * from cambie_id_cotizaci", {"delete from cotizaciones_detalle where coti_id = "},
     {{"select * from cotizaciones_detalle where coti_id = ", "SELECT * FROM COTIZACIONES_DETALLE WHERE COTI_ID = "}}},
};

// Positions addressed without a name.
constexpr size_t kLineaFacturaCero = 18;  // FACTURAS_DETALLE: 0 on every copied line
constexpr size_t kFacturaDevuelta = 29;   // DEVOLUCIONES_VENTAS: DEVT_FACTID, kept on update

// The invoice number fills the last 8 characters of DEVT_FACTURA.
constexpr size_t kLargoNumeroFactura = 8;
const char* const kBuscarFactura = "select fact_id from facturas where pref_pre = ";

// Inside the event's transaction: points refused by the target fail the
// event like a refused line, and the document goes with them.
void acumularPuntos(const ContextoEvento& ctx, int tipo) {
    try {
        ctx.destino.ejecutar(db::Sentencia("execute procedure ACUMULA_PUNTOS_CLIENTE(" + std::to_string(tipo) + ",")
                                 .entero(ctx.estado.idDestino)
                                 .texto(",NULL,NULL)"));
    } catch (const db::ErrorBaseDatos& e) {
        if (e.conexionPerdida()) throw;
        ctx.fallar(e.mensaje());
    }
}

// The id of the returned invoice in the target, or nothing when the return
// names none (DEVT_FACTID 0 or NULL, or no DEVT_FACTURA) or the invoice is
// not there (yet).
std::optional<Valor> facturaEnDestino(const ContextoEvento& ctx, const Valor& idFactura, const Valor& factura) {
    if (idFactura.esNulo() || idFactura.comoEntero() == 0 || factura.esNulo()) return std::nullopt;
    const std::string texto = factura.comoTexto();
    const size_t corte = texto.size() > kLargoNumeroFactura ? texto.size() - kLargoNumeroFactura : 0;
    ConjuntoFilas r = ctx.destino.consultar(db::Sentencia(kBuscarFactura)
                                                .citado(texto.substr(0, corte))
                                                .texto(" AND FACT_NUMERO = ")
                                                .citado(texto.substr(corte)));
    if (r.vacio()) return std::nullopt;
    return r.valor(0, 0);
}

// A new return: its invoice reference becomes the target's id of that
// invoice, or 0 when there is none; the target's own check starts pending.
void devolucionNueva(const ContextoEvento& ctx, ConjuntoFilas& filas, size_t f) {
    std::optional<Valor> id = facturaEnDestino(ctx, filas.valor(f, "DEVT_FACTID"), filas.valor(f, "DEVT_FACTURA"));
    filas.asignar(f, "DEVT_FACTID", id ? *id : Valor::entero(0));
    filas.asignar(f, "DEVT_OK", Valor::texto("N"));
}

// An updated return keeps its stored invoice reference, unless the invoice
// has reached the target since: a return copied before its invoice then
// gets the invoice's id after all.
void devolucionActualizada(const ContextoEvento& ctx, ConjuntoFilas& filas, size_t f) {
    const Valor idEnOrigen = filas.valor(f, kFacturaDevuelta);
    filas.asignar(f, kFacturaDevuelta, filas.fila(f).original(kFacturaDevuelta));
    if (std::optional<Valor> id = facturaEnDestino(ctx, idEnOrigen, filas.valor(f, "DEVT_FACTURA")))
        filas.asignar(f, "DEVT_FACTID", *id);
}

engine::ParametrosDocumento parametros(const FilaDocumento& r) {
    engine::ParametrosDocumento p = parametrosDe(r);
    switch (r.tipo) {
        case 31:
            p.detalles[0].alPreparar = [](const ContextoEvento&, ConjuntoFilas& filas, size_t f) {
                filas.asignar(f, kLineaFacturaCero, Valor::entero(0));
            };
            p.alCompletar = [](const ContextoEvento& ctx) { acumularPuntos(ctx, 31); };
            break;
        case 33:
            p.alNuevo = devolucionNueva;
            p.alActualizar = devolucionActualizada;
            p.alCompletar = [](const ContextoEvento& ctx) { acumularPuntos(ctx, 33); };
            break;
        default: break;
    }
    return p;
}

const ConciliacionDocumento kConciliacionVentas[] = {
    {31, "Facturas de venta", "FACT_NUMERO", "FACT_FECHA", {{"FACTURAS_DETALLE", "FADE_ITEM"}}},
    {32, "Remisiones de venta", "REVT_NUMERO", "REVT_FECHA", {{"REMISIONES_VENTA_DETALLE", "RVDE_ITEM"}}},
    {33, "Devoluciones en ventas", "DEVT_NUMERO", "DEVT_FECHA", {{"DEVOLUCIONES_VENTAS_DETALLE", "DVDE_ITEM"}}},
    {34, "Pedidos de clientes", "PEDI_NUMERO", "PEDI_FECHA", {{"PEDIDOS_DETALLE", "PEDE_ITEM"}}},
    {35, "Cotizaciones", "COTI_NUMERO", "COTI_FECHA", {{"COTIZACIONES_DETALLE", "CTDE_ITEM"}}},
};

// What the copy sets: an invoice line's delivery note id, a new return's
// check; and the invoice a return names, by the invoice's id there.
engine::FamiliaConciliacion conciliacion(const FilaDocumento& r, const ConciliacionDocumento& c) {
    engine::FamiliaConciliacion f = familiaDe(r, c);
    if (r.tipo == 31) f.tablas[1].fijadas.push_back({"FADE_REMIID", Valor::entero(0)});
    if (r.tipo == 33) {
        f.tablas[0].fijadas.push_back({"DEVT_OK", Valor::texto("N")});
        f.tablas[0].referencias.push_back({"DEVT_FACTID", "", 31, &kDocumentosCliente});
    }
    return f;
}

}  // namespace

void registrarVentas(engine::Catalogo& catalogo) {
    registrarDocumentos(catalogo, kVentas, parametros);
}

void conciliacionVentas(engine::FamiliasConciliacion& familias) {
    agregarFamilias(familias, kVentas, kConciliacionVentas, conciliacion);
}

}  // namespace handlers
