// replicador-cli as a scheduler or a service manager runs it: arguments,
// the environment, logs, exit codes, and the state of the queues.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "apoyo/agente_prueba.h"
#include "apoyo/replicacion_prueba.h"
#include "engine/ajustes.h"
#include "engine/bitacora.h"
#include "engine/estado_colas.h"
#include "engine/evento.h"
#include "schema/esquema.h"

namespace {

using db::Valor;

class LineaDeComandos : public pruebas::Replicacion {
protected:
    void SetUp() override {
        Replicacion::SetUp();
        // When the base fixture has skipped the test, returning here keeps the agent from being
        // prepared for a run that will not happen.
        if (IsSkipped()) return;
        // The agent reads this path through REPLICADOR_REGISTRO; the log test overwrites the file
        // it names to send the log folder elsewhere.
        registro = prepararAgente();
    }

    // Runs the agent with every database closed here, with `entorno`
    // (assignments) before it; answers its exit code.
    int ejecutar(const std::string& argumentos, std::string* salidaError = nullptr, std::string* salida = nullptr,
                 const std::string& entorno = "") {
        // The test's connections are let go before the child process opens the same databases;
        // tests call cia() again after a run.
        soltarBases();
        // Both streams go to fixed files in the test folder, truncated by each run, so a caller
        // only ever reads the output of its own call.
        const std::string errores = carpeta.ruta() + "/stderr.txt", normal = carpeta.ruta() + "/stdout.txt";
        // The shell sees `entorno` before the program name, so its assignments become the child's
        // environment only. `argumentos` is pasted unquoted, so callers quote paths themselves, as
        // base() does. stdin comes from /dev/null so the agent can never wait on input.
        std::string orden = "REPLICADOR_REGISTRO='" + registro + "' " + entorno + " '" + REPLICADOR_CLI + "' " +
                            argumentos + " >'" + normal + "' 2>'" + errores + "' </dev/null";
        // std::system runs the line through /bin/sh and answers a wait status, not the exit code
        // itself.
        int estado = std::system(orden.c_str());
        if (salidaError) *salidaError = leer(errores);
        if (salida) *salida = leer(normal);
        // A run ended by a signal gives -1, which matches none of the codes 0, 1 or 2 the tests
        // expect.
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    }

    // Reads the whole file as bytes; a file that could not be opened yields an empty string rather
    // than an error.
    static std::string leer(const std::string& ruta) {
        std::ifstream in(ruta, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The four leading arguments every run needs: the quoted location, the user, the password and
    // the company 001; tests append options to it.
    std::string base() const {
        return "'" + ubicacion() + "' " + pruebas::usuarioPruebas() + " " + pruebas::clavePruebas() + " 001";
    }

    // Set once per test by SetUp and handed to every child through REPLICADOR_REGISTRO.
    std::string registro;
};

// Exit codes as a scheduler reads them: 0 when everything went, 1 when an event was refused or a
// peer could not be reached.
TEST_F(LineaDeComandos, CodigoDeSalidaDiceComoTerminoLaCorrida) {
    // A type 11 event for 002 pointing at a fresh inventory document, so the first run has exactly
    // one thing to send.
    int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000001", {{"A", "1"}});
    int64_t enviado = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", "000001", "", "C", "", 1});
    EXPECT_EQ(ejecutar(base() + " --una-vez"), 0);
    EXPECT_FALSE(pendiente(cia("001"), enviado));
    EXPECT_EQ(lineasArchivo("ENVIO.TXT").size(), 1u);

    // A line the peer refuses: exit 1, the event stays pending with the reason.
    cia("002").ejecutar("ALTER TABLE ENTRADAS_DETALLE ADD CONSTRAINT CK_CANT CHECK (ENDE_CANT > 0)");
    // A quantity of 0 breaks the CHECK constraint that 002 has just been given, so this line is
    // refused on arrival.
    int64_t doc2 = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000002", {{"A", "0"}});
    int64_t fallido = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc2), "EN", "000002", "", "C", "", 2});
    // Only the refused event is in play here, since the first one was stamped by the run above.
    EXPECT_EQ(ejecutar(base() + " --una-vez"), 1);
    EXPECT_TRUE(pendiente(cia("001"), fallido));
    // The constraint name must survive into the event's stored error, which is how a maintainer
    // sees why it stays pending.
    EXPECT_NE(errorDeEvento(cia("001"), fallido).find("CK_CANT"), std::string::npos);
    // Skipped by the prefix filter only: nothing failed.
    EXPECT_EQ(ejecutar(base() + " --una-vez --prefijo XX"), 0);
    // Also 0 with --no-reintentar-errores, although the refused event from above is still pending.
    EXPECT_EQ(ejecutar(base() + " --una-vez --no-reintentar-errores"), 0);

    // A peer that does not answer is a 1 as well.
    cia("001").ejecutar("update REPLICA_COMPANIA set RPCO_SERVIDOR = " + db::quoted(ubicacion() + "/nada"));
    // The location now ends in a folder with no databases, so connecting fails; this is the only
    // run that should write errorenvio.txt.
    EXPECT_EQ(ejecutar(base() + " --una-vez --no-reintentar-errores"), 1);
    // Two lines in all after every run above: the refused line did not go to this file, only the
    // two failed connections did.
    EXPECT_EQ(lineasArchivo("errorenvio.txt").size(), 2u) << "fase A y fase B";
}

// A service whose queue filled its batch and moved on runs again at once,
// not after its interval (ten minutes here), until no batch is full.
TEST_F(LineaDeComandos, ServicioConUnLoteLlenoCorreOtraVezEnSeguida) {
    // Six documents, each with its own event for 002, with the last field rising with i.
    for (int i = 1; i <= 6; ++i) {
        const std::string numero = "00000" + std::to_string(i);
        const int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", numero, {{"A-1", "1"}});
        esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", numero, "", "C", "", i});
    }
    // The long-lived agent below holds its connections for the whole test, so the test's own are
    // let go first.
    soltarBases();
    // Service mode with batches of two: six events make three full batches. The 60-second wait
    // below is far under the 10-minute interval, so six lines can only appear if each full batch
    // starts the next run at once.
    pruebas::Agente servicio(REPLICADOR_CLI,
                             {ubicacion(), pruebas::usuarioPruebas(), pruebas::clavePruebas(), "001", "--operaciones",
                              "2", "--minutos", "10"},
                             registro);
    // ENVIO.TXT gains one line per sent event, so six lines mean all three batches ran.
    EXPECT_TRUE(pruebas::esperarSegundos([&] { return lineasArchivo(engine::kArchivoEnvio).size() >= 6; }, 60))
        << "three batches of two, one after the other";
    // SIGTERM is how a service manager stops it; the expected exit is 0, not a signal death.
    servicio.senal(SIGTERM);
    EXPECT_EQ(servicio.esperar(), 0);
    // RPEV_FECREP is the stamp a sent event gets, so a count of 0 means nothing was left behind.
    EXPECT_EQ(pruebas::entero(cia("001"), "select count(*) from REPLICA_EVENTOS where RPEV_FECREP is null"), 0);
}

TEST_F(LineaDeComandos, TextosDeLaColaNoFalseanLineasNiLleganCrudosALaTerminal) {
    // Under systemd every line of stdout is an entry of the journal: a line
    // end in a queue value would forge one, an escape sequence would reach
    // whoever reads it on a terminal.
    esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "\x1b[2J", "1\r\n", "\n  [9/9] 0,C,F\xC2\x9B", "C", "", 1});
    // And a peer whose location holds a line end and a colour.
    cia("001").ejecutar("INSERT INTO REPLICA_COMPANIA (RPCO_COD, RPCO_SERVIDOR, RPCO_ACTIVA) VALUES ('003', " +
                        db::quoted(ubicacion() + "/nada\n\x1b[31m") + ", 'S')");
    // The event for 003 makes the run try that peer, so its location, with the line end and
    // colour, reaches both the output and the failure log.
    esquema::encolarEvento(cia("001"), {"003", 0, Valor::entero(0), "", "2", "", "C", "", 2});
    std::string salida, error;
    // 1 because 003 cannot be reached; the 002 event still goes through.
    EXPECT_EQ(ejecutar(base() + " --una-vez", &error, &salida), 1);
    for (const std::string* texto : {&salida, &error}) {
        EXPECT_EQ(texto->find('\x1b'), std::string::npos) << *texto;
        EXPECT_EQ(texto->find('\r'), std::string::npos) << *texto;
        EXPECT_EQ(texto->find("\xC2\x9B"), std::string::npos) << *texto;
    }
    // Left raw, the line end before "  [9/9]" would turn queue text into what looks like a
    // separate progress line.
    EXPECT_EQ(salida.find("\n  [9/9]"), std::string::npos) << salida;
    EXPECT_NE(salida.find("0,C,\\x1B[2J1\\x0D\\x0A,\\x0A  [9/9] 0,C,F\\u009B enviado"), std::string::npos) << salida;
    // The peer's database path is its location plus "/datos/003/valdrex.fdb", escaped the same way
    // as queue texts.
    EXPECT_NE(salida.find("/nada\\x0A\\x1B[31m/datos/003/valdrex.fdb"), std::string::npos) << salida;
    // Only the 002 event was sent; the 003 one stays pending.
    EXPECT_EQ(lineasArchivo("ENVIO.TXT").size(), 1u);
    // Every failure line for the unreachable peer must name its database path, so an operator can
    // tell which one failed.
    const auto fallos = lineasArchivo("errorenvio.txt");
    EXPECT_FALSE(fallos.empty());
    for (const std::string& l : fallos) EXPECT_NE(l.find("/datos/003/valdrex.fdb"), std::string::npos) << l;
}

TEST_F(LineaDeComandos, BitacoraQueNoSeEscribeSeDiceYNoDetieneNada) {
    int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000001", {{"A", "1"}});
    int64_t ev = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", "000001", "", "C", "", 1});
    // The file behind REPLICADOR_REGISTRO now points the log folder at a path that does not exist,
    // so the log cannot be created.
    std::ofstream(registro) << "[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017]\nDirectorio=" << carpeta.ruta()
                            << "/no-existe\n";
    std::string error;
    // The unwritable log alone turns the run into a 1, while the next check shows the event was
    // still sent.
    EXPECT_EQ(ejecutar(base() + " --una-vez", &error), 1);
    EXPECT_NE(error.find("No se pudo escribir la bitácora: "), std::string::npos) << error;
    // The log failure stops nothing: the event is stamped as sent.
    EXPECT_FALSE(pendiente(cia("001"), ev));
}

// Each case must exit 2, the code for a run that cannot start or stops on an error, and name its
// reason on stderr.
TEST_F(LineaDeComandos, NoPuedeEmpezarOTerminaPorUnError) {
    struct Caso {
        const char* nombre;
        std::string argumentos;
        const char* mensaje;
    };
    const Caso casos[] = {
        {"compañía sin base", "'" + ubicacion() + "' SYSDBA " + pruebas::clavePruebas() + " 009 --una-vez", "No se encontró el archivo o la ruta "},
        {"faltan argumentos", "'" + ubicacion() + "' SYSDBA x --una-vez", "Faltan argumentos"},
        {"opción desconocida", base() + " --una-vez --rapido", "Opción desconocida: --rapido"},
        // Refused before anything runs: "select first -1" fails every run.
        {"cantidad inválida", base() + " --una-vez --operaciones diez", engine::cola::kMensajeCantidad},
        {"cantidad negativa", base() + " --una-vez --operaciones -1", engine::cola::kMensajeCantidad},
        {"cantidad con signo", base() + " --una-vez --operaciones +5", engine::cola::kMensajeCantidad},
        {"agencia que no existe", base() + " --una-vez --agencia Ninguna",
         "Se presento el siguiente error: No existe la agencia Ninguna"},
        // 0 would run back to back, 35792 would overflow the interval.
        {"cero minutos", base() + " --una-vez --minutos 0", engine::kMensajeMinutos},
        {"minutos de más", base() + " --una-vez --minutos 35792", engine::kMensajeMinutos},
        {"minutos con signo", base() + " --una-vez --minutos +5", engine::kMensajeMinutos},
        {"espera de conexión nula", base() + " --una-vez --espera-conexion 0", "La espera de conexión debe ser"},
        {"espera de conexión en el entorno", base() + " --una-vez", "La espera de conexión debe ser"},
    };
    // One pending event for 002 stays queued through all the cases below.
    esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 1});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::string error;
        // The only case whose bad value comes from REPLICADOR_ESPERA_CONEXION rather than the
        // arguments; it is picked out by its name.
        const bool enEntorno = std::string(c.nombre) == "espera de conexión en el entorno";
        // The environment string is empty for every other case, so the child inherits only what
        // the shell line adds.
        EXPECT_EQ(ejecutar(c.argumentos, &error, nullptr, enEntorno ? "REPLICADOR_ESPERA_CONEXION=una" : ""), 2);
        EXPECT_NE(error.find(c.mensaje), std::string::npos) << error;
    }
    // Only two of the cases reach ERRORES.TXT; the rest end before any log line is written.
    auto errores = lineasArchivo("ERRORES.TXT");
    ASSERT_EQ(errores.size(), 2u) << "los errores de conexión y de la corrida quedan en la bitácora";
    // The log line carries the user between commas.
    EXPECT_NE(errores[1].find(",SYSDBA,"), std::string::npos) << errores[1];

    // --ayuda alone, with no location, user or company, still exits 0.
    std::string ayuda;
    EXPECT_EQ(ejecutar("--ayuda", &ayuda), 0);
}

// --- Peers that cannot be reached -------------------------------------------------

// The peer 002 of both phases, reached as `servidor`: the log line and the
// last-error text say why, the summary counts the peer once, and --estado
// says the same reason.
TEST_F(LineaDeComandos, ServidorInalcanzableDiceElMotivoYCuentaUnaVez) {
    // One unreachable-peer setup: the location written for 002, the reason expected in messages,
    // and whether the stored replication password is wrong.
    struct Caso {
        const char* nombre;
        std::string servidor;  // RPCO_SERVIDOR of 002 in 001
        std::string motivo;
        bool claveErrada = false;  // the replication password of 001 is wrong
    };
    // "host:path" for an unknown host name, "host/port:path" with port 1 where nothing listens,
    // and an existing server with a missing folder.
    std::vector<Caso> casos = {
        {"equipo desconocido", "srv9zz:/erp", "no se encontró el equipo srv9zz"},
        {"puerto sin servidor", "127.0.0.1/1:/erp", "el equipo 127.0.0.1 no aceptó la conexión"},
        {"archivo inexistente", pruebas::prefijoServidor() + carpeta.ruta() + "/nada",
         "no se encontró el archivo " + carpeta.ruta() + "/nada/datos/002/valdrex.fdb"},
    };
    // The embedded engine checks no password.
    if (pruebas::modoServidor()) casos.push_back({"clave rechazada", ubicacion(), "el servidor rechazó el usuario o la clave", true});
    // A single event for 002 makes each run try both phases against the peer.
    esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "1", "", "C", "", 1});
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case rewrites 002's location in 001, so no case depends on the one before it.
        cia("001").ejecutar("update REPLICA_COMPANIA set RPCO_SERVIDOR = " + db::quoted(c.servidor));
        // The password is set back to the right one in every case but the last, so a wrong
        // password never leaks into another case.
        cia("001").ejecutar(std::string("update CONFIGURACION set CONF_VALOR = ") +
                            (c.claveErrada ? "'otra'" : db::quoted(pruebas::clavePruebas())) +
                            " where CONF_PROPIEDAD = 'CLAVE DE USUARIO PARA REPLICACION DE ARTICULOS'");
        // errorenvio.txt is removed so each case counts only its own two lines.
        std::remove((directorio() + "/" + engine::kArchivoErrorEnvio).c_str());
        std::string salida, error;
        EXPECT_EQ(ejecutar(base() + " --una-vez", &error, &salida), 1) << error;
        // The database name as messages show it for this location and company 002.
        const std::string nombreBase = engine::nombreBasePar(c.servidor, "002");
        const auto lineas = lineasArchivo(engine::kArchivoErrorEnvio);
        ASSERT_EQ(lineas.size(), 2u) << "fase A y fase B";
        for (const std::string& l : lineas) {
            const std::string texto = "No se pudo conectar con el servidor " + nombreBase + ": " + c.motivo;
            // Skips the first two comma-separated fields and compares what follows with the
            // message; for "x,y,No se pudo..." the comparison starts at "No se pudo".
            EXPECT_EQ(l.substr(l.find(",", l.find(",") + 1) + 1, texto.size()), texto) << l;
        }
        // The summary repeats the reason after a colon, so an operator sees it without opening the
        // log.
        EXPECT_NE(salida.find(": " + c.motivo), std::string::npos) << "the last-error text: " << salida;
        // Both phases fail against the same peer, yet it is counted once.
        EXPECT_NE(salida.find("servidores sin conexión 1\n"), std::string::npos) << "one peer, once: " << salida;

        std::string tabla;
        // --estado also answers 1 when a partner's queue cannot be read.
        EXPECT_EQ(ejecutar(base() + " --estado", &error, &tabla), 1) << error;
        // The row for the partner's queue replaces its counts with the reason.
        EXPECT_NE(tabla.find("\n002   001      sin conexión: " + c.motivo), std::string::npos) << tabla;
    }
}

// A listener on a free loopback port that takes every connection and says
// nothing, as a hung server or a wrong service does.
class ServidorMudo {
public:
    // The port is left 0 by the value-initialised address, so the kernel picks a free one and
    // getsockname reads it back. On any failure the constructor returns with puerto() still 0,
    // which the test asserts against.
    ServidorMudo() {
        escucha_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in direccion{};
        direccion.sin_family = AF_INET;
        direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t largo = sizeof direccion;
        if (escucha_ < 0 || bind(escucha_, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0 ||
            listen(escucha_, 8) != 0 || getsockname(escucha_, reinterpret_cast<sockaddr*>(&direccion), &largo) != 0)
            return;
        puerto_ = ntohs(direccion.sin_port);
        // poll waits at most 100 ms, so the loop sees fin_ soon after the destructor sets it
        // instead of blocking forever in accept.
        hilo_ = std::thread([this] {
            while (!fin_) {
                pollfd p{escucha_, POLLIN, 0};
                // Accepted sockets are kept open and never read, so a client stays connected and
                // waits for an answer that never comes.
                if (poll(&p, 1, 100) > 0) tomadas_.push_back(accept(escucha_, nullptr, nullptr));
            }
        });
    }
    // The thread is joined before any descriptor is closed, because until then it is still pushing
    // to tomadas_ and polling escucha_.
    ~ServidorMudo() {
        fin_ = true;
        if (hilo_.joinable()) hilo_.join();
        for (int t : tomadas_) close(t);
        if (escucha_ >= 0) close(escucha_);
    }
    int puerto() const { return puerto_; }

private:
    // escucha_ stays -1 when socket() fails, so the destructor closes it only if it was opened.
    int escucha_ = -1, puerto_ = 0;
    // Atomic because the destructor writes it from the test thread while the listener thread reads
    // it.
    std::atomic<bool> fin_{false};
    // Written only by the listener thread until the join, then closed by the destructor.
    std::vector<int> tomadas_;
    std::thread hilo_;
};

// A peer that takes the connection and never answers holds a run only as
// long as the connection time allows (the client's own default is minutes).
TEST_F(LineaDeComandos, ServidorQueNoRespondeSoloDetieneLaEsperaDeConexion) {
    // Declared first in the test so it is destroyed last, after every run below has finished with
    // it.
    ServidorMudo mudo;
    ASSERT_GT(mudo.puerto(), 0);
    // "host/port:path" points 002 at the silent listener on loopback.
    cia("001").ejecutar("update REPLICA_COMPANIA set RPCO_SERVIDOR = '127.0.0.1/" + std::to_string(mudo.puerto()) + ":/erp'");
    int64_t evento = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "1", "", "C", "", 1});
    struct Caso {
        const char* nombre;
        std::string opcion, entorno;
    };
    // The same two-second limit given once as an option and once through the environment; both
    // must take effect.
    const Caso casos[] = {
        {"opción", " --espera-conexion 2", ""},
        {"entorno", "", "REPLICADOR_ESPERA_CONEXION=2"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case counts only its own two lines.
        std::remove((directorio() + "/" + engine::kArchivoErrorEnvio).c_str());
        const auto inicio = std::chrono::steady_clock::now();
        std::string error;
        EXPECT_EQ(ejecutar(base() + " --una-vez" + c.opcion, &error, nullptr, c.entorno), 1) << error;
        const auto segundos =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - inicio).count();
        // Each phase waits up to two seconds, so a run stays well under 30 s.
        EXPECT_LT(segundos, 30) << "two tries of 2 s each, not the client's minutes";
        const auto lineas = lineasArchivo(engine::kArchivoErrorEnvio);
        // One line per phase.
        EXPECT_EQ(lineas.size(), 2u);
        for (const std::string& l : lineas) EXPECT_NE(l.find(": el servidor no respondió a la conexión"), std::string::npos) << l;
    }
    // A connection that timed out does not drop or stamp the event.
    EXPECT_TRUE(pendiente(cia("001"), evento));
}

// Events for companies without an active server are named and counted, in
// the summary of a run and in --estado; they are not failures.
TEST_F(LineaDeComandos, EventosSinServidorActivoSeCuentanYSeNombran) {
    // 004 exists as a replication company but is inactive ('N').
    cia("001").ejecutar("INSERT INTO REPLICA_COMPANIA (RPCO_COD, RPCO_SERVIDOR, RPCO_ACTIVA) VALUES ('004', " +
                        db::quoted(ubicacion()) + ", 'N')");
    // 005 has no row in REPLICA_COMPANIA at all; its three events are named in the summary as
    // well.
    for (int i = 1; i <= 3; ++i) esquema::encolarEvento(cia("001"), {"005", 0, Valor::entero(0), "", "", "", "C", "", i});
    esquema::encolarEvento(cia("001"), {"004", 0, Valor::entero(0), "", "", "", "C", "", 4});
    // With this event 005 has four queued events, yet the summary and --estado both count 3.
    esquema::encolarEvento(cia("001"), {"005", 236, Valor::entero(0), "", "", "", "C", "", 5});  // never uploaded
    std::string salida, error;
    EXPECT_EQ(ejecutar(base() + " --una-vez", &error, &salida), 0) << error;
    // Events with no active server are neither sent, failed nor skipped, and they leave the exit
    // code at 0.
    EXPECT_NE(salida.find("Enviados 0, fallidos 0, omitidos 0, en espera 0, servidores sin conexión 0\n"
                          "Sin servidor activo en REPLICA_COMPANIA, quedan pendientes: 004 (1 evento), 005 (3 eventos)\n"),
              std::string::npos)
        << salida;

    std::string tabla, json;
    // --estado lists the same destinations, with the same counts as the summary.
    EXPECT_EQ(ejecutar(base() + " --estado", &error, &tabla), 0) << error;
    struct Fila {
        const char* inicio;
        bool sinServidor;
    };
    // Each row's opening columns are fixed-width; 002 has a server and nothing pending, so it must
    // not carry the no-server note.
    for (const Fila& f : {Fila{"\n001   002               0         0  ", false}, Fila{"\n001   004               1         0  ", true},
                          Fila{"\n001   005               3         0  ", true}}) {
        SCOPED_TRACE(f.inicio);
        const size_t donde = tabla.find(f.inicio);
        ASSERT_NE(donde, std::string::npos) << tabla;
        // The row is cut from after its leading newline to the next one, so the note is checked
        // only on that row.
        const std::string fila = tabla.substr(donde + 1, tabla.find('\n', donde + 1) - donde - 1);
        EXPECT_EQ(fila.find("sin servidor activo: no se envían") != std::string::npos, f.sinServidor) << fila;
    }
    EXPECT_EQ(ejecutar(base() + " --estado --json", &error, &json), 0) << error;
    // The JSON carries the same count of 3 for 005, with sin_servidor true.
    EXPECT_NE(json.find("\"destino\":\"005\",\"pendientes\":3,\"fallidos\":0,\"sin_servidor\":true"), std::string::npos) << json;
    EXPECT_NE(json.find("\"destino\":\"002\",\"pendientes\":0,\"fallidos\":0,\"sin_servidor\":false"), std::string::npos) << json;
}

// --- Filters and the lock date -------------------------------------------------------

// A prefix typed with an accent finds the events of a database that keeps
// Windows-1252 bytes as well as those of one that keeps UTF-8.
TEST_F(LineaDeComandos, PrefijoConTildeEncuentraLosBytesDeLaBase) {
    // The same letter stored as one Windows-1252 byte in one event and as two UTF-8 bytes in the
    // next.
    const int64_t windows = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "\xD1" "A", "1", "", "C", "", 1});
    const int64_t utf8 = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "\xC3\x91" "A", "2", "", "C", "", 2});
    const int64_t otro = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "FV", "3", "", "C", "", 3});
    // An event with no prefix at all.
    const int64_t sinPrefijo = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "4", "", "C", "", 4});
    std::string salida, error;
    // The prefix is typed in UTF-8 on the command line.
    EXPECT_EQ(ejecutar(base() + " --una-vez --prefijo 'ÑA'", &error, &salida), 0) << error;
    EXPECT_FALSE(pendiente(cia("001"), windows)) << salida;
    EXPECT_FALSE(pendiente(cia("001"), utf8));
    EXPECT_TRUE(pendiente(cia("001"), otro));
    // The event with an empty prefix is sent by the filtered run as well.
    EXPECT_FALSE(pendiente(cia("001"), sinPrefijo));
    // 3 sent (both accented ones and the one without prefix) and 1 skipped, "FV".
    EXPECT_NE(salida.find("Enviados 3, fallidos 0, omitidos 1,"), std::string::npos) << salida;
}

// The upload holds vouchers back from the target's closed books: a lock date
// with a two-digit year is read as a date, and a voucher without a date is
// held back as the text comparison has always done.
TEST_F(LineaDeComandos, FechaDeBloqueoConAnioDeDosCifrasYComprobanteSinFecha) {
    // The cases show how '01/12/26' is read: 30 November 2026 is held back and 1 December 2026
    // goes, so the lock date is 1 December 2026 and a voucher on that day is copied.
    cia("002").ejecutar(
        "insert into CONFIGURACION (CONF_MODULO, CONF_CATEGORIA, CONF_PROPIEDAD, CONF_VALOR) values "
        "('CONTABILIDAD', 'GENERAL', 'FECHA DE BLOQUEO', '01/12/26')");
    // One voucher, its date (none for a voucher without a date), and whether 002 should end up
    // with it.
    struct Caso {
        const char* numero;
        std::optional<db::Fecha> fecha;
        bool copiado;
    };
    const Caso casos[] = {
        {"00000001", db::Fecha{2026, 11, 30}, false},
        {"00000002", db::Fecha{2026, 12, 1}, true},
        {"00000003", std::nullopt, false},
        {"00000004", db::Fecha{1999, 12, 31}, false},
    };
    // Gives each event a distinct, rising last field.
    int segundo = 0;
    for (const Caso& c : casos) {
        const int64_t id = esquema::crearComprobante(cia("001"), "CE", "CE", c.numero, c.fecha.value_or(db::Fecha{2026, 1, 1}),
                                                     {{"1105", "1"}});
        if (!c.fecha)
            cia("001").ejecutar("update COMPROBANTE_ENCABEZADO set ENCO_FECHA = NULL where ENCO_CONSEC = " + std::to_string(id));
        // A type 1 event per voucher, all for 002.
        esquema::encolarEvento(cia("001"), {"002", 1, Valor::entero(id), "CE", "", "CE", "C", "", ++segundo});
    }
    std::string salida, error;
    // Held-back vouchers are not failures, so the run exits 0.
    EXPECT_EQ(ejecutar(base() + " --una-vez", &error, &salida), 0) << error;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.numero);
        EXPECT_EQ(pruebas::entero(cia("002"), std::string("select count(*) from COMPROBANTE_ENCABEZADO where ENCO_NUMERO = '") +
                                                  c.numero + "'"),
                  c.copiado ? 1 : 0);
    }
    // A lock date compared as text would have written to the errors file.
    EXPECT_TRUE(lineasArchivo(engine::kArchivoErrores).empty()) << "the lock date was read as a date, not compared as text";
}

// --- No password among the arguments --------------------------------------------

// Starts the agent with `entorno` added to the environment, its output in
// files of the test's folder; answers its process id.
pid_t lanzar(const std::vector<std::string>& argumentos, const std::vector<std::string>& entorno,
             const std::string& salida) {
    // The added entries come before the inherited environment in the child's list.
    std::vector<std::string> variables = entorno;
    for (char** e = environ; *e; ++e) variables.push_back(*e);
    std::vector<char*> argv, envp;
    for (const std::string& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& v : variables) envp.push_back(const_cast<char*>(v.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t acciones;
    posix_spawn_file_actions_init(&acciones);
    // stdin is /dev/null so the service cannot block on input.
    posix_spawn_file_actions_addopen(&acciones, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, salida.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // stderr goes to the same file as stdout, so one read sees both.
    posix_spawn_file_actions_adddup2(&acciones, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn runs argv[0] as a path, with no PATH search, so the first argument must name the
    // binary itself; a failed spawn gives -1.
    if (posix_spawn(&pid, argv[0], &acciones, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&acciones);
    return pid;
}

// Polls `condicion` until it holds or a minute has gone: a guard against a
// hang, not a measure.
bool esperarHasta(const std::function<bool()>& condicion) {
    // 600 tries 100 ms apart is about a minute; the condition is checked once more after the last
    // sleep.
    for (int i = 0; i < 600; ++i) {
        if (condicion()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condicion();
}

// The password reaches the agent only through ISC_PASSWORD, and /proc shows no argument holding
// it.
TEST_F(LineaDeComandos, ClaveSoloEnElEntornoYEnNingunArgumentoDelProceso) {
    const std::string clave = pruebas::clavePruebas();
    // User and password come from the environment, since the arguments carry "-" or leave them
    // out.
    const std::vector<std::string> entorno = {"REPLICADOR_REGISTRO=" + registro, "ISC_USER=" + pruebas::usuarioPruebas(),
                                              "ISC_PASSWORD=" + clave};
    struct Caso {
        const char* nombre;
        std::vector<std::string> argumentos;  // after the program
    };
    const Caso casos[] = {
        {"usuario y clave con -", {ubicacion(), "-", "-", "001"}},
        {"usuario y clave omitidos", {ubicacion(), "001"}},
    };
    int segundo = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case gets its own document and event, so the second case has something to send
        // after the first one's was stamped.
        int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "00000" + std::to_string(++segundo), {{"A", "1"}});
        int64_t evento = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", "00000" + std::to_string(segundo), "", "C", "", segundo});
        soltarBases();

        // Service mode: it stays after its run, so its arguments can be read.
        const std::string salida = carpeta.ruta() + "/servicio.txt";
        // Without --una-vez the agent stays alive after its run, long enough for its command line
        // to be read.
        std::vector<std::string> argumentos = {REPLICADOR_CLI};
        argumentos.insert(argumentos.end(), c.argumentos.begin(), c.argumentos.end());
        pid_t pid = lanzar(argumentos, entorno, salida);
        ASSERT_GT(pid, 0);
        // "Enviados " opens the summary, so its presence means the first run finished.
        const bool corrio = esperarHasta([&] { return leer(salida).find("Enviados ") != std::string::npos; });
        // Read before the kill, while the process still exists; the arguments are NUL-separated,
        // and the search covers all of them.
        const std::string linea = leer("/proc/" + std::to_string(pid) + "/cmdline");
        kill(pid, SIGTERM);
        int estado = 0;
        // If SIGTERM does not end it within a minute, SIGKILL and a blocking wait follow, so no
        // agent outlives the test.
        const bool termino = esperarHasta([&] { return waitpid(pid, &estado, WNOHANG) == pid; });
        if (!termino) {
            kill(pid, SIGKILL);
            waitpid(pid, &estado, 0);
        }
        // The assertions come after the process is stopped, so a failing ASSERT cannot return with
        // the child still running.
        ASSERT_TRUE(corrio) << leer(salida);
        EXPECT_TRUE(termino) << "SIGTERM ends it once its connections are closed";

        EXPECT_FALSE(linea.empty());
        EXPECT_EQ(linea.find(clave), std::string::npos) << "the password is in no argument";
        EXPECT_TRUE(WIFEXITED(estado) && WEXITSTATUS(estado) == 0) << "SIGTERM ends it with 0: " << estado;
        EXPECT_NE(leer(salida).find("Enviados 1, fallidos 0"), std::string::npos) << leer(salida);
        EXPECT_FALSE(pendiente(cia("001"), evento));
    }

    // Through the server the password is checked: the one in the
    // environment is the one used.
    if (pruebas::modoServidor()) {
        std::string error;
        // With a wrong password in the environment the server refuses the connection and the run
        // exits 2.
        EXPECT_EQ(ejecutar("'" + ubicacion() + "' - - 001 --una-vez", &error, nullptr, "ISC_USER=SYSDBA ISC_PASSWORD=otra"), 2);
        EXPECT_NE(error.find("El nombre de Usuario o la clave son incorrectas."), std::string::npos) << error;
    }
}

// --- --estado ----------------------------------------------------------------------

// The queues of 001 and of its partner 002, with pending, failed and stamped
// events for two destinations, and events no run would take.
class EstadoDeColas : public LineaDeComandos {
protected:
    // Queues in both companies: pending, failed (a stored error) and stamped events, type 236
    // events, and one event in 002 for 003.
    void SetUp() override {
        LineaDeComandos::SetUp();
        if (IsSkipped()) return;
        // Of 001's four events for 002, only these two count as pending: the stamped one is sent
        // and the type 236 one is never uploaded, so the oldest is 8 January, not 1 December.
        evento(cia("001"), "002", 11, "2026-01-08 09:00:00", "violation of FOREIGN KEY", false);
        evento(cia("001"), "002", 11, "2026-01-09 10:30:00", nullptr, false);
        evento(cia("001"), "002", 11, "2026-01-01 00:00:00", nullptr, true);   // stamped: sent
        evento(cia("001"), "002", 236, "2025-12-01 00:00:00", nullptr, false);  // never uploaded
        evento(cia("001"), "003", 12, "2026-01-10 11:00:00", nullptr, false);
        // In 002's queue for 001 the type 236 event is counted, giving 2 pending with 1 failed and
        // the oldest on 7 January.
        evento(cia("002"), "001", 11, "2026-01-07 12:00:00", "Line sin cantidad", false);
        evento(cia("002"), "001", 236, "2026-01-09 08:00:00", nullptr, false);  // downloaded like any other
        evento(cia("002"), "001", 11, "2025-12-24 08:00:00", nullptr, true);
        evento(cia("002"), "003", 11, "2025-12-24 08:00:00", nullptr, false);  // for someone else
    }

    void evento(db::Conexion& c, const std::string& destino, int tipo, const std::string& registro, const char* error,
                bool estampado) {
        // The event is queued first, then its registration date and time, error and stamp are
        // overwritten with the values the test needs.
        int64_t id = esquema::encolarEvento(c, {destino, tipo, Valor::entero(0), "EN", "000001", "", "C", "", 0});
        // `registro` is "YYYY-MM-DD HH:MM:SS": the first 10 characters are the date, and from
        // index 11 on is the time.
        c.ejecutar("update REPLICA_EVENTOS set RPEV_FECREG = '" + registro.substr(0, 10) + "', RPEV_HORAREG = '" +
                   registro.substr(11) + "'" + (error ? std::string(", RPEV_ERROR = '") + error + "'" : "") +
                   (estampado ? ", RPEV_FECREP = '2026-01-09', RPEV_HORAREP = '10:00:00'" : "") +
                   " where RPEV_ID = " + std::to_string(id));
    }

    // Selects every event in a fixed order, so two snapshots can be compared row by row.
    const std::string todo = "select * from REPLICA_EVENTOS order by RPEV_ID";
};

TEST_F(EstadoDeColas, PendientesFallidosYElMasAntiguoDeCadaCola) {
    // With "now" fixed at 10 January 2026 12:00 the ages are exact; the clock is reset right after
    // the read so no other test inherits it.
    engine::fijarReloj([] { return engine::Momento{{2026, 1, 10}, {12, 0, 0, 0}}; });
    const engine::EstadoReplicacion e = engine::leerEstado(cia("001"), par, "001");
    engine::fijarReloj({});

    struct Fila {
        const char* cola;
        const char* destino;
        int64_t pendientes, fallidos;
        db::Fecha fecha;
        db::Hora hora;
    };
    const Fila esperadas[] = {
        {"001", "002", 2, 1, {2026, 1, 8}, {9, 0, 0, 0}},
        {"001", "003", 1, 0, {2026, 1, 10}, {11, 0, 0, 0}},
        {"002", "001", 2, 1, {2026, 1, 7}, {12, 0, 0, 0}},
    };
    // The queue in 002 for 003 is not reported, leaving three rows.
    ASSERT_EQ(e.colas.size(), std::size(esperadas));
    for (size_t i = 0; i < e.colas.size(); ++i) {
        SCOPED_TRACE(i);
        const engine::EstadoCola& c = e.colas[i];
        EXPECT_EQ(c.cola, esperadas[i].cola);
        EXPECT_EQ(c.destino, esperadas[i].destino);
        EXPECT_EQ(c.pendientes, esperadas[i].pendientes);
        EXPECT_EQ(c.fallidos, esperadas[i].fallidos);
        ASSERT_TRUE(c.masAntiguo.has_value());
        EXPECT_EQ(c.masAntiguo->fecha, esperadas[i].fecha);
        EXPECT_EQ(c.masAntiguo->hora, esperadas[i].hora);
        EXPECT_TRUE(c.error.empty());
    }
    // The ages come from the fixed clock: 8 January 09:00 is 2 d 03:00:00 old, which is 183600
    // seconds, and 7 January 12:00 is 3 days, 259200 seconds; dates are shown month/day/year.
    EXPECT_EQ(engine::tablaEstado(e),
              "Compañía 001, 01/10/26 12:00:00\n"
              "\n"
              "Cola  Destino  Pendientes  Fallidos  Más antiguo        Antigüedad\n"
              "001   002               2         1  01/08/26 09:00:00  2 d 03:00:00\n"
              "001   003               1         0  01/10/26 11:00:00  01:00:00  sin servidor activo: no se envían\n"
              "002   001               2         1  01/07/26 12:00:00  3 d 00:00:00\n");
    // The entry for 002's queue has no sin_servidor key; only 001's queues carry it.
    EXPECT_EQ(engine::jsonEstado(e),
              "{\"compania\":\"001\",\"momento\":\"2026-01-10T12:00:00\",\"completo\":true,\"colas\":["
              "{\"cola\":\"001\",\"destino\":\"002\",\"pendientes\":2,\"fallidos\":1,\"sin_servidor\":false,"
              "\"mas_antiguo\":\"2026-01-08T09:00:00\",\"antiguedad_segundos\":183600},"
              "{\"cola\":\"001\",\"destino\":\"003\",\"pendientes\":1,\"fallidos\":0,\"sin_servidor\":true,"
              "\"mas_antiguo\":\"2026-01-10T11:00:00\",\"antiguedad_segundos\":3600},"
              "{\"cola\":\"002\",\"destino\":\"001\",\"pendientes\":2,\"fallidos\":1,"
              "\"mas_antiguo\":\"2026-01-07T12:00:00\",\"antiguedad_segundos\":259200}]}\n");
}

TEST_F(EstadoDeColas, LineaDeComandosMuestraElEstadoSinEscribirNada) {
    // Snapshots of both queues, to prove below that --estado changed nothing.
    const auto antes001 = volcado(cia("001"), todo), antes002 = volcado(cia("002"), todo);
    std::string tabla, json, error;
    EXPECT_EQ(ejecutar(base() + " --estado", &error, &tabla), 0) << error;
    EXPECT_EQ(ejecutar(base() + " --estado --json", &error, &json), 0) << error;
    // Six line ends: the company line, a blank line, the column header and three rows.
    EXPECT_EQ(std::count(tabla.begin(), tabla.end(), '\n'), 6) << tabla;
    EXPECT_EQ(tabla.find("Compañía 001, "), 0u) << tabla;
    EXPECT_NE(tabla.find("\nCola  Destino  Pendientes  Fallidos  Más antiguo"), std::string::npos) << tabla;
    for (const char* cola : {"\"cola\":\"001\",\"destino\":\"002\",\"pendientes\":2,\"fallidos\":1,\"sin_servidor\":false,\"mas_antiguo\":\"2026-01-08T09:00:00\"",
                             "\"cola\":\"001\",\"destino\":\"003\",\"pendientes\":1,\"fallidos\":0,\"sin_servidor\":true,\"mas_antiguo\":\"2026-01-10T11:00:00\"",
                             "\"cola\":\"002\",\"destino\":\"001\",\"pendientes\":2,\"fallidos\":1,\"mas_antiguo\":\"2026-01-07T12:00:00\""})
        EXPECT_NE(json.find(cola), std::string::npos) << json;

    // A partner that does not answer: its queue says why, the exit code 1.
    cia("001").ejecutar("update REPLICA_COMPANIA set RPCO_SERVIDOR = " + db::quoted(ubicacion() + "/nada"));
    // An unreachable partner turns "completo" to false and the exit code to 1.
    EXPECT_EQ(ejecutar(base() + " --estado --json", &error, &json), 1) << error;
    EXPECT_NE(json.find("{\"cola\":\"002\",\"destino\":\"001\",\"error\":\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"completo\":false"), std::string::npos) << json;
    EXPECT_EQ(ejecutar(base() + " --estado", &error, &tabla), 1) << error;
    EXPECT_NE(tabla.find("\n002   001      sin conexión: no se encontró el archivo "), std::string::npos) << tabla;

    // Nothing written: no log line, no purge, no stamp.
    EXPECT_EQ(volcado(cia("001"), todo), antes001);
    EXPECT_EQ(volcado(cia("002"), todo), antes002);
    // An empty log folder means neither log file was even created.
    EXPECT_TRUE(std::filesystem::is_empty(directorio()));
}

// --conciliar on the demo companies: what 002 refused, then everything
// agreeing, in each form, with the exit codes a scheduler reads; nothing
// written anywhere.
TEST_F(LineaDeComandos, ConciliarDiceSiLasCompaniasConcuerdan) {
    // The demo data includes a receipt that 002 refuses, under a constraint dropped later in this
    // test.
    esquema::cargarDemo(cia("001"), cia("002"));
    std::string salida, error;
    ASSERT_EQ(ejecutar(base() + " --una-vez", &error), 1) << error;  // 002 refuses a receipt
    const std::string todo = "select * from REPLICA_EVENTOS order by RPEV_ID";
    const auto antes = volcado(cia("001"), todo);
    // The folder is emptied after the sending run, so the emptiness check below concerns
    // --conciliar alone.
    std::filesystem::remove_all(directorio());
    std::filesystem::create_directories(directorio());

    EXPECT_EQ(ejecutar(base() + " --conciliar", &error, &salida), 1) << error;
    EXPECT_EQ(salida.find("Conciliación de la compañía 001, "), 0u) << salida;
    EXPECT_NE(salida.find("\nEntradas de inventario         11            1        1          0       1       0\n"),
              std::string::npos)
        << salida;
    EXPECT_NE(salida.find("\nEntradas de inventario  EN/000002  falta en el destino  fallido: "), std::string::npos)
        << salida;
    // Limited to 002 and given as CSV.
    EXPECT_EQ(ejecutar(base() + " --conciliar 002 --csv", &error, &salida), 1) << error;
    // Two line ends, a header and one row, each ending in CRLF.
    EXPECT_EQ(std::count(salida.begin(), salida.end(), '\n'), 2) << salida;
    EXPECT_NE(salida.find("\r\n002,Entradas de inventario,EN/000002,falta en el destino,fallido: "), std::string::npos)
        << salida;
    EXPECT_EQ(volcado(cia("001"), todo), antes);
    EXPECT_TRUE(std::filesystem::is_empty(directorio())) << "no log line";

    // 002 takes the receipt: everything agrees.
    cia("002").ejecutar("ALTER TABLE ENTRADAS_DETALLE DROP CONSTRAINT CK_ENDE_CANT_POSITIVA");
    // Once the constraint is gone the pending receipt is sent, and this run exits 0.
    ASSERT_EQ(ejecutar(base() + " --una-vez", &error), 0) << error;
    // --desde and --hasta take both the ISO form and day/month/year.
    EXPECT_EQ(ejecutar(base() + " --conciliar --desde 2026-01-01 --hasta 31/12/2099", &error, &salida), 0) << error;
    EXPECT_NE(salida.find("\nTodo concuerda.\n"), std::string::npos) << salida;
    EXPECT_EQ(ejecutar(base() + " --conciliar 002 --json", &error, &salida), 0) << error;
    EXPECT_NE(salida.find("\"completa\":true,\"concuerda\":true,\"destinos\":[{\"destino\":\"002\""), std::string::npos)
        << salida;

    // What the report cannot make: 2, with the reason.
    EXPECT_EQ(ejecutar(base() + " --conciliar 009", &error, &salida), 2);
    EXPECT_NE(salida.find("La compañía 009 no está entre las compañías de replicación"), std::string::npos) << salida;
    // With 002 unreachable, the report cannot be made at all: 2, and stderr names the company.
    cia("001").ejecutar("update REPLICA_COMPANIA set RPCO_SERVIDOR = '" + carpeta.ruta() + "/nada'");
    EXPECT_EQ(ejecutar(base() + " --conciliar --csv", &error, &salida), 2);
    EXPECT_NE(error.find("002: "), std::string::npos) << error;
    // Conflicting formats, a format without --conciliar, and a date that is not a date all exit 2.
    for (const char* opciones : {"--conciliar --json --csv", "--csv", "--conciliar --desde ayer"}) {
        SCOPED_TRACE(opciones);
        EXPECT_EQ(ejecutar(base() + " " + opciones, &error), 2);
    }
}

}  // namespace
