/*
 * Builds a read-only snapshot of the replication backlog and renders it as a text table or as one
 * JSON line. leerEstado first lists the local queue by destination. It seeds a row for every
 * active partner, then fills counts from one grouped query. Next it points `par` at the first
 * active partner and reads that queue's backlog for the local company, turning a database or
 * rejection failure into that row's error text. tablaEstado and jsonEstado only format an
 * EstadoReplicacion, taking ages from segundosEntre, which turns both moments into seconds counted
 * from 1970-01-01.
 */
#include "engine/estado_colas.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "db/conjunto_filas.h"
#include "db/errores.h"
#include "db/sql.h"
#include "engine/ajustes.h"
#include "engine/bitacora.h"
#include "engine/codificacion.h"
#include "engine/evento.h"
#include "engine/informe.h"

namespace engine {

namespace {

// The same events the run selects: phase B never sends type 236 nor events
// without a destination; phase A takes every type addressed to us.
const char* const kColumnasEstado =
    "count(*), count(r.rpev_error), min(r.rpev_fecreg + coalesce(r.rpev_horareg, time '00:00:00'))";
// Grouped by destination, so one query gives a row per company with pending events. The company is
// column 0 and the kColumnasEstado columns start at column 1, which is the offset leerEstado
// passes to leerCuentas.
const std::string kEstadoLocal = std::string("select r.rpev_compania, ") + kColumnasEstado +
                                 " from replica_eventos r where r.rpev_fecrep is null and r.rpev_tipo <> 236 and "
                                 "r.rpev_compania <> '' group by r.rpev_compania";
// A row with an empty server still gets a queue row in leerEstado but is left out of conServidor,
// so it ends up marked sinServidor.
const char* const kPartesActivos = "select rpco_cod, rpco_servidor from replica_compania where rpco_activa = 'S'";
// pendientesPara appends the quoted company; there is no row limit here, unlike the run's select
// first.
const char* const kPendientesLocal =
    "select count(*) from replica_eventos r where r.rpev_fecrep is null and r.rpev_tipo <> 236 and r.rpev_compania = ";
// count(rpev_error) counts only rows whose error is not NULL, so the second column is the rest: 10
// pending with 3 errors gives fallidos 3 and pendientes 7.
const char* const kCuentaLocal =
    "select count(r.rpev_error), count(*) - count(r.rpev_error) from replica_eventos r where (rpev_tipo <> 236) and "
    "R.rpev_fecrep IS NULL";

// Drops trailing spaces only, so the same code read from REPLICA_COMPANIA and from REPLICA_EVENTOS
// compares equal when one of them comes padded.
std::string sinBlancos(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Counts and oldest registration from the columns of kColumnasEstado, which
// start at column `desde` of row `fila`.
void leerCuentas(const db::ConjuntoFilas& r, size_t fila, size_t desde, EstadoCola& cola) {
    // A missing row leaves the queue's zero counts and empty masAntiguo as they are; min() over no
    // rows is NULL, which also leaves masAntiguo empty.
    if (fila >= r.numFilas()) return;
    cola.pendientes = r.valor(fila, desde).comoEntero();
    cola.fallidos = r.valor(fila, desde + 1).comoEntero();
    const db::Valor& primero = r.valor(fila, desde + 2);
    if (!primero.esNulo()) cola.masAntiguo = Momento{primero.fechaValor(), primero.horaValor()};
}

int64_t diasDesdeEpoca(const db::Fecha& f) {
    // Days from 1970-01-01 in the proleptic Gregorian calendar.
    const int64_t y = f.anio - (f.mes <= 2 ? 1 : 0);
    // Subtracting 399 first makes the division round down for negative years, so every era starts
    // on a multiple of 400.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Maps March to month index 0 and February to 11; (153*n+2)/5 is the day of the year on which
    // that month starts.
    const int64_t doy = (153 * (f.mes + (f.mes > 2 ? -3 : 9)) + 2) / 5 + f.dia - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// No time zone is applied: both moments are read as wall-clock values on one clock, so only the
// difference of two results is meaningful.
int64_t segundosDe(const Momento& m) {
    return diasDesdeEpoca(m.fecha) * 86400 + m.hora.hora * 3600 + m.hora.minuto * 60 + m.hora.segundo;
}

}  // namespace

// True when no row carries an error text, including when there are no rows at all.
bool EstadoReplicacion::completo() const {
    return std::none_of(colas.begin(), colas.end(), [](const EstadoCola& c) { return !c.error.empty(); });
}

EstadoReplicacion leerEstado(db::Conexion& local, db::Conexion& par, const std::string& compania) {
    EstadoReplicacion e;
    e.compania = compania;
    e.momento = ahora();

    // Finds the row for a destination or appends an empty one. Each caller uses the returned
    // reference at once, before the next append could move the vector's storage.
    auto destino = [&](const std::string& codigo) -> EstadoCola& {
        for (EstadoCola& c : e.colas)
            if (c.destino == codigo) return c;
        EstadoCola nueva;
        nueva.cola = compania;
        nueva.destino = codigo;
        e.colas.push_back(std::move(nueva));
        return e.colas.back();
    };
    // Every active partner has its row, nothing pending or not: a monitor
    // sees the same series every time.
    db::ConjuntoFilas activos = local.consultar(kPartesActivos);
    std::set<std::string> conServidor;
    for (size_t i = 0; i < activos.numFilas(); ++i) {
        const std::string codigo = sinBlancos(activos.valor(i, 0).comoTextoONulo());
        destino(codigo);
        if (!activos.valor(i, 1).comoTextoONulo().empty()) conServidor.insert(codigo);
    }
    db::ConjuntoFilas pendientes = local.consultar(kEstadoLocal);
    for (size_t i = 0; i < pendientes.numFilas(); ++i)
        leerCuentas(pendientes, i, 1, destino(sinBlancos(pendientes.valor(i, 0).comoTextoONulo())));
    // Set after both loops, so a destination found only among pending events, with no active
    // partner row, is flagged as well.
    for (EstadoCola& c : e.colas) c.sinServidor = conServidor.count(c.destino) == 0;
    // Sorted before the partner's queue row is appended, so that row always comes last.
    std::sort(e.colas.begin(), e.colas.end(), [](const EstadoCola& a, const EstadoCola& b) { return a.destino < b.destino; });

    db::ConjuntoFilas primero = local.consultar(cola::kPrimerPar);
    // Server of the first active row; an empty or missing one means there is no partner to ask.
    const std::string servidor = primero.vacio() ? std::string() : primero.valor(0, 0).comoTextoONulo();
    if (servidor.empty()) return e;  // phase A has no partner either
    EstadoCola suya;
    // The partner's row names the partner code as its queue and the local company as its
    // destination.
    suya.cola = sinBlancos(primero.valor(0, 1).comoTextoONulo());
    suya.destino = compania;
    try {
        // Closed first so configurarPar starts from a closed connection whatever `par` held
        // before. It is closed again afterwards, both on success and after a caught failure.
        par.cerrar();
        configurarPar(par, local, servidor, suya.cola);
        par.abrir();
        // No type filter here, as phase A reads a queue. The aggregate returns one row, so row 0
        // and column 0 are passed.
        leerCuentas(par.consultar(std::string("select ") + kColumnasEstado +
                                  " from replica_eventos r where r.rpev_fecrep is null and r.rpev_compania = " +
                                  db::quoted(compania)),
                    0, 0, suya);
    } catch (const db::ErrorBaseDatos& error) {
        // Only this row takes the error; the local rows stay as they were read, so the table and
        // JSON still show them.
        suya.error = error.mensaje();
    } catch (const ParRechazado& rechazo) {
        suya.error = rechazo.what();
    }
    par.cerrar();
    e.colas.push_back(std::move(suya));
    return e;
}

int64_t pendientesPara(db::Conexion& local, const std::string& compania) {
    // count(*) always returns exactly one row, so row 0 is read without checking.
    return local.consultar(kPendientesLocal + db::quoted(compania)).valor(0, 0).comoEntero();
}

CuentaCola contarColaLocal(db::Conexion& local) {
    db::ConjuntoFilas r = local.consultar(kCuentaLocal);
    return {r.valor(0, 0).comoEntero(), r.valor(0, 1).comoEntero()};
}

int64_t segundosEntre(const Momento& desde, const Momento& hasta) {
    // Clamped at 0, so an oldest event registered after `hasta` shows no age rather than a
    // negative one.
    return std::max<int64_t>(0, segundosDe(hasta) - segundosDe(desde));
}

std::string textoAntiguedad(int64_t s) {
    char b[48];
    // Example: 183845 s is 2 days with 11045 s left, that is 3 h, 4 min and 5 s, printed as "2 d
    // 03:04:05".
    const int64_t dias = s / 86400, resto = s % 86400;
    if (dias > 0)
        std::snprintf(b, sizeof b, "%lld d %02d:%02d:%02d", static_cast<long long>(dias), static_cast<int>(resto / 3600),
                      static_cast<int>(resto / 60 % 60), static_cast<int>(resto % 60));
    else
        std::snprintf(b, sizeof b, "%02d:%02d:%02d", static_cast<int>(resto / 3600), static_cast<int>(resto / 60 % 60),
                      static_cast<int>(resto % 60));
    return b;
}


std::string tablaEstado(const EstadoReplicacion& e) {
    const std::vector<std::string> titulos = {"Cola", "Destino", "Pendientes", "Fallidos", "Más antiguo", "Antigüedad"};
    std::vector<std::vector<std::string>> filas;
    std::vector<std::string> errores;  // per row; the columns after Destino are replaced by it
    for (const EstadoCola& c : e.colas) {
        // Codes and messages come from the databases: one line each, no
        // control character reaches the terminal.
        std::vector<std::string> f = {paraTerminal(legible(c.cola)), paraTerminal(legible(c.destino))};
        // A row that could not be read keeps only its Cola and Destino cells, and its message is
        // printed right after them.
        if (!c.error.empty()) {
            errores.push_back("sin conexión: " + paraTerminal(enUnaLinea(motivoConexion(c.error))));
        } else {
            // Said where the operator looks: these events wait for a partner row.
            errores.push_back(c.sinServidor && c.cola == e.compania ? "sin servidor activo: no se envían" : "");
            f.push_back(std::to_string(c.pendientes));
            f.push_back(std::to_string(c.fallidos));
            f.push_back(c.masAntiguo ? momentoLegible(*c.masAntiguo) : "-");
            f.push_back(c.masAntiguo ? textoAntiguedad(segundosEntre(*c.masAntiguo, e.momento)) : "-");
        }
        filas.push_back(std::move(f));
    }
    // Widths start at each title and grow with every cell; error rows have two cells, so they
    // widen only the first two columns.
    std::vector<size_t> anchos;
    for (const auto& t : titulos) anchos.push_back(anchoVisible(t));
    for (const auto& f : filas)
        for (size_t i = 0; i < f.size(); ++i) anchos[i] = std::max(anchos[i], anchoVisible(f[i]));
    // Counts to the right, as numbers are read; the last column needs no padding.
    auto linea = [&](const std::vector<std::string>& f, const std::string& error) {
        std::string r;
        for (size_t i = 0; i < f.size(); ++i) {
            if (i) r += "  ";
            // Indexes 2 and 3 are Pendientes and Fallidos; i + 1 equal to the number of titles
            // marks Antigüedad.
            r += i + 1 == titulos.size() ? f[i] : ajustar(f[i], anchos[i], i == 2 || i == 3);
        }
        if (!error.empty()) r += "  " + error;
        return r + "\n";
    };
    std::string r = "Compañía " + paraTerminal(legible(e.compania)) + ", " + momentoLegible(e.momento) + "\n\n";
    r += linea(titulos, "");
    // errores gets one entry per row of filas in the same loop, so one index pairs them.
    for (size_t i = 0; i < filas.size(); ++i) r += linea(filas[i], errores[i]);
    return r;
}

std::string jsonEstado(const EstadoReplicacion& e) {
    // Built by hand in a fixed key order: texts go through json() for quoting, while counts and
    // booleans are written bare.
    std::string r = "{\"compania\":" + json(legible(e.compania)) + ",\"momento\":" + json(fechaIso(e.momento)) +
                    ",\"completo\":" + (e.completo() ? "true" : "false") + ",\"colas\":[";
    for (size_t i = 0; i < e.colas.size(); ++i) {
        const EstadoCola& c = e.colas[i];
        r += i ? ",{" : "{";
        r += "\"cola\":" + json(legible(c.cola)) + ",\"destino\":" + json(legible(c.destino));
        if (!c.error.empty()) {
            // A row with an error has only cola, destino and error: no counts, dates or
            // sin_servidor.
            r += ",\"error\":" + json(mensajeLegible(c.error)) + "}";
            continue;
        }
        r += ",\"pendientes\":" + std::to_string(c.pendientes) + ",\"fallidos\":" + std::to_string(c.fallidos);
        // sin_servidor appears only on local queue rows, matching the note in tablaEstado.
        if (c.cola == e.compania) r += std::string(",\"sin_servidor\":") + (c.sinServidor ? "true" : "false");
        r += ",\"mas_antiguo\":" + (c.masAntiguo ? json(fechaIso(*c.masAntiguo)) : "null");
        r += ",\"antiguedad_segundos\":" +
             (c.masAntiguo ? std::to_string(segundosEntre(*c.masAntiguo, e.momento)) : "null") + "}";
    }
    return r + "]}\n";
}

}  // namespace engine
