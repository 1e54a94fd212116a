// The four screens over a real company database.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QScrollBar>
#include <QLayout>
#include <QMessageBox>
#include <QScreen>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "apoyo/bases_prueba.h"
#include "apoyo/replicacion_prueba.h"
#include "db/conjunto_filas.h"
#include "engine/codificacion.h"
#include "engine/formato.h"
#include "schema/demo.h"
#include "schema/esquema.h"
#include "screens/dialogos.h"
#include "screens/manejo_errores.h"
#include "screens/pantalla_conciliacion.h"
#include "screens/pantallas.h"
#include "screens/pantallas_internas.h"

using namespace screens;
using db::Valor;

// Readable failures.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// Fixture for the event lists and the settings screens: each test gets a fresh company database in
// its own temporary folder, with company 002 configured. The setup swaps the application's error
// presenter and its confirmation question for lambdas that record into mostrados and preguntas. A
// test can therefore read what would have been shown or asked, and every question is answered with
// whatever respuesta holds at that moment. TearDown undoes those global hooks because they capture
// this fixture.
class Pantallas : public ::testing::Test {
protected:
    // The order matters: the skip check comes first, then the database, then the hooks, so a
    // skipped test neither builds a database nor installs hooks that point at it.
    void SetUp() override {
        pruebas::exigirServidorSiHaceFalta();
        // When no server is available the test is marked skipped; returning here leaves the
        // connection unopened and the hooks untouched.
        if (IsSkipped()) return;
        local.fijarBase(carpeta.nombreBase("valdrex.fdb"));
        local.fijarUsuario(pruebas::usuarioPruebas());
        local.fijarClave(pruebas::clavePruebas());
        esquema::crearBaseCompania(local, 100000);
        // Registers company 002 as the only REPLICA_COMPANIA row; several tests count that table
        // and expect 1 when nothing of theirs was saved.
        esquema::configurarCompania(local, "srv", {"002"}, "SYSDBA", "x");
        // The error handler writes its log into the temporary folder, where the test with a broken
        // connection reads ERRORES.TXT.
        ManejoErrores::fijarDirectorio([this] { return carpeta.ruta(); });
        // Messages are collected in mostrados instead of being shown in a box.
        ManejoErrores::fijarPresentador([this](QWidget*, const QString& m) { mostrados.push_back(m); });
        // respuesta is read on each call, not captured at setup, so a test can answer No to one
        // question and Yes to the next by changing it in between.
        Dialogos::confirmar = [this](QWidget*, const QString& p) {
            preguntas.push_back(p);
            return respuesta;
        };
    }
    void TearDown() override {
        // Some tests switch the global text encoding; resetting it here keeps that setting from
        // reaching the next test.
        engine::fijarCodificacion(engine::Codificacion::Automatica);
        // Brings back the real dialogs in place of confirmar and of any guardarComo or avisar that
        // a test replaced with a lambda capturing its own locals.
        Dialogos::restablecer();
        // Both point into this fixture, which is gone before the next test.
        ManejoErrores::fijarPresentador(nullptr);
        ManejoErrores::fijarDirectorio(nullptr);
        local.cerrar();
    }

    // Queues one event for company 002 of the given type. Every event gets prefix FV and number
    // 000001, so only the code, the type and the id tell events apart. A non-null error fills
    // RPEV_ERROR, which puts the event in the error list instead of the pending one, and replicado
    // stamps RPEV_FECREP, which keeps it out of both. Returns the new RPEV_ID.
    int64_t evento(int tipo, const std::string& codigo, const char* error, bool replicado, int segundo) {
        int64_t id = esquema::encolarEvento(local, {"002", tipo, Valor::entero(1), "FV", "000001", codigo, "C", "", segundo});
        // The error text is bound as a parameter, so any bytes a test passes reach the column as
        // given.
        if (error) local.ejecutar("update REPLICA_EVENTOS set RPEV_ERROR = ? where RPEV_ID = ?", {Valor::texto(error), Valor::entero(id)});
        if (replicado) local.ejecutar("update REPLICA_EVENTOS set RPEV_FECREP = CURRENT_DATE where RPEV_ID = " + std::to_string(id));
        return id;
    }
    // Returns the ids in the order the grid shows them, after its sort and its filter, which is
    // the order the tests compare against.
    std::vector<int64_t> idsListados(PantallaEventos& p) {
        std::vector<int64_t> r;
        ModeloFilas* m = p.grilla()->modelo();
        for (int f = 0; f < p.grilla()->proxy()->rowCount(); ++f) {
            // Undoes the proxy's sort and filter to reach the model row.
            int fila = p.grilla()->proxy()->mapToSource(p.grilla()->proxy()->index(f, 0)).row();
            // The model row is turned into a row of the model's row set with filaDatos before
            // RPEV_ID is read from it.
            r.push_back(m->filas().valor(m->filaDatos(fila), "RPEV_ID").comoEntero());
        }
        return r;
    }
    // Shows a screen as the main window would and waits until it is active,
    // so no activation arrives later in the middle of a test.
    void abrir(QWidget& pantalla) {
        pantalla.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&pantalla));
    }
    // Closes the connection and points it at a file inside a folder that does not exist, so
    // whatever the screen runs next fails; the tests then expect the message about a file or path
    // not found.
    void romperConexion() {
        local.cerrar();
        local.fijarBase(carpeta.nombreBase("no-existe/valdrex.fdb"));
    }
    // Reads the first column of the first row as an integer, meant for count queries.
    int64_t cuenta(const std::string& sql) { return local.consultar(sql).valor(0, 0).comoEntero(); }
    // The size a list opens at: its nominal size, wider when its columns at
    // the grid's font need it, never more than the screen's available area.
    static QSize tamanioAlAbrir(PantallaEventos& p, QSize nominal) {
        const QRect disponible = p.screen()->availableGeometry();
        const QMargins m = p.layout()->contentsMargins();
        const int necesario = p.grilla()->anchoColumnas() + m.left() + m.right();
        // The frame adds the title bar and borders to the client size; subtracting it from the
        // available area keeps the whole window, frame included, on the screen.
        const QSize marco = p.frameGeometry().size() - p.size();
        // Worked example: with a nominal width of 1052, columns plus margins needing 1200, an
        // available width of 1920 and a frame 16 pixels wider than the client area, the width is
        // min(max(1052, 1200), 1904) = 1200; the height stays nominal unless the screen is
        // shorter.
        return {std::min(std::max(nominal.width(), necesario), disponible.width() - marco.width()),
                std::min(nominal.height(), disponible.height() - marco.height())};
    }
    // Renders each row as its values, each followed by "|", with nulls written by comoTextoONulo,
    // so a whole table compares as one vector of strings such as "002|N|srv|".
    std::vector<std::string> tabla(const std::string& sql) {
        db::ConjuntoFilas r = local.consultar(sql);
        std::vector<std::string> filas;
        for (size_t i = 0; i < r.numFilas(); ++i) {
            std::string f;
            for (size_t c = 0; c < r.numColumnas(); ++c) f += r.valor(i, c).comoTextoONulo() + "|";
            filas.push_back(f);
        }
        return filas;
    }

    // Declared before local, so the connection is destroyed before the folder that holds its
    // database file.
    pruebas::CarpetaTemporal carpeta;
    db::Conexion local;
    // What the error presenter showed and which questions were asked, in the order they happened.
    std::vector<QString> mostrados, preguntas;
    // Starts false: every question is answered No unless a test says otherwise.
    bool respuesta = false;
};

// The two lists split the same queue: errors show unreplicated events with an error, pending shows
// unreplicated events without one, and neither shows type 236 or replicated events.
TEST_F(Pantallas, ListasDeErroresYPendientesSeleccionanLoQueCorresponde) {
    int64_t conError = evento(11, "", "violation of PRIMARY", false, 1);
    evento(236, "", "otro", false, 2);               // type 236: never listed
    evento(11, "", "viejo", true, 3);                // replicated: never listed
    // Queued before pendiente1, so its id is lower even though its last field is higher; the
    // expected order below therefore follows the id, not that field.
    int64_t pendiente2 = evento(12, "", nullptr, false, 5);
    int64_t pendiente1 = evento(11, "A1", nullptr, false, 4);
    evento(236, "", nullptr, false, 6);

    // The error form has the ten event columns plus the message, hence 11 columns against 10 for
    // the pending list.
    PantallaEventos errores(local, formaMensajesError());
    errores.show();
    EXPECT_EQ(errores.windowTitle(), "Mensajes de error o advertencia del envio");
    EXPECT_EQ(errores.size(), tamanioAlAbrir(errores, {1052, 374}));
    EXPECT_EQ(idsListados(errores), (std::vector<int64_t>{conError}));
    EXPECT_EQ(errores.grilla()->modelo()->columnCount(), 11);
    EXPECT_EQ(errores.grilla()->modelo()->headerData(10, Qt::Horizontal, Qt::DisplayRole).toString(), "Mensaje de error");
    // Column 0 shows the name of type 11 from TIPO_DOCUMENTO rather than the number.
    EXPECT_EQ(errores.grilla()->proxy()->index(0, 0).data().toString(), "ENTRADA") << "nombre del tipo";

    PantallaEventos pendientes(local, formaPendientes());
    pendientes.show();
    EXPECT_EQ(pendientes.size(), tamanioAlAbrir(pendientes, {740, 374}));
    EXPECT_EQ(idsListados(pendientes), (std::vector<int64_t>{pendiente2, pendiente1})) << "por RPEV_ID";
    EXPECT_EQ(pendientes.grilla()->modelo()->columnCount(), 10);
    // The pending list's navigator has no Borrar action; deleting there goes through the screen's
    // button.
    EXPECT_EQ(pendientes.navegador()->accion(Navegador::Borrar), nullptr);
    pendientes.grilla()->ordenarPor(3, false);  // by code: only the view changes
    // The first sort is ascending: the empty code comes before "A1", which happens to match the id
    // order.
    EXPECT_EQ(idsListados(pendientes), (std::vector<int64_t>{pendiente2, pendiente1}));
    // Sorting the same column again reverses it, so "A1" now comes first.
    pendientes.grilla()->ordenarPor(3, false);
    EXPECT_EQ(idsListados(pendientes), (std::vector<int64_t>{pendiente1, pendiente2}));
}

TEST_F(Pantallas, BorrarPreguntaNombrandoElEventoYSoloBorraConSi) {
    PantallaEventos vacia(local, formaPendientes());
    vacia.show();
    EXPECT_FALSE(vacia.findChild<QPushButton*>("btnBorrar")->isEnabled()) << "lista vacía: nada que borrar";
    // Calling borrar directly on the empty list asks nothing, so no question is recorded.
    vacia.borrar();
    EXPECT_TRUE(preguntas.empty());

    struct Caso {
        esquema::EventoNuevo evento;
        const char* pregunta;
    };
    // Each question names the type by its name followed by prefix and number run together, or by
    // the code when the event has no number; type 300 has no name, so its number is shown instead.
    const Caso casos[] = {
        {{"002", 11, Valor::entero(1), "FV", "000001", "", "C", "", 1},
         "Esta seguro de borrar el evento para el documento ENTRADA FV000001?"},
        {{"002", 12, Valor::entero(2), "", "000002", "", "C", "", 2},
         "Esta seguro de borrar el evento para el documento SALIDA 000002?"},
        {{"002", 101, Valor::nulo(), "", "", "ART-7", "C", "", 3},
         "Esta seguro de borrar el evento para el documento ARTICULO ART-7?"},
        {{"002", 300, Valor::nulo(), "", "", "X1", "C", "", 4},
         "Esta seguro de borrar el evento para el documento 300 X1?"},  // a type without a name
    };
    std::vector<int64_t> ids;
    for (const Caso& c : casos) ids.push_back(esquema::encolarEvento(local, c.evento));
    PantallaEventos p(local, formaPendientes());
    p.show();
    // Rows appear in queue order, so grid row i holds casos[i]; each question is answered No.
    for (size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].pregunta);
        p.grilla()->irAFila(static_cast<int>(i));
        respuesta = false;
        p.borrar();
        EXPECT_EQ(preguntas.back(), QString::fromUtf8(casos[i].pregunta));
    }
    EXPECT_EQ(cuenta("select count(*) from REPLICA_EVENTOS"), 4) << "No no borra";

    // Row 2 is the ARTICULO event; this time the answer is Yes.
    p.grilla()->irAFila(2);
    respuesta = true;
    p.borrar();
    EXPECT_EQ(cuenta("select count(*) from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(ids[2])), 0);
    EXPECT_EQ(idsListados(p), (std::vector<int64_t>{ids[0], ids[1], ids[3]})) << "se lee otra vez";
}

TEST_F(Pantallas, BorrarYLaMarcaSoloConLaFilaResaltada) {
    const int64_t uno = evento(11, "UNO", "e1", false, 1), dos = evento(11, "DOS", "e2", false, 2);
    evento(11, "TRES", "e3", false, 3);
    PantallaEventos p(local, formaMensajesError());
    abrir(p);
    Grilla* g = p.grilla();
    // Collects the proxy rows whose vertical header shows the ▶ marker of the current row.
    auto marcadas = [&] {
        std::vector<int> r;
        for (int f = 0; f < g->proxy()->rowCount(); ++f)
            if (g->proxy()->headerData(f, Qt::Vertical, Qt::DisplayRole).toString() == QString::fromUtf8("▶"))
                r.push_back(f);
        return r;
    };
    // Reads the code column of the view's current row.
    auto codigoActual = [&] { return g->proxy()->index(g->vista()->currentIndex().row(), 3).data().toString(); };
    ASSERT_TRUE(g->buscarSiguiente("UNO"));
    // Sorting moves UNO from row 0 to row 2; the current row follows the event, not the position.
    g->ordenarPor(3, false);  // DOS, TRES, UNO
    EXPECT_EQ(codigoActual(), "UNO");
    EXPECT_EQ(marcadas(), std::vector<int>{g->vista()->currentIndex().row()}) << "the marker follows the sort";

    // A filter hides the current row: no row is taken in its place.
    p.casillaFiltros()->setChecked(true);
    // The filter "d" on the code column keeps only DOS, so case is not matched, and hides UNO,
    // which was current.
    g->filtro(3)->setText("d");
    EXPECT_EQ(g->proxy()->rowCount(), 1);
    EXPECT_TRUE(marcadas().empty());
    QPushButton* borrar = p.findChild<QPushButton*>("btnBorrar");
    // With no current row, both the button and the navigator action are disabled.
    EXPECT_FALSE(borrar->isEnabled());
    EXPECT_FALSE(p.navegador()->accion(Navegador::Borrar)->isEnabled());
    respuesta = true;
    // Both deletes are also called directly, with Yes ready, to show that neither does anything
    // without a current row.
    p.borrar();
    p.navegador()->accion(Navegador::Borrar)->trigger();
    EXPECT_TRUE(preguntas.empty()) << "nothing is asked, nothing deleted";
    EXPECT_EQ(idsListados(p).size(), 1u);

    // The operator picks the row left: now both deletes act on it.
    g->vista()->setCurrentIndex(g->proxy()->index(0, 0));
    EXPECT_TRUE(borrar->isEnabled());
    EXPECT_TRUE(p.navegador()->accion(Navegador::Borrar)->isEnabled());
    p.borrar();
    ASSERT_EQ(preguntas.size(), 1u);
    // Every event queued by evento reads FV000001, so the question cannot tell them apart; the
    // counts below show that DOS, not UNO, was deleted.
    EXPECT_EQ(preguntas[0], "Esta seguro de borrar el evento para el documento ENTRADA FV000001?");
    EXPECT_EQ(cuenta("select count(*) from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(dos)), 0);
    EXPECT_EQ(cuenta("select count(*) from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(uno)), 1);
}

TEST_F(Pantallas, BorrarDelNavegadorEsElMismoBorrarDelBoton) {
    const int64_t id = evento(11, "", "error", false, 1);
    PantallaEventos p(local, formaMensajesError());
    p.show();
    // The tool tip identifies the action as the navigator's Borrar.
    EXPECT_EQ(p.navegador()->accion(Navegador::Borrar)->toolTip(), "Borrar");
    respuesta = false;
    // First No, then Yes, through the same action that the button uses.
    p.navegador()->accion(Navegador::Borrar)->trigger();
    ASSERT_EQ(preguntas.size(), 1u);
    EXPECT_EQ(preguntas[0], "Esta seguro de borrar el evento para el documento ENTRADA FV000001?");
    EXPECT_EQ(idsListados(p), (std::vector<int64_t>{id})) << "No keeps it";
    respuesta = true;
    p.navegador()->accion(Navegador::Borrar)->trigger();
    EXPECT_TRUE(idsListados(p).empty());
    EXPECT_EQ(cuenta("select count(*) from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(id)), 0)
        << "deleted in the database, not only in the view";
    // A second screen reads the queue anew, so an empty list there means the row left the
    // database.
    PantallaEventos otra(local, formaMensajesError());
    otra.show();
    EXPECT_TRUE(idsListados(otra).empty());
}

// Every list opens with all its columns in sight, at the application's font
// and at a larger one, within the screen; the error text takes what is left.
TEST_F(Pantallas, ListasAbrenConTodasSusColumnasALaVista) {
    evento(11, "UNO", "Operation violates CHECK constraint CK_CANT on view or table ENTRADAS_DETALLE", false, 1);
    evento(12, "DOS", nullptr, false, 2);
    // The application font is restored after both passes so that later tests start with it.
    const QFont original = QApplication::font();
    // 0 keeps the application's font; 12 sets a 12-point font on the whole application before the
    // screens are built.
    for (int puntos : {0, 12}) {
        SCOPED_TRACE(puntos ? "letra de 12 puntos" : "letra de la aplicación");
        if (puntos) {
            QFont grande = original;
            grande.setPointSize(puntos);
            QApplication::setFont(grande);
        }
        for (auto forma : {formaMensajesError, formaPendientes}) {
            PantallaEventos p(local, forma());
            SCOPED_TRACE(p.windowTitle().toStdString());
            abrir(p);
            const QRect disponible = p.screen()->availableGeometry();
            // The frame, not only the client area, must fit the available width, and the client
            // rectangle must lie inside the available area.
            EXPECT_LE(p.frameGeometry().width(), disponible.width());
            EXPECT_TRUE(disponible.contains(p.geometry())) << "on the screen";
            const QMargins m = p.layout()->contentsMargins();
            const int necesario = p.grilla()->anchoColumnas() + m.left() + m.right();
            if (necesario > disponible.width() - (p.frameGeometry().width() - p.width())) continue;  // what is left scrolls
            QHeaderView* h = p.grilla()->vista()->horizontalHeader();
            const int ancho = p.grilla()->vista()->viewport()->width();
            for (int c = 0; c < h->count(); ++c) {
                SCOPED_TRACE(h->model()->headerData(c, Qt::Horizontal).toString().toStdString());
                // In the error form the message is the last column.
                const bool mensaje = forma().columnaError && c == h->count() - 1;
                // The message column shows at least its nominal width of text.
                const int visible = mensaje ? p.grilla()->anchoColumnas() - p.grilla()->vista()->verticalHeader()->width()
                                            : h->sectionSize(c);
                // Worked example: a column at viewport position 900 with size 120 needs a viewport
                // at least 1020 wide; for the message column only min(visible, its size) is
                // counted, since it takes whatever width is left.
                EXPECT_LE(h->sectionViewportPosition(c) + std::min(visible, h->sectionSize(c)), ancho);
                if (mensaje) {
                    // The message column is given at least 200 pixels.
                    EXPECT_GE(h->sectionSize(c), 200);
                }
            }
        }
    }
    QApplication::setFont(original);
}

// A question before something is lost answers No to Enter: the real box,
// with its default button.
TEST_F(Pantallas, PreguntasDeBorrarYDescartarTienenNoPorDefecto) {
    // Puts the real dialogs back, so the questions below are actual QMessageBox windows.
    Dialogos::restablecer();
    const int64_t id = evento(11, "", "error", false, 1);
    QStringList vistas;
    // A modal box blocks in its own event loop, and this timer keeps firing inside that loop every
    // 10 ms, acting as the operator: it records the text, checks that No is the default button and
    // presses Return, which then means No.
    QTimer manos;
    manos.setInterval(10);
    QObject::connect(&manos, &QTimer::timeout, [&] {
        auto* caja = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Ticks with no modal box open do nothing.
        if (!caja) return;
        vistas << caja->text();
        EXPECT_EQ(caja->defaultButton(), caja->button(QMessageBox::No)) << caja->text().toStdString();
        QTest::keyClick(caja, Qt::Key_Return);
    });
    manos.start();

    PantallaEventos lista(local, formaMensajesError());
    abrir(lista);
    lista.borrar();
    // Return answered No, so the event is still there.
    EXPECT_EQ(cuenta("select count(*) from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(id)), 1);

    PantallaEdicion companias(local, formaCompanias());
    abrir(companias);
    companias.modelo()->setData(companias.modelo()->index(0, 1), "Otra", Qt::EditRole);
    // reject with a pending change asks the discard question; the No given by Return keeps the
    // screen open.
    companias.reject();
    EXPECT_TRUE(companias.isVisible()) << "the changes are kept";
    manos.stop();
    EXPECT_EQ(vistas, (QStringList{"Esta seguro de borrar el evento para el documento ENTRADA FV000001?",
                                   preguntaDescartarCambios()}));
}

TEST_F(Pantallas, GuardarSeleccionExportaSoloLoSeleccionado) {
    evento(11, "UNO", "e1", false, 1);
    evento(11, "DOS", "e2", false, 2);
    evento(11, "TRES", "e3", false, 3);
    PantallaEventos p(local, formaMensajesError());
    p.show();
    QString nombrePropuesto;
    const QString ruta = QString::fromStdString(carpeta.ruta() + "/errores");
    // The save dialog is replaced: it records the proposed name and returns the path without an
    // extension and filter 2, which the screen turns into a .csv file.
    Dialogos::guardarComo = [&](QWidget*, const QString& nombre) {
        nombrePropuesto = nombre;
        return std::pair<QString, int>{ruta, 2};
    };
    // The grid needs the focus, because the selection actions act only when it has it (see the
    // menu test).
    p.grilla()->vista()->setFocus();
    ASSERT_TRUE(p.grilla()->buscarSiguiente("DOS"));  // the list has no order of its own
    // Only the row found is selected, so the file holds the titles and that one row.
    p.grilla()->vista()->selectRow(p.grilla()->vista()->currentIndex().row());
    p.guardarSeleccion();
    EXPECT_EQ(nombrePropuesto, "Erroresreplica");
    QFile f(ruta + ".csv");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "la extensión del filtro se agrega";
    // Lines end in CR LF; splitting on it and skipping empty parts leaves one string per row.
    QStringList lineas = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 2) << "títulos y la fila seleccionada";
    EXPECT_TRUE(lineas[1].contains("DOS"));
    EXPECT_TRUE(lineas[0].startsWith("Tipo doc,Pref,"));

    // The formats with room for it say what the table is: the screen, the
    // company and when.
    FormaListaEventos forma = formaMensajesError();
    // With a company set, formats that have room for a title, such as the HTML of filter 3, show
    // the screen, the company and the current date.
    forma.compania = QString::fromUtf8("001 Uno");
    PantallaEventos conCompania(local, forma);
    conCompania.show();
    // Filter 3 writes an .htm file.
    Dialogos::guardarComo = [&](QWidget*, const QString&) { return std::pair<QString, int>{ruta, 3}; };
    conCompania.grilla()->vista()->setFocus();
    conCompania.grilla()->seleccionarTodo();
    conCompania.guardarSeleccion();
    QFile html(ruta + ".htm");
    ASSERT_TRUE(html.open(QIODevice::ReadOnly));
    const QString pagina = QString::fromUtf8(html.readAll());
    // The expected title is built from the current date through engine::fechaCorta, the same
    // formatting the title uses.
    const QString titulo = QString::fromUtf8("<h3>Mensajes de error o advertencia del envio — Compañía 001 Uno — ") +
                           QString::fromStdString(engine::fechaCorta(engine::ahora().fecha));
    EXPECT_TRUE(pagina.contains(titulo)) << pagina.left(300).toStdString();
}

// The lists say how many rows they show; a delete leaves the list where it
// was, on the row that took the deleted one's place.
TEST_F(Pantallas, ListaCuentaSusFilasYBorrarLaDejaDondeEstaba) {
    // Sixty events with codes C100 to C159, queued in that order.
    for (int i = 0; i < 60; ++i) evento(11, "C" + std::to_string(100 + i), nullptr, false, i);
    PantallaEventos p(local, formaPendientes());
    abrir(p);
    auto* cuenta = p.findChild<QLabel*>("cuentaFilas");
    ASSERT_TRUE(cuenta);
    EXPECT_EQ(cuenta->text(), "60 eventos");
    p.casillaFiltros()->setChecked(true);
    // "C11" matches C110 to C119, ten codes, so the count reads 10 of 60.
    p.grilla()->filtro(3)->setText("C11");
    EXPECT_EQ(cuenta->text(), "10 de 60 eventos");
    p.casillaFiltros()->setChecked(false);
    EXPECT_EQ(cuenta->text(), "60 eventos");

    QTableView* v = p.grilla()->vista();
    // Rows are in queue order, so row 40 is C140.
    v->setCurrentIndex(p.grilla()->proxy()->index(40, 3));
    v->scrollTo(v->currentIndex(), QAbstractItemView::PositionAtCenter);
    // The scroll position is noted to show that the delete does not move the view.
    const int desplazamiento = v->verticalScrollBar()->value();
    // A zero here would let the scroll check below pass without proving anything.
    ASSERT_GT(desplazamiento, 0);
    respuesta = true;
    p.borrar();
    EXPECT_EQ(cuenta->text(), "59 eventos");
    // The count drops to 59, and row 40 now holds C141, the event that was under the deleted one.
    EXPECT_EQ(v->currentIndex().row(), 40);
    EXPECT_EQ(v->currentIndex().data().toString(), "C141") << "the next one";
    EXPECT_EQ(v->verticalScrollBar()->value(), desplazamiento);
}

// A server location longer than its column is refused with a message: it is
// never cut without a word.
TEST_F(Pantallas, ServidorMasLargoQueLaColumnaSeRechazaConUnMensaje) {
    QStringList avisos;
    // Notices go to this list instead of a box.
    Dialogos::avisar = [&](QWidget*, const QString& texto) { avisos << texto; };
    PantallaEdicion p(local, formaCompanias());
    abrir(p);
    QTableView* v = p.grilla()->vista();
    // Column 2 is Servidor of company 002.
    const QModelIndex celda = p.grilla()->proxy()->index(0, 2);
    const QString antes = celda.data().toString();
    const QString largo = "srv-con-un-nombre-largo:/una/carpeta/muy/profunda/del/servidor/erp";  // 66
    v->setCurrentIndex(celda);
    v->edit(celda);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    editor->setText(largo);
    EXPECT_EQ(editor->text(), largo) << "the editor does not cut it";
    QTest::keyClick(editor, Qt::Key_Return);
    // QTRY_COMPARE keeps processing events until the notice arrives or its timeout runs out.
    QTRY_COMPARE(avisos.size(), 1);
    EXPECT_TRUE(avisos[0].contains("\"Servidor\"") && avisos[0].contains("66") && avisos[0].contains("60"))
        << avisos[0].toStdString();
    // The cell keeps its old value and the model reports no pending change.
    EXPECT_EQ(celda.data().toString(), antes);
    EXPECT_FALSE(p.modelo()->hayCambios());
}

// The save dialog opens in the folder of the last file saved with it.
TEST_F(Pantallas, DialogoDeGuardarRecuerdaLaUltimaCarpeta) {
    // Real dialogs, so guardarComo opens a QFileDialog with a field named fileNameEdit.
    Dialogos::restablecer();
    const QString carpetaElegida = QString::fromStdString(carpeta.ruta());
    QStringList abiertoEn;
    QTimer manos;
    manos.setInterval(10);
    // On each tick: find the modal dialog, note the folder it opened in, type a full path into the
    // name field and press Enter.
    QObject::connect(&manos, &QTimer::timeout, [&] {
        auto* dialogo = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialogo) return;
        abiertoEn << dialogo->directory().absolutePath();
        // As the operator types it: the name field, then Enter.
        auto* nombre = dialogo->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_TRUE(nombre);
        nombre->setText(carpetaElegida + "/lista.csv");
        QTest::keyClick(nombre, Qt::Key_Return);
    });
    manos.start();
    // The first call may open anywhere; only the second, opened after a save into carpetaElegida,
    // is checked.
    const auto primera = Dialogos::guardarComo(nullptr, "Erroresreplica");
    const auto segunda = Dialogos::guardarComo(nullptr, "Pendientesreplica");
    manos.stop();
    EXPECT_EQ(primera.first, carpetaElegida + "/lista.csv");
    ASSERT_EQ(abiertoEn.size(), 2);
    EXPECT_EQ(abiertoEn[1], carpetaElegida);
    EXPECT_EQ(segunda.first, carpetaElegida + "/lista.csv");
}

// --- The databases' texts ---------------------------------------------------------

TEST_F(Pantallas, TextosEnWindows1252OUtf8SeVenYSeExportanBien) {
    using engine::Codificacion;
    const QString guia = QString::fromUtf8("Guía"), mensaje = QString::fromUtf8("Línea rechazada en la compañía 002");
    struct Caso {
        const char* nombre;
        Codificacion ajuste;
        std::string tipo, error;  // bytes stored
        QString tipoVisto, errorVisto;
    };
    // The first two cases store the same texts as Windows-1252 bytes and as UTF-8 bytes, and
    // automatic reading must show both as guia and mensaje; the third stores UTF-8 with the
    // setting forced to Windows-1252, so each byte shows as a character of its own.
    const Caso casos[] = {
        {"Windows-1252", Codificacion::Automatica, "Gu\xED" "a", "L\xEDnea rechazada en la compa\xF1\xED" "a 002", guia, mensaje},
        {"UTF-8", Codificacion::Automatica, guia.toStdString(), mensaje.toStdString(), guia, mensaje},
        // The setting is obeyed even where the automatic reading would be right.
        {"UTF-8 con el ajuste en Windows-1252", Codificacion::Windows1252, guia.toStdString(), "compa\xC3\xB1\xC3\xAD" "a",
         QString::fromUtf8("GuÃ\u00ADa"), QString::fromUtf8("compaÃ±Ã\u00ADa")},
    };
    const QString ruta = QString::fromStdString(carpeta.ruta() + "/errores");
    // Filter 2 writes CSV, which is read back below as UTF-8.
    Dialogos::guardarComo = [&](QWidget*, const QString&) { return std::pair<QString, int>{ruta, 2}; };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        engine::fijarCodificacion(c.ajuste);
        // The name is stored for type 11, whose events the list shows in column 0.
        local.ejecutar("update TIPO_DOCUMENTO set TIDO_NOMCORTO = ? where TIDO_COD = 11", {Valor::texto(c.tipo)});
        // Each case starts from an empty queue, so the list holds just this case's event.
        local.ejecutar("delete from REPLICA_EVENTOS");
        evento(11, "", c.error.c_str(), false, 1);

        PantallaEventos p(local, formaMensajesError());
        abrir(p);
        QAbstractItemModel* m = p.grilla()->proxy();
        ASSERT_EQ(m->rowCount(), 1);
        EXPECT_EQ(m->index(0, 0).data().toString(), c.tipoVisto);
        // Column 10 is the error message.
        EXPECT_EQ(m->index(0, 10).data().toString(), c.errorVisto);
        // respuesta is false, so the question is answered No and the row stays for the export
        // below.
        p.borrar();  // the question names the document by its type's name
        ASSERT_FALSE(preguntas.empty());
        EXPECT_TRUE(preguntas.back().contains(c.tipoVisto)) << preguntas.back().toStdString();

        p.grilla()->vista()->setFocus();
        // Selects every row with the grid focused, then exports them.
        p.seleccionarTodo();
        p.guardarSeleccion();
        QFile f(ruta + ".csv");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QStringList lineas = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
        ASSERT_EQ(lineas.size(), 2);
        // The CSV, read as UTF-8, must hold the texts as the screen shows them, type first and
        // message last, whatever bytes the database held.
        EXPECT_TRUE(lineas[1].startsWith(c.tipoVisto + ",")) << lineas[1].toStdString();
        EXPECT_TRUE(lineas[1].endsWith("," + c.errorVisto)) << lineas[1].toStdString();
    }
}

TEST_F(Pantallas, NombreEditadoVuelveConLosBytesDeSuCodificacion) {
    using engine::Codificacion;
    const std::string dos1252 = "Compa\xF1\xED" "a Dos", dosUtf8 = QString::fromUtf8("Compañía Dos").toStdString();
    const QString tres = QString::fromUtf8("Compañía Tres");
    // Each case sets the stored name of 002, optionally the name of another company, and the text
    // typed; despues holds the bytes expected after saving.
    struct Caso {
        const char* nombre;
        Codificacion ajuste;
        std::string antes;  // RPCP_NOMBRE of 002
        std::string otra;   // of another row, 003 (empty: no such row)
        QString escrito;
        std::string despues;  // empty: refused, the row keeps `antes`
    };
    // The cases expect the name to be written back in the encoding that the stored bytes show: the
    // row's own name when it has non-ASCII bytes, otherwise another row's, Windows-1252 when
    // nothing tells, and UTF-8 whenever the setting says so. A character missing from Windows-1252
    // is refused for a row read in Windows-1252.
    const Caso casos[] = {
        {"leído en Windows-1252", Codificacion::Automatica, dos1252, "", tres, "Compa\xF1\xED" "a Tres"},
        {"leído en UTF-8", Codificacion::Automatica, dosUtf8, "", tres, tres.toStdString()},
        {"ASCII junto a una fila en Windows-1252", Codificacion::Automatica, "Dos", "Se\xF1or", tres, "Compa\xF1\xED" "a Tres"},
        {"ASCII junto a una fila en UTF-8", Codificacion::Automatica, "Dos", "Se\xC3\xB1or", tres, tres.toStdString()},
        {"nada que lo diga", Codificacion::Automatica, "Dos", "", tres, "Compa\xF1\xED" "a Tres"},
        {"ajuste en UTF-8", Codificacion::Utf8, "Dos", "Se\xF1or", tres, tres.toStdString()},
        {"sin byte en Windows-1252", Codificacion::Automatica, dos1252, "", QString::fromUtf8("Dos ✓"), ""},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        engine::fijarCodificacion(c.ajuste);
        // Each case replaces the company table with its own rows.
        local.ejecutar("delete from REPLICA_COMPANIA");
        local.ejecutar("insert into REPLICA_COMPANIA (RPCO_COD, RPCP_NOMBRE, RPCO_SERVIDOR, RPCO_ACTIVA) values ('002', ?, 'srv', 'S')",
                       {Valor::texto(c.antes)});
        if (!c.otra.empty())
            local.ejecutar("insert into REPLICA_COMPANIA (RPCO_COD, RPCP_NOMBRE, RPCO_SERVIDOR, RPCO_ACTIVA) values ('003', ?, 'srv', 'N')",
                           {Valor::texto(c.otra)});

        PantallaEdicion p(local, formaCompanias());
        abrir(p);
        ModeloFilas* m = p.modelo();
        int fila = 0;
        while (fila < m->rowCount() && m->index(fila, 0).data().toString() != "002") ++fila;
        ASSERT_LT(fila, m->rowCount());
        // The name is shown as engine::legible renders the stored bytes.
        EXPECT_EQ(m->index(fila, 1).data().toString().toStdString(), engine::legible(c.antes));
        // setData returns false exactly when the case expects a refusal, that is when despues is
        // empty.
        EXPECT_EQ(m->setData(m->index(fila, 1), c.escrito, Qt::EditRole), !c.despues.empty());
        p.findChild<QPushButton*>("btnGrabar")->click();
        EXPECT_FALSE(p.isVisible());
        // Compares raw bytes, so a wrong encoding would show even where the text looks the same.
        EXPECT_EQ(local.consultar("select RPCP_NOMBRE from REPLICA_COMPANIA where RPCO_COD = '002'").valor(0, 0).bytes(),
                  c.despues.empty() ? c.antes : c.despues);
    }
}

// --- Settings screens ---------------------------------------------------------------

TEST_F(Pantallas, CompaniasActivaGrabaSYNYCancelarNoToca) {
    const std::string todo = "select * from REPLICA_COMPANIA order by RPCO_COD";
    // Snapshot of the whole table, compared after each discard.
    auto antes = tabla(todo);
    // Two ways out with changes pending: the Cancelar button and closing the window.
    for (bool cerrarConLaCaja : {false, true}) {
        PantallaEdicion p(local, formaCompanias());
        p.show();
        // One edit and one appended row leave changes pending.
        p.modelo()->setData(p.modelo()->index(0, 1), "cambiada", Qt::EditRole);
        p.insertar();
        // Only the questions asked by the way out are compared.
        preguntas.clear();
        // Yes to the discard question, so closing the window discards.
        respuesta = true;
        if (cerrarConLaCaja)
            p.close();
        else
            p.findChild<QPushButton*>("btnCancelar")->click();
        EXPECT_EQ(preguntas, cerrarConLaCaja ? std::vector<QString>{preguntaDescartarCambios()} : std::vector<QString>{})
            << "\"Cancelar\" discards without a question";
        EXPECT_FALSE(p.isVisible());
        // Either way, the table is as it was.
        EXPECT_EQ(tabla(todo), antes);
    }

    PantallaEdicion p(local, formaCompanias());
    p.show();
    EXPECT_EQ(p.windowTitle(), QString::fromUtf8("Configuración compañías"));
    // A new row for 003, then 002 is unchecked; the Activa check box is saved as S or N.
    int fila = p.insertar();
    ModeloFilas* m = p.modelo();
    m->setData(m->index(fila, 0), "003", Qt::EditRole);
    m->setData(m->index(fila, 2), "srv3:/erp", Qt::EditRole);
    m->setData(m->index(fila, 3), Qt::Checked, Qt::CheckStateRole);
    m->setData(m->index(0, 3), Qt::Unchecked, Qt::CheckStateRole);  // 002 becomes inactive
    p.findChild<QPushButton*>("btnGrabar")->click();
    EXPECT_TRUE(mostrados.empty()) << (mostrados.empty() ? "" : mostrados[0].toStdString());
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(tabla("select RPCO_COD, RPCO_ACTIVA, RPCO_SERVIDOR from REPLICA_COMPANIA order by RPCO_COD"),
              (std::vector<std::string>{"002|N|srv|", "003|S|srv3:/erp|"}));
}

TEST_F(Pantallas, FilaSinCodigoEsRechazadaConLaEtiqueta) {
    PantallaEdicion p(local, formaCompanias());
    p.show();
    int fila = p.insertar();
    p.modelo()->setData(p.modelo()->index(fila, 1), "Sin código", Qt::EditRole);
    // postear posts only the current pending row; without a code it fails, and the message names
    // the column by its title, Código.
    EXPECT_FALSE(p.postear());
    ASSERT_EQ(mostrados.size(), 1u);
    EXPECT_EQ(mostrados[0], QString::fromUtf8("Se presento el siguiente error: Field 'Código' must have a value"));
    // Grabar tries the row again, shows the same kind of message a second time and keeps the
    // screen open.
    p.findChild<QPushButton*>("btnGrabar")->click();
    EXPECT_TRUE(p.isVisible()) << "no se cierra con la fila pendiente";
    EXPECT_EQ(mostrados.size(), 2u);
    // Only 002 remains in the table.
    EXPECT_EQ(cuenta("select count(*) from REPLICA_COMPANIA"), 1);
}

TEST_F(Pantallas, CambioRechazadoDejaLaPantallaAbiertaConSusCambios) {
    PantallaEdicion p(local, formaCompanias());
    p.show();
    ModeloFilas* m = p.modelo();
    m->setData(m->index(0, 1), "renombrada", Qt::EditRole);
    int fila = p.insertar();
    m->setData(m->index(fila, 0), "002", Qt::EditRole);  // the key exists
    // The duplicate key makes the save fail, and the rename of the other row is not written
    // either: seen from the table, the save acts as one unit.
    p.grabar();
    ASSERT_EQ(mostrados.size(), 1u);
    EXPECT_TRUE(mostrados[0].contains("PRIMARY")) << mostrados[0].toStdString();
    EXPECT_TRUE(p.isVisible());
    EXPECT_EQ(tabla("select RPCP_NOMBRE from REPLICA_COMPANIA"), (std::vector<std::string>{QString::fromUtf8("Compañía 002|").toStdString()}))
        << "la edición de la otra fila tampoco se guardó";
    // Both the rename and the new row stay in the grid for the operator to correct.
    EXPECT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->index(0, 1).data().toString(), "renombrada");

    // With the key corrected, the same grabar writes both changes and closes the screen.
    m->setData(m->index(fila, 0), "004", Qt::EditRole);  // corrected: now it saves
    p.grabar();
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(cuenta("select count(*) from REPLICA_COMPANIA"), 2);
    EXPECT_EQ(tabla("select RPCP_NOMBRE from REPLICA_COMPANIA where RPCO_COD = '002'"),
              (std::vector<std::string>{"renombrada|"}));
}

TEST_F(Pantallas, ConfDocumentosEligeElTipoPorSuNombre) {
    PantallaEdicion p(local, formaConfDocumentos());
    p.show();
    EXPECT_EQ(p.windowTitle(), QString::fromUtf8("Configuración documentos"));
    ModeloFilas* m = p.modelo();
    EXPECT_EQ(m->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Tipo documento");
    int fila = p.insertar();
    // The type column takes a name; SALIDA is expected to be stored as type 12.
    m->setData(m->index(fila, 0), "SALIDA", Qt::EditRole);
    m->setData(m->index(fila, 1), "SA", Qt::EditRole);
    m->setData(m->index(fila, 2), "S", Qt::EditRole);
    // The company column is required, and the message names it by its title.
    EXPECT_FALSE(p.postear()) << "falta la compañía";
    EXPECT_EQ(mostrados.back(), QString::fromUtf8("Se presento el siguiente error: Field 'Compañía' must have a value"));
    m->setData(m->index(fila, 3), "002", Qt::EditRole);
    p.grabar();
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(tabla("select REPC_TIPO, REPC_PREF, REPC_REPLICA, REPC_COMPANIA from REPLICACION_CONFIGURA"),
              (std::vector<std::string>{"12|SA|S|002|"}));

    // A row whose type 999 has no entry in TIPO_DOCUMENTO.
    local.ejecutar("insert into REPLICACION_CONFIGURA values (999, 'ZZ', 'N', '002')");
    PantallaEdicion otra(local, formaConfDocumentos());
    otra.show();
    // Sorted by prefix, SA comes before ZZ, so row 1 is the row of type 999.
    otra.grilla()->ordenarPor(1, false);
    EXPECT_EQ(otra.grilla()->proxy()->index(0, 1).data().toString(), "SA");
    const QModelIndex sinTipo = otra.grilla()->proxy()->index(1, 0);
    EXPECT_EQ(sinTipo.data().toString(), "") << "tipo sin fila en TIPO_DOCUMENTO";
    // Its type editor opened and left without a choice changes nothing.
    otra.grilla()->vista()->setCurrentIndex(sinTipo);
    // Opening the editor shows the lookup combo named listaBusqueda.
    otra.grilla()->vista()->edit(sinTipo);
    ASSERT_TRUE(otra.grilla()->vista()->findChild<QComboBox*>("listaBusqueda"));
    // Moving the current cell away closes the editor; QTRY waits until the combo is gone from the
    // view's children.
    otra.grilla()->vista()->setCurrentIndex(otra.grilla()->proxy()->index(0, 1));
    QTRY_VERIFY(!otra.grilla()->vista()->findChild<QComboBox*>("listaBusqueda"));
    EXPECT_FALSE(otra.modelo()->hayCambios());
    // With nothing pending, grabar leaves type 999 in place.
    otra.grabar();
    EXPECT_EQ(tabla("select REPC_TIPO from REPLICACION_CONFIGURA where REPC_PREF = 'ZZ'"),
              (std::vector<std::string>{"999|"}));
    EXPECT_EQ(cuenta("select count(*) from REPLICACION_CONFIGURA"), 2);
}

TEST_F(Pantallas, PendientesEnOrdenDeEventoAunqueLaBaseLosDevuelvaEnOtro) {
    // Stored with the higher id first, so the order read is not the id order.
    for (int id : {50, 10, 30})
        local.ejecutar("insert into REPLICA_EVENTOS (RPEV_ID, RPEV_COMPANIA, RPEV_TIPO) values (" + std::to_string(id) +
                       ", '002', 11)");
    PantallaEventos p(local, formaPendientes());
    abrir(p);
    // Ids come out ascending, whatever order the rows were stored in.
    EXPECT_EQ(idsListados(p), (std::vector<int64_t>{10, 30, 50}));
    EXPECT_EQ(p.grilla()->proxy()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QString::fromUtf8("▶"))
        << "la lista abre en su primera fila";
}

TEST_F(Pantallas, ListaSeLeeAlActivarsePeroNoAlVolverDeSusPropiasCajas) {
    evento(11, "UNO", nullptr, false, 1);
    evento(11, "DOS", nullptr, false, 2);
    PantallaEventos p(local, formaPendientes());
    abrir(p);
    ASSERT_EQ(idsListados(p).size(), 2u);
    p.grilla()->ordenarPor(3, false);  // by code: DOS, UNO
    p.grilla()->irAFila(0);             // UNO, the first row read

    // Another window of the desktop takes over; a new event arrives meanwhile.
    QWidget otra;
    // Opening a plain window takes the activation away from the list.
    abrir(otra);
    // Queued while the list is inactive.
    int64_t tres = evento(11, "TRES", nullptr, false, 3);
    // Getting the activation back makes the screen read the queue again, keeping its sort and its
    // current event.
    p.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    ASSERT_EQ(idsListados(p).size(), 3u) << "leída otra vez al volver";
    EXPECT_EQ(p.grilla()->proxy()->index(0, 3).data().toString(), "DOS") << "con el mismo orden";
    EXPECT_EQ(p.grilla()->proxy()->index(p.grilla()->vista()->currentIndex().row(), 3).data().toString(), "UNO")
        << "y en el mismo evento";

    // A box of the screen itself (a child window, or a native dialog that is
    // no widget of ours) takes the activation and gives it back: no new read,
    // so what the operator just did stands.
    for (bool hija : {true, false}) {
        SCOPED_TRACE(hija ? "caja hija" : "diálogo nativo");
        std::unique_ptr<QWidget> caja;
        // The question is replaced by a box that takes the activation and gives it back before
        // answering Yes.
        Dialogos::confirmar = [&](QWidget* padre, const QString&) {
            // With hija the box is parented to the screen; otherwise it is a top-level window with
            // no parent, as a native dialog is to Qt.
            caja = std::make_unique<QDialog>(hija ? padre : nullptr);
            caja->show();
            EXPECT_TRUE(QTest::qWaitForWindowActive(caja.get()));
            caja->hide();
            return true;
        };
        const std::vector<int64_t> antes = idsListados(p);
        p.findChild<QPushButton*>("btnBorrar")->click();  // deletes the current event and reads the list
        ASSERT_EQ(idsListados(p).size(), antes.size() - 1);
        // Queued after the delete's own read, so only a later read can list it.
        int64_t nuevo = evento(11, "NUEVO", nullptr, false, 4);
        p.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
        // Lets any read triggered by the activation run before the list is checked.
        QTest::qWait(20);
        std::vector<int64_t> despues = idsListados(p);
        EXPECT_EQ(std::count(despues.begin(), despues.end(), nuevo), 0) << "la vuelta de la caja no lee";
        // Refrescar reads on demand, and the new event appears.
        p.navegador()->accion(Navegador::Refrescar)->trigger();
        despues = idsListados(p);
        EXPECT_EQ(std::count(despues.begin(), despues.end(), nuevo), 1);
    }
    // Each delete left the list on the row under the deleted one (UNO, then
    // TRES), in the same order.
    std::vector<QString> codigos;
    for (int f = 0; f < p.grilla()->proxy()->rowCount(); ++f) codigos.push_back(p.grilla()->proxy()->index(f, 3).data().toString());
    EXPECT_EQ(codigos, (std::vector<QString>{"DOS", "NUEVO", "NUEVO"}));
    const std::vector<int64_t> quedan = idsListados(p);
    EXPECT_EQ(std::count(quedan.begin(), quedan.end(), tres), 0);

    // Nor does coming back from the grid's find dialog, which stays open.
    DialogoBuscar* buscar = p.grilla()->abrirBuscar();
    // The find dialog takes the activation and stays open while the screen gets it back.
    ASSERT_TRUE(QTest::qWaitForWindowActive(buscar));
    int64_t otro = evento(11, "OTRO", nullptr, false, 5);
    p.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&p));
    QTest::qWait(20);
    std::vector<int64_t> ids = idsListados(p);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), otro), 0);
}

TEST_F(Pantallas, ConLaBaseCaidaElErrorSeMuestraUnaVezYLaListaQueda) {
    int64_t id = evento(11, "UNO", "rechazado", false, 1);
    PantallaEventos p(local, formaMensajesError());
    abrir(p);
    // From here on, every query fails.
    romperConexion();
    respuesta = true;
    // Yes to the question, so the delete runs and fails.
    p.findChild<QPushButton*>("btnBorrar")->click();
    ASSERT_EQ(mostrados.size(), 1u) << "tras un borrado fallido la lista no se lee otra vez";
    EXPECT_TRUE(mostrados[0].startsWith(QString::fromUtf8("No se encontró el archivo o la ruta "))) << mostrados[0].toStdString();
    // The list keeps the row it had.
    EXPECT_EQ(idsListados(p), (std::vector<int64_t>{id}));
    // Refrescar fails too and shows a second message, leaving the screen open.
    p.navegador()->accion(Navegador::Refrescar)->trigger();
    EXPECT_EQ(mostrados.size(), 2u);
    EXPECT_TRUE(p.isVisible());

    // A screen that cannot read its rows does not open.
    QTimer::singleShot(3000, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->close();  // a hang would be the fault
    });
    // Each of the two settings screens fails to read its rows, shows one message and returns
    // without opening, bringing the total to 4.
    mostrarConfDocumentos(nullptr, local);
    mostrarCompanias(nullptr, local);
    EXPECT_EQ(mostrados.size(), 4u);
    // Each of the four errors left one line ending in CR LF in ERRORES.TXT in the temporary
    // folder.
    QFile errores(QString::fromStdString(carpeta.ruta() + "/ERRORES.TXT"));
    ASSERT_TRUE(errores.open(QIODevice::ReadOnly)) << "el manejador de la aplicación deja su línea";
    EXPECT_EQ(errores.readAll().count("\r\n"), 4);
}

TEST_F(Pantallas, MenuCopiaYSeleccionaSoloConLaGrillaEnfocada) {
    evento(11, "UNO", "e1", false, 1);
    evento(11, "DOS", "e2", false, 2);
    PantallaEventos p(local, formaMensajesError());
    abrir(p);
    QList<QAction*> acciones = p.menu()->actions();
    // Four entries: copy, select all, a separator and save selection.
    ASSERT_EQ(acciones.size(), 4);
    EXPECT_EQ(acciones[0]->text(), "&Copiar");
    EXPECT_EQ(acciones[1]->text(), "Se&leccionar todo");
    EXPECT_TRUE(acciones[2]->isSeparator());
    EXPECT_EQ(acciones[3]->text(), QString::fromUtf8("&Guardar selección"));

    QApplication::clipboard()->setText("antes");
    // With the focus on the filter check box, select all and copy leave the clipboard as it was.
    p.casillaFiltros()->setFocus();
    acciones[1]->trigger();
    acciones[0]->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "antes") << "sin la grilla enfocada no hace nada";

    p.grilla()->vista()->setFocus();
    acciones[1]->trigger();
    acciones[0]->trigger();
    // Copy writes tab-separated lines ending in CR LF: the titles, then one line per selected row.
    QStringList lineas = QApplication::clipboard()->text().split("\r\n", Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 3) << "the titles, then both rows";
    EXPECT_TRUE(lineas[0].startsWith("Tipo doc\tPref\t"));
    // A copied row has all 11 columns, message included.
    EXPECT_EQ(lineas[1].split('\t').size(), 11);

    // "Activar filtros" shows the filter row, which filters in memory.
    EXPECT_FALSE(p.grilla()->filtrosVisibles());
    p.casillaFiltros()->setChecked(true);
    EXPECT_TRUE(p.grilla()->filtrosVisibles());
    // "do" matches DOS only; the filter runs on the rows already read.
    p.grilla()->filtro(3)->setText("do");
    EXPECT_EQ(p.grilla()->proxy()->rowCount(), 1);
    // Yes is ready, so a Borrar pressed through Enter would show up as a recorded question.
    respuesta = true;
    const QModelIndex actual = p.grilla()->vista()->currentIndex();
    QTest::keyClick(p.grilla()->filtro(3), Qt::Key_Return);
    EXPECT_TRUE(p.grilla()->vista()->hasFocus()) << "Enter en un filtro vuelve a las filas";
    EXPECT_EQ(p.grilla()->vista()->currentIndex(), actual) << "sin mover la celda";
    // Enter on the check box must not reach a default button.
    QTest::keyClick(p.casillaFiltros(), Qt::Key_Return);
    EXPECT_TRUE(preguntas.empty()) << "Enter no pulsa \"Borrar\"";
    EXPECT_TRUE(p.isVisible());
    // Unchecking the box hides the filter row, its filter no longer applies, and both rows return.
    p.casillaFiltros()->setChecked(false);
    EXPECT_EQ(p.grilla()->proxy()->rowCount(), 2);
}

TEST_F(Pantallas, FilaIncompletaNoSeDejaHastaCompletarlaOCancelarla) {
    PantallaEdicion p(local, formaCompanias());
    abrir(p);
    ModeloFilas* m = p.modelo();
    QTableView* v = p.grilla()->vista();

    // An appended row never filled in is left without a word and not written.
    int vacia = p.insertar();
    // Leaving the untouched row shows no message.
    v->setCurrentIndex(p.grilla()->proxy()->index(0, 0));
    QTest::qWait(10);
    EXPECT_TRUE(mostrados.empty());

    // The untouched row stays in the grid, so the next row appended lands right after it.
    int fila = p.insertar();
    EXPECT_EQ(fila, vacia + 1);
    m->setData(m->index(fila, 1), "Sin código", Qt::EditRole);
    // While a row cannot be posted, insertar refuses with -1 and shows why.
    EXPECT_EQ(p.insertar(), -1) << "no se agrega otra fila mientras esta no se puede grabar";
    ASSERT_EQ(mostrados.size(), 1u);
    // Leaving that row tries to post it, shows the message again and brings the current row back;
    // both happen through the event loop, hence QTRY.
    v->setCurrentIndex(p.grilla()->proxy()->mapFromSource(m->index(0, 0)));
    QTRY_COMPARE(mostrados.size(), size_t(2));
    EXPECT_EQ(mostrados[1], QString::fromUtf8("Se presento el siguiente error: Field 'Código' must have a value"));
    QTRY_COMPARE(p.grilla()->filaActual(), fila);

    p.navegador()->accion(Navegador::Cancelar)->trigger();  // the edit cancelled: the row goes
    // Only 002 and the untouched row remain.
    EXPECT_EQ(m->rowCount(), 2);
    v->setCurrentIndex(p.grilla()->proxy()->index(0, 0));
    QTest::qWait(10);
    // Leaving now shows nothing more.
    EXPECT_EQ(mostrados.size(), 2u);

    // Saving closes the screen with no message.
    p.findChild<QPushButton*>("btnGrabar")->click();
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(mostrados.size(), 2u);
    EXPECT_EQ(cuenta("select count(*) from REPLICA_COMPANIA"), 1) << "la fila vacía no se inserta";
}

TEST_F(Pantallas, CompaniasBorrarPreguntaYSoloBorraAlGrabar) {
    local.ejecutar("insert into REPLICA_COMPANIA (RPCO_COD, RPCO_SERVIDOR, RPCO_ACTIVA) values ('003', 'srv3', 'S')");
    PantallaEdicion p(local, formaCompanias());
    abrir(p);
    ModeloFilas* m = p.modelo();
    ASSERT_EQ(m->rowCount(), 2);
    // The second sort by code reverses the first, putting 003 on top.
    p.grilla()->ordenarPor(0, false);
    p.grilla()->ordenarPor(0, false);  // 003 first
    p.grilla()->vista()->setCurrentIndex(p.grilla()->proxy()->index(0, 0));
    ASSERT_EQ(p.grilla()->proxy()->index(0, 0).data().toString(), "003");
    EXPECT_TRUE(p.navegador()->accion(Navegador::Refrescar)->isEnabled());

    respuesta = false;
    // No first: the question is asked and the row stays.
    p.navegador()->accion(Navegador::Borrar)->trigger();
    ASSERT_EQ(preguntas.size(), 1u);
    EXPECT_EQ(preguntas[0], preguntaBorrarRegistro());
    EXPECT_EQ(m->rowCount(), 2);
    respuesta = true;
    // Yes removes the row from the grid only.
    p.navegador()->accion(Navegador::Borrar)->trigger();
    EXPECT_EQ(m->rowCount(), 1);
    EXPECT_FALSE(p.navegador()->accion(Navegador::Refrescar)->isEnabled()) << "leer otra vez perdería el borrado";
    EXPECT_EQ(cuenta("select count(*) from REPLICA_COMPANIA"), 2) << "aún en memoria";

    // The other row changed: the indicator tells it from the rest.
    m->setData(m->index(0, 2), "srv-nuevo", Qt::EditRole);
    // Row 0 is now 002, and its vertical header shows ✎ for a pending change.
    EXPECT_EQ(p.grilla()->proxy()->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), QString::fromUtf8("✎"));
    // One grabar writes both the delete of 003 and the new server of 002.
    p.grabar();
    EXPECT_FALSE(p.isVisible());
    EXPECT_EQ(tabla("select RPCO_COD, RPCO_SERVIDOR from REPLICA_COMPANIA"), (std::vector<std::string>{"002|srv-nuevo|"}));
}

TEST_F(Pantallas, OrdenarYGrabarSinCambiosNoTocaLaTabla) {
    local.ejecutar("insert into REPLICACION_CONFIGURA values (11, 'ZZ', 'N', '002')");
    local.ejecutar("insert into REPLICACION_CONFIGURA values (12, 'AA', 'S', '002')");
    const std::string todo = "select * from REPLICACION_CONFIGURA order by REPC_TIPO";
    auto antes = tabla(todo);
    PantallaEdicion p(local, formaConfDocumentos());
    abrir(p);
    // Sorted by prefix, AA comes before ZZ.
    p.grilla()->ordenarPor(1, false);
    EXPECT_EQ(p.grilla()->proxy()->index(0, 1).data().toString(), "AA");
    // Type 12 of the AA row is shown by its name.
    EXPECT_EQ(p.grilla()->proxy()->index(0, 0).data().toString(), "SALIDA");
    EXPECT_FALSE(p.modelo()->hayCambios());
    // Typing searches the current column instead of editing it.
    p.grilla()->vista()->setFocus();
    p.grilla()->vista()->setCurrentIndex(p.grilla()->proxy()->index(0, 1));
    // In this screen typing does not edit: "z" moves to the row whose prefix begins with Z.
    QTest::keyClicks(p.grilla()->vista(), "z");
    EXPECT_EQ(p.grilla()->vista()->currentIndex().data().toString(), "ZZ");
    EXPECT_FALSE(p.modelo()->hayCambios());
    // Sorting and searching left nothing pending, so grabar closes without a message and the table
    // is unchanged.
    p.grabar();
    EXPECT_FALSE(p.isVisible());
    EXPECT_TRUE(mostrados.empty());
    EXPECT_EQ(tabla(todo), antes);
}

TEST_F(Pantallas, NavegadorTomaElTextoDeLaCeldaQueSeEstaEditando) {
    PantallaEdicion p(local, formaCompanias());
    abrir(p);
    int fila = p.insertar();
    QTableView* v = p.grilla()->vista();
    v->setFocus();
    QTest::keyClick(v, '0');  // typing edits in this screen: the key opens the cell's editor
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->objectName(), "editorCelda");
    // The key that opened the editor is its first character; two more make 004.
    QTest::keyClicks(editor, "04");
    EXPECT_EQ(editor->text(), "004");
    // The navigator's Grabar takes the open editor's text into the model and posts the row,
    // without closing the screen.
    p.navegador()->accion(Navegador::Grabar)->trigger();
    EXPECT_TRUE(mostrados.empty()) << (mostrados.empty() ? "" : mostrados[0].toStdString());
    EXPECT_EQ(p.modelo()->index(fila, 0).data().toString(), "004");
    // The screen's button then writes the row to the table and closes.
    p.findChild<QPushButton*>("btnGrabar")->click();
    EXPECT_EQ(cuenta("select count(*) from REPLICA_COMPANIA where RPCO_COD = '004'"), 1);
}

TEST_F(Pantallas, TitulosYAnchosDeLasColumnasDeCadaPantalla) {
    using Columnas = std::vector<std::pair<QString, int>>;
    // Each list column with its title and its least width in pixels.
    const Columnas eventos = {{"Tipo doc", 65}, {"Pref", 35},     {QString::fromUtf8("Número"), 73},
                              {QString::fromUtf8("Código"), 86},  {"Servidor", 218}, {"Fecha", 76},
                              {"Hora", 50},     {"Op", 18},       {"Prefd", 38},     {"PtVt", 26}};
    Columnas errores = eventos;
    errores.push_back({"Mensaje de error", -1});  // takes the rest of the row
    const Columnas companias = {{QString::fromUtf8("Código"), 38}, {QString::fromUtf8("Compañía"), 223},
                                {"Servidor", 262}, {"Activa", 35}};
    const Columnas documentos = {{"Tipo documento", 301}, {"Prefijo", 35}, {"Replica", 43},
                                 {QString::fromUtf8("Compañía"), 55}};
    // Typical values each list column must show whole.
    const QString hora = QString::fromStdString(engine::horaLarga({23, 59, 59, 0}));
    // A time and a date formatted by the engine as the lists show them, to check that such values
    // fit their columns.
    const QString fecha = QString::fromStdString(engine::fechaCorta({2026, 12, 31}));
    // One value for each of the ten event columns, in column order.
    const std::vector<QString> valores = {"COMPROB", "FV", "00012345", "ART-00123", "002", fecha, hora, "C", "FV", "01"};
    struct Caso {
        const char* nombre;
        std::function<std::unique_ptr<QDialog>()> crear;
        const Columnas& columnas;
        const std::vector<QString>* valores;
        std::vector<int> anchas;  // columns wide enough to keep the proportions between them
    };
    // The settings screens pass no values, so only their titles are measured. anchas lists the
    // columns whose widths must keep their nominal ratio within 0.02: if column 2 (73) is drawn at
    // 146, a ratio of 2.0, column 4 (218) must be drawn at about 432 to 440.
    const Caso casos[] = {
        {"errores", [&] { return std::make_unique<PantallaEventos>(local, formaMensajesError()); }, errores, &valores,
         {2, 3, 4}},
        {"pendientes", [&] { return std::make_unique<PantallaEventos>(local, formaPendientes()); }, eventos, &valores,
         {2, 3, 4}},
        {"compañías", [&] { return std::make_unique<PantallaEdicion>(local, formaCompanias()); }, companias, nullptr,
         {1, 2}},
        {"documentos", [&] { return std::make_unique<PantallaEdicion>(local, formaConfDocumentos()); }, documentos,
         nullptr, {}},
    };
    // The fonts of the toolkit, and a larger one.
    for (int puntos : {0, 16}) {
        SCOPED_TRACE(puntos ? "letra de 16 puntos" : "letra de la aplicación");
        // The font is taken and restored within each pass.
        const QFont original = QApplication::font();
        if (puntos) {
            QFont grande = original;
            grande.setPointSize(puntos);
            QApplication::setFont(grande);
        }
        for (const Caso& c : casos) {
            SCOPED_TRACE(c.nombre);
            std::unique_ptr<QDialog> pantalla = c.crear();
            pantalla->show();
            Grilla* g = pantalla->findChild<Grilla*>();
            ASSERT_TRUE(g);
            ASSERT_EQ(g->modelo()->columnCount(), static_cast<int>(c.columnas.size()));
            // Titles are measured in the header's font with bold set, with the text " ▼2" appended
            // for the sort marker.
            QFont negrita = g->vista()->horizontalHeader()->font();
            negrita.setBold(true);
            const QFontMetrics titulos(negrita), celdas(g->vista()->font());
            for (int i = 0; i < g->modelo()->columnCount(); ++i) {
                SCOPED_TRACE(c.columnas[i].first.toStdString());
                EXPECT_EQ(g->modelo()->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString(), c.columnas[i].first);
                // The stretching message column has no least width.
                if (c.columnas[i].second < 0) continue;
                const int ancho = g->vista()->columnWidth(i);
                EXPECT_GE(ancho, c.columnas[i].second);
                EXPECT_GT(ancho, titulos.horizontalAdvance(c.columnas[i].first + QString::fromUtf8(" ▼2")))
                    << "the title and a sort marker fit";
                if (c.valores) {
                    // A typical value must fit with more than 4 pixels to spare.
                    EXPECT_GT(ancho, celdas.horizontalAdvance((*c.valores)[i]) + 4) << "a typical value fits";
                }
            }
            // Wide columns keep the proportions between them.
            for (int i : c.anchas)
                EXPECT_NEAR(double(g->vista()->columnWidth(i)) / c.columnas[i].second,
                            double(g->vista()->columnWidth(c.anchas[0])) / c.columnas[c.anchas[0]].second, 0.02)
                    << i;
            // Only the error list stretches its last section.
            EXPECT_EQ(g->vista()->horizontalHeader()->stretchLastSection(), c.columnas.back().second < 0);
            const QMargins m = pantalla->layout()->contentsMargins();
            const int disponible = pantalla->screen()->availableGeometry().width() -
                                   (pantalla->frameGeometry().width() - pantalla->width());
            // Settings screens, when their columns fit the available width, must show their last
            // column whole in the viewport.
            if (!c.valores && g->anchoColumnas() + m.left() + m.right() <= disponible) {
                // The settings screens open wide enough for their few columns
                // (when the screen is).
                QHeaderView* h = g->vista()->horizontalHeader();
                // logicalIndex finds the column shown last, even if sections were moved.
                const int ultima = h->logicalIndex(h->count() - 1);
                EXPECT_LE(h->sectionViewportPosition(ultima) + h->sectionSize(ultima), g->vista()->viewport()->width());
            }
        }
        QApplication::setFont(original);
    }
    // Activa is the one check box.
    PantallaEdicion p(local, formaCompanias());
    // Activa, column 3, is user-checkable.
    EXPECT_EQ(p.modelo()->flags(p.modelo()->index(0, 3)) & Qt::ItemIsUserCheckable, Qt::ItemIsUserCheckable);
    EXPECT_EQ(p.modelo()->index(0, 3).data(Qt::CheckStateRole).toInt(), Qt::Checked) << "002 está activa";
}

TEST_F(Pantallas, EscDeshaceLaCeldaYAlSalirPreguntaPorLosCambios) {
    // Both editing screens must behave the same.
    for (auto forma : {formaCompanias, formaConfDocumentos}) {
        PantallaEdicion p(local, forma());
        SCOPED_TRACE(p.windowTitle().toStdString());
        abrir(p);
        QTableView* v = p.grilla()->vista();
        ModeloFilas* m = p.modelo();
        const int fila = p.insertar();
        v->setFocus();

        // Esc in a cell being edited undoes that cell only.
        const QModelIndex celda = p.grilla()->proxy()->index(fila, 1);
        // Column 1 of the new row is edited directly.
        v->setCurrentIndex(celda);
        v->edit(celda);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_TRUE(editor);
        QTest::keyClicks(editor, "X");
        // Esc reverts the cell to empty and leaves the screen open without asking.
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_TRUE(p.isVisible());
        EXPECT_EQ(celda.data().toString(), "");
        EXPECT_TRUE(preguntas.empty());

        // Esc on the screen with pending changes asks; No keeps them.
        m->setData(m->index(fila, 1), "XX", Qt::EditRole);
        respuesta = false;
        // Esc on the grid with a pending change asks the discard question.
        QTest::keyClick(v, Qt::Key_Escape);
        ASSERT_EQ(preguntas.size(), 1u);
        EXPECT_EQ(preguntas[0], preguntaDescartarCambios());
        EXPECT_TRUE(p.isVisible());
        EXPECT_EQ(m->index(fila, 1).data().toString(), "XX");
        // Yes drops them.
        respuesta = true;
        // Yes discards and closes.
        QTest::keyClick(v, Qt::Key_Escape);
        EXPECT_EQ(preguntas.size(), 2u);
        EXPECT_FALSE(p.isVisible());
        preguntas.clear();
    }
    // Neither screen wrote anything.
    EXPECT_EQ(cuenta("select count(*) from REPLICA_COMPANIA"), 1);
    EXPECT_EQ(cuenta("select count(*) from REPLICACION_CONFIGURA"), 0);

    // Without pending changes Esc closes at once.
    PantallaEdicion p(local, formaCompanias());
    abrir(p);
    QTest::keyClick(p.grilla()->vista(), Qt::Key_Escape);
    EXPECT_FALSE(p.isVisible());
    EXPECT_TRUE(preguntas.empty());
}

TEST_F(Pantallas, ListasAbrenConLaGrillaEnfocada) {
    evento(11, "UNO", "e1", false, 1);
    evento(12, "DOS", "e2", false, 2);
    for (auto forma : {formaMensajesError, formaPendientes}) {
        // Makes both events belong to the list being opened: the error list needs an error, the
        // pending list none.
        local.ejecutar("update REPLICA_EVENTOS set RPEV_ERROR = " +
                       std::string(forma().columnaError ? "'e'" : "NULL"));
        PantallaEventos p(local, forma());
        SCOPED_TRACE(p.windowTitle().toStdString());
        abrir(p);
        // The grid's view has the focus as soon as the screen is active.
        EXPECT_EQ(QApplication::focusWidget(), p.grilla()->vista());
        // Typing searches the current column (the type's name) at once...
        QTest::keyClicks(QApplication::focusWidget(), "sal");
        // "sal" finds SALIDA, the name of type 12.
        EXPECT_EQ(p.grilla()->vista()->currentIndex().data().toString(), "SALIDA");
        // ... and Ctrl+F opens the find dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        // The find dialog is created as a child of the grid.
        auto* buscar = p.grilla()->findChild<DialogoBuscar*>();
        ASSERT_TRUE(buscar);
        EXPECT_TRUE(buscar->isVisible());
        buscar->close();
    }
}

// --- Reconciliation -----------------------------------------------------------------

class Conciliacion : public pruebas::DemoReplicado {
protected:
    // Builds on the replicated demo fixture and adds the same error hooks as Pantallas, pointing
    // at this fixture's folder and message list.
    void SetUp() override {
        DemoReplicado::SetUp();
        if (IsSkipped()) return;
        ManejoErrores::fijarDirectorio([this] { return carpeta.ruta(); });
        ManejoErrores::fijarPresentador([this](QWidget*, const QString& m) { mostrados.push_back(m); });
    }
    // The hooks capture this fixture, so they are cleared before the base teardown runs.
    void TearDown() override {
        Dialogos::restablecer();
        ManejoErrores::fijarPresentador(nullptr);
        ManejoErrores::fijarDirectorio(nullptr);
        Replicacion::TearDown();
    }
    // The texts of a grid's column, in the order shown.
    static QStringList columna(Grilla* g, int c) {
        QStringList r;
        for (int f = 0; f < g->proxy()->rowCount(); ++f) r << g->proxy()->index(f, c).data().toString();
        return r;
    }
    std::vector<QString> mostrados;
};

// The summary and the differences in the grid, which sorts, filters and
// exports them; the screen writes nothing.
TEST_F(Conciliacion, PantallaMuestraElResumenYLasDiferencias) {
    const std::string colas = "select * from REPLICA_EVENTOS order by RPEV_ID";
    // Each company's event queue is dumped first, so the end of the test can show that the screen
    // queued nothing.
    const auto antes001 = volcado(cia("001"), colas), antes002 = volcado(cia("002"), colas);
    // The screen compares company 001 with its partner and only reads.
    PantallaConciliacion p(cia("001"), "001");
    p.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&p));
    EXPECT_EQ(p.windowTitle(), QString::fromUtf8("Conciliación"));
    // The demo data start with one mismatch, the document EN/000002, whose result begins with
    // "fallido: ".
    EXPECT_EQ(p.estado()->text(), QString::fromUtf8("1 documentos o registros no concuerdan."));
    EXPECT_EQ(p.destino()->count(), 2) << "Todas, and the active partner";
    EXPECT_TRUE(columna(p.resumen(), 1).contains(QString::fromUtf8("Artículos")));
    EXPECT_EQ(columna(p.diferencias(), 2), QStringList{"EN/000002"});
    EXPECT_TRUE(columna(p.diferencias(), 4).first().startsWith("fallido: ")) << columna(p.diferencias(), 4).first().toStdString();

    // A difference more, found again by "Comparar"; sorted and filtered in memory.
    cia("002").ejecutar("UPDATE ARTICULO SET ARTI_DES = 'Otro'");
    // Sets the start date before comparing again.
    p.desde()->setText("2026-01-01");
    QTest::mouseClick(p.findChild<QPushButton*>("btnComparar"), Qt::LeftButton);
    // The article change is found, which makes two differences.
    EXPECT_EQ(columna(p.diferencias(), 2).size(), 2);
    // Sorted ascending by document, A-100 comes before EN/000002.
    p.diferencias()->ordenarPor(2, false);
    EXPECT_EQ(columna(p.diferencias(), 2), (QStringList{"A-100", "EN/000002"}));
    p.diferencias()->mostrarFiltros(true);
    // Column 5 holds the difference text; filtering on ARTI_DES keeps only the article.
    p.diferencias()->filtro(5)->setText("ARTI_DES");
    EXPECT_EQ(columna(p.diferencias(), 2), QStringList{"A-100"});

    // Exported as the grid shows it.
    const QString ruta = QString::fromStdString(carpeta.ruta() + "/diferencias");
    // Filter 2 writes CSV.
    Dialogos::guardarComo = [&](QWidget*, const QString&) { return std::pair<QString, int>{ruta, 2}; };
    p.diferencias()->vista()->setFocus();
    p.diferencias()->seleccionarTodo();
    p.guardarSeleccion();
    QFile f(ruta + ".csv");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lineas = QString::fromUtf8(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    // Only the row the filter leaves is written, after the titles.
    ASSERT_EQ(lineas.size(), 2);
    EXPECT_TRUE(lineas[0].endsWith("Destino,Familia,Documento,Resultado,Evento,Diferencia")) << lineas[0].toStdString();
    EXPECT_TRUE(lineas[1].contains("ARTICULO ARTI_DES: 001 'Martillo de uña 16 oz', 002 'Otro'"))
        << lineas[1].toStdString();

    // A date it cannot read is said, and nothing is compared.
    p.hasta()->setText("mañana");
    // A date that cannot be read stops the comparison with a message naming it, and the grid keeps
    // its rows.
    QTest::mouseClick(p.findChild<QPushButton*>("btnComparar"), Qt::LeftButton);
    ASSERT_EQ(mostrados.size(), 1u);
    EXPECT_TRUE(mostrados[0].contains(QString::fromUtf8("mañana"))) << mostrados[0].toStdString();
    EXPECT_EQ(columna(p.diferencias(), 2), QStringList{"A-100"});

    p.close();
    // The queues of both companies are unchanged.
    EXPECT_EQ(volcado(cia("001"), colas), antes001);
    EXPECT_EQ(volcado(cia("002"), colas), antes002);
}

}  // namespace
