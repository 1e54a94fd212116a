/*
 * Fills the two reference sets the header declares. Each entry pairs a document type code with a
 * statement that, completed with a prefix and a number, answers that document's id in the database
 * it is run on. After the statement come the table, id and number columns the report reads the
 * reference back by. Applications (43 and 53) are in neither set.
 */
#include "handlers/referencias.h"

namespace handlers {

// Statement texts are sent as they stand, letter case included; then the
// table, id and number columns the report reads a reference back by.
const engine::ConjuntoReferencias kDocumentosCliente = {
    {31, "select fact_id from facturas where pref_pre = ", " and fact_numero = ",
     "FACTURAS", "FACT_ID", "FACT_NUMERO"},
    {33, "select devt_id from devoluciones_ventas where pref_pre = ", " and devt_numero = ",
     "DEVOLUCIONES_VENTAS", "DEVT_ID", "DEVT_NUMERO"},
    {41, "select ndcl_id from notas_debito_clientes where pref_pre = ", " and ndcl_numero = ",
     "NOTAS_DEBITO_CLIENTES", "NDCL_ID", "NDCL_NUMERO"},
    {42, "select nccl_id from notas_credito_clientes where pref_pre = ", " and nccl_numero = ",
     "NOTAS_CREDITO_CLIENTES", "NCCL_ID", "NCCL_NUMERO"},
    {45, "select ancl_id from anticipos_cliente where pref_pre = ", " and ancl_numero = ",
     "ANTICIPOS_CLIENTE", "ANCL_ID", "ANCL_NUMERO"},
};

// Supplier documents: purchase invoices (21) and returns (24), then debit and credit notes and
// advances under the same codes kNotas registers them by (51, 52, 55). Customer lines use the set
// above, and supplier lines use this one.
const engine::ConjuntoReferencias kDocumentosProveedor = {
    {21, "select faco_id from facturas_compra where pref_pre = ", " and faco_numero = ",
     "FACTURAS_COMPRA", "FACO_ID", "FACO_NUMERO"},
    {24, "select dvco_id from devoluciones_compras where pref_pre = ", " and dvco_numero = ",
     "DEVOLUCIONES_COMPRAS", "DVCO_ID", "DVCO_NUMERO"},
    {51, "select ndpr_id from notas_debito_proveedor where pref_pre = ", " and ndpr_numero = ",
     "NOTAS_DEBITO_PROVEEDOR", "NDPR_ID", "NDPR_NUMERO"},
    {52, "select ncpr_id from notas_credito_proveedor where pref_pre = ", " and ncpr_numero = ",
     "NOTAS_CREDITO_PROVEEDOR", "NCPR_ID", "NCPR_NUMERO"},
    {55, "select anpr_id from anticipos_proveedor where pref_pre = ", " and anpr_numero = ",
     "ANTICIPOS_PROVEEDOR", "ANPR_ID", "ANPR_NUMERO"},
};

}  // namespace handlers
