// The call statistics: the record's flags, the store file and when records are reported.
#include "Classes/calls/callstathelper.h"
#include "platform/foundation/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Takes a statistics helper through the life of a call and checks both places a record can end up:
// the store file and the report to an account. A call begins, gathers flags that are saved as they
// change, and ends with a duration; then its record is reported, dropped or kept for a later
// login, depending on the account and on whether there is anything to tell. The accounts are fakes
// that copy each report into a list. The later tests disturb the store with bad content, a failed
// write, a killed process and a second thread.
struct Sent {
    std::int32_t sessionId;
    std::uint32_t flags;
    QString opponent;
    std::uint32_t duration;
    bool initiator;
    bool cancelled;
};

class FakeAccount : public CallStatAccount {
public:
    explicit FakeAccount(QString uid) : uid_(std::move(uid)) {}
    QString uid() const override { return uid_; }
    bool connectedToHost() const override { return online; }
    void sendVoiceSuccess(std::int32_t sessionId, std::uint32_t flags, const QString& opponent,
                          std::uint32_t duration, bool initiator, bool cancelled) override {
        sent.push_back({sessionId, flags, opponent, duration, initiator, cancelled});
        // Going offline inside the report means that a login with many waiting records gets rid of
        // just one.
        if (dropAfterReport) {
            online = false;
        }
    }
    // Accounts start offline, so an ended call stays in the store unless a test sets this first.
    bool online = false;
    bool dropAfterReport = false;
    std::vector<Sent> sent;

private:
    QString uid_;
};

const QString kKvim = QStringLiteral("alice@example.test|mmp");
const QString kOther = QStringLiteral("carol@example.test|mmp");
const QString kPeer = QStringLiteral("bob@example.test");

class CallStatTest : public ::testing::Test {
protected:
    void SetUp() override { helper = makeHelper(); }
    // Every helper made here uses the same path, so a second one sees what the first has saved, as
    // a new process would.
    std::unique_ptr<VOIPCallStatHelper> makeHelper() {
        return std::make_unique<VOIPCallStatHelper>(
            path, [this](const QString& uid) -> std::shared_ptr<CallStatAccount> {
                // A uid that is neither Alice's nor Carol's gives null, which stands for an
                // account that cannot take reports.
                return uid == kKvim ? alice : uid == kOther ? carol : nullptr;
            });
    }
    // Keeps the order of the store, and the tests compare that order too.
    QList<std::int32_t> storedIds() const {
        QList<std::int32_t> ids;
        for (const VOIPCallStat& s : helper->storedStat()) {
            ids.append(s.sessionId);
        }
        return ids;
    }
    // A call that got media and ended after `seconds`.
    void connectedCall(std::int32_t id, const QString& account, unsigned seconds) {
        helper->beginVoipManager(id, account, kPeer, true);
        helper->switchToVoice();
        // This is what makes the call worth reporting; without it, and without an error, the
        // record is dropped.
        helper->networkConnectionEstablished();
        helper->setUDP(true);
        helper->endVoipManagerWithDuration(seconds);
    }

    QTemporaryDir dir;
    // Initialised from `dir`, which therefore has to be declared above it.
    QString path = dir.filePath(VOIPCallStatHelper::kStoreFileName);
    std::shared_ptr<FakeAccount> alice = std::make_shared<FakeAccount>(kKvim);
    std::shared_ptr<FakeAccount> carol = std::make_shared<FakeAccount>(kOther);
    std::unique_ptr<VOIPCallStatHelper> helper;
};

TEST_F(CallStatTest, ARunningCallIsStoredAtEveryChangeWithItsFlags) {
    helper->beginVoipManager(7, kKvim, kPeer, true);
    helper->switchToVoice();
    helper->setOpponentIsUVO(true);
    // Lost and then established again: the whole flag value is compared below, so any trace of the
    // loss left after the reconnect would fail the test.
    helper->networkConnectionLost();
    helper->networkConnectionEstablished();
    helper->setUseProxy(true);
    helper->switchToPhone(); // the kinds exclude each other

    // A fresh helper (the process ended mid-call) finds the record as it stood.
    const QList<VOIPCallStat> stored = makeHelper()->storedStat();
    ASSERT_EQ(stored.size(), 1);
    // There is no voice flag here although the call began as voice, because switchToPhone()
    // cleared it.
    EXPECT_EQ(stored[0].flags, CallStatFlag::Begun | CallStatFlag::Initiator | CallStatFlag::InProgress |
                                   CallStatFlag::OpponentIsUVO | CallStatFlag::Connected |
                                   CallStatFlag::UseProxy | CallStatFlag::Phone);
    EXPECT_EQ(stored[0].profileId, kKvim);
    EXPECT_TRUE(stored[0].initiator);

    // Flags set without saving reach the file with the next save only.
    helper->appendFlag(std::uint32_t(CallStatFlag::CriticalError));
    EXPECT_FALSE(helper->storedStat()[0].has(CallStatFlag::CriticalError));
    helper->save();
    EXPECT_TRUE(helper->storedStat()[0].has(CallStatFlag::CriticalError));
}

TEST_F(CallStatTest, AnOnlineAccountReportsTheCallAtItsEndAndAQuietCallIsDroppedUnsent) {
    alice->online = true;
    connectedCall(1, kKvim, 65);
    ASSERT_EQ(alice->sent.size(), 1u);
    EXPECT_EQ(alice->sent[0].sessionId, 1);
    EXPECT_EQ(alice->sent[0].duration, 65u);
    EXPECT_EQ(alice->sent[0].opponent, kPeer);
    EXPECT_TRUE(alice->sent[0].initiator);
    // The end of the call clears the in-progress mark before the report is sent, not after.
    EXPECT_FALSE(alice->sent[0].flags & std::uint32_t(CallStatFlag::InProgress));
    EXPECT_TRUE(alice->sent[0].flags & std::uint32_t(CallStatFlag::UDP));

    // No media, no error: nothing to tell, and nothing kept.
    helper->beginVoipManager(2, kKvim, kPeer, false);
    // The account is online here, so the record is missing because there was nothing to tell and
    // not because it was sent.
    helper->endVoipManagerWithDuration(0);
    EXPECT_EQ(alice->sent.size(), 1u);
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_FALSE(helper->currentStat());

    // An account of another network (the lookup finds no KVIM account) keeps its record.
    connectedCall(3, QStringLiteral("alice|vav"), 5);
    EXPECT_EQ(storedIds(), QList<std::int32_t>{3});
}

TEST_F(CallStatTest, ALoginReportsItsOwnRecordsAndLeavesOtherAccountsAndTheRunningCall) {
    connectedCall(10, kKvim, 30);  // offline: kept
    connectedCall(20, kOther, 40); // another account, offline too
    helper->beginVoipManager(11, kKvim, kPeer, false);
    helper->endVoipManagerWithDuration(0);            // no media: handled at login without a report
    helper->beginVoipManager(12, kKvim, kPeer, true); // still running at the login
    helper->networkConnectionEstablished();
    // Record 11 had no media but is still stored: with the account offline, the decision to drop
    // it is left to the login.
    ASSERT_EQ(storedIds(), (QList<std::int32_t>{10, 20, 11, 12}));

    alice->online = true;
    helper->sendSavedStatsForProfile(alice);
    ASSERT_EQ(alice->sent.size(), 1u);
    EXPECT_EQ(alice->sent[0].sessionId, 10);
    EXPECT_EQ(alice->sent[0].duration, 30u);
    // Of the four, 10 was sent and 11 discarded. 20 belongs to Carol, and 12 is still running, so
    // a login must not take it.
    EXPECT_EQ(storedIds(), (QList<std::int32_t>{20, 12}));

    carol->online = true;
    helper->sendSavedStatsForProfile(carol);
    ASSERT_EQ(carol->sent.size(), 1u);
    EXPECT_EQ(carol->sent[0].sessionId, 20);
    // Ends call 12 while Alice is online, so it is reported straight away and the store becomes
    // empty.
    helper->endVoipManagerWithDuration(3);
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_EQ(alice->sent.size(), 2u); // the running call, once, at its end
}

TEST_F(CallStatTest, OneRecordPerSessionIdAndAFailedEngineIsMarked) {
    helper->beginVoipManager(5, kKvim, kPeer, true);
    helper->beginVoipManager(5, kKvim, kPeer, false); // replaces the first under the same id
    helper->voipInitializationFailedWithHardwareError(false);
    const QList<VOIPCallStat> stored = helper->storedStat();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(stored[0].initiator);
    EXPECT_TRUE(stored[0].has(CallStatFlag::InitializationFailed));
    // The argument was false, so the failure is recorded without the hardware mark.
    EXPECT_FALSE(stored[0].has(CallStatFlag::HardwareErrorObject));
}

TEST_F(CallStatTest, AStoreThatIsNoListIsSetAsideAndStartsEmpty) {
    // Three different ways to be no list: valid JSON of the wrong kind, text that is not JSON, and
    // an empty file.
    for (const QByteArray& bad : {QByteArray("{\"sessionId\": 1}"), QByteArray("not json"), QByteArray()}) {
        ASSERT_TRUE(platform::AtomicFile::write(path, bad));
        // Without this the read could fall back on an earlier good copy, and the bad bytes would
        // go untested.
        platform::AtomicFile::dropPreviousGeneration(path);
        EXPECT_TRUE(helper->storedStat().isEmpty()) << bad.constData();
        // An unreadable store must not block later saves: the next call has to be written and
        // found again.
        connectedCall(1, kKvim, 1);
        EXPECT_EQ(storedIds(), QList<std::int32_t>{1});
        platform::AtomicFile::remove(path);
    }
    // One bad element costs only itself.
    VOIPCallStat good{4, kKvim, kPeer, 0x2000400, false, true, 9};
    QByteArray bytes = callstats::encode({good});
    // Position 1 is just after the opening bracket, so the bad element and its comma come before
    // the good one and the whole remains a valid list. Its id is text where a number is needed.
    bytes.insert(1, "{\"sessionId\":\"x\"},");
    EXPECT_EQ(callstats::decode(bytes), QList<VOIPCallStat>{good});
    // The top bit survives the round trip.
    good.flags |= std::uint32_t(CallStatFlag::OpponentIsUVO);
    // The value no longer fits a signed 32-bit number (0x80000000 is 2147483648, one above the
    // maximum), so encoding and decoding have to treat the flags as unsigned.
    EXPECT_EQ(callstats::decode(callstats::encode({good})), QList<VOIPCallStat>{good});
}

TEST_F(CallStatTest, AFailedWriteKeepsTheLastGoodStore) {
    connectedCall(1, kKvim, 1);
    // Returning true makes the write fail at that stage. Failing at the sync means the new content
    // was produced but must not replace the old file.
    platform::AtomicFile::setFaultHookForTesting([](const QString&, platform::AtomicFile::Stage stage) {
        return stage == platform::AtomicFile::Stage::Sync;
    });
    connectedCall(2, kKvim, 1);
    // The hook is static and would also break the writes of later tests.
    platform::AtomicFile::setFaultHookForTesting(nullptr);
    // The second call's record is lost as a whole; the first is neither damaged nor removed.
    EXPECT_EQ(storedIds(), QList<std::int32_t>{1});
}

TEST_F(CallStatTest, AProcessKilledWhileSavingTheEndOfACallLeavesItsRecord) {
    helper->beginVoipManager(8, kKvim, kPeer, true);
    helper->networkConnectionEstablished();
    // Lets the child tell the parent that it has reached the middle of the write.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child gets its own copy of the helper, so only the store file carries its changes back
    // to the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child ends the call offline and stops half-way through writing the store.
        platform::AtomicFile::setFaultHookForTesting([&](const QString&, platform::AtomicFile::Stage at) {
            if (at == platform::AtomicFile::Stage::HalfWritten) {
                // The byte goes out before the pause, since the child never gets past the pause:
                // it sleeps there until it is killed. Other stages return false and carry on
                // normally.
                [[maybe_unused]] auto n = ::write(ready[1], "x", 1);
                ::pause();
            }
            return false;
        });
        // Does not return once the hook has paused. The _exit() after it skips destructors,
        // including the one that would delete the temporary directory the parent still needs.
        helper->endVoipManagerWithDuration(12);
        ::_exit(0);
    }
    char byte;
    // Blocks until the child is half-way through the write, so the kill lands at a known point
    // without any sleep.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Confirms that the signal ended the child, not a normal exit after a completed save.
    ASSERT_TRUE(WIFSIGNALED(status));

    // The record stands as it was before the end (still "in progress"), and the next login reports it.
    const QList<VOIPCallStat> stored = makeHelper()->storedStat();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(stored[0].has(CallStatFlag::InProgress));
    alice->online = true;
    // A new helper has no running call, so it treats the in-progress record as left over and
    // reports it. A helper still in that call would leave it alone, as with record 12 in the login
    // test.
    auto fresh = makeHelper();
    fresh->sendSavedStatsForProfile(alice);
    ASSERT_EQ(alice->sent.size(), 1u);
    EXPECT_EQ(alice->sent[0].sessionId, 8);
    EXPECT_TRUE(fresh->storedStat().isEmpty());
}

TEST_F(CallStatTest, CallsAndLoginsOnTwoThreadsLoseNoRecord) {
    // Alice's unsent records wait; her login reports them one at a time (she drops after each report)
    // while the call queue keeps storing Carol's calls.
    QList<VOIPCallStat> waiting;
    for (int i = 0; i < 40; ++i) {
        // The in-progress flag is left out, so these look like calls that ended offline. Their
        // ids, 0 to 39, stay apart from the thread's 100 to 139.
        waiting.append({i, kKvim, kPeer, CallStatFlag::Begun | CallStatFlag::Connected, false, true, 1});
    }
    ASSERT_TRUE(platform::AtomicFile::write(path, callstats::encode(waiting)));
    // One report a login makes 40 logins for 40 records, which spreads the store's updates over
    // the time the other thread is writing.
    alice->dropAfterReport = true;
    // This thread works with Carol's calls alone and she stays offline, so the two threads share
    // the helper and its file but neither account's list of reports.
    std::thread calls([&] {
        for (int i = 0; i < 40; ++i) {
            connectedCall(100 + i, kOther, 1);
        }
    });
    for (int i = 0; i < 40; ++i) {
        // Set again each round, because the previous report switched it off.
        alice->online = true;
        helper->sendSavedStatsForProfile(alice);
    }
    // The thread must be done before the store is read, or the counts below would depend on
    // timing.
    calls.join();
    EXPECT_EQ(alice->sent.size(), 40u);
    const QList<std::int32_t> ids = storedIds();
    // All 40 of Carol's records remain and Alice's 40 were each sent once. If one thread saved
    // over the other's change, a record would be missing here or an old one would come back and be
    // sent again.
    EXPECT_EQ(ids.size(), 40);
    EXPECT_TRUE(std::all_of(ids.begin(), ids.end(), [](std::int32_t id) { return id >= 100; }));
}

} // namespace
