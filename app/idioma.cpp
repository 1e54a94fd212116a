/*
 * Installs Qt's own Spanish translation when REPLICADOR_IDIOMA, or the system locale if it is
 * empty, starts with "es", such as "es_CO".
 */
#include "app/idioma.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace app {

const char* const kVariableIdioma = "REPLICADOR_IDIOMA";

bool cargarTraduccionesQt(QCoreApplication& aplicacion) {
    QString idioma = qEnvironmentVariable(kVariableIdioma);
    if (idioma.isEmpty()) idioma = QLocale::system().name();
    if (!idioma.startsWith(QLatin1String("es"))) return false;
    auto* traductor = new QTranslator(&aplicacion);
    // qtbase_es holds the widgets' and dialogs' texts.
    if (!traductor->load(QLocale(QLocale::Spanish), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // The translator was never installed, so it is deleted here rather than left as a child of
        // the application.
        delete traductor;
        return false;
    }
    return QCoreApplication::installTranslator(traductor);
}

}  // namespace app
