#include "engine/corrida.h"

#include <climits>
#include <optional>

#include "db/errores.h"
#include "db/sql.h"
#include "engine/ajustes.h"
#include "engine/bitacora.h"
#include "engine/codificacion.h"

namespace engine {

const char* const kAgenciaTodas = "Todas";
const char* const kMensajeSinCompania = "Debe indicar la compañía de origen.";
const char* const kMensajeMinutos =
    "La frecuencia de actualización debe ser un número entero de minutos entre 1 y 10080.";

static_assert(kMinutosMaximos <= INT_MAX / 60000, "the longest interval fits a timer's milliseconds");

std::optional<int> minutosEntreCorridas(const std::string& texto) {
    // Digit by digit, stopping past the maximum: no length of text can overflow.
    if (texto.empty()) return std::nullopt;
    int minutos = 0;
    for (char c : texto) {
        if (c < '0' || c > '9') return std::nullopt;
        minutos = minutos * 10 + (c - '0');
        if (minutos > kMinutosMaximos) return std::nullopt;
    }
    if (minutos < 1) return std::nullopt;
    return minutos;
}

namespace {

std::string textoPrimero(const db::ConjuntoFilas& r, size_t columna = 0) {
    return r.vacio() ? std::string() : r.valor(0, columna).comoTextoONulo();
}

}  // namespace

Corrida::Corrida(db::Conexion& local, db::Conexion& par, const Catalogo& catalogo, ObservadorCorrida& observador,
                 std::function<std::string()> directorio)
    : local_(local), par_(par), catalogo_(catalogo), obs_(observador), directorio_(std::move(directorio)) {
    captura_.alRechazar = [this](const std::string& m) { manejarError(m); };
    captura_.alFallarPosteo = [this](const std::string& m) { manejarError(m); };
}

void Corrida::anotarFalloBitacora(const std::string& motivo) {
    if (motivo.empty() || !resumen_.falloBitacora.empty()) return;
    resumen_.falloBitacora = motivo;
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

void Corrida::fallarPorSusDatos(const std::exception& e) {
    // A key that is no number or a value that does not fit its column is
    // wrong in this event alone: the event fails with the reason and the run
    // goes on, so one malformed row cannot hold up the queue behind it.
    manejarError(e.what());
    estado_.error = true;
}

void Corrida::manejarError(const std::string& mensaje) {
    // Committed at once, outside the event's transaction on its source: a
    // posting error ends the run and undoes that transaction.
    if (actual_ && colaActual_)
        colaActual_->ejecutar(cola::guardarError(actual_->id, mensaje), db::Transaccion::Propia);
    obs_.pitido();
}

ResumenCorrida Corrida::ejecutar(AjustesCorrida a) {
    if (trabajando_.exchange(true)) return {};  // no nested runs
    detener_ = false;
    resumen_ = {};
    estado_ = {};
    actual_.reset();
    colaActual_ = nullptr;
    enManejador_ = false;

    if (a.companiaLocal.empty()) {
        obs_.mensaje(kMensajeSinCompania);
        resumen_.intervaloMs = intervalo_;
        trabajando_ = false;
        obs_.corridaTerminada(resumen_);
        return resumen_;
    }
    resumen_.iniciada = true;
    try {
        prologo(a);
        faseA(a);
        if (!detener_) faseB(a);
        resumen_.detenida = detener_;
    } catch (const std::exception& e) {
        resumen_.terminoConError = true;
        resumen_.silencioso = dynamic_cast<const db::AbortoSilencioso*>(&e) != nullptr;
        const auto* errorBase = dynamic_cast<const db::ErrorBaseDatos*>(&e);
        resumen_.error = errorBase ? errorBase->mensaje() : e.what();
        resumen_.detalle = e.what();
        // Keep the reason on the event when it comes from the event's own
        // data or statements, so the operator sees it and "skip failed" can
        // pass over it; a posting error is already there. A lost connection,
        // a log that cannot be written or a failing queue statement say
        // nothing about the event: it stays pending as it was.
        const bool delEvento = enManejador_ && !(errorBase && errorBase->conexionPerdida());
        if (actual_ && colaActual_ && delEvento && !resumen_.silencioso) {
            try {
                colaActual_->ejecutar(cola::guardarError(actual_->id, resumen_.error));
            } catch (const std::exception&) {
                // The queue's own connection may be what failed.
            }
        }
        actual_.reset();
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

void Corrida::mostrarUltimaReplicacion(bool actualizarBoton) {
    db::ConjuntoFilas r = local_.consultar(cola::kUltimaReplicacion);
    obs_.ultimaReplicacion(cola::textoUltimaReplicacion(r));
    if (actualizarBoton) obs_.mensajesErrorHabilitado(!r.vacio() && !r.valor(0, "RPEV_FECREP").esNulo());
}

void Corrida::prologo(const AjustesCorrida& a) {
    mostrarUltimaReplicacion(true);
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

bool Corrida::conectarPar(const std::string& servidor, const std::string& compania) {
    // A peer that cannot be opened, or that the agent will not open, is
    // reported (errorenvio.txt, the window) and the run goes on.
    std::string fallo;
    auto sinPar = [&](const std::string& etiqueta) {
        ++resumen_.conexionesFallidas;
        obs_.ultimoError(etiqueta);
        anotarFalloBitacora(fallo);
        par_.cerrar();
        return false;
    };
    const std::string anterior = par_.base();
    try {
        configurarPar(par_, local_, servidor, compania);
    } catch (const ParRechazado& e) {
        return sinPar(registrarParRechazado(directorio_(), e.what(), &fallo));
    }
    // A peer left open by the previous run is kept only if it is the same one.
    if (par_.abierta() && par_.base() != anterior) par_.cerrar();
    try {
        par_.abrir();
        return true;
    } catch (const db::ErrorBaseDatos&) {
        return sinPar(registrarFalloConexion(directorio_(), par_.base(), &fallo));
    }
}

void Corrida::faseA(AjustesCorrida& a) {
    obs_.leyenda("Descargando información del servidor ...");
    db::ConjuntoFilas primero = local_.consultar(cola::kPrimerPar);
    const std::string servidor = textoPrimero(primero, 0);
    if (servidor.empty()) return;
    if (!conectarPar(servidor, textoPrimero(primero, 1))) return;
    procesarCola(cola::Fase::A, par_, local_, a, a.companiaLocal);
}

void Corrida::faseB(AjustesCorrida& a) {
    db::ConjuntoFilas companias = local_.consultar(cola::kCompaniasDestino);
    for (size_t i = 0; i < companias.numFilas() && !detener_; ++i) {
        const std::string c = companias.valor(i, 0).comoTextoONulo();
        obs_.leyenda("Enviando información al servidor " + legible(c));
        obs_.panelProgreso(true);
        obs_.temporizador(false, intervalo_);
        par_.cerrar();

        db::ConjuntoFilas servidor = local_.consultar(
            "select RPCO_SERVIDOR from REPLICA_COMPANIA where RPCO_COD = " + db::quoted(c) + " AND RPCO_ACTIVA = 'S'");
        if (textoPrimero(servidor).empty()) continue;
        if (!conectarPar(textoPrimero(servidor), c)) continue;

        estado_.fechaBloqueo = leerConfiguracion(par_, kSentenciaFechaBloqueo);
        procesarCola(cola::Fase::B, local_, par_, a, c);
        estado_.fechaBloqueo.clear();

        obs_.lineaEventoVisible(false);
        mostrarUltimaReplicacion(false);
        local_.cerrar();
        par_.cerrar();
    }
}

bool Corrida::saltarPorAgencia(const Evento& e) {
    if (!filtrarAgencia_) return false;
    db::ConjuntoFilas r = local_.consultar(cola::agenciaDelPrefijo(e));
    return !r.vacio() && !r.valor(0, 0).esNulo() && r.valor(0, 0).comoEntero() != agenciaId_;
}

void Corrida::procesarCola(cola::Fase fase, db::Conexion& origen, db::Conexion& destino, AjustesCorrida& a,
                          const std::string& compania) {
    if (a.operaciones.empty()) {
        a.operaciones = "80";
        obs_.cantidadOperaciones(a.operaciones);
    }
    std::vector<Evento> eventos = leerEventos(origen.consultar(
        cola::pendientes(fase, a.operaciones, compania, a.recientePrimero, a.noReintentarErrores)));
    const int total = static_cast<int>(eventos.size());
    obs_.progreso(total, 0);
    obs_.lineaEventoVisible(true);

    colaActual_ = &origen;
    // Statements are prepared once per queue: a connection kept from an
    // earlier run must see the tables as they are now.
    origen.olvidarPreparadas();
    destino.olvidarPreparadas();
    // An event's target transaction (and the id generator's own) starts
    // without a round trip: the previous one's is kept. None stays open
    // after the queue.
    db::RetencionTransacciones retencionDestino(destino);
    // The queue's reads of its source and its stamps share one transaction
    // whose every statement the database commits as it succeeds: a stamp,
    // sent only after the target's commit, holds at once, and an event costs
    // its source no round trips to begin and end a transaction.
    db::AmbitoTransaccion enOrigen(origen, db::Confirmacion::CadaSentencia);
    for (int i = 0; i < total; ++i) {
        if (detener_) {
            resumen_.detenida = true;
            break;
        }
        const Evento& ev = eventos[static_cast<size_t>(i)];
        actual_ = ev;
        const std::string documento = ev.pref + ev.numero + ev.codigo;
        obs_.lineaEvento(legible(std::to_string(ev.tipo) + "," + ev.oper + "," + ev.pref + ev.numero + "," + ev.codigo));
        escribirBitacora(
            [&] { archivo_auditoria(directorio_(), std::to_string(ev.id), std::to_string(ev.tipo), documento); });
        estado_.limpiarEvento();
        obs_.progreso(total, i + 1);

        if (fase == cola::Fase::B && (cola::saltarPorPrefijo(a.prefijo, ev) || saltarPorAgencia(ev))) {
            ++resumen_.omitidos;
            obs_.eventoProcesado(ev, ResultadoEvento::Omitido);
            continue;
        }

        if (const Manejador* m = catalogo_.buscar(ev.tipo)) {
            enManejador_ = true;
            db::AmbitoTransaccion ambito(destino);
            db::LoteInserciones lote(destino);
            ContextoEvento ctx{ev,       origen,   destino, estado_, fase, captura_,
                               [&](const std::string& aviso) {
                                   escribirBitacora([&] { registrarError(directorio_(), a.usuario, aviso); });
                               },
                               &lote};
            try {
                try {
                    m->aplicar(ctx);
                } catch (...) {
                    // Rows that waited from before the failure come first, as
                    // when each row went at once: a refusal among them is the
                    // event's outcome, and the failure was never reached.
                    if (lote.vacio()) throw;
                    ctx.enviarPendientes();
                    if (!estado_.error) throw;
                }
                ctx.enviarPendientes();
            } catch (const db::ErrorClave& e) {
                fallarPorSusDatos(e);
            } catch (const db::ErrorConversion& e) {
                fallarPorSusDatos(e);
            }
            if (estado_.error)
                ambito.deshacer();
            else
                ambito.confirmar();
            enManejador_ = false;
        }

        if (estado_.error) {
            ++resumen_.fallidos;
        } else {
            origen.ejecutar(cola::estampar(ev.id, ahora()));
            ++resumen_.estampados;
        }
        obs_.eventoProcesado(ev, estado_.error ? ResultadoEvento::Fallido : ResultadoEvento::Estampado);
    }
    enOrigen.confirmar();
    actual_.reset();
    colaActual_ = nullptr;
}

}  // namespace engine
