// replicador: the desktop agent. Arguments (all optional, positional):
// server location, user, password, company code, newest first. With a
// company code it starts unattended and runs at once; otherwise it asks for
// a login. "--codificacion C" sets how the databases' texts are shown.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/senales.h"
#include "app/ventana_principal.h"
#include "engine/codificacion.h"
#include "engine/corrida.h"

int main(int argc, char** argv) {
    app::bloquearSenalesDeCierre();
    // Read before Qt takes its own options (-reverse, -style X, -session X...)
    // out of the list: a password or a code that looks like one must not
    // shift the positional arguments. "--codificacion C" may come anywhere.
    app::OpcionesVentana opciones;
    std::optional<std::string> codificacion, paralelo;
    if (const char* entorno = std::getenv("REPLICADOR_PARALELO"); entorno && *entorno) paralelo = entorno;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--codificacion" && i + 1 < argc) {
            codificacion = argv[++i];
            continue;
        }
        if (std::string(argv[i]) == "--paralelo" && i + 1 < argc) {
            paralelo = argv[++i];
            continue;
        }
        if (opciones.argumentos.size() < 5) opciones.argumentos << QString::fromLocal8Bit(argv[i]);
    }
    const std::optional<std::string> errorCodificacion =
        engine::fijarCodificacionDe(codificacion ? &*codificacion : nullptr);
    std::vector<std::string> avisos;
    if (errorCodificacion) avisos.push_back(*errorCodificacion);
    // A number it cannot take is said, and the default stays.
    if (paralelo) {
        if (std::optional<int> n = engine::destinosALaVez(*paralelo))
            opciones.paralelo = *n;
        else
            avisos.push_back(engine::kMensajeParalelo);
    }

    QApplication aplicacion(argc, argv);
    QApplication::setApplicationName("Replicador");
    // An unknown name is said, without stopping an unattended start; the
    // texts are then read automatically.
    for (const std::string& texto : avisos) {
        std::fprintf(stderr, "%s\n", texto.c_str());
        auto* aviso = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(),
                                      QString::fromStdString(texto));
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
