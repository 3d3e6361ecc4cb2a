// The call history: grouping into rows, the missed counter, pruning, clearing and a restart.
#include "Classes/calls/calllogmanager.h"
#include "Classes/messages/store/messagedatabase.h"
#include "platform/foundation/userdefaults.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Runs the call log on a real database and preferences file in a temporary directory. Calls go in
// through the log, while rows are read back from the store, so the tests see what was written and
// not what the log remembers. restart() drops all objects and opens the same files again, which
// leaves only what reached the disk. Every call carries an explicit date, so grouping by day does
// not depend on when the tests run.
class CallLogTest : public ::testing::Test {
protected:
    void SetUp() override { open(); }

    void open() {
        store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
        ASSERT_EQ(store->open(), StoreStatus::Ok);
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("preferences.dat")));
        // The lookup gives an empty name for a peer missing from `names`. The log is built on a
        // reference to `*defaults`, so it must not outlive that object.
        log = std::make_unique<CallLogManager>(
            store, *defaults, [this](const QString&, const QString& buddy) { return names.value(buddy); });
    }
    // The log is released before the defaults and the store it works on, and all three are gone
    // before open() uses the same paths.
    void restart() {
        log.reset();
        defaults.reset();
        store.reset();
        open();
    }
    QList<CallLogEntry> rows() const { return store->read().callEntries(); }
    // Local time, because the day of a row is compared with local midnight.
    static QDateTime at(int day, int h, int m) {
        return QDateTime(QDate(2026, 12, day), QTime(h, m), Qt::LocalTime);
    }

    // Declared first and so destroyed last, after the objects that use files in it.
    QTemporaryDir dir;
    QHash<QString, QString> names{{QStringLiteral("bob@example.test"), QStringLiteral("Bob")}};
    std::shared_ptr<MessageDatabase> store;
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<CallLogManager> log;
};

const QString kAlice = QStringLiteral("alice@example.test|mmp");
const QString kBob = QStringLiteral("bob@example.test");

TEST_F(CallLogTest, MissedCallsOfADayShareARowAndAnAnsweredOneGetsItsOwn) {
    // The last argument marks a missed call, the one before it gives the direction, and the number
    // after the date is the duration.
    ASSERT_TRUE(log->addCallEventFrom(kAlice, kBob, at(5, 10, 0), 0, true, true));
    ASSERT_TRUE(log->addCallEventFrom(kAlice, kBob, at(5, 11, 0), 0, true, true));
    ASSERT_TRUE(log->addCallEventFrom(kAlice, kBob, at(5, 12, 0), 42, true, false));

    const QList<CallLogEntry> r = rows();
    ASSERT_EQ(r.size(), 2);
    EXPECT_FALSE(r[0].lost); // newest first
    EXPECT_EQ(r[0].count, 1);
    EXPECT_TRUE(r[1].lost);
    EXPECT_EQ(r[1].count, 2); // shown as "(2)"
    // Joining moves the row's last date from 10:00 to 11:00, while its day stays at midnight.
    EXPECT_EQ(r[1].lastDate, at(5, 11, 0));
    EXPECT_EQ(r[1].day, at(5, 0, 0));
    EXPECT_EQ(r[1].buddyName, QStringLiteral("Bob"));
    // Every missed call counts for the badge, also the one that joined a row.
    EXPECT_EQ(log->lostCount(), 2);
    log->resetLostCount();
    EXPECT_EQ(log->lostCount(), 0);
}

TEST_F(CallLogTest, RowsSplitByDayDirectionAccountAndKeepNoNameForStrangers) {
    // Each call differs from the one before in at least one part of the grouping: the first two
    // are two minutes apart but on different days, then the direction changes, then the account,
    // then the peer. Five calls therefore give five rows.
    log->addCallEventFrom(kAlice, kBob, at(5, 23, 59), 0, false, false);
    log->addCallEventFrom(kAlice, kBob, at(6, 0, 1), 0, false, false);
    log->addCallEventFrom(kAlice, kBob, at(6, 0, 2), 0, true, false);
    log->addCallEventFrom(QStringLiteral("alice|vav"), kBob, at(6, 0, 3), 0, true, false);
    log->addCallEventFrom(kAlice, QStringLiteral("stranger@example.test"), at(6, 0, 4), 0, true, true);

    const QList<CallLogEntry> r = rows();
    ASSERT_EQ(r.size(), 5);
    for (const CallLogEntry& e : r) {
        EXPECT_EQ(e.count, 1);
    }
    // The stranger's call at 00:04 is the newest, so it is row 0.
    EXPECT_TRUE(r[0].buddyName.isEmpty());
    EXPECT_EQ(log->lostCount(), 1);
}

TEST_F(CallLogTest, RowsAndTheMissedCountSurviveARestartAndClearingEmptiesTheLog) {
    // Peer and time are the same in both calls; the account alone keeps the rows apart.
    log->addCallEventFrom(kAlice, kBob, at(5, 10, 0), 0, true, true);
    log->addCallEventFrom(QStringLiteral("carol|vav"), kBob, at(5, 10, 0), 0, true, true);
    restart();
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(log->lostCount(), 2);

    // Removing an account takes its rows only.
    ASSERT_TRUE(log->removeCallEventsForProfile(kAlice));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_EQ(rows()[0].profileUID, QStringLiteral("carol|vav"));

    // Puts a second account back in the log, so clearing is tested across accounts.
    log->addCallEventFrom(kAlice, kBob, at(5, 11, 0), 0, false, false);
    ASSERT_TRUE(log->removeCallEvents());
    EXPECT_TRUE(rows().isEmpty());
    restart();
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(CallLogTest, AFullLogDropsTheRowWithTheOldestCall) {
    // One row a peer; p0's call is the oldest.
    for (int i = 0; i <= CallLogManager::kMaxEntries; ++i) {
        // Calls lie one minute apart, so the index gives the age: p0 at 00:00, p1 at 00:01.
        const QDateTime date = at(1, 0, 0).addSecs(qint64(i) * 60);
        ASSERT_TRUE(log->addCallEventFrom(kAlice, QStringLiteral("p%1").arg(i), date, 0, true, false));
    }
    // The loop runs up to and including kMaxEntries, so the log holds one row more than the
    // constant before it drops any.
    ASSERT_EQ(store->read().callEntryCount(), CallLogManager::kMaxEntries + 1);
    ASSERT_TRUE(log->addCallEventFrom(kAlice, QStringLiteral("new"), at(2, 0, 0), 0, true, false));
    EXPECT_EQ(store->read().callEntryCount(), CallLogManager::kMaxEntries + 1);
    // Rows are looked up by the start of their day, not by the time of the call: p1 called at
    // 00:01 and is found under 00:00.
    EXPECT_FALSE(store->read().callEntry(kAlice, QStringLiteral("p0"), at(1, 0, 0), true, false));
    EXPECT_TRUE(store->read().callEntry(kAlice, QStringLiteral("p1"), at(1, 0, 0), true, false));
    // A call that joins a row makes no room.
    ASSERT_TRUE(log->addCallEventFrom(kAlice, QStringLiteral("p1"), at(1, 23, 0), 0, true, false));
    // The 23:00 call falls on p1's existing day, so the full log keeps its size.
    EXPECT_EQ(store->read().callEntryCount(), CallLogManager::kMaxEntries + 1);
}

} // namespace
