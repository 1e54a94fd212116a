/*
 * Builds a run's batch in two reads. The first takes the queue's untried events; the second,
 * unless failed events are skipped, takes failed events in turns by id, with the turn kept in
 * TurnoReintentos between runs. The untried events are then cut to leave room for the retries
 * actually found. The two lists are merged in registration order.
 */
#include "engine/lote.h"

#include <algorithm>
#include <iterator>

#include "db/sql.h"

namespace engine {

Lote seleccionarLote(db::Conexion& origen, cola::Fase fase, const std::string& cantidad, const std::string& compania,
                     bool recientePrimero, bool saltarFallidos, TurnoReintentos& turno) {
    Lote lote;
    lote.eventos = leerEventos(origen.consultar(cola::pendientes(fase, cantidad, compania, recientePrimero, true)));
    lote.nuevos = lote.eventos.size();
    const long long n = std::stoll(db::claveNumerica(cantidad));
    if (saltarFallidos || n <= 0) return lote;

    // With n = 10 the reserve is 2. Ten untried events give quiero = 10 - min(10, 8) = 2; three
    // untried events give quiero = 10 - 3 = 7.
    long long reserva = n / 4;
    if (reserva == 0) {
        // For batches of 1 to 3 events the reserve alternates between 1 and 0 from one run to the
        // next.
        reserva = turno.toca ? 1 : 0;
        turno.toca = !turno.toca;
    }
    const long long nuevos = static_cast<long long>(lote.nuevos);
    const long long quiero = n - std::min(nuevos, n - reserva);
    if (quiero <= 0) return lote;

    std::vector<Evento> reintentos = leerEventos(origen.consultar(cola::fallidos(fase, quiero, compania, turno.ultimoId, 0)));
    const long long faltan = quiero - static_cast<long long>(reintentos.size());
    if (faltan > 0 && turno.ultimoId != 0) {
        // Round again from the first failed event, up to where this turn began.
        std::vector<Evento> desdeElPrincipio =
            leerEventos(origen.consultar(cola::fallidos(fase, faltan, compania, 0, turno.ultimoId)));
        reintentos.insert(reintentos.end(), desdeElPrincipio.begin(), desdeElPrincipio.end());
    }
    // Zero makes the next run start again from the first failed event.
    turno.ultimoId = reintentos.empty() ? 0 : reintentos.back().id;

    // Untried events give way only to the retries actually found: with n = 10, ten untried events
    // and 2 retries, 8 are kept.
    lote.nuevos = static_cast<size_t>(std::min(nuevos, n - static_cast<long long>(reintentos.size())));
    lote.eventos.resize(lote.nuevos);

    // The queue's order: by registration date and time, NULLs first
    // (newest first: reversed, NULLs last), as the database orders them.
    auto antes = [recientePrimero](const Evento& x, const Evento& y) {
        return recientePrimero ? ordenDeRegistro(y) < ordenDeRegistro(x) : ordenDeRegistro(x) < ordenDeRegistro(y);
    };
    // std::merge needs both inputs sorted by the same rule. The untried events already arrive in
    // this order from the statement.
    std::stable_sort(reintentos.begin(), reintentos.end(), antes);
    std::vector<Evento> juntos;
    juntos.reserve(lote.eventos.size() + reintentos.size());
    std::merge(lote.eventos.begin(), lote.eventos.end(), reintentos.begin(), reintentos.end(),
               std::back_inserter(juntos), antes);
    lote.eventos = std::move(juntos);
    return lote;
}

}  // namespace engine
