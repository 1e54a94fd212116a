// The databases' texts for people: read as UTF-8 or Windows-1252, and the
// bytes a typed text goes back with.
#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/codificacion.h"

namespace {

using engine::Codificacion;

// Restores the automatic setting and the environment after each test.
class Codificaciones : public ::testing::Test {
protected:
    void TearDown() override {
        engine::fijarCodificacion(Codificacion::Automatica);
        unsetenv(engine::kVariableCodificacion);
    }
};

const std::string kUtf8 = "Compa\xC3\xB1\xC3\xAD" "a";  // Compañía
const std::string k1252 = "Compa\xF1\xED" "a";

TEST_F(Codificaciones, TextoDeLaBaseSegunElAjuste) {
    struct Caso {
        const char* nombre;
        Codificacion ajuste;
        std::string bytes;
        std::string legible;
    };
    const Caso casos[] = {
        {"ASCII", Codificacion::Automatica, "Todas 001", "Todas 001"},
        {"UTF-8 válido", Codificacion::Automatica, kUtf8, kUtf8},
        {"Windows-1252", Codificacion::Automatica, k1252, kUtf8},
        // A single byte that is no UTF-8 makes the whole text Windows-1252.
        {"UTF-8 y un byte suelto", Codificacion::Automatica, kUtf8 + "\xE9", "Compa\xC3\x83\xC2\xB1\xC3\x83\xC2\xAD" "a\xC3\xA9"},
        {"signos de 0x80 a 0x9F", Codificacion::Automatica, "\x80\x85\x93\x94\x9F", "\xE2\x82\xAC\xE2\x80\xA6\xE2\x80\x9C\xE2\x80\x9D\xC5\xB8"},
        {"forzado a UTF-8", Codificacion::Utf8, k1252, "Compa\xEF\xBF\xBD\xEF\xBF\xBD" "a"},
        {"forzado a Windows-1252", Codificacion::Windows1252, kUtf8, "Compa\xC3\x83\xC2\xB1\xC3\x83\xC2\xAD" "a"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        engine::fijarCodificacion(c.ajuste);
        EXPECT_EQ(engine::legible(c.bytes), c.legible);
    }
}

TEST_F(Codificaciones, MensajesJuntanTextosPropiosYDeLaBase) {
    // A message of the agent (UTF-8) that carries a database value in
    // Windows-1252 reads right in both parts, whatever the setting.
    const std::string mensaje = "Conversi\xC3\xB3n fallida: " + k1252;
    for (Codificacion ajuste : {Codificacion::Automatica, Codificacion::Utf8, Codificacion::Windows1252}) {
        engine::fijarCodificacion(ajuste);
        EXPECT_EQ(engine::mensajeLegible(mensaje), "Conversi\xC3\xB3n fallida: " + kUtf8);
        EXPECT_EQ(engine::mensajeLegible(kUtf8), kUtf8) << "UTF-8 comes back unchanged";
    }
}

TEST_F(Codificaciones, CadaByteVuelveComoEra) {
    // Read as Windows-1252 and written back, every byte is itself again,
    // the five the code page leaves undefined included.
    std::string todos;
    for (int b = 1; b < 256; ++b) todos += static_cast<char>(b);
    engine::fijarCodificacion(Codificacion::Windows1252);
    EXPECT_EQ(engine::paraBase(engine::legible(todos), Codificacion::Windows1252), todos);

    EXPECT_EQ(engine::paraBase(kUtf8, Codificacion::Windows1252), k1252);
    EXPECT_EQ(engine::paraBase(kUtf8, Codificacion::Utf8), kUtf8);
    EXPECT_EQ(engine::paraBase("\xE2\x82\xAC", Codificacion::Windows1252), "\x80");  // €
    EXPECT_EQ(engine::paraBase("\xE2\x9C\x93", Codificacion::Windows1252), std::nullopt) << "✓ has no byte there";
}

TEST_F(Codificaciones, SecuenciasQueNoSonUtf8) {
    const std::pair<const char*, std::string> casos[] = {
        {"forma larga de /", "\xC0\xAF"},          {"forma larga de tres bytes", "\xE0\x80\xAF"},
        {"mitad de un par sustituto", "\xED\xA0\x80"}, {"más allá de U+10FFFF", "\xF4\x90\x80\x80"},
        {"continuación sin inicio", "\x80"},        {"secuencia cortada", "\xC3"},
    };
    for (const auto& [nombre, bytes] : casos) {
        SCOPED_TRACE(nombre);
        EXPECT_FALSE(engine::esUtf8(bytes));
        EXPECT_EQ(engine::codificacionDeTexto(bytes), Codificacion::Windows1252);
    }
    EXPECT_TRUE(engine::esUtf8("\xF0\x9F\x98\x80"));  // a four-byte character
}

TEST_F(Codificaciones, EscritoVuelveEnLaCodificacionDeLoLeido) {
    struct Caso {
        const char* nombre;
        Codificacion ajuste;
        std::string anterior;    // the cell's bytes
        Codificacion deLasFilas; // what the rows read with it tell
        Codificacion esperada;
    };
    const Caso casos[] = {
        {"celda en Windows-1252", Codificacion::Automatica, k1252, Codificacion::Utf8, Codificacion::Windows1252},
        {"celda en UTF-8", Codificacion::Automatica, kUtf8, Codificacion::Windows1252, Codificacion::Utf8},
        {"celda ASCII: la de las filas", Codificacion::Automatica, "Uno", Codificacion::Utf8, Codificacion::Utf8},
        {"celda vacía: la de las filas", Codificacion::Automatica, "", Codificacion::Windows1252,
         Codificacion::Windows1252},
        {"ajuste forzado", Codificacion::Utf8, k1252, Codificacion::Windows1252, Codificacion::Utf8},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        engine::fijarCodificacion(c.ajuste);
        EXPECT_EQ(engine::codificacionParaEscribir(c.anterior, c.deLasFilas), c.esperada);
    }
    // An agency typed on the command line is found as the database spells it.
    engine::fijarCodificacion(Codificacion::Automatica);
    EXPECT_EQ(engine::textoDeBase(kUtf8, {"Norte", k1252}), k1252);
    EXPECT_EQ(engine::textoDeBase("Sur", {"Norte", k1252}), "Sur");
}

TEST_F(Codificaciones, AjusteDeLaOpcionODelEntorno) {
    struct Caso {
        const char* nombre;
        const char* entorno;  // nullptr: not set
        const char* opcion;   // nullptr: not given
        Codificacion esperada;
        bool error;
    };
    const Caso casos[] = {
        {"nada", nullptr, nullptr, Codificacion::Automatica, false},
        {"entorno", "WINDOWS-1252", nullptr, Codificacion::Windows1252, false},
        {"la opción gana", "windows-1252", "utf8", Codificacion::Utf8, false},
        {"nombre desconocido", nullptr, "latin9", Codificacion::Utf8, true},  // keeps what it had
        {"automatica", "cp1252", "automatica", Codificacion::Automatica, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        if (c.entorno)
            setenv(engine::kVariableCodificacion, c.entorno, 1);
        else
            unsetenv(engine::kVariableCodificacion);
        const std::string opcion = c.opcion ? c.opcion : "";
        const std::optional<std::string> error = engine::fijarCodificacionDe(c.opcion ? &opcion : nullptr);
        EXPECT_EQ(error.has_value(), c.error);
        if (error) {
            EXPECT_EQ(*error, "Codificación desconocida: latin9 (automatica, utf-8 o windows-1252)");
        }
        EXPECT_EQ(engine::codificacion(), c.esperada);
    }
}

}  // namespace
