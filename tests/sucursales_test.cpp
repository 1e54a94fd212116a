// A head office and its branches: phase B works on every destination at
// once, each worker on its own connections, and what happens to one branch
// (a server that does not answer, a connection cut, a row locked) stays
// with that branch while the others finish.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "apoyo/replicacion_prueba.h"
#include "db/errores.h"
#include "engine/bitacora.h"
#include "handlers/catalogo.h"

using db::Valor;
using engine::AjustesCorrida;
using pruebas::entero;

namespace {

const std::vector<std::string> kSucursales = {"002", "003", "004", "005"};

class Sucursales : public pruebas::Replicacion {
protected:
    std::map<std::string, std::vector<std::string>> companiasDeLaPrueba() const override {
        std::map<std::string, std::vector<std::string>> r{{"001", kSucursales}};
        for (const std::string& s : kSucursales) r[s] = {};
        return r;
    }

    // `n` receipts of `lineas` lines for each branch; answers their events by branch.
    std::map<std::string, std::vector<int64_t>> recibosParaCadaSucursal(int n, int lineas = 3) {
        std::map<std::string, std::vector<int64_t>> r;
        for (int i = 1; i <= n; ++i, ++siguiente_)
            for (const std::string& s : kSucursales) {
                const std::string numero = s + "0" + std::to_string(100 + siguiente_);
                std::vector<esquema::LineaDemo> l;
                for (int k = 1; k <= lineas; ++k) l.push_back({"A-" + std::to_string(k), std::to_string(k)});
                const int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", numero, l);
                r[s].push_back(
                    esquema::encolarEvento(cia("001"), {s, 11, Valor::entero(doc), "EN", numero, "", "C", "", ++segundo_}));
            }
        return r;
    }
    // Through a connection of their own: a test may have cut the fixture's.
    int64_t recibidos(const std::string& sucursal) {
        return entero(*pruebas::conectar(cia(sucursal).base()), "select count(*) from ENTRADAS");
    }
    int64_t lineas(const std::string& sucursal) {
        return entero(*pruebas::conectar(cia(sucursal).base()), "select count(*) from ENTRADAS_DETALLE");
    }

    int siguiente_ = 1, segundo_ = 0;
};

// Every report the workers make, kept whole, from any thread.
struct ObservadorConcurrente : engine::ObservadorCorrida {
    std::mutex m;
    std::set<std::string> destinos;
    std::vector<std::pair<int, int>> progresos;
    std::map<int64_t, engine::ResultadoEvento> resultados;
    std::atomic<int> enCurso{0}, maximoEnCurso{0};
    std::function<void(const std::string& destino, const std::string& linea)> alEmpezar;

    void eventoEnCurso(const std::string& d, const std::string& t) override {
        {
            std::lock_guard<std::mutex> l(m);
            destinos.insert(d);
        }
        if (alEmpezar) alEmpezar(d, t);
    }
    void progreso(int maximo, int posicion) override {
        std::lock_guard<std::mutex> l(m);
        progresos.push_back({maximo, posicion});
    }
    void eventoProcesado(const engine::Evento& e, engine::ResultadoEvento r) override {
        std::lock_guard<std::mutex> l(m);
        resultados[e.id] = r;
    }
};

TEST_F(Sucursales, CadaSucursalRecibeLoSuyoConVariosDestinosALaVez) {
    struct Caso {
        const char* nombre;
        int paralelo;
    };
    for (const Caso& c : {Caso{"todos a la vez", 8}, Caso{"de dos en dos", 2}, Caso{"uno tras otro", 1}}) {
        SCOPED_TRACE(c.nombre);
        cia("001").ejecutar("delete from REPLICA_EVENTOS");
        std::remove((directorio() + "/ENVIO.TXT").c_str());
        for (const std::string& s : kSucursales) {
            cia(s).ejecutar("delete from ENTRADAS_DETALLE");
            cia(s).ejecutar("delete from ENTRADAS");
        }
        cia("001").ejecutar("delete from ENTRADAS_DETALLE");
        cia("001").ejecutar("delete from ENTRADAS");
        const auto eventos = recibosParaCadaSucursal(5);
        ObservadorConcurrente obs;
        engine::Corrida corrida(local, par, handlers::catalogoCompleto(), obs, [this] { return directorio(); });
        AjustesCorrida a;
        a.companiaLocal = "001";
        a.paralelo = c.paralelo;
        auto r = corrida.ejecutar(a);
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        EXPECT_EQ(r.estampados, 20);
        for (const std::string& s : kSucursales) {
            SCOPED_TRACE(s);
            EXPECT_EQ(recibidos(s), 5);
            EXPECT_EQ(lineas(s), 15);
            for (int64_t e : eventos.at(s)) EXPECT_FALSE(pendiente(cia("001"), e));
        }
        EXPECT_EQ(obs.destinos, (std::set<std::string>(kSucursales.begin(), kSucursales.end())))
            << "the current-event line names each destination";
        // One bar for the whole phase: it ends at 20 of 20 and never goes back.
        ASSERT_FALSE(obs.progresos.empty());
        EXPECT_EQ(obs.progresos.back(), (std::pair<int, int>{20, 20}));
        for (size_t i = 1; i < obs.progresos.size(); ++i)
            EXPECT_GE(obs.progresos[i].second, obs.progresos[i - 1].second);
        // Whole lines only: every one has its five fields.
        const auto envio = lineasArchivo(engine::kArchivoEnvio);
        EXPECT_EQ(envio.size(), 20u);
        for (const std::string& l : envio) EXPECT_EQ(std::count(l.begin(), l.end(), ','), 4) << l;
        if (c.paralelo == 1) {
            // One after the other, in the destinations' order.
            std::vector<std::string> orden;
            for (const std::string& l : envio) {
                const std::string documento = l.substr(l.rfind(',') + 1);
                const std::string destino = documento.substr(2, 3);
                if (orden.empty() || orden.back() != destino) orden.push_back(destino);
            }
            EXPECT_EQ(orden, kSucursales);
        }
    }
}

TEST_F(Sucursales, SucursalQueNoRespondeNoDetieneALasDemas) {
    cia("001").ejecutar("update REPLICA_COMPANIA set RPCO_SERVIDOR = '" + ubicacionPar() +
                        "/no-existe' where RPCO_COD = '003'");
    const auto eventos = recibosParaCadaSucursal(3);
    AjustesCorrida a;
    auto r = correr(a);
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_EQ(r.conexionesFallidas, 1);
    EXPECT_EQ(lineasArchivo(engine::kArchivoErrorEnvio).size(), 1u);
    for (const std::string& s : kSucursales) {
        SCOPED_TRACE(s);
        if (s == "003") {
            for (int64_t e : eventos.at(s)) {
                EXPECT_TRUE(pendiente(cia("001"), e));
                EXPECT_TRUE(errorDeEvento(cia("001"), e).empty());
            }
        } else {
            EXPECT_EQ(recibidos(s), 3);
        }
    }
}

// A branch's attachments are cut by its administrator as its second event
// starts: its work ends there, the others finish, and the error is the
// run's once.
TEST_F(Sucursales, ConexionCortadaEnUnaSucursalMientrasLasDemasTerminan) {
    const auto eventos = recibosParaCadaSucursal(4, 20);
    auto monitor = pruebas::conectar(cia("004").base());
    ObservadorConcurrente obs;
    std::atomic<int> vistos{0};
    obs.alEmpezar = [&](const std::string& d, const std::string&) {
        if (d == "004" && ++vistos == 2)
            monitor->ejecutar("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION and "
                              "MON$SYSTEM_FLAG = 0");
    };
    engine::Corrida corrida(local, par, handlers::catalogoCompleto(), obs, [this] { return directorio(); });
    AjustesCorrida a;
    a.companiaLocal = "001";
    auto r = corrida.ejecutar(a);
    EXPECT_TRUE(r.terminoConError);
    EXPECT_FALSE(r.silencioso);
    for (const char* s : {"002", "003", "005"}) EXPECT_EQ(recibidos(s), 4) << s;
    // The cut branch: the first receipt whole, nothing of the second, the
    // rest pending without a message.
    EXPECT_EQ(recibidos("004"), 1);
    EXPECT_EQ(lineas("004"), 20);
    for (size_t i = 1; i < eventos.at("004").size(); ++i) {
        EXPECT_TRUE(pendiente(cia("001"), eventos.at("004")[i]));
        EXPECT_TRUE(errorDeEvento(cia("001"), eventos.at("004")[i]).empty());
    }
    monitor.reset();
    r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_EQ(recibidos("004"), 4);
    EXPECT_EQ(lineas("004"), 80);
}

// Another user holds a row of one branch: that branch's worker waits on it,
// the others finish meanwhile.
TEST_F(Sucursales, FilaBloqueadaEnUnaSucursalNoDetieneALasDemas) {
    recibosParaCadaSucursal(1);
    correr();
    for (const std::string& s : kSucursales) ASSERT_EQ(recibidos(s), 1);
    const auto eventos = recibosParaCadaSucursal(2);
    cia("001").ejecutar("update ENTRADAS set ENTR_CONC = 'otra vez' where ENTR_NUMERO = '0030101'");
    // Queued before the new ones (second 0): 003's worker meets the row first.
    const int64_t otraVez = esquema::encolarEvento(
        cia("001"), {"003", 11, Valor::entero(entero(cia("001"), "select ENTR_ID from ENTRADAS where ENTR_NUMERO = "
                                                                 "'0030101'")),
                     "EN", "0030101", "", "C", "", 0});
    auto otroUsuario = pruebas::conectar(cia("003").base());
    db::AmbitoTransaccion bloqueo(*otroUsuario);
    otroUsuario->ejecutar("update ENTRADAS set ENTR_CONC = 'en manos de otro' where ENTR_NUMERO = '0030101'");

    ObservadorConcurrente obs;
    engine::Corrida corrida(local, par, handlers::catalogoCompleto(), obs, [this] { return directorio(); });
    std::atomic<bool> terminada{false};
    engine::ResumenCorrida r;
    std::thread hilo([&] {
        AjustesCorrida a;
        a.companiaLocal = "001";
        r = corrida.ejecutar(a);
        terminada = true;
    });
    // The others finish while 003 waits on the row.
    const bool lasDemas = [&] {
        for (int i = 0; i < 3000; ++i) {
            if (recibidos("002") == 3 && recibidos("004") == 3 && recibidos("005") == 3) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }();
    EXPECT_TRUE(lasDemas);
    EXPECT_FALSE(terminada) << "003 waits on the row";
    bloqueo.deshacer();
    hilo.join();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_FALSE(pendiente(cia("001"), otraVez));
    for (int64_t e : eventos.at("003")) EXPECT_FALSE(pendiente(cia("001"), e));
}

TEST_F(Sucursales, CancelarTerminaCadaDestinoTrasSuEventoEnCurso) {
    const auto eventos = recibosParaCadaSucursal(6, 20);
    ObservadorConcurrente obs;
    engine::Corrida corrida(local, par, handlers::catalogoCompleto(), obs, [this] { return directorio(); });
    std::atomic<int> empezados{0};
    obs.alEmpezar = [&](const std::string&, const std::string&) {
        if (++empezados == 6) corrida.solicitarDetencion();
    };
    AjustesCorrida a;
    a.companiaLocal = "001";
    auto r = corrida.ejecutar(a);
    EXPECT_TRUE(r.detenida);
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    int enviados = 0;
    for (const std::string& s : kSucursales) {
        // Each branch's documents whole: none halfway.
        EXPECT_EQ(lineas(s), recibidos(s) * 20) << s;
        enviados += static_cast<int>(recibidos(s));
    }
    EXPECT_EQ(enviados, r.estampados);
    EXPECT_LT(enviados, 24);
    correr();
    for (const std::string& s : kSucursales) EXPECT_EQ(recibidos(s), 6) << s;
}

// A queue that filled its batch and moved on says so; one that did not fill
// it, or whose every event failed, does not.
TEST_F(Sucursales, LoteLlenoQueAvanzoPideOtraCorridaEnSeguida) {
    recibosParaCadaSucursal(2);
    AjustesCorrida a;
    a.operaciones = "2";
    EXPECT_TRUE(correr(a).lotesLlenos);
    EXPECT_FALSE(correr(a).lotesLlenos) << "nothing left";
    recibosParaCadaSucursal(1);
    EXPECT_FALSE(correr(a).lotesLlenos) << "one event each: batches not full";
    for (const std::string& s : kSucursales) {
        cia(s).ejecutar("CREATE EXCEPTION NO_SE_ACEPTA 'no se acepta'");
        cia(s).ejecutar("CREATE TRIGGER RECHAZO FOR ENTRADAS BEFORE INSERT AS BEGIN EXCEPTION NO_SE_ACEPTA; END");
    }
    recibosParaCadaSucursal(2);
    auto r = correr(a);
    EXPECT_EQ(r.fallidos, 8);
    EXPECT_FALSE(r.lotesLlenos) << "a batch whose every event failed made no way";
}

}  // namespace
