// The phone-book upload killed with SIGKILL at random moments: while the server takes an upload, between
// its answer and the cache written after it, and while the user's choice of book is still unsaved. The
// server here is a ledger of the uploads it accepted, each with the book it was made from. Whatever the
// moment, no upload takes someone off the server who is in the book, no cache is ever found torn, and
// after a run left to finish the server holds exactly the book's people. A torn cache file, which a
// kill cannot leave but a broken disk can, is uploaded again in full.
#include "Classes/contacts/addressbook/abmanager.h"
#include "Classes/uikit/data/compression.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/messages/support/killharness.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace {

const char* const kChildDir = "TIVRA_AB_KILL_DIR";
const char* const kChildLife = "TIVRA_AB_KILL_LIFE";
constexpr int kEditsPerLife = 3;
constexpr int kLives = 7;
// The first run, where the user picks the book, is killed by the time its first upload is done: the
// moment the choice may not be saved yet.
constexpr int kLinesUntilPicked = 3;

QString bookPath(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("book.vcf"));
}
QString dataPath(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("data"));
}
QString serverLogPath(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("server.log"));
}

// The names the book uploads: those of its people with a number.
QStringList bookNames(const QString& path) {
    QStringList names;
    for (const VCardEntry& entry : readVCardFile(path).entries) {
        if (!entry.phones.isEmpty() && !names.contains(entry.name.trimmed())) {
            names << entry.name.trimmed();
        }
    }
    names.sort();
    return names;
}

void writeBook(const QString& path, const QStringList& names) {
    QByteArray cards = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Nobody Without A Number\r\nEND:VCARD\r\n";
    for (const QString& name : names) {
        cards +=
            QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%1\r\nTEL;TYPE=CELL:+7 900 %2\r\nEND:VCARD\r\n")
                .arg(name)
                .arg(ABPerson::stableHash(name) % 1000000)
                .toUtf8();
    }
    // The user's own editor is not under test: the book itself is always whole.
    ASSERT_TRUE(platform::AtomicFile::write(path, cards));
}

struct Upload {
    bool all = false;
    QStringList added, removed, book;
};

Upload uploadOfForm(const QString& form) {
    Upload upload;
    for (const QString& part : form.split(QLatin1Char('&'))) {
        if (part == QLatin1String("allContacts=true")) {
            upload.all = true;
        }
        if (!part.startsWith(QLatin1String("contact="))) {
            continue;
        }
        const QString encoded = part.mid(8).section(QLatin1Char(','), 0, 0);
        const QString name =
            QUrl::fromPercentEncoding(QUrl::fromPercentEncoding(encoded.toLatin1()).toLatin1());
        (part.contains(QLatin1String(",phone=")) ? upload.added : upload.removed) << name;
    }
    return upload;
}

// The uploads the server accepted, in order, each with the people of the user's book file at that
// moment (the truth, whatever the app remembers of which file it is); a record the kill cut short was never
// accepted.
QList<Upload> acceptedUploads(const QString& dir) {
    QList<Upload> uploads;
    QFile log(serverLogPath(dir));
    if (!log.open(QIODevice::ReadOnly)) {
        return uploads;
    }
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (record.isEmpty()) {
            continue;
        }
        Upload upload;
        upload.all = record.value(QStringLiteral("all")).toBool();
        for (const auto& [key, list] :
             {std::pair{"added", &upload.added}, std::pair{"removed", &upload.removed},
              std::pair{"book", &upload.book}}) {
            for (const QJsonValue& name : record.value(QLatin1String(key)).toArray()) {
                *list << name.toString();
            }
        }
        uploads << upload;
    }
    return uploads;
}

QStringList serverPeople(const QList<Upload>& uploads) {
    QSet<QString> people;
    for (const Upload& upload : uploads) {
        if (upload.all) {
            people.clear();
        }
        for (const QString& name : upload.removed) {
            people.remove(name);
        }
        for (const QString& name : upload.added) {
            people.insert(name);
        }
    }
    QStringList sorted(people.begin(), people.end());
    sorted.sort();
    return sorted;
}

class KillSession : public ABSession {
public:
    bool isOnline() const override { return true; }
    bool isPhoneNumberAttached() const override { return true; }
    QString userId() const override { return QStringLiteral("alice"); }
    QUrl webApiBase() const override { return QUrl(QStringLiteral("https://api.example.test/api/")); }
    QString signUpdatePhoneContactsRequest() const override { return QStringLiteral("f=json&yavsid=S1&"); }
};

void say(const char* line) {
    static std::mutex lock;
    std::lock_guard hold(lock);
    QTextStream(stdout) << line << Qt::endl;
}

// One run of the app: it comes online, the user picks the book where none is chosen yet, then edits it
// a few times; each change is uploaded.
TEST(AddressBookKillChild, Life) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the phone-book kill test";
    }
    const int life = qEnvironmentVariableIntValue(kChildLife);
    platform::AppFolders::setDataDir(dataPath(dir));
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    platform::UserDefaults::resetStandard();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();

    ABManager manager(std::make_shared<KillSession>(), defaults.string(ABManager::kAddressBookFileKey));
    manager.setReporter([](const QString&, const QString&) {});
    manager.setFailureReporter([](const QVariantMap&, int, int, const QString&) {});
    QFile serverLog(serverLogPath(dir));
    ASSERT_TRUE(serverLog.open(QIODevice::Append));
    manager.setSender([&](const QUrl&, const QByteArray& body) {
        Upload upload =
            uploadOfForm(QString::fromUtf8(uikit::data::gzipInflate(body).value_or(QByteArray())));
        const QJsonObject record{
            {QStringLiteral("all"), upload.all},
            {QStringLiteral("added"), QJsonArray::fromStringList(upload.added)},
            {QStringLiteral("removed"), QJsonArray::fromStringList(upload.removed)},
            {QStringLiteral("book"), QJsonArray::fromStringList(bookNames(bookPath(dir)))}};
        serverLog.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
        serverLog.flush();
        ::fsync(serverLog.handle());
        say("queued upload");
        return ABManager::Outcome{200, 0, true};
    });
    manager.followBookSetting();
    const auto settled = [&] {
        return tivra::test::waitUntil(
            [&] { return !manager.isNewSyncNeededOperation() && !manager.isAtSyncOperation(); }, 20000);
    };

    platform::NotificationCenter::instance().post(ABManager::kConnectionChangedNotification, nullptr);
    ASSERT_TRUE(settled());
    say("queued online");
    if (defaults.string(ABManager::kAddressBookFileKey).isEmpty()) {
        defaults.setValue(ABManager::kAddressBookFileKey, bookPath(dir));
        ASSERT_TRUE(settled());
        say("queued picked");
    }
    for (int edit = 0; edit < kEditsPerLife; ++edit) {
        QStringList names = bookNames(bookPath(dir));
        names << QStringLiteral("Person %1-%2").arg(life).arg(edit);
        if (edit % 2 == 1) {
            names.removeFirst();
        }
        writeBook(bookPath(dir), names);
        manager.scheduleNewABSyncOperation();
        ASSERT_TRUE(settled());
        say("queued edited");
    }
    manager.uninitialize();
}

TEST(AddressBookKill, NobodyIsTakenOffTheServerAndAFinishedRunLeavesItHoldingTheBook) {
    for (int round = 0; round < tivra::test::killRounds(); ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        writeBook(bookPath(dir.path()),
                  {QStringLiteral("Anna Petrova"), QStringLiteral("Boris"), QStringLiteral("Vera Orlova")});
        int kills = 0;
        qsizetype checked = 0;
        for (int life = 0; life < kLives; ++life) {
            SCOPED_TRACE(QStringLiteral("round %1, life %2").arg(round).arg(life).toStdString());
            const bool last = life == kLives - 1;
            const tivra::test::ChildLife child = tivra::test::runChildLife(
                QStringLiteral("AddressBookKillChild.Life"),
                {{QString::fromLatin1(kChildDir), dir.path()},
                 {QString::fromLatin1(kChildLife), QString::number(life)}},
                last ? -1 : (life == 0 ? kLinesUntilPicked : 2 * (kEditsPerLife + 2)), 3000);
            ASSERT_TRUE(child.started);
            if (last) {
                ASSERT_TRUE(child.finished);
                ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
            }
            kills += child.killed ? 1 : 0;
            // No cache (nor settings file) was ever found torn and set aside.
            QDirIterator files(dataPath(dir.path()), {QStringLiteral("*.damaged-*")}, QDir::Files,
                               QDirIterator::Subdirectories);
            EXPECT_FALSE(files.hasNext()) << files.next().toStdString();
            const QList<Upload> uploads = acceptedUploads(dir.path());
            for (const Upload& upload : uploads.mid(checked)) {
                for (const QString& name : upload.removed) {
                    EXPECT_FALSE(upload.book.contains(name))
                        << name.toStdString() << " was taken off the server";
                }
            }
            checked = uploads.size();
        }
        EXPECT_EQ(serverPeople(acceptedUploads(dir.path())), bookNames(bookPath(dir.path())));
        EXPECT_GT(kills, 0);
    }
}

// A cache file cut short anywhere, or holding something else: the sync does not fail on it, and the
// whole book goes again as a first upload.
TEST(AddressBookCache, ATornCacheIsUploadedAgainInFull) {
    QTemporaryDir dir;
    platform::AppFolders::setDataDir(dir.path());
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    const QStringList names{QStringLiteral("Anna"), QStringLiteral("Boris"), QStringLiteral("Vera")};
    writeBook(bookPath(dir.path()), names);
    ABManager manager(std::make_shared<KillSession>(), bookPath(dir.path()));
    manager.setReporter([](const QString&, const QString&) {});
    QList<Upload> uploads;
    manager.setSender([&](const QUrl&, const QByteArray& body) {
        uploads << uploadOfForm(QString::fromUtf8(uikit::data::gzipInflate(body).value_or(QByteArray())));
        return ABManager::Outcome{200, 0, true};
    });
    manager.syncServerWithABData();
    ASSERT_EQ(uploads.size(), 1);
    QFile cache(manager.cachePath());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    const QByteArray whole = cache.readAll();
    cache.close();
    QList<QByteArray> torn{QByteArray(), QByteArray("\0\0\0\0", 4),
                           QByteArray("{\"version\":2,\"people\":[]}")};
    for (qsizetype cut = 1; cut < whole.size(); cut += std::max<qsizetype>(1, whole.size() / 9)) {
        torn << whole.left(cut);
    }
    for (const QByteArray& bytes : torn) {
        SCOPED_TRACE(bytes.toStdString());
        // What is left of it, with no earlier generation to fall back to.
        ASSERT_TRUE(platform::AtomicFile::remove(manager.cachePath()));
        QFile file(manager.cachePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        uploads.clear();
        manager.syncServerWithABData();
        ASSERT_EQ(uploads.size(), 1);
        EXPECT_TRUE(uploads.first().all);
        QStringList added = uploads.first().added;
        added.sort();
        EXPECT_EQ(added, names);
        EXPECT_EQ(manager.allCachedPeople().value_or(QList<ABPerson>()).size(), manager.allABPeople().size());
    }
    platform::AppFolders::setDataDir(QString());
}

} // namespace
