/*
 * Builds the modal login dialog, fills its server list from a file in the directory the caller's
 * function answers, and sends every key press of the dialog and its controls through eventFilter.
 * F2 and Esc, with no Shift, Ctrl, Alt or Meta held, run the same slots as the two buttons, and
 * Enter in a field moves the focus on. SpeedButton1Click opens the general database and sets the
 * session's login inside screens::protegido; accept runs only when both calls return.
 */
#include "app/dialogo_acceso.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/lista_servidores.h"
#include "engine/registro.h"
#include "screens/manejo_errores.h"

namespace app {

DialogoAcceso::DialogoAcceso(engine::Sesion& sesion, std::function<std::string()> directorio, QWidget* padre)
    : QDialog(padre), sesion_(sesion) {
    setObjectName("faccesoauto");
    setWindowTitle(QString::fromUtf8("Control de acceso"));
    setModal(true);
    screens::ManejoErrores::fijarDirectorio(directorio);

    GroupBox1 = new QGroupBox(QString::fromUtf8("Origen:"), this);
    GroupBox1->setObjectName("GroupBox1");
    Label1 = new QLabel(QString::fromUtf8("Servidor : "), GroupBox1);
    Label1->setObjectName("Label1");
    Servidor = new QComboBox(GroupBox1);
    Servidor->setObjectName("Servidor");
    Servidor->setEditable(true);
    // NoInsert: a typed server is used through currentText but is never added to the list's items.
    Servidor->setInsertPolicy(QComboBox::NoInsert);
    Servidor->setMinimumContentsLength(28);
    Label3 = new QLabel(QString::fromUtf8("Usuario : "), GroupBox1);
    Label3->setObjectName("Label3");
    Tusua = new QLineEdit(GroupBox1);
    Tusua->setObjectName("Tusua");
    Label4 = new QLabel(QString::fromUtf8("Clave : "), GroupBox1);
    Label4->setObjectName("Label4");
    TClave = new QLineEdit(GroupBox1);
    TClave->setObjectName("TClave");
    TClave->setEchoMode(QLineEdit::Password);
    TClave->setStyleSheet("lineedit-password-character: 42");  // "*"
    Label1->setBuddy(Servidor);
    Label3->setBuddy(Tusua);
    Label4->setBuddy(TClave);

    auto* campos = new QGridLayout(GroupBox1);
    campos->addWidget(Label1, 0, 0);
    campos->addWidget(Servidor, 0, 1);
    campos->addWidget(Label3, 1, 0);
    campos->addWidget(Tusua, 1, 1);
    campos->addWidget(Label4, 2, 0);
    campos->addWidget(TClave, 2, 1);
    campos->setColumnStretch(1, 1);

    // Keys do the work (F2, Esc); the buttons never take the focus, so Enter
    // cycles through the three fields only.
    SpeedButton1 = new QPushButton(QString::fromUtf8("F2: &Entrar"), this);
    SpeedButton1->setObjectName("SpeedButton1");
    SpeedButton2 = new QPushButton(QString::fromUtf8("ESC: &Salir"), this);
    SpeedButton2->setObjectName("SpeedButton2");
    for (QPushButton* b : {SpeedButton1, SpeedButton2}) {
        b->setFocusPolicy(Qt::NoFocus);
        // With autoDefault and default off, Enter in a field cannot press a button and log in or
        // leave; eventFilter turns it into a focus move instead.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(SpeedButton1, &QPushButton::clicked, this, &DialogoAcceso::SpeedButton1Click);
    connect(SpeedButton2, &QPushButton::clicked, this, &DialogoAcceso::SpeedButton2Click);

    Panel2 = new QLabel(QString::fromUtf8("Conectando con el servidor"), this);
    Panel2->setObjectName("Panel2");
    Panel2->setAlignment(Qt::AlignCenter);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel2->setMinimumHeight(Panel2->sizeHint().height() + 8);
    Panel2->hide();
    QSizePolicy conEspacio = Panel2->sizePolicy();
    conEspacio.setRetainSizeWhenHidden(true);  // the dialog does not jump when it shows
    Panel2->setSizePolicy(conEspacio);

    auto* botones = new QHBoxLayout;
    botones->addStretch(1);
    botones->addWidget(SpeedButton1);
    botones->addWidget(SpeedButton2);
    auto* todo = new QVBoxLayout(this);
    todo->addWidget(GroupBox1);
    todo->addWidget(Panel2);
    todo->addLayout(botones);

    setTabOrder(Servidor, Tusua);
    setTabOrder(Tusua, TClave);

    // The combo's inner line edit is filtered as well, because while the server is being typed the
    // key presses go to it rather than to the combo.
    for (QObject* o : std::initializer_list<QObject*>{this, Servidor, Servidor->lineEdit(), Tusua, TClave, SpeedButton1,
                                                      SpeedButton2})
        o->installEventFilter(this);

    // Without a directory function an empty directory goes to rutaEnDirectorio; each line read
    // becomes one item, in file order.
    for (const std::string& linea :
         leerListaServidores(engine::rutaEnDirectorio(directorio ? directorio() : std::string(), kArchivoServidores)))
        Servidor->addItem(QString::fromStdString(linea));
    // With no lines the box stays empty and the server must be typed.
    if (Servidor->count() > 0) Servidor->setCurrentIndex(0);
}

void DialogoAcceso::sugerir(const QString& servidor, const QString& usuario) {
    Servidor->setCurrentText(servidor);
    Tusua->setText(usuario);
}

// The focus goes to the user field when it is empty, else to the password, so after sugerir with a
// user the password is typed next.
void DialogoAcceso::showEvent(QShowEvent* evento) {
    QDialog::showEvent(evento);
    // The screen's available centre minus the dialog's own centre gives its top-left: 1920x1040
    // available and a 400x200 dialog give (960,520) − (199,99) = (761,421).
    if (QScreen* pantalla = screen()) move(pantalla->availableGeometry().center() - rect().center());
    (Tusua->text().isEmpty() ? Tusua : TClave)->setFocus(Qt::OtherFocusReason);
}

void DialogoAcceso::SpeedButton1Click() {
    Panel2->setText(QString::fromUtf8("Conectando con el servidor origen"));
    Panel2->show();
    // The notice is painted at once, because the connection below runs on this thread before the
    // slot returns to the event loop.
    Panel2->repaint();
    // On failure the notice stays up and the fields keep what was typed, so
    // the operator can correct them and try again; the password, the usual
    // mistake, is selected for it.
    const bool entro = screens::protegido(this, [this] {
        const std::string servidor = Servidor->currentText().toStdString();
        const std::string usuario = Tusua->text().toStdString();
        const std::string clave = TClave->text().toStdString();
        sesion_.conectarGeneral(servidor, usuario, clave);
        // If conectarGeneral throws, this line does not run, so the session's login values are
        // only set for a database that opened.
        sesion_.fijarIngreso(servidor, usuario, clave);
        // The password is cleared before accept, so it does not stay in the widget after a login.
        TClave->clear();
        Panel2->hide();
        accept();
    });
    if (!entro) {
        TClave->setFocus(Qt::OtherFocusReason);
        TClave->selectAll();
    }
}

// Esc reaches here too, through FormKeyDown; exec then answers Rejected.
void DialogoAcceso::SpeedButton2Click() { reject(); }

bool DialogoAcceso::FormKeyDown(QKeyEvent* tecla) {
    // Other keys answer false, so eventFilter goes on to Enter. F2 and Esc always answer true,
    // even with a modifier held, so they never reach the control or QDialog's own Esc handling.
    if (tecla->key() != Qt::Key_F2 && tecla->key() != Qt::Key_Escape) return false;
    // Only these four count as held; a flag such as KeypadModifier does not stop the key.
    const Qt::KeyboardModifiers sostenidas =
        tecla->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (sostenidas == Qt::NoModifier) {
        if (tecla->key() == Qt::Key_F2)
            SpeedButton1Click();
        else
            SpeedButton2Click();
    }
    return true;  // with Shift, Ctrl or Alt held the key does nothing
}

// The three move on in the tab order set in the constructor.
void DialogoAcceso::EnteraTab() { focusNextChild(); }
void DialogoAcceso::TusuaKeyPress() { focusNextChild(); }
void DialogoAcceso::TClaveKeyPress() { focusNextChild(); }

bool DialogoAcceso::eventFilter(QObject* objeto, QEvent* evento) {
    // Only key presses are handled here; every other event takes QDialog's usual path.
    if (evento->type() != QEvent::KeyPress) return QDialog::eventFilter(objeto, evento);
    auto* tecla = static_cast<QKeyEvent*>(evento);
    if (FormKeyDown(tecla)) return true;
    if (tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) {
        // Enter is checked on both the combo and its line edit, because it arrives at whichever
        // one has the focus.
        if (objeto == Servidor || objeto == Servidor->lineEdit()) {
            EnteraTab();
            return true;
        }
        if (objeto == Tusua) {
            TusuaKeyPress();
            return true;
        }
        if (objeto == TClave) {
            TClaveKeyPress();
            return true;
        }
    }
    // Keys that are not handled above reach the control as usual.
    return QDialog::eventFilter(objeto, evento);
}

}  // namespace app
