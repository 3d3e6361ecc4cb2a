// Entry point of every test binary: one application object for the whole run, then GoogleTest.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>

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
    // A home of the run's own: whatever a test writes to the user's folders (the data folder, Pictures,
    // the settings) stays out of the real ones. A child process that a test starts shares its parent's.
    // It goes at the very end, after what the process's statics save as they go.
    if (qEnvironmentVariableIsEmpty("TIVRA_TEST_HOME")) {
        QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tivra-test-home-XXXXXX"));
        if (made.isValid()) {
            made.setAutoRemove(false);
            qputenv("TIVRA_TEST_HOME", QFile::encodeName(made.path()));
            std::atexit([] { QDir(QFile::decodeName(qgetenv("TIVRA_TEST_HOME"))).removeRecursively(); });
        }
    }
    if (const QByteArray dir = qgetenv("TIVRA_TEST_HOME"); !dir.isEmpty()) {
        qputenv("HOME", dir);
        qputenv("XDG_DATA_HOME", dir + "/.local/share");
        qputenv("XDG_CONFIG_HOME", dir + "/.config");
        qputenv("XDG_CACHE_HOME", dir + "/.cache");
    }
    ::testing::InitGoogleTest(&argc, argv);
    TestApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
