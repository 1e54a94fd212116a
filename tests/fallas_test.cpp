// Faults an unattended agent meets: killed in the middle of an event, its
// server stopped under it, a target row locked by somebody else, its own
// database gone for a while, and queue rows written to hurt. Each scenario
// ends with a look at both databases and a second run: no document is ever
// half-written, every event is either stamped with its document complete or
// pending, and the next run finishes the work without duplicates.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "apoyo/agente_prueba.h"
#include "apoyo/replicacion_prueba.h"
#include "db/errores.h"
#include "engine/ajustes.h"
#include "engine/bitacora.h"
#include "handlers/catalogo.h"
#include "schema/esquema.h"

using db::Valor;
using pruebas::entero;
using pruebas::texto;

namespace {

using pruebas::esperarSegundos;

// replicador-cli as a separate process, so that it can be killed.
class Agente : public pruebas::Agente {
public:
    Agente(const std::vector<std::string>& argumentos, const std::string& registro)
        : pruebas::Agente(REPLICADOR_CLI, argumentos, registro) {}
};

class Fallas : public pruebas::Replicacion {
protected:
    void SetUp() override {
        Replicacion::SetUp();
        if (IsSkipped()) return;
        registro = prepararAgente();
    }

    std::vector<std::string> argumentos(std::vector<std::string> extra) const {
        std::vector<std::string> a = {ubicacion(), pruebas::usuarioPruebas(), pruebas::clavePruebas(), "001"};
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    int unaCorrida() {
        soltarBases();
        Agente agente(argumentos({"--una-vez", "--operaciones", "1000"}), registro);
        return agente.esperar();
    }

    // A receipt in 001 for 002 with `lineas` lines; answers its event.
    int64_t recibo(const std::string& numero, int lineas, int segundo) {
        db::Conexion& c = cia("001");
        int64_t id = esquema::crearDocumentoInventario(c, 11, "EN", numero, {});
        c.ejecutar("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= " + std::to_string(lineas) +
                   ") DO BEGIN INSERT INTO ENTRADAS_DETALLE (ENTR_ID, ENDE_ITEM, ARTI_COD, BODE_COD, ENDE_CANT, "
                   "ENDE_COSTO) VALUES (" + std::to_string(id) + ", :i, 'ART-' || :i, '01', :i, 10.5); i = i + 1; "
                   "END END");
        return esquema::encolarEvento(c, {"002", 11, Valor::entero(id), "EN", numero, "", "C", "", segundo});
    }
    int64_t lineasEn(db::Conexion& c, const std::string& numero) {
        return entero(c, "select count(*) from ENTRADAS_DETALLE d join ENTRADAS e on e.ENTR_ID = d.ENTR_ID where "
                         "e.ENTR_NUMERO = '" + numero + "'");
    }
    int64_t encabezadosEn(db::Conexion& c, const std::string& numero) {
        return entero(c, "select count(*) from ENTRADAS where ENTR_NUMERO = '" + numero + "'");
    }
    size_t lineasEnvio() { return lineasArchivo(engine::kArchivoEnvio).size(); }

    // Three receipts, the middle one long enough to be caught in its
    // middle: while the brake is on, every line the target takes costs it
    // some milliseconds of work.
    struct Tres {
        int64_t antes, grande, despues;
    };
    static constexpr int kLineasGrande = 500;
    Tres tresRecibos() {
        cia("002").ejecutar(
            "CREATE TRIGGER FRENO FOR ENTRADAS_DETALLE BEFORE INSERT AS DECLARE i INTEGER = 0; "
            "BEGIN IF (NEW.ENDE_ITEM > 3) THEN WHILE (i < 200000) DO i = i + 1; END");
        return {recibo("000001", 3, 1), recibo("000002", kLineasGrande, 2), recibo("000003", 3, 3)};
    }
    void soltarFreno() { cia("002").ejecutar("DROP TRIGGER FRENO"); }
    // After a run cut off in the big receipt: the first one complete and
    // stamped, nothing of the big one, every later one pending.
    void cortadoEnElGrande(const Tres& t) {
        EXPECT_FALSE(pendiente(cia("001"), t.antes));
        EXPECT_TRUE(pendiente(cia("001"), t.grande)) << "cortado antes de terminar el evento";
        EXPECT_TRUE(errorDeEvento(cia("001"), t.grande).empty()) << "nada dice que el evento esté mal";
        EXPECT_TRUE(pendiente(cia("001"), t.despues));
        EXPECT_EQ(lineasEn(cia("002"), "000001"), 3);
        EXPECT_EQ(encabezadosEn(cia("002"), "000002"), 0) << "ni medio documento";
        EXPECT_EQ(entero(cia("002"), "select count(*) from ENTRADAS_DETALLE where ARTI_COD starting with 'ART-' and "
                                      "ENDE_ITEM > 3"),
                  0);
    }
    // After the run that finishes the work.
    void todoCompletoSinDuplicados(const Tres& t) {
        for (int64_t ev : {t.antes, t.grande, t.despues}) EXPECT_FALSE(pendiente(cia("001"), ev));
        for (const char* numero : {"000001", "000002", "000003"}) {
            SCOPED_TRACE(numero);
            EXPECT_EQ(encabezadosEn(cia("002"), numero), 1);
            EXPECT_EQ(lineasEn(cia("002"), numero), lineasEn(cia("001"), numero));
        }
    }

    // Once the stopped server is started again: it answers the local company.
    bool servidorDeVuelta() {
        return esperarSegundos([&] {
            try {
                cia("001").consultar("select 1 from rdb$database");
                return true;
            } catch (const db::ErrorBaseDatos&) {
                return false;
            }
        });
    }

    std::string registro;
};

TEST_F(Fallas, AgenteMuertoEnMedioDeUnEventoNoDejaMedioDocumento) {
    const Tres t = tresRecibos();
    soltarBases();
    {
        Agente agente(argumentos({"--una-vez"}), registro);
        ASSERT_TRUE(esperarSegundos([&] { return lineasEnvio() >= 2; })) << "el agente no llegó al recibo grande";
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        agente.senal(SIGKILL);
        EXPECT_EQ(agente.esperar(), -SIGKILL);
    }
    cortadoEnElGrande(t);
    soltarFreno();
    EXPECT_EQ(unaCorrida(), 0);
    todoCompletoSinDuplicados(t);
}

// The commands that stop and start the tests' server (the company's):
// REPLICADOR_PRUEBAS_DETENER_SERVIDOR and REPLICADOR_PRUEBAS_INICIAR_SERVIDOR,
// by default the loopback Firebird 3 server's init script.
int servidor(const char* variable, const char* omision) {
    const char* orden = std::getenv(variable);
    return std::system(((orden && *orden ? std::string(orden) : omision) + " >/dev/null 2>&1").c_str());
}

TEST_F(Fallas, ServidorDetenidoEnMedioDeUnEventoYVueltoAArrancar) {
    if (!pruebas::modoServidor()) GTEST_SKIP() << "solo a través del servidor";
    if (geteuid() != 0) {
        if (std::getenv("CI")) FAIL() << "detener el servidor pide root";
        GTEST_SKIP() << "detener el servidor pide root";
    }
    const Tres t = tresRecibos();
    soltarBases();
    {
        Agente agente(argumentos({"--una-vez"}), registro);
        ASSERT_TRUE(esperarSegundos([&] { return lineasEnvio() >= 2; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(servidor("REPLICADOR_PRUEBAS_DETENER_SERVIDOR", "/etc/init.d/firebird3.0 stop"), 0);
        EXPECT_EQ(agente.esperar(), 2) << "la corrida termina con el error de la conexión perdida";
    }
    ASSERT_EQ(servidor("REPLICADOR_PRUEBAS_INICIAR_SERVIDOR", "/etc/init.d/firebird3.0 start"), 0);
    ASSERT_TRUE(servidorDeVuelta()) << "el servidor no volvió";
    cortadoEnElGrande(t);
    const auto errores = lineasArchivo(engine::kArchivoErrores);
    ASSERT_FALSE(errores.empty()) << "la caída queda en ERRORES.TXT";
    soltarFreno();
    EXPECT_EQ(unaCorrida(), 0);
    todoCompletoSinDuplicados(t);
}

// The same faults with two branches in flight at once (phase B's workers):
// each branch's documents are whole or absent, each event stamped only with
// its document complete, and the next run finishes both without duplicates.
class FallasConSucursales : public Fallas {
protected:
    std::map<std::string, std::vector<std::string>> companiasDeLaPrueba() const override {
        return {{"001", {"002", "003"}}, {"002", {}}, {"003", {}}};
    }
    static constexpr int kRecibos = 4, kLineas = 200;
    // kRecibos receipts of kLineas lines for each branch, every line a moment
    // of work for the branch.
    std::map<std::string, std::vector<std::pair<std::string, int64_t>>> cargar() {
        std::map<std::string, std::vector<std::pair<std::string, int64_t>>> r;
        int segundo = 0;
        for (const char* s : {"002", "003"}) {
            cia(s).ejecutar("CREATE OR ALTER TRIGGER FRENO FOR ENTRADAS_DETALLE BEFORE INSERT AS DECLARE i INTEGER = 0; "
                            "BEGIN WHILE (i < 20000) DO i = i + 1; END");
            for (int d = 1; d <= kRecibos; ++d) {
                const std::string numero = std::string(s) + "00" + std::to_string(d);
                db::Conexion& c = cia("001");
                const int64_t id = esquema::crearDocumentoInventario(c, 11, "EN", numero, {});
                c.ejecutar("EXECUTE BLOCK AS DECLARE i INTEGER = 1; BEGIN WHILE (i <= " + std::to_string(kLineas) +
                           ") DO BEGIN INSERT INTO ENTRADAS_DETALLE (ENTR_ID, ENDE_ITEM, ARTI_COD, BODE_COD, ENDE_CANT) "
                           "VALUES (" + std::to_string(id) + ", :i, 'ART-' || :i, '01', :i); i = i + 1; END END");
                r[s].push_back({numero, esquema::encolarEvento(c, {s, 11, Valor::entero(id), "EN", numero, "", "C", "",
                                                                  ++segundo})});
            }
        }
        return r;
    }
    // Whole or absent, stamped only when whole; answers how many arrived.
    int enteroOAusente(const std::map<std::string, std::vector<std::pair<std::string, int64_t>>>& eventos) {
        int llegados = 0;
        for (const auto& [s, docs] : eventos)
            for (const auto& [numero, ev] : docs) {
                SCOPED_TRACE(s + " " + numero);
                const int64_t encabezados = encabezadosEn(cia(s), numero);
                EXPECT_LE(encabezados, 1);
                EXPECT_EQ(lineasEn(cia(s), numero), encabezados * kLineas) << "ni medio documento";
                if (!pendiente(cia("001"), ev)) {
                    EXPECT_EQ(encabezados, 1) << "estampado sin su documento";
                }
                EXPECT_TRUE(errorDeEvento(cia("001"), ev).empty());
                llegados += static_cast<int>(encabezados);
            }
        return llegados;
    }
};

TEST_F(FallasConSucursales, AgenteMuertoOServidorDetenidoConDosSucursalesEnCurso) {
    struct Caso {
        const char* nombre;
        bool detenerServidor;
    };
    for (const Caso& c : {Caso{"agente muerto", false}, Caso{"servidor detenido", true}}) {
        SCOPED_TRACE(c.nombre);
        if (c.detenerServidor && (!pruebas::modoServidor() || geteuid() != 0)) continue;
        for (const char* s : {"001", "002", "003"}) {
            cia(s).ejecutar("delete from REPLICA_EVENTOS");
            cia(s).ejecutar("delete from ENTRADAS_DETALLE");
            cia(s).ejecutar("delete from ENTRADAS");
        }
        const auto eventos = cargar();
        soltarBases();
        std::remove((directorio() + "/ENVIO.TXT").c_str());
        {
            Agente agente(argumentos({"--una-vez"}), registro);
            // Both branches are at work: two events begun, the first ones long.
            ASSERT_TRUE(esperarSegundos([&] { return lineasEnvio() >= 3; })) << "el agente no llegó a las dos sucursales";
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (c.detenerServidor) {
                ASSERT_EQ(servidor("REPLICADOR_PRUEBAS_DETENER_SERVIDOR", "/etc/init.d/firebird3.0 stop"), 0);
                EXPECT_EQ(agente.esperar(), 2);
            } else {
                agente.senal(SIGKILL);
                EXPECT_EQ(agente.esperar(), -SIGKILL);
            }
        }
        if (c.detenerServidor) {
            ASSERT_EQ(servidor("REPLICADOR_PRUEBAS_INICIAR_SERVIDOR", "/etc/init.d/firebird3.0 start"), 0);
            ASSERT_TRUE(servidorDeVuelta());
        }
        EXPECT_LT(enteroOAusente(eventos), 2 * kRecibos) << "cut before the end";
        for (const char* s : {"002", "003"})
            cia(s).ejecutar("CREATE OR ALTER TRIGGER FRENO FOR ENTRADAS_DETALLE BEFORE INSERT AS BEGIN END");
        EXPECT_EQ(unaCorrida(), 0);
        EXPECT_EQ(enteroOAusente(eventos), 2 * kRecibos) << "the next run finishes both branches";
        for (const auto& [s, docs] : eventos)
            for (const auto& [numero, ev] : docs) EXPECT_FALSE(pendiente(cia("001"), ev)) << s << " " << numero;
    }
}

// A run on a thread of its own, observed without data races.
class CorridaEnHilo : public engine::ObservadorCorrida {
public:
    CorridaEnHilo(db::Conexion& local, db::Conexion& par, std::string directorio)
        : corrida_(local, par, handlers::catalogoCompleto(), *this, [directorio] { return directorio; }) {}
    ~CorridaEnHilo() override {
        if (hilo_.joinable()) hilo_.join();
    }
    void iniciar() {
        hilo_ = std::thread([this] {
            engine::AjustesCorrida a;
            a.companiaLocal = "001";
            resumen_ = corrida_.ejecutar(a);
            terminada_ = true;
        });
    }
    engine::ResumenCorrida esperar() {
        hilo_.join();
        return resumen_;
    }
    bool terminada() const { return terminada_; }
    std::string lineaActual() {
        std::lock_guard<std::mutex> l(m_);
        return linea_;
    }
    void lineaEvento(const std::string& t) override {
        std::lock_guard<std::mutex> l(m_);
        linea_ = t;
    }

private:
    engine::Corrida corrida_;
    std::thread hilo_;
    std::mutex m_;
    std::string linea_;
    engine::ResumenCorrida resumen_;
    std::atomic<bool> terminada_{false};
};

// Another user holds the target's row: the agent waits on it, showing the
// event it works on, and goes on when that transaction ends.
TEST_F(Fallas, FilaBloqueadaEnElDestinoEsperaYSigue) {
    for (const bool confirma : {false, true}) {
        SCOPED_TRACE(confirma ? "el otro confirma" : "el otro deshace");
        cia("001").ejecutar("delete from REPLICA_EVENTOS");
        const std::string numero = confirma ? "000011" : "000010";
        int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", numero, {{"A-1", "1"}});
        esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", numero, "", "C", "", 1});
        ASSERT_EQ(correr().estampados, 1);

        cia("001").ejecutar("update ENTRADAS set ENTR_CONC = 'versión nueva' where ENTR_ID = " + std::to_string(doc));
        int64_t ev = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", numero, "", "C", "", 2});
        int64_t otro = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 3});

        auto otroUsuario = pruebas::conectar(cia("002").base());
        db::AmbitoTransaccion bloqueo(*otroUsuario);
        otroUsuario->ejecutar("update ENTRADAS set ENTR_CONC = 'en manos de otro' where ENTR_NUMERO = '" + numero + "'");

        CorridaEnHilo corrida(local, par, directorio());
        corrida.iniciar();
        ASSERT_TRUE(esperarSegundos([&] { return corrida.lineaActual() == "11,C,EN" + numero + ","; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_FALSE(corrida.terminada()) << "espera la fila";
        EXPECT_EQ(corrida.lineaActual(), "11,C,EN" + numero + ",") << "y muestra el evento en que espera";
        if (confirma)
            bloqueo.confirmar();
        else
            bloqueo.deshacer();
        auto r = corrida.esperar();
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        EXPECT_FALSE(pendiente(cia("001"), otro)) << "la corrida sigue con el evento siguiente";
        if (confirma) {
            // The row changed under the agent: the event fails with the
            // database's reason and the next run copies it. Firebird 3
            // refuses the update; Firebird 4 (read consistency) runs it again
            // on the row as committed, which no longer matches what was read.
            EXPECT_TRUE(pendiente(cia("001"), ev));
            const std::string error = errorDeEvento(cia("001"), ev);
            EXPECT_NE(error.find(pruebas::versionMotor(cia("002")) >= 4 ? db::kFilaCambiadaPorOtro
                                                                       : "update conflicts with concurrent update"),
                      std::string::npos)
                << error;
            correr();
        }
        EXPECT_FALSE(pendiente(cia("001"), ev));
        EXPECT_EQ(texto(cia("002"), "select ENTR_CONC from ENTRADAS where ENTR_NUMERO = '" + numero + "'"),
                  "versión nueva");
        EXPECT_EQ(lineasEn(cia("002"), numero), 1);
    }
}

// The company database gone at the start of a run and back for the next:
// the run ends with the reason, the timer is re-armed, the next run works.
TEST_F(Fallas, BaseLocalAusenteEnUnaCorridaYPresenteEnLaSiguiente) {
    int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000001", {{"A-1", "1"}});
    int64_t ev = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", "000001", "", "C", "", 1});
    soltarBases();
    const std::string archivo = carpeta.ruta() + "/datos/001/valdrex.fdb";
    std::filesystem::rename(archivo, archivo + ".aparte");
    auto r = correr();
    EXPECT_TRUE(r.terminoConError);
    EXPECT_NE(engine::mensajeParaUsuario(r.error).find("No se encontró el archivo o la ruta"), std::string::npos)
        << r.error;
    EXPECT_EQ(observador.temporizadores.back(), (std::pair<bool, int>{true, 60000}));

    std::filesystem::rename(archivo + ".aparte", archivo);
    r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_FALSE(pendiente(cia("001"), ev));
}

// A service started while its company database is away keeps trying at
// every interval and replicates once the database is back.
TEST_F(Fallas, ServicioSigueCuandoLaBaseVuelve) {
    // The same in both modes; through the server, whose files the agent's
    // process does not open itself.
    if (!pruebas::modoServidor()) GTEST_SKIP() << "basta el modo servidor";
    int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000001", {{"A-1", "1"}});
    int64_t ev = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", "000001", "", "C", "", 1});
    soltarBases();
    const std::string archivo = carpeta.ruta() + "/datos/001/valdrex.fdb";
    std::filesystem::rename(archivo, archivo + ".aparte");
    Agente agente(argumentos({"--minutos", "1"}), registro);
    ASSERT_TRUE(esperarSegundos([&] { return !lineasArchivo(engine::kArchivoErrores).empty(); }));
    EXPECT_TRUE(agente.vivo()) << "el servicio no se rinde";
    std::filesystem::rename(archivo + ".aparte", archivo);
    // The next try comes a minute after the first.
    ASSERT_TRUE(esperarSegundos([&] { return lineasEnvio() >= 1; }, 90));
    agente.senal(SIGTERM);
    EXPECT_EQ(agente.esperar(), 0);
    EXPECT_FALSE(pendiente(cia("001"), ev));
}

}  // namespace
