// Purchase-derived documents, types 21 (purchase invoice), 22 (supplier
// delivery note) and 24 (purchase return). The purchase document itself does
// not travel: the target gets the inventory receipt (21, 22) or issue (24) it
// implies, filed under the event's destination prefix and found again by its
// reference (event type, source id, destination prefix), never by its number.
// Header and lines are written column by column by name.
#include <memory>

#include "db/sql.h"
#include "engine/conciliacion.h"
#include "engine/copia_documento.h"
#include "handlers/catalogo.h"

namespace handlers {

namespace {

using db::ConjuntoFilas;
using db::Valor;
using engine::ContextoEvento;

// The inventory document a purchase document becomes in the target.
struct Derivado {
    const char* tabla;
    const char* columnaId;
    const char* generadorId;
    int tipoDocumento;  // TIDO_COD written
    const char* columnaAnulado;
    const char* borradoDetalle;  // update path, + target id
    const char* destinoDetalle;  // + target id
    const char* tablaDetalle;
};
const Derivado kEntrada{"ENTRADAS", "ENTR_ID", "select * from cambie_id_entrada", 11, "ENTR_ANULADO",
                        "delete from entradas_detalle where entr_id = ", "SELECT * FROM ENTRADAS_DETALLE WHERE ENTR_ID = ",
                        "ENTRADAS_DETALLE"};
const Derivado kSalida{"SALIDAS", "SALI_ID", "select * from cambie_id_salida", 12, "SALI_ANULADO",
                       "delete from salidas_detalle where sali_id = ", "SELECT * FROM SALIDAS_DETALLE WHERE SALI_ID = ",
                       "SALIDAS_DETALLE"};

struct FilaCompra {
    int tipo;
    const char* origenEncabezado;  // + RPEV_IDDOC
    const char* prefijoEncabezado;  // of the source header's own columns
    const Derivado* derivado;
    const char* busqueda;  // + RPEV_IDDOC + " AND PREF_PRE = " + quoted(RPEV_PREFDEST)
    const char* origenDetalle;  // + RPEV_IDDOC
    const char* prefijoDetalle;
    // For the reconciliation report: the purchase document's tables, and
    // the family's name.
    const char* tabla;
    const char* tablaDetalle;
    const char* nombre;
};

// Statement texts are sent as they stand, letter case included.
const FilaCompra kCompras[] = {
    {21, "select * from facturas_compra where faco_id = ", "FACO_", &kEntrada,
     "SELECT * FROM ENTRADAS WHERE ENTR_TIPOREF = 21 AND ENTR_IDREF = ",
     "select * from facturas_compra_detalle where faco_id = ", "FCDE_", "FACTURAS_COMPRA", "FACTURAS_COMPRA_DETALLE",
     "Facturas de compra (entradas)"},
    {22, "select * from remision_proveedor where repr_id = ", "REPR_", &kEntrada,
     "SELECT * FROM ENTRADAS WHERE ENTR_TIPOREF = 22 AND ENTR_IDREF = ",
     "select * from remision_proveedor_detalle where repr_id = ", "RPVD_", "REMISION_PROVEEDOR",
     "REMISION_PROVEEDOR_DETALLE", "Remisiones de proveedor (entradas)"},
    {24, "select * from devoluciones_compras where dvco_id = ", "DVCO_", &kSalida,
     "SELECT * FROM SALIDAS WHERE SALI_TIPOREF = 24 AND SALI_IDREF = ",
     "select * from devoluciones_compras_det where dvco_id = ", "DVCD_", "DEVOLUCIONES_COMPRAS",
     "DEVOLUCIONES_COMPRAS_DET", "Devoluciones en compras (salidas)"},
};

// Where a header value comes from.
enum class Fuente {
    Valor,           // the source column, as it is (NULL stays NULL)
    Texto,           // the source column as text, NULL as the empty text
    Convertido,      // the source column converted to text (NULL stays NULL)
    Fijo,            // the text in `origen`
    TipoDocumento,   // the derived document's inventory type
    PrefijoDestino,  // RPEV_PREFDEST
    Referencia,      // RPEV_PREF immediately followed by RPEV_NUMERO
    TipoEvento,      // 21, 22 or 24
    IdOrigen,        // RPEV_IDDOC
};

// A source column name starting with "_" follows the source's own prefix.
struct Asignacion {
    const char* entrada;  // target column in a receipt
    const char* salida;   // target column in an issue
    Fuente fuente;
    const char* origen = nullptr;
};

const Asignacion kEncabezado[] = {
    {"TIDO_COD", "TIDO_COD", Fuente::TipoDocumento},
    {"PREF_PRE", "PREF_PRE", Fuente::PrefijoDestino},
    {"BODE_COD", "BODE_COD", Fuente::Valor, "BODE_COD"},
    {"ENTR_NUMERO", "SALI_NUMERO", Fuente::Valor, "_NUMERO"},
    {"ENTR_FECHA", "SALI_FECHA", Fuente::Valor, "_FECHA"},
    {"ENTR_CONC", "SALI_CONC", Fuente::Valor, "_CONC"},
    {"ENTR_REFER", "SALI_REFER", Fuente::Referencia},
    {"ENTR_TIPOREF", "SALI_TIPOREF", Fuente::TipoEvento},
    {"ENTR_IDREF", "SALI_IDREF", Fuente::IdOrigen},
    {"ENTR_IMPTOS", "SALI_IMPTOS", Fuente::Valor, "_IMPTOS"},
    // The supplier's identification number goes into the name column.
    {"ENTR_NOMTERC", "SALI_NOMTERC", Fuente::Valor, "TERC_NIT"},
    {"ENTR_ANULADO", "SALI_ANULADO", Fuente::Valor, "_ANULADO"},
    {"ENTR_TRANSMIT", "SALI_TRANSMIT", Fuente::Valor, "_TRANSMIT"},
    {"ENTR_OBS", "SALI_OBS", Fuente::Texto, "_OBS"},
    {"TERC_NIT", "TERC_NIT", Fuente::Valor, "TERC_NIT"},
    {"ENTR_ORDEN", "SALI_RESERVA", Fuente::Fijo, ""},
    {"ENTR_ORDENID", "SALI_RESEID", Fuente::Fijo, "0"},
    {"ENTR_USUARIO", "SALI_USUARIO", Fuente::Convertido, "_USUARIO"},
    {"NUMOK", "NUMOK", Fuente::Fijo, "N"},
};

struct AsignacionLinea {
    const char* entrada;
    const char* salida;  // nullptr: an issue line has no such column
    const char* origen;
};

// The purchase unit price becomes the inventory line's cost. Each purchase
// detail table has its own item and total columns, read by its prefix.
const AsignacionLinea kLinea[] = {
    {"ENDE_ITEM", "SADE_ITEM", "_ITEM"},
    {"ARTI_COD", "ARTI_COD", "ARTI_COD"},
    {"BODE_COD", "BODE_COD", "BODE_COD"},
    {"ENDE_CANT", "SADE_CANT", "_CANT"},
    {"ENDE_UNIDAD", "SADE_UNIDAD", "_UNIDAD"},
    {"ENDE_LOTE", "SADE_LOTE", "_LOTE"},
    {"ENDE_FACTOR", "SADE_FACTOR", "_FACTOR"},
    {"ENDE_DESC", "SADE_DESC", "_DESC"},
    {"ENDE_OBS", "SADE_OBS", "_OBS"},
    {"ENDE_IVAPORC", "SADE_IVAPORC", "_IVAPORC"},
    {"ENDE_IVAMONTO", "SADE_IVAMONTO", "_IVAMONTO"},
    {"ENDE_CONSUMO", "SADE_CONSUMO", "_CONSUMO"},
    {"ENDE_CODBAR", "SADE_CODBAR", "_CODBAR"},
    {"ENDE_ANULADO", "SADE_ANULADO", "_ANULADO"},
    {"ENDE_COSTO", "SADE_COSTO", "_PRUNIT"},
    {"ENDE_TOTAL", "SADE_TOTAL", "_TOTAL"},
    {"ENDE_DTOPORC", nullptr, "_DTOPORC"},
    {"ENDE_DTOMONTO", nullptr, "_DTOMONTO"},
};

std::string columnaOrigen(const char* prefijo, const char* nombre) {
    return nombre[0] == '_' ? prefijo + std::string(nombre + 1) : nombre;
}

Valor valorEncabezado(const FilaCompra& r, const Asignacion& a, const ContextoEvento& ctx, const ConjuntoFilas& fuente,
                      size_t fila) {
    const engine::Evento& ev = ctx.evento;
    auto leer = [&]() -> const Valor& { return fuente.valor(fila, columnaOrigen(r.prefijoEncabezado, a.origen)); };
    switch (a.fuente) {
        case Fuente::Valor: return leer();
        case Fuente::Texto: return Valor::texto(leer().comoTextoONulo());
        case Fuente::Convertido: return leer().esNulo() ? Valor::nulo() : Valor::texto(leer().comoTexto());
        case Fuente::Fijo: return Valor::texto(a.origen);
        case Fuente::TipoDocumento: return Valor::entero(r.derivado->tipoDocumento);
        case Fuente::PrefijoDestino: return Valor::texto(ev.prefdest);
        case Fuente::Referencia: return Valor::texto(ev.pref + ev.numero);
        case Fuente::TipoEvento: return Valor::entero(r.tipo);
        case Fuente::IdOrigen: return Valor::entero(std::stoll(ev.iddocClave()));
    }
    return Valor::nulo();
}

engine::ParametrosDocumento parametros(const FilaCompra& r) {
    const Derivado& d = *r.derivado;
    const bool esSalida = &d == &kSalida;
    engine::ParametrosDocumento p;
    p.tablaEncabezado = d.tabla;
    p.columnaId = d.columnaId;
    p.origenEncabezado = r.origenEncabezado;
    p.busqueda = [&r](const engine::Evento& e) {
        return db::Sentencia(r.busqueda).entero(e.iddocClave()).texto(" AND PREF_PRE = ").citado(e.prefdest);
    };
    p.columnaAnulado = d.columnaAnulado;
    p.generadorId = d.generadorId;
    p.borradoDetalles = {d.borradoDetalle};
    // The same mapping on insert and update; it never names the id column.
    p.copiaEncabezado = [&r, esSalida](const ContextoEvento& ctx, const ConjuntoFilas& fuente, size_t filaFuente,
                                      ConjuntoFilas& destino, size_t fila, bool) {
        for (const Asignacion& a : kEncabezado)
            destino.asignar(fila, esSalida ? a.salida : a.entrada, valorEncabezado(r, a, ctx, fuente, filaFuente));
    };
    engine::TablaDetalle detalle{r.origenDetalle, d.destinoDetalle, {}, {}};
    detalle.copia = [&r, esSalida](const ContextoEvento&, const ConjuntoFilas& fuente, size_t filaFuente,
                                  ConjuntoFilas& destino, size_t fila, bool) {
        for (const AsignacionLinea& a : kLinea) {
            const char* columna = esSalida ? a.salida : a.entrada;
            if (columna) destino.asignar(fila, columna, fuente.valor(filaFuente, columnaOrigen(r.prefijoDetalle, a.origen)));
        }
    };
    p.detalles = {detalle};
    return p;
}

// The purchase document against the inventory document it becomes: each
// source value as the mapping above writes it, under the target's column
// names; found by its reference (prefix and number of the purchase).
engine::FamiliaConciliacion conciliacion(const FilaCompra& r) {
    const Derivado& d = *r.derivado;
    const bool esSalida = &d == &kSalida;
    auto enDestino = [esSalida](const Asignacion& a) { return std::string(esSalida ? a.salida : a.entrada); };
    auto deFuente = [&](Fuente fuente) {
        for (const Asignacion& a : kEncabezado)
            if (a.fuente == fuente) return enDestino(a);
        return std::string();
    };
    auto deOrigen = [&](const char* nombre) { return "t." + columnaOrigen(r.prefijoEncabezado, nombre); };
    const std::string referencia = "t.PREF_PRE || " + deOrigen("_NUMERO");
    const std::string deEsteTipo = "t." + deFuente(Fuente::TipoEvento) + " = " + std::to_string(r.tipo);
    const std::string idOrigen = columnaOrigen(r.prefijoEncabezado, "_ID");

    engine::FamiliaConciliacion f;
    f.nombre = r.nombre;
    f.tipos = {r.tipo};
    f.clave = "t." + deFuente(Fuente::Referencia);
    f.claveOrigen = referencia;
    f.deEvento = [](const engine::Evento& e) { return e.pref + e.numero; };
    f.prefijo = f.prefijoDestino = "t.PREF_PRE";
    f.prefijoDelEvento = true;
    f.fecha = deOrigen("_FECHA");
    for (const Asignacion& a : kEncabezado)
        if (a.origen && std::string(a.origen) == "_FECHA") f.fechaDestino = "t." + enDestino(a);

    engine::TablaConciliada encabezado;
    encabezado.tabla = d.tabla;
    encabezado.donde = deEsteTipo;
    encabezado.desdeOrigen = std::string(r.tabla) + " t";
    for (const Asignacion& a : kEncabezado) {
        std::string e;
        switch (a.fuente) {
            case Fuente::Valor:
            case Fuente::Convertido: e = deOrigen(a.origen); break;
            case Fuente::Texto: e = "coalesce(" + deOrigen(a.origen) + ", '')"; break;
            case Fuente::Fijo: e = db::quoted(a.origen); break;
            case Fuente::TipoDocumento: e = std::to_string(d.tipoDocumento); break;
            case Fuente::Referencia: e = referencia; break;
            case Fuente::TipoEvento: e = std::to_string(r.tipo); break;
            case Fuente::IdOrigen: e = "t." + idOrigen; break;
            case Fuente::PrefijoDestino: encabezado.fijadas.push_back({enDestino(a), {}, true}); continue;
        }
        encabezado.columnasOrigen.push_back({e, enDestino(a)});
    }

    engine::TablaConciliada lineas;
    lineas.tabla = d.tablaDetalle;
    lineas.alias = "d";
    lineas.desde = std::string(d.tablaDetalle) + " d join " + d.tabla + " t on t." + d.columnaId + " = d." + d.columnaId;
    lineas.donde = deEsteTipo;
    lineas.desdeOrigen = std::string(r.tablaDetalle) + " d join " + r.tabla + " t on t." + idOrigen + " = d." + idOrigen;
    for (const AsignacionLinea& a : kLinea) {
        const char* columna = esSalida ? a.salida : a.entrada;
        if (!columna) continue;
        const std::string origen = "d." + columnaOrigen(r.prefijoDetalle, a.origen);
        if (std::string(a.origen) == "_ITEM") {
            lineas.item = std::string("d.") + columna;
            lineas.itemOrigen = origen;
        }
        lineas.columnasOrigen.push_back({origen, columna});
    }
    // The mapping writes each value as it is: no four-decimal pass.
    encabezado.regla = lineas.regla = engine::ReglaValor::Tipada;
    f.tablas = {encabezado, lineas};
    return f;
}

}  // namespace

void registrarCompras(engine::Catalogo& catalogo) {
    for (const FilaCompra& r : kCompras)
        catalogo.registrar(r.tipo, std::make_unique<engine::ManejadorDocumento>(parametros(r)));
}

void conciliacionCompras(engine::FamiliasConciliacion& familias) {
    for (const FilaCompra& r : kCompras) familias.push_back(conciliacion(r));
}

}  // namespace handlers
