// The data grid of the screens: a table view over rows read from the
// database, with in-memory sorting (several columns), a filter row,
// incremental search, a find dialog, copy and export of the selection, a
// check-box column and a lookup column.
#pragma once

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include <cstdint>
#include <utility>
#include <vector>

#include "db/conjunto_filas.h"
#include "engine/codificacion.h"
#include "screens/exportar.h"

namespace screens {

struct ColumnaGrilla {
    enum class Tipo { Texto, Casilla, Busqueda };
    QString titulo;
    int ancho = 80;
    int columnaDatos = -1;  // index in the row set (Busqueda: the key column)
    Tipo tipo = Tipo::Texto;
    bool editable = false;
    // Busqueda: key -> name shown; choosing a name stores its key.
    std::vector<std::pair<int64_t, QString>> opciones;
    // A typical value, which the column's width must show whole (Busqueda:
    // the longest name when empty).
    QString muestra;
    // Busqueda: what the list to choose from says of each option, in the
    // order of `opciones` (empty: the names). The list is sorted by name.
    std::vector<QString> descripciones;
};

// The rows of a db::ConjuntoFilas as a table; rows marked deleted are hidden.
// Texts show in the databases' encoding setting; a typed text is stored in
// the encoding of the text it replaces (engine/codificacion.h).
//
// A text the column cannot hold (too long, or a character its encoding has
// no byte for) is refused, never cut: setData answers false and
// valorRechazado says why.
class ModeloFilas : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kRolOrden = Qt::UserRole + 1;  // typed value for sorting
    static constexpr int kRolClave = Qt::UserRole + 2;  // Busqueda: the key itself

    explicit ModeloFilas(QObject* padre = nullptr) : QAbstractTableModel(padre) {}
    void fijar(db::ConjuntoFilas filas, std::vector<ColumnaGrilla> columnas);
    // Rows whose texts are UTF-8 already (a report's, not the database's):
    // shown as they are, whatever the encoding setting.
    void fijarTextosUtf8(db::ConjuntoFilas filas, std::vector<ColumnaGrilla> columnas);
    db::ConjuntoFilas& filas() { return filas_; }
    const db::ConjuntoFilas& filas() const { return filas_; }
    const std::vector<ColumnaGrilla>& columnas() const { return columnas_; }
    // Index in the row set of a visible row.
    size_t filaDatos(int fila) const { return visibles_.at(static_cast<size_t>(fila)); }

    int agregar();              // appends a row to be inserted; answers its row
    void borrar(int fila);      // marks it deleted (an unsent row just goes)
    void revertir(int fila);    // undoes the row's pending changes
    bool hayCambios() const;
    // A row with changes not yet checked for posting (an appended row that
    // was never filled in does not count: leaving it drops it).
    bool pendiente(int fila) const;
    // An appended row whose cells are all still empty.
    bool sinTocar(int fila) const;
    QString texto(int fila, int columna) const;
    // Largest number of characters the column's cells take (0: no limit).
    int largoMaximo(int columna) const;

    int rowCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(visibles_.size()); }
    int columnCount(const QModelIndex& p = {}) const override { return p.isValid() ? 0 : int(columnas_.size()); }
    QVariant data(const QModelIndex& i, int rol) const override;
    // EditRole takes a text (Busqueda: a name), CheckStateRole a check
    // state, kRolClave a key for a Busqueda column. Answers false and keeps
    // the cell when the value does not fit the column (its bytes in the
    // database's encoding are too many, or a character has no byte there).
    bool setData(const QModelIndex& i, const QVariant& v, int rol) override;
    QVariant headerData(int s, Qt::Orientation o, int rol) const override;
    Qt::ItemFlags flags(const QModelIndex& i) const override;

signals:
    void valorRechazado(const QString& motivo);

private:
    void cargar(db::ConjuntoFilas filas, std::vector<ColumnaGrilla> columnas, bool textosUtf8);
    void recalcularVisibles();
    db::ConjuntoFilas filas_;
    std::vector<ColumnaGrilla> columnas_;
    std::vector<size_t> visibles_;
    engine::Codificacion codificacion_ = engine::Codificacion::Windows1252;  // of the rows read
    bool textosUtf8_ = false;
};

// A text as it is compared by the filters and searches: without accents
// (and with ñ as n), so "cafe" finds "CAFÉ".
QString sinTildes(const QString& texto);

// Sorting by several columns and the filter row, both in memory.
class ProxyGrilla : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    // Click: sort by `columna` alone (a second click reverses it); with
    // `agregar` (Ctrl+click) the column joins the sort keys.
    void ordenarPor(int columna, bool agregar);
    const std::vector<std::pair<int, Qt::SortOrder>>& orden() const { return orden_; }
    // Keeps the rows whose text in `columna` contains `texto` (any case, any
    // accents).
    void fijarFiltro(int columna, const QString& texto);
    void limpiarFiltros();
    // Filters that are off keep their texts but let every row through.
    void activarFiltros(bool activos);
    // The view's current row (an index of this model), marked in the row
    // indicator; it follows the row through sorts.
    void fijarFilaActual(const QModelIndex& actual);
    // Horizontal: the title with its sort marker. Vertical: the row
    // indicator (current row, appended or changed row).
    QVariant headerData(int s, Qt::Orientation o, int rol) const override;

signals:
    // A filter hid the current row.
    void filaActualOculta();
    // The rows were sorted again (a title clicked).
    void ordenCambiado();

protected:
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override;
    bool filterAcceptsRow(int fila, const QModelIndex& padre) const override;

private:
    void refiltrar();

    std::vector<std::pair<int, Qt::SortOrder>> orden_;
    std::vector<QString> filtros_;
    bool filtrosActivos_ = true;
    QPersistentModelIndex filaActual_;
};

// Editors of the cells: a list of names for a Busqueda column, a line edit
// no longer than the column for the others.
class DelegadoGrilla : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* padre, const QStyleOptionViewItem& o, const QModelIndex& i) const override;
    void setEditorData(QWidget* editor, const QModelIndex& i) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* m, const QModelIndex& i) const override;
};

// The find dialog: not modal, it stays open while the operator looks at the
// row found; "Buscar siguiente" goes on from the current row.
class DialogoBuscar : public QDialog {
    Q_OBJECT
public:
    explicit DialogoBuscar(class Grilla* grilla);
    QCheckBox* soloColumna() const { return soloColumna_; }
    QLabel* aviso() const { return aviso_; }
    QLineEdit* texto() const { return texto_; }
    // Searches once; answers whether a row was found (and says so if not).
    bool buscarSiguiente();

private:
    class Grilla* grilla_;
    QLineEdit* texto_;
    QCheckBox* soloColumna_;
    QLabel* aviso_;
};

class Grilla : public QWidget {
    Q_OBJECT
public:
    explicit Grilla(QWidget* padre = nullptr);
    ~Grilla() override;
    // Shows the model's rows. The column widths and the filter row are set
    // up when the columns change; a model read again with the same columns
    // keeps the operator's widths, order, sort and filters.
    void fijarModelo(ModeloFilas* modelo, bool soloLectura);
    ModeloFilas* modelo() const { return modelo_; }
    ProxyGrilla* proxy() const { return proxy_; }
    QTableView* vista() const { return vista_; }

    // Width the grid needs to show every column without scrolling, each at
    // the width it opens with (a stretched last column at its nominal one).
    int anchoColumnas() const;
    // Typing in the grid searches the current column (the default) or, when
    // off, starts editing the cell.
    void fijarBusquedaAlEscribir(bool busca);
    void mostrarFiltros(bool visibles);
    bool filtrosVisibles() const;
    QLineEdit* filtro(int columna) const;
    void ordenarPor(int columna, bool agregar);
    // The highlighted row in the model (not the view), or -1 when no row is
    // current (an empty list, or a filter hid the row).
    int filaActual() const;
    void irAFila(int filaModelo);
    // Selected rows in the order shown, visible columns in their visual order.
    TablaExportada seleccion() const;
    void copiar();
    void seleccionarTodo();
    // Moves to the first row whose text in the current column starts with
    // `texto` (any case, any accents).
    bool buscarIncremental(const QString& texto);
    // Next row after the current one with `texto` in any column (or in the
    // current column only), going round to the top.
    bool buscarSiguiente(const QString& texto, bool soloColumnaActual = false);
    // Shows the find dialog (Ctrl+F) and answers it.
    DialogoBuscar* abrirBuscar();

signals:
    // The current row changed (model rows; -1 for none).
    void filaCambiada(int anterior, int actual);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void ubicarFiltros();
    void disponerColumnas();
    // Width of a column: its nominal width scaled to the grid's font, and at
    // least what its title with a sort marker and its typical value need.
    int anchoColumna(const ColumnaGrilla& c) const;
    void fijarDisparadores();

    QTableView* vista_;
    class CabeceraGrilla* cabecera_;
    ProxyGrilla* proxy_;
    ModeloFilas* modelo_ = nullptr;
    bool soloLectura_ = true;
    bool buscaAlEscribir_ = true;
    std::vector<QLineEdit*> filtros_;
    std::vector<QString> titulosDispuestos_;
    QString busqueda_;
    QElapsedTimer ultimaTecla_;
    QPointer<DialogoBuscar> buscar_;
};

}  // namespace screens
