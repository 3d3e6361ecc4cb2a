// Entry point of every test binary: one application object for the whole run, then GoogleTest.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef TIVRA_TEST_GUI
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

namespace {

// Removes `home` once this process and every process forked from it without a new program have ended,
// however they end: a static's destructor or a background thread may still save into the home after
// main's end handlers ran, and a crash or a kill runs none. The remover is a process of its own,
// detached from this one (a test that waits for its own children never meets it), that waits for the
// end of a pipe whose writing end only this process holds (closed on exec, so the programs a test starts
// do not keep it open). False when it could not be started.
bool removeWhenProcessEnds(const std::string& home) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return false;
    }
    if (middle == 0) {
        // Its own session, so that a kill of the test's process group leaves the remover to do its work.
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        ::close(ends[1]);
        // Nothing of the test's output stays open here: ctest reads it until every holder has closed it.
        if (const int null = ::open("/dev/null", O_RDWR); null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (null > 2)
                ::close(null);
        }
        if (::chdir("/") != 0) {
            // The folder it started in does not matter to the removal.
        }
        // Nothing is ever written: the read ends when the last writer has gone (or on an error).
        char byte;
        for (;;) {
            const ssize_t got = ::read(ends[0], &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR))
                break;
        }
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
        ::_exit(0);
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // ends[1] stays open for as long as this process lives.
    return true;
}

} // namespace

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
    // It goes once the process has ended, after whatever its statics and threads still save as it ends.
    // This runs before anything starts a thread: the remover is forked from here.
    if (qEnvironmentVariableIsEmpty("TIVRA_TEST_HOME")) {
        QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tivra-test-home-XXXXXX"));
        if (made.isValid()) {
            made.setAutoRemove(false);
            qputenv("TIVRA_TEST_HOME", QFile::encodeName(made.path()));
            if (!removeWhenProcessEnds(QFile::encodeName(made.path()).toStdString()))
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
