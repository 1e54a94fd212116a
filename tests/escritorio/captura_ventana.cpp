// captura-ventana UBICACION SALIDA.png [ERRORES.png]: starts the main window
// unattended on company 001 of UBICACION (SYSDBA / masterkey), lets its first
// run end and saves a picture of the window as the display shows it; with a
// second name, then opens the error messages screen and saves it at the size
// it opens with. Used for the README's pictures, under Xvfb:
//   xvfb-run -s '-screen 0 1366x768x24' build/tests/escritorio/captura-ventana ...
#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "app/ventana_principal.h"

namespace {

bool guardar(QWidget& w, const QString& ruta) {
    QPixmap foto = w.screen()->grabWindow(w.winId());
    if (foto.isNull()) foto = w.grab();
    return foto.save(ruta, "PNG");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication aplicacion(argc, argv);
    QApplication::setApplicationName("Replicador");
    const QStringList args = QApplication::arguments();
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "Uso: captura-ventana UBICACION SALIDA.png [ERRORES.png]\n");
        return 2;
    }
    app::OpcionesVentana opciones;
    opciones.argumentos = {args[1], "SYSDBA", "masterkey", "001"};
    app::VentanaPrincipal ventana(std::move(opciones));
    int codigo = 1;
    QObject::connect(&ventana, &app::VentanaPrincipal::corridaFinalizada, [&] {
        // Let the last reports paint before reading the screen.
        QTimer::singleShot(500, [&] {
            codigo = guardar(ventana, args[2]) ? 0 : 1;
            if (args.size() == 3 || codigo != 0) {
                aplicacion.quit();
                return;
            }
            // The screen is modal: its picture is taken from inside its loop.
            QTimer::singleShot(800, [&] {
                if (auto* pantalla = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                    codigo = guardar(*pantalla, args[3]) ? 0 : 1;
                    pantalla->close();
                }
                aplicacion.quit();
            });
            ventana.PngSpeedButton1Click();
        });
    });
    ventana.show();
    aplicacion.exec();
    return codigo;
}
