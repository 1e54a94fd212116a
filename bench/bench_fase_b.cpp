// Phase B over a slow link. The agent uploads from company 001 to company
// 002 with its source near (the loopback server, directly) and its target far
// (through a relay that holds every packet for a given time in each
// direction and counts the requests it carries). In the same run a floor does
// the target's unavoidable work through the same relay: a minimal loop of
// statements prepared once, one statement per row, into a fresh company 003.
// Each case is measured at every delay asked for; the figures are time per
// event, requests to the target per event, and the agent's ratio to the
// floor. Times run from the first event to the end of the last (the floor's
// from its first document, its connection already open). The cases:
//   recibos              receipts with 5 lines
//   recibos-actualizados the same receipts sent again: the target updates them
//   recibos50            receipts with 50 lines
//   facturas             invoices with 20 lines, and their customer points
//   caja                 cash receipts with 10 lines, every line settling an
//                        invoice that the target has under its own id
//   articulos            articles: a type 101 event and a type 124 event with
//                        3 units each
// The floor of a document: the business-key lookup, the id generator in its
// own transaction, the header and each line inserted (a line that settles a
// document looks that document up first), one commit. Of an update: the
// lookup, the old lines deleted, the header updated, the lines inserted, one
// commit. Of a master record: each row looked up by its key and inserted.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/companias.h"
#include "bench/relevo.h"
#include "bench/sucursales.h"
#include "db/conjunto_filas.h"
#include "db/errores.h"
#include "engine/ajustes.h"
#include "engine/corrida.h"
#include "engine/upsert_maestro.h"
#include "handlers/catalogo.h"
#include "schema/demo.h"

namespace {

using db::Valor;
using bench::crearCompania;
using bench::segundos;
using Reloj = bench::Reloj;

const std::vector<std::string> kUnidades = {"UND", "CAJ", "BUL"};

std::string numeroDe(int d) {
    char numero[16];
    std::snprintf(numero, sizeof numero, "%06d", d);
    return numero;
}

// The id generator of the floor, in its own committed transaction.
int64_t idNuevo(db::Conexion& piso, const std::string& generador) {
    return piso.consultarPreparada(generador, {}, db::Transaccion::Propia).valor(0, 0).comoEntero();
}

// --- Receipts ---------------------------------------------------------------

std::vector<esquema::LineaDemo> lineasRecibo(int lineas) {
    std::vector<esquema::LineaDemo> r;
    for (int l = 1; l <= lineas; ++l) r.push_back({"ART-" + std::to_string(l), std::to_string(l) + ".25"});
    return r;
}

void encolarRecibos(db::Conexion& local, int documentos, const std::vector<int64_t>& ids, int desde) {
    for (int d = 1; d <= documentos; ++d)
        esquema::encolarEvento(local, {"002", 11, Valor::entero(ids[d - 1]), "EN", numeroDe(d), "", "C", "", desde + d});
}

// Receipts in the source and their events; `idsRecibos` keeps their ids for
// the events of a second run.
std::vector<int64_t> idsRecibos;

int cargarRecibos(db::Conexion& local, int documentos, int lineas) {
    idsRecibos.clear();
    for (int d = 1; d <= documentos; ++d)
        idsRecibos.push_back(esquema::crearDocumentoInventario(local, 11, "EN", numeroDe(d), lineasRecibo(lineas)));
    encolarRecibos(local, documentos, idsRecibos, 0);
    return documentos;
}

int reencolarRecibos(db::Conexion& local, int documentos) {
    encolarRecibos(local, documentos, idsRecibos, documentos);
    return documentos;
}

const char* const kBuscarRecibo = "SELECT * FROM ENTRADAS WHERE PREF_PRE = ? AND ENTR_NUMERO = ?";
const char* const kLineaRecibo =
    "INSERT INTO ENTRADAS_DETALLE (ENTR_ID, ENDE_ITEM, ARTI_COD, BODE_COD, ENDE_CANT, ENDE_COSTO, ENDE_DESC) "
    "VALUES (?, ?, ?, '01', ?, 1234.5678, ?)";

void lineasPiso(db::Conexion& piso, int64_t id, int lineas) {
    for (int l = 1; l <= lineas; ++l)
        piso.enviar(kLineaRecibo, {Valor::entero(id), Valor::entero(l), Valor::texto("ART-" + std::to_string(l)),
                                   Valor::decimal(l * 10000 + 2500, 4), Valor::texto("Artículo ART-" + std::to_string(l))});
}

void pisoRecibos(db::Conexion& piso, int documentos, int lineas) {
    const std::string encabezado =
        "INSERT INTO ENTRADAS (ENTR_ID, TIDO_COD, PREF_PRE, BODE_COD, ENTR_NUMERO, ENTR_FECHA, ENTR_CONC, "
        "ENTR_ANULADO, ENTR_OBS, NUMOK, ENTR_TOTAL, ENTR_USUARIO) VALUES (?, 11, 'EN', '01', ?, CURRENT_DATE, ?, "
        "'N', ?, 'N', ?, 'DEMO')";
    for (int d = 1; d <= documentos; ++d) {
        db::AmbitoTransaccion t(piso);
        piso.consultarPreparada(kBuscarRecibo, {Valor::texto("EN"), Valor::texto(numeroDe(d))});
        const int64_t id = idNuevo(piso, "select * from cambie_id_entrada");
        piso.enviar(encabezado, {Valor::entero(id), Valor::texto(numeroDe(d)), Valor::texto("Documento EN " + numeroDe(d)),
                                 Valor::texto("Observación del documento " + numeroDe(d)), Valor::decimal(112750, 2)});
        lineasPiso(piso, id, lineas);
        t.confirmar();
    }
}

void pisoRecibosActualizados(db::Conexion& piso, int documentos) {
    const std::string borrarLineas = "delete from entradas_detalle where entr_id = ?";
    const std::string encabezado = "UPDATE ENTRADAS SET ENTR_CONC = ?, ENTR_OBS = ?, NUMOK = 'N' WHERE ENTR_ID = ?";
    for (int d = 1; d <= documentos; ++d) {
        db::AmbitoTransaccion t(piso);
        const Valor id = piso.consultarPreparada(kBuscarRecibo, {Valor::texto("EN"), Valor::texto(numeroDe(d))})
                             .valor(0, "ENTR_ID");
        piso.enviar(borrarLineas, {id});
        piso.enviar(encabezado, {Valor::texto("Documento EN " + numeroDe(d)),
                                 Valor::texto("Observación del documento " + numeroDe(d)), id});
        lineasPiso(piso, id.comoEntero(), 5);
        t.confirmar();
    }
}

// --- Articles ---------------------------------------------------------------

std::string codigoArticulo(int a) { return "ART-" + numeroDe(a); }

int cargarArticulos(db::Conexion& local, int articulos) {
    for (int a = 1; a <= articulos; ++a) {
        esquema::crearArticulo(local, codigoArticulo(a), "Artículo " + std::to_string(a), kUnidades, {});
        esquema::encolarEvento(local, {"002", 101, Valor::nulo(), "", "", codigoArticulo(a), "C", "", 2 * a});
        esquema::encolarEvento(local, {"002", 124, Valor::nulo(), "", "", codigoArticulo(a), "C", "", 2 * a + 1});
    }
    return 2 * articulos;
}

// The article's columns as the agent sends them: every listed one.
const std::vector<engine::ColumnaNombrada>& columnasArticulo() {
    const auto* m = dynamic_cast<const engine::ManejadorMaestro*>(handlers::catalogoCompleto().buscar(101));
    if (!m) throw std::logic_error("sin manejador de artículos");
    return m->pasos().front().columnas;
}

void pisoArticulos(db::Conexion& piso, int articulos) {
    const auto& columnas = columnasArticulo();
    std::string nombres, marcas;
    for (const auto& c : columnas) {
        nombres += (nombres.empty() ? "" : ", ") + c.nombre;
        marcas += marcas.empty() ? "?" : ", ?";
    }
    const std::string buscarArticulo = "SELECT * FROM ARTICULO WHERE ARTI_COD = ?";
    const std::string insertarArticulo = "INSERT INTO ARTICULO (" + nombres + ") VALUES (" + marcas + ")";
    const std::string buscarUnidad = "SELECT * FROM UNIDAD_ARTICULO WHERE ARTI_COD = ? AND UNAR_UNIDAD = ?";
    const std::string insertarUnidad =
        "INSERT INTO UNIDAD_ARTICULO (ARTI_COD, UNAR_UNIDAD, UNAR_FACTOR, UNAR_PESO, UNAR_DEFECTO) VALUES (?, ?, ?, ?, ?)";
    // The values crearArticulo gives; a four-decimal column the agent sends as 0.
    const std::map<std::string, Valor> fijos = {
        {"FAIN_COD", Valor::texto("01")},          {"ARTI_TIPO", Valor::texto("P")},
        {"ARTI_EXIST", Valor::texto("S")},         {"ARTI_UNIDAD", Valor::texto("UND")},
        {"ARTI_PRECIO", Valor::decimal(25001235, 4)}, {"ARTI_PESO", Valor::decimal(3500, 4)},
        {"ARTI_USUARIO", Valor::texto("DEMO")},     {"ARTI_FECHA", Valor::fecha({2024, 6, 1})},
    };
    std::vector<Valor> valores;
    for (const auto& c : columnas) {
        auto f = fijos.find(c.nombre);
        valores.push_back(f != fijos.end() ? f->second
                          : c.transferencia == engine::Transferencia::CuatroDecimales ? Valor::decimal(0, 4)
                                                                                    : Valor::nulo());
    }
    size_t obs = 0;
    while (columnas[obs].nombre != "ARTI_OBS") ++obs;
    for (int a = 1; a <= articulos; ++a) {
        const Valor codigo = Valor::texto(codigoArticulo(a));
        {
            db::AmbitoTransaccion t(piso);
            piso.consultarPreparada(buscarArticulo, {codigo});
            valores[0] = codigo;
            valores[1] = Valor::texto("Artículo " + std::to_string(a));
            valores[obs] = Valor::texto("Ficha de Artículo " + std::to_string(a));
            piso.enviar(insertarArticulo, valores);
            t.confirmar();
        }
        db::AmbitoTransaccion t(piso);
        int64_t factor = 1;
        for (size_t u = 0; u < kUnidades.size(); ++u, factor *= 10) {
            const Valor unidad = Valor::texto(kUnidades[u]);
            piso.consultarPreparada(buscarUnidad, {codigo, unidad});
            piso.enviar(insertarUnidad, {codigo, unidad, Valor::decimal(factor * 10000, 4), Valor::decimal(0, 4),
                                         Valor::texto(u == 0 ? "S" : "N")});
        }
        t.confirmar();
    }
}

// --- Invoices ---------------------------------------------------------------

const int kLineasFactura = 20;

int cargarFacturas(db::Conexion& local, int facturas) {
    std::vector<esquema::LineaDemo> lineas;
    for (int l = 1; l <= kLineasFactura; ++l) lineas.push_back({"ART-" + std::to_string(l), std::to_string(l)});
    for (int f = 1; f <= facturas; ++f) {
        int64_t id = esquema::crearDocumentoComercial(local, 31, "FV", numeroDe(f), lineas);
        esquema::encolarEvento(local, {"002", 31, Valor::entero(id), "FV", numeroDe(f), "", "C", "", f});
    }
    return facturas;
}

void pisoFacturas(db::Conexion& piso, int facturas) {
    const std::string buscar = "SELECT * FROM FACTURAS WHERE PREF_PRE = ? AND FACT_NUMERO = ?";
    const std::string encabezado =
        "INSERT INTO FACTURAS (FACT_ID, TIDO_COD, PREF_PRE, FACT_NUMERO, FACT_FECHA, TERC_NIT, FACT_USUARIO, "
        "FACT_TOTAL) VALUES (?, 31, 'FV', ?, CURRENT_DATE, '900123456', 'DEMO', ?)";
    const std::string linea =
        "INSERT INTO FACTURAS_DETALLE (FACT_ID, FADE_ITEM, ARTI_COD, FADE_CANT, FADE_PRECIO, FADE_TOTAL, FADE_REMIID) "
        "VALUES (?, ?, ?, ?, 1000, ?, 0)";
    const std::string puntos = "execute procedure ACUMULA_PUNTOS_CLIENTE(31, ?, NULL, NULL)";
    for (int f = 1; f <= facturas; ++f) {
        db::AmbitoTransaccion t(piso);
        piso.consultarPreparada(buscar, {Valor::texto("FV"), Valor::texto(numeroDe(f))});
        const int64_t id = idNuevo(piso, "select * from cambie_id_factura");
        piso.enviar(encabezado, {Valor::entero(id), Valor::texto(numeroDe(f)), Valor::entero(210000)});
        for (int l = 1; l <= kLineasFactura; ++l)
            piso.enviar(linea, {Valor::entero(id), Valor::entero(l), Valor::texto("ART-" + std::to_string(l)),
                                Valor::entero(l), Valor::entero(l * 1000)});
        piso.enviar(puntos, {Valor::entero(id)});
        t.confirmar();
    }
}

// --- Cash receipts -----------------------------------------------------------

const int kLineasCaja = 10;

// The invoices the receipts settle, in a target under ids of its own.
void crearFacturasSaldadas(db::Conexion& destino) {
    for (int l = 1; l <= kLineasCaja; ++l) esquema::crearDocumentoComercial(destino, 31, "FV", numeroDe(l), {});
}

int cargarCaja(db::Conexion& local, int recibos) {
    const std::string encabezado =
        "INSERT INTO RECIBOS_CAJA (TIDO_COD, PREF_PRE, RECA_NUMERO, RECA_FECHA, TERC_NIT, RECA_TOTAL, RECA_USUARIO) "
        "VALUES (61, 'RC', ?, CURRENT_DATE, '900123456', 1000, 'DEMO') RETURNING RECA_ID";
    const std::string linea =
        "INSERT INTO RECIBOS_CAJA_DETALLE (RECA_ID, RCDE_ITEM, RCDE_TIPODOC, RCDE_IDDOC, RCDE_PREF, RCDE_NUMERO, "
        "RCDE_VALOR, RCDE_TOTAL) VALUES (?, ?, 31, ?, 'FV', ?, 100, 100)";
    for (int r = 1; r <= recibos; ++r) {
        int64_t id = local.consultar(encabezado, {Valor::texto(numeroDe(r))}).valor(0, 0).comoEntero();
        for (int l = 1; l <= kLineasCaja; ++l)
            local.ejecutar(linea, {Valor::entero(id), Valor::entero(l), Valor::entero(l), Valor::texto(numeroDe(l))});
        esquema::encolarEvento(local, {"002", 61, Valor::entero(id), "RC", numeroDe(r), "", "C", "", r});
    }
    return recibos;
}

void pisoCaja(db::Conexion& piso, int recibos) {
    const std::string buscar = "SELECT * FROM RECIBOS_CAJA WHERE PREF_PRE = ? AND RECA_NUMERO = ?";
    const std::string encabezado =
        "INSERT INTO RECIBOS_CAJA (RECA_ID, TIDO_COD, PREF_PRE, RECA_NUMERO, RECA_FECHA, TERC_NIT, RECA_TOTAL, "
        "RECA_USUARIO) VALUES (?, 61, 'RC', ?, CURRENT_DATE, '900123456', 1000, 'DEMO')";
    const std::string factura = "select fact_id from facturas where pref_pre = ? and fact_numero = ?";
    const std::string linea =
        "INSERT INTO RECIBOS_CAJA_DETALLE (RECA_ID, RCDE_ITEM, RCDE_TIPODOC, RCDE_IDDOC, RCDE_PREF, RCDE_NUMERO, "
        "RCDE_VALOR, RCDE_TOTAL) VALUES (?, ?, 31, ?, 'FV', ?, 100, 100)";
    for (int r = 1; r <= recibos; ++r) {
        db::AmbitoTransaccion t(piso);
        piso.consultarPreparada(buscar, {Valor::texto("RC"), Valor::texto(numeroDe(r))});
        const int64_t id = idNuevo(piso, "select * from cambie_id_recicaja");
        piso.enviar(encabezado, {Valor::entero(id), Valor::texto(numeroDe(r))});
        for (int l = 1; l <= kLineasCaja; ++l) {
            const Valor numero = Valor::texto(numeroDe(l));
            const Valor idFactura = piso.consultarPreparada(factura, {Valor::texto("FV"), numero}).valor(0, 0);
            piso.enviar(linea, {Valor::entero(id), Valor::entero(l), idFactura, numero});
        }
        t.confirmar();
    }
}

// --- Cases and measurement ----------------------------------------------------

struct Caso {
    const char* nombre;
    const char* descripcion;
    std::function<int(db::Conexion&, int)> cargar;  // source records and events; answers the events
    std::function<void(db::Conexion&, int)> piso;
    std::function<void(db::Conexion&)> prepararDestino = {};  // the agent's and the floor's own records
    // Updates: the agent sends the documents once before the measured run,
    // which takes these events; the floor's `pisoPrevio` inserts them first.
    std::function<int(db::Conexion&, int)> reencolar = {};
    std::function<void(db::Conexion&, int)> pisoPrevio = {};
};

const Caso kCasos[] = {
    {"recibos", "recibos de 5 líneas", [](db::Conexion& c, int n) { return cargarRecibos(c, n, 5); },
     [](db::Conexion& c, int n) { pisoRecibos(c, n, 5); }},
    {"recibos-actualizados", "recibos de 5 líneas ya en el destino",
     [](db::Conexion& c, int n) { return cargarRecibos(c, n, 5); }, pisoRecibosActualizados, {}, reencolarRecibos,
     [](db::Conexion& c, int n) { pisoRecibos(c, n, 5); }},
    {"recibos50", "recibos de 50 líneas", [](db::Conexion& c, int n) { return cargarRecibos(c, n, 50); },
     [](db::Conexion& c, int n) { pisoRecibos(c, n, 50); }},
    {"facturas", "facturas de 20 líneas", cargarFacturas, pisoFacturas},
    {"caja", "recibos de caja de 10 líneas traducidas", cargarCaja, pisoCaja, crearFacturasSaldadas},
    {"articulos", "artículos (tipo 101 y tipo 124 con 3 unidades)", cargarArticulos, pisoArticulos},
};

struct Medida {
    std::string caso;
    int retardoMs = 0;
    int eventos = 0;
    double agente = 0, piso = 0;              // seconds per event
    double peticionesAgente = 0, peticionesPiso = 0;  // per event
};

// Times the events of a run, from the start of the first to the end of the
// last, with the requests the relay carried meanwhile. What a run does once
// (its connections, phase A, reading the queue) is left out, as the floor's
// connection is; the whole run is timed too.
class Cronometro : public engine::ObservadorCorrida {
public:
    explicit Cronometro(const bench::Relevo& relevo) : relevo_(relevo) {}
    void lineaEvento(const std::string&) override {
        if (empezado_) return;
        empezado_ = true;
        inicio_ = Reloj::now();
        peticionesInicio_ = relevo_.peticiones();
    }
    void eventoProcesado(const engine::Evento&, engine::ResultadoEvento) override {
        fin_ = Reloj::now();
        peticionesFin_ = relevo_.peticiones();
    }
    double segundos() const { return std::chrono::duration<double>(fin_ - inicio_).count(); }
    uint64_t peticiones() const { return peticionesFin_ - peticionesInicio_; }

private:
    const bench::Relevo& relevo_;
    bool empezado_ = false;
    Reloj::time_point inicio_, fin_;
    uint64_t peticionesInicio_ = 0, peticionesFin_ = 0;
};

// One run of the agent with every pending event selected; answers whether
// every event was stamped.
bool correrAgente(db::Conexion& dbCia, db::Conexion& dbEnvio, const std::string& agente, int eventos,
                  engine::ObservadorCorrida& observador) {
    engine::Corrida corrida(dbCia, dbEnvio, handlers::catalogoCompleto(), observador, [&] { return agente; });
    engine::AjustesCorrida a;
    a.companiaLocal = "001";
    a.operaciones = std::to_string(eventos);
    engine::ResumenCorrida r = corrida.ejecutar(a);
    if (r.terminoConError || r.estampados != eventos) {
        std::fprintf(stderr, "la corrida no envió todo: %d enviados, %d fallidos, %s\n", r.estampados, r.fallidos,
                     r.detalle.c_str());
        return false;
    }
    return true;
}

bool medir(const Caso& caso, int cantidad, int retardoMs, const std::string& host, Medida& m) {
    const std::string carpeta = bench::carpetaTemporal("replicador-bench");
    const std::string ubicacion = host + ":" + carpeta;
    bench::Relevo relevo("127.0.0.1", 3050, retardoMs);
    const std::string lejos = relevo.servidor() + ":" + carpeta;

    auto local = crearCompania(ubicacion, carpeta, "001", 1);
    auto par = crearCompania(ubicacion, carpeta, "002", 2);
    auto piso = crearCompania(ubicacion, carpeta, "003", 3);
    esquema::configurarCompania(*local, lejos, {"002"}, local->usuario(), local->clave());
    if (caso.prepararDestino) {
        caso.prepararDestino(*par);
        caso.prepararDestino(*piso);
    }
    int eventos = 0;
    {
        db::AmbitoTransaccion carga(*local);
        eventos = caso.cargar(*local, cantidad);
        carga.confirmar();
    }
    par->cerrar();
    piso->cerrar();

    db::Conexion dbCia, dbEnvio;
    dbCia.fijarBase(local->base());
    dbCia.fijarUsuario(local->usuario());
    dbCia.fijarClave(local->clave());
    const std::string agente = carpeta + "/agente";
    std::filesystem::create_directories(agente);
    bool ok = true;
    if (caso.reencolar) {
        engine::ObservadorCorrida silencio;
        ok = correrAgente(dbCia, dbEnvio, agente, eventos, silencio);
        db::AmbitoTransaccion carga(*local);
        eventos = caso.reencolar(*local, cantidad);
        carga.confirmar();
        if (caso.pisoPrevio) caso.pisoPrevio(*piso, cantidad);
        piso->cerrar();
    }
    local->cerrar();

    Cronometro cronometro(relevo);
    auto inicio = Reloj::now();
    ok = ok && correrAgente(dbCia, dbEnvio, agente, eventos, cronometro);
    const double tCorrida = segundos(inicio);
    dbCia.cerrar();
    dbEnvio.cerrar();

    db::Conexion pisoLejos;
    pisoLejos.fijarBase(engine::nombreBaseCompania(lejos, "003"));
    pisoLejos.fijarUsuario(piso->usuario());
    pisoLejos.fijarClave(piso->clave());
    pisoLejos.abrir();
    const uint64_t peticiones = relevo.peticiones();
    inicio = Reloj::now();
    caso.piso(pisoLejos, cantidad);
    const double tPiso = segundos(inicio);
    const uint64_t pPiso = relevo.peticiones() - peticiones;
    pisoLejos.cerrar();

    m = {caso.nombre, retardoMs, eventos, cronometro.segundos() / eventos, tPiso / eventos,
         double(cronometro.peticiones()) / eventos, double(pPiso) / eventos};
    std::printf("Fase B, %d %s (%d eventos), destino a %d ms por sentido\n", cantidad, caso.descripcion, eventos,
                retardoMs);
    std::printf("                      ms/evento   peticiones/evento\n");
    std::printf("  agente:             %9.2f   %9.1f\n", 1000 * m.agente, m.peticionesAgente);
    std::printf("  piso (preparadas):  %9.2f   %9.1f\n", 1000 * m.piso, m.peticionesPiso);
    std::printf("  razón agente/piso:  %9.2f   %9.2f\n", m.agente / m.piso, m.peticionesAgente / m.peticionesPiso);
    std::printf("  la corrida entera, con sus conexiones y la fase A: %.2f ms/evento\n", 1000 * tCorrida / eventos);
    std::fflush(stdout);
    local.reset();
    par.reset();
    piso.reset();
    std::filesystem::remove_all(carpeta);
    return ok;
}

bool esNumero(const char* t) { return *t && std::strspn(t, "0123456789") == std::strlen(t); }

}  // namespace

// bench_fase_b [caso|todos] [N] [RETARDO_MS...]: N documents (or articles) per
// case, default 20; delays in milliseconds each way, default 0 and 10.
// bench_fase_b sucursales|atraso|memoria [N] [RETARDO_MS]: see
// bench/sucursales.h (N receipts per branch; delay default 10).
int main(int argc, char** argv) {
    std::string elegido = "todos";
    int cantidad = 20;
    std::vector<int> retardos;
    int i = 1;
    if (i < argc && !esNumero(argv[i])) elegido = argv[i++];
    if (i < argc) cantidad = std::atoi(argv[i++]);
    for (; i < argc; ++i) retardos.push_back(std::atoi(argv[i]));
    const int retardo = retardos.empty() ? 10 : retardos[0];  // the branch network's: one delay
    if (retardos.empty()) retardos = {0, 10};
    const std::string host = bench::servidorBench();

    std::vector<Medida> medidas;
    bool ok = true;
    try {
        // The branch network's measurements have their own figures.
        if (elegido == "sucursales") return bench::medirSucursales(host, cantidad, retardo) ? 0 : 1;
        if (elegido == "atraso") return bench::medirAtraso(host, cantidad, retardo) ? 0 : 1;
        if (elegido == "memoria") return bench::medirMemoria(host, 16, cantidad, retardo) ? 0 : 1;
        for (int retardo : retardos) {
            for (const Caso& c : kCasos) {
                if (elegido != "todos" && elegido != c.nombre) continue;
                Medida m;
                ok = medir(c, cantidad, retardo, host, m) && ok;
                medidas.push_back(m);
            }
        }
    } catch (const std::exception& e) {
        return bench::salidaPorError(e, true);
    }
    if (medidas.empty()) {
        std::fprintf(stderr,
                     "Uso: bench_fase_b [recibos|recibos-actualizados|recibos50|facturas|caja|articulos|todos] [N] "
                     "[RETARDO_MS...]\n"
                     "     bench_fase_b sucursales|atraso|memoria [N] [RETARDO_MS]\n");
        return 2;
    }
    std::printf("\n| Caso | ms por sentido | agente ms/evento | piso ms/evento | razón | peticiones agente | "
                "peticiones piso |\n|---|---|---|---|---|---|---|\n");
    for (const Medida& m : medidas)
        std::printf("| %s | %d | %.2f | %.2f | %.2f | %.1f | %.1f |\n", m.caso.c_str(), m.retardoMs, 1000 * m.agente,
                    1000 * m.piso, m.agente / m.piso, m.peticionesAgente, m.peticionesPiso);
    return ok ? 0 : 1;
}
