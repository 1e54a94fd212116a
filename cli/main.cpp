// replicador-cli: the replication agent without a screen, for schedulers and
// servers. Connects as the unattended desktop start does and runs every few
// minutes, or once with --una-vez.
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "db/errores.h"
#include "engine/ajustes.h"
#include "engine/ayuda.h"
#include "engine/bitacora.h"
#include "engine/codificacion.h"
#include "engine/conciliacion.h"
#include "engine/corrida.h"
#include "engine/estado_colas.h"
#include "engine/evento.h"
#include "engine/fecha_bloqueo.h"
#include "engine/registro.h"
#include "engine/senales.h"
#include "engine/sesion.h"
#include "handlers/catalogo.h"

namespace {

// The help text is built from this program's own lines plus engine::ayuda's shared sections
// (options, environment, registry, files). It is printed for --ayuda, -h or --help, and after any
// argument error.
const std::string kAyuda = std::string(
    "Uso: replicador-cli SERVIDOR USUARIO CLAVE COMPAÑÍA [RECIENTE] [opciones]\n"
    "     replicador-cli SERVIDOR COMPAÑÍA [opciones]\n"
    "     replicador-cli SERVIDOR COMPAÑÍA --conciliar [DESTINO] [--desde FECHA] [--hasta FECHA] [--json | --csv]\n"
    "\n"
    "Agente de replicación de las bases de las compañías, sin pantalla: cada pocos minutos hasta recibir\n"
    "SIGINT o SIGTERM (el evento en curso termina primero), o una sola vez con --una-vez.\n"
    "\n"
    "Argumentos:\n"
    "  SERVIDOR   ubicación del servidor (la carpeta bajo la cual está datos/), p. ej. srv1:/var/lib/erp\n"
    "  USUARIO    usuario de la base general; sin él o con -, el de ISC_USER\n"
    "  CLAVE      clave de la base general; sin ella o con -, la de ISC_PASSWORD\n"
    "  COMPAÑÍA   código de la compañía local, p. ej. 001\n"
    "  RECIENTE   cualquier texto: enviar lo más reciente primero\n"
    "\n"
    "Opciones:\n"
    "  --operaciones N          eventos por cola en cada corrida (100)\n"
    "  --minutos M              minutos entre corridas, de 1 a 10080 (1)\n"
    "  --prefijo P              enviar solo documentos con este prefijo (o sin prefijo)\n"
    "  --no-reintentar-errores  no volver a intentar eventos que ya fallaron\n"
    "  --agencia NOMBRE         enviar solo documentos de prefijos de esa agencia (Todas: sin filtro)\n"
    "  --una-vez                una sola corrida; el código de salida dice cómo terminó\n"
    "  --estado                 pendientes, fallidos y antigüedad del evento pendiente más antiguo de cada cola; no escribe nada\n"
    "  --json                   con --estado o --conciliar: en JSON, para herramientas de monitoreo\n"
    "  --conciliar [DESTINO]    compara lo que la compañía tiene y envió con lo que tiene cada compañía asociada\n"
    "                           activa (o DESTINO), familia por familia; no escribe nada\n"
    "  --desde FECHA            con --conciliar: documentos desde esa fecha (AAAA-MM-DD o DD/MM/AAAA)\n"
    "  --hasta FECHA            con --conciliar: documentos hasta esa fecha\n"
    "  --csv                    con --conciliar: las diferencias en CSV, una por línea\n") +
    engine::ayuda::kOpciones +
    "\n"
    "Entorno:\n"
    "  ISC_USER                 usuario de la base general cuando USUARIO falta o es -\n"
    "  ISC_PASSWORD             clave de la base general cuando CLAVE falta o es -\n" +
    engine::ayuda::kEntorno + engine::ayuda::kRegistro +
    "\n"
    "Códigos de salida:\n"
    "  --una-vez                0 todo enviado o filtrado, 1 algún evento falló o algún servidor no respondió, 2 la corrida no pudo empezar o terminó por un error\n"
    "  --estado                 0 todas las colas leídas, 1 la cola de la primera compañía asociada no se pudo leer, 2 no se pudo leer la cola local\n"
    "  --conciliar              0 todo concuerda, 1 hay diferencias, 2 no se pudo hacer la comparación (o la de algún destino)\n"
    "  sin --una-vez            0 al terminar por SIGINT o SIGTERM, 2 si no pudo empezar\n"
    "\n"
    "Sin --una-vez, cuando una cola llenó su lote y avanzó, la corrida siguiente empieza enseguida; si no,\n"
    "espera los minutos indicados.\n"
    "\n"
    "Archivos:\n" +
    engine::ayuda::kArchivos +
    "\n"
    "Ejemplos:\n"
    "  replicador-cli srv1:/var/lib/erp SYSDBA clave 001 --una-vez\n"
    "  ISC_USER=SYSDBA ISC_PASSWORD=clave replicador-cli srv1:/var/lib/erp 001 --minutos 5\n"
    "  replicador-cli srv1:/var/lib/erp 001 --estado --json\n"
    "  replicador-cli srv1:/var/lib/erp 001 --conciliar 002 --desde 2026-01-01 --hasta 2026-01-31\n";

// What SIGINT and SIGTERM stop: the wait between runs, and the run in
// progress once its current event is done.
class Detencion {
public:
    // Called from the signals' thread. It sets the flag under the lock and forwards the stop to
    // the watched run, which ends after its current event. It then wakes any esperar(), so the
    // wait between runs ends at once instead of running out its interval.
    void pedir() {
        std::lock_guard<std::mutex> cerrojo(mutex_);
        pedida_ = true;
        if (corrida_) corrida_->solicitarDetencion();
        cambio_.notify_all();
    }
    // The run a request reaches from now on (nullptr: none, before it goes).
    void vigilar(engine::Corrida* corrida) {
        // Taken under the same lock as pedir(), so the signals' thread never calls
        // solicitarDetencion on a run that main is detaching.
        std::lock_guard<std::mutex> cerrojo(mutex_);
        corrida_ = corrida;
    }
    bool pedida() {
        std::lock_guard<std::mutex> cerrojo(mutex_);
        return pedida_;
    }
    // Waits `ms` milliseconds, or less when stopped; true when stopped.
    bool esperar(int ms) {
        // The predicate is checked before waiting, so a stop requested earlier answers true at
        // once. With ms 0 there is no wait at all: esperar(0) just reports whether a stop was
        // asked.
        std::unique_lock<std::mutex> cerrojo(mutex_);
        return cambio_.wait_for(cerrojo, std::chrono::milliseconds(ms), [this] { return pedida_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cambio_;
    bool pedida_ = false;
    // Not owned: main's Soltar guard resets it to nullptr before the Corrida it points to is
    // destroyed.
    engine::Corrida* corrida_ = nullptr;
};

// The signals' thread outlives main's locals.
Detencion gDetencion;

// Registry notices go to stderr once: the directory is read for every line.
class NotificadorTerminal : public engine::Notificador {
public:
    void avisar(const std::string& mensaje) override {
        // insert(...).second is false for a text already seen, so each distinct notice prints once
        // per process; vistos_ keeps every distinct text for the life of the process.
        if (vistos_.insert(mensaje).second) std::cerr << mensaje << "\n";
    }

private:
    std::set<std::string> vistos_;
};

// Turns a run's callbacks into terminal output. On a terminal, a bar is redrawn in place with \r.
// Elsewhere (a log, a pipe), each event gets a line of its own with its position. barra_ records
// whether the cursor sits at the end of a bar, so other output first ends that line.
class ObservadorTerminal : public engine::ObservadorCorrida {
public:
    explicit ObservadorTerminal(bool terminal) : terminal_(terminal) {}

    void leyenda(const std::string& texto) override {
        // Ends any bar first, or this text would overwrite the bar's line.
        terminarBarra();
        std::cout << engine::paraTerminal(texto) << std::endl;
    }
    void progreso(int maximo, int posicion) override {
        maximo_ = maximo;
        posicion_ = posicion;
        // Off a terminal, the numbers are only stored, for the "[posicion/maximo]" prefix that
        // eventoProcesado prints.
        if (terminal_ && maximo > 0) dibujar();
    }
    // Only stored: the text shows on the next bar draw, cut to 40 characters.
    void lineaEvento(const std::string& texto) override { linea_ = engine::paraTerminal(texto); }
    void eventoEnCurso(const std::string& destino, const std::string& texto) override {
        linea_ = engine::paraTerminal(destino.empty() ? texto : destino + " " + texto);
    }
    void ultimaReplicacion(const std::string& texto) override {
        std::cout << "Ultima actualización: " << engine::paraTerminal(texto) << std::endl;
    }
    void ultimoError(const std::string& texto) override {
        terminarBarra();
        std::cout << engine::paraTerminal(texto) << std::endl;
    }
    void cantidadOperaciones(const std::string& texto) override {
        std::cout << "Operaciones a enviar: " << texto << std::endl;
    }
    // Messages go to stderr, apart from the run's report on stdout.
    void mensaje(const std::string& texto) override {
        terminarBarra();
        std::cerr << engine::paraTerminal(texto) << std::endl;
    }
    void falloBitacora(const std::string& texto) override {
        terminarBarra();
        std::cerr << engine::kFalloBitacora << engine::paraTerminal(texto) << std::endl;
    }
    void eventoProcesado(const engine::Evento& e, engine::ResultadoEvento r) override {
        // On a terminal, only a failure gets a line of its own above the bar; every other result
        // just redraws the bar.
        if (terminal_) {
            if (r == engine::ResultadoEvento::Fallido) {
                terminarBarra();
                std::cout << "  falló " << engine::paraTerminal(engine::legible(e.compania) + " " + engine::lineaDeEvento(e))
                          << std::endl;
            }
            dibujar();
            return;
        }
        // Any result other than the three named prints as "omitido".
        const char* texto = r == engine::ResultadoEvento::Estampado ? "enviado"
                            : r == engine::ResultadoEvento::Fallido ? "falló"
                            : r == engine::ResultadoEvento::EnEspera ? "en espera"
                                                                     : "omitido";
        // From the event itself: with several destinations at once the line
        // last shown may be another queue's.
        std::cout << "  [" << posicion_ << "/" << maximo_ << "] "
                  << engine::paraTerminal(engine::legible(e.compania) + " " + engine::lineaDeEvento(e)) << " " << texto
                  << std::endl;
    }
    void corridaTerminada(const engine::ResumenCorrida& r) override {
        terminarBarra();
        // A run that never began still ends the bar but prints no totals.
        if (!r.iniciada) return;
        std::cout << "Enviados " << r.estampados << ", fallidos " << r.fallidos << ", omitidos " << r.omitidos
                  << ", en espera " << r.enEspera << ", servidores sin conexión " << r.conexionesFallidas << std::endl;
        // Events no run sends until the company gets an active server.
        if (!r.sinServidorActivo.empty()) {
            std::cout << "Sin servidor activo en REPLICA_COMPANIA, quedan pendientes:";
            // A comma goes before every entry but the first, and a count of 1 takes the singular:
            // counts 1 and 3 print "(1 evento)" and "(3 eventos)".
            for (size_t i = 0; i < r.sinServidorActivo.size(); ++i)
                std::cout << (i ? "," : "") << " " << engine::legible(r.sinServidorActivo[i].first) << " ("
                          << r.sinServidorActivo[i].second << (r.sinServidorActivo[i].second == 1 ? " evento)" : " eventos)");
            std::cout << std::endl;
        }
    }

private:
    void dibujar() {
        const int ancho = 30;
        // Integer division: 7 of 20 gives 7*30/20 = 10 '#' and 20 blanks. With maximo 0 the bar is
        // empty. The \033[K code clears what a longer earlier draw left on the line.
        int lleno = maximo_ > 0 ? posicion_ * ancho / maximo_ : 0;
        std::cout << "\r[" << std::string(lleno, '#') << std::string(ancho - lleno, ' ') << "] " << posicion_ << "/"
                  << maximo_ << " " << linea_.substr(0, 40) << "\033[K" << std::flush;
        barra_ = true;
    }
    void terminarBarra() {
        if (barra_) std::cout << std::endl;
        barra_ = false;
    }

    bool terminal_;
    bool barra_ = false;
    int maximo_ = 0, posicion_ = 0;
    std::string linea_;
};

// The parsed command line. The optionals tell an option not given from one given with an empty
// value. paralelo, codificacion and esperaConexion keep their raw text until leerOpciones
// validates them.
struct Opciones {
    std::vector<std::string> posicionales;
    engine::AjustesCorrida ajustes;
    bool unaVez = false;
    bool estado = false;
    bool json = false;
    std::optional<std::string> conciliar;  // the destination, or empty for every active partner
    std::optional<std::string> desde, hasta;
    bool csv = false;
    std::optional<std::string> codificacion;
    std::optional<std::string> paralelo;
    std::optional<std::string> esperaConexion;
};

// USUARIO or CLAVE given as "-" (or both left out) come from the
// environment, as Firebird's own tools take them: no password needs to be
// an argument, which every user of the machine can read.
std::string deArgumentoOEntorno(const std::string& argumento, const char* variable) {
    // Any argument other than "-" is used as it stands, even an empty one; an unset variable gives
    // the empty string.
    if (argumento != "-") return argumento;
    const char* valor = std::getenv(variable);
    return valor ? valor : "";
}

// One pass over argv: options take their value from the next argument, and everything else is
// positional. Then the combinations, dates, minutes, parallelism, batch size, encoding and
// connection wait are checked, in that order. The first problem sets `error` and answers false.
bool leerOpciones(int argc, char** argv, Opciones& o, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the value even when it starts with "--" (as in "--prefijo
        // --json"); it fails only at the end of argv.
        auto valor = [&](std::string& destino) {
            if (i + 1 >= argc) {
                error = "Falta el valor de " + a;
                return false;
            }
            destino = argv[++i];
            return true;
        };
        if (a == "--operaciones") {
            if (!valor(o.ajustes.operaciones)) return false;
        } else if (a == "--minutos") {
            if (!valor(o.ajustes.minutos)) return false;
        } else if (a == "--prefijo") {
            if (!valor(o.ajustes.prefijo)) return false;
        } else if (a == "--agencia") {
            if (!valor(o.ajustes.agencia)) return false;
        } else if (a == "--paralelo") {
            if (!valor(o.paralelo.emplace())) return false;
        } else if (a == "--codificacion") {
            if (!valor(o.codificacion.emplace())) return false;
        } else if (a == "--espera-conexion") {
            if (!valor(o.esperaConexion.emplace())) return false;
        } else if (a == "--no-reintentar-errores") {
            o.ajustes.noReintentarErrores = true;
        } else if (a == "--una-vez") {
            o.unaVez = true;
        } else if (a == "--estado") {
            o.estado = true;
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--conciliar") {
            o.conciliar.emplace();
            // DESTINO, when the next argument is no option.
            if (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) o.conciliar = argv[++i];
        } else if (a == "--desde") {
            if (!valor(o.desde.emplace())) return false;
        } else if (a == "--hasta") {
            if (!valor(o.hasta.emplace())) return false;
        } else if (a == "--csv") {
            o.csv = true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            error = "Opción desconocida: " + a;
            return false;
        } else {
            o.posicionales.push_back(a);
        }
    }
    // Two positionals mean SERVIDOR COMPAÑÍA. Inserting "-" for USUARIO and CLAVE sends both to
    // the environment: {srv, 001} becomes {srv, -, -, 001}.
    if (o.posicionales.size() == 2) o.posicionales.insert(o.posicionales.begin() + 1, {"-", "-"});
    // Only 4 or 5 positionals are accepted (after the insertion above), and the company may not be
    // empty.
    if (o.posicionales.size() < 4 || o.posicionales.size() > 5 || o.posicionales[3].empty()) {
        error = "Faltan argumentos: SERVIDOR USUARIO CLAVE COMPAÑÍA";
        return false;
    }
    if (o.json && !o.estado && !o.conciliar) {
        error = "--json va con --estado o con --conciliar";
        return false;
    }
    if ((o.csv || o.desde || o.hasta) && !o.conciliar) {
        error = "--csv, --desde y --hasta van con --conciliar";
        return false;
    }
    if (o.csv && o.json) {
        error = "--json o --csv, no los dos";
        return false;
    }
    // Both dates go through the same parser mostrarConciliacion uses later, so that later read
    // cannot fail.
    for (const std::optional<std::string>* f : {&o.desde, &o.hasta}) {
        if (*f && !engine::leerFechaBloqueo(**f)) {
            error = "Fecha no reconocida: " + **f + " (AAAA-MM-DD o DD/MM/AAAA)";
            return false;
        }
    }
    // main later dereferences minutosEntreCorridas(o.ajustes.minutos) without a check, relying on
    // this one.
    if (!engine::minutosEntreCorridas(o.ajustes.minutos)) {
        error = engine::kMensajeMinutos;
        return false;
    }
    // --paralelo wins over REPLICADOR_PARALELO; an empty variable counts as unset.
    const char* paraleloEntorno = std::getenv("REPLICADOR_PARALELO");
    if (o.paralelo || (paraleloEntorno && *paraleloEntorno)) {
        std::optional<int> n = engine::destinosALaVez(o.paralelo ? *o.paralelo : paraleloEntorno);
        if (!n) {
            error = engine::kMensajeParalelo;
            return false;
        }
        o.ajustes.paralelo = *n;
    }
    // Refused here, not by every run of a service at every interval.
    if (!engine::cola::cantidadValida(o.ajustes.operaciones)) {
        error = engine::cola::kMensajeCantidad;
        return false;
    }
    // A nullptr means the option was not given; an answer that holds a text is the error to show.
    if (std::optional<std::string> e = engine::fijarCodificacionDe(o.codificacion ? &*o.codificacion : nullptr)) {
        error = *e;
        return false;
    }
    if (std::optional<std::string> e = engine::fijarEsperaConexionDe(o.esperaConexion ? &*o.esperaConexion : nullptr)) {
        error = *e;
        return false;
    }
    // The environment is read only after every check has passed.
    o.posicionales[1] = deArgumentoOEntorno(o.posicionales[1], "ISC_USER");
    o.posicionales[2] = deArgumentoOEntorno(o.posicionales[2], "ISC_PASSWORD");
    // Any non-empty fifth argument turns on most-recent-first, whatever its text.
    o.ajustes.recientePrimero = o.posicionales.size() == 5 && !o.posicionales[4].empty();
    o.ajustes.companiaLocal = o.posicionales[3];
    return true;
}

// An error as the operator reads it, on one line: a database's text in it
// (a peer's exception, a queue value) must not forge lines or reach the
// terminal raw.
std::string paraLeer(const std::string& error) {
    // The user's message is taken first, then folded onto one line, then made fit for the
    // terminal.
    return engine::paraTerminal(engine::enUnaLinea(engine::mensajeParaUsuario(error)));
}

// A read-only report (--estado, --conciliar) on stdout: nothing is written
// anywhere else, not even a log line for an error. `hacer` answers the exit
// code; 2 when the report could not start.
int informe(engine::Sesion& sesion, const Opciones& o, const std::function<int(engine::Sesion&)>& hacer) {
    // Connects, sets the login, chooses the company, then calls `hacer`. A database or standard
    // exception thrown anywhere in that chain, `hacer` included, is printed on stderr, and the
    // report answers 2.
    const auto& p = o.posicionales;
    try {
        sesion.conectarGeneral(p[0], p[1], p[2]);
        sesion.fijarIngreso(p[0], p[1], p[2]);
        sesion.elegirCompania(p[3]);
        return hacer(sesion);
    } catch (const db::ErrorBaseDatos& e) {
        std::cerr << paraLeer(e.mensaje()) << "\n";
    } catch (const std::exception& e) {
        std::cerr << paraLeer(e.what()) << "\n";
    }
    return 2;
}

int mostrarEstado(engine::Sesion& sesion, const Opciones& o) {
    return informe(sesion, o, [&](engine::Sesion& s) {
        // Exit 0 only when every queue could be read (completo()), 1 otherwise.
        const engine::EstadoReplicacion e = engine::leerEstado(s.DbCia, s.DBEnvio, o.posicionales[3]);
        std::cout << (o.json ? engine::jsonEstado(e) : engine::tablaEstado(e)) << std::flush;
        return e.completo() ? 0 : 1;
    });
}

int mostrarConciliacion(engine::Sesion& sesion, const Opciones& o) {
    return informe(sesion, o, [&](engine::Sesion& s) {
        engine::OpcionesConciliacion opciones;
        if (o.desde) opciones.desde = engine::leerFechaBloqueo(*o.desde);
        if (o.hasta) opciones.hasta = engine::leerFechaBloqueo(*o.hasta);
        // An empty *o.conciliar asks for every active partner; the dates were validated in
        // leerOpciones.
        const engine::Conciliacion c = engine::conciliar(handlers::familiasConciliacion(), s.DbCia, s.DBEnvio,
                                                         o.posicionales[3], *o.conciliar, opciones);
        if (o.csv) {
            // The CSV holds the differences only: what could not be compared goes to stderr.
            std::cout << engine::csvConciliacion(c) << std::flush;
            if (!c.error.empty()) std::cerr << paraLeer(c.error) << "\n";
            for (const engine::ConciliacionDestino& d : c.destinos)
                if (!d.error.empty())
                    std::cerr << engine::paraTerminal(engine::legible(d.destino)) << ": " << paraLeer(d.error) << "\n";
        } else {
            std::cout << (o.json ? engine::jsonConciliacion(c) : engine::tablaConciliacion(c)) << std::flush;
        }
        return c.codigoSalida();
    });
}

}  // namespace

// Order matters here. Help and version are looked for first, so they win over any other argument,
// even an invalid one. Reports return before the signals are touched. Only the agent blocks them,
// starts the watcher, connects, builds the run, then loops.
int main(int argc, char** argv) {
    // Takes the locale from the environment.
    std::setlocale(LC_ALL, "");
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ayuda" || a == "-h" || a == "--help") {
            std::cout << kAyuda;
            return 0;
        }
        if (a == "--version") {
            std::cout << "replicador-cli " << REPLICADOR_VERSION << "\n";
            return 0;
        }
    }
    Opciones o;
    std::string error;
    if (!leerOpciones(argc, argv, o, error)) {
        std::cerr << error << "\n\n" << kAyuda;
        return 2;
    }
    engine::Sesion sesion;
    // The reports return before the signals are blocked, so SIGINT and SIGTERM keep their default
    // action during them.
    if (o.estado) return mostrarEstado(sesion, o);
    if (o.conciliar) return mostrarConciliacion(sesion, o);
    // Before the first connection starts the engine's threads.
    engine::bloquearSenalesDeCierre();
    // The callback runs on the watcher's thread, which is why gDetencion is global and not a local
    // of main.
    engine::esperarSenalesDeCierre([] { gDetencion.pedir(); });

    NotificadorTerminal notificador;
    // The directory is asked for on every use; the notifier keeps its notices from repeating.
    auto directorio = [&notificador] { return engine::diraplicacion(&notificador); };
    // The one place where an error is shown: stderr and ERRORES.TXT.
    auto informar = [&](const std::string& mensaje) {
        std::cerr << paraLeer(mensaje) << "\n";
        // A failure to write ERRORES.TXT only reaches stderr; it never leaves the lambda.
        try {
            engine::registrarError(directorio(), sesion.ingreso().usuario, mensaje);
        } catch (const std::exception& e) {
            std::cerr << engine::paraTerminal(e.what()) << "\n";
        }
    };

    const auto& p = o.posicionales;
    // Kept as typed, so each reconnection converts the agency from the original text, not from an
    // earlier conversion.
    const std::string agenciaPedida = o.ajustes.agencia;
    // Only db::ErrorBaseDatos is caught; any other exception leaves main.
    auto iniciarSesion = [&]() {
        try {
            sesion.conectarGeneral(p[0], p[1], p[2]);
            sesion.fijarIngreso(p[0], p[1], p[2]);
            // The agency as the database spells it, whatever encoding it has.
            o.ajustes.agencia = engine::textoDeBase(agenciaPedida, sesion.elegirCompania(p[3]));
            return true;
        } catch (const db::ErrorBaseDatos& e) {
            informar(e.mensaje());
            return false;
        }
    };
    // A service started before its database server tries again at every
    // interval instead of dying; one run reports and ends.
    bool sesionLista = iniciarSesion();
    // With --una-vez, a failed connection ends with 2; otherwise the loop retries after each
    // interval.
    if (!sesionLista && o.unaVez) return 2;

    ObservadorTerminal observador(isatty(STDOUT_FILENO));
    // The run holds the session's DbCia and DBEnvio and is built even when the session is not
    // ready yet.
    engine::Corrida corrida(sesion.DbCia, sesion.DBEnvio, handlers::catalogoCompleto(), observador, directorio);
    gDetencion.vigilar(&corrida);
    // Declared after `corrida`, so it is destroyed first: every return below clears the watched
    // pointer before the Corrida goes.
    struct Soltar {
        ~Soltar() { gDetencion.vigilar(nullptr); }
    } soltar;
    // A signal that came before vigilar() only set the flag and reached no run, so it is checked
    // here.
    if (gDetencion.pedida()) return 0;  // stopped while connecting

    for (;;) {
        engine::ResumenCorrida r;
        // Example: --minutos 5 gives 300000 ms. Without a session, r keeps its defaults apart from
        // this interval.
        r.intervaloMs = *engine::minutosEntreCorridas(o.ajustes.minutos) * 60000;
        if (sesionLista) {
            // The user is taken from the session again at every run.
            o.ajustes.usuario = sesion.ingreso().usuario;
            r = corrida.ejecutar(o.ajustes);
            if (r.terminoConError && !r.silencioso) informar(r.error);
        }
        if (o.unaVez) {
            if (!r.iniciada || r.terminoConError) return 2;
            // A run that ended normally with one failed event, one unreachable server or a log
            // failure answers 1.
            return (r.fallidos > 0 || r.conexionesFallidas > 0 || !r.falloBitacora.empty()) ? 1 : 0;
        }
        // A queue that filled its batch and moved on has more waiting: the
        // next run starts at once rather than after the interval.
        if (gDetencion.esperar(r.lotesLlenos && !r.terminoConError ? 0 : r.intervaloMs)) return 0;
        // A session that failed is tried again only after the wait.
        if (!sesionLista) sesionLista = iniciarSesion();
    }
}
