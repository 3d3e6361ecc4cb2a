// The home that every test process gets (test_main.cpp): run by testhome_check.sh, not by ctest itself.
// It writes into its home the way the app's own saves do when a process ends late: from a static's
// destructor after main's end handlers, and from a process that dies of a signal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace {

// Writes a file into the data folder of the home, then names the home in the file the script reads.
void saveIntoHome(const char* name) {
    const QString data = QFile::decodeName(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/tivra");
    QDir().mkpath(data);
    QFile file(data + QLatin1Char('/') + QLatin1String(name));
    if (!file.open(QIODevice::WriteOnly) || file.write("saved") != 5)
        return;
    file.close();
    QFile witness(QFile::decodeName(qgetenv("TIVRA_TEST_HOME_WITNESS")));
    if (witness.open(QIODevice::WriteOnly | QIODevice::Append))
        witness.write(qgetenv("HOME") + '\n');
}

// Constructed before main, so it is destroyed after main's end handlers have run.
struct SavesAsTheProcessEnds {
    ~SavesAsTheProcessEnds() {
        if (qEnvironmentVariableIsSet("TIVRA_TEST_HOME_WITNESS") &&
            !qEnvironmentVariableIsSet("TIVRA_TEST_HOME_DIE"))
            saveIntoHome("preferences.dat");
    }
} savesAsTheProcessEnds;

TEST(TestHome, IsATemporaryFolderOfTheProcessAndTheAppsFoldersAreInIt) {
    const QString home = QFile::decodeName(qgetenv("HOME"));
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    EXPECT_NE(QDir(home).canonicalPath(), QDir(QFile::decodeName(user->pw_dir)).canonicalPath());
    EXPECT_TRUE(home.startsWith(QDir::tempPath() + QStringLiteral("/tivra-test-home-")))
        << home.toStdString();
    EXPECT_EQ(QFile::decodeName(qgetenv("TIVRA_TEST_HOME")), home);
    for (const auto location : {QStandardPaths::AppDataLocation, QStandardPaths::ConfigLocation,
                                QStandardPaths::CacheLocation, QStandardPaths::PicturesLocation})
        EXPECT_TRUE(QStandardPaths::writableLocation(location).startsWith(home + QLatin1Char('/')))
            << QStandardPaths::writableLocation(location).toStdString();
}

TEST(TestHome, DiesOfASignalAfterSaving) {
    if (!qEnvironmentVariableIsSet("TIVRA_TEST_HOME_DIE"))
        GTEST_SKIP() << "only when testhome_check.sh asks for it";
    saveIntoHome("secrets.dat");
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

} // namespace
