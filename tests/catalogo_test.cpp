// The catalogue of event types: every type the queue may carry for a copy
// has its handler, and no other type has one (those are stamped untouched).
#include <gtest/gtest.h>

#include <set>

#include "handlers/catalogo.h"

namespace {

TEST(Catalogo, CadaTipoListadoTieneSuManejadorYNingunOtro) {
    std::set<int> listados = {1, 21, 22, 24, 41, 42, 43, 45, 51, 52, 53, 55, 61, 62, 81, 100, 142, 235};
    const std::pair<int, int> rangos[] = {{11, 18}, {31, 35}, {63, 66}, {71, 77},
                                          {101, 106}, {111, 117}, {124, 128}, {201, 205}};
    for (const auto& [desde, hasta] : rangos)
        for (int t = desde; t <= hasta; ++t) listados.insert(t);
    ASSERT_EQ(listados.size(), 65u);

    const engine::Catalogo& catalogo = handlers::catalogoCompleto();
    EXPECT_EQ(catalogo.registrados(), listados.size());
    for (int tipo = -1; tipo <= engine::Catalogo::kTamanio; ++tipo) {
        SCOPED_TRACE("tipo " + std::to_string(tipo));
        EXPECT_EQ(catalogo.buscar(tipo) != nullptr, listados.count(tipo) == 1);
    }
    EXPECT_EQ(catalogo.buscar(236), nullptr) << "excluido de la cola local, sin manejador";
}

}  // namespace
