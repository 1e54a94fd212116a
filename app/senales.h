// SIGINT and SIGTERM close the main window, as "Cancelar" does: a run in
// progress finishes its current event first, and a scheduler that stops the
// agent gets a clean end. How they are kept from the database engine:
// engine/senales.h.
#pragma once

class QWidget;

namespace app {

// First thing in main, before any other thread exists.
void bloquearSenalesDeCierre();
// From then on each signal closes `ventana`, which must outlive the event loop.
void cerrarConSenales(QWidget* ventana);

}  // namespace app
