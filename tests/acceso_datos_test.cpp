// The data access layer against real databases: values between two
// databases, row applies, errors of the client, transaction scopes.
#include <gtest/gtest.h>

#include <ibase.h>

#include <functional>

#include "apoyo/bases_prueba.h"
#include "db/conjunto_filas.h"
#include "db/copia_posicional.h"
#include "db/errores.h"
#include "db/guion.h"
#include "db/sql.h"

using namespace db;
using pruebas::CarpetaTemporal;

namespace {

// The source has more decimals than the target in two columns, so the
// four-decimal rule and the target's own scale both show.
const char* kOrigen = R"(
CREATE TABLE TIPOS (
  TIPO_ID INTEGER NOT NULL PRIMARY KEY,
  T_SMALL SMALLINT, T_BIG BIGINT,
  T_DEC4 NUMERIC(18,6), T_DEC2 NUMERIC(18,4),
  T_FLOAT FLOAT, T_DOUBLE DOUBLE PRECISION,
  T_CHAR CHAR(10), T_VARCHAR VARCHAR(40),
  T_FECHA DATE, T_HORA TIME, T_MARCA TIMESTAMP,
  T_MEMO BLOB SUB_TYPE TEXT, T_BIN BLOB SUB_TYPE BINARY, T_BOOL BOOLEAN);
)";

// Target schema. TIPOS mirrors the source with smaller scales (4 and 2 decimals). DOCUMENTO and
// LINEA give a cascade and a CHECK for rejected applies. CON_DEFECTOS mixes column and domain
// defaults with required columns. CLAVES has one column per type and character set for the binding
// cases. LOTE combines a CHECK, a foreign key, a required column with a default and a trigger that
// raises E_LOTE for the text 'NO', so each batch case can fail in its own way.
const char* kDestino = R"(
CREATE TABLE TIPOS (
  TIPO_ID INTEGER NOT NULL PRIMARY KEY,
  T_SMALL SMALLINT, T_BIG BIGINT,
  T_DEC4 NUMERIC(15,4), T_DEC2 NUMERIC(15,2),
  T_FLOAT FLOAT, T_DOUBLE DOUBLE PRECISION,
  T_CHAR CHAR(10), T_VARCHAR VARCHAR(40),
  T_FECHA DATE, T_HORA TIME, T_MARCA TIMESTAMP,
  T_MEMO BLOB SUB_TYPE TEXT, T_BIN BLOB SUB_TYPE BINARY, T_BOOL BOOLEAN);
CREATE TABLE DOCUMENTO (
  DOCU_ID INTEGER NOT NULL PRIMARY KEY,
  DOCU_NUMERO VARCHAR(8) NOT NULL,
  DOCU_TOTAL NUMERIC(15,2),
  DOCU_NOTA VARCHAR(40),
  DOCU_OBS BLOB SUB_TYPE TEXT);
CREATE TABLE LINEA (
  DOCU_ID INTEGER NOT NULL REFERENCES DOCUMENTO ON DELETE CASCADE,
  LINE_CANT NUMERIC(15,2) CHECK (LINE_CANT >= 0));
CREATE DOMAIN D_ESTADO CHAR(1) DEFAULT 'A';
CREATE TABLE CON_DEFECTOS (
  CODE_ID INTEGER NOT NULL PRIMARY KEY,
  CODE_TIPO INTEGER DEFAULT 7 NOT NULL,
  CODE_ESTADO D_ESTADO NOT NULL,
  CODE_NOTA VARCHAR(10) DEFAULT 'x',
  CODE_REQ INTEGER NOT NULL);
CREATE TABLE CLAVES (
  CLAV_ID INTEGER NOT NULL PRIMARY KEY,
  CLAV_VARCHAR VARCHAR(4), CLAV_CHAR CHAR(4), CLAV_ENTERO INTEGER, CLAV_CORTO SMALLINT,
  CLAV_NUMERICO NUMERIC(9,2), CLAV_WIN VARCHAR(4) CHARACTER SET WIN1252, CLAV_OCTETOS VARCHAR(4) CHARACTER SET OCTETS,
  CLAV_FECHA DATE, CLAV_HORA TIME, CLAV_TEXTO VARCHAR(20));
CREATE TABLE LOTE (
  LOTE_ID INTEGER NOT NULL PRIMARY KEY,
  LOTE_TEXTO VARCHAR(10), LOTE_FIJO CHAR(4), LOTE_CORTO SMALLINT CHECK (LOTE_CORTO >= 0),
  LOTE_IMPORTE NUMERIC(15,2), LOTE_REAL FLOAT, LOTE_FECHA DATE, LOTE_MARCA TIMESTAMP,
  LOTE_MEMO BLOB SUB_TYPE TEXT, LOTE_BIN BLOB SUB_TYPE BINARY, LOTE_WIN VARCHAR(10) CHARACTER SET WIN1252,
  LOTE_REQ VARCHAR(5) DEFAULT 'r' NOT NULL, LOTE_DOCU INTEGER REFERENCES DOCUMENTO);
CREATE EXCEPTION E_LOTE 'fila no admitida';
SET TERM ^;
CREATE TRIGGER LOTE_BI FOR LOTE BEFORE INSERT AS BEGIN IF (NEW.LOTE_TEXTO = 'NO') THEN EXCEPTION E_LOTE; END^
SET TERM ;^
)";

// Fixture with two fresh databases in a temporary folder for every test: origen built from
// kOrigen, destino from kDestino.
class AccesoDatos : public ::testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP inside a helper only leaves the helper, so SetUp must test IsSkipped itself
        // and return before creating any database.
        pruebas::exigirServidorSiHaceFalta();
        if (IsSkipped()) return;
        origen = pruebas::crearBase(carpeta.nombreBase("origen.fdb"), kOrigen);
        destino = pruebas::crearBase(carpeta.nombreBase("destino.fdb"), kDestino);
    }

    // What a second client sees right now.
    size_t filasVistasDesdeOtraConexion(const std::string& sql) {
        auto otra = pruebas::conectar(destino->base());
        return otra->consultar(sql).numFilas();
    }

    // Members are destroyed in reverse order, so declaring the folder first means it outlives both
    // connections that use files inside it.
    CarpetaTemporal carpeta;
    std::unique_ptr<Conexion> origen, destino;
};

// One copy case: a TIPOS column, the SQL literal inserted into it in the source, and the value and
// type the target must read back.
struct CasoCopia {
    const char* columna;
    const char* literalOrigen;  // SQL literal inserted in the source
    Valor esperado;             // what the target holds afterwards
};

// Each case inserts a fresh source row with only that column set, copies it by column position
// into a new target row, applies it, and reads it back. Rounding to the target scale shows in the
// numbers: 12.34567 becomes decimal(123457, 4), which is 12.3457, and -12.34565 becomes -12.3457.
// A NUMERIC(18,4) value of 2.345 lands in NUMERIC(15,2) as 2.35 (235). CHAR(10) comes back padded
// to ten characters.
TEST_F(AccesoDatos, CopiaPosicionalLlevaCadaTipoDeUnaBaseAOtra) {
    const CasoCopia casos[] = {
        {"T_SMALL", "-32768", Valor::entero(-32768)},
        {"T_BIG", "9007199254740993", Valor::entero(9007199254740993LL)},  // not representable as double
        {"T_DEC4", "12.34567", Valor::decimal(123457, 4)},
        {"T_DEC4", "-12.34565", Valor::decimal(-123457, 4)},
        {"T_DEC4", "NULL", Valor::decimal(0, 4)},
        {"T_DEC2", "2.345", Valor::decimal(235, 2)},
        {"T_DEC2", "-2.345", Valor::decimal(-235, 2)},
        {"T_DOUBLE", "1.5e300", Valor::flotante(1.5e300)},
        {"T_FLOAT", "0.5", Valor::flotante(0.5)},
        {"T_CHAR", "'ab'", Valor::texto("ab        ")},
        {"T_VARCHAR", "'a''b '", Valor::texto("a'b ")},
        {"T_VARCHAR", "x'E1F180FF41'", Valor::texto("\xE1\xF1\x80\xFF" "A")},
        {"T_VARCHAR", "NULL", Valor::nulo()},
        {"T_FECHA", "DATE '2026-02-28'", Valor::fecha({2026, 2, 28})},
        {"T_FECHA", "NULL", Valor::nulo()},
        {"T_HORA", "TIME '23:59:58.1234'", Valor::hora({23, 59, 58, 1234})},
        {"T_MARCA", "TIMESTAMP '2026-12-11 07:05:03'", Valor::marcaTiempo({2026, 12, 11}, {7, 5, 3, 0})},
        {"T_MEMO", "'línea uno\r\nlínea dos'", Valor::blobTexto("línea uno\r\nlínea dos")},
        {"T_BIN", "x'00FF0010'", Valor::blobBinario(std::string("\x00\xFF\x00\x10", 4))},
        {"T_BOOL", "TRUE", Valor::booleano(true)},
    };
    // Ids start at 1 and grow by one per case, so every case reads only its own source row.
    int id = 0;
    for (const CasoCopia& caso : casos) {
        SCOPED_TRACE(std::string(caso.columna) + " <- " + caso.literalOrigen);
        ++id;
        origen->ejecutar("INSERT INTO TIPOS (TIPO_ID, " + std::string(caso.columna) + ") VALUES (" +
                         std::to_string(id) + ", " + caso.literalOrigen + ")");
        // The source row carries every column; only the case's column has a value.
        ConjuntoFilas fuente = origen->consultar("select * from TIPOS where TIPO_ID = " + std::to_string(id));
        // No row has TIPO_ID -1, so this gives an empty set that still carries the target's column
        // descriptions, and agregar appends a new row to it. Both TIPOS tables declare their
        // columns in the same order, which a positional copy needs.
        ConjuntoFilas nuevo = destino->consultar("select * from TIPOS where TIPO_ID = -1");
        size_t f = nuevo.agregar();
        copiarPosicional(fuente, 0, nuevo, f);
        // aplicar returns the number of rows that failed; 0 means the row was written.
        ASSERT_EQ(nuevo.aplicar(f), 0);

        ConjuntoFilas leido = destino->consultar("select * from TIPOS where TIPO_ID = " + std::to_string(id));
        ASSERT_EQ(leido.numFilas(), 1u);
        const Valor& v = leido.valor(0, caso.columna);
        EXPECT_TRUE(v == caso.esperado) << "llegó " << (v.esNulo() ? "NULL" : v.comoTexto());
        // The type is compared as well as the value, so a result of another kind of value counts
        // as a mismatch.
        EXPECT_EQ(v.tipo(), caso.esperado.tipo());
    }
}

// A text written as a number or a moment that the agent's own types do not
// hold (as a newer server writes its own types) reaches the database, whose
// conversion decides and whose message a refusal carries; any other text is
// refused before.
TEST_F(AccesoDatos, TextoEscritoComoValorLoConvierteLaBase) {
    // The database's overflow message. Refused cases look for their message as a substring of the
    // captured rejection, so text around it does not matter.
    const std::string desborde = "arithmetic exception, numeric overflow, or string truncation\n"
                                 "-numeric value is out of range";
    // llega is used only when mensaje is empty; mensaje is used only when the database is expected
    // to refuse the text.
    struct Caso {
        const char* columna;
        const char* texto;
        Valor llega;          // when the database takes it
        std::string mensaje;  // what the database's refusal says, when it refuses it
    };
    // "1.5E+3" in NUMERIC(15,2) is taken as 1500.00, which is decimal(150000, 2). The 39-digit
    // integer and the 32-digit decimal exceed their columns. The timestamp and time texts carrying
    // a zone name are refused with a conversion error that quotes the text.
    const Caso casos[] = {
        {"T_DEC2", "1.5E+3", Valor::decimal(150000, 2), ""},
        {"T_BIG", "170141183460469231731687303715884105727", {}, desborde},
        {"T_DEC4", "-12345678901234567890123456789012.3456", {}, desborde},
        {"T_MARCA", "2026-12-31 23:59:59.9999 America/Bogota", {},
         "conversion error from string \"2026-12-31 23:59:59.9999 America/Bogota\""},
        {"T_HORA", "23:59:59 Europe/Madrid", {}, "conversion error from string \"23:59:59 Europe/Madrid\""},
    };
    int id = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.columna) + " <- " + caso.texto);
        std::vector<std::string> rechazos;
        ConjuntoFilas nuevo = destino->consultar("select * from TIPOS where TIPO_ID = -1");
        // The first handler receives rejections; the second would receive posting errors and is
        // left empty here. With a handler set, a rejected apply reports through it and returns a
        // failure count.
        nuevo.fijarCaptura({[&](const std::string& m) { rechazos.push_back(m); }, nullptr});
        size_t f = nuevo.agregar();
        nuevo.asignar(f, "TIPO_ID", Valor::entero(++id));
        nuevo.asignar(f, caso.columna, Valor::texto(caso.texto));
        // An empty expected message means the database must accept the text.
        if (caso.mensaje.empty()) {
            ASSERT_EQ(nuevo.aplicar(f), 0) << (rechazos.empty() ? "" : rechazos[0]);
            const Valor v = destino->consultar("select * from TIPOS where TIPO_ID = " + std::to_string(id))
                                .valor(0, caso.columna);
            EXPECT_TRUE(v == caso.llega) << v.comoTextoONulo();
        } else {
            // One failed row, with exactly one rejection captured.
            EXPECT_EQ(nuevo.aplicar(f), 1);
            ASSERT_EQ(rechazos.size(), 1u);
            EXPECT_NE(rechazos[0].find(caso.mensaje), std::string::npos) << rechazos[0];
        }
    }
    // A text that reads neither as a number nor as a moment is refused at assignment with
    // ErrorConversion. It never reaches the database, unlike the texts in the cases above.
    ConjuntoFilas nuevo = destino->consultar("select * from TIPOS where TIPO_ID = -1");
    const size_t f = nuevo.agregar();
    for (const char* columna : {"T_BIG", "T_MARCA", "T_HORA"})
        EXPECT_THROW(nuevo.asignar(f, columna, Valor::texto("doce")), ErrorConversion) << columna;
}

// Each text is written twice: quoted as a literal in an INSERT, and assigned to a new row that is
// then applied. The two outcomes are compared as text. The cases cover impossible dates (February
// 31, February 29 of 2025 against leap 2024, month 13), out-of-range hours, padding, trailing
// garbage and fractions past four digits. They also cover decimals just inside and just outside
// the range a 64-bit integer holds at four decimal places.
TEST_F(AccesoDatos, TextoEnUnaColumnaSeLeeComoLaBaseLeeElLiteral) {
    // A text assigned to a date, time or number column must end as the same
    // text sent as a literal would: the same value, or refused with the
    // database's message; never a value the database would not have taken.
    const std::pair<const char*, const char*> casos[] = {
        {"T_FECHA", "2025-02-31"},
        {"T_FECHA", "2024-02-29"},
        {"T_FECHA", "2025-02-29"},
        {"T_FECHA", "2025-13-01"},
        {"T_FECHA", "2025-04-31"},
        {"T_FECHA", " 2025-01-02 "},
        {"T_FECHA", "2025-01-02xyz"},
        {"T_FECHA", "2025-01-02 10:00:00"},
        {"T_FECHA", "2025--1-02"},
        {"T_HORA", "10:-5:00"},
        {"T_HORA", "24:00:00"},
        {"T_HORA", "10:05:60"},
        {"T_HORA", "+10:05:00"},
        {"T_HORA", " 10:05 "},
        {"T_HORA", "23:59:58.1234"},
        {"T_HORA", "10:00:00.12345"},
        {"T_MARCA", "2025-02-30 10:00:00"},
        {"T_MARCA", "2025-03-01 10:00:00"},
        {"T_MARCA", "2025-03-01"},
        {"T_MARCA", "2025-03-01 25:00:00"},
        {"T_DEC4", "922337203685477.5808"},
        {"T_DEC4", "922337203685477.5807"},
        {"T_DEC4", "-922337203685477.5808"},
        {"T_DEC4", "-922337203685477.5809"},
        {"T_DEC4", "9223372036854775807"},
    };
    // Reads the column back as text, or as the null marker, so accepted values from both paths
    // compare as strings.
    auto leer = [&](int id, const char* columna) {
        ConjuntoFilas r = destino->consultar("select " + std::string(columna) + " from TIPOS where TIPO_ID = " +
                                             std::to_string(id));
        return r.valor(0, 0).comoTextoONulo();
    };
    int id = 0;
    // Each case uses two ids: the odd one for the literal and the next even one for the assigned
    // row (1 and 2 for the first case, 3 and 4 for the second).
    for (auto [columna, texto] : casos) {
        SCOPED_TRACE(std::string(columna) + " <- '" + texto + "'");
        std::string comoLiteral, asignado;
        const int literal = ++id;
        // A refused literal is recorded as "error: " plus the database's message, so it can be
        // told apart from a value read back.
        try {
            destino->ejecutar("INSERT INTO TIPOS (TIPO_ID, " + std::string(columna) + ") VALUES (" +
                              std::to_string(literal) + ", " + quoted(texto) + ")");
            comoLiteral = leer(literal, columna);
        } catch (const ErrorBaseDatos& e) {
            comoLiteral = "error: " + e.mensaje();
        }
        const int fila = ++id;
        // Refused when assigned, or sent and refused by the database as a
        // refused row is: either way with the database's message.
        try {
            // Filled by the rejection handler when aplicar reports a failure.
            std::string rechazo;
            ConjuntoFilas nuevo = destino->consultar("select * from TIPOS where TIPO_ID = -1");
            nuevo.fijarCaptura({[&](const std::string& m) { rechazo = m; }, nullptr});
            size_t f = nuevo.agregar();
            nuevo.asignar(f, "TIPO_ID", Valor::entero(fila));
            nuevo.asignar(f, columna, Valor::texto(texto));
            // On failure the captured rejection text stands in for the value.
            asignado = nuevo.aplicar(f) == 0 ? leer(fila, columna) : "error: " + rechazo;
        } catch (const ErrorConversion& e) {
            asignado = std::string("error: ") + e.what();
        }
        // A value sent bound to a parameter and refused carries the
        // literal's message after the statement's heading.
        if (comoLiteral.rfind("error: ", 0) == 0 && asignado.rfind("error: ", 0) == 0)
            EXPECT_NE(asignado.find(comoLiteral.substr(7)), std::string::npos) << asignado << "\n" << comoLiteral;
        else
            EXPECT_EQ(asignado, comoLiteral);
    }
}

// Column lookup ignores case, since "docu_total" and "DOCU_NUMERO" both resolve. NUMERIC(15,2) is
// described as a 64-bit integer with scale -2. An unknown name throws std::out_of_range.
TEST_F(AccesoDatos, MetadatosDeLaConsulta) {
    ConjuntoFilas r = destino->consultar("select * from DOCUMENTO");
    ASSERT_EQ(r.numColumnas(), 5u);
    const Columna& total = r.columnas()[r.indice("docu_total")];
    EXPECT_EQ(total.relacion, "DOCUMENTO");
    EXPECT_EQ(total.tipoSql, unsigned(SQL_INT64));
    EXPECT_EQ(total.escala, -2);
    EXPECT_TRUE(total.esDecimalExacto());
    EXPECT_FALSE(r.columnas()[r.indice("DOCU_NUMERO")].anulable);
    EXPECT_EQ(r.columnas()[r.indice("DOCU_NUMERO")].longitud, 8u);
    EXPECT_TRUE(r.columnas()[r.indice("DOCU_OBS")].esBlob());
    EXPECT_THROW(r.indice("NO_EXISTE"), std::out_of_range);
}

// --- Row applies -----------------------------------------------------------

class Aplicacion : public AccesoDatos {
protected:
    // On top of the base fixture, the target holds document 1 (total 10.50, NULL note, a text
    // blob) and one line for it.
    void SetUp() override {
        AccesoDatos::SetUp();
        if (IsSkipped()) return;
        destino->ejecutar(
            "INSERT INTO DOCUMENTO VALUES (1, '000001', 10.50, NULL, 'nota larga')");
        destino->ejecutar("INSERT INTO LINEA VALUES (1, 2)");
    }

    // With id -1 this returns an empty set, ready for inserts. The handlers push rejections into
    // rechazos and posting errors into posteos, which collect across all calls in a test.
    ConjuntoFilas leerDocumento(int id) {
        ConjuntoFilas r = destino->consultar("select * from DOCUMENTO where DOCU_ID = " + std::to_string(id));
        r.fijarCaptura({[this](const std::string& m) { rechazos.push_back(m); },
                        [this](const std::string& m) { posteos.push_back(m); }});
        return r;
    }

    std::vector<std::string> rechazos, posteos;
};

// Insert, update and delete go through the same kind of set. Applying row f a second time sends
// nothing and still reports 0 failures.
TEST_F(Aplicacion, InsertarActualizarYBorrar) {
    ConjuntoFilas doc = leerDocumento(-1);
    size_t f = doc.agregar();
    doc.asignar(f, "DOCU_ID", Valor::entero(2));
    doc.asignar(f, "DOCU_NUMERO", Valor::texto("000002"));
    doc.asignar(f, "DOCU_TOTAL", Valor::decimal(1999, 2));
    EXPECT_EQ(doc.aplicar(f), 0);
    EXPECT_EQ(doc.aplicar(f), 0) << "una fila ya aplicada no se envía otra vez";

    ConjuntoFilas uno = leerDocumento(1);
    uno.asignar(0, "DOCU_NOTA", Valor::texto("cambiada"));  // the NULL column takes part in the match
    EXPECT_EQ(uno.aplicar(0), 0);
    EXPECT_EQ(leerDocumento(1).valor(0, "DOCU_NOTA").comoTexto(), "cambiada");
    // The update changes only the note, so the blob read earlier must still hold its text.
    EXPECT_EQ(leerDocumento(1).valor(0, "DOCU_OBS").comoTexto(), "nota larga");

    ConjuntoFilas dos = leerDocumento(2);
    dos.marcarBorrada(0);
    EXPECT_EQ(dos.aplicar(0), 0);
    EXPECT_TRUE(leerDocumento(2).vacio());
    EXPECT_TRUE(rechazos.empty());
}

// The row is read first. Then a direct UPDATE changes its total, so the values read no longer
// match the table. Both an update and a delete of the stale row must then fail with the standard
// message and leave the row as it was.
TEST_F(Aplicacion, FilaCambiadaPorOtroDesdeQueSeLeyoFalla) {
    struct Caso {
        const char* nombre;
        bool borrar;
    };
    for (const Caso& caso : {Caso{"actualizar", false}, Caso{"borrar", true}}) {
        SCOPED_TRACE(caso.nombre);
        rechazos.clear();
        ConjuntoFilas doc = leerDocumento(1);
        destino->ejecutar("UPDATE DOCUMENTO SET DOCU_TOTAL = DOCU_TOTAL + 1 WHERE DOCU_ID = 1");
        if (caso.borrar)
            doc.marcarBorrada(0);
        else
            doc.asignar(0, "DOCU_NOTA", Valor::texto("mía"));
        EXPECT_EQ(doc.aplicar(0), 1);
        ASSERT_EQ(rechazos.size(), 1u);
        EXPECT_EQ(rechazos[0], "Record not found or changed by another user");
        EXPECT_EQ(leerDocumento(1).numFilas(), 1u);
        EXPECT_TRUE(leerDocumento(1).valor(0, "DOCU_NOTA").esNulo());
    }
}

// Id 1 already exists, so inserting it breaks the primary key. Id 3 is inserted first; then a line
// for it with quantity -1.00 (decimal(-100, 2)) breaks LINE_CANT >= 0.
TEST_F(Aplicacion, FilaRechazadaPorLaBaseNoConfirmaNada) {
    struct Caso {
        const char* nombre;
        int id;
        const char* mensajeContiene;
    };
    const Caso casos[] = {
        {"clave repetida", 1, "violation of PRIMARY or UNIQUE KEY"},
        {"restricción", 3, "CHECK"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        rechazos.clear();
        ConjuntoFilas lineas = destino->consultar("select * from LINEA where DOCU_ID = -1");
        lineas.fijarCaptura({[this](const std::string& m) { rechazos.push_back(m); }, nullptr});
        ConjuntoFilas doc = leerDocumento(-1);
        size_t f = doc.agregar();
        doc.asignar(f, "DOCU_ID", Valor::entero(caso.id));
        doc.asignar(f, "DOCU_NUMERO", Valor::texto("X"));
        int fallos = doc.aplicar(f);
        // For the CHECK case the document must go in, so the failure counted comes from the line's
        // apply.
        if (caso.id == 3) {
            ASSERT_EQ(fallos, 0);
            size_t l = lineas.agregar();
            lineas.asignar(l, 0, Valor::entero(3));
            lineas.asignar(l, 1, Valor::decimal(-100, 2));
            fallos = lineas.aplicar(l);
        }
        EXPECT_EQ(fallos, 1);
        ASSERT_EQ(rechazos.size(), 1u);
        EXPECT_NE(rechazos[0].find(caso.mensajeContiene), std::string::npos) << rechazos[0];
    }
    // No line for document 3 was written by the failed apply.
    EXPECT_EQ(destino->consultar("select * from LINEA where DOCU_ID = 3").numFilas(), 0u);
}

// DOCU_NUMERO is NOT NULL. Leaving it unset makes aplicar throw AbortoSilencioso after the posting
// handler receives a message. That message names the label set by fijarEtiqueta and falls back to
// the column name when there is no label. Nothing reaches rejections or the table.
TEST_F(Aplicacion, ColumnaRequeridaSinValorEsErrorDePosteo) {
    ConjuntoFilas doc = leerDocumento(-1);
    doc.fijarEtiqueta("DOCU_NUMERO", "Número");
    size_t f = doc.agregar();
    doc.asignar(f, "DOCU_ID", Valor::entero(5));
    EXPECT_THROW(doc.aplicar(f), AbortoSilencioso);
    ASSERT_EQ(posteos.size(), 1u);
    EXPECT_EQ(posteos[0], "Field 'Número' must have a value");
    EXPECT_TRUE(rechazos.empty());
    EXPECT_TRUE(leerDocumento(5).vacio());

    ConjuntoFilas sinEtiqueta = leerDocumento(1);
    // The same check applies to an update that clears a required column.
    sinEtiqueta.asignar(0, "DOCU_NUMERO", Valor::nulo());
    EXPECT_THROW(sinEtiqueta.aplicar(0), AbortoSilencioso);
    EXPECT_EQ(posteos.back(), "Field 'DOCU_NUMERO' must have a value");
}

TEST_F(Aplicacion, InsertarEnviaSoloLasColumnasAsignadas) {
    // Columns left out take the table's (or the domain's) default; a NULL
    // set on purpose is sent as NULL; a required column without a default
    // still fails the posting check.
    auto leer = [&](int id) { return destino->consultar("select * from CON_DEFECTOS where CODE_ID = " + std::to_string(id)); };
    // Both handlers are hooked on this set, so its errors land in the fixture's vectors.
    ConjuntoFilas filas = leer(-1);
    filas.fijarCaptura({[this](const std::string& m) { rechazos.push_back(m); },
                        [this](const std::string& m) { posteos.push_back(m); }});
    size_t f = filas.agregar();
    filas.asignar(f, "CODE_ID", Valor::entero(1));
    filas.asignar(f, "CODE_REQ", Valor::entero(5));
    filas.asignar(f, "CODE_NOTA", Valor::nulo());
    // CODE_TIPO and CODE_ESTADO were never assigned, so their defaults (7, and 'A' from the
    // domain) fill them. CODE_NOTA was set to NULL, so its default 'x' is not used.
    ASSERT_EQ(filas.aplicar(f), 0) << (rechazos.empty() ? "" : rechazos[0]);
    ConjuntoFilas uno = leer(1);
    EXPECT_EQ(uno.valor(0, "CODE_TIPO").comoEntero(), 7);
    EXPECT_EQ(uno.valor(0, "CODE_ESTADO").comoTexto(), "A");
    EXPECT_TRUE(uno.valor(0, "CODE_NOTA").esNulo());

    // Row g has only its id. CODE_REQ is required and has no default, so the check names it first.
    // Once it is set, the explicit NULL in CODE_TIPO is reported even though that column has a
    // default.
    size_t g = filas.agregar();
    filas.asignar(g, "CODE_ID", Valor::entero(2));
    EXPECT_THROW(filas.aplicar(g), AbortoSilencioso);
    EXPECT_EQ(posteos.back(), "Field 'CODE_REQ' must have a value");
    filas.asignar(g, "CODE_TIPO", Valor::nulo());
    filas.asignar(g, "CODE_REQ", Valor::entero(1));
    EXPECT_THROW(filas.aplicar(g), AbortoSilencioso) << "un NULL asignado no toma el valor por omisión";
    EXPECT_EQ(posteos.back(), "Field 'CODE_TIPO' must have a value");
    EXPECT_TRUE(leer(2).vacio());
    EXPECT_TRUE(rechazos.empty());
}

// asignar converts to the column's type straight away. "doce" in a NUMERIC and a date in an
// INTEGER throw. "12.345" is rounded to the column's two decimals, giving 12.35 (1235).
TEST_F(Aplicacion, ValorQueNoCabeEnLaColumnaEsError) {
    ConjuntoFilas doc = leerDocumento(-1);
    size_t f = doc.agregar();
    EXPECT_THROW(doc.asignar(f, "DOCU_TOTAL", Valor::texto("doce")), ErrorConversion);
    EXPECT_THROW(doc.asignar(f, "DOCU_ID", Valor::fecha({2026, 1, 1})), ErrorConversion);
    doc.asignar(f, "DOCU_TOTAL", Valor::texto("12.345"));
    EXPECT_TRUE(doc.valor(f, "DOCU_TOTAL") == Valor::decimal(1235, 2));
}

// --- Statements completed by values -------------------------------------------

// What a query gave: its rows, or the database's message.
std::string resultado(const std::function<ConjuntoFilas()>& consulta) {
    // Each row becomes its values joined by '|' and ended by a newline, with NULL shown as <NULL>.
    // For example, 1 and NULL give "1|<NULL>\n", and no rows give "". A database error becomes
    // "error: " plus its message, so rows and failures compare as plain strings.
    try {
        ConjuntoFilas r = consulta();
        std::string t;
        for (size_t i = 0; i < r.numFilas(); ++i)
            for (size_t c = 0; c < r.numColumnas(); ++c) {
                const Valor& v = r.valor(i, c);
                t += (v.esNulo() ? std::string("<NULL>") : v.comoTexto()) + (c + 1 < r.numColumnas() ? "|" : "\n");
            }
        return t;
    } catch (const ErrorBaseDatos& e) {
        return "error: " + e.mensaje();
    }
}

// Each statement is built from text plus typed values. enlazaria says whether those values would
// be sent as bound parameters. Bound or not, the rows or error must equal those of the statement's
// literal text. Rows: 1 has values, 2 has empty texts and zeros, 3 has only its id.
TEST_F(AccesoDatos, ValorEnlazadoDaLoMismoQueElLiteral) {
    destino->ejecutar("INSERT INTO CLAVES VALUES (1, 'AB', 'AB', 12, 7, 1, 'AB', 'AB', '2026-02-28', '10:20:30', "
                      "'2026-02-28')");
    destino->ejecutar("INSERT INTO CLAVES VALUES (2, '', '', 0, 0, 0, '', '', NULL, NULL, '')");
    destino->ejecutar("INSERT INTO CLAVES (CLAV_ID) VALUES (3)");
    // Builds "select CLAV_ID from CLAVES where <column> = ", which each case completes with one
    // value.
    auto donde = [](const char* columna) { return Sentencia(std::string("select CLAV_ID from CLAVES where ") + columna + " = "); };
    struct Caso {
        const char* nombre;
        Sentencia sentencia;
        bool enlazada;
    };
    // The expected binding follows the column. A text binds in VARCHAR(4) and CHAR(4) while it
    // fits, trailing blanks included: "AB  " binds, "AB      " does not. An integer binds only in
    // an integer column it fits, so 99999 in SMALLINT does not. Values not placed after "="
    // (STARTING WITH, LIKE) and columns in another character set stay literal.
    const Caso casos[] = {
        {"texto en VARCHAR", donde("CLAV_VARCHAR").citado("AB"), true},
        {"texto más largo que la columna", donde("CLAV_VARCHAR").citado("ABCDE"), false},
        {"blancos finales dentro del largo", donde("CLAV_VARCHAR").citado("AB  "), true},
        {"blancos finales más allá del largo", donde("CLAV_VARCHAR").citado("AB      "), false},
        {"texto en CHAR", donde("CLAV_CHAR").citado("AB"), true},
        {"texto vacío (un NULL del evento)", donde("CLAV_VARCHAR").citado(""), true},
        {"texto numérico contra INTEGER", donde("CLAV_ENTERO").citado("12"), false},
        {"texto no numérico contra INTEGER", donde("CLAV_ENTERO").citado("doce"), false},
        {"entero en INTEGER", donde("CLAV_ENTERO").entero(12), true},
        {"entero fuera de SMALLINT", donde("CLAV_CORTO").entero(99999), false},
        {"entero fuera de INTEGER", donde("CLAV_ENTERO").entero(5000000000LL), false},
        {"entero contra NUMERIC", donde("CLAV_NUMERICO").entero(1), false},
        {"entero contra VARCHAR", donde("CLAV_VARCHAR").entero(12), false},
        {"texto en otro juego de caracteres", donde("CLAV_WIN").citado("AB"), false},
        {"texto en OCTETS", donde("CLAV_OCTETOS").citado("AB"), false},
        {"texto que no sigue a un =", Sentencia("select CLAV_ID from CLAVES where CLAV_VARCHAR starting with ").citado("A"),
         false},
        {"texto en LIKE", Sentencia("select CLAV_ID from CLAVES where CLAV_CHAR like ").citado("AB"), false},
        {"fecha en DATE", donde("CLAV_FECHA").fecha({2026, 2, 28}), true},
        {"hora en TIME", donde("CLAV_HORA").hora({10, 20, 30, 0}), true},
        {"fecha contra un texto", donde("CLAV_TEXTO").fecha({2026, 2, 28}), false},
        {"hora contra un texto", donde("CLAV_TEXTO").hora({10, 20, 30, 0}), false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.nombre) + ": " + caso.sentencia.literal());
        // Each expectation of binding is checked together with the result it gives.
        EXPECT_EQ(destino->enlazaria(caso.sentencia), caso.enlazada);
        const std::string literal = resultado([&] { return destino->consultar(caso.sentencia.literal()); });
        EXPECT_EQ(resultado([&] { return destino->consultar(caso.sentencia); }), literal);
        // The same inside a transaction scope, and a second time from the kept statement.
        AmbitoTransaccion ambito(*destino);
        // The same statement must give the same result inside an open transaction scope.
        EXPECT_EQ(resultado([&] { return destino->consultar(caso.sentencia); }), literal);
    }

    // Direct statements: what the row holds afterwards, or the message.
    auto fijar = [](const char* columna) { return Sentencia(std::string("UPDATE CLAVES SET ") + columna + " = "); };
    // UPDATE statements on rows 1 and 2, each checked by what the whole table holds afterwards,
    // bound or literal.
    const Caso cambios[] = {
        {"texto que cabe", fijar("CLAV_VARCHAR").citado("XY").texto(" where CLAV_ID = ").entero(1), true},
        {"texto que no cabe", fijar("CLAV_VARCHAR").citado("XYZWV").texto(" where CLAV_ID = ").entero(1), false},
        {"texto en un número", fijar("CLAV_ENTERO").citado("12a").texto(" where CLAV_ID = ").entero(1), false},
        {"fecha y hora", fijar("CLAV_FECHA").fecha({2025, 12, 31}).texto(", CLAV_HORA = ").hora({23, 59, 58, 1234})
                             .texto(" where CLAV_ID = ").entero(2), true},
        {"fecha en un texto", fijar("CLAV_TEXTO").fecha({2025, 12, 31}).texto(" where CLAV_ID = ").entero(2), false},
    };
    for (const Caso& caso : cambios) {
        SCOPED_TRACE(std::string(caso.nombre) + ": " + caso.sentencia.literal());
        EXPECT_EQ(destino->enlazaria(caso.sentencia), caso.enlazada);
        // Runs a change inside a scope, reads every CLAVES row in id order, then undoes the scope.
        // Every run therefore starts from the same table, and a refused change shows as the
        // "error: " text.
        auto despues = [&](const std::function<void()>& cambiar) {
            AmbitoTransaccion ambito(*destino);
            std::string r = resultado([&] {
                cambiar();
                return destino->consultar("select * from CLAVES order by CLAV_ID");
            });
            ambito.deshacer();
            return r;
        };
        EXPECT_EQ(despues([&] { destino->ejecutar(caso.sentencia); }),
                  despues([&] { destino->ejecutar(caso.sentencia.literal()); }));
    }
}

// --- Rows sent together -----------------------------------------------------------

TEST(Conexion, PorServidorSoloConUnHostDelante) {
    const struct {
        const char* base;
        bool porServidor;
    } casos[] = {
        {"/var/lib/erp/datos/001/valdrex.fdb", false},
        {"C:\\ERP\\DATOS\\001\\VALDREX.FDB", false},
        {"c:/erp/valdrex.fdb", false},
        {"valdrex.fdb", false},
        {"localhost:/var/lib/erp/datos/001/valdrex.fdb", true},
        {"127.0.0.1/3051:/datos/valdrex.fdb", true},
        {"srv9:C:\\ERP\\VALDREX.FDB", true},
        {"inet://srv9/datos/valdrex.fdb", true},
        {"\\\\srv9\\datos\\valdrex.fdb", true},
    };
    for (const auto& caso : casos) {
        // Only configured, never opened.
        Conexion c;
        c.fijarBase(caso.base);
        EXPECT_EQ(c.porServidor(), caso.porServidor) << caso.base;
    }
}

// Five rows for LOTE, the one of each change with its value; each row is
// applied while none has failed, as the copy procedures do.
struct CambioLote {
    // Index of the row (0 to 4) the change applies to.
    size_t fila;
    const char* columna;
    Valor valor;
};

// enLan batch case. enLote tells whether the first changed row is expected to be held in the lot
// instead of being sent at once.
struct CasoLote {
    const char* nombre;
    std::vector<CambioLote> cambios;
    bool enLote;  // the first changed row waits in the lot
};

// Each case is applied twice, row by row and through LoteInserciones. The two reports must be
// identical: failure count, rejection and posting messages, the table inside the scope, and the
// table after it.
TEST_F(AccesoDatos, LoteDejaLoMismoQueCadaFilaPorSuCuenta) {
    destino->ejecutar("INSERT INTO DOCUMENTO (DOCU_ID, DOCU_NUMERO) VALUES (1, '000001')");
    std::string todos;
    // 256 characters, one for each byte value from 0 to 255.
    for (int b = 0; b < 256; ++b) todos += static_cast<char>(b);
    // Most cases change row 2 (the third row). "clave repetida" gives it id 1, the same as row 0.
    // The last case has row 1 refused before row 3's missing required value could be checked.
    const CasoLote casos[] = {
        {"texto", {{2, "LOTE_TEXTO", Valor::texto("abc")}}, true},
        {"texto más largo que la columna", {{2, "LOTE_TEXTO", Valor::texto("ABCDEFGHIJK")}}, false},
        {"blancos finales dentro del largo", {{2, "LOTE_TEXTO", Valor::texto("AB        ")}}, true},
        {"blancos finales más allá del largo", {{2, "LOTE_TEXTO", Valor::texto("AB         ")}}, false},
        {"texto corto en CHAR", {{2, "LOTE_FIJO", Valor::texto("A")}}, true},
        {"texto en otro juego de caracteres", {{2, "LOTE_WIN", Valor::texto("abc")}}, false},
        {"texto numérico en NUMERIC", {{2, "LOTE_IMPORTE", Valor::texto("12.345")}}, true},
        {"número fuera de SMALLINT", {{2, "LOTE_CORTO", Valor::entero(40000)}}, false},
        {"número fuera de FLOAT", {{2, "LOTE_REAL", Valor::flotante(1e39)}}, false},
        {"fecha y marca de tiempo", {{2, "LOTE_FECHA", Valor::fecha({2026, 2, 28})},
                                     {2, "LOTE_MARCA", Valor::marcaTiempo({2026, 2, 28}, {23, 59, 58, 1234})}}, true},
        {"NULL", {{2, "LOTE_TEXTO", Valor::nulo()}, {2, "LOTE_IMPORTE", Valor::nulo()}}, true},
        {"NULL en columna requerida", {{2, "LOTE_REQ", Valor::nulo()}}, false},
        {"blob de texto", {{2, "LOTE_MEMO", Valor::blobTexto("línea uno\r\nlínea dos")}}, true},
        {"blob binario con cada byte", {{2, "LOTE_BIN", Valor::blobBinario(todos)}}, true},
        {"blob vacío", {{2, "LOTE_MEMO", Valor::blobTexto("")}, {2, "LOTE_BIN", Valor::blobBinario("")}}, true},
        {"blob NULL", {{2, "LOTE_MEMO", Valor::nulo()}}, true},
        {"blob más largo que un texto", {{2, "LOTE_MEMO", Valor::blobTexto(std::string(40000, 'x'))}}, false},
        {"fila que una restricción rechaza", {{2, "LOTE_CORTO", Valor::entero(-1)}}, true},
        {"referencia a un documento que no existe", {{2, "LOTE_DOCU", Valor::entero(99)}}, true},
        {"clave repetida", {{2, "LOTE_ID", Valor::entero(1)}}, true},
        {"excepción de un disparador", {{2, "LOTE_TEXTO", Valor::texto("NO")}}, true},
        {"columna requerida sin valor tras una fila rechazada",
         {{1, "LOTE_CORTO", Valor::entero(-1)}, {3, "LOTE_REQ", Valor::nulo()}}, true},
    };
    // What one way of applying left: failures, messages, posting errors,
    // the table inside the scope when nothing failed, and after the scope.
    auto aplicar = [&](const CasoLote& caso, bool conLote, bool* esperaEnLote) {
        // Five rows with ids 1 to 5, each with a text, a short number and a memo. The case's
        // changes then overwrite the matching row's columns.
        std::vector<std::string> mensajes;
        ConjuntoFilas filas = destino->consultar("select * from LOTE where LOTE_ID = -1");
        filas.fijarCaptura({[&](const std::string& m) { mensajes.push_back("rechazo: " + m); },
                            [&](const std::string& m) { mensajes.push_back("posteo: " + m); }});
        for (size_t i = 0; i < 5; ++i) {
            size_t f = filas.agregar();
            filas.asignar(f, "LOTE_ID", Valor::entero(static_cast<int64_t>(i) + 1));
            filas.asignar(f, "LOTE_TEXTO", Valor::texto("fila " + std::to_string(i)));
            filas.asignar(f, "LOTE_CORTO", Valor::entero(static_cast<int64_t>(i)));
            filas.asignar(f, "LOTE_MEMO", Valor::blobTexto("memo " + std::to_string(i)));
            for (const CambioLote& c : caso.cambios)
                if (c.fila == i) filas.asignar(f, c.columna, c.valor);
        }
        std::string r;
        {
            // The scope is left without confirmar, so its writes are undone when it is destroyed.
            // Each run then starts on an empty LOTE, and "después" shows what the run left behind.
            AmbitoTransaccion ambito(*destino);
            LoteInserciones lote(*destino);
            int fallos = 0;
            try {
                // Stops at the first failure. If a posting error throws, fallos keeps the count it
                // had before.
                for (size_t i = 0; i < 5 && !fallos; ++i) {
                    fallos = conLote ? lote.aplicar(filas, i) : filas.aplicar(i);
                    // Records whether the lot still holds rows right after the first changed row
                    // is applied.
                    if (esperaEnLote && i == caso.cambios.front().fila) *esperaEnLote = !lote.vacio();
                }
                // Rows still waiting in the lot are sent only when nothing failed before.
                if (conLote && !fallos) fallos = lote.enviar();
            } catch (const AbortoSilencioso&) {
                r += "abortado\n";
            }
            r += "fallos: " + std::to_string(fallos) + "\n";
            for (const std::string& m : mensajes) r += m + "\n";
            if (!fallos) r += resultado([&] { return destino->consultar("select * from LOTE order by LOTE_ID"); });
        }
        return r + "después: " + resultado([&] { return destino->consultar("select * from LOTE order by LOTE_ID"); });
    };
    for (const CasoLote& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        bool enLote = false;
        const std::string porFila = aplicar(caso, false, nullptr);
        EXPECT_EQ(aplicar(caso, true, &enLote), porFila);
        // Embedded, every row goes alone: there is no round trip to save.
        EXPECT_EQ(enLote, caso.enLote && destino->porServidor());
    }
    // Rows a scope confirms are there as the rows one by one leave them.
    const CasoLote& completo = casos[12];
    std::string porFila;
    for (bool conLote : {false, true}) {
        // Runs before the scope opens, so each pass starts from an empty table.
        destino->ejecutar("DELETE FROM LOTE");
        AmbitoTransaccion ambito(*destino);
        LoteInserciones lote(*destino);
        ConjuntoFilas filas = destino->consultar("select * from LOTE where LOTE_ID = -1");
        for (int64_t i = 1; i <= 3; ++i) {
            size_t f = filas.agregar();
            filas.asignar(f, "LOTE_ID", Valor::entero(i));
            filas.asignar(f, "LOTE_MEMO", completo.cambios.front().valor);
            ASSERT_EQ(conLote ? lote.aplicar(filas, f) : filas.aplicar(f), 0);
        }
        // enviar is called in both modes. Row by row, nothing has been added to the lot.
        ASSERT_EQ(lote.enviar(), 0);
        ambito.confirmar();
        const std::string leido = resultado([&] { return destino->consultar("select * from LOTE order by LOTE_ID"); });
        if (!conLote) porFila = leido;
        EXPECT_EQ(leido, porFila);
        // After confirmar, another connection must see all three rows.
        EXPECT_EQ(filasVistasDesdeOtraConexion("select * from LOTE"), 3u);
    }
}

// --- Transaction scope ------------------------------------------------------

TEST_F(Aplicacion, AmbitoTransaccionOcultaHastaConfirmarYDeshaceTodo) {
    const std::string consulta = "select * from DOCUMENTO where DOCU_ID in (7, 8)";
    {
        // Rows written inside the scope, by a direct statement (id 7) and by an apply (id 8), are
        // visible on destino but not on another connection.
        AmbitoTransaccion ambito(*destino);
        destino->ejecutar("INSERT INTO DOCUMENTO (DOCU_ID, DOCU_NUMERO) VALUES (7, '7')");
        ConjuntoFilas doc = leerDocumento(-1);
        size_t f = doc.agregar();
        doc.asignar(f, "DOCU_ID", Valor::entero(8));
        doc.asignar(f, "DOCU_NUMERO", Valor::texto("8"));
        ASSERT_EQ(doc.aplicar(f), 0);
        EXPECT_EQ(destino->consultar(consulta).numFilas(), 2u) << "dentro del ámbito se ven";
        EXPECT_EQ(filasVistasDesdeOtraConexion(consulta), 0u);
        // A rejected row inside the scope leaves the scope usable.
        EXPECT_EQ(leerDocumento(1).numFilas(), 1u);
        ConjuntoFilas repetido = leerDocumento(-1);
        size_t r = repetido.agregar();
        repetido.asignar(r, "DOCU_ID", Valor::entero(7));
        repetido.asignar(r, "DOCU_NUMERO", Valor::texto("7"));
        // A repeated id 7 is rejected with one failure, and the scope can still be undone normally
        // afterwards.
        EXPECT_EQ(repetido.aplicar(r), 1);
        ambito.deshacer();
    }
    EXPECT_EQ(destino->consultar(consulta).numFilas(), 0u);

    {
        AmbitoTransaccion ambito(*destino);
        destino->ejecutar("INSERT INTO DOCUMENTO (DOCU_ID, DOCU_NUMERO) VALUES (7, '7')");
        // A second scope on the same connection while one is open throws std::logic_error.
        EXPECT_THROW(AmbitoTransaccion otro(*destino), std::logic_error);
        // The id generator's call runs in its own transaction even here.
        destino->ejecutar("INSERT INTO LINEA VALUES (1, 5)", Transaccion::Propia);
        EXPECT_EQ(filasVistasDesdeOtraConexion("select * from LINEA where LINE_CANT = 5"), 1u);
        EXPECT_EQ(filasVistasDesdeOtraConexion(consulta), 0u);
        ambito.confirmar();
    }
    // Only document 7 remains, since document 8 was undone in the first scope.
    EXPECT_EQ(filasVistasDesdeOtraConexion(consulta), 1u);

    {
        // Never confirmed, so the destructor undoes the DELETE.
        AmbitoTransaccion sinConfirmar(*destino);
        destino->ejecutar("DELETE FROM DOCUMENTO");
    }
    EXPECT_EQ(filasVistasDesdeOtraConexion(consulta), 1u) << "el destructor deshace";
}

// What a report needs: one view of the database however others change it,
// no way to write, and rows that go by without being kept.
TEST_F(Aplicacion, LecturaVeLaBaseComoEraYNoEscribe) {
    // A read-only scope. It keeps the view it started with, so document 2, committed by another
    // connection afterwards, stays hidden, and a DELETE throws ErrorBaseDatos.
    AmbitoTransaccion lectura(*destino, Confirmacion::SoloLectura);
    auto otra = pruebas::conectar(destino->base());
    otra->ejecutar("INSERT INTO DOCUMENTO (DOCU_ID, DOCU_NUMERO) VALUES (2, '000002')");
    EXPECT_EQ(destino->consultar("select * from DOCUMENTO").numFilas(), 1u) << "lo que otro confirmó después no se ve";
    EXPECT_THROW(destino->ejecutar("DELETE FROM DOCUMENTO"), db::ErrorBaseDatos);

    std::vector<std::string> vistas;
    size_t columnas = 0;
    // recorrer calls the first callback with the column descriptions and the second with each
    // row's values, without keeping them in a set.
    destino->recorrer(
        "select DOCU_ID, DOCU_OBS from DOCUMENTO", [&](const std::vector<Columna>& c) { columnas = c.size(); },
        [&](const std::vector<Valor>& v) { vistas.push_back(v[0].comoTexto() + " " + v[1].comoTexto()); });
    EXPECT_EQ(columnas, 2u);
    EXPECT_EQ(vistas, std::vector<std::string>{"1 nota larga"});
    // Closing the read scope lets the next query see document 2.
    lectura.confirmar();
    EXPECT_EQ(destino->consultar("select * from DOCUMENTO").numFilas(), 2u);
}

// Describing a statement prepares it: a query without values is not run
// (its rows could be many, and their long texts cost round trips each).
TEST_F(Aplicacion, DescribirNoEjecutaLaConsulta) {
    // LEIDA raises E_LEIDA whenever it runs, so any execution of the query shows up as an error.
    destino->ejecutar("CREATE EXCEPTION E_LEIDA 'se ejecutó'");
    destino->ejecutar(
        "CREATE PROCEDURE LEIDA RETURNS (X INTEGER) AS BEGIN EXCEPTION E_LEIDA; SUSPEND; END");
    destino->cerrar();
    // The connection was closed just before; describir reopens it, prepares the statement and
    // returns the columns with no rows.
    ConjuntoFilas d = destino->describir(db::Sentencia("select X from LEIDA"));
    EXPECT_EQ(d.numColumnas(), 1u);
    EXPECT_TRUE(d.vacio());
    // Running the same query executes LEIDA and throws.
    EXPECT_THROW(destino->consultar("select X from LEIDA"), db::ErrorBaseDatos);
}

// --- Connections --------------------------------------------------------------

TEST_F(AccesoDatos, ConexionCerradaSeAbreSolaConLosMismosDatos) {
    // A closed connection reopens on the next query with the base and credentials it already had.
    destino->cerrar();
    EXPECT_FALSE(destino->abierta());
    EXPECT_EQ(destino->consultar("select * from DOCUMENTO").numFilas(), 0u);
    EXPECT_TRUE(destino->abierta());
}

// A missing file, an unknown host and a wrong password must each make abrir throw ErrorBaseDatos
// carrying the client's message. The connection stays closed afterwards. The password case runs
// only in server mode.
TEST_F(AccesoDatos, ErroresDeConexionTraenElMensajeDelCliente) {
    struct Caso {
        const char* nombre;
        std::string base;
        std::string usuario, clave;
        const char* mensaje;
        bool soloServidor;
    };
    const Caso casos[] = {
        {"archivo inexistente", carpeta.nombreBase("no/existe.fdb"), "SYSDBA", pruebas::clavePruebas(),
         "I/O error during \"open\" operation for file \"", false},
        {"equipo desconocido", "srv9:/datos/general.fdb", "SYSDBA", "x",
         "Unable to complete network request to host \"srv9\"", false},
        {"clave incorrecta", destino->base(), "SYSDBA", "otra-clave",
         "Your user name and password are not defined. Ask your database administrator to set up a Firebird login.",
         true},
    };
    destino->cerrar();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        if (caso.soloServidor && !pruebas::modoServidor()) continue;  // the embedded engine does not authenticate
        // A fresh connection for each case, so no case starts from another's open state.
        Conexion c;
        c.fijarBase(caso.base);
        c.fijarUsuario(caso.usuario);
        c.fijarClave(caso.clave);
        try {
            c.abrir();
            ADD_FAILURE() << "se abrió";
        } catch (const ErrorBaseDatos& e) {
            EXPECT_NE(e.mensaje().find(caso.mensaje), std::string::npos) << e.mensaje();
        }
        EXPECT_FALSE(c.abierta());
    }
}

// A failed statement's error carries the database's message naming the table, the statement text
// through sentencia(), and a what() that includes "while executing".
TEST_F(AccesoDatos, SentenciaErroneaLlevaSuTexto) {
    try {
        destino->ejecutar("select * from NO_EXISTE");
        FAIL();
    } catch (const ErrorBaseDatos& e) {
        EXPECT_NE(e.mensaje().find("NO_EXISTE"), std::string::npos);
        EXPECT_EQ(e.sentencia(), "select * from NO_EXISTE");
        EXPECT_NE(std::string(e.what()).find("while executing"), std::string::npos);
    }
}

}  // namespace
