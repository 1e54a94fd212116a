/*
 * Runs one event's work against the target through ContextoEvento and keeps the table of handlers
 * by event type. Rows read from the target get the event's error capture attached before a handler
 * applies them. Rows waiting in an insertion lot are either sent or dropped depending on whether
 * the event already failed. Catalogo maps each type in [0, kTamanio) to at most one handler.
 */
#include "engine/catalogo.h"

#include <stdexcept>

namespace engine {

db::ConjuntoFilas ContextoEvento::consultarDestino(const db::Sentencia& sql) const {
    // The capture is attached so that a refusal while applying these rows stores its message in
    // the event.
    db::ConjuntoFilas r = destino.consultar(sql);
    r.fijarCaptura(captura);
    return r;
}

db::ConjuntoFilas ContextoEvento::filasNuevas(const db::Sentencia& sql) const {
    db::ConjuntoFilas r = destino.describir(sql);
    r.fijarCaptura(captura);
    return r;
}

db::ConjuntoFilas ContextoEvento::generarId(const std::string& sql) const {
    // No capture is attached: these rows are only read for the new id, never applied.
    return destino.consultar(db::Sentencia(sql), db::Transaccion::Propia);
}

void ContextoEvento::enviarPendientes() const {
    // Without a lot, rows were applied one by one and nothing waits.
    if (!lote) return;
    // After a failure the waiting rows are discarded instead of sent; enviar() answers how many
    // rows were refused, and any refusal fails the event.
    if (estado.error)
        lote->descartar();
    else if (lote->enviar() > 0)
        estado.error = true;
}

void ContextoEvento::fallar(const std::string& mensaje) const {
    enviarPendientes();
    // A refusal among the rows just sent already stored its own message, so the agent's message is
    // not stored over it.
    if (estado.error) return;
    if (captura.alRechazar) captura.alRechazar(mensaje);
    estado.error = true;
}

void Catalogo::registrar(int tipo, std::unique_ptr<Manejador> manejador) {
    // The type is checked before it is used as an index; the same range is kTamanio in buscar.
    if (tipo < 0 || tipo >= kTamanio) throw std::out_of_range("Tipo de evento fuera del catálogo: " + std::to_string(tipo));
    // A second registration of one type throws instead of replacing the first handler.
    if (tabla_[tipo]) throw std::logic_error("Tipo de evento registrado dos veces: " + std::to_string(tipo));
    tabla_[tipo] = std::move(manejador);
}

const Manejador* Catalogo::buscar(int64_t tipo) const {
    // Any out-of-range value, such as a negative type or 236, answers "no handler" rather than
    // throwing.
    if (tipo < 0 || tipo >= kTamanio) return nullptr;
    return tabla_[static_cast<size_t>(tipo)].get();
}

size_t Catalogo::registrados() const {
    size_t n = 0;
    for (const auto& m : tabla_) n += m != nullptr;
    return n;
}

}  // namespace engine
