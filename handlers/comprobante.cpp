// Accounting voucher, type 1. A voucher is never updated in place: a copy
// replaces the target's voucher of the same key (type, prefix, number) by a
// new one under a fresh id. There is no annul: every operation but "D"
// copies. Upload (phase B) skips vouchers dated before the target's lock
// date, and only download (phase A) touches the second line set
// (COMPROBANTE_DETALLE_NIIF), which the upload must leave alone.
#include <memory>

#include "db/copia_posicional.h"
#include "db/sql.h"
#include "engine/copia_documento.h"
#include "engine/fecha_bloqueo.h"
#include "handlers/catalogo.h"

namespace handlers {

namespace {

using db::ConjuntoFilas;
using engine::ContextoEvento;

// Statement texts are sent as they stand, letter case included.
const char* const kOrigenEncabezado = "select * from comprobante_encabezado where enco_consec = ";
const char* const kBuscarId = "SELECT ENCO_CONSEC FROM COMPROBANTE_ENCABEZADO WHERE TICO_COD = ";
const char* const kEncabezadoPorClave = "SELECT * FROM COMPROBANTE_ENCABEZADO WHERE TICO_COD = ";
const char* const kGeneradorId = "select * from cambie_id_comproba";
const char* const kBorrarEncabezadoD = "DELETE FROM COMPROBANTE_ENCABEZADO WHERE TICO_COD = ";
const char* const kBorrarEncabezado = "delete FROM COMPROBANTE_ENCABEZADO WHERE TICO_COD = ";

struct BorradoLineas {
    const char* alBorrar;     // operation "D"
    const char* alReemplazar;  // replacement of an existing voucher
    bool soloDescarga;
};
const BorradoLineas kBorradoLineas[] = {
    {"DELETE FROM COMPROBANTE_DETALLE WHERE ENCO_CONSEC = ", "delete FROM COMPROBANTE_DETALLE WHERE ENCO_CONSEC = ",
     false},
    {"DELETE FROM COMPROBANTE_DETALLE_NIIF WHERE ENCO_CONSEC = ",
     "delete FROM COMPROBANTE_DETALLE_NIIF WHERE ENCO_CONSEC = ", true},
};

// The first line set always; the second only in phase A.
const engine::TablaDetalle kLineas{"select * from comprobante_detalle where enco_consec = ",
                                   "SELECT * FROM COMPROBANTE_DETALLE WHERE ENCO_CONSEC = ", {}, {}};
const engine::TablaDetalle kLineasNiif{"select * from comprobante_detalle_niif where enco_consec = ",
                                       "SELECT * FROM COMPROBANTE_DETALLE_NIIF WHERE ENCO_CONSEC = ", {}, {}};

// Positions in COMPROBANTE_ENCABEZADO.
constexpr size_t kColumnaId = 0;
constexpr size_t kColumnaTipo = 1, kColumnaPrefijo = 2, kColumnaNumero = 3;
constexpr size_t kColumnaFecha = 4;
constexpr size_t kColumnaImpreso = 8;  // a copy starts unprinted

// A voucher's key.
struct Clave {
    std::string tipo, prefijo, numero;
};

// `antes` followed by the key's values.
db::Sentencia porClave(const char* antes, const Clave& k) {
    return db::Sentencia(antes).citado(k.tipo).texto(" AND PRCO_PREF = ").citado(k.prefijo).texto(" AND ENCO_NUMERO = ").citado(k.numero);
}

bool descarga(const ContextoEvento& ctx) { return ctx.fase == engine::cola::Fase::A; }

void borrarLineas(ContextoEvento& ctx, int64_t id, bool reemplazo) {
    for (const BorradoLineas& b : kBorradoLineas) {
        if (b.soloDescarga && !descarga(ctx)) continue;
        ctx.destino.ejecutar(db::Sentencia(reemplazo ? b.alReemplazar : b.alBorrar).entero(id));
    }
}

void borrar(ContextoEvento& ctx) {
    const engine::Evento& ev = ctx.evento;
    const Clave k{ev.codigo, ev.pref, ev.numero};
    ConjuntoFilas id = ctx.destino.consultar(porClave(kBuscarId, k));
    if (id.vacio()) return;
    borrarLineas(ctx, id.valor(0, 0).comoEntero(), false);
    ctx.destino.ejecutar(porClave(kBorrarEncabezadoD, k));
}

// Phase B only: the target company's books before its lock date are closed.
bool cerrado(ContextoEvento& ctx, const ConjuntoFilas& fuente) {
    if (descarga(ctx)) return false;
    engine::DecisionBloqueo d = engine::decidirBloqueo(ctx.estado.fechaBloqueo, fuente.valor(0, kColumnaFecha));
    if (d.comparacionDeTexto && !ctx.estado.avisoFechaBloqueo && ctx.avisar) {
        ctx.estado.avisoFechaBloqueo = true;
        ctx.avisar("La fecha de bloqueo '" + ctx.estado.fechaBloqueo +
                   "' no es una fecha reconocida; se compara como texto con la fecha del comprobante (AAAA-MM-DD)");
    }
    return d.bloqueo == engine::Bloqueo::Cerrado;
}

void copiar(ContextoEvento& ctx) {
    engine::EstadoCorrida& estado = ctx.estado;
    ConjuntoFilas fuente = ctx.origen.consultar(db::Sentencia(kOrigenEncabezado).entero(ctx.evento.iddocClave()));
    if (fuente.vacio() || cerrado(ctx, fuente)) return;

    // The key comes from the source voucher, not from the event.
    const Clave k{fuente.valor(0, kColumnaTipo).comoTextoONulo(), fuente.valor(0, kColumnaPrefijo).comoTextoONulo(),
                  fuente.valor(0, kColumnaNumero).comoTextoONulo()};
    ConjuntoFilas anterior = ctx.destino.consultar(porClave(kBuscarId, k));
    if (!anterior.vacio()) {
        borrarLineas(ctx, anterior.valor(0, 0).comoEntero(), true);
        ctx.destino.ejecutar(porClave(kBorrarEncabezado, k));
    }

    estado.idDestino = 0;
    ConjuntoFilas destino = ctx.consultarDestino(porClave(kEncabezadoPorClave, k));
    if (!destino.vacio()) return;  // the old voucher would not go
    destino.fijarTabla("COMPROBANTE_ENCABEZADO");
    const size_t f = destino.agregar();
    db::copiarTipado(fuente, 0, destino, f, 0, ctx.columnas);
    destino.asignar(f, kColumnaImpreso, db::Valor::entero(0));
    ConjuntoFilas id = ctx.generarId(kGeneradorId);
    if (!id.vacio()) destino.asignar(f, kColumnaId, db::Valor::entero(id.valor(0, 0).comoEntero()));
    ctx.aplicar(destino, f);
    if (estado.error) return;
    estado.idDestino = destino.valor(f, kColumnaId).comoEntero();
    estado.copiarDetalles = true;

    std::vector<engine::TablaDetalle> lineas{kLineas};
    if (descarga(ctx)) lineas.push_back(kLineasNiif);
    // A refused line fails the event; its transaction brings the old voucher back.
    engine::copiarTablasDetalle(lineas, ctx);
}

class ManejadorComprobante : public engine::Manejador {
public:
    void aplicar(ContextoEvento& ctx) const override {
        if (ctx.evento.esBorrado())
            borrar(ctx);
        else
            copiar(ctx);
    }
};

engine::TablaConciliada lineasConciliadas(const char* tabla, const char* item) {
    engine::TablaConciliada t;
    t.tabla = tabla;
    t.alias = "d";
    t.desde = std::string(tabla) + " d join COMPROBANTE_ENCABEZADO t on t.ENCO_CONSEC = d.ENCO_CONSEC";
    t.item = std::string("d.") + item;
    t.excluidas = {"ENCO_CONSEC"};
    return t;
}

}  // namespace

void registrarComprobante(engine::Catalogo& catalogo) {
    catalogo.registrar(1, std::make_unique<ManejadorComprobante>());
}

void conciliacionComprobante(engine::FamiliasConciliacion& familias) {
    engine::FamiliaConciliacion f;
    f.nombre = "Comprobantes contables";
    f.tipos = {1};
    f.clave = "t.TICO_COD || '/' || t.PRCO_PREF || '/' || t.ENCO_NUMERO";
    f.deEvento = [](const engine::Evento& e) { return e.codigo + "/" + e.pref + "/" + e.numero; };
    f.prefijo = "t.PRCO_PREF";
    f.fecha = "t.ENCO_FECHA";
    f.fechaBloqueo = true;
    // Copied as it is (no four-decimal pass), under a fresh id, unprinted.
    engine::TablaConciliada encabezado;
    encabezado.tabla = "COMPROBANTE_ENCABEZADO";
    encabezado.excluidas = {"ENCO_CONSEC"};
    encabezado.fijadas = {{"ENCO_IMPRESO", db::Valor::entero(0)}};
    encabezado.regla = engine::ReglaValor::Tipada;
    f.tablas = {encabezado, lineasConciliadas("COMPROBANTE_DETALLE", "CODE_ITEM"),
                lineasConciliadas("COMPROBANTE_DETALLE_NIIF", "CODN_ITEM")};
    f.tablas.back().soloDescarga = true;
    familias.push_back(std::move(f));
}

}  // namespace handlers
