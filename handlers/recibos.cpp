// Cash receipts (61) and disbursements (62): a header with several detail
// tables, copied in order while no row has failed. Two tables of each point
// at customer or supplier documents by id; those ids are rewritten into the
// target's.
#include <memory>

#include "engine/copia_documento.h"
#include "handlers/catalogo.h"
#include "handlers/referencias.h"
#include "handlers/tabla_documentos.h"

namespace handlers {

namespace {

// Statement texts are sent as they stand, letter case included.
const FilaDocumento kRecibos[] = {
    {61, "RECIBOS_CAJA", "RECA_ID", "select * from RECIBOS_CAJA where reca_id = ",
     "SELECT * FROM RECIBOS_CAJA WHERE PREF_PRE = ", " AND RECA_NUMERO = ", "RECA_ANULADO",
     "select * from cambie_id_recicaja",
     {"delete from recibos_caja_detalle where reca_id = ", "delete from recibos_caja_crucec where reca_id = ",
      "delete from recibos_caja_pago where reca_id = "},
     {{"select * from recibos_caja_detalle where reca_id = ", "SELECT * FROM RECIBOS_CAJA_DETALLE WHERE RECA_ID = "},
      {"select * from recibos_caja_crucec where reca_id = ", "SELECT * FROM RECIBOS_CAJA_CRUCEC WHERE RECA_ID = "},
      {"select * from recibos_caja_pago where reca_id = ", "SELECT * FROM RECIBOS_CAJA_PAGO WHERE RECA_ID = "}}},
    {62, "EGRESOS", "EGRE_ID", "select * from EGRESOS where egre_id = ",
     "SELECT * FROM EGRESOS WHERE PREF_PRE = ", " AND EGRE_NUMERO = ", "EGRE_ANULADO",
     "select * from cambie_id_egreso",
     {"delete from egresos_detalle where egre_id = ", "delete from egresos_crucec where egre_id = ",
      "delete from egresos_caja where egre_id = ", "delete from egresos_banco where egre_id = ",
      "delete from egresos_contabilidad where egre_id = "},
     {{"select * from egresos_detalle where egre_id = ", "SELECT * FROM EGRESOS_DETALLE WHERE EGRE_ID = "},
      {"select * from egresos_crucec where egre_id = ", "SELECT * FROM EGRESOS_CRUCEC WHERE EGRE_ID = "},
      {"select * from egresos_caja where egre_id = ", "SELECT * FROM EGRESOS_CAJA WHERE EGRE_ID = "},
      {"select * from egresos_banco where egre_id = ", "SELECT * FROM EGRESOS_BANCO WHERE EGRE_ID = "},
      {"select * from egresos_contabilidad where egre_id = ", "SELECT * FROM EGRESOS_CONTABILIDAD WHERE EGRE_ID = "}}},
};

// Where each referencing table keeps its reference, by the table's place in
// its row above, and which documents it points at.
struct TablaReferencias {
    int tipo;
    size_t tabla;
    const engine::ConjuntoReferencias& conjunto;
    engine::UbicacionReferencia ubicacion;
    const char* columnaCodigo;  // by name, for the reconciliation report
    const char* columnaId;
};
const TablaReferencias kReferencias[] = {
    {61, 0, kDocumentosCliente, {2, 4, 5, 3}, "RCDE_TIPODOC", "RCDE_IDDOC"},    // RECIBOS_CAJA_DETALLE
    {61, 1, kDocumentosProveedor, {2, 4, 5, 3}, "RCCC_TIPODOC", "RCCC_IDDOC"},  // RECIBOS_CAJA_CRUCEC
    {62, 0, kDocumentosProveedor, {2, 4, 5, 3}, "EGDE_TIPODOC", "EGDE_IDDOC"},  // EGRESOS_DETALLE
    {62, 1, kDocumentosCliente, {2, 3, 4, 0, "EGCC_IDDOC"}, "EGCC_TIPODOC", "EGCC_IDDOC"},  // EGRESOS_CRUCEC
};

engine::ParametrosDocumento parametros(const FilaDocumento& r) {
    engine::ParametrosDocumento p = parametrosDe(r);
    for (const TablaReferencias& t : kReferencias)
        if (t.tipo == r.tipo) p.detalles.at(t.tabla).alPreparar = engine::traducirReferencia(t.conjunto, t.ubicacion);
    return p;
}

const ConciliacionDocumento kConciliacionRecibos[] = {
    {61, "Recibos de caja", "RECA_NUMERO", "RECA_FECHA",
     {{"RECIBOS_CAJA_DETALLE", "RCDE_ITEM"}, {"RECIBOS_CAJA_CRUCEC", "RCCC_ITEM"}, {"RECIBOS_CAJA_PAGO", "RCPA_ITEM"}}},
    {62, "Comprobantes de egreso", "EGRE_NUMERO", "EGRE_FECHA",
     {{"EGRESOS_DETALLE", "EGDE_ITEM"}, {"EGRESOS_CRUCEC", "EGCC_ITEM"}, {"EGRESOS_CAJA", "EGCJ_ITEM"},
      {"EGRESOS_BANCO", "EGBC_ITEM"}, {"EGRESOS_CONTABILIDAD", "EGCO_ITEM"}}},
};

// A settled document is compared as the document its id names.
engine::FamiliaConciliacion conciliacion(const FilaDocumento& r, const ConciliacionDocumento& c) {
    engine::FamiliaConciliacion f = familiaDe(r, c);
    for (const TablaReferencias& t : kReferencias)
        if (t.tipo == r.tipo)
            f.tablas.at(t.tabla + 1).referencias.push_back({t.columnaId, t.columnaCodigo, 0, &t.conjunto});
    return f;
}

}  // namespace

void registrarRecibos(engine::Catalogo& catalogo) { registrarDocumentos(catalogo, kRecibos, parametros); }

void conciliacionRecibos(engine::FamiliasConciliacion& familias) {
    agregarFamilias(familias, kRecibos, kConciliacionRecibos, conciliacion);
}

}  // namespace handlers
