// Every statement the handlers send, and every column position they rely
// on, checked against a real company database built from the schema.
#include <gtest/gtest.h>

#include "apoyo/bases_prueba.h"
#include "db/conjunto_filas.h"
#include "db/guion.h"
#include "engine/copia_documento.h"
#include "handlers/catalogo.h"
#include "schema/esquema.h"

namespace {

// Folder holding the check scripts; `repetir` joins it with a script name through "/".
const std::string kEsquemas = REPLICADOR_ESQUEMAS;

class Esquema : public ::testing::Test {
protected:
    void SetUp() override { pruebas::exigirServidorSiHaceFalta(); }
    pruebas::CarpetaTemporal carpeta;

    // Builds a new database file inside the temporary folder with the test user's credentials: the
    // general database when `general` is true, otherwise a company database.
    std::unique_ptr<db::Conexion> nueva(const std::string& archivo, bool general) {
        auto c = std::make_unique<db::Conexion>();
        c->fijarBase(carpeta.nombreBase(archivo));
        c->fijarUsuario(pruebas::usuarioPruebas());
        c->fijarClave(pruebas::clavePruebas());
        if (general)
            esquema::crearBaseGeneral(*c);
        else
            esquema::crearBaseCompania(*c, 100000);
        return c;
    }

    // Runs every statement of a check script; a failing one names itself.
    void repetir(db::Conexion& c, const std::string& guion, bool filasSonFallas) {
        // Runs each statement of the script on its own, and SCOPED_TRACE attaches that statement's
        // text to any failure it causes.
        for (const std::string& s : db::sentenciasDeGuion(db::leerArchivo(kEsquemas + "/" + guion))) {
            SCOPED_TRACE(s);
            try {
                db::ConjuntoFilas r = c.consultar(s);
                // In row-checking scripts a returned row is a mismatch, so only an empty result
                // passes.
                if (filasSonFallas) {
                    EXPECT_EQ(r.numFilas(), 0u) << "posición o clave fuera de lugar";
                }
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
};

TEST_F(Esquema, SentenciasDeLosManejadoresSePreparanEnLaBaseDeCompania) {
    // SetUp may skip the test when no server is available; returning here avoids using a database
    // that was never set up.
    if (IsSkipped()) return;
    auto c = nueva("valdrex.fdb", false);
    repetir(*c, "comprobar_sentencias.sql", false);
    repetir(*c, "comprobar_posiciones.sql", true);
}

// The statement texts as the document handlers build them, not as a script
// repeats them: a typo in a handler's table fails here.
TEST_F(Esquema, SentenciasDelCatalogoDeDocumentosCorrenEnLaBaseDeCompania) {
    if (IsSkipped()) return;
    auto c = nueva("valdrex.fdb", false);
    // The event supplies the values that the search statements bind, such as a prefix, a number
    // and a target prefix.
    engine::Evento ev;
    ev.iddoc = db::Valor::entero(1);
    ev.pref = "FV";
    ev.numero = "00000001";
    ev.codigo = "12";  // a bank account
    ev.prefdest = "FVB";
    const std::string id = "1";
    int documentos = 0;
    // Walks every catalogue slot; slots that hold no document handler are skipped and not counted.
    for (int tipo = 0; tipo < engine::Catalogo::kTamanio; ++tipo) {
        const auto* m = dynamic_cast<const engine::ManejadorDocumento*>(handlers::catalogoCompleto().buscar(tipo));
        if (!m) continue;
        ++documentos;
        const engine::ParametrosDocumento& p = m->parametros();
        // The header and detail statements end at the id, so the id "1" is appended directly. The
        // final select uses "where 1 = 0" to check that the id and cancelled columns exist without
        // reading any rows.
        std::vector<std::string> sentencias = {p.sentenciaBusqueda(ev).literal(), p.sentenciaBusqueda(ev, true).literal(),
                                               p.origenEncabezado + id, p.generadorId,
                                               "select " + p.columnaId + ", " + p.columnaAnulado + " from " +
                                                   p.tablaEncabezado + " where 1 = 0"};
        for (const std::string& b : p.borradoDetalles) sentencias.push_back(b + id);
        for (const engine::TablaDetalle& d : p.detalles) {
            sentencias.push_back(d.origen + id);
            sentencias.push_back(d.destino + id);
        }
        // Each type runs in its own transaction, which is undone at the end so that delete
        // statements leave no trace for the next type.
        db::AmbitoTransaccion ambito(*c);
        for (const std::string& s : sentencias) {
            SCOPED_TRACE("tipo " + std::to_string(tipo) + ": " + s);
            try {
                c->consultar(s);
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
        // The forms that travel with their values bound, prepared once.
        std::vector<db::Sentencia> enlazadas = {p.sentenciaBusqueda(ev), p.sentenciaBusqueda(ev, true),
                                                db::Sentencia(p.origenEncabezado).entero(id)};
        for (const std::string& b : p.borradoDetalles) enlazadas.push_back(db::Sentencia(b).entero(id));
        for (const engine::TablaDetalle& d : p.detalles) {
            enlazadas.push_back(db::Sentencia(d.origen).entero(id));
            enlazadas.push_back(db::Sentencia(d.destino).entero(id));
        }
        for (const db::Sentencia& s : enlazadas) {
            SCOPED_TRACE("tipo " + std::to_string(tipo) + ": " + s.conMarcas());
            // Checks that each statement prepares with its bound values, not only as literal text.
            EXPECT_TRUE(c->enlazaria(s));
        }
        ambito.deshacer();
    }
    // The count must reach 38, so a catalogue that loses document handlers fails here.
    EXPECT_GE(documentos, 16 + 22);
}

TEST_F(Esquema, BaseGeneralTieneCompaniasYUsuarios) {
    if (IsSkipped()) return;
    auto g = nueva("general.fdb", true);
    repetir(*g, "comprobar_general.sql", false);
}

}  // namespace
