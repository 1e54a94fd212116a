/*
 * Turns REPLICA_EVENTOS rows into Evento values and writes the SQL a run issues against that
 * queue. This covers the selections of pending and failed events for phase A or B, the stamp of a
 * sent event, the saved error text, the purge of old sent events and the prefix lookup. Phase A
 * selects every type for a company, while phase B also leaves out type 236. condicionCola keeps
 * that difference in one place for the statements built after it. ordenDeRegistro gives a key that
 * orders events as the database orders fecreg and horareg.
 */
#include "engine/evento.h"

#include <algorithm>

#include "db/errores.h"
#include "db/sql.h"
#include "engine/codificacion.h"

namespace engine {

using db::quoted;

std::string Evento::iddocClave() const { return db::claveNumerica(iddoc.comoTextoONulo()); }

OrdenRegistro ordenDeRegistro(const db::Valor& fecreg, const db::Valor& horareg) {
    int64_t dia = 0, instante = 0;
    if (!fecreg.esNulo()) {
        const db::Fecha f = fecreg.fechaValor();
        // Packs the date so that later dates give larger numbers, since months stay under 13 and
        // days under 32. Example: 2024-03-05 gives (2024*13+3)*32+5 = 842085.
        dia = (static_cast<int64_t>(f.anio) * 13 + f.mes) * 32 + f.dia;
    }
    if (!horareg.esNulo()) {
        const db::Hora h = horareg.horaValor();
        // Time in ten-thousandths of a second since midnight, so 00:00:01 plus 5 ten-thousandths
        // gives 10005.
        instante = ((static_cast<int64_t>(h.hora) * 60 + h.minuto) * 60 + h.segundo) * 10000 + h.diezmilesimas;
    }
    // Each presence flag comes before its value and false sorts before true, so a NULL date or
    // time comes before every value and its zero is never compared.
    return {!fecreg.esNulo(), dia, !horareg.esNulo(), instante};
}

std::vector<Evento> leerEventos(const db::ConjuntoFilas& filas) {
    std::vector<Evento> r;
    // An empty result returns without looking up any column.
    if (filas.vacio()) return r;
    auto col = [&](const char* n) { return filas.indice(n); };
    // Columns are found by name once, so the row loop does not depend on the column order of the
    // select.
    const size_t cId = col("RPEV_ID"), cCompania = col("RPEV_COMPANIA"), cTipo = col("RPEV_TIPO"),
                 cIddoc = col("RPEV_IDDOC"), cPref = col("RPEV_PREF"), cNumero = col("RPEV_NUMERO"),
                 cCodigo = col("RPEV_CODIGO"), cOper = col("RPEV_OPER"), cPrefdest = col("RPEV_PREFDEST"),
                 cPtvt = col("RPEV_PTVT"), cError = col("RPEV_ERROR"), cFecreg = col("RPEV_FECREG"),
                 cHorareg = col("RPEV_HORAREG");
    for (size_t i = 0; i < filas.numFilas(); ++i) {
        Evento e;
        e.id = filas.valor(i, cId).comoEntero();
        e.compania = filas.valor(i, cCompania).comoTextoONulo();
        e.tipo = filas.valor(i, cTipo).comoEntero();
        e.iddoc = filas.valor(i, cIddoc);
        e.pref = filas.valor(i, cPref).comoTextoONulo();
        e.numero = filas.valor(i, cNumero).comoTextoONulo();
        e.codigo = filas.valor(i, cCodigo).comoTextoONulo();
        e.oper = filas.valor(i, cOper).comoTextoONulo();
        e.prefdest = filas.valor(i, cPrefdest).comoTextoONulo();
        e.ptvt = filas.valor(i, cPtvt);
        e.error = filas.valor(i, cError);
        e.fecreg = filas.valor(i, cFecreg);
        e.horareg = filas.valor(i, cHorareg);
        r.push_back(std::move(e));
    }
    return r;
}

namespace cola {

const char* const kUltimaReplicacion =
    "SELECT FIRST 1 RPEV_ID, RPEV_FECREP, RPEV_HORAREP FROM replica_eventos ORDER BY RPEV_FECREP DESC, RPEV_HORAREP "
    "DESC";
const char* const kCompaniasDestino =
    "select distinct r.rpev_compania from replica_eventos r WHERE RPEV_COMPANIA <> '' AND (R.rpev_fecrep IS NULL)";
const char* const kSinEnvios = "Sin envios hasta ahora.";
const char* const kPrimerPar = "select first 1 rpco_servidor, rpco_cod from replica_compania r WHERE rpco_activa = 'S'";

std::string purga(const db::Fecha& hoy) {
    // Removes events sent more than seven days before `hoy`: with hoy on the tenth, only those
    // stamped before the third go. Unsent events are never touched.
    return "delete from replica_eventos r WHERE (R.rpev_fecrep IS NOT NULL) AND (R.rpev_fecrep < " +
           quoted(fechaSql(sumarDias(hoy, -7))) + ")";
}

const char* const kMensajeCantidad = "Las operaciones a enviar deben ser un número entero de 0 a 999999999.";

bool cantidadValida(const std::string& cantidad) {
    // Digits only and at most nine of them keeps the value within 999999999; leading zeros such as
    // "007" pass.
    return !cantidad.empty() && cantidad.size() <= 9 &&
           std::all_of(cantidad.begin(), cantidad.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string pendientes(Fase fase, const std::string& cantidad, const std::string& compania, bool recientePrimero,
                       bool saltarFallidos) {
    // The count goes into the text as typed, so it must be digits only; the message also carries
    // the rejected text.
    if (!cantidadValida(cantidad)) throw db::ErrorClave(std::string(kMensajeCantidad) + " ('" + cantidad + "')");
    std::string sql = fase == Fase::A
                          ? "select first " + cantidad +
                                " * from replica_eventos where rpev_fecrep is null and rpev_compania = " +
                                quoted(compania)
                          : "select first " + cantidad +
                                " * from replica_eventos where (rpev_tipo <> 236) and rpev_fecrep is null and "
                                "rpev_compania = " +
                                quoted(compania);
    // Leaves out events that already carry an error text.
    if (saltarFallidos) sql += " AND RPEV_ERROR IS NULL";
    sql += recientePrimero ? " order by rpev_fecreg desc, rpev_horareg desc" : " order by rpev_fecreg, rpev_horareg";
    return sql;
}

namespace {

// What both queues' selections ask of an event besides its company.
std::string condicionCola(Fase fase) {
    return fase == Fase::A ? "rpev_fecrep is null and rpev_compania = "
                           : "(rpev_tipo <> 236) and rpev_fecrep is null and rpev_compania = ";
}

}  // namespace

std::string fallidos(Fase fase, long long cantidad, const std::string& compania, int64_t desdeId, int64_t hastaId) {
    // Keyed on RPEV_ID, so each turn passes the last id it read as desdeId and continues after it.
    // Example: desdeId 40, hastaId 90 and cantidad 10 take at most ten failed ids from 41 to 90,
    // lowest first.
    std::string sql = "select first " + db::claveNumerica(cantidad) + " * from replica_eventos where " +
                      condicionCola(fase) + quoted(compania) + " AND RPEV_ERROR IS NOT NULL AND RPEV_ID > " +
                      db::claveNumerica(desdeId);
    // A hastaId of 0 means there is no upper bound.
    if (hastaId != 0) sql += " AND RPEV_ID <= " + db::claveNumerica(hastaId);
    return sql + " order by rpev_id";
}

db::Sentencia documentosPendientes(Fase fase, const std::string& compania) {
    // The last column is 1 when the event has an error text and 0 otherwise; citado appends the
    // quoted company after the condition.
    return db::Sentencia(
               "select RPEV_ID, RPEV_TIPO, RPEV_PREF, RPEV_NUMERO, RPEV_CODIGO, RPEV_FECREG, RPEV_HORAREG, "
               "iif(RPEV_ERROR is null, 0, 1) from replica_eventos where " +
               condicionCola(fase))
        .citado(compania);
}

db::Sentencia estampar(int64_t idEvento, const Momento& m) {
    return db::Sentencia("UPDATE REPLICA_EVENTOS SET RPEV_FECREP = ")
        .fecha(m.fecha)
        .texto(", RPEV_HORAREP = ")
        .hora({m.hora.hora, m.hora.minuto, m.hora.segundo, 0})  // whole seconds, as ever
        .texto(" where RPEV_ID = ")
        .entero(idEvento);
}

db::Sentencia guardarError(int64_t idEvento, const std::string& mensaje) {
    // Cut to kLargoError bytes before quoting; a shorter message is kept whole.
    return db::Sentencia("UPDATE REPLICA_EVENTOS SET RPEV_ERROR = ")
        .citado(mensaje.substr(0, kLargoError))
        .texto(" where RPEV_ID = ")
        .entero(idEvento);
}

std::string agenciaDelPrefijo(const Evento& e) {
    // The type is checked as an integer key and the prefix is quoted.
    return "select sucu_id from prefijos where tido_cod = " + db::claveNumerica(e.tipo) +
           " and pref_pre = " + quoted(e.pref);
}

bool saltarPorPrefijo(const std::string& filtro, const Evento& e) {
    // With no filter, no prefix or identical bytes, the event is kept without decoding the prefix.
    if (filtro.empty() || e.pref.empty() || filtro == e.pref) return false;
    // The filter is typed in UTF-8; a Windows-1252 database holds other
    // bytes for the same accented prefix: compared as the prefix reads.
    return filtro != legible(e.pref);
}

std::string textoUltimaReplicacion(const db::ConjuntoFilas& r) {
    // No rows, or a top row with no replication date, both read as no sends yet.
    if (r.vacio()) return kSinEnvios;
    const db::Valor& fecha = r.valor(0, "RPEV_FECREP");
    if (fecha.esNulo()) return kSinEnvios;
    const db::Valor& hora = r.valor(0, "RPEV_HORAREP");
    // A missing time leaves the text ending after the dash.
    return fechaCorta(fecha.fechaValor()) + " - " + (hora.esNulo() ? std::string() : horaLarga(hora.horaValor()));
}

}  // namespace cola

}  // namespace engine
