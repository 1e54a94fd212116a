#include "engine/corrida.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <set>
#include <thread>

#include "db/errores.h"
#include "db/sql.h"
#include "engine/ajustes.h"
#include "engine/bitacora.h"
#include "engine/codificacion.h"
#include "engine/estado_colas.h"
#include "engine/reclamos.h"

namespace engine {

const char* const kAgenciaTodas = "Todas";
const char* const kMensajeSinCompania = "Debe indicar la compañía de origen.";
const char* const kMensajeMinutos =
    "La frecuencia de actualización debe ser un número entero de minutos entre 1 y 10080.";
const char* const kMensajeParalelo = "Los destinos a la vez deben ser un número entero entre 1 y 64.";

static_assert(kMinutosMaximos <= INT_MAX / 60000, "the longest interval fits a timer's milliseconds");

namespace {

// A whole number from 1 to `maximo`, digits only; digit by digit, stopping
// past the maximum, so no length of text can overflow.
std::optional<int> enteroHasta(const std::string& texto, int maximo) {
    if (texto.empty()) return std::nullopt;
    int n = 0;
    for (char c : texto) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
        if (n > maximo) return std::nullopt;
    }
    if (n < 1) return std::nullopt;
    return n;
}

std::string textoPrimero(const db::ConjuntoFilas& r, size_t columna = 0) {
    return r.vacio() ? std::string() : r.valor(0, columna).comoTextoONulo();
}

}  // namespace

std::optional<int> minutosEntreCorridas(const std::string& texto) { return enteroHasta(texto, kMinutosMaximos); }

std::optional<int> destinosALaVez(const std::string& texto) { return enteroHasta(texto, kParaleloMaximo); }

std::string lineaDeEvento(const Evento& e) {
    return legible(std::to_string(e.tipo) + "," + e.oper + "," + e.pref + e.numero + "," + e.codigo);
}

// --- One queue's work -----------------------------------------------------------------

// The work of one queue at a time, on one thread, through the two
// connections it is given: the claims, the batch, each event's handler in
// one target transaction, the stamp after the target's commit.
class Corrida::Trabajador {
public:
    // `destino`: phase B's destination company, named to people; "" in phase A.
    Trabajador(Corrida& corrida, db::Conexion& local, db::Conexion& par, const AjustesCorrida& a,
               std::string destino = {})
        : c_(corrida), local_(local), par_(par), a_(a), destino_(std::move(destino)) {
        captura_.alRechazar = [this](const std::string& m) { manejarError(m); };
        captura_.alFallarPosteo = [this](const std::string& m) { manejarError(m); };
    }

    // Points the peer connection at `compania` on `servidor` and opens it; a
    // failure is reported (errorenvio.txt, the last-error line) and answers false.
    bool conectarPar(const std::string& servidor, const std::string& compania);
    void procesarCola(cola::Fase fase, db::Conexion& origen, db::Conexion& destino, const std::string& compania);

    EstadoCorrida estado;

private:
    void aplicarEvento(const Manejador& m, const Evento& ev, cola::Fase fase, db::Conexion& origen,
                       db::Conexion& destino);
    void cerrarEventoInterrumpido(const std::exception& e, db::Conexion& origen, db::AmbitoTransaccion& enOrigen);
    bool saltarPorAgencia(const Evento& e);
    void manejarError(const std::string& mensaje);
    void fallarPorSusDatos(const std::string& mensaje);

    Corrida& c_;
    db::Conexion& local_;
    db::Conexion& par_;
    const AjustesCorrida& a_;
    const std::string destino_;
    db::CapturaErrores captura_;
    std::optional<Evento> actual_;  // a copy: it must outlive the queue's rows on an error
    db::Conexion* colaActual_ = nullptr;
    bool enManejador_ = false;  // the current event's handler is working
    db::CorrespondenciasColumnas columnas_;  // of the queue in progress
};

bool Corrida::Trabajador::conectarPar(const std::string& servidor, const std::string& compania) {
    // A peer that cannot be opened, or that the agent will not open, is
    // reported (errorenvio.txt, the window) and the run goes on; a peer both
    // phases reach counts once.
    std::string fallo, etiqueta;
    auto sinPar = [&](const std::function<std::string()>& registrar) {
        c_.anotar([&](ResumenCorrida& r) {
            if (r.basesSinConexion.insert(par_.base()).second) ++r.conexionesFallidas;
        });
        c_.escribirBitacora([&] { etiqueta = registrar(); });
        c_.obs_.ultimoError(etiqueta);
        c_.anotarFalloBitacora(fallo);
        par_.cerrar();
        return false;
    };
    const std::string anterior = par_.base();
    try {
        configurarPar(par_, local_, servidor, compania);
    } catch (const ParRechazado& e) {
        return sinPar([&] { return registrarParRechazado(c_.directorio_(), e.what(), &fallo); });
    }
    // A peer left open by the previous run is kept only if it is the same one.
    if (par_.abierta() && par_.base() != anterior) par_.cerrar();
    try {
        par_.abrir();
        return true;
    } catch (const db::ErrorBaseDatos& e) {
        return sinPar([&] { return registrarFalloConexion(c_.directorio_(), par_.base(), e.mensaje(), &fallo); });
    }
}

void Corrida::Trabajador::fallarPorSusDatos(const std::string& mensaje) {
    // A key that is no number, a value that does not fit its column or a
    // lookup the database refuses is wrong in this event alone: the event
    // fails with the reason and the run goes on, so one malformed row cannot
    // hold up the queue behind it.
    manejarError(mensaje);
    estado.error = true;
}

void Corrida::Trabajador::manejarError(const std::string& mensaje) {
    // In the event's source transaction, which holds the event's row:
    // committed with the end of the claim.
    if (actual_ && colaActual_) colaActual_->ejecutar(cola::guardarError(actual_->id, mensaje));
    c_.obs_.pitido();
}

bool Corrida::Trabajador::saltarPorAgencia(const Evento& e) {
    if (!c_.filtrarAgencia_) return false;
    db::ConjuntoFilas r = local_.consultar(cola::agenciaDelPrefijo(e));
    return !r.vacio() && !r.valor(0, 0).esNulo() && r.valor(0, 0).comoEntero() != c_.agenciaId_;
}

void Corrida::Trabajador::aplicarEvento(const Manejador& m, const Evento& ev, cola::Fase fase, db::Conexion& origen,
                                        db::Conexion& destino) {
    enManejador_ = true;
    db::AmbitoTransaccion ambito(destino);
    db::LoteInserciones lote(destino);
    ContextoEvento ctx{ev,       origen,   destino, estado, fase, captura_,
                       [&](const std::string& aviso) {
                           c_.escribirBitacora([&] { registrarError(c_.directorio_(), a_.usuario, aviso); });
                       },
                       &lote,    &columnas_};
    try {
        try {
            m.aplicar(ctx);
        } catch (...) {
            // Rows that waited from before the failure come first, as
            // when each row went at once: a refusal among them is the
            // event's outcome, and the failure was never reached.
            if (lote.vacio()) throw;
            ctx.enviarPendientes();
            if (!estado.error) throw;
        }
        ctx.enviarPendientes();
    } catch (const db::ErrorClave& e) {
        fallarPorSusDatos(e.what());
    } catch (const db::ErrorConversion& e) {
        fallarPorSusDatos(e.what());
    } catch (const db::ErrorBaseDatos& e) {
        // A lookup or statement the database refuses for the values it
        // carried (a key it cannot read, a lock another user holds) is the
        // event's; a lost connection or a statement it cannot compile is not.
        if (e.conexionPerdida() || e.sentenciaInvalida()) throw;
        fallarPorSusDatos(e.mensaje());
    }
    if (estado.error) {
        ambito.deshacer();
    } else {
        try {
            ambito.confirmar();
        } catch (const db::ErrorBaseDatos& e) {
            // Refused at the commit (a commit trigger, a deferred check):
            // nothing of the event stays, as for a refused row.
            if (e.conexionPerdida()) throw;
            fallarPorSusDatos(e.mensaje());
        }
    }
    enManejador_ = false;
}

void Corrida::Trabajador::cerrarEventoInterrumpido(const std::exception& e, db::Conexion& origen,
                                                   db::AmbitoTransaccion& enOrigen) {
    // Keep the reason on the event when it comes from the event's own data
    // or statements, so the operator sees it and "skip failed" can pass over
    // it; a posting error is already there. A lost connection, a log that
    // cannot be written or a failing queue statement say nothing about the
    // event: it stays pending as it was.
    const auto* errorBase = dynamic_cast<const db::ErrorBaseDatos*>(&e);
    const bool silencioso = dynamic_cast<const db::AbortoSilencioso*>(&e) != nullptr;
    if (!enManejador_ || (errorBase && errorBase->conexionPerdida())) {
        enOrigen.deshacer();
        return;
    }
    try {
        if (!silencioso) origen.ejecutar(cola::guardarError(actual_->id, errorBase ? errorBase->mensaje() : e.what()));
        enOrigen.confirmar();
    } catch (const std::exception&) {
        // The queue's own connection may be what failed.
    }
}

void Corrida::Trabajador::procesarCola(cola::Fase fase, db::Conexion& origen, db::Conexion& destino,
                                       const std::string& compania) {
    // The queue's place in the retry turns: its own, whatever thread works it.
    const std::string claveCola =
        std::string(fase == cola::Fase::A ? "A" : "B") + '\0' + origen.base() + '\0' + compania;
    TurnoReintentos turno;
    {
        std::lock_guard<std::mutex> l(c_.mutex_);
        turno = c_.turnos_[claveCola];
    }
    Lote lote = seleccionarLote(origen, fase, a_.operaciones, compania, a_.recientePrimero, a_.noReintentarErrores,
                                turno);
    {
        std::lock_guard<std::mutex> l(c_.mutex_);
        c_.turnos_[claveCola] = turno;
    }
    // Read after the selection: whatever another agent selected before is
    // known to the claims.
    ReclamosCola reclamos(origen, fase, compania, a_.noReintentarErrores, a_.recientePrimero);
    reclamos.leerPendientes();
    std::vector<Evento>& eventos = lote.eventos;
    const int total = static_cast<int>(eventos.size());
    int posicion = 0, estampados = 0;
    c_.sumarAlAvance(total);
    c_.obs_.lineaEventoVisible(true);

    colaActual_ = &origen;
    // Statements are prepared once per queue, and tables compared once per
    // queue: a connection kept from an earlier run must see the tables as
    // they are now.
    origen.olvidarPreparadas();
    destino.olvidarPreparadas();
    columnas_.olvidar();
    // An event's transactions (and the id generator's own) start without a
    // round trip: the previous one's is kept. None stays open after the
    // queue.
    db::RetencionTransacciones retencionDestino(destino);
    db::RetencionTransacciones retencionOrigen(origen);
    std::set<int64_t> diferidos;
    for (size_t i = 0; i < eventos.size(); ++i) {
        if (c_.detener_) {
            c_.anotar([](ResumenCorrida& r) { r.detenida = true; });
            break;
        }
        const Evento ev = eventos[i];  // a copy: a deferred event is appended to the batch
        enManejador_ = false;
        actual_.reset();
        const std::string documento = ev.pref + ev.numero + ev.codigo;
        c_.obs_.eventoEnCurso(legible(destino_), lineaDeEvento(ev));
        auto bitacora = [&] {
            c_.escribirBitacora([&] {
                archivo_auditoria(c_.directorio_(), std::to_string(ev.id), std::to_string(ev.tipo), documento);
            });
        };

        if (fase == cola::Fase::B && (cola::saltarPorPrefijo(a_.prefijo, ev) || saltarPorAgencia(ev))) {
            bitacora();
            ++posicion;
            c_.avanzar();
            c_.anotar([](ResumenCorrida& r) { ++r.omitidos; });
            c_.obs_.eventoProcesado(ev, ResultadoEvento::Omitido);
            continue;
        }

        // The event's source transaction: its claim, the handler's reads of
        // the source, and its stamp or reason, committed after the target's
        // commit.
        db::AmbitoTransaccion enOrigen(origen, db::Confirmacion::AlFinal, db::Espera::NoEsperar);
        const ReclamosCola::Reclamo reclamo = reclamos.reclamar(ev);
        if (reclamo == ReclamosCola::Reclamo::Ajeno) {
            // Another agent drains this queue: it is left to it, whole. Taking
            // the events after the one it holds would let a document arrive
            // before one it points at (a cash receipt before its invoice,
            // whose id would then translate to 0).
            enOrigen.deshacer();
            const int quedan = total - posicion;
            c_.anotar([&](ResumenCorrida& r) { r.enEspera += quedan; });
            c_.obs_.eventoProcesado(ev, ResultadoEvento::EnEspera);
            c_.avanzar(quedan);
            break;
        }
        if (reclamo != ReclamosCola::Reclamo::Propio) {
            enOrigen.deshacer();
            // Behind an older event of its document met later in this batch:
            // once more at the end, after that one.
            if (reclamo == ReclamosCola::Reclamo::Atrasado && diferidos.insert(ev.id).second) {
                eventos.push_back(ev);
                continue;
            }
            ++posicion;
            c_.avanzar();
            if (reclamo == ReclamosCola::Reclamo::Atrasado) {
                c_.anotar([](ResumenCorrida& r) { ++r.enEspera; });
                c_.obs_.eventoProcesado(ev, ResultadoEvento::EnEspera);
            }
            continue;
        }

        actual_ = ev;
        bitacora();
        estado.limpiarEvento();
        ++posicion;
        c_.avanzar();
        try {
            if (const Manejador* m = c_.catalogo_.buscar(ev.tipo)) aplicarEvento(*m, ev, fase, origen, destino);
            if (!estado.error) origen.ejecutar(cola::estampar(ev.id, ahora()));
            enOrigen.confirmar();
        } catch (const std::exception& e) {
            cerrarEventoInterrumpido(e, origen, enOrigen);
            actual_.reset();
            colaActual_ = nullptr;
            throw;
        }

        if (estado.error) {
            c_.anotar([](ResumenCorrida& r) { ++r.fallidos; });
        } else {
            reclamos.estampado(ev.id);
            ++estampados;
            c_.anotar([](ResumenCorrida& r) { ++r.estampados; });
        }
        c_.obs_.eventoProcesado(ev, estado.error ? ResultadoEvento::Fallido : ResultadoEvento::Estampado);
    }
    actual_.reset();
    colaActual_ = nullptr;
    // A batch that came full and moved on leaves more behind it, likely; one
    // whose every event failed or was left to another agent made no way.
    if (total > 0 && static_cast<long long>(total) >= std::stoll(a_.operaciones) && estampados > 0)
        c_.anotar([](ResumenCorrida& r) { r.lotesLlenos = true; });
}

// --- The run ------------------------------------------------------------------------------

Corrida::Corrida(db::Conexion& local, db::Conexion& par, const Catalogo& catalogo, ObservadorCorrida& observador,
                 std::function<std::string()> directorio)
    : local_(local), par_(par), catalogo_(catalogo), obs_(observador), directorio_(std::move(directorio)) {}

void Corrida::anotar(const std::function<void(ResumenCorrida&)>& cambio) {
    std::lock_guard<std::mutex> l(mutex_);
    cambio(resumen_);
}

void Corrida::empezarAvance() {
    std::lock_guard<std::mutex> l(mutex_);
    avanceTotal_ = avanceHecho_ = 0;
}

void Corrida::sumarAlAvance(int eventos) {
    std::lock_guard<std::mutex> l(mutex_);
    avanceTotal_ += eventos;
    obs_.progreso(avanceTotal_, avanceHecho_);
}

void Corrida::avanzar(int eventos) {
    std::lock_guard<std::mutex> l(mutex_);
    avanceHecho_ = std::min(avanceTotal_, avanceHecho_ + eventos);
    obs_.progreso(avanceTotal_, avanceHecho_);
}

void Corrida::anotarFalloBitacora(const std::string& motivo) {
    {
        std::lock_guard<std::mutex> l(mutex_);
        if (motivo.empty() || !resumen_.falloBitacora.empty()) return;
        resumen_.falloBitacora = motivo;
    }
    obs_.falloBitacora(motivo);
}

void Corrida::escribirBitacora(const std::function<void()>& escribir) {
    // A full disk or a read-only directory must not stop replication; the
    // operator hears of it through the summary and the observer.
    try {
        escribir();
    } catch (const std::runtime_error& e) {
        if (dynamic_cast<const db::ErrorBaseDatos*>(&e)) throw;
        anotarFalloBitacora(e.what());
    }
}

void Corrida::terminarConError(const std::exception& e, const std::string& destino, const AjustesCorrida& a) {
    const bool silencioso = dynamic_cast<const db::AbortoSilencioso*>(&e) != nullptr;
    const auto* errorBase = dynamic_cast<const db::ErrorBaseDatos*>(&e);
    const std::string mensaje = errorBase ? errorBase->mensaje() : e.what();
    bool primero = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // One error is the run's, shown once; a silent one gives way to one
        // that must be shown.
        if (!resumen_.terminoConError || (resumen_.silencioso && !silencioso)) {
            primero = !resumen_.terminoConError || resumen_.silencioso;
            resumen_.terminoConError = true;
            resumen_.silencioso = silencioso;
            resumen_.error = mensaje;
            resumen_.detalle = e.what();
        }
    }
    // Each further one (another destination's) is not lost: the error log
    // names it.
    if (!primero && !silencioso)
        escribirBitacora([&] {
            registrarError(directorio_(), a.usuario,
                           (destino.empty() ? std::string() : "Destino " + destino + ": ") + mensaje);
        });
}

ResumenCorrida Corrida::ejecutar(AjustesCorrida a) {
    if (trabajando_.exchange(true)) return {};  // no nested runs
    detener_ = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        resumen_ = {};
    }

    if (a.companiaLocal.empty()) {
        obs_.mensaje(kMensajeSinCompania);
        resumen_.intervaloMs = intervalo_;
        trabajando_ = false;
        obs_.corridaTerminada(resumen_);
        return resumen_;
    }
    resumen_.iniciada = true;
    try {
        if (a.operaciones.empty()) {
            a.operaciones = "80";
            obs_.cantidadOperaciones(a.operaciones);
        }
        prologo(a);
        faseA(a);
        if (!detener_) faseB(a);
        if (detener_) anotar([](ResumenCorrida& r) { r.detenida = true; });
    } catch (const std::exception& e) {
        terminarConError(e, {}, a);
        obs_.lineaEventoVisible(false);
    }

    // Epilogue, however the run ended: an unattended agent must go on.
    // A refused value keeps the previous interval.
    if (std::optional<int> minutos = minutosEntreCorridas(a.minutos)) {
        intervalo_ = *minutos * 60000;
    } else if (!resumen_.terminoConError) {
        resumen_.terminoConError = true;
        resumen_.error = kMensajeMinutos;
        resumen_.detalle = resumen_.error + " ('" + a.minutos + "')";
    }
    obs_.temporizador(true, intervalo_);
    obs_.panelProgreso(false);
    resumen_.intervaloMs = intervalo_;
    trabajando_ = false;
    obs_.corridaTerminada(resumen_);
    return resumen_;
}

void Corrida::mostrarUltimaReplicacion(db::Conexion& local, bool actualizarBoton) {
    db::ConjuntoFilas r = local.consultar(cola::kUltimaReplicacion);
    obs_.ultimaReplicacion(cola::textoUltimaReplicacion(r));
    if (actualizarBoton) obs_.mensajesErrorHabilitado(!r.vacio() && !r.valor(0, "RPEV_FECREP").esNulo());
}

void Corrida::prologo(const AjustesCorrida& a) {
    mostrarUltimaReplicacion(local_, true);
    obs_.leyenda("Borrando información procesada...");
    obs_.panelProgreso(true);
    local_.ejecutar(cola::purga(ahora().fecha));

    filtrarAgencia_ = !a.agencia.empty() && a.agencia != kAgenciaTodas;
    if (filtrarAgencia_) {
        db::ConjuntoFilas r =
            local_.consultar("select sucu_id from sucursales where sucu_nombre = " + db::quoted(a.agencia));
        if (r.vacio()) throw std::runtime_error("No existe la agencia " + a.agencia);
        agenciaId_ = r.valor(0, 0).comoEntero();
    }
}

void Corrida::faseA(const AjustesCorrida& a) {
    obs_.leyenda("Descargando información del servidor ...");
    db::ConjuntoFilas primero = local_.consultar(cola::kPrimerPar);
    const std::string servidor = textoPrimero(primero, 0);
    if (servidor.empty()) return;
    // Named while it is reached: a peer that does not answer holds the run here.
    obs_.leyenda("Descargando información del servidor " + legible(textoPrimero(primero, 1)) + " (" + legible(servidor) +
                 ") ...");
    Trabajador t(*this, local_, par_, a);
    if (!t.conectarPar(servidor, textoPrimero(primero, 1))) return;
    empezarAvance();
    t.procesarCola(cola::Fase::A, par_, local_, a.companiaLocal);
}

void Corrida::destinoFaseB(const std::string& c, db::Conexion& local, db::Conexion& par, const AjustesCorrida& a) {
    db::ConjuntoFilas servidor = local.consultar(
        "select RPCO_SERVIDOR from REPLICA_COMPANIA where RPCO_COD = " + db::quoted(c) + " AND RPCO_ACTIVA = 'S'");
    if (textoPrimero(servidor).empty()) {
        const int64_t pendientes = pendientesPara(local, c);
        anotar([&](ResumenCorrida& r) { r.sinServidorActivo.push_back({c, pendientes}); });
        return;
    }
    Trabajador t(*this, local, par, a, c);
    if (!t.conectarPar(textoPrimero(servidor), c)) return;
    t.estado.fechaBloqueo = leerConfiguracion(par, kSentenciaFechaBloqueo);
    t.procesarCola(cola::Fase::B, local, par, c);
    mostrarUltimaReplicacion(local, false);
}

void Corrida::faseB(const AjustesCorrida& a) {
    db::ConjuntoFilas companias = local_.consultar(cola::kCompaniasDestino);
    std::vector<std::string> destinos;
    for (size_t i = 0; i < companias.numFilas(); ++i) destinos.push_back(companias.valor(i, 0).comoTextoONulo());
    if (destinos.empty()) return;
    std::string nombres;
    for (const std::string& d : destinos) nombres += (nombres.empty() ? "" : ", ") + legible(d);
    obs_.leyenda("Enviando información al servidor " + nombres);
    obs_.panelProgreso(true);
    obs_.temporizador(false, intervalo_);
    par_.cerrar();
    empezarAvance();

    // Each worker takes the next destination until none is left, with
    // connections of its own, kept from one destination to the next (the
    // peer's closed after each).
    std::atomic<size_t> siguiente{0};
    auto trabajar = [&] {
        db::Conexion local, par;
        local.fijarBase(local_.base());
        local.fijarUsuario(local_.usuario());
        local.fijarClave(local_.clave());
        for (size_t i; !detener_ && (i = siguiente++) < destinos.size();) {
            try {
                destinoFaseB(destinos[i], local, par, a);
            } catch (const std::exception& e) {
                // This destination's work ends here; the others go on.
                terminarConError(e, destinos[i], a);
                local.cerrar();
            }
            par.cerrar();
        }
        local.cerrar();
    };
    const size_t hilos = std::min(destinos.size(), static_cast<size_t>(std::clamp(a.paralelo, 1, kParaleloMaximo)));
    if (hilos == 1) {
        trabajar();
    } else {
        std::vector<std::thread> trabajadores;
        for (size_t i = 0; i < hilos; ++i) trabajadores.emplace_back(trabajar);
        for (std::thread& t : trabajadores) t.join();
    }
    obs_.lineaEventoVisible(false);
    local_.cerrar();
    // The workers met them in any order; people read them by code.
    std::lock_guard<std::mutex> l(mutex_);
    std::sort(resumen_.sinServidorActivo.begin(), resumen_.sinServidorActivo.end());
}

}  // namespace engine
