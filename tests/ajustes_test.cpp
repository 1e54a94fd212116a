// Settings of the agent: database names, the registry stand-in, the
// CONFIGURACION values, the company change, the logs and the message the
// operator sees for an error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "apoyo/replicacion_prueba.h"
#include "db/errores.h"
#include "engine/ajustes.h"
#include "engine/bitacora.h"
#include "engine/formato.h"
#include "engine/registro.h"
#include "engine/sesion.h"

namespace {

// The general and company names join the server text with forward slashes. In the nombreBasePar
// table, a Windows drive path, with or without a host prefix, gets backslashes, and a path
// starting with '/' gets slashes. An empty server gives a backslash-led relative name.
TEST(NombresDeBases, ComoLosArmaElAgente) {
    EXPECT_EQ(engine::nombreBaseGeneral("srv:C:\\ERP"), "srv:C:\\ERP/datos/general.fdb");
    EXPECT_EQ(engine::nombreBaseCompania("srv:C:\\ERP", "002"), "srv:C:\\ERP/datos/002/valdrex.fdb");
    const std::pair<const char*, const char*> pares[] = {
        {"srv2:D:\\ERP", "srv2:D:\\ERP\\datos\\003\\valdrex.fdb"},
        {"D:\\ERP", "D:\\ERP\\datos\\003\\valdrex.fdb"},
        {"srv2:/var/lib/erp", "srv2:/var/lib/erp/datos/003/valdrex.fdb"},
        {"/var/lib/erp", "/var/lib/erp/datos/003/valdrex.fdb"},
        {"", "\\datos\\003\\valdrex.fdb"},
    };
    // Streaming servidor into the expectation names the failing row; EXPECT_EQ compares the
    // std::string result with the const char* by content.
    for (auto [servidor, esperado] : pares) EXPECT_EQ(engine::nombreBasePar(servidor, "003"), esperado) << servidor;
}

// Keeps every text passed to avisar, so a test can count the warnings and read them.
struct Avisos : engine::Notificador {
    std::vector<std::string> recibidos;
    void avisar(const std::string& m) override { recibidos.push_back(m); }
};

// Points diraplicacion at an ini file whose sections are named like registry keys. The cases show
// that the 2017 key wins over the 2016 key even when it is listed second, that CRLF endings and
// spaces around '=' are accepted, and that section names match regardless of case. A 2017 key
// without Directorio gives an empty directory and no warning; only a missing key or a missing file
// raises the single warning.
TEST(Registro, DirectorioDeLaClave2017ODe2016) {
    pruebas::CarpetaTemporal t;
    const std::string ini = t.ruta() + "/registro.ini";
    setenv("REPLICADOR_REGISTRO", ini.c_str(), 1);
    struct Caso {
        const char* nombre;
        const char* contenido;  // nullptr: no file
        const char* directorio;
        bool aviso;
    };
    const Caso casos[] = {
        {"las dos claves", "[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2016]\nDirectorio=/viejo\n"
                           "[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017]\r\nDirectorio = /srv/replicador\r\n",
         "/srv/replicador", false},
        {"solo 2016", "[HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2016]\nDirectorio=/viejo\n", "/viejo", false},
        {"clave sin valor", "[hkey_local_machine\\software\\tkm\\valdrexerp2017]\nOtro=1\n", "", false},
        {"ninguna clave", "[Otra]\nDirectorio=/x\n", "", true},
        {"sin archivo", nullptr, "", true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Deleting first makes each case start without a file; for the nullptr case it stays
        // absent, and a failed remove of a missing file is ignored.
        std::remove(ini.c_str());
        // The temporary stream is flushed and closed at the end of this statement, before
        // diraplicacion reads the file.
        if (c.contenido) std::ofstream(ini) << c.contenido;
        Avisos avisos;
        EXPECT_EQ(engine::diraplicacion(&avisos), c.directorio);
        EXPECT_EQ(avisos.recibidos.size(), c.aviso ? 1u : 0u);
        if (c.aviso) {
            // Whatever the file held, the one warning always names the 2017 key and its Directorio
            // value.
            EXPECT_EQ(avisos.recibidos[0],
                      "No se encontró la Clave HKEY_LOCAL_MACHINE\\Software\\TKM\\ValdrexERP2017\\Directorio");
        }
    }
    unsetenv("REPLICADOR_REGISTRO");
}

// The error text picks the message. A login failure maps to a fixed sentence, an I/O error on open
// or a bare I/O error for a file yields the quoted path, and a network failure yields the quoted
// host. An I/O error on any other operation, such as lock, and any other text get the generic
// prefix with the whole original text.
TEST(MensajeParaUsuario, SegunElTextoDelError) {
    const std::pair<const char*, const char*> casos[] = {
        {"Your user name and password are not defined. Ask your database administrator to set up a Firebird login.",
         "El nombre de Usuario o la clave son incorrectas."},
        {"I/O error during \"open\" operation for file \"/srv/datos/009/valdrex.fdb\"\n-Error while trying to open file",
         "No se encontró el archivo o la ruta /srv/datos/009/valdrex.fdb"},
        {"I/O error for file \"C:\\ERP\\datos\\general.fdb\"", "No se encontró el archivo o la ruta C:\\ERP\\datos\\general.fdb"},
        {"Unable to complete network request to host \"srv9\".\n-Failed to establish a connection.",
         "No se encontró el equipo servidor con nombre srv9"},
        {"I/O error during \"lock\" operation for file \"/x.fdb\"",
         "Se presento el siguiente error: I/O error during \"lock\" operation for file \"/x.fdb\""},
        {"violation of FOREIGN KEY", "Se presento el siguiente error: violation of FOREIGN KEY"},
        // A database exception's text in Windows-1252 reads right.
        {"exception 3\n-L\xEDnea sin cantidad", "Se presento el siguiente error: exception 3\n-L\xC3\xADnea sin cantidad"},
    };
    for (auto [error, mostrado] : casos) EXPECT_EQ(engine::mensajeParaUsuario(error), mostrado) << error;
}

TEST(Bitacora, LineasConCrLfYUnaAperturaPorLinea) {
    pruebas::CarpetaTemporal t;
    engine::archivo_auditoria(t.ruta(), "7", "11", "FV000123");
    engine::registrarError(t.ruta(), "", "primera\n-segunda\r\n-tercera");
    const std::string fallo = engine::registrarFalloConexion(t.ruta(), "srv9:/datos/002/valdrex.fdb");
    auto leer = [&](const char* n) {
        std::ifstream in(t.ruta() + "/" + n, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    engine::Momento m = engine::ahora();
    const std::string fecha = engine::fechaCorta(m.fecha);
    std::string envio = leer("ENVIO.TXT");
    // rfind with position 0 only checks the start, so this is a starts-with test on the date.
    EXPECT_EQ(envio.rfind(fecha + ",", 0), 0u);
    // The last 16 characters are exactly the three fields plus CRLF, so the time field between the
    // date and them is not pinned down.
    EXPECT_EQ(envio.substr(envio.size() - 16), ",7,11,FV000123\r\n");
    std::string errores = leer("ERRORES.TXT");
    // find(",,") lands on the empty user field; the three lines of the message are joined with
    // single spaces whether the break was LF or CRLF.
    EXPECT_EQ(errores.substr(errores.find(",,")), ",,primera -segunda -tercera\r\n") << "usuario vacío antes del ingreso";
    EXPECT_EQ(fallo.rfind("Ult. error:" + fecha + ":", 0), 0u);
    EXPECT_EQ(fallo.substr(fallo.find(" No se")), " No se pudo conectar con el servidor srv9:/datos/002/valdrex.fdb");
    engine::archivo_auditoria(t.ruta(), "8", "12", "SA1");
    envio = leer("ENVIO.TXT");
    // Two calls give two LF bytes, so each call appends one line to the existing file.
    EXPECT_EQ(std::count(envio.begin(), envio.end(), '\n'), 2) << "se agrega, no se reescribe";
    // A directory that does not exist makes the call throw instead of creating the path.
    EXPECT_THROW(engine::archivo_auditoria(t.ruta() + "/no/existe", "1", "1", ""), std::runtime_error);
}

// Reads the whole file in binary mode so CR bytes survive; a file that cannot be opened yields an
// empty string.
std::string contenido(const std::string& ruta) {
    std::ifstream in(ruta, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Bitacora, UnCampoNoAbreOtraLineaNiLlevaSecuenciasDeTerminal) {
    // Queue texts and a peer's name are anybody's: a line end in one must not
    // forge a second line, nor an escape sequence reach whoever reads the file.
    pruebas::CarpetaTemporal t;
    // In an audit field, CR, LF, ESC and DEL become uppercase \xNN escapes, while the lone high
    // byte passes through unchanged.
    engine::archivo_auditoria(t.ruta(), "1", "11", "FV\r\n1/1/26,0:00:00,1,11,FAKE\x1b[2J\x7f" "a\xF1o");
    engine::registrarFalloConexion(t.ruta(), "srv\n1/1/26,0:00:00,No se pudo conectar con el servidor x");
    // In the error text the LF before -segunda turns into a space, as any line break does, while
    // ESC and BEL are escaped; the CR in the user is escaped.
    engine::registrarError(t.ruta(), "ANA\r", "primera\n-segunda \x1b]0;t\x07");
    const std::pair<const char*, const char*> casos[] = {
        {"ENVIO.TXT", ",1,11,FV\\x0D\\x0A1/1/26,0:00:00,1,11,FAKE\\x1B[2J\\x7F" "a\xF1o\r\n"},
        {"errorenvio.txt", ",No se pudo conectar con el servidor srv\\x0A1/1/26,0:00:00,No se pudo conectar con el servidor x\r\n"},
        {"ERRORES.TXT", ",ANA\\x0D,primera -segunda \\x1B]0;t\\x07\r\n"},
    };
    for (auto [archivo, fin] : casos) {
        SCOPED_TRACE(archivo);
        const std::string texto = contenido(t.ruta() + "/" + archivo);
        // One LF and one CR per file means the only line break left is the CRLF that ends the
        // line.
        EXPECT_EQ(std::count(texto.begin(), texto.end(), '\n'), 1) << texto;
        EXPECT_EQ(std::count(texto.begin(), texto.end(), '\r'), 1) << texto;
        // Stops the case before substr could throw on a file shorter than the expected ending.
        ASSERT_GE(texto.size(), std::string(fin).size());
        EXPECT_EQ(texto.substr(texto.size() - std::string(fin).size()), fin);
    }
    // What the command line prints: the same, and the C1 controls of UTF-8.
    EXPECT_EQ(engine::paraTerminal("FV\r\n\x1b[2J\xC2\x9B" "2J a\xC3\xB1o"), "FV\\x0D\\x0A\\x1B[2J\\u009B2J a\xC3\xB1o");
}

TEST(Bitacora, NuncaSeAbrePorUnEnlaceNiFueraDelDirectorio) {
    // A log directory that somebody else can write: a link there named like
    // a log must not make the agent write (or create) another file.
    pruebas::CarpetaTemporal t;
    const std::string dir = t.ruta() + "/bitacoras", ajeno = t.ruta() + "/ajeno.txt";
    std::filesystem::create_directories(dir);
    std::ofstream(ajeno) << "intacto";
    std::filesystem::create_symlink(ajeno, dir + "/ENVIO.TXT");
    std::filesystem::create_symlink(t.ruta() + "/creado-por-el-agente.txt", dir + "/errorenvio.txt");
    // A hard link is a regular file with a second name, so checking only for symbolic links would
    // not refuse it.
    ASSERT_EQ(link(ajeno.c_str(), (dir + "/ERRORES.TXT").c_str()), 0);
    EXPECT_THROW(engine::archivo_auditoria(dir, "1", "11", "FV1"), std::runtime_error);
    std::string fallo;
    // Unlike the other two calls, this one is expected not to throw; its failure text, which must
    // name the file, comes back through the pointer argument.
    engine::registrarFalloConexion(dir, "srv:/x", "", &fallo);
    EXPECT_NE(fallo.find("errorenvio.txt"), std::string::npos) << fallo;
    EXPECT_THROW(engine::registrarError(dir, "ANA", "m"), std::runtime_error) << "un enlace duro tampoco";
    EXPECT_EQ(contenido(ajeno), "intacto");
    EXPECT_FALSE(std::filesystem::exists(t.ruta() + "/creado-por-el-agente.txt"));

    // A pipe named like a log: refused at once, the run is not held up.
    std::filesystem::remove(dir + "/ENVIO.TXT");
    // Opening a FIFO for writing blocks until a reader appears, so the call runs in its own thread
    // with a 10-second deadline.
    ASSERT_EQ(mkfifo((dir + "/ENVIO.TXT").c_str(), 0600), 0);
    // The lambda turns both outcomes into a string, so get() never rethrows; launch::async forces
    // a separate thread.
    auto escritura = std::async(std::launch::async, [&] {
        try {
            engine::archivo_auditoria(dir, "1", "11", "FV1");
            return std::string("escribió");
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
    });
    if (escritura.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "quedó esperando en la tubería";
        // Opening the FIFO read-write without blocking supplies a reader, so a writer stuck in
        // open can finish and the future can be joined.
        int otroExtremo = open((dir + "/ENVIO.TXT").c_str(), O_RDWR | O_NONBLOCK);  // lets it go
        escritura.wait();
        close(otroExtremo);
    }
    EXPECT_NE(escritura.get().find("ENVIO.TXT"), std::string::npos);
}

// habia records whether /ENVIO.TXT already existed, so the test only reports and removes a file
// that appeared during the call.
TEST(Bitacora, SinDirectorioDelAgenteNoSeEscribeNadaEnLaRaiz) {
    const bool habia = std::filesystem::exists("/ENVIO.TXT");
    try {
        engine::archivo_auditoria("", "1", "11", "FV1");
        ADD_FAILURE() << "escribió sin directorio";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("No hay directorio del agente"), std::string::npos) << e.what();
    }
    if (!habia && std::filesystem::exists("/ENVIO.TXT")) {
        ADD_FAILURE() << "escribió /ENVIO.TXT";
        std::filesystem::remove("/ENVIO.TXT");
    }
}

// The message mixes a valid UTF-8 sequence with lone single-byte characters; only the lone bytes
// are converted, and the returned label carries the same converted text.
TEST(Bitacora, ErroresEnUnaSolaCodificacion) {
    // The database's part of a message in Windows-1252, the agent's own in
    // UTF-8: the log has them both in UTF-8.
    pruebas::CarpetaTemporal t;
    const std::string etiqueta =
        engine::registrarError(t.ruta(), "SYSDBA", "Conversi\xC3\xB3n de 'compa\xF1\xED" "a' fallida");
    std::ifstream in(t.ruta() + "/ERRORES.TXT", std::ios::binary);
    std::string linea;
    // getline stops at LF, so the line keeps the trailing CR of the CRLF ending, hence the \r in
    // the expected text.
    std::getline(in, linea);
    EXPECT_EQ(linea.substr(linea.find(",SYSDBA,")), ",SYSDBA,Conversi\xC3\xB3n de 'compa\xC3\xB1\xC3\xAD" "a' fallida\r");
    EXPECT_NE(etiqueta.find("compa\xC3\xB1\xC3\xAD" "a"), std::string::npos) << etiqueta;
}

TEST(Bitacora, FalloDeConexionConUnaSolaLecturaDelReloj) {
    // A clock that moves one second at every reading: two readings would
    // show two moments.
    int lecturas = 0;
    // The first reading gives 59 seconds. The second wraps to 0 seconds and sets minute 1, that is
    // one second later, and so on. Both the file line and the label must show the first reading,
    // so one reading has to serve both.
    engine::fijarReloj([&] {
        engine::Momento m{{2026, 3, 1}, {8, 0, 59, 0}};
        m.hora.segundo = (59 + lecturas++) % 60;
        if (m.hora.segundo < 59) m.hora.minuto = 1;
        return m;
    });
    pruebas::CarpetaTemporal t;
    const std::string etiqueta = engine::registrarFalloConexion(t.ruta(), "srv9:/datos/002/valdrex.fdb");
    engine::fijarReloj(nullptr);
    std::ifstream in(t.ruta() + "/errorenvio.txt", std::ios::binary);
    std::string linea;
    std::getline(in, linea);
    const std::string texto = " No se pudo conectar con el servidor srv9:/datos/002/valdrex.fdb";
    const engine::Momento m{{2026, 3, 1}, {8, 0, 59, 0}};
    const std::string cuando = engine::fechaCorta(m.fecha) + "," + engine::horaLarga(m.hora);
    // The file line is date,time,message without the leading space, while the label joins date and
    // time with ':' and keeps the space.
    EXPECT_EQ(linea, cuando + "," + texto.substr(1) + "\r");
    EXPECT_EQ(etiqueta, "Ult. error:" + engine::fechaCorta(m.fecha) + ":" + engine::horaLarga(m.hora) + texto);
}

class Configuracion : public pruebas::Replicacion {};

TEST_F(Configuracion, LecturasDeConfiguracionYCambioDeCompania) {
    db::Conexion par;
    // The peer's name follows nombreBasePar for the given server and company, and the peer ends up
    // with the test user and password.
    engine::configurarPar(par, cia("001"), "srv2:D:\\ERP", "002");
    EXPECT_EQ(par.base(), "srv2:D:\\ERP\\datos\\002\\valdrex.fdb");
    EXPECT_EQ(par.usuario(), pruebas::usuarioPruebas());
    EXPECT_EQ(par.clave(), pruebas::clavePruebas());
    // With no row for the lock date, the read returns an empty string rather than failing; after
    // the insert in 002 it returns the stored value.
    EXPECT_EQ(engine::leerConfiguracion(cia("001"), engine::kSentenciaFechaBloqueo), "");
    cia("002").ejecutar(
        "INSERT INTO CONFIGURACION VALUES ('CONTABILIDAD', 'GENERAL', 'FECHA DE BLOQUEO', '2026-01-31')");
    EXPECT_EQ(engine::leerConfiguracion(cia("002"), engine::kSentenciaFechaBloqueo), "2026-01-31");

    engine::Sesion sesion;
    // The user is stored upper-cased, and the password is not kept as the plain text given.
    sesion.fijarIngreso(ubicacion(), "sysdba", pruebas::clavePruebas());
    EXPECT_EQ(sesion.ingreso().usuario, "SYSDBA");
    EXPECT_NE(sesion.ingreso().claveCifrada, pruebas::clavePruebas());
    cia("003").ejecutar("DELETE FROM SUCURSALES");
    // Company 001 lists "Todas" first and then its branches; after SUCURSALES is emptied, 003
    // lists only "Todas".
    EXPECT_EQ(sesion.elegirCompania("001"), (std::vector<std::string>{"Todas", "Principal", "Sucursal Norte"}));
    EXPECT_EQ(sesion.DbCia.base(), engine::nombreBaseCompania(ubicacion(), "001"));
    EXPECT_EQ(sesion.elegirCompania("003"), (std::vector<std::string>{"Todas"}));
    // An unknown company throws, and the current company stays at the last successful choice, 003.
    EXPECT_THROW(sesion.elegirCompania("404"), db::ErrorBaseDatos);
    EXPECT_EQ(sesion.companiaActual(), "003");
}

}  // namespace
