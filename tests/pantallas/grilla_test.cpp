// The grid over rows in memory: sorting, filter row, search, Enter, copy,
// selection, the check-box and lookup columns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QPushButton>
#include <QHeaderView>
#include <QTest>

#include "screens/grilla.h"

using namespace screens;
using db::Valor;

namespace {

// Four columns over four rows read in the order bravo, alfa, charlie, Beta. Tests see that order
// through modelo and the sorted or filtered order through grilla.proxy().
class GrillaEnMemoria : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<db::Columna> cols(4);
        const char* nombres[] = {"NOMBRE", "CANTIDAD", "ACTIVA", "TIPO"};
        unsigned tipos[] = {448, 496, 452, 496};  // VARCHAR, INTEGER, CHAR, INTEGER
        for (int i = 0; i < 4; ++i) cols[i].nombre = nombres[i], cols[i].tipoSql = tipos[i];
        db::ConjuntoFilas filas(cols, nullptr);
        struct F {
            const char* nombre;
            int cantidad;
            const char* activa;
            int tipo;
        };
        // Beta has an empty check value and type 99, which is not among the options. Tests use it
        // for an unchecked empty cell and for an unnamed type.
        for (F f : {F{"bravo", 10, "S", 11}, F{"alfa", 2, "N", 12}, F{"charlie", 10, "S", 11}, F{"Beta", 7, "", 99}}) {
            size_t i = filas.agregar();
            filas.asignar(i, 0, Valor::texto(f.nombre));
            filas.asignar(i, 1, Valor::entero(f.cantidad));
            filas.asignar(i, 2, Valor::texto(f.activa));
            filas.asignar(i, 3, Valor::entero(f.tipo));
        }
        std::vector<ColumnaGrilla> columnas(4);
        // Cantidad's fifth field is false, and CasillaYBusquedaGuardanSusValores shows it then
        // refuses edits. Tipo's options pair each stored code with the name the cell shows.
        columnas[0] = {"Nombre", 90, 0, ColumnaGrilla::Tipo::Texto, true, {}, {}, {}};
        columnas[1] = {"Cantidad", 60, 1, ColumnaGrilla::Tipo::Texto, false, {}, {}, {}};
        columnas[2] = {"Activa", 40, 2, ColumnaGrilla::Tipo::Casilla, true, {}, {}, {}};
        columnas[3] = {"Tipo", 80, 3, ColumnaGrilla::Tipo::Busqueda, true, {{11, "ENTRADA"}, {12, "SALIDA"}}, {}, {}};
        modelo.fijar(std::move(filas), std::move(columnas));
        grilla.fijarModelo(&modelo, false);
        grilla.resize(400, 300);
        // The grid is shown so that header geometry, mouse clicks, focus and editors behave as
        // they would on screen.
        grilla.show();
    }

    // Other names for the type column's codes.
    void fijarTipos(std::vector<std::pair<int64_t, QString>> opciones) {
        // fijar takes its rows and columns by move, so both are copied from the model, changed and
        // handed back. The grid is set again so it picks up the new options.
        std::vector<ColumnaGrilla> columnas = modelo.columnas();
        columnas[3].opciones = std::move(opciones);
        db::ConjuntoFilas filas = modelo.filas();
        modelo.fijar(std::move(filas), std::move(columnas));
        grilla.fijarModelo(&modelo, false);
    }

    // The column shown in view order.
    std::vector<QString> columnaVista(int c) {
        std::vector<QString> r;
        // Reads through the proxy, so the list follows the current sort and filter and shows
        // lookup names instead of codes.
        for (int f = 0; f < grilla.proxy()->rowCount(); ++f) r.push_back(grilla.proxy()->index(f, c).data().toString());
        return r;
    }

    // modelo is declared before grilla, so it is destroyed after it. The grid holds a pointer to
    // it.
    ModeloFilas modelo;
    Grilla grilla;
};

TEST_F(GrillaEnMemoria, OrdenarPorTitulosSoloCambiaLoQueSeMuestra) {
    // Numeric order gives 2, 7, 10, 10. The tie between bravo and charlie keeps the order in which
    // they were read.
    grilla.ordenarPor(1, false);  // Cantidad, as numbers: 2 before 10
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"alfa", "Beta", "bravo", "charlie"}));
    grilla.ordenarPor(1, false);  // a second click reverses
    EXPECT_EQ(columnaVista(1).front(), "10");
    // Quantity stays descending and name is added as the second key: bravo and charlie share 10
    // and sort by name. The title shows its key rank "2".
    grilla.ordenarPor(0, true);   // Ctrl+click: then by name
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"bravo", "charlie", "Beta", "alfa"}));
    EXPECT_TRUE(grilla.proxy()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString().contains(QString::fromUtf8("▼")));
    EXPECT_TRUE(grilla.proxy()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().endsWith("2"));
    // The rows themselves keep the order read.
    EXPECT_EQ(modelo.index(0, 0).data().toString(), "bravo");

    // A click on the title through the header does the same.
    QHeaderView* h = grilla.vista()->horizontalHeader();
    // A plain click on a title replaces the two-key sort with a single key.
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(0) + 5, 5));
    EXPECT_EQ(grilla.proxy()->orden().size(), 1u);
}

TEST_F(GrillaEnMemoria, FilaDeFiltrosSoloMientrasEstaVisible) {
    EXPECT_FALSE(grilla.filtrosVisibles());
    grilla.mostrarFiltros(true);
    // Each filter editor is named "filtro" followed by its column.
    auto* filtro = grilla.findChild<QLineEdit*>("filtro0");
    ASSERT_TRUE(filtro);
    // "b" keeps bravo and Beta and ignores case. alfa and charlie have no b.
    QTest::keyClicks(filtro, "b");
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"bravo", "Beta"})) << "sin distinguir mayúsculas";
    // Filters on different columns must all match. Beta's empty check value fails "S", so only
    // bravo remains.
    grilla.proxy()->fijarFiltro(2, "S");
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"bravo"}));
    grilla.mostrarFiltros(false);
    EXPECT_EQ(grilla.proxy()->rowCount(), 4) << "ocultar la fila quita los filtros";
}

TEST_F(GrillaEnMemoria, BusquedaIncrementalEnterYBuscar) {
    grilla.vista()->setFocus();
    grilla.vista()->setCurrentIndex(grilla.proxy()->index(0, 0));
    // Typing on the view moves to the row whose name matches and leaves the cell's value alone.
    QTest::keyClicks(grilla.vista(), "ch");
    EXPECT_EQ(grilla.vista()->currentIndex().data().toString(), "charlie");
    EXPECT_EQ(modelo.index(2, 0).data().toString(), "charlie") << "escribir busca, no edita";
    // Enter moves one column right in the same row.
    QTest::keyClick(grilla.vista(), Qt::Key_Return);
    EXPECT_EQ(grilla.vista()->currentIndex().column(), 1);
    EXPECT_EQ(grilla.vista()->currentIndex().row(), 2);
    grilla.vista()->setCurrentIndex(grilla.proxy()->index(2, 3));
    QTest::keyClick(grilla.vista(), Qt::Key_Enter);
    // From the last column, Enter wraps to the first column of the next row.
    EXPECT_EQ(grilla.vista()->currentIndex().row(), 3) << "de la última celda a la fila siguiente";
    EXPECT_EQ(grilla.vista()->currentIndex().column(), 0);
    // The search starts after the current row 3 and wraps to row 0, bravo, whose type 11 shows
    // ENTRADA. Charlie, also ENTRADA at row 2, comes later in the search.
    EXPECT_TRUE(grilla.buscarSiguiente("ENTRADA"));
    EXPECT_EQ(grilla.vista()->currentIndex().row(), 0);
    EXPECT_FALSE(grilla.buscarSiguiente("zulu"));
}

TEST_F(GrillaEnMemoria, CopiaYExportacionLlevanSoloLaSeleccion) {
    QItemSelectionModel* sel = grilla.vista()->selectionModel();
    // With no sort, view rows 1 and 3 are alfa and Beta.
    sel->select(grilla.proxy()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sel->select(grilla.proxy()->index(3, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    TablaExportada t = grilla.seleccion();
    EXPECT_EQ(t.titulos, (std::vector<std::string>{"Nombre", "Cantidad", "Activa", "Tipo"}));
    ASSERT_EQ(t.filas.size(), 2u);
    EXPECT_EQ(t.filas[0], (std::vector<std::string>{"alfa", "2", "N", "SALIDA"}));
    // Beta's empty check value exports as empty, and its code 99 has no name.
    EXPECT_EQ(t.filas[1], (std::vector<std::string>{"Beta", "7", "", ""})) << "un tipo sin nombre queda vacío";
    grilla.copiar();
    // Every row, including the last, ends with CRLF, and the titles come first.
    EXPECT_EQ(QApplication::clipboard()->text(), "Nombre\tCantidad\tActiva\tTipo\r\nalfa\t2\tN\tSALIDA\r\nBeta\t7\t\t\r\n")
        << "with its header row";

    // Moving a column changes the exported order too.
    grilla.vista()->horizontalHeader()->moveSection(0, 3);
    // Dragging Nombre to the last visual position moves it to the end of the exported titles as
    // well.
    EXPECT_EQ(grilla.seleccion().titulos.back(), "Nombre");
    grilla.seleccionarTodo();
    EXPECT_EQ(grilla.seleccion().filas.size(), 4u);
}

TEST_F(GrillaEnMemoria, CasillaYBusquedaGuardanSusValores) {
    QModelIndex activa = modelo.index(1, 2);
    // View row 1 is alfa, whose stored "N" shows as unchecked.
    EXPECT_EQ(activa.data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    ASSERT_TRUE(modelo.setData(activa, Qt::Checked, Qt::CheckStateRole));
    // filaDatos maps the model row to its row in ConjuntoFilas. Checking stores "S", and
    // unchecking stores "N".
    EXPECT_EQ(modelo.filas().valor(modelo.filaDatos(1), 2).comoTexto(), "S");
    ASSERT_TRUE(modelo.setData(activa, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(modelo.filas().valor(modelo.filaDatos(1), 2).comoTexto(), "N");
    EXPECT_EQ(modelo.index(3, 2).data(Qt::CheckStateRole).toInt(), Qt::Unchecked) << "vacío cuenta como inactiva";

    // Writing a name to the type column stores its code, 11.
    ASSERT_TRUE(modelo.setData(modelo.index(1, 3), "ENTRADA", Qt::EditRole));
    EXPECT_EQ(modelo.filas().valor(modelo.filaDatos(1), 3).comoEntero(), 11);
    EXPECT_FALSE(modelo.setData(modelo.index(1, 1), "x", Qt::EditRole)) << "columna de solo lectura";
    EXPECT_TRUE(modelo.hayCambios());
}

TEST_F(GrillaEnMemoria, TitulosOrdenanConClicYCtrlClicSinDistinguirMayusculas) {
    QHeaderView* h = grilla.vista()->horizontalHeader();
    auto clic = [&](int columna, Qt::KeyboardModifiers teclas) {
        // Clicks 5 pixels inside the section's left edge, with the given modifier keys.
        QTest::mouseClick(h->viewport(), Qt::LeftButton, teclas, QPoint(h->sectionViewportPosition(columna) + 5, 5));
    };
    clic(0, {});
    // Ignoring case puts Beta between alfa and bravo. A byte-by-byte order would put it before
    // alfa.
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"alfa", "Beta", "bravo", "charlie"}));
    // A plain click on another title replaces the sort.
    clic(1, {});  // another title alone replaces the sort
    EXPECT_EQ(grilla.proxy()->orden().size(), 1u);
    EXPECT_EQ(grilla.proxy()->orden()[0].first, 1);
    clic(0, Qt::ControlModifier);  // Ctrl: name after quantity
    ASSERT_EQ(grilla.proxy()->orden().size(), 2u);
    // Quantity 2, 7, 10, 10 comes first. Name only breaks the tie between bravo and charlie.
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"alfa", "Beta", "bravo", "charlie"}));
    clic(0, Qt::ControlModifier);  // again: name descending, quantity still first
    // A second Ctrl+click flips only the name key, so charlie now precedes bravo.
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"alfa", "Beta", "charlie", "bravo"}));
    // Each sorted title shows its direction and its rank among the keys.
    EXPECT_EQ(grilla.proxy()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Cantidad ▲1"));
    EXPECT_EQ(grilla.proxy()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString::fromUtf8("Nombre ▼2"));
    EXPECT_EQ(grilla.seleccion().titulos[0], "Nombre") << "las marcas no pasan a la exportación";
}

TEST_F(GrillaEnMemoria, FilaDeFiltrosBajoLosTitulosYConservaSusTextos) {
    QHeaderView* h = grilla.vista()->horizontalHeader();
    const int altoTitulos = h->height();
    grilla.mostrarFiltros(true);
    // QTRY_VERIFY runs the event loop until the header's new height takes effect.
    QTRY_VERIFY(h->height() > altoTitulos);
    QLineEdit* filtro = grilla.filtro(2);
    ASSERT_TRUE(filtro);
    EXPECT_TRUE(filtro->isVisible());
    EXPECT_EQ(filtro->parentWidget(), h->viewport());
    EXPECT_GE(filtro->geometry().top(), altoTitulos - 1) << "debajo de los títulos";
    // The filter sits inside the header's viewport, lined up with its column.
    EXPECT_EQ(filtro->geometry().left(), h->sectionViewportPosition(2));
    // The check-box column filters on its stored S/N text: bravo and charlie hold "S", alfa holds
    // "N" and Beta holds nothing.
    filtro->setText("s");  // the check-box column filters by its S/N text
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"bravo", "charlie"}));

    grilla.mostrarFiltros(false);
    EXPECT_EQ(grilla.proxy()->rowCount(), 4);
    EXPECT_FALSE(filtro->isVisible());
    grilla.mostrarFiltros(true);
    // Hiding the row clears its effect but not the text, and showing it again applies the text
    // again.
    EXPECT_EQ(filtro->text(), "s");
    EXPECT_EQ(grilla.proxy()->rowCount(), 2) << "al mostrarla otra vez el filtro vuelve a valer";

    // The rows read again (same columns): widths, filters and sort stay.
    grilla.vista()->setColumnWidth(0, 150);
    grilla.ordenarPor(0, false);
    db::ConjuntoFilas copia = modelo.filas();
    std::vector<ColumnaGrilla> columnas = modelo.columnas();
    // Setting rows with the same columns again keeps the user's width, filter and sort.
    modelo.fijar(std::move(copia), std::move(columnas));
    grilla.fijarModelo(&modelo, false);
    EXPECT_EQ(grilla.vista()->columnWidth(0), 150);
    EXPECT_EQ(grilla.filtro(2)->text(), "s");
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"bravo", "charlie"}));
}

TEST_F(GrillaEnMemoria, DialogoBuscarConCtrlF) {
    grilla.vista()->setFocus();
    grilla.vista()->setCurrentIndex(grilla.proxy()->index(0, 0));
    QTest::keyClick(grilla.vista(), Qt::Key_F, Qt::ControlModifier);
    auto* buscar = grilla.findChild<DialogoBuscar*>();
    ASSERT_TRUE(buscar);
    EXPECT_TRUE(buscar->isVisible());
    // The dialog is not modal, so the grid can still be used while it is open.
    EXPECT_FALSE(buscar->isModal()) << "la grilla sigue a la vista mientras se busca";
    buscar->texto()->setText("10");
    QTest::mouseClick(buscar->findChild<QPushButton*>("btnBuscarSiguiente"), Qt::LeftButton);
    // The search starts after the current row 0, so bravo's 10 is skipped and charlie, row 2, is
    // found.
    EXPECT_EQ(grilla.vista()->currentIndex().row(), 2) << "siguiente fila con el texto";
    EXPECT_TRUE(buscar->buscarSiguiente());
    // From row 2 the next match wraps to row 0.
    EXPECT_EQ(grilla.vista()->currentIndex().row(), 0) << "vuelve a empezar arriba";

    grilla.vista()->setCurrentIndex(grilla.proxy()->index(0, 0));
    buscar->texto()->setText("SALIDA");
    buscar->soloColumna()->setChecked(true);  // the current column is Nombre
    // Limited to the Nombre column, "SALIDA" is not found, and the dialog shows a notice.
    EXPECT_FALSE(buscar->buscarSiguiente());
    EXPECT_FALSE(buscar->aviso()->text().isEmpty());
    buscar->soloColumna()->setChecked(false);
    EXPECT_TRUE(buscar->buscarSiguiente());
    // Across every column, alfa's type 12 shows SALIDA. A successful search clears the notice.
    EXPECT_EQ(grilla.vista()->currentIndex().row(), 1);
    EXPECT_TRUE(buscar->aviso()->text().isEmpty());
    // Opening the search again returns the same dialog instead of making a second one.
    EXPECT_EQ(grilla.abrirBuscar(), buscar) << "un solo diálogo";
}

TEST_F(GrillaEnMemoria, CtrlCCopiaYEspacioMarcaLaCasilla) {
    grilla.vista()->setFocus();
    grilla.vista()->setCurrentIndex(grilla.proxy()->index(1, 2));
    // Space toggles the check box. Alfa goes from "N" to "S" and back.
    QTest::keyClick(grilla.vista(), Qt::Key_Space);
    EXPECT_EQ(modelo.filas().valor(modelo.filaDatos(1), 2).comoTexto(), "S") << "el espacio no inicia una búsqueda";
    QTest::keyClick(grilla.vista(), Qt::Key_Space);
    EXPECT_EQ(modelo.filas().valor(modelo.filaDatos(1), 2).comoTexto(), "N");

    grilla.vista()->selectionModel()->select(grilla.proxy()->index(0, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Ctrl+C copies the selected row with the title row above it.
    QTest::keyClick(grilla.vista(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "Nombre\tCantidad\tActiva\tTipo\r\nbravo\t10\tS\tENTRADA\r\n");
}

TEST_F(GrillaEnMemoria, ListaDeTiposGuardaElCodigoDelElegido) {
    // Two types with the same short name: the code chosen is the one stored.
    fijarTipos({{11, "ENTRADA"}, {12, "SALIDA"}, {13, "SALIDA"}});
    QModelIndex celda = grilla.proxy()->index(0, 3);
    grilla.vista()->setCurrentIndex(celda);
    grilla.vista()->edit(celda);
    auto* lista = grilla.vista()->findChild<QComboBox*>("listaBusqueda");
    ASSERT_TRUE(lista);
    EXPECT_EQ(lista->currentText(), "ENTRADA") << "abre en el tipo de la fila";
    // The three options plus one entry at index 0. Index 3 is the second SALIDA, code 13.
    ASSERT_EQ(lista->count(), 4);
    lista->setCurrentIndex(3);
    // Emitting activated commits the choice, and QTRY_VERIFY waits for the editor to close.
    emit lista->activated(3);
    QTRY_VERIFY(!grilla.vista()->findChild<QComboBox*>("listaBusqueda"));
    EXPECT_EQ(modelo.filas().valor(modelo.filaDatos(0), 3).comoEntero(), 13);
    EXPECT_EQ(celda.data().toString(), "SALIDA");
    // A name that is not in the options is refused, and the stored code stays 13.
    EXPECT_FALSE(modelo.setData(modelo.index(0, 3), "OTRO", Qt::EditRole)) << "un nombre que no está en la lista";
    EXPECT_EQ(modelo.filas().valor(modelo.filaDatos(0), 3).comoEntero(), 13);
}

TEST_F(GrillaEnMemoria, ColumnaDeTiposOrdenaFiltraYBuscaPorElNombreQueMuestra) {
    // Names whose order is not that of their codes.
    fijarTipos({{11, "SALIDA"}, {12, "ENTRADA"}, {99, "AJUSTE"}});
    grilla.ordenarPor(3, false);
    EXPECT_EQ(columnaVista(3), (std::vector<QString>{"AJUSTE", "ENTRADA", "SALIDA", "SALIDA"}));
    grilla.ordenarPor(3, false);
    EXPECT_EQ(columnaVista(3), (std::vector<QString>{"SALIDA", "SALIDA", "ENTRADA", "AJUSTE"}));

    grilla.vista()->setFocus();
    grilla.vista()->setCurrentIndex(grilla.proxy()->index(0, 3));
    QTest::keyClicks(grilla.vista(), "en");
    EXPECT_EQ(grilla.vista()->currentIndex().data().toString(), "ENTRADA") << "incremental search";
    // After the descending sort, AJUSTE is the last view row.
    EXPECT_TRUE(grilla.buscarSiguiente("AJU", true));
    EXPECT_EQ(grilla.vista()->currentIndex().data().toString(), "AJUSTE");

    grilla.mostrarFiltros(true);
    // "sal" matches SALIDA regardless of case and keeps bravo and charlie.
    grilla.filtro(3)->setText("sal");
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{"bravo", "charlie"}));
    grilla.filtro(3)->setText("12");
    // alfa's stored code is 12, yet no row matches, because filters see only the shown name.
    EXPECT_EQ(grilla.proxy()->rowCount(), 0) << "the hidden code is not what the column shows";
}

TEST_F(GrillaEnMemoria, ListaDeTiposAbiertaYDejadaSinElegirNoCambiaNada) {
    // Beta's type (99) is not in the list: its cell shows nothing.
    for (int fila : {3, 0}) {
        SCOPED_TRACE(fila);
        const int64_t antes = modelo.filas().valor(modelo.filaDatos(fila), 3).comoEntero();
        // mapFromSource finds the model row's place in the view, whatever the current order.
        QModelIndex celda = grilla.proxy()->mapFromSource(modelo.index(fila, 3));
        grilla.vista()->setCurrentIndex(celda);
        grilla.vista()->edit(celda);
        auto* lista = grilla.vista()->findChild<QComboBox*>("listaBusqueda");
        ASSERT_TRUE(lista);
        grilla.vista()->setCurrentIndex(grilla.proxy()->index(0, 0));  // leaves the cell: the editor closes
        QTRY_VERIFY(!grilla.vista()->findChild<QComboBox*>("listaBusqueda"));
        EXPECT_EQ(modelo.filas().valor(modelo.filaDatos(fila), 3).comoEntero(), antes);
    }
}

TEST_F(GrillaEnMemoria, AlEscribirBuscaOEditaSegunLaPantalla) {
    grilla.vista()->setFocus();
    grilla.vista()->setCurrentIndex(grilla.proxy()->index(0, 0));
    // With search-on-typing off, a printable key opens the cell editor and begins it with that
    // key.
    grilla.fijarBusquedaAlEscribir(false);
    QTest::keyClicks(grilla.vista(), "x");
    auto* editor = grilla.vista()->findChild<QLineEdit*>("editorCelda");
    ASSERT_TRUE(editor) << "escribir abre el editor de la celda";
    EXPECT_EQ(editor->text(), "x");
    // Return commits the editor's text to the model.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(modelo.index(0, 0).data().toString(), "x");
}

TEST(Grilla, IndicadorLargoYBlancosDeLasColumnasDeTexto) {
    std::vector<db::Columna> cols(2);
    cols[0].nombre = "COD", cols[0].tipoSql = 452, cols[0].longitud = 3;  // CHAR(3)
    cols[1].nombre = "NOMBRE", cols[1].tipoSql = 448, cols[1].longitud = 10;
    db::ConjuntoFilas filas(cols, nullptr);
    filas.asignar(filas.agregar(), 0, Valor::texto("7  "));
    ModeloFilas modelo;
    modelo.fijar(std::move(filas), {{"Código", 38, 0, ColumnaGrilla::Tipo::Texto, true, {}, {}, {}},
                                    {"Nombre", 90, 1, ColumnaGrilla::Tipo::Texto, true, {}, {}, {}}});
    Grilla grilla;
    grilla.fijarModelo(&modelo, false);
    grilla.show();
    // Trailing blanks that pad a CHAR column are removed for display.
    EXPECT_EQ(modelo.index(0, 0).data().toString(), "7") << "CHAR sin los blancos del relleno";
    EXPECT_EQ(modelo.largoMaximo(0), 3);
    // Four characters do not fit the CHAR(3) column, so the edit is refused.
    EXPECT_FALSE(modelo.setData(modelo.index(0, 0), "0034", Qt::EditRole));
    // The editor takes any length, so nothing is cut without a word; the
    // model refuses what the column cannot hold and says why.
    grilla.vista()->edit(grilla.proxy()->index(0, 1));
    auto* editor = grilla.vista()->findChild<QLineEdit*>("editorCelda");
    ASSERT_TRUE(editor);
    // The editor's limit is above the column's 10, so nothing is silently cut while typing.
    EXPECT_GT(editor->maxLength(), 10);
    QStringList rechazos;
    QObject::connect(&modelo, &ModeloFilas::valorRechazado, [&](const QString& m) { rechazos << m; });
    EXPECT_FALSE(modelo.setData(modelo.index(0, 1), "once letras", Qt::EditRole));
    ASSERT_EQ(rechazos.size(), 1);
    // "once letras" is 11 characters. The message names the column in quotes and gives 11 against
    // the limit of 10.
    EXPECT_TRUE(rechazos[0].contains("\"Nombre\"") && rechazos[0].contains("11") && rechazos[0].contains("10"))
        << rechazos[0].toStdString();

    const int nueva = modelo.agregar();
    grilla.irAFila(nueva);
    // The vertical header marks the new row with ✱.
    EXPECT_EQ(grilla.proxy()->headerData(nueva, Qt::Vertical, Qt::DisplayRole).toString(), QString::fromUtf8("✱"));
    EXPECT_TRUE(modelo.sinTocar(nueva));
    // A new row counts as pending only after it receives a value.
    EXPECT_FALSE(modelo.pendiente(nueva)) << "una fila nueva vacía no cuenta como cambio";
    modelo.setData(modelo.index(nueva, 1), "algo", Qt::EditRole);
    EXPECT_TRUE(modelo.pendiente(nueva));
    modelo.revertir(nueva);
    // Reverting a row that was added removes it, which leaves the one row that was read.
    EXPECT_EQ(modelo.rowCount(), 1);
}

}  // namespace

TEST_F(GrillaEnMemoria, FiltrosYBusquedasNoDistinguenTildes) {
    // Rows 1 and 3, alfa and Beta, are renamed with accented letters.
    ASSERT_TRUE(modelo.setData(modelo.index(1, 0), QString::fromUtf8("CAFÉ"), Qt::EditRole));
    ASSERT_TRUE(modelo.setData(modelo.index(3, 0), QString::fromUtf8("Ñandú"), Qt::EditRole));
    grilla.mostrarFiltros(true);
    // Filters compare letters without accents or case, so "cafe" matches CAFÉ and "nandu" matches
    // Ñandú.
    grilla.filtro(0)->setText("cafe");
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{QString::fromUtf8("CAFÉ")}));
    grilla.filtro(0)->setText(QString::fromUtf8("nandu"));
    EXPECT_EQ(columnaVista(0), (std::vector<QString>{QString::fromUtf8("Ñandú")}));
    // The filter is cleared so that every row is visible to the searches that follow.
    grilla.filtro(0)->clear();

    grilla.vista()->setFocus();
    grilla.vista()->setCurrentIndex(grilla.proxy()->index(0, 0));
    // Searching from row 0 finds CAFÉ at row 1 while ignoring accents.
    EXPECT_TRUE(grilla.buscarSiguiente("cafe"));
    EXPECT_EQ(grilla.vista()->currentIndex().data().toString(), QString::fromUtf8("CAFÉ"));
    grilla.vista()->setCurrentIndex(grilla.proxy()->index(0, 0));
    EXPECT_TRUE(grilla.buscarIncremental("nan"));
    EXPECT_EQ(grilla.vista()->currentIndex().data().toString(), QString::fromUtf8("Ñandú"));
}

TEST_F(GrillaEnMemoria, ListaDeTiposPorNombreConSuCodigoYNombreLargo) {
    std::vector<ColumnaGrilla> columnas = modelo.columnas();
    columnas[3].opciones = {{11, "SALIDA"}, {12, "ENTRADA"}, {13, "AJUSTE"}};
    // Each description goes with the option at the same index, and the list shows it in place of
    // the short name.
    columnas[3].descripciones = {QString::fromUtf8("SALIDA — 11, Salida de almacén"),
                                 QString::fromUtf8("ENTRADA — 12, Entrada de almacén"),
                                 QString::fromUtf8("AJUSTE — 13, Ajuste de inventario")};
    db::ConjuntoFilas filas = modelo.filas();
    modelo.fijar(std::move(filas), std::move(columnas));
    grilla.fijarModelo(&modelo, false);
    QModelIndex celda = grilla.proxy()->index(0, 3);
    grilla.vista()->setCurrentIndex(celda);
    grilla.vista()->edit(celda);
    auto* lista = grilla.vista()->findChild<QComboBox*>("listaBusqueda");
    ASSERT_TRUE(lista);
    QStringList textos;
    for (int i = 1; i < lista->count(); ++i) textos << lista->itemText(i);
    // From index 1, the list follows the short names' order, not the order of the options.
    EXPECT_EQ(textos, (QStringList{QString::fromUtf8("AJUSTE — 13, Ajuste de inventario"),
                                   QString::fromUtf8("ENTRADA — 12, Entrada de almacén"),
                                   QString::fromUtf8("SALIDA — 11, Salida de almacén")}));
    lista->setCurrentIndex(1);
    emit lista->activated(1);
    QTRY_VERIFY(!grilla.vista()->findChild<QComboBox*>("listaBusqueda"));
    // Index 1 is AJUSTE, so its code 13 is stored even though it was the last option given.
    EXPECT_EQ(modelo.filas().valor(modelo.filaDatos(0), 3).comoEntero(), 13) << "AJUSTE's code";
    EXPECT_EQ(celda.data().toString(), "AJUSTE") << "the cell shows the short name";
}

TEST(Grilla, OrdenarDejaLaFilaActualALaVista) {
    std::vector<db::Columna> cols(1);
    cols[0].nombre = "NUMERO";
    cols[0].tipoSql = 496;
    db::ConjuntoFilas filas(cols, nullptr);
    // 300 rows hold 0 to 299, more than a 200-pixel view shows at once.
    for (int n = 0; n < 300; ++n) filas.asignar(filas.agregar(), 0, Valor::entero(n));
    ModeloFilas modelo;
    modelo.fijar(std::move(filas), {{"Número", 60, 0, ColumnaGrilla::Tipo::Texto, false, {}, {}, {}}});
    Grilla grilla;
    grilla.fijarModelo(&modelo, true);
    grilla.resize(200, 200);
    grilla.show();
    grilla.irAFila(5);
    grilla.vista()->scrollTo(grilla.vista()->currentIndex());
    grilla.ordenarPor(0, false);
    // Descending, the row holding 5 moves to view position 294, far below the rows visible before
    // the sort.
    grilla.ordenarPor(0, false);  // descending: row 5 goes near the end
    const QModelIndex actual = grilla.vista()->currentIndex();
    ASSERT_TRUE(actual.isValid());
    EXPECT_EQ(actual.data().toString(), "5");
    // The current cell follows its row through the sort, and the view scrolls so that it can be
    // seen.
    EXPECT_TRUE(grilla.vista()->viewport()->rect().intersects(grilla.vista()->visualRect(actual)));
}
