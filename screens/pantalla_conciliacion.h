// "Conciliación": do the local company and its partners agree? The
// reconciliation report per destination and family, and every document that
// differs, in the screens' grid (sort, filter, search, copy, export). It
// writes nothing: what to send again is queued in the business application.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>

#include <string>

#include "db/conexion.h"
#include "engine/conciliacion.h"
#include "screens/grilla.h"

namespace screens {

class PantallaConciliacion : public QDialog {
    Q_OBJECT
public:
    // `local` is the screen's connection to the local company `compania`;
    // the destinations get one of the screen's own. `nombre` (code and
    // name) heads what it exports.
    PantallaConciliacion(db::Conexion& local, std::string compania, QString nombre = {}, QWidget* padre = nullptr);
    ~PantallaConciliacion() override;

    QComboBox* destino() const { return destino_; }
    QLineEdit* desde() const { return desde_; }
    QLineEdit* hasta() const { return hasta_; }
    QLabel* estado() const { return estado_; }
    Grilla* resumen() const { return resumen_; }
    Grilla* diferencias() const { return diferencias_; }
    const engine::Conciliacion& conciliacion() const { return conciliacion_; }

    // Compares with the destination and dates chosen ("Comparar"). A date
    // in no form the screen reads is reported and nothing is compared.
    void comparar();
    void copiar();            // "&Copiar": the selection of the grid with the focus
    void seleccionarTodo();   // "Se&leccionar todo"
    void guardarSeleccion();  // "&Guardar selección"

protected:
    void showEvent(QShowEvent* e) override;

private:
    Grilla* grillaConFoco() const;
    void mostrar();

    db::Conexion& local_;
    db::Conexion par_;
    std::string compania_;
    QString nombre_;
    engine::Conciliacion conciliacion_;
    QComboBox* destino_;
    QLineEdit *desde_, *hasta_;
    QLabel* estado_;
    Grilla *resumen_, *diferencias_;
    ModeloFilas *modeloResumen_, *modeloDiferencias_;
    QCheckBox* filtros_;
    QMenu* menu_;
    bool comparada_ = false;
};

// Shows the screen modally over `local` and returns when it is closed.
void mostrarConciliacion(QWidget* padre, db::Conexion& local, const std::string& compania, const QString& nombre = {});

}  // namespace screens
