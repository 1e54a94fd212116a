// Receivable and payable documents other than invoices and returns: debit
// and credit notes and advances (a header alone) and applications (a header
// whose lines settle other documents). Application lines and the document
// that paid an advance name other documents by id, so they are rewritten
// into the target's ids.
#include <memory>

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

// Statement texts are sent as they stand, letter case included. Customer
// credit notes take their ids from the debit notes' procedure.
const FilaDocumento kNotas[] = {
    {41, "NOTAS_DEBITO_CLIENTES", "NDCL_ID", "select * from notas_debito_clientes where ndcl_id = ",
     "SELECT * FROM NOTAS_DEBITO_CLIENTES WHERE PREF_PRE = ", " AND NDCL_NUMERO = ", "NDCL_ANULADO",
     "select * from cambie_id_notadbclie"},
    {42, "NOTAS_CREDITO_CLIENTES", "NCCL_ID", "select * from notas_credito_clientes where nccl_id = ",
     "SELECT * FROM NOTAS_CREDITO_CLIENTES WHERE PREF_PRE = ", " AND NCCL_NUMERO = ", "NCCL_ANULADO",
     "select * from cambie_id_notadbclie"},
    {43, "APLICACION_CLIENTE", "APCL_ID", "select * from aplicacion_cliente where apcl_id = ",
     "SELECT * FROM APLICACION_CLIENTE WHERE PREF_PRE = ", " AND APCL_NUMERO = ", "APCL_ANULADO",
     "select * from cambie_id_apliclie", {"delete from aplicacion_cliente_detalle where apcl_id = "},
     {{"select * from aplicacion_cliente_detalle where apcl_id = ",
       "SELECT * FROM APLICACION_CLIENTE_DETALLE WHERE APCL_ID = "}}},
    {45, "ANTICIPOS_CLIENTE", "ANCL_ID", "select * from anticipos_cliente where ancl_id = ",
     "SELECT * FROM ANTICIPOS_CLIENTE WHERE PREF_PRE = ", " AND ANCL_NUMERO = ", "ANCL_ANULADO",
     "select * from cambie_id_anticlie"},
    {51, "NOTAS_DEBITO_PROVEEDOR", "NDPR_ID", "select * from notas_debito_proveedor where ndpr_id = ",
     "SELECT * FROM NOTAS_DEBITO_PROVEEDOR WHERE PREF_PRE = ", " AND NDPR_NUMERO = ", "NDPR_ANULADO",
     "select * from cambie_id_notadbprov"},
    {52, "NOTAS_CREDITO_PROVEEDOR", "NCPR_ID", "select * from notas_credito_proveedor where ncpr_id = ",
     "SELECT * FROM NOTAS_CREDITO_PROVEEDOR WHERE PREF_PRE = ", " AND NCPR_NUMERO = ", "NCPR_ANULADO",
     "select * from cambie_id_notacrprov"},
    // The header table is spelt PROVEDOR, its lines' table PROVEEDOR.
    {53, "APLICACION_PROVEDOR", "APPR_ID", "select * from aplicacion_provedor where appr_id = ",
     "SELECT * FROM APLICACION_PROVEDOR WHERE PREF_PRE = ", " AND APPR_NUMERO = ", "APPR_ANULADO",
     "select * from cambie_id_apliprov", {"delete from aplicacion_proveedor_detalle where appr_id = "},
     {{"select * from aplicacion_proveedor_detalle where appr_id = ",
       "SELECT * FROM APLICACION_PROVEEDOR_DETALLE WHERE APPR_ID = "}}},
    {55, "ANTICIPOS_PROVEEDOR", "ANPR_ID", "select * from anticipos_proveedor where anpr_id = ",
     "SELECT * FROM ANTICIPOS_PROVEEDOR WHERE PREF_PRE = ", " AND ANPR_NUMERO = ", "ANPR_ANULADO",
     "select * from cambie_id_antiprov"},
};

// Application lines: 2 document type code, 3 its id, 4 prefix, 5 number.
const engine::UbicacionReferencia kLineaAplicacion{2, 4, 5, 3};

// The document that paid an advance: found in the source by its id, then in
// the target by its prefix and number.
struct PagoAnticipo {
    int tipo;
    size_t posicion;
    const char* enOrigen;  // + the id, answers prefix and number
    engine::ConsultaReferencia enDestino;
};
const PagoAnticipo kPagos[] = {
    {45, 23, "select pref_pre, reca_numero from recibos_caja where reca_id = ",
     {61, "select reca_id from recibos_caja where pref_pre = ", " and reca_numero = ", "RECIBOS_CAJA", "RECA_ID",
      "RECA_NUMERO"}},
    {55, 22, "select pref_pre, egre_numero from egresos where egre_id = ",
     {62, "select egre_id from egresos where pref_pre = ", " and egre_numero = ", "EGRESOS", "EGRE_ID",
      "EGRE_NUMERO"}},
};
// The same paying documents, as the report names them back.
const engine::ConjuntoReferencias kPagadores = {kPagos[0].enDestino, kPagos[1].enDestino};

// A NULL stays NULL; a payer found in neither database gives 0, never the
// source's id.
engine::AjusteFila traducirPago(const PagoAnticipo& pago) {
    return [&pago](const ContextoEvento& ctx, ConjuntoFilas& filas, size_t f) {
        const Valor& idOrigen = filas.valor(f, pago.posicion);
        if (idOrigen.esNulo()) return;
        Valor id = Valor::entero(0);
        ConjuntoFilas pagador = ctx.origen.consultar(db::Sentencia(pago.enOrigen).entero(idOrigen.comoTexto()));
        if (!pagador.vacio()) {
            if (auto encontrado = engine::buscarReferencia(ctx, pago.enDestino, pagador.valor(0, 0).comoTextoONulo(),
                                                           pagador.valor(0, 1).comoTextoONulo()))
                id = *encontrado;
        }
        filas.asignar(f, pago.posicion, id);
    };
}

engine::ParametrosDocumento parametros(const FilaDocumento& r) {
    engine::ParametrosDocumento p = parametrosDe(r);
    if (r.tipo == 43) p.detalles[0].alPreparar = engine::traducirReferencia(kDocumentosCliente, kLineaAplicacion);
    if (r.tipo == 53) p.detalles[0].alPreparar = engine::traducirReferencia(kDocumentosProveedor, kLineaAplicacion);
    for (const PagoAnticipo& pago : kPagos) {
        if (pago.tipo != r.tipo) continue;
        p.alNuevo = traducirPago(pago);
        p.alActualizar = p.alNuevo;
    }
    return p;
}

const ConciliacionDocumento kConciliacionNotas[] = {
    {41, "Notas débito a clientes", "NDCL_NUMERO", "NDCL_FECHA"},
    {42, "Notas crédito a clientes", "NCCL_NUMERO", "NCCL_FECHA"},
    {43, "Aplicaciones de clientes", "APCL_NUMERO", "APCL_FECHA", {{"APLICACION_CLIENTE_DETALLE", "APCD_ITEM"}}},
    {45, "Anticipos de clientes", "ANCL_NUMERO", "ANCL_FECHA"},
    {51, "Notas débito a proveedores", "NDPR_NUMERO", "NDPR_FECHA"},
    {52, "Notas crédito a proveedores", "NCPR_NUMERO", "NCPR_FECHA"},
    {53, "Aplicaciones de proveedores", "APPR_NUMERO", "APPR_FECHA", {{"APLICACION_PROVEEDOR_DETALLE", "APPD_ITEM"}}},
    {55, "Anticipos a proveedores", "ANPR_NUMERO", "ANPR_FECHA"},
};

// The documents an application line settles, and the one that paid an
// advance, compared as the documents they name.
engine::FamiliaConciliacion conciliacion(const FilaDocumento& r, const ConciliacionDocumento& c) {
    engine::FamiliaConciliacion f = familiaDe(r, c);
    if (r.tipo == 43) f.tablas[1].referencias.push_back({"APCD_IDDOC", "APCD_TIPODOC", 0, &kDocumentosCliente});
    if (r.tipo == 53) f.tablas[1].referencias.push_back({"APPD_IDDOC", "APPD_TIPODOC", 0, &kDocumentosProveedor});
    if (r.tipo == 45) f.tablas[0].referencias.push_back({"RECA_ID", "", 61, &kPagadores});
    if (r.tipo == 55) f.tablas[0].referencias.push_back({"EGRE_ID", "", 62, &kPagadores});
    return f;
}

}  // namespace

void registrarNotas(engine::Catalogo& catalogo) {
    registrarDocumentos(catalogo, kNotas, parametros);
}

void conciliacionNotas(engine::FamiliasConciliacion& familias) {
    agregarFamilias(familias, kNotas, kConciliacionNotas, conciliacion);
}

}  // namespace handlers
