// The main window against real databases: start-up with and without
// arguments, the company change, the timer, and runs on their own thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "apoyo/agente_prueba.h"
#include "apoyo/replicacion_prueba.h"
#include "apoyo_escritorio.h"
#include "app/combo_busqueda.h"
#include "app/dialogo_acceso.h"
#include "app/etiqueta_recortada.h"
#include "app/ventana_principal.h"
#include "engine/ajustes.h"
#include "schema/demo.h"
#include "screens/dialogos.h"
#include "screens/manejo_errores.h"
#include "screens/pantallas_internas.h"

namespace {

using db::Valor;
using pruebas::esperarHasta;
using pruebas::Presentado;

// Fixture for every test here: it seeds a general database, builds one main window per test
// through crearVentana and counts that window's signals. It collects what the window shows through
// Presentado and answers confirmations through preguntas and respuesta. Through the shared
// compuerta it can hold a run on its worker thread at a known point.
class Escritorio : public pruebas::Replicacion {
protected:
    // Seeds the general database with four companies. Company 009 is listed without a database of
    // its own, which the error tests rely on. It also points registro.ini at directorio() and
    // routes shown messages and errors into Presentado, so tests compare them as lists.
    void SetUp() override {
        Replicacion::SetUp();
        // Nothing more is prepared when the base fixture skipped the test, since the steps below
        // need its database and folders.
        if (IsSkipped()) return;
        pruebas::crearGeneral(ubicacion(), {{"001", "Uno"}, {"002", "Dos"}, {"003", "Tres"}, {"009", "Sin base"}});
        pruebas::fijarRegistro(carpeta.ruta() + "/registro.ini", directorio());
        Presentado::instancia().limpiar();
        Presentado::instancia().instalar();
        // Each confirmation question is recorded in preguntas and answered with respuesta. The
        // lambda captures this, which is why TearDown restores Dialogos before the fixture goes
        // away.
        screens::Dialogos::confirmar = [this](QWidget*, const QString& pregunta) {
            preguntas << pregunta;
            return respuesta;
        };
    }

    // The order matters. The gate opens first, then the window is destroyed (waiting for its run),
    // and only then are the dialogs restored and the base torn down. A window that outlived the
    // restore could still call the confirm lambda that captures this fixture.
    void TearDown() override {
        // A run held at the gate must be let go before the window waits for it.
        compuerta->abrir();
        // Destroying the window here, before Replicacion::TearDown, keeps any run from touching
        // databases the base is about to remove.
        ventana.reset();
        screens::Dialogos::restablecer();
        Replicacion::TearDown();
    }

    // A window whose login dialog (unless `dialogoReal`) is replaced: the
    // stand-in counts its calls and logs in with the test credentials unless
    // `accesoAcepta` is false.
    void crearVentana(QStringList argumentos, bool dialogoReal = false) {
        // Looping tests call this once per case: the previous window is destroyed before the new
        // one is built, so only one window exists and the spies below are rebuilt for the new one.
        ventana.reset();
        app::OpcionesVentana o;
        o.argumentos = std::move(argumentos);
        if (!dialogoReal)
            o.acceso = [this](QWidget*, engine::Sesion& s) {
                ++accesos;
                if (!accesoAcepta) return false;
                s.conectarGeneral(ubicacion(), pruebas::usuarioPruebas(), pruebas::clavePruebas());
                s.fijarIngreso(ubicacion(), pruebas::usuarioPruebas(), pruebas::clavePruebas());
                return true;
            };
        // The gate is captured by value, so a window keeps the gate it was built with even after a
        // test replaces compuerta. Calls from any thread other than the GUI thread go through that
        // gate, which is where corridaRetenida holds a run. The directory is dirAgente when a test
        // set one, otherwise directorio().
        o.directorio = [c = compuerta, d = dirAgente.empty() ? directorio() : dirAgente] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread()) c->pasar();
            return d;
        };
        // Plain messages go into Presentado's mensajes list instead of a box, so tests compare
        // them exactly.
        o.presentarMensaje = [](QWidget*, const QString& t) { Presentado::instancia().mensajes << t; };
        ventana = std::make_unique<app::VentanaPrincipal>(std::move(o));
        // The spies are created after the window and watch it: runs started, runs finished, and
        // program end. Counts start at zero for each crearVentana.
        iniciadas = std::make_unique<QSignalSpy>(ventana.get(), &app::VentanaPrincipal::corridaIniciada);
        finalizadas = std::make_unique<QSignalSpy>(ventana.get(), &app::VentanaPrincipal::corridaFinalizada);
        terminado = std::make_unique<QSignalSpy>(ventana.get(), &app::VentanaPrincipal::programaTerminado);
    }

    // The five unattended start arguments are location, user, password, company code and a fifth
    // one. Tests cut them with mid(0, n). A non-empty fifth argument leaves ckreciente checked and
    // an empty one does not, as the ArgumentosDelArranque table expects.
    QStringList desatendido(const QString& compania = "001", const QString& reciente = "x") const {
        return {QString::fromStdString(ubicacion()), QString::fromStdString(pruebas::usuarioPruebas()),
                QString::fromStdString(pruebas::clavePruebas()), compania, reciente};
    }

    // Shows the window and lets its first activation happen.
    void mostrar() {
        ventana->show();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    // The count is cumulative since the window was built, so a second run waits with cuantas = 2.
    // The result comes from esperarHasta, and callers wrap it in ASSERT_TRUE.
    bool esperarFin(int cuantas = 1) {
        return esperarHasta([&] { return finalizadas->count() >= cuantas; });
    }

    template <class T>
    T* control(const char* nombre) {
        // The lookup is by objectName among all descendants. A missing control adds a non-fatal
        // failure naming it and returns nullptr, so a caller that may meet one checks for null, as
        // the first test does.
        T* c = ventana->findChild<T*>(nombre);
        EXPECT_NE(c, nullptr) << nombre;
        return c;
    }

    int64_t encolarEntrada(const std::string& numero, int segundo) {
        // Creates an inventory document of type 11 "EN" in company 001 with one line of quantity
        // 1. It then queues an event for server 002 pointing at it, with segundo as the ordering
        // value. The queued event's id is returned, which is what pendiente and the log lines use.
        int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", numero, {{"A", "1"}});
        return esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", numero, "", "C", "", segundo});
    }

    // RPEV_ID of every ENVIO.TXT line, in order.
    std::vector<std::string> eventosEnBitacora() {
        std::vector<std::string> ids;
        for (const std::string& l : pruebas::lineas(directorio() + "/ENVIO.TXT"))
            ids.push_back(pruebas::camposDeError(l).at(2));
        return ids;
    }

    // A window on company 001 whose run, started by "Enviar", is held as it
    // writes its first log line; false when it never gets there.
    bool corridaRetenida() {
        crearVentana({});
        mostrar();
        elegirCompania("001");
        // The gate is armed before the run starts, so the worker's first pass through it blocks.
        compuerta->armar();
        ventana->SpeedButton1Click();
        return esperarHasta([&] { return compuerta->alcanzada(); });
    }

    void elegirCompania(const QString& codigo) {
        // Scans column 0 of the lookup's model and makes every matching row current, so with
        // duplicates the last one wins. An unknown code leaves the selection untouched. Tests rely
        // on the index change to trigger the company change.
        auto* combo = control<app::ComboBusqueda>("LCiaOri");
        for (int i = 0; i < combo->count(); ++i)
            if (combo->model()->index(i, 0).data().toString() == codigo) combo->setCurrentIndex(i);
    }

    // Created at construction so armar, abrir and alcanzada can be called on it in every test,
    // including in TearDown.
    std::shared_ptr<pruebas::Compuerta> compuerta = std::make_shared<pruebas::Compuerta>();
    std::unique_ptr<app::VentanaPrincipal> ventana;
    std::unique_ptr<QSignalSpy> iniciadas, finalizadas, terminado;
    // Counts calls of the login callback; tests reset it when they need a count for one case.
    int accesos = 0;
    // When false, the login callback refuses, which the tests treat as a cancelled login.
    bool accesoAcepta = true;
    std::string dirAgente;  // the agent's directory when not directorio()
    QStringList preguntas;  // asked through screens::Dialogos
    // What every confirmation question answers, true unless a test sets it.
    bool respuesta = true;
};

// --- The window as it is created ----------------------------------------------------

TEST_F(Escritorio, ControlesConSusNombresTextosYValoresIniciales) {
    // No arguments, and the window is not yet shown: everything below is checked before the first
    // activation.
    crearVentana({});
    EXPECT_EQ(ventana->windowTitle(), QString::fromUtf8("Envío de información"));
    // A null texto means only visibility is checked. Visibility is taken relative to the window,
    // since the window itself is not shown yet.
    struct Caso {
        const char* nombre;
        const char* texto;
        bool visible;
    };
    const Caso casos[] = {
        {"SerOri1", "", true},
        {"Label1", "Compañía Local:", true},
        {"LCiaOri", "", true},
        {"Label12", "Agencia:", true},
        {"CboAgencia", "", true},
        {"Label6", "Ultima actualización:", true},
        {"EUltenvio", "", true},
        {"Label7", "Prefijo a enviar:", true},
        {"Pref", "", true},
        {"Label2", "Operaciones a enviar:", true},
        {"NroOp", "100", true},
        {"Label3", "Frecuencia actualización:", true},
        {"Minut", "1", true},
        {"Label4", "minutos", true},
        {"ckreciente", "Enviar lo más reciente primero", true},
        {"CkError", "No reintentar errores", true},
        {"Label8", "Ultimo error:", true},
        {"PngSpeedButton1", "Mensajes error", true},
        {"PngSpeedButton2", "Compañías", true},
        {"PngSpeedButton3", "Pendientes", true},
        {"PngSpeedButton4", "Conf. Documentos", true},
        {"PngSpeedButton5", "Conciliación", true},
        {"SpeedButton1", "Enviar", true},
        {"SpeedButton2", "Cancelar", true},
        {"Label5", "Rev:2016/11/22", true},
        {"Edit1", "", false},
        {"Panel3", nullptr, false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        QWidget* w = control<QWidget>(caso.nombre);
        // control has already reported the missing name; the case is skipped instead of
        // dereferencing null.
        if (!w) continue;
        EXPECT_EQ(w->isVisibleTo(ventana.get()), caso.visible);
        if (!caso.texto) continue;
        QString texto;
        // The text is read according to the widget's class, and a combo contributes its current
        // text. A widget matching none of the four casts compares as an empty string.
        if (auto* l = qobject_cast<QLabel*>(w)) texto = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) texto = b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) texto = e->text();
        if (auto* c = qobject_cast<QComboBox*>(w)) texto = c->currentText();
        EXPECT_EQ(texto, QString::fromUtf8(caso.texto));
    }
    for (const char* soloLectura : {"EUltenvio", "Edit1"}) EXPECT_TRUE(control<QLineEdit>(soloLectura)->isReadOnly());
    EXPECT_FALSE(control<QCheckBox>("ckreciente")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("CkError")->isChecked());
    EXPECT_EQ(control<QComboBox>("CboAgencia")->maxVisibleItems(), 4);
    EXPECT_EQ(control<QProgressBar>("ProgressBar1")->parentWidget(), control<QWidget>("Panel3"));
    // Right after construction the timer already runs with 1800000 ms, 30 minutes. An unattended
    // start changes it to 60000, as the next test expects.
    auto* timer = control<QTimer>("Timer1");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1800000);

    // The company selector is a lookup whose drop-down is a grid, filled
    // after the login (replaced here).
    mostrar();
    auto* lcia = control<app::ComboBusqueda>("LCiaOri");
    EXPECT_NE(qobject_cast<QTableView*>(lcia->view()), nullptr);
    EXPECT_EQ(lcia->model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Código"));
    EXPECT_EQ(lcia->model()->headerData(1, Qt::Horizontal).toString(), QString::fromUtf8("Nombre"));
    ASSERT_EQ(lcia->count(), 4);
    EXPECT_EQ(lcia->model()->index(0, 0).data().toString(), "001");
    EXPECT_EQ(lcia->model()->index(0, 1).data().toString(), "Uno");
    EXPECT_EQ(lcia->currentIndex(), -1) << "nothing is chosen for the operator";
    EXPECT_EQ(control<QComboBox>("SerOri1")->currentText(), QString::fromStdString(ubicacion()));
}

// --- Start-up ---------------------------------------------------------------------

TEST_F(Escritorio, ArgumentosDelArranque) {
    struct Caso {
        const char* nombre;
        int cuantos;           // first N of the five unattended arguments
        const char* compania;  // argument 4
        const char* quinto;    // argument 5
        bool dialogo;
        const char* elegida;  // LCiaOri's key afterwards
        bool reciente;
        int intervalo;  // Timer1 afterwards
    };
    // A start is unattended only with at least four arguments and a non-empty company code. It
    // then runs at once without a dialog and leaves the timer at 60000 ms, one minute from the
    // default Minut of "1". Otherwise the login dialog comes and the timer keeps 1800000.
    const Caso casos[] = {
        {"cinco argumentos", 5, "001", "x", false, "001", true, 60000},
        {"cuatro argumentos", 4, "001", "x", false, "001", false, 60000},
        {"quinto vacío", 5, "001", "", false, "001", false, 60000},
        {"tres argumentos", 3, "", "", true, "", false, 1800000},
        {"sin argumentos", 0, "", "", true, "", false, 1800000},
        {"código vacío", 5, "", "x", true, "", false, 1800000},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // For example, cuantos = 3 keeps location, user and password and drops the company, which
        // leads to the dialog case.
        crearVentana(desatendido(caso.compania, caso.quinto).mid(0, caso.cuantos));
        // Reset after crearVentana and before show, since the login runs on the first activation.
        accesos = 0;
        mostrar();
        // Waits for whichever comes first: a login call, a run start or an error shown. An error
        // is then reported by the next expectation instead of a timeout.
        ASSERT_TRUE(esperarHasta(
            [&] { return accesos > 0 || iniciadas->count() > 0 || !Presentado::instancia().errores.isEmpty(); }));
        EXPECT_EQ(accesos, caso.dialogo ? 1 : 0);
        EXPECT_TRUE(Presentado::instancia().errores.isEmpty())
            << Presentado::instancia().errores.join("\n").toStdString();
        const bool corre = !caso.dialogo;
        if (corre) {
            EXPECT_TRUE(esperarFin());
        }
        // Lets any queued run start be delivered before counting, so a late second start would be
        // seen.
        QCoreApplication::processEvents();
        EXPECT_EQ(iniciadas->count(), corre ? 1 : 0) << "a run starts at once only when unattended";
        EXPECT_EQ(control<app::ComboBusqueda>("LCiaOri")->valorClave(), QString::fromUtf8(caso.elegida));
        EXPECT_EQ(control<QCheckBox>("ckreciente")->isChecked(), caso.reciente);
        EXPECT_EQ(control<QComboBox>("SerOri1")->currentText(), QString::fromStdString(ubicacion()));
        EXPECT_EQ(control<QTimer>("Timer1")->interval(), caso.intervalo);
        EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
        EXPECT_EQ(terminado->count(), 0);
    }
}

TEST_F(Escritorio, CincoArgumentosEnvianEnSeguidaLoMasRecientePrimero) {
    // Queued with segundo 1 and 2. With the fifth argument "x" the newest goes first, so the log
    // holds nuevo before viejo.
    const int64_t viejo = encolarEntrada("000001", 1);
    const int64_t nuevo = encolarEntrada("000002", 2);
    crearVentana(desatendido());
    mostrar();
    ASSERT_TRUE(esperarFin());
    EXPECT_EQ(accesos, 0);
    EXPECT_EQ(eventosEnBitacora(), (std::vector<std::string>{std::to_string(nuevo), std::to_string(viejo)}));
    EXPECT_FALSE(pendiente(cia("001"), viejo));
    EXPECT_FALSE(pendiente(cia("001"), nuevo));
    // Only the company change fills the agency list with "Todas", so its presence shows the change
    // ran even without a dialog.
    EXPECT_EQ(control<QComboBox>("CboAgencia")->currentText(), "Todas") << "the company change ran";
    EXPECT_FALSE(control<QLineEdit>("EUltenvio")->text().isEmpty());
    // The progress panel and the event line are visible only while a run works (see
    // NadaEmpiezaMientrasTrabajaUnaCorrida), so both are hidden after it.
    EXPECT_FALSE(control<QWidget>("Panel3")->isVisible());
    EXPECT_FALSE(control<QWidget>("Edit1")->isVisible());
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 60000);
    EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
    EXPECT_TRUE(Presentado::instancia().errores.isEmpty());
    EXPECT_TRUE(Presentado::instancia().mensajes.isEmpty());
}

TEST_F(Escritorio, TresArgumentosMuestranElDialogoDeAcceso) {
    // A server list holding the test location, CRLF-terminated, written before the real login
    // dialog is used.
    std::ofstream(directorio() + "/SERVIDORES.cfg", std::ios::binary) << ubicacion() << "\r\n";
    struct Caso {
        const char* nombre;
        Qt::Key tecla;
        bool entra;
    };
    // F2 accepts the real dialog and Escape leaves it; both are sent from the user field.
    for (const Caso& caso : {Caso{"F2 entra", Qt::Key_F2, true}, Caso{"Esc sale", Qt::Key_Escape, false}}) {
        SCOPED_TRACE(caso.nombre);
        crearVentana(desatendido().mid(0, 3), true);
        QString titulo;
        // Types into the modal dialog once it is up.
        QTimer manos;
        // The dialog runs modally from inside the window's activation, so mostrar does not return
        // until it closes. Polling every 10 ms from the dialog's own event loop is what fills it
        // in and sends the key.
        manos.setInterval(10);
        QObject::connect(&manos, &QTimer::timeout, [&] {
            // Returns while the dialog is not up yet; the next tick tries again.
            auto* dialogo = qobject_cast<app::DialogoAcceso*>(QApplication::activeModalWidget());
            if (!dialogo) return;
            manos.stop();
            titulo = dialogo->windowTitle();
            auto* usuario = dialogo->findChild<QLineEdit*>("Tusua");
            usuario->setText(QString::fromStdString(pruebas::usuarioPruebas()));
            dialogo->findChild<QLineEdit*>("TClave")->setText(QString::fromStdString(pruebas::clavePruebas()));
            QTest::keyClick(usuario, caso.tecla);
        });
        manos.start();
        mostrar();
        ASSERT_TRUE(esperarHasta([&] { return !titulo.isEmpty(); }));
        EXPECT_EQ(titulo, "Control de acceso");
        QCoreApplication::processEvents();
        // Leaving the dialog ends the program and hides the window, and no server, company list or
        // user is loaded. Accepting keeps the window with the location, the four companies and the
        // logged-in user.
        EXPECT_EQ(terminado->count(), caso.entra ? 0 : 1);
        EXPECT_EQ(ventana->isVisible(), caso.entra);
        EXPECT_EQ(control<QComboBox>("SerOri1")->currentText().toStdString(), caso.entra ? ubicacion() : "");
        EXPECT_EQ(control<QComboBox>("LCiaOri")->count(), caso.entra ? 4 : 0);
        EXPECT_EQ(ventana->sesion().ingreso().usuario, caso.entra ? pruebas::usuarioPruebas() : "");
        EXPECT_EQ(iniciadas->count(), 0);
    }
}

TEST_F(Escritorio, AccesoCanceladoTerminaElPrograma) {
    // The login callback refuses, which must end the program at once, stop the timer and start no
    // run.
    accesoAcepta = false;
    crearVentana({});
    mostrar();
    ASSERT_TRUE(esperarHasta([&] { return terminado->count() == 1; }));
    EXPECT_EQ(accesos, 1);
    EXPECT_FALSE(ventana->isVisible());
    EXPECT_FALSE(control<QTimer>("Timer1")->isActive());
    EXPECT_EQ(iniciadas->count(), 0);
}

TEST_F(Escritorio, SegundaActivacionNoRepiteNada) {
    for (bool conArgumentos : {true, false}) {
        SCOPED_TRACE(conArgumentos ? "desatendido" : "con diálogo");
        accesos = 0;
        // Unattended windows must not run twice and interactive ones must not log in twice.
        crearVentana(conArgumentos ? desatendido() : QStringList{});
        mostrar();
        if (conArgumentos) {
            ASSERT_TRUE(esperarFin());
        }
        // In the dialog case nothing finishes, so the wait is for the single login call instead.
        ASSERT_TRUE(esperarHasta([&] { return conArgumentos || accesos == 1; }));
        // A screen closing activates the window again; so does hiding and showing it.
        ventana->FormActivate();
        ventana->hide();
        ventana->show();
        ventana->activateWindow();
        // Gives any activation posted by the calls above time to be handled before counting.
        QTest::qWait(50);
        // Counts stay as after the first activation: no second login, and no second run for the
        // unattended window.
        EXPECT_EQ(accesos, conArgumentos ? 0 : 1);
        EXPECT_EQ(iniciadas->count(), conArgumentos ? 1 : 0);
    }
}

TEST_F(Escritorio, ErroresDelArranqueDesatendidoNoDejanCorrer) {
    struct Caso {
        const char* nombre;
        QStringList argumentos;
        QString mensaje;
        const char* usuario;  // login user of the ERRORES.TXT line
        bool acceso;          // the login dialog follows (and is cancelled here)
    };
    const QString usuario = QString::fromStdString(pruebas::usuarioPruebas());
    const QString clave = QString::fromStdString(pruebas::clavePruebas());
    // The unknown host srv9 fails before any login, so the log line has an empty user and the
    // login dialog follows (refused here, ending the program). Company 009 exists in the list but
    // has no database file: the login already happened (SYSDBA in the log), no dialog follows, and
    // the window stays.
    const Caso casos[] = {
        {"equipo desconocido",
         {"srv9:/erp", usuario, clave, "001"},
         QString::fromUtf8("No se encontró el equipo servidor con nombre srv9"),
         "",
         true},
        {"compañía sin base", desatendido("009"),
         QString::fromUtf8("No se encontró el archivo o la ruta ") +
             QString::fromStdString(carpeta.ruta() + "/datos/009/valdrex.fdb"),
         "SYSDBA", false},
    };
    // Every offered dialog is refused, so the cases can check that a cancelled login ends the
    // program.
    accesoAcepta = false;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        Presentado::instancia().limpiar();
        // Clears the user ErrorHandling kept from the previous case, so the third field of the log
        // line reflects only this case.
        screens::ManejoErrores::fijarUsuario("");
        accesos = 0;
        crearVentana(caso.argumentos);
        mostrar();
        ASSERT_TRUE(esperarHasta([&] { return !Presentado::instancia().errores.isEmpty(); }));
        // A short extra wait, so a second error would have arrived before the list is compared
        // with exactly one message.
        QTest::qWait(20);
        EXPECT_EQ(Presentado::instancia().errores, QStringList{caso.mensaje});
        EXPECT_EQ(accesos, caso.acceso ? 1 : 0);
        EXPECT_EQ(iniciadas->count(), 0);
        EXPECT_EQ(terminado->count(), caso.acceso ? 1 : 0) << "a cancelled login ends the program";
        if (!caso.acceso) {
            EXPECT_EQ(control<QTimer>("Timer1")->interval(), 1800000);
            EXPECT_TRUE(control<QTimer>("Timer1")->isActive()) << "the window stays, with its timer";
        }
        const auto errores = pruebas::lineas(directorio() + "/ERRORES.TXT");
        ASSERT_FALSE(errores.empty());
        // The last ERRORES.TXT line's third field is the user logged in when the error was
        // written.
        EXPECT_EQ(pruebas::camposDeError(errores.back()).at(2), caso.usuario);
    }
}

// An unattended start that cannot log in shows the error over the window,
// then the login dialog with the server and user it was given; logged in
// there, it goes on as unattended: the company chosen and a run at once.
TEST_F(Escritorio, ArranqueDesatendidoSinIngresoOfreceElDialogoDeAcceso) {
    const int64_t evento = encolarEntrada("000001", 1);
    const QString usuario = QString::fromStdString(pruebas::usuarioPruebas());
    bool sobreLaVentana = false;
    // Records each error and checks where it is shown: owned by the window, with the window
    // visible and its centre within 20 px (Manhattan) of the available screen centre. On a
    // mismatch it prints both centres.
    screens::ManejoErrores::fijarPresentador([&](QWidget* padre, const QString& texto) {
        Presentado::instancia().errores << texto;
        const QRect pantalla = ventana->screen()->availableGeometry();
        sobreLaVentana = padre == ventana.get() && ventana->isVisible() &&
                         (ventana->geometry().center() - pantalla.center()).manhattanLength() < 20;
        if (!sobreLaVentana)
            ADD_FAILURE() << "padre " << (padre == ventana.get()) << " visible " << ventana->isVisible() << " centro "
                          << ventana->geometry().center().x() << "," << ventana->geometry().center().y() << " pantalla "
                          << pantalla.center().x() << "," << pantalla.center().y();
    });
    // An unknown server and a wrong password "x", with the real login dialog, so the unattended
    // start cannot log in.
    crearVentana({"srv9:/erp", usuario, "x", "001"}, true);
    QString servidor, usuarioVisto;
    bool focoEnClave = false;
    QTimer manos;  // types into the dialog once it is up
    manos.setInterval(10);
    int vistas = 0;
    // Each tick first checks that the password field has the focus. After 200 ticks, about two
    // seconds at 10 ms, it goes on anyway, so a missing focus fails focoEnClave instead of hanging
    // the test.
    QObject::connect(&manos, &QTimer::timeout, [&] {
        auto* dialogo = qobject_cast<app::DialogoAcceso*>(QApplication::activeModalWidget());
        if (!dialogo) return;
        auto* clave = dialogo->findChild<QLineEdit*>("TClave");
        // The focus arrives once the dialog is active; on a loaded machine a
        // tick may come in between.
        focoEnClave = QApplication::focusWidget() == clave;
        if (!focoEnClave && ++vistas < 200) return;
        manos.stop();
        // The server and user the dialog was opened with are read before the server is replaced
        // with the real location and the right password is typed.
        auto* combo = dialogo->findChild<QComboBox*>("Servidor");
        servidor = combo->currentText();
        usuarioVisto = dialogo->findChild<QLineEdit*>("Tusua")->text();
        combo->setCurrentText(QString::fromStdString(ubicacion()));
        clave->setText(QString::fromStdString(pruebas::clavePruebas()));
        QTest::keyClick(clave, Qt::Key_F2);
    });
    manos.start();
    mostrar();
    // After the login in the dialog the start goes on as unattended: company 001 chosen and a run
    // that sends the event.
    ASSERT_TRUE(esperarFin());
    EXPECT_EQ(Presentado::instancia().errores,
              QStringList{QString::fromUtf8("No se encontró el equipo servidor con nombre srv9")});
    EXPECT_TRUE(sobreLaVentana) << "the box belongs to the window, shown in the middle of the screen";
    EXPECT_EQ(servidor, "srv9:/erp");
    EXPECT_EQ(usuarioVisto, usuario);
    EXPECT_TRUE(focoEnClave);
    EXPECT_EQ(control<app::ComboBusqueda>("LCiaOri")->valorClave(), "001");
    EXPECT_FALSE(pendiente(cia("001"), evento));
    EXPECT_EQ(terminado->count(), 0);
}

TEST_F(Escritorio, CompaniaQueNoExisteLoDiceYNoCorre) {
    // Code 007 is not among the four companies seeded in SetUp.
    crearVentana(desatendido("007"));
    mostrar();
    ASSERT_TRUE(esperarHasta([&] { return !Presentado::instancia().mensajes.isEmpty(); }));
    // A short extra wait, so a run started late or a second message would still be counted.
    QTest::qWait(50);
    EXPECT_EQ(Presentado::instancia().mensajes,
              QStringList{QString::fromUtf8("La compañía 007 no existe en la base general.")});
    EXPECT_EQ(iniciadas->count(), 0);
    EXPECT_TRUE(Presentado::instancia().errores.isEmpty());
    EXPECT_EQ(control<app::ComboBusqueda>("LCiaOri")->currentIndex(), -1);
}

// --- Company change -------------------------------------------------------------

TEST_F(Escritorio, CambioDeCompaniaReemplazaLasAgencias) {
    // Company 003 is left with no agencies, so its list must hold only "Todas".
    cia("003").ejecutar("delete from SUCURSALES");
    crearVentana({});
    mostrar();
    ASSERT_EQ(accesos, 1);
    // Lists the agency combo's items and checks along the way that the first one is current
    // whenever the list is not empty.
    auto agencias = [&] {
        QStringList r;
        auto* combo = control<QComboBox>("CboAgencia");
        for (int i = 0; i < combo->count(); ++i) r << combo->itemText(i);
        EXPECT_EQ(combo->currentIndex(), combo->count() ? 0 : -1);
        return r;
    };
    elegirCompania("003");
    EXPECT_EQ(agencias(), QStringList{"Todas"}) << "a company without agencies";
    // The session's company database follows the choice, named by engine::nombreBaseCompania for
    // 003.
    EXPECT_EQ(ventana->sesion().DbCia.base(), engine::nombreBaseCompania(ubicacion(), "003"));
    elegirCompania("001");
    EXPECT_EQ(agencias(), (QStringList{"Todas", "Principal", "Sucursal Norte"}));
    EXPECT_TRUE(ventana->sesion().DbCia.abierta());
    EXPECT_TRUE(Presentado::instancia().errores.isEmpty());

    // Company 009 fails to open with exactly one error box. The agency list from 001 stays as it
    // was.
    elegirCompania("009");  // listed in COMPANIA, without a database
    ASSERT_EQ(Presentado::instancia().errores.size(), 1);
    EXPECT_TRUE(
        Presentado::instancia().errores[0].startsWith(QString::fromUtf8("No se encontró el archivo o la ruta ")));
    EXPECT_EQ(agencias(), (QStringList{"Todas", "Principal", "Sucursal Norte"})) << "a failed change keeps the list";
}

TEST_F(Escritorio, AgenciaEnWindows1252SeVeBienYFiltraConLosBytesDeLaBase) {
    // Stores the single byte 0xE1 in agency 2's name. The combo must show it as "á", and the run
    // filtered by that agency must still find it.
    cia("001").ejecutar("update SUCURSALES set SUCU_NOMBRE = ? where SUCU_ID = 2", {Valor::texto("Bogot\xE1")});
    const int64_t evento = encolarEntrada("000001", 1);
    crearVentana({});
    mostrar();
    elegirCompania("001");
    auto* combo = control<QComboBox>("CboAgencia");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), QString::fromUtf8("Bogotá"));
    // Index 2 is the renamed agency, after "Todas" and the other agency.
    combo->setCurrentIndex(2);
    // The run is started with the agency filter set. An error box here would mean the agency was
    // not found from the shown text.
    control<QPushButton>("SpeedButton1")->click();
    ASSERT_TRUE(esperarFin());
    EXPECT_TRUE(Presentado::instancia().errores.isEmpty())
        << Presentado::instancia().errores.value(0).toStdString() << " (the run found the agency)";
    EXPECT_FALSE(pendiente(cia("001"), evento));
}

// --- Timer and runs ---------------------------------------------------------------

TEST_F(Escritorio, TemporizadorTrasCadaCorrida) {
    struct Caso {
        const char* nombre;
        bool conTimer;  // started by a tick, else by "Enviar"
        const char* compania;
        const char* minutos;
        const char* operaciones;
        int intervalo;
        const char* mensaje;  // plain message shown
        const char* error;    // start of the error box shown
    };
    // After each run the timer is re-armed at Minut times 60000 ms: 1 gives 60000, 5 gives 300000,
    // and 2 gives 120000 even when "abc" operations make the run fail. Without a company there is
    // only a message and the timer keeps 1800000; the test still waits for a finished signal in
    // that case.
    const Caso casos[] = {
        {"un minuto, por el botón", false, "001", "1", "100", 60000, nullptr, nullptr},
        {"cinco minutos, por el temporizador", true, "001", "5", "100", 300000, nullptr, nullptr},
        {"termina con error", true, "001", "2", "abc", 120000, nullptr, "Se presento el siguiente error: "},
        {"sin compañía", true, nullptr, "5", "100", 1800000, "Debe indicar la compañía de origen.", nullptr},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        crearVentana({});
        mostrar();
        // Cleared after show, so only what this case's run shows is compared.
        Presentado::instancia().limpiar();
        if (caso.compania) elegirCompania(caso.compania);
        control<QLineEdit>("Minut")->setText(caso.minutos);
        control<QLineEdit>("NroOp")->setText(caso.operaciones);
        // A tick is simulated by calling the timer slot directly; otherwise "Enviar" is clicked
        // with the mouse.
        if (caso.conTimer)
            ventana->Timer1Timer();
        else
            QTest::mouseClick(control<QPushButton>("SpeedButton1"), Qt::LeftButton);
        ASSERT_TRUE(esperarFin());
        EXPECT_EQ(control<QTimer>("Timer1")->interval(), caso.intervalo);
        EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
        EXPECT_EQ(Presentado::instancia().mensajes,
                  caso.mensaje ? QStringList{QString::fromUtf8(caso.mensaje)} : QStringList{});
        if (caso.error) {
            ASSERT_EQ(Presentado::instancia().errores.size(), 1);
            EXPECT_TRUE(Presentado::instancia().errores[0].startsWith(caso.error))
                << Presentado::instancia().errores[0].toStdString();
            const auto errores = pruebas::lineas(directorio() + "/ERRORES.TXT");
            ASSERT_FALSE(errores.empty());
            // The failed run's ERRORES.TXT line carries the logged-in user SYSDBA.
            EXPECT_EQ(pruebas::camposDeError(errores.back()).at(2), "SYSDBA");
        } else {
            EXPECT_TRUE(Presentado::instancia().errores.isEmpty())
                << Presentado::instancia().errores.join("\n").toStdString();
        }
    }
}

TEST_F(Escritorio, FrecuenciaYOperacionesSoloTomanLoQueUnaCorridaPuedeUsar) {
    struct Caso {
        const char* campo;
        const char* tecleado;
        const char* queda;  // the field's text afterwards
        bool rechazado;     // said so in a message
        int intervalo;      // Timer1 after the next run
    };
    // Refused Minut values fall back to 1 with kMensajeMinutos. 35792 × 60000 = 2,147,520,000 ms
    // is beyond 2,147,483,647, while 10080 gives 604,800,000. A leading "+" and a group comma are
    // accepted: "1,000" becomes 1000, so 60,000,000 ms. NroOp changes leave Minut at 1, hence
    // 60000.
    const Caso casos[] = {
        {"Minut", "0", "1", true, 60000},  // would run back to back
        {"Minut", "35792", "1", true, 60000},  // would overflow the interval
        {"Minut", "", "1", true, 60000},
        {"Minut", "10080", "10080", false, 604800000},
        {"Minut", "+5", "5", false, 300000},
        {"Minut", "1,000", "1000", false, 60000000},
        {"NroOp", "+5", "5", false, 60000},
        {"NroOp", "1,000", "1000", false, 60000},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(std::string(caso.campo) + " " + caso.tecleado);
        crearVentana({});
        mostrar();
        elegirCompania("001");
        Presentado::instancia().limpiar();
        auto* campo = control<QLineEdit>(caso.campo);
        // Typed key by key and confirmed with Return, so the field's edit ends as an operator's
        // would.
        campo->setFocus();
        campo->selectAll();
        QTest::keyClick(campo, Qt::Key_Delete);
        QTest::keyClicks(campo, caso.tecleado);
        QTest::keyClick(campo, Qt::Key_Return);
        EXPECT_EQ(campo->text(), caso.queda);
        EXPECT_EQ(Presentado::instancia().mensajes,
                  caso.rechazado ? QStringList{QString::fromUtf8(engine::kMensajeMinutos)} : QStringList{});
        ventana->SpeedButton1Click();
        ASSERT_TRUE(esperarFin());
        EXPECT_EQ(control<QTimer>("Timer1")->interval(), caso.intervalo);
        EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
        EXPECT_TRUE(Presentado::instancia().errores.isEmpty())
            << Presentado::instancia().errores.join("\n").toStdString();
    }
}

TEST_F(Escritorio, CerrarConUnCampoEnEdicionNoLlamaALaVentanaYaDestruida) {
    // Destroying the window takes the focus from the field, which then
    // reports its edit as finished: nothing of the window may answer it.
    crearVentana({});
    mostrar();
    elegirCompania("001");
    Presentado::instancia().limpiar();
    auto* campo = control<QLineEdit>("Minut");
    campo->setFocus();
    campo->selectAll();
    QTest::keyClick(campo, Qt::Key_Delete);
    // The value is typed but never confirmed with Return, so only the window's destruction ends
    // the edit.
    QTest::keyClicks(campo, "0");  // a value the window would refuse with a message
    // The field's edit ends as the window is torn down. Any message shown would mean a handler of
    // the destroyed window answered it.
    ventana.reset();
    EXPECT_TRUE(Presentado::instancia().mensajes.isEmpty())
        << Presentado::instancia().mensajes.join(" | ").toStdString();
}

TEST_F(Escritorio, NadaEmpiezaMientrasTrabajaUnaCorrida) {
    const int64_t evento = encolarEntrada("000001", 1);
    crearVentana({});
    mostrar();
    elegirCompania("001");
    compuerta->armar();
    QTest::mouseClick(control<QPushButton>("SpeedButton1"), Qt::LeftButton);
    // The run is now held on its first event, so everything below happens while it works.
    ASSERT_TRUE(esperarHasta([&] { return compuerta->alcanzada(); })) << "the run reaches its first event";
    ASSERT_TRUE(ventana->trabajando());

    // The window goes on painting and showing the run's reports.
    int pintadas = 0;
    // Counts paint events reaching the window. Returning false lets them through, so the filter
    // only observes.
    struct Contador : QObject {
        int* n;
        explicit Contador(int* n) : n(n) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) ++*n;
            return false;
        }
    } contador(&pintadas);
    ventana->installEventFilter(&contador);
    ventana->update();
    EXPECT_TRUE(esperarHasta([&] { return pintadas > 0; }));
    // Edit1 carries the report of the held event, which shows the GUI thread keeps handling the
    // run's updates.
    EXPECT_TRUE(esperarHasta([&] { return control<QLineEdit>("Edit1")->text() == "Para 002: 11,C,EN000001,"; }));
    EXPECT_TRUE(control<QWidget>("Edit1")->isVisible());
    EXPECT_TRUE(control<QWidget>("Panel3")->isVisible());
    EXPECT_EQ(control<QLabel>("Panel3Leyenda")->text(), "Enviando información al servidor 002");

    // Neither the button, nor the timer, nor the screens start anything.
    for (const char* b :
         {"SpeedButton1", "PngSpeedButton1", "PngSpeedButton2", "PngSpeedButton3", "PngSpeedButton4", "PngSpeedButton5"})
        EXPECT_FALSE(control<QPushButton>(b)->isEnabled()) << b;
    EXPECT_FALSE(control<QWidget>("LCiaOri")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("SpeedButton2")->isEnabled()) << "closing stays possible";
    // None of these may start anything: a click on the disabled button, direct calls to the button
    // and timer slots, a screen button slot, and real 1 ms ticks.
    QTest::mouseClick(control<QPushButton>("SpeedButton1"), Qt::LeftButton);
    ventana->SpeedButton1Click();
    ventana->Timer1Timer();
    bool seAbrio = false;  // a screen that opened anyway is closed, so the test fails instead of hanging
    // Should a screen open anyway, this closes it after two seconds. seAbrio then fails the test
    // instead of the modal hanging it.
    QTimer::singleShot(2000, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            seAbrio = true;
            m->close();
        }
    });
    ventana->PngSpeedButton2Click();
    control<QTimer>("Timer1")->start(1);  // real ticks, many of them
    QTest::qWait(30);
    EXPECT_EQ(iniciadas->count(), 1);
    EXPECT_FALSE(seAbrio);

    // The held run finishes on its own. Exactly one start, one finish and one log line must
    // follow, and the timer is re-armed at 60000.
    compuerta->abrir();
    ASSERT_TRUE(esperarFin());
    QTest::qWait(20);
    EXPECT_EQ(iniciadas->count(), 1);
    EXPECT_EQ(finalizadas->count(), 1);
    EXPECT_EQ(eventosEnBitacora(), std::vector<std::string>{std::to_string(evento)}) << "one run only";
    EXPECT_FALSE(pendiente(cia("001"), evento));
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 60000) << "re-armed by the run";
    EXPECT_TRUE(control<QPushButton>("SpeedButton1")->isEnabled());
    EXPECT_TRUE(control<QWidget>("LCiaOri")->isEnabled());

    // Once idle, the same call that was ignored above starts a second run.
    ventana->SpeedButton1Click();
    ASSERT_TRUE(esperarFin(2));
    EXPECT_EQ(iniciadas->count(), 2) << "once idle, Enviar works again";
}

TEST_F(Escritorio, CerrarDuranteUnaCorridaTerminaElEventoActual) {
    for (bool conCancelar : {false, true}) {
        SCOPED_TRACE(conCancelar ? "Cancelar" : "cerrar la ventana");
        // A new gate for each case, since the previous case left its gate open. The new window
        // built by corridaRetenida captures this one.
        compuerta = std::make_shared<pruebas::Compuerta>();
        // The log starts empty, so the comparison below sees only this case's events.
        std::remove((directorio() + "/ENVIO.TXT").c_str());
        // Different document numbers per case, "000100" and "000101" for instance, keep the two
        // cases' documents apart.
        const std::string n = conCancelar ? "1" : "0";
        const int64_t e1 = encolarEntrada("00010" + n, 1), e2 = encolarEntrada("00020" + n, 2),
                      e3 = encolarEntrada("00030" + n, 3);
        // The run is held writing e1's log line, with e2 and e3 still queued behind it.
        ASSERT_TRUE(corridaRetenida());

        preguntas.clear();
        if (conCancelar)
            QTest::mouseClick(control<QPushButton>("SpeedButton2"), Qt::LeftButton);
        else
            ventana->close();
        QTest::qWait(20);
        // Only Cancelar asks, and respuesta is true so the close goes on. Closing the window
        // itself asks nothing.
        EXPECT_EQ(preguntas, conCancelar ? QStringList{app::preguntaCerrarAgente()} : QStringList{})
            << "Cancelar asks while a run works; the close box and signals do not";
        // The close waits for the run: the window stays visible, the program has not ended,
        // Cancelar is disabled, and the panel shows leyendaCerrando.
        EXPECT_TRUE(ventana->isVisible()) << "the window waits for the run";
        EXPECT_EQ(terminado->count(), 0);
        EXPECT_FALSE(control<QPushButton>("SpeedButton2")->isEnabled());
        EXPECT_TRUE(control<QWidget>("Panel3")->isVisible());
        EXPECT_EQ(control<QLabel>("Panel3Leyenda")->text(), app::leyendaCerrando());

        // Released, the run finishes e1 and stops before e2 and e3, which stay pending. The
        // program then ends.
        compuerta->abrir();
        ASSERT_TRUE(esperarHasta([&] { return terminado->count() == 1; }));
        EXPECT_FALSE(ventana->isVisible());
        EXPECT_FALSE(ventana->trabajando());
        EXPECT_FALSE(pendiente(cia("001"), e1)) << "the event in progress finished";
        EXPECT_TRUE(pendiente(cia("001"), e2));
        EXPECT_TRUE(pendiente(cia("001"), e3));
        EXPECT_EQ(eventosEnBitacora(), std::vector<std::string>{std::to_string(e1)});
        EXPECT_TRUE(Presentado::instancia().errores.isEmpty());
        // Empties the queue so the second case starts with only its own three events.
        cia("001").ejecutar("delete from REPLICA_EVENTOS");
    }
}

// An office may run the window beside the service of the same company: each
// event is worked on by one of them, every document arrives once and whole,
// and neither run ends on the other's claim.
TEST_F(Escritorio, VentanaYServicioDeLaMismaCompaniaALaVez) {
    if (!pruebas::modoServidor()) GTEST_SKIP() << "two processes share a database only through a server";
    // Each update of an event that leaves RPEV_FECREP set adds a row here. Sixty rows for sixty
    // events therefore means each one was stamped once.
    cia("001").ejecutar("CREATE TABLE AUDITORIA_ESTAMPES (RPEV_ID INTEGER NOT NULL)");
    cia("001").ejecutar("CREATE TRIGGER AU_AUDITORIA_ESTAMPES FOR REPLICA_EVENTOS AFTER UPDATE AS BEGIN IF "
                        "(NEW.RPEV_FECREP IS NOT NULL) THEN INSERT INTO AUDITORIA_ESTAMPES (RPEV_ID) VALUES (NEW.RPEV_ID); END");
    // Each line costs the target a moment, so the two runs overlap.
    cia("002").ejecutar("CREATE TRIGGER FRENO FOR ENTRADAS_DETALLE BEFORE INSERT AS DECLARE i INTEGER = 0; "
                        "BEGIN WHILE (i < 20000) DO i = i + 1; END");
    // Sixty receipts of 20 lines each, so 1200 detail rows are expected in 002.
    const int kRecibos = 60;
    for (int i = 1; i <= kRecibos; ++i) {
        char numero[8];
        // "%06d" turns 1 into "000001"; the 8-byte buffer holds the 6 digits and the terminator.
        std::snprintf(numero, sizeof numero, "%06d", i);
        std::vector<esquema::LineaDemo> lineas;
        for (int l = 1; l <= 20; ++l) lineas.push_back({"A-" + std::to_string(l), std::to_string(l)});
        const int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", numero, lineas);
        esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", numero, "", "C", "", i});
    }
    crearVentana({});
    mostrar();
    elegirCompania("001");
    {
        // The command-line agent for company 001 makes one pass with the same registro.ini,
        // started just before the window's run.
        pruebas::Agente servicio(REPLICADOR_CLI,
                                 {ubicacion(), pruebas::usuarioPruebas(), pruebas::clavePruebas(), "001", "--una-vez"},
                                 carpeta.ruta() + "/registro.ini");
        ventana->SpeedButton1Click();
        ASSERT_TRUE(esperarFin());
        // The service process must end with exit code 0 while the window's run works beside it.
        EXPECT_EQ(servicio.esperar(), 0) << "the service's run ends well beside the window's";
    }
    EXPECT_TRUE(Presentado::instancia().errores.isEmpty()) << Presentado::instancia().errores.join("\n").toStdString();
    // What one left to the other is taken by the next run.
    ventana->SpeedButton1Click();
    ASSERT_TRUE(esperarFin(2));
    EXPECT_EQ(pruebas::entero(cia("001"), "select count(*) from REPLICA_EVENTOS where RPEV_FECREP is null"), 0);
    EXPECT_EQ(pruebas::entero(cia("001"), "select count(*) from AUDITORIA_ESTAMPES"), kRecibos) << "each stamped once";
    EXPECT_EQ(pruebas::entero(cia("002"), "select count(*) from ENTRADAS"), kRecibos) << "each document once";
    EXPECT_EQ(pruebas::entero(cia("002"), "select count(*) from ENTRADAS_DETALLE"), kRecibos * 20);
}

// A run whose queue filled its batch and moved on is followed at once by
// another, until no batch is full; then the timer waits its interval.
TEST_F(Escritorio, LoteLlenoTraeOtraCorridaEnSeguida) {
    for (int i = 1; i <= 5; ++i) encolarEntrada("00000" + std::to_string(i), i);
    crearVentana({});
    mostrar();
    elegirCompania("001");
    // With batches of 2, the five events go as 2, 2 and 1. Only the third batch is not full, so
    // exactly three runs follow one click.
    control<QLineEdit>("NroOp")->setText("2");
    QTest::mouseClick(control<QPushButton>("SpeedButton1"), Qt::LeftButton);
    // 2, 2 and then 1: the third batch is not full.
    ASSERT_TRUE(esperarFin(3));
    // Time for a fourth run to start if one were wrongly triggered.
    QTest::qWait(200);
    EXPECT_EQ(finalizadas->count(), 3) << "no run after a batch that was not full";
    EXPECT_EQ(pruebas::entero(cia("001"), "select count(*) from REPLICA_EVENTOS where RPEV_FECREP is null"), 0);
    EXPECT_TRUE(control<QTimer>("Timer1")->isActive());
    EXPECT_EQ(control<QTimer>("Timer1")->interval(), 60000);
}

TEST_F(Escritorio, CancelarEnReposoCierraElPrograma) {
    crearVentana({});
    mostrar();
    // Idle and started without arguments, Cancelar ends the program at once and stops the timer.
    QTest::mouseClick(control<QPushButton>("SpeedButton2"), Qt::LeftButton);
    EXPECT_EQ(terminado->count(), 1);
    EXPECT_FALSE(ventana->isVisible());
    EXPECT_FALSE(control<QTimer>("Timer1")->isActive());
}

TEST_F(Escritorio, BotonesAbrenSusPantallasModalesYElTemporizadorSigue) {
    struct Caso {
        const char* boton;
        const char* titulo;
    };
    const Caso casos[] = {
        {"PngSpeedButton1", "Mensajes de error o advertencia del envio"},
        {"PngSpeedButton2", "Configuración compañías"},
        {"PngSpeedButton3", "Documentos pendientes por transmitir"},
        {"PngSpeedButton4", "Configuración documentos"},
        {"PngSpeedButton5", "Conciliación"},
    };
    // A failed event for a company no run reaches: "Mensajes error" is enabled.
    const int64_t fallido =
        esquema::encolarEvento(cia("001"), {"009", 11, Valor::entero(1), "EN", "1", "", "C", "", 0});
    cia("001").ejecutar("update REPLICA_EVENTOS set RPEV_ERROR = 'x' where RPEV_ID = " + std::to_string(fallido));
    crearVentana({});
    mostrar();
    elegirCompania("001");
    // Each case queues its own event with a new number and ordering value.
    int segundo = 0;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.boton);
        ++segundo;
        const int64_t evento = encolarEntrada("00000" + std::to_string(segundo), segundo);
        // The run started from inside the screen is recognised by the finished count going past
        // this value.
        const int antes = finalizadas->count();
        QString visto;
        bool enviadoDurante = false;
        int filasAntes = -1, filasDespues = -1;  // the pending list, before and after the run
        // The row count of the events grid's proxy when the screen is an events list, otherwise
        // -1.
        auto filasPendientes = [](QWidget* pantalla) {
            auto* lista = qobject_cast<screens::PantallaEventos*>(pantalla);
            return lista ? lista->grilla()->proxy()->rowCount() : -1;
        };
        // Once the screen is up, a tick comes in; the screen stays open
        // until the run it started has ended.
        QTimer manos;
        manos.setInterval(10);
        // This tick runs inside the screen's modal loop. It fires the timer slot, waits there for
        // the run to end and checks that the event left the queue. It refreshes the list when the
        // screen is one, then closes the screen.
        QObject::connect(&manos, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            manos.stop();
            visto = modal->windowTitle();
            filasAntes = filasPendientes(modal);
            ventana->Timer1Timer();
            esperarHasta([&] { return finalizadas->count() > antes; });
            enviadoDurante = !pendiente(cia("001"), evento);
            if (auto* lista = qobject_cast<screens::PantallaEventos*>(modal)) {
                lista->navegador()->accion(screens::Navegador::Refrescar)->trigger();
                filasDespues = filasPendientes(modal);
            }
            modal->close();
        });
        manos.start();
        // The click returns only after the modal screen has been closed by the tick above.
        QTest::mouseClick(control<QPushButton>(caso.boton), Qt::LeftButton);
        manos.stop();
        EXPECT_EQ(visto, QString::fromUtf8(caso.titulo));
        EXPECT_TRUE(enviadoDurante) << "a tick while a screen is open starts a run";
        if (std::string(caso.boton) == "PngSpeedButton3") {
            // The pending screen shows this case's event before the run and an empty list after
            // the refresh.
            EXPECT_EQ(filasAntes, 1);
            EXPECT_EQ(filasDespues, 0) << "the operator sees the queue drain";
        }
        // Closing a screen reactivates the window, and the login must not repeat.
        EXPECT_EQ(accesos, 1) << "closing a screen does not repeat the login";
    }
    EXPECT_TRUE(Presentado::instancia().errores.isEmpty()) << Presentado::instancia().errores.join("\n").toStdString();
}

TEST_F(Escritorio, PantallasSinCompaniaElegidaNoAbren) {
    crearVentana({});
    mostrar();
    ASSERT_EQ(accesos, 1);
    QStringList abiertas;
    // Polls every 10 ms and closes any modal that opens, recording its title.
    QTimer vigia;  // a screen that opened anyway is closed, so the test fails instead of hanging
    vigia.setInterval(10);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (QWidget* m = QApplication::activeModalWidget()) {
            abiertas << m->windowTitle();
            m->close();
        }
    });
    vigia.start();
    for (const char* b : {"PngSpeedButton1", "PngSpeedButton2", "PngSpeedButton3", "PngSpeedButton4", "PngSpeedButton5"}) {
        SCOPED_TRACE(b);
        Presentado::instancia().limpiar();
        QTest::mouseClick(control<QPushButton>(b), Qt::LeftButton);
        // Each button shows the missing-company message and opens nothing.
        EXPECT_EQ(Presentado::instancia().mensajes, QStringList{QString::fromUtf8("Debe indicar la compañía de origen.")});
        EXPECT_TRUE(Presentado::instancia().errores.isEmpty())
            << Presentado::instancia().errores.join("\n").toStdString();
    }
    EXPECT_TRUE(abiertas.isEmpty()) << abiertas.join(", ").toStdString();
}

TEST_F(Escritorio, BitacoraEnDiscoLlenoSeMuestraSinDetenerLaCorrida) {
    // Writes to /dev/full fail with "no space left on device", so every write to the run log
    // fails.
    std::filesystem::create_symlink("/dev/full", directorio() + "/ENVIO.TXT");
    crearVentana({});
    mostrar();
    elegirCompania("001");
    const int64_t evento = encolarEntrada("000001", 1);
    ventana->SpeedButton1Click();
    ASSERT_TRUE(esperarFin());
    // The event is still sent; the log failure shows only in the last-error label, with no error
    // box.
    EXPECT_FALSE(pendiente(cia("001"), evento));
    EXPECT_TRUE(Presentado::instancia().errores.isEmpty()) << "sin caja: la corrida no falló";
    const QString etiqueta = control<QLabel>("Label8")->text();
    EXPECT_TRUE(etiqueta.startsWith("Ult. error:")) << etiqueta.toStdString();
    EXPECT_TRUE(etiqueta.contains(QString::fromUtf8("No se pudo escribir la bitácora: ")) && etiqueta.contains("ENVIO.TXT"))
        << etiqueta.toStdString();
}

TEST_F(Escritorio, ConUnaCajaDeErrorAbiertaLasCorridasSiguenSinApilarCajas) {
    crearVentana({});
    mostrar();
    elegirCompania("001");
    // Invalid operations make every run end in an error, as in TemporizadorTrasCadaCorrida.
    control<QLineEdit>("NroOp")->setText("abc");  // every run ends in an error
    // Error boxes that turn the event loop while they are open, as a real
    // one does: while the first is open a tick comes in.
    int cajas = 0, corridasDurante = 0;
    QStringList errorEnVentana;
    // The first box starts a run from a tick and waits for it while still open, as a box turning
    // the event loop would. Later calls are only counted. corridasDurante counts runs started
    // beyond the first.
    screens::ManejoErrores::fijarPresentador([&](QWidget*, const QString& texto) {
        Presentado::instancia().errores << texto;
        if (++cajas > 1) return;
        const int antes = finalizadas->count();
        ventana->Timer1Timer();
        esperarHasta([&] { return finalizadas->count() > antes; });
        corridasDurante = iniciadas->count() - 1;
        errorEnVentana << control<QLabel>("Label8")->text();
    });
    const int64_t evento = encolarEntrada("000001", 1);
    ventana->SpeedButton1Click();
    ASSERT_TRUE(esperarFin(2));
    // The tick did start a run while the first box was open, and that run's error went to Label8
    // instead of a second box.
    EXPECT_EQ(corridasDurante, 1) << "the tick started a run while the box was open";
    EXPECT_EQ(cajas, 1) << "its error did not stack a second box";
    ASSERT_EQ(Presentado::instancia().errores.size(), 1);
    const QString mostrado = Presentado::instancia().errores[0];
    EXPECT_TRUE(mostrado.startsWith("Se presento el siguiente error: ")) << mostrado.toStdString();
    ASSERT_EQ(errorEnVentana.size(), 1);
    EXPECT_TRUE(errorEnVentana[0].startsWith("Ult. error:")) << errorEnVentana[0].toStdString();
    // Label8 ends with the same text as the box, after "Ult. error:" and a space.
    EXPECT_TRUE(errorEnVentana[0].endsWith(" " + mostrado)) << errorEnVentana[0].toStdString();
    const auto errores = pruebas::lineas(directorio() + "/ERRORES.TXT");
    // ERRORES.TXT has one line for each of the two failed runs.
    EXPECT_EQ(errores.size(), 2u) << "both errors are in the log";
    EXPECT_TRUE(pendiente(cia("001"), evento));

    // Once the box is closed, runs go on as before.
    control<QLineEdit>("NroOp")->setText("100");
    ventana->SpeedButton1Click();
    ASSERT_TRUE(esperarFin(3));
    EXPECT_FALSE(pendiente(cia("001"), evento));
    EXPECT_EQ(cajas, 1);
}

// --- What the operator sees of the queue and of a run ------------------------------

// After every run the window says how many events of the local queue failed
// and how many wait; "Mensajes error" is enabled while one failed.
TEST_F(Escritorio, FallidosYPendientesDeLaColaTrasCadaCorrida) {
    // The check constraint makes 002 refuse a detail line of quantity 0, so the document below
    // fails on the target.
    cia("002").ejecutar("ALTER TABLE ENTRADAS_DETALLE ADD CONSTRAINT CK_CANT CHECK (ENDE_CANT > 0)");
    const int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000001", {{"A", "0"}});
    const int64_t fallido =
        esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", "000001", "", "C", "", 1});
    // Addressed to 003, which has no server here, this event stays pending without failing.
    esquema::encolarEvento(cia("001"), {"003", 0, Valor::entero(0), "", "2", "", "C", "", 2});  // no server for 003
    crearVentana({});
    mostrar();
    elegirCompania("001");
    auto* cola = control<QLabel>("LCola");
    auto* mensajes = control<QPushButton>("PngSpeedButton1");
    // Read when the company is chosen: 0 failed and 2 pending, and "Mensajes error" disabled.
    EXPECT_EQ(cola->text(), app::textoCola(0, 2)) << "read when the company is chosen";
    EXPECT_FALSE(mensajes->isEnabled());

    // The first run of the day, with nothing ever sent: the refused event
    // is there to be seen.
    ventana->SpeedButton1Click();
    // After the run the refused event counts as failed and the other still waits, which enables
    // "Mensajes error".
    ASSERT_TRUE(esperarFin());
    ASSERT_TRUE(pendiente(cia("001"), fallido));
    EXPECT_EQ(cola->text(), "Cola local: 1 con error, 1 pendiente");
    EXPECT_TRUE(mensajes->isEnabled());

    // With the failed event gone, the next run reports 0 failed, and the button is disabled again.
    cia("001").ejecutar("delete from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(fallido));
    ventana->SpeedButton1Click();
    ASSERT_TRUE(esperarFin(2));
    EXPECT_EQ(cola->text(), "Cola local: 0 con error, 1 pendiente");
    EXPECT_FALSE(mensajes->isEnabled());
    EXPECT_TRUE(Presentado::instancia().errores.isEmpty()) << Presentado::instancia().errores.join("\n").toStdString();
}

// "Enviar" is disabled while a run works, so the focus moves on to
// "Cancelar": a Space there asks before closing, and the focus comes back
// when the run ends. An unattended agent waiting for its next run asks too.
TEST_F(Escritorio, CancelarPreguntaMientrasTrabajaYElFocoVuelve) {
    encolarEntrada("000001", 1);
    crearVentana({});
    mostrar();
    // The window must be active so keyboard focus and key clicks land on its buttons.
    ASSERT_TRUE(QTest::qWaitForWindowActive(ventana.get()));
    elegirCompania("001");
    auto* enviar = control<QPushButton>("SpeedButton1");
    enviar->setFocus();
    compuerta->armar();
    QTest::keyClick(enviar, Qt::Key_Space);
    ASSERT_TRUE(esperarHasta([&] { return compuerta->alcanzada(); }));
    // Enviar is disabled while the run is held, so the focus has moved on to Cancelar.
    ASSERT_EQ(QApplication::focusWidget(), control<QPushButton>("SpeedButton2"));
    // Answering no to the close question keeps the agent running after the question is asked.
    respuesta = false;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(preguntas, QStringList{app::preguntaCerrarAgente()});
    compuerta->abrir();
    ASSERT_TRUE(esperarFin());
    QCoreApplication::processEvents();
    EXPECT_EQ(terminado->count(), 0) << "No keeps the agent";
    // After the run, the focus returns to Enviar.
    EXPECT_EQ(QApplication::focusWidget(), enviar) << "the focus is back where it was";

    // Idle and interactive, "Cancelar" closes at once (as ever); unattended
    // it asks, and Yes closes.
    for (bool desatendida : {false, true}) {
        SCOPED_TRACE(desatendida ? "desatendida" : "interactiva");
        preguntas.clear();
        respuesta = true;
        crearVentana(desatendida ? desatendido() : QStringList{});
        mostrar();
        if (desatendida) {
            ASSERT_TRUE(esperarFin());
        }
        QTest::mouseClick(control<QPushButton>("SpeedButton2"), Qt::LeftButton);
        EXPECT_EQ(preguntas, desatendida ? QStringList{app::preguntaCerrarAgente()} : QStringList{});
        EXPECT_EQ(terminado->count(), 1);
    }
}

// While a run works the window names the event, the progress and, in the
// download, the partner being reached.
TEST_F(Escritorio, CorridaNombraElServidorYMuestraElAvance) {
    // An event in 002's queue addressed to 001 gives the run a download phase from server 002.
    esquema::encolarEvento(cia("002"), {"001", 0, Valor::entero(0), "", "1", "", "C", "", 1});
    ASSERT_TRUE(corridaRetenida());
    // The panel legend names the partner server and its location while downloading.
    EXPECT_TRUE(esperarHasta([&] {
        return control<QLabel>("Panel3Leyenda")->text() ==
               QString::fromStdString("Descargando información del servidor 002 (" + ubicacion() + ") ...");
    })) << control<QLabel>("Panel3Leyenda")->text().toStdString();
    // Held as it writes the event's log line, before the event counts as done.
    EXPECT_TRUE(esperarHasta([&] { return control<QProgressBar>("ProgressBar1")->text() == "0 de 1"; }))
        << control<QProgressBar>("ProgressBar1")->text().toStdString();
    // The progress is set as the phase begins, the event's line as its event
    // starts: both arrive, not necessarily in one pass of the event loop.
    EXPECT_TRUE(esperarHasta([&] { return control<QLabel>("LEvento")->isVisible(); }));
    EXPECT_EQ(control<QLabel>("LEvento")->text(), "Evento en curso:");
    compuerta->abrir();
    ASSERT_TRUE(esperarFin());
    EXPECT_FALSE(control<QLabel>("LEvento")->isVisible());
}

// A message of a thousand characters in the last-error line keeps the
// window as it was: one line, cut with an ellipsis, whole in its tooltip.
TEST_F(Escritorio, ErrorLargoNoDeshaceLaVentana) {
    // A path that does not exist, made of eight segments of 120 repeated letters ('a' to 'h').
    // That comes to 968 characters under "no-existe", so the run's error naming it exceeds 1000
    // characters.
    dirAgente = carpeta.ruta() + "/no-existe";
    for (int i = 0; i < 8; ++i) dirAgente += "/" + std::string(120, 'a' + i);
    crearVentana({});
    mostrar();
    elegirCompania("001");
    // Geometries are recorded only after the layout settles on the chosen company's texts.
    QTest::qWait(50);  // the layout settles on the company's texts
    const QSize tamanio = ventana->size();
    std::map<std::string, QRect> antes;
    for (const char* nombre : {"LCiaOri", "CboAgencia", "EUltenvio", "Pref", "NroOp", "Minut", "ckreciente", "CkError"})
        antes[nombre] = control<QWidget>(nombre)->geometry();
    encolarEntrada("000001", 1);
    ventana->SpeedButton1Click();
    ASSERT_TRUE(esperarFin());
    QCoreApplication::processEvents();

    auto* etiqueta = control<QLabel>("Label8");
    // The full error text is kept in the label and in its tooltip. The height limit of under two
    // text lines plus 4 px checks that it is shown on one line.
    ASSERT_GT(etiqueta->text().size(), 1000) << etiqueta->text().toStdString();
    EXPECT_TRUE(etiqueta->text().contains(QString::fromStdString(dirAgente)));
    EXPECT_EQ(etiqueta->toolTip(), etiqueta->text());
    EXPECT_LT(etiqueta->height(), 2 * etiqueta->fontMetrics().height() + 4) << "one line";
    // Neither the window size nor any recorded control moved because of the long text.
    EXPECT_EQ(ventana->size(), tamanio);
    for (const auto& [nombre, rect] : antes) EXPECT_EQ(control<QWidget>(nombre.c_str())->geometry(), rect) << nombre;
    const auto* recortada = qobject_cast<app::EtiquetaRecortada*>(etiqueta);
    ASSERT_TRUE(recortada);
    // The visible text is cut and ends with an ellipsis.
    EXPECT_TRUE(recortada->textoVisible().endsWith(QString::fromUtf8("…")));
}

TEST_F(Escritorio, VersionYUbicacionCompletaALaVista) {
    crearVentana({});
    mostrar();
    EXPECT_EQ(control<QLabel>("Label5")->text(), "Rev:2016/11/22");
    // The version string comes from the REPLICADOR_VERSION macro, joined to the literal at compile
    // time.
    EXPECT_EQ(control<QLabel>("LVersion")->text(), QString::fromUtf8("versión " REPLICADOR_VERSION));
    auto* servidor = control<QComboBox>("SerOri1");
    EXPECT_EQ(servidor->currentText(), QString::fromStdString(ubicacion()));
    // The location combo is at least as wide as its size hint, and the hint is wider than the
    // text, so the full location is visible. The tooltip repeats it.
    EXPECT_GE(servidor->width(), servidor->sizeHint().width()) << "the whole location shows";
    EXPECT_GT(servidor->sizeHint().width(), servidor->fontMetrics().horizontalAdvance(servidor->currentText()));
    EXPECT_EQ(servidor->toolTip(), servidor->currentText());
}

}  // namespace
