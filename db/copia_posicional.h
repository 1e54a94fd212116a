// The positional copy rule between two `select *` of the same table in two
// databases.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "db/conjunto_filas.h"

namespace db {

// The value through a signed 64-bit fixed-point number with four decimals,
// rounded half away from zero; NULL becomes 0. A text written as a number
// that such a number cannot hold (a newer server's NUMERIC(38), an exponent)
// stays the text it is, for the target database to convert or refuse.
Valor aCuatroDecimales(const Valor& v);

// Which source column each target column takes. Every company database is
// meant to hold the same columns in the same order, but an upgrade of the
// business application reaches one company before the others: where the
// two tables (the same table in both databases) name their columns
// differently, the columns are matched by name. A column only the target
// has takes the target's default on a new row and keeps its value on an
// updated one; a column only the source has cannot be copied anywhere.
struct Correspondencia {
    static constexpr size_t kNinguna = static_cast<size_t>(-1);
    bool posicional = true;      // column i to column i
    std::vector<size_t> fuente;  // by name: the source column of each target column, or kNinguna
    std::string faltante;        // by name: why the copy is refused (a source column the target lacks)
};

// The correspondence of two row sets: by name when both hold every column
// of one table, the same table, under other names or in another order;
// position by position otherwise.
Correspondencia corresponder(const ConjuntoFilas& origen, const ConjuntoFilas& destino);

// Correspondences worked out once per pair of column lists (a table in
// each database) and kept, for the copies of one queue. Not thread-safe.
class CorrespondenciasColumnas {
public:
    const Correspondencia& para(const ConjuntoFilas& origen, const ConjuntoFilas& destino);
    // Forgets them all: the tables may have changed since.
    void olvidar() { porColumnas_.clear(); }

private:
    std::map<std::string, Correspondencia> porColumnas_;
};

// Value i of the source row to column i of the target row, for every target
// column from `desde` on (or, where the tables' columns differ by name, each
// target column from `desde` on from the source column of its name). Into
// an exact decimal column the value goes through aCuatroDecimales and then
// into the column's own scale; every other value, NULL included, is copied
// unchanged. A source with fewer columns than the target (position by
// position), a source column the target lacks (by name), or a value that
// does not fit its column throws ErrorConversion. `correspondencias` keeps
// the comparison of the two tables' columns from one copy to the next.
void copiarPosicional(const ConjuntoFilas& origen, size_t filaOrigen, ConjuntoFilas& destino, size_t filaDestino,
                      size_t desde = 0, CorrespondenciasColumnas* correspondencias = nullptr);

// As copiarPosicional, each value as it is (only converted to the column's
// type): no four-decimal pass, NULL stays NULL.
void copiarTipado(const ConjuntoFilas& origen, size_t filaOrigen, ConjuntoFilas& destino, size_t filaDestino,
                  size_t desde = 0, CorrespondenciasColumnas* correspondencias = nullptr);

}  // namespace db
