#include "app/ventana_principal.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QWindow>
#include <QSignalBlocker>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <mutex>
#include <set>

#include "app/combo_busqueda.h"
#include "app/dialogo_acceso.h"
#include "app/etiqueta_recortada.h"
#include "app/puente_corrida.h"
#include "engine/bitacora.h"
#include "engine/codificacion.h"
#include "engine/estado_colas.h"
#include "engine/registro.h"
#include "handlers/catalogo.h"
#include "screens/dialogos.h"
#include "screens/manejo_errores.h"
#include "screens/pantalla_conciliacion.h"
#include "screens/pantallas.h"

namespace app {

// The registry notice may come from the run's thread, once for every log
// line: it is shown on the window's thread, and a text already waiting to be
// shown is not queued again.
class AvisosRegistro : public engine::Notificador, public std::enable_shared_from_this<AvisosRegistro> {
public:
    explicit AvisosRegistro(VentanaPrincipal* ventana) : ventana_(ventana) {}

    void avisar(const std::string& mensaje) override {
        {
            std::lock_guard<std::mutex> cerrojo(mutex_);
            if (!enEspera_.insert(mensaje).second) return;
        }
        QMetaObject::invokeMethod(
            qApp,
            [yo = shared_from_this(), mensaje] {
                if (yo->ventana_) yo->ventana_->mostrarMensaje(QString::fromStdString(mensaje));
                std::lock_guard<std::mutex> cerrojo(yo->mutex_);
                yo->enEspera_.erase(mensaje);
            },
            Qt::QueuedConnection);
    }

private:
    QPointer<VentanaPrincipal> ventana_;  // used on the window's thread only
    std::mutex mutex_;
    std::set<std::string> enEspera_;
};

namespace {

QLabel* etiqueta(const char* nombre, const char* texto, QWidget* padre) {
    auto* l = new QLabel(QString::fromUtf8(texto), padre);
    l->setObjectName(nombre);
    return l;
}

QLineEdit* edicion(const char* nombre, const char* texto, QWidget* padre) {
    auto* e = new QLineEdit(QString::fromUtf8(texto), padre);
    e->setObjectName(nombre);
    return e;
}

QPushButton* boton(const char* nombre, const char* texto, QStyle::StandardPixmap icono, QWidget* padre) {
    auto* b = new QPushButton(padre->style()->standardIcon(icono), QString::fromUtf8(texto), padre);
    b->setObjectName(nombre);
    b->setAutoDefault(false);
    return b;
}

// Hidden controls keep their place, so the window does not jump when a run
// shows them.
void guardarLugar(QWidget* w) {
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

}  // namespace

QString preguntaCerrarAgente() {
    return QString::fromUtf8("¿Cerrar el agente? No se enviará nada más hasta que se abra de nuevo.");
}

QString leyendaCerrando() { return QString::fromUtf8("Cerrando al terminar el evento en curso…"); }

QString textoCola(int64_t fallidos, int64_t pendientes) {
    return QString::fromUtf8("Cola local: %1 con error, %2 %3")
        .arg(fallidos)
        .arg(pendientes)
        .arg(pendientes == 1 ? "pendiente" : "pendientes");
}

VentanaPrincipal::VentanaPrincipal(OpcionesVentana opciones, QWidget* padre)
    : QWidget(padre), opciones_(std::move(opciones)), avisos_(std::make_shared<AvisosRegistro>(this)) {
    if (opciones_.directorio) {
        directorio_ = opciones_.directorio;
    } else {
        directorio_ = [avisos = avisos_] { return engine::diraplicacion(avisos.get()); };
    }
    if (!opciones_.acceso) {
        opciones_.acceso = [this, directorio = directorio_](QWidget* padre, engine::Sesion& sesion) {
            DialogoAcceso dialogo(sesion, directorio, padre);
            if (!servidorSugerido_.isEmpty()) dialogo.sugerir(servidorSugerido_, usuarioSugerido_);
            return dialogo.exec() == QDialog::Accepted;
        };
    }
    if (!opciones_.presentarMensaje) {
        opciones_.presentarMensaje = [](QWidget* padre, const QString& texto) {
            QMessageBox::information(padre, QApplication::applicationDisplayName(), texto);
        };
    }
    screens::ManejoErrores::fijarDirectorio(directorio_);

    construirControles();
    puente_ = new PuenteCorrida(this);
    corrida_ = std::make_unique<engine::Corrida>(sesion_.DbCia, sesion_.DBEnvio, handlers::catalogoCompleto(), *puente_,
                                                 directorio_);
    conectarPuente();
    Timer1->start();
}

VentanaPrincipal::~VentanaPrincipal() {
    // What the base class does next (hiding the window, deleting its
    // controls) moves the focus, and a field then reports its edit as
    // finished: no slot of this half-destroyed window may run for it.
    for (QObject* hijo : findChildren<QObject*>()) hijo->disconnect(this);
    if (hilo_) {
        corrida_->solicitarDetencion();
        hilo_->wait();
        delete hilo_;
    }
}

void VentanaPrincipal::construirControles() {
    setObjectName("FPrincipal");
    setWindowTitle(QString::fromUtf8("Envío de información"));

    SerOri1 = new QComboBox(this);
    SerOri1->setObjectName("SerOri1");
    SerOri1->setFocusPolicy(Qt::NoFocus);
    SerOri1->setMinimumContentsLength(16);
    // The whole location, however long: which server is in use matters.
    SerOri1->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    SerOri1->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    Label1 = etiqueta("Label1", "Compañía Local:", this);
    LCiaOri = new ComboBusqueda({QString::fromUtf8("Código"), QString::fromUtf8("Nombre")}, 1, this);
    LCiaOri->setObjectName("LCiaOri");
    LCiaOri->setMinimumContentsLength(24);
    Label1->setBuddy(LCiaOri);

    Label12 = etiqueta("Label12", "Agencia:", this);
    CboAgencia = new QComboBox(this);
    CboAgencia->setObjectName("CboAgencia");
    CboAgencia->setMaxVisibleItems(4);
    CboAgencia->setStyleSheet("combobox-popup: 0;");  // styles that open the list over the box ignore the 4 rows
    Label12->setBuddy(CboAgencia);

    Label6 = etiqueta("Label6", "Ultima actualización:", this);
    EUltenvio = edicion("EUltenvio", "", this);
    EUltenvio->setReadOnly(true);
    EUltenvio->setFocusPolicy(Qt::ClickFocus);

    Label7 = etiqueta("Label7", "Prefijo a enviar:", this);
    Pref = edicion("Pref", "", this);
    Label7->setBuddy(Pref);

    Label2 = etiqueta("Label2", "Operaciones a enviar:", this);
    NroOp = edicion("NroOp", "100", this);
    // Digits only: a sign or a group separator would end every later run in an error.
    NroOp->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), NroOp));
    Label2->setBuddy(NroOp);

    Label3 = etiqueta("Label3", "Frecuencia actualización:", this);
    Minut = edicion("Minut", "1", this);
    Minut->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), Minut));
    Label4 = etiqueta("Label4", "minutos", this);
    Label3->setBuddy(Minut);
    for (QLineEdit* corto : {NroOp, Minut}) corto->setMaximumWidth(fontMetrics().horizontalAdvance("0000000") + 16);

    ckreciente = new QCheckBox(QString::fromUtf8("Enviar lo más reciente primero"), this);
    ckreciente->setObjectName("ckreciente");
    CkError = new QCheckBox(QString::fromUtf8("No reintentar errores"), this);
    CkError->setObjectName("CkError");

    // One line whatever the message; the whole text in its tooltip and in ERRORES.TXT.
    Label8 = new EtiquetaRecortada(QString::fromUtf8("Ultimo error:"), this);
    Label8->setObjectName("Label8");

    LEvento = etiqueta("LEvento", "Evento en curso:", this);
    Edit1 = edicion("Edit1", "", this);
    Edit1->setReadOnly(true);
    Edit1->setFocusPolicy(Qt::ClickFocus);
    LEvento->setBuddy(Edit1);
    for (QWidget* w : {static_cast<QWidget*>(LEvento), static_cast<QWidget*>(Edit1)}) {
        w->hide();
        guardarLugar(w);
    }

    Panel3 = new QFrame(this);
    Panel3->setObjectName("Panel3");
    Panel3->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    // A server named in full may be long: the legend keeps one line.
    leyendaPanel3_ = new EtiquetaRecortada(QString(), Panel3);
    leyendaPanel3_->setObjectName("Panel3Leyenda");
    leyendaPanel3_->setAlignment(Qt::AlignCenter);
    ProgressBar1 = new QProgressBar(Panel3);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 1);
    ProgressBar1->setValue(0);
    ProgressBar1->setFormat(QString::fromUtf8("%v de %m"));
    ProgressBar1->setTextVisible(true);
    auto* panel = new QVBoxLayout(Panel3);
    panel->addWidget(leyendaPanel3_);
    panel->addWidget(ProgressBar1);
    Panel3->hide();
    guardarLugar(Panel3);

    LCola = etiqueta("LCola", "", this);

    PngSpeedButton1 = boton("PngSpeedButton1", "Mensajes error", QStyle::SP_MessageBoxWarning, this);
    PngSpeedButton2 = boton("PngSpeedButton2", "Compañías", QStyle::SP_DriveNetIcon, this);
    PngSpeedButton3 = boton("PngSpeedButton3", "Pendientes", QStyle::SP_FileDialogDetailedView, this);
    PngSpeedButton4 = boton("PngSpeedButton4", "Conf. Documentos", QStyle::SP_FileDialogContentsView, this);
    PngSpeedButton5 = boton("PngSpeedButton5", "Conciliación", QStyle::SP_DialogApplyButton, this);
    SpeedButton1 = boton("SpeedButton1", "Enviar", QStyle::SP_ArrowForward, this);
    SpeedButton2 = boton("SpeedButton2", "Cancelar", QStyle::SP_DialogCloseButton, this);
    Label5 = etiqueta("Label5", "Rev:2016/11/22", this);
    Label5->setEnabled(false);
    LVersion = etiqueta("LVersion", "", this);
    LVersion->setText(QString::fromUtf8("versión " REPLICADOR_VERSION));
    LVersion->setEnabled(false);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(engine::Corrida::kIntervaloInicialMs);

    // Settings on the left, one per row; the run's state below them.
    auto* rejilla = new QGridLayout;
    rejilla->addWidget(Label1, 0, 0);
    auto* origen = new QHBoxLayout;
    origen->addWidget(SerOri1);
    origen->addWidget(LCiaOri, 1);
    origen->addStretch(1);
    rejilla->addLayout(origen, 0, 1, 1, 3);
    rejilla->addWidget(Label12, 1, 0);
    rejilla->addWidget(CboAgencia, 1, 1, 1, 3);
    rejilla->addWidget(Label6, 2, 0);
    rejilla->addWidget(EUltenvio, 2, 1, 1, 3);
    rejilla->addWidget(Label7, 3, 0);
    rejilla->addWidget(Pref, 3, 1, 1, 3);
    rejilla->addWidget(Label2, 4, 0);
    rejilla->addWidget(NroOp, 4, 1);
    rejilla->addWidget(Label3, 5, 0);
    rejilla->addWidget(Minut, 5, 1);
    rejilla->addWidget(Label4, 5, 2);
    rejilla->addWidget(ckreciente, 6, 1, 1, 3);
    rejilla->addWidget(CkError, 7, 1, 1, 3);
    rejilla->setColumnStretch(3, 1);
    // Maximised, the fields keep a width worth reading and the rest stays
    // below them.
    for (QWidget* ancho : {static_cast<QWidget*>(CboAgencia), static_cast<QWidget*>(EUltenvio),
                           static_cast<QWidget*>(Pref), static_cast<QWidget*>(LCiaOri)})
        ancho->setMaximumWidth(fontMetrics().averageCharWidth() * 60);

    auto* pantallas = new QHBoxLayout;
    for (QPushButton* b : {PngSpeedButton1, PngSpeedButton2, PngSpeedButton3, PngSpeedButton4, PngSpeedButton5})
        pantallas->addWidget(b);
    pantallas->addStretch(1);

    auto* evento = new QHBoxLayout;
    evento->addWidget(LEvento);
    evento->addWidget(Edit1, 1);

    auto* pie = new QHBoxLayout;
    pie->addWidget(Label5);
    pie->addWidget(LVersion);
    pie->addStretch(1);
    pie->addWidget(SpeedButton1);
    pie->addWidget(SpeedButton2);

    auto* todo = new QVBoxLayout(this);
    todo->addLayout(rejilla);
    todo->addWidget(Label8);
    todo->addLayout(evento);
    todo->addWidget(Panel3);
    todo->addWidget(LCola);
    todo->addStretch(1);
    todo->addLayout(pantallas);
    todo->addLayout(pie);

    QWidget* orden[] = {LCiaOri,         CboAgencia,      Pref,           NroOp,        Minut,
                        ckreciente,      CkError,         SpeedButton1,   SpeedButton2, PngSpeedButton1,
                        PngSpeedButton2, PngSpeedButton3, PngSpeedButton4, PngSpeedButton5};
    for (size_t i = 1; i < std::size(orden); ++i) setTabOrder(orden[i - 1], orden[i]);
    LCiaOri->setFocus();

    connect(SerOri1, &QComboBox::currentTextChanged, this, &VentanaPrincipal::SerOri1Change);
    connect(LCiaOri, &QComboBox::currentIndexChanged, this, &VentanaPrincipal::LCiaOriChange);
    connect(SpeedButton1, &QPushButton::clicked, this, &VentanaPrincipal::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &VentanaPrincipal::SpeedButton2Click);
    connect(PngSpeedButton1, &QPushButton::clicked, this, &VentanaPrincipal::PngSpeedButton1Click);
    connect(PngSpeedButton2, &QPushButton::clicked, this, &VentanaPrincipal::PngSpeedButton2Click);
    connect(PngSpeedButton3, &QPushButton::clicked, this, &VentanaPrincipal::PngSpeedButton3Click);
    connect(PngSpeedButton4, &QPushButton::clicked, this, &VentanaPrincipal::PngSpeedButton4Click);
    connect(PngSpeedButton5, &QPushButton::clicked, this, &VentanaPrincipal::PngSpeedButton5Click);
    connect(Timer1, &QTimer::timeout, this, &VentanaPrincipal::Timer1Timer);
    connect(Minut, &QLineEdit::editingFinished, this, &VentanaPrincipal::verificarMinutos);
}

void VentanaPrincipal::verificarMinutos() {
    if (engine::minutosEntreCorridas(Minut->text().toStdString())) {
        minutosAceptados_ = Minut->text();
        return;
    }
    // Refused: the field and the runs keep the last accepted value.
    Minut->setText(minutosAceptados_);
    opciones_.presentarMensaje(this, QString::fromUtf8(engine::kMensajeMinutos));
}

void VentanaPrincipal::conectarPuente() {
    const auto enCola = Qt::QueuedConnection;
    connect(
        puente_, &PuenteCorrida::leyendaCambiada, this,
        [this](const QString& texto) {
            // Once closing, the panel says so until the run ends.
            if (!cerrando_) leyendaPanel3_->fijarTexto(texto);
        },
        enCola);
    connect(puente_, &PuenteCorrida::panelProgresoVisible, Panel3, &QWidget::setVisible, enCola);
    connect(
        puente_, &PuenteCorrida::progresoCambiado, this,
        [this](int maximo, int posicion) {
            ProgressBar1->setRange(0, maximo);
            ProgressBar1->setValue(posicion);
        },
        enCola);
    connect(puente_, &PuenteCorrida::lineaEventoCambiada, Edit1, &QLineEdit::setText, enCola);
    connect(
        puente_, &PuenteCorrida::lineaEventoMostrada, this,
        [this](bool visible) {
            LEvento->setVisible(visible);
            Edit1->setVisible(visible);
        },
        enCola);
    connect(puente_, &PuenteCorrida::ultimaReplicacionCambiada, EUltenvio, &QLineEdit::setText, enCola);
    // "Mensajes error" follows the count of failed events the window reads
    // after every run (actualizarCola), not the run's own report.
    connect(puente_, &PuenteCorrida::ultimoErrorCambiado, this, &VentanaPrincipal::fijarUltimoError, enCola);
    connect(
        puente_, &PuenteCorrida::temporizadorCambiado, this,
        [this](bool activo, int intervaloMs) {
            Timer1->setInterval(intervaloMs);
            if (activo)
                Timer1->start();
            else
                Timer1->stop();
        },
        enCola);
    connect(puente_, &PuenteCorrida::cantidadOperacionesCambiada, NroOp, &QLineEdit::setText, enCola);
    connect(puente_, &PuenteCorrida::mensajeRecibido, this, &VentanaPrincipal::mostrarMensaje, enCola);
    connect(
        puente_, &PuenteCorrida::pitidoPedido, this, [] { QApplication::beep(); }, enCola);
}

// --- Start-up ---------------------------------------------------------------------

void VentanaPrincipal::solicitarActivacion() {
    if (primeraActivacion_) QMetaObject::invokeMethod(this, &VentanaPrincipal::FormActivate, Qt::QueuedConnection);
}

void VentanaPrincipal::showEvent(QShowEvent* evento) {
    QWidget::showEvent(evento);
    // In the middle of the screen from the start, so a box of the first
    // activation opens over the window and not at a corner.
    if (!centrada_ && !evento->spontaneous() && !parentWidget()) {
        centrada_ = true;
        if (QScreen* pantalla = screen()) move(pantalla->availableGeometry().center() - rect().center());
    }
    // Without a window manager a window may never be activated: showing it
    // counts as its first activation too.
    solicitarActivacion();
}

void VentanaPrincipal::changeEvent(QEvent* evento) {
    QWidget::changeEvent(evento);
    if (evento->type() == QEvent::ActivationChange && isActiveWindow()) solicitarActivacion();
}

void VentanaPrincipal::FormActivate() {
    if (!primeraActivacion_) return;
    // A box of the start opens over the window: wait (a little) until the
    // window is on the screen.
    if (windowHandle() && !windowHandle()->isExposed() && ++esperasDeExposicion_ < 100) {
        QTimer::singleShot(20, this, &VentanaPrincipal::FormActivate);
        return;
    }
    primeraActivacion_ = false;
    // The arguments carry the password in plain text: they are not kept.
    const QStringList argumentos = std::exchange(opciones_.argumentos, {});
    auto argumento = [&](int i) { return i < argumentos.size() ? argumentos[i].toStdString() : std::string(); };
    const bool desatendido = !argumento(3).empty();
    desatendido_ = desatendido;

    if (desatendido) {
        const bool conectado = screens::protegido(this, [&] {
            sesion_.conectarGeneral(argumento(0), argumento(1), argumento(2));
            sesion_.fijarIngreso(argumento(0), argumento(1), argumento(2));
        });
        if (!conectado) {
            // The error has been shown over the window. The login dialog
            // follows with the server and user given, so the password can
            // be typed again; cancelled, it ends the program as any login.
            servidorSugerido_ = argumentos.value(0);
            usuarioSugerido_ = argumentos.value(1);
            bool entro = false;
            screens::protegido(this, [&] { entro = opciones_.acceso(this, sesion_); });
            if (!entro) {
                close();
                return;
            }
        }
    } else {
        bool entro = false;
        screens::protegido(this, [&] { entro = opciones_.acceso(this, sesion_); });
        if (!entro) {
            close();
            return;
        }
    }
    screens::ManejoErrores::fijarUsuario(sesion_.ingreso().usuario);

    // A failure of the company list or of the company change ends here: the
    // unattended run does not start.
    screens::protegido(this, [&] {
        {
            const QSignalBlocker bloqueo(SerOri1);
            SerOri1->clear();
            SerOri1->addItem(QString::fromStdString(sesion_.ingreso().servidor));
            SerOri1->setCurrentIndex(0);
            SerOri1->setToolTip(SerOri1->currentText());
            // Never narrower than the location: the window grows if it must.
            SerOri1->setMinimumWidth(SerOri1->sizeHint().width());
        }
        cargarCompanias();
        if (!desatendido) return;
        bool existe = false;
        {
            const QSignalBlocker bloqueo(LCiaOri);
            existe = LCiaOri->fijarValorClave(QString::fromStdString(argumento(3)));
        }
        if (!existe) {
            opciones_.presentarMensaje(this, QString::fromUtf8("La compañía %1 no existe en la base general.")
                                                 .arg(QString::fromStdString(argumento(3))));
            return;
        }
        cambiarCompania();
        if (!argumento(4).empty()) ckreciente->setChecked(true);
        iniciarCorrida();
    });
}

void VentanaPrincipal::SerOri1Change() {
    screens::protegido(this, [this] { cargarCompanias(); });
}

void VentanaPrincipal::cargarCompanias() {
    QList<QStringList> filas;
    for (const engine::CompaniaGeneral& c : sesion_.companias())
        filas.push_back({QString::fromStdString(c.codigo), QString::fromStdString(engine::legible(c.nombre))});
    LCiaOri->fijarFilas(filas);
}

void VentanaPrincipal::LCiaOriChange() {
    screens::protegido(this, [this] { cambiarCompania(); });
}

void VentanaPrincipal::cambiarCompania() {
    // The local connection belongs to the run while one works.
    if (trabajando_ || LCiaOri->currentIndex() < 0) return;
    const std::vector<std::string> agencias = sesion_.elegirCompania(LCiaOri->valorClave().toStdString());
    CboAgencia->clear();
    // Shown readable; the run's filter gets the name as the database has it.
    for (const std::string& a : agencias)
        CboAgencia->addItem(QString::fromStdString(engine::legible(a)), QByteArray::fromStdString(a));
    CboAgencia->setCurrentIndex(0);
    actualizarCola();
}

void VentanaPrincipal::actualizarCola() {
    // DbCia belongs to the run while one works.
    if (trabajando_ || sesion_.companiaActual().empty()) return;
    try {
        const engine::CuentaCola cuenta = engine::contarColaLocal(sesion_.DbCia);
        LCola->setText(textoCola(cuenta.fallidos, cuenta.pendientes));
        mensajesHabilitado_ = cuenta.fallidos > 0;
    } catch (const std::exception&) {
        // The run's own error, if any, says why; the button stays usable.
        LCola->setText(QString::fromUtf8("Cola local: no se pudo leer"));
        mensajesHabilitado_ = true;
    }
    actualizarBotones();
}

void VentanaPrincipal::fijarUltimoError(const QString& texto) { Label8->fijarTexto(texto); }

// --- Runs -------------------------------------------------------------------------

engine::AjustesCorrida VentanaPrincipal::ajustesDeVentana() const {
    engine::AjustesCorrida a;
    a.companiaLocal = LCiaOri->valorClave().toStdString();
    a.operaciones = NroOp->text().toStdString();
    a.recientePrimero = ckreciente->isChecked();
    a.noReintentarErrores = CkError->isChecked();
    a.prefijo = Pref->text().toStdString();
    a.minutos = minutosAceptados_.toStdString();
    a.agencia = CboAgencia->currentData().toByteArray().toStdString();
    a.usuario = sesion_.ingreso().usuario;
    a.paralelo = opciones_.paralelo;
    return a;
}

void VentanaPrincipal::SpeedButton1Click() {
    screens::protegido(this, [this] { iniciarCorrida(); });
}

void VentanaPrincipal::Timer1Timer() {
    // Also while a screen or a box is open: the screens have their own
    // connection, and an agent left alone with a box on screen must go on
    // replicating.
    screens::protegido(this, [this] { iniciarCorrida(); });
}

void VentanaPrincipal::iniciarCorrida() {
    if (trabajando_ || cerrando_ || terminado_) return;
    // Disabling "Enviar" moves the focus on to "Cancelar"; it comes back
    // when the run ends.
    focoAntesDeCorrida_ = QApplication::focusWidget();
    if (focoAntesDeCorrida_ && focoAntesDeCorrida_->window() != this) focoAntesDeCorrida_ = nullptr;
    trabajando_ = true;
    actualizarBotones();
    // A value being typed may not be whole yet: a run takes the field only
    // when it holds a valid one, else the last accepted.
    if (engine::minutosEntreCorridas(Minut->text().toStdString())) minutosAceptados_ = Minut->text();
    const engine::AjustesCorrida ajustes = ajustesDeVentana();
    hilo_ = QThread::create([this, ajustes] { resumen_ = corrida_->ejecutar(ajustes); });
    hilo_->setObjectName("corrida");
    connect(hilo_, &QThread::finished, this, &VentanaPrincipal::alTerminarCorrida, Qt::QueuedConnection);
    hilo_->start();
    emit corridaIniciada();
}

void VentanaPrincipal::alTerminarCorrida() {
    hilo_->wait();
    delete hilo_;
    hilo_ = nullptr;
    const engine::ResumenCorrida resumen = resumen_;
    trabajando_ = false;
    // The current-event line and the panel belong to the run only.
    LEvento->hide();
    Edit1->hide();
    Panel3->hide();
    actualizarBotones();
    if (!cerrando_) {
        actualizarCola();
        if (focoAntesDeCorrida_ && focoAntesDeCorrida_->isEnabled() && focoAntesDeCorrida_->isVisible())
            focoAntesDeCorrida_->setFocus(Qt::OtherFocusReason);
    }
    focoAntesDeCorrida_ = nullptr;

    // A log that could not be written did not stop the run, but the
    // operator must see it: the same label as a connection failure.
    if (!resumen.falloBitacora.empty())
        fijarUltimoError(
            QString::fromStdString(engine::etiquetaUltimoError(engine::kFalloBitacora + resumen.falloBitacora)));

    const QStringList mensajes = std::exchange(mensajesPendientes_, {});
    const bool error = resumen.terminoConError && !resumen.silencioso;
    if (cerrando_ || cajasDeCorrida_ > 0) {
        // Nobody is left to read a box, or a box of an earlier run is still
        // open: no second box. The log keeps the error and the window shows it.
        if (!cerrando_)
            for (const QString& m : mensajes) mostrarMensaje(m);
        if (error) {
            std::string etiqueta;
            try {
                etiqueta = engine::registrarError(directorio_(), sesion_.ingreso().usuario, resumen.error);
            } catch (const std::exception& e) {
                etiqueta = engine::mensajeParaUsuario(resumen.error) + " (" + e.what() + ")";
            }
            fijarUltimoError(QString::fromStdString(etiqueta));
        }
    } else {
        // The boxes let window messages through: a tick may start and end
        // another run while they are open.
        ++cajasDeCorrida_;
        for (const QString& m : mensajes) opciones_.presentarMensaje(this, m);
        if (error) screens::ManejoErrores::informar(this, resumen.error);
        --cajasDeCorrida_;
    }

    emit corridaFinalizada();
    if (cerrando_) {
        close();
        return;
    }
    // A queue that filled its batch and moved on has more waiting: the next
    // run starts at once instead of after the interval, until none is full.
    if (resumen.lotesLlenos && !resumen.terminoConError && !resumen.detenida && cajasDeCorrida_ == 0)
        QTimer::singleShot(0, this, [this] {
            if (!trabajando_ && !cerrando_) screens::protegido(this, [this] { iniciarCorrida(); });
        });
}

void VentanaPrincipal::mostrarMensaje(const QString& texto) {
    if (trabajando_) {
        if (!mensajesPendientes_.contains(texto)) mensajesPendientes_.push_back(texto);
        return;
    }
    // A box of a run is open: the message goes under it, into the window.
    if (cajasDeCorrida_ > 0) {
        fijarUltimoError(texto);
        return;
    }
    opciones_.presentarMensaje(this, texto);
}

void VentanaPrincipal::actualizarBotones() {
    const bool libre = !trabajando_ && !cerrando_;
    SpeedButton1->setEnabled(libre);
    PngSpeedButton1->setEnabled(libre && mensajesHabilitado_);
    for (QPushButton* b : {PngSpeedButton2, PngSpeedButton3, PngSpeedButton4, PngSpeedButton5}) b->setEnabled(libre);
    LCiaOri->setEnabled(libre);
    SpeedButton2->setEnabled(!cerrando_);
}

// --- Screens and closing ----------------------------------------------------------

void VentanaPrincipal::abrirPantalla(const std::function<void(QWidget*, db::Conexion&, const QString&)>& mostrar) {
    if (trabajando_ || cerrando_) return;
    if (sesion_.companiaActual().empty()) {
        opciones_.presentarMensaje(this, QString::fromUtf8(engine::kMensajeSinCompania));
        return;
    }
    screens::protegido(this, [&] {
        // A connection of the screen's own, for as long as it is open: a run
        // may start meanwhile and works on DbCia from its thread.
        db::Conexion local;
        sesion_.configurarLocal(local);
        mostrar(this, local, QString::fromStdString(sesion_.companiaActual()) + " " + LCiaOri->currentText());
    });
    // The operator may have deleted events there.
    actualizarCola();
}

void VentanaPrincipal::PngSpeedButton1Click() { abrirPantalla(&screens::mostrarMensajesError); }
void VentanaPrincipal::PngSpeedButton2Click() { abrirPantalla(&screens::mostrarCompanias); }
void VentanaPrincipal::PngSpeedButton3Click() { abrirPantalla(&screens::mostrarPendientes); }
void VentanaPrincipal::PngSpeedButton4Click() { abrirPantalla(&screens::mostrarConfDocumentos); }
void VentanaPrincipal::PngSpeedButton5Click() {
    const std::string compania = sesion_.companiaActual();
    abrirPantalla([&](QWidget* padre, db::Conexion& local, const QString& nombre) {
        screens::mostrarConciliacion(padre, local, compania, nombre);
    });
}

void VentanaPrincipal::SpeedButton2Click() {
    // The focus rests on "Cancelar" while "Enviar" is disabled: a stray key
    // must not end an agent at work, nor one left to run on its own.
    const bool aLaEspera = desatendido_ && Timer1->isActive();
    if ((trabajando_ || aLaEspera) && !screens::Dialogos::confirmar(this, preguntaCerrarAgente())) return;
    close();
}

void VentanaPrincipal::closeEvent(QCloseEvent* evento) {
    if (trabajando_) {
        // The event in progress finishes; the window closes when the run ends.
        cerrando_ = true;
        corrida_->solicitarDetencion();
        leyendaPanel3_->fijarTexto(leyendaCerrando());
        Panel3->show();
        actualizarBotones();
        evento->ignore();
        return;
    }
    Timer1->stop();
    evento->accept();
    if (!terminado_) {
        terminado_ = true;
        emit programaTerminado();
    }
}

}  // namespace app
