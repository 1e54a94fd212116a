// Inventory classifications (types 201 to 205) and parties (types 102 to
// 106): one record each, copied by position. Groups, subgroups and
// sub-brands are keyed by a composite code "part1|part2[|part3]".
#include <memory>

#include "engine/upsert_maestro.h"
#include "handlers/catalogo.h"
#include "handlers/conciliacion.h"

namespace handlers {

using namespace engine;

namespace {

// One event type's master upsert: how its code is split, the form of every key value, and the
// literals of its source, target and delete statements.
struct FilaClasificacion {
    int tipo;
    // With 2 or 3, the code is split at "|" and the k-th literal takes part k. With 2 parts,
    // "A|B|C" gives "A" and "B|C".
    int partes;  // 0: RPEV_CODIGO is the whole key
    // Applies to every key value in all three of the row's statements. Numerica, used by types 105
    // and 106, sends each value as a checked integer.
    FormaClave forma;
    // Each literal is followed by one key value: the code, or its parts in order.
    const char* origen[3];
    const char* destino[3];
    BorradoMaestro borrado;
    // Left empty ({}) unless borrado is PorSentencia. It then builds an empty statement that the
    // upsert never sends.
    const char* sentenciaBorrado[3];
};

constexpr FormaClave kTexto = FormaClave::Texto;
constexpr FormaClave kNumero = FormaClave::Numerica;
constexpr BorradoMaestro kNinguno = BorradoMaestro::Ninguno;
constexpr BorradoMaestro kBusqueda = BorradoMaestro::PorBusqueda;
constexpr BorradoMaestro kSentencia = BorradoMaestro::PorSentencia;

// Statement texts are sent as they stand, letter case included.
const FilaClasificacion kClasificaciones[] = {
    {201, 0, kTexto, {"select * from FAMILIA_INVENTARIO where fain_cod = "},
     {"SELECT * from FAMILIA_INVENTARIO where fain_cod = "}, kBusqueda, {}},
    {202, 2, kTexto, {"select * from GRUPO_INVENTARIO where fain_cod = ", " and grin_cod = "},
     {"SELECT * from GRUPO_INVENTARIO where fain_cod = ", " and grin_cod = "}, kSentencia,
     {"delete from GRUPO_INVENTARIO where fain_cod = ", " and grin_cod = "}},
    {203, 3, kTexto, {"select * from SUBGRUPO_INVENTARIO where fain_cod = ", " and grin_cod = ", " and sgin_cod = "},
     {"SELECT * from SUBGRUPO_INVENTARIO where fain_cod = ", " and grin_cod = ", " and sgin_cod = "}, kSentencia,
     {"delete from SUBGRUPO_INVENTARIO where fain_cod = ", " and grin_cod = ", " and sgin_cod = "}},
    {204, 0, kTexto, {"select * from marcas where marc_cod = "}, {"SELECT * from MARCAS where marc_cod = "}, kSentencia,
     {"delete from marcas where marc_cod = "}},
    {205, 2, kTexto, {"select * from submarca where marc_cod = ", " and subm_cod = "},
     {"SELECT * from SUBMARCA where marc_cod = ", " and subm_cod = "}, kSentencia,
     {"delete from submarca where marc_cod = ", " and subm_cod = "}},
    {102, 0, kTexto, {"select * from terceros where terc_nit = "}, {"SELECT * FROM TERCEROS WHERE TERC_NIT = "},
     kNinguno, {}},
    {103, 0, kTexto, {"select * from clientes where terc_nit = "}, {"SELECT * FROM CLIENTES WHERE TERC_NIT = "},
     kNinguno, {}},
    {104, 0, kTexto, {"select * from proveedores where terc_nit = "}, {"SELECT * FROM PROVEEDORES WHERE TERC_NIT = "},
     kNinguno, {}},
    {105, 0, kNumero, {"select * from cobradores where cobr_cod = "}, {"SELECT * FROM COBRADORES WHERE COBR_COD = "},
     kNinguno, {}},
    {106, 0, kNumero, {"select * from vendedores where vend_cod = "}, {"SELECT * FROM VENDEDORES WHERE VEND_COD = "},
     kNinguno, {}},
};

// Pairs each literal with its key value and stops at the first null pointer. Array slots not
// listed are zero-initialized, so type 202's two literals give two parts, Parte1 then Parte2.
SentenciaMaestro sentencia(const FilaClasificacion& r, const char* const (&literales)[3]) {
    static const FuenteClave kPartes[] = {FuenteClave::Parte1, FuenteClave::Parte2, FuenteClave::Parte3};
    SentenciaMaestro s;
    // Index k picks Parte k+1 only when the row has parts. Otherwise every literal reads the whole
    // RPEV_CODIGO, and such rows list only one literal.
    for (int k = 0; k < 3 && literales[k]; ++k)
        s.push_back({literales[k], r.partes ? kPartes[k] : FuenteClave::Codigo, r.forma, 0, {}});
    return s;
}

// For the reconciliation report: the family's name, table and key columns
// (the parts of the code, in order).
struct ConciliacionClasificacion {
    int tipo;
    const char* nombre;
    const char* tabla;
    std::vector<std::string> claves;
};
// Matched to kClasificaciones only by type number, since the two tables are walked by separate
// functions.
const ConciliacionClasificacion kConciliacionClasificaciones[] = {
    {201, "Familias de inventario", "FAMILIA_INVENTARIO", {"FAIN_COD"}},
    {202, "Grupos de inventario", "GRUPO_INVENTARIO", {"FAIN_COD", "GRIN_COD"}},
    {203, "Subgrupos de inventario", "SUBGRUPO_INVENTARIO", {"FAIN_COD", "GRIN_COD", "SGIN_COD"}},
    {204, "Marcas", "MARCAS", {"MARC_COD"}},
    {205, "Submarcas", "SUBMARCA", {"MARC_COD", "SUBM_COD"}},
    {102, "Terceros", "TERCEROS", {"TERC_NIT"}},
    {103, "Clientes", "CLIENTES", {"TERC_NIT"}},
    {104, "Proveedores", "PROVEEDORES", {"TERC_NIT"}},
    {105, "Cobradores", "COBRADORES", {"COBR_COD"}},
    {106, "Vendedores", "VENDEDORES", {"VEND_COD"}},
};

}  // namespace

// Each entry becomes one family, built by familiaMaestra from its name, its single type, its table
// and its key columns.
void conciliacionClasificacionesYTerceros(FamiliasConciliacion& familias) {
    for (const ConciliacionClasificacion& c : kConciliacionClasificaciones)
        familias.push_back(familiaMaestra(c.nombre, {c.tipo}, c.tabla, c.claves));
}

// Each row becomes a one-step ManejadorMaestro. columnas stays empty, so the record is copied by
// position, and filas stays Registro, so only the source statement's first row is used.
void registrarClasificacionesYTerceros(Catalogo& catalogo) {
    for (const FilaClasificacion& r : kClasificaciones) {
        ParametrosMaestro p;
        // A code with fewer "|" than partes makes upsertMaestro answer false before any lookup, so
        // the event writes nothing.
        p.partesCodigo = r.partes;
        p.origen = sentencia(r, r.origen);
        p.destino = sentencia(r, r.destino);
        // PorBusqueda (type 201) finds the target row with the destino statement and deletes it
        // through an apply. PorSentencia sends the delete as built. Ninguno copies a "D" event
        // like any other.
        p.borrado = r.borrado;
        p.sentenciaBorrado = sentencia(r, r.sentenciaBorrado);
        catalogo.registrar(r.tipo, std::make_unique<ManejadorMaestro>(std::move(p)));
    }
}

}  // namespace handlers
