/*
 * Fixtures for replication tests over real databases. SetUp creates one database for each company
 * named by companiasDeLaPrueba, each in a folder of its own and configured with its partners. It
 * then builds a Corrida for company 001 over the connections local and par, with the full handler
 * catalogue and the observer. correr, prepararAgente and the query helpers work on what SetUp
 * left; TearDown and soltarBases close every connection. DemoReplicado adds the demo data and one
 * run, and PorFase queues events by phase.
 */
#include "apoyo/replicacion_prueba.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "engine/ajustes.h"
#include "handlers/catalogo.h"
#include "schema/esquema.h"

namespace pruebas {

void Replicacion::SetUp() {
    exigirServidorSiHaceFalta();
    // The skip inside exigirServidorSiHaceFalta ends only that function, so SetUp must stop here
    // itself.
    if (IsSkipped()) return;
    std::filesystem::create_directories(directorio());
    int k = 0;
    for (const auto& [cod, pares] : companiasDeLaPrueba()) {
        std::string carpetaCia = carpeta.ruta() + "/datos/" + cod;
        std::filesystem::create_directories(carpetaCia);
        // Both folder levels are opened to everyone because a server running as another user
        // creates the database files in them.
        chmod((carpeta.ruta() + "/datos").c_str(), 0777);
        chmod(carpetaCia.c_str(), 0777);
        auto c = std::make_unique<db::Conexion>();
        // Company 001 lies on the tests' server and every other company on the partner server,
        // which is the same server when none is set.
        c->fijarBase(engine::nombreBaseCompania(cod == "001" ? ubicacion() : ubicacionPar(), cod));
        c->fijarUsuario(usuarioPruebas());
        c->fijarClave(clavePruebas());
        // Each company gets a different second argument: 100000, 200000 and 300000 for 001, 002
        // and 003, in the map's key order.
        esquema::crearBaseCompania(*c, int64_t(++k) * 100000);
        // Each company is pointed at the location of the others: 001 at the partner location,
        // every other company at 001's.
        esquema::configurarCompania(*c, cod == "001" ? ubicacionPar() : ubicacion(), pares, usuarioPruebas(),
                                    clavePruebas());
        companias[cod] = std::move(c);
    }
    // local opens company 001's database, which correr runs; par gets no database here.
    local.fijarBase(cia("001").base());
    local.fijarUsuario(usuarioPruebas());
    local.fijarClave(clavePruebas());
    corrida = std::make_unique<engine::Corrida>(local, par, handlers::catalogoCompleto(), observador,
                                                [this] { return directorio(); });
}

std::map<std::string, std::vector<std::string>> Replicacion::companiasDeLaPrueba() const {
    return {{"001", {"002"}}, {"002", {"001"}}, {"003", {}}};
}

void Replicacion::TearDown() {
    // The run is destroyed before the connections it was built on are closed.
    corrida.reset();
    local.cerrar();
    par.cerrar();
    for (auto& [cod, c] : companias) c->cerrar();
}

engine::ResumenCorrida Replicacion::correr(engine::AjustesCorrida a) {
    // Empty settings default to company 001, so correr() with no argument runs the local company.
    if (a.companiaLocal.empty()) a.companiaLocal = "001";
    return corrida->ejecutar(a);
}

std::string Replicacion::prepararAgente() {
    db::Conexion general;
    general.fijarBase(engine::nombreBaseGeneral(ubicacion()));
    general.fijarUsuario(usuarioPruebas());
    general.fijarClave(clavePruebas());
    esquema::crearBaseGeneral(general);
    general.ejecutar("INSERT INTO COMPANIA (COMP_COD, COM_NOMBRE) VALUES ('001', 'Uno')");
    const std::string registro = carpeta.ruta() + "/registro.ini";
    // Writes an INI file whose single key, Directorio, names the agent directory under the section
    // shown.
    std::ofstream(registro) << "[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017]\nDirectorio=" << directorio()
                            << "\n";
    return registro;
}

void Replicacion::soltarBases() {
    local.cerrar();
    par.cerrar();
    for (auto& [cod, c] : companias) c->cerrar();
}

std::vector<std::string> Replicacion::volcado(db::Conexion& c, const std::string& consulta) {
    db::ConjuntoFilas r = c.consultar(consulta);
    std::vector<std::string> filas;
    for (size_t i = 0; i < r.numFilas(); ++i) {
        std::string f;
        // Cells are joined with "|", so a row of 5 and 250.00 reads "5|250.00".
        for (size_t j = 0; j < r.numColumnas(); ++j) f += (j ? "|" : "") + r.valor(i, j).comoTextoONulo();
        filas.push_back(f);
    }
    return filas;
}

bool Replicacion::pendiente(db::Conexion& c, int64_t id) {
    db::ConjuntoFilas r = c.consultar("select RPEV_FECREP from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(id));
    // An event id with no row counts as not pending.
    return !r.vacio() && r.valor(0, 0).esNulo();
}

std::string Replicacion::errorDeEvento(db::Conexion& c, int64_t id) {
    db::ConjuntoFilas r = c.consultar("select RPEV_ERROR from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(id));
    return r.vacio() ? std::string() : r.valor(0, 0).comoTextoONulo();
}

int64_t entero(db::Conexion& c, const std::string& sql) {
    db::ConjuntoFilas r = c.consultar(sql);
    // -1 marks a query with no row; a count(*) always returns a row, so it never gives -1.
    return r.vacio() ? -1 : r.valor(0, 0).comoEntero();
}

std::string texto(db::Conexion& c, const std::string& sql) {
    db::ConjuntoFilas r = c.consultar(sql);
    return r.vacio() ? "<sin fila>" : r.valor(0, 0).comoTextoONulo();
}

void DemoReplicado::SetUp() {
    Replicacion::SetUp();
    if (IsSkipped()) return;
    esquema::cargarDemo(cia("001"), cia("002"));
    // One run right after the demo is loaded, so every test starts from the replicated state.
    correr();
}

void DemoReplicado::mendarDemo() {
    // Drops the check in 002 that made it refuse the receipt, so the next run can deliver it.
    cia("002").ejecutar("ALTER TABLE ENTRADAS_DETALLE DROP CONSTRAINT CK_ENDE_CANT_POSITIVA");
    cia("002").cerrar();
    correr();
}

int64_t PorFase::encolar(int tipo, int64_t iddoc, const std::string& pref, const std::string& numero,
                         const std::string& oper, const std::string& prefdest, const std::string& codigo) {
    // Shared by every PorFase test in the process and never reset, so each event gets a larger
    // last field than any event queued before it.
    static int segundo = 0;
    return esquema::encolarEvento(origen(), {GetParam().destino, tipo, db::Valor::entero(iddoc), pref, numero, codigo,
                                             oper, prefdest, ++segundo});
}

std::vector<std::string> Replicacion::lineasArchivo(const std::string& nombre) {
    // A missing file gives an empty vector; binary mode keeps any '\r' at the end of a line.
    std::ifstream in(directorio() + "/" + nombre, std::ios::binary);
    std::vector<std::string> r;
    std::string l;
    while (std::getline(in, l)) r.push_back(l);
    return r;
}

}  // namespace pruebas
