// The toolkit's own texts (Yes and No, the file dialog, a line edit's menu)
// in Spanish, like the program's, from the translations the distribution
// ships with Qt.
#pragma once

#include <QCoreApplication>

namespace app {

// The setting, when set, picks the language: "es", "es_CO"... Spanish,
// anything else the toolkit's English. Unset, the locale's language.
extern const char* const kVariableIdioma;  // REPLICADOR_IDIOMA

// Installs the toolkit's Spanish translation into `aplicacion` when the
// setting or the locale asks for Spanish; answers whether it did (false
// also when the translation files are not installed).
bool cargarTraduccionesQt(QCoreApplication& aplicacion);

}  // namespace app
