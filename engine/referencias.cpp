/*
 * Looks up a referenced document in the target by its prefix and number. traducirReferencia wraps
 * that lookup in a row hook, which writes the id found, or 0, into the row's id column. The row's
 * code picks the first lookup in the set with the same code.
 */
#include "engine/referencias.h"

#include "db/sql.h"

namespace engine {

std::optional<db::Valor> buscarReferencia(const ContextoEvento& ctx, const ConsultaReferencia& consulta,
                                          const std::string& prefijo, const std::string& numero) {
    db::ConjuntoFilas r = ctx.destino.consultar(
        db::Sentencia(consulta.antesPrefijo).citado(prefijo).texto(consulta.antesNumero).citado(numero));
    if (r.vacio() || r.valor(0, 0).esNulo()) return std::nullopt;
    return r.valor(0, 0);
}

AjusteFila traducirReferencia(const ConjuntoReferencias& conjunto, UbicacionReferencia u) {
    return [&conjunto, u](const ContextoEvento& ctx, db::ConjuntoFilas& filas, size_t f) {
        // A named id column is resolved on each call; without a name, the fixed index is used.
        const size_t columnaId = u.columnaId ? filas.indice(u.columnaId) : u.id;
        db::Valor id = db::Valor::entero(0);
        const db::Valor& codigo = filas.valor(f, u.codigo);
        if (!codigo.esNulo()) {
            for (const ConsultaReferencia& consulta : conjunto) {
                if (consulta.codigo != codigo.comoEntero()) continue;
                if (auto encontrado = buscarReferencia(ctx, consulta, filas.valor(f, u.prefijo).comoTextoONulo(),
                                                       filas.valor(f, u.numero).comoTextoONulo()))
                    id = *encontrado;
                // Only the first lookup with a matching code is tried. When it finds nothing, the
                // id stays 0.
                break;
            }
        }
        filas.asignar(f, columnaId, id);
    };
}

}  // namespace engine
