#include "engine/bitacora.h"

#include <cstdio>
#include <stdexcept>

#include "engine/codificacion.h"
#include "engine/formato.h"
#include "engine/registro.h"

namespace engine {

const char* const kArchivoEnvio = "ENVIO.TXT";
const char* const kArchivoErrorEnvio = "errorenvio.txt";
const char* const kArchivoErrores = "ERRORES.TXT";
const char* const kFalloBitacora = "No se pudo escribir la bitácora: ";

namespace {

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

// Line breaks (CR, LF or CR LF) become blanks: one fact stays one line.
std::string enUnaLinea(const std::string& texto) {
    std::string r;
    for (size_t i = 0; i < texto.size(); ++i) {
        char c = texto[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
            r += ' ';
        } else {
            r += c;
        }
    }
    return r;
}

bool contiene(const std::string& texto, const char* parte) { return texto.find(parte) != std::string::npos; }

}  // namespace

void escribirLinea(const std::string& ruta, const std::string& linea) {
    // Probe first, then create or append: the file may be read by another
    // program between two lines.
    std::FILE* sonda = std::fopen(ruta.c_str(), "rb");
    bool existe = sonda != nullptr;
    if (sonda) std::fclose(sonda);
    std::FILE* f = std::fopen(ruta.c_str(), existe ? "ab" : "wb");
    if (!f) throw std::runtime_error("No se pudo escribir el archivo " + ruta);
    std::string completa = linea + "\r\n";
    bool ok = std::fwrite(completa.data(), 1, completa.size(), f) == completa.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) throw std::runtime_error("No se pudo escribir el archivo " + ruta);
}

void archivo_auditoria(const std::string& directorio, const std::string& idEvento, const std::string& tipoEvento,
                       const std::string& documento) {
    escribirLinea(rutaEnDirectorio(directorio, kArchivoEnvio),
                  fechaYHora(",") + "," + idEvento + "," + tipoEvento + "," + documento);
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

std::string registrarFalloConexion(const std::string& directorio, const std::string& nombreBase,
                                   const std::string& mensajeCliente, std::string* falloEscritura) {
    std::string texto = "No se pudo conectar con el servidor " + nombreBase;
    if (!mensajeCliente.empty()) texto += ": " + motivoConexion(mensajeCliente);
    // One reading of the clock: the log line and the label tell the same moment.
    const Momento cuando = ahora();
    try {
        escribirLinea(rutaEnDirectorio(directorio, kArchivoErrorEnvio), fechaYHora(",", cuando) + "," + texto);
    } catch (const std::runtime_error& e) {
        if (!falloEscritura) throw;
        *falloEscritura = e.what();
    }
    return etiquetaUltimoError(cuando, mensajeLegible(texto));
}

std::string etiquetaUltimoError(const std::string& texto) { return etiquetaUltimoError(ahora(), texto); }

std::string registrarError(const std::string& directorio, const std::string& usuario, const std::string& original) {
    const std::string mensaje = mensajeLegible(original);
    const Momento cuando = ahora();
    escribirLinea(rutaEnDirectorio(directorio, kArchivoErrores),
                  fechaYHora(",", cuando) + "," + usuario + "," + enUnaLinea(mensaje));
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

}  // namespace engine
