// The reconciliation report: on the demo companies after replication every
// family agrees (the copy's own transforms are no differences), and each
// kind of damage an accountant must hear of is found and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "apoyo/replicacion_prueba.h"
#include "db/errores.h"
#include "engine/conciliacion.h"
#include "handlers/catalogo.h"
#include "schema/demo.h"
#include "schema/esquema.h"

namespace {

using db::Valor;
using engine::EstadoEvento;
using engine::Resultado;

class Conciliacion : public pruebas::DemoReplicado {
protected:
    engine::ConciliacionDestino conciliar(const std::string& origen = "001", const std::string& destino = "002",
                                          engine::OpcionesConciliacion o = {}) {
        return engine::conciliarDestino(handlers::familiasConciliacion(), cia(origen), cia(destino), origen, destino,
                                        o);
    }

    static const engine::ResumenFamilia& familia(const engine::ConciliacionDestino& c, const std::string& nombre) {
        for (const engine::ResumenFamilia& f : c.familias)
            if (f.nombre == nombre) return f;
        throw std::out_of_range("Sin familia " + nombre);
    }

    static std::string listado(const engine::ConciliacionDestino& c) {
        engine::Conciliacion todo;
        todo.destinos = {c};
        return engine::tablaConciliacion(todo);
    }
};

TEST_F(Conciliacion, LoQueNoLlegoDiceComoEstaSuEvento) {
    // A receipt queued and not sent yet, beside the one 002 refused.
    const int64_t id = esquema::crearDocumentoInventario(cia("001"), 11, "EN", "000003", {{"A-100", "1"}});
    esquema::encolarEvento(cia("001"), {"002", 11, Valor::entero(id), "EN", "000003", "", "C", "", 30});

    const engine::ConciliacionDestino c = conciliar();
    ASSERT_TRUE(c.error.empty()) << c.error;
    ASSERT_EQ(c.documentos.size(), 2u) << listado(c);
    const engine::DocumentoConciliado& rechazado = c.documentos[0];
    EXPECT_EQ(rechazado.familia, "Entradas de inventario");
    EXPECT_EQ(rechazado.clave, "EN/000002");
    EXPECT_EQ(rechazado.resultado, Resultado::Falta);
    EXPECT_EQ(rechazado.evento.estado, EstadoEvento::Fallido);
    EXPECT_NE(rechazado.evento.error.find("CK_ENDE_CANT_POSITIVA"), std::string::npos) << rechazado.evento.error;
    EXPECT_EQ(c.documentos[1].clave, "EN/000003");
    EXPECT_EQ(c.documentos[1].evento.estado, EstadoEvento::Pendiente);

    const engine::ResumenFamilia& entradas = familia(c, "Entradas de inventario");
    EXPECT_EQ(entradas.enviados, 1);
    EXPECT_EQ(entradas.iguales, 1);
    EXPECT_EQ(entradas.faltan, 2);
    EXPECT_EQ(entradas.distintos, 0);
}

// Every transform of the demo's copy is there: ids and references
// translated, NULL decimals made 0 and prices through four decimals, NUMOK,
// an unprinted voucher without its second line set and another one dated
// before 002's lock date not copied, the purchase invoice as a receipt,
// named article columns, the points procedure called. None is a difference,
// in either direction.
TEST_F(Conciliacion, TrasReplicarElDemoTodasLasFamiliasConcuerdan) {
    mendarDemo();
    for (const auto& [origen, destino] : {std::pair{"001", "002"}, std::pair{"002", "001"}}) {
        SCOPED_TRACE(origen);
        const engine::ConciliacionDestino c = conciliar(origen, destino);
        EXPECT_TRUE(c.concuerda()) << listado(c);
        EXPECT_TRUE(c.avisos.empty());
        for (const engine::ResumenFamilia& f : c.familias) {
            SCOPED_TRACE(f.nombre);
            EXPECT_EQ(f.distintos + f.faltan + f.sobran.value_or(0), 0);
            EXPECT_EQ(f.iguales, f.revisados());
        }
    }

    struct Cuenta {
        const char* familia;
        int64_t enviados, iguales;
    };
    const Cuenta esperadas[] = {
        {"Comprobantes contables", 2, 2},         // one of them not copied: 002's books are closed
        {"Entradas de inventario", 2, 2},         // 002's own receipt, downloaded by 001, is not 001's
        {"Ajustes de inventario", 1, 1},          {"Facturas de compra (entradas)", 1, 1},
        {"Facturas de venta", 1, 1},              {"Devoluciones en ventas", 1, 1},
        {"Recibos de caja", 1, 1},                {"Artículos", 1, 1},
        {"Unidades de artículos", 1, 1},          {"Precios de artículos", 2, 2},
        {"Notas débito a clientes", 0, 0},
    };
    const engine::ConciliacionDestino c = conciliar();
    for (const Cuenta& e : esperadas) {
        SCOPED_TRACE(e.familia);
        EXPECT_EQ(familia(c, e.familia).enviados, e.enviados);
        EXPECT_EQ(familia(c, e.familia).iguales, e.iguales);
    }
    EXPECT_EQ(c.fechaBloqueo, "01/01/2026");
}

// Each kind of damage, done inside a transaction of each database and
// undone afterwards, is found alone and named: the document, what it is,
// and the first difference with both values.
TEST_F(Conciliacion, CadaDanoSeEncuentraYSeNombra) {
    mendarDemo();
    db::Conexion& c001 = cia("001");
    db::Conexion& c002 = cia("002");
    struct Caso {
        const char* nombre;
        std::function<void()> danar;
        const char* familia;
        const char* clave;
        Resultado resultado;
        EstadoEvento evento;
        engine::Diferencia diferencia;  // the first one; empty tabla: none
    };
    const Caso casos[] = {
        {"documento borrado en el destino",
         [&] { c002.ejecutar("DELETE FROM SALIDAS WHERE PREF_PRE = 'SA' AND SALI_NUMERO = '000001'"); },
         "Salidas de inventario", "SA/000001", Resultado::Falta, EstadoEvento::Enviado, {}},
        {"línea cambiada",
         [&] {
             c002.ejecutar("UPDATE ENTRADAS_DETALLE SET ENDE_CANT = 2.5 WHERE ENDE_ITEM = 2 AND ENTR_ID = (SELECT "
                           "ENTR_ID FROM ENTRADAS WHERE PREF_PRE = 'EN' AND ENTR_NUMERO = '000001')");
         },
         "Entradas de inventario", "EN/000001", Resultado::Distinto, EstadoEvento::Enviado,
         {"ENTRADAS_DETALLE", "2", "ENDE_CANT", "1.5000", "2.5000"}},
        {"línea agregada",
         [&] {
             c002.ejecutar("INSERT INTO FACTURAS_DETALLE (FACT_ID, FADE_ITEM, ARTI_COD) SELECT FACT_ID, 9, 'Z-900' "
                           "FROM FACTURAS WHERE PREF_PRE = 'FV' AND FACT_NUMERO = '00000100'");
         },
         "Facturas de venta", "FV/00000100", Resultado::Distinto, EstadoEvento::Enviado,
         {"FACTURAS_DETALLE", "9", "", "", "sobra en el destino"}},
        {"columna del encabezado cambiada",
         [&] { c002.ejecutar("UPDATE SALIDAS SET SALI_CONC = 'Cambiada' WHERE PREF_PRE = 'SA'"); },
         "Salidas de inventario", "SA/000001", Resultado::Distinto, EstadoEvento::Enviado,
         {"SALIDAS", "", "SALI_CONC", "Documento SA 000001", "Cambiada"}},
        {"referencia a otro documento",
         [&] {
             c002.ejecutar("INSERT INTO FACTURAS (FACT_ID, TIDO_COD, PREF_PRE, FACT_NUMERO) VALUES (999999, 31, 'FX', "
                           "'00000001')");
             c002.ejecutar("UPDATE RECIBOS_CAJA_DETALLE SET RCDE_IDDOC = 999999");
         },
         "Recibos de caja", "RC/000001", Resultado::Distinto, EstadoEvento::Enviado,
         {"RECIBOS_CAJA_DETALLE", "1", "RCDE_IDDOC", "31/FV/00000100", "31/FX/00000001"}},
        {"maestro cambiado (el costo es de cada compañía)",
         [&] { c002.ejecutar("UPDATE ARTICULO SET ARTI_DES = 'Martillo', ARTI_COSTO = 1 WHERE ARTI_COD = 'A-100'"); },
         "Artículos", "A-100", Resultado::Distinto, EstadoEvento::Enviado,
         {"ARTICULO", "", "ARTI_DES", "Martillo de uña 16 oz", "Martillo"}},
        {"evento borrado antes de enviarse",
         [&] { esquema::crearDocumentoInventario(c001, 12, "SA", "000002", {{"A-100", "4"}}); },
         "Salidas de inventario", "SA/000002", Resultado::Falta, EstadoEvento::SinEvento, {}},
        {"borrado en el origen que no llegó",
         [&] {
             c001.ejecutar("DELETE FROM SALIDAS WHERE PREF_PRE = 'SA'");
             esquema::encolarEvento(c001, {"002", 12, Valor::nulo(), "SA", "000001", "", "D", "", 40});
         },
         "Salidas de inventario", "SA/000001", Resultado::Sobra, EstadoEvento::Pendiente, {}},
        {"segundo juego de líneas distinto del que bajó",
         [&] {
             c002.ejecutar("INSERT INTO COMPROBANTE_DETALLE_NIIF (ENCO_CONSEC, CODN_ITEM, CUEN_COD, CODN_DEBITO) "
                           "SELECT ENCO_CONSEC, 1, '1105', 1 FROM COMPROBANTE_ENCABEZADO WHERE ENCO_NUMERO = '00000001'");
         },
         "Comprobantes contables", "CE/CE/00000001", Resultado::Distinto, EstadoEvento::Enviado,
         {"COMPROBANTE_DETALLE_NIIF", "1", "CODN_DEBITO", "250000.00", "1.00"}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        db::AmbitoTransaccion en001(c001), en002(c002);
        caso.danar();
        const engine::ConciliacionDestino c = conciliar();
        en001.deshacer();
        en002.deshacer();

        ASSERT_EQ(c.documentos.size(), 1u) << listado(c);
        const engine::DocumentoConciliado& d = c.documentos[0];
        EXPECT_EQ(d.familia, caso.familia);
        EXPECT_EQ(d.clave, caso.clave);
        EXPECT_EQ(d.resultado, caso.resultado);
        EXPECT_EQ(d.evento.estado, caso.evento);
        if (caso.diferencia.tabla.empty()) {
            EXPECT_TRUE(d.diferencias.empty()) << listado(c);
            continue;
        }
        ASSERT_FALSE(d.diferencias.empty());
        const engine::Diferencia& x = d.diferencias[0];
        EXPECT_EQ(x.tabla, caso.diferencia.tabla);
        EXPECT_EQ(x.fila, caso.diferencia.fila);
        EXPECT_EQ(x.columna, caso.diferencia.columna);
        EXPECT_EQ(x.origen, caso.diferencia.origen);
        EXPECT_EQ(x.destino, caso.diferencia.destino);
    }
    // Undone: nothing differs again.
    EXPECT_TRUE(conciliar().concuerda());
}

// Documents by their date, master records by their events' registration.
TEST_F(Conciliacion, LasFechasAcotanLoQueSeCompara) {
    mendarDemo();
    engine::OpcionesConciliacion marzo;
    marzo.desde = db::Fecha{2026, 3, 1};
    marzo.hasta = db::Fecha{2026, 3, 31};
    const engine::ConciliacionDestino c = conciliar("001", "002", marzo);
    for (const engine::ResumenFamilia& f : c.familias) {
        SCOPED_TRACE(f.nombre);
        EXPECT_EQ(f.revisados(), f.nombre == "Comprobantes contables" ? 1 : 0);
    }
    engine::OpcionesConciliacion hoy;
    hoy.desde = hoy.hasta = engine::ahora().fecha;
    const engine::ConciliacionDestino h = conciliar("001", "002", hoy);
    EXPECT_EQ(familia(h, "Comprobantes contables").revisados(), 0);
    EXPECT_EQ(familia(h, "Facturas de venta").revisados(), 1);
    EXPECT_EQ(familia(h, "Artículos").revisados(), 1);
}

// Tables whose columns differ: a column only the destination has is its own;
// one only the source has is named, as the copy would refuse it.
TEST_F(Conciliacion, ColumnasQueSoloTieneUnaDeLasBases) {
    mendarDemo();
    cia("002").ejecutar("ALTER TABLE SALIDAS ADD SALI_NUEVA VARCHAR(10) DEFAULT 'X'");
    cia("001").ejecutar("ALTER TABLE FACTURAS ADD FACT_NUEVA VARCHAR(10)");
    cia("001").cerrar();
    cia("002").cerrar();
    const engine::ConciliacionDestino c = conciliar();
    EXPECT_TRUE(c.documentos.empty()) << listado(c);
    ASSERT_EQ(c.avisos.size(), 1u);
    EXPECT_NE(c.avisos[0].find("la columna FACT_NUEVA de la tabla FACTURAS no existe en la base de destino"),
              std::string::npos)
        << c.avisos[0];
}

// The report of the window and the command line: every active partner, one
// that does not answer keeps its reason, and the exit code says it all.
TEST_F(Conciliacion, CadaCompaniaAsociadaYSuCodigoDeSalida) {
    mendarDemo();
    db::Conexion otro;
    engine::Conciliacion c = engine::conciliar(handlers::familiasConciliacion(), cia("001"), otro, "001", "", {});
    ASSERT_EQ(c.destinos.size(), 1u);
    EXPECT_EQ(c.destinos[0].destino, "002");
    EXPECT_EQ(c.codigoSalida(), 0) << engine::tablaConciliacion(c);

    cia("002").ejecutar("UPDATE ARTICULO SET ARTI_DES = 'Otro'");
    c = engine::conciliar(handlers::familiasConciliacion(), cia("001"), otro, "001", "002", {});
    EXPECT_EQ(c.codigoSalida(), 1);
    const std::string csv = engine::csvConciliacion(c);
    EXPECT_NE(csv.find("\r\n002,Artículos,A-100,distinto,enviado "), std::string::npos) << csv;
    EXPECT_NE(csv.find(",ARTICULO,,ARTI_DES,Martillo de uña 16 oz,Otro\r\n"), std::string::npos) << csv;
    const std::string json = engine::jsonConciliacion(c);
    EXPECT_NE(json.find("\"concuerda\":false"), std::string::npos) << json;
    EXPECT_NE(json.find("{\"tabla\":\"ARTICULO\",\"fila\":\"\",\"columna\":\"ARTI_DES\",\"origen\":\"Martillo de uña "
                        "16 oz\",\"destino\":\"Otro\"}"),
              std::string::npos)
        << json;

    cia("001").ejecutar("INSERT INTO REPLICA_COMPANIA (RPCO_COD, RPCO_SERVIDOR, RPCO_ACTIVA) VALUES ('003', '" +
                        carpeta.ruta() + "/nada', 'S')");
    c = engine::conciliar(handlers::familiasConciliacion(), cia("001"), otro, "001", "", {});
    ASSERT_EQ(c.destinos.size(), 2u);
    EXPECT_FALSE(c.destinos[1].error.empty());
    EXPECT_EQ(c.codigoSalida(), 2);
    c = engine::conciliar(handlers::familiasConciliacion(), cia("001"), otro, "001", "009", {});
    ASSERT_EQ(c.destinos.size(), 1u);
    EXPECT_NE(c.destinos[0].error.find("009"), std::string::npos);
    EXPECT_EQ(c.codigoSalida(), 2);
}

// Every statement of every family is accepted by the schema: a family whose
// table or column is misspelt would fail only at a customer's.
TEST_F(Conciliacion, CadaFamiliaSeLeeEnLaBase) {
    // One event of every type, naming a record the source holds where the
    // family needs one to know its key, so that every family reads its tables.
    cia("001").ejecutar("INSERT INTO PUNTOS_CLIENTE (PTCL_ID, PTCL_TIPODOC, PTCL_IDDOC) VALUES (1, 31, 1)");
    cia("001").ejecutar("INSERT INTO MOVIMIENTO_CLIENTES (MVCL_ID, MVCL_TIPOREF, MVCL_IDREF, MVCL_PREFREF, MVCL_NUMREF) "
                        "VALUES (1, 31, 1, 'ZZ', '1')");
    int segundo = 100;
    for (const engine::FamiliaConciliacion& f : handlers::familiasConciliacion())
        for (int tipo : f.tipos) {
            const std::string codigo = tipo == 105 || tipo == 106 ? "7" : "ZZ|1|1";  // numeric keys
            esquema::encolarEvento(cia("001"), {"002", tipo, Valor::entero(1), "ZZ", "1", codigo, "C", "ZZ", ++segundo});
        }
    const engine::ConciliacionDestino c = conciliar();
    EXPECT_TRUE(c.error.empty()) << c.error;
    EXPECT_EQ(c.tablas.size(), [] {
        size_t n = 0;
        for (const engine::FamiliaConciliacion& f : handlers::familiasConciliacion()) n += f.tablas.size();
        return n;
    }());
}

}  // namespace
