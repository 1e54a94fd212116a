/*
 * Benchmarks for the replication agent over delayed links. Red builds a head office with branch
 * companies, each reached through its own Relevo, and fills the head office's queue with inventory
 * receipts. correr runs one engine::Corrida over a Red and records its time, its completeness and
 * the resident size at the start, the halfway point and the end. medirSucursales compares branch
 * counts and worker counts, medirAtraso drains a backlog run after run, and medirMemoria repeats a
 * run to compare memory across two passes.
 */
#include "bench/sucursales.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <vector>

#include "bench/companias.h"
#include "bench/relevo.h"
#include "db/conjunto_filas.h"
#include "engine/ajustes.h"
#include "engine/corrida.h"
#include "handlers/catalogo.h"
#include "schema/demo.h"

namespace bench {

namespace {

using db::Valor;

std::string codigoDe(int i) {
    char c[16];
    // Zero-pads to three digits: 2 gives "002". Codes above 999 take more digits.
    std::snprintf(c, sizeof c, "%03d", i);
    return c;
}

// Counts the events as the workers send them, and reads the resident size
// once half of them are done.
class Contador : public engine::ObservadorCorrida {
public:
    explicit Contador(int mitad) : mitad_(mitad) {}
    void eventoProcesado(const engine::Evento&, engine::ResultadoEvento) override {
        // Workers call this concurrently, so the counter is atomic. Using == means exactly one
        // call reads the size: with 10 events, the fifth. With fewer than two events mitad_ is 0,
        // which is never reached, and rssMitad stays 0.
        if (++hechos_ == mitad_) rssMitad_ = memoriaResidenteKb();
    }
    long rssMitad() const { return rssMitad_; }

private:
    const int mitad_;
    std::atomic<int> hechos_{0};
    std::atomic<long> rssMitad_{0};
};

// A head office (001) whose branches (002...) each sit behind a relay of
// their own, and `recibos` receipts of `lineas` lines queued for each.
struct Red {
    std::string carpeta;
    std::unique_ptr<db::Conexion> local;
    std::vector<std::unique_ptr<Relevo>> relevos;
    int eventos = 0;

    Red(const std::string& host, int sucursales, int recibos, int lineas, int retardoMs)
        : carpeta(carpetaTemporal("replicador-sucursales")) {
        const std::string ubicacion = host + ":" + carpeta;
        // The head office uses k = 1 and branch s uses s + 2, so branch 002 starts its generators
        // at 200000.
        local = crearCompania(ubicacion, carpeta, "001", 1);
        esquema::configurarCompania(*local, ubicacion, {}, local->usuario(), local->clave());
        for (int s = 0; s < sucursales; ++s) {
            const std::string codigo = codigoDe(s + 2);
            crearCompania(ubicacion, carpeta, codigo, s + 2)->cerrar();
            relevos.push_back(std::make_unique<Relevo>("127.0.0.1", 3050, retardoMs));
            local->ejecutar(
                "INSERT INTO REPLICA_COMPANIA (RPCO_COD, RPCP_NOMBRE, RPCO_SERVIDOR, RPCO_ACTIVA) VALUES (?, ?, ?, 'S')",
                {Valor::texto(codigo), Valor::texto("Sucursal " + codigo),
                 Valor::texto(relevos.back()->servidor() + ":" + carpeta)});
        }
        std::vector<esquema::LineaDemo> l;
        for (int k = 1; k <= lineas; ++k) l.push_back({"ART-" + std::to_string(k), std::to_string(k) + ".25"});
        // All receipts and events go in one transaction, committed by confirmar.
        db::AmbitoTransaccion t(*local);
        for (int d = 1; d <= recibos; ++d)
            for (int s = 0; s < sucursales; ++s) {
                const std::string codigo = codigoDe(s + 2);
                // Branch code followed by receipt number: branch 003, receipt 7 gives "003007".
                const std::string numero = codigo + codigoDe(d);
                const int64_t id = esquema::crearDocumentoInventario(*local, 11, "EN", numero, l);
                // ++eventos numbers the events from 1 across all branches and ends at recibos ×
                // sucursales.
                esquema::encolarEvento(*local, {codigo, 11, Valor::entero(id), "EN", numero, "", "C", "", ++eventos});
            }
        t.confirmar();
        local->cerrar();
    }
    ~Red() {
        // The head office connection goes first, then the relays and their connections, and the
        // files last.
        local.reset();
        relevos.clear();
        std::filesystem::remove_all(carpeta);
    }
};

// The head office's connection as the agent opens it, and its directory.
void prepararAgente(const Red& red, db::Conexion& dbCia, std::string& agente) {
    dbCia.fijarBase(red.local->base());
    dbCia.fijarUsuario(red.local->usuario());
    dbCia.fijarClave(red.local->clave());
    agente = red.carpeta + "/agente";
    std::filesystem::create_directories(agente);
}

struct Corrida {
    double segundos = 0;
    int enviados = 0;
    bool completa = false;
    long rssInicio = 0, rssMitad = 0, rssFin = 0;
};

Corrida correr(Red& red, int paralelo, const std::string& operaciones) {
    db::Conexion dbCia, dbEnvio;
    std::string agente;
    prepararAgente(red, dbCia, agente);
    // 16 branches × 100 receipts gives 1600 events, so the size is read at the 800th.
    Contador contador(red.eventos / 2);
    engine::Corrida corrida(dbCia, dbEnvio, handlers::catalogoCompleto(), contador, [&] { return agente; });
    engine::AjustesCorrida a;
    a.companiaLocal = "001";
    a.operaciones = operaciones;
    a.paralelo = paralelo;
    Corrida c;
    c.rssInicio = memoriaResidenteKb();
    const auto inicio = Reloj::now();
    const engine::ResumenCorrida r = corrida.ejecutar(a);
    c.segundos = segundos(inicio);
    c.rssFin = memoriaResidenteKb();
    c.rssMitad = contador.rssMitad();
    c.enviados = r.estampados;
    // A run is complete only if it ended without error and stamped every queued event.
    c.completa = !r.terminoConError && r.estampados == red.eventos;
    if (!c.completa)
        std::fprintf(stderr, "la corrida no envió todo: %d de %d, %s\n", r.estampados, red.eventos, r.detalle.c_str());
    return c;
}

std::string mb(long kb) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f MB", kb / 1024.0);
    return t;
}

}  // namespace

bool medirSucursales(const std::string& host, int recibos, int retardoMs) {
    std::printf("Casa matriz con K sucursales, cada una tras su propio relevo a %d ms por sentido, %d recibos de 5 "
                "líneas para cada una\n",
                retardoMs, recibos);
    struct Configuracion {
        int sucursales, paralelo;
    };
    // Each branch a worker of its own; then sixteen at the default of eight,
    // and eight one after the other, as phase B worked before.
    const Configuracion configuraciones[] = {{1, 1},   {4, 4}, {8, 8}, {16, 16}, {16, engine::kParaleloPorOmision},
                                             {8, 1}};
    bool ok = true;
    double una = 0;
    std::printf("\n| Sucursales | a la vez | eventos | corrida s | razón a una sucursal |\n|---|---|---|---|---|\n");
    for (const Configuracion& k : configuraciones) {
        Red red(host, k.sucursales, recibos, 5, retardoMs);
        // The batch size equals each branch's receipt count, so one batch can hold a branch's
        // whole queue.
        const Corrida c = correr(red, k.paralelo, std::to_string(recibos));
        ok = ok && c.completa;
        // The single-branch configuration comes first, so una is set before any ratio is printed.
        if (k.sucursales == 1) una = c.segundos;
        std::printf("| %d | %d | %d | %.2f | %.2f |\n", k.sucursales, k.paralelo, red.eventos, c.segundos,
                    c.segundos / una);
        std::fflush(stdout);
    }
    return ok;
}

bool medirAtraso(const std::string& host, int eventos, int retardoMs) {
    // The service's runs one after the other as its timer starts them: at
    // once after a full batch, else after the interval (not waited here:
    // the drain ends when a batch is not full).
    Red red(host, 1, eventos, 5, retardoMs);
    db::Conexion dbCia, dbEnvio;
    std::string agente;
    prepararAgente(red, dbCia, agente);
    engine::ObservadorCorrida silencio;
    engine::Corrida corrida(dbCia, dbEnvio, handlers::catalogoCompleto(), silencio, [&] { return agente; });
    engine::AjustesCorrida a;
    a.companiaLocal = "001";  // "Operaciones a enviar" and the minutes at their defaults
    double deLasCorridas = 0;
    int corridas = 0, enviados = 0;
    const auto inicio = Reloj::now();
    for (;;) {
        const auto desde = Reloj::now();
        const engine::ResumenCorrida r = corrida.ejecutar(a);
        deLasCorridas += segundos(desde);
        ++corridas;
        enviados += r.estampados;
        // A batch that was not full means the queue is drained.
        if (r.terminoConError || !r.lotesLlenos) break;
    }
    const double total = segundos(inicio);
    const double intervalo = corrida.intervaloMs() / 1000.0;
    std::printf("Atraso de %d eventos para una sucursal a %d ms por sentido, lote de %s, corridas cada %.0f s\n",
                eventos, retardoMs, a.operaciones.c_str(), intervalo);
    std::printf("  %d corridas, %d eventos enviados\n", corridas, enviados);
    std::printf("  vaciado: %.2f s; las corridas mismas: %.2f s; razón %.3f\n", total, deLasCorridas,
                total / deLasCorridas);
    std::printf("  esperando el intervalo tras cada corrida (como antes): %.2f s\n",
                deLasCorridas + (corridas - 1) * intervalo);
    return enviados == red.eventos;
}

bool medirMemoria(const std::string& host, int sucursales, int eventos, int retardoMs) {
    // Twice over: what the first run took and gave back, the second must
    // not take again on top.
    bool ok = true;
    for (int vuelta = 1; vuelta <= 2; ++vuelta) {
        // One line per receipt, and one worker per branch in correr.
        Red red(host, sucursales, eventos, 1, retardoMs);
        const Corrida c = correr(red, sucursales, std::to_string(eventos));
        std::printf("Memoria, corrida %d: %d sucursales x %d eventos (%d), %.2f s: residente al empezar %s, a la "
                    "mitad %s, al final %s\n",
                    vuelta, sucursales, eventos, red.eventos, c.segundos, mb(c.rssInicio).c_str(),
                    mb(c.rssMitad).c_str(), mb(c.rssFin).c_str());
        std::fflush(stdout);
        ok = ok && c.completa;
    }
    return ok;
}

}  // namespace bench
