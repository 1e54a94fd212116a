/*
 * Builds the tests' view of the database servers from environment variables and makes temporary
 * folders and databases under them. servidorPruebas and servidorPar read the variables on every
 * call. nombreBase turns a path of this machine into the name a client opens, and CarpetaTemporal
 * places its folder under a server root when there is one. conectar and crearBase open or create
 * databases by those names. exigirServidorSiHaceFalta and versionMotor probe a server once per
 * process and keep the answer in statics.
 */
#include "apoyo/bases_prueba.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "db/conjunto_filas.h"
#include "db/errores.h"
#include "db/guion.h"

namespace pruebas {

namespace {
std::string entorno(const char* nombre, const char* omision) {
    const char* v = std::getenv(nombre);
    // An unset variable and an empty one both give the default.
    return v && *v ? v : omision;
}
}  // namespace

std::string ServidorPruebas::nombreBase(const std::string& ruta) const {
    std::string r = ruta;
    // The root is removed but its slash is kept: with raiz "/srv/r", "/srv/r/tmp/x.fdb" becomes
    // "/tmp/x.fdb", and with host "localhost" the name is "localhost:/tmp/x.fdb". A path outside
    // the root is kept whole.
    if (!raiz.empty() && r.rfind(raiz + "/", 0) == 0) r.erase(0, raiz.size());
    return host.empty() ? r : host + ":" + r;
}

ServidorPruebas servidorPruebas() {
    return {entorno("REPLICADOR_PRUEBAS_SERVIDOR", ""), entorno("REPLICADOR_PRUEBAS_RAIZ", "")};
}

ServidorPruebas servidorPar() {
    // Without a partner server of their own, the other companies share the tests' server and its
    // root.
    if (entorno("REPLICADOR_PRUEBAS_SERVIDOR_PAR", "").empty()) return servidorPruebas();
    return {entorno("REPLICADOR_PRUEBAS_SERVIDOR_PAR", ""), entorno("REPLICADOR_PRUEBAS_RAIZ_PAR", "")};
}

std::string prefijoServidor() {
    std::string host = servidorPruebas().host;
    return host.empty() ? "" : host + ":";
}

bool modoServidor() { return !prefijoServidor().empty(); }
std::string usuarioPruebas() { return entorno("ISC_USER", "SYSDBA"); }
std::string clavePruebas() { return entorno("ISC_PASSWORD", "masterkey"); }

CarpetaTemporal::CarpetaTemporal() {
    // Inside a server's own root when there is one: every server of the
    // tests reaches it (a server without a root of its own sees it too).
    std::string raiz = servidorPruebas().raiz;
    if (raiz.empty()) raiz = servidorPar().raiz;
    const std::string temporal = raiz.empty() ? std::filesystem::temp_directory_path().string() : raiz + "/tmp";
    std::string plantilla = temporal + "/replicador-XXXXXX";
    char* r = mkdtemp(plantilla.data());
    // mkdtemp fills in the XXXXXX in place, which is why the buffer must be writable; it fails
    // when the parent folder, for example raiz + "/tmp", does not exist.
    if (!r) throw std::runtime_error("mkdtemp");
    ruta_ = r;
    // The server runs as another user and must create files here.
    chmod(ruta_.c_str(), 0777);
}

CarpetaTemporal::~CarpetaTemporal() {
    std::error_code ec;
    std::filesystem::remove_all(ruta_, ec);
}

std::unique_ptr<db::Conexion> conectar(const std::string& nombre) {
    auto c = std::make_unique<db::Conexion>();
    c->fijarBase(nombre);
    c->fijarUsuario(usuarioPruebas());
    c->fijarClave(clavePruebas());
    c->abrir();
    return c;
}

std::unique_ptr<db::Conexion> crearBase(const std::string& nombre, const std::string& guion) {
    auto c = std::make_unique<db::Conexion>();
    c->fijarBase(nombre);
    c->fijarUsuario(usuarioPruebas());
    c->fijarClave(clavePruebas());
    c->crearBase();
    db::ejecutarGuion(*c, guion);
    return c;
}

void exigirServidorSiHaceFalta() {
    if (!modoServidor()) return;
    // -1 means not probed yet, 1 that the servers answered, 0 that they did not; it is kept for
    // the whole process, so only the first test pays for the probe.
    static int disponible = -1;
    if (disponible < 0) {
        CarpetaTemporal t;
        try {
            crearBase(t.nombreBase("sonda.fdb"), "");
            // The partner server is probed only when its host differs, through the folder as that
            // server names it.
            if (servidorPar().host != servidorPruebas().host) crearBase(t.ubicacion(servidorPar()) + "/par.fdb", "");
            disponible = 1;
        } catch (const db::ErrorBaseDatos& e) {
            disponible = 0;
            if (std::getenv("CI")) ADD_FAILURE() << "El servidor de pruebas no responde: " << e.mensaje();
        }
    }
    // GTEST_SKIP returns only from this function, so callers must check IsSkipped themselves, as
    // Replicacion::SetUp does.
    if (!disponible) GTEST_SKIP() << "Sin servidor de pruebas";
}

int versionMotor(db::Conexion& c) {
    db::ConjuntoFilas r = c.consultar("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database");
    // atoi reads the leading digits only, so "3.0.11" gives 3.
    return std::atoi(r.valor(0, 0).comoTexto().c_str());
}

int versionMotor(const ServidorPruebas& servidor) {
    // Keyed by host; the embedded engine is cached under "".
    static std::map<std::string, int> conocidas;
    auto it = conocidas.find(servidor.host);
    if (it != conocidas.end()) return it->second;
    CarpetaTemporal t;
    return conocidas[servidor.host] = versionMotor(*crearBase(t.ubicacion(servidor) + "/version.fdb", ""));
}

}  // namespace pruebas
