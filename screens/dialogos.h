// The questions the screens ask, behind replaceable functions so tests can
// answer them without a modal loop.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace screens {

struct Dialogos {
    // Yes/No box with No as the default button; true for Yes.
    static std::function<bool(QWidget* padre, const QString& pregunta)> confirmar;
    // A plain message with OK.
    static std::function<void(QWidget* padre, const QString& texto)> avisar;
    // Save dialog with the export filters: the chosen file name and filter
    // (1-based), or an empty name when cancelled. It opens in the folder of
    // the last file saved with it.
    static std::function<std::pair<QString, int>(QWidget* padre, const QString& nombre)> guardarComo;
    static void restablecer();
};

}  // namespace screens
