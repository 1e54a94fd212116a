// The `replicador` executable as a scheduler starts and stops it.
#include <gtest/gtest.h>

#include <QProcess>

#include "apoyo/replicacion_prueba.h"
#include "apoyo_escritorio.h"
#include "schema/demo.h"

namespace {

// The registry points at `directorio()`, where the agent writes ENVIO.TXT and ERRORES.TXT that the
// tests read back. Companies 001 and 002 both exist, so events from 001 can target 002.
class Programa : public pruebas::Replicacion {
protected:
    void SetUp() override {
        // The base fixture prepares the databases first. A skipped test stops here.
        Replicacion::SetUp();
        if (IsSkipped()) return;
        pruebas::crearGeneral(ubicacion(), {{"001", "Uno"}, {"002", "Dos"}});
        pruebas::fijarRegistro(carpeta.ruta() + "/registro.ini", directorio());
    }

    // Starts the agent on the offscreen platform with the given arguments.
    void arrancar(QProcess& agente, const QStringList& argumentos) {
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window start without a display. Forwarding stderr puts
        // the agent's own errors in the test log.
        entorno.insert("QT_QPA_PLATFORM", "offscreen");
        agente.setProcessEnvironment(entorno);
        agente.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        agente.start(REPLICADOR_ESCRITORIO, argumentos);
    }
};

TEST_F(Programa, CincoArgumentosEnvianEnSeguidaYSigtermLoCierra) {
    int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000001", {{"A", "1"}});
    // The inventory document is queued in 001 as an event addressed to company 002.
    int64_t evento =
        esquema::encolarEvento(cia("001"), {"002", 11, db::Valor::entero(doc), "EN", "000001", "", "C", "", 1});
    soltarBases();

    QProcess agente;
    arrancar(agente, {QString::fromStdString(ubicacion()), QString::fromStdString(pruebas::usuarioPruebas()),
                      QString::fromStdString(pruebas::clavePruebas()), "001", "x"});
    ASSERT_TRUE(agente.waitForStarted(10000));
    // The wait result is kept and the process is stopped before asserting, so a timeout never
    // leaves the agent running.
    const bool envio = pruebas::esperarHasta([&] { return lineasArchivo("ENVIO.TXT").size() == 1; });
    // On Unix, QProcess::terminate sends SIGTERM.
    agente.terminate();
    // Generous: the embedded engine sometimes takes long to detach on exit.
    ASSERT_TRUE(agente.waitForFinished(60000)) << "SIGTERM closes the window";
    ASSERT_TRUE(envio) << "the run starts at once, without a dialog";
    // SIGTERM must lead to a normal exit with code 0, not a kill by signal.
    EXPECT_EQ(agente.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(agente.exitCode(), 0);
    EXPECT_FALSE(pendiente(cia("001"), evento));
    EXPECT_TRUE(lineasArchivo("ERRORES.TXT").empty());
}

// Values that start with `-` must still count as positional arguments, and a real option between
// them must not shift the others.
TEST_F(Programa, ArgumentosQueParecenOpcionesNoDesplazanLosDemas) {
    struct Caso {
        const char* nombre;
        QString clave;    // argument 3
        QString reciente; // argument 5
        QStringList opciones = {};  // after argument 2: no positional arguments
    };
    // The embedded engine does not check the password; through the server
    // it must be the right one.
    const QString clave = QString::fromStdString(pruebas::clavePruebas());
    std::vector<Caso> casos = {{"quinto argumento -reverse", clave, "-reverse"},
                               {"--codificacion entre los argumentos", clave, "x", {"--codificacion", "windows-1252"}}};
    // Under a server the password `-reverse` would be rejected, so that case runs only on the
    // embedded engine.
    if (!pruebas::modoServidor()) casos.push_back({"clave -reverse", "-reverse", "x"});
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Each case removes ENVIO.TXT so the wait counts only its own two lines.
        std::remove((directorio() + "/ENVIO.TXT").c_str());
        int64_t viejo = esquema::encolarEvento(cia("001"), {"002", 0, db::Valor::entero(0), "", "1", "", "C", "", 1});
        // Both events target 002; `nuevo` gets its own id and must be sent first.
        int64_t nuevo = esquema::encolarEvento(cia("001"), {"002", 0, db::Valor::entero(0), "", "2", "", "C", "", 2});
        soltarBases();

        QProcess agente;
        arrancar(agente, QStringList{QString::fromStdString(ubicacion()), QString::fromStdString(pruebas::usuarioPruebas())}
                             << caso.opciones << QStringList{caso.clave, "001", caso.reciente});
        ASSERT_TRUE(agente.waitForStarted(10000));
        const bool envio = pruebas::esperarHasta([&] { return lineasArchivo("ENVIO.TXT").size() == 2; });
        agente.terminate();
        ASSERT_TRUE(agente.waitForFinished(60000));
        ASSERT_TRUE(envio) << "unattended, without a dialog";
        const auto lineas = lineasArchivo("ENVIO.TXT");
        // The third field of each ENVIO.TXT line holds the event id.
        EXPECT_EQ(pruebas::camposDeError(lineas[0]).at(2), std::to_string(nuevo)) << "newest first";
        EXPECT_EQ(pruebas::camposDeError(lineas[1]).at(2), std::to_string(viejo));
    }
}

// As the command line answers: the program and its version, without a
// window (no display is needed).
TEST(ProgramaSinVentana, VersionYAyudaSinPantalla) {
    // With both display variables removed, a start that needed a window would fail, so these two
    // options must answer without one.
    for (const char* opcion : {"--version", "--ayuda"}) {
        SCOPED_TRACE(opcion);
        QProcess agente;
        QProcessEnvironment entorno = QProcessEnvironment::systemEnvironment();
        entorno.remove("QT_QPA_PLATFORM");
        entorno.remove("DISPLAY");
        agente.setProcessEnvironment(entorno);
        agente.start(REPLICADOR_ESCRITORIO, {opcion});
        ASSERT_TRUE(agente.waitForFinished(20000));
        EXPECT_EQ(agente.exitCode(), 0);
        const QString salida = QString::fromUtf8(agente.readAllStandardOutput());
        if (std::string(opcion) == "--version")
            EXPECT_EQ(salida, "replicador " REPLICADOR_VERSION "\n");
        else
            EXPECT_TRUE(salida.startsWith("Uso: replicador ") && salida.contains("Archivos:") &&
                        salida.contains("Ejemplos:"))
                << salida.toStdString();
    }
}

}  // namespace
