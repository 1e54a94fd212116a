// Accounts and prefixes, types 100 and 142: one master record each, upserted
// by its key.
#include <memory>

#include "engine/upsert_maestro.h"
#include "handlers/catalogo.h"
#include "handlers/conciliacion.h"

namespace handlers {

using namespace engine;

namespace {

// A prefix travels by its first fourteen columns, so the columns after them
// stay each company's own.
const std::vector<ColumnaNombrada> kColumnasPrefijo = {
    {"TIDO_COD"},  {"PREF_PRE"},    {"PREF_ACTUAL"}, {"PREF_AUTO"},    {"PREF_IVAINC"},
    {"PREF_PROY"}, {"PREF_CENTRO"}, {"PREF_ACTIVO"}, {"PREF_USUARIO"}, {"TICO_COD"},
    {"SUCU_ID"},   {"PREF_SUBC"},   {"PREF_DEC1818"}, {"PREF_FLETE"},
};

}  // namespace

void registrarCuentasYPrefijos(Catalogo& catalogo) {
    // An account travels whole, by position.
    ParametrosMaestro cuenta;
    cuenta.origen = {claveTexto("select * from cuentas where cuen_cod = ")};
    cuenta.destino = {claveTexto("SELECT * FROM CUENTAS WHERE CUEN_COD = ")};
    catalogo.registrar(100, std::make_unique<ManejadorMaestro>(std::move(cuenta)));

    ParametrosMaestro prefijo;
    prefijo.origen = {claveNumero("select * from prefijos where tido_cod = "),
                      claveTexto(" and pref_pre = ", FuenteClave::Prefijo)};
    prefijo.destino = {claveNumero("SELECT * FROM prefijos where tido_cod = "),
                       claveTexto(" and pref_pre = ", FuenteClave::Prefijo)};
    prefijo.columnas = kColumnasPrefijo;
    catalogo.registrar(142, std::make_unique<ManejadorMaestro>(std::move(prefijo)));
}

void conciliacionCuentasYPrefijos(FamiliasConciliacion& familias) {
    familias.push_back(familiaMaestra("Plan de cuentas", {100}, "CUENTAS", {"CUEN_COD"}));
    FamiliaConciliacion prefijos =
        familiaMaestra("Prefijos de documentos", {142}, "PREFIJOS", {"TIDO_COD", "PREF_PRE"});
    prefijos.deEvento = [](const Evento& e) { return e.iddoc.comoTextoONulo() + "/" + e.pref; };
    prefijos.tablas[0].nombradas = kColumnasPrefijo;
    familias.push_back(std::move(prefijos));
}

}  // namespace handlers
