// GoogleTest under a QApplication on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // Run by hand, as CTest runs it: offscreen, with a screen of an office's size.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", REPLICADOR_PLATAFORMA_PRUEBAS);
    QApplication aplicacion(argc, argv);
    // Tests close windows on purpose; that must not end anything.
    QApplication::setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
