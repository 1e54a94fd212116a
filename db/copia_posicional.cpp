/*
 * Copies one row of a source row set into a row of a target row set, either column i to column i
 * or matched by column name. corresponder makes that choice: it matches by name only when each
 * set's columns all come from one table, the same table in both, and their names differ in count
 * or order. CorrespondenciasColumnas::para keeps each result, keyed on both column lists. The
 * template copiar reads the correspondence, refuses a copy that cannot be made, and writes each
 * value through ConjuntoFilas::asignar after a per-column conversion: copiarTipado passes values
 * unchanged, and copiarPosicional sends exact-decimal columns through aCuatroDecimales.
 */
#include "db/copia_posicional.h"

#include "db/errores.h"
#include "db/sql.h"

namespace db {

Valor aCuatroDecimales(const Valor& v) {
    try {
        return Valor::decimal(v.esNulo() ? 0 : v.comoDecimal(4), 4);
    } catch (const ErrorConversion&) {
        // Only a conversion failure is caught. A text written as a value (an exponent, more digits
        // than 64 bits hold) passes through unchanged, so asignar keeps it as text for the
        // database. Any other failing value, including a non-text one, rethrows the same
        // ErrorConversion.
        if (v.tipo() == TipoValor::Texto && escritoComoValor(v.bytes())) return v;
        throw;
    }
}

namespace {

// The table whose columns `filas` holds, every one of them, or "" (an
// expression, or columns of several tables).
std::string tablaUnica(const ConjuntoFilas& filas) {
    // With no columns the answer is "", which keeps corresponder positional.
    if (filas.numColumnas() == 0) return {};
    // The first column's relation sets the table, compared in upper case. For example, columns A.X
    // and a.Y give "A", while A.X and B.Y give "". A column with an empty name, an expression,
    // also gives "".
    const std::string tabla = mayusculas(filas.columnas()[0].relacion);
    for (const Columna& c : filas.columnas())
        if (c.nombre.empty() || mayusculas(c.relacion) != tabla) return {};
    return tabla;
}

bool mismosNombres(const ConjuntoFilas& origen, const ConjuntoFilas& destino) {
    // Different counts count as different names, so two sets of one table with different column
    // counts are matched by name.
    if (origen.numColumnas() != destino.numColumnas()) return false;
    for (size_t i = 0; i < origen.numColumnas(); ++i)
        if (mayusculas(origen.columnas()[i].nombre) != mayusculas(destino.columnas()[i].nombre)) return false;
    return true;
}

void exigirColumnas(const ConjuntoFilas& origen, const ConjuntoFilas& destino) {
    // The positional loop reads source column i for each target column i, so the source needs at
    // least as many columns as the target. Extra source columns are allowed and are not copied.
    if (origen.numColumnas() < destino.numColumnas())
        throw ErrorConversion("La tabla de origen " + origen.tabla() + " tiene " + std::to_string(origen.numColumnas()) +
                              " columnas y la de destino " + std::to_string(destino.numColumnas()));
}

template <class Convertir>
void copiar(const ConjuntoFilas& origen, size_t filaOrigen, ConjuntoFilas& destino, size_t filaDestino, size_t desde,
            CorrespondenciasColumnas* correspondencias, Convertir convertir) {
    // `propia` holds the correspondence when no cache is passed. `c` refers either into the cache
    // or to `propia`, which both outlive the loop.
    Correspondencia propia;
    const Correspondencia& c =
        correspondencias ? correspondencias->para(origen, destino) : (propia = corresponder(origen, destino));
    // Both refusals happen before any value is written, so the target row stays untouched. A
    // conversion error inside the loop leaves the earlier columns already assigned.
    if (!c.faltante.empty()) throw ErrorConversion(c.faltante);
    if (c.posicional) exigirColumnas(origen, destino);
    for (size_t i = desde; i < destino.numColumnas(); ++i) {
        const size_t fuente = c.posicional ? i : c.fuente[i];
        // kNinguna appears only by name, for a target-only column. It is not assigned, so an
        // inserted row leaves it to the table default and an updated row keeps its value.
        if (fuente == Correspondencia::kNinguna) continue;
        destino.asignar(filaDestino, i, convertir(origen.valor(filaOrigen, fuente), destino.columnas()[i]));
    }
}

}  // namespace

Correspondencia corresponder(const ConjuntoFilas& origen, const ConjuntoFilas& destino) {
    Correspondencia c;
    const std::string tabla = tablaUnica(origen);
    // Positional when either side is not one table, the tables differ, or the names match in
    // order. By name, for example: source ID, NOMBRE, SALDO and target ID, SALDO give fuente {0,
    // 2}, and NOMBRE is left over.
    if (tabla.empty() || tabla != tablaUnica(destino) || mismosNombres(origen, destino)) return c;
    c.posicional = false;
    std::map<std::string, size_t> enOrigen;
    // emplace keeps the first index of a name repeated case-insensitively. Erasing on a match lets
    // each source column feed at most one target column.
    for (size_t i = 0; i < origen.numColumnas(); ++i) enOrigen.emplace(mayusculas(origen.columnas()[i].nombre), i);
    for (const Columna& columna : destino.columnas()) {
        auto it = enOrigen.find(mayusculas(columna.nombre));
        c.fuente.push_back(it == enOrigen.end() ? Correspondencia::kNinguna : it->second);
        if (it != enOrigen.end()) enOrigen.erase(it);
    }
    // The first column of the source's own order the target lacks.
    size_t primera = Correspondencia::kNinguna;
    // enOrigen is ordered by name, so the minimum index picks the earliest leftover in source
    // order, not alphabetically.
    for (const auto& [nombre, i] : enOrigen) primera = std::min(primera, i);
    if (primera != Correspondencia::kNinguna)
        c.faltante = "La columna " + origen.columnas()[primera].nombre + " de la tabla " + tabla +
                     " no existe en la base de destino";
    return c;
}

const Correspondencia& CorrespondenciasColumnas::para(const ConjuntoFilas& origen, const ConjuntoFilas& destino) {
    std::string clave;
    // The key lists relation and name of every column, a newline after each column and a NUL after
    // each set, so the two lists cannot run together into another pair's key.
    for (const ConjuntoFilas* filas : {&origen, &destino}) {
        for (const Columna& c : filas->columnas()) {
            clave += c.relacion;
            clave += '.';
            clave += c.nombre;
            clave += '\n';
        }
        clave += '\0';
    }
    auto it = porColumnas_.find(clave);
    // The correspondence is computed only on a miss. The returned reference stays valid until
    // olvidar, since inserting into a std::map moves no element.
    if (it == porColumnas_.end()) it = porColumnas_.emplace(std::move(clave), corresponder(origen, destino)).first;
    return it->second;
}

void copiarTipado(const ConjuntoFilas& origen, size_t filaOrigen, ConjuntoFilas& destino, size_t filaDestino,
                  size_t desde, CorrespondenciasColumnas* correspondencias) {
    copiar(origen, filaOrigen, destino, filaDestino, desde, correspondencias,
           [](const Valor& v, const Columna&) { return v; });
}

void copiarPosicional(const ConjuntoFilas& origen, size_t filaOrigen, ConjuntoFilas& destino, size_t filaDestino,
                      size_t desde, CorrespondenciasColumnas* correspondencias) {
    copiar(origen, filaOrigen, destino, filaDestino, desde, correspondencias,
           [](const Valor& v, const Columna& c) { return c.esDecimalExacto() ? aCuatroDecimales(v) : v; });
}

}  // namespace db
