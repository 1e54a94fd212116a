// Replication runs end to end between real company databases: documents
// copied in both phases, failures that leave the target as it was, queue
// selection, connection failures and the logs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "apoyo/replicacion_prueba.h"
#include "db/errores.h"
#include "db/sql.h"
#include "engine/ajustes.h"
#include "engine/bitacora.h"
#include "engine/codificacion.h"
#include "engine/estado_colas.h"
#include "engine/formato.h"
#include "handlers/catalogo.h"
#include "schema/esquema.h"

using db::Valor;
using engine::AjustesCorrida;
using esquema::EventoNuevo;
using pruebas::Replicacion;

namespace {

using Documentos = pruebas::PorFase;
using pruebas::entero;
using pruebas::texto;

// Copies a new inventory entry of type 11 with three lines and checks that the target holds it
// under an id of its own, with the same lines and no trace of the source's id.
TEST_P(Documentos, DocumentoNuevoLlegaConIdDelGeneradorYSusLineas) {
    int64_t idOrigen = esquema::crearDocumentoInventario(origen(), 11, "EN", "000123",
                                                         {{"A-1", "1"}, {"A-2", "2.5"}, {"A-3", "12.34567"}});
    int64_t ev = encolar(11, idOrigen, "EN", "000123");
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_FALSE(pendiente(origen(), ev));

    // The header is found by prefix and number, not by id, because the target gives the copy its
    // own id.
    db::ConjuntoFilas enc = destino().consultar("select * from ENTRADAS where PREF_PRE = 'EN' and ENTR_NUMERO = '000123'");
    ASSERT_EQ(enc.numFilas(), 1u);
    int64_t idDestino = enc.valor(0, "ENTR_ID").comoEntero();
    EXPECT_NE(idDestino, idOrigen);
    // The target copy carries NUMOK 'N'. The adjustment test below shows that even a source row
    // marked 'S' arrives as 'N'.
    EXPECT_EQ(enc.valor(0, "NUMOK").comoTexto(), "N");
    EXPECT_EQ(enc.valor(0, "ENTR_OBS").comoTexto(), "Observación del documento 000123");
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS_DETALLE where ENTR_ID = " + std::to_string(idDestino)), 3);
    // The stored quantity keeps four decimals: 12.34567 rounds at its fifth decimal, a 7, so it is
    // stored as 12.3457.
    EXPECT_EQ(texto(destino(), "select ENDE_CANT from ENTRADAS_DETALLE where ARTI_COD = 'A-3'"), "12.3457");
    // The source's id is written nowhere in the target.
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS_DETALLE where ENTR_ID = " + std::to_string(idOrigen)), 0);
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS where ENTR_ID = " + std::to_string(idOrigen)), 0);
}

// A second copy of a document that already exists in the target rewrites that target row under its
// existing id. The new line set replaces the old one.
TEST_P(Documentos, DocumentoExistenteSeActualizaEnSuSitio) {
    int64_t idOrigen = esquema::crearDocumentoInventario(origen(), 12, "SA", "000007", {{"A-1", "1"}, {"A-2", "2"}});
    encolar(12, idOrigen, "SA", "000007");
    correr();
    int64_t idDestino = entero(destino(), "select SALI_ID from SALIDAS where SALI_NUMERO = '000007'");
    ASSERT_GT(idDestino, 0);

    // Three edits to the source before re-sending: a new concept, one line removed (A-1) and one
    // line added (B-9).
    origen().ejecutar("update SALIDAS set SALI_CONC = 'corregida' where SALI_ID = " + std::to_string(idOrigen));
    origen().ejecutar("delete from SALIDAS_DETALLE where SALI_ID = " + std::to_string(idOrigen) + " and ARTI_COD = 'A-1'");
    origen().ejecutar("insert into SALIDAS_DETALLE (SALI_ID, ARTI_COD, SADE_CANT) values (" + std::to_string(idOrigen) +
                      ", 'B-9', 9)");
    int64_t ev = encolar(12, idOrigen, "SA", "000007");
    auto r = correr();
    EXPECT_FALSE(pendiente(origen(), ev)) << r.detalle;
    // There is still one header with the id from the first copy. So the second copy updated the
    // row rather than inserting a new one.
    EXPECT_EQ(entero(destino(), "select count(*) from SALIDAS"), 1);
    EXPECT_EQ(entero(destino(), "select SALI_ID from SALIDAS"), idDestino);
    EXPECT_EQ(texto(destino(), "select SALI_CONC from SALIDAS"), "corregida");
    // A-1 is gone and B-9 is present. The old lines are dropped and the source's current lines are
    // written under the kept id.
    EXPECT_EQ(volcado(destino(), "select ARTI_COD from SALIDAS_DETALLE where SALI_ID = " + std::to_string(idDestino) +
                                     " order by ARTI_COD"),
              (std::vector<std::string>{"A-2", "B-9"}));
}

// Operation "A" annuls and "D" deletes, and both find the target row by prefix and number. A
// delete aimed at a number the target lacks still counts as done.
TEST_P(Documentos, BorrarYAnularPorClaveDeNegocio) {
    int64_t a = esquema::crearDocumentoInventario(origen(), 11, "EN", "000001", {{"A-1", "1"}});
    int64_t b = esquema::crearDocumentoInventario(origen(), 11, "EN", "000002", {{"A-1", "1"}});
    encolar(11, a, "EN", "000001");
    encolar(11, b, "EN", "000002");
    correr();
    ASSERT_EQ(entero(destino(), "select count(*) from ENTRADAS"), 2);

    int64_t anular = encolar(11, a, "EN", "000001", "A");
    int64_t borrar = encolar(11, b, "EN", "000002", "D");
    // Number 999999 was never copied, so this delete has nothing to remove. It must still be
    // stamped rather than fail.
    int64_t borrarAusente = encolar(11, b, "EN", "999999", "D");
    correr();
    // All three events are stamped, including the delete that matched no row.
    for (int64_t ev : {anular, borrar, borrarAusente}) EXPECT_FALSE(pendiente(origen(), ev));
    EXPECT_EQ(texto(destino(), "select ENTR_ANULADO from ENTRADAS where ENTR_NUMERO = '000001'"), "S");
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS_DETALLE d join ENTRADAS e on e.ENTR_ID = d.ENTR_ID "
                                "where e.ENTR_NUMERO = '000001'"),
              1)
        << "anular no toca las líneas";
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS where ENTR_NUMERO = '000002'"), 0);

    // Operations compare exactly: a lower-case "d" or an empty one copies.
    for (const char* oper : {"d", ""}) {
        SCOPED_TRACE(std::string("oper '") + oper + "'");
        // Every header is marked annulled first, so a copy shows up as the flag going back to the
        // source's 'N'.
        destino().ejecutar("update ENTRADAS set ENTR_ANULADO = 'S'");
        encolar(11, a, "EN", "000001", oper);
        correr();
        EXPECT_EQ(texto(destino(), "select ENTR_ANULADO from ENTRADAS where ENTR_NUMERO = '000001'"), "N");
    }
}

// An adjustment (type 14) sent with "AJB" as the sixth argument is stored under prefix AJB. Its
// concept is built from the source prefix and number. A later annul, sent without AJB, still
// reaches the same row.
TEST_P(Documentos, AjusteSeArchivaConElPrefijoDestinoYSeEncuentraPorConcepto) {
    int64_t aj = esquema::crearAjuste(origen(), "AJ", {{"A-1", "-2"}});
    // Marking the source row NUMOK 'S' shows that the flag is not carried over: the expected
    // target row has 'N'.
    origen().ejecutar("update AJUSTES set NUMOK = 'S'");
    encolar(14, aj, "AJ", "000123", "C", "AJB");
    correr();
    const std::string fila = "select PREF_PRE, AJUS_CONC, NUMOK, AJUS_ANULADO, AJUS_ID from AJUSTES";
    auto antes = volcado(destino(), fila);
    ASSERT_EQ(antes.size(), 1u);
    // volcado joins the columns with '|'. Cutting at the last '|' drops AJUS_ID, which the target
    // assigns. What remains reads prefix AJB, concept "Ajuste No." + "AJ" + "000123", NUMOK N, not
    // annulled.
    EXPECT_EQ(antes[0].substr(0, antes[0].rfind('|')), "AJB|Ajuste No.AJ000123|N|N");

    // Both events go in one run: the copy first, then the annul. The annul names only the source
    // prefix AJ, so it can find the row only through its concept.
    encolar(14, aj, "AJ", "000123", "C", "AJB");  // a second copy updates the same row
    encolar(14, aj, "AJ", "000123", "A");
    correr();
    auto despues = volcado(destino(), fila);
    ASSERT_EQ(despues.size(), 1u);
    // The same AJUS_ID as after the first run, now annulled, with everything else unchanged.
    EXPECT_EQ(despues[0], "AJB|Ajuste No.AJ000123|N|S|" + antes[0].substr(antes[0].rfind('|') + 1));
}

// A check constraint on the target refuses quantity 0. One document is new and one already exists,
// and each gets a refused line.
TEST_P(Documentos, LineaRechazadaDejaElDestinoComoEstaba) {
    destino().ejecutar("ALTER TABLE ENTRADAS_DETALLE ADD CONSTRAINT CK_CANT_POSITIVA CHECK (ENDE_CANT > 0)");
    const std::string todo = "select * from ENTRADAS order by ENTR_ID";
    const std::string lineas = "select * from ENTRADAS_DETALLE order by ENTR_ID, ENDE_ITEM";

    // A new document: nothing of it may stay.
    int64_t nuevo = esquema::crearDocumentoInventario(origen(), 11, "EN", "000050", {{"A-1", "1"}, {"A-2", "0"}, {"A-3", "1"}});
    int64_t evNuevo = encolar(11, nuevo, "EN", "000050");
    // An existing document whose new version has a refused line: the old
    // header and the old lines must stay.
    int64_t viejo = esquema::crearDocumentoInventario(origen(), 11, "EN", "000051", {{"B-1", "1"}, {"B-2", "2"}});
    encolar(11, viejo, "EN", "000051");
    correr();
    ASSERT_TRUE(pendiente(origen(), evNuevo));
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS where ENTR_NUMERO = '000050'"), 0);
    // Snapshots of the target's headers and lines after the first run. The failed re-send of
    // 000051 must leave them byte for byte the same.
    auto encabezadosAntes = volcado(destino(), todo);
    auto lineasAntes = volcado(destino(), lineas);
    ASSERT_EQ(encabezadosAntes.size(), 1u);

    origen().ejecutar("update ENTRADAS set ENTR_CONC = 'nueva versión' where ENTR_ID = " + std::to_string(viejo));
    // Setting B-2 to 0 makes the new version of 000051 break the target's constraint.
    origen().ejecutar("update ENTRADAS_DETALLE set ENDE_CANT = 0 where ARTI_COD = 'B-2'");
    int64_t evViejo = encolar(11, viejo, "EN", "000051");
    auto r = correr();
    // Two failures: evViejo, plus evNuevo. evNuevo is still pending from the first run, is retried
    // and is refused again.
    EXPECT_EQ(r.fallidos, 2);
    EXPECT_TRUE(pendiente(origen(), evViejo));
    // The stored event error carries the target's message, which names the constraint.
    EXPECT_NE(errorDeEvento(origen(), evViejo).find("CK_CANT_POSITIVA"), std::string::npos)
        << errorDeEvento(origen(), evViejo);
    EXPECT_EQ(volcado(destino(), todo), encabezadosAntes);
    EXPECT_EQ(volcado(destino(), lineas), lineasAntes);
    EXPECT_EQ(observador.resultados[evViejo], engine::ResultadoEvento::Fallido);
    // This run has two failed events, so the observer must have heard at least two beeps.
    EXPECT_GE(observador.pitidos, 2);
}

// Nothing of a finished event waits for the end of its queue: when the next
// event starts, anyone sees the earlier one stamped and its document in the
// target, so an agent killed then would not send it again.
TEST_P(Documentos, EventoTerminadoSeVeEstampadoAntesDelSiguiente) {
    int64_t a = esquema::crearDocumentoInventario(origen(), 11, "EN", "000001", {{"A-1", "1"}});
    int64_t b = esquema::crearDocumentoInventario(origen(), 11, "EN", "000002", {{"A-1", "1"}});
    int64_t evA = encolar(11, a, "EN", "000001");
    encolar(11, b, "EN", "000002");
    // The observer runs the callback when the second event's log line arrives. That is after the
    // first event has finished and before the second is applied.
    struct Mira : pruebas::ObservadorRegistro {
        std::function<void()> alSegundo;
        void lineaEvento(const std::string& t) override {
            ObservadorRegistro::lineaEvento(t);
            // lineas already holds the new line, because the base class records it first. A size
            // of 2 therefore means the second event has started.
            if (lineas.size() == 2) alSegundo();
        }
    } mira;
    bool pendienteA = true;
    int64_t enDestino = -1;
    mira.alSegundo = [&] {
        // Reads the queue and the target from the test's own connections. These see only what the
        // run has already committed.
        pendienteA = pendiente(origen(), evA);
        enDestino = entero(destino(), "select count(*) from ENTRADAS where ENTR_NUMERO = '000001'");
    };
    // The run is built by hand here so it can take the custom observer; the lambda supplies the
    // log directory.
    engine::Corrida c(local, par, handlers::catalogoCompleto(), mira, [this] { return directorio(); });
    AjustesCorrida ajustes;
    ajustes.companiaLocal = "001";
    auto r = c.ejecutar(ajustes);
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    ASSERT_EQ(mira.lineas.size(), 2u);
    EXPECT_FALSE(pendienteA);
    EXPECT_EQ(enDestino, 1);
}

// The lines of a document reach the target together; a refused one in their
// middle still fails the event with the message that line alone gets from
// the target, and nothing of the document stays.
TEST_P(Documentos, LineaRechazadaEnMedioDeMuchasDejaSuPropioMensaje) {
    struct Caso {
        const char* nombre;
        const char* enDestino;  // what makes the target refuse line 30
        const char* enOrigen;   // ... or what lets the source's line 30 hold a longer text
        const char* lineaSola;  // that line's column and value, applied alone for the expected message
        Valor valor;
    };
    // One hundred characters. In the second case this is more than the target's ENDE_DESC holds,
    // while the source column is widened to 200.
    const std::string largo(100, 'x');
    const Caso casos[] = {
        {"un disparador del destino la rechaza",
         "CREATE TRIGGER T_LINEA_30 FOR ENTRADAS_DETALLE BEFORE INSERT AS BEGIN IF (NEW.ENDE_ITEM = 30) THEN "
         "EXCEPTION E_LINEA_30; END",
         nullptr, "ENDE_ITEM", Valor::entero(30)},
        {"su texto no cabe en la columna del destino", nullptr,
         "ALTER TABLE ENTRADAS_DETALLE ALTER COLUMN ENDE_DESC TYPE VARCHAR(200)", "ENDE_DESC", Valor::texto(largo)},
    };
    // Created once before the loop, because the first case's trigger raises this exception.
    destino().ejecutar("CREATE EXCEPTION E_LINEA_30 'línea no admitida'");
    // Document numbers start at 700 and go up by one per case: "000701", then "000702".
    int numero = 700;
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        if (caso.enDestino) destino().ejecutar(caso.enDestino);
        if (caso.enOrigen) origen().ejecutar(caso.enOrigen);
        std::vector<esquema::LineaDemo> lineas;
        // Sixty lines, so the refused item 30 sits in the middle of the batch rather than at an
        // end.
        for (int l = 1; l <= 60; ++l) lineas.push_back({"A-" + std::to_string(l), "1"});
        const std::string doc = "000" + std::to_string(++numero);
        int64_t id = esquema::crearDocumentoInventario(origen(), 11, "EN", doc, lineas);
        if (caso.enOrigen)
            origen().ejecutar("update ENTRADAS_DETALLE set ENDE_DESC = '" + largo +
                              "' where ENDE_ITEM = 30 and ENTR_ID = " + std::to_string(id));
        int64_t ev = encolar(11, id, "EN", doc);
        int64_t despues = encolar(11, esquema::crearDocumentoInventario(origen(), 11, "EN", doc + "B", {{"A-1", "1"}}),
                                  "EN", doc + "B");

        // The line alone, as each line was applied by itself before.
        std::string esperado;
        {
            // A header with id -1 gives the lone line a parent row to point at.
            db::AmbitoTransaccion ambito(destino());
            destino().ejecutar("INSERT INTO ENTRADAS (ENTR_ID, PREF_PRE, ENTR_NUMERO) VALUES (-1, 'XX', '1')");
            db::ConjuntoFilas sola = destino().consultar("select * from ENTRADAS_DETALLE where ENTR_ID = -1");
            // The capture keeps the message the target returns when this single line is refused.
            sola.fijarCaptura({[&](const std::string& m) { esperado = m; }, nullptr});
            size_t f = sola.agregar();
            sola.asignar(f, "ENTR_ID", Valor::entero(-1));
            sola.asignar(f, "ENDE_ITEM", Valor::entero(1));
            sola.asignar(f, "ARTI_COD", Valor::texto("A-30"));
            sola.asignar(f, caso.lineaSola, caso.valor);
            EXPECT_EQ(sola.aplicar(f), 1);
        }
        // An empty message would mean the lone line was accepted, and the case would compare
        // nothing.
        ASSERT_FALSE(esperado.empty());

        auto r = correr();
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        EXPECT_TRUE(pendiente(origen(), ev));
        // The event error must equal, exactly, the message the line alone produced. This holds
        // even though the run sent sixty lines together.
        EXPECT_EQ(errorDeEvento(origen(), ev), esperado);
        EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS where ENTR_NUMERO = '" + doc + "'"), 0);
        EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS_DETALLE d where not exists "
                                    "(select 1 from ENTRADAS e where e.ENTR_ID = d.ENTR_ID)"),
                  0);
        EXPECT_FALSE(pendiente(origen(), despues)) << "la corrida sigue con el evento siguiente";
        // The failed event is stamped by hand so the next case's run does not retry it and add its
        // failure.
        origen().ejecutar("update REPLICA_EVENTOS set RPEV_FECREP = CURRENT_DATE where RPEV_ID = " + std::to_string(ev));
    }
}

// A quote in the prefix, and a number holding a quote and "--", must stay inside the SQL text
// literals. The adjustment's concept then keeps them as typed.
TEST_P(Documentos, ComillaEnElPrefijoNoCambiaLaSentencia) {
    int64_t aj = esquema::crearAjuste(origen(), "AJ", {{"A-1", "1"}});
    int64_t en = esquema::crearDocumentoInventario(origen(), 11, "O'K", "000001", {{"A-1", "1"}});
    int64_t evAjuste = encolar(14, aj, "O'K", "0' --", "C", "AJB");
    int64_t evEntrada = encolar(11, en, "O'K", "000001");
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_FALSE(pendiente(origen(), evAjuste));
    EXPECT_FALSE(pendiente(origen(), evEntrada));
    // The concept is "Ajuste No." + prefix + number, so the quote and "--" appear in it verbatim.
    EXPECT_EQ(texto(destino(), "select AJUS_CONC from AJUSTES"), "Ajuste No.O'K0' --");
    // This query doubles the quote itself, because it is plain SQL written by the test.
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS where PREF_PRE = 'O''K'"), 1);
    // The annul finds the row through that concept, quotes included.
    encolar(14, aj, "O'K", "0' --", "A");
    correr();
    EXPECT_EQ(texto(destino(), "select AJUS_ANULADO from AJUSTES"), "S");
}

TEST_P(Documentos, TextosViajanConSusBytesSeaCualSeaLaCodificacion) {
    // How the screens read texts changes nothing of what travels: Windows-1252
    // and UTF-8 bytes arrive as they left, under every setting.
    const std::string concepto = "Recepci\xF3n de mercanc\xED" "a", observacion = "Observaci\xC3\xB3n: a\xC3\xB1o";
    int64_t id = esquema::crearDocumentoInventario(origen(), 11, "EN", "000321", {{"A-1", "1"}});
    // Passed as parameters so the mixed-encoding bytes are stored in the source exactly as given.
    origen().ejecutar("update ENTRADAS set ENTR_CONC = ?, ENTR_OBS = ? where ENTR_ID = ?",
                      {Valor::texto(concepto), Valor::texto(observacion), Valor::entero(id)});
    for (engine::Codificacion ajuste :
         {engine::Codificacion::Windows1252, engine::Codificacion::Utf8, engine::Codificacion::Automatica}) {
        SCOPED_TRACE(static_cast<int>(ajuste));
        // The target is emptied before each setting, lines before headers, so each pass checks a
        // fresh copy.
        destino().ejecutar("delete from ENTRADAS_DETALLE");
        destino().ejecutar("delete from ENTRADAS");
        // The encoding setting is global. It is put back to Automatica straight after the run,
        // before any assertion can stop the pass, so later tests do not inherit it.
        engine::fijarCodificacion(ajuste);
        int64_t ev = encolar(11, id, "EN", "000321");
        auto r = correr();
        engine::fijarCodificacion(engine::Codificacion::Automatica);
        EXPECT_FALSE(pendiente(origen(), ev)) << r.detalle;
        db::ConjuntoFilas copia = destino().consultar("select ENTR_CONC, ENTR_OBS from ENTRADAS where ENTR_NUMERO = '000321'");
        ASSERT_EQ(copia.numFilas(), 1u);
        // bytes() compares raw bytes, with no conversion, against what was written to the source.
        EXPECT_EQ(copia.valor(0, 0).bytes(), concepto);
        EXPECT_EQ(copia.valor(0, 1).bytes(), observacion);
    }
}

// Runs every Documentos test once per phase listed in kFases, with nombreFase naming each
// instance.
INSTANTIATE_TEST_SUITE_P(Fases, Documentos, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);

// --- Queue selection --------------------------------------------------------

class Cola : public Replicacion {
protected:
    // Queues an event in company 001 for `compania`, with id 0 and number "000001". The tests pass
    // increasing values for the last field, and the recent-first test orders by them.
    int64_t evento(int tipo, const std::string& pref, int segundo, const std::string& compania = "002",
                   const std::string& oper = "C") {
        return esquema::encolarEvento(cia("001"), {compania, tipo, Valor::entero(0), pref, "000001", "", oper, "", segundo});
    }
    // Reads the event ids back from the send log, in the order the run wrote them.
    std::vector<int64_t> procesados() {
        std::vector<int64_t> r;
        for (const std::string& l : lineasArchivo(engine::kArchivoEnvio)) {
            // a, b and c are the first three commas. The id is the field between the second and
            // the third: for "x,y,42,11,EN000666" it is 42.
            size_t a = l.find(','), b = l.find(',', a + 1), c = l.find(',', b + 1);
            r.push_back(std::stoll(l.substr(b + 1, c - b - 1)));
        }
        return r;
    }
};

TEST_F(Cola, CantidadOrdenYRecientePrimero) {
    // Type 0 has no handler: each event is logged and stamped.
    int64_t e1 = evento(0, "", 1), e2 = evento(0, "", 2), e3 = evento(0, "", 3), e4 = evento(0, "", 4);
    AjustesCorrida a;
    // Caps the run at three events; with recent first those are the three newest.
    a.operaciones = "3";
    a.recientePrimero = true;
    correr(a);
    EXPECT_EQ(procesados(), (std::vector<int64_t>{e4, e3, e2}));
    EXPECT_TRUE(pendiente(cia("001"), e1));
    // The progress pair {3, 0} is reported when phase B starts: 0 done out of 3.
    EXPECT_NE(std::find(observador.progresos.begin(), observador.progresos.end(), std::pair<int, int>{3, 0}),
              observador.progresos.end())
        << "la barra de la fase B empieza en 0 de 3";

    // An empty count means no cap, so the oldest event, e1, goes out on this second run.
    a.operaciones = "";
    correr(a);
    EXPECT_FALSE(pendiente(cia("001"), e1));
    // Four entries: the three events of the first run plus e1 from the second.
    EXPECT_EQ(observador.ultimasReplicaciones.size(), 4u);
}

TEST_F(Cola, CantidadQueNoEsNumeroTerminaLaCorrida) {
    evento(0, "", 1);
    // "select first -1" or "first +5" would end every run with "Token unknown".
    for (const char* cantidad : {"1 * from rdb$database --", "-1", "+5", " 5", "1234567890"}) {
        SCOPED_TRACE(cantidad);
        AjustesCorrida a;
        a.operaciones = cantidad;
        auto r = correr(a);
        EXPECT_TRUE(r.terminoConError);
        EXPECT_NE(r.error.find(engine::cola::kMensajeCantidad), std::string::npos) << r.error;
        // Even a run refused at the start rearms the timer at 60000 ms.
        EXPECT_EQ(observador.temporizadores.back(), (std::pair<bool, int>{true, 60000}))
            << "el temporizador se rearma igual";
    }
}

TEST_F(Cola, FiltroDePrefijoYTipos) {
    struct Caso {
        int tipo;
        const char* pref;
        bool quedaPendiente;
    };
    const Caso casos[] = {
        {0, "FV", false},    // same prefix: applied (no handler: just stamped)
        {0, "RC", true},     // another prefix: skipped, pending
        {0, "", false},      // no prefix: applied
        {236, "FV", true},   // never selected from the local queue
        {300, "FV", false},  // outside the catalogue: stamped
        {-1, "FV", false},
        {19, "FV", false},
    };
    std::vector<int64_t> ids;
    int s = 0;
    // Each event gets the next ordering value, 1 to 7, in the order of the cases.
    for (const Caso& c : casos) ids.push_back(evento(c.tipo, c.pref, ++s));
    AjustesCorrida a;
    a.prefijo = "FV";
    auto r = correr(a);
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE("tipo " + std::to_string(casos[i].tipo) + " prefijo " + casos[i].pref);
        EXPECT_EQ(pendiente(cia("001"), ids[i]), casos[i].quedaPendiente);
        // Skipped events are left pending with no error written, so they do not count as failures
        // later.
        EXPECT_TRUE(errorDeEvento(cia("001"), ids[i]).empty());
    }
    // Only the RC event counts as skipped. Type 236 is never selected, so it is not counted.
    EXPECT_EQ(r.omitidos, 1);
    // Seven events minus the unselected type 236 leaves six log lines.
    EXPECT_EQ(procesados().size(), 6u) << "el tipo 236 no se selecciona ni se registra";
}

TEST_F(Cola, TipoExcluidoEnLaColaDelServidorSeEstampa) {
    // In 002's queue, an event addressed to 001 with type 236 is stamped, unlike in the local
    // queue where it is never picked.
    int64_t ev = esquema::encolarEvento(cia("002"), {"001", 236, Valor::entero(0), "", "", "", "C", "", 1});
    correr();
    EXPECT_FALSE(pendiente(cia("002"), ev));
}

TEST_F(Cola, NoReintentarErroresSaltaLosFallidos) {
    int64_t fallido = evento(0, "", 1), sano = evento(0, "", 2);
    // Records an earlier error on the event, which marks it as one that failed before.
    cia("001").ejecutar(engine::cola::guardarError(fallido, "antes falló"));
    AjustesCorrida a;
    // With this set, the run skips events that carry an earlier error and sends the rest.
    a.noReintentarErrores = true;
    correr(a);
    EXPECT_TRUE(pendiente(cia("001"), fallido));
    EXPECT_FALSE(pendiente(cia("001"), sano));
    a.noReintentarErrores = false;
    correr(a);
    // With the setting cleared, the event that failed before is retried and sent.
    EXPECT_FALSE(pendiente(cia("001"), fallido));
}

TEST_F(Cola, PurgaConservaSieteDiasYBorraOcho) {
    int64_t siete = evento(0, "", 1, "002"), ocho = evento(0, "", 2, "002"), pendienteViejo = evento(0, "", 3, "");
    // Today minus `dias`, formatted as a SQL date and quoted, to backdate the stamp.
    auto fecha = [](int dias) { return db::quoted(engine::fechaSql(engine::sumarDias(engine::ahora().fecha, -dias))); };
    cia("001").ejecutar("update REPLICA_EVENTOS set RPEV_FECREP = " + fecha(7) + " where RPEV_ID = " + std::to_string(siete));
    cia("001").ejecutar("update REPLICA_EVENTOS set RPEV_FECREP = " + fecha(8) + " where RPEV_ID = " + std::to_string(ocho));
    // A stamp seven days old is kept and one eight days old is purged. The event with no company,
    // never stamped, is untouched by the purge.
    correr();
    EXPECT_EQ(entero(cia("001"), "select count(*) from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(siete)), 1);
    EXPECT_EQ(entero(cia("001"), "select count(*) from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(ocho)), 0);
    EXPECT_TRUE(pendiente(cia("001"), pendienteViejo)) << "sin compañía destino nunca se envía";
}

// With nothing to send, no log line is written. The last-replication text says there were no
// sends, the messages button is off and the timer is rearmed at 60000 ms.
TEST_F(Cola, SeleccionVaciaNoEscribeNada) {
    auto r = correr();
    EXPECT_TRUE(r.iniciada);
    EXPECT_EQ(r.estampados, 0);
    EXPECT_TRUE(lineasArchivo(engine::kArchivoEnvio).empty());
    EXPECT_EQ(observador.ultimasReplicaciones.front(), "Sin envios hasta ahora.");
    EXPECT_EQ(observador.botonMensajes.front(), false);
    EXPECT_EQ(observador.temporizadores.back(), (std::pair<bool, int>{true, 60000}));
}

TEST_F(Cola, SinCompaniaNoHaceNada) {
    AjustesCorrida a;
    a.companiaLocal = "";
    // Calls the fixture's run directly with an empty company instead of through correr().
    auto r = corrida->ejecutar(a);
    EXPECT_FALSE(r.iniciada);
    EXPECT_EQ(observador.mensajes, (std::vector<std::string>{"Debe indicar la compañía de origen."}));
    // Nothing starts: only the message is shown and no timer is set.
    EXPECT_TRUE(observador.temporizadores.empty());
}

TEST_F(Cola, MinutosRearmanElTemporizador) {
    struct Caso {
        const char* minutos;
        int intervalo;  // 0: refused, the previous interval stays
    };
    // Accepted minutes become minutes × 60000 ms, for example 5 → 300000 and 10080 → 604800000.
    // 10081 is refused, as is 35792, which would be 2,147,520,000 ms, past the largest 32-bit int.
    const Caso casos[] = {
        {"5", 300000},  {"cinco", 0}, {"0", 0},     {"35792", 0},    {"10080", 604800000}, {"10081", 0},
        {"1", 60000},   {"+5", 0},    {"1,000", 0}, {"-1", 0},       {"", 0},              {"99999999999999999999", 0},
    };
    // The previous interval starts at the run's initial one, which any refused first case would
    // keep.
    int anterior = engine::Corrida::kIntervaloInicialMs;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.minutos);
        AjustesCorrida a;
        a.minutos = c.minutos;
        auto r = correr(a);
        // A refused value keeps the last accepted interval. After "5", for example, "cinco" still
        // reports 300000.
        const int esperado = c.intervalo ? c.intervalo : anterior;
        EXPECT_EQ(r.intervaloMs, esperado);
        EXPECT_EQ(observador.temporizadores.back(), (std::pair<bool, int>{true, esperado}));
        EXPECT_EQ(r.terminoConError, c.intervalo == 0);
        if (c.intervalo == 0) {
            EXPECT_EQ(r.error, engine::kMensajeMinutos);
        }
        // Carries the interval forward so the next refused case expects it.
        anterior = esperado;
    }
}

TEST_F(Cola, AgenciaElegidaSaltaPrefijosDeOtraAgencia) {
    // Prefix NO belongs to agency 2 and PR to agency 1. XX appears in PREFIJOS under no agency.
    cia("001").ejecutar("INSERT INTO PREFIJOS (TIDO_COD, PREF_PRE, SUCU_ID) VALUES (0, 'NO', 2)");
    cia("001").ejecutar("INSERT INTO PREFIJOS (TIDO_COD, PREF_PRE, SUCU_ID) VALUES (0, 'PR', 1)");
    int64_t norte = evento(0, "NO", 1), principal = evento(0, "PR", 2), sinPrefijo = evento(0, "XX", 3);
    AjustesCorrida a;
    a.agencia = "Principal";
    // With agency "Principal", the NO event is held and counted as skipped, while PR and the
    // unlisted XX are sent.
    auto r = correr(a);
    EXPECT_TRUE(pendiente(cia("001"), norte));
    EXPECT_FALSE(pendiente(cia("001"), principal));
    EXPECT_FALSE(pendiente(cia("001"), sinPrefijo));
    EXPECT_EQ(r.omitidos, 1);
    a.agencia = "Todas";
    correr(a);
    EXPECT_FALSE(pendiente(cia("001"), norte));
    a.agencia = "Sur";
    // An agency name the run does not know ends the run with an error.
    EXPECT_TRUE(correr(a).terminoConError);
}

// --- Connections and logs ------------------------------------------------------

TEST_F(Replicacion, ServidorInalcanzableSeRegistraYLaFaseBSigue) {
    // A short name: the column holds 60 characters, and a test server's root
    // may already take 55 of them.
    cia("001").ejecutar("update REPLICA_COMPANIA set RPCO_SERVIDOR = " + db::quoted(ubicacion() + "/no") +
                        " where RPCO_COD = '002'");
    // 003 is active and reachable, and 004 points to the same server but is inactive. So one event
    // per kind of peer is covered.
    cia("001").ejecutar("INSERT INTO REPLICA_COMPANIA (RPCO_COD, RPCO_SERVIDOR, RPCO_ACTIVA) VALUES ('003', " +
                        db::quoted(ubicacionPar()) + ", 'S')");
    cia("001").ejecutar("INSERT INTO REPLICA_COMPANIA (RPCO_COD, RPCO_SERVIDOR, RPCO_ACTIVA) VALUES ('004', " +
                        db::quoted(ubicacionPar()) + ", 'N')");
    int64_t a002 = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "1", "", "C", "", 1});
    int64_t a003 = esquema::encolarEvento(cia("001"), {"003", 0, Valor::entero(0), "", "2", "", "C", "", 2});
    int64_t a004 = esquema::encolarEvento(cia("001"), {"004", 0, Valor::entero(0), "", "3", "", "C", "", 3});
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_EQ(r.conexionesFallidas, 1) << "002, tried in phase A and in phase B, counts once";
    EXPECT_TRUE(pendiente(cia("001"), a002));
    // A failed connection writes no error on the event, so it is retried normally next time.
    EXPECT_TRUE(errorDeEvento(cia("001"), a002).empty());
    EXPECT_FALSE(pendiente(cia("001"), a003));
    EXPECT_TRUE(pendiente(cia("001"), a004)) << "sin fila activa queda pendiente";

    // Two lines, one for each phase that tried 002, even though the failure is counted once.
    auto fallos = lineasArchivo(engine::kArchivoErrorEnvio);
    ASSERT_EQ(fallos.size(), 2u);
    // The database path is the peer's server field followed by "/datos/", the company code and
    // "/valdrex.fdb".
    const std::string base = ubicacion() + "/no/datos/002/valdrex.fdb";
    // The file as whoever opened it names it: a server, without its host.
    const size_t host = db::finDelHost(base);
    const std::string archivo = host == std::string::npos ? base : base.substr(host + 1);
    // Drops the first two fields of the log line. The expected text ends in "\r" because log lines
    // are written with a carriage return before the newline.
    EXPECT_EQ(fallos[0].substr(fallos[0].find(",", fallos[0].find(",") + 1) + 1),
              "No se pudo conectar con el servidor " + base + ": no se encontró el archivo " + archivo + "\r");
    ASSERT_FALSE(observador.ultimosErrores.empty());
    // rfind with position 0 succeeds only at the start, so this checks the text begins with "Ult.
    // error:".
    EXPECT_EQ(observador.ultimosErrores[0].rfind("Ult. error:", 0), 0u);
    EXPECT_NE(observador.ultimosErrores[0].find(" No se pudo conectar con el servidor " + base), std::string::npos);
}

// A peer's location is anybody's who can edit REPLICA_COMPANIA. Opened by the
// embedded engine it would be opened without a password, in the agent's
// process, with the agent's rights, and its triggers would run there.
class ParSinServidor : public Replicacion {
protected:
    // The check only makes sense when the company databases are reached through a server.
    // Otherwise the test is skipped.
    void SetUp() override {
        Replicacion::SetUp();
        if (IsSkipped()) return;
        if (!pruebas::modoServidor()) GTEST_SKIP() << "la compañía local abierta sin servidor admite pares sin servidor";
        // A database planted in a folder, opened by no server, that holds an
        // event for 001 and would take whatever it is sent.
        planta.fijarBase(carpeta.ruta() + "/planta/datos/002/valdrex.fdb");
        planta.fijarUsuario(pruebas::usuarioPruebas());
        std::filesystem::create_directories(carpeta.ruta() + "/planta/datos/002");
        // Builds a full company database in the folder for 002.
        esquema::crearBaseCompania(planta, 900000);
        // An event addressed to 001 in the planted queue. Phase A would take it if the run opened
        // the file.
        plantado = esquema::encolarEvento(planta, {"001", 0, Valor::entero(0), "", "9", "", "C", "", 1});
        // Closed so the run under test is the only one that could open the planted file.
        planta.cerrar();
        // The replication credentials are wrong: only a password check would stop it.
        cia("001").ejecutar("update CONFIGURACION set CONF_VALOR = 'otra' where CONF_PROPIEDAD = "
                            "'CLAVE DE USUARIO PARA REPLICACION DE ARTICULOS'");
        // 002's location becomes a bare folder with no host, which abreSinServidor would treat as
        // a local file.
        cia("001").ejecutar("update REPLICA_COMPANIA set RPCO_SERVIDOR = " + db::quoted(carpeta.ruta() + "/planta") +
                            " where RPCO_COD = '002'");
        registro = carpeta.ruta() + "/registro.ini";
    }
    void TearDown() override {
        // The environment variable is removed so later tests do not read this test's registry
        // file.
        unsetenv("REPLICADOR_REGISTRO");
        planta.cerrar();
        Replicacion::TearDown();
    }
    void fijarRegistro(const std::string& adicional) {
        // Writes a registry-style file with the log directory and the extra setting. The
        // environment variable then points the run at that file.
        std::ofstream(registro) << "[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017]\nDirectorio=" << directorio()
                                << "\n" << adicional;
        setenv("REPLICADOR_REGISTRO", registro.c_str(), 1);
    }

    db::Conexion planta;
    int64_t plantado = 0;
    std::string registro;
};

TEST_F(ParSinServidor, NoSeAbreSinServidorYLaCorridaSigue) {
    fijarRegistro("ParesEmbebidos=N\n");
    // 003, through the server, still gets its events (on the partners' server).
    cia("001").ejecutar("INSERT INTO REPLICA_COMPANIA (RPCO_COD, RPCO_SERVIDOR, RPCO_ACTIVA) VALUES ('003', " +
                        db::quoted(ubicacionPar()) + ", 'S')");
    // The correct password is set again so 003, reached through the server, can connect and send.
    cia("001").ejecutar("update CONFIGURACION set CONF_VALOR = " + db::quoted(pruebas::clavePruebas()) +
                        " where CONF_PROPIEDAD = 'CLAVE DE USUARIO PARA REPLICACION DE ARTICULOS'");
    int64_t a002 = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "1", "", "C", "", 1});
    int64_t a003 = esquema::encolarEvento(cia("001"), {"003", 0, Valor::entero(0), "", "2", "", "C", "", 2});
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_TRUE(pendiente(cia("001"), a002));
    EXPECT_FALSE(pendiente(cia("001"), a003));
    EXPECT_GE(r.conexionesFallidas, 1);

    const std::string base = carpeta.ruta() + "/planta/datos/002/valdrex.fdb";
    const std::string motivo = "No se abre " + base + " sin servidor";
    auto fallos = lineasArchivo(engine::kArchivoErrorEnvio);
    ASSERT_FALSE(fallos.empty());
    // Every error-log line for this run names the refusal to open the file without a server.
    for (const std::string& l : fallos) EXPECT_NE(l.find(motivo), std::string::npos) << l;
    ASSERT_FALSE(observador.ultimosErrores.empty());
    EXPECT_NE(observador.ultimosErrores.back().find(motivo), std::string::npos) << observador.ultimosErrores.back();

    // Nothing was taken from the planted database, nor sent to it.
    planta.abrir();
    EXPECT_TRUE(pendiente(planta, plantado));
    EXPECT_EQ(entero(planta, "select count(*) from REPLICA_EVENTOS"), 1);
    planta.cerrar();

    // The state of the queues says so too, and opens nothing.
    cia("001").ejecutar("update REPLICA_COMPANIA set RPCO_ACTIVA = 'N' where RPCO_COD = '003'");
    engine::EstadoReplicacion e = engine::leerEstado(local, par, "001");
    ASSERT_FALSE(e.colas.empty());
    EXPECT_NE(e.colas.back().error.find(motivo), std::string::npos) << e.colas.back().error;
}

TEST_F(ParSinServidor, ElAdministradorPuedePermitirlo) {
    // The setting allows opening the bare-path peer without a server. The wrong replication
    // password then stops nothing and the planted event is taken.
    fijarRegistro("ParesEmbebidos=S\n");
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_EQ(r.conexionesFallidas, 0);
    planta.abrir();
    EXPECT_FALSE(pendiente(planta, plantado)) << "abierta sin servidor, como se pidió";
}

TEST(ParesEmbebidos, SoloUnNombreSinEquipoSeAbreSinServidor) {
    const std::pair<const char*, bool> casos[] = {
        {"/srv/erp/datos/002/valdrex.fdb", true},
        {"erp\\datos\\002\\valdrex.fdb", true},
        {"C:\\ERP\\datos\\002\\valdrex.fdb", true},  // a drive, not a host
        {":/srv/erp/datos/002/valdrex.fdb", true},   // the client takes no empty host
        {"srv2:", true},                             // nor a host without a file
        {"srv2:/srv/erp/datos/002/valdrex.fdb", false},
        {"srv2:D:\\ERP\\datos\\002\\valdrex.fdb", false},
        {"localhost/3051:/srv/erp/datos/002/valdrex.fdb", false},
        {"inet://srv2/srv/erp/datos/002/valdrex.fdb", false},
        {"[::1]:/srv/erp/datos/002/valdrex.fdb", false},
#ifdef _WIN32
        {"\\\\srv2\\erp\\datos\\002\\valdrex.fdb", false},
#else
        {"\\\\srv2\\erp\\datos\\002\\valdrex.fdb", true},  // a file name on this system
#endif
    };
    // true means the name has no host and would be opened without a server.
    for (auto [nombre, embebida] : casos) EXPECT_EQ(engine::abreSinServidor(nombre), embebida) << nombre;
}

TEST_F(Replicacion, LineasDeBitacoraYMensajeConComilla) {
    // The target refuses with a message that holds a quote.
    cia("002").ejecutar("CREATE EXCEPTION E_RECHAZO 'no se acepta el documento ''EN'' aquí'");
    cia("002").ejecutar(
        "CREATE TRIGGER T_RECHAZO FOR ENTRADAS BEFORE INSERT AS BEGIN IF (NEW.ENTR_NUMERO = '000666') THEN EXCEPTION "
        "E_RECHAZO; END");
    int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000666", {{"A", "1"}});
    int64_t ev = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", "000666", "", "C", "", 1});
    correr();
    EXPECT_TRUE(pendiente(cia("001"), ev));
    // The stored error keeps the single quotes as the target sent them.
    EXPECT_NE(errorDeEvento(cia("001"), ev).find("no se acepta el documento 'EN' aquí"), std::string::npos)
        << errorDeEvento(cia("001"), ev);

    auto envio = lineasArchivo(engine::kArchivoEnvio);
    ASSERT_EQ(envio.size(), 1u);
    engine::Momento m = engine::ahora();
    // The log line starts with today's short date and a comma. The next field is skipped.
    const std::string esperada = engine::fechaCorta(m.fecha) + ",";
    EXPECT_EQ(envio[0].rfind(esperada, 0), 0u) << envio[0];
    // After the first two fields come the event id, the type and prefix plus number, ending in
    // "\r".
    EXPECT_EQ(envio[0].substr(envio[0].find(',', esperada.size()) + 1), std::to_string(ev) + ",11,EN000666\r");
}

TEST_F(Replicacion, EventoConDatosMalosFallaSoloYLaCorridaSigue) {
    // A NULL id cannot make a statement: that event fails with the reason,
    // the ones around it are sent.
    int64_t antes = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 1});
    // A NULL document id for type 11: that event alone fails with its reason, and the events
    // around it are sent.
    int64_t roto = esquema::encolarEvento(cia("001"), {"002", 11, Valor::nulo(), "EN", "1", "", "C", "", 2});
    int64_t despues = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 3});
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_EQ(r.fallidos, 1);
    EXPECT_FALSE(pendiente(cia("001"), antes));
    EXPECT_TRUE(pendiente(cia("001"), roto));
    EXPECT_FALSE(pendiente(cia("001"), despues));
    EXPECT_NE(errorDeEvento(cia("001"), roto).find("no es un número entero"), std::string::npos);
    EXPECT_EQ(observador.resultados[roto], engine::ResultadoEvento::Fallido);
}

TEST_F(Replicacion, SentenciaQueFallaTerminaLaCorridaYQuedaEnElEvento) {
    // Dropping the detail table makes the line statement fail in the target for reasons outside
    // the event.
    cia("002").ejecutar("DROP TABLE ENTRADAS_DETALLE");
    int64_t antes = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 1});
    int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000001", {{"A-1", "1"}});
    int64_t roto = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", "000001", "", "C", "", 2});
    int64_t despues = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 3});
    auto r = correr();
    // Such a failure ends the whole run with a shown error. The failing event keeps that same
    // error, and later events stay pending.
    EXPECT_TRUE(r.terminoConError);
    EXPECT_FALSE(r.silencioso);
    EXPECT_FALSE(pendiente(cia("001"), antes));
    EXPECT_TRUE(pendiente(cia("001"), roto));
    EXPECT_TRUE(pendiente(cia("001"), despues));
    EXPECT_EQ(errorDeEvento(cia("001"), roto), r.error);
    // The header written before the lines failed is not left in the target.
    EXPECT_EQ(entero(cia("002"), "select count(*) from ENTRADAS"), 0) << "nada del evento queda";
    EXPECT_EQ(observador.temporizadores.back().first, true);
}

TEST_F(Replicacion, ErrorDePosteoTerminaLaCorridaEnSilencio) {
    // The target now requires ENTR_REFER. The failure comes from the target's own check on the
    // header rather than from a statement that cannot run.
    cia("002").ejecutar("ALTER TABLE ENTRADAS ALTER ENTR_REFER SET NOT NULL");
    int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000001", {{"A", "1"}});
    int64_t previo = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 1});
    int64_t ev = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", "000001", "", "C", "", 2});
    int64_t siguiente = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 3});
    auto r = correr();
    EXPECT_TRUE(r.terminoConError);
    // This kind of failure ends the run silently: one beep, the event keeps the message, and later
    // events wait.
    EXPECT_TRUE(r.silencioso);
    EXPECT_EQ(errorDeEvento(cia("001"), ev), "Field 'ENTR_REFER' must have a value");
    EXPECT_FALSE(pendiente(cia("001"), previo));
    EXPECT_TRUE(pendiente(cia("001"), siguiente));
    EXPECT_EQ(observador.pitidos, 1);
    EXPECT_EQ(entero(cia("002"), "select count(*) from ENTRADAS"), 0);
}

TEST_F(Replicacion, UnaCorridaPedidaMientrasOtraTrabajaNoHaceNada) {
    struct Reentrante : pruebas::ObservadorRegistro {
        engine::Corrida* corrida = nullptr;
        engine::ResumenCorrida anidada;
        bool intento = false;
        // The first legend shown mid-run starts a nested run on the same object. The nested run
        // must refuse without starting, and only one run reports finishing.
        void leyenda(const std::string& t) override {
            if (!intento && corrida) {
                intento = true;
                engine::AjustesCorrida a;
                a.companiaLocal = "001";
                anidada = corrida->ejecutar(a);
            }
        }
    } reentrante;
    engine::Corrida c(local, par, handlers::catalogoCompleto(), reentrante, [this] { return directorio(); });
    reentrante.corrida = &c;
    engine::AjustesCorrida a;
    a.companiaLocal = "001";
    auto r = c.ejecutar(a);
    EXPECT_TRUE(r.iniciada);
    EXPECT_TRUE(reentrante.intento);
    EXPECT_FALSE(reentrante.anidada.iniciada);
    EXPECT_EQ(reentrante.terminadas, 1);
}

// Company 002's attachments are killed from another connection just before
// the handler of the second event runs: in phase B the target's, in phase A
// the source's, whose queue is being drained.
using ConexionPerdida = pruebas::PorFase;

TEST_P(ConexionPerdida, EnMedioDeUnEventoNoDejaNadaYLaSiguienteCorridaSigue) {
    struct Corta : pruebas::ObservadorRegistro {
        // A separate connection to 002's database. When the second event is logged, it deletes
        // every other user attachment.
        db::Conexion* monitor = nullptr;
        int eventos = 0;
        void lineaEvento(const std::string& t) override {
            ObservadorRegistro::lineaEvento(t);
            if (++eventos == 2)
                monitor->ejecutar("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                  "and MON$SYSTEM_FLAG = 0");
        }
    } corta;
    int64_t d1 = esquema::crearDocumentoInventario(origen(), 11, "EN", "000001", {{"A", "1"}});
    int64_t d2 = esquema::crearDocumentoInventario(origen(), 11, "EN", "000002", {{"A", "1"}, {"B", "2"}});
    int64_t e1 = encolar(11, d1, "EN", "000001");
    int64_t e2 = encolar(11, d2, "EN", "000002");
    auto monitor = pruebas::conectar(cia("002").base());
    corta.monitor = monitor.get();
    // The fixture's own connection to 002 is closed, so it is not one of the attachments the
    // monitor kills.
    cia("002").cerrar();
    engine::Corrida c(local, par, handlers::catalogoCompleto(), corta, [this] { return directorio(); });
    engine::AjustesCorrida a;
    a.companiaLocal = "001";
    auto r = c.ejecutar(a);
    EXPECT_TRUE(r.terminoConError);
    // The monitor is released before the checks, which open their own connections.
    monitor.reset();
    EXPECT_FALSE(pendiente(origen(), e1));
    EXPECT_TRUE(pendiente(origen(), e2));
    EXPECT_TRUE(errorDeEvento(origen(), e2).empty()) << "nothing is wrong with the event itself";
    EXPECT_TRUE(r.error.find("connection") != std::string::npos || r.error.find("shutdown") != std::string::npos)
        << r.error;
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS where ENTR_NUMERO = '000002'"), 0);

    corta.eventos = 100;  // no more cuts
    a.noReintentarErrores = true;  // does not pass over an event that never failed
    r = c.ejecutar(a);
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_FALSE(pendiente(origen(), e2));
    // Three lines in all: one from 000001 and two from 000002. The second run sent the pending
    // document once and did not copy the first again.
    EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS_DETALLE"), 3);
}

INSTANTIATE_TEST_SUITE_P(Fases, ConexionPerdida, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);

TEST_F(Replicacion, BitacoraQueNoSeEscribeNoDetieneLaCorridaYSeInforma) {
    // A log directory that is not there, and a run log that is a link (to a
    // full device: refused before a byte is written, as any link is).
    const std::string lleno = carpeta.ruta() + "/lleno";
    std::filesystem::create_directories(lleno);
    std::filesystem::create_symlink("/dev/full", lleno + "/" + engine::kArchivoEnvio);
    const std::string casos[] = {carpeta.ruta() + "/no-existe", lleno};
    int numero = 0;
    for (const std::string& dir : casos) {
        SCOPED_TRACE(dir);
        // The queue is emptied each pass so only this pass's two events are in the run.
        cia("001").ejecutar("delete from REPLICA_EVENTOS");
        const std::string num = std::to_string(++numero);
        int64_t doc = esquema::crearDocumentoInventario(cia("001"), 11, "EN", num, {{"A-1", "1"}});
        int64_t ev = esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(doc), "EN", num, "", "C", "", 1});
        int64_t otro = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 2});
        struct Registra : pruebas::ObservadorRegistro {
            std::vector<std::string> fallos;
            void falloBitacora(const std::string& t) override { fallos.push_back(t); }
        } registra;
        // The log directory comes from the case, either missing or holding the refusing link.
        engine::Corrida c(local, par, handlers::catalogoCompleto(), registra, [&dir] { return dir; });
        engine::AjustesCorrida a;
        a.companiaLocal = "001";
        auto r = c.ejecutar(a);
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        EXPECT_FALSE(pendiente(cia("001"), ev));
        EXPECT_FALSE(pendiente(cia("001"), otro));
        EXPECT_EQ(entero(cia("002"), "select count(*) from ENTRADAS where ENTR_NUMERO = '" + num + "'"), 1);
        EXPECT_TRUE(errorDeEvento(cia("001"), ev).empty());
        // Two events are logged, but the failure to write the log is reported once per run.
        ASSERT_EQ(registra.fallos.size(), 1u) << "una vez por corrida";
        EXPECT_EQ(r.falloBitacora, registra.fallos[0]);
        // The report names the send log file that could not be written.
        EXPECT_NE(r.falloBitacora.find(engine::kArchivoEnvio), std::string::npos) << r.falloBitacora;
    }
}

TEST_F(Replicacion, DetencionPedidaTerminaTrasElEventoEnCurso) {
    struct Detiene : pruebas::ObservadorRegistro {
        engine::Corrida* corrida = nullptr;
        bool pedida = false;
        // After the first processed event, a stop is requested once. The run finishes that event
        // and leaves the second pending.
        void eventoProcesado(const engine::Evento& e, engine::ResultadoEvento r) override {
            ObservadorRegistro::eventoProcesado(e, r);
            if (!pedida) corrida->solicitarDetencion();
            pedida = true;
        }
    } detiene;
    engine::Corrida c(local, par, handlers::catalogoCompleto(), detiene, [this] { return directorio(); });
    detiene.corrida = &c;
    int64_t primero = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 1});
    int64_t segundo = esquema::encolarEvento(cia("001"), {"002", 0, Valor::entero(0), "", "", "", "C", "", 2});
    engine::AjustesCorrida a;
    a.companiaLocal = "001";
    auto r = c.ejecutar(a);
    EXPECT_TRUE(r.detenida);
    EXPECT_FALSE(pendiente(cia("001"), primero));
    EXPECT_TRUE(pendiente(cia("001"), segundo));
    // A stopped run still rearms the timer.
    EXPECT_EQ(detiene.temporizadores.back().first, true);
    // A second run on the same object is not stopped, so the request was cleared when the first
    // run ended.
    EXPECT_FALSE(c.ejecutar(a).detenida) << "la solicitud no sobrevive a la corrida";
}

}  // namespace
