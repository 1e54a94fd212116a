// Groups in the middle of a server upgrade: companies on Firebird 3 and on
// Firebird 4 side by side, and the types only Firebird 4 has (time zones,
// DECFLOAT, INT128, NUMERIC beyond 18 digits). Registered against a
// Firebird 4 server and with the local company on one version and the
// other companies on the other (tests/CMakeLists.txt); a test that needs a
// version its run lacks is skipped, saying which.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoyo/replicacion_prueba.h"
#include "db/copia_posicional.h"
#include "db/errores.h"

using db::TipoValor;
using db::Valor;
using pruebas::entero;
using pruebas::texto;

namespace {

// --- The data layer against the tests' server -------------------------------

class TiposDelServidor : public ::testing::Test {
protected:
    void SetUp() override {
        pruebas::exigirServidorSiHaceFalta();
        if (IsSkipped()) return;
        base = pruebas::crearBase(carpeta.nombreBase("tipos.fdb"), "");
        version = pruebas::versionMotor(*base);
    }

    pruebas::CarpetaTemporal carpeta;
    std::unique_ptr<db::Conexion> base;
    int version = 0;
};

struct CasoTipo {
    const char* tipo;
    const char* literal;
    int desde;          // the first engine version that has the type
    TipoValor llega;    // how the agent reads it
    const char* texto;  // and its text
};

// Firebird 3's types read as they always did, whatever the server; Firebird
// 4's own types come as the texts the server writes, every digit and the
// zone kept.
const CasoTipo kTipos[] = {
    {"NUMERIC(18,4)", "-12345678901234.5678", 3, TipoValor::Decimal, "-12345678901234.5678"},
    {"BIGINT", "9223372036854775807", 3, TipoValor::Entero, "9223372036854775807"},
    {"DOUBLE PRECISION", "1.5", 3, TipoValor::Flotante, "1.5"},
    {"TIMESTAMP", "'2026-12-31 23:59:59.9999'", 3, TipoValor::MarcaTiempo, "2026-12-31 23:59:59.9999"},
    {"TIMESTAMP WITH TIME ZONE", "'2026-12-31 23:59:59.9999 America/Bogota'", 4, TipoValor::Texto,
     "2026-12-31 23:59:59.9999 America/Bogota"},
    {"TIMESTAMP WITH TIME ZONE", "'2026-01-01 00:00:00.0001 +05:30'", 4, TipoValor::Texto,
     "2026-01-01 00:00:00.0001 +05:30"},
    {"TIME WITH TIME ZONE", "'23:59:59.9999 Europe/Madrid'", 4, TipoValor::Texto, "23:59:59.9999 Europe/Madrid"},
    {"DECFLOAT(34)", "1234567890123456789012345678901234", 4, TipoValor::Texto, "1234567890123456789012345678901234"},
    {"DECFLOAT(16)", "-1.234567890123456E+300", 4, TipoValor::Texto, "-1.234567890123456E+300"},
    {"INT128", "-170141183460469231731687303715884105728", 4, TipoValor::Texto,
     "-170141183460469231731687303715884105728"},
    {"NUMERIC(38,4)", "12345678901234567890123456789012.3456", 4, TipoValor::Texto,
     "12345678901234567890123456789012.3456"},
    {"NUMERIC(19,2)", "-12345678901234567.89", 4, TipoValor::Texto, "-12345678901234567.89"},
};

// Each value is read, written into a twin table as the agent writes a
// copied row, compared with its own value as a bound parameter, and found
// again by the where clause of an update of its row.
TEST_F(TiposDelServidor, CadaValorIdaYVueltaExacto) {
    std::vector<CasoTipo> casos;
    for (const CasoTipo& c : kTipos)
        if (version >= c.desde) casos.push_back(c);
    std::string columnas, valores;
    for (size_t i = 0; i < casos.size(); ++i) {
        columnas += ", C" + std::to_string(i) + " " + casos[i].tipo;
        valores += std::string(", ") + casos[i].literal;
    }
    base->ejecutar("create table ORIGEN (ID integer" + columnas + ")");
    base->ejecutar("create table GEMELA (ID integer" + columnas + ")");
    base->ejecutar("insert into ORIGEN values (1" + valores + ")");

    db::ConjuntoFilas origen = base->consultar("select * from ORIGEN");
    db::ConjuntoFilas gemela = base->consultar("select * from GEMELA");
    db::copiarPosicional(origen, 0, gemela, gemela.agregar());
    std::vector<std::string> rechazos;
    gemela.fijarCaptura({[&](const std::string& m) { rechazos.push_back(m); }, nullptr});
    ASSERT_EQ(gemela.aplicar(0), 0) << (rechazos.empty() ? "" : rechazos[0]);
    gemela = base->consultar("select * from GEMELA");
    gemela.asignar(0, "ID", Valor::entero(2));
    ASSERT_EQ(gemela.aplicar(0), 0) << "la fila se encuentra por sus valores: "
                                    << (rechazos.empty() ? "" : rechazos[0]);

    db::ConjuntoFilas leida = base->consultar("select * from GEMELA where ID = 2");
    ASSERT_EQ(leida.numFilas(), 1u);
    for (size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].tipo + std::string(" ") + casos[i].literal);
        const std::string columna = "C" + std::to_string(i);
        const Valor& v = origen.valor(0, columna);
        EXPECT_EQ(v.tipo(), casos[i].llega);
        EXPECT_EQ(v.comoTexto(), casos[i].texto);
        EXPECT_EQ(leida.valor(0, columna).comoTexto(), casos[i].texto);
        EXPECT_EQ(
            base->consultar("select count(*) from GEMELA where " + columna + " = ?", {v}).valor(0, 0).comoEntero(), 1);
    }
}

// What a Firebird 4 server says that the Firebird 3 client has no words
// for: in its own wording, with its values, and recognised for what it is.
TEST_F(TiposDelServidor, MensajesDeFirebird4ConSuTextoYSuClase) {
    if (version < 4) GTEST_SKIP() << "el servidor de pruebas es Firebird " << version;
    base->ejecutar("create table T (Z timestamp with time zone, D decfloat(16))");
    struct Caso {
        const char* sentencia;
        const char* mensaje;
        bool conversion;
    };
    const Caso casos[] = {
        {"insert into T (Z) values ('2026-01-01 10:00 Mars/Olympus')", "Invalid time zone region: Mars/Olympus", true},
        {"insert into T (Z) values ('2026-01-01 10:00 +25:00')",
         "Invalid time zone offset: +25:00 - must use format +/-hours:minutes and be between -14:00 and +14:00", true},
        {"insert into T (D) values ('1E+400')",
         "Decimal float overflow.  The exponent of a result is greater than the magnitude allowed.", false},
        {"insert into T (D) values ('doce')",
         "Decimal float invalid operation.  An indeterminant error occurred during an operation.\n"
         "-conversion error from string \"doce\"",
         true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.sentencia);
        try {
            base->ejecutar(c.sentencia);
            ADD_FAILURE() << "la base aceptó el valor";
        } catch (const db::ErrorBaseDatos& e) {
            EXPECT_EQ(e.mensaje(), c.mensaje);
            EXPECT_EQ(e.conversionFallida(), c.conversion);
            EXPECT_FALSE(e.conexionPerdida());
        }
    }

    // An attachment its administrator ends: the connection is gone, and the
    // reason reads as the server gave it.
    auto otra = pruebas::conectar(base->base());
    base->ejecutar("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION");
    try {
        otra->consultar("select 1 from RDB$DATABASE");
        ADD_FAILURE() << "la conexión terminada siguió respondiendo";
    } catch (const db::ErrorBaseDatos& e) {
        EXPECT_TRUE(e.conexionPerdida()) << e.mensaje();
        EXPECT_EQ(e.mensaje(), "connection shutdown\n-Killed by database administrator.");
    }
}

// --- A group whose companies run different servers ---------------------------

// Lines of receipts with four more columns: Firebird 4's own types on a
// Firebird 4 company, the Firebird 3 types an administrator had there before
// the upgrade on a Firebird 3 one. Each test makes the group only when its
// phase has the source and the target it needs.
class GrupoMixto : public pruebas::PorFase {
protected:
    void SetUp() override {}

    // Makes the group when the source and the target run these versions;
    // skips otherwise.
    void preparar(int origenVersion, int destinoVersion) {
        pruebas::exigirServidorSiHaceFalta();
        if (IsSkipped()) return;
        auto versionDe = [](const std::string& cod) {
            return pruebas::versionMotor(cod == "001" ? pruebas::servidorPruebas() : pruebas::servidorPar());
        };
        if (versionDe(GetParam().origen) != origenVersion || versionDe(GetParam().destino) != destinoVersion)
            GTEST_SKIP() << "hace falta un origen Firebird " << origenVersion << " y un destino Firebird "
                         << destinoVersion;
        PorFase::SetUp();
        for (const char* cod : {"001", "002"}) {
            cia(cod).ejecutar(versionDe(cod) >= 4
                                  ? "alter table ENTRADAS_DETALLE add ENDE_MOMENTO timestamp with time zone, "
                                    "add ENDE_PRECISO decfloat(34), add ENDE_GRANDE int128, "
                                    "add ENDE_IMPORTE numeric(38,4)"
                                  : "alter table ENTRADAS_DETALLE add ENDE_MOMENTO timestamp, "
                                    "add ENDE_PRECISO double precision, add ENDE_GRANDE bigint, "
                                    "add ENDE_IMPORTE numeric(18,4)");
        }
    }

    // A receipt with a line (articles ...) for each of
    // `asignaciones`, which sets that line's columns; queued, answers its
    // event.
    int64_t recibo(const std::string& numero, const std::vector<std::string>& asignaciones) {
        std::vector<esquema::LineaDemo> lineas;
        for (size_t i = 0; i < asignaciones.size(); ++i) lineas.push_back({"A-" + std::to_string(i + 1), "1"});
        const int64_t id = esquema::crearDocumentoInventario(origen(), 11, "EN", numero, lineas);
        for (size_t i = 0; i < asignaciones.size(); ++i)
            origen().ejecutar("update ENTRADAS_DETALLE set " + asignaciones[i] + " where ENTR_ID = " +
                              std::to_string(id) + " and ARTI_COD = 'A-" + std::to_string(i + 1) + "'");
        return encolar(11, id, "EN", numero);
    }

    std::vector<std::string> lineas(db::Conexion& c, const std::string& numero, const std::string& columnas) {
        return volcado(c,
                       "select d.ARTI_COD, " + columnas +
                           " from ENTRADAS_DETALLE d join ENTRADAS e on e.ENTR_ID = d.ENTR_ID where e.ENTR_NUMERO = '" +
                           numero + "' order by d.ARTI_COD");
    }
};

const char* const kNuevas = "ENDE_MOMENTO, ENDE_PRECISO, ENDE_GRANDE, ENDE_IMPORTE";

TEST_P(GrupoMixto, LosTiposDeFirebird4LleganExactos) {
    preparar(4, 4);
    if (IsSkipped()) return;
    const int64_t ev =
        recibo("000001", {"ENDE_MOMENTO = '2026-12-31 23:59:59.9999 America/Bogota', ENDE_PRECISO = "
                          "1234567890123456789012345678901234, ENDE_GRANDE = 170141183460469231731687303715884105727, "
                          "ENDE_IMPORTE = 12345678901234567890123456789012.3456",
                          "ENDE_MOMENTO = '2026-01-01 00:00:00.0001 -05:00', ENDE_PRECISO = -1.5E-6000, "
                          "ENDE_GRANDE = -170141183460469231731687303715884105728, "
                          "ENDE_IMPORTE = -12345678901234567890123456789012.3456",
                          "ENDE_CANT = 2"});
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_FALSE(pendiente(origen(), ev)) << errorDeEvento(origen(), ev);
    EXPECT_EQ(lineas(destino(), "000001", kNuevas), lineas(origen(), "000001", kNuevas));
    EXPECT_EQ(lineas(destino(), "000001", kNuevas)[0],
              "A-1|2026-12-31 23:59:59.9999 America/Bogota|1234567890123456789012345678901234|"
              "170141183460469231731687303715884105727|12345678901234567890123456789012.3456");

    // Sent again with other values: the receipt is updated in place.
    origen().ejecutar(
        "update ENTRADAS_DETALLE set ENDE_MOMENTO = '2027-06-30 12:00:00.0000 Europe/Madrid', "
        "ENDE_GRANDE = ENDE_GRANDE - 1 where ARTI_COD = 'A-1'");
    const int64_t otra =
        encolar(11, entero(origen(), "select ENTR_ID from ENTRADAS where ENTR_NUMERO = '000001'"), "EN", "000001");
    r = correr();
    EXPECT_FALSE(pendiente(origen(), otra)) << errorDeEvento(origen(), otra);
    EXPECT_EQ(lineas(destino(), "000001", kNuevas), lineas(origen(), "000001", kNuevas));
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS"), 1);
}

// What a Firebird 3 target can hold arrives through its own conversion;
// what it cannot hold fails its event alone, with the database's message.
TEST_P(GrupoMixto, DeFirebird4AFirebird3CadaEventoConLoQueSuBaseDice) {
    preparar(4, 3);
    if (IsSkipped()) return;
    // The database converts a row's parameters: its message says so first.
    const char* const kDesborde =
        "Dynamic SQL Error\n-SQL error code = -303\n"
        "-arithmetic exception, numeric overflow, or string truncation\n"
        "-numeric value is out of range";
    struct Caso {
        const char* numero;
        const char* asignacion;
        const char* llega;    // the line's four columns in the target, when it arrives
        const char* mensaje;  // the event's message, when it fails
    };
    const Caso casos[] = {
        {"000001", "ENDE_PRECISO = 12.5, ENDE_GRANDE = 42, ENDE_IMPORTE = 1234.5678", "A-1||12.5|42|1234.5678", ""},
        // A NULL reaches a Firebird 3 NUMERIC as 0, by the positional copy.
        {"000002", "ENDE_PRECISO = 1234567890123456789012345678901234", "A-1||1.23456789012346e+33||0.0000", ""},
        {"000003", "ENDE_MOMENTO = '2026-12-31 23:59:59.9999 America/Bogota'", "",
         "Dynamic SQL Error\n-SQL error code = -303\n"
         "-conversion error from string \"2026-12-31 23:59:59.9999 America/Bogota\""},
        {"000004", "ENDE_GRANDE = 170141183460469231731687303715884105727", "", kDesborde},
        {"000005", "ENDE_IMPORTE = 12345678901234567890123456789012.3456", "", kDesborde},
    };
    std::vector<int64_t> eventos;
    for (const Caso& c : casos) eventos.push_back(recibo(c.numero, {c.asignacion}));
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    for (size_t i = 0; i < std::size(casos); ++i) {
        const Caso& c = casos[i];
        SCOPED_TRACE(c.asignacion);
        if (*c.mensaje) {
            EXPECT_TRUE(pendiente(origen(), eventos[i]));
            EXPECT_EQ(errorDeEvento(origen(), eventos[i]), c.mensaje);
            EXPECT_EQ(
                entero(destino(), std::string("select count(*) from ENTRADAS where ENTR_NUMERO = '") + c.numero + "'"),
                0);
        } else {
            EXPECT_FALSE(pendiente(origen(), eventos[i])) << errorDeEvento(origen(), eventos[i]);
            EXPECT_EQ(lineas(destino(), c.numero, kNuevas), std::vector<std::string>{c.llega});
        }
    }
}

// Firebird 3's values into Firebird 4's wider types, each as it was.
TEST_P(GrupoMixto, DeFirebird3AFirebird4LlegaCadaValor) {
    preparar(3, 4);
    if (IsSkipped()) return;
    const int64_t ev = recibo("000001", {"ENDE_MOMENTO = '2026-12-31 23:59:59.9999', ENDE_PRECISO = 1.5, "
                                         "ENDE_GRANDE = 9223372036854775807, ENDE_IMPORTE = -99999999999999.9999"});
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_FALSE(pendiente(origen(), ev)) << errorDeEvento(origen(), ev);
    // The moment in the session's time zone, which also reads it back.
    EXPECT_EQ(lineas(destino(), "000001", "cast(ENDE_MOMENTO as timestamp), ENDE_PRECISO, ENDE_GRANDE, ENDE_IMPORTE"),
              std::vector<std::string>{"A-1|2026-12-31 23:59:59.9999|1.5|9223372036854775807|-99999999999999.9999"});
}

INSTANTIATE_TEST_SUITE_P(Fases, GrupoMixto, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);

}  // namespace
