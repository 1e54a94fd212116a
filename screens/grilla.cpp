/*
 * Shows a db::ConjuntoFilas in an editable Qt table with per-column filters, sorting on several
 * columns, search and export. ModeloFilas adapts the row set: it hides rows marked deleted, turns
 * each value into display text or a typed sort key, and writes edits back in the database's
 * encoding after checking length. ProxyGrilla sorts on a list of keys, filters by text without
 * regard to case or accents, and marks the current, appended and changed rows in the vertical
 * header. DelegadoGrilla gives lookup columns a combo box, and CabeceraGrilla leaves a strip under
 * the titles. Grilla owns view, header and proxy, lays one filter edit per column over that strip,
 * and sets up its columns when fijarModelo hands it a ModeloFilas.
 */
#include "screens/grilla.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCollator>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>

#include "db/errores.h"
#include "engine/formato.h"

namespace screens {

using db::TipoValor;
using db::Valor;

namespace {

constexpr unsigned kSqlTexto = 452;     // CHAR: read back padded with blanks
constexpr unsigned kSqlVariable = 448;  // VARCHAR
// Pixel height of the strip the header adds under its titles for the filter edits.
constexpr int kAltoFiltro = 22;
constexpr int kPausaBusqueda = 1500;  // ms without a key that starts a new search

// Why a text was refused: `bytes` is its length as the database would keep it.
QString motivoLargo(const QString& titulo, size_t bytes, int largo) {
    // The size and the limit are shown as given: for a limit of 10 and 12 bytes the message says
    // it takes 12 and the column admits 10.
    return QString::fromUtf8("El texto de \"%1\" es demasiado largo: ocupa %2 y la columna admite %3 caracteres. "
                             "No se guardó.")
        .arg(titulo)
        .arg(bytes)
        .arg(largo);
}

// Only spaces are dropped, the blanks a CHAR column is padded with; tabs and other blanks stay.
QString sinBlancosFinales(QString t) {
    qsizetype n = t.size();
    while (n > 0 && t.at(n - 1) == ' ') --n;
    t.truncate(n);
    return t;
}

}  // namespace

// --- ModeloFilas ---------------------------------------------------------------

void ModeloFilas::fijarTextosUtf8(db::ConjuntoFilas filas, std::vector<ColumnaGrilla> columnas) {
    // The texts are shown as stored, already UTF-8; fijar instead shows them through
    // engine::legible.
    cargar(std::move(filas), std::move(columnas), true);
}

void ModeloFilas::fijar(db::ConjuntoFilas filas, std::vector<ColumnaGrilla> columnas) {
    cargar(std::move(filas), std::move(columnas), false);
}

// The whole load happens inside one model reset, so views drop their indexes, selection and
// current row. codificacion_ is taken from the new rows and later decides how edited texts are
// encoded.
void ModeloFilas::cargar(db::ConjuntoFilas filas, std::vector<ColumnaGrilla> columnas, bool textosUtf8) {
    textosUtf8_ = textosUtf8;
    beginResetModel();
    filas_ = std::move(filas);
    columnas_ = std::move(columnas);
    codificacion_ = engine::codificacionDeFilas(filas_);
    recalcularVisibles();
    endResetModel();
}

// Rebuilds visibles_: the indexes of the data rows not marked deleted, in their order.
void ModeloFilas::recalcularVisibles() {
    visibles_.clear();
    for (size_t i = 0; i < filas_.numFilas(); ++i)
        if (filas_.fila(i).estado() != db::EstadoFila::Borrada) visibles_.push_back(i);
}

// The new row is appended to the end of filas_ and, not being deleted, becomes the last visible
// row, at the number rowCount had before the append.
int ModeloFilas::agregar() {
    int fila = rowCount();
    beginInsertRows({}, fila, fila);
    filas_.agregar();
    recalcularVisibles();
    endInsertRows();
    return fila;
}

void ModeloFilas::borrar(int fila) {
    beginRemoveRows({}, fila, fila);
    // The deleted row stays in filas_, out of visibles_, so hayCambios still counts it.
    filas_.marcarBorrada(filaDatos(fila));
    recalcularVisibles();
    endRemoveRows();
}

void ModeloFilas::revertir(int fila) {
    // An appended row that is reverted leaves the grid, so it goes through a removal; any other
    // row stays, and only its cells and its header marker are refreshed.
    if (filas_.fila(filaDatos(fila)).estado() == db::EstadoFila::Insertada) {
        beginRemoveRows({}, fila, fila);
        filas_.revertir(filaDatos(fila));
        recalcularVisibles();
        endRemoveRows();
        return;
    }
    filas_.revertir(filaDatos(fila));
    emit dataChanged(index(fila, 0), index(fila, columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, fila, fila);
}

// True only for an appended row whose every value is still null, a new row the operator left
// without typing; pendiente does not count it as a change.
bool ModeloFilas::sinTocar(int fila) const {
    const db::Fila& f = filas_.fila(filaDatos(fila));
    if (f.estado() != db::EstadoFila::Insertada) return false;
    for (size_t c = 0; c < filas_.numColumnas(); ++c)
        if (!f.valor(c).esNulo()) return false;
    return true;
}

// An appended row counts once it holds a value; a Modificada row counts only while some column
// reports cambiada; rows in any other state do not count.
bool ModeloFilas::pendiente(int fila) const {
    const db::Fila& f = filas_.fila(filaDatos(fila));
    if (f.estado() == db::EstadoFila::Insertada) return !sinTocar(fila);
    if (f.estado() != db::EstadoFila::Modificada) return false;
    for (size_t c = 0; c < filas_.numColumnas(); ++c)
        if (f.cambiada(c)) return true;
    return false;
}

// Deleted rows are looked for over all of filas_ first, since they are no longer among the visible
// rows that pendiente walks.
bool ModeloFilas::hayCambios() const {
    for (size_t i = 0; i < filas_.numFilas(); ++i)
        if (filas_.fila(i).estado() == db::EstadoFila::Borrada) return true;
    for (int f = 0; f < rowCount(); ++f)
        if (pendiente(f)) return true;
    return false;
}

// Lookup cells show the name paired with their key in opciones, and nothing for a null or unknown
// key. Dates and times go through engine's short date and long time formats; other values show
// their text, read through engine::legible unless the texts were loaded as UTF-8, and CHAR columns
// lose their padding.
QString ModeloFilas::texto(int fila, int columna) const {
    const ColumnaGrilla& c = columnas_.at(static_cast<size_t>(columna));
    const Valor& v = filas_.valor(filaDatos(fila), static_cast<size_t>(c.columnaDatos));
    if (c.tipo == ColumnaGrilla::Tipo::Busqueda) {
        if (v.esNulo()) return {};
        int64_t clave = v.comoEntero();
        for (const auto& [codigo, nombre] : c.opciones)
            if (codigo == clave) return nombre;
        return {};
    }
    switch (v.tipo()) {
        case TipoValor::Nulo: return {};
        case TipoValor::Fecha: return QString::fromStdString(engine::fechaCorta(v.fechaValor()));
        case TipoValor::Hora: return QString::fromStdString(engine::horaLarga(v.horaValor()));
        case TipoValor::MarcaTiempo:
            return QString::fromStdString(engine::fechaCorta(v.fechaValor()) + " " + engine::horaLarga(v.horaValor()));
        default: {
            QString t = QString::fromStdString(textosUtf8_ ? v.comoTexto() : engine::legible(v.comoTexto()));
            return filas_.columnas().at(static_cast<size_t>(c.columnaDatos)).tipoSql == kSqlTexto ? sinBlancosFinales(t)
                                                                                                  : t;
        }
    }
}

// Answers the declared length of a CHAR or VARCHAR text column, and 0, meaning no limit, for any
// other column.
int ModeloFilas::largoMaximo(int columna) const {
    const ColumnaGrilla& c = columnas_.at(static_cast<size_t>(columna));
    if (c.tipo != ColumnaGrilla::Tipo::Texto) return 0;
    const db::Columna& d = filas_.columnas().at(static_cast<size_t>(c.columnaDatos));
    return d.tipoSql == kSqlTexto || d.tipoSql == kSqlVariable ? static_cast<int>(d.longitud) : 0;
}

// Each role reads the same value: checkbox columns answer only the check state and, for sorting
// and filtering, their raw text; lookup columns also give their key under kRolClave; display, edit
// and tooltip roles all show texto.
QVariant ModeloFilas::data(const QModelIndex& i, int rol) const {
    if (!i.isValid()) return {};
    const ColumnaGrilla& c = columnas_.at(static_cast<size_t>(i.column()));
    const Valor& v = filas_.valor(filaDatos(i.row()), static_cast<size_t>(c.columnaDatos));
    if (c.tipo == ColumnaGrilla::Tipo::Casilla) {
        // Only the text S counts as checked; N, null and anything else show unchecked.
        if (rol == Qt::CheckStateRole) return v.comoTextoONulo() == "S" ? Qt::Checked : Qt::Unchecked;
        if (rol == kRolOrden) return sinBlancosFinales(QString::fromStdString(v.comoTextoONulo()));
        return {};
    }
    if (c.tipo == ColumnaGrilla::Tipo::Busqueda) {
        if (rol == kRolClave) return v.esNulo() ? QVariant() : QVariant::fromValue<qlonglong>(v.comoEntero());
        // Sorted, like filtered and searched, by the name shown, not the hidden key.
        if (rol == kRolOrden) return texto(i.row(), i.column());
    }
    if (rol == Qt::DisplayRole || rol == Qt::EditRole || rol == Qt::ToolTipRole) return texto(i.row(), i.column());
    // The sort key keeps the value's type so lessThan compares numbers, dates and times by value;
    // compared as texts, 10 would sort before 9.
    if (rol == kRolOrden) {
        switch (v.tipo()) {
            case TipoValor::Entero: return QVariant::fromValue<qlonglong>(v.comoEntero());
            case TipoValor::Decimal:
            case TipoValor::Flotante: return v.comoFlotante();
            case TipoValor::Fecha: {
                db::Fecha f = v.fechaValor();
                return QDate(f.anio, f.mes, f.dia);
            }
            case TipoValor::Hora: {
                db::Hora h = v.horaValor();
                return QTime(h.hora, h.minuto, h.segundo);
            }
            default: return texto(i.row(), i.column());
        }
    }
    return {};
}

// Writes one cell back into filas_: checkboxes store S or N, lookups a key, other columns a text
// encoded for the database. Answers false, leaving the cell as it was, for a role the column does
// not take, a name not offered, a text the encoding cannot hold or one too long.
bool ModeloFilas::setData(const QModelIndex& i, const QVariant& v, int rol) {
    if (!i.isValid()) return false;
    const ColumnaGrilla& c = columnas_.at(static_cast<size_t>(i.column()));
    size_t fila = filaDatos(i.row());
    auto columna = static_cast<size_t>(c.columnaDatos);
    try {
        if (c.tipo == ColumnaGrilla::Tipo::Casilla) {
            if (rol != Qt::CheckStateRole) return false;
            filas_.asignar(fila, columna, Valor::texto(v.toInt() == Qt::Checked ? "S" : "N"));
        } else if (c.tipo == ColumnaGrilla::Tipo::Busqueda) {
            Valor clave;
            // An invalid or null key, as the combo's blank entry sends, leaves clave null and
            // clears the cell.
            if (rol == kRolClave) {
                if (v.isValid() && !v.isNull()) clave = Valor::entero(v.toLongLong());
            } else if (rol == Qt::EditRole) {
                const QString nombre = v.toString();
                auto it = std::find_if(c.opciones.begin(), c.opciones.end(),
                                       [&](const auto& o) { return o.second == nombre; });
                // An empty name matches no option and leaves clave null, so it clears the cell
                // too.
                if (it != c.opciones.end()) clave = Valor::entero(it->first);
                else if (!nombre.isEmpty()) return false;  // not one of the names offered
            } else {
                return false;
            }
            filas_.asignar(fila, columna, clave);
        } else {
            if (rol != Qt::EditRole) return false;
            const QString t = v.toString();
            // An editor closed without a change leaves the row as it was.
            if (t == texto(i.row(), i.column())) return true;
            const Valor& anterior = filas_.valor(fila, columna);
            // engine::codificacionParaEscribir picks the encoding from the old value and
            // codificacion_; paraBase answers nothing when a character cannot be encoded in it.
            const std::optional<std::string> bytes = engine::paraBase(
                t.toStdString(),
                engine::codificacionParaEscribir(anterior.esNulo() ? std::string() : anterior.comoTexto(), codificacion_));
            if (!bytes) {
                emit valorRechazado(QString::fromUtf8("El texto de \"%1\" tiene caracteres que la base no puede "
                                                      "guardar (Windows-1252): no se guardó.")
                                        .arg(c.titulo));
                return false;
            }
            const int largo = largoMaximo(i.column());
            // The limit counts bytes after encoding: with a limit of 10, a text that encodes to 12
            // bytes is refused through valorRechazado and the cell keeps its value.
            if (largo > 0 && static_cast<int>(bytes->size()) > largo) {
                emit valorRechazado(motivoLargo(c.titulo, bytes->size(), largo));
                return false;
            }
            // An emptied cell is stored as null, not as an empty text.
            filas_.asignar(fila, columna, t.isEmpty() ? Valor::nulo() : Valor::texto(*bytes));
        }
    } catch (const db::ErrorConversion&) {
        return false;  // the cell keeps its value
    }
    // The whole row is refreshed, and its vertical header, so the changed-row marker shows.
    emit dataChanged(index(i.row(), 0), index(i.row(), columnCount() - 1));
    emit headerDataChanged(Qt::Vertical, i.row(), i.row());
    return true;
}

QVariant ModeloFilas::headerData(int s, Qt::Orientation o, int rol) const {
    if (o == Qt::Horizontal && rol == Qt::DisplayRole && s >= 0 && s < columnCount())
        return columnas_[static_cast<size_t>(s)].titulo;
    return QAbstractTableModel::headerData(s, o, rol);
}

Qt::ItemFlags ModeloFilas::flags(const QModelIndex& i) const {
    if (!i.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const ColumnaGrilla& c = columnas_.at(static_cast<size_t>(i.column()));
    // Editable checkbox columns are toggled by their check box; other editable columns open an
    // editor.
    if (c.editable) f |= (c.tipo == ColumnaGrilla::Tipo::Casilla) ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
    return f;
}

// --- ProxyGrilla ---------------------------------------------------------------

QString sinTildes(const QString& texto) {
    // Decomposes each letter into its base and its accents and drops the accents, so Canción
    // compares as Cancion and ñ as n.
    QString r;
    for (const QChar c : texto.normalized(QString::NormalizationForm_D))
        if (c.category() != QChar::Mark_NonSpacing) r += c;
    return r;
}

// orden_ holds the sort keys in priority order. A column already among them flips its direction;
// without `agregar` it then becomes the only key, with `agregar` it keeps its place. A new column
// starts ascending and either replaces the keys or joins them last. Clicking A, A again, then
// Ctrl-clicking B gives A descending then B ascending.
void ProxyGrilla::ordenarPor(int columna, bool agregar) {
    auto it = std::find_if(orden_.begin(), orden_.end(), [&](const auto& p) { return p.first == columna; });
    if (it != orden_.end()) {
        it->second = it->second == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
        if (!agregar) orden_ = {*it};
    } else {
        if (!agregar) orden_.clear();
        orden_.push_back({columna, Qt::AscendingOrder});
    }
    // invalidate drops the old mapping; sort then runs lessThan, which takes its keys from orden_
    // rather than from the column passed.
    invalidate();
    sort(orden_.empty() ? -1 : 0);
    // The horizontal titles are refreshed for their ▲ and ▼ markers.
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
    emit ordenCambiado();
}

// Filters are kept by model column; a filter for a column past the end grows the list with empty
// texts, which filter nothing.
void ProxyGrilla::fijarFiltro(int columna, const QString& texto) {
    if (filtros_.size() <= static_cast<size_t>(columna)) filtros_.resize(static_cast<size_t>(columna) + 1);
    filtros_[static_cast<size_t>(columna)] = texto;
    refiltrar();
}

void ProxyGrilla::limpiarFiltros() {
    filtros_.clear();
    refiltrar();
}

void ProxyGrilla::activarFiltros(bool activos) {
    filtrosActivos_ = activos;
    refiltrar();
}

void ProxyGrilla::refiltrar() {
    // The view moves its current index to a neighbour of a row that goes
    // away; whether the row the operator had chosen went is told by a
    // persistent index of its own.
    const QPersistentModelIndex elegida = filaActual_;
    const bool habia = elegida.isValid();
    invalidateFilter();
    if (habia && !elegida.isValid()) emit filaActualOculta();
}

// Both the row that loses the marker and the one that gains it repaint their header; the old row
// is checked against rowCount because a filter may have removed it.
void ProxyGrilla::fijarFilaActual(const QModelIndex& actual) {
    const int anterior = filaActual_.isValid() ? filaActual_.row() : -1;
    filaActual_ = actual;
    if (anterior >= 0 && anterior < rowCount()) emit headerDataChanged(Qt::Vertical, anterior, anterior);
    if (actual.isValid()) emit headerDataChanged(Qt::Vertical, actual.row(), actual.row());
}

QVariant ProxyGrilla::headerData(int s, Qt::Orientation o, int rol) const {
    if (rol == Qt::DisplayRole && o == Qt::Vertical) {
        // ▶ current row; ✱ appended and ✎ changed rows not yet written.
        QString marca = filaActual_.isValid() && s == filaActual_.row() ? QString::fromUtf8("▶") : QString();
        auto* modelo = qobject_cast<const ModeloFilas*>(sourceModel());
        // One marker per row: an appended row shows ✱ and a changed one ✎ even when current, so ▶
        // shows only on a current row with nothing pending.
        if (modelo && s >= 0 && s < rowCount()) {
            int fila = mapToSource(index(s, 0)).row();
            db::EstadoFila e = modelo->filas().fila(modelo->filaDatos(fila)).estado();
            if (e == db::EstadoFila::Insertada) marca = QString::fromUtf8("✱");
            else if (modelo->pendiente(fila)) marca = QString::fromUtf8("✎");
        }
        return marca;
    }
    if (rol == Qt::DisplayRole && o == Qt::Horizontal) {
        QString t = QSortFilterProxyModel::headerData(s, o, rol).toString();
        // A column among several keys also shows its place, as in Nombre ▲1 and Fecha ▼2; with one
        // key only the arrow shows.
        for (size_t k = 0; k < orden_.size(); ++k)
            if (orden_[k].first == s) {
                t += orden_[k].second == Qt::AscendingOrder ? QString::fromUtf8(" ▲") : QString::fromUtf8(" ▼");
                if (orden_.size() > 1) t += QString::number(k + 1);
            }
        return t;
    }
    return QSortFilterProxyModel::headerData(s, o, rol);
}

bool ProxyGrilla::lessThan(const QModelIndex& a, const QModelIndex& b) const {
    // Called with sort(0): the keys are ours, the column given is ignored.
    for (const auto& [columna, sentido] : orden_) {
        QVariant va = sourceModel()->index(a.row(), columna).data(ModeloFilas::kRolOrden);
        QVariant vb = sourceModel()->index(b.row(), columna).data(ModeloFilas::kRolOrden);
        int c = 0;
        // A cell with no sort key counts as smaller: with a empty and b filled, c is 0 - 1 = -1,
        // so empty cells lead ascending and trail descending.
        if (!va.isValid() || !vb.isValid()) {
            c = va.isValid() - vb.isValid();  // empty cells first
        } else if (va.typeId() == QMetaType::QString && vb.typeId() == QMetaType::QString) {
            // Texts as people order them: without regard to case, accents after
            // their letter; case only breaks a tie.
            static const QCollator orden = [] {
                QCollator o;
                o.setCaseSensitivity(Qt::CaseInsensitive);
                return o;
            }();
            c = orden.compare(va.toString(), vb.toString());
            // The case-sensitive compare only orders texts the collator finds equal, such as ana
            // and Ana, so they always come in the same order.
            if (c == 0) c = va.toString().compare(vb.toString());
        } else {
            // Numbers, dates and times compare by value; pairs QVariant cannot order count as
            // equal and leave the decision to the next key.
            QPartialOrdering o = QVariant::compare(va, vb);
            c = o == QPartialOrdering::Less ? -1 : o == QPartialOrdering::Greater ? 1 : 0;
        }
        // The first key that tells the rows apart decides, turned over for a descending key.
        if (c != 0) return sentido == Qt::AscendingOrder ? c < 0 : c > 0;
    }
    return a.row() < b.row();  // equal keys keep the order read
}

// With filters switched off every row passes; otherwise a row must contain each non-empty filter's
// text in that column, without regard to case or accents: the filter ma keeps both María and
// Amalia.
bool ProxyGrilla::filterAcceptsRow(int fila, const QModelIndex& padre) const {
    if (!filtrosActivos_) return true;
    for (size_t c = 0; c < filtros_.size(); ++c) {
        if (filtros_[c].isEmpty()) continue;
        QModelIndex i = sourceModel()->index(fila, static_cast<int>(c), padre);
        // Checkbox cells have no display text, so they are matched by their stored S or N.
        QString t = i.data(Qt::CheckStateRole).isValid() ? i.data(ModeloFilas::kRolOrden).toString()
                                                         : i.data(Qt::DisplayRole).toString();
        if (!sinTildes(t).contains(sinTildes(filtros_[c]), Qt::CaseInsensitive)) return false;
    }
    return true;
}

// --- DelegadoGrilla ------------------------------------------------------------

namespace {

// Finds the ModeloFilas behind an index whether the view hands over a proxy index or a model
// index; null for any other model.
const ModeloFilas* modeloDe(const QModelIndex& i) {
    auto* proxy = qobject_cast<const QSortFilterProxyModel*>(i.model());
    return qobject_cast<const ModeloFilas*>(proxy ? proxy->sourceModel() : i.model());
}

}  // namespace

QWidget* DelegadoGrilla::createEditor(QWidget* padre, const QStyleOptionViewItem& o, const QModelIndex& i) const {
    const ModeloFilas* modelo = modeloDe(i);
    const ColumnaGrilla* c = modelo ? &modelo->columnas().at(static_cast<size_t>(i.column())) : nullptr;
    if (c && c->tipo == ColumnaGrilla::Tipo::Busqueda) {
        auto* combo = new QComboBox(padre);
        combo->setObjectName("listaBusqueda");
        combo->addItem(QString(), QVariant());  // no type
        // By name, as people look for them; each says what it is.
        std::vector<size_t> orden(c->opciones.size());
        for (size_t k = 0; k < orden.size(); ++k) orden[k] = k;
        QCollator porNombre;
        porNombre.setCaseSensitivity(Qt::CaseInsensitive);
        std::stable_sort(orden.begin(), orden.end(), [&](size_t a, size_t b) {
            return porNombre.compare(c->opciones[a].second, c->opciones[b].second) < 0;
        });
        for (size_t k : orden) {
            // A description at the same position in descripciones takes the name's place in the
            // list; the entry's data is still the key.
            const QString texto = k < c->descripciones.size() ? c->descripciones[k] : c->opciones[k].second;
            combo->addItem(texto, QVariant::fromValue<qlonglong>(c->opciones[k].first));
        }
        // A choice from the list is taken at once, as the operator expects.
        auto* yo = const_cast<DelegadoGrilla*>(this);
        connect(combo, &QComboBox::activated, yo, [yo, combo] {
            emit yo->commitData(combo);
            emit yo->closeEditor(combo);
        });
        return combo;
    }
    QWidget* editor = QStyledItemDelegate::createEditor(padre, o, i);
    // No length limit here: a pasted text would be cut without a word; the
    // model refuses what does not fit and says so.
    if (auto* linea = qobject_cast<QLineEdit*>(editor)) linea->setObjectName("editorCelda");
    return editor;
}

namespace {
// Dynamic property where setEditorData leaves the entry the combo opened on, for setModelData to
// compare against.
const char* const kOpcionInicial = "opcionInicial";
}

void DelegadoGrilla::setEditorData(QWidget* editor, const QModelIndex& i) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // A key that is not in the list shows the blank entry, as the cell does.
        QVariant clave = i.data(ModeloFilas::kRolClave);
        // findData answers -1 for a key not in the list, which max turns into the blank entry 0; a
        // null key goes to 0 directly.
        const int opcion = std::max(0, clave.isValid() ? combo->findData(clave) : 0);
        combo->setCurrentIndex(opcion);
        combo->setProperty(kOpcionInicial, opcion);
        return;
    }
    QStyledItemDelegate::setEditorData(editor, i);
}

void DelegadoGrilla::setModelData(QWidget* editor, QAbstractItemModel* m, const QModelIndex& i) const {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // Opened and left without a choice: the row keeps its key, even one
        // the list does not offer.
        if (combo->currentIndex() == combo->property(kOpcionInicial).toInt()) return;
        // The key comes from the entry's data; the blank entry carries an invalid value, which
        // setData turns into a null key.
        m->setData(i, combo->currentData(), ModeloFilas::kRolClave);
        return;
    }
    QStyledItemDelegate::setModelData(editor, m, i);
}

// --- CabeceraGrilla --------------------------------------------------------------

// The column titles with the filter row drawn under them: the header grows by
// one line while the filters show, and the filter edits live in its viewport,
// so they scroll with the columns.
class CabeceraGrilla : public QHeaderView {
public:
    explicit CabeceraGrilla(QWidget* padre) : QHeaderView(Qt::Horizontal, padre) {}

    // updateGeometry makes the layout ask sizeHint again, which adds or drops the filter strip's
    // height.
    void fijarFiltrosVisibles(bool visibles) {
        filtrosVisibles_ = visibles;
        updateGeometry();
    }
    bool filtrosVisibles() const { return filtrosVisibles_; }
    int altoFiltros() const { return filtrosVisibles_ ? kAltoFiltro : 0; }

    // Width a section needs to show `texto` whole, measured as the header
    // measures its sections (in bold, with the style's margins).
    int anchoPara(const QString& texto) const {
        QStyleOptionHeader o;
        initStyleOption(&o);
        QFont negrita = font();
        negrita.setBold(true);
        o.fontMetrics = QFontMetrics(negrita);
        o.text = texto;
        o.section = 0;
        return style()->sizeFromContents(QStyle::CT_HeaderSection, &o, QSize(), this).width();
    }

    // The filter strip's height is added below the height the titles need.
    QSize sizeHint() const override {
        QSize s = QHeaderView::sizeHint();
        s.setHeight(s.height() + altoFiltros());
        return s;
    }

protected:
    // Titles are drawn in the section minus the strip at its bottom, which stays for the filter
    // edits Grilla lays over it.
    void paintSection(QPainter* p, const QRect& r, int logica) const override {
        QHeaderView::paintSection(p, r.adjusted(0, 0, 0, -altoFiltros()), logica);
    }

private:
    bool filtrosVisibles_ = false;
};

// --- DialogoBuscar -------------------------------------------------------------

DialogoBuscar::DialogoBuscar(Grilla* grilla) : QDialog(grilla), grilla_(grilla) {
    // The dialog is a child of the grid and is only shown, not run modally, so the grid keeps
    // working between searches.
    setObjectName("dialogoBuscar");
    setWindowTitle("Buscar");
    auto* capas = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    texto_ = new QLineEdit(this);
    texto_->setObjectName("textoBuscar");
    auto* siguiente = new QPushButton("Buscar &siguiente", this);
    siguiente->setObjectName("btnBuscarSiguiente");
    // As the default button it takes Enter pressed in the text box, so each Enter finds the next
    // match.
    siguiente->setDefault(true);
    auto* cerrar = new QPushButton("Cerrar", this);
    fila->addWidget(new QLabel("Buscar:", this));
    fila->addWidget(texto_, 1);
    fila->addWidget(siguiente);
    fila->addWidget(cerrar);
    soloColumna_ = new QCheckBox("Solo en la columna actual", this);
    aviso_ = new QLabel(this);
    aviso_->setObjectName("avisoBuscar");
    capas->addLayout(fila);
    capas->addWidget(soloColumna_);
    capas->addWidget(aviso_);
    connect(siguiente, &QPushButton::clicked, this, &DialogoBuscar::buscarSiguiente);
    connect(cerrar, &QPushButton::clicked, this, &QDialog::close);
}

bool DialogoBuscar::buscarSiguiente() {
    bool hallado = grilla_->buscarSiguiente(texto_->text(), soloColumna_->isChecked());
    // An empty text clears the notice rather than report it as not found.
    aviso_->setText(hallado || texto_->text().isEmpty() ? QString() : QString::fromUtf8("No se encontró el texto"));
    return hallado;
}

// --- Grilla --------------------------------------------------------------------

Grilla::Grilla(QWidget* padre) : QWidget(padre) {
    auto* capas = new QVBoxLayout(this);
    capas->setContentsMargins(0, 0, 0, 0);
    vista_ = new QTableView(this);
    vista_->setObjectName("grilla");
    cabecera_ = new CabeceraGrilla(vista_);
    vista_->setHorizontalHeader(cabecera_);
    proxy_ = new ProxyGrilla(this);
    vista_->setModel(proxy_);
    vista_->setItemDelegate(new DelegadoGrilla(vista_));
    vista_->setShowGrid(true);
    vista_->setSortingEnabled(false);  // titles sort through ordenarPor
    vista_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    cabecera_->setSectionsMovable(true);
    cabecera_->setSectionResizeMode(QHeaderView::Interactive);
    cabecera_->setMinimumSectionSize(8);  // a one-letter column is narrower than the style's default
    cabecera_->setSectionsClickable(true);
    cabecera_->setHighlightSections(true);
    // Rows are 20 pixels high and the row header 22 wide, room for one marker character.
    vista_->verticalHeader()->setDefaultSectionSize(20);
    vista_->verticalHeader()->setFixedWidth(22);
    vista_->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    vista_->setTextElideMode(Qt::ElideRight);
    // Key presses on the view pass through eventFilter first, which may take them before the view
    // handles them.
    vista_->installEventFilter(this);
    capas->addWidget(vista_);

    connect(cabecera_, &QHeaderView::sectionClicked, this, [this](int logica) {
        // Ctrl held during the click adds the column to the sort keys instead of replacing them.
        ordenarPor(logica, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    // The filter edits follow every change of column width, column order, header geometry and
    // horizontal scroll.
    auto reubicar = [this] { ubicarFiltros(); };
    connect(cabecera_, &QHeaderView::sectionResized, this, reubicar);
    connect(cabecera_, &QHeaderView::sectionMoved, this, reubicar);
    connect(cabecera_, &QHeaderView::geometriesChanged, this, reubicar);
    connect(vista_->horizontalScrollBar(), &QScrollBar::valueChanged, this, reubicar);
    // Rows are reported as model rows, -1 for none, so listeners need not know the proxy's order;
    // the proxy gets the view's own index to draw ▶.
    connect(vista_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& actual, const QModelIndex& anterior) {
                proxy_->fijarFilaActual(actual);
                int a = anterior.isValid() ? proxy_->mapToSource(anterior).row() : -1;
                int b = actual.isValid() ? proxy_->mapToSource(actual).row() : -1;
                emit filaCambiada(a, b);
            });
    // A reset (the list read again) leaves no current row.
    connect(proxy_, &QAbstractItemModel::modelReset, this, [this] { proxy_->fijarFilaActual({}); });
    // A sort keeps the current row, and keeps it in sight.
    connect(proxy_, &ProxyGrilla::ordenCambiado, this, [this] {
        if (vista_->currentIndex().isValid()) vista_->scrollTo(vista_->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
    // Nor does a filter that hides it: no other row is taken for it.
    connect(proxy_, &ProxyGrilla::filaActualOculta, this, [this] {
        vista_->selectionModel()->clearCurrentIndex();
        vista_->viewport()->update();
    });
}

Grilla::~Grilla() {
    // The children outlive our members while QWidget tears them down; their
    // signals must not reach the filter edits any more.
    for (QObject* emisor : {static_cast<QObject*>(cabecera_), static_cast<QObject*>(vista_->horizontalScrollBar()),
                            static_cast<QObject*>(vista_->selectionModel()), static_cast<QObject*>(proxy_)})
        emisor->disconnect(this);
}

// Can be called again with the same model, as after reading the rows again: columns are laid out
// anew only when their titles changed, so the filter edits and their texts survive a reload of the
// same list.
void Grilla::fijarModelo(ModeloFilas* modelo, bool soloLectura) {
    if (modelo_ != modelo) {
        modelo_ = modelo;
        proxy_->setSourceModel(modelo);
    }
    soloLectura_ = soloLectura;
    fijarDisparadores();
    // Read-only grids select whole rows; editable ones select single cells.
    vista_->setSelectionBehavior(soloLectura ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);

    std::vector<QString> titulos;
    for (const ColumnaGrilla& c : modelo->columnas()) titulos.push_back(c.titulo);
    if (titulos != titulosDispuestos_) {
        titulosDispuestos_ = titulos;
        disponerColumnas();
    }
    ubicarFiltros();
}

int Grilla::anchoColumna(const ColumnaGrilla& c) const {
    // The nominal widths are pixels for an 8-point system font whose average
    // letter is 6 pixels wide; a larger font widens every column alike.
    static const QString kLetras = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QFontMetrics medida(vista_->font());
    // If the 52 letters measure 416 pixels, the scale is 416 / 312 = 1.33 and a nominal 90 becomes
    // 120; the max keeps a smaller font from narrowing a column below its nominal width.
    const double escala = std::max(1.0, medida.horizontalAdvance(kLetras) / (kLetras.size() * 6.0));
    int ancho = qRound(c.ancho * escala);

    // Narrow columns still show their title with a sort marker of several
    // columns, and a typical value.
    ancho = std::max(ancho, cabecera_->anchoPara(c.titulo + QString::fromUtf8(" ▼9")));
    QString muestra = c.muestra;
    // A lookup column with no sample takes the widest of its option names, as the font measures
    // them.
    if (muestra.isEmpty() && c.tipo == ColumnaGrilla::Tipo::Busqueda)
        for (const auto& opcion : c.opciones)
            if (medida.horizontalAdvance(opcion.second) > medida.horizontalAdvance(muestra)) muestra = opcion.second;
    QStyleOptionViewItem celda;
    celda.initFrom(vista_);
    celda.font = vista_->font();
    celda.fontMetrics = medida;
    // A check box needs only its indicator's width; a column with no sample text keeps the larger
    // of the nominal and title widths.
    if (c.tipo == ColumnaGrilla::Tipo::Casilla) {
        celda.features |= QStyleOptionViewItem::HasCheckIndicator;
    } else if (!muestra.isEmpty()) {
        celda.features |= QStyleOptionViewItem::HasDisplay;
        celda.text = muestra;
    } else {
        return ancho;
    }
    // One pixel more for the grid line drawn at the cell's edge.
    const int rejilla = vista_->showGrid() ? 1 : 0;
    return std::max(ancho, vista_->style()->sizeFromContents(QStyle::CT_ItemViewItem, &celda, QSize(), vista_).width() +
                               rejilla);
}

// Throws away the old filter edits and clears their filters in the proxy, so no text typed for the
// previous columns keeps hiding rows; then each column gets its width and a new, empty filter edit
// in the header's viewport, visible only while the filter row is.
void Grilla::disponerColumnas() {
    for (QLineEdit* f : filtros_) delete f;
    filtros_.clear();
    proxy_->limpiarFiltros();
    const auto& columnas = modelo_->columnas();
    for (size_t c = 0; c < columnas.size(); ++c) {
        vista_->setColumnWidth(static_cast<int>(c), anchoColumna(columnas[c]));
        auto* filtro = new QLineEdit(cabecera_->viewport());
        filtro->setObjectName(QString("filtro%1").arg(c));
        filtro->setPlaceholderText(QString::fromUtf8("…"));
        filtro->setVisible(cabecera_->filtrosVisibles());
        filtro->installEventFilter(this);
        // The edit's column is captured as the model column, which stays the same when the
        // operator moves the section.
        connect(filtro, &QLineEdit::textChanged, this,
                [this, c](const QString& t) { proxy_->fijarFiltro(static_cast<int>(c), t); });
        filtros_.push_back(filtro);
    }
}

// The width the view needs to show every visible column at its computed width: row header, the
// frame on both sides and room for a vertical scroll bar.
int Grilla::anchoColumnas() const {
    int ancho = vista_->verticalHeader()->width() + 2 * vista_->frameWidth() +
                vista_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, vista_);
    if (!modelo_) return ancho;
    const auto& columnas = modelo_->columnas();
    for (int c = 0; c < cabecera_->count() && c < static_cast<int>(columnas.size()); ++c)
        if (!cabecera_->isSectionHidden(c)) ancho += anchoColumna(columnas[static_cast<size_t>(c)]);
    return ancho;
}

// Read-only grids open no editor from keyboard or mouse. With search on typing, a printable key
// must reach the search in eventFilter, so it does not start editing as well.
void Grilla::fijarDisparadores() {
    QAbstractItemView::EditTriggers d = QAbstractItemView::NoEditTriggers;
    if (!soloLectura_) {
        d = QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked;
        if (!buscaAlEscribir_) d |= QAbstractItemView::AnyKeyPressed;
    }
    vista_->setEditTriggers(d);
}

void Grilla::fijarBusquedaAlEscribir(bool busca) {
    buscaAlEscribir_ = busca;
    fijarDisparadores();
}

void Grilla::mostrarFiltros(bool visibles) {
    cabecera_->fijarFiltrosVisibles(visibles);
    // A hidden filter row keeps its texts but hides no rows.
    proxy_->activarFiltros(visibles);
    // updateGeometries is a protected slot, so it is called through the meta-object; the view then
    // makes room for the header's new height.
    QMetaObject::invokeMethod(vista_, "updateGeometries");
    ubicarFiltros();
}

bool Grilla::filtrosVisibles() const { return cabecera_->filtrosVisibles(); }

QLineEdit* Grilla::filtro(int columna) const {
    // Null for a column that has no filter edit.
    return columna >= 0 && columna < static_cast<int>(filtros_.size()) ? filtros_[static_cast<size_t>(columna)] : nullptr;
}

void Grilla::ordenarPor(int columna, bool agregar) { proxy_->ordenarPor(columna, agregar); }

int Grilla::filaActual() const {
    QModelIndex i = vista_->currentIndex();
    return i.isValid() ? proxy_->mapToSource(i).row() : -1;
}

// Keeps the current column; a row hidden by a filter has no proxy index, and then nothing happens.
void Grilla::irAFila(int filaModelo) {
    if (!modelo_ || filaModelo < 0 || filaModelo >= modelo_->rowCount()) return;
    QModelIndex i = proxy_->mapFromSource(modelo_->index(filaModelo, std::max(0, vista_->currentIndex().column())));
    if (i.isValid()) vista_->setCurrentIndex(i);
}

// Exports each row that holds any selected cell, whole, in the order shown, with every visible
// column in the order shown; two selected cells of one row give one row, and check boxes export S
// or N.
TablaExportada Grilla::seleccion() const {
    TablaExportada t;
    if (!modelo_) return t;
    std::vector<int> columnas;
    for (int v = 0; v < cabecera_->count(); ++v) {
        int logica = cabecera_->logicalIndex(v);
        if (!cabecera_->isSectionHidden(logica)) columnas.push_back(logica);
    }
    for (int c : columnas) t.titulos.push_back(modelo_->columnas()[static_cast<size_t>(c)].titulo.toStdString());
    std::vector<int> filas;
    // selectedIndexes lists one entry per cell, so the rows are sorted and duplicates removed.
    for (const QModelIndex& i : vista_->selectionModel()->selectedIndexes()) filas.push_back(i.row());
    std::sort(filas.begin(), filas.end());
    filas.erase(std::unique(filas.begin(), filas.end()), filas.end());
    for (int f : filas) {
        std::vector<std::string> celdas;
        for (int c : columnas) {
            QModelIndex i = proxy_->index(f, c);
            QVariant marca = i.data(Qt::CheckStateRole);
            celdas.push_back(marca.isValid() ? i.data(ModeloFilas::kRolOrden).toString().toStdString()
                                             : i.data(Qt::DisplayRole).toString().toStdString());
        }
        t.filas.push_back(std::move(celdas));
    }
    return t;
}

void Grilla::copiar() { QApplication::clipboard()->setText(QString::fromStdString(textoPortapapeles(seleccion()))); }

void Grilla::seleccionarTodo() { vista_->selectAll(); }

// Makes current the first row from the top whose text in the current column starts with `texto`,
// without regard to case or accents; with no current cell the first column is searched.
bool Grilla::buscarIncremental(const QString& texto) {
    int columna = std::max(0, vista_->currentIndex().column());
    const QString buscado = sinTildes(texto);
    for (int f = 0; f < proxy_->rowCount(); ++f) {
        QModelIndex i = proxy_->index(f, columna);
        if (sinTildes(i.data(Qt::DisplayRole).toString()).startsWith(buscado, Qt::CaseInsensitive)) {
            vista_->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

// Walks the rows circularly from the one after the current, each in the order its columns are
// shown and skipping hidden ones, and stops at the first cell containing the text. With 5 rows and
// row 3 current it looks at rows 4, 0, 1, 2 and last 3; with no current cell it starts at row 0;
// with no rows the loop does not run.
bool Grilla::buscarSiguiente(const QString& texto, bool soloColumnaActual) {
    if (texto.isEmpty()) return false;
    const QString buscado = sinTildes(texto);
    const QModelIndex actual = vista_->currentIndex();
    int n = proxy_->rowCount(), desde = actual.isValid() ? actual.row() : -1;
    for (int k = 1; k <= n; ++k) {
        int f = (desde + k) % n;
        for (int v = 0; v < cabecera_->count(); ++v) {
            int c = cabecera_->logicalIndex(v);
            // soloColumnaActual only takes effect with a current cell; without one every column is
            // searched.
            if (cabecera_->isSectionHidden(c) || (soloColumnaActual && actual.isValid() && c != actual.column())) continue;
            QModelIndex i = proxy_->index(f, c);
            if (sinTildes(i.data(Qt::DisplayRole).toString()).contains(buscado, Qt::CaseInsensitive)) {
                vista_->setCurrentIndex(i);
                return true;
            }
        }
    }
    return false;
}

// The dialog is built once and kept; reopening it shows its previous text selected, so typing
// replaces it.
DialogoBuscar* Grilla::abrirBuscar() {
    if (!buscar_) buscar_ = new DialogoBuscar(this);
    buscar_->show();
    buscar_->raise();
    buscar_->activateWindow();
    buscar_->texto()->setFocus();
    buscar_->texto()->selectAll();
    return buscar_;
}

bool Grilla::eventFilter(QObject* objeto, QEvent* evento) {
    // Enter in a filter goes back to the rows; it reaches neither the rows'
    // own Enter nor the window's buttons.
    if (evento->type() == QEvent::KeyPress && objeto != vista_ &&
        std::find(filtros_.begin(), filtros_.end(), objeto) != filtros_.end()) {
        const int tecla = static_cast<QKeyEvent*>(evento)->key();
        if (tecla == Qt::Key_Return || tecla == Qt::Key_Enter) {
            vista_->setFocus();
            return true;
        }
    }
    // While a cell is edited its editor has the keys, not the view.
    if (objeto == vista_ && evento->type() == QEvent::KeyPress) {
        auto* tecla = static_cast<QKeyEvent*>(evento);
        if (tecla->matches(QKeySequence::Find)) {
            abrirBuscar();
            return true;
        }
        if (tecla->matches(QKeySequence::Copy)) {
            copiar();
            return true;
        }
        const QModelIndex i = vista_->currentIndex();
        if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
            // Enter moves to the next cell, then to the start of the next row.
            int columnas = proxy_->columnCount(), filas = proxy_->rowCount();
            if (i.isValid() && columnas > 0) {
                // Moves in visual order, so moved columns are followed as shown: with 3 columns,
                // Enter on the last one at row 4 goes to the first at row 5; on the last row it
                // goes back to that row's first column.
                int visual = cabecera_->visualIndex(i.column()) + 1, fila = i.row();
                if (visual >= columnas) visual = 0, fila = std::min(fila + 1, filas - 1);
                vista_->setCurrentIndex(proxy_->index(fila, cabecera_->logicalIndex(visual)));
            }
            // Enter is taken even with no current cell, so it never reaches the view.
            return true;
        }
        const QString t = tecla->text();
        const bool casilla = i.isValid() && i.data(Qt::CheckStateRole).isValid();
        // Space on a check box still toggles it instead of searching, and keys with Ctrl or Alt
        // pass on as shortcuts.
        if (buscaAlEscribir_ && !t.isEmpty() && t.at(0).isPrint() && !(casilla && t == " ") &&
            !(tecla->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            // Typing searches in the current column rather than editing it.
            if (!ultimaTecla_.isValid() || ultimaTecla_.elapsed() > kPausaBusqueda) busqueda_.clear();
            ultimaTecla_.restart();
            busqueda_ += t;
            // The key is consumed whether or not a match is found.
            buscarIncremental(busqueda_);
            return true;
        }
    }
    return QWidget::eventFilter(objeto, evento);
}

void Grilla::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The header may change size with the widget, so the edits are placed again.
    ubicarFiltros();
}

// Lays each filter edit over the bottom strip of its column's section: the section's viewport
// position already allows for scrolling and moved columns, and a hidden column or a hidden filter
// row hides its edit. With the strip hidden the height is 0.
void Grilla::ubicarFiltros() {
    const int alto = cabecera_->altoFiltros();
    const int arriba = cabecera_->height() - alto;
    for (size_t c = 0; c < filtros_.size(); ++c) {
        int logica = static_cast<int>(c);
        filtros_[c]->setGeometry(cabecera_->sectionViewportPosition(logica), arriba, cabecera_->sectionSize(logica), alto);
        filtros_[c]->setVisible(cabecera_->filtrosVisibles() && !cabecera_->isSectionHidden(logica));
    }
}

}  // namespace screens
