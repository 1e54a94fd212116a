// The reconciliation report over a slow link. Company 001 holds N inventory
// receipts of 5 lines, each sent to company 002 (its event stamped); 002
// holds them as the copy made them (other ids, NUMOK "N"). The report of
// 001 against 002 reads 001 through the loopback server directly and 002
// through a relay that holds every packet the given time in each direction
// and counts the requests it carries. In the same run a floor reads, through
// the same relay, what no comparison can do without: 002's rows of the two
// tables, one statement each. Both at N/10 and at N documents, so that the
// requests can be seen not to grow with the documents. Prints time,
// requests to 002 and the ratio to the floor; a Markdown table at the end.
//
//   bench_conciliacion [DOCUMENTOS] [RETARDO_MS...]   (default 10000, delays 0 and 10)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/companias.h"
#include "bench/relevo.h"
#include "db/errores.h"
#include "engine/conciliacion.h"
#include "handlers/catalogo.h"
#include "schema/esquema.h"

namespace {

using bench::Reloj;
using bench::segundos;

// N receipts of 5 lines numbered from `desde` + 1, dated in March 2026; in
// the source with an event for 002 already stamped, in the target as the
// copy leaves them (NULL decimals as 0).
void crearRecibos(db::Conexion& c, int desde, int n, bool origen) {
    const std::string i = "(" + std::to_string(desde) + " + :i)";
    std::string bloque =
        "EXECUTE BLOCK AS DECLARE i INTEGER = 0; DECLARE id INTEGER; DECLARE l INTEGER; BEGIN WHILE (i < " +
        std::to_string(n) +
        ") DO BEGIN i = i + 1; id = GEN_ID(GEN_ENTRADA, 1); "
        "INSERT INTO ENTRADAS (ENTR_ID, TIDO_COD, PREF_PRE, BODE_COD, ENTR_NUMERO, ENTR_FECHA, ENTR_CONC, "
        "ENTR_ANULADO, ENTR_OBS, NUMOK, ENTR_TOTAL, ENTR_USUARIO) VALUES (:id, 11, 'EN', '01', LPAD(" + i +
        ", 8, '0'), DATEADD(MOD(" + i + ", 28) DAY TO DATE '2026-03-01'), 'Entrada ' || " + i +
        ", 'N', 'Observación de la entrada ' || " + i + ", '" + (origen ? "S" : "N") + "', " + i +
        " * 10, 'DEMO'); l = 0; WHILE (l < 5) DO BEGIN l = l + 1; "
        "INSERT INTO ENTRADAS_DETALLE (ENTR_ID, ENDE_ITEM, ARTI_COD, BODE_COD, ENDE_CANT, ENDE_COSTO, ENDE_DESC) "
        "VALUES (:id, :l, 'A-' || :l, '01', :l + 0.25, 1234.5678, 'Artículo ' || :l); END ";
    if (origen)
        bloque += "INSERT INTO REPLICA_EVENTOS (RPEV_COMPANIA, RPEV_TIPO, RPEV_IDDOC, RPEV_PREF, RPEV_NUMERO, RPEV_OPER, "
                  "RPEV_FECREG, RPEV_HORAREG, RPEV_FECREP, RPEV_HORAREP) VALUES ('002', 11, :id, 'EN', LPAD(" + i +
                  ", 8, '0'), 'C', DATE '2026-03-01', TIME '08:00:00', DATE '2026-03-02', TIME '09:00:00'); ";
    c.ejecutar(bloque + "END END");
    if (origen) return;
    // The copy's four-decimal pass: a NULL decimal arrives as 0.
    c.ejecutar("UPDATE ENTRADAS SET ENTR_IMPTOS = COALESCE(ENTR_IMPTOS, 0) WHERE ENTR_IMPTOS IS NULL");
    c.ejecutar("UPDATE ENTRADAS_DETALLE SET ENDE_FACTOR = COALESCE(ENDE_FACTOR, 0), ENDE_IVAPORC = "
               "COALESCE(ENDE_IVAPORC, 0), ENDE_IVAMONTO = COALESCE(ENDE_IVAMONTO, 0), ENDE_CONSUMO = "
               "COALESCE(ENDE_CONSUMO, 0), ENDE_TOTAL = COALESCE(ENDE_TOTAL, 0), ENDE_DTOPORC = COALESCE(ENDE_DTOPORC, "
               "0), ENDE_DTOMONTO = COALESCE(ENDE_DTOMONTO, 0) WHERE ENDE_FACTOR IS NULL");
}

struct Medida {
    int documentos, retardo;
    double informe, piso;  // seconds
    uint64_t peticionesInforme, peticionesPiso;
    bool concuerda;
};

// What a comparison cannot do without: the target's rows, one statement per table.
void leerPiso(db::Conexion& destino) {
    db::AmbitoTransaccion t(destino, db::Confirmacion::SoloLectura);
    // Its long texts by their fingerprint, as the report reads them: a blob
    // read whole costs round trips of its own per row.
    for (const char* sql : {"select t.ENTR_ID, t.TIDO_COD, t.PREF_PRE, t.BODE_COD, t.ENTR_NUMERO, t.ENTR_FECHA, "
                            "t.ENTR_CONC, t.ENTR_REFER, t.ENTR_TIPOREF, t.ENTR_IDREF, t.ENTR_IMPTOS, t.ENTR_NOMTERC, "
                            "t.ENTR_ANULADO, t.ENTR_TRANSMIT, octet_length(t.ENTR_OBS) || '/' || hash(t.ENTR_OBS), "
                            "t.TERC_NIT, t.ENTR_ORDEN, t.ENTR_ORDENID, t.ENTR_USUARIO, t.NUMOK, t.ENTR_DOCREF, "
                            "t.ENTR_TOTAL, t.ENTR_FECREG, octet_length(t.ENTR_ADJUNTO) || '/' || hash(t.ENTR_ADJUNTO) "
                            "from ENTRADAS t where t.PREF_PRE in ('EN') and t.ENTR_TIPOREF = 0",
                            "select d.* from ENTRADAS_DETALLE d join ENTRADAS t on t.ENTR_ID = d.ENTR_ID where "
                            "t.PREF_PRE in ('EN') and t.ENTR_TIPOREF = 0"})
        destino.recorrer(sql, [](const std::vector<db::Columna>&) {}, [](const std::vector<db::Valor>&) {});
}

Medida medir(db::Conexion& origen, const std::string& baseDestino, int documentos, int retardo) {
    bench::Relevo relevo("127.0.0.1", 3050, retardo);
    db::Conexion destino;
    destino.fijarBase(relevo.servidor() + ":" + baseDestino);
    destino.fijarUsuario(bench::usuarioBench());
    destino.fijarClave(bench::claveBench());
    Medida m{documentos, retardo, 0, 0, 0, 0, false};

    destino.abrir();
    uint64_t antes = relevo.peticiones();
    auto inicio = Reloj::now();
    leerPiso(destino);
    m.piso = segundos(inicio);
    m.peticionesPiso = relevo.peticiones() - antes;
    destino.cerrar();

    // The report opens its own attachment, as the command line does.
    destino.abrir();
    antes = relevo.peticiones();
    inicio = Reloj::now();
    const engine::ConciliacionDestino c =
        engine::conciliarDestino(handlers::familiasConciliacion(), origen, destino, "001", "002", {});
    m.informe = segundos(inicio);
    m.peticionesInforme = relevo.peticiones() - antes;
    destino.cerrar();
    int64_t iguales = 0;
    for (const engine::ResumenFamilia& f : c.familias) iguales += f.iguales;
    m.concuerda = c.concuerda() && iguales == documentos;
    if (!m.concuerda) {
        engine::Conciliacion todo;
        todo.compania = "001";
        todo.momento = engine::ahora();
        todo.destinos = {c};
        std::printf("%s", engine::tablaConciliacion(todo).c_str());
    }
    std::printf("  %6d documentos, %2d ms: informe %7.2f s (%4llu peticiones), piso %7.2f s (%4llu peticiones), "
                "%.2f veces el piso%s\n",
                documentos, retardo, m.informe, static_cast<unsigned long long>(m.peticionesInforme), m.piso,
                static_cast<unsigned long long>(m.peticionesPiso), m.informe / m.piso,
                m.concuerda ? "" : "  (NO CONCUERDA)");
    std::fflush(stdout);
    return m;
}

bool esNumero(const char* t) { return *t && std::strspn(t, "0123456789") == std::strlen(t); }

int ejecutar(int documentos, const std::vector<int>& retardos) {
    const std::string carpeta = bench::carpetaTemporal("replicador-conciliacion");
    const std::string ubicacion = bench::servidorBench() + ":" + carpeta;
    std::printf("Conciliación de %d entradas de 5 líneas, de 001 contra 002 a través del relevo, en %s\n", documentos,
                carpeta.c_str());
    auto origen = bench::crearCompania(ubicacion, carpeta, "001", 1);
    auto destino = bench::crearCompania(ubicacion, carpeta, "002", 2);
    const std::string baseDestino = carpeta + "/datos/002/valdrex.fdb";
    destino->cerrar();

    std::vector<Medida> medidas;
    int hechos = 0;
    for (int n : {documentos / 10, documentos}) {
        if (n <= hechos) continue;
        for (db::Conexion* c : {origen.get(), destino.get()}) {
            crearRecibos(*c, hechos, n - hechos, c == origen.get());
            c->cerrar();
        }
        hechos = n;
        for (int r : retardos) medidas.push_back(medir(*origen, baseDestino, n, r));
    }
    origen->cerrar();

    std::printf("\n| Documents | Delay each way | Report | Requests | Floor | Requests | Report / floor |\n"
                "|---|---|---|---|---|---|---|\n");
    bool bien = true;
    for (const Medida& m : medidas) {
        std::printf("| %d | %d ms | %.2f s | %llu | %.2f s | %llu | %.2f |\n", m.documentos, m.retardo, m.informe,
                    static_cast<unsigned long long>(m.peticionesInforme), m.piso,
                    static_cast<unsigned long long>(m.peticionesPiso), m.informe / m.piso);
        bien = bien && m.concuerda;
    }
    std::filesystem::remove_all(carpeta);
    return bien ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int documentos = 10000;
    std::vector<int> retardos;
    for (int i = 1; i < argc; ++i) {
        if (!esNumero(argv[i])) {
            std::fprintf(stderr, "Uso: bench_conciliacion [DOCUMENTOS] [RETARDO_MS...]\n");
            return 2;
        }
        if (i == 1)
            documentos = std::atoi(argv[i]);
        else
            retardos.push_back(std::atoi(argv[i]));
    }
    if (retardos.empty()) retardos = {0, 10};
    try {
        return ejecutar(documentos, retardos);
    } catch (const std::exception& e) {
        return bench::salidaPorError(e, true);
    }
}
