// Two or three company databases that replicate with each other, a general
// database, the agent's directory for logs, and a run over them, as the
// engine tests and the command-line tests need them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apoyo/bases_prueba.h"
#include "db/conjunto_filas.h"
#include "engine/corrida.h"
#include "schema/demo.h"

namespace pruebas {

// Every report of a run, for assertions.
class ObservadorRegistro : public engine::ObservadorCorrida {
public:
    std::vector<std::string> leyendas, lineas, ultimosErrores, mensajes, ultimasReplicaciones;
    std::vector<std::pair<int, int>> progresos;
    std::vector<std::pair<bool, int>> temporizadores;
    std::vector<bool> botonMensajes;
    std::map<int64_t, engine::ResultadoEvento> resultados;
    int pitidos = 0, terminadas = 0;

    void leyenda(const std::string& t) override { leyendas.push_back(t); }
    void progreso(int m, int p) override { progresos.push_back({m, p}); }
    void lineaEvento(const std::string& t) override { lineas.push_back(t); }
    void ultimaReplicacion(const std::string& t) override { ultimasReplicaciones.push_back(t); }
    void mensajesErrorHabilitado(bool h) override { botonMensajes.push_back(h); }
    void ultimoError(const std::string& t) override { ultimosErrores.push_back(t); }
    void temporizador(bool a, int ms) override { temporizadores.push_back({a, ms}); }
    void mensaje(const std::string& t) override { mensajes.push_back(t); }
    void pitido() override { ++pitidos; }
    void eventoProcesado(const engine::Evento& e, engine::ResultadoEvento r) override { resultados[e.id] = r; }
    void corridaTerminada(const engine::ResumenCorrida&) override { ++terminadas; }
};

// Which company holds the record and the event, and which receives it.
struct Fase {
    const char* nombre;
    const char* origen;   // company whose database holds the record and the event
    const char* destino;  // company it is copied to
};

// Phase A: 001 runs and downloads what 002 holds for it. Phase B: 001
// uploads to 002.
inline constexpr Fase kFases[] = {{"FaseA", "002", "001"}, {"FaseB", "001", "002"}};

// Names the instances of a suite parameterised by Fase.
inline std::string nombreFase(const ::testing::TestParamInfo<Fase>& info) { return info.param.nombre; }

class Replicacion : public ::testing::Test {
protected:
    // Companies 001 and 002, each with an active replication row for the
    // other; 003 exists but nobody points at it unless a test says so.
    void SetUp() override;
    // The companies SetUp creates, each with the partners it has active
    // replication rows for (in this order: the first is phase A's).
    virtual std::map<std::string, std::vector<std::string>> companiasDeLaPrueba() const;
    void TearDown() override;

    // Where company 001 (the local one) lies, and where the others lie:
    // another server in a group whose companies run different servers.
    std::string ubicacion() const { return carpeta.ubicacion(); }
    std::string ubicacionPar() const { return carpeta.ubicacion(servidorPar()); }
    std::string directorio() const { return carpeta.ruta() + "/agente"; }
    db::Conexion& cia(const std::string& codigo) { return *companias.at(codigo); }

    // One run of company 001 (or `local`) with the given settings.
    engine::ResumenCorrida correr(engine::AjustesCorrida a = {});

    // What a separate agent process needs: the general database listing
    // company 001, and the registry stand-in naming directorio(). Answers the
    // stand-in's path (for REPLICADOR_REGISTRO).
    std::string prepararAgente();
    // Closes every connection of the test: an embedded file is opened by one
    // process at a time, and an agent's process needs it.
    void soltarBases();

    // The whole table as text rows, for "exactly as before" comparisons.
    std::vector<std::string> volcado(db::Conexion& c, const std::string& consulta);
    // RPEV_FECREP IS NULL?
    bool pendiente(db::Conexion& c, int64_t idEvento);
    std::string errorDeEvento(db::Conexion& c, int64_t idEvento);
    std::vector<std::string> lineasArchivo(const std::string& nombre);

    CarpetaTemporal carpeta;
    std::map<std::string, std::unique_ptr<db::Conexion>> companias;
    db::Conexion local, par;
    ObservadorRegistro observador;
    std::unique_ptr<engine::Corrida> corrida;
};

// First column of the first row: as an integer (-1 when there is no row),
// or as text ("<sin fila>").
int64_t entero(db::Conexion& c, const std::string& sql);
std::string texto(db::Conexion& c, const std::string& sql);

// The demo companies (schema/demo.h) after one run of company 001: 002
// refused one receipt of 001's.
class DemoReplicado : public Replicacion {
protected:
    void SetUp() override;
    // Company 002 takes the receipt it refused, and a run sends it.
    void mendarDemo();
};

// A replication test run in both phases.
class PorFase : public Replicacion, public ::testing::WithParamInterface<Fase> {
protected:
    db::Conexion& origen() { return cia(GetParam().origen); }
    db::Conexion& destino() { return cia(GetParam().destino); }
    bool faseB() const { return std::string(GetParam().origen) == "001"; }
    // Queues an event for the destination in the source; each one is
    // registered a second after the previous one.
    int64_t encolar(int tipo, int64_t iddoc, const std::string& pref, const std::string& numero,
                    const std::string& oper = "C", const std::string& prefdest = "", const std::string& codigo = "");
};

}  // namespace pruebas
