// Queue rows written to hurt: quotes, comment marks, SQL words and control
// characters in every text of the event, keys that are no number, NULL in
// every column that allows it, unknown operations and types, for every event
// type. None may stop the agent, change a statement's shape or write
// anything; each either fails with a message on the event or is a no-op.
#include <gtest/gtest.h>

#include <algorithm>

#include "apoyo/replicacion_prueba.h"
#include "handlers/catalogo.h"

using db::Valor;

namespace {

// Texts that would change a statement if they were not quoted, cut to each
// column's width by the queue itself (at the width, never beyond it).
const std::vector<std::string> kTextos = {
    "'",
    "''",
    "x' OR '1'='1",
    "'; DELETE FROM ENTRADAS; --",
    "0 OR 1=1",
    "1; DROP TABLE X",
    "/*",
    "*/ --",
    "--",
    "\" OR \"\"=\"",
    "\\'",
    std::string("\t\r\n\x01\x1b\x7f", 6),
    std::string("A\0B'", 4),
    "\xe9\xf1'\xe1",  // bytes of another character set
    "%_",
    "WHERE",
    "",
    "99999999999999999999",
    "-1",
};

struct Ancho {
    const char* columna;
    size_t ancho;
};
const Ancho kAnchos[] = {{"RPEV_PREF", 4}, {"RPEV_NUMERO", 8}, {"RPEV_CODIGO", 20}, {"RPEV_PREFDEST", 4}};

const Valor kIds[] = {Valor::nulo(), Valor::entero(-1), Valor::entero(0), Valor::entero(2147483647),
                      Valor::entero(987654)};

const char* const kOperaciones[] = {"C", "D", "A", "X", "'", "d"};

class Hostiles : public pruebas::Replicacion {
protected:
    // Every table of a company database but the queue, row by row, sorted.
    std::vector<std::string> foto(db::Conexion& c) {
        std::vector<std::string> todo;
        db::ConjuntoFilas tablas = c.consultar(
            "select trim(rdb$relation_name) from rdb$relations where coalesce(rdb$system_flag, 0) = 0 and "
            "rdb$view_blr is null and rdb$relation_name <> 'REPLICA_EVENTOS' order by 1");
        for (size_t i = 0; i < tablas.numFilas(); ++i) {
            const std::string t = tablas.valor(i, 0).comoTexto();
            for (const std::string& f : volcado(c, "select * from " + t)) todo.push_back(t + ": " + f);
        }
        std::sort(todo.begin(), todo.end());
        return todo;
    }

    // One hostile event; texts NULL when `nulos`.
    void encolar(db::Conexion& c, const std::string& destino, int tipo, const Valor& iddoc, const std::string& texto,
                 const char* oper, bool nulos, int segundo) {
        std::vector<Valor> textos;
        for (const Ancho& a : kAnchos)
            textos.push_back(nulos ? Valor::nulo() : Valor::texto(texto.substr(0, a.ancho)));
        c.ejecutar(
            "INSERT INTO REPLICA_EVENTOS (RPEV_COMPANIA, RPEV_TIPO, RPEV_IDDOC, RPEV_PREF, RPEV_NUMERO, RPEV_CODIGO, "
            "RPEV_PREFDEST, RPEV_OPER, RPEV_FECREG, RPEV_HORAREG) VALUES (?, ?, ?, ?, ?, ?, ?, ?, CURRENT_DATE, "
            "DATEADD(? SECOND TO TIME '08:00:00'))",
            {Valor::texto(destino), Valor::entero(tipo), iddoc, textos[0], textos[1], textos[2], textos[3],
             nulos ? Valor::nulo() : Valor::texto(oper), Valor::entero(segundo % 50000)});
    }
};

TEST_F(Hostiles, NingunaFilaDeLaColaCambiaUnaSentenciaNiEscribeNada) {
    // Documents and master records of many families in both databases, so
    // that a delete or annul whose statement went wrong would have victims.
    esquema::cargarDemo(cia("001"), cia("002"));
    correr();
    for (const char* c : {"001", "002"}) cia(c).ejecutar("delete from REPLICA_EVENTOS");
    const auto antes001 = foto(cia("001")), antes002 = foto(cia("002"));

    std::vector<int> tipos;
    for (int t = -5; t <= 240; ++t)
        if (handlers::catalogoCompleto().buscar(t) || t == -5 || t == 0 || t == 2 || t == 236) tipos.push_back(t);
    tipos.push_back(300);
    int n = 0;
    for (const auto& [origen, destino] : {std::pair<const char*, const char*>{"001", "002"}, {"002", "001"}}) {
        db::AmbitoTransaccion carga(cia(origen));
        for (int tipo : tipos) {
            for (size_t v = 0; v < kTextos.size(); ++v) {
                const char* oper = kOperaciones[(v + static_cast<size_t>(tipo)) % std::size(kOperaciones)];
                encolar(cia(origen), destino, tipo, kIds[v % std::size(kIds)], kTextos[v], oper, false, ++n);
            }
            encolar(cia(origen), destino, tipo, Valor::nulo(), "", "", true, ++n);
        }
        carga.confirmar();
    }

    engine::AjustesCorrida a;
    a.operaciones = "100000";
    auto r = correr(a);
    EXPECT_FALSE(r.terminoConError) << r.detalle;
    EXPECT_FALSE(r.silencioso);
    // Every event of both queues was handled, but type 236 of the local queue.
    const int porTipo = static_cast<int>(kTextos.size()) + 1;
    EXPECT_EQ(r.estampados + r.fallidos, 2 * static_cast<int>(tipos.size()) * porTipo - porTipo);
    EXPECT_GT(r.fallidos, 0) << "keys that are no number fail their events";

    for (const char* c : {"001", "002"}) {
        SCOPED_TRACE(c);
        db::ConjuntoFilas sinRazon = cia(c).consultar(
            "select RPEV_ID, RPEV_TIPO, RPEV_OPER, RPEV_PREF, RPEV_NUMERO, RPEV_CODIGO from REPLICA_EVENTOS where "
            "RPEV_FECREP is null and (RPEV_ERROR is null or RPEV_ERROR = '') and RPEV_TIPO <> 236");
        EXPECT_EQ(sinRazon.numFilas(), 0u) << "pendiente sin razón, p. ej. tipo "
                                           << (sinRazon.vacio() ? "" : sinRazon.valor(0, 1).comoTexto());
    }
    // The local queue never selects type 236; everything else was handled.
    EXPECT_EQ(pruebas::entero(cia("001"), "select count(*) from REPLICA_EVENTOS where RPEV_FECREP is null and "
                                          "RPEV_ERROR is null and RPEV_TIPO = 236"),
              static_cast<int64_t>(kTextos.size() + 1));
    for (const auto& [c, antes] : {std::pair<const char*, const std::vector<std::string>*>{"001", &antes001},
                                   {"002", &antes002}}) {
        SCOPED_TRACE(c);
        const std::vector<std::string> despues = foto(cia(c));
        std::vector<std::string> faltan, sobran;
        std::set_difference(antes->begin(), antes->end(), despues.begin(), despues.end(), std::back_inserter(faltan));
        std::set_difference(despues.begin(), despues.end(), antes->begin(), antes->end(), std::back_inserter(sobran));
        for (size_t i = 0; i < std::min<size_t>(faltan.size(), 5); ++i) ADD_FAILURE() << "falta " << faltan[i];
        for (size_t i = 0; i < std::min<size_t>(sobran.size(), 5); ++i) ADD_FAILURE() << "sobra " << sobran[i];
    }
}

}  // namespace
