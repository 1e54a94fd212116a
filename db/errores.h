// Error types of the data access layer.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace db {

// A failure reported by the database client. mensaje() is the client's own
// text (what operators see and what an event's error column stores);
// sentencia() is the statement that failed, for logs; what() joins both.
class ErrorBaseDatos : public std::runtime_error {
public:
    ErrorBaseDatos(std::string mensaje, std::string sentencia, std::vector<long> codigos = {});
    const std::string& mensaje() const { return mensaje_; }
    const std::string& sentencia() const { return sentencia_; }
    // Client error codes (isc_*), first one first.
    const std::vector<long>& codigos() const { return codigos_; }
    // The connection itself is gone (network failure, server shut down).
    bool conexionPerdida() const;
    // A value of the statement could not be read as the type of the column
    // it is compared with or put into (a text where a number goes).
    bool conversionFallida() const;
    // Another transaction holds (or changed) the row: a lock conflict, a
    // deadlock, an update conflict or a lock wait that timed out.
    bool conflictoDeBloqueo() const;
    // The database could not compile the statement (unknown table or
    // column, a syntax error): a fault of the statement or of the schema,
    // not of the values it carried (a value it could not convert is not
    // this, even when worded as a statement error).
    bool sentenciaInvalida() const;

private:
    std::string mensaje_;
    std::string sentencia_;
    std::vector<long> codigos_;
};

// A value that cannot be converted to the requested type or column.
class ErrorConversion : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that should be an integer key and is not (see claveNumerica).
class ErrorClave : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The current operation was abandoned after its error was already reported
// (a row that could not be posted). Front ends show nothing for it.
class AbortoSilencioso : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The refusal of a row apply whose row is gone or no longer as it was read:
// another user changed or deleted it since. On Firebird 4, whose read
// committed transactions run a statement again on the rows as committed, it
// is also how an update that waited on another user's lock ends when that
// user commits (Firebird 3 raises an update conflict instead).
inline constexpr const char* kFilaCambiadaPorOtro = "Record not found or changed by another user";

}  // namespace db
