// Reference translation: a row that points at another document by its
// internal id gets the id that the same document has in the target, found
// there by its prefix and number, which the row also carries. Ids are only
// valid in the database that handed them out.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/copia_documento.h"

namespace engine {

// The lookup of one kind of document: antesPrefijo + quoted(prefix) +
// antesNumero + quoted(number), answering the document's id in its first
// column. The same document named the other way round, from its id (the
// reconciliation report): its table, id column and number column; its
// prefix is PREF_PRE, as the lookup says.
struct ConsultaReferencia {
    int codigo;  // document type code, as the rows store it (the event type)
    const char* antesPrefijo;
    const char* antesNumero;
    const char* tabla;
    const char* columnaId;
    const char* columnaNumero;
};

// The kinds of document a table's rows may point at (customer or supplier
// documents).
using ConjuntoReferencias = std::vector<ConsultaReferencia>;

// Where a detail row keeps its reference.
struct UbicacionReferencia {
    size_t codigo;            // document type code
    size_t prefijo, numero;   // of the referenced document
    size_t id = 0;            // its internal id, rewritten...
    const char* columnaId = nullptr;  // ... or by this name when set
};

// The id of the document in the target, or nothing when no document of
// that kind, prefix and number is there (a NULL id counts as none).
std::optional<db::Valor> buscarReferencia(const ContextoEvento& ctx, const ConsultaReferencia& consulta,
                                          const std::string& prefijo, const std::string& numero);

// A detail-row hook that rewrites the row's reference into the target's id
// (`conjunto` must outlive it).
// A document the target lacks, a code with no lookup in `conjunto` and a
// NULL code all give 0: the source's id would name an unrelated document
// there, or none.
AjusteFila traducirReferencia(const ConjuntoReferencias& conjunto, UbicacionReferencia ubicacion);

}  // namespace engine
