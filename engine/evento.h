// One row of REPLICA_EVENTOS and the queue statements of a run.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "db/conjunto_filas.h"
#include "db/sql.h"
#include "db/valor.h"
#include "engine/formato.h"

namespace engine {

struct Evento {
    int64_t id = 0;             // RPEV_ID
    std::string compania;       // RPEV_COMPANIA
    int64_t tipo = 0;           // RPEV_TIPO
    db::Valor iddoc;            // RPEV_IDDOC (may be NULL)
    std::string pref;           // RPEV_PREF
    std::string numero;         // RPEV_NUMERO
    std::string codigo;         // RPEV_CODIGO
    std::string oper;           // RPEV_OPER, as stored
    std::string prefdest;       // RPEV_PREFDEST
    db::Valor ptvt;             // RPEV_PTVT
    db::Valor error;            // RPEV_ERROR
    db::Valor fecreg, horareg;  // RPEV_FECREG, RPEV_HORAREG

    bool esBorrado() const { return oper == "D"; }
    bool esAnulacion() const { return oper == "A"; }
    // RPEV_IDDOC checked as an integer key for statements; a NULL or a
    // non-integer throws db::ErrorClave.
    std::string iddocClave() const;
};

// Where an event stands in the queue's order of registration: its date and
// time, a NULL before any value (as the database sorts them ascending).
using OrdenRegistro = std::tuple<bool, int64_t, bool, int64_t>;
OrdenRegistro ordenDeRegistro(const db::Valor& fecreg, const db::Valor& horareg);

// Reads every row of a `select *` of REPLICA_EVENTOS, by column name.
std::vector<Evento> leerEventos(const db::ConjuntoFilas& filas);

inline OrdenRegistro ordenDeRegistro(const Evento& e) { return ordenDeRegistro(e.fecreg, e.horareg); }

// Texts of the queue's statements.
namespace cola {

std::string purga(const db::Fecha& hoy);
extern const char* const kUltimaReplicacion;
extern const char* const kCompaniasDestino;
extern const char* const kSinEnvios;  // "Sin envios hasta ahora."
// Phase A's partner: server and code of the first active replication row.
extern const char* const kPrimerPar;

enum class Fase { A, B };

// A count of events per queue as "select first" takes it: digits only, at
// most nine (what the window's field lets in, within an INTEGER).
bool cantidadValida(const std::string& cantidad);
extern const char* const kMensajeCantidad;

// Pending events of one queue. `cantidad` is used as typed once it is
// checked by cantidadValida (db::ErrorClave with kMensajeCantidad
// otherwise); an empty count must be replaced by "80" before calling.
std::string pendientes(Fase fase, const std::string& cantidad, const std::string& compania, bool recientePrimero,
                       bool saltarFallidos);
// Failed pending events (RPEV_ERROR set) of one queue whose RPEV_ID is
// above `desdeId` and, when `hastaId` is not 0, at most `hastaId`, in the
// order of their ids: the retries of a batch, taken in turns.
std::string fallidos(Fase fase, long long cantidad, const std::string& compania, int64_t desdeId, int64_t hastaId);
// Id, document key (type, prefix, number, code), registration date and
// time, and whether it failed (0 or 1), of every pending event of one queue
// that the queue's selection could take.
db::Sentencia documentosPendientes(Fase fase, const std::string& compania);
db::Sentencia estampar(int64_t idEvento, const Momento& momento);
db::Sentencia guardarError(int64_t idEvento, const std::string& mensaje);  // message cut to 2048
std::string agenciaDelPrefijo(const Evento& e);
// Phase B: a non-empty filter skips an event with a different, non-empty
// prefix. The filter is a typed text (UTF-8); the prefix matches when its
// bytes are the filter's or when it reads as the filter (engine/codificacion.h).
bool saltarPorPrefijo(const std::string& filtro, const Evento& e);
// Display text of the last-replication query.
std::string textoUltimaReplicacion(const db::ConjuntoFilas& resultado);

constexpr size_t kLargoError = 2048;
constexpr int kTipoExcluidoLocal = 236;

}  // namespace cola

}  // namespace engine
