// dibujar-icono CARPETA LADO...: writes CARPETA/LADOxLADO/apps/replicador.png
// for every size given, as the package installs them under
// share/icons/hicolor.
#include <QDir>

#include <cstdio>

#include "app/icono.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Uso: dibujar-icono CARPETA LADO...\n");
        return 2;
    }
    const QString carpeta = QString::fromLocal8Bit(argv[1]);
    for (int i = 2; i < argc; ++i) {
        const int lado = QString(argv[i]).toInt();
        const QString destino = QString("%1/%2x%2/apps").arg(carpeta).arg(lado);
        if (lado <= 0 || !QDir().mkpath(destino) || !app::dibujarIcono(lado).save(destino + "/replicador.png", "PNG")) {
            std::fprintf(stderr, "No se pudo escribir %s/replicador.png\n", qPrintable(destino));
            return 1;
        }
    }
    return 0;
}
