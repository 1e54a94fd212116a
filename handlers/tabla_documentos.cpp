/*
 * Turns a family's static rows into what the engine takes. parametrosDe copies a row's statements
 * and columns into copy parameters without hooks. familiaDe builds the report's family: the header
 * table first, then one joined table per detail in row order, so the detail at position i is table
 * i + 1.
 */
#include "handlers/tabla_documentos.h"

namespace handlers {

engine::ParametrosDocumento parametrosDe(const FilaDocumento& r) {
    engine::ParametrosDocumento p;
    p.tablaEncabezado = r.tabla;
    p.columnaId = r.columnaId;
    p.origenEncabezado = r.origenEncabezado;
    // A null key part leaves that parameter as ParametrosDocumento starts it.
    if (r.clavePrefijo) p.clavePrefijo = r.clavePrefijo;
    if (r.claveNumero) p.claveNumero = r.claveNumero;
    p.columnaAnulado = r.columnaAnulado;
    p.generadorId = r.generadorId;
    p.marcarNumok = r.marcarNumok;
    p.releerId = r.releerId;
    for (const char* b : r.borradoDetalles)
        if (b) p.borradoDetalles.push_back(b);
    // Null entries are skipped, so detail i of the row is detail i of the parameters only while
    // the used entries come first, which hooks set by index rely on.
    for (const FilaDocumento::Detalle& d : r.detalles)
        if (d.origen) p.detalles.push_back({d.origen, d.destino, {}, {}});
    return p;
}

engine::FamiliaConciliacion familiaDe(const FilaDocumento& r, const ConciliacionDocumento& c) {
    engine::FamiliaConciliacion f;
    f.nombre = c.nombre;
    f.tipos = {r.tipo};
    const std::string numero = std::string("t.") + c.numero;
    // Bank example: account 12, bank prefix B and number 7 give 12/B/7, both from the table and,
    // through deEvento, from an event with that codigo, pref and numero. Other families give
    // prefix/number.
    if (c.bancario) {
        f.clave = "t.CUBA_COD || '/' || t.PRBA_PREF || '/' || " + numero;
        f.prefijo = "t.PRBA_PREF";
        f.deEvento = [](const engine::Evento& e) { return e.codigo + "/" + e.pref + "/" + e.numero; };
    } else {
        f.clave = "t.PREF_PRE || '/' || " + numero;
        f.prefijo = "t.PREF_PRE";
        f.deEvento = [](const engine::Evento& e) { return e.pref + "/" + e.numero; };
    }
    f.fecha = std::string("t.") + c.fecha;
    const std::string donde = c.donde ? c.donde : "";

    engine::TablaConciliada encabezado;
    encabezado.tabla = r.tabla;
    encabezado.donde = donde;
    encabezado.excluidas = {r.columnaId};
    if (r.marcarNumok) encabezado.fijadas.push_back({"NUMOK", db::Valor::texto("N")});
    f.tablas.push_back(std::move(encabezado));
    for (const ConciliacionDocumento::Detalle& d : c.detalles) {
        if (!d.tabla) continue;
        engine::TablaConciliada lineas;
        lineas.tabla = d.tabla;
        lineas.alias = "d";
        // Lines are joined to their header so the family's donde and key, written against alias t,
        // apply to them. The id column is left out of the comparison because ids differ between
        // databases.
        lineas.desde = std::string(d.tabla) + " d join " + r.tabla + " t on t." + r.columnaId + " = d." + r.columnaId;
        lineas.donde = donde;
        lineas.item = std::string("d.") + d.item;
        lineas.excluidas = {r.columnaId};
        f.tablas.push_back(std::move(lineas));
    }
    return f;
}

}  // namespace handlers
