// replicador: the desktop agent. Arguments (all optional, positional):
// server location, user, password, company code, newest first. With a
// company code it starts unattended and runs at once; otherwise it asks for
// a login. "--codificacion C" sets how the databases' texts are shown,
// "--espera-conexion S" how long a connection waits for its server.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "app/icono.h"
#include "app/idioma.h"
#include "app/senales.h"
#include "app/ventana_principal.h"
#include "engine/ajustes.h"
#include "engine/ayuda.h"
#include "engine/codificacion.h"
#include "engine/corrida.h"

namespace {

const std::string kAyuda = std::string(
    "Uso: replicador [SERVIDOR [USUARIO [CLAVE [COMPAÑÍA [RECIENTE]]]]] [opciones]\n"
    "     replicador --version | --ayuda\n"
    "\n"
    "Agente de replicación de las bases de las compañías, con ventana: sin COMPAÑÍA pide el ingreso en el diálogo\n"
    "Control de acceso; con COMPAÑÍA entra, elige la compañía y envía en seguida, sin preguntas. Después envía\n"
    "cada Frecuencia actualización minutos, o al pulsar Enviar.\n"
    "\n"
    "Argumentos:\n"
    "  SERVIDOR   ubicación del servidor (la carpeta bajo la cual está datos/), p. ej. srv1:/var/lib/erp\n"
    "  USUARIO    usuario de la base general\n"
    "  CLAVE      clave de la base general\n"
    "  COMPAÑÍA   código de la compañía local; con él empieza sin preguntas\n"
    "  RECIENTE   cualquier texto: enviar lo más reciente primero\n"
    "\n"
    "Opciones:\n") +
    engine::ayuda::kOpciones +
    "\n"
    "Entorno:\n" +
    engine::ayuda::kEntorno +
    "  REPLICADOR_IDIOMA        es: los textos propios de Qt (Sí, No, el diálogo de guardar) en español; sin ella, "
    "según el idioma del entorno (LANG)\n" +
    engine::ayuda::kRegistro +
    "\n"
    "Archivos:\n" +
    engine::ayuda::kArchivos +
    "  SERVIDORES.cfg           servidores que ofrece el diálogo Control de acceso, uno por línea\n"
    "\n"
    "Ejemplos:\n"
    "  replicador\n"
    "  replicador srv1:/var/lib/erp SYSDBA clave 001\n"
    "  replicador srv1:/var/lib/erp SYSDBA clave 001 x --espera-conexion 10\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--ayuda" || a == "--help") {
            std::cout << kAyuda;
            return 0;
        }
        if (a == "--version") {
            std::cout << "replicador " << REPLICADOR_VERSION << "\n";
            return 0;
        }
    }
    app::bloquearSenalesDeCierre();
    // Read before Qt takes its own options (-reverse, -style X, -session X...)
    // out of the list: a password or a code that looks like one must not
    // shift the positional arguments. Options with a value may come anywhere.
    app::OpcionesVentana opciones;
    std::optional<std::string> codificacion, espera, paralelo;
    if (const char* entorno = std::getenv("REPLICADOR_PARALELO"); entorno && *entorno) paralelo = entorno;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--codificacion" || a == "--espera-conexion" || a == "--paralelo") && i + 1 < argc) {
            (a == "--codificacion" ? codificacion : a == "--espera-conexion" ? espera : paralelo) = argv[++i];
            continue;
        }
        if (opciones.argumentos.size() < 5) opciones.argumentos << QString::fromLocal8Bit(argv[i]);
    }
    // A value it cannot use is said, without stopping an unattended start:
    // the default is taken instead.
    std::string avisos;
    for (const std::optional<std::string>& e : {engine::fijarCodificacionDe(codificacion ? &*codificacion : nullptr),
                                                 engine::fijarEsperaConexionDe(espera ? &*espera : nullptr)})
        if (e) avisos += (avisos.empty() ? "" : "\n") + *e;
    if (paralelo) {
        if (std::optional<int> n = engine::destinosALaVez(*paralelo))
            opciones.paralelo = *n;
        else
            avisos += (avisos.empty() ? "" : "\n") + std::string(engine::kMensajeParalelo);
    }

    QApplication aplicacion(argc, argv);
    QApplication::setApplicationName("Replicador");
    QApplication::setApplicationVersion(REPLICADOR_VERSION);
    QIcon icono;
    for (int lado : {16, 24, 32, 48, 64, 128}) icono.addPixmap(QPixmap::fromImage(app::dibujarIcono(lado)));
    QApplication::setWindowIcon(icono);
    app::cargarTraduccionesQt(aplicacion);
    if (!avisos.empty()) {
        std::fprintf(stderr, "%s\n", avisos.c_str());
        auto* aviso =
            new QMessageBox(QMessageBox::Warning, QApplication::applicationName(), QString::fromStdString(avisos));
        aviso->setAttribute(Qt::WA_DeleteOnClose);
        aviso->show();
    }

    app::VentanaPrincipal ventana(std::move(opciones));
    QObject::connect(&ventana, &app::VentanaPrincipal::programaTerminado, &aplicacion, &QApplication::quit,
                     Qt::QueuedConnection);
    app::cerrarConSenales(&ventana);
    ventana.show();
    return aplicacion.exec();
}
