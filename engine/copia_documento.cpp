/*
 * Copies, deletes or annuls one document in the target, following a family's parameters.
 * copiarDocumento finds the target's document by its business key. It then inserts a new header
 * under a generator id, or updates the found header after deleting its detail rows.
 * copiarTablasDetalle then appends the detail rows under the target id kept in the run state. Each
 * step stops on the run state's error flag, and the completing hook runs only after pending rows
 * are sent.
 */
#include "engine/copia_documento.h"

#include "db/copia_posicional.h"
#include "db/errores.h"
#include "db/sql.h"

namespace engine {

using db::ConjuntoFilas;
using db::Valor;

// A family's own lookup wins. Otherwise the statement is the prefix clause, the quoted prefix, the
// number clause and the quoted number. The copy's prefix clause replaces the usual one only for a
// copy and only when it is set, so deletion and annulment always look up with clavePrefijo.
db::Sentencia ParametrosDocumento::sentenciaBusqueda(const Evento& e, bool copia) const {
    if (busqueda) return busqueda(e);
    const std::string& primero = copia && !clavePrefijoCopia.empty() ? clavePrefijoCopia : clavePrefijo;
    return db::Sentencia(primero).citado(e.pref).texto(claveNumero).citado(e.numero);
}

namespace {

// The target's document of the event's key. A key the database refuses
// (a text a numeric key column cannot read) fails the event: it is no
// answer that the document is not there.
ConjuntoFilas buscarPorClave(const ParametrosDocumento& p, const ContextoEvento& ctx, bool copia) {
    return ctx.consultarDestino(p.sentenciaBusqueda(ctx.evento, copia));
}

}  // namespace

void copiarTablasDetalle(const std::vector<TablaDetalle>& tablas, ContextoEvento& ctx) {
    EstadoCorrida& estado = ctx.estado;
    const std::string idOrigen = ctx.evento.iddocClave();
    const std::string idDestino = db::claveNumerica(estado.idDestino);
    for (const TablaDetalle& tabla : tablas) {
        // A failure in one table stops every later table, and a failed row stops the rest of its
        // own table.
        if (estado.error) break;
        ConjuntoFilas fuente = ctx.origen.consultar(db::Sentencia(tabla.origen).entero(idOrigen));
        // Only its columns matter: the copy appends rows and touches no other.
        ConjuntoFilas destino = ctx.filasNuevas(db::Sentencia(tabla.destino).entero(idDestino));
        for (size_t i = 0; i < fuente.numFilas() && !estado.error; ++i) {
            size_t f = destino.agregar();
            if (tabla.copia)
                tabla.copia(ctx, fuente, i, destino, f, true);
            else
                db::copiarPosicional(fuente, i, destino, f, 0, ctx.columnas);
            // Column 0 is set after the copy, so whatever the source row held there is replaced by
            // the target id.
            destino.asignar(f, 0, Valor::entero(estado.idDestino));
            if (tabla.alPreparar) tabla.alPreparar(ctx, destino, f);
            ctx.aplicar(destino, f);
        }
    }
}

void copiarDocumento(const ParametrosDocumento& p, ContextoEvento& ctx) {
    const Evento& ev = ctx.evento;
    EstadoCorrida& estado = ctx.estado;

    // Only the first row found is deleted or marked annulled, and a document the target lacks is
    // no error.
    if (ev.esBorrado() || ev.esAnulacion()) {
        ConjuntoFilas encontrado = buscarPorClave(p, ctx, false);
        if (encontrado.vacio()) return;
        if (ev.esBorrado())
            encontrado.marcarBorrada(0);
        else
            encontrado.asignar(0, p.columnaAnulado, Valor::texto("S"));
        ctx.aplicar(encontrado, 0);
        return;
    }

    ConjuntoFilas fuente = ctx.origen.consultar(db::Sentencia(p.origenEncabezado).entero(ev.iddocClave()));
    // The id is reset before the early return, so a document gone from the source leaves the
    // target id at 0 for the steps that follow.
    estado.idDestino = 0;
    if (fuente.vacio()) return;  // deleted at the source after its event was written
    ConjuntoFilas destino = buscarPorClave(p, ctx, true);
    destino.fijarTabla(p.tablaEncabezado);
    const size_t columnaId = destino.indice(p.columnaId);

    // A new header is copied from column 0. The generated id is written only when the generator
    // returns a row, and releerId then takes whatever id the applied row ends up holding.
    if (destino.vacio()) {
        size_t f = destino.agregar();
        if (p.copiaEncabezado)
            p.copiaEncabezado(ctx, fuente, 0, destino, f, true);
        else
            db::copiarPosicional(fuente, 0, destino, f, 0, ctx.columnas);
        ConjuntoFilas id = ctx.generarId(p.generadorId);
        if (!id.vacio()) {
            estado.idDestino = id.valor(0, 0).comoEntero();
            destino.asignar(f, columnaId, Valor::entero(estado.idDestino));
        }
        if (p.alNuevo) p.alNuevo(ctx, destino, f);
        if (p.marcarNumok) destino.asignar(f, "NUMOK", Valor::texto("N"));
        ctx.aplicar(destino, f);
        if (estado.error) return;
        if (p.releerId) estado.idDestino = destino.valor(f, columnaId).comoEntero();
    } else {
        // An update keeps the target's id: the detail rows are deleted first and the header is
        // copied from column 1 onward.
        estado.idDestino = destino.valor(0, columnaId).comoEntero();
        for (const std::string& borrado : p.borradoDetalles)
            ctx.destino.ejecutar(db::Sentencia(borrado).entero(estado.idDestino));
        if (p.copiaEncabezado)
            p.copiaEncabezado(ctx, fuente, 0, destino, 0, false);
        else
            db::copiarPosicional(fuente, 0, destino, 0, 1, ctx.columnas);
        if (p.alActualizar) p.alActualizar(ctx, destino, 0);
        if (p.numokAlActualizar) destino.asignar(0, "NUMOK", Valor::texto("N"));
        ctx.aplicar(destino, 0);
        if (estado.error) return;
    }

    estado.copiarDetalles = true;
    copiarTablasDetalle(p.detalles, ctx);
    if (!p.alCompletar) return;
    ctx.enviarPendientes();  // what completes the document sees it whole
    if (!estado.error) p.alCompletar(ctx);
}

}  // namespace engine
