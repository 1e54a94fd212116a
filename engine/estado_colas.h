// How far behind replication is, read from the queues without writing
// anything: for every destination of the local queue, and for the local
// company in the first partner's queue, the events still pending (as a run
// selects them), how many of those failed (they carry an error text) and
// when the oldest pending one was registered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/conexion.h"
#include "engine/formato.h"

namespace engine {

struct EstadoCola {
    std::string cola;     // company whose queue holds the events
    std::string destino;  // company they are for (RPEV_COMPANIA)
    int64_t pendientes = 0;
    int64_t fallidos = 0;               // pending ones with an error text
    std::optional<Momento> masAntiguo;  // registration of the oldest pending one with a date
    std::string error;                  // the queue could not be read: the client's message
    // A destination of the local queue with no active row with a server in
    // REPLICA_COMPANIA: no run sends its events.
    bool sinServidor = false;
};

struct EstadoReplicacion {
    std::string compania;  // the local company
    Momento momento;       // when the queues were read
    std::vector<EstadoCola> colas;
    // Every queue could be read.
    bool completo() const;
};

// The local queue first: a row per active partner and per other destination
// with pending events, in code order. Then the first active partner's queue
// for the local company, with the error when its database cannot be opened;
// `par` is pointed at it as a run points it. Throws what the local database
// throws.
EstadoReplicacion leerEstado(db::Conexion& local, db::Conexion& par, const std::string& compania);

// Pending events of the local queue for `compania`, as phase B would select
// them (type 236 never goes), without the count limit.
int64_t pendientesPara(db::Conexion& local, const std::string& compania);

// The local queue as the two screens list it: pending events with an error
// text (the error messages screen) and without one (the pending screen).
struct CuentaCola {
    int64_t fallidos = 0;
    int64_t pendientes = 0;
};
CuentaCola contarColaLocal(db::Conexion& local);

// Whole seconds from `desde` to `hasta`, both on the local clock; 0 when
// `hasta` comes first (a partner's clock ahead of ours).
int64_t segundosEntre(const Momento& desde, const Momento& hasta);
// "2 d 03:04:05", or "03:04:05" under a day.
std::string textoAntiguedad(int64_t segundos);

// A table for people, with the locale's dates and times.
std::string tablaEstado(const EstadoReplicacion& e);
// One JSON object on one line, for monitoring tools; dates in ISO form and
// ages in seconds (null when nothing is pending).
std::string jsonEstado(const EstadoReplicacion& e);

}  // namespace engine
