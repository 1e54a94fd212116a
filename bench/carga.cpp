// Load run of the agent: events of mixed families queued in both directions
// between companies 001 and 002 (documents of 1 to 50 lines, and master
// records), drained by runs of company 001's agent of the default size until
// both queues are empty. Halfway, records changed since are queued again, as
// the ERP does while the agent works. Then every table the events reach is
// compared between source and target, by business key and column by column,
// apart from what the replication changes on purpose (internal ids,
// references rewritten into the target's ids, the flags the handlers set).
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
#include "engine/corrida.h"
#include "engine/ajustes.h"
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

// A column the replication sets in the target rather than copies.
struct Fijada {
    std::string columna;
    Valor valor;
};

// One target table against its source. Both queries answer the business key
// first, as CLAVE, then the columns compared by name.
struct Comparacion {
    std::string nombre;
    std::string tabla;    // the source table the load fills; empty: none
    std::string origen;
    std::string destino;  // empty: the source's query
    std::vector<std::string> excluidas;  // differ on purpose: internal ids
    std::vector<Fijada> fijadas;
    bool soloDescarga = false;  // the upload must leave these rows behind
};

// A document header table seen through alias t: its internal id, its key and
// the rows of one direction.
struct Documento {
    std::string tabla, id, clave, donde;
};

Comparacion encabezado(const Documento& h, std::vector<Fijada> fijadas = {}, const std::string& columnas = "",
                       std::vector<std::string> excluidas = {}) {
    excluidas.push_back(h.id);
    return {h.tabla, h.tabla,
            "select " + h.clave + " as CLAVE, t.*" + columnas + " from " + h.tabla + " t where " + h.donde, "",
            std::move(excluidas), std::move(fijadas)};
}

// Detail rows (alias d) keyed by their header's key and their item number.
Comparacion detalle(const Documento& h, const std::string& tabla, const std::string& item,
                    std::vector<Fijada> fijadas = {}, const std::string& columnas = "",
                    std::vector<std::string> excluidas = {}) {
    excluidas.push_back(h.id);
    return {tabla, tabla,
            "select " + h.clave + " || '/' || d." + item + " as CLAVE, d.*" + columnas + " from " + tabla +
                " d join " + h.tabla + " t on t." + h.id + " = d." + h.id + " where " + h.donde,
            "", std::move(excluidas), std::move(fijadas)};
}

// A master record table keyed by `clave` (over alias t); `codigo` is the
// column that starts with the direction's letter.
Comparacion maestro(const std::string& tabla, const std::string& clave, const std::string& codigo,
                    const std::string& letra, std::vector<std::string> excluidas = {},
                    std::vector<Fijada> fijadas = {}) {
    return {tabla, tabla,
            "select " + clave + " as CLAVE, t.* from " + tabla + " t where t." + codigo + " starting with " + letra,
            "", std::move(excluidas), std::move(fijadas)};
}

// The document a line's reference names, read as the database that holds
// the line resolves its id: the replication must rewrite the id, never the
// document named.
std::string referido(const std::string& tipo, const std::string& id, const std::string& alias) {
    return ", coalesce((select f.PREF_PRE || '/' || f.FACT_NUMERO from FACTURAS f where " + tipo +
           " = 31 and f.FACT_ID = " + id + "), (select n.PREF_PRE || '/' || n.NDCL_NUMERO from "
           "NOTAS_DEBITO_CLIENTES n where " + tipo + " = 41 and n.NDCL_ID = " + id + ")) as " + alias;
}

std::vector<Comparacion> comparaciones(const Direccion& d) {
    const std::string letra = db::quoted(std::string(1, d.letra));
    auto pref = [&](const char* s) { return Valor::texto(d.letra + std::string(s)); };
    auto documento = [&](const char* tabla, const char* id, const char* numero, const std::string& extra = "") {
        return Documento{tabla, id, std::string("t.PREF_PRE || '/' || t.") + numero,
                         "t.PREF_PRE starting with " + letra + extra};
    };
    auto bancario = [&](const char* tabla, const char* id, const char* numero) {
        return Documento{tabla, id, std::string("t.CUBA_COD || '/' || t.PRBA_PREF || '/' || t.") + numero,
                         "t.PRBA_PREF starting with " + letra};
    };
    const Valor N = Valor::texto("N");

    // Plain receipts: those a purchase derives are compared with the purchase.
    const Documento entradas = documento("ENTRADAS", "ENTR_ID", "ENTR_NUMERO", " and t.ENTR_TIPOREF = 0");
    const Documento salidas = documento("SALIDAS", "SALI_ID", "SALI_NUMERO");
    const Documento comprobantes{"COMPROBANTE_ENCABEZADO", "ENCO_CONSEC",
                                 "t.TICO_COD || '/' || t.PRCO_PREF || '/' || t.ENCO_NUMERO",
                                 "t.PRCO_PREF starting with " + letra};
    const Documento facturas = documento("FACTURAS", "FACT_ID", "FACT_NUMERO");
    const Documento devoluciones = documento("DEVOLUCIONES_VENTAS", "DEVT_ID", "DEVT_NUMERO");
    const Documento pedidos = documento("PEDIDOS", "PEDI_ID", "PEDI_NUMERO");
    const Documento notas = documento("NOTAS_DEBITO_CLIENTES", "NDCL_ID", "NDCL_NUMERO");
    const Documento aplicaciones = documento("APLICACION_CLIENTE", "APCL_ID", "APCL_NUMERO");
    const Documento recibos = documento("RECIBOS_CAJA", "RECA_ID", "RECA_NUMERO");
    const Documento consignaciones = bancario("CONSIGNA", "CONS_ID", "CONS_NUMERO");
    const Documento cheques = bancario("CHEQUES", "CHEQ_ID", "CHEQ_NUMERO");

    std::vector<Comparacion> r = {
        encabezado(entradas, {{"NUMOK", N}}),
        detalle(entradas, "ENTRADAS_DETALLE", "ENDE_ITEM"),
        encabezado(salidas, {{"NUMOK", N}}),
        detalle(salidas, "SALIDAS_DETALLE", "SADE_ITEM"),
        encabezado(comprobantes, {{"ENCO_IMPRESO", Valor::entero(0)}}),
        detalle(comprobantes, "COMPROBANTE_DETALLE", "CODE_ITEM"),
        detalle(comprobantes, "COMPROBANTE_DETALLE_NIIF", "CODN_ITEM"),
        encabezado(facturas),
        detalle(facturas, "FACTURAS_DETALLE", "FADE_ITEM", {{"FADE_REMIID", Valor::entero(0)}}),
        encabezado(devoluciones, {{"DEVT_OK", N}}, referido("31", "t.DEVT_FACTID", "FACTURA_DEVUELTA"),
                   {"DEVT_FACTID"}),
        detalle(devoluciones, "DEVOLUCIONES_VENTAS_DETALLE", "DVDE_ITEM"),
        encabezado(pedidos),
        detalle(pedidos, "PEDIDOS_DETALLE", "PEDE_ITEM"),
        encabezado(notas),
        encabezado(aplicaciones),
        detalle(aplicaciones, "APLICACION_CLIENTE_DETALLE", "APCD_ITEM", {},
                referido("d.APCD_TIPODOC", "d.APCD_IDDOC", "DOCUMENTO_APLICADO"), {"APCD_IDDOC"}),
        encabezado(recibos),
        detalle(recibos, "RECIBOS_CAJA_DETALLE", "RCDE_ITEM", {},
                referido("d.RCDE_TIPODOC", "d.RCDE_IDDOC", "DOCUMENTO_PAGADO"), {"RCDE_IDDOC"}),
        detalle(recibos, "RECIBOS_CAJA_PAGO", "RCPA_ITEM"),
        encabezado(consignaciones),
        detalle(consignaciones, "CONSIGNA_DETALLE", "CODT_ITEM"),
        encabezado(cheques),
        maestro("ARTICULO", "t.ARTI_COD", "ARTI_COD", letra, {"ARTI_FECACT"},
                // The columns after the article's own stay each company's.
                {{"ARTI_COSTO", Valor::entero(0)}, {"ARTI_REFERENCIA", Valor::nulo()},
                 {"ARTI_ULTCOMPRA", Valor::nulo()}}),
        maestro("UNIDAD_ARTICULO", "t.ARTI_COD || '/' || t.UNAR_UNIDAD", "ARTI_COD", letra),
        maestro("TERCEROS", "t.TERC_NIT", "TERC_NIT", letra),
        maestro("CLIENTES", "t.TERC_NIT", "TERC_NIT", letra),
        maestro("FAMILIA_INVENTARIO", "t.FAIN_COD", "FAIN_COD", letra),
        maestro("CUENTAS", "t.CUEN_COD", "CUEN_COD", letra),
    };
    // The upload leaves the second line set of a voucher behind.
    for (Comparacion& c : r) c.soloDescarga = c.tabla == "COMPROBANTE_DETALLE_NIIF";

    // Adjustments have no number: the source knows one by its event, the
    // target by the concept the copy writes, under the destination prefix.
    const std::string claveAjuste = "'Ajuste No.' || e.RPEV_PREF || e.RPEV_NUMERO";
    const std::string eventoAjuste = " join REPLICA_EVENTOS e on e.RPEV_TIPO = 14 and e.RPEV_IDDOC = t.AJUS_ID";
    const std::string ajustesDeLetra = " where t.PREF_PRE starting with " + letra;
    r.push_back({"AJUSTES", "AJUSTES",
                 "select " + claveAjuste + " as CLAVE, t.* from AJUSTES t" + eventoAjuste + ajustesDeLetra,
                 "select t.AJUS_CONC as CLAVE, t.* from AJUSTES t" + ajustesDeLetra,
                 {"AJUS_ID", "AJUS_CONC"},
                 {{"PREF_PRE", pref("AJD")}, {"NUMOK", N}}});
    r.push_back({"AJUSTES_DETALLE", "AJUSTES_DETALLE",
                 "select " + claveAjuste + " || '/' || d.AJDE_ITEM as CLAVE, d.* from AJUSTES_DETALLE d "
                 "join AJUSTES t on t.AJUS_ID = d.AJUS_ID" + eventoAjuste + ajustesDeLetra,
                 "select t.AJUS_CONC || '/' || d.AJDE_ITEM as CLAVE, d.* from AJUSTES_DETALLE d "
                 "join AJUSTES t on t.AJUS_ID = d.AJUS_ID" + ajustesDeLetra,
                 {"AJUS_ID"},
                 {}});

    // A purchase invoice arrives as the receipt it implies, found by the
    // purchase's type and source id, its columns renamed.
    r.push_back({"FACTURAS_COMPRA -> ENTRADAS", "FACTURAS_COMPRA",
                 "select '21/' || t.FACO_ID as CLAVE, t.BODE_COD, t.FACO_NUMERO as ENTR_NUMERO, t.FACO_FECHA as "
                 "ENTR_FECHA, t.FACO_CONC as ENTR_CONC, t.PREF_PRE || t.FACO_NUMERO as ENTR_REFER, t.FACO_IMPTOS as "
                 "ENTR_IMPTOS, t.TERC_NIT as ENTR_NOMTERC, t.FACO_ANULADO as ENTR_ANULADO, t.FACO_TRANSMIT as "
                 "ENTR_TRANSMIT, t.FACO_OBS as ENTR_OBS, t.TERC_NIT, t.FACO_USUARIO as ENTR_USUARIO "
                 "from FACTURAS_COMPRA t where t.PREF_PRE starting with " + letra,
                 "select t.ENTR_TIPOREF || '/' || t.ENTR_IDREF as CLAVE, t.* from ENTRADAS t "
                 "where t.ENTR_TIPOREF = 21 and t.PREF_PRE starting with " + letra,
                 {},
                 {{"TIDO_COD", Valor::entero(11)}, {"PREF_PRE", pref("FCB")}, {"ENTR_ORDEN", Valor::texto("")},
                  {"ENTR_ORDENID", Valor::entero(0)}, {"NUMOK", N}}});
    r.push_back({"FACTURAS_COMPRA_DETALLE -> ENTRADAS_DETALLE", "FACTURAS_COMPRA_DETALLE",
                 "select '21/' || d.FACO_ID || '/' || d.FCDE_ITEM as CLAVE, d.FCDE_ITEM as ENDE_ITEM, d.ARTI_COD, "
                 "d.BODE_COD, d.FCDE_CANT as ENDE_CANT, d.FCDE_UNIDAD as ENDE_UNIDAD, d.FCDE_LOTE as ENDE_LOTE, "
                 "d.FCDE_FACTOR as ENDE_FACTOR, d.FCDE_DESC as ENDE_DESC, d.FCDE_OBS as ENDE_OBS, d.FCDE_IVAPORC as "
                 "ENDE_IVAPORC, d.FCDE_IVAMONTO as ENDE_IVAMONTO, d.FCDE_CONSUMO as ENDE_CONSUMO, d.FCDE_CODBAR as "
                 "ENDE_CODBAR, d.FCDE_ANULADO as ENDE_ANULADO, d.FCDE_PRUNIT as ENDE_COSTO, d.FCDE_TOTAL as "
                 "ENDE_TOTAL, d.FCDE_DTOPORC as ENDE_DTOPORC, d.FCDE_DTOMONTO as ENDE_DTOMONTO "
                 "from FACTURAS_COMPRA_DETALLE d join FACTURAS_COMPRA t on t.FACO_ID = d.FACO_ID "
                 "where t.PREF_PRE starting with " + letra,
                 "select t.ENTR_TIPOREF || '/' || t.ENTR_IDREF || '/' || d.ENDE_ITEM as CLAVE, d.* "
                 "from ENTRADAS_DETALLE d join ENTRADAS t on t.ENTR_ID = d.ENTR_ID "
                 "where t.ENTR_TIPOREF = 21 and t.PREF_PRE starting with " + letra,
                 {},
                 {}});

    // One call for the customer's points per invoice and return, with the
    // document's id in the target. Only the agent calls it.
    r.push_back({"ACUMULA_PUNTOS_LLAMADAS", "",
                 "select '31/' || t.PREF_PRE || '/' || t.FACT_NUMERO as CLAVE from FACTURAS t "
                 "where t.PREF_PRE starting with " + letra +
                 " union all select '33/' || t.PREF_PRE || '/' || t.DEVT_NUMERO from DEVOLUCIONES_VENTAS t "
                 "where t.PREF_PRE starting with " + letra,
                 "select l.APLL_TIPODOC || '/' || coalesce(f.PREF_PRE || '/' || f.FACT_NUMERO, v.PREF_PRE || '/' || "
                 "v.DEVT_NUMERO, 'id ' || l.APLL_IDDOC) as CLAVE from ACUMULA_PUNTOS_LLAMADAS l "
                 "left join FACTURAS f on l.APLL_TIPODOC = 31 and f.FACT_ID = l.APLL_IDDOC "
                 "left join DEVOLUCIONES_VENTAS v on l.APLL_TIPODOC = 33 and v.DEVT_ID = l.APLL_IDDOC",
                 {},
                 {}});
    return r;
}

// The tables a direction's load fills, once each.
std::vector<std::string> tablasDeCarga(const Direccion& d) {
    std::vector<std::string> r;
    for (const Comparacion& c : comparaciones(d))
        if (!c.tabla.empty() && std::find(r.begin(), r.end(), c.tabla) == r.end()) r.push_back(c.tabla);
    return r;
}

// Numbers at four decimals, so that 2.5 in a two-decimal column reads as
// 2.5000 in a four-decimal one.
std::string textoComparable(const Valor& v) {
    if (v.esNulo()) return "<NULL>";
    if (v.tipo() == db::TipoValor::Entero || v.tipo() == db::TipoValor::Decimal)
        return db::textoDecimal(v.comoDecimal(4), 4);
    return v.comoTexto();
}

// FNV-1a, 64 bits.
uint64_t dispersion(const std::string& texto, uint64_t h = 1469598103934665603ULL) {
    for (unsigned char c : texto) h = (h ^ c) * 1099511628211ULL;
    return h;
}

struct Resultado {
    std::string nombre;
    size_t filasOrigen = 0, filasDestino = 0;
    uint64_t sumaOrigen = 0, sumaDestino = 0;  // order-free: the sum of the rows' hashes
    bool conSuma = true;
    size_t diferencias = 0;
    std::vector<std::string> detalle;  // the first ones
};

const size_t kDetalleMaximo = 10;

void anotar(Resultado& r, const std::string& texto) {
    if (r.detalle.size() < kDetalleMaximo) r.detalle.push_back(r.nombre + ": " + texto);
    ++r.diferencias;
}

std::string veces(size_t n) { return std::to_string(n) + (n == 1 ? " vez" : " veces"); }

std::map<std::string, std::vector<size_t>> porClave(const ConjuntoFilas& filas) {
    std::map<std::string, std::vector<size_t>> r;
    for (size_t i = 0; i < filas.numFilas(); ++i) r[filas.valor(i, 0).comoTextoONulo()].push_back(i);
    return r;
}

// `ambasFases`: each queue is drained by the destination's download and by
// the source's upload at once, so rows only a download writes may or may
// not be there; each document's are then all there or none.
Resultado comparar(const Comparacion& c, db::Conexion& origen, db::Conexion& destino, bool descarga,
                   bool ambasFases = false) {
    Resultado r;
    r.nombre = c.nombre;
    const ConjuntoFilas fo = origen.consultar(c.origen);
    const ConjuntoFilas fd = destino.consultar(c.destino.empty() ? c.origen : c.destino);

    // The compared columns, by name on both sides.
    struct Par {
        std::string nombre;
        size_t o, d;
    };
    std::vector<Par> pares;
    auto fuera = [&](const std::string& n) {
        if (std::find(c.excluidas.begin(), c.excluidas.end(), n) != c.excluidas.end()) return true;
        for (const Fijada& f : c.fijadas)
            if (f.columna == n) return true;
        return false;
    };
    for (size_t i = 1; i < fo.numColumnas(); ++i) {
        const std::string& n = fo.columnas()[i].alias;
        if (fuera(n)) continue;
        try {
            pares.push_back({n, i, fd.indice(n)});
        } catch (const std::out_of_range&) {
            anotar(r, "el destino no tiene la columna " + n);
        }
    }
    std::vector<std::pair<size_t, const Fijada*>> fijadas;
    for (const Fijada& f : c.fijadas) fijadas.push_back({fd.indice(f.columna), &f});

    auto suma = [&](const ConjuntoFilas& filas, size_t fila, bool deOrigen) {
        uint64_t h = dispersion(filas.valor(fila, 0).comoTextoONulo());
        for (const Par& p : pares) h = dispersion(textoComparable(filas.valor(fila, deOrigen ? p.o : p.d)), h ^ 0xff);
        return h;
    };

    // The upload leaves some rows behind: the target must have none of them.
    const bool esperadas = !c.soloDescarga || descarga;
    auto mo = esperadas || ambasFases ? porClave(fo) : std::map<std::string, std::vector<size_t>>{};
    auto md = porClave(fd);
    if (c.soloDescarga && ambasFases) {
        // A document (the key up to its last "/") the target holds none of
        // came by an upload: its rows are not expected.
        auto documento = [](const std::string& clave) { return clave.substr(0, clave.rfind('/')); };
        std::set<std::string> conFilas;
        for (const auto& [k, v] : md) conFilas.insert(documento(k));
        for (auto it = mo.begin(); it != mo.end();)
            it = conFilas.count(documento(it->first)) ? std::next(it) : mo.erase(it);
    }
    std::set<std::string> claves;
    for (const auto& [k, v] : mo) claves.insert(k);
    for (const auto& [k, v] : md) claves.insert(k);
    for (const std::string& k : claves) {
        const std::vector<size_t>& so = mo[k];
        const std::vector<size_t>& sd = md[k];
        r.filasOrigen += so.size();
        r.filasDestino += sd.size();
        for (size_t i : so) r.sumaOrigen += suma(fo, i, true);
        for (size_t i : sd) r.sumaDestino += suma(fd, i, false);
        if (sd.empty())
            anotar(r, k + " falta en el destino");
        else if (so.empty())
            anotar(r, k + " sobra en el destino");
        else if (so.size() != sd.size())
            anotar(r, k + " está " + veces(so.size()) + " en el origen y " + veces(sd.size()) + " en el destino");
        for (size_t j = 0; j < std::min(so.size(), sd.size()); ++j)
            for (const Par& p : pares) {
                const std::string a = textoComparable(fo.valor(so[j], p.o));
                const std::string b = textoComparable(fd.valor(sd[j], p.d));
                if (a != b) anotar(r, k + " " + p.nombre + ": origen '" + a + "', destino '" + b + "'");
            }
        for (size_t i : sd)
            for (const auto& [columna, f] : fijadas) {
                const std::string esperado = textoComparable(f->valor);
                const std::string hay = textoComparable(fd.valor(i, columna));
                if (esperado != hay)
                    anotar(r, k + " " + f->columna + ": se esperaba '" + esperado + "', el destino tiene '" + hay + "'");
            }
    }
    return r;
}

// Every event of the direction stamped, and none with an error left on it.
Resultado revisarCola(const Direccion& d, db::Conexion& origen, int generados) {
    Resultado r;
    r.nombre = std::string("REPLICA_EVENTOS de ") + d.origen + " para " + d.destino + " (encolados, estampados)";
    r.conSuma = false;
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
    r.conSuma = false;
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
        for (const std::string& tabla : tablasDeCarga(d)) rellenarNulos(origen, tabla);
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

    // Every target table against its source.
    std::vector<Resultado> resultados;
    for (const Direccion& d : kDirecciones) {
        db::Conexion& origen = *cias.at(d.origen);
        db::Conexion& destino = *cias.at(d.destino);
        resultados.push_back(revisarCola(d, origen, generados[d.origen]));
        if (!agentes.empty()) resultados.push_back(revisarEstampes(d, origen));
        const bool ambasFases = agentes.size() > 1 && agentes[0] != agentes[1];
        for (const Comparacion& c : comparaciones(d))
            resultados.push_back(comparar(c, origen, destino, d.descarga, ambasFases));
    }
    std::printf("  %-57s %8s %8s  %-16s %-16s\n", "tabla (origen -> destino)", "origen", "destino", "suma origen",
                "suma destino");
    size_t i = 0;
    for (const Direccion& d : kDirecciones) {
        std::printf("  %s\n", d.nombre);
        for (size_t n = comparaciones(d).size() + (agentes.empty() ? 1 : 2); n > 0; --n, ++i) {
            const Resultado& r = resultados[i];
            char sumas[40] = "";
            if (r.conSuma)
                std::snprintf(sumas, sizeof sumas, "%016llx %016llx", static_cast<unsigned long long>(r.sumaOrigen),
                              static_cast<unsigned long long>(r.sumaDestino));
            std::printf("    %-55s %8zu %8zu  %-33s%s\n", r.nombre.c_str(), r.filasOrigen, r.filasDestino, sumas,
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
    } catch (const db::ErrorBaseDatos& e) {
        std::fprintf(stderr, "%s\n", e.what());
        // No server to load: a skip outside CI, a failure in it.
        return modo == "servidor" && e.conexionPerdida() && !std::getenv("CI") ? 77 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
