#include "db/conjunto_filas.h"

#include <ibase.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "db/errores.h"

namespace db {

namespace {

bool igualesSinMayusculas(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Identifiers come from the database's own metadata; quoting them keeps
// mixed-case or reserved names working.
std::string identificador(const std::string& nombre) {
    std::string r = "\"";
    for (char c : nombre) {
        if (c == '"') r += '"';
        r += c;
    }
    return r + "\"";
}

int rechazarCon(const CapturaErrores& captura, const std::string& mensaje) {
    if (captura.alRechazar) captura.alRechazar(mensaje);
    return 1;
}

// Sends one row's statement; answers 1 when the row was refused (its message
// gone to the capture) or matched no row.
int enviarFila(Conexion& conexion, const std::string& sql, const std::vector<Valor>& parametros,
               const CapturaErrores& captura) {
    uint64_t afectadas = 0;
    try {
        afectadas = conexion.ejecutarFila(sql, parametros);
    } catch (const ErrorBaseDatos& e) {
        if (e.conexionPerdida()) throw;  // not a refusal of this row: the run cannot go on
        return rechazarCon(captura, e.mensaje());
    }
    // Outside a scope nothing was committed; inside one the caller undoes the
    // scope when an apply fails.
    if (afectadas != 1) return rechazarCon(captura, kFilaCambiadaPorOtro);
    return 0;
}

// What follows "INSERT INTO table (columns)": the values of `n` columns,
// each as `marca(k)` gives it.
template <class Marca>
std::string valoresInsercion(size_t n, Marca marca) {
    if (n == 0) return " DEFAULT VALUES";
    std::string r = " VALUES (";
    for (size_t k = 0; k < n; ++k) r += (k ? ", " : "") + marca(k);
    return r + ")";
}

bool leerFecha(const std::string& t, Fecha& f, size_t& fin) {
    int a, m, d, n = 0;
    if (std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &a, &m, &d, &n) != 3) return false;
    f = {a, m, d};
    fin = static_cast<size_t>(n);
    return m >= 1 && m <= 12 && d >= 1 && d <= 31;
}

}  // namespace

bool Columna::esDecimalExacto() const {
    bool entero = tipoSql == SQL_SHORT || tipoSql == SQL_LONG || tipoSql == SQL_INT64;
    return entero && (escala < 0 || subtipo == 1 || subtipo == 2);
}

bool Columna::esBlob() const { return tipoSql == SQL_BLOB; }

bool cabeEnEntero(int64_t v, unsigned tipoSql) {
    switch (tipoSql) {
        case SQL_SHORT: return v >= INT16_MIN && v <= INT16_MAX;
        case SQL_LONG: return v >= INT32_MIN && v <= INT32_MAX;
        case SQL_INT64: return true;
        default: return false;
    }
}

namespace {

Valor convertirExacto(const Valor& v, const Columna& c) {
    switch (c.tipoSql) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            if (c.esDecimalExacto()) return Valor::decimal(v.comoDecimal(-c.escala), -c.escala);
            return Valor::entero(v.comoEntero());
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return Valor::flotante(v.comoFlotante());
        case SQL_TEXT:
        case SQL_VARYING:
            if (v.tipo() == TipoValor::Texto) return v;
            return Valor::texto(v.comoTexto());
        case SQL_TYPE_DATE:
            if (v.tipo() == TipoValor::Fecha) return v;
            if (v.tipo() == TipoValor::MarcaTiempo) return Valor::fecha(v.fechaValor());
            if (v.tipo() == TipoValor::Texto) return Valor::fecha(fechaDeTexto(v.bytes()));
            break;
        case SQL_TYPE_TIME:
            if (v.tipo() == TipoValor::Hora) return v;
            if (v.tipo() == TipoValor::MarcaTiempo) return Valor::hora(v.horaValor());
            if (v.tipo() == TipoValor::Texto) return Valor::hora(horaDeTexto(v.bytes()));
            break;
        case SQL_TIMESTAMP:
            if (v.tipo() == TipoValor::MarcaTiempo) return v;
            if (v.tipo() == TipoValor::Fecha) return Valor::marcaTiempo(v.fechaValor(), {});
            if (v.tipo() == TipoValor::Texto) return marcaTiempoDeTexto(v.bytes());
            break;
        case SQL_BLOB:
            if (v.esBlob()) return c.subtipo == 1 ? Valor::blobTexto(v.bytes()) : Valor::blobBinario(v.bytes());
            return c.subtipo == 1 ? Valor::blobTexto(v.comoTexto()) : Valor::blobBinario(v.comoTexto());
        case SQL_BOOLEAN:
            if (v.tipo() == TipoValor::Booleano) return v;
            if (v.tipo() == TipoValor::Entero) return Valor::booleano(v.escalado() != 0);
            break;
        default: return v;
    }
    std::string muestra = v.tipo() == TipoValor::Texto ? " '" + v.bytes() + "'" : "";
    throw ErrorConversion("El valor" + muestra + " no se puede poner en la columna " + c.nombreVisible());
}

}  // namespace

bool escritoComoValor(const std::string& t) {
    Fecha f;
    size_t fin;
    int hora, minuto;
    if (leerFecha(t, f, fin) || std::sscanf(t.c_str(), "%2d:%2d", &hora, &minuto) == 2) return true;
    size_t i = t.find_first_not_of(' ');
    if (i == std::string::npos) return false;
    if (t[i] == '-' || t[i] == '+') ++i;
    size_t digitos = 0;
    for (bool punto = false; i < t.size(); ++i) {
        if (t[i] >= '0' && t[i] <= '9')
            ++digitos;
        else if (t[i] == '.' && !punto)
            punto = true;
        else
            break;
    }
    if (digitos == 0) return false;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
        if (++i < t.size() && (t[i] == '-' || t[i] == '+')) ++i;
        const size_t exponente = i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == exponente) return false;
    }
    while (i < t.size() && t[i] == ' ') ++i;
    return i == t.size();
}

Valor convertirParaColumna(const Valor& v, const Columna& c) {
    if (v.esNulo()) return v;
    try {
        return convertirExacto(v, c);
    } catch (const ErrorConversion&) {
        // A number or a moment written in a form the agent's own types do
        // not hold (more digits than 64 bits, an exponent, a time with its
        // zone: how a newer server writes its own types) goes as the text it
        // is: the database's own conversion decides, and its message is the
        // row's. Any other text is no value of the column.
        if (v.tipo() == TipoValor::Texto && escritoComoValor(v.bytes())) return v;
        throw;
    }
}

Fila::Fila(size_t columnas, EstadoFila estado)
    : actuales_(columnas), originales_(columnas), asignadas_(columnas, false), estado_(estado) {}

ConjuntoFilas::ConjuntoFilas(std::vector<Columna> columnas, Conexion* conexion)
    : columnas_(std::move(columnas)), conexion_(conexion) {
    if (!columnas_.empty()) tabla_ = columnas_[0].relacion;
}

size_t ConjuntoFilas::indice(const std::string& nombre) const {
    for (size_t i = 0; i < columnas_.size(); ++i)
        if (igualesSinMayusculas(columnas_[i].nombre, nombre)) return i;
    for (size_t i = 0; i < columnas_.size(); ++i)
        if (igualesSinMayusculas(columnas_[i].alias, nombre)) return i;
    throw std::out_of_range("La columna " + nombre + " no existe en " + (tabla_.empty() ? "el resultado" : tabla_));
}

void ConjuntoFilas::fijarEtiqueta(const std::string& columna, std::string etiqueta) {
    columnas_[indice(columna)].etiqueta = std::move(etiqueta);
}

size_t ConjuntoFilas::agregar() {
    filas_.emplace_back(columnas_.size(), EstadoFila::Insertada);
    return filas_.size() - 1;
}

void ConjuntoFilas::asignar(size_t fila, size_t columna, const Valor& v) {
    Fila& f = filas_.at(fila);
    if (columna >= columnas_.size())
        throw std::out_of_range("La columna " + std::to_string(columna) + " no existe en " + tabla_);
    f.actuales_[columna] = convertirParaColumna(v, columnas_[columna]);
    f.asignadas_[columna] = true;
    if (f.estado_ == EstadoFila::SinCambios || f.estado_ == EstadoFila::Aplicada) f.estado_ = EstadoFila::Modificada;
}

void ConjuntoFilas::marcarBorrada(size_t fila) {
    Fila& f = filas_.at(fila);
    // A row that never reached the database has nothing to delete there.
    if (f.estado_ == EstadoFila::Insertada) {
        filas_.erase(filas_.begin() + static_cast<long>(fila));
        return;
    }
    f.actuales_ = f.originales_;
    f.estado_ = EstadoFila::Borrada;
}

void ConjuntoFilas::revertir(size_t fila) {
    Fila& f = filas_.at(fila);
    if (f.estado_ == EstadoFila::Insertada) {
        quitar(fila);
        return;
    }
    f.actuales_ = f.originales_;
    f.asignadas_.assign(f.asignadas_.size(), false);
    if (f.estado_ != EstadoFila::Aplicada) f.estado_ = EstadoFila::SinCambios;
}

void ConjuntoFilas::quitar(size_t fila) { filas_.erase(filas_.begin() + static_cast<long>(fila)); }

long ConjuntoFilas::columnaSinValor(const Fila& f) const {
    const std::set<std::string>* conDefecto = nullptr;
    for (size_t i = 0; i < columnas_.size(); ++i) {
        if (!columnas_[i].anulable && f.actuales_[i].esNulo()) {
            if (f.estado_ == EstadoFila::Insertada && !f.asignadas_[i] && conexion_ && !columnas_[i].nombre.empty()) {
                if (!conDefecto) conDefecto = &conexion_->columnasConDefecto(tabla_);
                if (conDefecto->count(columnas_[i].nombre)) continue;  // left out of the insert
            }
            return static_cast<long>(i);
        }
    }
    return -1;
}

void ConjuntoFilas::verificarPosteo(const Fila& f) const {
    const long i = columnaSinValor(f);
    if (i < 0) return;
    char mensaje[512];
    std::snprintf(mensaje, sizeof mensaje, "Field '%s' must have a value",
                  columnas_[static_cast<size_t>(i)].nombreVisible().c_str());
    if (captura_.alFallarPosteo) captura_.alFallarPosteo(mensaje);
    throw AbortoSilencioso(mensaje);
}

std::string ConjuntoFilas::insercion(const Fila& f, std::vector<Valor>& valores, std::vector<size_t>* columnas) const {
    std::string nombres;
    for (size_t i = 0; i < columnas_.size(); ++i) {
        if (columnas_[i].nombre.empty() || !f.asignadas_[i]) continue;
        if (!nombres.empty()) nombres += ", ";
        nombres += identificador(columnas_[i].nombre);
        valores.push_back(f.actuales_[i]);
        if (columnas) columnas->push_back(i);
    }
    return "INSERT INTO " + identificador(tabla_) + (nombres.empty() ? std::string() : " (" + nombres + ")");
}

void ConjuntoFilas::marcarAplicada(Fila& f) {
    f.originales_ = f.actuales_;
    f.asignadas_.assign(f.asignadas_.size(), false);
    f.estado_ = EstadoFila::Aplicada;
}

int ConjuntoFilas::aplicar(size_t indiceFila) {
    Fila& f = filas_.at(indiceFila);
    if (f.estado_ == EstadoFila::SinCambios || f.estado_ == EstadoFila::Aplicada) return 0;
    if (!conexion_) throw std::logic_error("Conjunto de filas sin conexión");
    if (tabla_.empty()) throw std::logic_error("Conjunto de filas sin tabla para aplicar");
    if (f.estado_ != EstadoFila::Borrada) verificarPosteo(f);

    std::string sql;
    std::vector<Valor> parametros;
    auto condicion = [&]() {
        std::string donde;
        for (size_t i = 0; i < columnas_.size(); ++i) {
            const Columna& c = columnas_[i];
            if (c.esBlob() || c.nombre.empty()) continue;
            donde += donde.empty() ? " WHERE " : " AND ";
            if (f.originales_[i].esNulo()) {
                donde += identificador(c.nombre) + " IS NULL";
            } else {
                donde += identificador(c.nombre) + " = ?";
                parametros.push_back(f.originales_[i]);
            }
        }
        return donde;
    };

    switch (f.estado_) {
        case EstadoFila::Insertada:
            sql = insercion(f, parametros);
            sql += valoresInsercion(parametros.size(), [](size_t) { return std::string("?"); });
            break;
        case EstadoFila::Modificada: {
            std::string asignaciones;
            for (size_t i = 0; i < columnas_.size(); ++i) {
                if (!f.cambiada(i) || columnas_[i].nombre.empty()) continue;
                if (!asignaciones.empty()) asignaciones += ", ";
                asignaciones += identificador(columnas_[i].nombre) + " = ?";
                parametros.push_back(f.actuales_[i]);
            }
            if (asignaciones.empty()) {
                f.estado_ = EstadoFila::Aplicada;
                return 0;
            }
            sql = "UPDATE " + identificador(tabla_) + " SET " + asignaciones;
            sql += condicion();
            break;
        }
        case EstadoFila::Borrada:
            sql = "DELETE FROM " + identificador(tabla_);
            sql += condicion();
            break;
        default: return 0;
    }

    if (int fallos = enviarFila(*conexion_, sql, parametros, captura_)) return fallos;
    marcarAplicada(f);
    return 0;
}

// --- Rows sent together ----------------------------------------------------------

namespace {

// An EXECUTE BLOCK holds one of these numbers of rows (the most that the
// rows waiting fill), and about this much text at most.
constexpr size_t kFilasDeUnBloque[] = {1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128};
constexpr size_t kTextoPorBloque = 256 * 1024;
// The first row's statement is on this line of the block, each next row on
// the next one.
constexpr long kLineaPrimeraFila = 3;
constexpr size_t kLargoMaximoVarchar = 32765;

// The type a value is declared with in a block, so that it reaches its
// column's assignment exactly as a single row's parameter does: the value's
// own type, at least as wide. Empty when the value could fail on the way
// into its column (a text longer than it, a number beyond its range, a
// character set other than NONE...): such a row goes alone, as ever, and
// fails, if it fails, with the single row's message.
std::string tipoEnBloque(const Valor& v, const Columna& c) {
    const bool nulo = v.esNulo();
    switch (c.tipoSql) {
        case SQL_TEXT:
        case SQL_VARYING:
            if (c.conjunto != 0 || (!nulo && (v.tipo() != TipoValor::Texto || v.bytes().size() > c.longitud))) return {};
            return "VARCHAR(" + std::to_string(std::max(1u, c.longitud)) + ") CHARACTER SET NONE";
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            if (c.esDecimalExacto()) {
                if (!nulo && (v.tipo() != TipoValor::Decimal || v.decimales() != -c.escala ||
                              !cabeEnEntero(v.escalado(), c.tipoSql)))
                    return {};
                return "NUMERIC(18," + std::to_string(-c.escala) + ")";
            }
            if (!nulo && (v.tipo() != TipoValor::Entero || !cabeEnEntero(v.escalado(), c.tipoSql))) return {};
            return "BIGINT";
        case SQL_FLOAT:
            if (!nulo && (v.tipo() != TipoValor::Flotante || !(std::fabs(v.flotanteExacto()) <= FLT_MAX))) return {};
            return "DOUBLE PRECISION";
        case SQL_DOUBLE:
        case SQL_D_FLOAT: return nulo || v.tipo() == TipoValor::Flotante ? "DOUBLE PRECISION" : "";
        case SQL_TYPE_DATE: return nulo || v.tipo() == TipoValor::Fecha ? "DATE" : "";
        case SQL_TYPE_TIME: return nulo || v.tipo() == TipoValor::Hora ? "TIME" : "";
        case SQL_TIMESTAMP: return nulo || v.tipo() == TipoValor::MarcaTiempo ? "TIMESTAMP" : "";
        case SQL_BOOLEAN: return nulo || v.tipo() == TipoValor::Booleano ? "BOOLEAN" : "";
        case SQL_BLOB: {
            // The bytes go as a text the block assigns to the blob; only into
            // a binary blob or a text blob of character set NONE, where
            // nothing is transliterated.
            if (!(c.subtipo == 0 || (c.subtipo == 1 && c.conjunto == 0))) return {};
            if (nulo) return "VARCHAR(1) CHARACTER SET NONE";
            if (!v.esBlob() || v.bytes().size() > kLargoMaximoVarchar) return {};
            size_t largo = 64;
            while (largo < v.bytes().size()) largo *= 2;
            return "VARCHAR(" + std::to_string(std::min(largo, kLargoMaximoVarchar)) + ") CHARACTER SET NONE";
        }
        default: return {};
    }
}

// The message's last line, "At block line: 5, col: 1" (or "-At ..."), is
// where the block was when the database refused it: the outermost place,
// after any trigger's own. Answers that line number and the message
// without that line, which is what the row alone gets; -1 when the message
// does not end so.
long lineaDelBloque(const std::string& mensaje, std::string& sinElla) {
    static const std::string kLinea = "At block line: ";
    const size_t corte = mensaje.rfind('\n');
    const size_t inicio = corte == std::string::npos ? 0 : corte + 1;
    size_t p = inicio + (mensaje.compare(inicio, 1, "-") == 0 ? 1 : 0);
    if (corte == std::string::npos || mensaje.compare(p, kLinea.size(), kLinea) != 0) return -1;
    sinElla = mensaje.substr(0, corte);
    return std::strtol(mensaje.c_str() + p + kLinea.size(), nullptr, 10);
}

}  // namespace

int LoteInserciones::aplicar(ConjuntoFilas& filas, size_t indiceFila) {
    Fila& f = filas.filas_.at(indiceFila);
    if (f.estado_ == EstadoFila::SinCambios || f.estado_ == EstadoFila::Aplicada) return 0;
    Pendiente p;
    bool enBloque =
        porServidor_ && f.estado_ == EstadoFila::Insertada && filas.conexion_ == &conexion_ && !filas.tabla_.empty();
    if (enBloque) {
        std::vector<size_t> columnas;
        p.insercion = filas.insercion(f, p.valores, &columnas);
        for (size_t c : columnas) {
            p.tipos.push_back(tipoEnBloque(f.actuales_[c], filas.columnas_[c]));
            if (p.tipos.back().empty()) enBloque = false;
        }
        enBloque = enBloque && conexion_.esTabla(filas.tabla_);
    }
    if (!enBloque || filas.columnaSinValor(f) >= 0) {
        // Alone, after the rows before it: a refusal among them comes first.
        if (int fallos = enviar()) return fallos;
        return filas.aplicar(indiceFila);
    }
    p.captura = filas.captura_;
    pendientes_.push_back(std::move(p));
    ConjuntoFilas::marcarAplicada(f);
    return 0;
}

int LoteInserciones::enviar() {
    size_t desde = 0;
    while (desde < pendientes_.size()) {
        // A block of one of a few sizes, so that the documents of a family
        // send the same few block texts, which the connection keeps
        // prepared: compiling a block of its own for every document would
        // cost more than the round trips it saves.
        size_t filas = 1;
        for (size_t n : kFilasDeUnBloque)
            if (n <= pendientes_.size() - desde) filas = n;
        size_t hasta = desde, texto = 0;
        while (hasta < pendientes_.size() && hasta - desde < filas && texto < kTextoPorBloque) {
            texto += pendientes_[hasta].insercion.size();
            for (const std::string& t : pendientes_[hasta].tipos) texto += t.size() + 16;
            ++hasta;
        }
        if (int fallos = enviarBloque(desde, hasta)) {
            pendientes_.clear();
            return fallos;
        }
        desde = hasta;
    }
    pendientes_.clear();
    return 0;
}

int LoteInserciones::enviarBloque(size_t desde, size_t hasta) {
    // One line per row, so that a refusal's line names its row.
    std::string declaracion, cuerpo;
    std::vector<Valor> valores;
    for (size_t i = desde; i < hasta; ++i) {
        const Pendiente& p = pendientes_[i];
        const size_t primero = valores.size() + 1;
        for (size_t k = 0; k < p.valores.size(); ++k) {
            declaracion += (valores.empty() ? "P" : ", P") + std::to_string(valores.size() + 1) + " " + p.tipos[k] + " = ?";
            const Valor& v = p.valores[k];
            valores.push_back(v.esBlob() ? Valor::texto(v.bytes()) : v);
        }
        cuerpo += p.insercion +
                  valoresInsercion(p.valores.size(), [&](size_t k) { return ":P" + std::to_string(primero + k); }) + ";\n";
    }
    const std::string bloque =
        "EXECUTE BLOCK" + (declaracion.empty() ? std::string() : " (" + declaracion + ")") + "\nAS BEGIN\n" + cuerpo + "END";
    try {
        conexion_.enviar(bloque, valores);
        return 0;
    } catch (const ErrorBaseDatos& e) {
        if (e.conexionPerdida()) throw;
        std::string mensaje;
        const long fila = lineaDelBloque(e.mensaje(), mensaje) - kLineaPrimeraFila;
        if (fila >= 0 && static_cast<size_t>(fila) < hasta - desde)
            return rechazarCon(pendientes_[desde + static_cast<size_t>(fila)].captura, mensaje);
        // Refused as a block and not for a row of it (nothing of it stays):
        // the rows go one by one, as aplicar() sends them.
        return enviarUnoAUno(desde, hasta);
    }
}

int LoteInserciones::enviarUnoAUno(size_t desde, size_t hasta) {
    for (size_t i = desde; i < hasta; ++i) {
        const Pendiente& p = pendientes_[i];
        const std::string sql =
            p.insercion + valoresInsercion(p.valores.size(), [](size_t) { return std::string("?"); });
        if (int fallos = enviarFila(conexion_, sql, p.valores, p.captura)) return fallos;
    }
    return 0;
}

}  // namespace db
