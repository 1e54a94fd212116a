// What keeps every event once and the queue moving: the claim of an event
// against other agents, the order of a document's events, the batch that
// failed events cannot fill, a commit the target refuses, and tables whose
// columns differ between the two companies.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "apoyo/replicacion_prueba.h"
#include "db/errores.h"
#include "engine/bitacora.h"
#include "handlers/catalogo.h"

using db::Valor;
using engine::AjustesCorrida;
using engine::ResultadoEvento;
using pruebas::entero;
using pruebas::texto;

namespace {

class Fiabilidad : public pruebas::PorFase {
protected:
    // A receipt in the source with `lineas` lines; answers its event.
    int64_t recibo(const std::string& numero, int lineas = 2, const std::string& pref = "EN") {
        std::vector<esquema::LineaDemo> l;
        for (int i = 1; i <= lineas; ++i) l.push_back({"A-" + std::to_string(i), std::to_string(i) + ".5"});
        return encolar(11, esquema::crearDocumentoInventario(origen(), 11, pref, numero, l), pref, numero);
    }
    int64_t encabezados(const std::string& numero) {
        return entero(destino(), "select count(*) from ENTRADAS where ENTR_NUMERO = '" + numero + "'");
    }
    int64_t lineas(db::Conexion& c, const std::string& numero) {
        return entero(c, "select count(*) from ENTRADAS_DETALLE d join ENTRADAS e on e.ENTR_ID = d.ENTR_ID "
                         "where e.ENTR_NUMERO = '" + numero + "'");
    }
    // Another agent's claim: the event's row locked by a transaction of
    // another attachment, as long as the answer lives.
    struct Retencion {
        std::unique_ptr<db::Conexion> conexion;
        std::unique_ptr<db::AmbitoTransaccion> transaccion;
    };
    Retencion retener(int64_t idEvento) {
        Retencion r{pruebas::conectar(origen().base()), nullptr};
        r.transaccion = std::make_unique<db::AmbitoTransaccion>(*r.conexion, db::Confirmacion::AlFinal,
                                                                db::Espera::NoEsperar);
        r.conexion->consultar("select RPEV_ID from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(idEvento) +
                              " with lock");
        return r;
    }
    // The target refuses receipts of prefix `pref` (until dropped).
    void rechazarPrefijo(const std::string& pref) {
        destino().ejecutar("CREATE EXCEPTION NO_SE_ACEPTA 'no se acepta este documento aquí'");
        destino().ejecutar("CREATE TRIGGER RECHAZO FOR ENTRADAS BEFORE INSERT OR UPDATE AS BEGIN IF (NEW.PREF_PRE = '" +
                           pref + "') THEN EXCEPTION NO_SE_ACEPTA; END");
    }
    void aceptarTodo() { destino().ejecutar("DROP TRIGGER RECHAZO"); }
};

// --- Claims -------------------------------------------------------------------

TEST_P(Fiabilidad, EventoQueOtroAgenteTieneSeLeDejaConElRestoDeLaCola) {
    const int64_t e1 = recibo("000001"), e2 = recibo("000002"), e3 = recibo("000003");
    {
        Retencion otro = retener(e2);
        auto r = correr();
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        EXPECT_EQ(r.estampados, 1);
        EXPECT_EQ(r.fallidos, 0) << "lo que otro agente tiene no es un fallo";
        EXPECT_EQ(r.enEspera, 2) << "el evento retenido y lo que lo sigue en su cola";
        EXPECT_EQ(observador.resultados[e2], ResultadoEvento::EnEspera);
        EXPECT_FALSE(observador.resultados.count(e3)) << "lo que sigue queda para quien trabaja la cola";
        EXPECT_FALSE(pendiente(origen(), e1));
        for (int64_t e : {e2, e3}) {
            EXPECT_TRUE(pendiente(origen(), e));
            EXPECT_TRUE(errorDeEvento(origen(), e).empty()) << "sin mensaje en el evento";
        }
        EXPECT_EQ(encabezados("000002"), 0);
        const auto envio = lineasArchivo(engine::kArchivoEnvio);
        EXPECT_EQ(envio.size(), 1u) << "ENVIO.TXT registra solo el evento trabajado";
    }
    auto r = correr();
    EXPECT_EQ(r.estampados, 2);
    for (const char* numero : {"000001", "000002", "000003"}) {
        SCOPED_TRACE(numero);
        EXPECT_EQ(encabezados(numero), 1);
        EXPECT_EQ(lineas(destino(), numero), 2);
    }
}

TEST_P(Fiabilidad, OtroEventoRetenidoDelMismoDocumentoDejaElEvento) {
    const int64_t idDoc = esquema::crearDocumentoInventario(origen(), 11, "EN", "000009", {{"A-1", "1"}});
    const int64_t e1 = encolar(11, idDoc, "EN", "000009");
    const int64_t e2 = encolar(11, idDoc, "EN", "000009");
    {
        Retencion otro = retener(e2);
        auto r = correr();
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        EXPECT_EQ(r.estampados, 0) << "otro agente trabaja ese documento";
        EXPECT_TRUE(pendiente(origen(), e1));
        EXPECT_TRUE(errorDeEvento(origen(), e1).empty());
        EXPECT_EQ(encabezados("000009"), 0);
    }
    correr();
    EXPECT_FALSE(pendiente(origen(), e1));
    EXPECT_FALSE(pendiente(origen(), e2));
    EXPECT_EQ(encabezados("000009"), 1);
}

// Another agent stamps the event between this run's selection and its claim.
TEST_P(Fiabilidad, EventoEstampadoPorOtroTrasLaSeleccionNoSeTrabajaDosVeces) {
    const int64_t e1 = recibo("000001"), e2 = recibo("000002");
    struct OtroEstampa : pruebas::ObservadorRegistro {
        db::Conexion* otro = nullptr;
        int64_t evento = 0;
        std::string linea;
        void lineaEvento(const std::string& t) override {
            ObservadorRegistro::lineaEvento(t);
            if (t == linea)
                otro->ejecutar("update REPLICA_EVENTOS set RPEV_FECREP = '2020-01-02', RPEV_HORAREP = '01:02:03' "
                               "where RPEV_ID = " + std::to_string(evento));
        }
    } obs;
    auto otro = pruebas::conectar(origen().base());
    obs.otro = otro.get();
    obs.evento = e2;
    obs.linea = "11,C,EN000002,";
    engine::Corrida c(local, par, handlers::catalogoCompleto(), obs, [this] { return directorio(); });
    AjustesCorrida a;
    a.companiaLocal = "001";
    auto r = c.ejecutar(a);
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_EQ(r.estampados, 1);
    EXPECT_FALSE(pendiente(origen(), e1));
    EXPECT_EQ(texto(origen(), "select RPEV_HORAREP from REPLICA_EVENTOS where RPEV_ID = " + std::to_string(e2)),
              "01:02:03")
        << "el estampe del otro queda";
    EXPECT_EQ(encabezados("000002"), 0) << "el otro agente lo copió; este no lo copia otra vez";
}

// --- The order of a document's events -------------------------------------------------

TEST_P(Fiabilidad, EventoPosteriorDeUnDocumentoEsperaAlAnteriorFallido) {
    struct Caso {
        const char* nombre;
        bool saltarFallidos;
        bool espera;  // the later event waits for the earlier one
    };
    const Caso casos[] = {{"reintentando errores", false, true}, {"sin reintentar errores", true, false}};
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const std::string numero = "00001" + std::to_string(++n);
        const int64_t idDoc = esquema::crearDocumentoInventario(origen(), 11, "RX", numero, {{"A-1", "1"}});
        const int64_t anterior = encolar(11, idDoc, "RX", numero);
        rechazarPrefijo("RX");
        correr();
        ASSERT_FALSE(errorDeEvento(origen(), anterior).empty());
        aceptarTodo();
        destino().ejecutar("DROP EXCEPTION NO_SE_ACEPTA");

        // The later event comes while the earlier one still waits with its reason.
        origen().ejecutar("update ENTRADAS set ENTR_CONC = 'segunda versión' where ENTR_ID = " + std::to_string(idDoc));
        const int64_t posterior = encolar(11, idDoc, "RX", numero);
        AjustesCorrida a;
        a.noReintentarErrores = c.saltarFallidos;
        // Only the later event is left untried: it comes first in the batch.
        rechazarPrefijo("RX");
        auto r = correr(a);
        aceptarTodo();
        destino().ejecutar("DROP EXCEPTION NO_SE_ACEPTA");
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        if (c.espera) {
            EXPECT_TRUE(pendiente(origen(), posterior)) << "no adelanta al anterior, que sigue fallando";
            EXPECT_TRUE(errorDeEvento(origen(), posterior).empty());
            EXPECT_EQ(observador.resultados[posterior], ResultadoEvento::EnEspera);
            correr();
            EXPECT_FALSE(pendiente(origen(), anterior));
            EXPECT_FALSE(pendiente(origen(), posterior));
        } else {
            EXPECT_TRUE(pendiente(origen(), anterior)) << "el fallido no se selecciona";
            EXPECT_TRUE(pendiente(origen(), posterior)) << "el destino lo rechaza igual";
            EXPECT_FALSE(errorDeEvento(origen(), posterior).empty()) << "pero se intentó";
            correr();
        }
        EXPECT_EQ(entero(destino(), "select count(*) from ENTRADAS where ENTR_NUMERO = '" + numero + "'"), 1);
        EXPECT_EQ(texto(destino(), "select ENTR_CONC from ENTRADAS where ENTR_NUMERO = '" + numero + "'"),
                  "segunda versión");
    }
}

// --- The batch --------------------------------------------------------------------------

TEST_P(Fiabilidad, EventosQueSiempreFallanNoDetienenALosDemas) {
    // 120 receipts the target refuses, queued and tried before (two runs of
    // the default batch try every one of them).
    std::vector<int64_t> rechazados;
    for (int i = 1; i <= 120; ++i) {
        char numero[8];
        std::snprintf(numero, sizeof numero, "%06d", i);
        rechazados.push_back(recibo(numero, 1, "RX"));
    }
    rechazarPrefijo("RX");
    correr();
    correr();
    for (int64_t e : rechazados) ASSERT_FALSE(errorDeEvento(origen(), e).empty());

    struct Caso {
        const char* nombre;
        bool recientePrimero, saltarFallidos;
    };
    const Caso casos[] = {{"los más antiguos primero", false, false},
                          {"los más recientes primero", true, false},
                          {"sin reintentar errores", false, true}};
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::vector<int64_t> buenos;
        for (int i = 1; i <= 20; ++i) {
            char numero[24];
            std::snprintf(numero, sizeof numero, "G%d%04d", ++n, i);
            buenos.push_back(recibo(numero, 1));
        }
        observador.resultados.clear();
        AjustesCorrida a;
        a.recientePrimero = c.recientePrimero;
        a.noReintentarErrores = c.saltarFallidos;
        auto r = correr(a);
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        for (int64_t e : buenos) EXPECT_FALSE(pendiente(origen(), e)) << "el bueno llega en la primera corrida";
        for (int64_t e : rechazados) {
            EXPECT_TRUE(pendiente(origen(), e));
            EXPECT_NE(errorDeEvento(origen(), e).find("no se acepta este documento"), std::string::npos);
        }
        // The batch is filled with retries where the good ones leave room.
        EXPECT_EQ(r.fallidos, c.saltarFallidos ? 0 : 80);
    }

    // While new events fill the batch, a quarter of it still goes to the
    // failed ones, by turns: every one of them is tried within a few runs.
    std::vector<int64_t> nuevos;
    for (int i = 1; i <= 400; ++i) {
        char numero[8];
        std::snprintf(numero, sizeof numero, "N%05d", i);
        nuevos.push_back(recibo(numero, 1));
    }
    std::set<int64_t> reintentados;
    for (int corrida = 0; corrida < 5; ++corrida) {
        observador.resultados.clear();
        auto r = correr();
        EXPECT_EQ(r.estampados, 75);
        EXPECT_EQ(r.fallidos, 25);
        for (const auto& [id, resultado] : observador.resultados)
            if (resultado == ResultadoEvento::Fallido) reintentados.insert(id);
    }
    EXPECT_EQ(reintentados.size(), rechazados.size()) << "cada fallido, otra vez en cinco corridas";
}

// Under four events a batch has no quarter to spare: every other run gives
// its room to a failed event, the others to the untried ones.
TEST_P(Fiabilidad, LoteDeMenosDeCuatroAlternaNuevosYReintentos) {
    rechazarPrefijo("RX");
    const int64_t fallido = recibo("000001", 1, "RX");
    correr();
    ASSERT_FALSE(errorDeEvento(origen(), fallido).empty());
    std::vector<int64_t> nuevos;
    for (int i = 2; i <= 5; ++i) nuevos.push_back(recibo("00000" + std::to_string(i)));
    AjustesCorrida a;
    a.operaciones = "1";
    int reintentos = 0, enviados = 0;
    for (int corrida = 0; corrida < 4; ++corrida) {
        auto r = correr(a);
        reintentos += r.fallidos;
        enviados += r.estampados;
    }
    EXPECT_EQ(reintentos, 2);
    EXPECT_EQ(enviados, 2);
}

// --- A commit the target refuses ------------------------------------------------------------

TEST_P(Fiabilidad, CommitRechazadoFallaSoloEseEventoYLaCorridaSigue) {
    destino().ejecutar("CREATE EXCEPTION NO_CONFIRMA 'no se confirma el documento 000002'");
    destino().ejecutar("CREATE TRIGGER NO_CONFIRMAR ON TRANSACTION COMMIT AS BEGIN IF (EXISTS (SELECT 1 FROM ENTRADAS "
                       "WHERE ENTR_NUMERO = '000002')) THEN EXCEPTION NO_CONFIRMA; END");
    const int64_t e1 = recibo("000001", 3), e2 = recibo("000002", 3), e3 = recibo("000003", 3);
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_EQ(r.estampados, 2);
    EXPECT_EQ(r.fallidos, 1);
    EXPECT_FALSE(pendiente(origen(), e1));
    EXPECT_FALSE(pendiente(origen(), e3)) << "el evento que sigue al rechazado se envía";
    EXPECT_TRUE(pendiente(origen(), e2)) << "nada estampa un evento cuyo destino no confirmó";
    EXPECT_NE(errorDeEvento(origen(), e2).find("no se confirma el documento 000002"), std::string::npos)
        << errorDeEvento(origen(), e2);
    EXPECT_EQ(encabezados("000002"), 0);
    EXPECT_EQ(lineas(destino(), "000002"), 0);
    for (const char* numero : {"000001", "000003"}) EXPECT_EQ(lineas(destino(), numero), 3);

    destino().ejecutar("DROP TRIGGER NO_CONFIRMAR");
    soltarBases();  // an attachment keeps the database triggers it started with
    r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_FALSE(pendiente(origen(), e2)) << errorDeEvento(origen(), e2);
    EXPECT_EQ(lineas(destino(), "000002"), 3);
}

// --- Tables whose columns differ between the companies ---------------------------------------

// The business application's upgrade reached one company first: the
// columns are matched by name, so every value lands in its own column.
TEST_P(Fiabilidad, ColumnasMovidasOAgregadasSeCopianPorNombre) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> cambios;  // run on the target
    };
    const Caso casos[] = {
        {"columna movida en las líneas", {"ALTER TABLE ENTRADAS_DETALLE ALTER ENDE_COSTO POSITION 3"}},
        {"columna de texto agregada en medio del encabezado",
         {"ALTER TABLE ENTRADAS ADD ENTR_NUEVA VARCHAR(20)", "ALTER TABLE ENTRADAS ALTER ENTR_NUEVA POSITION 4"}},
        {"columna numérica agregada en medio de las líneas",
         {"ALTER TABLE ENTRADAS_DETALLE ADD ENDE_NUEVA NUMERIC(15,4) DEFAULT 7",
          "ALTER TABLE ENTRADAS_DETALLE ALTER ENDE_NUEVA POSITION 5"}},
        {"columna agregada al final del encabezado", {"ALTER TABLE ENTRADAS ADD ENTR_FINAL INTEGER DEFAULT 3"}},
    };
    const std::string encabezado =
        "select TIDO_COD, PREF_PRE, BODE_COD, ENTR_NUMERO, ENTR_FECHA, ENTR_CONC, ENTR_REFER, ENTR_IMPTOS, ENTR_NOMTERC, "
        "ENTR_OBS, TERC_NIT, ENTR_USUARIO from ENTRADAS where ENTR_NUMERO = ";
    const std::string detalle =
        "select d.ENDE_ITEM, d.ARTI_COD, d.BODE_COD, d.ENDE_CANT, d.ENDE_UNIDAD, d.ENDE_COSTO, d.ENDE_DESC from "
        "ENTRADAS_DETALLE d join ENTRADAS e on e.ENTR_ID = d.ENTR_ID where e.ENTR_NUMERO = ";
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        soltarBases();
        for (const std::string& cambio : c.cambios) destino().ejecutar(cambio);
        const std::string numero = "00010" + std::to_string(++n);
        const int64_t idDoc = esquema::crearDocumentoInventario(origen(), 11, "EN", numero, {{"A-1", "2"}, {"A-2", "3"}});
        // Decimals the source leaves NULL arrive as 0: every compared one has a value.
        origen().ejecutar("update ENTRADAS set ENTR_IMPTOS = 12.5 where ENTR_ID = " + std::to_string(idDoc));
        origen().ejecutar("update ENTRADAS_DETALLE set ENDE_COSTO = 100 + ENDE_CANT, ENDE_UNIDAD = 'UND', ENDE_DESC = "
                          "'línea ' || ENDE_ITEM where ENTR_ID = " + std::to_string(idDoc));
        const int64_t ev = encolar(11, idDoc, "EN", numero);
        auto r = correr();
        EXPECT_FALSE(r.terminoConError) << r.detalle;
        ASSERT_FALSE(pendiente(origen(), ev)) << errorDeEvento(origen(), ev);
        const std::string clave = "'" + numero + "'";
        EXPECT_EQ(volcado(destino(), encabezado + clave), volcado(origen(), encabezado + clave));
        EXPECT_EQ(volcado(destino(), detalle + clave + " order by 1"), volcado(origen(), detalle + clave + " order by 1"));
        // And the update path: the header found again, its lines replaced.
        origen().ejecutar("update ENTRADAS set ENTR_CONC = 'otra' where ENTR_ID = " + std::to_string(idDoc));
        origen().ejecutar("update ENTRADAS_DETALLE set ENDE_COSTO = ENDE_COSTO + 1 where ENTR_ID = " +
                          std::to_string(idDoc));
        encolar(11, idDoc, "EN", numero);
        correr();
        EXPECT_EQ(volcado(destino(), encabezado + clave), volcado(origen(), encabezado + clave));
        EXPECT_EQ(volcado(destino(), detalle + clave + " order by 1"), volcado(origen(), detalle + clave + " order by 1"));
    }
    // Columns only the target has take its defaults.
    EXPECT_EQ(volcado(destino(), "select distinct ENTR_NUEVA, ENTR_FINAL from ENTRADAS where ENTR_NUMERO = '000104'"),
              (std::vector<std::string>{"|3"}));
    EXPECT_EQ(volcado(destino(), "select distinct ENDE_NUEVA from ENTRADAS_DETALLE d join ENTRADAS e on e.ENTR_ID = "
                                 "d.ENTR_ID where e.ENTR_NUMERO = '000104'"),
              (std::vector<std::string>{"7.0000"}));
}

TEST_P(Fiabilidad, ColumnaQueSoloTieneElOrigenDejaElEventoPendiente) {
    struct Caso {
        const char* tabla;
        std::string cambio;  // on the source
        int tipo;
        const char* pref;
        const char* numero;
        const char* codigo;
    };
    soltarBases();
    origen().ejecutar("ALTER TABLE ENTRADAS_DETALLE ADD ENDE_SOLO_ORIGEN VARCHAR(10)");
    origen().ejecutar("ALTER TABLE ENTRADAS_DETALLE ALTER ENDE_SOLO_ORIGEN POSITION 4");
    origen().ejecutar("ALTER TABLE FAMILIA_INVENTARIO ADD FAIN_SOLO_ORIGEN INTEGER");
    const int64_t idDoc = esquema::crearDocumentoInventario(origen(), 11, "EN", "000200", {{"A-1", "1"}});
    const int64_t documento = encolar(11, idDoc, "EN", "000200");
    origen().ejecutar("insert into FAMILIA_INVENTARIO (FAIN_COD, FAIN_NOMBRE) values ('F1', 'Familia')");
    const int64_t maestro = encolar(201, 0, "", "", "C", "", "F1");
    const std::string antesEntradas = texto(destino(), "select count(*) from ENTRADAS");
    auto r = correr();
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_TRUE(pendiente(origen(), documento));
    EXPECT_EQ(errorDeEvento(origen(), documento),
              "La columna ENDE_SOLO_ORIGEN de la tabla ENTRADAS_DETALLE no existe en la base de destino");
    EXPECT_TRUE(pendiente(origen(), maestro));
    EXPECT_EQ(errorDeEvento(origen(), maestro),
              "La columna FAIN_SOLO_ORIGEN de la tabla FAMILIA_INVENTARIO no existe en la base de destino");
    EXPECT_EQ(texto(destino(), "select count(*) from ENTRADAS"), antesEntradas) << "nada del documento queda";
    EXPECT_EQ(entero(destino(), "select count(*) from FAMILIA_INVENTARIO where FAIN_COD = 'F1'"), 0);
}

TEST_P(Fiabilidad, MaestroConColumnasMovidasOAgregadasSeCopiaPorNombre) {
    soltarBases();
    destino().ejecutar("ALTER TABLE FAMILIA_INVENTARIO ADD FAIN_NUEVA VARCHAR(10) DEFAULT 'nueva'");
    destino().ejecutar("ALTER TABLE FAMILIA_INVENTARIO ALTER FAIN_NUEVA POSITION 2");
    destino().ejecutar("ALTER TABLE FAMILIA_INVENTARIO ALTER FAIN_ACTIVA POSITION 1");
    origen().ejecutar("insert into FAMILIA_INVENTARIO (FAIN_COD, FAIN_NOMBRE, FAIN_ACTIVA) values ('F1', 'Familia', 'S')");
    const int64_t ev = encolar(201, 0, "", "", "C", "", "F1");
    correr();
    ASSERT_FALSE(pendiente(origen(), ev)) << errorDeEvento(origen(), ev);
    const std::string fila = "select FAIN_COD, FAIN_NOMBRE, FAIN_ACTIVA from FAMILIA_INVENTARIO";
    EXPECT_EQ(volcado(destino(), fila), volcado(origen(), fila));
    EXPECT_EQ(texto(destino(), "select FAIN_NUEVA from FAMILIA_INVENTARIO"), "nueva");

    origen().ejecutar("update FAMILIA_INVENTARIO set FAIN_NOMBRE = 'Otra', FAIN_ACTIVA = 'N'");
    encolar(201, 0, "", "", "C", "", "F1");
    correr();
    EXPECT_EQ(volcado(destino(), fila), volcado(origen(), fila));
}

INSTANTIATE_TEST_SUITE_P(Fases, Fiabilidad, ::testing::ValuesIn(pruebas::kFases), pruebas::nombreFase);

}  // namespace
