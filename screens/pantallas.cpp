/*
 * Provides the replication screens: event lists over REPLICA_EVENTOS, each with a per-row delete,
 * and editing screens for REPLICA_COMPANIA and REPLICACION_CONFIGURA. A "forma" value built by the
 * forma* functions configures each screen with its title, query, size and columns, and mostrar<>
 * opens the screen modally. Both kinds of screen show a Grilla over a ModeloFilas with a Navegador
 * toolbar, whose pulsado signal drives row moves through conectarMovimientos and the screen's own
 * actions. Event lists read on showing and again on each reactivation that does not come from one
 * of their own dialogs. Editing screens keep changes pending in the model and write them all in
 * one transaction on "Grabar".
 */
#include "screens/pantallas.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPersistentModelIndex>
#include <QScrollBar>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "db/conjunto_filas.h"
#include "db/errores.h"
#include "db/sql.h"
#include "engine/codificacion.h"
#include "engine/formato.h"
#include "screens/dialogos.h"
#include "screens/manejo_errores.h"
#include "screens/pantallas_internas.h"

namespace screens {

namespace {

// A lookup column of document types, from TIPO_DOCUMENTO of the local
// database: the short names (cut to `largo`) and, for the list to choose
// from, each one's code and long name.
void tiposDocumento(db::Conexion& local, int largo, ColumnaGrilla& columna) {
    // Columns are looked up by name, so the query takes every column.
    db::ConjuntoFilas r = local.consultar("select * from TIPO_DOCUMENTO");
    auto texto = [&](size_t i, const char* nombre) {
        return QString::fromStdString(engine::legible(r.valor(i, nombre).comoTextoONulo())).trimmed();
    };
    for (size_t i = 0; i < r.numFilas(); ++i) {
        // Rows with a null code are left out of both the options and the descriptions.
        if (r.valor(i, "TIDO_COD").esNulo()) continue;
        const int64_t codigo = r.valor(i, "TIDO_COD").comoEntero();
        // Short names are cut to `largo` characters: 10 in the event lists and 60 in the document
        // configuration.
        const QString corto = texto(i, "TIDO_NOMCORTO").left(largo), largoNombre = texto(i, "TIDO_NOMLARGO");
        columna.opciones.push_back({codigo, corto});
        // Builds texts such as "FV — 5, Factura de venta"; with no long name the text ends at the
        // code, as in "FV — 5".
        columna.descripciones.push_back(QString::fromUtf8("%1 — %2%3")
                                            .arg(corto)
                                            .arg(codigo)
                                            .arg(largoNombre.isEmpty() ? QString() : QString::fromUtf8(", ") + largoNombre));
    }
}

// Finds the data column by its field name in `filas`, so the same forma works whatever order the
// query returns the fields in.
ColumnaGrilla columna(const db::ConjuntoFilas& filas, const char* nombre, const char* titulo, int ancho,
                      bool editable = false, ColumnaGrilla::Tipo tipo = ColumnaGrilla::Tipo::Texto,
                      QString muestra = {}) {
    ColumnaGrilla c;
    c.titulo = QString::fromUtf8(titulo);
    c.ancho = ancho;
    c.columnaDatos = static_cast<int>(filas.indice(nombre));
    c.editable = editable;
    c.tipo = tipo;
    c.muestra = std::move(muestra);
    return c;
}

// Typical values the columns of the event lists must show whole.
QString fechaMuestra() { return QString::fromStdString(engine::fechaCorta({2026, 12, 31})); }
QString horaMuestra() { return QString::fromStdString(engine::horaLarga({23, 59, 59, 0})); }

// The error capture of the lists: no event is being replicated, so a row the
// database refuses stores nothing anywhere; the operator hears the beep and
// the error itself reaches the application-wide handler.
db::CapturaErrores capturaDePantalla() {
    // Both callbacks beep and ignore the message they are given.
    return {[](const std::string&) { QApplication::beep(); }, [](const std::string&) { QApplication::beep(); }};
}

// The screen is built inside protegido, so an error thrown while it is constructed or while it
// reads its rows is handled there and exec is never reached.
template <class Pantalla, class Forma>
void mostrar(QWidget* padre, db::Conexion& local, Forma forma) {
    protegido(padre, [&] {
        Pantalla p(local, std::move(forma), padre);
        p.exec();
    });
}

QPushButton* boton(const char* texto, const char* nombre, QWidget* padre) {
    auto* b = new QPushButton(QString::fromUtf8(texto), padre);
    b->setObjectName(nombre);
    // Enter in a filter or a cell must not press "Borrar" or "Grabar".
    b->setAutoDefault(false);
    return b;
}

// A screen opens wide enough for `anchoGrilla` (and never narrower than its
// nominal size), but never wider or taller than the screen's available
// area: what does not fit scrolls. It keeps its centre.
void dimensionar(QDialog& d, QLayout& capas, int anchoGrilla) {
    const QMargins m = capas.contentsMargins();
    // Widens only, never narrows. For example, a nominal width of 640, a grid of 700 and margins
    // of 9 and 9 give 718.
    int ancho = std::max(d.width(), anchoGrilla + m.left() + m.right());
    int alto = d.height();
    QPoint centro = d.geometry().center();
    if (QScreen* pantalla = d.screen()) {
        const QRect disponible = pantalla->availableGeometry();
        // The frame the window manager adds, once the window has one.
        const QSize marco = d.frameGeometry().size() - d.size();
        ancho = std::min(ancho, disponible.width() - marco.width());
        alto = std::min(alto, disponible.height() - marco.height());
        d.resize(ancho, alto);
        // Before the first show, and unless it was moved, Qt places the window itself, so only the
        // size is applied.
        if (!d.isVisible() && !d.testAttribute(Qt::WA_Moved)) return;  // placed by Qt when shown
        QRect r(QPoint(), d.frameGeometry().size());
        r.moveCenter(centro);
        // std::max keeps the clamp's bounds in order when the frame is wider than the area. For
        // example, with the area spanning 0 to 1919 and a frame 718 wide, the left edge stays
        // between 0 and 1202.
        r.moveLeft(std::clamp(r.left(), disponible.left(), std::max(disponible.left(), disponible.right() + 1 - r.width())));
        r.moveTop(std::clamp(r.top(), disponible.top(), std::max(disponible.top(), disponible.bottom() + 1 - r.height())));
        d.move(r.topLeft());
        return;
    }
    // With no screen known, only the width can grow; nothing limits it or moves the window.
    d.resize(ancho, alto);
}

// True when `ventana` is `duenia` or has it among its parent widgets; a null `ventana` gives
// false.
bool esVentanaDe(const QWidget* ventana, const QWidget* duenia) {
    for (const QWidget* w = ventana; w; w = w->parentWidget())
        if (w == duenia) return true;
    return false;
}

void conectarMovimientos(Navegador* nav, Grilla* grilla) {
    QObject::connect(nav, &Navegador::pulsado, grilla, [grilla](int b) {
        QTableView* v = grilla->vista();
        // Works in the view's model, so moves follow the filtered and sorted order. With no
        // current cell, "Siguiente" goes to row 1.
        int n = v->model()->rowCount(), actual = v->currentIndex().isValid() ? v->currentIndex().row() : 0;
        int columna = std::max(0, v->currentIndex().column());
        int destino = -1;
        if (b == Navegador::Primero) destino = 0;
        if (b == Navegador::Anterior) destino = std::max(0, actual - 1);
        if (b == Navegador::Siguiente) destino = std::min(n - 1, actual + 1);
        if (b == Navegador::Ultimo) destino = n - 1;
        // An empty list ignores every button. At the last of 5 rows, "Siguiente" gives min(4, 5) =
        // 4 and stays put.
        if (destino >= 0 && n > 0) v->setCurrentIndex(v->model()->index(destino, columna));
    });
}

}  // namespace

QString preguntaBorrarRegistro() { return QString::fromUtf8("¿Borrar el registro?"); }
QString preguntaDescartarCambios() { return QString::fromUtf8("Hay cambios sin grabar. ¿Desea descartarlos?"); }

// --- Navegador -----------------------------------------------------------------

Navegador::Navegador(const std::vector<Boton>& botones, QWidget* padre) : QToolBar(padre) {
    // Each of the three tables is indexed by the Boton value, so their order must match the
    // enum's.
    static const char* const kNombres[] = {"navPrimero", "navAnterior", "navSiguiente", "navUltimo", "navInsertar",
                                           "navBorrar",  "navEditar",   "navGrabar",    "navCancelar", "navRefrescar"};
    static const char* const kTextos[] = {"|◀", "◀", "▶", "▶|", "+", "−", "▲", "✓", "✗", "↻"};
    static const char* const kAyudas[] = {"Primero",  "Anterior", "Siguiente", "Último",   "Insertar",
                                          "Borrar",   "Editar",   "Grabar registro", "Cancelar edición", "Refrescar"};
    // Adds only the buttons requested, in the order given, and acciones_ keeps each one's action
    // under its Boton value.
    for (Boton b : botones) {
        QAction* a = addAction(QString::fromUtf8(kTextos[b]));
        a->setObjectName(kNombres[b]);
        a->setToolTip(QString::fromUtf8(kAyudas[b]));
        connect(a, &QAction::triggered, this, [this, b] { emit pulsado(b); });
        acciones_[b] = a;
    }
}

// --- Event lists -----------------------------------------------------------------

FormaListaEventos formaMensajesError() {
    // Lists events not yet replicated that carry an error, except type 236. The pending list takes
    // the same events with no error, so each unreplicated event of another type is in exactly one
    // of the two lists.
    return {QString::fromUtf8("Mensajes de error o advertencia del envio"),
            "select * from replica_eventos r WHERE (rpev_tipo <> 236) and R.rpev_fecrep IS NULL and r.rpev_error is "
            "not null",
            true, "Erroresreplica", QSize(1052, 374), true};
}

FormaListaEventos formaPendientes() {
    return {QString::fromUtf8("Documentos pendientes por transmitir"),
            "select * from replica_eventos r WHERE (rpev_tipo <> 236) and R.rpev_fecrep IS NULL and r.rpev_error is null "
            "order by rpev_id",
            false, "Pendientesreplica", QSize(740, 374), false};
}

PantallaEventos::PantallaEventos(db::Conexion& local, FormaListaEventos forma, QWidget* padre)
    : QDialog(padre), local_(local), forma_(std::move(forma)) {
    setWindowTitle(forma_.titulo);
    resize(forma_.tamanio);
    auto* capas = new QVBoxLayout(this);
    filtros_ = new QCheckBox("Activar filtros", this);
    filtros_->setObjectName("ckFiltros");
    grilla_ = new Grilla(this);
    modelo_ = new ModeloFilas(this);
    std::vector<Navegador::Boton> botones = {Navegador::Primero, Navegador::Anterior, Navegador::Siguiente,
                                             Navegador::Ultimo};
    // Delete appears on the navigator only when the forma asks for it; the "Borrar" button below
    // is always there.
    if (forma_.borrarEnNavegador) botones.push_back(Navegador::Borrar);
    botones.push_back(Navegador::Refrescar);
    navegador_ = new Navegador(botones, this);
    botonBorrar_ = boton("Borrar", "btnBorrar", this);
    QPushButton* botonBorrar = botonBorrar_;
    QPushButton* botonCerrar = boton("Cerrar", "btnCerrar", this);
    cuentaFilas_ = new QLabel(this);
    cuentaFilas_->setObjectName("cuentaFilas");
    auto* abajo = new QHBoxLayout;
    abajo->addWidget(botonBorrar);
    abajo->addStretch();
    abajo->addWidget(cuentaFilas_);
    abajo->addStretch();
    abajo->addWidget(botonCerrar);
    capas->addWidget(filtros_);
    capas->addWidget(grilla_, 1);
    capas->addWidget(navegador_);
    capas->addLayout(abajo);

    menu_ = new QMenu(this);
    QAction* copiar = menu_->addAction("&Copiar");
    QAction* todo = menu_->addAction("Se&leccionar todo");
    menu_->addSeparator();
    QAction* guardar = menu_->addAction(QString::fromUtf8("&Guardar selección"));
    grilla_->vista()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grilla_->vista(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { menu_->popup(grilla_->vista()->viewport()->mapToGlobal(p)); });
    // Actions that may open a box run through conDialogos, so event() can tell the box's
    // deactivation from a switch to another application.
    connect(copiar, &QAction::triggered, this, [this] { conDialogos([this] { this->copiar(); }); });
    connect(todo, &QAction::triggered, this, [this] { seleccionarTodo(); });
    connect(guardar, &QAction::triggered, this, [this] { conDialogos([this] { guardarSeleccion(); }); });
    connect(filtros_, &QCheckBox::toggled, grilla_, &Grilla::mostrarFiltros);
    connect(botonBorrar, &QPushButton::clicked, this, [this] { conDialogos([this] { borrar(); }); });
    connect(botonCerrar, &QPushButton::clicked, this, &QDialog::accept);
    conectarMovimientos(navegador_, grilla_);
    connect(navegador_, &Navegador::pulsado, this, [this](int b) {
        if (b == Navegador::Refrescar) conDialogos([this] { leer(); });
        // The same delete as "Borrar": a row that only left the view would
        // come back at the next reading.
        if (b == Navegador::Borrar) conDialogos([this] { borrar(); });
    });
    // Both delete controls follow whether there is a current row.
    connect(grilla_, &Grilla::filaCambiada, this, [this] { habilitarBorrar(); });
    // The count follows what is read and what the filters let through.
    connect(grilla_->proxy(), &QAbstractItemModel::modelReset, this, [this] { contarFilas(); });
    connect(grilla_->proxy(), &QAbstractItemModel::layoutChanged, this, [this] { contarFilas(); });
    connect(grilla_->proxy(), &QAbstractItemModel::rowsInserted, this, [this] { contarFilas(); });
    connect(grilla_->proxy(), &QAbstractItemModel::rowsRemoved, this, [this] { contarFilas(); });
    // Nothing has been read yet, so both delete controls start disabled.
    habilitarBorrar();
    // Typing searches and Ctrl+F finds from the start.
    grilla_->vista()->setFocus();
}

// Shows, for example, "1 evento" when nothing is filtered out and "3 de 10 eventos" when filters
// hide 7.
void PantallaEventos::contarFilas() {
    const int vistas = grilla_->proxy()->rowCount(), todas = modelo_->rowCount();
    const QString filas = todas == 1 ? QString::fromUtf8("evento") : QString::fromUtf8("eventos");
    cuentaFilas_->setText(vistas == todas ? QString::fromUtf8("%1 %2").arg(todas).arg(filas)
                                          : QString::fromUtf8("%1 de %2 %3").arg(vistas).arg(todas).arg(filas));
}

void PantallaEventos::habilitarBorrar() {
    // Both deletes act on the highlighted row only.
    const bool hay = grilla_->filaActual() >= 0;
    botonBorrar_->setEnabled(hay);
    if (QAction* a = navegador_->accion(Navegador::Borrar)) a->setEnabled(hay);
}

// Builds the text the delete question names. For example, type "FV", prefix "A" and number "123"
// give "FV A123"; with no prefix or number, the event's code is used instead.
QString PantallaEventos::descripcionEvento(int fila) const {
    const db::ConjuntoFilas& filas = modelo_->filas();
    const size_t f = modelo_->filaDatos(fila);
    auto campo = [&](const char* nombre) {
        return QString::fromStdString(engine::legible(filas.valor(f, nombre).comoTextoONulo())).trimmed();
    };
    QString tipo = modelo_->texto(fila, 0);  // the type's name, as "Tipo doc" shows it
    if (tipo.isEmpty()) tipo = campo("RPEV_TIPO");
    QString documento = campo("RPEV_PREF") + campo("RPEV_NUMERO");
    if (documento.isEmpty()) documento = campo("RPEV_CODIGO");
    return documento.isEmpty() ? tipo : tipo + " " + documento;
}

// A counter rather than a flag, so a call made inside another keeps the count above zero until the
// outer one ends.
void PantallaEventos::conDialogos(const std::function<void()>& accion) {
    ++dialogosAbiertos_;
    protegido(this, accion);
    --dialogosAbiertos_;
}

bool PantallaEventos::event(QEvent* e) {
    if (e->type() == QEvent::WindowDeactivate) {
        // The window that takes over is already the active one; a native
        // dialog is no widget, hence the count of our own boxes.
        vuelveDeDialogo_ = dialogosAbiertos_ > 0 || esVentanaDe(QApplication::activeWindow(), this);
    } else if (e->type() == QEvent::WindowActivate) {
        // Rereads after a switch to another application and back, picking up events written in the
        // meantime. It skips rereading after one of its own boxes, and on the activation that
        // follows the showing read.
        const bool releer = !vuelveDeDialogo_ && !leidaAlMostrar_;
        // Both flags serve a single activation only.
        vuelveDeDialogo_ = leidaAlMostrar_ = false;
        if (releer) conDialogos([this] { leer(); });
    }
    return QDialog::event(e);
}

void PantallaEventos::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The list is there from the first paint; the activation that follows
    // the showing does not read it twice.
    if (!e->spontaneous()) {
        conDialogos([this] { leer(); });
        // When the window is not active yet, an activation is still to come and must not read
        // again. When it is already active, none follows and the flag stays false.
        leidaAlMostrar_ = !isActiveWindow();
        // Once, with the columns read: wide enough for every column at the
        // grid's font; the error text takes what is left.
        if (!dimensionada_) {
            dimensionada_ = true;
            dimensionar(*this, *layout(), grilla_->anchoColumnas());
        }
    }
}

void PantallaEventos::leer() {
    std::string idActual;
    // Remembers the current event's RPEV_ID, mapped through the proxy, so the same event can be
    // made current again after the reread.
    if (QModelIndex i = grilla_->vista()->currentIndex(); i.isValid())
        idActual = modelo_->filas().valor(modelo_->filaDatos(grilla_->proxy()->mapToSource(i).row()), "RPEV_ID")
                       .comoTextoONulo();

    db::ConjuntoFilas filas = local_.consultar(forma_.consulta);
    // Rows the database refuses only beep, as capturaDePantalla describes.
    filas.fijarCaptura(capturaDePantalla());
    std::vector<ColumnaGrilla> columnas;
    // The type column is a lookup column, so it shows the short names from TIPO_DOCUMENTO, which
    // are read again on every refresh.
    ColumnaGrilla tipo = columna(filas, "RPEV_TIPO", "Tipo doc", 65, false, ColumnaGrilla::Tipo::Busqueda);
    tiposDocumento(local_, 10, tipo);
    columnas.push_back(tipo);
    const auto texto = ColumnaGrilla::Tipo::Texto;
    columnas.push_back(columna(filas, "RPEV_PREF", "Pref", 35, false, texto, "FV"));
    columnas.push_back(columna(filas, "RPEV_NUMERO", "Número", 73, false, texto, "00012345"));
    columnas.push_back(columna(filas, "RPEV_CODIGO", "Código", 86, false, texto, "ART-00123"));
    columnas.push_back(columna(filas, "RPEV_COMPANIA", "Servidor", 218, false, texto, "002"));
    columnas.push_back(columna(filas, "RPEV_FECREG", "Fecha", 76, false, texto, fechaMuestra()));
    columnas.push_back(columna(filas, "RPEV_HORAREG", "Hora", 50, false, texto, horaMuestra()));
    columnas.push_back(columna(filas, "RPEV_OPER", "Op", 18, false, texto, "C"));
    columnas.push_back(columna(filas, "RPEV_PREFDEST", "Prefd", 38, false, texto, "FV"));
    columnas.push_back(columna(filas, "RPEV_PTVT", "PtVt", 26, false, texto, "01"));
    // Only the error list has this column, and as the last one it is the column the stretch below
    // widens.
    if (forma_.columnaError) columnas.push_back(columna(filas, "RPEV_ERROR", "Mensaje de error", 200));
    modelo_->fijar(std::move(filas), std::move(columnas));
    grilla_->fijarModelo(modelo_, true);
    // The error text takes the rest of the row.
    grilla_->vista()->horizontalHeader()->setStretchLastSection(forma_.columnaError);

    int destino = -1;
    // Searches the new rows for the remembered id. If the event is gone or none was current, the
    // first visible row becomes current instead.
    for (int f = 0; f < modelo_->rowCount() && destino < 0 && !idActual.empty(); ++f)
        if (modelo_->filas().valor(modelo_->filaDatos(f), "RPEV_ID").comoTextoONulo() == idActual) destino = f;
    if (destino >= 0)
        grilla_->irAFila(destino);
    else if (grilla_->proxy()->rowCount() > 0)
        grilla_->vista()->setCurrentIndex(grilla_->proxy()->index(0, 0));
    habilitarBorrar();
}

void PantallaEventos::borrar() {
    int fila = grilla_->filaActual();
    if (fila < 0) return;  // empty list
    const db::ConjuntoFilas& filas = modelo_->filas();
    size_t f = modelo_->filaDatos(fila);
    const std::string id = filas.valor(f, "RPEV_ID").comoTextoONulo();
    // An event without an id is never deleted.
    if (id.empty()) return;
    const QString pregunta = "Esta seguro de borrar el evento para el documento " + descripcionEvento(fila) + "?";
    if (!Dialogos::confirmar(this, pregunta)) return;
    QTableView* vista = grilla_->vista();
    // The position is saved before leer rebuilds the model, since the rebuild loses it.
    const int filaVista = vista->currentIndex().row(), columna = std::max(0, vista->currentIndex().column());
    const int desplazamiento = vista->verticalScrollBar()->value();
    local_.ejecutar("DELETE FROM REPLICA_EVENTOS WHERE RPEV_ID = " + db::claveNumerica(id));
    leer();  // not reached when the delete failed
    // The list stays where it was: the row that took the deleted one's place
    // is the current one.
    if (const int n = grilla_->proxy()->rowCount(); n > 0)
        vista->setCurrentIndex(grilla_->proxy()->index(std::min(filaVista, n - 1), columna));
    vista->verticalScrollBar()->setValue(desplazamiento);
}

void PantallaEventos::copiar() {
    // Copy and select-all act only while the grid view holds the focus.
    if (focusWidget() == grilla_->vista()) grilla_->copiar();
}

void PantallaEventos::seleccionarTodo() {
    if (focusWidget() == grilla_->vista()) grilla_->seleccionarTodo();
}

void PantallaEventos::guardarSeleccion() {
    QString nombre = forma_.nombreArchivo;
    if (focusWidget() != grilla_->vista()) return;  // the grid's focus, active window or not
    auto [elegido, filtro] = Dialogos::guardarComo(this, nombre);
    if (elegido.isEmpty()) return;
    std::string ruta = nombreConExtension(elegido.toStdString(), filtro);
    if (ruta.empty()) return;
    TablaExportada tabla = grilla_->seleccion();
    const engine::Momento ahora = engine::ahora();
    // Gives titles such as "Documentos pendientes por transmitir — Compañía 002 —" followed by the
    // date and the time.
    tabla.titulo = (forma_.titulo + (forma_.compania.isEmpty() ? QString() : QString::fromUtf8(" — Compañía ") + forma_.compania))
                       .toStdString() +
                   " — " + engine::fechaCorta(ahora.fecha) + " " + engine::horaLarga(ahora.hora);
    exportarArchivo(tabla, static_cast<FormatoExportacion>(filtro), ruta);
}

// --- Settings screens --------------------------------------------------------------

FormaEdicion formaCompanias() {
    FormaEdicion f;
    f.titulo = QString::fromUtf8("Configuración compañías");
    f.consulta = "SELECT * FROM REPLICA_COMPANIA";
    f.tamanio = QSize(640, 300);
    // The companies screen does not search as you type; the document configuration does.
    f.buscaAlEscribir = false;
    f.columnas = [](db::Conexion&, db::ConjuntoFilas& filas) {
        filas.fijarEtiqueta("RPCO_COD", "Código");
        filas.fijarEtiqueta("RPCP_NOMBRE", "Compañía");
        filas.fijarEtiqueta("RPCO_SERVIDOR", "Servidor");
        filas.fijarEtiqueta("RPCO_ACTIVA", "Activa");
        return std::vector<ColumnaGrilla>{
            columna(filas, "RPCO_COD", "Código", 38, true), columna(filas, "RPCP_NOMBRE", "Compañía", 223, true),
            columna(filas, "RPCO_SERVIDOR", "Servidor", 262, true),
            columna(filas, "RPCO_ACTIVA", "Activa", 35, true, ColumnaGrilla::Tipo::Casilla)};
    };
    return f;
}

FormaEdicion formaConfDocumentos() {
    FormaEdicion f;
    f.titulo = QString::fromUtf8("Configuración documentos");
    f.consulta = "SELECT * FROM REPLICACION_CONFIGURA";
    f.tamanio = QSize(500, 300);
    f.buscaAlEscribir = true;
    f.columnas = [](db::Conexion& local, db::ConjuntoFilas& filas) {
        // The type list is read before the configuration rows are shown.
        ColumnaGrilla tipo = columna(filas, "REPC_TIPO", "Tipo documento", 301, true, ColumnaGrilla::Tipo::Busqueda);
        // Long short names are allowed here, because the column is 301 pixels wide.
        tiposDocumento(local, 60, tipo);
        filas.fijarEtiqueta("REPC_TIPO", "Tipo");
        filas.fijarEtiqueta("REPC_PREF", "Prefijo");
        filas.fijarEtiqueta("REPC_REPLICA", "Replica");
        filas.fijarEtiqueta("REPC_COMPANIA", "Compañía");
        return std::vector<ColumnaGrilla>{tipo, columna(filas, "REPC_PREF", "Prefijo", 35, true),
                                          columna(filas, "REPC_REPLICA", "Replica", 43, true),
                                          columna(filas, "REPC_COMPANIA", "Compañía", 55, true)};
    };
    return f;
}

PantallaEdicion::PantallaEdicion(db::Conexion& local, FormaEdicion forma, QWidget* padre)
    : QDialog(padre), local_(local), forma_(std::move(forma)) {
    setWindowTitle(forma_.titulo);
    resize(forma_.tamanio);
    auto* capas = new QVBoxLayout(this);
    grilla_ = new Grilla(this);
    grilla_->fijarBusquedaAlEscribir(forma_.buscaAlEscribir);
    modelo_ = new ModeloFilas(this);
    navegador_ = new Navegador({Navegador::Primero, Navegador::Anterior, Navegador::Siguiente, Navegador::Ultimo,
                                Navegador::Insertar, Navegador::Borrar, Navegador::Editar, Navegador::Grabar,
                                Navegador::Cancelar, Navegador::Refrescar},
                               this);
    QPushButton* botonGrabar = boton("Grabar", "btnGrabar", this);
    QPushButton* botonCancelar = boton("Cancelar", "btnCancelar", this);
    auto* abajo = new QHBoxLayout;
    abajo->addStretch();
    abajo->addWidget(botonGrabar);
    abajo->addWidget(botonCancelar);
    capas->addWidget(grilla_, 1);
    capas->addWidget(navegador_);
    capas->addLayout(abajo);
    connect(botonGrabar, &QPushButton::clicked, this, [this] { protegido(this, [this] { grabar(); }); });
    // "Cancelar" discards on purpose: no question.
    connect(botonCancelar, &QPushButton::clicked, this, [this] { QDialog::reject(); });
    conectarMovimientos(navegador_, grilla_);
    connect(navegador_, &Navegador::pulsado, this, [this](int b) {
        // The navigator's buttons take no focus: a cell still being edited
        // hands its text over first, as it does for "Grabar".
        if (grilla_->vista()->isAncestorOf(QApplication::focusWidget())) grilla_->vista()->setFocus();
        protegido(this, [this, b] {
            switch (b) {
                case Navegador::Insertar: insertar(); break;
                case Navegador::Borrar: borrarFila(); break;
                // "Editar" opens the editor on the current cell.
                case Navegador::Editar: grilla_->vista()->edit(grilla_->vista()->currentIndex()); break;
                case Navegador::Grabar: postear(); break;
                case Navegador::Cancelar: cancelarFila(); break;
                case Navegador::Refrescar: refrescar(); break;
                default: break;
            }
        });
    });
    // Leaving a row checks it, except when the move was made by the screen itself or there was no
    // previous row.
    connect(grilla_, &Grilla::filaCambiada, this, [this](int anterior, int) {
        if (!moviendo_ && anterior >= 0) alCambiarFila(anterior);
    });
    // After the editor has closed: a box in the middle of its commit would
    // come back to a cell being torn down.
    connect(modelo_, &ModeloFilas::valorRechazado, this, [this](const QString& motivo) {
        QTimer::singleShot(0, this, [this, motivo] { Dialogos::avisar(this, motivo); });
    });
    // Keeps "Refrescar" disabled while the model holds changes.
    connect(modelo_, &QAbstractItemModel::modelReset, this, [this] { actualizarNavegador(); });
    connect(modelo_, &QAbstractItemModel::dataChanged, this, [this] { actualizarNavegador(); });
    connect(modelo_, &QAbstractItemModel::rowsInserted, this, [this] { actualizarNavegador(); });
    connect(modelo_, &QAbstractItemModel::rowsRemoved, this, [this] { actualizarNavegador(); });
    // Unlike the event lists, this screen reads in its constructor. A failing query therefore
    // throws into mostrar's protegido, and the screen is never shown.
    leer();
    // Wide enough for its columns, which follow the font.
    dimensionar(*this, *capas, grilla_->anchoColumnas());
}

void PantallaEdicion::leer() {
    db::ConjuntoFilas filas = local_.consultar(forma_.consulta);
    std::vector<ColumnaGrilla> columnas = forma_.columnas(local_, filas);
    // moviendo_ keeps the row changes caused by the reset from checking a row of the data being
    // replaced.
    moviendo_ = true;
    modelo_->fijar(std::move(filas), std::move(columnas));
    grilla_->fijarModelo(modelo_, false);
    if (grilla_->proxy()->rowCount() > 0) grilla_->vista()->setCurrentIndex(grilla_->proxy()->index(0, 0));
    moviendo_ = false;
}

void PantallaEdicion::actualizarNavegador() {
    // Reading again would drop the pending changes.
    navegador_->accion(Navegador::Refrescar)->setEnabled(!modelo_->hayCambios());
}

bool PantallaEdicion::verificar(int fila) {
    // A missing row, or a row without pending changes, passes unchecked.
    if (fila < 0 || !modelo_->pendiente(fila)) return true;
    db::ConjuntoFilas& filas = modelo_->filas();
    std::string mensaje;
    // Only the second callback is set, and it keeps the message. The capture is cleared again on
    // both the passing and the failing path.
    filas.fijarCaptura({nullptr, [&](const std::string& m) { mensaje = m; }});
    try {
        filas.verificarPosteo(modelo_->filaDatos(fila));
    } catch (const db::AbortoSilencioso&) {
        filas.fijarCaptura({});
        ManejoErrores::informar(this, mensaje);
        return false;
    }
    filas.fijarCaptura({});
    return true;
}

void PantallaEdicion::alCambiarFila(int anterior) {
    // Checked once the move is over, so the view is not changed in the middle
    // of its own handling of the click or key.
    QPersistentModelIndex fila(modelo_->index(anterior, 0));
    QTimer::singleShot(0, this, [this, fila] {
        if (!fila.isValid() || verificar(fila.row())) return;
        moviendo_ = true;
        // Goes back to the row that failed. moviendo_ keeps that move from checking the row being
        // left.
        grilla_->irAFila(fila.row());
        moviendo_ = false;
    });
}

bool PantallaEdicion::postear() {
    QModelIndex i = grilla_->vista()->currentIndex();
    // True when there is no current row or the current row passes verificar.
    return !i.isValid() || verificar(grilla_->proxy()->mapToSource(i).row());
}

int PantallaEdicion::insertar() {
    // The row being left must pass its check before a new row is added.
    if (!postear()) return -1;
    moviendo_ = true;
    int fila = modelo_->agregar();
    grilla_->irAFila(fila);
    moviendo_ = false;
    return fila;
}

void PantallaEdicion::borrarFila() {
    QModelIndex i = grilla_->vista()->currentIndex();
    if (!i.isValid()) return;
    // Asks first; nothing reaches the database until "Grabar".
    if (!Dialogos::confirmar(this, preguntaBorrarRegistro())) return;
    moviendo_ = true;
    modelo_->borrar(grilla_->proxy()->mapToSource(i).row());
    moviendo_ = false;
}

void PantallaEdicion::cancelarFila() {
    QModelIndex i = grilla_->vista()->currentIndex();
    if (!i.isValid()) return;
    moviendo_ = true;
    modelo_->revertir(grilla_->proxy()->mapToSource(i).row());
    moviendo_ = false;
}

void PantallaEdicion::reject() {
    // Esc (outside a cell's editor, which takes its own Esc to undo the
    // cell) and the close box: pending changes are not dropped without a word.
    if (modelo_->hayCambios() && !Dialogos::confirmar(this, preguntaDescartarCambios())) return;
    QDialog::reject();
}

void PantallaEdicion::refrescar() {
    // Refreshing is refused silently while changes are pending; the button is also disabled then.
    if (!modelo_->hayCambios()) leer();
}

void PantallaEdicion::grabar() {
    // Applied on a copy inside one transaction: when the database refuses a
    // row, the table stays as it was and the pending changes as the operator
    // left them.
    db::ConjuntoFilas copia = modelo_->filas();
    std::string rechazo, posteo;
    // The first callback records a rejection and the second a posting error, each with its
    // message.
    copia.fijarCaptura({[&](const std::string& m) { rechazo = m; }, [&](const std::string& m) { posteo = m; }});
    auto sinTocar = [&](size_t i) {
        if (copia.fila(i).estado() != db::EstadoFila::Insertada) return false;
        for (size_t c = 0; c < copia.numColumnas(); ++c)
            if (!copia.valor(i, c).esNulo()) return false;
        return true;  // appended and never filled in: nothing to insert
    };
    std::vector<size_t> orden;
    for (size_t i = 0; i < copia.numFilas(); ++i)  // deletes first: a key may be freed and used again
        if (copia.fila(i).estado() == db::EstadoFila::Borrada) orden.push_back(i);
    for (size_t i = 0; i < copia.numFilas(); ++i)
        if (copia.fila(i).estado() != db::EstadoFila::Borrada && !sinTocar(i)) orden.push_back(i);

    db::AmbitoTransaccion ambito(local_);
    try {
        // Stops at the first row whose aplicar result is above zero; the rows after it are not
        // applied.
        for (size_t i : orden)
            if (copia.aplicar(i) > 0) break;
    } catch (const db::AbortoSilencioso&) {
        ambito.deshacer();
        ManejoErrores::informar(this, posteo);
        return;
    }
    // A rejection recorded by the capture, without any throw, still undoes the whole transaction.
    if (!rechazo.empty()) {
        ambito.deshacer();
        ManejoErrores::informar(this, rechazo);
        return;
    }
    // Commits only when no row failed, then closes the screen; the model itself is never written
    // back.
    ambito.confirmar();
    accept();
}

// --- Entry points --------------------------------------------------------------------

void mostrarMensajesError(QWidget* padre, db::Conexion& local, const QString& compania) {
    FormaListaEventos forma = formaMensajesError();
    // The company text is added to the title of what the list exports.
    forma.compania = compania;
    mostrar<PantallaEventos>(padre, local, std::move(forma));
}
void mostrarPendientes(QWidget* padre, db::Conexion& local, const QString& compania) {
    FormaListaEventos forma = formaPendientes();
    forma.compania = compania;
    mostrar<PantallaEventos>(padre, local, std::move(forma));
}
// The editing screens do not use the company text.
void mostrarCompanias(QWidget* padre, db::Conexion& local, const QString&) {
    mostrar<PantallaEdicion>(padre, local, formaCompanias());
}
void mostrarConfDocumentos(QWidget* padre, db::Conexion& local, const QString&) {
    mostrar<PantallaEdicion>(padre, local, formaConfDocumentos());
}

}  // namespace screens
