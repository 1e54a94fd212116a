/*
 * Forwards to the engine's signal handling and, for each close signal, queues a close of the
 * window onto the application's event loop.
 */
#include "app/senales.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include "engine/senales.h"

namespace app {

void bloquearSenalesDeCierre() { engine::bloquearSenalesDeCierre(); }

void cerrarConSenales(QWidget* ventana) {
    // QPointer turns null once the window is destroyed, so a late signal closes nothing.
    QPointer<QWidget> destino = ventana;
    engine::esperarSenalesDeCierre([destino] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [destino] {
                if (destino) destino->close();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace app
