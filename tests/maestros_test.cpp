// Master data replicated end to end between real company databases:
// accounts, prefixes, articles and their sub-records, classifications,
// parties, interface definitions and customer points, in both phases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "apoyo/replicacion_prueba.h"
#include "db/errores.h"
#include "engine/bitacora.h"
#include "engine/upsert_maestro.h"
#include "handlers/catalogo.h"

using db::Valor;
using pruebas::Fase;
using pruebas::Replicacion;

namespace {

// Sentinel returned by uno when a query yields no row, so a test can tell a missing row from a row
// whose columns are all empty or NULL; an empty row dumps as "" or as bars such as "||".
const char* const kSinFila = "<sin fila>";

// Each TEST_P runs once per entry of pruebas::kFases; the phase's origen and destino company codes
// pick the two databases, so every master-data case is checked in both directions of the group.
class Maestros : public Replicacion, public ::testing::WithParamInterface<Fase> {
protected:
    // Looked up from the parameter on every call, so the helpers below always follow the current
    // phase rather than a company fixed at set-up.
    db::Conexion& origen() { return cia(GetParam().origen); }
    db::Conexion& destino() { return cia(GetParam().destino); }
    // Queues an event for the target in the source's queue.
    int64_t encolar(int tipo, const std::string& codigo, const std::string& oper = "C", Valor iddoc = Valor::nulo(),
                    const std::string& pref = "") {
        // The iddoc and pref arguments go into the event as given; the last field takes
        // ++segundo_, so events queued in one test each carry a different, increasing value.
        return esquema::encolarEvento(origen(), {GetParam().destino, tipo, iddoc, pref, "", codigo, oper, "", ++segundo_});
    }
    // For schema changes that must be the same in both companies, such as widening a column before
    // a transfer is compared.
    void enAmbas(const std::string& sql) {
        origen().ejecutar(sql);
        destino().ejecutar(sql);
    }
    // The first row of a query as text, or kSinFila.
    std::string uno(db::Conexion& c, const std::string& sql) {
        // Only the first row counts; callers use it for queries that return at most one row or
        // where the first row is the one they check.
        auto filas = volcado(c, sql);
        return filas.empty() ? kSinFila : filas[0];
    }
    // ASSERT inside a helper returns only from the helper, so a run that ends with an error marks
    // the test failed but the test body goes on.
    void correrSinError() {
        auto r = correr();
        ASSERT_FALSE(r.terminoConError) << r.detalle;
    }

    // Counter behind encolar; gtest builds a new fixture for each test, so it restarts at zero in
    // each one.
    int segundo_ = 0;
};

// --- Accounts and prefixes --------------------------------------------------

TEST_P(Maestros, CuentaSeCopiaEnteraYDoAVuelvenACopiarMientrasElOrigenLaTenga) {
    // No order by: the table holds at most one row in this test, so the dumps of both sides line
    // up.
    const std::string cuenta = "select * from CUENTAS";
    // Columns left out here take the source's defaults; the whole-row comparison after the copy
    // proves the target's different CUEN_AUXILIAR, CUEN_NIIF and CUEN_ACTIVA are replaced as well.
    origen().ejecutar(
        "insert into CUENTAS (CUEN_COD, CUEN_NOMBRE, CUEN_NIVEL, CUEN_NATURALEZA, CUEN_PORCRET, CUEN_FECREG) "
        "values ('110505', 'Caja general', 4, 'D', 2.5, '2024-03-01 10:00:00')");
    // The target's copy differs in every column, its key by a trailing blank
    // that the lookup ignores and the update overwrites.
    destino().ejecutar(
        "insert into CUENTAS (CUEN_COD, CUEN_NOMBRE, CUEN_NIVEL, CUEN_NATURALEZA, CUEN_AUXILIAR, CUEN_PORCRET, "
        "CUEN_NIIF, CUEN_ACTIVA) values ('110505 ', 'Caja vieja', 9, 'C', 'S', 1, '1105', 'N')");
    // Default operation "C" with no document id: the account is found by its code alone.
    encolar(100, "110505");
    correrSinError();
    EXPECT_EQ(volcado(destino(), cuenta), volcado(origen(), cuenta));
    // The brackets make the trailing blank visible: "[110505 ]" would mean the update kept the
    // target's padded key.
    EXPECT_EQ(uno(destino(), "select '[' || CUEN_COD || ']' from CUENTAS"), "[110505]");

    // Before each round the target's name is changed, so equality afterwards shows that "D" and
    // "A" copied the row again instead of deleting or skipping it.
    for (const char* oper : {"D", "A"}) {
        SCOPED_TRACE(oper);
        destino().ejecutar("update CUENTAS set CUEN_NOMBRE = 'cambiada en destino'");
        int64_t ev = encolar(100, "110505", oper);
        correrSinError();
        EXPECT_FALSE(pendiente(origen(), ev));
        EXPECT_EQ(volcado(destino(), cuenta), volcado(origen(), cuenta));
    }

    // Gone from the source: nothing happens, whatever the operation.
    origen().ejecutar("delete from CUENTAS");
    // Snapshot taken after the source lost the row; each operation, "D" included, must leave the
    // target exactly as this.
    destino().ejecutar("update CUENTAS set CUEN_NOMBRE = 'solo en destino'");
    auto antes = volcado(destino(), cuenta);
    for (const char* oper : {"C", "D", "A"}) {
        SCOPED_TRACE(oper);
        int64_t ev = encolar(100, "110505", oper);
        correrSinError();
        // The event is stamped even though nothing was written: a row missing from the source is
        // not an error.
        EXPECT_FALSE(pendiente(origen(), ev));
        EXPECT_EQ(volcado(destino(), cuenta), antes);
    }
}

// Type 142 finds the prefix by the document type in the event's iddoc and the prefix text in its
// pref field.
TEST_P(Maestros, PrefijoCopiaSusCatorceColumnasYConservaLasDemas) {
    // Filtered to document type 31 so the source's type-32 row with the same prefix stays out of
    // the comparison.
    const std::string catorce =
        "select TIDO_COD, PREF_PRE, PREF_ACTUAL, PREF_AUTO, PREF_IVAINC, PREF_PROY, PREF_CENTRO, PREF_ACTIVO, "
        "PREF_USUARIO, TICO_COD, SUCU_ID, PREF_SUBC, PREF_DEC1818, PREF_FLETE from PREFIJOS where TIDO_COD = 31";
    // The doubled quote in the literal stands for one quote in the stored prefix F'V, which checks
    // that the event's prefix reaches the statement quoted.
    const std::string propias = "select PREF_NOMBRE, PREF_RESOLUCION, PREF_FECACT from PREFIJOS where PREF_PRE = 'F''V'";
    origen().ejecutar(
        "insert into PREFIJOS (TIDO_COD, PREF_PRE, PREF_ACTUAL, PREF_AUTO, PREF_IVAINC, PREF_PROY, PREF_CENTRO, "
        "PREF_ACTIVO, PREF_USUARIO, TICO_COD, SUCU_ID, PREF_SUBC, PREF_DEC1818, PREF_FLETE, PREF_NOMBRE, "
        "PREF_RESOLUCION, PREF_FECACT) values (31, 'F''V', 120, 'S', 'N', 'P1', 'C1', 'S', 'ANA', 'FV', 1, 'SC', "
        "'N', 12.5, 'Facturas del origen', 'RES-ORIGEN', '2020-01-01 00:00:00')");
    // Same prefix, other document type: the count check below shows it does not travel with the
    // type-31 event.
    origen().ejecutar("insert into PREFIJOS (TIDO_COD, PREF_PRE, PREF_ACTUAL) values (32, 'F''V', 7)");
    // The prefix is passed with its raw single quote, as the queue would hold it.
    encolar(142, "", "C", Valor::entero(31), "F'V");
    correrSinError();
    EXPECT_EQ(volcado(destino(), catorce), volcado(origen(), catorce));
    // Three empty fields: the columns outside the fourteen were never set in the target.
    EXPECT_EQ(uno(destino(), propias), "||") << "the company's own columns are not sent";
    EXPECT_EQ(uno(destino(), "select count(*) from PREFIJOS"), "1") << "only the event's document type";

    // PREF_ACTUAL is among the fourteen and must go back to the source's 121; the other three
    // columns belong to the target and must survive.
    destino().ejecutar(
        "update PREFIJOS set PREF_NOMBRE = 'Facturas aquí', PREF_RESOLUCION = 'RES-DESTINO', PREF_FECACT = "
        "'2021-05-05 00:00:00', PREF_ACTUAL = 500");
    origen().ejecutar("update PREFIJOS set PREF_ACTUAL = 121, PREF_ACTIVO = 'N' where TIDO_COD = 31");
    int64_t ev = encolar(142, "", "D", Valor::entero(31), "F'V");  // no delete: copies again
    correrSinError();
    EXPECT_FALSE(pendiente(origen(), ev));
    EXPECT_EQ(volcado(destino(), catorce), volcado(origen(), catorce));
    EXPECT_EQ(uno(destino(), propias), "Facturas aquí|RES-DESTINO|2021-05-05 00:00:00");
}

// --- Articles -----------------------------------------------------------------

const char* const kArticuloSinDecimales =
    "select ARTI_COD, ARTI_DES, FAIN_COD, GRIN_COD, SGIN_COD, MARC_COD, ARTI_SUBM, ARTI_DESVAR, ARTI_TIPO, ARTI_EXIST, "
    "ARTI_FECHA, ARTI_UNIDAD, ARTI_FOTO, ARTI_DIAS, ESAR_COD, ARTI_USUARIO, TAIV_COD, ARTI_CLASE, ARTI_DIANALIS, "
    "ARTI_DESCORTA, ARTI_PRODCANT, ARTI_CICLO, ARTI_TIENDA, ARTI_ENSAMBLE, ARTI_SOBRANTE, ARTI_DEC2799, ARTI_REUSOB, "
    "ARTI_SOBTOT from ARTICULO";
// Compared with fixed texts because ARTI_PRECIO has six decimals on both sides while the transfer
// carries four: the source's 12.34567 rounds to 12.3457 and is stored as 12.345700. NULL sources
// arrive as zero at each column's own scale, e.g. ARTI_PESO as 0.0000 and ARTI_PORCSOBR as 0.00.
const char* const kArticuloDecimales =
    "select ARTI_PRECIO, ARTI_CONSUMO, ARTI_IMPOTRO, ARTI_PESO, ARTI_ANCHO, ARTI_ALTO, ARTI_LARGO, ARTI_MAX, ARTI_MIN, "
    "ARTI_VALORBONO, ARTI_MERMA, ARTI_PORCSOBR, ARTI_FOMENTO from ARTICULO";
// Columns the target owns and never receives; the reference is trimmed so padding does not enter
// the comparison.
const char* const kArticuloPropias =
    "select ARTI_COSTO, trim(ARTI_REFERENCIA), ARTI_ULTCOMPRA, ARTI_FECACT from ARTICULO";

TEST_P(Maestros, ArticuloCopiaSusCuarentaYDosColumnasConCuatroDecimales) {
    // Six decimals on both sides show the four-decimal transfer.
    enAmbas("ALTER TABLE ARTICULO ALTER ARTI_PRECIO TYPE NUMERIC(18,6)");
    // The row fills every sent column and also the target-owned ones, so the checks below can show
    // which of them cross.
    origen().ejecutar(
        "insert into ARTICULO (ARTI_COD, ARTI_DES, FAIN_COD, GRIN_COD, SGIN_COD, MARC_COD, ARTI_SUBM, ARTI_DESVAR, "
        "ARTI_TIPO, ARTI_EXIST, ARTI_FECHA, ARTI_UNIDAD, ARTI_PRECIO, ARTI_CONSUMO, ARTI_IMPOTRO, ARTI_PESO, ARTI_ANCHO, "
        "ARTI_ALTO, ARTI_LARGO, ARTI_OBS, ARTI_MAX, ARTI_MIN, ARTI_DIAS, ESAR_COD, ARTI_USUARIO, TAIV_COD, ARTI_CLASE, "
        "ARTI_DIANALIS, ARTI_DESCORTA, ARTI_PRODCANT, ARTI_CICLO, ARTI_TIENDA, ARTI_ENSAMBLE, ARTI_VALORBONO, "
        "ARTI_MERMA, ARTI_SOBRANTE, ARTI_PORCSOBR, ARTI_DEC2799, ARTI_FOMENTO, ARTI_REUSOB, ARTI_SOBTOT, ARTI_COSTO, "
        "ARTI_REFERENCIA, ARTI_ULTCOMPRA, ARTI_FECACT) values ('P-1', 'Tornillo 3/8', '01', 'A', 'X', 'M1', 'S1', 'N', "
        "'P', 'S', '2024-01-15', 'UND', 12.34567, 1.5, 0, NULL, 2, 3, 4, 'Acero inoxidable, caja de 100', 100, NULL, "
        "30, 'AC', 'ANA', 'IV19', 'A', 15, 'Tornillo', 1, 'C1', 'S', 'N', 5.5, 0.25, 'N', NULL, 'N', 1, 'N', 'S', 77, "
        "'REF-ORIGEN', '2023-12-01', '2020-01-01 00:00:00')");
    // The photo is written on its own as a binary blob; ARTI_FOTO is in kArticuloSinDecimales, so
    // its bytes are compared too.
    origen().ejecutar("update ARTICULO set ARTI_FOTO = cast('fotografía' as blob sub_type binary)");
    encolar(101, "P-1");
    correrSinError();

    EXPECT_EQ(volcado(destino(), kArticuloSinDecimales), volcado(origen(), kArticuloSinDecimales));
    EXPECT_EQ(uno(destino(), kArticuloDecimales),
              "12.345700|1.5000|0.0000|0.0000|2.0000|3.0000|4.0000|100.0000|0.0000|5.50|0.2500|0.00|1.00");
    // ARTI_OBS is in neither list and is checked alone, against the source's text.
    EXPECT_EQ(uno(destino(), "select ARTI_OBS from ARTICULO"), "Acero inoxidable, caja de 100");
    // A new article's own columns take the table's defaults, NOT NULL ones included.
    auto propias = uno(destino(), kArticuloPropias);
    // Everything before the last bar is the first three own columns: cost 0.0000 and two empty
    // ones. The last field, ARTI_FECACT, is split off because its default is set when the row is
    // inserted.
    EXPECT_EQ(propias.substr(0, propias.rfind('|')), "0.0000||");
    EXPECT_NE(propias.substr(propias.rfind('|') + 1), "") << "ARTI_FECACT takes its default";
    EXPECT_NE(propias.substr(propias.rfind('|') + 1), "2020-01-01 00:00:00");

    // An update changes the listed columns and keeps the company's own.
    destino().ejecutar(
        "update ARTICULO set ARTI_COSTO = 55, ARTI_REFERENCIA = 'LOCAL', ARTI_ULTCOMPRA = '2024-02-02', "
        "ARTI_FECACT = '2024-02-02 08:00:00', ARTI_DES = 'cambiado aquí', ARTI_PESO = 9, ARTI_TIENDA = 'N'");
    // 0.00005 rounds at four decimals to 0.0001, shown as 0.000100 below; a NULL ARTI_OBS must
    // reach the target as NULL, not keep the old text.
    origen().ejecutar("update ARTICULO set ARTI_DES = 'Tornillo 1/2', ARTI_OBS = NULL, ARTI_PRECIO = 0.00005");
    int64_t ev = encolar(101, "P-1", "D");  // no delete: copies again
    correrSinError();
    EXPECT_FALSE(pendiente(origen(), ev));
    EXPECT_EQ(volcado(destino(), kArticuloSinDecimales), volcado(origen(), kArticuloSinDecimales));
    EXPECT_EQ(uno(destino(), kArticuloDecimales),
              "0.000100|1.5000|0.0000|0.0000|2.0000|3.0000|4.0000|100.0000|0.0000|5.50|0.2500|0.00|1.00");
    // coalesce tells a NULL from an empty text, which the dump alone would show the same way.
    EXPECT_EQ(uno(destino(), "select coalesce(ARTI_OBS, '<nulo>') from ARTICULO"), "<nulo>");
    // The update left the target's own columns exactly as it had set them.
    EXPECT_EQ(uno(destino(), kArticuloPropias), "55.0000|LOCAL|2024-02-02|2024-02-02 08:00:00");
}

// Child rows of an article, keyed by the article and the row's second column.
struct TablaHija {
    // Event type that copies this table's rows for an article.
    int tipo;
    const char* tabla;
    // The row's second key column after ARTI_COD.
    const char* clave;
    // Value column; the expected texts read it at four decimals.
    const char* dato;
    // Decides whether insertar writes the key bare or in quotes.
    bool claveNumerica;
    // Key 0 is only in the source, key 1 is in both with different data, key 2 is only in the
    // target.
    const char* claves[3];
};

const TablaHija kTablasHijas[] = {
    {124, "UNIDAD_ARTICULO", "UNAR_UNIDAD", "UNAR_FACTOR", false, {"A", "B", "C"}},
    {125, "BARRAS_ARTICULO", "COBA_COD", "COBA_CANT", false, {"7701", "7702", "7703"}},
    {128, "ARTICULOS_PRODUCTO", "ARPR_ITEM", "ARPR_CANT", true, {"1", "2", "3"}},
};

TEST_P(Maestros, FilasHijasSeInsertanOActualizanYElBorradoLasQuitaTodas) {
    // Builds each insert from the table description, so one body serves all three child tables.
    auto insertar = [](db::Conexion& c, const TablaHija& t, const char* articulo, const char* clave, int dato) {
        std::string k = t.claveNumerica ? clave : "'" + std::string(clave) + "'";
        c.ejecutar("insert into " + std::string(t.tabla) + " (ARTI_COD, " + t.clave + ", " + t.dato + ") values ('" +
                   articulo + "', " + k + ", " + std::to_string(dato) + ")");
    };
    // Reads the target only, ordered by the key, for one article.
    auto filas = [&](const TablaHija& t, const char* articulo) {
        return volcado(destino(), "select " + std::string(t.clave) + ", " + t.dato + " from " + t.tabla +
                                      " where ARTI_COD = '" + articulo + "' order by 1");
    };
    std::vector<int64_t> copias;
    // Per table: source P-1 has keys 0 and 1 (data 1 and 2); target P-1 has keys 1 and 2 (20 and
    // 30) and P-2 has key 0. After the copy, key 1 becomes 2, key 0 is added and key 2 stays at
    // 30.
    for (const TablaHija& t : kTablasHijas) {
        insertar(origen(), t, "P-1", t.claves[0], 1);
        insertar(origen(), t, "P-1", t.claves[1], 2);
        insertar(destino(), t, "P-1", t.claves[1], 20);
        insertar(destino(), t, "P-1", t.claves[2], 30);
        insertar(destino(), t, "P-2", t.claves[0], 99);
        copias.push_back(encolar(t.tipo, "P-1"));
    }
    correrSinError();
    for (size_t i = 0; i < std::size(kTablasHijas); ++i) {
        const TablaHija& t = kTablasHijas[i];
        SCOPED_TRACE(t.tabla);
        EXPECT_FALSE(pendiente(origen(), copias[i]));
        const std::string k0 = t.claves[0], k1 = t.claves[1], k2 = t.claves[2];
        EXPECT_EQ(filas(t, "P-1"), (std::vector<std::string>{k0 + "|1.0000", k1 + "|2.0000", k2 + "|30.0000"}));
        // The other article's row is untouched by an event for P-1.
        EXPECT_EQ(filas(t, "P-2").size(), 1u);
    }

    // "D" removes every row of the article, whichever row the event was for.
    std::vector<int64_t> borrados;
    for (const TablaHija& t : kTablasHijas) borrados.push_back(encolar(t.tipo, "P-1", "D"));
    // An article with no rows anywhere: the delete finds nothing and the event is still stamped.
    borrados.push_back(encolar(124, "NO-EXISTE", "D"));
    correrSinError();
    for (int64_t ev : borrados) EXPECT_FALSE(pendiente(origen(), ev));
    for (const TablaHija& t : kTablasHijas) {
        SCOPED_TRACE(t.tabla);
        // Key 2 existed only in the target and is removed too, while P-2's row stays.
        EXPECT_TRUE(filas(t, "P-1").empty());
        EXPECT_EQ(filas(t, "P-2").size(), 1u);
    }
}

// New child rows may wait to be sent together; a later row of the same
// event whose key the target would find equal must still find the earlier
// one and update it, as when every row went at once. The source's key is
// dropped so that it can hold such rows; which of them the target keeps
// depends on the order the source answers them in.
TEST_P(Maestros, FilasHijasDeClaveIgualEnElDestinoSeActualizanAunqueEsperen) {
    struct Caso {
        const char* nombre;
        // The source's rows, inserted with factors 1, 2, 3 in this order.
        std::vector<const char*> unidades;  // the source's rows, factor 1, 2, 3...
        // Per row of the target, in order, the rows it may be ('[unit]|factor').
        std::vector<std::vector<std::string>> esperadas;
    };
    // With trailing blanks the target finds "UND" and "UND  " equal, so one row holds either
    // source row; upper and lower case stay apart, giving two rows.
    const Caso casos[] = {
        {"la misma clave", {"UND", "CAJ", "UND"}, {{"[CAJ]|2.0000"}, {"[UND]|1.0000", "[UND]|3.0000"}}},
        {"blancos al final", {"UND", "CAJ", "UND  "}, {{"[CAJ]|2.0000"}, {"[UND]|1.0000", "[UND  ]|3.0000"}}},
        {"mayúsculas y minúsculas son distintas", {"UND", "und"}, {{"[UND]|1.0000"}, {"[und]|2.0000"}}},
    };
    // Without its primary key the source can hold rows the target would treat as one.
    origen().ejecutar("ALTER TABLE UNIDAD_ARTICULO DROP CONSTRAINT PK_UNIDAD_ARTICULO");
    origen().cerrar();  // a table changed under kept statements
    // The brackets show trailing blanks in the unit text; the expected lists follow this ordering.
    const std::string enDestino =
        "select '[' || UNAR_UNIDAD || ']', UNAR_FACTOR from UNIDAD_ARTICULO where ARTI_COD = 'P-1' order by 1";
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Both sides are emptied for every case, so one case's rows cannot satisfy the next.
        origen().ejecutar("delete from UNIDAD_ARTICULO");
        destino().ejecutar("delete from UNIDAD_ARTICULO");
        for (size_t i = 0; i < c.unidades.size(); ++i)
            origen().ejecutar("insert into UNIDAD_ARTICULO (ARTI_COD, UNAR_UNIDAD, UNAR_FACTOR) values ('P-1', '" +
                              std::string(c.unidades[i]) + "', " + std::to_string(i + 1) + ")");
        // One event carries all the article's unit rows, however the run groups them.
        int64_t ev = encolar(124, "P-1");
        correrSinError();
        EXPECT_FALSE(pendiente(origen(), ev)) << errorDeEvento(origen(), ev);
        const std::vector<std::string> filas = volcado(destino(), enDestino);
        // Checked first so that indexing esperadas below stays in range.
        ASSERT_EQ(filas.size(), c.esperadas.size()) << ::testing::PrintToString(filas);
        // Each target row must be one of the forms allowed for its place, since which source row
        // wins depends on the source's order.
        for (size_t i = 0; i < filas.size(); ++i)
            EXPECT_NE(std::find(c.esperadas[i].begin(), c.esperadas[i].end(), filas[i]), c.esperadas[i].end())
                << filas[i];
    }
}

TEST_P(Maestros, PrecioPorListaDelEventoYSuBorrado) {
    // PRAR_MARGEN and PRAR_FECACT are left out: the first is not compared, the second is checked
    // on its own.
    const std::string precio = "select LIPR_COD, PRAR_FIJO, PRAR_DTO1, PRAR_REDON from PRECIOS_ARTICULO where "
                               "ARTI_COD = 'P-1' order by LIPR_COD";
    // List 1 holds a NULL discount and a date; the expected row shows the discount as 0.00 and the
    // date replaced by the target's default.
    origen().ejecutar(
        "insert into PRECIOS_ARTICULO (LIPR_COD, ARTI_COD, PRAR_FIJO, PRAR_MARGEN, PRAR_DTO1, PRAR_REDON, PRAR_FECACT) "
        "values (1, 'P-1', 1500.1234, 30, NULL, 100, '2020-01-01 00:00:00')");
    // List 2 exists in the source but the first event names only list 1 in its iddoc.
    origen().ejecutar("insert into PRECIOS_ARTICULO (LIPR_COD, ARTI_COD, PRAR_FIJO) values (2, 'P-1', 1400)");
    encolar(126, "P-1", "C", Valor::entero(1));
    correrSinError();
    EXPECT_EQ(volcado(destino(), precio), (std::vector<std::string>{"1|1500.1234|0.00|100"}));
    const std::string fecha = "select PRAR_FECACT from PRECIOS_ARTICULO where LIPR_COD = 1";
    EXPECT_NE(uno(destino(), fecha), "") << "a column not sent takes its default";
    EXPECT_NE(uno(destino(), fecha), "2020-01-01 00:00:00");

    // The target's own date must survive the next copy of list 1.
    destino().ejecutar("update PRECIOS_ARTICULO set PRAR_FECACT = '2021-05-05 00:00:00'");
    origen().ejecutar("update PRECIOS_ARTICULO set PRAR_FIJO = 1600 where LIPR_COD = 1");
    encolar(126, "P-1", "C", Valor::entero(1));
    encolar(126, "P-1", "C", Valor::entero(2));
    correrSinError();
    // List 2's NULL PRAR_REDON stays empty while its discount shows 0.00.
    EXPECT_EQ(volcado(destino(), precio), (std::vector<std::string>{"1|1600.0000|0.00|100", "2|1400.0000|0.00|"}));
    EXPECT_EQ(uno(destino(), fecha), "2021-05-05 00:00:00");

    // A delete by list code removes that list's row only; list 2 remains.
    int64_t ev = encolar(126, "P-1", "D", Valor::entero(1));
    correrSinError();
    EXPECT_FALSE(pendiente(origen(), ev));
    EXPECT_EQ(volcado(destino(), precio), (std::vector<std::string>{"2|1400.0000|0.00|"}));
}

TEST_P(Maestros, ContabilizacionDelArticuloLlegaConTodasSusFilas) {
    // Template whose '%' de() replaces with an article code.
    const std::string filas = "select COAR_INVENTARIO, COAR_IVA from CONTABIL_ARTICULO where ARTI_COD = '%' order by 1";
    auto de = [&](const std::string& articulo) {
        std::string q = filas;
        q.replace(q.find('%'), 1, articulo);
        return q;
    };
    origen().ejecutar("insert into CONTABIL_ARTICULO (ARTI_COD, COAR_INVENTARIO, COAR_IVA) values ('P-1', '143505', '2408')");
    origen().ejecutar("insert into CONTABIL_ARTICULO (ARTI_COD, COAR_INVENTARIO, COAR_IVA) values ('P-1', '143510', '2409')");
    destino().ejecutar("insert into CONTABIL_ARTICULO (ARTI_COD, COAR_INVENTARIO) values ('P-2', 'OTRO')");
    destino().ejecutar("insert into CONTABIL_ARTICULO (ARTI_COD, COAR_INVENTARIO) values ('P-3', 'SIN ORIGEN')");
    // The source's rows, read once; every round must end with exactly these for P-1.
    const std::vector<std::string> esperadas = volcado(origen(), de("P-1"));
    // With 0, 1 or 3 old rows in the target, the result is always the source's rows alone: none of
    // the 'VIEJA' rows are kept.
    for (int enDestino : {0, 1, 3}) {
        SCOPED_TRACE(std::to_string(enDestino) + " filas en el destino");
        // Reset before each round so earlier copies do not count.
        destino().ejecutar("delete from CONTABIL_ARTICULO where ARTI_COD = 'P-1'");
        for (int i = 0; i < enDestino; ++i)
            destino().ejecutar("insert into CONTABIL_ARTICULO (ARTI_COD, COAR_INVENTARIO) values ('P-1', 'VIEJA" +
                               std::to_string(i) + "')");
        int64_t ev = encolar(127, "P-1");
        encolar(127, "P-3");  // the source has no row: the target's stay
        correrSinError();
        EXPECT_FALSE(pendiente(origen(), ev));
        EXPECT_EQ(volcado(destino(), de("P-1")), esperadas);
        // An empty second column: COAR_IVA was never set for these rows.
        EXPECT_EQ(volcado(destino(), de("P-2")), (std::vector<std::string>{"OTRO|"}));
        EXPECT_EQ(volcado(destino(), de("P-3")), (std::vector<std::string>{"SIN ORIGEN|"}));
    }
}

// --- A refused row fails the whole event ------------------------------------

// The refused row is the middle one of three: a run that let the last row
// decide would stamp the event.

TEST_P(Maestros, FilaRechazadaDejaElEventoPendienteYElDestinoComoEstaba) {
    struct Caso {
        const char* nombre;
        int tipo;
        const char* codigo;
        int64_t iddoc;
        // A CHECK added only on the target, so the source holds a row the target rejects.
        const char* restriccion;  // on the target, named in the message
        std::vector<const char*> origen, destino;
        // Read before and after the run to show the target was left as it was.
        const char* consulta;  // what must stay as it was in the target
    };
    // In each case the middle row breaks the check: factor 0, COAR_IVA 'MALA' and a percentage of
    // 150. The interface case is keyed by iddoc 5 with an empty code; the article cases use iddoc
    // 0.
    const Caso casos[] = {
        {"unidades", 124, "P-1", 0, "ALTER TABLE UNIDAD_ARTICULO ADD CONSTRAINT CK_PRUEBA_UNIDAD CHECK (UNAR_FACTOR > 0)",
         {"insert into UNIDAD_ARTICULO (ARTI_COD, UNAR_UNIDAD, UNAR_FACTOR) values ('P-1', 'A', 1)",
          "insert into UNIDAD_ARTICULO (ARTI_COD, UNAR_UNIDAD, UNAR_FACTOR) values ('P-1', 'B', 0)",
          "insert into UNIDAD_ARTICULO (ARTI_COD, UNAR_UNIDAD, UNAR_FACTOR) values ('P-1', 'C', 10)"},
         {"insert into UNIDAD_ARTICULO (ARTI_COD, UNAR_UNIDAD, UNAR_FACTOR) values ('P-1', 'Z', 5)"},
         "select * from UNIDAD_ARTICULO order by UNAR_UNIDAD"},
        {"contabilización", 127, "P-1", 0,
         "ALTER TABLE CONTABIL_ARTICULO ADD CONSTRAINT CK_PRUEBA_CONTABIL CHECK (COAR_IVA <> 'MALA')",
         {"insert into CONTABIL_ARTICULO (ARTI_COD, COAR_INVENTARIO) values ('P-1', '143505')",
          "insert into CONTABIL_ARTICULO (ARTI_COD, COAR_INVENTARIO, COAR_IVA) values ('P-1', '143510', 'MALA')",
          "insert into CONTABIL_ARTICULO (ARTI_COD, COAR_INVENTARIO) values ('P-1', '143515')"},
         {"insert into CONTABIL_ARTICULO (ARTI_COD, COAR_INVENTARIO) values ('P-1', 'VIEJA')"},
         "select * from CONTABIL_ARTICULO order by COAR_INVENTARIO"},
        {"interfaz de caja", 112, "", 5,
         "ALTER TABLE INTERFAZ_CAJA_CTAS ADD CONSTRAINT CK_PRUEBA_INTERFAZ CHECK (INJC_PORC <= 100)",
         {"insert into INTERFAZ_CAJA (INCJ_ID, INCJ_NOMBRE) values (5, 'Caja nueva')",
          "insert into INTERFAZ_CAJA_CTAS (INCJ_ID, INJC_ITEM, INJC_PORC) values (5, 1, 50)",
          "insert into INTERFAZ_CAJA_CTAS (INCJ_ID, INJC_ITEM, INJC_PORC) values (5, 2, 150)",
          "insert into INTERFAZ_CAJA_CTAS (INCJ_ID, INJC_ITEM, INJC_PORC) values (5, 3, 20)"},
         {"insert into INTERFAZ_CAJA (INCJ_ID, INCJ_NOMBRE) values (5, 'Caja vieja')",
          "insert into INTERFAZ_CAJA_CTAS (INCJ_ID, INJC_ITEM, INJC_PORC) values (5, 1, 10)"},
         "select c.INCJ_NOMBRE, l.INJC_ITEM, l.INJC_PORC from INTERFAZ_CAJA c left join INTERFAZ_CAJA_CTAS l on "
         "l.INCJ_ID = c.INCJ_ID order by 2"},
    };
    std::vector<int64_t> eventos;
    std::vector<std::vector<std::string>> antes;
    // The constraint goes in before any data, and the target is dumped before the event is queued.
    for (const Caso& c : casos) {
        destino().ejecutar(c.restriccion);
        for (const char* s : c.origen) origen().ejecutar(s);
        for (const char* s : c.destino) destino().ejecutar(s);
        antes.push_back(volcado(destino(), c.consulta));
        eventos.push_back(encolar(c.tipo, c.codigo, "C", Valor::entero(c.iddoc)));
    }
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    // One failure per case: each event fails on its own and the run does not stop.
    EXPECT_EQ(r.fallidos, static_cast<int>(std::size(casos)));
    for (size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].nombre);
        EXPECT_TRUE(pendiente(origen(), eventos[i]));
        // Cuts the constraint's name out of its DDL, from "CK_PRUEBA" to the next blank, e.g.
        // CK_PRUEBA_UNIDAD; the event's message must contain it.
        std::string restriccion = casos[i].restriccion;
        restriccion = restriccion.substr(restriccion.find("CK_PRUEBA"));
        restriccion = restriccion.substr(0, restriccion.find(' '));
        EXPECT_NE(errorDeEvento(origen(), eventos[i]).find(restriccion), std::string::npos)
            << errorDeEvento(origen(), eventos[i]);
        // Equal to the snapshot: neither the rows before nor the rows after the refused one
        // stayed, and the target's own rows were not removed.
        EXPECT_EQ(volcado(destino(), casos[i].consulta), antes[i]);
    }
}

// --- Classifications and parties ---------------------------------------------

TEST_P(Maestros, CodigosCompuestosSeParten) {
    origen().ejecutar("insert into FAMILIA_INVENTARIO (FAIN_COD, FAIN_NOMBRE) values ('01', 'Ferretería')");
    // Rows a wrong split would reach.
    origen().ejecutar("insert into GRUPO_INVENTARIO (FAIN_COD, GRIN_COD, GRIN_NOMBRE) values ('01', '', 'Grupo vacío')");
    origen().ejecutar("insert into GRUPO_INVENTARIO (FAIN_COD, GRIN_COD, GRIN_NOMBRE) values ('01', 'A', 'Grupo A')");
    origen().ejecutar(
        "insert into SUBGRUPO_INVENTARIO (FAIN_COD, GRIN_COD, SGIN_COD, SGIN_NOMBRE) values ('01', '02', '', 'Vacío')");
    // A target-only group under the empty code; the type-202 events on "01" must leave it and its
    // name alone.
    destino().ejecutar("insert into GRUPO_INVENTARIO (FAIN_COD, GRIN_COD, GRIN_NOMBRE) values ('01', '', 'Del destino')");
    // Rows the right split reaches.
    origen().ejecutar("insert into GRUPO_INVENTARIO (FAIN_COD, GRIN_COD, GRIN_NOMBRE) values ('01', 'A|B', 'Grupo AB')");
    origen().ejecutar(
        "insert into SUBGRUPO_INVENTARIO (FAIN_COD, GRIN_COD, SGIN_COD, SGIN_NOMBRE) values ('01', '02', '03', 'Sub')");
    origen().ejecutar("insert into SUBMARCA (MARC_COD, SUBM_COD, SUBM_NOMBRE) values ('', 'X', 'Sin marca X')");

    struct Caso {
        int tipo;
        const char* codigo;
        const char* oper;
    };
    // Codes are split at '|' into the key columns: "01|A|B" reaches GRIN_COD 'A|B' for type 202,
    // "01|02" is too short for a subgroup and reaches nothing, and "|X" gives an empty brand with
    // subbrand X.
    const Caso casos[] = {
        {201, "01", "C"},  {202, "01", "C"},       {202, "01", "D"},       {202, "01|A|B", "C"},
        {203, "01|02", "C"}, {203, "01|02", "D"}, {203, "01|02|03", "C"}, {205, "|X", "C"},
    };
    std::vector<int64_t> eventos;
    for (const Caso& c : casos) eventos.push_back(encolar(c.tipo, c.codigo, c.oper));
    correrSinError();
    for (size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(std::to_string(casos[i].tipo) + " " + casos[i].codigo + " " + casos[i].oper);
        // Every event is stamped, including those whose code reaches no row.
        EXPECT_FALSE(pendiente(origen(), eventos[i]));
    }
    // The empty third field is a column the source row never set.
    EXPECT_EQ(volcado(destino(), "select * from FAMILIA_INVENTARIO"), (std::vector<std::string>{"01|Ferretería|"}));
    EXPECT_EQ(volcado(destino(), "select * from GRUPO_INVENTARIO order by GRIN_COD"),
              (std::vector<std::string>{"01||Del destino|", "01|A|B|Grupo AB|0.00"}))
        << "a NULL decimal arrives as 0 by the positional copy";
    // Only the three-part code reached a subgroup; the one with an empty SGIN_COD stayed in the
    // source.
    EXPECT_EQ(volcado(destino(), "select * from SUBGRUPO_INVENTARIO"), (std::vector<std::string>{"01|02|03|Sub"}));
    EXPECT_EQ(volcado(destino(), "select * from SUBMARCA"), (std::vector<std::string>{"|X|Sin marca X"}));
}

TEST_P(Maestros, BorradoDeClasificaciones) {
    struct Caso {
        int tipo;
        const char* codigo;
        const char* claves;  // the keys left in the target
        // Rows of that table expected in the target after all the deletes.
        std::vector<std::string> quedan;
    };
    // Each delete removes one key and leaves its sibling, e.g. group G1 goes and G2 stays; family
    // '09' is not in the target, so nothing is removed and the event is still stamped.
    const Caso casos[] = {
        {201, "01", "select FAIN_COD from FAMILIA_INVENTARIO", {"02"}},  // by lookup
        {201, "09", "select FAIN_COD from FAMILIA_INVENTARIO", {"02"}},  // one the target lacks: nothing, stamped
        {202, "01|G1", "select FAIN_COD, GRIN_COD from GRUPO_INVENTARIO", {"01|G2"}},
        {203, "01|G1|S1", "select FAIN_COD, GRIN_COD, SGIN_COD from SUBGRUPO_INVENTARIO", {"01|G1|S2"}},
        {204, "M1", "select MARC_COD from MARCAS", {"M2"}},
        {205, "M1|S1", "select MARC_COD, SUBM_COD from SUBMARCA", {"M1|S2"}},
    };
    // These rows exist only in the target, so each delete is carried out there alone.
    for (const char* s : {
             "insert into FAMILIA_INVENTARIO (FAIN_COD) values ('01')",
             "insert into FAMILIA_INVENTARIO (FAIN_COD) values ('02')",
             "insert into GRUPO_INVENTARIO (FAIN_COD, GRIN_COD) values ('01', 'G1')",
             "insert into GRUPO_INVENTARIO (FAIN_COD, GRIN_COD) values ('01', 'G2')",
             "insert into SUBGRUPO_INVENTARIO (FAIN_COD, GRIN_COD, SGIN_COD) values ('01', 'G1', 'S1')",
             "insert into SUBGRUPO_INVENTARIO (FAIN_COD, GRIN_COD, SGIN_COD) values ('01', 'G1', 'S2')",
             "insert into MARCAS (MARC_COD) values ('M1')",
             "insert into MARCAS (MARC_COD) values ('M2')",
             "insert into SUBMARCA (MARC_COD, SUBM_COD) values ('M1', 'S1')",
             "insert into SUBMARCA (MARC_COD, SUBM_COD) values ('M1', 'S2')",
         })
        destino().ejecutar(s);
    // The source still has them: a delete does not look there.
    origen().ejecutar("insert into FAMILIA_INVENTARIO (FAIN_COD) values ('01')");
    std::vector<int64_t> eventos;
    for (const Caso& c : casos) eventos.push_back(encolar(c.tipo, c.codigo, "D"));
    correrSinError();
    for (size_t i = 0; i < std::size(casos); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(std::to_string(c.tipo) + " " + c.codigo);
        EXPECT_FALSE(pendiente(origen(), eventos[i]));
        EXPECT_EQ(volcado(destino(), c.claves), c.quedan);
    }
}

// "D" and "A" copy parties like "C"; the seller's code is queued padded as " 8 " and must still
// find seller 8.
TEST_P(Maestros, TercerosSeCopianYUnBorradoLosVuelveACopiar) {
    for (const char* s : {
             "insert into TERCEROS (TERC_NIT, TERC_DV, TERC_NOMBRE, TERC_NACIMIENTO, TERC_FECREG) values ('900123456', "
             "'7', 'Ferretería O''Brien', '1980-02-29', '2024-01-01 09:30:00')",
             "insert into CLIENTES (TERC_NIT, CLIE_CUPO, CLIE_PLAZO, LIPR_COD, CLIE_DTO) values ('900123456', 1000000, "
             "30, 2, 2.5)",
             "insert into PROVEEDORES (TERC_NIT, PROV_CUPO, PROV_CONTACTO) values ('900123456', 500, 'Ana')",
             "insert into COBRADORES (COBR_COD, COBR_NOMBRE, COBR_COMISION) values (7, 'Luis', 1.25)",
             "insert into VENDEDORES (VEND_COD, VEND_NOMBRE, VEND_COMISION, VEND_META) values (8, 'Marta', 3, 2000000)",
         })
        origen().ejecutar(s);
    // An older copy with an email the source lacks; the whole-row comparison proves it is
    // replaced.
    destino().ejecutar("insert into TERCEROS (TERC_NIT, TERC_NOMBRE, TERC_EMAIL) values ('900123456', 'Viejo', 'x@y')");
    struct Caso {
        int tipo;
        const char* codigo;
        const char* oper;
        const char* tabla;
    };
    const Caso casos[] = {
        {102, "900123456", "D", "TERCEROS"},  {103, "900123456", "C", "CLIENTES"},
        {104, "900123456", "A", "PROVEEDORES"}, {105, "7", "D", "COBRADORES"},
        {106, " 8 ", "C", "VENDEDORES"},
    };
    std::vector<int64_t> eventos;
    for (const Caso& c : casos) eventos.push_back(encolar(c.tipo, c.codigo, c.oper));
    correrSinError();
    for (size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].tabla);
        EXPECT_FALSE(pendiente(origen(), eventos[i]));
        const std::string todo = std::string("select * from ") + casos[i].tabla;
        EXPECT_EQ(volcado(destino(), todo), volcado(origen(), todo));
    }

    // Gone from the source: a delete leaves the target's party in place.
    origen().ejecutar("delete from TERCEROS");
    int64_t ev = encolar(102, "900123456", "D");
    correrSinError();
    EXPECT_FALSE(pendiente(origen(), ev));
    // The target keeps the copy made earlier; the doubled quote in the insert became one quote in
    // the name.
    EXPECT_EQ(uno(destino(), "select TERC_NOMBRE from TERCEROS"), "Ferretería O'Brien");
}

// --- Interface definitions ----------------------------------------------------

struct Interfaz {
    // Event type that copies this interface definition.
    int tipo;
    const char* tabla;
    // Key column of the definition, shared by its line table; its first four letters also prefix
    // the name column.
    const char* id;
    const char* lineas;
    // Item column of the line table; it differs between tables, e.g. INJC_ITEM for the cash one.
    const char* item;
};

// Seven definitions, types 111 to 117, each a header table with a table of account lines.
const Interfaz kInterfaces[] = {
    {111, "INTERFAZ_BANCOS", "INBA_ID", "INTERFAZ_BANCOS_CTAS", "INBC_ITEM"},
    {112, "INTERFAZ_CAJA", "INCJ_ID", "INTERFAZ_CAJA_CTAS", "INJC_ITEM"},
    {113, "INTERFAZ_CARTERA", "INCA_ID", "INTERFAZ_CARTERA_CTAS", "INCD_ITEM"},
    {114, "INTERFAZ_COMPRAS", "INCO_ID", "INTERFAZ_COMPRAS_CTAS", "INCC_ITEM"},
    {115, "INTERFAZ_CXPAGAR", "INCP_ID", "INTERFAZ_CXPAGAR_CTAS", "INPC_ITEM"},
    {116, "INTERFAZ_INVENTARIO", "ININ_ID", "INTERFAZ_INVENTARIO_CTAS", "INIC_ITEM"},
    {117, "INTERFAZ_VENTAS", "INVE_ID", "INTERFAZ_VENTAS_CTAS", "INVC_ITEM"},
};

// Reuses the Maestros fixture and is instantiated over the same phases; its helpers build
// statements from an Interfaz entry.
class Interfaces : public Maestros {
protected:
    // Column prefixes follow the id and item columns: INBA_ID -> INBA_NOMBRE.
    static std::string prefijo(const char* columna) { return std::string(columna).substr(0, 4); }
    void definicion(db::Conexion& c, const Interfaz& t, int id, const std::string& nombre) {
        c.ejecutar("insert into " + std::string(t.tabla) + " (" + t.id + ", " + prefijo(t.id) + "_NOMBRE) values (" +
                   std::to_string(id) + ", '" + nombre + "')");
    }
    // One account line of definition `id` at position `item`.
    void linea(db::Conexion& c, const Interfaz& t, int id, int item, const std::string& cuenta) {
        c.ejecutar("insert into " + std::string(t.lineas) + " (" + t.id + ", " + t.item + ", CUEN_COD) values (" +
                   std::to_string(id) + ", " + std::to_string(item) + ", '" + cuenta + "')");
    }
    std::vector<std::string> lineas(const Interfaz& t, int id) {
        return volcado(destino(), "select " + std::string(t.item) + ", CUEN_COD from " + t.lineas + " where " + t.id +
                                      " = " + std::to_string(id) + " order by 1");
    }
    // Through uno, so a definition missing from the target reads as kSinFila.
    std::string nombre(const Interfaz& t, int id) {
        return uno(destino(), "select " + prefijo(t.id) + "_NOMBRE from " + t.tabla + " where " + t.id + " = " +
                                  std::to_string(id));
    }
};

TEST_P(Interfaces, DefinicionNuevaLlegaConSusLineas) {
    std::vector<int64_t> eventos;
    for (const Interfaz& t : kInterfaces) {
        definicion(origen(), t, 5, "Definición " + std::to_string(t.tipo));
        // Accounts 11051, 11052 and 11053, which the lines check expects in item order.
        for (int item = 1; item <= 3; ++item) linea(origen(), t, 5, item, "1105" + std::to_string(item));
        // The definition travels by its id in the event's iddoc; the code stays empty.
        eventos.push_back(encolar(t.tipo, "", "C", Valor::entero(5)));
    }
    correrSinError();
    for (size_t i = 0; i < std::size(kInterfaces); ++i) {
        const Interfaz& t = kInterfaces[i];
        SCOPED_TRACE(t.tabla);
        EXPECT_FALSE(pendiente(origen(), eventos[i]));
        EXPECT_EQ(nombre(t, 5), "Definición " + std::to_string(t.tipo));
        EXPECT_EQ(lineas(t, 5), (std::vector<std::string>{"1|11051", "2|11052", "3|11053"}));
    }
}

TEST_P(Interfaces, LineasSoloDelDestinoSeConservanYUnaDefinicionSinLineasLlegaSola) {
    const Interfaz& caja = kInterfaces[1];  // its item column is INJC_ITEM
    definicion(origen(), caja, 6, "Caja");
    linea(origen(), caja, 6, 1, "110505");
    linea(origen(), caja, 6, 2, "110510");
    definicion(destino(), caja, 6, "Caja vieja");
    linea(destino(), caja, 6, 2, "999999");
    linea(destino(), caja, 6, 3, "130505");
    const Interfaz& cartera = kInterfaces[2];
    definicion(origen(), cartera, 7, "Cartera");
    int64_t evCaja = encolar(caja.tipo, "", "D", Valor::entero(6));  // never deletes: copies again
    int64_t evCartera = encolar(cartera.tipo, "", "C", Valor::entero(7));
    // Definition 8 exists in neither company: stamped, nothing created.
    int64_t evAusente = encolar(cartera.tipo, "", "C", Valor::entero(8));
    correrSinError();
    for (int64_t ev : {evCaja, evCartera, evAusente}) EXPECT_FALSE(pendiente(origen(), ev));
    EXPECT_EQ(nombre(caja, 6), "Caja");
    EXPECT_EQ(lineas(caja, 6), (std::vector<std::string>{"1|110505", "2|110510", "3|130505"}));
    EXPECT_EQ(nombre(cartera, 7), "Cartera");
    // A definition without lines arrives alone, with no lines added.
    EXPECT_TRUE(lineas(cartera, 7).empty());
    EXPECT_EQ(nombre(cartera, 8), kSinFila);
}

// --- Customer points -----------------------------------------------------------

TEST_P(Maestros, PuntosLleganConElIdDelDocumentoEnElDestino) {
    auto movimiento = [](db::Conexion& c, int id, int idDocumento, const char* numero) {
        // Links a document id in one company to its type 31, prefix FV and number, which is how
        // points are matched between companies.
        c.ejecutar("insert into MOVIMIENTO_CLIENTES (MVCL_ID, TERC_NIT, MVCL_TIPOREF, MVCL_IDREF, MVCL_PREFREF, "
                   "MVCL_NUMREF) values (" + std::to_string(id) + ", '900123456', 31, " + std::to_string(idDocumento) +
                   ", 'FV', '" + numero + "')");
    };
    auto puntos = [](db::Conexion& c, int id, int idDocumento, const char* cantidad) {
        // Points of a customer for document `idDocumento` of type 31, keyed by PTCL_ID.
        c.ejecutar("insert into PUNTOS_CLIENTE (PTCL_ID, TERC_NIT, PTCL_TIPODOC, PTCL_IDDOC, PTCL_FECHA, PTCL_BASE, "
                   "PTCL_PUNTOS) values (" + std::to_string(id) + ", '900123456', 31, " + std::to_string(idDocumento) +
                   ", '2024-06-01', 150000, " + cantidad + ")");
    };
    const std::string fila = "select PTCL_ID, TERC_NIT, PTCL_TIPODOC, PTCL_IDDOC, PTCL_FECHA, PTCL_BASE, PTCL_PUNTOS "
                             "from PUNTOS_CLIENTE order by PTCL_ID";
    movimiento(origen(), 1, 120, "100");
    movimiento(origen(), 2, 121, "101");
    puntos(origen(), 7, 120, "15");
    puntos(origen(), 8, 120, "99");   // another row for the same document
    puntos(origen(), 10, 121, "3");
    puntos(origen(), 11, 999, "1");   // a document without a customer movement

    // The document has not arrived: the event waits, naming it.
    int64_t ev7 = encolar(235, "", "C", Valor::entero(7));
    // Point 11 names document 999, which has no customer movement in the source.
    int64_t evSinMovimiento = encolar(235, "", "C", Valor::entero(11));
    // No point 77 in the source: stamped and nothing written.
    int64_t evAusente = encolar(235, "", "C", Valor::entero(77));
    correrSinError();
    EXPECT_TRUE(pendiente(origen(), ev7));
    EXPECT_EQ(errorDeEvento(origen(), ev7), "Documento no replicado aún: tipo 31 FV 100");
    // No customer movement in the source: there will never be one to
    // translate, so the event is stamped and the error log names it.
    EXPECT_FALSE(pendiente(origen(), evSinMovimiento));
    EXPECT_TRUE(errorDeEvento(origen(), evSinMovimiento).empty());
    // Exactly one line in the error log, the one for the point without a movement.
    const auto errores = lineasArchivo(engine::kArchivoErrores);
    ASSERT_EQ(errores.size(), 1u);
    EXPECT_NE(errores[0].find("Evento " + std::to_string(evSinMovimiento) + " "), std::string::npos) << errores[0];
    EXPECT_NE(errores[0].find("sin movimiento de cliente en el origen, tipo 31 id 999"), std::string::npos)
        << errores[0];
    EXPECT_FALSE(pendiente(origen(), evAusente));
    EXPECT_TRUE(volcado(destino(), fila).empty());

    // Once it has arrived (under another id), a later run carries the points.
    movimiento(destino(), 50, 455, "100");
    movimiento(destino(), 51, 456, "101");
    int64_t ev8 = encolar(235, "", "C", Valor::entero(8));
    int64_t ev10 = encolar(235, "", "D", Valor::entero(10));  // the operation is not looked at
    correrSinError();
    // Event 7 waited and is carried by this later run without being queued again.
    for (int64_t ev : {ev7, ev8, ev10}) EXPECT_FALSE(pendiente(origen(), ev));
    EXPECT_EQ(volcado(destino(), fila),
              (std::vector<std::string>{"7|900123456|31|455|2024-06-01|150000.00|15.0000",
                                        "10|900123456|31|456|2024-06-01|150000.00|3.0000"}))
        << "row 8 is for a document the target already has points for";
}

INSTANTIATE_TEST_SUITE_P(Fases, Maestros, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);
INSTANTIATE_TEST_SUITE_P(Fases, Interfaces, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);

// --- Keys, statements and the demo --------------------------------------------

TEST_F(Replicacion, ClaveNumericaQueNoEsNumeroFallaNombrandoElValor) {
    struct Caso {
        int tipo;
        const char* codigo;
        // The document id the event carries; null in every case here.
        Valor iddoc;
        const char* valor;  // as the message quotes it
    };
    // Types 105 and 106 read their key from the code; types 142, 126, 111 and 235 from the null
    // iddoc, which the message quotes as ''.
    const Caso casos[] = {
        {105, "abc", Valor::nulo(), "'abc'"},
        {106, "8 or 1=1", Valor::nulo(), "'8 or 1=1'"},
        {142, "", Valor::nulo(), "''"},
        {126, "P-1", Valor::nulo(), "''"},
        {111, "", Valor::nulo(), "''"},
        {235, "", Valor::nulo(), "''"},
    };
    // A collector 7 exists in the source, so a key misread as 7 would copy it; the target must
    // still have no collectors at the end.
    cia("001").ejecutar("insert into COBRADORES (COBR_COD) values (7)");
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.tipo);
        // The queue is emptied each round so the run sees only this case's event and exactly one
        // failure.
        cia("001").ejecutar("delete from REPLICA_EVENTOS");
        int64_t ev = esquema::encolarEvento(cia("001"), {"002", c.tipo, c.iddoc, "FV", "", c.codigo, "C", "", 1});
        auto r = correr();
        EXPECT_FALSE(r.terminoConError) << "el evento falla solo; la corrida sigue";
        EXPECT_EQ(r.fallidos, 1);
        EXPECT_TRUE(pendiente(cia("001"), ev));
        const std::string mensaje = errorDeEvento(cia("001"), ev);
        EXPECT_NE(mensaje.find(std::string(c.valor) + " no es un número entero"), std::string::npos) << mensaje;
    }
    EXPECT_EQ(volcado(cia("002"), "select * from COBRADORES").size(), 0u);
}

// Every statement text of the master-data handlers, with a marker for each
// key value, runs against a company database built from the schema; so do
// the named column lists, read through the target statement.
TEST_F(Replicacion, SentenciasDeLosManejadoresDeMaestrosSePreparan) {
    db::Conexion& c = cia("001");
    // Every marker gets a default-constructed Valor; the first six letters, upper-cased, decide
    // between query and execute; an exception becomes a failure so the other statements are still
    // tried.
    auto probar = [&](int tipo, const std::string& sql, size_t marcas) {
        SCOPED_TRACE(std::to_string(tipo) + ": " + sql);
        db::AmbitoTransaccion ambito(c);
        std::string inicio = sql.substr(0, 6);
        std::transform(inicio.begin(), inicio.end(), inicio.begin(), ::toupper);
        try {
            if (inicio == "SELECT")
                c.consultar(sql, std::vector<Valor>(marcas));
            else
                c.ejecutar(sql, std::vector<Valor>(marcas));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        // Undone after the catch too, so nothing a statement did reaches the next one.
        ambito.deshacer();
    };
    int maestros = 0;
    // Scans every slot of the catalogue; the dynamic_cast keeps only master-data handlers.
    for (int tipo = 0; tipo < engine::Catalogo::kTamanio; ++tipo) {
        const auto* m = dynamic_cast<const engine::ManejadorMaestro*>(handlers::catalogoCompleto().buscar(tipo));
        if (!m) continue;
        ++maestros;
        // Up to four statements per step; empty ones are skipped.
        for (const engine::ParametrosMaestro& p : m->pasos()) {
            for (const engine::SentenciaMaestro* s : {&p.origen, &p.destino, &p.sentenciaBorrado, &p.reemplazo}) {
                if (s->empty()) continue;
                std::string sql;
                // A stored statement is a list of parts, each followed by one marker, so the
                // marker count equals the part count: two parts give two '?'.
                for (const engine::ParteSentencia& parte : *s) sql += parte.texto + "?";
                probar(tipo, sql, s->size());
                // Only the target statement of a step with named columns gets a second try.
                if (s != &p.destino || p.columnas.empty()) continue;
                std::string lista;
                for (const engine::ColumnaNombrada& col : p.columnas) lista += (lista.empty() ? "" : ", ") + col.nombre;
                // The first '*' is replaced by the named list, e.g. "ARTI_COD, ARTI_DES", so each
                // named column must exist in the table.
                probar(tipo, sql.replace(sql.find('*'), 1, lista), s->size());
            }
        }
    }
    // The number of master handlers in the catalogue; adding or removing one changes it.
    EXPECT_EQ(maestros, 26);
}

TEST_F(Replicacion, DemoLlevaUnArticuloConUnidadesYPreciosYUnCliente) {
    // Loads the demo documents into both companies and runs once before checking what arrived.
    esquema::cargarDemo(cia("001"), cia("002"));
    correr();
    EXPECT_EQ(volcado(cia("002"), "select ARTI_COD, ARTI_DES from ARTICULO"),
              volcado(cia("001"), "select ARTI_COD, ARTI_DES from ARTICULO"));
    EXPECT_FALSE(volcado(cia("002"), "select * from ARTICULO").empty());
    for (const char* t : {"UNIDAD_ARTICULO", "PRECIOS_ARTICULO"}) {
        SCOPED_TRACE(t);
        const std::string todo = std::string("select * from ") + t + " order by 1, 2";
        EXPECT_FALSE(volcado(cia("001"), todo).empty());
        // Units and prices are compared by row count only; parties and customers must match whole.
        EXPECT_EQ(volcado(cia("002"), todo).size(), volcado(cia("001"), todo).size());
    }
    for (const char* t : {"TERCEROS", "CLIENTES"}) {
        SCOPED_TRACE(t);
        const std::string todo = std::string("select * from ") + t;
        EXPECT_FALSE(volcado(cia("002"), todo).empty());
        EXPECT_EQ(volcado(cia("001"), todo), volcado(cia("002"), todo));
    }
}

}  // namespace
