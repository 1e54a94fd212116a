/*
 * Wraps Firebird's object interface in Conexion. The attachment opens on first use, statements are
 * prepared and cached by their text, parameters are packed into messages built from their own
 * metadata, and rows come back as Valor. Every public call goes through Impl::enTransaccion. It
 * runs in the open AmbitoTransaccion's transaction or in one of its own, commits or rolls back,
 * and turns FbException into ErrorBaseDatos. A lost connection releases everything locally,
 * without asking the server, so the next call attaches again. While a RetencionTransacciones
 * lives, ended transactions keep their handles for the next one of the same kind. Sentencia calls
 * try their marked, bound form first and fall back to the literal text.
 */
#include "db/conexion.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <set>
#include <unordered_map>

#include "db/conjunto_filas.h"
#include "db/errores.h"
#include "db/mensajes_servidor.h"

using namespace Firebird;

namespace db {

namespace {

// Fetched once through a function-local static; every other helper reaches Firebird through it.
IMaster* maestro() {
    static IMaster* m = fb_get_master_interface();
    return m;
}

IUtil* util() { return maestro()->getUtilInterface(); }

// The dispatcher is kept for the whole process and never released.
IProvider* proveedor() {
    static IProvider* p = maestro()->getDispatcher();
    return p;
}

// A status wrapper that throws FbException; the exception keeps its own copy.
struct Estado {
    IStatus* status = maestro()->getStatus();
    ThrowStatusWrapper w{status};
    // The thrown FbException keeps its own copy, so disposing the status at scope end does not
    // affect it.
    ~Estado() { status->dispose(); }
};

// The default for writing: read committed with record versions, waiting on locked rows.
const unsigned char kTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                              isc_tpb_wait};
// The same, committing each statement as it ends; used by scopes committed statement by statement.
const unsigned char kTpbAutocommit[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_wait, isc_tpb_autocommit};
// A row another transaction holds is refused at once instead of waited for.
const unsigned char kTpbSinEspera[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                       isc_tpb_nowait};
// One consistent view of the database, for reports: nothing written.
const unsigned char kTpbLectura[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_nowait};

// Walks the status vector's tagged items and keeps each isc_arg_gds code. isc_arg_cstring items
// take three slots (tag, length, pointer), the others two. Example: {gds, A, cstring, n, p, gds,
// B, end} gives {A, B}.
std::vector<long> codigosDe(IStatus* s) {
    std::vector<long> r;
    const intptr_t* v = s->getErrors();
    while (v && *v != isc_arg_end) {
        intptr_t tipo = v[0];
        if (tipo == isc_arg_gds) r.push_back(static_cast<long>(v[1]));
        v += (tipo == isc_arg_cstring) ? 3 : 2;
    }
    return r;
}

// Formats the status to text, lets completarMensaje add to it from the error vector, and keeps the
// statement and the codes for the tests below.
ErrorBaseDatos errorDe(const FbException& e, const std::string& sql) {
    char texto[8192];
    util()->formatStatus(texto, sizeof texto, e.getStatus());
    return ErrorBaseDatos(completarMensaje(texto, e.getStatus()->getErrors()), sql, codigosDe(e.getStatus()));
}

// A null handle does nothing. If the commit or rollback fails, the handle is only released
// locally. Either way the pointer ends null.
void liberarTransaccion(ITransaction*& t, bool confirmar) {
    if (!t) return;
    Estado e;
    try {
        if (confirmar)
            t->commit(&e.w);
        else
            t->rollback(&e.w);
    } catch (const FbException&) {
        t->release();
    }
    t = nullptr;
}

// Parameters of one statement, in a message described by our own metadata so
// each value travels in its own type and the server converts where needed.
class Mensaje {
public:
    // With no values, meta_ stays null and buffer() answers nullptr, which the API takes as a
    // statement without parameters.
    Mensaje(ThrowStatusWrapper& w, IAttachment* att, ITransaction* tra, const std::vector<Valor>& valores) {
        if (valores.empty()) return;
        // The builder is released on both paths; the catch rethrows after releasing it.
        IMetadataBuilder* b = maestro()->getMetadataBuilder(&w, static_cast<unsigned>(valores.size()));
        try {
            for (unsigned i = 0; i < valores.size(); ++i) describir(w, b, i, valores[i]);
            meta_ = b->getMetadata(&w);
        } catch (...) {
            b->release();
            throw;
        }
        b->release();
        // The buffer is zero-filled to the length the metadata computes, so fields not written
        // below stay zero.
        buffer_.assign(meta_->getMessageLength(&w), 0);
        for (unsigned i = 0; i < valores.size(); ++i) llenar(w, att, tra, i, valores[i]);
    }
    ~Mensaje() {
        if (meta_) meta_->release();
    }
    IMessageMetadata* meta() const { return meta_; }
    void* buffer() { return buffer_.empty() ? nullptr : buffer_.data(); }

private:
    static void describir(ThrowStatusWrapper& w, IMetadataBuilder* b, unsigned i, const Valor& v) {
        // A Nulo keeps the default VARYING of length 1, so the null still has a type the server
        // can convert from.
        unsigned tipo = SQL_VARYING, longitud = 1;
        int escala = 0, subtipo = 0;
        switch (v.tipo()) {
            case TipoValor::Nulo: break;
            case TipoValor::Entero: tipo = SQL_INT64, longitud = 8; break;
            // The scaled integer from escalado() travels with scale -decimales(): with 2 decimals,
            // the scale is -2.
            case TipoValor::Decimal: tipo = SQL_INT64, longitud = 8, escala = -v.decimales(); break;
            case TipoValor::Flotante: tipo = SQL_DOUBLE, longitud = 8; break;
            case TipoValor::Texto:
                longitud = static_cast<unsigned>(std::max<size_t>(1, v.bytes().size()));
                // This bound keeps the length below in range for the two-byte prefix llenar
                // writes.
                if (longitud > 32765) throw ErrorConversion("Texto demasiado largo para un parámetro");
                break;
            case TipoValor::Fecha: tipo = SQL_TYPE_DATE, longitud = sizeof(ISC_DATE); break;
            case TipoValor::Hora: tipo = SQL_TYPE_TIME, longitud = sizeof(ISC_TIME); break;
            case TipoValor::MarcaTiempo: tipo = SQL_TIMESTAMP, longitud = sizeof(ISC_TIMESTAMP); break;
            case TipoValor::BlobTexto: tipo = SQL_BLOB, longitud = sizeof(ISC_QUAD), subtipo = 1; break;
            case TipoValor::BlobBinario: tipo = SQL_BLOB, longitud = sizeof(ISC_QUAD); break;
            case TipoValor::Booleano: tipo = SQL_BOOLEAN, longitud = 1; break;
        }
        b->setType(&w, i, tipo + 1);  // +1: nullable, so the message has a null flag
        b->setLength(&w, i, longitud);
        b->setScale(&w, i, escala);
        b->setSubType(&w, i, subtipo);
        if (tipo == SQL_VARYING || (tipo == SQL_BLOB && subtipo == 1)) b->setCharSet(&w, i, 0);  // NONE: bytes pass unchanged
    }

    void llenar(ThrowStatusWrapper& w, IAttachment* att, ITransaction* tra, unsigned i, const Valor& v) {
        unsigned char* p = buffer_.data() + meta_->getOffset(&w, i);
        auto* nulo = reinterpret_cast<short*>(buffer_.data() + meta_->getNullOffset(&w, i));
        *nulo = v.esNulo() ? -1 : 0;
        switch (v.tipo()) {
            case TipoValor::Nulo: break;
            case TipoValor::Entero:
            case TipoValor::Decimal: {
                int64_t x = v.escalado();
                std::memcpy(p, &x, 8);
                break;
            }
            case TipoValor::Flotante: {
                double x = v.flotanteExacto();
                std::memcpy(p, &x, 8);
                break;
            }
            case TipoValor::Texto: {
                // A two-byte length, then the bytes; describir has already refused anything that
                // would not fit.
                auto n = static_cast<unsigned short>(v.bytes().size());
                std::memcpy(p, &n, 2);
                std::memcpy(p + 2, v.bytes().data(), n);
                break;
            }
            case TipoValor::Fecha: {
                Fecha f = v.fechaValor();
                ISC_DATE d = util()->encodeDate(f.anio, f.mes, f.dia);
                std::memcpy(p, &d, sizeof d);
                break;
            }
            case TipoValor::Hora: {
                Hora h = v.horaValor();
                ISC_TIME t = util()->encodeTime(h.hora, h.minuto, h.segundo, h.diezmilesimas);
                std::memcpy(p, &t, sizeof t);
                break;
            }
            case TipoValor::MarcaTiempo: {
                Fecha f = v.fechaValor();
                Hora h = v.horaValor();
                ISC_TIMESTAMP ts;
                ts.timestamp_date = util()->encodeDate(f.anio, f.mes, f.dia);
                ts.timestamp_time = util()->encodeTime(h.hora, h.minuto, h.segundo, h.diezmilesimas);
                std::memcpy(p, &ts, sizeof ts);
                break;
            }
            case TipoValor::BlobTexto:
            case TipoValor::BlobBinario: {
                ISC_QUAD id{};
                // Text and binary blobs are created in the statement's transaction and written in
                // segments of at most 32768 bytes; only the blob id goes into the message.
                // Example: 70000 bytes go as 32768, 32768 and 4464. Empty data gives a blob with
                // no segments.
                IBlob* blob = att->createBlob(&w, tra, &id, 0, nullptr);
                const std::string& datos = v.bytes();
                for (size_t desde = 0; desde < datos.size(); desde += 32768) {
                    auto n = static_cast<unsigned>(std::min<size_t>(32768, datos.size() - desde));
                    blob->putSegment(&w, n, datos.data() + desde);
                }
                blob->close(&w);
                std::memcpy(p, &id, sizeof id);
                break;
            }
            // Any nonzero escalado() is true.
            case TipoValor::Booleano: *p = v.escalado() ? 1 : 0; break;
        }
    }

    IMessageMetadata* meta_ = nullptr;
    std::vector<unsigned char> buffer_;
};

std::vector<Columna> describirSalida(ThrowStatusWrapper& w, IMessageMetadata* m) {
    std::vector<Columna> r;
    unsigned n = m->getCount(&w);
    for (unsigned i = 0; i < n; ++i) {
        Columna c;
        c.nombre = m->getField(&w, i);
        c.alias = m->getAlias(&w, i);
        c.relacion = m->getRelation(&w, i);
        // Clearing the low (nullable) bit lets tipoSql compare with the plain SQL_* constants.
        c.tipoSql = m->getType(&w, i) & ~1u;
        c.subtipo = m->getSubType(&w, i);
        c.escala = m->getScale(&w, i);
        c.longitud = m->getLength(&w, i);
        c.conjunto = m->getCharSet(&w, i);
        c.anulable = m->isNullable(&w, i);
        r.push_back(std::move(c));
    }
    return r;
}

// Reads until RESULT_NO_DATA. A segment longer than the buffer comes back in pieces, and each
// piece is appended, so the whole value is kept.
std::string leerBlob(ThrowStatusWrapper& w, IAttachment* att, ITransaction* tra, ISC_QUAD id) {
    std::string r;
    IBlob* blob = att->openBlob(&w, tra, &id, 0, nullptr);
    char trozo[32768];
    for (;;) {
        unsigned leidos = 0;
        int res = blob->getSegment(&w, sizeof trozo, trozo, &leidos);
        if (res == IStatus::RESULT_NO_DATA) break;
        r.append(trozo, leidos);
    }
    blob->close(&w);
    return r;
}

Valor leerValor(ThrowStatusWrapper& w, IAttachment* att, ITransaction* tra, IMessageMetadata* m, const Columna& c,
                unsigned i, const unsigned char* buf) {
    // A nonzero null flag gives Valor::nulo whatever the column's type.
    if (*reinterpret_cast<const short*>(buf + m->getNullOffset(&w, i))) return Valor::nulo();
    const unsigned char* p = buf + m->getOffset(&w, i);
    switch (c.tipoSql) {
        // CHAR keeps its full declared length, blank padding included.
        case SQL_TEXT: return Valor::texto(std::string(reinterpret_cast<const char*>(p), c.longitud));
        case SQL_VARYING: {
            unsigned short n;
            std::memcpy(&n, p, 2);
            return Valor::texto(std::string(reinterpret_cast<const char*>(p + 2), n));
        }
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            int64_t x = 0;
            // Every integer width is widened to int64. An exact decimal then becomes decimal(x,
            // -escala): a NUMERIC(9,2) holding 1234 with scale -2 gives decimal(1234, 2).
            if (c.tipoSql == SQL_SHORT) {
                int16_t s;
                std::memcpy(&s, p, 2);
                x = s;
            } else if (c.tipoSql == SQL_LONG) {
                int32_t l;
                std::memcpy(&l, p, 4);
                x = l;
            } else {
                std::memcpy(&x, p, 8);
            }
            if (c.esDecimalExacto()) return Valor::decimal(x, -c.escala);
            return Valor::entero(x);
        }
        case SQL_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            return Valor::flotante(f);
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double d;
            std::memcpy(&d, p, 8);
            return Valor::flotante(d);
        }
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, p, sizeof d);
            unsigned a, me, di;
            util()->decodeDate(d, &a, &me, &di);
            return Valor::fecha({int(a), int(me), int(di)});
        }
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, p, sizeof t);
            unsigned h, mi, s, f;
            util()->decodeTime(t, &h, &mi, &s, &f);
            return Valor::hora({int(h), int(mi), int(s), int(f)});
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, p, sizeof ts);
            unsigned a, me, di, h, mi, s, f;
            util()->decodeDate(ts.timestamp_date, &a, &me, &di);
            util()->decodeTime(ts.timestamp_time, &h, &mi, &s, &f);
            return Valor::marcaTiempo({int(a), int(me), int(di)}, {int(h), int(mi), int(s), int(f)});
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof id);
            std::string datos = leerBlob(w, att, tra, id);
            return c.subtipo == 1 ? Valor::blobTexto(std::move(datos)) : Valor::blobBinario(std::move(datos));
        }
        case SQL_BOOLEAN: return Valor::booleano(*p != 0);
        default:
            // Any other type raises ErrorConversion naming the column.
            throw ErrorConversion("Tipo de columna no soportado (" + std::to_string(c.tipoSql) + ") en " +
                                  c.nombreVisible());
    }
}

bool esConsulta(unsigned tipoSentencia) {
    // Only these two kinds open a cursor; every other statement is executed.
    return tipoSentencia == isc_info_sql_stmt_select || tipoSentencia == isc_info_sql_stmt_select_for_upd;
}

// Firebird 4 servers hand over the types this client cannot describe (time
// zones, DECFLOAT, INT128 and NUMERIC beyond 18 digits) as texts that keep
// the zone and every digit, and take them back as texts. Earlier servers
// and the embedded engine ignore the item (isc_dpb_set_bind, which
// Firebird 3's headers do not name).
constexpr int kDpbEnlaceDeTipos = 93;
const char* const kTiposComoTexto =
    "TIMESTAMP WITH TIME ZONE TO VARCHAR;TIME WITH TIME ZONE TO VARCHAR;DECFLOAT TO VARCHAR;INT128 TO VARCHAR";

// Attaches to (or creates) a database with the agent's parameters: user and
// password only, so no role and no connection character set.
std::atomic<int> gEsperaConexion{kEsperaConexionPredeterminada};

// Builds the DPB (user, password, type binding, optional connect timeout, and creation settings
// when `crear`), then attaches or creates. The builder is disposed on both paths. A failure
// becomes ErrorBaseDatos, with "CREATE DATABASE" as the statement when creating.
IAttachment* adjuntar(const std::string& base, const std::string& usuario, const std::string& clave, bool crear) {
    Estado e;
    IXpbBuilder* dpb = nullptr;
    try {
        dpb = util()->getXpbBuilder(&e.w, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&e.w, isc_dpb_user_name, usuario.c_str());
        dpb->insertString(&e.w, isc_dpb_password, clave.c_str());
        dpb->insertString(&e.w, kDpbEnlaceDeTipos, kTiposComoTexto);
        // A peer that takes the connection and never answers would otherwise
        // hold the caller for the client's own default (minutes).
        if (const int espera = gEsperaConexion; espera > 0) dpb->insertInt(&e.w, isc_dpb_connect_timeout, espera);
        if (crear) {
            dpb->insertInt(&e.w, isc_dpb_sql_dialect, 3);
            dpb->insertInt(&e.w, isc_dpb_page_size, 8192);
            // Bulk creation: forced writes off as a restore does; the file is
            // new and nobody else uses it yet.
            dpb->insertInt(&e.w, isc_dpb_force_write, 0);
        }
        IAttachment* att = crear ? proveedor()->createDatabase(&e.w, base.c_str(), dpb->getBufferLength(&e.w),
                                                               dpb->getBuffer(&e.w))
                                 : proveedor()->attachDatabase(&e.w, base.c_str(), dpb->getBufferLength(&e.w),
                                                               dpb->getBuffer(&e.w));
        dpb->dispose();
        return att;
    } catch (const FbException& ex) {
        if (dpb) dpb->dispose();
        throw errorDe(ex, crear ? "CREATE DATABASE" : "");
    }
}

}  // namespace

// The character set whose texts are bytes compared with blank padding: a
// value's length is its length in the column, and nothing is transliterated.
// (OCTETS pads with zero bytes instead.)
constexpr unsigned kConjuntoNinguno = 0;

// Whether every value of `s` gives, bound to the statement's parameter, what
// its literal gives (see Conexion::consultar).
bool enlazable(ThrowStatusWrapper& w, IStatement* st, const Sentencia& s) {
    // Every check must pass, or the caller sends the literal instead. The parameter count must
    // equal the values. An integer needs scale 0 and a value that fits the parameter's type. Dates
    // and times need exactly that type. A text needs trasIgual, CHAR or VARCHAR in character set
    // NONE, and no more bytes than the parameter's length. `ok` in the loop's condition stops it
    // at the first failure.
    IMessageMetadata* m = st->getInputMetadata(&w);
    bool ok = m->getCount(&w) == s.parametros().size();
    for (unsigned i = 0; ok && i < s.parametros().size(); ++i) {
        const Sentencia::Parametro& p = s.parametros()[i];
        const unsigned tipo = m->getType(&w, i) & ~1u;
        if (p.forma == Sentencia::Forma::Entero) {
            // Example: a value beyond a SMALLINT parameter's range fails here, so the literal goes
            // instead.
            ok = m->getScale(&w, i) == 0 && cabeEnEntero(p.valor.escalado(), tipo);
        } else if (p.forma == Sentencia::Forma::Fecha) {
            ok = tipo == SQL_TYPE_DATE;  // the literal reads as exactly this date
        } else if (p.forma == Sentencia::Forma::Hora) {
            ok = tipo == SQL_TYPE_TIME;  // ... and as this time
        } else {
            const unsigned conjunto = m->getCharSet(&w, i);
            ok = p.trasIgual && (tipo == SQL_TEXT || tipo == SQL_VARYING) && conjunto == kConjuntoNinguno &&
                 p.valor.bytes().size() <= m->getLength(&w, i);
        }
    }
    m->release();
    return ok;
}

std::vector<Valor> valoresDe(const Sentencia& s) {
    std::vector<Valor> r;
    // The values go in the order of the statement's parameters, matching the marks of conMarcas().
    for (const Sentencia::Parametro& p : s.parametros()) r.push_back(p.valor);
    return r;
}

struct Conexion::Impl {
    IAttachment* att = nullptr;
    ITransaction* ambito = nullptr;
    // Keyed by exact SQL text and owned here; freed all at once by soltarSentencias.
    std::unordered_map<std::string, IStatement*> preparadas;
    std::set<std::string> sinMarcas;  // marked forms the database would not prepare
    // While a RetencionTransacciones lives, a transaction ends with a commit
    // or rollback that keeps its handle here for the next one, which then
    // needs no round trip to start.
    bool retener = false;
    ITransaction* retenidaAmbito = nullptr;      // for the next scope
    ITransaction* retenidaSinEspera = nullptr;   // ... that refuses locked rows at once
    ITransaction* retenidaPropia = nullptr;      // for the next statement run in its own transaction

    // Scope transactions that wait and that refuse are retained apart, so a reused handle always
    // has the TPB its scope asked for.
    ITransaction*& retenidaPara(Espera espera) {
        return espera == Espera::NoEsperar ? retenidaSinEspera : retenidaAmbito;
    }

    ITransaction* iniciar(ThrowStatusWrapper& w, ITransaction*& retenida, Espera espera = Espera::Esperar) {
        // A retained handle is handed over and its slot emptied, so only one user holds it;
        // without one, a new transaction starts with the TPB for `espera`.
        if (retenida) {
            ITransaction* t = retenida;
            retenida = nullptr;
            return t;
        }
        if (espera == Espera::NoEsperar) return att->startTransaction(&w, sizeof kTpbSinEspera, kTpbSinEspera);
        return att->startTransaction(&w, sizeof kTpb, kTpb);
    }

    void confirmarTransaccion(ThrowStatusWrapper& w, ITransaction*& tra, ITransaction*& retenida) {
        if (!retener) {
            tra->commit(&w);
            tra = nullptr;
            return;
        }
        // commitRetaining keeps the handle open with a fresh context. A handle already in the slot
        // is committed and freed first, and then this one takes its place.
        tra->commitRetaining(&w);
        liberarTransaccion(retenida, true);
        retenida = tra;
        tra = nullptr;
    }

    // Never throws.
    void deshacerTransaccion(ITransaction*& tra, ITransaction*& retenida) {
        // A null handle does nothing. With retention, the handle is kept after rollbackRetaining.
        // If that fails because the connection is lost, everything is dropped locally. Any other
        // failure falls through to a plain rollback through liberarTransaccion.
        if (!tra) return;
        if (retener) {
            Estado e;
            try {
                tra->rollbackRetaining(&e.w);
                liberarTransaccion(retenida, true);
                retenida = tra;
                tra = nullptr;
                return;
            } catch (const FbException& ex) {
                if (errorDe(ex, "ROLLBACK").conexionPerdida()) {
                    soltar(false, &tra);  // asking again could wait forever
                    return;
                }
            }
        }
        liberarTransaccion(tra, false);
    }

    // Asks the server to free `objeto` unless the connection is gone; the
    // local handle goes either way.
    template <class T, class Liberar>
    static void soltarObjeto(T* objeto, bool conServidor, Liberar liberar) {
        // Without the server only the local handle goes; if the server call fails, the handle is
        // released locally.
        if (!conServidor) {
            objeto->release();
            return;
        }
        Estado e;
        try {
            liberar(objeto, e.w);
        } catch (const FbException&) {
            objeto->release();
        }
    }

    // Whether the values of `s` go bound: its marked form is prepared (and
    // kept) and every value passes enlazable().
    bool enlazar(ThrowStatusWrapper& w, ITransaction* tra, const Sentencia& s) {
        // Without values, or for a marked form refused before, it answers false at once without
        // asking the server.
        if (s.parametros().empty() || sinMarcas.count(s.conMarcas())) return false;
        IStatement* st = nullptr;
        try {
            st = preparar(w, tra, s.conMarcas(), true);
        } catch (const FbException& ex) {
            // A lost connection reaches enTransaccion. Any other refusal is remembered in
            // sinMarcas, so that form is not prepared again until the set is cleared.
            if (errorDe(ex, s.conMarcas()).conexionPerdida()) throw;
            sinMarcas.insert(s.conMarcas());
            return false;
        }
        // The prepared statement stays cached even when the values do not pass.
        return enlazable(w, st, s);
    }

    void soltarSentencias(bool conServidor) {
        for (auto& [sql, st] : preparadas)
            soltarObjeto(st, conServidor, [](IStatement* s, ThrowStatusWrapper& w) { s->free(&w); });
        preparadas.clear();
    }

    // After a lost connection the attachment's socket is closed on our side
    // first: a server that cut the attachment may leave the socket open and
    // never answer, and releasing a transaction asks it for a rollback.
    void cortar() {
        if (!att) return;
        Estado e;
        try {
            // A failed cancel is ignored: the local releases that follow still happen.
            att->cancelOperation(&e.w, fb_cancel_abort);
        } catch (const FbException&) {
        }
    }

    // Releases everything; after a lost connection the server is not asked,
    // and `suelta`, a transaction outside the scope, goes too.
    void soltar(bool conServidor, ITransaction** suelta = nullptr) {
        // Without the server, the socket is cut first and `suelta` released. Statements go before
        // transactions, and the attachment goes last, since the others belong to it.
        if (!conServidor) {
            cortar();
            if (suelta && *suelta) (*suelta)->release(), *suelta = nullptr;
        }
        soltarSentencias(conServidor);
        sinMarcas.clear();
        // With the server, each open or retained transaction is rolled back; without it, each is
        // only released.
        for (ITransaction** t : {&ambito, &retenidaAmbito, &retenidaSinEspera, &retenidaPropia}) {
            if (!*t) continue;
            if (conServidor)
                liberarTransaccion(*t, false);
            else
                (*t)->release(), *t = nullptr;
        }
        if (att) {
            soltarObjeto(att, conServidor, [](IAttachment* a, ThrowStatusWrapper& w) { a->detach(&w); });
            att = nullptr;
        }
    }

    // Runs `trabajo` in the scope's transaction or in one of its own. With
    // its own transaction, `confirmar(resultado)` decides commit or rollback.
    template <class Trabajo, class Decide>
    auto enTransaccion(Transaccion t, const std::string& sql, Trabajo trabajo, Decide confirmar) {
        // An open scope is used only for Transaccion::Actual. Actual without a scope, or any other
        // value, runs in a transaction of its own, taken from retenidaPropia when one is retained.
        ITransaction* tra = (t == Transaccion::Actual) ? ambito : nullptr;
        bool propia = tra == nullptr;
        Estado e;
        try {
            if (propia) tra = iniciar(e.w, retenidaPropia);
            auto resultado = trabajo(e.w, tra);
            if (propia) {
                // Example: ejecutarFila's decider commits only when exactly one row changed;
                // otherwise it rolls back, but the count is still returned.
                if (confirmar(resultado))
                    confirmarTransaccion(e.w, tra, retenidaPropia);
                else
                    deshacerTransaccion(tra, retenidaPropia);
            }
            return resultado;
        } catch (const FbException& ex) {
            // A lost connection drops everything, the own transaction included. Any other error
            // rolls back only an own transaction and leaves the scope's to its owner. Either way
            // the error is thrown with `sql` attached.
            ErrorBaseDatos error = errorDe(ex, sql);
            if (error.conexionPerdida())
                soltar(false, propia ? &tra : nullptr);
            else if (propia)
                deshacerTransaccion(tra, retenidaPropia);
            throw error;
        }
    }

    // A cache hit costs no round trip. Otherwise the statement is prepared in dialect 3 with its
    // metadata prefetched.
    IStatement* preparar(ThrowStatusWrapper& w, ITransaction* tra, const std::string& sql, bool guardar) {
        if (guardar) {
            auto it = preparadas.find(sql);
            if (it != preparadas.end()) return it->second;
        }
        // The length goes with the text: a NUL inside a quoted value must not
        // end the statement there.
        IStatement* st = att->prepare(&w, tra, static_cast<unsigned>(sql.size()), sql.c_str(), 3,
                                      IStatement::PREPARE_PREFETCH_METADATA);
        if (guardar) {
            // Once 200 statements are cached, all are freed before adding this one: the 201st
            // distinct text leaves a cache of one.
            if (preparadas.size() >= 200) soltarSentencias(true);
            preparadas.emplace(sql, st);
        }
        return st;
    }

    // `guardar`: the prepared statement is kept for the next run of the same
    // text. `contar`: the rows changed are asked for, which costs a round trip.
    uint64_t ejecutar(ThrowStatusWrapper& w, ITransaction* tra, const std::string& sql,
                      const std::vector<Valor>& parametros, bool guardar, bool contar) {
        // An uncached statement is freed after use, or only released locally when something
        // throws.
        IStatement* st = preparar(w, tra, sql, guardar);
        try {
            Mensaje entrada(w, att, tra, parametros);
            if (esConsulta(st->getType(&w))) {
                // A select sent as a direct statement: run it, count nothing.
                IResultSet* rs = st->openCursor(&w, tra, entrada.meta(), entrada.buffer(), nullptr, 0);
                rs->close(&w);
                if (!guardar) st->free(&w);
                return 0;
            }
            IMessageMetadata* salida = st->getOutputMetadata(&w);
            // The output message takes any values an executed statement returns; they are
            // discarded.
            std::vector<unsigned char> bufSalida(salida->getMessageLength(&w));
            st->execute(&w, tra, entrada.meta(), entrada.buffer(), salida, bufSalida.data());
            salida->release();
            uint64_t n = contar ? st->getAffectedRecords(&w) : 0;
            if (!guardar) st->free(&w);
            return n;
        } catch (...) {
            if (!guardar) st->release();
            throw;
        }
    }

    void recorrer(ThrowStatusWrapper& w, ITransaction* tra, const std::string& sql,
                  const std::function<void(const std::vector<Columna>&)>& alDescribir,
                  const std::function<void(const std::vector<Valor>&)>& porFila) {
        // Never cached. The columns are announced once, before any row, and rows are streamed, not
        // kept. porFila gets the same vector every time with its values overwritten, so a callback
        // must copy what it keeps.
        IStatement* st = preparar(w, tra, sql, false);
        IMessageMetadata* salida = nullptr;
        IResultSet* rs = nullptr;
        try {
            salida = st->getOutputMetadata(&w);
            const std::vector<Columna> columnas = describirSalida(w, salida);
            alDescribir(columnas);
            std::vector<unsigned char> buf(salida->getMessageLength(&w));
            std::vector<Valor> valores(columnas.size());
            rs = st->openCursor(&w, tra, nullptr, nullptr, salida, 0);
            while (rs->fetchNext(&w, buf.data()) == IStatus::RESULT_OK) {
                for (unsigned c = 0; c < columnas.size(); ++c)
                    valores[c] = leerValor(w, att, tra, salida, columnas[c], c, buf.data());
                porFila(valores);
            }
            rs->close(&w);
            rs = nullptr;
            salida->release();
            st->free(&w);
        } catch (...) {
            if (rs) rs->release();
            if (salida) salida->release();
            st->release();
            throw;
        }
    }

    // Fills a ConjuntoFilas. Each row's originales_ is a copy of actuales_, and its state is
    // SinCambios. A statement that is not a select runs once and gives one row only when it has
    // output columns.
    ConjuntoFilas consultar(ThrowStatusWrapper& w, ITransaction* tra, const std::string& sql,
                            const std::vector<Valor>& parametros, Conexion* duenio, bool guardar) {
        IStatement* st = preparar(w, tra, sql, guardar);
        IMessageMetadata* salida = nullptr;
        IResultSet* rs = nullptr;
        try {
            Mensaje entrada(w, att, tra, parametros);
            salida = st->getOutputMetadata(&w);
            ConjuntoFilas resultado(describirSalida(w, salida), duenio);
            std::vector<unsigned char> buf(salida->getMessageLength(&w));
            auto agregarFila = [&]() {
                size_t i = resultado.agregar();
                Fila& f = resultado.filas_[i];
                for (unsigned c = 0; c < resultado.columnas_.size(); ++c)
                    f.actuales_[c] = leerValor(w, att, tra, salida, resultado.columnas_[c], c, buf.data());
                f.originales_ = f.actuales_;
                f.estado_ = EstadoFila::SinCambios;
            };
            if (esConsulta(st->getType(&w))) {
                rs = st->openCursor(&w, tra, entrada.meta(), entrada.buffer(), salida, 0);
                while (rs->fetchNext(&w, buf.data()) == IStatus::RESULT_OK) agregarFila();
                rs->close(&w);
                rs = nullptr;
            } else {
                // EXECUTE PROCEDURE and the like answer at most one row.
                st->execute(&w, tra, entrada.meta(), entrada.buffer(), salida, buf.data());
                if (!resultado.columnas_.empty()) agregarFila();
            }
            salida->release();
            if (!guardar) st->free(&w);
            return resultado;
        } catch (...) {
            if (rs) rs->release();
            if (salida) salida->release();
            if (!guardar) st->release();
            throw;
        }
    }
};

ConjuntoFilas Conexion::consultar(const Sentencia& s, Transaccion t) {
    abrir();
    return impl_->enTransaccion(
        t, s.literal(),
        [&](ThrowStatusWrapper& w, ITransaction* tra) {
            // The bound marked form is cached. The literal is cached only without parameters, when
            // it is its own marked form; errors always show the literal.
            if (impl_->enlazar(w, tra, s)) return impl_->consultar(w, tra, s.conMarcas(), valoresDe(s), this, true);
            return impl_->consultar(w, tra, s.literal(), {}, this, s.parametros().empty());
        },
        [](const ConjuntoFilas&) { return true; });
}

void Conexion::ejecutar(const Sentencia& s, Transaccion t) {
    abrir();
    impl_->enTransaccion(
        t, s.literal(),
        [&](ThrowStatusWrapper& w, ITransaction* tra) {
            // The same choice as consultar; no rows are counted.
            if (impl_->enlazar(w, tra, s)) return impl_->ejecutar(w, tra, s.conMarcas(), valoresDe(s), true, false);
            return impl_->ejecutar(w, tra, s.literal(), {}, s.parametros().empty(), false);
        },
        [](uint64_t) { return true; });
}

ConjuntoFilas Conexion::describir(const Sentencia& s) {
    abrir();
    // Runs in the open scope, or in a transaction of its own without one.
    std::vector<Columna> columnas = impl_->enTransaccion(
        Transaccion::Actual, s.literal(),
        [&](ThrowStatusWrapper& w, ITransaction* tra) {
            // A statement without values is its own marked form: prepared, never run.
            if (!s.parametros().empty() && !impl_->enlazar(w, tra, s))
                return impl_->consultar(w, tra, s.literal(), {}, this, false).columnas();
            // Prepared and cached, never run: only its output metadata is read.
            IMessageMetadata* salida = impl_->preparar(w, tra, s.conMarcas(), true)->getOutputMetadata(&w);
            std::vector<Columna> r = describirSalida(w, salida);
            salida->release();
            return r;
        },
        [](const std::vector<Columna>&) { return true; });
    return ConjuntoFilas(std::move(columnas), this);
}

bool Conexion::enlazaria(const Sentencia& s) {
    abrir();
    // As a side effect, the marked form is prepared and cached, or recorded in sinMarcas when
    // refused.
    return impl_->enTransaccion(
        Transaccion::Actual, s.conMarcas(),
        [&](ThrowStatusWrapper& w, ITransaction* tra) { return impl_->enlazar(w, tra, s); }, [](bool) { return true; });
}

Conexion::Conexion() : impl_(std::make_unique<Impl>()) {}

Conexion::~Conexion() { cerrar(); }

void Conexion::abrir() {
    // After a lost connection att is null, so the next call attaches again.
    if (impl_->att) return;
    impl_->att = adjuntar(base_, usuario_, clave_, false);
}

void Conexion::crearBase() {
    // Closes first, so the old attachment is not left behind when att is replaced.
    cerrar();
    impl_->att = adjuntar(base_, usuario_, clave_, true);
}

void Conexion::cerrar() {
    impl_->soltar(true);
    // The table facts are cleared, so a later attachment reads them again.
    conDefecto_.clear();
    esTabla_.clear();
}

void Conexion::olvidarPreparadas() {
    // The server is asked to free statements only while attached.
    impl_->soltarSentencias(impl_->att != nullptr);
    impl_->sinMarcas.clear();
    conDefecto_.clear();
    esTabla_.clear();
}

void fijarEsperaConexion(int segundos) { gEsperaConexion = segundos; }
int esperaConexion() { return gEsperaConexion; }

size_t finDelHost(const std::string& nombre) {
    // A colon at index 1 is taken as a drive letter. "srv1:/var/lib/erp" gives 4, while
    // "C:\datos\a.fdb" and "a.fdb" give npos.
    const size_t dosPuntos = nombre.find(':');
    return dosPuntos == 1 ? std::string::npos : dosPuntos;
}

bool Conexion::porServidor() const {
    // A UNC path (leading backslashes) or a host prefix means the database is reached through a
    // server.
    return base_.rfind("\\\\", 0) == 0 || finDelHost(base_) != std::string::npos;
}

bool Conexion::esTabla(const std::string& tabla) {
    // Cached per name, answers of false included; the name is compared as given, and views count
    // as not tables.
    auto it = esTabla_.find(tabla);
    if (it != esTabla_.end()) return it->second;
    ConjuntoFilas r = consultar("select 1 from rdb$relations where rdb$relation_name = ? and rdb$view_blr is null",
                                {Valor::texto(tabla)});
    return esTabla_.emplace(tabla, !r.vacio()).first->second;
}

const std::set<std::string>& Conexion::columnasConDefecto(const std::string& tabla) {
    // Columns with a default of their own or of their domain, or an identity column; the names are
    // trimmed. The reference points into conDefecto_, which cerrar and olvidarPreparadas clear.
    auto it = conDefecto_.find(tabla);
    if (it != conDefecto_.end()) return it->second;
    ConjuntoFilas r = consultar(
        "select trim(rf.rdb$field_name) from rdb$relation_fields rf join rdb$fields f "
        "on f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = ? and "
        "(rf.rdb$default_source is not null or f.rdb$default_source is not null or rf.rdb$identity_type is not null)",
        {Valor::texto(tabla)});
    std::set<std::string> nombres;
    for (size_t i = 0; i < r.numFilas(); ++i) nombres.insert(r.valor(i, 0).comoTexto());
    return conDefecto_.emplace(tabla, std::move(nombres)).first->second;
}

bool Conexion::abierta() const { return impl_->att != nullptr; }

bool Conexion::enTransaccion() const { return impl_->ambito != nullptr; }

uint64_t Conexion::ejecutar(const std::string& sql, Transaccion t) { return ejecutar(sql, {}, t); }

uint64_t Conexion::ejecutar(const std::string& sql, const std::vector<Valor>& parametros, Transaccion t) {
    abrir();
    return impl_->enTransaccion(
        t, sql,
        [&](ThrowStatusWrapper& w, ITransaction* tra) {
            // Cached only when there are parameters; the changed rows are counted.
            return impl_->ejecutar(w, tra, sql, parametros, !parametros.empty(), true);
        },
        [](uint64_t) { return true; });
}

void Conexion::enviar(const std::string& sql, const std::vector<Valor>& parametros, Transaccion t) {
    abrir();
    impl_->enTransaccion(
        t, sql,
        [&](ThrowStatusWrapper& w, ITransaction* tra) { return impl_->ejecutar(w, tra, sql, parametros, true, false); },
        [](uint64_t) { return true; });
}

uint64_t Conexion::ejecutarFila(const std::string& sql, const std::vector<Valor>& parametros) {
    abrir();
    return impl_->enTransaccion(
        Transaccion::Actual, sql,
        [&](ThrowStatusWrapper& w, ITransaction* tra) {
            // Always Transaccion::Actual. Inside a scope the count is only returned; without one,
            // the own transaction commits only when exactly one row changed.
            return impl_->ejecutar(w, tra, sql, parametros, !parametros.empty(), true);
        },
        [](uint64_t n) { return n == 1; });
}

ConjuntoFilas Conexion::consultar(const std::string& sql, Transaccion t) { return consultar(sql, {}, t); }

ConjuntoFilas Conexion::consultar(const std::string& sql, const std::vector<Valor>& parametros, Transaccion t) {
    abrir();
    return impl_->enTransaccion(
        t, sql,
        [&](ThrowStatusWrapper& w, ITransaction* tra) {
            // Never cached; consultarPreparada is the cached form.
            return impl_->consultar(w, tra, sql, parametros, this, false);
        },
        [](const ConjuntoFilas&) { return true; });
}

ConjuntoFilas Conexion::consultarPreparada(const std::string& sql, const std::vector<Valor>& parametros,
                                           Transaccion t) {
    abrir();
    return impl_->enTransaccion(
        t, sql,
        [&](ThrowStatusWrapper& w, ITransaction* tra) { return impl_->consultar(w, tra, sql, parametros, this, true); },
        [](const ConjuntoFilas&) { return true; });
}

void Conexion::recorrer(const std::string& sql, const std::function<void(const std::vector<Columna>&)>& columnas,
                        const std::function<void(const std::vector<Valor>&)>& fila, Transaccion t) {
    abrir();
    impl_->enTransaccion(
        t, sql,
        [&](ThrowStatusWrapper& w, ITransaction* tra) {
            impl_->recorrer(w, tra, sql, columnas, fila);
            return true;
        },
        [](bool) { return true; });
}

AmbitoTransaccion::AmbitoTransaccion(Conexion& conexion, Confirmacion confirmacion, Espera espera)
    : conexion_(conexion),
      cadaSentencia_(confirmacion == Confirmacion::CadaSentencia),
      soloLectura_(confirmacion == Confirmacion::SoloLectura),
      espera_(espera) {
    // Refuses a scope committed statement by statement that would not wait, and a second scope on
    // the connection; it attaches if needed before starting.
    if (cadaSentencia_ && espera_ == Espera::NoEsperar)
        throw std::logic_error("Una transacción confirmada sentencia por sentencia espera los bloqueos");
    if (conexion_.impl_->ambito) throw std::logic_error("Ya hay una transacción abierta en la conexión");
    conexion_.abrir();
    Estado e;
    try {
        // A scope committed statement by statement, or read-only, is never
        // retained: the next scope must not inherit its way of committing.
        if (cadaSentencia_)
            conexion_.impl_->ambito =
                conexion_.impl_->att->startTransaction(&e.w, sizeof kTpbAutocommit, kTpbAutocommit);
        else if (soloLectura_)
            conexion_.impl_->ambito = conexion_.impl_->att->startTransaction(&e.w, sizeof kTpbLectura, kTpbLectura);
        else
            conexion_.impl_->ambito =
                conexion_.impl_->iniciar(e.w, conexion_.impl_->retenidaPara(espera_), espera_);
    } catch (const FbException& ex) {
        ErrorBaseDatos error = errorDe(ex, "START TRANSACTION");
        // A lost connection at start releases everything; the scope never becomes active.
        if (error.conexionPerdida()) conexion_.impl_->soltar(false);
        throw error;
    }
    activo_ = true;
}

AmbitoTransaccion::~AmbitoTransaccion() { deshacer(); }

void AmbitoTransaccion::confirmar() {
    if (!activo_) return;
    // Cleared before trying, so a failed commit does not lead the destructor to roll back again.
    activo_ = false;
    ITransaction*& tra = conexion_.impl_->ambito;
    // The handle is null when a lost connection dropped it during the scope.
    if (!tra) throw ErrorBaseDatos("La conexión se perdió antes de confirmar la transacción", "COMMIT");
    Estado e;
    try {
        if (cadaSentencia_ || soloLectura_) {
            tra->commit(&e.w);
            tra = nullptr;
        } else {
            conexion_.impl_->confirmarTransaccion(e.w, tra, conexion_.impl_->retenidaPara(espera_));
        }
    } catch (const FbException& ex) {
        ErrorBaseDatos error = errorDe(ex, "COMMIT");
        // A lost connection drops everything; any other failed commit rolls the scope's
        // transaction back.
        if (error.conexionPerdida())
            conexion_.impl_->soltar(false);  // the scope's transaction with the rest
        else
            liberarTransaccion(tra, false);
        throw error;
    }
}

void AmbitoTransaccion::deshacer() {
    if (!activo_) return;
    activo_ = false;
    // Never throws, since both ways of ending catch FbException; that is what lets the destructor
    // call it.
    if (cadaSentencia_ || soloLectura_)
        liberarTransaccion(conexion_.impl_->ambito, false);
    else
        conexion_.impl_->deshacerTransaccion(conexion_.impl_->ambito, conexion_.impl_->retenidaPara(espera_));
}

RetencionTransacciones::RetencionTransacciones(Conexion& conexion)
    : conexion_(conexion), anterior_(conexion.impl_->retener) {
    conexion_.impl_->retener = true;
}

RetencionTransacciones::~RetencionTransacciones() {
    Conexion::Impl& impl = *conexion_.impl_;
    impl.retener = anterior_;
    if (anterior_) return;
    // What they did is committed already: these ends only close them.
    liberarTransaccion(impl.retenidaAmbito, true);
    liberarTransaccion(impl.retenidaSinEspera, true);
    liberarTransaccion(impl.retenidaPropia, true);
}

ErrorBaseDatos::ErrorBaseDatos(std::string mensaje, std::string sentencia, std::vector<long> codigos)
    : std::runtime_error(sentencia.empty() ? mensaje : mensaje + "\nwhile executing \"" + sentencia + "\""),
      mensaje_(std::move(mensaje)),
      sentencia_(std::move(sentencia)),
      codigos_(std::move(codigos)) {}

bool ErrorBaseDatos::conexionPerdida() const {
    // Any code anywhere in the vector that matches one of these counts.
    static const long kPerdida[] = {isc_network_error, isc_net_read_err, isc_net_write_err, isc_conn_lost,
                                    isc_lost_db_connection, isc_att_shutdown, isc_shutdown};
    for (long c : codigos_)
        if (std::find(std::begin(kPerdida), std::end(kPerdida), c) != std::end(kPerdida)) return true;
    return false;
}

bool ErrorBaseDatos::conversionFallida() const {
    static const long kConversion[] = {isc_convert_error, kZonaHorariaDesplazamientoInvalido,
                                       kZonaHorariaRegionInvalida, kZonaHorariaIdInvalido};
    for (long c : codigos_)
        if (std::find(std::begin(kConversion), std::end(kConversion), c) != std::end(kConversion)) return true;
    return false;
}

bool ErrorBaseDatos::conflictoDeBloqueo() const {
    static const long kConflicto[] = {isc_lock_conflict, isc_deadlock, isc_update_conflict, isc_lock_timeout};
    for (long c : codigos_)
        if (std::find(std::begin(kConflicto), std::end(kConflicto), c) != std::end(kConflicto)) return true;
    return false;
}

bool ErrorBaseDatos::sentenciaInvalida() const {
    // The first code must be isc_dsql_error, and no value code may appear anywhere after it.
    // Example: isc_dsql_error followed by isc_string_truncation answers false.
    if (codigos_.empty() || codigos_.front() != isc_dsql_error) return false;
    // The database words a value a parameter carried that its column cannot
    // read as a statement error too: that is the value's fault.
    static const long kDelValor[] = {isc_convert_error, isc_arith_except, isc_numeric_out_of_range,
                                     isc_string_truncation, isc_date_range_exceeded};
    for (long c : codigos_)
        if (std::find(std::begin(kDelValor), std::end(kDelValor), c) != std::end(kDelValor)) return false;
    return true;
}

}  // namespace db
