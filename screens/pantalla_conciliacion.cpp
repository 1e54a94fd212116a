/*
 * Runs the reconciliation dialog, with a destination and two date bounds on top, a status line,
 * and a vertical splitter holding a summary grid over a differences grid. comparar reads the dates
 * and the chosen destination, then calls engine::conciliar with the local connection and the
 * screen's own connection par_. It stores the result in conciliacion_, and mostrar turns that
 * result into the status text and the two grid models. showEvent runs the first comparison when
 * the dialog is first shown; after that, only "Comparar" runs one. A single context menu serves
 * both grids and acts on whichever grid holds the focus.
 */
#include "screens/pantalla_conciliacion.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include "db/conjunto_filas.h"
#include "engine/bitacora.h"
#include "engine/codificacion.h"
#include "engine/fecha_bloqueo.h"
#include "engine/formato.h"
#include "handlers/catalogo.h"
#include "screens/dialogos.h"
#include "screens/exportar.h"
#include "screens/manejo_errores.h"

namespace screens {

namespace {

// First entry of the destination combo. Its item data is an empty QString, so choosing it makes
// comparar pass an empty destination code to engine::conciliar.
const char* const kTodas = "Todas";

// Maps a grid column to data column `datos` of the rows being shown; `muestra` is the typical text
// the column must show whole.
ColumnaGrilla columna(const char* titulo, int datos, int ancho, const char* muestra = "") {
    ColumnaGrilla c;
    c.titulo = QString::fromUtf8(titulo);
    c.columnaDatos = datos;
    c.ancho = ancho;
    c.muestra = QString::fromUtf8(muestra);
    return c;
}

// "" for an empty field; throws naming the text when it is no date.
std::optional<db::Fecha> fechaDe(const QLineEdit* campo, const char* nombre) {
    // Trimmed first, so a field holding only spaces counts as empty and sets no bound.
    const std::string texto = campo->text().trimmed().toStdString();
    if (texto.empty()) return std::nullopt;
    // Any text leerFechaBloqueo cannot read throws, and the error message echoes the trimmed text.
    std::optional<db::Fecha> f = engine::leerFechaBloqueo(texto);
    if (!f)
        throw std::runtime_error(std::string("La fecha ") + nombre + " '" + texto +
                                 "' no es una fecha (AAAA-MM-DD o DD/MM/AAAA)");
    return f;
}

}  // namespace

PantallaConciliacion::PantallaConciliacion(db::Conexion& local, std::string compania, QString nombre, QWidget* padre)
    : QDialog(padre), local_(local), compania_(std::move(compania)), nombre_(std::move(nombre)) {
    setWindowTitle(QString::fromUtf8("Conciliación"));
    resize(980, 560);

    destino_ = new QComboBox(this);
    destino_->setObjectName("cbDestino");
    destino_->addItem(QString::fromUtf8(kTodas), QString());
    // Lists only the active partner companies, in code order. Each item shows the readable form of
    // the code, but its data is the raw trimmed code, which is what comparar sends.
    db::ConjuntoFilas partes =
        local_.consultar("select RPCO_COD from REPLICA_COMPANIA where RPCO_ACTIVA = 'S' order by RPCO_COD");
    for (size_t i = 0; i < partes.numFilas(); ++i) {
        const QString codigo = QString::fromStdString(engine::legible(partes.valor(i, 0).comoTextoONulo())).trimmed();
        destino_->addItem(codigo, QString::fromStdString(partes.valor(i, 0).comoTextoONulo()).trimmed());
    }
    desde_ = new QLineEdit(this);
    desde_->setObjectName("edDesde");
    hasta_ = new QLineEdit(this);
    hasta_->setObjectName("edHasta");
    for (QLineEdit* e : {desde_, hasta_}) e->setPlaceholderText("AAAA-MM-DD");
    auto* botonComparar = new QPushButton("Comparar", this);
    botonComparar->setObjectName("btnComparar");
    // With auto-default off, Enter in a date field does not press "Comparar".
    botonComparar->setAutoDefault(false);
    auto* arriba = new QHBoxLayout;
    arriba->addWidget(new QLabel("Destino:", this));
    arriba->addWidget(destino_);
    arriba->addWidget(new QLabel("Desde:", this));
    arriba->addWidget(desde_);
    arriba->addWidget(new QLabel("Hasta:", this));
    arriba->addWidget(hasta_);
    arriba->addWidget(botonComparar);
    arriba->addStretch();

    estado_ = new QLabel(this);
    estado_->setObjectName("lbEstado");
    estado_->setWordWrap(true);
    resumen_ = new Grilla(this);
    resumen_->setObjectName("grResumen");
    diferencias_ = new Grilla(this);
    diferencias_->setObjectName("grDiferencias");
    modeloResumen_ = new ModeloFilas(this);
    modeloDiferencias_ = new ModeloFilas(this);
    filtros_ = new QCheckBox("Activar filtros", this);
    filtros_->setObjectName("ckFiltros");
    auto* partesPantalla = new QSplitter(Qt::Vertical, this);
    partesPantalla->addWidget(resumen_);
    auto* abajoDiferencias = new QWidget(partesPantalla);
    auto* capaDiferencias = new QVBoxLayout(abajoDiferencias);
    capaDiferencias->setContentsMargins(0, 0, 0, 0);
    capaDiferencias->addWidget(filtros_);
    capaDiferencias->addWidget(diferencias_, 1);
    partesPantalla->addWidget(abajoDiferencias);
    // Gives the extra height to the lower pane, which holds the filter box and the differences
    // grid.
    partesPantalla->setStretchFactor(1, 2);

    auto* botonCerrar = new QPushButton("Cerrar", this);
    botonCerrar->setObjectName("btnCerrar");
    botonCerrar->setAutoDefault(false);
    auto* pie = new QHBoxLayout;
    pie->addStretch();
    pie->addWidget(botonCerrar);

    auto* capas = new QVBoxLayout(this);
    capas->addLayout(arriba);
    capas->addWidget(estado_);
    capas->addWidget(partesPantalla, 1);
    capas->addLayout(pie);

    menu_ = new QMenu(this);
    QAction* copiar = menu_->addAction("&Copiar");
    QAction* todo = menu_->addAction("Se&leccionar todo");
    menu_->addSeparator();
    QAction* guardar = menu_->addAction(QString::fromUtf8("&Guardar selección"));
    // Both grids open the same menu at the click point. The actions then pick their grid through
    // grillaConFoco, not through the grid that was clicked.
    for (Grilla* g : {resumen_, diferencias_}) {
        g->vista()->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(g->vista(), &QWidget::customContextMenuRequested, this,
                [this, g](const QPoint& p) { menu_->popup(g->vista()->viewport()->mapToGlobal(p)); });
    }
    // Copy and save run under protegido, like comparar, so an error they throw ends the action
    // inside the slot.
    connect(copiar, &QAction::triggered, this, [this] { protegido(this, [this] { this->copiar(); }); });
    connect(todo, &QAction::triggered, this, [this] { seleccionarTodo(); });
    connect(guardar, &QAction::triggered, this, [this] { protegido(this, [this] { guardarSeleccion(); }); });
    connect(filtros_, &QCheckBox::toggled, diferencias_, &Grilla::mostrarFiltros);
    connect(botonComparar, &QPushButton::clicked, this, [this] { protegido(this, [this] { comparar(); }); });
    connect(botonCerrar, &QPushButton::clicked, this, &QDialog::accept);
}

// par_ belongs to the screen alone and is closed when the dialog goes away.
PantallaConciliacion::~PantallaConciliacion() { par_.cerrar(); }

void PantallaConciliacion::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The report is there from the first look; afterwards "Comparar" reads again.
    if (!e->spontaneous() && !comparada_) protegido(this, [this] { comparar(); });
}

void PantallaConciliacion::comparar() {
    // Set before anything can throw, so a comparison stopped by a bad date still counts and
    // showEvent never starts another one.
    comparada_ = true;
    engine::OpcionesConciliacion o;
    o.desde = fechaDe(desde_, "desde");
    o.hasta = fechaDe(hasta_, "hasta");
    const std::string destino = destino_->currentData().toString().toStdString();
    // The wait cursor is restored by the destructor, even when fechaDe or conciliar throws.
    struct Espera {
        Espera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
        ~Espera() { QApplication::restoreOverrideCursor(); }
    } espera;
    // If conciliar throws, the previous result and its grids stay as they were, because mostrar is
    // not reached.
    conciliacion_ = engine::conciliar(handlers::familiasConciliacion(), local_, par_, compania_, destino, o);
    mostrar();
}

void PantallaConciliacion::mostrar() {
    const engine::Conciliacion& c = conciliacion_;
    size_t documentos = 0;
    // Counts the differing documents across all destinations; this is the number shown when the
    // exit code is 1.
    for (const engine::ConciliacionDestino& d : c.destinos) documentos += d.documentos.size();
    std::string motivo = c.error;
    // Takes the overall error first, else the first destination with an error, prefixed by its
    // readable code. For example, an empty c.error and destination 003 failing with "sin conexión"
    // gives "003: sin conexión".
    for (const engine::ConciliacionDestino& d : c.destinos)
        if (motivo.empty() && !d.error.empty()) motivo = engine::legible(d.destino) + ": " + d.error;
    // Exit code 0 means everything matches and 1 means differences were found; any other code
    // shows the reason gathered above.
    switch (c.codigoSalida()) {
        case 0: estado_->setText("Todo concuerda."); break;
        case 1:
            estado_->setText(QString::number(documentos) + QString::fromUtf8(" documentos o registros no concuerdan."));
            break;
        default:
            estado_->setText(QString::fromStdString("No se pudo comparar todo: " + engine::mensajeParaUsuario(motivo)));
    }

    // Data columns 0 to 7 of filasResumen map one to one onto these titles. The sample texts set
    // how wide each column must be.
    modeloResumen_->fijarTextosUtf8(
        engine::filasResumen(c),
        {columna("Destino", 0, 50, "002"), columna("Familia", 1, 230, "Facturas de compra (entradas)"),
         columna("Tipos", 2, 45, "101"), columna("Enviados", 3, 65, "10000"), columna("Iguales", 4, 65, "10000"),
         columna("Distintos", 5, 65, "10000"), columna("Faltan", 6, 65, "10000"),
         columna("Sobran", 7, 65, "10000")});
    resumen_->fijarModelo(modeloResumen_, true);
    modeloDiferencias_->fijarTextosUtf8(
        engine::filasDiferencias(c),
        {columna("Destino", 0, 50, "002"), columna("Familia", 1, 180), columna("Documento", 2, 120, "FV/00000100"),
         columna("Resultado", 3, 120, "falta en el destino"), columna("Evento", 4, 200),
         columna("Diferencia", 5, 400)});
    diferencias_->fijarModelo(modeloDiferencias_, true);
    // The last column, "Diferencia", takes whatever width is left.
    diferencias_->vista()->horizontalHeader()->setStretchLastSection(true);
}

// Returns null when neither grid view has the focus, and then copy, select-all and save do
// nothing.
Grilla* PantallaConciliacion::grillaConFoco() const {
    if (focusWidget() == resumen_->vista()) return resumen_;
    if (focusWidget() == diferencias_->vista()) return diferencias_;
    return nullptr;
}

void PantallaConciliacion::copiar() {
    if (Grilla* g = grillaConFoco()) g->copiar();
}

void PantallaConciliacion::seleccionarTodo() {
    if (Grilla* g = grillaConFoco()) g->seleccionarTodo();
}

void PantallaConciliacion::guardarSeleccion() {
    Grilla* g = grillaConFoco();
    if (!g) return;
    // The suggested file name depends on which grid is being saved.
    auto [elegido, filtro] = Dialogos::guardarComo(this, g == resumen_ ? "Conciliacion" : "Diferencias");
    if (elegido.isEmpty()) return;
    // An empty path from nombreConExtension stops the save without a message.
    const std::string ruta = nombreConExtension(elegido.toStdString(), filtro);
    if (ruta.empty()) return;
    TablaExportada tabla = g->seleccion();
    const engine::Momento ahora = engine::ahora();
    // The title is the window title, then " — Compañía " and nombre_ when a name was given, then
    // the current date and time.
    tabla.titulo = windowTitle().toStdString() +
                   (nombre_.isEmpty() ? std::string() : " — Compañía " + nombre_.toStdString()) + " — " +
                   engine::fechaCorta(ahora.fecha) + " " + engine::horaLarga(ahora.hora);
    // The index of the filter chosen in the save dialog is taken as the export format.
    exportarArchivo(tabla, static_cast<FormatoExportacion>(filtro), ruta);
}

// The constructor already queries the partner list, so an error there is handled by protegido and
// the dialog is never shown.
void mostrarConciliacion(QWidget* padre, db::Conexion& local, const std::string& compania, const QString& nombre) {
    protegido(padre, [&] {
        PantallaConciliacion p(local, compania, nombre, padre);
        p.exec();
    });
}

}  // namespace screens
