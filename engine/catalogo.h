// The handler interface and the catalogue of event types. The engine knows
// no handler; handlers/ builds the catalogue and hands it to the run.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/conexion.h"
#include "db/conjunto_filas.h"
#include "db/copia_posicional.h"
#include "engine/evento.h"

namespace engine {

// What the run keeps about the event being processed. Cleared before each
// event; the lock date lives for one destination company of phase B.
struct EstadoCorrida {
    bool error = false;           // an apply failed: the event is not stamped
    bool copiarDetalles = false;  // the header was applied, details follow
    int64_t idDestino = 0;        // internal id of the header in the target
    std::string fechaBloqueo;     // accounting lock date of the target (phase B)
    bool avisoFechaBloqueo = false;  // its unreadable form was reported in this run

    void limpiarEvento() {
        error = false;
        copiarDetalles = false;
        idDestino = 0;
    }
};

// What a handler works with. Reads go to `origen`; lookups, applies and
// direct statements to `destino`, inside the event's transaction; rows
// prepared for the target get `captura`, which stores a refusal's message in
// the event.
//
// With a `lote`, inserted rows wait there and reach the target together
// (see db::LoteInserciones): when the handler is done, or at
// enviarPendientes(). A statement a handler sends itself through `destino`
// does not see rows still waiting; the procedures send them before any
// statement that reads or writes what the event wrote (a row looked up by
// its key, a procedure run over the document). Hooks may look up other
// documents meanwhile: in the business databases the rows of one document
// never change another document's key or id.
struct ContextoEvento {
    const Evento& evento;
    db::Conexion& origen;
    db::Conexion& destino;
    EstadoCorrida& estado;
    cola::Fase fase;
    const db::CapturaErrores& captura;
    // A notice for the error log that does not stop the event (may be empty).
    std::function<void(const std::string&)> avisar;
    db::LoteInserciones* lote = nullptr;
    // How a table's columns match between the two databases, worked out
    // once per table and queue (see db::copiarPosicional).
    db::CorrespondenciasColumnas* columnas = nullptr;

    // A query on the target whose rows will be applied.
    db::ConjuntoFilas consultarDestino(const db::Sentencia& sql) const;
    // No rows, the columns of the target query `sql`, to receive new rows
    // (see db::Conexion::describir).
    db::ConjuntoFilas filasNuevas(const db::Sentencia& sql) const;
    // The target's id generator, in its own committed transaction: an id
    // handed out stays consumed even when the event fails.
    db::ConjuntoFilas generarId(const std::string& sql) const;
    // error := the apply failed (or a row that waited before it did).
    void aplicar(db::ConjuntoFilas& filas, size_t fila) const {
        estado.error = (lote ? lote->aplicar(filas, fila) : filas.aplicar(fila)) > 0;
    }
    // Sends the rows waiting in the lot; error := one was refused. After a
    // failure of the event the waiting rows are dropped.
    void enviarPendientes() const;
    // Fails the event with a message of the agent's own, where no row was
    // refused: the message is stored as a refusal's would be, error := true.
    // Rows waiting before it are sent first; a refusal among them is the
    // event's failure instead.
    void fallar(const std::string& mensaje) const;
};

class Manejador {
public:
    virtual ~Manejador() = default;
    // Applies one event to the target. Its outcome is the error flag and the
    // target's rows; any exception ends the run.
    virtual void aplicar(ContextoEvento& contexto) const = 0;
};

// Types 0 to 235; every other value, and an unmapped type, has no handler.
class Catalogo {
public:
    static constexpr int kTamanio = 236;
    void registrar(int tipo, std::unique_ptr<Manejador> manejador);
    const Manejador* buscar(int64_t tipo) const;
    size_t registrados() const;

private:
    std::array<std::unique_ptr<Manejador>, kTamanio> tabla_;
};

}  // namespace engine
