// Customer points, type 235: a points row names its document by type and
// internal id, and ids differ between companies, so the document is found
// in the target through its prefix and number (read from the customer
// movements of the source) before the row is inserted. A points row the
// target already holds for that document is left as it is.
#include <memory>

#include "db/sql.h"
#include "engine/upsert_maestro.h"
#include "handlers/catalogo.h"
#include "handlers/conciliacion.h"

namespace handlers {

using namespace engine;

namespace {

// The id the points row's document has in the target. While the document has
// not arrived there the event stays pending, naming the document, so a later
// run carries the points. A document with no customer movement in the source
// never will have one to translate: the event is stamped without a row, and
// the error log names it.
std::optional<std::string> idDocumentoEnDestino(const ContextoEvento& ctx, const db::ConjuntoFilas& puntos,
                                                size_t fila) {
    const std::string tipo = db::claveNumerica(puntos.valor(fila, "PTCL_TIPODOC").comoTextoONulo());
    const std::string id = db::claveNumerica(puntos.valor(fila, "PTCL_IDDOC").comoTextoONulo());
    db::ConjuntoFilas referencia = ctx.origen.consultar(
        db::Sentencia("SELECT MVCL_PREFREF, MVCL_NUMREF FROM MOVIMIENTO_CLIENTES WHERE MVCL_TIPOREF = ")
            .entero(tipo)
            .texto(" AND MVCL_IDREF = ")
            .entero(id));
    if (referencia.vacio()) {
        if (ctx.avisar)
            ctx.avisar("Evento " + std::to_string(ctx.evento.id) + " (puntos de cliente " +
                       ctx.evento.iddoc.comoTextoONulo() + "): documento sin movimiento de cliente en el origen, tipo " +
                       tipo + " id " + id + "; se marca enviado sin copiar los puntos");
        return std::nullopt;
    }
    const std::string prefijo = referencia.valor(0, 0).comoTextoONulo();
    const std::string numero = referencia.valor(0, 1).comoTextoONulo();
    db::ConjuntoFilas destino = ctx.destino.consultar(
        db::Sentencia("SELECT MVCL_IDREF FROM MOVIMIENTO_CLIENTES WHERE MVCL_TIPOREF = ")
            .entero(tipo)
            .texto(" AND MVCL_PREFREF = ")
            .citado(prefijo)
            .texto(" AND MVCL_NUMREF = ")
            .citado(numero));
    const std::string traducido = destino.vacio() ? std::string() : destino.valor(0, 0).comoTextoONulo();
    if (traducido.empty()) {
        ctx.fallar("Documento no replicado aún: tipo " + tipo + " " + prefijo + " " + numero);
        return std::nullopt;
    }
    return traducido;
}

}  // namespace

void registrarPuntosCliente(Catalogo& catalogo) {
    ParametrosMaestro p;
    p.origen = {claveNumero("select * from PUNTOS_CLIENTE where PTCL_ID = ")};
    p.destino = {{"SELECT * FROM PUNTOS_CLIENTE WHERE PTCL_TIPODOC = ", FuenteClave::ColumnaOrigen, FormaClave::Numerica,
                  0, "PTCL_TIPODOC"},
                 claveNumero(" AND PTCL_IDDOC = ", FuenteClave::Traducida)};
    p.soloNuevas = true;
    p.traducir = idDocumentoEnDestino;
    p.columnaTraducida = "PTCL_IDDOC";
    catalogo.registrar(235, std::make_unique<ManejadorMaestro>(std::move(p)));
}

// A points row is known by its document's type, prefix and number (through
// each database's customer movements); its events name it by the source's
// id. A row the target already held stays as it was, so only its presence
// is compared.
void conciliacionPuntosCliente(FamiliasConciliacion& familias) {
    FamiliaConciliacion f = familiaMaestra("Puntos de clientes", {235}, "PUNTOS_CLIENTE", {});
    f.clave =
        "t.PTCL_TIPODOC || '/' || (select first 1 m.MVCL_PREFREF || '/' || m.MVCL_NUMREF from MOVIMIENTO_CLIENTES m "
        "where m.MVCL_TIPOREF = t.PTCL_TIPODOC and m.MVCL_IDREF = t.PTCL_IDDOC)";
    f.vinculo = "t.PTCL_ID";
    f.deEvento = [](const Evento& e) { return e.iddoc.comoTextoONulo(); };
    f.tablas.front().soloPresencia = true;
    familias.push_back(std::move(f));
}

}  // namespace handlers
