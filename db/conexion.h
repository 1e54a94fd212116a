// A connection to one Firebird database, with the fixed parameter set the
// agent uses everywhere: SQL dialect 3, read committed, wait on lock
// conflicts, no connection character set, no role.
//
// Outside a transaction scope every statement runs in its own transaction,
// committed at once. Inside an AmbitoTransaccion every statement, query and
// row apply of the connection joins the scope's transaction. A statement sent
// through a closed connection opens it again with the name, user and password
// it holds. Not thread-safe: one thread uses a connection at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db/sql.h"
#include "db/valor.h"

namespace db {

class ConjuntoFilas;

// Description of one column of a result, as the database reports it.
struct Columna {
    std::string nombre;    // column of the table (empty for an expression)
    std::string alias;     // name in the result
    std::string relacion;  // table of the column
    unsigned tipoSql = 0;  // SQL_* code without the nullable bit
    int subtipo = 0;
    int escala = 0;  // negative for decimals: NUMERIC(15,4) reports -4
    unsigned longitud = 0;   // in bytes
    unsigned conjunto = 0;   // character set of a text or text blob (0: NONE)
    bool anulable = true;
    std::string etiqueta;  // shown to people; empty means nombre

    bool esDecimalExacto() const;
    bool esBlob() const;
    const std::string& nombreVisible() const { return etiqueta.empty() ? (nombre.empty() ? alias : nombre) : etiqueta; }
};

// Whether an integer (scaled, for a decimal) fits a column stored as SQL
// type `tipoSql` (SMALLINT, INTEGER or BIGINT storage); false for any other.
bool cabeEnEntero(int64_t v, unsigned tipoSql);

// Where the host of a database name ends: the position of the colon after
// "host" or "host/port", npos when the name has none (a path, or a
// one-letter Windows drive such as "C:\ERP").
size_t finDelHost(const std::string& nombre);

// Seconds a connection through a server waits for the server to answer
// before it gives up (the client's connect timeout); 0 leaves the client's
// own default. Process-wide, any thread; used by every later abrir().
constexpr int kEsperaConexionPredeterminada = 30;
void fijarEsperaConexion(int segundos);
int esperaConexion();

// Where a statement runs when a transaction scope is open.
enum class Transaccion {
    Actual,  // the scope's transaction, or its own when no scope is open
    Propia,  // always its own transaction, committed at once
};

class Conexion {
public:
    Conexion();
    ~Conexion();
    Conexion(const Conexion&) = delete;
    Conexion& operator=(const Conexion&) = delete;

    // Changing these does not touch an open attachment; they are used by the
    // next abrir().
    void fijarBase(std::string nombre) { base_ = std::move(nombre); }
    void fijarUsuario(std::string usuario) { usuario_ = std::move(usuario); }
    void fijarClave(std::string clave) { clave_ = std::move(clave); }
    const std::string& base() const { return base_; }
    const std::string& usuario() const { return usuario_; }
    const std::string& clave() const { return clave_; }
    // Whether the database is reached through a server ("host:path",
    // "host/port:path", "inet://..."), not opened by the embedded engine in
    // this process ("/path", "C:\path"). Only speed depends on it.
    bool porServidor() const;

    // Opens the attachment if it is closed. Throws ErrorBaseDatos with the
    // client's message (wrong password, missing file, unknown host...).
    void abrir();
    // Closes the attachment, rolling back an open scope. Never throws.
    void cerrar();
    bool abierta() const;
    bool enTransaccion() const;

    // Direct statement (no result set); answers the rows affected.
    uint64_t ejecutar(const std::string& sql, Transaccion t = Transaccion::Actual);
    // Statement with bound parameters (one '?' per value). Prepared statements
    // are kept for reuse while the connection stays open.
    uint64_t ejecutar(const std::string& sql, const std::vector<Valor>& parametros,
                      Transaccion t = Transaccion::Actual);
    // A statement run many times: prepared once and kept while the
    // connection stays open, run with `parametros` bound to its '?', and
    // nothing else asked of the database (not the rows it changed).
    void enviar(const std::string& sql, const std::vector<Valor>& parametros = {},
                Transaccion t = Transaccion::Actual);
    // A statement that must change exactly one row (a row apply). Outside a
    // scope its transaction is committed only when exactly one row changed.
    uint64_t ejecutarFila(const std::string& sql, const std::vector<Valor>& parametros);
    // Query: every row is fetched before it returns. The result can be edited
    // and applied row by row against this connection.
    ConjuntoFilas consultar(const std::string& sql, Transaccion t = Transaccion::Actual);
    ConjuntoFilas consultar(const std::string& sql, const std::vector<Valor>& parametros,
                            Transaccion t = Transaccion::Actual);
    // A query run many times: prepared once and kept while the connection
    // stays open.
    ConjuntoFilas consultarPreparada(const std::string& sql, const std::vector<Valor>& parametros = {},
                                     Transaccion t = Transaccion::Actual);
    // A query whose rows are handed over one at a time as they are fetched
    // and kept nowhere, for more rows than memory should hold at once:
    // `columnas` once before the first row, then `fila` for each row (the
    // values are valid during the call only). An exception thrown by either
    // ends the query and reaches the caller.
    void recorrer(const std::string& sql, const std::function<void(const std::vector<Columna>&)>& columnas,
                  const std::function<void(const std::vector<Valor>&)>& fila, Transaccion t = Transaccion::Actual);

    // A statement made of a text and values. Its values are bound to the
    // '?' of its marked form, prepared once while the connection stays open,
    // when the result is provably the literal's: an integer into a whole
    // number of scale 0 that holds it; a date into a DATE and a time into a
    // TIME (which read their literals exactly); a text right after "=" into
    // a CHAR or VARCHAR of character set NONE at least as long (so no
    // truncation, padding or conversion can tell them apart). Otherwise, or
    // when the marked form cannot be prepared, the literal is sent as ever.
    // A statement without values is prepared once too. Errors name the
    // literal.
    ConjuntoFilas consultar(const Sentencia& s, Transaccion t = Transaccion::Actual);
    void ejecutar(const Sentencia& s, Transaccion t = Transaccion::Actual);
    // Whether `s` would go with its values bound (for tests of that rule).
    bool enlazaria(const Sentencia& s);
    // An empty row set with the columns the query `s` answers, to receive
    // new rows: its marked form is prepared once while the connection stays
    // open and never run. (A marked form the database will not prepare runs
    // the literal, whose rows are left out.)
    ConjuntoFilas describir(const Sentencia& s);

    // Upper-case names of the columns of `tabla` that the database fills on
    // an insert that leaves them out (a default of the column or its domain,
    // or an identity). Read once per table while the connection stays open.
    const std::set<std::string>& columnasConDefecto(const std::string& tabla);
    // Whether `tabla` is a table and not a view: an insert into it stores
    // exactly one row or fails. Read once per table while the connection
    // stays open.
    bool esTabla(const std::string& tabla);
    // Frees the statements kept prepared and forgets the tables read, so
    // that what comes next sees the tables as the database has them now (a
    // column added since, a longer one). Never throws.
    void olvidarPreparadas();

    // Creates a new database file (dialect 3, no default character set,
    // forced writes off: meant for test and demo databases) and leaves this
    // connection attached to it.
    void crearBase();

    struct Impl;

private:
    friend class AmbitoTransaccion;
    friend class RetencionTransacciones;
    std::string base_, usuario_, clave_;
    std::map<std::string, std::set<std::string>> conDefecto_;
    std::map<std::string, bool> esTabla_;
    std::unique_ptr<Impl> impl_;
};

// When the work of a scope is committed.
enum class Confirmacion {
    AlFinal,        // by confirmar(), all of it or nothing
    CadaSentencia,  // by the database, right after each statement succeeds
    // Nothing to commit: a read-only transaction that sees the database as
    // it was when the scope began, whatever other users commit meanwhile;
    // any write in it fails.
    SoloLectura,
};

// What a statement of a scope does with a row another transaction holds.
enum class Espera {
    Esperar,    // waits until that transaction ends
    NoEsperar,  // fails at once with a lock conflict (ErrorBaseDatos::conflictoDeBloqueo)
};

// One explicit transaction on a connection, from construction to
// confirmar() or deshacer(). The destructor rolls back a scope that was
// neither confirmed nor undone. Scopes do not nest. A scope committed
// statement by statement always waits; a read-only scope never waits (a
// read takes no lock).
class AmbitoTransaccion {
public:
    explicit AmbitoTransaccion(Conexion& conexion, Confirmacion confirmacion = Confirmacion::AlFinal,
                               Espera espera = Espera::Esperar);
    ~AmbitoTransaccion();
    AmbitoTransaccion(const AmbitoTransaccion&) = delete;
    AmbitoTransaccion& operator=(const AmbitoTransaccion&) = delete;

    void confirmar();  // throws ErrorBaseDatos if the commit fails
    void deshacer();   // never throws
    bool activo() const { return activo_; }

private:
    Conexion& conexion_;
    bool activo_ = false;
    bool cadaSentencia_ = false;
    bool soloLectura_ = false;
    Espera espera_ = Espera::Esperar;
};

// While it lives, the connection's transactions end with a commit (or
// rollback) that keeps their handle for the next one: a scope, or a
// statement run in its own transaction, then starts without a round trip.
// What each one did is committed (or undone) at its end as ever; the
// database numbers each such transaction anew. The destructor closes the
// kept handles, so none outlives the work it was kept for.
class RetencionTransacciones {
public:
    explicit RetencionTransacciones(Conexion& conexion);
    ~RetencionTransacciones();
    RetencionTransacciones(const RetencionTransacciones&) = delete;
    RetencionTransacciones& operator=(const RetencionTransacciones&) = delete;

private:
    Conexion& conexion_;
    bool anterior_;
};

}  // namespace db
