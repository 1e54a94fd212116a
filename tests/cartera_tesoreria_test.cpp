// Notes, advances and applications, cash receipts and disbursements and the
// other treasury documents, replicated end to end between real company
// databases in both phases: references to other documents arrive as the
// target's ids, bank documents are found by their three-part key.
#include <gtest/gtest.h>

#include "apoyo/replicacion_prueba.h"

using db::Valor;
using pruebas::entero;
using pruebas::texto;

namespace {

std::string id(int64_t v) { return std::to_string(v); }

using Columnas = std::vector<std::pair<std::string, Valor>>;

// Inserts one row; answers the value of `devolver` (a header's id) or 0.
int64_t insertar(db::Conexion& c, const std::string& tabla, const Columnas& columnas, const std::string& devolver = "") {
    std::string nombres, marcas;
    std::vector<Valor> valores;
    // Names and placeholders are built in the same order as the values: {(A,1),(B,2)} gives
    // "INSERT INTO T (A, B) VALUES (?, ?)".
    for (const auto& [nombre, valor] : columnas) {
        nombres += (nombres.empty() ? "" : ", ") + nombre;
        marcas += marcas.empty() ? "?" : ", ?";
        valores.push_back(valor);
    }
    const std::string sql = "INSERT INTO " + tabla + " (" + nombres + ") VALUES (" + marcas + ")";
    if (devolver.empty()) {
        c.ejecutar(sql, valores);
        return 0;
    }
    // RETURNING yields one row, whose first cell is the new row's id.
    return c.consultar(sql + " RETURNING " + devolver, valores).valor(0, 0).comoEntero();
}

Valor t(const char* s) { return Valor::texto(s); }
Valor n(int64_t v) { return Valor::entero(v); }

class Cartera : public pruebas::PorFase {
protected:
    // A document found by prefix and number: answers its id in `c`.
    int64_t documento(db::Conexion& c, const std::string& tabla, const std::string& p, const std::string& pref,
                      const std::string& numero) {
        // The row gets only a prefix and a number; its id comes from the database and is read back
        // through RETURNING on <p>_ID.
        return insertar(c, tabla, {{"PREF_PRE", Valor::texto(pref)}, {p + "_NUMERO", Valor::texto(numero)}}, p + "_ID");
    }
    // Purchase invoices get no id from a trigger.
    int64_t facturaCompra(db::Conexion& c, int64_t idFactura, const std::string& pref, const std::string& numero) {
        // The caller supplies the id, and RETURNING only echoes it back.
        return insertar(c, "FACTURAS_COMPRA", {{"FACO_ID", n(idFactura)}, {"PREF_PRE", Valor::texto(pref)},
                                               {"FACO_NUMERO", Valor::texto(numero)}}, "FACO_ID");
    }
};

// --- Notes, advances and applications -----------------------------------------

TEST_P(Cartera, NotasTomanElIdDeSuProcedimientoYSeActualizanEnSuSitio) {
    struct Caso {
        int tipo;
        const char* tabla;
        const char* p;
        const char* generador;  // the target's generator behind the event type's procedure
    };
    const Caso casos[] = {
        {41, "NOTAS_DEBITO_CLIENTES", "NDCL", "GEN_NOTADBCLIE"},
        {42, "NOTAS_CREDITO_CLIENTES", "NCCL", "GEN_NOTADBCLIE"},  // the debit notes' procedure
        {51, "NOTAS_DEBITO_PROVEEDOR", "NDPR", "GEN_NOTADBPROV"},
        {52, "NOTAS_CREDITO_PROVEEDOR", "NCPR", "GEN_NOTACRPROV"},
    };
    // For each note type: create and copy the note, check the target's id came from the generator,
    // then change the value and copy again to check the row is updated in place.
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tabla);
        const std::string p = c.p;
        int64_t nota = documento(origen(), c.tabla, p, "NT", "000001");
        origen().ejecutar("update " + std::string(c.tabla) + " set " + p + "_VALOR = 100");
        // The note is queued in the source for the phase's destination company.
        int64_t ev = encolar(c.tipo, nota, "NT", "000001");
        correr();
        ASSERT_FALSE(pendiente(origen(), ev)) << errorDeEvento(origen(), ev);
        const std::string leer = "select " + p + "_ID from " + c.tabla;
        const int64_t enDestino = entero(destino(), leer);
        // gen_id(g, 0) reads the generator without advancing it, so equality shows the target
        // numbered the note through that generator and did not keep the source's id.
        EXPECT_EQ(enDestino, entero(destino(), "select gen_id(" + std::string(c.generador) + ", 0) from rdb$database"));

        origen().ejecutar("update " + std::string(c.tabla) + " set " + p + "_VALOR = 250");
        encolar(c.tipo, nota, "NT", "000001");
        correr();
        // After the second copy the target still holds one row, with the same id and the new value
        // 250.
        EXPECT_EQ(volcado(destino(), "select " + p + "_ID, " + p + "_VALOR from " + c.tabla),
                  (std::vector<std::string>{id(enDestino) + "|250.00"}));
    }
}

TEST_P(Cartera, LineasDeAplicacionApuntanAlDocumentoDelDestino) {
    // In the target, under ids of their own.
    const int64_t fv100 = documento(destino(), "FACTURAS", "FACT", "FV", "100");
    // Quotes inside prefix and number must be matched literally, not cut the lookup short.
    const int64_t comilla = documento(destino(), "FACTURAS", "FACT", "F'V", "1'0");
    const int64_t nota = documento(destino(), "NOTAS_CREDITO_CLIENTES", "NCCL", "NC", "7");
    // 4321 is taken only because purchase invoices need an id from the caller.
    const int64_t fc200 = facturaCompra(destino(), 4321, "FC", "200");

    struct Linea {
        int aplicacion;  // 43 customer, 53 supplier
        Valor codigo;
        const char* pref;
        const char* numero;
        int64_t esperado;
    };
    // A line expects the target's id of the document it names, or 0 when the target cannot resolve
    // it: a missing number, a code of the wrong side, a code with no lookup, or no code.
    const Linea lineas[] = {
        {43, n(31), "FV", "100", fv100},
        {43, n(31), "F'V", "1'0", comilla},
        {43, n(42), "NC", "7", nota},
        {43, n(31), "FV", "999", 0},    // not in the target
        {43, n(21), "FC", "200", 0},    // a supplier code on a customer application
        {43, n(32), "FV", "100", 0},    // a code with no lookup
        {43, Valor(), "FV", "100", 0},  // no code at all
        {53, n(21), "FC", "200", fc200},
        {53, n(31), "FV", "100", 0},
    };
    struct Aplicacion {
        const char* tabla;
        const char* detalle;
        const char* p;
        const char* d;
        int64_t idOrigen = 0;
    };
    Aplicacion apps[] = {{"APLICACION_CLIENTE", "APLICACION_CLIENTE_DETALLE", "APCL", "APCD"},
                         {"APLICACION_PROVEDOR", "APLICACION_PROVEEDOR_DETALLE", "APPR", "APPD"}};
    // Each application header exists only in the source; its lines are added next.
    for (Aplicacion& a : apps) a.idOrigen = documento(origen(), a.tabla, a.p, "AP", "000001");
    int item = 0;
    for (const Linea& l : lineas) {
        // 43 picks the customer application, any other value the supplier one.
        const Aplicacion& a = apps[l.aplicacion == 43 ? 0 : 1];
        const std::string d = a.d;
        insertar(origen(), a.detalle,
                 {{std::string(a.p) + "_ID", n(a.idOrigen)}, {d + "_ITEM", n(++item)}, {d + "_TIPODOC", l.codigo},
                  {d + "_IDDOC", n(900000 + item)}, {d + "_PREF", Valor::texto(l.pref)},
                  {d + "_NUMERO", Valor::texto(l.numero)}});
    }
    encolar(43, apps[0].idOrigen, "AP", "000001");
    encolar(53, apps[1].idOrigen, "AP", "000001");
    // Both applications are copied in a single run.
    auto r = correr();
    ASSERT_EQ(r.fallidos, 0) << r.detalle;
    ASSERT_FALSE(r.terminoConError) << r.detalle;
    item = 0;
    for (const Linea& l : lineas) {
        const Aplicacion& a = apps[l.aplicacion == 43 ? 0 : 1];
        SCOPED_TRACE(std::to_string(l.aplicacion) + " línea " + std::to_string(item + 1) + " " + l.pref + " " + l.numero);
        // Lines are found by item, which was numbered in the order of the table, so the
        // expectations line up with the inserts.
        EXPECT_EQ(entero(destino(), "select " + std::string(a.d) + "_IDDOC from " + a.detalle + " where " + a.d +
                                        "_ITEM = " + id(++item)),
                  l.esperado);
    }
}

TEST_P(Cartera, AplicacionActualizadaTraduceDeNuevoYBorrarOAnularTocanSoloElEncabezado) {
    const int64_t app = documento(origen(), "APLICACION_CLIENTE", "APCL", "AP", "000002");
    for (const char* numero : {"300", "301"})
        insertar(origen(), "APLICACION_CLIENTE_DETALLE",
                 {{"APCL_ID", n(app)}, {"APCD_ITEM", Valor::texto(numero)}, {"APCD_TIPODOC", n(31)},
                  {"APCD_IDDOC", n(5)}, {"APCD_PREF", t("FV")}, {"APCD_NUMERO", Valor::texto(numero)}});
    encolar(43, app, "AP", "000002");
    correr();
    const std::string lineas = "select APCD_NUMERO, APCD_IDDOC from APLICACION_CLIENTE_DETALLE order by APCD_ITEM";
    // Neither invoice exists in the target yet, so both references arrive as 0.
    EXPECT_EQ(volcado(destino(), lineas), (std::vector<std::string>{"300|0", "301|0"}));

    // The invoice arrives; the application changes and is copied again.
    const int64_t fv300 = documento(destino(), "FACTURAS", "FACT", "FV", "300");
    origen().ejecutar("delete from APLICACION_CLIENTE_DETALLE where APCD_NUMERO = '301'");
    encolar(43, app, "AP", "000002");
    correr();
    EXPECT_EQ(volcado(destino(), lineas), (std::vector<std::string>{"300|" + id(fv300)}));

    // An annul (A) marks the header and leaves its remaining line where it was.
    encolar(43, app, "AP", "000002", "A");
    correr();
    EXPECT_EQ(volcado(destino(), "select APCL_ANULADO from APLICACION_CLIENTE"), (std::vector<std::string>{"S"}));
    EXPECT_EQ(volcado(destino(), lineas).size(), 1u);
    // A delete (D) removes the header row.
    encolar(43, app, "AP", "000002", "D");
    correr();
    EXPECT_EQ(entero(destino(), "select count(*) from APLICACION_CLIENTE"), 0);
}

TEST_P(Cartera, AnticipoLlevaElIdDelDocumentoQueLoPagoEnElDestino) {
    struct Caso {
        int tipo;
        const char* tabla;
        const char* p;
        const char* columnaPago;  // position 23 or 22
        const char* pagador;
        const char* q;  // prefix of the paying document's columns
    };
    const Caso casos[] = {{45, "ANTICIPOS_CLIENTE", "ANCL", "RECA_ID", "RECIBOS_CAJA", "RECA"},
                          {55, "ANTICIPOS_PROVEEDOR", "ANPR", "EGRE_ID", "EGRESOS", "EGRE"}};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tabla);
        const std::string p = c.p, q = c.q;
        // The paying document exists in both databases under the same prefix and number but
        // separate ids.
        const int64_t pagoOrigen = documento(origen(), c.pagador, q, "RC", "55");
        const int64_t pagoDestino = documento(destino(), c.pagador, q, "RC", "55");
        // RC 56 exists only in the source.
        const int64_t sinPagoEnDestino = documento(origen(), c.pagador, q, "RC", "56");
        struct Anticipo {
            const char* numero;
            Valor pago;        // the source's paying-document id
            const char* esperado;  // in the target
        };
        // A null esperado means the target's id of RC 55, filled in at the check below.
        const Anticipo anticipos[] = {
            {"000001", n(pagoOrigen), nullptr},      // the target's id of RC 55
            {"000002", n(sinPagoEnDestino), "0"},   // paid by a document the target lacks
            {"000003", n(987654), "0"},             // a payer the source lacks
            {"000004", Valor(), ""},                // no payer: stays NULL
        };
        for (const Anticipo& a : anticipos) {
            int64_t anticipo = insertar(origen(), c.tabla,
                                        {{"PREF_PRE", t("AN")}, {p + "_NUMERO", Valor::texto(a.numero)},
                                         {c.columnaPago, a.pago}},
                                        p + "_ID");
            encolar(c.tipo, anticipo, "AN", a.numero);
            // A second copy takes the update path, over a value changed in the target.
            encolar(c.tipo, anticipo, "AN", a.numero);
        }
        // Eight events, two per advance, run in one pass.
        auto r = correr();
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        for (const Anticipo& a : anticipos) {
            SCOPED_TRACE(a.numero);
            // Case 000004 expects "", the text given for the NULL payer.
            const std::string esperado = a.esperado ? a.esperado : id(pagoDestino);
            const std::string leer = "select " + std::string(c.columnaPago) + " from " + c.tabla + " where " + p +
                                     "_NUMERO = '" + a.numero + "'";
            EXPECT_EQ(texto(destino(), leer), esperado);
            destino().ejecutar("update " + std::string(c.tabla) + " set " + c.columnaPago + " = 1 where " + p +
                               "_NUMERO = '" + a.numero + "'");
        }
    }
}

// --- Cash receipts and disbursements ------------------------------------------

class Recibos : public Cartera {
protected:
    // A receipt with a line for each customer document given, a supplier
    // line and a payment line.
    int64_t recibo(const std::string& numero, const std::vector<std::pair<std::string, std::string>>& facturas) {
        // The receipt's customer lines all carry source id 77, so each translated id comes only
        // from the prefix and number.
        const int64_t rc = documento(origen(), "RECIBOS_CAJA", "RECA", "RC", numero);
        int item = 0;
        for (const auto& [pref, num] : facturas)
            insertar(origen(), "RECIBOS_CAJA_DETALLE",
                     {{"RECA_ID", n(rc)}, {"RCDE_ITEM", n(++item)}, {"RCDE_TIPODOC", n(31)}, {"RCDE_IDDOC", n(77)},
                      {"RCDE_PREF", Valor::texto(pref)}, {"RCDE_NUMERO", Valor::texto(num)}, {"RCDE_VALOR", n(100)}});
        // One supplier line naming FC 200, followed by a single payment line.
        insertar(origen(), "RECIBOS_CAJA_CRUCEC",
                 {{"RECA_ID", n(rc)}, {"RCCC_ITEM", n(1)}, {"RCCC_TIPODOC", n(21)}, {"RCCC_IDDOC", n(77)},
                  {"RCCC_PREF", t("FC")}, {"RCCC_NUMERO", t("200")}, {"RCCC_VALOR", n(10)}});
        insertar(origen(), "RECIBOS_CAJA_PAGO", {{"RECA_ID", n(rc)}, {"RCPA_ITEM", n(1)}, {"RCPA_VALOR", n(90)}});
        return rc;
    }
    // Every row of the four receipt tables in the target, in a fixed order, for before-and-after
    // comparisons.
    std::vector<std::string> todo() {
        std::vector<std::string> r;
        for (const char* consulta :
             {"select * from RECIBOS_CAJA order by RECA_ID", "select * from RECIBOS_CAJA_DETALLE order by RCDE_ITEM",
              "select * from RECIBOS_CAJA_CRUCEC order by RCCC_ITEM", "select * from RECIBOS_CAJA_PAGO order by RCPA_ITEM"})
            for (const std::string& fila : volcado(destino(), consulta)) r.push_back(fila);
        return r;
    }
};

TEST_P(Recibos, ReciboTraduceSusLineasYRecibeLaFacturaQueLlegaDespues) {
    const int64_t fv1 = documento(destino(), "FACTURAS", "FACT", "FV", "1");
    const int64_t fc200 = facturaCompra(destino(), 5555, "FC", "200");
    // FV 1 exists in the target but FV 2 does not yet.
    const int64_t rc = recibo("000010", {{"FV", "1"}, {"FV", "2"}});
    // A receipt with no lines at all.
    const int64_t vacio = documento(origen(), "RECIBOS_CAJA", "RECA", "RC", "000011");
    encolar(61, rc, "RC", "000010");
    int64_t evVacio = encolar(61, vacio, "RC", "000011");
    auto r = correr();
    ASSERT_EQ(r.fallidos, 0) << r.detalle;
    EXPECT_FALSE(pendiente(origen(), evVacio));
    EXPECT_EQ(entero(destino(), "select count(*) from RECIBOS_CAJA"), 2) << "un recibo sin líneas llega solo";
    const std::string lineas = "select RCDE_NUMERO, RCDE_IDDOC from RECIBOS_CAJA_DETALLE order by RCDE_ITEM";
    EXPECT_EQ(volcado(destino(), lineas), (std::vector<std::string>{"1|" + id(fv1), "2|0"}));
    // The supplier line is translated through purchase invoices, so it must read 5555.
    EXPECT_EQ(entero(destino(), "select RCCC_IDDOC from RECIBOS_CAJA_CRUCEC"), fc200);
    EXPECT_EQ(entero(destino(), "select count(*) from RECIBOS_CAJA_PAGO"), 1);

    // Once FV 2 arrives, copying the receipt again fills its line in.
    const int64_t fv2 = documento(destino(), "FACTURAS", "FACT", "FV", "2");
    encolar(61, rc, "RC", "000010");
    correr();
    EXPECT_EQ(volcado(destino(), lineas), (std::vector<std::string>{"1|" + id(fv1), "2|" + id(fv2)}));
    // The payment line is rewritten rather than added a second time.
    EXPECT_EQ(entero(destino(), "select count(*) from RECIBOS_CAJA_PAGO"), 1);
}

TEST_P(Recibos, PrimeraLineaRechazadaDejaElReciboComoEstaba) {
    // The check exists only in the target, so the source keeps accepting values the target
    // refuses.
    destino().ejecutar("ALTER TABLE RECIBOS_CAJA_DETALLE ADD CONSTRAINT CK_RCDE_VALOR CHECK (RCDE_VALOR > 0)");
    const int64_t rc = recibo("000020", {{"FV", "1"}, {"FV", "2"}});
    encolar(61, rc, "RC", "000020");
    correr();
    const auto antes = todo();
    // One header, two customer lines, one supplier line and one payment line: 5 rows.
    ASSERT_EQ(antes.size(), 5u);

    origen().ejecutar("update RECIBOS_CAJA_DETALLE set RCDE_VALOR = 0 where RCDE_ITEM = 1");
    // The payment is changed too, so any write done before the refused line would show up in the
    // comparison below.
    origen().ejecutar("update RECIBOS_CAJA_PAGO set RCPA_VALOR = 1");
    int64_t ev = encolar(61, rc, "RC", "000020");
    // A new receipt whose first line is refused writes nothing either.
    const int64_t nuevo = recibo("000021", {{"FV", "1"}});
    origen().ejecutar("update RECIBOS_CAJA_DETALLE set RCDE_VALOR = -5 where RECA_ID = " + id(nuevo));
    int64_t evNuevo = encolar(61, nuevo, "RC", "000021");
    auto r = correr();
    // Both the copy of the old receipt and the new receipt fail.
    EXPECT_EQ(r.fallidos, 2);
    EXPECT_TRUE(pendiente(origen(), ev));
    EXPECT_TRUE(pendiente(origen(), evNuevo));
    EXPECT_NE(errorDeEvento(origen(), ev).find("CK_RCDE_VALOR"), std::string::npos) << errorDeEvento(origen(), ev);
    // The target is exactly as before, payment included.
    EXPECT_EQ(todo(), antes);
}

TEST_P(Recibos, EgresoCopiadoOtraVezQuedaExactamenteConLasFilasDelOrigen) {
    const int64_t nc = documento(destino(), "NOTAS_CREDITO_CLIENTES", "NCCL", "NC", "9");
    const int64_t eg = documento(origen(), "EGRESOS", "EGRE", "CE", "000030");
    // Rewrites all five line tables of the disbursement with `version` rows each, item i carrying
    // value i.
    auto lineas = [&](int version) {
        origen().ejecutar("delete from EGRESOS_DETALLE");
        origen().ejecutar("delete from EGRESOS_CRUCEC");
        origen().ejecutar("delete from EGRESOS_CAJA");
        origen().ejecutar("delete from EGRESOS_BANCO");
        origen().ejecutar("delete from EGRESOS_CONTABILIDAD");
        for (int i = 1; i <= version; ++i) {
            insertar(origen(), "EGRESOS_DETALLE", {{"EGRE_ID", n(eg)}, {"EGDE_ITEM", n(i)}, {"EGDE_TIPODOC", n(21)},
                                                   {"EGDE_IDDOC", n(77)}, {"EGDE_PREF", t("FC")},
                                                   {"EGDE_NUMERO", t("404")}});
            // Only item 1 names NC 9, which the target has; item 2 names NC 8, which it lacks.
            insertar(origen(), "EGRESOS_CRUCEC", {{"EGRE_ID", n(eg)}, {"EGCC_ITEM", n(i)}, {"EGCC_TIPODOC", n(42)},
                                                  {"EGCC_PREF", t("NC")}, {"EGCC_NUMERO", i == 1 ? t("9") : t("8")},
                                                  {"EGCC_IDDOC", n(77)}});
            insertar(origen(), "EGRESOS_CAJA", {{"EGRE_ID", n(eg)}, {"EGCJ_ITEM", n(i)}, {"EGCJ_VALOR", n(i)}});
            insertar(origen(), "EGRESOS_BANCO", {{"EGRE_ID", n(eg)}, {"EGBC_ITEM", n(i)}, {"EGBC_VALOR", n(i)}});
            insertar(origen(), "EGRESOS_CONTABILIDAD",
                     {{"EGRE_ID", n(eg)}, {"EGCO_ITEM", n(i)}, {"CUEN_COD", t("1105")}, {"EGCO_DEBITO", n(i)}});
        }
    };
    lineas(3);
    encolar(62, eg, "CE", "000030");
    correr();
    const int64_t idDestino = entero(destino(), "select EGRE_ID from EGRESOS");
    // The second version has 2 rows per table, so the copy must drop item 3 from each of them.
    lineas(2);
    encolar(62, eg, "CE", "000030");
    auto r = correr();
    ASSERT_EQ(r.fallidos, 0) << r.detalle;
    // The header keeps the id it got on the first copy.
    EXPECT_EQ(entero(destino(), "select EGRE_ID from EGRESOS"), idDestino);
    struct Tabla {
        const char* nombre;
        const char* columnas;  // all but the header's id and the translated reference
    };
    for (const Tabla& tabla : {Tabla{"EGRESOS_DETALLE", "EGDE_ITEM, EGDE_TIPODOC, EGDE_PREF, EGDE_NUMERO"},
                               Tabla{"EGRESOS_CRUCEC", "EGCC_ITEM, EGCC_TIPODOC, EGCC_PREF, EGCC_NUMERO"},
                               Tabla{"EGRESOS_CAJA", "EGCJ_ITEM, EGCJ_VALOR"},
                               Tabla{"EGRESOS_BANCO", "EGBC_ITEM, EGBC_VALOR"},
                               Tabla{"EGRESOS_CONTABILIDAD", "EGCO_ITEM, CUEN_COD, EGCO_DEBITO"}}) {
        SCOPED_TRACE(tabla.nombre);
        const std::string consulta = "select " + std::string(tabla.columnas) + " from " + tabla.nombre + " order by 1";
        // Compared column by column with the source, leaving out the header id and the translated
        // reference.
        EXPECT_EQ(volcado(destino(), consulta), volcado(origen(), consulta));
        // No line is left under any other header id.
        EXPECT_EQ(entero(destino(), "select count(*) from " + std::string(tabla.nombre) + " where EGRE_ID <> " +
                                        id(idDestino)),
                  0);
    }
    // EGRESOS_CRUCEC keeps its reference by name; a missing note gives 0,
    // and so does a supplier document the target lacks.
    EXPECT_EQ(volcado(destino(), "select EGCC_IDDOC from EGRESOS_CRUCEC order by EGCC_ITEM"),
              (std::vector<std::string>{id(nc), "0"}));
    // FC 404 is not in the target, so every supplier line reads 0.
    EXPECT_EQ(volcado(destino(), "select distinct EGDE_IDDOC from EGRESOS_DETALLE"), (std::vector<std::string>{"0"}));
}

// --- Other treasury documents ---------------------------------------------------

class Tesoreria : public Cartera {
protected:
    // A bank document carries an account code, the prefix BC and a number; DEVOLUCION_CHEQUES
    // keeps its number in another column, given by columnaNumero.
    int64_t bancario(const std::string& tabla, const std::string& p, int cuenta, const std::string& numero,
                     const std::string& columnaNumero = "") {
        return insertar(origen(), tabla,
                        {{"CUBA_COD", n(cuenta)}, {"PRBA_PREF", t("BC")},
                         {columnaNumero.empty() ? p + "_NUMERO" : columnaNumero, Valor::texto(numero)}},
                        p + "_ID");
    }
};

TEST_P(Tesoreria, DocumentosBancariosSeEncuentranPorCuentaPrefijoYNumero) {
    const int64_t c1 = bancario("CONSIGNA", "CONS", 1, "000001");
    // Same prefix and number as c1 but a different account, so the lookup needs all three parts.
    const int64_t c2 = bancario("CONSIGNA", "CONS", 2, "000001");
    const int64_t nc = bancario("NOTAS_CREDITO", "NCBC", 1, "000005");
    // The last argument is the account code, as text, that the event carries.
    encolar(71, c1, "BC", "000001", "C", "", "1");
    encolar(71, c2, "BC", "000001", "C", "", "2");
    encolar(75, nc, "BC", "000005", "C", "", "1");
    correr();
    // Two separate rows arrive, one for each account.
    ASSERT_EQ(entero(destino(), "select count(*) from CONSIGNA"), 2);

    const std::string consignas = "select * from CONSIGNA order by CUBA_COD";
    const auto antes = volcado(destino(), consignas);
    // Account codes that are no integer are quoted (the queue holds 20
    // characters) and change nothing. One the account column cannot read
    // is refused by the database: that event waits with its reason, never
    // stamped as if its document were gone. One the database reads through
    // the key's index (a fraction, a number too big for the column) finds
    // nothing there, and a delete of nothing is done.
    struct Hostil {
        const char* codigo;
        bool rechazado;
    };
    // Each code is paired with whether the target refuses it; the fraction and the 20-digit number
    // are the two that are not refused.
    const Hostil casos[] = {{"12;DELETE CONSIGNA", true}, {"1 OR 1=1", true}, {"", true}, {"1.5", false},
                            {"--1", true},           {"12345678901234567890", false}, {"1'2", true}};
    std::vector<int64_t> hostiles;
    // Each event asks to delete c1 under one of those codes.
    for (const Hostil& h : casos) hostiles.push_back(encolar(71, c1, "BC", "000001", "D", "", h.codigo));
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    for (size_t i = 0; i < hostiles.size(); ++i) {
        SCOPED_TRACE(casos[i].codigo);
        // A refused code leaves its event pending with a message; an accepted one is stamped with
        // no message.
        EXPECT_EQ(pendiente(origen(), hostiles[i]), casos[i].rechazado);
        EXPECT_EQ(errorDeEvento(origen(), hostiles[i]).empty(), !casos[i].rechazado);
    }
    EXPECT_EQ(volcado(destino(), consignas), antes);
    // The still pending events are cleared so they do not run again in the next step.
    origen().ejecutar("delete from REPLICA_EVENTOS where RPEV_FECREP is null");

    // "+2" is read as account 2, so the delete finds c2 and leaves only account 1.
    encolar(71, c2, "BC", "000001", "D", "", "+2");
    encolar(75, nc, "BC", "000005", "A", "", "1");
    correr();
    EXPECT_EQ(volcado(destino(), "select CUBA_COD from CONSIGNA"), (std::vector<std::string>{"1"}));
    EXPECT_EQ(texto(destino(), "select NCBC_ANULADO from NOTAS_CREDITO"), "S");
    encolar(75, nc, "BC", "000005", "D", "", "1");
    correr();
    // The delete must find the same row that the annul just marked.
    EXPECT_EQ(entero(destino(), "select count(*) from NOTAS_CREDITO"), 0) << "borrar encuentra la fila que anular encontró";
}

TEST_P(Tesoreria, SegundaCopiaActualizaEnSuSitio) {
    struct Caso {
        int tipo;
        const char* tabla;
        const char* p;
        bool bancario;
        const char* columnaNumero = "";
    };
    const Caso casos[] = {
        {72, "CHEQUES", "CHEQ", true},   {73, "RETIROS", "RETI", true},
        {74, "NOTAS_DEBITO", "NDBC", true}, {75, "NOTAS_CREDITO", "NCBC", true},
        {76, "TRASLADOS", "TRAS", true}, {77, "DEVOLUCION_CHEQUES", "DVCH", true, "DVCH_NUMDOC"},
        {81, "PUNTOS_REDENCION", "PTRE", false}, {64, "CONSIGNA_TARJETAS", "COTJ", false},
        {66, "TRASLADOS_CAJA", "TRCJ", false},   {63, "CAMBIO_DOCUMENTOS", "CADO", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tabla);
        const std::string p = c.p;
        // Bank documents use account 3; the others get the prefix TS through documento.
        const int64_t doc = c.bancario ? bancario(c.tabla, p, 3, "000009", c.columnaNumero)
                                       : documento(origen(), c.tabla, p, "TS", "000009");
        const std::string pref = c.bancario ? "BC" : "TS";
        // Only bank documents carry an account code in the event.
        int64_t ev = encolar(c.tipo, doc, pref, "000009", "C", "", c.bancario ? "3" : "");
        correr();
        ASSERT_FALSE(pendiente(origen(), ev)) << errorDeEvento(origen(), ev);
        const int64_t idDestino = entero(destino(), "select " + p + "_ID from " + c.tabla);
        // The target assigns an id of its own.
        EXPECT_NE(idDestino, doc);
        // The change is made in the source only; the second copy must carry it over.
        origen().ejecutar("update " + std::string(c.tabla) + " set " + p + "_USUARIO = 'OTRO'");
        encolar(c.tipo, doc, pref, "000009", "C", "", c.bancario ? "3" : "");
        correr();
        // One row, still under the first id, now with the new user.
        EXPECT_EQ(volcado(destino(), "select " + p + "_ID, " + p + "_USUARIO from " + c.tabla),
                  (std::vector<std::string>{id(idDestino) + "|OTRO"}));
    }
}

// A key the target cannot read (an account code that is empty, no number,
// too big or quoted, against the numeric account column) is no answer that
// the document is not there: a delete or an annul is never stamped without
// its work, a copy never inserts beside the document it could not look up,
// and the run goes on.
TEST_P(Tesoreria, ClaveQueElDestinoRechazaDejaElEventoPendienteConSuMensaje) {
    struct Tipo {
        int tipo;
        const char* tabla;
        const char* p;
        const char* columnaNumero = "";
    };
    const Tipo tipos[] = {{71, "CONSIGNA", "CONS"},         {72, "CHEQUES", "CHEQ"},
                          {73, "RETIROS", "RETI"},          {74, "NOTAS_DEBITO", "NDBC"},
                          {75, "NOTAS_CREDITO", "NCBC"},    {76, "TRASLADOS", "TRAS"},
                          {77, "DEVOLUCION_CHEQUES", "DVCH", "DVCH_NUMDOC"}};
    // An empty code, letters, a quote and a number too big for the column.
    const char* const claves[] = {"", "abc", "1'2", "12345678901234567890"};
    for (const Tipo& t : tipos) {
        SCOPED_TRACE(t.tabla);
        // Account 4, matching the valid key "4" of the first copy.
        const int64_t doc = bancario(t.tabla, t.p, 4, "000004", t.columnaNumero);
        const int64_t copia = encolar(t.tipo, doc, "BC", "000004", "C", "", "4");
        correr();
        // The first copy, with a valid key, must succeed so later steps have a document to
        // protect.
        ASSERT_FALSE(pendiente(origen(), copia)) << errorDeEvento(origen(), copia);
        const std::string todo = "select * from " + std::string(t.tabla) + " order by 1";
        const auto antes = volcado(destino(), todo);
        ASSERT_EQ(antes.size(), 1u);
        // One operation at a time: the events of one key are one document's,
        // which keep their order.
        for (const char* oper : {"C", "D", "A"}) {
            std::vector<std::pair<std::string, int64_t>> eventos;
            for (const char* clave : claves)
                eventos.push_back({std::string(oper) + " '" + clave + "'",
                                   encolar(t.tipo, doc, "BC", "000004", oper, "", clave)});
            auto r = correr();
            EXPECT_FALSE(r.terminoConError) << r.detalle;
            for (const auto& [caso, ev] : eventos) {
                SCOPED_TRACE(caso);
                // Through the key's index the database may read a number too
                // big for the column and find nothing: then a delete or an
                // annul has nothing to do; a copy still finds no room beside
                // the document (its key is unique) and waits with the reason.
                const bool nadaQueHacer = caso != "C '12345678901234567890'" && caso.find("1234567890") != std::string::npos;
                // Such an event may be stamped as done; every other one must wait with a message.
                if (nadaQueHacer && !pendiente(origen(), ev)) continue;
                EXPECT_TRUE(pendiente(origen(), ev));
                EXPECT_FALSE(errorDeEvento(origen(), ev).empty()) << "con el mensaje de la base";
            }
            EXPECT_EQ(volcado(destino(), todo), antes) << "ni borrado, ni anulado, ni un segundo documento";
            // Clears the still pending events so the next operation starts with an empty queue.
            origen().ejecutar("delete from REPLICA_EVENTOS where RPEV_FECREP is null");
        }
        // Removes every event, stamped or not, before the next document type.
        origen().ejecutar("delete from REPLICA_EVENTOS");
    }
}

TEST_P(Tesoreria, ClaveNumericaQueNoEsNumeroDejaElMaestroPendiente) {
    // The master exists in the source, so a valid key would have found a row to copy.
    origen().ejecutar("insert into COBRADORES (COBR_COD, COBR_NOMBRE) values (4, 'Cobrador')");
    for (const char* clave : {"", "abc", "1'2", "12345678901234567890", "4 OR 1=1"}) {
        SCOPED_TRACE(clave);
        // The event carries nothing but the key: no document id, prefix or number.
        const int64_t ev = encolar(105, 0, "", "", "C", "", clave);
        auto r = correr();
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        EXPECT_TRUE(pendiente(origen(), ev));
        EXPECT_NE(errorDeEvento(origen(), ev).find("no es un número entero"), std::string::npos)
            << errorDeEvento(origen(), ev);
    }
    // No master reaches the target under any of the keys.
    EXPECT_EQ(entero(destino(), "select count(*) from COBRADORES"), 0);
}

TEST_P(Tesoreria, ReciboProvisionalConPrimeraLineaRechazadaNoEscribeNada) {
    // The check exists only in the target, and detail value 0 violates it.
    destino().ejecutar("ALTER TABLE RECIBO_PROVISIONAL_DETALLE ADD CONSTRAINT CK_RPDE CHECK (RPDE_VALOR > 0)");
    const int64_t rp = documento(origen(), "RECIBO_PROVISIONAL", "RCPR", "RP", "000001");
    insertar(origen(), "RECIBO_PROVISIONAL_DETALLE", {{"RCPR_ID", n(rp)}, {"RPDE_ITEM", n(1)}, {"RPDE_VALOR", n(0)}});
    insertar(origen(), "RECIBO_PROVISIONAL_PAGO", {{"RCPR_ID", n(rp)}, {"RPPA_ITEM", n(1)}, {"RPPA_VALOR", n(5)}});
    const int64_t ct = documento(origen(), "CAMBIO_DOCUMENTOS", "CADO", "CD", "000001");
    insertar(origen(), "CAMBIODOC_ENTRADAS", {{"CADO_ID", n(ct)}, {"CDEN_ITEM", n(1)}, {"CDEN_VALOR", n(5)}});
    insertar(origen(), "CAMBIODOC_SALIDAS", {{"CADO_ID", n(ct)}, {"CDSA_ITEM", n(1)}, {"CDSA_VALOR", n(5)}});
    int64_t ev = encolar(65, rp, "RP", "000001");
    // Both events are queued for the same run; the document exchange does not depend on the
    // provisional receipt.
    int64_t evCambio = encolar(63, ct, "CD", "000001");
    auto r = correr();
    // The refused provisional receipt stays pending and names the check in its message.
    EXPECT_TRUE(pendiente(origen(), ev));
    EXPECT_NE(errorDeEvento(origen(), ev).find("CK_RPDE"), std::string::npos);
    for (const char* tabla : {"RECIBO_PROVISIONAL", "RECIBO_PROVISIONAL_DETALLE", "RECIBO_PROVISIONAL_PAGO"})
        EXPECT_EQ(entero(destino(), std::string("select count(*) from ") + tabla), 0) << tabla;
    // Both tables of a document exchange, in order.
    EXPECT_FALSE(pendiente(origen(), evCambio));
    EXPECT_EQ(entero(destino(), "select count(*) from CAMBIODOC_ENTRADAS"), 1);
    EXPECT_EQ(entero(destino(), "select count(*) from CAMBIODOC_SALIDAS"), 1);
}

// Each suite runs once for each phase in kFases, named FaseA and FaseB.
INSTANTIATE_TEST_SUITE_P(Fases, Cartera, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);
INSTANTIATE_TEST_SUITE_P(Fases, Recibos, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);
INSTANTIATE_TEST_SUITE_P(Fases, Tesoreria, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);

}  // namespace
