// Several agents may drain one queue at the same time: every company runs
// its own (the events of 002 for 001 are 001's download and 002's upload),
// and an office may start the window beside the service. Before an event's
// work the agent claims it in the queue it came from by locking the event's
// row (and the rows of the other pending events of the same document) in a
// source transaction that does not wait, held until the event's stamp or
// its reason is committed. The database enforces the lock and drops it with
// the agent's connection: a killed agent, a lost connection or a stopped
// server leave nothing behind. An agent that meets an event another agent
// holds leaves the rest of that queue to it (see Corrida).
//
// Within a document (same type, prefix, number and code) the queue's order
// is kept when the run takes the oldest events first: an event whose
// document has an older pending event waits behind it, in this agent as in
// any other. (Newest first, the run's own order, puts the newest ahead.)
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/conexion.h"
#include "engine/evento.h"

namespace engine {

class ReclamosCola {
public:
    enum class Reclamo {
        Propio,    // the event is this agent's until its source transaction ends
        Ajeno,     // another agent holds it, or another event of its document
        Atrasado,  // an older event of its document is still pending (nobody holds it)
        Hecho,     // stamped (or deleted) since it was selected
    };

    // `saltarFallidos`: failed events are never selected, so they hold no
    // later event of their document back. `recientePrimero`: no event
    // waits behind an older one.
    ReclamosCola(db::Conexion& origen, cola::Fase fase, std::string compania, bool saltarFallidos,
                 bool recientePrimero);

    // Reads the document keys of every pending event of the queue. Call it
    // after the selection: an event selected by any agent before this
    // reading is then known here.
    void leerPendientes();

    // Claims `e` inside the source connection's current transaction, which
    // must have been opened with db::Espera::NoEsperar; the claim lasts
    // until that transaction ends. Only a lost connection throws.
    Reclamo reclamar(const Evento& e);

    // This agent stamped `e`: it no longer holds its document's later
    // events back.
    void estampado(int64_t idEvento);

private:
    struct Pendiente {
        int64_t id;
        std::string documento;
        std::pair<OrdenRegistro, int64_t> orden;  // registration, then id
        bool fallido;
    };
    bool bloquear(int64_t idEvento, bool esElEvento, bool& hecho);

    db::Conexion& origen_;
    cola::Fase fase_;
    std::string compania_;
    bool saltarFallidos_;
    bool recientePrimero_;
    std::map<std::string, std::vector<Pendiente>> porDocumento_;
    std::map<int64_t, const Pendiente*> porId_;
    std::set<int64_t> estampados_;
};

// The document an event belongs to, for the claims: its type, prefix,
// number and code, blanks around them ignored; an event whose prefix,
// number and code are all empty belongs to no other event's document.
std::string documentoDe(int64_t idEvento, int64_t tipo, const std::string& pref, const std::string& numero,
                        const std::string& codigo);

}  // namespace engine
