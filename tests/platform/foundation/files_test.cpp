// Atomic replace, damaged files and the app's folders.
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/fileincidents.h"
#include "platform/foundation/userdefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::AtomicFile;

namespace {

// The struct starts zeroed, so a path that cannot be examined gives 0, which matches neither the
// 0600 nor the 0700 the tests expect.
int modeOf(const QString& path) {
    struct stat st = {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// The marker keeps a file that cannot be opened apart from an empty one, so a comparison shows
// which of the two it met. A folder cannot be opened this way and gives the marker too.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The fault hook is static and outlives the test that sets it. An ASSERT that fails returns from
// the test at once, so it takes a destructor to remove the hook before the next test saves
// something.
struct HookReset {
    ~HookReset() { AtomicFile::setFaultHookForTesting(nullptr); }
};

} // namespace

TEST(AtomicFile, WritesPrivateFilesAndFolders) {
    QTemporaryDir dir;
    // Neither `a` nor `a/b` exists yet, so the first write has to create both; the Cyrillic name
    // takes the path through Qt's file name encoding as well.
    const QString path = dir.filePath(QStringLiteral("a/b/Пользователь.dat"));
    ASSERT_TRUE(AtomicFile::write(path, "first"));
    ASSERT_TRUE(AtomicFile::write(path, "second"));
    EXPECT_EQ(contents(path), "second");
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("a"))), 0700);
    EXPECT_EQ(modeOf(dir.filePath(QStringLiteral("a/b"))), 0700);
    // The file and the one it replaced, nothing else.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("a/b"))).entryList(QDir::Files | QDir::Hidden).size(), 2);
    EXPECT_EQ(contents(AtomicFile::previousGeneration(path)), "first");
    EXPECT_EQ(modeOf(AtomicFile::previousGeneration(path)), 0600);
}

// Each kind of damage, on a file with a previous generation: the damaged thing is kept aside as it was,
// the previous generation is in use under the file's name, and the window is told.
TEST(AtomicFile, ADamagedFileFallsBackToItsPreviousGeneration) {
    const QByteArray good = "good:previous;";
    const QByteArray latest = "good:latest-and-longer;";
    // A whole file starts with "good:" and ends with ";".
    const auto parse = [](const QByteArray& bytes, QByteArray* out) {
        if (!bytes.startsWith("good:") || !bytes.endsWith(";"))
            return false;
        *out = bytes;
        return true;
    };
    struct Damage {
        const char* name;
        // These return void because the ASSERT macros inside them do a plain return. A failed one
        // ends the lambda, not the test around it.
        std::function<void(const QString&)> apply;
    };
    // The cut leaves 23 / 2 - 3 = 8 bytes, "good:lat": the start still looks right and the missing
    // ";" gives it away. The random bytes fail on the start already, as does the empty file.
    const Damage damages[] = {
        {"cut in half", [&](const QString& p) { QFile::resize(p, latest.size() / 2 - 3); }},
        {"random bytes",
         [](const QString& p) {
             QFile f(p);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write(QByteArray("\x93\x01\xfe\x7f random"));
         }},
        {"empty", [](const QString& p) { QFile::resize(p, 0); }},
        {"a folder",
         [](const QString& p) {
             // A folder cannot be made where a file of that name stands, so the file goes first.
             // `inside` later proves that the folder was moved with what it held.
             QFile::remove(p);
             ASSERT_TRUE(QDir().mkpath(p + QStringLiteral("/inside")));
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // Incidents are kept for the whole process; without this, those of an earlier test could
        // be counted with the single one expected below.
        platform::FileIncidents::clearForTesting();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.dat"));
        ASSERT_TRUE(AtomicFile::write(path, good));
        ASSERT_TRUE(AtomicFile::write(path, latest));
        damage.apply(path);
        // Both facts are taken before the load, which moves the damaged thing away from `path`.
        const bool wasFolder = QFileInfo(path).isDir();
        const QByteArray damagedBytes = wasFolder ? QByteArray() : contents(path);

        QByteArray loaded;
        QString aside;
        EXPECT_EQ(AtomicFile::load(
                      path, [&](const QByteArray& b) { return parse(b, &loaded); }, &aside),
                  AtomicFile::LoadStatus::Ok);
        EXPECT_EQ(loaded, good);
        // The previous generation is back under the real name on disk, not just handed to the
        // caller, so a second load would find a whole file.
        EXPECT_EQ(contents(path), good);
        ASSERT_TRUE(aside.startsWith(path + QStringLiteral(".damaged-"))) << aside.toStdString();
        if (wasFolder) {
            EXPECT_TRUE(QFileInfo(aside + QStringLiteral("/inside")).isDir());
        } else {
            EXPECT_EQ(contents(aside), damagedBytes);
        }
        const QList<platform::FileIncident> told = platform::FileIncidents::takeNew();
        // Setting aside and restoring are one incident with `restoredPrevious` set, not two. The
        // ASSERT also guards the indexing that follows.
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].kind, platform::FileIncident::Kind::SetAside);
        EXPECT_TRUE(told[0].restoredPrevious);
        EXPECT_EQ(told[0].setAsidePath, aside);
        // Saving goes on as usual and never touches the copy set aside.
        ASSERT_TRUE(AtomicFile::write(path, "good:after;"));
        EXPECT_EQ(contents(path), "good:after;");
        if (!wasFolder) {
            EXPECT_EQ(contents(aside), damagedBytes);
        }
    }
}

// The check refuses whatever it is given, so neither generation can be used: the result is Damaged
// and nothing stands at `path` any more.
TEST(AtomicFile, WithoutAGoodPreviousGenerationTheCallerStartsAfresh) {
    platform::FileIncidents::clearForTesting();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.dat"));
    ASSERT_TRUE(AtomicFile::write(path, "bad one"));
    ASSERT_TRUE(AtomicFile::write(path, "bad two"));
    QString aside;
    EXPECT_EQ(AtomicFile::load(
                  path, [](const QByteArray&) { return false; }, &aside),
              AtomicFile::LoadStatus::Damaged);
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(contents(aside), "bad two");
    EXPECT_EQ(contents(AtomicFile::previousGeneration(path)), "bad one"); // left for inspection
    const QList<platform::FileIncident> told = platform::FileIncidents::takeNew();
    ASSERT_EQ(told.size(), 1);
    EXPECT_FALSE(told[0].restoredPrevious);
}

TEST(AtomicFile, AFailureAtAnyStepKeepsTheOldFileAndLeavesNoTemporary) {
    HookReset reset;
    for (auto stage : {AtomicFile::Stage::Open, AtomicFile::Stage::Write, AtomicFile::Stage::HalfWritten,
                       AtomicFile::Stage::Sync, AtomicFile::Stage::Rename}) {
        SCOPED_TRACE(static_cast<int>(stage));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.dat"));
        ASSERT_TRUE(AtomicFile::write(path, "old contents"));
        // The hook is asked at the stages of a write, and answering true makes that stage fail. At
        // the others it answers false and the write goes on.
        AtomicFile::setFaultHookForTesting(
            [stage](const QString&, AtomicFile::Stage at) { return at == stage; });
        QString error;
        EXPECT_FALSE(AtomicFile::write(path, QByteArray(4096, 'n'), &error));
        EXPECT_FALSE(error.isEmpty());
        // The hook has to go before the next round, whose first write must succeed to give it an
        // old file.
        AtomicFile::setFaultHookForTesting(nullptr);
        EXPECT_EQ(contents(path), "old contents");
        // Temporary names start with a dot, hence QDir::Hidden; without it a leftover would go
        // unseen. One entry means that the failed save left no previous generation behind either.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

// A save that fails on a full disk tells the window once, however often it fails again, and once more
// when a save of that file works again.
TEST(AtomicFile, AFullDiskIsToldOnceAndItsEndOnce) {
    HookReset reset;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("messages.queue"));
    platform::FileIncidents::clearForTesting();
    // A failure forced at Write is reported as a full disk; the reason checked below relies on
    // that.
    AtomicFile::setFaultHookForTesting(
        [](const QString&, AtomicFile::Stage at) { return at == AtomicFile::Stage::Write; });
    // Three failures, then two saves that work, make five writes but two incidents: the first
    // failure gives Unavailable, the first success after it Available, and the rest add nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(AtomicFile::write(path, "queued"));
    AtomicFile::setFaultHookForTesting(nullptr);
    EXPECT_TRUE(AtomicFile::write(path, "queued"));
    EXPECT_TRUE(AtomicFile::write(path, "queued again"));
    const QList<platform::FileIncident> told = platform::FileIncidents::all();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[0].kind, platform::FileIncident::Kind::Unavailable);
    EXPECT_EQ(told[0].path, QFileInfo(path).absoluteFilePath());
    EXPECT_EQ(told[0].reason, QStringLiteral("the disk is full"));
    EXPECT_EQ(told[1].kind, platform::FileIncident::Kind::Available);
    platform::FileIncidents::clearForTesting();
}

// A child process saves and is killed at a chosen stage, and the parent then examines the folder.
// A real process is needed because a forced failure still lets the writer clean up after itself,
// while SIGKILL leaves it no chance.
TEST(AtomicFile, AWriterKilledMidSaveLeavesTheOldOrTheNewFileWhole) {
    HookReset reset;
    // Different letters and lengths make a mixture of the two, or half of the new one, equal to
    // neither; on failure the size printed shows how much was there.
    const QByteArray oldData(100000, 'o');
    const QByteArray newData(200000, 'n');
    for (auto stage : {AtomicFile::Stage::HalfWritten, AtomicFile::Stage::Sync, AtomicFile::Stage::Rename}) {
        SCOPED_TRACE(static_cast<int>(stage));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prefs.dat"));
        ASSERT_TRUE(AtomicFile::write(path, oldData));
        // The pipe makes the kill wait for the child: the parent blocks in read until the child's
        // byte says that the stage is reached.
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        // After the fork the child has its own copy of the hook and of `dir`. The hook is set in
        // the child alone, so the parent's later saves run undisturbed.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child saves and stops at `stage`, telling the parent it got there.
            AtomicFile::setFaultHookForTesting([&](const QString&, AtomicFile::Stage at) {
                if (at == stage) {
                    [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
                    ::pause();
                }
                return false;
            });
            // Should the write return, _exit ends the child without running destructors. An
            // ordinary return would let its copy of `dir` delete the folder the parent examines,
            // and would run the remaining tests twice.
            AtomicFile::write(path, newData);
            ::_exit(0);
        }
        char byte;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(ready[0]);
        ::close(ready[1]);
        EXPECT_TRUE(WIFSIGNALED(status));
        const QByteArray after = contents(path);
        EXPECT_TRUE(after == oldData || after == newData) << after.size();
        // The temporary file the writer died in goes once the folder is held again, and nothing else.
        const auto temporaries = [&] {
            return QDir(dir.path())
                .entryList({QStringLiteral(".prefs.dat.tmp-*")}, QDir::Files | QDir::Hidden);
        };
        // This proves that there is something to remove; without it, the check for an empty list
        // after the lock would show nothing.
        EXPECT_EQ(temporaries().size(), 1);
        {
            // Taking the lock on the folder is what clears the leftovers: no write comes between
            // the two counts.
            platform::DataFolderLock lock(dir.path());
            ASSERT_TRUE(lock.tryLock());
        }
        EXPECT_TRUE(temporaries().isEmpty());
        EXPECT_EQ(contents(path), after);
        // The next save still works and replaces it.
        ASSERT_TRUE(AtomicFile::write(path, newData));
        EXPECT_EQ(contents(path), newData);
    }
}

TEST(AtomicFile, DamagedFilesAreSetAsideAndNeverOverwritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.dat"));
    QStringList moved;
    for (const char* damaged : {"first damaged", "second damaged"}) {
        ASSERT_TRUE(AtomicFile::write(path, damaged));
        QString where;
        EXPECT_EQ(AtomicFile::load(
                      path, [](const QByteArray&) { return false; }, &where),
                  AtomicFile::LoadStatus::Damaged);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(where.startsWith(path + QStringLiteral(".damaged-"))) << where.toStdString();
        moved << where;
    }
    // Both copies survive, even when set aside within the same second.
    ASSERT_NE(moved[0], moved[1]);
    EXPECT_EQ(contents(moved[0]), "first damaged");
    EXPECT_EQ(contents(moved[1]), "second damaged");
    // The check here would accept anything, so Missing comes from there being no file at all. The
    // two copies set aside are not taken up again.
    EXPECT_EQ(AtomicFile::load(path, [](const QByteArray&) { return true; }),
              AtomicFile::LoadStatus::Missing);
}

TEST(UserDefaults, SetValuesLieOverTheRegisteredLayerAndSurviveReopening) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.dat"));
    {
        platform::UserDefaults defaults(path);
        // Registered values answer reads but do not count as set, so `contains` is false for
        // "sound" although it reads as true.
        defaults.registerDefaults({{QStringLiteral("sound"), true}, {QStringLiteral("size"), 14}});
        EXPECT_TRUE(defaults.boolean(QStringLiteral("sound")));
        EXPECT_FALSE(defaults.contains(QStringLiteral("sound")));
        QStringList changed;
        QObject::connect(&defaults, &platform::UserDefaults::changed,
                         [&](const QString& key) { changed << key; });
        defaults.setValue(QStringLiteral("sound"), false);
        defaults.setValue(QStringLiteral("login"), QStringLiteral("иван@example.test"));
        // The length is given because the data starts with a zero byte; read as a C string it
        // would be empty.
        defaults.setValue(QStringLiteral("blob"), QByteArray("\0\1\2", 3));
        defaults.setValue(QStringLiteral("login"), QStringLiteral("иван@example.test")); // unchanged
        // Four calls give three signals: setting "login" to the value it already has tells nobody.
        EXPECT_EQ(changed,
                  (QStringList{QStringLiteral("sound"), QStringLiteral("login"), QStringLiteral("blob")}));
        EXPECT_FALSE(defaults.boolean(QStringLiteral("sound")));
        defaults.remove(QStringLiteral("size")); // only registered: nothing to remove
        EXPECT_EQ(defaults.integer(QStringLiteral("size")), 14);
    } // the destructor saves
    // Nothing is registered on this object, so what it returns was read from the file. "sound" is
    // asked for with a fallback of true, so a lost value would read as true and fail the check.
    platform::UserDefaults reopened(path);
    EXPECT_FALSE(reopened.boolean(QStringLiteral("sound"), true));
    EXPECT_EQ(reopened.string(QStringLiteral("login")), QStringLiteral("иван@example.test"));
    EXPECT_EQ(reopened.bytes(QStringLiteral("blob")), QByteArray("\0\1\2", 3));
    EXPECT_EQ(modeOf(path), 0600);
}

TEST(UserDefaults, AFullDiskKeepsTheOldFileAndTheChangeStaysPending) {
    HookReset reset;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.dat"));
    platform::UserDefaults defaults(path);
    defaults.setValue(QStringLiteral("account"), QStringLiteral("old"));
    ASSERT_TRUE(defaults.synchronize());

    AtomicFile::setFaultHookForTesting(
        [](const QString&, AtomicFile::Stage at) { return at == AtomicFile::Stage::HalfWritten; });
    defaults.setValue(QStringLiteral("account"), QStringLiteral("new"));
    EXPECT_FALSE(defaults.synchronize());
    EXPECT_TRUE(defaults.hasPendingChanges());
    EXPECT_FALSE(defaults.lastError().isEmpty());
    // A second object on the same path reads the disk, while `defaults` still holds "new" in
    // memory.
    EXPECT_EQ(platform::UserDefaults(path).string(QStringLiteral("account")), QStringLiteral("old"));

    AtomicFile::setFaultHookForTesting(nullptr);
    // No value is set again before this: the change was kept as pending, and the same call now
    // writes it.
    EXPECT_TRUE(defaults.synchronize());
    EXPECT_FALSE(defaults.hasPendingChanges());
    EXPECT_EQ(platform::UserDefaults(path).string(QStringLiteral("account")), QStringLiteral("new"));
}

TEST(UserDefaults, HeldSavesWaitForTheReleaseOrTheObjectsEnd) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.dat"));
    {
        platform::UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("language"), QStringLiteral("en"));
        ASSERT_TRUE(defaults.synchronize());
        defaults.holdSaves();
        defaults.setValue(QStringLiteral("language"), QStringLiteral("ru"));
        // While saves are held, synchronize writes nothing and still returns true. Success here
        // therefore does not mean that the change is on disk; hasPendingChanges tells.
        EXPECT_TRUE(defaults.synchronize());
        EXPECT_TRUE(defaults.hasPendingChanges());
        EXPECT_EQ(platform::UserDefaults(path).string(QStringLiteral("language")), QStringLiteral("en"));
        // The release does the waiting save itself and returns its result; no further synchronize
        // is needed.
        EXPECT_TRUE(defaults.releaseSaves());
        EXPECT_FALSE(defaults.hasPendingChanges());
        EXPECT_EQ(platform::UserDefaults(path).string(QStringLiteral("language")), QStringLiteral("ru"));
        // Held again and never released: the end of the object still saves.
        defaults.holdSaves();
        defaults.setValue(QStringLiteral("version"), 7);
    }
    EXPECT_EQ(platform::UserDefaults(path).integer(QStringLiteral("version")), 7);
}

TEST(UserDefaults, AKillDuringASaveLeavesTheOldValues) {
    HookReset reset;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.dat"));
    {
        platform::UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("accounts"), QStringList{QStringLiteral("ivan@example.test")});
    }
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AtomicFile::setFaultHookForTesting([&](const QString&, AtomicFile::Stage at) {
            if (at == AtomicFile::Stage::HalfWritten) {
                [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
                ::pause();
            }
            return false;
        });
        // The child opens the file itself and gives the accounts another value, so finding the old
        // list afterwards proves that its new file never took the name.
        platform::UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("accounts"), QStringList{QStringLiteral("maria@example.test")});
        defaults.setValue(QStringLiteral("big"), QByteArray(1 << 20, 'x'));
        defaults.synchronize();
        ::_exit(0);
    }
    char byte;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    platform::UserDefaults reopened(path);
    // Nothing was set aside, so the old values come from the file itself and not from a fallback
    // to the previous generation.
    EXPECT_TRUE(reopened.damagedFileSetAside().isEmpty());
    EXPECT_EQ(reopened.stringList(QStringLiteral("accounts")),
              QStringList{QStringLiteral("ivan@example.test")});
}

TEST(UserDefaults, ADamagedFileIsSetAsideNotOverwritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.dat"));
    {
        platform::UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("k"), 1);
    }
    QByteArray bytes = contents(path);
    // The XOR changes four bits of the middle byte, so the byte is sure to differ while the length
    // stays the same. The damage has to be found from the contents.
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
    ASSERT_TRUE(AtomicFile::write(path, bytes));

    // The damaged file is kept aside and the one before it (which the write above replaced) is in use.
    platform::UserDefaults defaults(path);
    EXPECT_EQ(defaults.value(QStringLiteral("k")).toInt(), 1);
    ASSERT_FALSE(defaults.damagedFileSetAside().isEmpty());
    EXPECT_EQ(contents(defaults.damagedFileSetAside()), bytes);
    defaults.setValue(QStringLiteral("k"), 2);
    ASSERT_TRUE(defaults.synchronize());
    EXPECT_EQ(contents(defaults.damagedFileSetAside()), bytes);
}

TEST(UserDefaults, AccountsSurviveADamagedFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.dat"));
    {
        platform::UserDefaults defaults(path);
        defaults.setValue(QStringLiteral("accounts"), QStringList{QStringLiteral("ivan@example.test")});
        // Two saves make two generations: the older holds the accounts alone, the newer the
        // accounts and the volume. After the damage the older one answers, so the accounts survive
        // although the volume set last does not.
        ASSERT_TRUE(defaults.synchronize());
        defaults.setValue(QStringLiteral("volume"), 3);
        ASSERT_TRUE(defaults.synchronize());
    }
    // The resize works on the file in place and not through AtomicFile, so the previous generation
    // stays as it was.
    QFile::resize(path, QFileInfo(path).size() / 2);
    platform::UserDefaults defaults(path);
    EXPECT_EQ(defaults.stringList(QStringLiteral("accounts")),
              QStringList{QStringLiteral("ivan@example.test")});
    EXPECT_FALSE(defaults.damagedFileSetAside().isEmpty());
}

// Links planted in the data folder (the folders themselves, folders inside them, a file) would take what
// the app writes elsewhere: each is set aside once, and what the app then writes stays inside.
TEST(AppFolders, LinksInsideTheDataFolderAreSetAsideAndNothingIsWrittenBehindThem) {
    QTemporaryDir dir;
    QTemporaryDir outside;
    const QString root = dir.path() + QStringLiteral("/data");
    // The targets are real folders, so a write through a link would succeed and leave something
    // there for the test to find.
    for (const char* folder : {"elsewhere-documents", "elsewhere-logs", "elsewhere-avatars"})
        ASSERT_TRUE(QDir(outside.path()).mkpath(QLatin1String(folder)));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Caches")));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/elsewhere-documents"),
                            root + QStringLiteral("/Documents")));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/elsewhere-avatars"),
                            root + QStringLiteral("/Caches/avatars")));
    // This link points to a file that does not exist. Opening it for writing would create the
    // target, which is why the test later checks that `passwd` is still absent.
    ASSERT_TRUE(
        QFile::link(outside.path() + QStringLiteral("/passwd"), root + QStringLiteral("/Caches/note.log")));
    // A link one level further down, under a real folder.
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Caches/deep")));
    ASSERT_TRUE(QFile::link(outside.path() + QStringLiteral("/elsewhere-logs"),
                            root + QStringLiteral("/Caches/deep/Tivra Logs")));
    platform::FileIncidents::clearForTesting();
    platform::AppFolders::setDataDir(root);
    ASSERT_TRUE(platform::AppFolders::ensureFolders());

    const QString documents = platform::AppFolders::documents();
    // isDir follows links and would be true for a link to a folder, so isSymLink has to be asked
    // as well.
    EXPECT_TRUE(QFileInfo(documents).isDir() && !QFileInfo(documents).isSymLink());
    EXPECT_EQ(modeOf(documents), 0700);
    ASSERT_TRUE(AtomicFile::write(documents + QStringLiteral("/Tivra Logs/log.txt"), "kept inside"));
    ASSERT_TRUE(AtomicFile::write(platform::AppFolders::cachesPath(QStringLiteral("avatars/a.png")), "png"));
    for (const char* folder : {"elsewhere-documents", "elsewhere-logs", "elsewhere-avatars"})
        EXPECT_TRUE(QDir(outside.path() + u'/' + QLatin1String(folder)).isEmpty()) << folder;
    EXPECT_FALSE(QFileInfo::exists(outside.path() + QStringLiteral("/passwd")));

    const QList<platform::FileIncident> told = platform::FileIncidents::takeNew();
    QStringList setAside;
    for (const platform::FileIncident& incident : told) {
        EXPECT_EQ(incident.kind, platform::FileIncident::Kind::SetAside);
        // The thing set aside is the link itself, moved and still a link, not a copy of its
        // target.
        EXPECT_TRUE(QFileInfo(incident.setAsidePath).isSymLink()) << incident.setAsidePath.toStdString();
        setAside << incident.path.mid(root.size());
    }
    // The order in which the links are found does not matter here, so the names are sorted before
    // the comparison.
    setAside.sort();
    EXPECT_EQ(setAside,
              (QStringList{QStringLiteral("/Caches/avatars"), QStringLiteral("/Caches/deep/Tivra Logs"),
                           QStringLiteral("/Caches/note.log"), QStringLiteral("/Documents")}));
    // The next start finds the links where they were set aside, and tells nothing again.
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    EXPECT_TRUE(platform::FileIncidents::takeNew().isEmpty());
    // The data folder is set for the whole process, so it is reset here for the tests that follow.
    platform::AppFolders::setDataDir({});
}

TEST(AppFolders, DataDirHoldsPrivateDocumentsAndCachesAndOneInstance) {
    QTemporaryDir dir;
    platform::AppFolders::applyArguments({QStringLiteral("tivra"), QStringLiteral("--data-dir"), dir.path()});
    EXPECT_EQ(platform::AppFolders::documents(), dir.path() + QStringLiteral("/Documents"));
    EXPECT_EQ(platform::AppFolders::caches(), dir.path() + QStringLiteral("/Caches"));
    // A demo's data folder keeps its album too: nothing it receives goes to the user's own Pictures.
    EXPECT_EQ(platform::AppFolders::pictures(), dir.path() + QStringLiteral("/Pictures"));
    EXPECT_EQ(platform::AppFolders::videos(), dir.path() + QStringLiteral("/Videos"));
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    EXPECT_EQ(modeOf(platform::AppFolders::documents()), 0700);
    EXPECT_EQ(modeOf(platform::AppFolders::caches()), 0700);

    // A lock file that a holder which died left behind does not stand in the way.
    {
        // The file's presence alone must not count as a held lock, or a crash would shut the user
        // out for good.
        QFile left(platform::AppFolders::documents() + QStringLiteral("/.instance.lock"));
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("999999\n");
    }
    platform::DataFolderLock first;
    ASSERT_TRUE(first.tryLock());
    // Both objects live in this process, and the second is still refused: the lock belongs to the
    // object and not to the process.
    platform::DataFolderLock second;
    QString error;
    EXPECT_FALSE(second.tryLock(&error));
    // The message names the process that holds the lock, which here is the test's own.
    EXPECT_TRUE(error.contains(QString::number(QCoreApplication::applicationPid()))) << error.toStdString();
    first.unlock();
    EXPECT_TRUE(second.tryLock());
    platform::AppFolders::setDataDir({});
    EXPECT_TRUE(platform::AppFolders::documents().endsWith(QStringLiteral("/tivra")));
    EXPECT_EQ(platform::AppFolders::pictures(),
              QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
}
