#include "handlers/referencias.h"

namespace handlers {

// Statement texts are sent as they stand, letter case included.
const engine::ConjuntoReferencias kDocumentosCliente = {
    {31, "select fact_id from facturas where pref_pre = ", " and fact_numero = "},
    {33, "select devt_id from devoluciones_ventas where pref_pre = ", " and devt_numero = "},
    {41, "select ndcl_id from notas_debito_clientes where pref_pre = ", " and ndcl_numero = "},
    {42, "select nccl_id from notas_credito_clientes where pref_pre = ", " and nccl_numero = "},
    {45, "select ancl_id from anticipos_cliente where pref_pre = ", " and ancl_numero = "},
};

const engine::ConjuntoReferencias kDocumentosProveedor = {
    {21, "select faco_id from facturas_compra where pref_pre = ", " and faco_numero = "},
    {24, "select dvco_id from devoluciones_compras where pref_pre = ", " and dvco_numero = "},
    {51, "select ndpr_id from notas_debito_proveedor where pref_pre = ", " and ndpr_numero = "},
    {52, "select ncpr_id from notas_credito_proveedor where pref_pre = ", " and ncpr_numero = "},
    {55, "select anpr_id from anticipos_proveedor where pref_pre = ", " and anpr_numero = "},
};

}  // namespace handlers
