// The rows of one query, kept in memory, editable, and applied to the
// database one row at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/conexion.h"
#include "db/valor.h"

namespace db {

// Hooks for rows that fail. Both receive the message that explains the
// failure; the row set calls them before it answers or throws.
struct CapturaErrores {
    // The database refused an applied row (or no row matched).
    std::function<void(const std::string& mensaje)> alRechazar;
    // A row could not be posted (a NOT NULL column left NULL).
    std::function<void(const std::string& mensaje)> alFallarPosteo;
};

enum class EstadoFila { SinCambios, Insertada, Modificada, Borrada, Aplicada };

class Fila {
public:
    explicit Fila(size_t columnas, EstadoFila estado);
    const Valor& valor(size_t i) const { return actuales_.at(i); }
    const Valor& original(size_t i) const { return originales_.at(i); }
    EstadoFila estado() const { return estado_; }
    bool cambiada(size_t i) const { return !(actuales_.at(i) == originales_.at(i)); }
    // A value was set on the column since the row was appended or read.
    bool asignada(size_t i) const { return asignadas_.at(i); }

private:
    friend class ConjuntoFilas;
    friend class LoteInserciones;
    friend struct Conexion::Impl;
    std::vector<Valor> actuales_, originales_;
    std::vector<bool> asignadas_;
    EstadoFila estado_;
};

class ConjuntoFilas {
public:
    ConjuntoFilas() = default;
    ConjuntoFilas(std::vector<Columna> columnas, Conexion* conexion);

    const std::vector<Columna>& columnas() const { return columnas_; }
    size_t numColumnas() const { return columnas_.size(); }
    size_t numFilas() const { return filas_.size(); }
    bool vacio() const { return filas_.empty(); }
    // Index of a column by name or alias (case-insensitive); throws
    // std::out_of_range naming the column when there is none.
    size_t indice(const std::string& nombre) const;
    void fijarEtiqueta(const std::string& columna, std::string etiqueta);

    const Fila& fila(size_t i) const { return filas_.at(i); }
    const Valor& valor(size_t fila, size_t columna) const { return filas_.at(fila).valor(columna); }
    const Valor& valor(size_t fila, const std::string& columna) const { return valor(fila, indice(columna)); }

    // Table that applies are sent to; by default the table of the first
    // column as the query reported it.
    const std::string& tabla() const { return tabla_; }
    void fijarTabla(std::string tabla) { tabla_ = std::move(tabla); }

    // Appends a row of NULLs, to be inserted; answers its index.
    size_t agregar();
    // Sets a value, converted to the column's type (an integer into a
    // decimal column, a text into a date column...). Throws ErrorConversion
    // when the value cannot be put into the column. A text written as a
    // number or a moment that the agent's own types do not hold (beyond 64
    // bits, with an exponent or a time zone) stays a text: the database
    // converts it when the row is applied, or refuses it with its message.
    void asignar(size_t fila, size_t columna, const Valor& v);
    void asignar(size_t fila, const std::string& columna, const Valor& v) { asignar(fila, indice(columna), v); }
    void marcarBorrada(size_t fila);
    // Undoes the changes of a row not yet applied: an appended row goes, an
    // edited one takes the values read back.
    void revertir(size_t fila);
    // The posting check of aplicar() without sending anything: a NOT NULL
    // column left NULL goes to alFallarPosteo and throws AbortoSilencioso. An
    // inserted row may leave out a NOT NULL column the table has a default for.
    void verificarPosteo(size_t fila) const { verificarPosteo(filas_.at(fila)); }
    // Drops a row from memory only (nothing is sent).
    void quitar(size_t fila);

    void fijarCaptura(CapturaErrores captura) { captura_ = std::move(captura); }

    // Sends one prepared row to the database: an insert sends the columns a
    // value was set on (every other column takes the table's default);
    // an update sends the changed columns and matches the row as it was read
    // on every non-blob column; a delete matches the row as read. A row that
    // matches nothing is a failure too. Answers the number of failed rows (0
    // or 1); a failure's message goes to alRechazar and nothing of the row
    // is committed. A NOT NULL column left NULL goes to alFallarPosteo and
    // throws AbortoSilencioso. A row already applied, or never changed,
    // answers 0 without sending anything.
    int aplicar(size_t fila);

private:
    friend class LoteInserciones;
    void verificarPosteo(const Fila& f) const;
    // The NOT NULL column the posting check refuses, or -1.
    long columnaSinValor(const Fila& f) const;
    // "INSERT INTO table (columns)" of a row, and the values of those columns.
    std::string insercion(const Fila& f, std::vector<Valor>& valores, std::vector<size_t>* columnas = nullptr) const;
    static void marcarAplicada(Fila& f);

    std::vector<Columna> columnas_;
    std::vector<Fila> filas_;
    Conexion* conexion_ = nullptr;
    std::string tabla_;
    CapturaErrores captura_;

    friend struct Conexion::Impl;
};

// Inserted rows of one piece of work (a document and its lines), sent to the
// database together in as few statements as the limits allow, inside the
// caller's transaction scope. A row goes through what ConjuntoFilas::aplicar
// does to it (posting check, its values already in its column's type); only
// the round trips are fewer.
class LoteInserciones {
public:
    explicit LoteInserciones(Conexion& conexion) : conexion_(conexion), porServidor_(conexion.porServidor()) {}

    // ConjuntoFilas::aplicar, delayed where the result is provably the same:
    // on a connection through a server (embedded there is no round trip to
    // save, and compiling a block costs more than the rows one by one), an
    // inserted row of a table (not a view) whose every value goes into
    // its column with no conversion that could fail waits for enviar(), and
    // counts as applied in its row set from now on. Any other row (an
    // update, a delete, a text longer than its column...) first sends the
    // rows waiting before it, then goes alone through aplicar(). Answers the
    // failed rows (0 or 1) as aplicar() does; when a row fails the posting
    // check, the rows before it are sent first, and a refusal among them is
    // the answer instead.
    int aplicar(ConjuntoFilas& filas, size_t fila);
    // Sends the waiting rows in order. The first refused row's message
    // (the database's own, without the block's location line) goes to its
    // row set's alRechazar, no row after it is sent, and it answers 1; the
    // caller then undoes its scope, as after a refused aplicar().
    int enviar();
    bool vacio() const { return pendientes_.empty(); }
    // Drops the waiting rows unsent.
    void descartar() { pendientes_.clear(); }

private:
    struct Pendiente {
        std::string insercion;           // "INSERT INTO table (columns)"
        std::vector<Valor> valores;      // as aplicar() sends them
        std::vector<std::string> tipos;  // the type each value is declared with in a block
        CapturaErrores captura;
    };
    int enviarBloque(size_t desde, size_t hasta);
    int enviarUnoAUno(size_t desde, size_t hasta);

    Conexion& conexion_;
    const bool porServidor_;  // rows wait only where a round trip is saved
    std::vector<Pendiente> pendientes_;
};

// Puts a value into a column's type; see ConjuntoFilas::asignar.
Valor convertirParaColumna(const Valor& v, const Columna& c);

// Whether a text is written as a number ("-12.5", "1.2E+300", 39 digits) or
// starts with a date or a time: a value as a database writes it, though
// perhaps in a form the agent's own types do not hold.
bool escritoComoValor(const std::string& texto);

}  // namespace db
