// One replication run: prologue, phase A (apply the peer's events for the
// local company to the local database), phase B (apply the local events to
// each destination company's database), epilogue (re-arm the timer).
//
// Phase A works on the caller's thread with the two connections it was
// given. Phase B gives each destination company a worker (up to
// AjustesCorrida::paralelo at once), on a thread of its own with its own
// two connections, the local company's and the peer's: no connection,
// statement or transaction is shared between threads. What the workers
// share is named in Corrida's members, each with its guard. Every write one
// event makes on the target is one transaction: a failed event leaves the
// target as it was, and the event is stamped only after the target's commit.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/conexion.h"
#include "engine/catalogo.h"
#include "engine/evento.h"
#include "engine/lote.h"

namespace engine {

// What the run reads from the front end's fields.
// Destinations of phase B worked on at once unless told otherwise, and the
// most a run takes (each costs two attachments).
constexpr int kParaleloPorOmision = 8;
constexpr int kParaleloMaximo = 64;
// "N" as a number of destinations at once: digits only, 1 to kParaleloMaximo.
std::optional<int> destinosALaVez(const std::string& texto);
extern const char* const kMensajeParalelo;

struct AjustesCorrida {
    std::string companiaLocal;       // code of the local company; empty: no run
    std::string operaciones = "100"; // events selected per queue; empty becomes "80"
    bool recientePrimero = false;
    bool noReintentarErrores = false;
    std::string prefijo;             // phase B prefix filter
    std::string minutos = "1";       // between timed runs
    std::string agencia;             // phase B agency filter by name; "" or "Todas": none
    std::string usuario;             // login user, for the error log's lines
    int paralelo = kParaleloPorOmision;  // destinations of phase B worked on at once; 1: one after the other
};

extern const char* const kAgenciaTodas;  // "Todas"
extern const char* const kMensajeSinCompania;  // "Debe indicar la compañía de origen."

// Minutes between timed runs: a whole number from 1 to kMinutosMaximos (a
// week), digits only. Anything else answers nothing; kMensajeMinutos says why.
constexpr int kMinutosMaximos = 10080;
extern const char* const kMensajeMinutos;
std::optional<int> minutosEntreCorridas(const std::string& texto);

// The event as its line shows it: type,operation,prefix+number,code, for people.
std::string lineaDeEvento(const Evento& e);

enum class ResultadoEvento {
    Estampado,
    Fallido,
    Omitido,   // a filter of the run left it out
    EnEspera,  // left for now, untouched: another agent holds it, or an older event of its document is pending
};

struct ResumenCorrida {
    bool iniciada = false;  // false: no company chosen, or a run was already working
    int estampados = 0, fallidos = 0, omitidos = 0, enEspera = 0;
    int conexionesFallidas = 0;                  // peers that could not be opened, each once
    std::set<std::string> basesSinConexion;      // their database names
    // Companies with pending events and no active server to send them to,
    // with how many events are left for each.
    std::vector<std::pair<std::string, int64_t>> sinServidorActivo;
    // Some queue filled its batch and moved on: more may be waiting, so the
    // next run need not wait for the interval.
    bool lotesLlenos = false;
    bool terminoConError = false;  // the run (or a destination's work) ended early on an error
    bool silencioso = false;       // ... already reported (a row that could not be posted)
    bool detenida = false;         // stopped on request before the end
    std::string error;             // the client's message, or the error's text
    std::string detalle;           // with the failing statement, for logs
    std::string falloBitacora;     // why a log line could not be written ("" when all were)
    int intervaloMs = 0;           // timer interval after the run
};

// Reports of the run, for a window or a terminal, with texts in UTF-8 (the
// databases' texts among them read as engine/codificacion.h says). Called
// from the run's threads (phase B's workers among them), one call at a time:
// the run serialises them. Every method has an empty default.
class ObservadorCorrida {
public:
    virtual ~ObservadorCorrida() = default;
    virtual void leyenda(const std::string& texto) {}
    virtual void panelProgreso(bool visible) {}
    virtual void progreso(int maximo, int posicion) {}
    virtual void lineaEvento(const std::string& texto) {}
    // The event a queue works on, with the destination company of phase B
    // ("" in phase A); by default the line alone.
    virtual void eventoEnCurso(const std::string& destino, const std::string& texto) { lineaEvento(texto); }
    virtual void lineaEventoVisible(bool visible) {}
    virtual void ultimaReplicacion(const std::string& texto) {}
    virtual void mensajesErrorHabilitado(bool habilitado) {}
    virtual void ultimoError(const std::string& texto) {}
    virtual void temporizador(bool activo, int intervaloMs) {}
    virtual void cantidadOperaciones(const std::string& texto) {}
    virtual void mensaje(const std::string& texto) {}
    virtual void pitido() {}
    virtual void eventoProcesado(const Evento& evento, ResultadoEvento resultado) {}
    // A log line could not be written; the run goes on. Once per run.
    virtual void falloBitacora(const std::string& texto) {}
    virtual void corridaTerminada(const ResumenCorrida& resumen) {}
};

class Corrida {
public:
    static constexpr int kIntervaloInicialMs = 1800000;

    // `local` is the company connection set up by the company change; `par`
    // is pointed at phase A's peer by the run (phase B's workers open their
    // own, like `local`). `directorio` answers the agent's directory each
    // time a log line is written, from any of the run's threads.
    Corrida(db::Conexion& local, db::Conexion& par, const Catalogo& catalogo, ObservadorCorrida& observador,
            std::function<std::string()> directorio);

    // Runs once. A call while a run works does nothing and answers a summary
    // with iniciada == false. Never throws: an error ends the run and is in
    // the summary (and in the event being processed).
    ResumenCorrida ejecutar(AjustesCorrida ajustes);
    bool trabajando() const { return trabajando_; }
    // Asks a working run to stop after the event in progress (any thread).
    // The run then skips what is left and ends as usual; the request is
    // cleared when the next run starts.
    void solicitarDetencion() { detener_ = true; }
    // The timer interval the run set last (kIntervaloInicialMs before any).
    int intervaloMs() const { return intervalo_; }

private:
    class Trabajador;  // one queue's work: its connections and the state of its current event
    friend class Trabajador;

    // Forwards every report to the front end's observer under one lock.
    class ObservadorEnSerie : public ObservadorCorrida {
    public:
        explicit ObservadorEnSerie(ObservadorCorrida& destino) : o_(destino) {}
        void leyenda(const std::string& t) override { en([&] { o_.leyenda(t); }); }
        void panelProgreso(bool v) override { en([&] { o_.panelProgreso(v); }); }
        void progreso(int m, int p) override { en([&] { o_.progreso(m, p); }); }
        void lineaEvento(const std::string& t) override { en([&] { o_.lineaEvento(t); }); }
        void eventoEnCurso(const std::string& d, const std::string& t) override { en([&] { o_.eventoEnCurso(d, t); }); }
        void lineaEventoVisible(bool v) override { en([&] { o_.lineaEventoVisible(v); }); }
        void ultimaReplicacion(const std::string& t) override { en([&] { o_.ultimaReplicacion(t); }); }
        void mensajesErrorHabilitado(bool h) override { en([&] { o_.mensajesErrorHabilitado(h); }); }
        void ultimoError(const std::string& t) override { en([&] { o_.ultimoError(t); }); }
        void temporizador(bool a, int ms) override { en([&] { o_.temporizador(a, ms); }); }
        void cantidadOperaciones(const std::string& t) override { en([&] { o_.cantidadOperaciones(t); }); }
        void mensaje(const std::string& t) override { en([&] { o_.mensaje(t); }); }
        void pitido() override { en([&] { o_.pitido(); }); }
        void eventoProcesado(const Evento& e, ResultadoEvento r) override { en([&] { o_.eventoProcesado(e, r); }); }
        void falloBitacora(const std::string& t) override { en([&] { o_.falloBitacora(t); }); }
        void corridaTerminada(const ResumenCorrida& r) override { en([&] { o_.corridaTerminada(r); }); }

    private:
        template <class F>
        void en(F f) {
            std::lock_guard<std::recursive_mutex> l(m_);
            f();
        }
        ObservadorCorrida& o_;
        std::recursive_mutex m_;
    };

    void prologo(const AjustesCorrida& a);
    void faseA(const AjustesCorrida& a);
    void faseB(const AjustesCorrida& a);
    // One destination of phase B, on a worker's own connections.
    void destinoFaseB(const std::string& compania, db::Conexion& local, db::Conexion& par, const AjustesCorrida& a);
    // An error that ended a queue's work (the run's, in phase A); the first
    // one is the summary's, any later one goes to the error log.
    void terminarConError(const std::exception& e, const std::string& destino, const AjustesCorrida& a);
    // Writes a log line; a failure is reported once and the run goes on.
    void escribirBitacora(const std::function<void()>& escribir);
    void anotarFalloBitacora(const std::string& motivo);
    void mostrarUltimaReplicacion(db::Conexion& local, bool actualizarBoton);
    // The summary, changed under its guard.
    void anotar(const std::function<void(ResumenCorrida&)>& cambio);
    // Progress of the phase in progress, across its queues.
    void empezarAvance();
    void sumarAlAvance(int eventos);
    void avanzar(int eventos = 1);

    db::Conexion& local_;
    db::Conexion& par_;
    const Catalogo& catalogo_;
    ObservadorEnSerie obs_;
    std::function<std::string()> directorio_;  // called from every worker
    std::atomic<bool> trabajando_{false};
    std::atomic<bool> detener_{false};
    int intervalo_ = kIntervaloInicialMs;
    // Set by the prologue, read by every worker afterwards.
    bool filtrarAgencia_ = false;
    int64_t agenciaId_ = 0;

    std::mutex mutex_;  // guards everything below
    ResumenCorrida resumen_;
    int avanceTotal_ = 0, avanceHecho_ = 0;
    // Retry turns of each queue (phase, source database, company), kept from run to run.
    std::map<std::string, TurnoReintentos> turnos_;
};

}  // namespace engine
