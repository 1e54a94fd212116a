// The toolkit's own texts (Yes, No, the save dialog) follow the program's
// language: Spanish when the setting or the locale asks for it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>

#include "app/idioma.h"

namespace {

QString textoSi() { return QCoreApplication::translate("QPlatformTheme", "&Yes"); }

TEST(Idioma, TextosDeQtEnEspanolSegunElAjusteOElIdiomaDelEntorno) {
    struct Caso {
        const char* ajuste;  // REPLICADOR_IDIOMA; nullptr: unset
        bool espanol;
    };
    const bool entornoEspanol = QLocale::system().name().startsWith("es");
    const Caso casos[] = {{"es", true}, {"es_CO", true}, {"en", false}, {nullptr, entornoEspanol}};
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.ajuste ? caso.ajuste : "(sin ajuste)");
        if (caso.ajuste)
            setenv(app::kVariableIdioma, caso.ajuste, 1);
        else
            unsetenv(app::kVariableIdioma);
        EXPECT_EQ(app::cargarTraduccionesQt(*QCoreApplication::instance()), caso.espanol);
        EXPECT_EQ(textoSi(), caso.espanol ? QString::fromUtf8("&Sí") : QString("&Yes"));
        for (QTranslator* t : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(t);
            delete t;
        }
    }
    unsetenv(app::kVariableIdioma);
}

}  // namespace
