#include "engine/reclamos.h"

#include <algorithm>

#include "db/conjunto_filas.h"
#include "db/errores.h"
#include "db/sql.h"

namespace engine {

namespace {

// The lock: an update of nothing, which no trigger sees. It fails at once
// when another transaction holds the row.
const char* const kBloquearEvento = "select RPEV_FECREP from REPLICA_EVENTOS where RPEV_ID = ? with lock";

}  // namespace

std::string documentoDe(int64_t idEvento, int64_t tipo, const std::string& pref, const std::string& numero,
                        const std::string& codigo) {
    std::string r = std::to_string(tipo);
    bool sinClave = true;
    for (const std::string* parte : {&pref, &numero, &codigo}) {
        const std::string valor = db::recortar(*parte);
        sinClave = sinClave && valor.empty();
        r += '\0';
        r += valor;
    }
    // An event that names nothing is a document of its own.
    return sinClave ? "#" + std::to_string(idEvento) : r;
}

ReclamosCola::ReclamosCola(db::Conexion& origen, cola::Fase fase, std::string compania, bool saltarFallidos,
                           bool recientePrimero)
    : origen_(origen),
      fase_(fase),
      compania_(std::move(compania)),
      saltarFallidos_(saltarFallidos),
      recientePrimero_(recientePrimero) {}

void ReclamosCola::leerPendientes() {
    porDocumento_.clear();
    porId_.clear();
    estampados_.clear();
    db::ConjuntoFilas r = origen_.consultar(cola::documentosPendientes(fase_, compania_));
    for (size_t i = 0; i < r.numFilas(); ++i) {
        Pendiente p;
        p.id = r.valor(i, 0).comoEntero();
        p.documento = documentoDe(p.id, r.valor(i, 1).comoEntero(), r.valor(i, 2).comoTextoONulo(),
                                  r.valor(i, 3).comoTextoONulo(), r.valor(i, 4).comoTextoONulo());
        // Nulls first, as the queue's own order puts them.
        p.orden = {ordenDeRegistro(r.valor(i, 5), r.valor(i, 6)), p.id};
        p.fallido = r.valor(i, 7).comoEntero() != 0;
        porDocumento_[p.documento].push_back(p);
    }
    for (auto& [documento, eventos] : porDocumento_) {
        std::sort(eventos.begin(), eventos.end(), [](const Pendiente& a, const Pendiente& b) { return a.orden < b.orden; });
        for (const Pendiente& p : eventos) porId_[p.id] = &p;
    }
}

void ReclamosCola::estampado(int64_t idEvento) { estampados_.insert(idEvento); }

bool ReclamosCola::bloquear(int64_t idEvento, bool esElEvento, bool& hecho) {
    db::ConjuntoFilas r;
    try {
        r = origen_.consultarPreparada(kBloquearEvento, {db::Valor::entero(idEvento)});
    } catch (const db::ErrorBaseDatos& e) {
        if (e.conflictoDeBloqueo()) return false;
        throw;
    }
    // Gone from the queue or stamped since the selection: another agent did it.
    if (esElEvento) hecho = r.vacio() || !r.valor(0, 0).esNulo();
    return true;
}

ReclamosCola::Reclamo ReclamosCola::reclamar(const Evento& e) {
    bool hecho = false;
    if (!bloquear(e.id, true, hecho)) return Reclamo::Ajeno;
    if (hecho) return Reclamo::Hecho;
    // Another agent working on any other pending event of the same document
    // would write the same target rows.
    const std::string documento = documentoDe(e.id, e.tipo, e.pref, e.numero, e.codigo);
    auto it = porDocumento_.find(documento);
    if (it == porDocumento_.end()) return Reclamo::Propio;
    auto propio = porId_.find(e.id);
    bool atrasado = false;
    for (const Pendiente& p : it->second) {
        if (p.id == e.id || estampados_.count(p.id)) continue;
        if (!bloquear(p.id, false, hecho)) return Reclamo::Ajeno;
        const bool anterior = propio != porId_.end() && p.orden < propio->second->orden;
        atrasado = atrasado || (anterior && !recientePrimero_ && !(saltarFallidos_ && p.fallido));
    }
    return atrasado ? Reclamo::Atrasado : Reclamo::Propio;
}

}  // namespace engine
