// "Control de acceso" against a real general database: the server list, the
// keys, the login values and what a failed login leaves.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <memory>

#include "apoyo/bases_prueba.h"
#include "apoyo_escritorio.h"
#include "app/dialogo_acceso.h"
#include "engine/cifrado.h"
#include "engine/registro.h"
#include "screens/manejo_errores.h"

namespace {

using pruebas::esperarHasta;
using pruebas::Presentado;

// Each test gets a temporary folder with a general database holding company 001, a registry file
// pointing at the `agente` folder, a two-entry server list there, and a cleared message recorder.
// The dialog reads SERVIDORES.cfg and writes ERRORES.TXT in that folder.
class Acceso : public ::testing::Test {
protected:
    void SetUp() override {
        pruebas::exigirServidorSiHaceFalta();
        // When the test is skipped for lack of a required server, nothing is created.
        if (IsSkipped()) return;
        ubicacion = carpeta.ubicacion();
        agente = carpeta.ruta() + "/agente";
        std::filesystem::create_directories(carpeta.ruta() + "/datos");
        std::filesystem::create_directories(agente);
        // The data folder is opened to everyone so that a server process, not only the test's
        // user, can create the database files in it.
        std::filesystem::permissions(carpeta.ruta() + "/datos", std::filesystem::perms::all);
        pruebas::crearGeneral(ubicacion, {{"001", "Uno"}});
        pruebas::fijarRegistro(carpeta.ruta() + "/registro.ini", agente);
        // The two entries are separated by CRLF and the second has no line end, so the dialog's
        // reader must handle both.
        escribirServidores(ubicacion + "\r\nsrvB:D:\\ERP");
        // The recorder is cleared before it is installed, so messages from an earlier test never
        // count in this one.
        Presentado::instancia().limpiar();
        Presentado::instancia().instalar();
    }

    // The dialog is built on `*sesion`, so it is destroyed first and never outlives the session it
    // refers to.
    void TearDown() override {
        dialogo.reset();
        sesion.reset();
    }

    // Binary mode writes the bytes exactly as given, including the `\r\n` separators.
    void escribirServidores(const std::string& contenido) {
        std::ofstream(agente + "/SERVIDORES.cfg", std::ios::binary) << contenido;
    }

    // A fresh dialog reading the server list through the registry, shown and
    // active, with the user and password typed in.
    void abrir(const std::string& usuario = pruebas::usuarioPruebas(),
               const std::string& clave = pruebas::clavePruebas()) {
        // The old dialog goes before its session is replaced, for the same reason as in TearDown.
        dialogo.reset();
        sesion = std::make_unique<engine::Sesion>();
        dialogo = std::make_unique<app::DialogoAcceso>(*sesion, [] { return engine::diraplicacion(nullptr); });
        dialogo->show();
        dialogo->activateWindow();
        // The focus checks in the tests only hold once the window is active. An ASSERT here only
        // leaves `abrir`, not the calling test.
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialogo.get()));
        campo("Tusua")->setText(QString::fromStdString(usuario));
        campo("TClave")->setText(QString::fromStdString(clave));
    }

    QLineEdit* campo(const char* nombre) {
        // The server field is an editable combo box, so its text lives in the combo's line edit,
        // not in a child found by name.
        if (std::string(nombre) == "Servidor") return servidor()->lineEdit();
        auto* e = dialogo->findChild<QLineEdit*>(nombre);
        // EXPECT rather than ASSERT, so a missing field is reported with its object name.
        EXPECT_NE(e, nullptr) << nombre;
        return e;
    }
    QComboBox* servidor() { return dialogo->findChild<QComboBox*>("Servidor"); }
    QLabel* aviso() { return dialogo->findChild<QLabel*>("Panel2"); }

    // An accepted dialog alone is not a login; the general database must also have been opened.
    bool entro() const { return dialogo->result() == QDialog::Accepted && sesion->DbGeneral.abierta(); }
    // ERRORES.TXT keeps growing across attempts, so tests compare line counts before and after
    // each one.
    std::vector<std::string> erroresTxt() { return pruebas::lineas(agente + "/ERRORES.TXT"); }

    pruebas::CarpetaTemporal carpeta;
    std::string ubicacion, agente;
    std::unique_ptr<engine::Sesion> sesion;
    std::unique_ptr<app::DialogoAcceso> dialogo;
};

TEST_F(Acceso, ListaDeServidoresFocoYTextos) {
    abrir();
    EXPECT_EQ(dialogo->windowTitle(), "Control de acceso");
    // With the list written in SetUp, a count of 1 here would mean the last line was dropped.
    ASSERT_EQ(servidor()->count(), 2) << "the last line has no line end and still counts";
    EXPECT_EQ(servidor()->itemText(0).toStdString(), ubicacion);
    EXPECT_EQ(servidor()->itemText(1), "srvB:D:\\ERP");
    EXPECT_EQ(servidor()->currentIndex(), 0);
    EXPECT_TRUE(servidor()->isEditable());
    // The user field gets the initial focus, not the server combo that comes first.
    EXPECT_EQ(QApplication::focusWidget(), campo("Tusua"));
    EXPECT_EQ(campo("TClave")->echoMode(), QLineEdit::Password);
    // The notice label is hidden at first but already holds its connecting text.
    EXPECT_FALSE(aviso()->isVisible());
    EXPECT_EQ(aviso()->text(), "Conectando con el servidor");
    struct Texto {
        const char* nombre;
        const char* texto;
    };
    for (const Texto& t :
         {Texto{"Label1", "Servidor : "}, Texto{"Label3", "Usuario : "}, Texto{"Label4", "Clave : "}}) {
        auto* l = dialogo->findChild<QLabel*>(t.nombre);
        ASSERT_NE(l, nullptr) << t.nombre;
        EXPECT_EQ(l->text(), t.texto);
    }
    // The `&` marks the mnemonic letter; the keys F2 and ESC are part of the visible text.
    for (const Texto& t : {Texto{"SpeedButton1", "F2: &Entrar"}, Texto{"SpeedButton2", "ESC: &Salir"}}) {
        auto* b = dialogo->findChild<QAbstractButton*>(t.nombre);
        ASSERT_NE(b, nullptr) << t.nombre;
        EXPECT_EQ(b->text(), t.texto);
    }

    // Without the file the list is empty and the server is typed.
    std::filesystem::remove(agente + "/SERVIDORES.cfg");
    // A new dialog is needed because the list is read when the dialog is built.
    abrir();
    EXPECT_EQ(servidor()->count(), 0);
}

TEST_F(Acceso, TeclasDelDialogo) {
    enum Efecto { Entra, Sale, Nada };
    struct Caso {
        const char* nombre;
        const char* campo;
        Qt::Key tecla;
        Qt::KeyboardModifiers modificadores;
        Efecto efecto;
    };
    // Only an unmodified F2 logs in, from any of the three fields, and only an unmodified Esc
    // rejects. Any modifier leaves the dialog open and untouched.
    const Caso casos[] = {
        {"F2 en el servidor", "Servidor", Qt::Key_F2, Qt::NoModifier, Entra},
        {"F2 en el usuario", "Tusua", Qt::Key_F2, Qt::NoModifier, Entra},
        {"F2 en la clave", "TClave", Qt::Key_F2, Qt::NoModifier, Entra},
        {"Esc", "Tusua", Qt::Key_Escape, Qt::NoModifier, Sale},
        {"Shift+F2", "Tusua", Qt::Key_F2, Qt::ShiftModifier, Nada},
        {"Ctrl+F2", "TClave", Qt::Key_F2, Qt::ControlModifier, Nada},
        {"Alt+F2", "Servidor", Qt::Key_F2, Qt::AltModifier, Nada},
        {"Ctrl+Esc", "Tusua", Qt::Key_Escape, Qt::ControlModifier, Nada},
        {"Shift+Esc", "TClave", Qt::Key_Escape, Qt::ShiftModifier, Nada},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Each case gets a new session and dialog, so a login or rejection from the previous case
        // does not carry over.
        abrir();
        campo(caso.campo)->setFocus();
        QTest::keyClick(campo(caso.campo), caso.tecla, caso.modificadores);
        // Pending events are processed so that closing or accepting has finished before the
        // checks.
        QCoreApplication::processEvents();
        EXPECT_EQ(entro(), caso.efecto == Entra);
        EXPECT_EQ(dialogo->isVisible(), caso.efecto == Nada);
        if (caso.efecto == Sale) {
            EXPECT_EQ(dialogo->result(), QDialog::Rejected);
        }
        // The session's login data is filled in only on a successful login.
        EXPECT_EQ(sesion->ingreso().usuario.empty(), caso.efecto != Entra);
        EXPECT_TRUE(Presentado::instancia().errores.isEmpty());
    }
}

// Return and keypad Enter both move focus in a cycle: server, then user, then password, then back
// to server.
TEST_F(Acceso, EnterPasaAlCampoSiguienteSinEntrar) {
    struct Caso {
        const char* desde;
        const char* hasta;
    };
    const Caso casos[] = {{"Servidor", "Tusua"}, {"Tusua", "TClave"}, {"TClave", "Servidor"}};
    for (const Caso& caso : casos) {
        for (Qt::Key tecla : {Qt::Key_Return, Qt::Key_Enter}) {
            SCOPED_TRACE(std::string(caso.desde) + (tecla == Qt::Key_Return ? " Return" : " Enter"));
            abrir();
            campo(caso.desde)->setFocus();
            QTest::keyClick(campo(caso.desde), tecla);
            QWidget* foco = QApplication::focusWidget();
            ASSERT_NE(foco, nullptr);
            // The server combo keeps the focus for its line edit.
            QWidget* esperado =
                std::string(caso.hasta) == "Servidor" ? static_cast<QWidget*>(servidor()) : campo(caso.hasta);
            // Focus on the combo may rest on its inner line edit through a focus proxy, so either
            // side of the proxy link is accepted.
            EXPECT_TRUE(foco == esperado || foco->focusProxy() == esperado || esperado->focusProxy() == foco)
                << foco->objectName().toStdString();
            EXPECT_TRUE(dialogo->isVisible());
            EXPECT_FALSE(sesion->DbGeneral.abierta()) << "Enter never logs in";
            // An editable combo box can add the typed text as a new item on Return; here the list
            // must stay at its two entries.
            EXPECT_EQ(servidor()->count(), 2) << "Enter adds nothing to the list";
        }
    }
}

TEST_F(Acceso, UsuarioEnMinusculasYClaveCifrada) {
    std::string minusculas = pruebas::usuarioPruebas();
    // The cast to unsigned char keeps `tolower` defined for bytes above 127.
    for (char& c : minusculas) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    abrir(minusculas);
    QTest::keyClick(campo("TClave"), Qt::Key_F2);
    ASSERT_TRUE(entro());
    EXPECT_EQ(sesion->DbGeneral.usuario(), minusculas) << "the general database gets the name as typed";
    // Example: typed `sysdba` opens the database as `sysdba`, while the session stores `SYSDBA`.
    EXPECT_EQ(sesion->ingreso().usuario, engine::mayusculas(minusculas));
    EXPECT_EQ(sesion->ingreso().servidor, ubicacion);
    // The session keeps only the `engine::cifrar` form of the password, never the plain text.
    EXPECT_EQ(sesion->ingreso().claveCifrada, engine::cifrar(pruebas::clavePruebas()));
    EXPECT_NE(sesion->ingreso().claveCifrada, pruebas::clavePruebas());
    EXPECT_FALSE(aviso()->isVisible());
    EXPECT_TRUE(campo("TClave")->text().isEmpty()) << "the typed password does not outlive the login";
}

TEST_F(Acceso, IngresoFallidoMuestraElMensajeYElDialogoSigue) {
    struct Caso {
        const char* nombre;
        std::string servidor, usuario, clave;
        QString mensaje;
        bool soloServidor;  // the embedded engine does not check passwords
    };
    // Each case gives the exact single message expected. The path case builds the full general.fdb
    // path the dialog tried to open.
    const Caso casos[] = {
        {"clave incorrecta", ubicacion, pruebas::usuarioPruebas(), "otra-clave",
         QString::fromUtf8("El nombre de Usuario o la clave son incorrectas."), true},
        {"equipo desconocido", "srv9:/erp", pruebas::usuarioPruebas(), pruebas::clavePruebas(),
         QString::fromUtf8("No se encontró el equipo servidor con nombre srv9"), false},
        {"ruta inexistente", ubicacion + "/otra", pruebas::usuarioPruebas(), pruebas::clavePruebas(),
         QString::fromUtf8("No se encontró el archivo o la ruta ") +
             QString::fromStdString(carpeta.ruta() + "/otra/datos/general.fdb"),
         false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // The wrong-password case needs a server, as the field comment says.
        if (caso.soloServidor && !pruebas::modoServidor()) continue;
        Presentado::instancia().limpiar();
        const size_t antes = erroresTxt().size();
        abrir(caso.usuario, caso.clave);
        // The server is set after `abrir`, which leaves the first list entry selected.
        campo("Servidor")->setText(QString::fromStdString(caso.servidor));
        QTest::keyClick(campo("Tusua"), Qt::Key_F2);

        EXPECT_EQ(Presentado::instancia().errores, QStringList{caso.mensaje});
        const auto errores = erroresTxt();
        ASSERT_EQ(errores.size(), antes + 1);
        // Each ERRORES.TXT line splits into four fields: the third holds the user, which is empty
        // before any login, and the fourth must carry text.
        const auto campos = pruebas::camposDeError(errores.back());
        ASSERT_EQ(campos.size(), 4u);
        EXPECT_EQ(campos[2], "") << "no login user yet";
        EXPECT_FALSE(campos[3].empty());
        EXPECT_TRUE(dialogo->isVisible());
        EXPECT_NE(dialogo->result(), QDialog::Accepted);
        // After a failure the notice stays shown, with its text changed to the `origen` variant.
        EXPECT_TRUE(aviso()->isVisible());
        EXPECT_EQ(aviso()->text(), "Conectando con el servidor origen");
        EXPECT_EQ(QApplication::focusWidget(), campo("TClave")) << "the password, to type it again";
        // The whole password is selected, so typing replaces it.
        EXPECT_EQ(campo("TClave")->selectedText().toStdString(), caso.clave);
        EXPECT_TRUE(sesion->ingreso().usuario.empty() && sesion->ingreso().servidor.empty());

        // The operator corrects the fields and tries again.
        campo("Servidor")->setText(QString::fromStdString(ubicacion));
        campo("Tusua")->setText(QString::fromStdString(pruebas::usuarioPruebas()));
        campo("TClave")->setText(QString::fromStdString(pruebas::clavePruebas()));
        QTest::keyClick(campo("TClave"), Qt::Key_F2);
        EXPECT_TRUE(entro());
        EXPECT_EQ(sesion->ingreso().servidor, ubicacion);
    }
}

}  // namespace
