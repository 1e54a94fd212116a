/*
 * Builds the reconciliation families that several handler files share, and assembles the full list
 * that the report uses. familiaMaestra makes a master family with a single table, aliased t, whose
 * key expression joins the given columns with '/'; codigoDeEvento gives the matching key from an
 * event's code. filasHijas describes a child table whose rows are told apart by one item column.
 * familiasConciliacion fills the list on its first call, in a fixed order of handler files, and
 * returns that same list on every later call.
 */
#include "handlers/conciliacion.h"

#include "handlers/catalogo.h"

namespace handlers {

// Each '|' becomes '/', so the event key has the same form as the key built from the columns:
// "10|AB" gives "10/AB".
std::string codigoDeEvento(const engine::Evento& e) {
    std::string r = e.codigo;
    for (char& c : r)
        if (c == '|') c = '/';
    return r;
}

engine::FamiliaConciliacion familiaMaestra(const std::string& nombre, std::vector<int> tipos,
                                           const std::string& tabla, const std::vector<std::string>& claves) {
    engine::FamiliaConciliacion f;
    f.nombre = nombre;
    f.tipos = std::move(tipos);
    f.maestro = true;
    // The first column gets only "t.", and each later one is joined with '/': {"TIDO_COD",
    // "PREF_PRE"} gives "t.TIDO_COD || '/' || t.PREF_PRE". An empty claves leaves the key empty.
    for (const std::string& c : claves) f.clave += (f.clave.empty() ? "t." : " || '/' || t.") + c;
    f.deEvento = codigoDeEvento;
    engine::TablaConciliada t;
    t.tabla = tabla;
    f.tablas.push_back(std::move(t));
    return f;
}

engine::TablaConciliada filasHijas(const std::string& tabla, const std::string& item) {
    engine::TablaConciliada t;
    t.tabla = tabla;
    t.item = "t." + item;
    return t;
}

const engine::FamiliasConciliacion& familiasConciliacion() {
    // A function-local static is initialized once, and C++11 makes that initialization
    // thread-safe; families keep the order of these calls.
    static const engine::FamiliasConciliacion familias = [] {
        engine::FamiliasConciliacion f;
        conciliacionComprobante(f);
        conciliacionInventario(f);
        conciliacionCompras(f);
        conciliacionVentas(f);
        conciliacionNotas(f);
        conciliacionRecibos(f);
        conciliacionTesoreria(f);
        conciliacionCuentasYPrefijos(f);
        conciliacionArticulos(f);
        conciliacionClasificacionesYTerceros(f);
        conciliacionInterfacesContables(f);
        conciliacionPuntosCliente(f);
        return f;
    }();
    return familias;
}

}  // namespace handlers
