// crear-bases as an administrator runs it, twice on the same folder among
// files of others: what it replaces, which modes it sets, and what the demo
// keeps in its databases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "apoyo/bases_prueba.h"
#include "db/conjunto_filas.h"
#include "engine/ajustes.h"

namespace {

namespace fs = std::filesystem;

class CrearBases : public ::testing::Test {
protected:
    void SetUp() override {
        pruebas::exigirServidorSiHaceFalta();
        if (IsSkipped()) return;
        ubicacion = pruebas::prefijoServidor() + raiz();
    }

    std::string raiz() const { return carpeta.ruta() + "/erp"; }

    // Runs crear-bases with the test credentials in the environment; answers
    // its exit code and leaves what it printed in `salida`.
    int crear(const std::string& argumentos) {
        const std::string archivo = carpeta.ruta() + "/salida.txt";
        const std::string orden = "ISC_USER='" + pruebas::usuarioPruebas() + "' ISC_PASSWORD='" +
                                  pruebas::clavePruebas() + "' '" + REPLICADOR_CREAR_BASES + "' " + argumentos +
                                  " >'" + archivo + "' 2>&1 </dev/null";
        const int estado = std::system(orden.c_str());
        std::ifstream in(archivo);
        salida.assign(std::istreambuf_iterator<char>(in), {});
        return WIFEXITED(estado) ? WEXITSTATUS(estado) : -1;
    }

    std::unique_ptr<db::Conexion> compania(const std::string& codigo) {
        return pruebas::conectar(engine::nombreBaseCompania(ubicacion, codigo));
    }

    static mode_t modo(const std::string& ruta) {
        struct stat st {};
        stat(ruta.c_str(), &st);
        return st.st_mode & 07777;
    }

    pruebas::CarpetaTemporal carpeta;
    std::string ubicacion, salida;
};

TEST_F(CrearBases, NoReemplazaUnaBaseSinQueSeLoDigan) {
    ASSERT_EQ(crear("'" + ubicacion + "' 1"), 0) << salida;
    compania("001")->ejecutar("INSERT INTO SUCURSALES (SUCU_ID, SUCU_NOMBRE) VALUES (77, 'Agregada')");

    EXPECT_NE(crear("'" + ubicacion + "' 1"), 0) << salida;
    EXPECT_NE(salida.find("--reemplazar"), std::string::npos) << salida;
    EXPECT_EQ(compania("001")->consultar("select * from SUCURSALES where SUCU_ID = 77").numFilas(), 1u)
        << "la base de la compañía sigue con su fila";

    ASSERT_EQ(crear("--reemplazar '" + ubicacion + "' 1"), 0) << salida;
    EXPECT_TRUE(compania("001")->consultar("select * from SUCURSALES where SUCU_ID = 77").vacio());
}

TEST_F(CrearBases, SoloTocaLosModosDeLoQueCreaYNoAbreNadaAOtros) {
    // A folder datos/ of the administrator's, with a private file in it.
    fs::create_directories(raiz() + "/datos");
    chmod(raiz().c_str(), 0755);
    chmod((raiz() + "/datos").c_str(), 0777);  // a server may create there
    const std::string privado = raiz() + "/datos/privado.txt";
    std::ofstream(privado) << "secreto";
    chmod(privado.c_str(), 0600);

    ASSERT_EQ(crear("'" + ubicacion + "' 1"), 0) << salida;
    EXPECT_EQ(modo(privado), 0600u);
    EXPECT_EQ(modo(raiz()), 0755u);
    EXPECT_EQ(modo(raiz() + "/datos"), 0777u);
    EXPECT_EQ(modo(raiz() + "/datos/001") & 0007, 0u) << "nada para los demás";
    // Through a server its user (in its group) creates the files.
    if (pruebas::modoServidor()) {
        EXPECT_EQ(modo(raiz() + "/datos/001") & 0070, 0070u);
    }
    for (const char* base : {"/datos/general.fdb", "/datos/001/valdrex.fdb"})
        EXPECT_EQ(modo(raiz() + base) & 0007, 0u) << base;
}

TEST_F(CrearBases, LaDemostracionNoGuardaLaClaveDelAdministrador) {
    const std::string consulta = engine::kSentenciaClaveReplicacion;
    if (pruebas::modoServidor()) {
        // Through a server the demo needs a password to replicate, and it is
        // never the one the databases were created with.
        EXPECT_EQ(crear("--demo '" + ubicacion + "' 2"), 2) << salida;
        EXPECT_NE(salida.find("--clave-replicacion"), std::string::npos) << salida;
        ASSERT_EQ(crear("--demo --clave-replicacion solo-demo '" + ubicacion + "' 2"), 0) << salida;
        EXPECT_EQ(engine::leerConfiguracion(*compania("001"), consulta), "solo-demo");
    } else {
        ASSERT_EQ(crear("--demo '" + ubicacion + "' 2"), 0) << salida;
        EXPECT_EQ(engine::leerConfiguracion(*compania("001"), consulta), "") << "sin servidor no hace falta";
    }
    EXPECT_NE(engine::leerConfiguracion(*compania("002"), consulta), pruebas::clavePruebas());
    EXPECT_NE(salida.find("solo para la demostración"), std::string::npos) << salida;
}

}  // namespace
