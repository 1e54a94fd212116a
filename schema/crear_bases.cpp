// crear-bases: creates a fresh general database and N company databases
// under a server location, embedded (a folder) or through a server
// (host:/folder), optionally with demo data. It replaces no database unless
// told to, and sets the modes of nothing but the folders it creates.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/errores.h"
#include "db/valor.h"
#include "engine/ajustes.h"
#include "schema/demo.h"
#include "schema/esquema.h"

namespace {

namespace fs = std::filesystem;

const char* kUso =
    "Uso: crear-bases [--demo] [--reemplazar] [--usuario U] [--clave C] UBICACION N\n"
    "  UBICACION    carpeta (/var/tmp/erp) o servidor y carpeta (localhost:/var/tmp/erp)\n"
    "  N            cantidad de compañías (001 ... N)\n"
    "  --demo       configura la replicación entre todas y carga documentos y eventos de ejemplo\n"
    "  --reemplazar borra y vuelve a crear las bases que ya existan (sin ella, una base existente detiene todo)\n"
    "  --usuario U, --clave C    con qué se crean las bases (ISC_USER e ISC_PASSWORD, o SYSDBA y masterkey)\n"
    "  --usuario-replicacion U, --clave-replicacion C\n"
    "               con --demo, lo que las bases guardan en CONFIGURACION para replicarse entre sí\n"
    "               (en texto plano: que sirva solo para la demostración). Sin servidor no hace falta\n"
    "               clave; con servidor, --clave-replicacion es obligatoria\n";

// The group the local database server runs in: a folder created here for
// a database the server creates must let it write, and nobody else.
const char* kGrupoServidor = "firebird";

std::string codigoCompania(int k) {
    std::string c = std::to_string(k);
    return std::string(3 - std::min<size_t>(3, c.size()), '0') + c;
}

// The local folder of a location: what follows "host:", if any.
std::string carpetaLocal(const std::string& ubicacion) {
    size_t p = ubicacion.find(':');
    return (p != std::string::npos && p > 1) ? ubicacion.substr(p + 1) : ubicacion;
}

// Creates `carpeta` with the folders above it that are missing. They hold
// the companies' books: without a server they are this user's (and its
// group's, to read); through a server the server's group gets them, for
// the server creates the files. Nobody else gets anything, and folders that
// were there are left as they are.
void crearCarpeta(const fs::path& carpeta, bool porServidor) {
    std::vector<fs::path> nuevas;
    for (fs::path p = carpeta; !p.empty() && !fs::exists(p) && p != p.parent_path(); p = p.parent_path())
        nuevas.push_back(p);
    fs::create_directories(carpeta);
    const mode_t mascara = umask(0);
    umask(mascara);
    const group* g = porServidor ? getgrnam(kGrupoServidor) : nullptr;
    for (auto it = nuevas.rbegin(); it != nuevas.rend(); ++it) {
        if (!porServidor) {
            chmod(it->c_str(), 0750 & ~mascara);
        } else if (!g || chown(it->c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0 || chmod(it->c_str(), 0770) != 0) {
            chmod(it->c_str(), 0750 & ~mascara);
            std::cerr << "Aviso: el servidor de bases debe poder escribir en " << it->string() << " (grupo "
                      << kGrupoServidor << ")\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool demo = false, reemplazar = false;
    std::string usuario = std::getenv("ISC_USER") ? std::getenv("ISC_USER") : "SYSDBA";
    std::string clave = std::getenv("ISC_PASSWORD") ? std::getenv("ISC_PASSWORD") : "masterkey";
    std::optional<std::string> usuarioReplicacion, claveReplicacion;
    std::vector<std::string> posicionales;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        const bool conValor = i + 1 < argc;
        if (a == "--demo")
            demo = true;
        else if (a == "--reemplazar")
            reemplazar = true;
        else if (a == "--usuario" && conValor)
            usuario = argv[++i];
        else if (a == "--clave" && conValor)
            clave = argv[++i];
        else if (a == "--usuario-replicacion" && conValor)
            usuarioReplicacion = argv[++i];
        else if (a == "--clave-replicacion" && conValor)
            claveReplicacion = argv[++i];
        else if (a == "--ayuda" || a == "-h" || a == "--help") {
            std::cout << kUso;
            return 0;
        } else
            posicionales.push_back(a);
    }
    if (posicionales.size() != 2) {
        std::cerr << kUso;
        return 2;
    }
    const std::string ubicacion = posicionales[0];
    int n = 0;
    try {
        n = std::stoi(posicionales[1]);
    } catch (const std::exception&) {
    }
    if (n < 1 || n > 999) {
        std::cerr << "N debe ser un número de 1 a 999\n";
        return 2;
    }
    const bool porServidor = !engine::abreSinServidor(engine::nombreBaseGeneral(ubicacion));
    // The demo's databases keep their replication password in plain text:
    // never, unasked, the one they are created with.
    if (demo && porServidor && !claveReplicacion) {
        std::cerr << "Con un servidor, --demo necesita --clave-replicacion: la clave que las bases de la "
                     "demostración guardan en CONFIGURACION para replicarse entre sí (una que sirva solo para la "
                     "demostración)\n";
        return 2;
    }

    const std::string local = carpetaLocal(ubicacion);
    std::vector<std::string> codigos;
    for (int k = 1; k <= n; ++k) codigos.push_back(codigoCompania(k));
    // Every file it would create, looked at before anything is touched.
    std::vector<fs::path> archivos = {local + "/datos/general.fdb"};
    for (const std::string& cod : codigos) archivos.push_back(local + "/datos/" + cod + "/valdrex.fdb");
    for (const fs::path& archivo : archivos) {
        if (!fs::exists(fs::symlink_status(archivo))) continue;
        if (!reemplazar) {
            std::cerr << "Ya existe " << archivo.string()
                      << ": crear-bases no reemplaza una base existente sin --reemplazar\n";
            return 1;
        }
    }

    try {
        auto conectar = [&](db::Conexion& c, const std::string& nombre) {
            c.fijarBase(nombre);
            c.fijarUsuario(usuario);
            c.fijarClave(clave);
        };
        auto preparar = [&](const fs::path& archivo) {
            crearCarpeta(archivo.parent_path(), porServidor);
            if (reemplazar) fs::remove(archivo);
        };

        db::Conexion general;
        preparar(archivos[0]);
        conectar(general, engine::nombreBaseGeneral(ubicacion));
        esquema::crearBaseGeneral(general);

        // Without a server no password is checked: the demo needs none.
        const std::string usuarioDemo = usuarioReplicacion.value_or(usuario);
        const std::string claveDemo = claveReplicacion.value_or("");
        std::vector<std::unique_ptr<db::Conexion>> companias;
        for (int k = 1; k <= n; ++k) {
            const std::string& cod = codigos[k - 1];
            general.ejecutar("INSERT INTO COMPANIA (COMP_COD, COM_NOMBRE) VALUES (?, ?)",
                             {db::Valor::texto(cod), db::Valor::texto("Compañía " + cod)});
            preparar(archivos[k]);
            auto c = std::make_unique<db::Conexion>();
            conectar(*c, engine::nombreBaseCompania(ubicacion, cod));
            esquema::crearBaseCompania(*c, int64_t(k) * 100000);
            if (demo) {
                std::vector<std::string> pares;
                for (const std::string& otro : codigos)
                    if (otro != cod) pares.push_back(otro);
                esquema::configurarCompania(*c, ubicacion, pares, usuarioDemo, claveDemo);
            }
            companias.push_back(std::move(c));
        }
        if (demo && n >= 2) esquema::cargarDemo(*companias[0], *companias[1]);
        for (auto& c : companias) c->cerrar();
        general.cerrar();
        std::cout << "Bases creadas en " << ubicacion << "/datos: general y " << n << " compañía(s)"
                  << (demo ? " con datos de demostración" : "") << "\n";
        if (demo) {
            if (porServidor)
                std::cout << "Para replicarse entre sí guardan en CONFIGURACION, en texto plano, el usuario "
                          << usuarioDemo
                          << " y la clave de --clave-replicacion: que sirvan solo para la demostración.\n";
            else
                std::cout << "Para replicarse entre sí guardan en CONFIGURACION el usuario " << usuarioDemo
                          << (claveDemo.empty() ? " sin clave" : " y la clave de --clave-replicacion")
                          << ": sin servidor abren solo bases de esta máquina; solo para la demostración.\n";
        }
        return 0;
    } catch (const db::ErrorBaseDatos& e) {
        std::cerr << e.what() << "\n";
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
    }
    return 1;
}
