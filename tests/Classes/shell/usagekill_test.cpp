// The daily usage report at the app's end, killed with SIGKILL at random moments: while the report is on
// its way, between the statistics server's answer and the counters going back to 0, and while the
// settings are saved. The server here is a ledger of the reports it accepted; it refuses some, and drops
// the connection of others. Whatever the moment, every counted use is either still counted in the
// settings or in a report the server accepted, and the settings' other values stay.
#include "Classes/services/notifications/pushtokens.h"
#include "Classes/services/settings/settings.h"
#include "Classes/shell/app/appdelegate.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/messages/support/killharness.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace shell;

namespace {

// Runs the usage report in a child process that is killed over and over, and checks after each
// life that no counted use has vanished. The parent test starts the child test once per life,
// handing over the folder and the life's number in two environment variables; the lives of a round
// share that folder. The child keeps ledgers beside the settings, and the parent adds them up and
// compares them with the stored preferences. This works because the child saves a use before
// listing it as counted, and lists a report as accepted before answering it.
const char* const kChildDir = "TIVRA_USAGE_KILL_DIR";
const char* const kChildLife = "TIVRA_USAGE_KILL_LIFE";
constexpr int kEndsPerLife = 4;
constexpr int kLives = 6;
const QString kOtherKey = QStringLiteral("usageKillOtherSetting");

// The counters followed, with the report's field that tells each.
struct Counter {
    // The name in the settings, used for the same counter in both ledgers.
    const char* key;
    const char* field;
};
constexpr Counter kCounters[] = {
    {"totalMessagesSent", "MS"}, {"totalMessagesReceived", "MR"}, {"numberOfClicksInMeTab", "MeTab"}};

QString dataPath(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("data"));
}

// The value of one counter in a report's address.
int reported(const QUrl& url, const Counter& counter) {
    const QUrlQuery query(url);
    // MS and MR are query items of their own, while MeTab is one entry inside the CLT list. With
    // CLT=Other,1;MeTab,3 the split gives "MeTab,3", and mid(6) skips the six characters of
    // "MeTab," to leave 3.
    if (QLatin1String(counter.field) != QLatin1String("MeTab")) {
        return query.queryItemValue(QLatin1String(counter.field)).toInt();
    }
    for (const QString& tab : query.queryItemValue(QStringLiteral("CLT")).split(QLatin1Char(';'))) {
        if (tab.startsWith(QLatin1String("MeTab,"))) {
            return tab.mid(6).toInt();
        }
    }
    // A report that does not mention the tab has told none of its uses.
    return 0;
}

void appendLine(const QString& path, const QJsonObject& record) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    // QFile's own buffer has to be emptied first, since fsync only reaches what the system already
    // holds.
    file.flush();
    ::fsync(file.handle());
}

// The sums of a ledger's records per counter; a record the kill cut short counts for nothing.
QHash<QString, int> sums(const QString& path) {
    QHash<QString, int> total;
    QFile file(path);
    // A ledger may not exist yet when the kill came early; its sums are then empty and every
    // lookup gives 0.
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject record = QJsonDocument::fromJson(line).object();
            for (auto it = record.begin(); it != record.end(); ++it) {
                total[it.key()] += it.value().toInt();
            }
        }
    }
    return total;
}

// Qt::endl flushes, so the line is out before the child goes on to the step where it may be
// killed.
void say(const char* line) {
    QTextStream(stdout) << line << Qt::endl;
}

// One run of the app: uses are counted and saved, the app ends (a day after the last report), and
// the report's answer comes back a moment later; several times over.
TEST(UsageKillChild, Life) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the usage report kill test";
    }
    const int life = qEnvironmentVariableIntValue(kChildLife);
    platform::FakeClockScope clock;
    // Life n starts n times 100 days ahead, and its four ends use only 8 days, so a later life
    // never starts before a date an earlier one stored. The cast comes first because 100 days in
    // milliseconds do not fit in 32 bits.
    clock.clock.advance(std::int64_t(life) * 100 * 86400 * 1000);
    platform::AppFolders::setDataDir(dataPath(dir));
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    platform::UserDefaults::resetStandard();
    services::registerPreferenceDefaults();
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (!defaults.contains(kOtherKey)) {
        defaults.setValue(kOtherKey, QStringLiteral("kept"));
        ASSERT_TRUE(defaults.synchronize());
        // Listed only after the save succeeded, so a line in this ledger means the value must be
        // found on disk.
        appendLine(QDir(dir).filePath(QStringLiteral("other.log")), {{kOtherKey, 1}});
    }
    // The session stays past the app's end, so each end finds it online.
    defaults.setValue(services::kSignOffOnExitKey, 2592000);

    int answers = 0;
    int reports = 0;
    VavRequest::setStarterForTesting([&](VavRequest* request) {
        const QUrl url = request->requestURL();
        if (!url.toString().contains(QLatin1String("TP=CUsage"))) {
            return;
        }
        // The outcomes take turns, shifted by the life: life 1 refuses its first report, drops the
        // second, accepts the third and refuses the fourth.
        const int kind = (life + reports++) % 3;
        // The request may be deleted before the timer fires; the pointer is then null and no
        // answer is given or counted.
        QPointer<VavRequest> guard(request);
        // The request's own values are captured by copy, as the starter has returned by the time
        // this runs.
        QTimer::singleShot(1, [&, guard, url, kind] {
            if (!guard) {
                return;
            }
            if (kind == 0) {
                QJsonObject record;
                for (const Counter& counter : kCounters) {
                    record.insert(QLatin1String(counter.key), reported(url, counter));
                }
                // Written before the answer goes out. A kill in between leaves the uses both
                // reported and still counted, which the parent accepts; the other order could
                // reset the counters with no record of the report.
                appendLine(QDir(dir).filePath(QStringLiteral("server.log")), record);
                say("queued accepted");
                guard->didReceiveResponse(200, {{"Content-Type", "text/plain"}});
                guard->didFinishLoading();
            } else if (kind == 1) {
                guard->didReceiveResponse(503, {});
                guard->didFinishLoading();
            } else {
                guard->didFailWithError({-1005, QStringLiteral("NSURLErrorDomain"),
                                         QStringLiteral("The network connection was lost.")});
            }
            ++answers;
        });
    });
    auto session = std::make_shared<VavSession>();
    VavSession::setDefaultSession(session);

    std::vector<std::unique_ptr<ZorrimAppDelegate>> ended;
    for (int end = 0; end < kEndsPerLife; ++end) {
        QJsonObject counted;
        for (const Counter& counter : kCounters) {
            // Gives 1 to 3 uses, never 0, so each end changes each counter. For life 0, end 0 and
            // the 17 letters of totalMessagesSent it is 1 + 17 % 3 = 3.
            const int uses = 1 + (life + end + int(std::strlen(counter.key))) % 3;
            const QString key = QLatin1String(counter.key);
            // Added to what is there, because uses from a refused or dropped report are still
            // waiting.
            defaults.setValue(key, defaults.integer(key) + uses);
            counted.insert(key, uses);
        }
        // Saved before it is listed: a kill between the two leaves more in the settings than in
        // the ledger, never less.
        ASSERT_TRUE(defaults.synchronize());
        appendLine(QDir(dir).filePath(QStringLiteral("counted.log")), counted);
        say("queued counted");

        clock.clock.advance(2LL * 86400 * 1000);
        session->setConnectionState(4, false);
        const int before = answers;
        // The delegates are kept until the test ends, since the report's answer arrives after
        // applicationWillTerminate has returned.
        ended.push_back(std::make_unique<ZorrimAppDelegate>(ZorrimAppDelegate::Hooks(), defaults));
        ended.back()->applicationWillTerminate();
        say("queued ended");
        ASSERT_TRUE(tivra::test::waitUntil([&] { return answers > before; }));
        // The answer may change the counters, so the next end waits until that change is saved
        // too.
        ASSERT_TRUE(tivra::test::waitUntil([&] { return !defaults.hasPendingChanges(); }));
        say("queued answered");
    }
    VavSession::setDefaultSession(nullptr);
    // The starter refers to this function's local variables and must be gone before they are.
    VavRequest::setStarterForTesting(nullptr);
}

TEST(UsageKill, NoCountedUseIsLostAndTheOtherSettingsStayWhereverTheEndWasKilled) {
    for (int round = 0; round < tivra::test::killRounds(); ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        int kills = 0;
        for (int life = 0; life < kLives; ++life) {
            SCOPED_TRACE(QStringLiteral("round %1, life %2").arg(round).arg(life).toStdString());
            // The last life is left to finish, which shows that the settings left by the kills
            // still carry a whole run.
            const bool last = life == kLives - 1;
            const tivra::test::ChildLife child =
                tivra::test::runChildLife(QStringLiteral("UsageKillChild.Life"),
                                          {{QString::fromLatin1(kChildDir), dir.path()},
                                           {QString::fromLatin1(kChildLife), QString::number(life)}},
                                          last ? -1 : 4 * kEndsPerLife, 3000);
            ASSERT_TRUE(child.started);
            if (last) {
                ASSERT_TRUE(child.finished);
                ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
            }
            kills += child.killed ? 1 : 0;

            QDirIterator damaged(dataPath(dir.path()), {QStringLiteral("*.damaged-*")}, QDir::Files,
                                 QDirIterator::Subdirectories);
            EXPECT_FALSE(damaged.hasNext()) << damaged.next().toStdString();
            // A separate object reads the file itself, so only what reached the disk counts.
            platform::UserDefaults stored(
                QDir(dataPath(dir.path())).filePath(QStringLiteral("Documents/preferences.dat")));
            if (sums(QDir(dir.path()).filePath(QStringLiteral("other.log"))).value(kOtherKey) > 0) {
                EXPECT_EQ(stored.string(kOtherKey), QStringLiteral("kept"));
            }
            const QHash<QString, int> counted =
                sums(QDir(dir.path()).filePath(QStringLiteral("counted.log")));
            const QHash<QString, int> accepted =
                sums(QDir(dir.path()).filePath(QStringLiteral("server.log")));
            for (const Counter& counter : kCounters) {
                const QString key = QLatin1String(counter.key);
                // At least, not equal, because a use may be both reported and still counted. With
                // 7 counted, 5 accepted and 2 stored pass, as do 7 accepted and 3 stored; 5
                // accepted and 0 stored mean 2 were lost.
                EXPECT_GE(stored.integer(key) + accepted.value(key), counted.value(key))
                    << counter.key << ": " << stored.integer(key) << " still counted, " << accepted.value(key)
                    << " reported";
            }
        }
        // A round without a single kill would have tested nothing.
        EXPECT_GT(kills, 0);
    }
}

} // namespace
