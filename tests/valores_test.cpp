// Helpers that build statements and convert values, without a database.
#include <gtest/gtest.h>
#include <ibase.h>

#include "db/errores.h"
#include "db/guion.h"
#include "db/mensajes_servidor.h"
#include "db/sql.h"
#include "db/valor.h"

using namespace db;

// quoted wraps the text in single quotes and doubles every quote inside it. The empty string gives
// '' and injection-shaped input stays one literal, e.g. O'Neil becomes 'O''Neil'.
TEST(Quoted, DoblaLasComillasInternas) {
    const std::pair<const char*, const char*> casos[] = {
        {"", "''"},
        {"FV", "'FV'"},
        {"O'Neil", "'O''Neil'"},
        {"''", "''''''"},
        {"x' or '1'='1", "'x'' or ''1''=''1'"},
    };
    for (auto [entrada, esperado] : casos) EXPECT_EQ(quoted(entrada), esperado) << entrada;
}

// claveNumerica trims surrounding blanks and keeps an explicit sign, as in " -7 " giving -7 and
// "+3" staying "+3". It accepts exactly the signed 64-bit range: one past either end, decimals,
// hex, embedded newlines or a doubled sign all throw ErrorClave.
TEST(ClaveNumerica, SoloAceptaEnterosLiterales) {
    const std::pair<const char*, const char*> validas[] = {{"512", "512"},
                                                           {" -7 ", "-7"},
                                                           {"+3", "+3"},
                                                           {"0", "0"},
                                                           {"9223372036854775807", "9223372036854775807"},
                                                           {"-9223372036854775808", "-9223372036854775808"}};
    for (auto [entrada, esperado] : validas) EXPECT_EQ(claveNumerica(entrada), esperado) << entrada;
    for (const char* invalida : {"", " ", "1 or 1=1", "1;delete from x", "1.5", "-", "12a", "0x10",
                                 "99999999999999999999", "9223372036854775808", "-9223372036854775809",
                                 "9999999999999999999", "1\n2", "+-1"}) {
        // ADD_FAILURE is reached only when no exception was thrown. The catch also checks that the
        // message quotes the rejected input.
        try {
            claveNumerica(invalida);
            ADD_FAILURE() << "aceptó '" << invalida << "'";
        } catch (const ErrorClave& e) {
            EXPECT_NE(std::string(e.what()).find(invalida), std::string::npos) << "el mensaje nombra el valor";
        }
    }
}

// reescalar moves a value from `de` decimals to `a` decimals, rounding half away from zero. For
// example, 2345 at 3 goes to 234.5 at 2, which becomes 235, and -15 at 1 gives -2. Widening 7 from
// 0 to 4 multiplies by 10^4, giving 70000.
TEST(Decimales, RedondeoALaMitadLejosDeCero) {
    struct Caso {
        int64_t valor;
        int de, a;
        int64_t esperado;
    };
    const Caso casos[] = {
        {1234567, 5, 4, 123457}, {-1234565, 5, 4, -123457}, {2345, 3, 2, 235},  {-2345, 3, 2, -235},
        {2344, 3, 2, 234},       {15, 1, 0, 2},             {-15, 1, 0, -2},    {7, 0, 4, 70000},
        {0, 6, 4, 0},            {4999, 4, 0, 0},           {5000, 4, 0, 1},
    };
    for (const Caso& c : casos) EXPECT_EQ(reescalar(c.valor, c.de, c.a), c.esperado) << c.valor << " " << c.de;
    // Widening INT64_MAX/10 by four places exceeds 64 bits, so the call must throw instead of
    // wrapping.
    EXPECT_THROW(reescalar(INT64_MAX / 10, 0, 4), ErrorConversion);
}

TEST(Decimales, DesdeTextoYHaciaTexto) {
    // 12.34567 at 4 decimals is 123456.7, which rounds to 123457. Likewise -0.005 at 2 is -0.5,
    // which goes to -1.
    EXPECT_EQ(decimalDeTexto("12.34567", 4), 123457);
    EXPECT_EQ(decimalDeTexto(" -0.005 ", 2), -1);
    EXPECT_EQ(decimalDeTexto("80", 0), 80);
    // Only a point separates decimals; "1,5" is refused like any other malformed text.
    for (const char* malo : {"", "1,5", "abc", "1.2.3", "-"}) EXPECT_THROW(decimalDeTexto(malo, 2), ErrorConversion);
    // The ends of 64 bits: one past the top is refused, never wrapped round.
    EXPECT_EQ(decimalDeTexto("-922337203685477.5808", 4), INT64_MIN);
    EXPECT_EQ(decimalDeTexto("922337203685477.5807", 4), INT64_MAX);
    // The third case has a fifth decimal whose rounding would carry past INT64_MAX.
    for (const char* fuera : {"922337203685477.5808", "-922337203685477.5809", "922337203685477.58075"})
        EXPECT_THROW(decimalDeTexto(fuera, 4), ErrorConversion) << fuera;
    EXPECT_EQ(textoDecimal(-5, 4), "-0.0005");
    EXPECT_EQ(textoDecimal(123457, 4), "12.3457");
    EXPECT_EQ(Valor::fecha({2026, 3, 4}).comoTexto(), "2026-03-04");
    EXPECT_EQ(Valor::hora({9, 5, 0, 0}).comoTexto(), "09:05:00");
    EXPECT_THROW(Valor::nulo().comoTexto(), ErrorConversion);
    EXPECT_EQ(Valor::nulo().comoTextoONulo(), "");
    // Decimals compare by value across scales, so 12.30 equals 12.3000. Values of different kinds
    // never compare equal, even when they print the same.
    EXPECT_TRUE(Valor::decimal(1230, 2) == Valor::decimal(123000, 4));
    EXPECT_FALSE(Valor::texto("1") == Valor::entero(1));
}

// The script below must yield only three statements: the SET lines and COMMIT are dropped.
// Terminators inside quotes and comments do not split, and each statement loses its trailing
// terminator.
TEST(Guion, SeparaSentenciasRespetandoTerminadoresYTextos) {
    const char* guion = R"(
SET SQL DIALECT 3;
-- a comment; with a semicolon
CREATE TABLE T (A VARCHAR(10) DEFAULT 'x;y');  /* block ; comment */
SET TERM ^ ;
CREATE PROCEDURE P RETURNS (ID INTEGER) AS
BEGIN
  ID = 1; SUSPEND;
END^
SET TERM ; ^
COMMIT;
INSERT INTO T VALUES ('it''s; fine');
)";
    auto s = sentenciasDeGuion(guion);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], "CREATE TABLE T (A VARCHAR(10) DEFAULT 'x;y')");
    // After SET TERM ^ the procedure body keeps its inner semicolons.
    EXPECT_NE(s[1].find("ID = 1; SUSPEND;"), std::string::npos);
    EXPECT_EQ(s[2], "INSERT INTO T VALUES ('it''s; fine')");
}

// A Firebird 4 server's status through a client that lacks its messages.
TEST(MensajesServidor, CompletaLoQueElClienteNoSabeDecir) {
    const char zona[] = "Mars/Olympus";
    const char desde[] = "INT128xx";  // only its first 6 bytes are the value
    // Each status vector is a list of argument tags and values closed by isc_arg_end.
    // isc_arg_string points at zero-terminated text.
    const intptr_t region[] = {isc_arg_gds, 335545214, isc_arg_string, reinterpret_cast<intptr_t>(zona), isc_arg_end};
    const intptr_t cortada[] = {isc_arg_gds, 335544856, isc_arg_gds, 335545130, isc_arg_end};
    // isc_arg_cstring gives a length before the pointer, so only 6 bytes of `desde` are read.
    const intptr_t dos[] = {isc_arg_gds, 335545261, isc_arg_cstring, 6, reinterpret_cast<intptr_t>(desde),
                            isc_arg_number, 42, isc_arg_end};
    const intptr_t otra[] = {isc_arg_gds, 335545300, isc_arg_end};
    const intptr_t parecida[] = {isc_arg_gds, 33554521, isc_arg_end};
    struct Caso {
        const char* cliente;
        const intptr_t* estado;
        const char* completo;
    };
    // Known codes are completed with their arguments, and in `cortada` only the second, unknown
    // line is replaced. An unknown code, a code that differs from the one named in the text, or
    // client text that already has a message all pass through unchanged.
    const Caso casos[] = {
        {"unknown ISC error 335545214", region, "Invalid time zone region: Mars/Olympus"},
        {"connection shutdown\n-unknown ISC error 335545130", cortada,
         "connection shutdown\n-Killed by database administrator."},
        {"unknown ISC error 335545261", dos, "Can not convert INT128 to 42"},
        {"unknown ISC error 335545300", otra, "unknown ISC error 335545300"},
        {"unknown ISC error 335545214", parecida, "unknown ISC error 335545214"},
        {"conversion error from string \"x\"", region, "conversion error from string \"x\""},
    };
    for (const Caso& c : casos) EXPECT_EQ(completarMensaje(c.cliente, c.estado), c.completo) << c.cliente;
}
