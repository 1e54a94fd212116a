// Phase B uploaded by the agent to a peer through the loopback server,
// against a floor measured in the same run: the same target statements sent
// by a minimal loop of prepared statements, one transaction per event, into
// a fresh peer. The cases:
//   recibos    N inventory receipts with 5 lines each (one event each)
//   articulos  N articles, each a type 101 event and a type 124 event with 3
//              units; the floor looks each record up by its key and inserts it
//   facturas   N invoices with 20 lines each, and their customer points
//   caja       N cash receipts with 10 lines each, every line settling an
//              invoice that the peer has under its own id; the floor looks
//              each invoice up and inserts the line with the id found
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "bench/companias.h"
#include "db/conjunto_filas.h"
#include "db/errores.h"
#include "engine/corrida.h"
#include "engine/upsert_maestro.h"
#include "handlers/catalogo.h"
#include "schema/demo.h"

namespace {

using db::Valor;
using bench::crearCompania;
using bench::segundos;
using Reloj = bench::Reloj;

const int kLineas = 5;
const std::vector<std::string> kUnidades = {"UND", "CAJ", "BUL"};

std::string numeroDe(int d) {
    char numero[16];
    std::snprintf(numero, sizeof numero, "%06d", d);
    return numero;
}

// --- Receipts ---------------------------------------------------------------

int cargarRecibos(db::Conexion& local, int documentos) {
    for (int d = 1; d <= documentos; ++d) {
        std::vector<esquema::LineaDemo> lineas;
        for (int l = 1; l <= kLineas; ++l) lineas.push_back({"ART-" + std::to_string(l), std::to_string(l) + ".25"});
        int64_t id = esquema::crearDocumentoInventario(local, 11, "EN", numeroDe(d), lineas);
        esquema::encolarEvento(local, {"002", 11, Valor::entero(id), "EN", numeroDe(d), "", "C", "", d});
    }
    return documentos;
}

void pisoRecibos(db::Conexion& piso, int documentos) {
    const std::string encabezado =
        "INSERT INTO ENTRADAS (ENTR_ID, TIDO_COD, PREF_PRE, BODE_COD, ENTR_NUMERO, ENTR_FECHA, ENTR_CONC, "
        "ENTR_ANULADO, ENTR_OBS, NUMOK, ENTR_TOTAL, ENTR_USUARIO) VALUES (?, 11, 'EN', '01', ?, CURRENT_DATE, ?, "
        "'N', ?, 'N', ?, 'DEMO')";
    const std::string linea =
        "INSERT INTO ENTRADAS_DETALLE (ENTR_ID, ENDE_ITEM, ARTI_COD, BODE_COD, ENDE_CANT, ENDE_COSTO, ENDE_DESC) "
        "VALUES (?, ?, ?, '01', ?, 1234.5678, ?)";
    for (int d = 1; d <= documentos; ++d) {
        db::AmbitoTransaccion t(piso);
        piso.ejecutar(encabezado, {Valor::entero(d), Valor::texto(numeroDe(d)), Valor::texto("Documento EN"),
                                   Valor::blobTexto("Observación"), Valor::decimal(112750, 2)});
        for (int l = 1; l <= kLineas; ++l)
            piso.ejecutar(linea, {Valor::entero(d), Valor::entero(l), Valor::texto("ART-" + std::to_string(l)),
                                  Valor::decimal(l * 10000 + 2500, 4), Valor::texto("Artículo")});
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
            piso.consultar(buscarArticulo, {codigo});
            valores[0] = codigo;
            valores[1] = Valor::texto("Artículo " + std::to_string(a));
            valores[obs] = Valor::blobTexto("Ficha de Artículo " + std::to_string(a));
            piso.ejecutar(insertarArticulo, valores);
            t.confirmar();
        }
        db::AmbitoTransaccion t(piso);
        int64_t factor = 1;
        for (size_t u = 0; u < kUnidades.size(); ++u, factor *= 10) {
            const Valor unidad = Valor::texto(kUnidades[u]);
            piso.consultar(buscarUnidad, {codigo, unidad});
            piso.ejecutar(insertarUnidad, {codigo, unidad, Valor::decimal(factor * 10000, 4), Valor::decimal(0, 4),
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
    const std::string encabezado =
        "INSERT INTO FACTURAS (FACT_ID, TIDO_COD, PREF_PRE, FACT_NUMERO, FACT_FECHA, TERC_NIT, FACT_USUARIO, "
        "FACT_TOTAL) VALUES (?, 31, 'FV', ?, CURRENT_DATE, '900123456', 'DEMO', ?)";
    const std::string linea =
        "INSERT INTO FACTURAS_DETALLE (FACT_ID, FADE_ITEM, ARTI_COD, FADE_CANT, FADE_PRECIO, FADE_TOTAL, FADE_REMIID) "
        "VALUES (?, ?, ?, ?, 1000, ?, 0)";
    const std::string puntos = "execute procedure ACUMULA_PUNTOS_CLIENTE(31, ?, NULL, NULL)";
    for (int f = 1; f <= facturas; ++f) {
        db::AmbitoTransaccion t(piso);
        piso.ejecutar(encabezado, {Valor::entero(f), Valor::texto(numeroDe(f)), Valor::entero(210000)});
        for (int l = 1; l <= kLineasFactura; ++l)
            piso.ejecutar(linea, {Valor::entero(f), Valor::entero(l), Valor::texto("ART-" + std::to_string(l)),
                                  Valor::entero(l), Valor::entero(l * 1000)});
        piso.ejecutar(puntos, {Valor::entero(f)});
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
    const std::string encabezado =
        "INSERT INTO RECIBOS_CAJA (RECA_ID, TIDO_COD, PREF_PRE, RECA_NUMERO, RECA_FECHA, TERC_NIT, RECA_TOTAL, "
        "RECA_USUARIO) VALUES (?, 61, 'RC', ?, CURRENT_DATE, '900123456', 1000, 'DEMO')";
    const std::string factura = "select fact_id from facturas where pref_pre = ? and fact_numero = ?";
    const std::string linea =
        "INSERT INTO RECIBOS_CAJA_DETALLE (RECA_ID, RCDE_ITEM, RCDE_TIPODOC, RCDE_IDDOC, RCDE_PREF, RCDE_NUMERO, "
        "RCDE_VALOR, RCDE_TOTAL) VALUES (?, ?, 31, ?, 'FV', ?, 100, 100)";
    for (int r = 1; r <= recibos; ++r) {
        db::AmbitoTransaccion t(piso);
        piso.ejecutar(encabezado, {Valor::entero(r), Valor::texto(numeroDe(r))});
        for (int l = 1; l <= kLineasCaja; ++l) {
            const Valor numero = Valor::texto(numeroDe(l));
            const Valor id = piso.consultar(factura, {Valor::texto("FV"), numero}).valor(0, 0);
            piso.ejecutar(linea, {Valor::entero(r), Valor::entero(l), id, numero});
        }
        t.confirmar();
    }
}

struct Caso {
    const char* nombre;
    const char* descripcion;
    std::function<int(db::Conexion&, int)> cargar;  // answers the number of events
    std::function<void(db::Conexion&, int)> piso;
    std::function<void(db::Conexion&)> prepararDestino = {};  // the peer's and the floor's own records
};

const Caso kCasos[] = {
    {"recibos", "recibos de 5 líneas", cargarRecibos, pisoRecibos},
    {"articulos", "artículos (tipo 101 y tipo 124 con 3 unidades)", cargarArticulos, pisoArticulos},
    {"facturas", "facturas de 20 líneas", cargarFacturas, pisoFacturas},
    {"caja", "recibos de caja de 10 líneas traducidas", cargarCaja, pisoCaja, crearFacturasSaldadas},
};

int medir(const Caso& caso, int cantidad, const std::string& host) {
    const std::string carpeta = bench::carpetaTemporal("replicador-bench");
    const std::string ubicacion = host + ":" + carpeta;

    auto local = crearCompania(ubicacion, carpeta, "001", 1);
    auto par = crearCompania(ubicacion, carpeta, "002", 2);
    auto piso = crearCompania(ubicacion, carpeta, "003", 3);
    esquema::configurarCompania(*local, ubicacion, {"002"}, local->usuario(), local->clave());
    if (caso.prepararDestino) {
        caso.prepararDestino(*par);
        caso.prepararDestino(*piso);
    }

    // The source records and their events, loaded in one transaction.
    int eventos = 0;
    {
        db::AmbitoTransaccion carga(*local);
        eventos = caso.cargar(*local, cantidad);
        carga.confirmar();
    }

    // The agent: one run of phase B with every event selected.
    struct Silencio : engine::ObservadorCorrida {} silencio;
    db::Conexion dbCia, dbEnvio;
    dbCia.fijarBase(local->base());
    dbCia.fijarUsuario(local->usuario());
    dbCia.fijarClave(local->clave());
    local->cerrar();
    const std::string agente = carpeta + "/agente";
    std::filesystem::create_directories(agente);
    engine::Corrida corrida(dbCia, dbEnvio, handlers::catalogoCompleto(), silencio, [&] { return agente; });
    engine::AjustesCorrida a;
    a.companiaLocal = "001";
    a.operaciones = std::to_string(eventos);
    auto inicio = Reloj::now();
    engine::ResumenCorrida r = corrida.ejecutar(a);
    double tAgente = segundos(inicio);
    if (r.terminoConError || r.estampados != eventos) {
        std::fprintf(stderr, "la corrida no envió todo: %d enviados, %d fallidos, %s\n", r.estampados, r.fallidos,
                     r.detalle.c_str());
        return 1;
    }

    inicio = Reloj::now();
    caso.piso(*piso, cantidad);
    double tPiso = segundos(inicio);

    std::printf("Fase B, %d %s (%d eventos) por el servidor %s\n", cantidad, caso.descripcion, eventos, host.c_str());
    std::printf("  agente:         %8.3f s  %8.1f eventos/s\n", tAgente, eventos / tAgente);
    std::printf("  piso (prepar.): %8.3f s  %8.1f eventos/s\n", tPiso, eventos / tPiso);
    std::printf("  razón agente/piso: %.2f veces el tiempo del piso\n", tAgente / tPiso);
    dbCia.cerrar();
    dbEnvio.cerrar();
    local.reset();
    par.reset();
    piso.reset();
    std::filesystem::remove_all(carpeta);
    return 0;
}

bool esNumero(const char* t) { return *t && std::strspn(t, "0123456789") == std::strlen(t); }

}  // namespace

// bench_fase_b [recibos|articulos|facturas|caja|todos] [N]; a lone number is N receipts.
int main(int argc, char** argv) {
    std::string elegido = "recibos";
    int cantidad = 1000;
    int i = 1;
    if (i < argc && !esNumero(argv[i])) elegido = argv[i++];
    if (i < argc) cantidad = std::atoi(argv[i]);
    const std::string host = bench::servidorBench();

    int resultado = 0, medidos = 0;
    try {
        for (const Caso& c : kCasos) {
            if (elegido != "todos" && elegido != c.nombre) continue;
            ++medidos;
            resultado |= medir(c, cantidad, host);
        }
    } catch (const db::ErrorBaseDatos& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // No server to measure against: a skip outside CI, a failure in it.
        return e.conexionPerdida() && !std::getenv("CI") ? 77 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (!medidos) {
        std::fprintf(stderr, "Uso: bench_fase_b [recibos|articulos|facturas|caja|todos] [N]\n");
        return 2;
    }
    return resultado;
}
