// Load run of the agent: events of mixed families queued in both directions
// between companies 001 and 002 (documents of 1 to 50 lines, and master
// records), drained by runs of company 001's agent of the default size until
// both queues are empty. Halfway, records changed since are queued again, as
// the ERP does while the agent works. Then every table the events reach is
// compared between source and target by the reconciliation report (by
// business key and column by column, apart from what the replication changes
// on purpose), and the report must find damage done on purpose to each
// direction's databases (undone afterwards).
// Prints the time, events per second and the agent's resident memory at the
// start, after about 1,000 events and at the end. Any difference is listed
// and makes the exit code 1.
//
//   carga [N] [servidor|embebido] [--conservar] [--agentes K | --cruzado]
//
// N events in all, half in each direction (default 10000), a tenth of them
// the changes. "servidor" (the default) opens every database through the
// loopback server, so that the memory measured is the agent's own;
// "embebido" runs the database engine in this process, whose page cache then
// counts too. --conservar keeps the databases (they are also kept when
// something differs).
//
// Several agents at once, through the server: with --agentes K, K processes
// of company 001's command-line agent are started together for every run,
// round after round until both queues are empty; with --cruzado, company
// 001's agent and company 002's, so that each queue is one company's
// download and the other's upload at the same time. Many events are then
// queued twice, and each company counts the stamps its queue gets
// (a trigger of the test databases): any event stamped twice, any agent's
// run ended on an error, any document missing, doubled or different is a
// difference.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bench/companias.h"
#include "db/conjunto_filas.h"
#include "db/errores.h"
#include "db/sql.h"
#include "engine/ajustes.h"
#include "engine/conciliacion.h"
#include "engine/corrida.h"
#include "handlers/catalogo.h"
#include "schema/demo.h"
#include "schema/esquema.h"

extern char** environ;

namespace {

using bench::Reloj;
using bench::memoriaResidenteKb;
using bench::segundos;
using db::ConjuntoFilas;
using db::Valor;

// --- Directions ---------------------------------------------------------------

// Company 001 runs the agent: phase A brings what 002 queued for it, phase B
// takes what 001 queued to 002. Every prefix and code a direction creates
// starts with its letter, so the two directions never meet in a table.
struct Direccion {
    const char* nombre;
    const char* origen;
    const char* destino;
    char letra;
    bool descarga;  // phase A
};

const Direccion kDirecciones[] = {
    {"fase A (002 -> 001)", "002", "001", 'B', true},
    {"fase B (001 -> 002)", "001", "002", 'A', false},
};

// --- Load ---------------------------------------------------------------------

const int kMaxLineas = 50;
const char* const kTercero = "900123456";  // the party of the demo documents

// Every NULL of the table gets a value of its column's type that differs
// from column to column and from row to row, so that a value copied into the
// wrong column, or not copied at all, shows in the comparison. The demo
// documents fill only some columns.
void rellenarNulos(db::Conexion& c, const std::string& tabla) {
    ConjuntoFilas columnas = c.consultar(
        "select trim(rf.rdb$field_name), f.rdb$field_type, coalesce(f.rdb$field_scale, 0), "
        "coalesce(f.rdb$character_length, f.rdb$field_length) from rdb$relation_fields rf "
        "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = ? "
        "order by rf.rdb$field_position",
        {Valor::texto(tabla)});
    std::string asignaciones, conNulos;
    for (size_t i = 0; i < columnas.numFilas(); ++i) {
        const std::string nombre = columnas.valor(i, 0).comoTexto();
        const int64_t tipo = columnas.valor(i, 1).comoEntero();
        const bool escalado = columnas.valor(i, 2).comoEntero() < 0;
        const std::string largo = columnas.valor(i, 3).comoTexto();
        // A number of the row (from its position in the table) and the column.
        const std::string v =
            "MOD(MOD(ABS(HASH(RDB$DB_KEY)), 100000007) * 31 + " + std::to_string(7919 * (i + 1)) + ", ";
        std::string e;
        switch (tipo) {
            case 7: case 8: case 16:  // SMALLINT, INTEGER, BIGINT, and NUMERIC on them
                e = escalado ? "CAST(" + v + "100000000) AS NUMERIC(18,4)) / 10000" : v + "30000)";
                break;
            case 14: case 37:  // CHAR, VARCHAR
                e = "SUBSTRING(CAST(" + v + "99991) AS VARCHAR(12)) || ' " + nombre + "' FROM 1 FOR " + largo + ")";
                break;
            case 12: e = "DATEADD(" + v + "3650) DAY TO DATE '2020-01-01')"; break;
            case 13: e = "DATEADD(" + v + "86400) SECOND TO TIME '00:00:00')"; break;
            case 35: e = "DATEADD(" + v + "300000000) SECOND TO TIMESTAMP '2020-01-01 00:00:00')"; break;
            case 261: e = "'Texto de " + nombre + " ' || " + v + "100000000)"; break;
            default: throw std::logic_error("Sin valor de relleno para " + tabla + "." + nombre);
        }
        asignaciones += (asignaciones.empty() ? "" : ", ") + nombre + " = COALESCE(" + nombre + ", " + e + ")";
        conNulos += (conNulos.empty() ? "" : " OR ") + nombre + " IS NULL";
    }
    c.ejecutar("UPDATE " + tabla + " SET " + asignaciones + " WHERE " + conNulos);
}

struct Referencia {
    int64_t id;
    std::string prefijo, numero;
};

// Creates the documents and master records of one direction in its source
// company and queues their events, one second apart so that the queue's
// order is the order of creation.
class Generador {
public:
    // `duplicar`: about every third event is queued twice, as the ERP does
    // when a document is saved twice before the agent takes it.
    Generador(db::Conexion& c, const Direccion& d, bool duplicar = false)
        : c_(c), d_(d), azar_(static_cast<uint64_t>(d.letra)), duplicar_(duplicar) {}

    // Whole families in turn until `objetivo` events are queued (an article
    // or a customer, two events each, may pass it by one).
    void generar(int objetivo);
    // Then, later on, changed records queued again, until `objetivo`.
    void corregir(int objetivo);
    int eventos() const { return eventos_; }
    const char* origen() const { return d_.origen; }
    int64_t lineas() const { return lineas_; }

private:
    using Paso = void (Generador::*)();

    std::string prefijo(const char* sufijo) const { return d_.letra + std::string(sufijo); }
    std::string numero() const {
        char n[16];
        std::snprintf(n, sizeof n, "%08d", documento_);
        return n;
    }
    std::string codigo(const char* tipo, int n) const {
        char c[24];
        std::snprintf(c, sizeof c, "%c%s%06d", d_.letra, tipo, n);
        return c;
    }
    // 1 to 50, spread evenly.
    int cuantasLineas() {
        azar_ = azar_ * 6364136223846793005ULL + 1442695040888963407ULL;
        int n = 1 + static_cast<int>((azar_ >> 33) % kMaxLineas);
        lineas_ += n;
        return n;
    }
    std::vector<esquema::LineaDemo> lineasArticulos() {
        std::vector<esquema::LineaDemo> r;
        const int n = cuantasLineas();
        for (int i = 0; i < n; ++i)
            r.push_back({codigo("-ART-", 1 + (documento_ + i) % articulos_),
                         std::to_string(1 + (documento_ * 7 + i) % 97) + ".25"});
        return r;
    }
    void encolar(int tipo, Valor iddoc, const std::string& pref, const std::string& numero,
                 const std::string& codigo = "", const std::string& prefdest = "") {
        esquema::encolarEvento(c_, {d_.destino, tipo, iddoc, pref, numero, codigo, "C", prefdest, ++eventos_});
        // Only where a second copy leaves what one leaves (no flag that the
        // update path keeps from the source, no call made once per copy).
        static const std::set<int> kDuplicables = {1, 34, 41, 43, 61, 71, 72, 100, 101, 102, 103, 124, 201};
        if (duplicar_ && eventos_ % 3 == 0 && kDuplicables.count(tipo))
            esquema::encolarEvento(c_, {d_.destino, tipo, iddoc, pref, numero, codigo, "C", prefdest, ++eventos_});
    }
    int64_t insertar(const std::string& sql, const std::vector<Valor>& valores) {
        return c_.consultar(sql, valores).valor(0, 0).comoEntero();
    }
    const Referencia& elegir(const std::vector<Referencia>& r, int i) const {
        return r[static_cast<size_t>(documento_ + i) % r.size()];
    }
    std::string cuentaBancaria() const { return std::to_string(100 + d_.letra); }

    void articulo();
    void cliente();
    void familia();
    void cuenta();
    void inventario(int tipo, const char* sufijo);
    void entrada() { inventario(11, "EN"); }
    void salida() { inventario(12, "SA"); }
    void ajuste();
    void comprobante();
    int64_t comercial(int tipo, const char* sufijo, const char* prefdest = "");
    void compra() { comercial(21, "FC", "FCB"); }
    void factura();
    void devolucion();
    void pedido() { pedidos_.push_back({comercial(34, "PE"), prefijo("PE"), numero()}); }
    void notaDebito();
    void aplicacion();
    void reciboCaja();
    void consignacion();
    void cheque();
    int64_t cartera(int tipo, const std::string& tabla, const std::string& p, const char* sufijo);
    void saldar(const std::string& tabla, const std::string& columnaId, const std::string& p, int64_t id,
                int primero, int cuantas, bool conNotas);

    db::Conexion& c_;
    const Direccion& d_;
    uint64_t azar_;
    bool duplicar_;
    int eventos_ = 0, documento_ = 0, articulos_ = 0, cuentas_ = 0;
    int64_t lineas_ = 0;
    std::vector<Referencia> facturas_, notas_, recibos_, pedidos_;
};

void Generador::generar(int objetivo) {
    // Each document after those it points at: units after their article, the
    // return after its invoice, applications and cash receipts after the
    // invoices and notes they settle.
    static const Paso kCiclo[] = {
        &Generador::articulo, &Generador::cliente,    &Generador::familia,    &Generador::cuenta,
        &Generador::entrada,  &Generador::salida,     &Generador::ajuste,     &Generador::comprobante,
        &Generador::compra,   &Generador::factura,    &Generador::devolucion, &Generador::pedido,
        &Generador::notaDebito, &Generador::aplicacion, &Generador::reciboCaja, &Generador::consignacion,
        &Generador::cheque,
    };
    while (eventos_ < objetivo) {
        db::AmbitoTransaccion t(c_);
        for (Paso p : kCiclo) {
            if (eventos_ >= objetivo) break;
            ++documento_;
            (this->*p)();
        }
        t.confirmar();
    }
}

void Generador::articulo() {
    const std::string cod = codigo("-ART-", ++articulos_);
    esquema::crearArticulo(c_, cod, "Artículo " + cod, {"UND", "CAJ", "BUL"}, {});
    encolar(101, Valor::nulo(), "", "", cod);
    encolar(124, Valor::nulo(), "", "", cod);
}

void Generador::cliente() {
    const std::string nit = codigo("8", documento_);
    esquema::crearCliente(c_, nit, "Cliente " + nit);
    encolar(102, Valor::nulo(), "", "", nit);
    encolar(103, Valor::nulo(), "", "", nit);
}

void Generador::familia() {
    const std::string cod = codigo("F", documento_);
    c_.ejecutar("INSERT INTO FAMILIA_INVENTARIO (FAIN_COD, FAIN_NOMBRE) VALUES (?, ?)",
                {Valor::texto(cod), Valor::texto("Familia " + cod)});
    encolar(201, Valor::nulo(), "", "", cod);
}

void Generador::cuenta() {
    const std::string cod = codigo("11", ++cuentas_);
    c_.ejecutar("INSERT INTO CUENTAS (CUEN_COD, CUEN_NOMBRE, CUEN_NIVEL) VALUES (?, ?, 5)",
                {Valor::texto(cod), Valor::texto("Cuenta " + cod)});
    encolar(100, Valor::nulo(), "", "", cod);
}

void Generador::inventario(int tipo, const char* sufijo) {
    const int64_t id = esquema::crearDocumentoInventario(c_, tipo, prefijo(sufijo), numero(), lineasArticulos());
    encolar(tipo, Valor::entero(id), prefijo(sufijo), numero());
}

void Generador::ajuste() {
    const int64_t id = esquema::crearAjuste(c_, prefijo("AJ"), lineasArticulos());
    encolar(14, Valor::entero(id), prefijo("AJ"), numero(), "", prefijo("AJD"));
}

void Generador::comprobante() {
    std::vector<esquema::LineaDemo> lineas, niif;
    const int n = cuantasLineas();
    for (int i = 0; i < n; ++i)
        lineas.push_back({codigo("11", 1 + (documento_ + i) % cuentas_), std::to_string(1000 * (i + 1))});
    for (int i = 0; i < 1 + documento_ % 3; ++i) niif.push_back({codigo("11", 1 + i % cuentas_), "500"});
    lineas_ += static_cast<int64_t>(niif.size());
    const int64_t id = esquema::crearComprobante(c_, "CE", prefijo("CE"), numero(), {2026, 3, 15}, lineas, niif);
    encolar(1, Valor::entero(id), prefijo("CE"), numero(), "CE");
}

int64_t Generador::comercial(int tipo, const char* sufijo, const char* prefdest) {
    const int64_t id = esquema::crearDocumentoComercial(c_, tipo, prefijo(sufijo), numero(), lineasArticulos());
    encolar(tipo, Valor::entero(id), prefijo(sufijo), numero(), "", *prefdest ? prefijo(prefdest) : "");
    return id;
}

void Generador::factura() { facturas_.push_back({comercial(31, "FV"), prefijo("FV"), numero()}); }

// It returns the invoice of its cycle (the reference is read when the event
// is applied, so it may be set after queuing).
void Generador::devolucion() {
    const int64_t id = comercial(33, "DV");
    const Referencia& f = facturas_.back();
    c_.ejecutar("UPDATE DEVOLUCIONES_VENTAS SET DEVT_FACTURA = ?, DEVT_FACTID = ? WHERE DEVT_ID = ?",
                {Valor::texto(f.prefijo + f.numero), Valor::entero(f.id), Valor::entero(id)});
}

// The header of a receivable document of the demo party; answers its id.
int64_t Generador::cartera(int tipo, const std::string& tabla, const std::string& p, const char* sufijo) {
    return insertar("INSERT INTO " + tabla + " (TIDO_COD, PREF_PRE, " + p + "_NUMERO, " + p + "_FECHA, TERC_NIT, " + p +
                        "_VALOR, " + p + "_USUARIO) VALUES (?, ?, ?, CURRENT_DATE, ?, 1500, 'DEMO') RETURNING " + p +
                        "_ID",
                    {Valor::entero(tipo), Valor::texto(prefijo(sufijo)), Valor::texto(numero()), Valor::texto(kTercero)});
}

void Generador::notaDebito() {
    const int64_t id = cartera(41, "NOTAS_DEBITO_CLIENTES", "NDCL", "ND");
    notas_.push_back({id, prefijo("ND"), numero()});
    encolar(41, Valor::entero(id), prefijo("ND"), numero());
}

// Its lines settle invoices and debit notes in turn.
void Generador::aplicacion() {
    const int64_t id = cartera(43, "APLICACION_CLIENTE", "APCL", "AP");
    saldar("APLICACION_CLIENTE_DETALLE", "APCL_ID", "APCD", id, 1, cuantasLineas(), true);
    encolar(43, Valor::entero(id), prefijo("AP"), numero());
}

// Its lines pay invoices; one payment line.
void Generador::reciboCaja() {
    const int64_t id = cartera(61, "RECIBOS_CAJA", "RECA", "RC");
    saldar("RECIBOS_CAJA_DETALLE", "RECA_ID", "RCDE", id, 1, cuantasLineas(), false);
    c_.ejecutar("INSERT INTO RECIBOS_CAJA_PAGO (RECA_ID, RCPA_ITEM, RCPA_FORMA, RCPA_VALOR) VALUES (?, 1, 'EF', 1000)",
                {Valor::entero(id)});
    recibos_.push_back({id, prefijo("RC"), numero()});
    encolar(61, Valor::entero(id), prefijo("RC"), numero());
}

// Lines that settle earlier documents, in the layout cash receipts and
// applications share: header id, item, then (after the column prefix `p`)
// the settled document's type, id, prefix and number, and the value. With
// `conNotas` every other line settles a debit note instead of an invoice.
void Generador::saldar(const std::string& tabla, const std::string& columnaId, const std::string& p, int64_t id,
                       int primero, int cuantas, bool conNotas) {
    const std::string sql = "INSERT INTO " + tabla + " (" + columnaId + ", " + p + "_ITEM, " + p + "_TIPODOC, " + p +
                            "_IDDOC, " + p + "_PREF, " + p + "_NUMERO, " + p + "_VALOR) VALUES (?, ?, ?, ?, ?, ?, ?)";
    for (int i = primero; i < primero + cuantas; ++i) {
        const bool nota = conNotas && i % 2 == 0;
        const Referencia& r = elegir(nota ? notas_ : facturas_, i);
        c_.ejecutar(sql, {Valor::entero(id), Valor::entero(i), Valor::entero(nota ? 41 : 31), Valor::entero(r.id),
                          Valor::texto(r.prefijo), Valor::texto(r.numero), Valor::entero(10 * i)});
    }
}

// Bank documents are known by account, bank prefix and number.
void Generador::consignacion() {
    const int64_t id = insertar(
        "INSERT INTO CONSIGNA (CUBA_COD, PRBA_PREF, CONS_NUMERO, CONS_FECHA, CONS_CONC, CONS_TOTAL, CONS_USUARIO) "
        "VALUES (?, ?, ?, CURRENT_DATE, 'Consignación', 0, 'DEMO') RETURNING CONS_ID",
        {Valor::texto(cuentaBancaria()), Valor::texto(prefijo("CO")), Valor::texto(numero())});
    const int n = cuantasLineas();
    for (int i = 0; i < n; ++i)
        c_.ejecutar("INSERT INTO CONSIGNA_DETALLE (CONS_ID, CODT_ITEM, CODT_BANCO, CODT_VALOR) VALUES (?, ?, ?, ?)",
                    {Valor::entero(id), Valor::entero(i + 1), Valor::texto("BANCO" + std::to_string(i % 7)),
                     Valor::entero(250 * (i + 1))});
    encolar(71, Valor::entero(id), prefijo("CO"), numero(), cuentaBancaria());
}

void Generador::cheque() {
    const int64_t id = insertar(
        "INSERT INTO CHEQUES (CUBA_COD, PRBA_PREF, CHEQ_NUMERO, CHEQ_FECHA, TERC_NIT, CHEQ_BENEFICIARIO, CHEQ_VALOR, "
        "CHEQ_USUARIO) VALUES (?, ?, ?, CURRENT_DATE, ?, 'Proveedor de prueba', 75000, 'DEMO') RETURNING CHEQ_ID",
        {Valor::texto(cuentaBancaria()), Valor::texto(prefijo("CH")), Valor::texto(numero()), Valor::texto(kTercero)});
    encolar(72, Valor::entero(id), prefijo("CH"), numero(), cuentaBancaria());
}

// While the agent works, the ERP changes documents and master records it has
// queued before, oldest first, and queues them again: a cash receipt gets two
// more lines and another concept, an article another description and one
// more unit, and an order is annulled (an event of its own). Those that have
// reached the target by then go through the update path.
void Generador::corregir(int objetivo) {
    db::AmbitoTransaccion t(c_);
    for (size_t i = 0; i < recibos_.size() && eventos_ < objetivo; ++i) {
        const Referencia& recibo = recibos_[i];
        const int64_t items = c_.consultar("SELECT MAX(RCDE_ITEM) FROM RECIBOS_CAJA_DETALLE WHERE RECA_ID = ?",
                                           {Valor::entero(recibo.id)})
                                  .valor(0, 0)
                                  .comoEntero();
        saldar("RECIBOS_CAJA_DETALLE", "RECA_ID", "RCDE", recibo.id, static_cast<int>(items) + 1, 2, false);
        lineas_ += 2;
        c_.ejecutar("UPDATE RECIBOS_CAJA SET RECA_CONC = 'Recibo corregido', RECA_TOTAL = RECA_TOTAL + 100 "
                    "WHERE RECA_ID = ?",
                    {Valor::entero(recibo.id)});
        encolar(61, Valor::entero(recibo.id), recibo.prefijo, recibo.numero);
        if (eventos_ >= objetivo) break;

        const std::string articulo = codigo("-ART-", static_cast<int>(i) + 1);
        c_.ejecutar("UPDATE ARTICULO SET ARTI_DES = ? WHERE ARTI_COD = ?",
                    {Valor::texto("Artículo corregido " + articulo), Valor::texto(articulo)});
        c_.ejecutar("INSERT INTO UNIDAD_ARTICULO (ARTI_COD, UNAR_UNIDAD, UNAR_FACTOR, UNAR_DEFECTO) "
                    "VALUES (?, 'PAQ', 6, 'N')",
                    {Valor::texto(articulo)});
        encolar(101, Valor::nulo(), "", "", articulo);
        encolar(124, Valor::nulo(), "", "", articulo);
        if (eventos_ >= objetivo) break;

        const Referencia& pedido = pedidos_[i];
        c_.ejecutar("UPDATE PEDIDOS SET PEDI_ANULADO = 'S' WHERE PEDI_ID = ?", {Valor::entero(pedido.id)});
        esquema::encolarEvento(c_, {d_.destino, 34, Valor::entero(pedido.id), pedido.prefijo, pedido.numero, "", "A",
                                    "", ++eventos_});
    }
    // The new rows get values in every column, as the first ones did.
    for (const char* tabla : {"RECIBOS_CAJA_DETALLE", "UNIDAD_ARTICULO"}) rellenarNulos(c_, tabla);
    t.confirmar();
}

// --- Comparison -------------------------------------------------------------

// The tables a direction's load fills, whose NULLs get values.
const char* const kTablasDeCarga[] = {
    "ENTRADAS", "ENTRADAS_DETALLE", "SALIDAS", "SALIDAS_DETALLE", "COMPROBANTE_ENCABEZADO", "COMPROBANTE_DETALLE",
    "COMPROBANTE_DETALLE_NIIF", "FACTURAS", "FACTURAS_DETALLE", "DEVOLUCIONES_VENTAS", "DEVOLUCIONES_VENTAS_DETALLE",
    "PEDIDOS", "PEDIDOS_DETALLE", "NOTAS_DEBITO_CLIENTES", "APLICACION_CLIENTE", "APLICACION_CLIENTE_DETALLE",
    "RECIBOS_CAJA", "RECIBOS_CAJA_DETALLE", "RECIBOS_CAJA_PAGO", "CONSIGNA", "CONSIGNA_DETALLE", "CHEQUES",
    "ARTICULO", "UNIDAD_ARTICULO", "TERCEROS", "CLIENTES", "FAMILIA_INVENTARIO", "CUENTAS", "AJUSTES",
    "AJUSTES_DETALLE", "FACTURAS_COMPRA", "FACTURAS_COMPRA_DETALLE",
};

// A check of the run beside the reconciliation report: its rows on each
// side and the first things it found.
struct Resultado {
    std::string nombre;
    size_t filasOrigen = 0, filasDestino = 0;
    size_t diferencias = 0;
    std::vector<std::string> detalle;  // the first ones
};

const size_t kDetalleMaximo = 10;

void anotar(Resultado& r, const std::string& texto) {
    if (r.detalle.size() < kDetalleMaximo) r.detalle.push_back(r.nombre + ": " + texto);
    ++r.diferencias;
}

std::string veces(size_t n) { return std::to_string(n) + (n == 1 ? " vez" : " veces"); }

// How the target received the direction's events: company 001's download
// or upload, or either when both companies' agents ran.
engine::OpcionesConciliacion opcionesDe(const Direccion& d, bool ambasFases) {
    engine::OpcionesConciliacion o;
    o.via = ambasFases ? engine::ViaCopia::Cualquiera : d.descarga ? engine::ViaCopia::Bajada : engine::ViaCopia::Subida;
    return o;
}

// The target against its source, through the reconciliation report.
engine::ConciliacionDestino conciliar(const Direccion& d, db::Conexion& origen, db::Conexion& destino,
                                      bool ambasFases) {
    return engine::conciliarDestino(handlers::familiasConciliacion(), origen, destino, d.origen, d.destino,
                                    opcionesDe(d, ambasFases));
}

// What the report found, as the run's failures.
void anotarInforme(const Direccion& d, const engine::ConciliacionDestino& c, std::vector<std::string>& fallos) {
    for (const std::string& a : c.avisos) fallos.push_back(std::string(d.nombre) + ", " + a);
    size_t n = 0;
    for (const engine::DocumentoConciliado& doc : c.documentos) {
        if (++n > kDetalleMaximo * 3) {
            fallos.push_back(std::string(d.nombre) + ": y " + std::to_string(c.documentos.size() - n + 1) +
                             " documentos más");
            break;
        }
        std::string t = std::string(d.nombre) + ", " + doc.familia + " " + doc.clave + ": " +
                        engine::textoResultado(doc.resultado) + " (" + engine::textoEstadoEvento(doc.evento) + ")";
        for (const engine::Diferencia& x : doc.diferencias)
            t += "; " + x.tabla + (x.fila.empty() ? "" : " " + x.fila) + " " + x.columna + ": origen '" + x.origen +
                 "', destino '" + x.destino + "'";
        fallos.push_back(t);
    }
}

// One call for the customer's points per invoice and return, with the
// document's id in the target: only the agent calls the procedure, so it is
// checked here and not by the report (the procedure is the business
// application's, and what it writes is the target's own).
Resultado revisarPuntos(const Direccion& d, db::Conexion& origen, db::Conexion& destino) {
    Resultado r;
    r.nombre = "ACUMULA_PUNTOS_LLAMADAS (facturas y devoluciones, llamadas)";
    const std::string letra = db::quoted(std::string(1, d.letra));
    auto claves = [](db::Conexion& c, const std::string& sql) {
        std::multiset<std::string> k;
        const ConjuntoFilas f = c.consultar(sql);
        for (size_t i = 0; i < f.numFilas(); ++i) k.insert(f.valor(i, 0).comoTextoONulo());
        return k;
    };
    const auto esperadas = claves(origen, "select '31/' || PREF_PRE || '/' || FACT_NUMERO from FACTURAS where PREF_PRE "
                                          "starting with " + letra + " union all select '33/' || PREF_PRE || '/' || "
                                          "DEVT_NUMERO from DEVOLUCIONES_VENTAS where PREF_PRE starting with " + letra);
    const auto hechas = claves(
        destino, "select l.APLL_TIPODOC || '/' || coalesce(f.PREF_PRE || '/' || f.FACT_NUMERO, v.PREF_PRE || '/' || "
                 "v.DEVT_NUMERO, 'id ' || l.APLL_IDDOC) from ACUMULA_PUNTOS_LLAMADAS l "
                 "left join FACTURAS f on l.APLL_TIPODOC = 31 and f.FACT_ID = l.APLL_IDDOC "
                 "left join DEVOLUCIONES_VENTAS v on l.APLL_TIPODOC = 33 and v.DEVT_ID = l.APLL_IDDOC");
    r.filasOrigen = esperadas.size();
    r.filasDestino = hechas.size();
    std::set<std::string> todas(esperadas.begin(), esperadas.end());
    todas.insert(hechas.begin(), hechas.end());
    for (const std::string& k : todas)
        if (esperadas.count(k) != hechas.count(k))
            anotar(r, k + " se esperaba " + veces(esperadas.count(k)) + " y se llamó " + veces(hechas.count(k)));
    return r;
}

// Damage done to the databases of a direction that the report must find
// and name: a statement (on the target, and on the source when not null) and
// what it must say.
struct Dano {
    const char* nombre;
    const char* destino;  // "%" is the direction's letter
    const char* origen;
    const char* familia;
    engine::Resultado resultado;
    const char* columna;  // named in a difference; nullptr: none in particular
    bool sinEvento = false;
};

const Dano kDanos[] = {
    {"documento borrado en el destino",
     "delete from FACTURAS where PREF_PRE = '%FV' and FACT_NUMERO = (select min(FACT_NUMERO) from FACTURAS where "
     "PREF_PRE = '%FV')",
     nullptr, "Facturas de venta", engine::Resultado::Falta, nullptr},
    {"línea cambiada",
     "update ENTRADAS_DETALLE set ENDE_CANT = ENDE_CANT + 1 where ENDE_ITEM = 1 and ENTR_ID = (select min(ENTR_ID) "
     "from ENTRADAS where PREF_PRE = '%EN' and ENTR_TIPOREF = 0)",
     nullptr, "Entradas de inventario", engine::Resultado::Distinto, "ENDE_CANT"},
    {"línea agregada",
     "insert into SALIDAS_DETALLE (SALI_ID, SADE_ITEM, ARTI_COD) select SALI_ID, 1000, ARTI_COD from "
     "SALIDAS_DETALLE where SADE_ITEM = 1 and SALI_ID = (select min(SALI_ID) from SALIDAS where PREF_PRE = '%SA')",
     nullptr, "Salidas de inventario", engine::Resultado::Distinto, nullptr},
    {"columna del encabezado cambiada",
     "update CONSIGNA set CONS_CONC = 'Alterada' where CONS_ID = (select min(CONS_ID) from CONSIGNA where "
     "PRBA_PREF = '%CO')",
     nullptr, "Consignaciones bancarias", engine::Resultado::Distinto, "CONS_CONC"},
    {"referencia a otro documento",
     "update RECIBOS_CAJA_DETALLE d set RCDE_IDDOC = (select max(FACT_ID) from FACTURAS where PREF_PRE = '%FV' and "
     "FACT_ID <> d.RCDE_IDDOC) where RCDE_ITEM = 1 and RECA_ID = (select min(RECA_ID) from RECIBOS_CAJA where "
     "PREF_PRE = '%RC')",
     nullptr, "Recibos de caja", engine::Resultado::Distinto, "RCDE_IDDOC"},
    {"maestro cambiado",
     "update CUENTAS set CUEN_NOMBRE = 'Alterada' where CUEN_COD = (select min(CUEN_COD) from CUENTAS where CUEN_COD "
     "starting with '%11')",
     nullptr, "Plan de cuentas", engine::Resultado::Distinto, "CUEN_NOMBRE"},
    {"evento borrado antes de enviarse",
     "delete from CHEQUES where PRBA_PREF = '%CH' and CHEQ_NUMERO = (select min(CHEQ_NUMERO) from CHEQUES where "
     "PRBA_PREF = '%CH')",
     "delete from REPLICA_EVENTOS where RPEV_TIPO = 72 and RPEV_PREF = '%CH' and RPEV_NUMERO = (select "
     "min(CHEQ_NUMERO) from CHEQUES where PRBA_PREF = '%CH')",
     "Cheques", engine::Resultado::Falta, nullptr, true},
};

std::string conLetra(const char* sql, char letra) {
    std::string r = sql;
    for (char& c : r)
        if (c == '%') c = letra;
    return r;
}

// Once every table agrees: each damage of kDanos done inside a transaction
// of each database, the report made inside them, and both rolled back. A
// comparison that found nothing here would have proved nothing.
Resultado revisarDanos(const Direccion& d, db::Conexion& origen, db::Conexion& destino, bool ambasFases,
                       bool exigir) {
    Resultado r;
    r.nombre = std::string("daños que el informe debe encontrar (hechos, encontrados)");
    db::AmbitoTransaccion enOrigen(origen), enDestino(destino);
    std::vector<const Dano*> hechos;
    for (const Dano& dano : kDanos) {
        uint64_t filas = destino.ejecutar(conLetra(dano.destino, d.letra));
        if (dano.origen) filas = std::min(filas, origen.ejecutar(conLetra(dano.origen, d.letra)));
        if (filas > 0)
            hechos.push_back(&dano);
        else if (exigir)
            anotar(r, std::string("el daño \"") + dano.nombre + "\" no tocó ninguna fila");
    }
    const engine::ConciliacionDestino c = conciliar(d, origen, destino, ambasFases);
    r.filasOrigen = hechos.size();
    for (const Dano* dano : hechos) {
        const bool encontrado = std::any_of(c.documentos.begin(), c.documentos.end(), [&](const auto& doc) {
            const bool columna = !dano->columna || std::any_of(doc.diferencias.begin(), doc.diferencias.end(),
                                                               [&](const auto& x) { return x.columna == dano->columna; });
            return doc.familia == dano->familia && doc.resultado == dano->resultado && columna &&
                   (!dano->sinEvento || doc.evento.estado == engine::EstadoEvento::SinEvento);
        });
        if (encontrado)
            ++r.filasDestino;
        else
            anotar(r, std::string("el informe no encontró el daño \"") + dano->nombre + "\"");
    }
    enDestino.deshacer();
    enOrigen.deshacer();
    return r;
}

// Every event of the direction stamped, and none with an error left on it.
Resultado revisarCola(const Direccion& d, db::Conexion& origen, int generados) {
    Resultado r;
    r.nombre = std::string("REPLICA_EVENTOS de ") + d.origen + " para " + d.destino + " (encolados, estampados)";
    ConjuntoFilas q = origen.consultar(
        "select count(*), count(RPEV_FECREP), count(RPEV_ERROR) from REPLICA_EVENTOS where RPEV_COMPANIA = " +
        db::quoted(d.destino));
    const int64_t total = q.valor(0, 0).comoEntero(), estampados = q.valor(0, 1).comoEntero(),
                  conError = q.valor(0, 2).comoEntero();
    r.filasOrigen = static_cast<size_t>(total);
    r.filasDestino = static_cast<size_t>(estampados);
    if (total != generados)
        anotar(r, "hay " + std::to_string(total) + " eventos y se encolaron " + std::to_string(generados));
    if (estampados != total) anotar(r, std::to_string(total - estampados) + " eventos siguen pendientes");
    if (conError) {
        ConjuntoFilas e = origen.consultar("select first 3 RPEV_ID, RPEV_TIPO, RPEV_ERROR from REPLICA_EVENTOS "
                                           "where RPEV_ERROR is not null and RPEV_COMPANIA = " + db::quoted(d.destino));
        anotar(r, std::to_string(conError) + " eventos con error");
        for (size_t i = 0; i < e.numFilas(); ++i)
            anotar(r, "evento " + e.valor(i, 0).comoTexto() + " (tipo " + e.valor(i, 1).comoTexto() +
                          "): " + e.valor(i, 2).comoTextoONulo());
    }
    return r;
}

// --- Measurement --------------------------------------------------------------

std::string cargaMaquina() {
    std::ifstream f("/proc/loadavg");
    std::string uno, cinco;
    f >> uno >> cinco;
    return uno + " (1 min), " + cinco + " (5 min)";
}

std::string mb(long kb) {
    char t[32];
    std::snprintf(t, sizeof t, "%.1f MB", kb / 1024.0);
    return t;
}

struct Silencio : engine::ObservadorCorrida {};

// --- Several agents -------------------------------------------------------------

// What one round of agent processes did.
struct Ronda {
    int estampados = 0, fallidos = 0;
    std::vector<std::string> fallos;
};

// How many events of a company's queue are stamped and how many failed.
std::pair<int64_t, int64_t> estadoCola(db::Conexion& c) {
    ConjuntoFilas q = c.consultar("select count(RPEV_FECREP), count(RPEV_ERROR) from REPLICA_EVENTOS");
    c.cerrar();  // the agents' server attachments need no company of ours open, but keep nothing idle
    return {q.valor(0, 0).comoEntero(), q.valor(0, 1).comoEntero()};
}

// The command-line agents of the round: `companias` (one process each, all
// started before any is waited for), each with its own agent directory.
Ronda rondaDeAgentes(const std::vector<std::string>& companias, const std::string& ubicacion,
                     const std::string& carpeta, int numero) {
    // REPLICADOR_AGENTE names another build of the agent, to compare two.
    const char* otro = std::getenv("REPLICADOR_AGENTE");
    const std::string programa = otro && *otro ? otro : REPLICADOR_CLI;
    std::vector<pid_t> procesos;
    for (size_t i = 0; i < companias.size(); ++i) {
        const std::string registro = carpeta + "/registro-" + companias[i] + ".ini";
        const std::string salida = carpeta + "/agente-" + std::to_string(i) + ".log";
        std::vector<std::string> argumentos = {programa, ubicacion, "-", "-", companias[i], "--una-vez"};
        std::vector<char*> argv;
        for (std::string& a : argumentos) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> entorno = {"REPLICADOR_REGISTRO=" + registro,
                                            std::string("ISC_USER=") + bench::usuarioBench(),
                                            std::string("ISC_PASSWORD=") + bench::claveBench()};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "REPLICADOR_REGISTRO=", 20) && std::strncmp(*e, "ISC_USER=", 9) &&
                std::strncmp(*e, "ISC_PASSWORD=", 13))
                entorno.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : entorno) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_addopen(&acciones, STDOUT_FILENO, salida.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&acciones, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = 0;
        if (posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), envp.data()) != 0)
            throw std::runtime_error("No se pudo iniciar " + programa);
        posix_spawn_file_actions_destroy(&acciones);
        procesos.push_back(pid);
    }
    Ronda r;
    for (size_t i = 0; i < procesos.size(); ++i) {
        int estado = 0;
        waitpid(procesos[i], &estado, 0);
        const int codigo = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
        // 1: an event failed or a peer did not answer; 2: the run ended on an error.
        if (codigo != 0)
            r.fallos.push_back("la corrida " + std::to_string(numero) + " del agente " + std::to_string(i) + " de " +
                               companias[i] + " terminó con el código " + std::to_string(codigo) + " (ver " + carpeta +
                               "/agente-" + std::to_string(i) + ".log)");
    }
    return r;
}

// Counts every stamp a queue gets, however many agents write them.
void contarEstampes(db::Conexion& c) {
    c.ejecutar("CREATE TABLE AUDITORIA_ESTAMPES (RPEV_ID INTEGER NOT NULL)");
    c.ejecutar("CREATE TRIGGER AU_AUDITORIA_ESTAMPES FOR REPLICA_EVENTOS AFTER UPDATE AS BEGIN "
               "IF (NEW.RPEV_FECREP IS NOT NULL) THEN INSERT INTO AUDITORIA_ESTAMPES (RPEV_ID) VALUES (NEW.RPEV_ID); END");
}

// Every stamp of the queue, and no event stamped twice.
Resultado revisarEstampes(const Direccion& d, db::Conexion& origen) {
    Resultado r;
    r.nombre = std::string("estampes en la cola de ") + d.origen + " (eventos, estampes)";
    ConjuntoFilas q = origen.consultar("select (select count(*) from REPLICA_EVENTOS), count(*) from AUDITORIA_ESTAMPES");
    r.filasOrigen = static_cast<size_t>(q.valor(0, 0).comoEntero());
    r.filasDestino = static_cast<size_t>(q.valor(0, 1).comoEntero());
    ConjuntoFilas dobles = origen.consultar(
        "select first 5 RPEV_ID, count(*) from AUDITORIA_ESTAMPES group by RPEV_ID having count(*) > 1");
    for (size_t i = 0; i < dobles.numFilas(); ++i)
        anotar(r, "el evento " + dobles.valor(i, 0).comoTexto() + " se estampó " + veces(static_cast<size_t>(dobles.valor(i, 1).comoEntero())));
    if (r.filasDestino != r.filasOrigen)
        anotar(r, std::to_string(r.filasOrigen) + " eventos y " + std::to_string(r.filasDestino) + " estampes");
    return r;
}

// `agentes`: the companies whose command-line agents run at once in every
// round (empty: company 001's run in this process).
int ejecutar(int total, const std::string& modo, bool conservar, const std::vector<std::string>& agentes) {
    const std::string carpeta = bench::carpetaTemporal("replicador-carga");
    const std::string ubicacion = modo == "servidor" ? bench::servidorBench() + ":" + carpeta : carpeta;
    std::printf("Carga de %d eventos por %s, en %s\n", total,
                modo == "servidor" ? ("el servidor " + bench::servidorBench()).c_str() : "el motor embebido",
                carpeta.c_str());
    if (!agentes.empty()) {
        std::string quienes;
        for (const std::string& a : agentes) quienes += (quienes.empty() ? "" : ", ") + a;
        std::printf("  agentes a la vez en cada ronda, cada uno en su proceso: %s\n", quienes.c_str());
    }
    std::printf("  carga de la máquina al empezar: %s\n", cargaMaquina().c_str());

    std::map<std::string, std::unique_ptr<db::Conexion>> cias;
    int k = 0;
    for (const char* cod : {"001", "002"}) {
        auto c = bench::crearCompania(ubicacion, carpeta, cod, ++k);
        esquema::configurarCompania(*c, ubicacion, {std::string(cod) == "001" ? "002" : "001"}, c->usuario(),
                                    c->clave());
        if (!agentes.empty()) contarEstampes(*c);
        cias[cod] = std::move(c);
    }
    if (!agentes.empty()) {
        // What the agents' processes need: the general database listing both
        // companies, and a registry stand-in naming each one's directory.
        db::Conexion general;
        general.fijarBase(engine::nombreBaseGeneral(ubicacion));
        general.fijarUsuario(bench::usuarioBench());
        general.fijarClave(bench::claveBench());
        esquema::crearBaseGeneral(general);
        general.ejecutar("INSERT INTO COMPANIA (COMP_COD, COM_NOMBRE) VALUES ('001', 'Uno')");
        general.ejecutar("INSERT INTO COMPANIA (COMP_COD, COM_NOMBRE) VALUES ('002', 'Dos')");
        for (const char* cod : {"001", "002"}) {
            const std::string directorio = carpeta + "/agente-" + cod;
            std::filesystem::create_directories(directorio);
            std::ofstream(carpeta + "/registro-" + cod + ".ini")
                << "[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017]\nDirectorio=" << directorio << "\n";
        }
    }

    // The load: a tenth of each direction's events is kept for the changes
    // queued while the agent works.
    auto inicio = Reloj::now();
    std::vector<std::unique_ptr<Generador>> generadores;
    std::map<std::string, int> cuotas;
    cuotas[kDirecciones[0].origen] = total / 2;
    cuotas[kDirecciones[1].origen] = total - total / 2;
    int creados = 0;
    for (const Direccion& d : kDirecciones) {
        db::Conexion& origen = *cias.at(d.origen);
        generadores.push_back(std::make_unique<Generador>(origen, d, !agentes.empty()));
        generadores.back()->generar(cuotas[d.origen] - cuotas[d.origen] / 10);
        creados += generadores.back()->eventos();
        db::AmbitoTransaccion t(origen);
        for (const char* tabla : kTablasDeCarga) rellenarNulos(origen, tabla);
        t.confirmar();
        origen.cerrar();
    }
    const double tCarga = segundos(inicio);
    std::printf("  generación: %d eventos de documentos y registros nuevos, %.1f s\n", creados, tCarga);

    // The agent of company 001, as a timer would run it, until the queues are
    // empty; halfway, the changes.
    db::Conexion local, par;
    local.fijarBase(cias.at("001")->base());
    local.fijarUsuario(cias.at("001")->usuario());
    local.fijarClave(cias.at("001")->clave());
    const std::string agente = carpeta + "/agente";
    std::filesystem::create_directories(agente);
    Silencio silencio;
    engine::Corrida corrida(local, par, handlers::catalogoCompleto(), silencio, [&] { return agente; });
    engine::AjustesCorrida ajustes;
    ajustes.companiaLocal = "001";  // "Operaciones a enviar" keeps its default

    std::vector<std::string> fallos;
    const long rssInicio = memoriaResidenteKb();
    long rssMaximo = rssInicio;
    std::optional<std::pair<int, long>> rssIntermedio;
    long rssFinal = rssInicio;  // after the last run that sent something
    std::string rssPorCorrida;
    const int umbral = std::min(1000, total / 2);
    int enviados = 0, fallidos = 0, corridas = 0;
    bool corregidos = false;
    double tCorreccion = 0;
    const int maximoCorridas = total / 100 + 20;
    inicio = Reloj::now();
    while (corridas < maximoCorridas) {
        engine::ResumenCorrida r;
        if (agentes.empty()) {
            r = corrida.ejecutar(ajustes);
        } else {
            // A round's figures come from the queues themselves.
            const auto antes1 = estadoCola(*cias.at("001")), antes2 = estadoCola(*cias.at("002"));
            Ronda ronda = rondaDeAgentes(agentes, ubicacion, carpeta, corridas + 1);
            const auto despues1 = estadoCola(*cias.at("001")), despues2 = estadoCola(*cias.at("002"));
            r.estampados = static_cast<int>(despues1.first - antes1.first + despues2.first - antes2.first);
            r.fallidos = static_cast<int>(despues1.second + despues2.second);
            for (std::string& f : ronda.fallos) fallos.push_back(std::move(f));
            r.terminoConError = !ronda.fallos.empty();
            r.detalle = "ver los registros de los agentes";
        }
        ++corridas;
        enviados += r.estampados;
        fallidos += r.fallidos;
        const long rss = memoriaResidenteKb();
        rssMaximo = std::max(rssMaximo, rss);
        char t[16];
        std::snprintf(t, sizeof t, " %.1f", rss / 1024.0);
        rssPorCorrida += t;
        if (!rssIntermedio && enviados >= umbral) rssIntermedio = {{enviados, rss}};
        if (r.estampados) rssFinal = rss;
        if (r.terminoConError)
            fallos.push_back("la corrida " + std::to_string(corridas) + " terminó con error: " + r.detalle);
        if (r.conexionesFallidas)
            fallos.push_back("la corrida " + std::to_string(corridas) + " no pudo conectarse con la otra compañía");
        if (r.terminoConError || (r.estampados == 0 && corregidos)) break;
        if (!corregidos && (enviados >= creados / 2 || r.estampados == 0)) {
            const auto desde = Reloj::now();
            for (auto& g : generadores) {
                g->corregir(cuotas[g->origen()]);
                cias.at(g->origen())->cerrar();
            }
            tCorreccion = segundos(desde);
            corregidos = true;
            rssPorCorrida += " |";
        }
    }
    const double tVaciado = segundos(inicio) - tCorreccion;
    local.cerrar();
    par.cerrar();

    std::map<std::string, int> generados;
    int64_t lineas = 0;
    for (auto& g : generadores) {
        generados[g->origen()] = g->eventos();
        lineas += g->lineas();
    }
    const int eventos = generados["001"] + generados["002"];
    std::printf("  cambios a mitad del vaciado: %d eventos (recibos de caja con dos líneas más, artículos con otra "
                "unidad, pedidos anulados), %.1f s\n",
                eventos - creados, tCorreccion);
    std::printf("  en total: %d eventos (%d de 001, %d de 002), %lld líneas de documento\n", eventos,
                generados["001"], generados["002"], static_cast<long long>(lineas));
    std::printf("  vaciado: %d corridas de %s operaciones por cola, %.1f s sin los cambios, %.1f eventos/s, "
                "%.0f líneas/s; %d eventos enviados, %d intentos fallidos\n",
                corridas, ajustes.operaciones.c_str(), tVaciado, enviados / tVaciado, lineas / tVaciado, enviados,
                fallidos);
    std::printf("  memoria residente (VmRSS) del proceso del agente: al empezar %s, tras %d eventos %s, "
                "tras %d eventos %s (máxima entre corridas %s)\n",
                mb(rssInicio).c_str(), rssIntermedio ? rssIntermedio->first : enviados,
                mb(rssIntermedio ? rssIntermedio->second : rssFinal).c_str(), enviados, mb(rssFinal).c_str(),
                mb(rssMaximo).c_str());
    std::printf("  memoria tras cada corrida (MB; | los cambios):%s\n", rssPorCorrida.c_str());
    std::printf("  carga de la máquina al terminar: %s\n", cargaMaquina().c_str());

    // Every target table against its source, through the reconciliation
    // report; then the checks of the run itself.
    const bool ambasFases = agentes.size() > 1 && agentes[0] != agentes[1];
    std::printf("  %-72s %8s %8s  %-16s %-16s\n", "familia y tabla (origen -> destino)", "origen", "destino",
                "suma origen", "suma destino");
    for (const Direccion& d : kDirecciones) {
        db::Conexion& origen = *cias.at(d.origen);
        db::Conexion& destino = *cias.at(d.destino);
        std::printf("  %s\n", d.nombre);
        const engine::ConciliacionDestino c = conciliar(d, origen, destino, ambasFases);
        for (const engine::TablaComparada& t : c.tablas)
            std::printf("    %-70s %8zu %8zu  %016llx %016llx%s\n", (t.familia + ": " + t.tabla).c_str(),
                        t.filasOrigen, t.filasDestino, static_cast<unsigned long long>(t.sumaOrigen),
                        static_cast<unsigned long long>(t.sumaDestino),
                        t.filasOrigen != t.filasDestino || t.sumaOrigen != t.sumaDestino ? "  DIFIERE" : "");
        anotarInforme(d, c, fallos);
        std::vector<Resultado> revisiones = {revisarCola(d, origen, generados[d.origen]), revisarPuntos(d, origen, destino)};
        if (!agentes.empty()) revisiones.push_back(revisarEstampes(d, origen));
        if (c.concuerda()) revisiones.push_back(revisarDanos(d, origen, destino, ambasFases, total >= 200));
        for (const Resultado& r : revisiones) {
            std::printf("    %-70s %8zu %8zu%s\n", r.nombre.c_str(), r.filasOrigen, r.filasDestino,
                        r.diferencias ? "  DIFIERE" : "");
            for (const std::string& t : r.detalle) fallos.push_back(std::string(d.nombre) + ", " + t);
            if (r.diferencias > r.detalle.size())
                fallos.push_back(std::string(d.nombre) + ", " + r.nombre + ": y " +
                                 std::to_string(r.diferencias - r.detalle.size()) + " diferencias más");
        }
    }
    for (auto& [cod, c] : cias) c->cerrar();

    if (fallos.empty()) {
        std::printf("  Sin diferencias: cada evento enviado una vez, cada tabla de destino igual a su origen.\n");
        if (!conservar) std::filesystem::remove_all(carpeta);
        return 0;
    }
    std::printf("  %zu diferencias (las bases quedan en %s):\n", fallos.size(), carpeta.c_str());
    for (const std::string& f : fallos) std::printf("    %s\n", f.c_str());
    return 1;
}

bool esNumero(const char* t) { return *t && std::strspn(t, "0123456789") == std::strlen(t); }

}  // namespace

int main(int argc, char** argv) {
    int total = 10000;
    std::string modo = "servidor";
    bool conservar = false;
    std::vector<std::string> agentes;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (esNumero(argv[i]))
            total = std::atoi(argv[i]);
        else if (a == "servidor" || a == "embebido")
            modo = a;
        else if (a == "--conservar")
            conservar = true;
        else if (a == "--agentes" && i + 1 < argc && esNumero(argv[i + 1]) && std::atoi(argv[i + 1]) >= 1 &&
                 std::atoi(argv[i + 1]) <= 16)
            agentes.assign(static_cast<size_t>(std::atoi(argv[++i])), "001");
        else if (a == "--cruzado")
            agentes = {"001", "002"};
        else
            total = -1;
    }
    // The queue's order comes from one second per event after 08:00.
    // Separate processes share the databases only through a server.
    if (total < 2 || total > 100000 || (!agentes.empty() && modo != "servidor")) {
        std::fprintf(stderr,
                     "Uso: carga [N (2 a 100000)] [servidor|embebido] [--conservar] [--agentes K (1 a 16) | --cruzado]\n"
                     "     (varios agentes, solo por el servidor)\n");
        return 2;
    }
    try {
        return ejecutar(total, modo, conservar, agentes);
    } catch (const std::exception& e) {
        return bench::salidaPorError(e, modo == "servidor");
    }
}
