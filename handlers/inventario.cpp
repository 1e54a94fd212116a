// Inventory documents, types 11 to 18: one header table with one detail
// table each, copied by the document copy procedure.
#include <memory>

#include "db/sql.h"
#include "engine/copia_documento.h"
#include "handlers/catalogo.h"
#include "handlers/tabla_documentos.h"

namespace handlers {

namespace {

using engine::ParametrosDocumento;

// Statement texts are sent as they stand, letter case included.
const FilaDocumento kInventario[] = {
    {11, "ENTRADAS", "ENTR_ID", "select * from entradas where entr_id = ",
     "SELECT * FROM ENTRADAS WHERE PREF_PRE = ", " AND ENTR_NUMERO = ", "ENTR_ANULADO",
     "select * from cambie_id_entrada", {"delete from entradas_detalle where entr_id = "},
     {{"select * from entradas_detalle where entr_id = ", "SELECT * FROM ENTRADAS_DETALLE WHERE ENTR_ID = "}}, true, true},
    {12, "SALIDAS", "SALI_ID", "select * from salidas where sali_id = ",
     "SELECT * FROM SALIDAS WHERE PREF_PRE = ", " AND SALI_NUMERO = ", "SALI_ANULADO",
     "select * from cambie_id_salida", {"delete from salidas_detalle where sali_id = "},
     {{"select * from salidas_detalle where sali_id = ", "SELECT * FROM SALIDAS_DETALLE WHERE SALI_ID = "}}, true, true},
    {13, "TRASFERENCIAS", "TRAN_ID", "select * from trasferencias where tran_id = ",
     "SELECT * FROM TRASFERENCIAS WHERE PREF_PRE = ", " AND TRAN_NUMERO = ", "TRAN_ANULADO",
     "select * from cambie_id_transfer", {"delete from trasferencias_detalle where tran_id = "},
     {{"select * from trasferencias_detalle where tran_id = ",
       "select * from trasferencias_detalle where tran_id = "}}, true, true},
    {14, "AJUSTES", "AJUS_ID", "select * from ajustes where ajus_id = ",
     nullptr, nullptr, "AJUS_ANULADO",
     "select * from cambie_id_ajusteinv", {"delete from ajustes_detalle where ajus_id = "},
     {{"select * from ajustes_detalle where ajus_id = ", "SELECT * FROM AJUSTES_DETALLE WHERE AJUS_ID = "}}, true, false},
    {15, "ENSAMBLES", "ENSA_ID", "select * from ENSAMBLES where ensa_id = ",
     "SELECT * FROM ENSAMBLES WHERE PREF_PRE = ", " AND ENSA_NUMERO = ", "ENSA_ANULADO",
     "select * from cambie_id_ensamble", {"delete from ensambles_detalle where ensa_id = "},
     {{"select * from ensambles_detalle where ensa_id = ", "SELECT * FROM ENSAMBLES_DETALLE WHERE ENSA_ID = "}}, true, false},
    {16, "DESENSAMBLES", "DESE_ID", "select * from desensambles where dese_id = ",
     "SELECT * FROM DESENSAMBLES WHERE PREF_PRE = ", " AND DESE_NUMERO = ", "DESE_ANULADO",
     "select * from cambie_id_desensamble", {"delete from desensambles_detalle where dese_id = "},
     {{"select * from desensambles_detalle where dese_id = ",
       "SELECT * FROM DESENSAMBLES_DETALLE WHERE DESE_ID = "}}, true, false},
    {17, "RESERVAS", "RESE_ID", "select * from reservas where rese_id = ",
     "SELECT * FROM RESERVAS WHERE PREF_PRE = ", " AND RESE_NUMERO = ", "RESE_ANULADO",
     "select * from cambie_id_reserva", {"delete from reservas_detalle where rese_id = "},
     {{"select * from reservas_detalle where rese_id = ", "SELECT * FROM RESERVAS_DETALLE WHERE RESE_ID = "}}, false, false},
    {18, "ORDENES_INVENTARIO", "ORIN_ID", "select * from ORDENES_INVENTARIO where orin_id = ",
     "SELECT * FROM ORDENES_INVENTARIO WHERE PREF_PRE = ", " AND ORIN_NUMERO = ", "ORIN_ANULADO",
     "select * from cambie_id_ordenmcia", {"delete from ordeninventario_detalle where orin_id = "},
     {{"select * from ordeninventario_detalle where orin_id = ",
       "SELECT * FROM ORDENINVENTARIO_DETALLE WHERE ORIN_ID = "}}, false, false},
};

// Adjustments are known in the target by their concept, which carries the
// source prefix and number; the document itself is filed under the
// destination prefix.
std::string conceptoAjuste(const engine::Evento& e) { return "Ajuste No." + e.pref + e.numero; }

// The adjustment is filed under the event's destination prefix, and its concept is rebuilt from
// the source prefix and number with no separator: pref "AJ" and numero "25" give "Ajuste No.AJ25".
// It runs both for a new row and for an update, so an updated adjustment can still be found by the
// same concept.
void etiquetarAjuste(const engine::ContextoEvento& ctx, db::ConjuntoFilas& filas, size_t f) {
    filas.asignar(f, "PREF_PRE", db::Valor::texto(ctx.evento.prefdest));
    filas.asignar(f, "AJUS_CONC", db::Valor::texto(conceptoAjuste(ctx.evento)));
}

// Every type starts from the settings its table row gives, and only type 14 changes them. Its row
// has no statements to search by prefix and number (both nullptr), so the target adjustment is
// looked up by its concept instead.
ParametrosDocumento parametros(const FilaDocumento& r) {
    ParametrosDocumento p = parametrosDe(r);
    if (r.tipo == 14) {
        p.busqueda = [](const engine::Evento& e) {
            // The concept is quoted as a text value, and it has to match exactly what
            // etiquetarAjuste writes, or each copy would add another adjustment.
            return db::Sentencia("SELECT * FROM AJUSTES WHERE AJUS_CONC = ").citado(conceptoAjuste(e));
        };
        p.alNuevo = etiquetarAjuste;
        p.alActualizar = etiquetarAjuste;
        // Only type 14 sets this flag.
        p.numokAlActualizar = true;
    }
    return p;
}

// Plain receipts and issues: those a purchase document becomes belong to
// the purchase's family.
const ConciliacionDocumento kConciliacionInventario[] = {
    {11, "Entradas de inventario", "ENTR_NUMERO", "ENTR_FECHA", {{"ENTRADAS_DETALLE", "ENDE_ITEM"}},
     "t.ENTR_TIPOREF = 0"},
    {12, "Salidas de inventario", "SALI_NUMERO", "SALI_FECHA", {{"SALIDAS_DETALLE", "SADE_ITEM"}},
     "t.SALI_TIPOREF = 0"},
    {13, "Trasferencias entre bodegas", "TRAN_NUMERO", "TRAN_FECHA", {{"TRASFERENCIAS_DETALLE", "TRDE_ITEM"}}},
    {14, "Ajustes de inventario", nullptr, "AJUS_FECHA", {{"AJUSTES_DETALLE", "AJDE_ITEM"}}},
    {15, "Ensambles", "ENSA_NUMERO", "ENSA_FECHA", {{"ENSAMBLES_DETALLE", "ENSD_ITEM"}}},
    {16, "Desensambles", "DESE_NUMERO", "DESE_FECHA", {{"DESENSAMBLES_DETALLE", "DESD_ITEM"}}},
    {17, "Reservas de mercancía", "RESE_NUMERO", "RESE_FECHA", {{"RESERVAS_DETALLE", "RSDE_ITEM"}}},
    {18, "Órdenes de inventario", "ORIN_NUMERO", "ORIN_FECHA", {{"ORDENINVENTARIO_DETALLE", "ORDE_ITEM"}}},
};

// An adjustment has no number: the source knows it by its event, the target
// by the concept the copy writes, under the destination prefix.
engine::FamiliaConciliacion conciliacion(const FilaDocumento& r, const ConciliacionDocumento& c) {
    // All types but 14 use the family built from their table row and their reconciliation entry as
    // they are.
    if (r.tipo != 14) return familiaDe(r, c);
    // For adjustments, AJUS_CONC goes in the number column's place, and only the first detail
    // table is kept.
    engine::FamiliaConciliacion f = familiaDe(r, {14, c.nombre, "AJUS_CONC", c.fecha, {c.detalles[0]}});
    // On the target the key is the concept column itself, which the copy wrote.
    f.clave = "t.AJUS_CONC";
    // The source has no concept in that form, so its key is rebuilt from the newest type 14 event
    // for the same AJUS_ID ("first 1" with RPEV_ID descending) in the same "Ajuste No." + prefix +
    // number form as conceptoAjuste. If there is no such event the subquery gives null.
    f.claveOrigen =
        "(select first 1 'Ajuste No.' || e.RPEV_PREF || e.RPEV_NUMERO from REPLICA_EVENTOS e where e.RPEV_TIPO = 14 "
        "and e.RPEV_IDDOC = t.AJUS_ID order by e.RPEV_ID desc)";
    // Event keys use the same function, so all three sides build the concept the same way.
    f.deEvento = conceptoAjuste;
    f.prefijoDelEvento = true;
    f.soloConEvento = true;
    engine::TablaConciliada& encabezado = f.tablas.front();
    // The copy overwrites AJUS_CONC with the built concept, so it would differ from the source on
    // every row and must not be compared.
    encabezado.excluidas.push_back("AJUS_CONC");
    // PREF_PRE is also rewritten by the copy, to the destination prefix, so its source value is
    // not expected on the target.
    encabezado.fijadas.push_back({"PREF_PRE", {}, true});
    return f;
}

}  // namespace

// Registers each row of kInventario in the catalog, and parametros gives type 14 its lookup and
// labeling by concept.
void registrarInventario(engine::Catalogo& catalogo) { registrarDocumentos(catalogo, kInventario, parametros); }

void conciliacionInventario(engine::FamiliasConciliacion& familias) {
    // kInventario and kConciliacionInventario list types 11 to 18 in the same order, and
    // conciliacion builds the family for each pair.
    agregarFamilias(familias, kInventario, kConciliacionInventario, conciliacion);
}

}  // namespace handlers
