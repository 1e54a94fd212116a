// The batch of one queue: the events a run works on. Events that failed
// before never fill the batch while events never tried wait behind them,
// and each failed event is still tried again every few runs: a refusal
// nobody can mend at once must not stop a company's replication.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/conexion.h"
#include "engine/evento.h"

namespace engine {

// Where the retries of one queue stand, kept from one run to the next: the
// failed events are taken in turns by id, so each is tried again at least
// once in every ceil(failed / share) runs while the batch is full.
struct TurnoReintentos {
    int64_t ultimoId = 0;  // the last failed event taken
    bool toca = false;     // batches under four events retry every other run
};

struct Lote {
    std::vector<Evento> eventos;  // in the queue's order, as one statement would have answered them
    size_t nuevos = 0;            // how many of them were never tried
};

// Selects the batch of `cantidad` events (a whole number, else db::ErrorClave)
// of the queue of `compania` on `origen`. With `saltarFallidos` only events
// never tried, as the queue's statement always selected them. Otherwise the
// events never tried are taken first and the failed ones fill the rest;
// while the untried ones would fill the batch, a quarter of it (one event
// every other run under four) stays for the failed ones. The batch keeps
// the queue's order (registration, or newest first), so a document retried
// still comes before the later ones that point at it.
Lote seleccionarLote(db::Conexion& origen, cola::Fase fase, const std::string& cantidad, const std::string& compania,
                     bool recientePrimero, bool saltarFallidos, TurnoReintentos& turno);

}  // namespace engine
