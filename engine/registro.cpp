#include "engine/registro.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "db/sql.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace engine {

const char* const kMensajeSinClave = "No se encontró la Clave HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017\\Directorio";

namespace {

#ifdef _WIN32
// A string value (REG_SZ, or REG_EXPAND_SZ with its variables expanded) of
// any length; "" when the value is missing or of another type.
std::string valorDeTexto(HKEY h, const std::string& valor) {
    DWORD tipo = 0, tam = 0;
    std::string datos;
    LONG r = RegQueryValueExA(h, valor.c_str(), nullptr, &tipo, nullptr, &tam);
    // The value may grow between the two calls: ask again with its new size.
    while (r == ERROR_SUCCESS || r == ERROR_MORE_DATA) {
        if (tipo != REG_SZ && tipo != REG_EXPAND_SZ) return {};
        datos.assign(tam + 1, '\0');
        DWORD leidos = tam;
        r = RegQueryValueExA(h, valor.c_str(), nullptr, &tipo, reinterpret_cast<BYTE*>(datos.data()), &leidos);
        if (r == ERROR_SUCCESS) {
            datos.resize(leidos);
            break;
        }
        tam = leidos;
    }
    if (r != ERROR_SUCCESS) return {};
    // Stored with or without its terminating null (or with several).
    datos.resize(std::strlen(datos.c_str()));
    if (tipo == REG_SZ) return datos;
    DWORD n = ExpandEnvironmentStringsA(datos.c_str(), nullptr, 0);
    if (n == 0) return datos;
    std::string expandido(n, '\0');
    n = ExpandEnvironmentStringsA(datos.c_str(), expandido.data(), n);
    if (n == 0 || n > expandido.size()) return datos;
    expandido.resize(std::strlen(expandido.c_str()));
    return expandido;
}
#else
using db::recortar;

bool igualSinMayusculas(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
#endif

}  // namespace

bool leerRegistro(const std::string& clave, const std::string& valor, std::string& resultado) {
    resultado.clear();
#ifdef _WIN32
    const std::string subclave = clave.size() && clave[0] == '\\' ? clave.substr(1) : clave;
    // 32-bit programs keep this key: on 64-bit Windows it lives in the
    // 32-bit view. The first view where the key opens answers.
    for (REGSAM vista : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
        HKEY h;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subclave.c_str(), 0, KEY_READ | vista, &h) != ERROR_SUCCESS) continue;
        resultado = valorDeTexto(h, valor);
        RegCloseKey(h);
        return true;
    }
    return false;
#else
    const char* archivo = std::getenv("REPLICADOR_REGISTRO");
    std::ifstream in(archivo && *archivo ? archivo : "/etc/replicador/registro.ini");
    if (!in) return false;
    // Registry paths are case-insensitive; so are the section names here.
    const std::string buscada = "HKEY_LOCAL_MACHINE" + clave;
    bool enSeccion = false, encontrada = false;
    std::string linea;
    while (std::getline(in, linea)) {
        linea = recortar(linea);
        if (linea.empty() || linea[0] == ';' || linea[0] == '#') continue;
        if (linea.front() == '[' && linea.back() == ']') {
            enSeccion = igualSinMayusculas(recortar(linea.substr(1, linea.size() - 2)), buscada);
            encontrada = encontrada || enSeccion;
            continue;
        }
        size_t igual = linea.find('=');
        if (enSeccion && igual != std::string::npos && igualSinMayusculas(recortar(linea.substr(0, igual)), valor))
            resultado = recortar(linea.substr(igual + 1));
    }
    return encontrada;
#endif
}

namespace {

const char* const kClaves[] = {"\\Software\\TKM\\ValdrexERP2017", "\\Software\\TKM\\ValdrexERP2016"};

}  // namespace

std::string diraplicacion(Notificador* notificador) {
    std::string directorio;
    for (const char* clave : kClaves)
        if (leerRegistro(clave, "Directorio", directorio)) return directorio;
    if (notificador) notificador->avisar(kMensajeSinClave);
    return {};
}

bool paresEmbebidosPermitidos() {
    std::string valor;
    for (const char* clave : kClaves)
        if (leerRegistro(clave, "ParesEmbebidos", valor)) return valor == "S" || valor == "s";
    return false;
}

std::string rutaEnDirectorio(const std::string& directorio, const std::string& archivo) {
#ifdef _WIN32
    return directorio + "\\" + archivo;
#else
    return directorio + "/" + archivo;
#endif
}

}  // namespace engine
