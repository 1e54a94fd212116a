// replicador: the desktop agent. Arguments (all optional, positional):
// server location, user, password, company code, newest first. With a
// company code it starts unattended and runs at once; otherwise it asks for
// a login. "--codificacion C" sets how the databases' texts are shown.
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <optional>
#include <string>

#include "app/senales.h"
#include "app/ventana_principal.h"
#include "engine/codificacion.h"

int main(int argc, char** argv) {
    app::bloquearSenalesDeCierre();
    // Read before Qt takes its own options (-reverse, -style X, -session X...)
    // out of the list: a password or a code that looks like one must not
    // shift the positional arguments. "--codificacion C" may come anywhere.
    app::OpcionesVentana opciones;
    std::optional<std::string> codificacion;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--codificacion" && i + 1 < argc) {
            codificacion = argv[++i];
            continue;
        }
        if (opciones.argumentos.size() < 5) opciones.argumentos << QString::fromLocal8Bit(argv[i]);
    }
    const std::optional<std::string> errorCodificacion =
        engine::fijarCodificacionDe(codificacion ? &*codificacion : nullptr);

    QApplication aplicacion(argc, argv);
    QApplication::setApplicationName("Replicador");
    // An unknown name is said, without stopping an unattended start; the
    // texts are then read automatically.
    if (errorCodificacion) {
        std::fprintf(stderr, "%s\n", errorCodificacion->c_str());
        auto* aviso = new QMessageBox(QMessageBox::Warning, QApplication::applicationName(),
                                      QString::fromStdString(*errorCodificacion));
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
