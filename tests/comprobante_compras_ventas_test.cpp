// Accounting vouchers, purchase-derived inventory documents and sales
// documents replicated end to end between real company databases, in both
// phases where they differ.
#include <gtest/gtest.h>

#include "apoyo/replicacion_prueba.h"
#include "db/sql.h"
#include "engine/bitacora.h"

using db::Valor;
using pruebas::entero;
using pruebas::texto;

namespace {

// Turns an id into decimal text for splicing into SQL, e.g. id(777) gives "777".
std::string id(int64_t v) { return std::to_string(v); }

// --- Accounting voucher ------------------------------------------------------

class Comprobantes : public pruebas::PorFase {
protected:
    // Creates a voucher in the source with both code arguments set to "CE". The optional niif
    // lines form the second line set. Returns the source id, which encolarComprobante then queues.
    int64_t comprobante(const std::string& numero, const db::Fecha& fecha, const std::vector<esquema::LineaDemo>& lineas,
                        const std::vector<esquema::LineaDemo>& niif = {}) {
        return esquema::crearComprobante(origen(), "CE", "CE", numero, fecha, lineas, niif);
    }
    // Queues an event of type 1 for the source voucher and returns the event's id for pendiente
    // and errorDeEvento. oper defaults to "C", a copy. numero stays empty except for "D", which
    // finds the target voucher by number, so the source id alone cannot delete it.
    int64_t encolarComprobante(int64_t idOrigen, const std::string& oper = "C", const std::string& numero = "") {
        return encolar(1, idOrigen, "CE", numero, oper, "", "CE");
    }
    // Looks up the target voucher by number. It gives -1 when no row matches, as the delete checks
    // expect.
    int64_t idDestino(const std::string& numero) {
        return entero(destino(), "select ENCO_CONSEC from COMPROBANTE_ENCABEZADO where ENCO_NUMERO = '" + numero + "'");
    }
    // Account codes are sorted so that comparisons do not depend on insert order. tabla picks the
    // main line table or the second line set.
    std::vector<std::string> lineas(const std::string& tabla, int64_t idComprobante) {
        return volcado(destino(), "select CUEN_COD from " + tabla + " where ENCO_CONSEC = " + id(idComprobante) +
                                      " order by CUEN_COD");
    }
    // Deletes first, so the target holds at most one lock date per case. nullptr leaves no row at
    // all, while "" inserts an empty value; the cases expect both to copy.
    void fechaBloqueo(const char* valor) {
        destino().ejecutar("delete from CONFIGURACION where CONF_PROPIEDAD = 'FECHA DE BLOQUEO'");
        if (valor)
            destino().ejecutar(
                "insert into CONFIGURACION (CONF_MODULO, CONF_CATEGORIA, CONF_PROPIEDAD, CONF_VALOR) values "
                "('CONTABILIDAD', 'GENERAL', 'FECHA DE BLOQUEO', " + db::quoted(valor) + ")");
    }
};

// A plain copy reaches the target under a new id, and a later "A" event replaces the whole voucher
// again instead of annulling it.
TEST_P(Comprobantes, CadaCopiaReemplazaElComprobanteConIdNuevo) {
    int64_t c = comprobante("00000001", {2026, 11, 20}, {{"1105", "100"}, {"4135", "100"}}, {{"1105", "100"}});
    // ENCO_TOTCRE is set to NULL in the source so the header copy can be seen to keep NULL rather
    // than write 0.
    origen().ejecutar("update COMPROBANTE_ENCABEZADO set ENCO_TOTDEB = 200, ENCO_TOTCRE = NULL");
    int64_t ev = encolarComprobante(c);
    auto r = correr();
    ASSERT_FALSE(pendiente(origen(), ev)) << r.detalle << errorDeEvento(origen(), ev);
    const int64_t primero = idDestino("00000001");
    ASSERT_GT(primero, 0);
    // The target assigns its own id, so the source id must never be reused there.
    EXPECT_NE(primero, c);
    EXPECT_EQ(texto(destino(), "select ENCO_IMPRESO from COMPROBANTE_ENCABEZADO"), "0") << "una copia no está impresa";
    EXPECT_EQ(texto(destino(), "select coalesce(ENCO_TOTCRE, 'nulo') from COMPROBANTE_ENCABEZADO"), "nulo")
        << "la copia del encabezado no convierte un NULL en 0";
    EXPECT_EQ(lineas("COMPROBANTE_DETALLE", primero), (std::vector<std::string>{"1105", "4135"}));
    // Only the download carries the second line set.
    EXPECT_EQ(lineas("COMPROBANTE_DETALLE_NIIF", primero).size(), faseB() ? 0u : 1u);

    // The source's lines are changed between copies so the second copy's line set can be told
    // apart from the first.
    origen().ejecutar("delete from COMPROBANTE_DETALLE where CUEN_COD = '4135'");
    origen().ejecutar("insert into COMPROBANTE_DETALLE (ENCO_CONSEC, CODE_ITEM, CUEN_COD, CODE_CREDITO) values (" + id(c) +
                      ", 3, '2205', 100)");
    ev = encolarComprobante(c, "A");  // no annul for vouchers: "A" copies
    r = correr();
    ASSERT_FALSE(pendiente(origen(), ev)) << r.detalle;
    // Still one header after the second copy: the copy replaced the voucher instead of adding one.
    EXPECT_EQ(entero(destino(), "select count(*) from COMPROBANTE_ENCABEZADO"), 1);
    const int64_t segundo = idDestino("00000001");
    // The replacement gets a fresh id, not the id of the voucher it replaced.
    EXPECT_NE(segundo, primero);
    EXPECT_EQ(texto(destino(), "select ENCO_ANULADO from COMPROBANTE_ENCABEZADO"), "N");
    EXPECT_EQ(lineas("COMPROBANTE_DETALLE", segundo), (std::vector<std::string>{"1105", "2205"}));
    // No lines remain under the old id, so replacing the voucher left no orphans.
    EXPECT_EQ(entero(destino(), "select count(*) from COMPROBANTE_DETALLE where ENCO_CONSEC <> " + id(segundo)), 0);
}

TEST_P(Comprobantes, ClaveCambiadaSinLineasYBorrado) {
    int64_t c = comprobante("00000001", {2026, 11, 20}, {{"1105", "1"}});
    // A voucher with an empty line list, queued in the same run as a normal one.
    int64_t vacio = comprobante("00000009", {2026, 11, 20}, {});
    encolarComprobante(c);
    int64_t evVacio = encolarComprobante(vacio);
    correr();
    EXPECT_FALSE(pendiente(origen(), evVacio));
    EXPECT_GT(idDestino("00000009"), 0) << "un comprobante sin líneas llega con su encabezado";

    // A new key in the source is a new voucher in the target; the old one stays.
    origen().ejecutar("update COMPROBANTE_ENCABEZADO set ENCO_NUMERO = '00000002' where ENCO_CONSEC = " + id(c));
    encolarComprobante(c);
    correr();
    EXPECT_GT(idDestino("00000001"), 0);
    EXPECT_GT(idDestino("00000002"), 0);

    // "D" finds the voucher by the event's type code, prefix and number.
    const int64_t viejo = idDestino("00000001");
    // A second-set line under the old id in the target, so the delete's treatment of that set can
    // be seen per phase.
    destino().ejecutar("insert into COMPROBANTE_DETALLE_NIIF (ENCO_CONSEC, CODN_ITEM, CUEN_COD) values (" + id(viejo) +
                       ", 1, '1105')");
    int64_t borrar = encolarComprobante(c, "D", "00000001");
    // Deleting a number the target lacks still counts as done: the event must not stay pending.
    int64_t ausente = encolarComprobante(c, "D", "99999999");
    correr();
    EXPECT_FALSE(pendiente(origen(), borrar));
    EXPECT_FALSE(pendiente(origen(), ausente));
    // -1 is the lookup's no-row result: the voucher "00000001" is gone.
    EXPECT_EQ(idDestino("00000001"), -1);
    EXPECT_EQ(entero(destino(), "select count(*) from COMPROBANTE_DETALLE where ENCO_CONSEC = " + id(viejo)), 0);
    // The upload never deletes the second line set; the download does.
    EXPECT_EQ(lineas("COMPROBANTE_DETALLE_NIIF", viejo).size(), faseB() ? 1u : 0u);
    // Only the numbered voucher was deleted; the one copied under the changed key stays.
    EXPECT_GT(idDestino("00000002"), 0);
}

TEST_P(Comprobantes, LaSubidaNoTocaElSegundoJuegoDeLineas) {
    int64_t c = comprobante("00000001", {2026, 11, 20}, {{"1105", "1"}}, {{"1105", "1"}, {"4135", "1"}});
    encolarComprobante(c);
    correr();
    const int64_t anterior = idDestino("00000001");
    // Rows of the second set in the target, under the voucher's id and another.
    destino().ejecutar("delete from COMPROBANTE_DETALLE_NIIF");
    // 777 is an id no voucher has, so its row shows that only the replaced voucher's second set is
    // touched.
    for (const int64_t enc : {anterior, int64_t{777}})
        destino().ejecutar("insert into COMPROBANTE_DETALLE_NIIF (ENCO_CONSEC, CODN_ITEM, CUEN_COD) values (" + id(enc) +
                           ", 1, 'DESTINO')");
    // Snapshot of the whole second set, compared after the replay.
    const auto antes = volcado(destino(), "select * from COMPROBANTE_DETALLE_NIIF order by ENCO_CONSEC, CUEN_COD");

    encolarComprobante(c);
    correr();
    const int64_t nuevo = idDestino("00000001");
    const auto despues = volcado(destino(), "select * from COMPROBANTE_DETALLE_NIIF order by ENCO_CONSEC, CUEN_COD");
    // In phase B the upload must leave every row of the second set exactly as it was, including
    // the one under the superseded id.
    if (faseB()) {
        EXPECT_EQ(despues, antes);
    } else {
        // Replaced under the old id, copied under the new one; others untouched.
        EXPECT_EQ(lineas("COMPROBANTE_DETALLE_NIIF", anterior).size(), 0u);
        EXPECT_EQ(lineas("COMPROBANTE_DETALLE_NIIF", nuevo), (std::vector<std::string>{"1105", "4135"}));
        EXPECT_EQ(lineas("COMPROBANTE_DETALLE_NIIF", 777), (std::vector<std::string>{"DESTINO"}));
    }
}

TEST_P(Comprobantes, LineaRechazadaDejaElComprobanteAnterior) {
    // The constraint exists only in the target, so the copy fails at the line with a negative
    // debit after other rows may already have been written.
    destino().ejecutar("ALTER TABLE COMPROBANTE_DETALLE ADD CONSTRAINT CK_DEBITO CHECK (CODE_DEBITO >= 0)");
    int64_t c = comprobante("00000001", {2026, 11, 20}, {{"1105", "10"}, {"4135", "20"}});
    encolarComprobante(c);
    correr();
    const std::string encabezados = "select * from COMPROBANTE_ENCABEZADO order by ENCO_CONSEC";
    const std::string todas = "select * from COMPROBANTE_DETALLE order by ENCO_CONSEC, CODE_ITEM";
    const auto encabezadosAntes = volcado(destino(), encabezados);
    const auto lineasAntes = volcado(destino(), todas);
    ASSERT_EQ(lineasAntes.size(), 2u);

    // The header is changed too: finding the old header afterwards proves the failed copy rolled
    // back as a whole, not only its lines.
    origen().ejecutar("update COMPROBANTE_ENCABEZADO set ENCO_CONC = 'otra versión'");
    origen().ejecutar("update COMPROBANTE_DETALLE set CODE_DEBITO = -1 where CUEN_COD = '4135'");
    int64_t ev = encolarComprobante(c);
    auto r = correr();
    // The failure stays on the event: it is counted, left pending, and its error names the
    // violated constraint.
    EXPECT_EQ(r.fallidos, 1);
    EXPECT_TRUE(pendiente(origen(), ev));
    EXPECT_NE(errorDeEvento(origen(), ev).find("CK_DEBITO"), std::string::npos) << errorDeEvento(origen(), ev);
    EXPECT_EQ(volcado(destino(), encabezados), encabezadosAntes);
    EXPECT_EQ(volcado(destino(), todas), lineasAntes);
}

// The lock date only holds back the upload; each row is one run.
TEST_P(Comprobantes, FechaDeBloqueo) {
    // One lock-date setting and one voucher date per case, with the expected copy result and
    // whether a warning appears.
    struct Caso {
        const char* bloqueo;  // nullptr: no setting in the target
        db::Fecha fecha;
        bool copiado;
        bool aviso;  // the log says the lock date was compared as text
    };
    // Rows run in order through one target, each with its own voucher numbers. Text comparison
    // explains the last three cases. "2026-11-30" against "2026-00-45" sorts after it, since '1' >
    // '0', so that voucher is copied. Against "2026-13-45" it sorts before, since '1' < '3', so it
    // is held back. Digits sort before letters, so "cierre anual" holds it back too.
    const Caso casos[] = {
        {"2026-12-01", {2026, 11, 30}, false, false},
        {"2026-12-01", {2026, 12, 1}, true, false},
        {"2026-12-01 00:00:00", {2026, 11, 30}, false, false},
        {nullptr, {2001, 1, 1}, true, false},
        {"", {2001, 1, 1}, true, false},
        // Day first: compared as texts, 30/11/2026 would sort after 01/12/2026.
        {"01/12/2026", {2026, 11, 30}, false, false},
        {"01/12/2026", {2027, 1, 31}, true, false},
        {"1.12.2026", {2026, 11, 30}, false, false},
        // A two-digit year, as the workstation's window reads it.
        {"01/12/26", {2026, 11, 30}, false, false},
        {"01/12/26", {2026, 12, 1}, true, false},
        {"31-12-29", {2029, 12, 30}, false, false},
        {"01/01/30", {1929, 12, 31}, false, false},
        {"01/01/30", {1930, 1, 1}, true, false},
        {"2026/12/01", {2026, 12, 2}, true, false},
        // Not a date: compared as texts with the voucher date as YYYY-MM-DD.
        {"cierre anual", {2026, 11, 30}, false, true},
        {"2026-13-45", {2026, 11, 30}, false, true},
        {"2026-00-45", {2026, 11, 30}, true, true},
    };
    // Counter that makes each case's voucher numbers unique across the loop.
    int n = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string("bloqueo ") + (caso.bloqueo ? caso.bloqueo : "(ninguno)") + ", comprobante " +
                     std::to_string(caso.fecha.anio) + "-" + std::to_string(caso.fecha.mes) + "-" +
                     std::to_string(caso.fecha.dia));
        // Nine bytes hold "%07dA": n = 1 gives "0000001A", eight characters plus the terminator.
        char numero[9];
        std::snprintf(numero, sizeof numero, "%07dA", ++n);
        fechaBloqueo(caso.bloqueo);
        // Removes the error file, so each case counts only the warnings written during its own
        // run.
        std::remove((directorio() + "/" + engine::kArchivoErrores).c_str());
        int64_t ev = encolarComprobante(comprobante(numero, caso.fecha, {{"1105", "1"}}));
        // A second voucher in the same run: the log says it once per run.
        std::string otro = numero;
        // Same number with 'B', e.g. "0000001B", for the second voucher of the run.
        otro.back() = 'B';
        encolarComprobante(comprobante(otro, caso.fecha, {{"1105", "1"}}));
        auto r = correr();
        EXPECT_FALSE(pendiente(origen(), ev)) << r.detalle;
        // The download never holds a voucher back.
        const bool copiado = caso.copiado || !faseB();
        EXPECT_EQ(idDestino(numero) > 0, copiado);
        const auto errores = lineasArchivo(engine::kArchivoErrores);
        // A warning is expected only in phase B and only for a lock value that is not a date, and
        // exactly once even though two vouchers were compared.
        EXPECT_EQ(errores.size(), caso.aviso && faseB() ? 1u : 0u);
        if (!errores.empty()) {
            EXPECT_NE(errores[0].find(caso.bloqueo), std::string::npos) << errores[0];
        }
    }
}

// Runs every Comprobantes test once per phase in pruebas::kFases, named by pruebas::nombreFase.
INSTANTIATE_TEST_SUITE_P(Fases, Comprobantes, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);

// --- Purchase-derived documents ----------------------------------------------

class Compras : public pruebas::PorFase {
protected:
    // Creates a purchase-side document of the given type under source prefix "FC" and returns its
    // source id.
    int64_t compra(int tipo, const std::string& numero, const std::vector<esquema::LineaDemo>& lineas) {
        return esquema::crearDocumentoComercial(origen(), tipo, "FC", numero, lineas);
    }
    // Reads one column, or an expression such as "ENTR_CONC || NUMOK", of the target receipt. The
    // receipt is found by reference type, source id and target prefix. A missing row comes back as
    // "<sin fila>", as the delete check shows.
    std::string derivada(int tipo, int64_t idOrigen, const std::string& prefijo, const std::string& columna) {
        return texto(destino(), "select " + columna + " from ENTRADAS where ENTR_TIPOREF = " + id(tipo) +
                                    " and ENTR_IDREF = " + id(idOrigen) + " and PREF_PRE = '" + prefijo + "'");
    }
};

TEST_P(Compras, FacturaDeCompraDerivaUnaEntradaQueSeRefresca) {
    int64_t fc = compra(21, "77", {{"A-1", "2"}, {"A-2", "3.5"}});
    // Every header column the receipt takes from the invoice gets a distinct value, so the
    // expected row shows where each one lands.
    origen().ejecutar("update FACTURAS_COMPRA set FACO_CONC = 'compra', FACO_OBS = 'obs', FACO_IMPTOS = 19, "
                      "BODE_COD = '01', TERC_NIT = '800555'");
    // Items are shifted by 10 to prove that line numbers are carried over rather than renumbered
    // from 1.
    origen().ejecutar("update FACTURAS_COMPRA_DETALLE set FCDE_DTOPORC = 5, FCDE_ITEM = FCDE_ITEM + 10, "
                      "FCDE_ANULADO = 'N', FCDE_UNIDAD = 'UND'");
    // The last argument, "FCB", is the target prefix under which the receipt is created.
    int64_t ev = encolar(21, fc, "FC", "77", "C", "FCB");
    auto r = correr();
    ASSERT_FALSE(pendiente(origen(), ev)) << r.detalle << errorDeEvento(origen(), ev);
    auto encabezado = volcado(destino(),
                              "select TIDO_COD, PREF_PRE, BODE_COD, ENTR_NUMERO, ENTR_CONC, ENTR_REFER, ENTR_TIPOREF, "
                              "ENTR_IMPTOS, ENTR_NOMTERC, TERC_NIT, ENTR_OBS, ENTR_ORDEN, ENTR_ORDENID, ENTR_USUARIO, NUMOK, "
                              "ENTR_FECHA - CURRENT_DATE from ENTRADAS");
    ASSERT_EQ(encabezado.size(), 1u);
    // The receipt has type 11 and prefix "FCB", with ENTR_REFER "FC77" formed from the source
    // prefix and number. ENTR_TIPOREF is the source type 21, and ENTR_FECHA minus CURRENT_DATE is
    // 0, so it is dated the day of the copy.
    EXPECT_EQ(encabezado[0], "11|FCB|01|77|compra|FC77|21|19.00|800555|800555|obs||0|DEMO|N|0");
    EXPECT_EQ(derivada(21, fc, "FCB", "ENTR_IDREF"), id(fc));
    const std::string idEntrada = derivada(21, fc, "FCB", "ENTR_ID");
    // Line totals are quantity times cost: 2 × 1000 = 2000.00 and 3.5 × 1000 = 3500.00.
    EXPECT_EQ(volcado(destino(), "select ENDE_ITEM, ARTI_COD, ENDE_CANT, ENDE_UNIDAD, ENDE_COSTO, ENDE_TOTAL, "
                                 "ENDE_DTOPORC, ENDE_ANULADO from ENTRADAS_DETALLE where ENTR_ID = " + idEntrada +
                                 " order by ENDE_ITEM"),
              (std::vector<std::string>{"11|A-1|2.0000|UND|1000.0000|2000.00|5.00|N",
                                        "12|A-2|3.5000|UND|1000.0000|3500.00|5.00|N"}));

    // A replay refreshes the same receipt and replaces its lines.
    origen().ejecutar("delete from FACTURAS_COMPRA_DETALLE where ARTI_COD = 'A-1'");
    origen().ejecutar("update FACTURAS_COMPRA set FACO_CONC = 'corregida'");
    // NUMOK is marked 'S' in the target to show that a replay writes 'N' again.
    destino().ejecutar("update ENTRADAS set NUMOK = 'S'");
    encolar(21, fc, "FC", "77", "C", "FCB");
    correr();
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS"), 1);
    // The replay keeps the receipt's id; it refreshes it rather than recreating it.
    EXPECT_EQ(derivada(21, fc, "FCB", "ENTR_ID"), idEntrada);
    EXPECT_EQ(derivada(21, fc, "FCB", "ENTR_CONC || NUMOK"), "corregidaN");
    EXPECT_EQ(volcado(destino(), "select ARTI_COD from ENTRADAS_DETALLE"), (std::vector<std::string>{"A-2"}));
}

TEST_P(Compras, LaReferenciaYElPrefijoDestinoDistinguenLosDerivados) {
    int64_t fc = compra(21, "000100", {{"A-1", "1"}});
    int64_t rp = esquema::crearDocumentoComercial(origen(), 22, "RP", "000100", {{"B-1", "1"}});
    // Both documents share one internal id, so only the reference type can tell their receipts
    // apart.
    ASSERT_EQ(fc, rp) << "el mismo id interno en dos tablas de compras";
    // An unrelated receipt under the same prefix and number in the target.
    int64_t ajena = esquema::crearDocumentoInventario(destino(), 11, "FCB", "000100", {{"Z-9", "9"}});
    const std::string laAjena = "select * from ENTRADAS where ENTR_ID = " + id(ajena);
    const std::string susLineas = "select * from ENTRADAS_DETALLE where ENTR_ID = " + id(ajena);
    const auto ajenaAntes = volcado(destino(), laAjena);
    const auto lineasAjenas = volcado(destino(), susLineas);

    encolar(21, fc, "FC", "000100", "C", "FCB");
    encolar(22, rp, "RP", "000100", "C", "FCB");
    encolar(21, fc, "FC", "000100", "C", "FCC");
    auto r = correr();
    EXPECT_EQ(r.fallidos, 0) << r.detalle;
    // Four receipts: the unrelated one, invoice to "FCB", the type 22 document to "FCB", and
    // invoice to "FCC".
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS"), 4);
    EXPECT_EQ(derivada(22, rp, "FCB", "ENTR_REFER"), "RP000100");
    EXPECT_NE(derivada(21, fc, "FCB", "ENTR_ID"), derivada(21, fc, "FCC", "ENTR_ID"));

    // Annul sets the header's column only; delete removes the derived one.
    destino().ejecutar("update ENTRADAS_DETALLE set ENDE_ANULADO = 'N' where ENTR_ID <> " + id(ajena));
    // Annul is aimed at the "FCB" receipt only; the check after the run shows the "FCC" receipt of
    // the same invoice stays unannulled.
    int64_t anular = encolar(21, fc, "FC", "000100", "A", "FCB");
    int64_t borrar = encolar(22, rp, "RP", "000100", "D", "FCB");
    r = correr();
    EXPECT_FALSE(pendiente(origen(), anular));
    EXPECT_FALSE(pendiente(origen(), borrar));
    EXPECT_EQ(derivada(21, fc, "FCB", "ENTR_ANULADO"), "S");
    // Lines were reset to 'N' beforehand, so this shows annul leaves lines alone.
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS_DETALLE where ENDE_ANULADO <> 'N'"), 0);
    EXPECT_EQ(derivada(21, fc, "FCC", "ENTR_ANULADO"), "N");
    EXPECT_EQ(derivada(22, rp, "FCB", "ENTR_ID"), "<sin fila>");
    EXPECT_EQ(volcado(destino(), laAjena), ajenaAntes);
    EXPECT_EQ(volcado(destino(), susLineas), lineasAjenas);
}

TEST_P(Compras, DevolucionDeCompraDerivaUnaSalidaYUsuarioNuloQuedaNulo) {
    int64_t dv = esquema::crearDocumentoComercial(origen(), 24, "DC", "000005", {{"A-1", "4"}});
    // Both columns are NULL in the source, to check the user stays NULL and the observation
    // arrives empty.
    origen().ejecutar("update DEVOLUCIONES_COMPRAS set DVCO_USUARIO = NULL, DVCO_OBS = NULL");
    int64_t ev = encolar(24, dv, "DC", "000005", "C", "DCB");
    auto r = correr();
    ASSERT_FALSE(pendiente(origen(), ev)) << r.detalle << errorDeEvento(origen(), ev);
    EXPECT_EQ(volcado(destino(), "select TIDO_COD, PREF_PRE, SALI_NUMERO, SALI_REFER, SALI_TIPOREF, SALI_IDREF, "
                                 "coalesce(SALI_USUARIO, 'nulo'), SALI_OBS, SALI_RESERVA, SALI_RESEID, NUMOK from SALIDAS"),
              (std::vector<std::string>{"12|DCB|000005|DC000005|24|" + id(dv) + "|nulo|||0|N"}));
    EXPECT_EQ(volcado(destino(), "select SADE_ITEM, ARTI_COD, SADE_CANT, SADE_COSTO, SADE_TOTAL from SALIDAS_DETALLE"),
              (std::vector<std::string>{"1|A-1|4.0000|1000.0000|4000.00"}));
    // This document derives only an outgoing document, never a receipt.
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS"), 0);
}

INSTANTIATE_TEST_SUITE_P(Fases, Compras, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);

// --- Sales documents -----------------------------------------------------------

class Ventas : public pruebas::PorFase {
protected:
    // Creates a sales-side document; two lines by default.
    int64_t venta(int tipo, const std::string& pref, const std::string& numero,
                  const std::vector<esquema::LineaDemo>& lineas = {{"A-1", "1"}, {"A-2", "2"}}) {
        return esquema::crearDocumentoComercial(origen(), tipo, pref, numero, lineas);
    }
    // Each points call in the target as "type|id", in call order.
    std::vector<std::string> llamadasPuntos() {
        return volcado(destino(), "select APLL_TIPODOC, APLL_IDDOC from ACUMULA_PUNTOS_LLAMADAS order by APLL_ID");
    }
    // Looks up an invoice id by prefix and number on the given connection, source or target.
    int64_t factura(db::Conexion& c, const std::string& pref, const std::string& numero) {
        return entero(c, "select FACT_ID from FACTURAS where PREF_PRE = '" + pref + "' and FACT_NUMERO = '" + numero + "'");
    }
    // A return of `factura` (prefix and number run together) with the
    // source's id of that invoice.
    int64_t devolucion(const std::string& numero, const std::string& facturaTexto, const std::string& idFactura) {
        // A return with type 33 whose invoice columns are then overwritten. "NULL" goes in
        // unquoted so the column becomes SQL NULL. idFactura is spliced raw, so "0" and "NULL"
        // reach the database as written. DEVT_OK is 'S' in the source.
        int64_t dv = venta(33, "DV", numero, {{"A-1", "1"}});
        origen().ejecutar("update DEVOLUCIONES_VENTAS set DEVT_FACTURA = " +
                          (facturaTexto == "NULL" ? facturaTexto : db::quoted(facturaTexto)) +
                          ", DEVT_FACTID = " + idFactura + ", DEVT_OK = 'S' where DEVT_ID = " + id(dv));
        return dv;
    }
    std::string devolucionEnDestino(const std::string& numero, const std::string& columnas) {
        return texto(destino(), "select " + columnas + " from DEVOLUCIONES_VENTAS where DEVT_NUMERO = '" + numero + "'");
    }
};

TEST_P(Ventas, FacturaAcumulaPuntosEnCadaCopiaYSusLineasLlevanCeroEnLaPosicion18) {
    int64_t fv = venta(31, "FV", "00000100");
    // Source lines name another document; the copy must write 0 there instead.
    origen().ejecutar("update FACTURAS_DETALLE set FADE_REMIID = 55");
    encolar(31, fv, "FV", "00000100");
    auto r = correr();
    ASSERT_EQ(r.fallidos, 0) << r.detalle;
    const int64_t enDestino = factura(destino(), "FV", "00000100");
    ASSERT_GT(enDestino, 0);
    EXPECT_NE(enDestino, fv);
    EXPECT_EQ(volcado(destino(), "select FADE_REMIID from FACTURAS_DETALLE"), (std::vector<std::string>{"0", "0"}));
    // One points call, made with the target's invoice id, not the source's.
    EXPECT_EQ(llamadasPuntos(), (std::vector<std::string>{"31|" + id(enDestino)}));

    // Update path: same id, points again with it. Annul: no points.
    encolar(31, fv, "FV", "00000100");
    encolar(31, fv, "FV", "00000100", "A");
    correr();
    EXPECT_EQ(factura(destino(), "FV", "00000100"), enDestino);
    EXPECT_EQ(texto(destino(), "select FACT_ANULADO from FACTURAS"), "S");
    // Two calls: the first copy and the update. The annul event added none.
    EXPECT_EQ(llamadasPuntos(), (std::vector<std::string>{"31|" + id(enDestino), "31|" + id(enDestino)}));
}

TEST_P(Ventas, LineasDeLosDemasDocumentosLleganTalCual) {
    struct Caso {
        int tipo;
        const char* tabla;
        const char* detalle;
        const char* enlace;
        const char* completar;  // every column of the lines gets a value
    };
    const Caso casos[] = {
        {32, "REMISIONES_VENTA", "REMISIONES_VENTA_DETALLE", "REVT_ID",
         "BODE_COD = '01', RVDE_UNIDAD = 'UND', RVDE_IVAPORC = 19, RVDE_FACTURADA = 0.12345"},
        {34, "PEDIDOS", "PEDIDOS_DETALLE", "PEDI_ID",
         "BODE_COD = '01', PEDE_UNIDAD = 'UND', PEDE_IVAPORC = 19, PEDE_DESPACHADA = 1"},
        {35, "COTIZACIONES", "COTIZACIONES_DETALLE", "COTI_ID",
         "CTDE_UNIDAD = 'UND', CTDE_DTOPORC = 2.5, CTDE_IVAPORC = 19"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.tabla);
        // Every case uses the same prefix and number, but a different table pair.
        int64_t doc = venta(caso.tipo, "VV", "00000001", {{"A-1", "1.5"}, {"A-2", "2"}, {"A-3", "3"}});
        origen().ejecutar("update " + std::string(caso.detalle) + " set " + caso.completar);
        int64_t ev = encolar(caso.tipo, doc, "VV", "00000001");
        auto r = correr();
        ASSERT_FALSE(pendiente(origen(), ev)) << r.detalle << errorDeEvento(origen(), ev);
        // "order by 2" sorts by the second column, so rows of source and copy pair up.
        const std::string columnas = "select * from " + std::string(caso.detalle) + " order by 2";
        auto fuente = volcado(origen(), columnas), copia = volcado(destino(), columnas);
        ASSERT_EQ(copia.size(), 3u);
        const std::string idCopia = texto(destino(), "select " + std::string(caso.enlace) + " from " + caso.tabla);
        for (size_t i = 0; i < fuente.size(); ++i)
            EXPECT_EQ(copia[i], idCopia + fuente[i].substr(fuente[i].find('|')));
    }
    // None of these document types calls the points procedure.
    EXPECT_TRUE(llamadasPuntos().empty());
}

TEST_P(Ventas, DevolucionApuntaALaFacturaDelDestino) {
    // The invoice exists in the target under its own id.
    int64_t fv = venta(31, "FV", "00001234");
    encolar(31, fv, "FV", "00001234");
    correr();
    const int64_t facturaDestino = factura(destino(), "FV", "00001234");
    ASSERT_GT(facturaDestino, 0);

    struct Caso {
        const char* numero;
        const char* factura;  // DEVT_FACTURA in the source
        std::string idFactura;  // DEVT_FACTID in the source
        std::string esperado;  // DEVT_FACTID in the target
    };
    const Caso casos[] = {
        {"00000001", "FV00001234", id(fv), id(facturaDestino)},
        {"00000002", "FV00001234", "0", "0"},      // no invoice named: no lookup
        {"00000003", "FV00009999", id(fv), "0"},   // not in the target
        {"00000004", "NULL", id(fv), "0"},         // id without text
        {"00000005", "FV00001234", "NULL", "0"},   // NULL counts as 0
        {"00000006", "00001234", id(fv), "0"},     // no prefix: looked up with an empty one
    };
    std::vector<int64_t> eventos;
    // All six returns go in one run, after the invoice is already in the target.
    for (const Caso& c : casos) eventos.push_back(encolar(33, devolucion(c.numero, c.factura, c.idFactura), "DV", c.numero));
    auto r = correr();
    EXPECT_EQ(r.fallidos, 0) << r.detalle;
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    for (size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].numero);
        EXPECT_FALSE(pendiente(origen(), eventos[i]));
        // The target writes 'N' into DEVT_OK even though the source had 'S'.
        EXPECT_EQ(devolucionEnDestino(casos[i].numero, "DEVT_FACTID || '|' || DEVT_OK"), casos[i].esperado + "|N");
    }
    // Six points calls, one per return, including the ones whose invoice lookup gave 0.
    EXPECT_EQ(entero(destino(), "select count(*) from ACUMULA_PUNTOS_LLAMADAS where APLL_TIPODOC = 33"), 6);
}

TEST_P(Ventas, DevolucionCopiadaAntesQueSuFacturaRecibeElIdDespues) {
    int64_t fv = venta(31, "FV", "00000500");
    int64_t dv = devolucion("00000001", "FV00000500", id(fv));
    encolar(33, dv, "DV", "00000001");
    correr();
    // The invoice is not in the target yet, so the reference is 0.
    EXPECT_EQ(devolucionEnDestino("00000001", "DEVT_FACTID"), "0");

    // Updated while the invoice is still missing: the stored value stays.
    destino().ejecutar("update DEVOLUCIONES_VENTAS set DEVT_FACTID = 0, DEVT_OK = 'S'");
    encolar(33, dv, "DV", "00000001");
    correr();
    // Only the lookup result decides DEVT_FACTID, and here it finds nothing, so the 0 stays.
    // DEVT_OK, set to 'S' by hand, is untouched by the update.
    EXPECT_EQ(devolucionEnDestino("00000001", "DEVT_FACTID || DEVT_OK"), "0S") << "la actualización no toca DEVT_OK";

    // The invoice is queued before the return in the same run, so the return's lookup now finds
    // it.
    encolar(31, fv, "FV", "00000500");
    encolar(33, dv, "DV", "00000001");
    correr();
    EXPECT_EQ(devolucionEnDestino("00000001", "DEVT_FACTID"), id(factura(destino(), "FV", "00000500")));
    // The later copy updated the return instead of adding a second row.
    EXPECT_EQ(entero(destino(), "select count(*) from DEVOLUCIONES_VENTAS"), 1);
}

TEST_P(Ventas, PuntosRechazadosDejanElEventoPendienteSinDocumento) {
    // The points procedure now always raises this exception, so every document that calls it fails
    // at that call.
    destino().ejecutar("CREATE EXCEPTION SIN_PUNTOS 'Cliente sin plan de puntos'");
    destino().ejecutar(
        "ALTER PROCEDURE ACUMULA_PUNTOS_CLIENTE (P_TIPODOC INTEGER, P_IDDOC INTEGER, P_TERC_NIT VARCHAR(20), "
        "P_FECHA DATE) AS BEGIN EXCEPTION SIN_PUNTOS; END");
    int64_t fv = venta(31, "FV", "00000001");
    int64_t ped = venta(34, "PE", "00000001");
    int64_t evFactura = encolar(31, fv, "FV", "00000001");
    int64_t evPedido = encolar(34, ped, "PE", "00000001");
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_TRUE(pendiente(origen(), evFactura));
    EXPECT_NE(errorDeEvento(origen(), evFactura).find("Cliente sin plan de puntos"), std::string::npos)
        << errorDeEvento(origen(), evFactura);
    // Neither header nor lines of the invoice remain, so the failed points call undid the whole
    // document.
    EXPECT_EQ(entero(destino(), "select count(*) from FACTURAS"), 0);
    EXPECT_EQ(entero(destino(), "select count(*) from FACTURAS_DETALLE"), 0);
    // The order goes through after the failed invoice; an order calls no points, as the line-copy
    // test shows.
    EXPECT_FALSE(pendiente(origen(), evPedido)) << "la corrida sigue con el evento siguiente";
}

INSTANTIATE_TEST_SUITE_P(Fases, Ventas, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);

// --- The demo --------------------------------------------------------------------

using Demo = pruebas::Replicacion;

TEST_F(Demo, CadaFamiliaLlegaALaOtraCompania) {
    // Loads the demo data into companies 001 and 002 before one run replicates everything.
    esquema::cargarDemo(cia("001"), cia("002"));
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    // Exactly one event fails: the receipt with a line lacking a quantity.
    EXPECT_EQ(r.fallidos, 1) << "la entrada con una línea sin cantidad";
    db::Conexion& c002 = cia("002");
    EXPECT_EQ(volcado(c002, "select ENCO_NUMERO from COMPROBANTE_ENCABEZADO"), (std::vector<std::string>{"00000001"}))
        << "el comprobante de 2025 es anterior a la fecha de bloqueo";
    EXPECT_EQ(entero(c002, "select count(*) from ENTRADAS where ENTR_TIPOREF = 21 and PREF_PRE = 'FCB'"), 1);
    const int64_t factura = entero(c002, "select FACT_ID from FACTURAS where PREF_PRE = 'FV'");
    // The return points to 002's own invoice id, not to 001's.
    EXPECT_EQ(entero(c002, "select DEVT_FACTID from DEVOLUCIONES_VENTAS"), factura);
    EXPECT_EQ(entero(c002, "select count(*) from ACUMULA_PUNTOS_LLAMADAS"), 2);
    EXPECT_EQ(entero(c002, "select RCDE_IDDOC from RECIBOS_CAJA_DETALLE"), factura) << "el recibo paga la factura de 002";
    // The download direction also ran: 002's receipt "000010" arrives in 001.
    EXPECT_EQ(entero(cia("001"), "select count(*) from ENTRADAS where PREF_PRE = 'EN' and ENTR_NUMERO = '000010'"), 1)
        << "la descarga trae la entrada de 002";
}

}  // namespace
