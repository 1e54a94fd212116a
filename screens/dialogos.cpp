/*
 * Supplies the default, modal forms of the three Dialogos functions: a Yes/No question box, an
 * information box and a save dialog with the export filters. Tests may assign their own functions
 * to the statics in their place, and restablecer puts these defaults back.
 */
#include "screens/dialogos.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>

#include "screens/exportar.h"

namespace screens {

namespace {

bool confirmarConCaja(QWidget* padre, const QString& pregunta) {
    // Every question asks before something is lost: Enter or a stray Space
    // must answer No.
    return QMessageBox::question(padre, QString(), pregunta, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

// The box's title is the application's display name; the question box above leaves its title
// empty.
void avisarConCaja(QWidget* padre, const QString& texto) {
    QMessageBox::information(padre, QApplication::applicationDisplayName(), texto);
}

// Where the operator saved last, for as long as the program runs.
QString gUltimaCarpeta;

// Answers an empty name and filter 0 when cancelled; otherwise the file and the 1-based position
// of the chosen filter in filtrosGuardar, which nombreConExtension and FormatoExportacion number
// the same way. A filter text not found in the list gives 0.
std::pair<QString, int> guardarConDialogo(QWidget* padre, const QString& nombre) {
    QStringList filtros;
    for (const std::string& f : filtrosGuardar()) filtros << QString::fromStdString(f);
    QFileDialog dialogo(padre);
    dialogo.setAcceptMode(QFileDialog::AcceptSave);
    dialogo.setNameFilters(filtros);
    if (!gUltimaCarpeta.isEmpty()) dialogo.setDirectory(gUltimaCarpeta);
    dialogo.selectFile(nombre);
    if (dialogo.exec() != QDialog::Accepted || dialogo.selectedFiles().isEmpty()) return {};
    const QString elegido = dialogo.selectedFiles().first();
    // Only an accepted choice moves the remembered folder.
    gUltimaCarpeta = QFileInfo(elegido).absolutePath();
    return {elegido, int(filtros.indexOf(dialogo.selectedNameFilter())) + 1};
}

}  // namespace

std::function<bool(QWidget*, const QString&)> Dialogos::confirmar = confirmarConCaja;
std::function<void(QWidget*, const QString&)> Dialogos::avisar = avisarConCaja;
std::function<std::pair<QString, int>(QWidget*, const QString&)> Dialogos::guardarComo = guardarConDialogo;

// Restores the three defaults after a test replaced them.
void Dialogos::restablecer() {
    confirmar = confirmarConCaja;
    avisar = avisarConCaja;
    guardarComo = guardarConDialogo;
}

}  // namespace screens
