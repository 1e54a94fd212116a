#include "engine/bitacora.h"

#include <cerrno>
#include <mutex>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/codificacion.h"
#include "engine/formato.h"
#include "engine/registro.h"

namespace engine {

const char* const kArchivoEnvio = "ENVIO.TXT";
const char* const kArchivoErrorEnvio = "errorenvio.txt";
const char* const kArchivoErrores = "ERRORES.TXT";
const char* const kFalloBitacora = "No se pudo escribir la bitácora: ";

namespace {

const char* const kSinDirectorio = "No hay directorio del agente (el valor Directorio del registro): ";
const char* const kEsEnlace = ": es un enlace o no es un archivo propio";
const char* const kHex = "0123456789ABCDEF";

std::string fechaYHora(const char* separador, const Momento& m = ahora()) {
    return fechaCorta(m.fecha) + separador + horaLarga(m.hora);
}

// The text between the first two double quotes after `desde`.
std::string entreComillas(const std::string& texto, size_t desde = 0) {
    size_t a = texto.find('"', desde);
    if (a == std::string::npos) return {};
    size_t b = texto.find('"', a + 1);
    return b == std::string::npos ? texto.substr(a + 1) : texto.substr(a + 1, b - a - 1);
}

std::string etiquetaUltimoError(const Momento& cuando, const std::string& texto) {
    return "Ult. error:" + fechaYHora(":", cuando) + " " + texto;
}


bool contiene(const std::string& texto, const char* parte) { return texto.find(parte) != std::string::npos; }

}  // namespace

void escribirLinea(const std::string& directorio, const char* archivo, const std::string& linea) {
    // Without a directory the name would be the filesystem's root.
    if (directorio.empty())
        throw std::runtime_error(std::string(kSinDirectorio) + archivo + " no se escribe");
    const std::string ruta = rutaEnDirectorio(directorio, archivo);
    const std::string completa = sinControles(linea) + "\r\n";
    const std::string noSePudo = "No se pudo escribir el archivo " + ruta;
    // Phase B's workers write from several threads: a line goes whole, after
    // the one before it.
    static std::mutex escritura;
    std::lock_guard<std::mutex> enOrden(escritura);
#ifdef _WIN32
    // Appends where the file is, or creates it; a reparse point (a link) is
    // opened as itself and refused, as is a file with other names.
    HANDLE h = CreateFileA(ruta.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error(noSePudo);
    BY_HANDLE_FILE_INFORMATION info;
    const bool propio = GetFileInformationByHandle(h, &info) &&
                        !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) &&
                        info.nNumberOfLinks == 1;
    DWORD escritos = 0;
    bool ok = propio && WriteFile(h, completa.data(), static_cast<DWORD>(completa.size()), &escritos, nullptr) &&
              escritos == completa.size();
    ok = CloseHandle(h) && ok;
#else
    // The file is named inside the directory itself, so it cannot be
    // created anywhere else; a link in its place (the directory may be
    // writable by others) is refused, and so is a pipe or a device, or a
    // file that has other names.
    const int dir = open(directorio.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) throw std::runtime_error(noSePudo);
    const int f = openat(dir, archivo, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC,
                         0640);
    const int errorApertura = errno;
    close(dir);
    if (f < 0) throw std::runtime_error(noSePudo + (errorApertura == ELOOP ? kEsEnlace : ""));
    struct stat st;
    const bool propio = fstat(f, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
    bool ok = propio;
    for (size_t hecho = 0; ok && hecho < completa.size();) {
        const ssize_t n = write(f, completa.data() + hecho, completa.size() - hecho);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) hecho += static_cast<size_t>(n);
    }
    ok = close(f) == 0 && ok;
#endif
    if (!propio) throw std::runtime_error(noSePudo + kEsEnlace);
    if (!ok) throw std::runtime_error(noSePudo);
}

void archivo_auditoria(const std::string& directorio, const std::string& idEvento, const std::string& tipoEvento,
                       const std::string& documento) {
    escribirLinea(directorio, kArchivoEnvio, fechaYHora(",") + "," + idEvento + "," + tipoEvento + "," + documento);
}

std::string motivoConexion(const std::string& mensajeCliente) {
    const std::string m = mensajeLegible(mensajeCliente);
    if (contiene(m, "Your user name and password are not defined")) return "el servidor rechazó el usuario o la clave";
    if (contiene(m, "Unable to complete network request")) {
        const std::string equipo = entreComillas(m);
        if (contiene(m, "Failed to locate host machine")) return "no se encontró el equipo " + equipo;
        // Refused, or nothing answered at that address before the client gave up.
        if (contiene(m, "Failed to establish a connection"))
            return "el equipo " + equipo + " no aceptó la conexión (servidor de bases detenido, otro puerto o un cortafuegos)";
    }
    // What the client says when a peer took the connection and then said
    // nothing until the connection time ran out.
    if (contiene(m, "connection rejected by remote interface")) return "el servidor no respondió a la conexión";
    // Opening it failed (another I/O error, such as a lock, says more in its own words).
    if (contiene(m, "I/O error for file") || contiene(m, "I/O error during \"open\" operation for file")) {
        const size_t archivo = m.find("for file");
        return "no se encontró el archivo " + entreComillas(m, archivo);
    }
    return enUnaLinea(m);
}

namespace {

// A line of errorenvio.txt, and the label that tells it.
std::string registrarFalloDePar(const std::string& directorio, const std::string& texto, std::string* falloEscritura) {
    // One reading of the clock: the log line and the label tell the same moment.
    const Momento cuando = ahora();
    try {
        escribirLinea(directorio, kArchivoErrorEnvio, fechaYHora(",", cuando) + "," + texto);
    } catch (const std::runtime_error& e) {
        if (!falloEscritura) throw;
        *falloEscritura = e.what();
    }
    return etiquetaUltimoError(cuando, mensajeLegible(texto));
}

}  // namespace

std::string registrarFalloConexion(const std::string& directorio, const std::string& nombreBase,
                                   const std::string& mensajeCliente, std::string* falloEscritura) {
    std::string texto = "No se pudo conectar con el servidor " + nombreBase;
    if (!mensajeCliente.empty()) texto += ": " + motivoConexion(mensajeCliente);
    return registrarFalloDePar(directorio, texto, falloEscritura);
}

std::string registrarParRechazado(const std::string& directorio, const std::string& motivo,
                                  std::string* falloEscritura) {
    return registrarFalloDePar(directorio, motivo, falloEscritura);
}

std::string etiquetaUltimoError(const std::string& texto) { return etiquetaUltimoError(ahora(), texto); }

std::string registrarError(const std::string& directorio, const std::string& usuario, const std::string& original) {
    const std::string mensaje = mensajeLegible(original);
    const Momento cuando = ahora();
    escribirLinea(directorio, kArchivoErrores, fechaYHora(",", cuando) + "," + usuario + "," + enUnaLinea(mensaje));
    return etiquetaUltimoError(cuando, mensajeParaUsuario(mensaje));
}

std::string mensajeParaUsuario(const std::string& mensajeError) {
    const std::string m = mensajeLegible(mensajeError);
    if (m.find("Your user name and password are not defined") != std::string::npos)
        return "El nombre de Usuario o la clave son incorrectas.";
    if (m.find("I/O error for file") != std::string::npos)
        return "No se encontró el archivo o la ruta " + entreComillas(m);
    // The Firebird 3 client words it differently and names the operation
    // first; the file is the quoted text after "for file".
    const std::string abrir = "I/O error during \"open\" operation for file";
    if (size_t p = m.find(abrir); p != std::string::npos)
        return "No se encontró el archivo o la ruta " + entreComillas(m, p + abrir.size());
    if (m.find("Unable to complete network request") != std::string::npos)
        return "No se encontró el equipo servidor con nombre " + entreComillas(m);
    return "Se presento el siguiente error: " + m;
}

std::string sinControles(const std::string& texto) {
    std::string r;
    r.reserve(texto.size());
    for (char c : texto) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            r += "\\x";
            r += kHex[u >> 4];
            r += kHex[u & 15];
        } else {
            r += c;
        }
    }
    return r;
}

std::string enUnaLinea(const std::string& mensaje) {
    std::string r;
    for (size_t i = 0; i < mensaje.size(); ++i) {
        char c = mensaje[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < mensaje.size() && mensaje[i + 1] == '\n') ++i;
            r += ' ';
        } else {
            r += c;
        }
    }
    return r;
}

std::string paraTerminal(const std::string& utf8) {
    const std::string s = sinControles(utf8);
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const auto u = static_cast<unsigned char>(s[i]);
        const auto siguiente = i + 1 < s.size() ? static_cast<unsigned char>(s[i + 1]) : 0;
        if (u == 0xC2 && siguiente >= 0x80 && siguiente <= 0x9F) {
            r += "\\u00";
            r += kHex[siguiente >> 4];
            r += kHex[siguiente & 15];
            ++i;
        } else {
            r += s[i];
        }
    }
    return r;
}

}  // namespace engine
