// Other treasury documents: document exchanges, card voucher deposits,
// provisional receipts and cash transfers (63 to 66), bank documents (71 to
// 77) and points redemptions (81). Bank documents are known by three parts:
// the bank account (RPEV_CODIGO), the bank prefix and the number.
#include <memory>

#include "db/sql.h"
#include "engine/copia_documento.h"
#include "handlers/catalogo.h"
#include "handlers/tabla_documentos.h"

namespace handlers {

namespace {

// Statement texts are sent as they stand, letter case included. Bank rows
// name the account column first and the number column second; the bank
// prefix goes between them.
const FilaDocumento kTesoreria[] = {
    {63, "CAMBIO_DOCUMENTOS", "CADO_ID", "select * from CAMBIO_DOCUMENTOS where cado_id = ",
     "SELECT * FROM CAMBIO_DOCUMENTOS WHERE PREF_PRE = ", " AND CADO_NUMERO = ", "CADO_ANULADO",
     "select * from cambie_id_cambdocu",
     {"delete from CAMBIODOC_ENTRADAS where cado_id = ", "delete from cambiodoc_salidas where cado_id = "},
     {{"select * from cambiodoc_entradas where cado_id = ", "SELECT * FROM CAMBIODOC_ENTRADAS WHERE CADO_ID = "},
      {"select * from cambiodoc_salidas where cado_id = ", "SELECT * FROM CAMBIODOC_SALIDAS WHERE CADO_ID = "}}},
    {64, "CONSIGNA_TARJETAS", "COTJ_ID", "select * from consigna_tarjetas where cotj_id = ",
     "SELECT * FROM CONSIGNA_TARJETAS WHERE PREF_PRE = ", " AND COTJ_NUMERO = ", "COTJ_ANULADO",
     "select * from cambie_id_consignatar", {"delete from consigna_tarjetas_det where cotj_id = "},
     {{"select * from consigna_tarjetas_det where cotj_id = ", "SELECT * FROM consigna_tarjetas_det WHERE COTJ_ID = "}}},
    {65, "RECIBO_PROVISIONAL", "RCPR_ID", "select * from RECIBO_PROVISIONAL where rcpr_id = ",
     "SELECT * FROM RECIBO_PROVISIONAL WHERE PREF_PRE = ", " AND RCPR_NUMERO = ", "RCPR_ANULADO",
     "select * from cambie_id_reciprov",
     {"delete from recibo_provisional_detalle where rcpr_id = ", "delete from recibo_provisional_pago where rcpr_id = "},
     {{"select * from recibo_provisional_detalle where rcpr_id = ",
       "SELECT * FROM RECIBO_PROVISIONAL_DETALLE WHERE RCPR_ID = "},
      {"select * from recibo_provisional_pago where rcpr_id = ", "SELECT * FROM RECIBO_PROVISIONAL_PAGO WHERE RCPR_ID = "}}},
    {66, "TRASLADOS_CAJA", "TRCJ_ID", "select * from traslados_caja where trcj_id = ",
     "SELECT * FROM TRASLADOS_CAJA WHERE PREF_PRE = ", " AND TRCJ_NUMERO = ", "TRCJ_ANULADO",
     "select * from cambie_id_traslacaja", {"delete from traslados_caja_det where trcj_id = "},
     {{"select * from traslados_caja_det where trcj_id = ", "SELECT * FROM TRASLADOS_CAJA_DET WHERE TRCJ_ID = "}}},
    {71, "CONSIGNA", "CONS_ID", "select * from consigna where cons_id = ", "SELECT * FROM CONSIGNA WHERE CUBA_COD = ",
     " AND CONS_NUMERO = ", "CONS_ANULADO", "select * from cambie_id_consigna",
     {"delete from consigna_detalle where cons_id = "},
     {{"select * from consigna_detalle where cons_id = ", "SELECT * FROM CONSIGNA_DETALLE WHERE CONS_ID = "}}},
    {72, "CHEQUES", "CHEQ_ID", "select * from cheques where cheq_id = ", "SELECT * FROM CHEQUES WHERE CUBA_COD = ",
     " AND CHEQ_NUMERO = ", "CHEQ_ANULADO", "select * from cambie_id_cheque"},
    {73, "RETIROS", "RETI_ID", "select * from retiros where reti_id = ", "SELECT * FROM RETIROS WHERE CUBA_COD = ",
     " AND RETI_NUMERO = ", "RETI_ANULADO", "select * from cambie_id_retiro"},
    {74, "NOTAS_DEBITO", "NDBC_ID", "select * from NOTAS_DEBITO where ndbc_id = ",
     "SELECT * FROM NOTAS_DEBITO WHERE CUBA_COD = ", " AND NDBC_NUMERO = ", "NDBC_ANULADO",
     "select * from cambie_id_nota_db_banco"},
    {75, "NOTAS_CREDITO", "NCBC_ID", "select * from notas_credito where ncbc_id = ",
     "SELECT * FROM NOTAS_CREDITO WHERE CUBA_COD = ", " AND NCBC_NUMERO = ", "NCBC_ANULADO",
     "select * from cambie_id_nota_cr_banco"},
    {76, "TRASLADOS", "TRAS_ID", "select * from traslados where tras_id = ", "SELECT * FROM TRASLADOS WHERE CUBA_COD = ",
     " AND TRAS_NUMERO = ", "TRAS_ANULADO", "select * from cambie_id_traslado"},
    {77, "DEVOLUCION_CHEQUES", "DVCH_ID", "select * from devolucion_cheques where dvch_id = ",
     "SELECT * FROM DEVOLUCION_CHEQUES WHERE CUBA_COD = ", " AND DVCH_NUMDOC = ", "DVCH_ANULADO",
     "select * from cambie_id_dev_cheques"},
    {81, "PUNTOS_REDENCION", "PTRE_ID", "select * from PUNTOS_REDENCION where PTRE_ID = ",
     "SELECT * FROM PUNTOS_REDENCION WHERE PREF_PRE = ", " AND PTRE_NUMERO = ", "PTRE_ANULADO",
     "select * from cambie_id_rediptos"},
};

// A card voucher deposit is looked up for a copy with the table name in
// lower case (the same table).
const char* const kClaveCopiaTarjetas = "SELECT * FROM consigna_tarjetas WHERE PREF_PRE = ";

// Types 71 to 77 are the bank rows of kTesoreria. Their clavePrefijo ends in CUBA_COD =, so the
// bank prefix must be put in before claveNumero; 63 to 66 and 81 use PREF_PRE.
bool esBancario(int tipo) { return tipo >= 71 && tipo <= 77; }

// The account code goes into the statement as it stands only when it is an
// integer literal; any other text is quoted, so no queue value can be read
// as SQL.
db::Sentencia& conCuenta(db::Sentencia& s, const std::string& codigo) {
    // For example, code 120 gives CUBA_COD = 120, while 12-A goes through citado. The same
    // statement is returned, so the caller can keep chaining texto and citado onto it.
    return db::esEnteroLiteral(codigo) ? s.entero(codigo) : s.citado(codigo);
}

// Starts from parametrosDe and adds only what treasury rows need: the lower-case copy lookup for
// type 64 and a business-key search for the bank types. Other rows keep the default key, made of
// clavePrefijo, the event's prefix, claveNumero and the event's number.
engine::ParametrosDocumento parametros(const FilaDocumento& r) {
    engine::ParametrosDocumento p = parametrosDe(r);
    // Only type 64 sets clavePrefijoCopia; every other row leaves it as the parameters start it.
    if (r.tipo == 64) p.clavePrefijoCopia = kClaveCopiaTarjetas;
    if (esBancario(r.tipo)) {
        // The lambda keeps r by reference, which holds because r is an element of kTesoreria, a
        // namespace-scope array with static storage. Without this search, the default key would
        // put the event's prefix after CUBA_COD = and would never compare PRBA_PREF.
        p.busqueda = [&r](const engine::Evento& e) {
            db::Sentencia s(r.clavePrefijo);
            // For a cheque event with codigo 5, pref CH and numero 100, this gives SELECT * FROM
            // CHEQUES WHERE CUBA_COD = 5 AND PRBA_PREF = followed by CH quoted, then AND
            // CHEQ_NUMERO = followed by 100 quoted. Prefix and number are always quoted; only the
            // account may go in bare.
            return conCuenta(s, e.codigo).texto(" AND PRBA_PREF = ").citado(e.pref).texto(r.claveNumero).citado(e.numero);
        };
    }
    return p;
}

// Paired with kTesoreria by tipo in agregarFamilias, so a row here with no kTesoreria row of its
// type would give no family. Bank rows set bancario, so the report keys them by account, bank
// prefix and number, as the search above does. Each detail list follows the order of its row's
// detalles, and types 72 to 77, which copy no lines, list none. donde is null on each row, so the
// whole header table belongs to the family.
const ConciliacionDocumento kConciliacionTesoreria[] = {
    {63, "Cambios de documentos", "CADO_NUMERO", "CADO_FECHA",
     {{"CAMBIODOC_ENTRADAS", "CDEN_ITEM"}, {"CAMBIODOC_SALIDAS", "CDSA_ITEM"}}},
    {64, "Consignaciones de tarjetas", "COTJ_NUMERO", "COTJ_FECHA", {{"CONSIGNA_TARJETAS_DET", "CTJD_ITEM"}}},
    {65, "Recibos provisionales", "RCPR_NUMERO", "RCPR_FECHA",
     {{"RECIBO_PROVISIONAL_DETALLE", "RPDE_ITEM"}, {"RECIBO_PROVISIONAL_PAGO", "RPPA_ITEM"}}},
    {66, "Traslados entre cajas", "TRCJ_NUMERO", "TRCJ_FECHA", {{"TRASLADOS_CAJA_DET", "TCDE_ITEM"}}},
    {71, "Consignaciones bancarias", "CONS_NUMERO", "CONS_FECHA", {{"CONSIGNA_DETALLE", "CODT_ITEM"}}, nullptr, true},
    {72, "Cheques", "CHEQ_NUMERO", "CHEQ_FECHA", {}, nullptr, true},
    {73, "Retiros bancarios", "RETI_NUMERO", "RETI_FECHA", {}, nullptr, true},
    {74, "Notas débito bancarias", "NDBC_NUMERO", "NDBC_FECHA", {}, nullptr, true},
    {75, "Notas crédito bancarias", "NCBC_NUMERO", "NCBC_FECHA", {}, nullptr, true},
    {76, "Traslados bancarios", "TRAS_NUMERO", "TRAS_FECHA", {}, nullptr, true},
    {77, "Devoluciones de cheques", "DVCH_NUMDOC", "DVCH_FECHA", {}, nullptr, true},
    {81, "Redenciones de puntos", "PTRE_NUMERO", "PTRE_FECHA"},
};

}  // namespace

// Registers one document handler for each of the twelve types in kTesoreria: 63 to 66, 71 to 77
// and 81.
void registrarTesoreria(engine::Catalogo& catalogo) {
    registrarDocumentos(catalogo, kTesoreria, parametros);
}

// No hook is passed, so each family is familiaDe's as it stands. Unlike notas and recibos, this
// file adds no reference columns for the report to compare as the documents they name.
void conciliacionTesoreria(engine::FamiliasConciliacion& familias) {
    agregarFamilias(familias, kTesoreria, kConciliacionTesoreria);
}

}  // namespace handlers
