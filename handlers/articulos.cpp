// Articles, types 101 and 124 to 128: the article and its sub-records, each
// upserted by the article code (and, for child rows, the child's key).
#include <memory>

#include "engine/upsert_maestro.h"
#include "handlers/catalogo.h"
#include "handlers/conciliacion.h"

namespace handlers {

using namespace engine;

namespace {

constexpr Transferencia U = Transferencia::SinConvertir;
constexpr Transferencia F = Transferencia::CuatroDecimales;
constexpr Transferencia T = Transferencia::ComoTexto;

struct FilaArticulo {
    int tipo;
    const char* origen;       // + article code, text
    const char* origenLista;  // + RPEV_IDDOC, numeric (the price list)
    const char* destino;      // + article code, text
    const char* destinoHija;  // + the child key, read from the source row
    int posicionHija;
    FormaClave formaHija;
    FilasMaestro filas;
    const char* borrado;       // on "D", + article code, text; nullptr: "D" copies
    const char* borradoLista;  // + RPEV_IDDOC, numeric
    // Not null: the article's target rows are replaced by the source's, and
    // this statement (+ article code) removes them first.
    const char* reemplazo;
    const std::vector<ColumnaNombrada>* columnas;  // nullptr: positional copy
};

// The article's own columns travel by name; those after them (cost,
// reference...) stay each company's own.
const std::vector<ColumnaNombrada> kColumnasArticulo = {
    {"ARTI_COD", U},      {"ARTI_DES", U},      {"FAIN_COD", U},       {"GRIN_COD", U},       {"SGIN_COD", U},
    {"MARC_COD", U},      {"ARTI_SUBM", U},     {"ARTI_DESVAR", U},    {"ARTI_TIPO", U},      {"ARTI_EXIST", U},
    {"ARTI_FECHA", U},    {"ARTI_UNIDAD", U},   {"ARTI_PRECIO", F},    {"ARTI_CONSUMO", F},   {"ARTI_IMPOTRO", F},
    {"ARTI_PESO", F},     {"ARTI_ANCHO", F},    {"ARTI_ALTO", F},      {"ARTI_LARGO", F},     {"ARTI_OBS", T},
    {"ARTI_FOTO", U},     {"ARTI_MAX", F},      {"ARTI_MIN", F},       {"ARTI_DIAS", U},      {"ESAR_COD", U},
    {"ARTI_USUARIO", U},  {"TAIV_COD", U},      {"ARTI_CLASE", U},     {"ARTI_DIANALIS", U},  {"ARTI_DESCORTA", U},
    {"ARTI_PRODCANT", U}, {"ARTI_CICLO", U},    {"ARTI_TIENDA", U},    {"ARTI_ENSAMBLE", U},  {"ARTI_VALORBONO", F},
    {"ARTI_MERMA", F},    {"ARTI_SOBRANTE", U}, {"ARTI_PORCSOBR", F},  {"ARTI_DEC2799", U},   {"ARTI_FOMENTO", F},
    {"ARTI_REUSOB", U},   {"ARTI_SOBTOT", U},
};

const std::vector<ColumnaNombrada> kColumnasPrecio = {
    {"LIPR_COD", U},    {"ARTI_COD", U},       {"PRAR_FIJO", F},   {"PRAR_MARGEN", F}, {"PRAR_UTIL", F},
    {"PRAR_AUTO", U},   {"PRAR_CONSUMO", F},   {"PRAR_COMI", F},   {"PRAR_COMIMONTO", F}, {"PRAR_CANTMIN", F},
    {"PRAR_DTO1", F},   {"PRAR_DTO2", F},      {"PRAR_COMIC", F},  {"PRAR_REDON", U},
};

constexpr FormaClave kTexto = FormaClave::Texto;
constexpr FormaClave kNumero = FormaClave::Numerica;
constexpr FilasMaestro kRegistro = FilasMaestro::Registro;
constexpr FilasMaestro kHijas = FilasMaestro::Hijas;

// Statement texts are sent as they stand, letter case included.
const FilaArticulo kArticulos[] = {
    {101, "select * from articulo where arti_cod = ", nullptr, "SELECT * FROM ARTICULO WHERE ARTI_COD = ", nullptr, 0,
     kTexto, kRegistro, nullptr, nullptr, nullptr, &kColumnasArticulo},
    {124, "select * from unidad_articulo where arti_cod = ", nullptr, "SELECT * from UNIDAD_ARTICULO where arti_cod = ",
     " AND UNAR_UNIDAD = ", 1, kTexto, kHijas, "DELETE from unidad_articulo where arti_cod = ", nullptr, nullptr,
     nullptr},
    {125, "select * from barras_articulo where arti_cod = ", nullptr, "SELECT * from BARRAS_ARTICULO where arti_cod = ",
     " AND COBA_COD = ", 1, kTexto, kHijas, "DELETE from BARRAS_ARTICULO where arti_cod = ", nullptr, nullptr, nullptr},
    {126, "select * from PRECIOS_ARTICULO where arti_cod = ", " and lipr_cod = ",
     "SELECT * from PRECIOS_ARTICULO where arti_cod = ", " AND LIPR_COD = ", 0, kTexto, kRegistro,
     "DELETE from PRECIOS_ARTICULO where arti_cod = ", " and lipr_cod = ", nullptr, &kColumnasPrecio},
    {127, "select * from contabil_articulo where arti_cod = ", nullptr, "SELECT * from CONTABIL_ARTICULO where arti_cod = ",
     nullptr, 0, kTexto, kHijas, nullptr, nullptr, "DELETE from CONTABIL_ARTICULO where arti_cod = ", nullptr},
    {128, "select * from articulos_producto where arti_cod = ", nullptr,
     "SELECT * from ARTICULOS_PRODUCTO where arti_cod = ", " AND ARPR_ITEM = ", 1, kNumero, kHijas,
     "DELETE from articulos_producto where arti_cod = ", nullptr, nullptr, nullptr},
};

ParametrosMaestro parametros(const FilaArticulo& r) {
    ParametrosMaestro p;
    p.origen = {claveTexto(r.origen)};
    if (r.origenLista) p.origen.push_back(claveNumero(r.origenLista));
    p.destino = {claveTexto(r.destino)};
    if (r.destinoHija) p.destino.push_back(claveDeFila(r.destinoHija, r.posicionHija, r.formaHija));
    p.filas = r.filas;
    if (r.borrado) {
        p.borrado = BorradoMaestro::PorSentencia;
        p.sentenciaBorrado = {claveTexto(r.borrado)};
        if (r.borradoLista) p.sentenciaBorrado.push_back(claveNumero(r.borradoLista));
    }
    if (r.reemplazo) p.reemplazo = {claveTexto(r.reemplazo)};
    if (r.columnas) p.columnas = *r.columnas;
    return p;
}

// For the reconciliation report: the family's name, table and the column
// that tells a child row from the article's others (none: the rows are
// compared as a whole set).
struct ConciliacionArticulo {
    int tipo;
    const char* nombre;
    const char* tabla;
    const char* item;
};
const ConciliacionArticulo kConciliacionArticulos[] = {
    {101, "Artículos", "ARTICULO", nullptr},
    {124, "Unidades de artículos", "UNIDAD_ARTICULO", "UNAR_UNIDAD"},
    {125, "Códigos de barras", "BARRAS_ARTICULO", "COBA_COD"},
    {126, "Precios de artículos", "PRECIOS_ARTICULO", nullptr},
    {127, "Contabilización de artículos", "CONTABIL_ARTICULO", nullptr},
    {128, "Composición de productos", "ARTICULOS_PRODUCTO", "ARPR_ITEM"},
};

// A child upsert keeps the target's own rows; a replacement does not.
FamiliaConciliacion conciliacion(const FilaArticulo& r, const ConciliacionArticulo& c) {
    FamiliaConciliacion f = familiaMaestra(c.nombre, {r.tipo}, c.tabla, {"ARTI_COD"});
    if (r.origenLista) {
        f.clave = "t.ARTI_COD || '/' || t.LIPR_COD";
        f.deEvento = [](const Evento& e) { return e.codigo + "/" + e.iddoc.comoTextoONulo(); };
    }
    TablaConciliada& t = f.tablas.front();
    if (r.filas == kHijas) {
        if (c.item) t = filasHijas(c.tabla, c.item);
        t.filasPropias = !r.reemplazo;
    }
    if (r.columnas) t.nombradas = *r.columnas;
    return f;
}

}  // namespace

void registrarArticulos(Catalogo& catalogo) {
    for (const FilaArticulo& r : kArticulos) catalogo.registrar(r.tipo, std::make_unique<ManejadorMaestro>(parametros(r)));
}

void conciliacionArticulos(FamiliasConciliacion& familias) {
    for (const ConciliacionArticulo& c : kConciliacionArticulos)
        for (const FilaArticulo& r : kArticulos)
            if (r.tipo == c.tipo) familias.push_back(conciliacion(r, c));
}

}  // namespace handlers
