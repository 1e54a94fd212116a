// Accounting interface definitions, types 111 to 117: a definition keyed by
// its id (the same in every company) and then its account lines, keyed by
// the id and the item number. Lines only the target has are kept; nothing is
// ever deleted.
#include <memory>

#include "engine/upsert_maestro.h"
#include "handlers/catalogo.h"
#include "handlers/conciliacion.h"

namespace handlers {

using namespace engine;

namespace {

struct FilaInterfaz {
    int tipo;
    const char* origen;         // + RPEV_IDDOC
    const char* destino;        // + RPEV_IDDOC
    const char* origenLineas;   // + RPEV_IDDOC
    const char* destinoLineas;  // + RPEV_IDDOC
    const char* item;           // + the line's item number (its second column)
};

// For the reconciliation report: the family's name, its tables, the id
// column and the lines' item column.
struct ConciliacionInterfaz {
    int tipo;
    const char* nombre;
    const char* tabla;
    const char* id;
    const char* tablaLineas;
    const char* item;
};
const ConciliacionInterfaz kConciliacionInterfaces[] = {
    {111, "Interfaz contable de bancos", "INTERFAZ_BANCOS", "INBA_ID", "INTERFAZ_BANCOS_CTAS", "INBC_ITEM"},
    {112, "Interfaz contable de caja", "INTERFAZ_CAJA", "INCJ_ID", "INTERFAZ_CAJA_CTAS", "INJC_ITEM"},
    {113, "Interfaz contable de cartera", "INTERFAZ_CARTERA", "INCA_ID", "INTERFAZ_CARTERA_CTAS", "INCD_ITEM"},
    {114, "Interfaz contable de compras", "INTERFAZ_COMPRAS", "INCO_ID", "INTERFAZ_COMPRAS_CTAS", "INCC_ITEM"},
    {115, "Interfaz contable de cuentas por pagar", "INTERFAZ_CXPAGAR", "INCP_ID", "INTERFAZ_CXPAGAR_CTAS",
     "INPC_ITEM"},
    {116, "Interfaz contable de inventario", "INTERFAZ_INVENTARIO", "ININ_ID", "INTERFAZ_INVENTARIO_CTAS",
     "INIC_ITEM"},
    {117, "Interfaz contable de ventas", "INTERFAZ_VENTAS", "INVE_ID", "INTERFAZ_VENTAS_CTAS", "INVC_ITEM"},
};

// Statement texts are sent as they stand; the item column of the cash
// interface is INJC_ITEM.
const FilaInterfaz kInterfaces[] = {
    {111, "select * from interfaz_bancos where inba_id = ", "SELECT * FROM INTERFAZ_BANCOS WHERE INBA_ID = ",
     "select * from interfaz_bancos_ctas where inba_id = ", "SELECT * FROM INTERFAZ_BANCOS_CTAS WHERE INBA_ID = ",
     " AND INBC_ITEM = "},
    {112, "select * from interfaz_caja where incj_id = ", "SELECT * FROM INTERFAZ_CAJA WHERE INCJ_ID = ",
     "select * from interfaz_caja_ctas where incj_id = ", "SELECT * FROM INTERFAZ_CAJA_CTAS WHERE INCJ_ID = ",
     " AND INJC_ITEM = "},
    {113, "select * from interfaz_cartera where inca_id = ", "SELECT * FROM INTERFAZ_CARTERA WHERE INCA_ID = ",
     "select * from interfaz_cartera_ctas where inca_id = ", "SELECT * FROM INTERFAZ_CARTERA_CTAS WHERE INCA_ID = ",
     " AND INCD_ITEM = "},
    {114, "select * from interfaz_compras where inco_id = ", "SELECT * FROM INTERFAZ_COMPRAS WHERE INCO_ID = ",
     "select * from interfaz_compras_ctas where inco_id = ", "SELECT * FROM INTERFAZ_COMPRAS_CTAS WHERE INCO_ID = ",
     " AND INCC_ITEM = "},
    {115, "select * from interfaz_cxpagar where incp_id = ", "SELECT * FROM INTERFAZ_CXPAGAR WHERE INCP_ID = ",
     "select * from interfaz_cxpagar_ctas where incp_id = ", "SELECT * FROM INTERFAZ_CXPAGAR_CTAS WHERE INCP_ID = ",
     " AND INPC_ITEM = "},
    {116, "select * from interfaz_inventario where inin_id = ", "SELECT * FROM INTERFAZ_INVENTARIO WHERE ININ_ID = ",
     "select * from interfaz_inventario_ctas where inin_id = ",
     "SELECT * FROM INTERFAZ_INVENTARIO_CTAS WHERE ININ_ID = ", " AND INIC_ITEM = "},
    {117, "select * from interfaz_ventas where inve_id = ", "SELECT * FROM INTERFAZ_VENTAS WHERE INVE_ID = ",
     "select * from interfaz_ventas_ctas where inve_id = ", "SELECT * FROM INTERFAZ_VENTAS_CTAS WHERE INVE_ID = ",
     " AND INVC_ITEM = "},
};

}  // namespace

// Lines only the target has are its own: the copy never deletes any.
void conciliacionInterfacesContables(FamiliasConciliacion& familias) {
    for (const ConciliacionInterfaz& c : kConciliacionInterfaces) {
        FamiliaConciliacion f = familiaMaestra(c.nombre, {c.tipo}, c.tabla, {c.id});
        f.deEvento = [](const Evento& e) { return e.iddoc.comoTextoONulo(); };
        f.tablas.push_back(filasHijas(c.tablaLineas, c.item));
        f.tablas.back().filasPropias = true;
        familias.push_back(std::move(f));
    }
}

void registrarInterfacesContables(Catalogo& catalogo) {
    for (const FilaInterfaz& r : kInterfaces) {
        ParametrosMaestro definicion;
        definicion.origen = {claveNumero(r.origen)};
        definicion.destino = {claveNumero(r.destino)};
        // The second upsert runs once the definition has been copied.
        ParametrosMaestro lineas;
        lineas.origen = {claveNumero(r.origenLineas)};
        lineas.destino = {claveNumero(r.destinoLineas), claveDeFila(r.item, 1, FormaClave::Numerica)};
        lineas.filas = FilasMaestro::Hijas;
        catalogo.registrar(r.tipo, std::make_unique<ManejadorMaestro>(
                                       std::vector<ParametrosMaestro>{std::move(definicion), std::move(lineas)}));
    }
}

}  // namespace handlers
