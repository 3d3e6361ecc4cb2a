/*
 * Tests QMPreferences, a store of named byte values kept in a file in the documents folder. set()
 * encodes typed values to bytes and get() decodes them; save() writes the whole hash at once,
 * while sync() leaves the save to the serializer thread. Writes go through AtomicFile, whose fault
 * hook lets a test break one midway and check that the earlier file survives. Values of a group
 * declared secret are kept in SecretStore instead of the file.
 */
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/secretstore.h"
#include "qmlib/combaselib/files/qmpreferences.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using tivra::test::waitUntil;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The path is process-wide, so stores created in a test resolve their file names against
        // this folder.
        QMPlatform::setDocumentsPath(dir.path());
    }
    void TearDown() override {
        // Saves still queued on the serializer belong to this test's folder, which goes next.
        QMThreadsPool::instance()->serializerThread()->flush();
        // Cleared here too, because a failed ASSERT leaves a test early and its hook would break
        // saves in later tests.
        platform::AtomicFile::setFaultHookForTesting(nullptr);
        QMPlatform::setDocumentsPath(QString());
    }
    // A missing file and an empty one both give empty bytes.
    QByteArray fileBytes(const QString& name) const {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QString& name, const QByteArray& bytes) const {
        QFile f(dir.filePath(name));
        // A failed ASSERT leaves just this helper; the calling test goes on.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(PreferencesTest, SavesTheHashAsADataStream) {
    QMPreferences p("a.dat");
    p.set("a", 5);
    ASSERT_TRUE(p.save());
    // The big-endian layout of QDataStream: one entry, a key of 2 bytes holding "a" in UTF-16,
    // then a value of 4 bytes holding 5.
    EXPECT_EQ(fileBytes("a.dat").toHex(), QByteArray("00000001"
                                                     "000000020061"
                                                     "00000004"
                                                     "00000005"));
}

TEST_F(PreferencesTest, TypedValuesAndTwoPartKeys) {
    QMPreferences p;
    p.set("g", "k", true);
    // The two parts are joined with "::", so get() and del() reach the same value by either form
    // of the key.
    EXPECT_EQ(p.values().value("g::k").toHex(), QByteArray("01"));
    EXPECT_TRUE(p.get<bool>("g::k"));
    p.set("n", long(-2));
    // A long takes four bytes in the store, whatever its size on the platform.
    EXPECT_EQ(p.values().value("n").size(), 4);
    EXPECT_EQ(p.get<long>("n"), -2);
    p.set("s", QStringLiteral("Ёж"));
    EXPECT_EQ(p.get<QString>("s"), QStringLiteral("Ёж"));
    p.set("raw", "g", "ab");
    // A C string is stored with its ending zero, so "ab" has length 3.
    EXPECT_EQ(p.values().value("raw::g").toHex(), QByteArray("00000003616200"));
    QMPreferences::Values inner{{"x", "1"}};
    p.set("h", inner);
    EXPECT_EQ(p.get<QMPreferences::Values>("h"), inner);

    EXPECT_EQ(p.get<int>("never"), 0);
    // Reading an absent key is not free of effects: get() returned 0 and also added the key.
    EXPECT_TRUE(p.values().contains("never"));
    // setValues() merges: "s" is replaced, while "g::k", which is not in the new set, stays.
    p.setValues({{"s", QMPreferences::toData(QStringLiteral("new"))}, {"t", {}}});
    EXPECT_EQ(p.get<QString>("s"), QStringLiteral("new"));
    EXPECT_TRUE(p.get<bool>("g", "k"));
    p.del("g", "k");
    EXPECT_FALSE(p.contains("g::k"));
}

TEST_F(PreferencesTest, LoadsWhatWasSavedAndStartsEmptyWithoutAFile) {
    {
        QMPreferences p("b.dat");
        // A file that does not exist counts as a successful load of an empty store.
        EXPECT_TRUE(p.load());
        EXPECT_TRUE(p.values().isEmpty());
        p.set("login", QStringLiteral("вася@example.test"));
        p.sync();
    } // the pending save is written before the store goes
    QMPreferences again("b.dat");
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.get<QString>("login"), QStringLiteral("вася@example.test"));
}

TEST_F(PreferencesTest, SyncSavesOnTheSerializerThread) {
    QMPreferences p("c.dat");
    p.set("v", 1);
    p.sync();
    p.set("v", 2);
    p.sync();
    // Waits for the queued saves to run; the value set last must be the one on disk.
    QMThreadsPool::instance()->serializerThread()->flush();
    EXPECT_FALSE(p.isSyncPending());
    QMPreferences back("c.dat");
    back.load();
    EXPECT_EQ(back.get<int>("v"), 2);
}

TEST_F(PreferencesTest, DamagedFileIsSetAsideAndNotOverwritten) {
    QMPreferences good("d.dat");
    good.set("a", 1);
    good.set("b", 2);
    ASSERT_TRUE(good.save());
    // Losing two bytes cuts the last value short, so the stream ends before the content it
    // announces.
    const QByteArray damaged = fileBytes("d.dat").left(fileBytes("d.dat").size() - 2);
    writeFile("d.dat", damaged);

    QMPreferences p("d.dat");
    // Damage does not fail the load: the store starts empty and the bytes are kept under another
    // name, where a later save of d.dat cannot overwrite them.
    EXPECT_TRUE(p.load());
    EXPECT_TRUE(p.values().isEmpty());
    const QStringList aside = QDir(dir.path()).entryList({"d.dat.damaged*"});
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(fileBytes(aside.first()), damaged);
}

TEST_F(PreferencesTest, FullDiskKeepsThePreviousFile) {
    QMPreferences p("e.dat");
    p.set("a", 1);
    ASSERT_TRUE(p.save());
    const QByteArray before = fileBytes("e.dat");
    // Returning true from the hook makes the write fail at that stage, here with half of the
    // content written.
    platform::AtomicFile::setFaultHookForTesting([](const QString&, platform::AtomicFile::Stage stage) {
        return stage == platform::AtomicFile::Stage::HalfWritten;
    });
    p.set("a", 2);
    EXPECT_FALSE(p.save());
    platform::AtomicFile::setFaultHookForTesting(nullptr);
    EXPECT_EQ(fileBytes("e.dat"), before);
    QMPreferences back("e.dat");
    back.load();
    EXPECT_EQ(back.get<int>("a"), 1);
}

TEST_F(PreferencesTest, KillDuringASaveKeepsThePreviousFile) {
    // The dying child runs this test afresh: it finds the parent's folder in the environment.
    const char* kDirVariable = "QMLIB_TEST_KILLED_SAVE_DIR";
    QString docs = qEnvironmentVariable(kDirVariable);
    // In the child the variable is already set, so it skips writing the first file and goes
    // straight to the statement under EXPECT_EXIT.
    const bool parent = docs.isEmpty();
    QByteArray before;
    if (parent) {
        docs = dir.path();
        QMPreferences p("f.dat");
        p.set("a", 1);
        ASSERT_TRUE(p.save());
        before = fileBytes("f.dat");
        // Must be set before EXPECT_EXIT, because the child inherits the environment at its start.
        qputenv(kDirVariable, docs.toUtf8());
    }
    // This style starts the test program anew. A plain fork would carry over just the calling
    // thread, and locks held by the others would stay locked in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QMPlatform::setDocumentsPath(docs);
            platform::AtomicFile::setFaultHookForTesting(
                [](const QString&, platform::AtomicFile::Stage stage) {
                    // _exit runs no destructors, so nothing tidies up the half-finished save. Code
                    // 3 tells this death from a save that got through, which would exit with 0.
                    if (stage == platform::AtomicFile::Stage::Sync)
                        _exit(3); // the process dies with the new content half on disk
                    return false;
                });
            QMPreferences child("f.dat");
            child.set("a", 2);
            child.set("more", QByteArray(100000, 'x'));
            child.save();
            _exit(0);
        },
        ::testing::ExitedWithCode(3), "");
    // Without this, a repeated run in the same process would take itself for the child.
    qunsetenv(kDirVariable);
    EXPECT_EQ(fileBytes("f.dat"), before);
    QMPreferences back("f.dat");
    back.load();
    EXPECT_EQ(back.get<int>("a"), 1);
}

// Values of a secret group never stay in the file: an older file that holds one hands it to the secret
// store at load, and later loads take it from there.
TEST_F(PreferencesTest, SecretGroupsLiveInTheSecretStoreNotInTheFile) {
    auto& secrets = platform::SecretStore::instance();
    // The file backend keeps the test's secrets in its own folder.
    secrets.setBackend(platform::SecretBackend::File);
    secrets.setFilePath(dir.filePath("secrets.dat"));
    // Must come before load(), which uses the declared groups to pick out what to hand over.
    QMPreferences::declareSecret("test.token");
    const QString token = QStringLiteral("tok-5f2a9c");
    const auto holdsToken = [&](const QString& name) {
        const QByteArray bytes = fileBytes(name);
        // Looks for the token both as stored, in UTF-16 without its four-byte length, and as plain
        // UTF-8.
        return bytes.contains(QMPreferences::toData(token).mid(4)) || bytes.contains(token.toUtf8());
    };
    // Written straight to disk, past QMPreferences::save(), so that the file holds a secret value
    // next to an ordinary one.
    QMPreferences::Values older;
    older.insert(QMPreferences::joinKey("test.token", "500100"), QMPreferences::toData(token));
    older.insert(QMPreferences::joinKey("test.status", "500100"), QMPreferences::toData(3));
    writeFile("p.dat", QMPreferences::toData(older));
    {
        QMPreferences p("p.dat");
        ASSERT_TRUE(p.load());
        EXPECT_EQ(p.get<QString>("test.token", "500100"), token);
        ASSERT_TRUE(p.save());
    }
    EXPECT_FALSE(holdsToken("p.dat"));
    // A backup kept by the save would expose the token just as well; if there is no such file, the
    // check passes on empty bytes.
    EXPECT_FALSE(holdsToken("p.dat.previous"));
    // The secrets of a store are filed under its file name.
    EXPECT_TRUE(secrets.readBlocking(QMPreferences::kSecretService, "p.dat").ok);

    QMPreferences again("p.dat");
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.get<QString>("test.token", "500100"), token);
    EXPECT_EQ(again.get<int>("test.status", "500100"), 3);
    // The removal has to reach the secret store when saved, or the next load would bring the token
    // back.
    again.remove(QMPreferences::joinKey("test.token", "500100"));
    ASSERT_TRUE(again.save());
    QMPreferences gone("p.dat");
    ASSERT_TRUE(gone.load());
    EXPECT_FALSE(gone.contains(QMPreferences::joinKey("test.token", "500100")));
}
