/*
 * Seeds new company databases with sample data for the replication demo. configurarCompania stores
 * the replication credentials, runs the company demo script and lists every peer company as an
 * active replica. The crear* helpers insert headers and lines, returning the header id each table
 * generates, and encolarEvento queues a replication event in the company where it is called.
 * cargarDemo uses them on 001 and 002: each document is created before the event that names it by
 * that id, and the events are queued in the order the demo expects them to be copied.
 */
#include "schema/demo.h"

#include <stdexcept>

#include "db/conjunto_filas.h"
#include "db/guion.h"
#include "db/sql.h"
#include "schema/esquema.h"

namespace esquema {

using db::Valor;

// Writes the user and password as given, in plain text, into two CONFIGURACION rows, then runs the
// demo script, then adds one REPLICA_COMPANIA row per peer. Each row is marked active 'S' and has
// the same location as its server. With an empty peer list no replica row is written.
void configurarCompania(db::Conexion& c, const std::string& ubicacion, const std::vector<std::string>& pares,
                        const std::string& usuario, const std::string& clave) {
    const std::string conf =
        "INSERT INTO CONFIGURACION (CONF_MODULO, CONF_CATEGORIA, CONF_PROPIEDAD, CONF_VALOR) VALUES (?, ?, ?, ?)";
    c.ejecutar(conf, {Valor::texto("INVENTARIO"), Valor::texto("ARTICULOS"),
                      Valor::texto("NOMBRE DE USUARIO PARA REPLICACION DE ARTICULOS"), Valor::texto(usuario)});
    c.ejecutar(conf, {Valor::texto("INVENTARIO"), Valor::texto("ARTICULOS"),
                      Valor::texto("CLAVE DE USUARIO PARA REPLICACION DE ARTICULOS"), Valor::texto(clave)});
    db::ejecutarGuion(c, guionDemoCompania());
    for (const std::string& par : pares)
        c.ejecutar("INSERT INTO REPLICA_COMPANIA (RPCO_COD, RPCP_NOMBRE, RPCO_SERVIDOR, RPCO_ACTIVA) VALUES (?, ?, ?, 'S')",
                   {Valor::texto(par), Valor::texto("Compañía " + par), Valor::texto(ubicacion)});
}

// The registration time is 08:00 plus e.segundo seconds on the current date, so segundo orders the
// events queued in one company: segundo 3 gives 08:00:03. Returns the RPEV_ID that the insert
// hands back.
int64_t encolarEvento(db::Conexion& c, const EventoNuevo& e) {
    db::ConjuntoFilas r = c.consultar(
        "INSERT INTO REPLICA_EVENTOS (RPEV_COMPANIA, RPEV_TIPO, RPEV_IDDOC, RPEV_PREF, RPEV_NUMERO, RPEV_CODIGO, "
        "RPEV_OPER, RPEV_PREFDEST, RPEV_FECREG, RPEV_HORAREG) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_DATE, DATEADD(? SECOND TO TIME '08:00:00')) RETURNING RPEV_ID",
        {Valor::texto(e.compania), Valor::entero(e.tipo), e.iddoc, Valor::texto(e.pref), Valor::texto(e.numero),
         Valor::texto(e.codigo), Valor::texto(e.oper), Valor::texto(e.prefdest), Valor::entero(e.segundo)});
    return r.valor(0, 0).comoEntero();
}

namespace {

// Column names are built by appending a suffix to a prefix: "ENTR" gives ENTR_NUMERO, ENTR_FECHA
// and so on.
struct FormaDocumento {
    const char* encabezado;
    const char* detalle;
    const char* prefijoColumna;   // header columns
    const char* prefijoDetalle;   // detail columns
};

const FormaDocumento kFormas[] = {
    {"ENTRADAS", "ENTRADAS_DETALLE", "ENTR", "ENDE"},
    {"SALIDAS", "SALIDAS_DETALLE", "SALI", "SADE"},
};

}  // namespace

int64_t crearDocumentoInventario(db::Conexion& c, int tipo, const std::string& pref, const std::string& numero,
                                 const std::vector<LineaDemo>& lineas) {
    // Type 11 takes the receipt shape; every other type, whatever it is, takes the issue shape.
    const FormaDocumento& f = kFormas[tipo == 11 ? 0 : 1];
    const std::string p = f.prefijoColumna, d = f.prefijoDetalle;
    // The header total is 100000 plus 2550 per line at two decimals: three lines give 107650, that
    // is 1076.50. It does not depend on the quantities. Every header is in warehouse '01', not
    // void, by user DEMO.
    db::ConjuntoFilas r = c.consultar(
        "INSERT INTO " + std::string(f.encabezado) + " (TIDO_COD, PREF_PRE, BODE_COD, " + p + "_NUMERO, " + p +
            "_FECHA, " + p + "_CONC, " + p + "_ANULADO, " + p + "_OBS, NUMOK, " + p + "_TOTAL, " + p +
            "_USUARIO) VALUES (?, ?, '01', ?, CURRENT_DATE, ?, 'N', ?, 'S', ?, 'DEMO') RETURNING " + p + "_ID",
        {Valor::entero(tipo), Valor::texto(pref), Valor::texto(numero),
         Valor::texto("Documento " + pref + " " + numero), Valor::blobTexto("Observación del documento " + numero),
         Valor::decimal(100000 + static_cast<int64_t>(lineas.size()) * 2550, 2)});
    int64_t id = r.valor(0, 0).comoEntero();
    // Lines are numbered from 1 in the order given; every line has the same cost and warehouse
    // '01'.
    int item = 0;
    for (const LineaDemo& l : lineas)
        c.ejecutar("INSERT INTO " + std::string(f.detalle) + " (" + p + "_ID, " + d + "_ITEM, ARTI_COD, BODE_COD, " + d +
                       "_CANT, " + d + "_COSTO, " + d + "_DESC) VALUES (?, ?, ?, '01', ?, 1234.5678, ?)",
                   {Valor::entero(id), Valor::entero(++item), Valor::texto(l.articulo), Valor::texto(l.cantidad),
                    Valor::texto("Artículo " + l.articulo)});
    return id;
}

// Adjustments are always type 14 and carry no number column; their lines are numbered from 1 like
// the other documents.
int64_t crearAjuste(db::Conexion& c, const std::string& pref, const std::vector<LineaDemo>& lineas) {
    db::ConjuntoFilas r = c.consultar(
        "INSERT INTO AJUSTES (TIDO_COD, PREF_PRE, AJUS_FECHA, BODE_COD, AJUS_CONC, AJUS_ANULADO, NUMOK) "
        "VALUES (14, ?, CURRENT_DATE, '01', 'Conteo físico', 'N', 'S') RETURNING AJUS_ID",
        {Valor::texto(pref)});
    int64_t id = r.valor(0, 0).comoEntero();
    int item = 0;
    for (const LineaDemo& l : lineas)
        c.ejecutar("INSERT INTO AJUSTES_DETALLE (AJUS_ID, AJDE_ITEM, ARTI_COD, BODE_COD, AJDE_CANT) VALUES (?, ?, ?, '01', ?)",
                   {Valor::entero(id), Valor::entero(++item), Valor::texto(l.articulo), Valor::texto(l.cantidad)});
    return id;
}

namespace {

// enlace is the id column in both the header and the detail table. precio names the unit price
// column, which purchase and sales tables call differently.
struct FormaComercial {
    int tipo;
    const char* encabezado;
    const char* p;  // header column prefix
    const char* detalle;
    const char* d;  // detail column prefix
    const char* enlace;
    const char* precio;
};

const FormaComercial kComerciales[] = {
    {21, "FACTURAS_COMPRA", "FACO", "FACTURAS_COMPRA_DETALLE", "FCDE", "FACO_ID", "FCDE_PRUNIT"},
    {22, "REMISION_PROVEEDOR", "REPR", "REMISION_PROVEEDOR_DETALLE", "RPVD", "REPR_ID", "RPVD_PRUNIT"},
    {24, "DEVOLUCIONES_COMPRAS", "DVCO", "DEVOLUCIONES_COMPRAS_DET", "DVCD", "DVCO_ID", "DVCD_PRUNIT"},
    {31, "FACTURAS", "FACT", "FACTURAS_DETALLE", "FADE", "FACT_ID", "FADE_PRECIO"},
    {32, "REMISIONES_VENTA", "REVT", "REMISIONES_VENTA_DETALLE", "RVDE", "REVT_ID", "RVDE_PRECIO"},
    {33, "DEVOLUCIONES_VENTAS", "DEVT", "DEVOLUCIONES_VENTAS_DETALLE", "DVDE", "DEVT_ID", "DVDE_PRECIO"},
    {34, "PEDIDOS", "PEDI", "PEDIDOS_DETALLE", "PEDE", "PEDI_ID", "PEDE_PRECIO"},
    {35, "COTIZACIONES", "COTI", "COTIZACIONES_DETALLE", "CTDE", "COTI_ID", "CTDE_PRECIO"},
};

}  // namespace

int64_t crearDocumentoComercial(db::Conexion& c, int tipo, const std::string& pref, const std::string& numero,
                                const std::vector<LineaDemo>& lineas) {
    const FormaComercial* f = nullptr;
    // The loop keeps the last match; the types in kComerciales are distinct, so at most one
    // matches.
    for (const FormaComercial& forma : kComerciales)
        if (forma.tipo == tipo) f = &forma;
    // Any type missing from kComerciales, such as 23, stops the call before anything is written.
    if (!f) throw std::invalid_argument("No hay documento comercial de tipo " + std::to_string(tipo));
    const std::string p = f->p, d = f->d, tabla = f->encabezado;
    // Purchase documents have no id generator in this schema: they count
    // from 1 in every company. Sales documents take theirs from a trigger.
    const bool compra = tipo < 30;
    const std::string columnaId = compra ? f->enlace + std::string(", ") : "";
    // The next id is one more than the table's highest, so the first purchase document in an empty
    // table gets id 1.
    const std::string valorId = compra ? "(SELECT COALESCE(MAX(" + std::string(f->enlace) + "), 0) + 1 FROM " + tabla + "), " : "";
    // Every document goes to the same third party '900123456' with total 0; the total is set only
    // after the lines exist.
    db::ConjuntoFilas r = c.consultar(
        "INSERT INTO " + tabla + " (" + columnaId + "TIDO_COD, PREF_PRE, " + p + "_NUMERO, " + p + "_FECHA, TERC_NIT, " +
            p + "_USUARIO, " + p + "_TOTAL) VALUES (" + valorId + "?, ?, ?, CURRENT_DATE, '900123456', 'DEMO', 0) RETURNING " +
            f->enlace,
        {Valor::entero(tipo), Valor::texto(pref), Valor::texto(numero)});
    const int64_t id = r.valor(0, 0).comoEntero();
    int item = 0;
    // Each line is priced at 1000 and its total is the quantity times 1000. The quantity travels
    // as text, so "2" gives a line total of 2000.
    for (const LineaDemo& l : lineas)
        c.ejecutar("INSERT INTO " + std::string(f->detalle) + " (" + f->enlace + ", " + d + "_ITEM, ARTI_COD, " + d +
                       "_CANT, " + f->precio + ", " + d + "_TOTAL) VALUES (?, ?, ?, ?, 1000, ? * 1000)",
                   {Valor::entero(id), Valor::entero(++item), Valor::texto(l.articulo), Valor::texto(l.cantidad),
                    Valor::texto(l.cantidad)});
    // The header total is the sum of its line totals, or 0 with no lines. The demo invoice's lines
    // of 2 and 1 give 3000, the amount its receipt later settles.
    c.ejecutar("UPDATE " + std::string(f->encabezado) + " SET " + p + "_TOTAL = (SELECT COALESCE(SUM(" + d +
               "_TOTAL), 0) FROM " + f->detalle + " WHERE " + f->enlace + " = ?) WHERE " + f->enlace + " = ?",
               {Valor::entero(id), Valor::entero(id)});
    return id;
}

// One voucher header with two line sets, one per detail table and column prefix. A LineaDemo's
// article field holds the account code and its quantity field holds the debit; every credit is 0.
int64_t crearComprobante(db::Conexion& c, const std::string& tipo, const std::string& pref, const std::string& numero,
                         const db::Fecha& fecha, const std::vector<LineaDemo>& lineas,
                         const std::vector<LineaDemo>& lineasNiif) {
    db::ConjuntoFilas r = c.consultar(
        "INSERT INTO COMPROBANTE_ENCABEZADO (TICO_COD, PRCO_PREF, ENCO_NUMERO, ENCO_FECHA, ENCO_CONC, ENCO_USUARIO, "
        "ENCO_IMPRESO) VALUES (?, ?, ?, ?, ?, 'DEMO', 2) RETURNING ENCO_CONSEC",
        {Valor::texto(tipo), Valor::texto(pref), Valor::texto(numero), Valor::fecha(fecha),
         Valor::texto("Comprobante " + tipo + " " + pref + " " + numero)});
    const int64_t id = r.valor(0, 0).comoEntero();
    struct Conjunto {
        const char* tabla;
        const char* p;
        const std::vector<LineaDemo>& lineas;
    };
    // An empty lineasNiif writes no NIIF lines, as for the second demo voucher.
    for (const Conjunto& conjunto : {Conjunto{"COMPROBANTE_DETALLE", "CODE", lineas},
                                     Conjunto{"COMPROBANTE_DETALLE_NIIF", "CODN", lineasNiif}}) {
        int item = 0;
        const std::string p = conjunto.p;
        for (const LineaDemo& l : conjunto.lineas)
            c.ejecutar("INSERT INTO " + std::string(conjunto.tabla) + " (ENCO_CONSEC, " + p + "_ITEM, CUEN_COD, " + p +
                           "_DEBITO, " + p + "_CREDITO, " + p + "_DETALLE) VALUES (?, ?, ?, ?, 0, ?)",
                       {Valor::entero(id), Valor::entero(++item), Valor::texto(l.articulo), Valor::texto(l.cantidad),
                        Valor::texto("Cuenta " + l.articulo)});
    }
    return id;
}

// Unit factors grow tenfold: with {"UND", "CAJ", "BUL"} they are 1, 10 and 100. Only the first
// unit is marked default, and it is also the article's ARTI_UNIDAD. With no units that column is
// empty and no unit row is written.
void crearArticulo(db::Conexion& c, const std::string& codigo, const std::string& descripcion,
                   const std::vector<std::string>& unidades, const std::vector<int>& listas) {
    c.ejecutar("INSERT INTO ARTICULO (ARTI_COD, ARTI_DES, FAIN_COD, ARTI_TIPO, ARTI_EXIST, ARTI_FECHA, ARTI_UNIDAD, "
               "ARTI_PRECIO, ARTI_PESO, ARTI_OBS, ARTI_USUARIO, ARTI_COSTO) "
               "VALUES (?, ?, '01', 'P', 'S', CURRENT_DATE, ?, 2500.12345, 0.35, ?, 'DEMO', 1800)",
               {Valor::texto(codigo), Valor::texto(descripcion), Valor::texto(unidades.empty() ? "" : unidades[0]),
                Valor::blobTexto("Ficha de " + descripcion)});
    int64_t factor = 1;
    for (size_t i = 0; i < unidades.size(); ++i, factor *= 10)
        c.ejecutar("INSERT INTO UNIDAD_ARTICULO (ARTI_COD, UNAR_UNIDAD, UNAR_FACTOR, UNAR_DEFECTO) VALUES (?, ?, ?, ?)",
                   {Valor::texto(codigo), Valor::texto(unidades[i]), Valor::entero(factor),
                    Valor::texto(i == 0 ? "S" : "N")});
    // The fixed price is 32500000 minus a million per list number at four decimals: list 1 gives
    // 3150.0000 and list 2 gives 3050.0000. Every list gets a 30 margin with automatic pricing
    // off.
    for (int lista : listas)
        c.ejecutar("INSERT INTO PRECIOS_ARTICULO (LIPR_COD, ARTI_COD, PRAR_FIJO, PRAR_MARGEN, PRAR_AUTO) "
                   "VALUES (?, ?, ?, 30, 'N')",
                   {Valor::entero(lista), Valor::texto(codigo), Valor::decimal(32500000 - lista * 1000000, 4)});
}

// The customer row shares the third party's NIT. Every customer gets the same credit limit, term,
// price list 1 and discount.
void crearCliente(db::Conexion& c, const std::string& nit, const std::string& nombre) {
    c.ejecutar("INSERT INTO TERCEROS (TERC_NIT, TERC_TIPOID, TERC_NOMBRE, TERC_CIUDAD, TERC_FECREG) "
               "VALUES (?, 'NIT', ?, 'Medellín', CURRENT_TIMESTAMP)",
               {Valor::texto(nit), Valor::texto(nombre)});
    c.ejecutar("INSERT INTO CLIENTES (TERC_NIT, CLIE_CUPO, CLIE_PLAZO, LIPR_COD, CLIE_DTO, CLIE_ACTIVO) "
               "VALUES (?, 5000000, 30, 1, 2.5, 'S')",
               {Valor::texto(nit)});
}

// Takes the first two companies. Events queued in c001 name "002" as their target, and those in
// c002 name "001". Within each company the segundo values rise in the order the events are meant
// to be handled.
void cargarDemo(db::Conexion& c001, db::Conexion& c002) {
    // Company 002 takes no receipt line without a quantity: the second
    // receipt of 001 has one, so its event stays pending with the message.
    c002.ejecutar("ALTER TABLE ENTRADAS_DETALLE ADD CONSTRAINT CK_ENDE_CANT_POSITIVA CHECK (ENDE_CANT > 0)");

    int64_t en1 = crearDocumentoInventario(c001, 11, "EN", "000001", {{"A-100", "3"}, {"A-200", "1.5"}, {"B-300", "12"}});
    int64_t en2 = crearDocumentoInventario(c001, 11, "EN", "000002", {{"A-100", "2"}, {"C-400", "0"}});
    int64_t sa1 = crearDocumentoInventario(c001, 12, "SA", "000001", {{"A-100", "1"}, {"A-200", "0.5"}});
    int64_t aj1 = crearAjuste(c001, "AJ", {{"A-100", "-1"}, {"B-300", "4"}});
    encolarEvento(c001, {"002", 11, Valor::entero(en1), "EN", "000001", "", "C", "", 1});
    encolarEvento(c001, {"002", 11, Valor::entero(en2), "EN", "000002", "", "C", "", 2});
    encolarEvento(c001, {"002", 12, Valor::entero(sa1), "SA", "000001", "", "C", "", 3});
    // The adjustment event alone carries a destination prefix, "AJB".
    encolarEvento(c001, {"002", 14, Valor::entero(aj1), "AJ", "000001", "", "C", "AJB", 4});

    // Master data travels by code: an article with its units and prices
    // goes to 002, a customer comes from 002.
    crearArticulo(c001, "A-100", "Martillo de uña 16 oz", {"UND", "CAJ", "BUL"}, {1, 2});
    // Master-data events have no document id and name the article or customer by its code.
    encolarEvento(c001, {"002", 101, Valor::nulo(), "", "", "A-100", "C", "", 5});
    encolarEvento(c001, {"002", 124, Valor::nulo(), "", "", "A-100", "C", "", 6});
    encolarEvento(c001, {"002", 126, Valor::entero(1), "", "", "A-100", "C", "", 7});
    encolarEvento(c001, {"002", 126, Valor::entero(2), "", "", "A-100", "C", "", 8});
    crearCliente(c002, "900123456", "Ferretería El Tornillo S.A.S.");
    // 002's customer events start at second 3 because seconds 1 and 2 go to its own inventory
    // events queued at the end.
    encolarEvento(c002, {"001", 102, Valor::nulo(), "", "", "900123456", "C", "", 3});
    encolarEvento(c002, {"001", 103, Valor::nulo(), "", "", "900123456", "C", "", 4});

    // Accounting, purchases and sales. 002 closed its books up to the end of
    // 2025: the voucher of that year is stamped without being copied.
    c002.ejecutar(
        "INSERT INTO CONFIGURACION (CONF_MODULO, CONF_CATEGORIA, CONF_PROPIEDAD, CONF_VALOR) "
        "VALUES ('CONTABILIDAD', 'GENERAL', 'FECHA DE BLOQUEO', '01/01/2026')");
    int64_t ce1 = crearComprobante(c001, "CE", "CE", "00000001", {2026, 3, 15}, {{"1105", "250000"}, {"4135", "0"}},
                                   {{"1105", "250000"}});
    int64_t ce2 = crearComprobante(c001, "CE", "CE", "00000002", {2025, 12, 31}, {{"1105", "1000"}});
    int64_t fc1 = crearDocumentoComercial(c001, 21, "FC", "000077", {{"A-100", "10"}, {"B-300", "4"}});
    int64_t fv1 = crearDocumentoComercial(c001, 31, "FV", "00000100", {{"A-100", "2"}, {"A-200", "1"}});
    int64_t dv1 = crearDocumentoComercial(c001, 33, "DV", "00000001", {{"A-200", "1"}});
    // DEVT_FACTURA joins prefix and number. The sales handler reads its last 8 characters as the
    // number: 'FV00000100' becomes prefix 'FV' and number '00000100', which matches fv1.
    c001.ejecutar("UPDATE DEVOLUCIONES_VENTAS SET DEVT_FACTURA = 'FV00000100', DEVT_FACTID = ? WHERE DEVT_ID = ?",
                  {Valor::entero(fv1), Valor::entero(dv1)});
    encolarEvento(c001, {"002", 1, Valor::entero(ce1), "CE", "00000001", "CE", "C", "", 9});
    encolarEvento(c001, {"002", 1, Valor::entero(ce2), "CE", "00000002", "CE", "C", "", 10});
    encolarEvento(c001, {"002", 21, Valor::entero(fc1), "FC", "000077", "", "C", "FCB", 11});
    // The invoice is queued at second 12, before the return at 13, so the invoice can already be
    // in 002 when the return looks it up.
    encolarEvento(c001, {"002", 31, Valor::entero(fv1), "FV", "00000100", "", "C", "", 12});
    encolarEvento(c001, {"002", 33, Valor::entero(dv1), "DV", "00000001", "", "C", "", 13});

    // A cash receipt that settles the invoice: in 002 its line points at the
    // invoice's id there.
    int64_t rc1 = c001.consultar(
                          "INSERT INTO RECIBOS_CAJA (TIDO_COD, PREF_PRE, RECA_NUMERO, RECA_FECHA, TERC_NIT, RECA_VALOR, "
                          "RECA_TOTAL, RECA_USUARIO) VALUES (61, 'RC', '000001', CURRENT_DATE, '900123456', 3000, 3000, "
                          "'DEMO') RETURNING RECA_ID")
                      .valor(0, 0)
                      .comoEntero();
    // The line names the invoice by type 31 and by its id in 001, together with its prefix and
    // number.
    c001.ejecutar(
        "INSERT INTO RECIBOS_CAJA_DETALLE (RECA_ID, RCDE_ITEM, RCDE_TIPODOC, RCDE_IDDOC, RCDE_PREF, RCDE_NUMERO, "
        "RCDE_VALOR, RCDE_TOTAL) VALUES (?, 1, 31, ?, 'FV', '00000100', 3000, 3000)",
        {Valor::entero(rc1), Valor::entero(fv1)});
    c001.ejecutar("INSERT INTO RECIBOS_CAJA_PAGO (RECA_ID, RCPA_ITEM, RCPA_FORMA, RCPA_VALOR) VALUES (?, 1, 'EF', 3000)",
                  {Valor::entero(rc1)});
    encolarEvento(c001, {"002", 61, Valor::entero(rc1), "RC", "000001", "", "C", "", 14});

    // These documents are created in 002 and copied to 001. Prefix SB keeps the issue apart from
    // 001's SA.
    int64_t en10 = crearDocumentoInventario(c002, 11, "EN", "000010", {{"A-100", "5"}, {"D-500", "7.25"}});
    int64_t sa10 = crearDocumentoInventario(c002, 12, "SB", "000010", {{"D-500", "2"}});
    encolarEvento(c002, {"001", 11, Valor::entero(en10), "EN", "000010", "", "C", "", 1});
    encolarEvento(c002, {"001", 12, Valor::entero(sa10), "SB", "000010", "", "C", "", 2});
}

}  // namespace esquema
