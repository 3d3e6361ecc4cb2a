// Entry point of every test binary: one application object for the whole run, then GoogleTest.
#include <gtest/gtest.h>

#ifdef TIVRA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Secrets stay in the test's own folders, never in the desktop keyring of whoever runs the tests; a
    // test of the keyring path chooses it itself.
    if (qEnvironmentVariableIsEmpty("TIVRA_SECRET_BACKEND")) {
        qputenv("TIVRA_SECRET_BACKEND", "file");
    }
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
