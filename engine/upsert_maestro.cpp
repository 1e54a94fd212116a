#include "engine/upsert_maestro.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "db/copia_posicional.h"
#include "db/sql.h"

namespace engine {

using db::ConjuntoFilas;
using db::Valor;

namespace {

using PartesCodigo = std::array<std::string, 3>;

// Splits a composite code at its first "|" (and, for three parts, at the
// next one); answers false when a separator is missing.
bool partir(const std::string& codigo, int partes, PartesCodigo& r) {
    if (partes == 0) return true;
    size_t p1 = codigo.find('|');
    if (p1 == std::string::npos) return false;
    r[0] = codigo.substr(0, p1);
    if (partes == 2) {
        r[1] = codigo.substr(p1 + 1);
        return true;
    }
    size_t p2 = codigo.find('|', p1 + 1);
    if (p2 == std::string::npos) return false;
    r[1] = codigo.substr(p1 + 1, p2 - p1 - 1);
    r[2] = codigo.substr(p2 + 1);
    return true;
}

// What the key values of one statement are read from.
struct Claves {
    const Evento& evento;
    const PartesCodigo& partes;
    const ConjuntoFilas* origen = nullptr;
    size_t fila = 0;
    const std::string* traducida = nullptr;
};

std::string valorClave(const ParteSentencia& s, const Claves& c) {
    switch (s.fuente) {
        case FuenteClave::Codigo: return c.evento.codigo;
        case FuenteClave::Iddoc: return c.evento.iddoc.comoTextoONulo();
        case FuenteClave::Prefijo: return c.evento.pref;
        case FuenteClave::Parte1: return c.partes[0];
        case FuenteClave::Parte2: return c.partes[1];
        case FuenteClave::Parte3: return c.partes[2];
        case FuenteClave::ColumnaOrigen:
            if (!c.origen) throw std::logic_error("Sentencia con una columna de origen sin fila de origen");
            return (s.columna.empty() ? c.origen->valor(c.fila, static_cast<size_t>(s.posicion))
                                      : c.origen->valor(c.fila, s.columna))
                .comoTextoONulo();
        case FuenteClave::Traducida:
            if (!c.traducida) throw std::logic_error("Sentencia con un valor traducido sin traducción");
            return *c.traducida;
    }
    return {};
}

db::Sentencia armar(const SentenciaMaestro& sentencia, const Claves& c) {
    db::Sentencia sql;
    for (const ParteSentencia& s : sentencia) {
        const std::string v = valorClave(s, c);
        sql.texto(s.texto);
        if (s.forma == FormaClave::Texto)
            sql.citado(v);
        else
            sql.entero(v);
    }
    return sql;
}

// The key values of a lookup in a form where two keys the database could
// find equal always coincide: blanks around a text dropped, letters in one
// case, a number (or a text a numeric column would read as one) by its value.
// Keys that differ here cannot find each other's rows.
std::string formaComparable(const db::Sentencia& s) {
    std::string r;
    for (const db::Sentencia::Parametro& p : s.parametros()) {
        std::string t = db::recortar(p.valor.comoTextoONulo());
        char* fin = nullptr;
        const double numero = t.empty() ? 0 : std::strtod(t.c_str(), &fin);
        if (!t.empty() && fin && *fin == '\0') {
            char buf[40];
            std::snprintf(buf, sizeof buf, "#%.17g", numero);
            t = buf;
        } else {
            t = db::mayusculas(t);
        }
        r += t;
        r += '\0';
    }
    return r;
}

Valor transferir(const Valor& v, Transferencia t) {
    switch (t) {
        case Transferencia::CuatroDecimales: return db::aCuatroDecimales(v);
        case Transferencia::ComoTexto: return v.esNulo() ? v : Valor::texto(v.comoTexto());
        case Transferencia::SinConvertir: break;
    }
    return v;
}

void copiarFila(const ParametrosMaestro& p, const ContextoEvento& ctx, const ConjuntoFilas& origen, size_t filaOrigen,
                ConjuntoFilas& destino, size_t filaDestino) {
    if (p.columnas.empty()) {
        db::copiarPosicional(origen, filaOrigen, destino, filaDestino, 0, ctx.columnas);
        return;
    }
    // Only the listed columns are assigned: on a new row every other column
    // is left out of the insert and takes the table's default.
    for (const ColumnaNombrada& c : p.columnas)
        destino.asignar(filaDestino, c.nombre, transferir(origen.valor(filaOrigen, c.nombre), c.transferencia));
}

bool borrar(const ParametrosMaestro& p, ContextoEvento& ctx, const Claves& claves) {
    if (p.borrado == BorradoMaestro::PorSentencia) {
        ctx.destino.ejecutar(armar(p.sentenciaBorrado, claves));
        return false;
    }
    ConjuntoFilas encontrado = ctx.consultarDestino(armar(p.destino, claves));
    if (encontrado.vacio()) return false;
    encontrado.marcarBorrada(0);
    ctx.aplicar(encontrado, 0);
    return false;
}

// Every source row inserted under a target emptied first.
bool reemplazar(const ParametrosMaestro& p, ContextoEvento& ctx, const ConjuntoFilas& fuente, Claves claves) {
    claves.origen = &fuente;
    ctx.destino.ejecutar(armar(p.reemplazo, claves));
    ConjuntoFilas destino = ctx.consultarDestino(armar(p.destino, claves));
    for (size_t i = 0; i < fuente.numFilas(); ++i) {
        size_t f = destino.agregar();
        copiarFila(p, ctx, fuente, i, destino, f);
        ctx.aplicar(destino, f);
        if (ctx.estado.error) return false;
    }
    return true;
}

}  // namespace

bool upsertMaestro(const ParametrosMaestro& p, ContextoEvento& ctx) {
    // A record is looked up by its key, which a row still waiting may hold.
    ctx.enviarPendientes();
    if (ctx.estado.error) return false;
    const Evento& ev = ctx.evento;
    PartesCodigo partes;
    if (!partir(ev.codigo, p.partesCodigo, partes)) return false;
    Claves claves{ev, partes};

    if (p.borrado != BorradoMaestro::Ninguno && ev.esBorrado()) return borrar(p, ctx, claves);

    ConjuntoFilas fuente = ctx.origen.consultar(armar(p.origen, claves));
    if (fuente.vacio()) return false;  // gone from the source: nothing to carry
    if (!p.reemplazo.empty()) return reemplazar(p, ctx, fuente, claves);

    const size_t filas = p.filas == FilasMaestro::Hijas ? fuente.numFilas() : 1;
    // Keys of the new rows still waiting to be sent: a lookup that could
    // find one of them sends them first; any other lookup need not wait.
    std::set<std::string> esperando;
    for (size_t i = 0; i < filas; ++i) {
        std::optional<std::string> traducida;
        if (p.traducir) {
            traducida = p.traducir(ctx, fuente, i);
            if (!traducida) return false;
        }
        Claves deFila = claves;
        deFila.origen = &fuente;
        deFila.fila = i;
        deFila.traducida = traducida ? &*traducida : nullptr;
        const db::Sentencia busqueda = armar(p.destino, deFila);
        const std::string clave = formaComparable(busqueda);
        if (esperando.count(clave)) {
            ctx.enviarPendientes();
            if (ctx.estado.error) return false;
            esperando.clear();
        }
        ConjuntoFilas destino = ctx.consultarDestino(busqueda);
        const bool nueva = destino.vacio();
        if (!nueva && p.soloNuevas) continue;
        const size_t f = nueva ? destino.agregar() : 0;
        copiarFila(p, ctx, fuente, i, destino, f);
        if (traducida && !p.columnaTraducida.empty()) destino.asignar(f, p.columnaTraducida, Valor::texto(*traducida));
        ctx.aplicar(destino, f);
        // The first refused row fails the event: the rows after it are not tried.
        if (ctx.estado.error) return false;
        if (!ctx.lote || ctx.lote->vacio()) esperando.clear();  // sent at once, and whatever waited with it
        else if (nueva) esperando.insert(clave);
    }
    return true;
}

void ManejadorMaestro::aplicar(ContextoEvento& ctx) const {
    for (const ParametrosMaestro& p : pasos_)
        if (!upsertMaestro(p, ctx)) break;
}

}  // namespace engine
