// replicador: the desktop agent. Arguments (all optional, positional):
// server location, user, password, company code, newest first. With a
// company code it starts unattended and runs at once; otherwise it asks for
// a login.
#include <QApplication>

#include "app/senales.h"
#include "app/ventana_principal.h"

int main(int argc, char** argv) {
    app::bloquearSenalesDeCierre();
    // Read before Qt takes its own options (-reverse, -style X, -session X...)
    // out of the list: a password or a code that looks like one must not
    // shift the positional arguments.
    app::OpcionesVentana opciones;
    for (int i = 1; i < argc && i <= 5; ++i) opciones.argumentos << QString::fromLocal8Bit(argv[i]);

    QApplication aplicacion(argc, argv);
    QApplication::setApplicationName("Replicador");

    app::VentanaPrincipal ventana(std::move(opciones));
    QObject::connect(&ventana, &app::VentanaPrincipal::programaTerminado, &aplicacion, &QApplication::quit,
                     Qt::QueuedConnection);
    app::cerrarConSenales(&ventana);
    ventana.show();
    return aplicacion.exec();
}
