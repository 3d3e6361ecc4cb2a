/*
 * Runs the message engine over a temporary folder: message infos go in through
 * KVMsgProcessingManager, and their effect is read from the store, the counters and the posted
 * notifications. Storing goes on after the call returns, so the tests poll with waitUntil before
 * they look. Stopping and starting again on the same folder shows what was kept on disk. Agents
 * that override doSendMsg stand in for the network in the sending tests, and the tests at the end
 * use the unread counts' file and its helper without an engine.
 */
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

namespace {

using namespace msginfo;
using tivra::test::waitUntil;

const QString kPid = QStringLiteral("anna@example.test|mmp|boris@example.test");
const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

class TestTextAgent : public MCTextImAgent {
public:
    TestTextAgent() : MCTextImAgent({}) {}
};

// The engine over a temporary Documents folder, with one signed-in account whose list knows kPid.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { stop(); }

    // Can be called again after stop(): the folder is the same, so the new engine finds the former
    // one's files. The message processing is started last, when the contact check and the account
    // it relies on are in place.
    void startEngine() {
        defaults = std::make_unique<platform::UserDefaults>(dir.filePath(QStringLiteral("preferences.dat")));
        engine = std::make_unique<KVMessageEngine>(dir.path(), *defaults);
        engine->setContactExists([](const QString& pid) { return pid == kPid; });
        ASSERT_EQ(engine->start(), StoreStatus::Ok);
        KVMsgAccountDirectory::Account account;
        account.imAgent = agent;
        engine->directory()->setAccounts({{profileUidFromPid(kPid), account}});
        KVMsgProcessingManager::start();
    }
    // The engine goes first because it works on the defaults by reference: a preference set while
    // it runs takes effect, as the push test shows. A second call does nothing, so a test may stop
    // the engine and leave the rest to TearDown.
    void stop() {
        engine.reset();
        defaults.reset();
    }
    // Whole-number division puts texts 0 to 2 at 10:00:00 and 3 to 5 at 10:00:01.
    static QVariantMap text(int n) {
        return {{kType, 100},
                {kBuddyPid, kPid},
                {kText, QStringLiteral("текст %1").arg(n)},
                {kDate, kT0.addSecs(n / 3)}}; // three texts a second: order must not rest on time
    }
    int stored() const { return engine->store()->read().count(kPid); }

    QTemporaryDir dir;
    std::shared_ptr<TestTextAgent> agent = std::make_shared<TestTextAgent>();
    std::unique_ptr<platform::UserDefaults> defaults;
    std::unique_ptr<KVMessageEngine> engine;
};

TEST_F(EngineTest, ThreeTextsForAClosedChatAreThreeUnreadRowsInOrderAfterARestart) {
    startEngine();
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(KVMsgProcessingManager::processMessageWithInfo(text(i)));
    }
    ASSERT_TRUE(waitUntil([&] { return engine->counters()->unreadMessagesCountForPid(kPid) == 3; }));
    EXPECT_TRUE(engine->counters()->isVisibleInChats(kPid));
    stop();

    startEngine();
    EXPECT_EQ(engine->counters()->unreadMessagesCountForPid(kPid), 3u);
    const QList<MCMsgPtr> page = engine->messageManager()->getMessagesBefore({}, 0, 50, kPid);
    ASSERT_EQ(page.size(), 3);
    EXPECT_EQ(page[0]->text(), QStringLiteral("текст 3")); // newest first
    // Texts 1 and 2 share a second, so their order rests on the local ids; text 3 is one second
    // later.
    EXPECT_EQ(page[2]->text(), QStringLiteral("текст 1"));
    EXPECT_EQ(engine->counters()->lastMsgLocalId(kPid), page[0]->localId());
}

TEST_F(EngineTest, HistoryPagesAfterARestartAndOneRowPerArchiveId) {
    startEngine();
    for (int i = 0; i < 120; ++i) {
        KVMsgProcessingManager::processMessageWithInfo(text(i));
    }
    QVariantMap archived = text(500);
    archived.insert(kArchiveId, QStringLiteral("arch-1"));
    KVMsgProcessingManager::processMessageWithInfo(archived);
    // The same archive id twice must give one row, while the two equal texts below, which have no
    // archive id, give two: 120 + 1 + 2 = 123.
    KVMsgProcessingManager::processMessageWithInfo(archived);
    QVariantMap plainA = text(600);
    QVariantMap plainB = text(600);
    KVMsgProcessingManager::processMessageWithInfo(plainA);
    KVMsgProcessingManager::processMessageWithInfo(plainB);
    // Idle is asked for as well as the count: if the second archived info made a row too, the
    // count would pass through 123 on its way to 124.
    ASSERT_TRUE(waitUntil([&] { return stored() == 123 && engine->processingManager()->isIdle(); }, 20000))
        << stored();
    stop();

    startEngine();
    KVMessageManager* history = engine->messageManager();
    // These three lie at +166 and +200 seconds, past the 120 texts, which end at +39, so the last
    // of them is the point the paging starts from.
    QList<MCMsgPtr> all = history->getMessagesBefore({}, 0, 3, kPid); // the archived and the two plain
    ASSERT_EQ(all.size(), 3);
    QList<MCMsgPtr> texts;
    MCMsgPtr oldest = all.last();
    for (int expected : {50, 100, 120}) {
        // The id goes along with the time because up to three texts share a second: time alone
        // would repeat or skip some at a page's edge. Pages of 50, 50 and 20 give the running
        // totals.
        const QList<MCMsgPtr> page = history->getMessagesBefore(oldest->time(), oldest->localId(), 50, kPid);
        texts += page;
        ASSERT_FALSE(page.isEmpty());
        oldest = page.last();
        EXPECT_EQ(texts.size(), expected);
    }
    EXPECT_TRUE(history->getMessagesBefore(oldest->time(), oldest->localId(), 50, kPid).isEmpty());
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(texts[i]->text(), QStringLiteral("текст %1").arg(119 - i));
    }
}

// What the screens hear of a stored block: its local ids by chat under "map". With pushes on, a block that
// is one push message first opens its chat ("onPushMessageHandled", at once), then names only that message.
TEST_F(EngineTest, TheScreensHearOfEachBlockAndAPushMessageOpensItsChat) {
    startEngine();
    const auto boris = std::make_shared<Buddy>(QStringLiteral("boris@example.test"), IMContactHandle());
    engine->setBuddyLookup([&](const QString& pid) { return pid == kPid ? boris : nullptr; });
    QList<platform::Notification> heard;
    QObject listener;
    // Both names feed one list, so the order of its entries is the order of the posts across the
    // two.
    for (const QString& name : {kOnMsgBlockReceivedNotification, kPushMessageHandledNotification}) {
        platform::NotificationCenter::instance().observe(
            name, &listener, [&](const platform::Notification& n) { heard << n; });
    }
    // A missing key on the way gives an empty map or list, so a wrong payload shows as a size of 0
    // and not as a crash.
    const auto incomingIds = [](const platform::Notification& n) {
        return n.userInfo.value(QStringLiteral("map"))
            .toMap()
            .value(kPid)
            .toMap()
            .value(QStringLiteral("new_incomming"))
            .toList();
    };
    defaults->setValue(kPrefPushKey, true);
    ASSERT_TRUE(KVMsgProcessingManager::processMessageWithInfo(text(1)));
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard[0].name, kOnMsgBlockReceivedNotification);
    EXPECT_FALSE(heard[0].userInfo.contains(QStringLiteral("content")));
    const QVariantMap chat = heard[0].userInfo.value(QStringLiteral("map")).toMap().value(kPid).toMap();
    // QMap returns its keys sorted, so this list has to stay in alphabetical order.
    EXPECT_EQ(chat.keys(), (QStringList{QStringLiteral("new_incomming"), QStringLiteral("new_outgoing"),
                                        QStringLiteral("updated")}));
    ASSERT_EQ(incomingIds(heard[0]).size(), 1);
    EXPECT_EQ(incomingIds(heard[0])[0].typeId(), QMetaType::ULongLong);

    heard.clear();
    QVariantMap push = text(2);
    push.insert(kSourceType, int(MCMsgSource::Push));
    ASSERT_TRUE(KVMsgProcessingManager::processMessageWithInfo(push));
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard[0].name, kPushMessageHandledNotification);
    EXPECT_EQ(heard[0].userInfo.value(QStringLiteral("buddy")).value<BuddyPtr>(), boris);
    EXPECT_TRUE(heard[0].userInfo.value(QStringLiteral("openWithoutDelay")).toBool());
    EXPECT_EQ(heard[1].name, kOnMsgBlockReceivedNotification);
    // One list here against three in a plain block: the map for a push message carries just its
    // incoming id.
    EXPECT_EQ(heard[1].userInfo.value(QStringLiteral("map")).toMap().value(kPid).toMap().keys(),
              QStringList{QStringLiteral("new_incomming")});
    EXPECT_EQ(incomingIds(heard[1]).size(), 1);

    // With pushes off the same is a plain block.
    heard.clear();
    defaults->setValue(kPrefPushKey, false);
    push = text(3);
    push.insert(kSourceType, int(MCMsgSource::Push));
    ASSERT_TRUE(KVMsgProcessingManager::processMessageWithInfo(push));
    // One notification is enough to wait for: if the chat were still opened, that notice would
    // come first and fail the name check.
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    EXPECT_EQ(heard[0].name, kOnMsgBlockReceivedNotification);
    EXPECT_EQ(heard[0].userInfo.value(QStringLiteral("map")).toMap().value(kPid).toMap().size(), 3);
}

// Sends through the account as far as the agent goes: the network answers with an operation id.
class SendingAgent : public MCTextImAgent {
public:
    SendingAgent() : MCTextImAgent({}) {}
    unsigned nextOpid = 100;

protected:
    // The id set here is what finishQueuedMessage is later given to find the message. OK means the
    // text has left, not that it was delivered.
    std::optional<std::int32_t> doSendMsg(const MCMsgPtr& message) override {
        message->setMsgId(++nextOpid);
        return MCMsgResult::OK;
    }
};

TEST_F(EngineTest, AcknowledgedSendIsDeliveredSilenceTimesOutAndARestartShowsBoth) {
    // In place before the engine and the agent, so that their waits run on the fake clock and the
    // test need not last 35 seconds.
    platform::FakeClockScope clock;
    auto sending = std::make_shared<SendingAgent>();
    startEngine();
    KVMsgAccountDirectory::Account account;
    account.imAgent = sending;
    engine->directory()->setAccounts({{profileUidFromPid(kPid), account}});

    auto outgoing = [&](const QString& text) {
        MCMsgPtr m = MCMsg::create();
        m->setType(100);
        m->setPeerBuddyPID(kPid);
        m->setAgent(sending);
        m->setText(text);
        m->setTime(clock.clock.now());
        m->setSendTimeout(MCTextImAgent::kSendTimeoutSeconds);
        m->send();
        return m;
    };
    const MCMsgPtr acked = outgoing(QStringLiteral("дошло"));
    const MCMsgPtr silent = outgoing(QStringLiteral("тишина"));
    // Answers the first text by its operation id; the second gets no answer at all, so its timeout
    // is left to run.
    EXPECT_TRUE(sending->finishQueuedMessage(acked->msgId(), true));
    // 35 seconds in milliseconds, which has to stay longer than kSendTimeoutSeconds for the silent
    // text to be cancelled.
    clock.clock.advance(35'000);
    EXPECT_EQ(silent->state(), MCMsgState::Cancelled);
    auto stateOf = [&](const MCMsgPtr& m) {
        const auto row = engine->store()->read().message(m->localId());
        return row ? row->state : -1;
    };
    // Fake time stands still unless moved, so the wait itself has to push it on, or a block due
    // after a pause would not be written.
    ASSERT_TRUE(waitUntil([&] {
        clock.clock.advance(200); // the pauses between blocks
        return stateOf(acked) == int(MCMsgState::Delivered) && stateOf(silent) == int(MCMsgState::Cancelled);
    }));
    const std::uint64_t ackedId = acked->localId();
    const std::uint64_t silentId = silent->localId();
    stop();

    startEngine();
    EXPECT_EQ(engine->store()->read().message(ackedId)->state, int(MCMsgState::Delivered));
    const auto timedOut = engine->store()->read().message(silentId);
    EXPECT_EQ(timedOut->state, int(MCMsgState::Cancelled));
    // The state says cancelled and the result says why, so both have to survive the restart.
    EXPECT_EQ(timedOut->result, MCMsgResult::Timeout);
    EXPECT_EQ(timedOut->text, QStringLiteral("тишина"));
}

// Notes, when a text would leave, whether its row would outlive a crash at that moment: its info is
// in the queue file or the block file, or its row in the store.
class DiskCheckingAgent : public SendingAgent {
public:
    // The store is held by plain pointer, without a share in it, so the engine must keep running
    // while texts are sent.
    DiskCheckingAgent(QString folder, MessageDatabase* store) : folder_(std::move(folder)), store_(store) {}
    QList<std::uint64_t> leftBeforeItsRow;

protected:
    std::optional<std::int32_t> doSendMsg(const MCMsgPtr& message) override {
        const std::uint64_t id = message->localId();
        const auto inFile = [&](const QString& name) {
            QFile file(QDir(folder_).filePath(name));
            const auto infos = file.open(QIODevice::ReadOnly) ? decode(file.readAll()) : std::nullopt;
            return infos && std::any_of(infos->cbegin(), infos->cend(), [id](const Info& info) {
                       return info.value(kLocalId).toULongLong() == id;
                   });
        };
        // Looked up in the order an info travels, queue, block, store: one that moves on between
        // two looks is then found at the next. The other way round could miss it.
        if (!inFile(QStringLiteral("messages.queue")) && !inFile(QStringLiteral("messages.block")) &&
            !store_->read().message(id)) {
            leftBeforeItsRow << id;
        }
        return SendingAgent::doSendMsg(message);
    }

private:
    const QString folder_;
    MessageDatabase* const store_;
};

TEST_F(EngineTest, ASentTextsRowIsOnDiskBeforeTheTextLeaves) {
    startEngine();
    auto sending = std::make_shared<DiskCheckingAgent>(dir.path(), engine->store().get());
    KVMsgAccountDirectory::Account account;
    account.imAgent = sending;
    engine->directory()->setAccounts({{profileUidFromPid(kPid), account}});
    QList<MCMsgPtr> sent;
    for (int i = 0; i < 10; ++i) {
        MCMsgPtr m = MCMsg::create();
        m->setType(100);
        m->setPeerBuddyPID(kPid);
        m->setAgent(sending);
        m->setText(QStringLiteral("ушло %1").arg(i));
        m->send();
        sent << m;
    }
    EXPECT_TRUE(sending->leftBeforeItsRow.isEmpty()) << sending->leftBeforeItsRow.size() << " of 10";
    ASSERT_TRUE(waitUntil([&] { return engine->processingManager()->isIdle(); }));
}

TEST(UnreadCountsFileTest, RoundTripAndDamagedFileSetAside) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("UnreadCounts.plist"));
    unreadcounts::Metadata metadata;
    // The id needs more than 32 bits, so a narrowed field would show in the comparison; the second
    // chat checks that absent values come back absent and not as 0.
    metadata.insert(QStringLiteral("a|mmp|b"), ChatMetadata{3, true, 0x123456789ull});
    metadata.insert(QStringLiteral("a|mmp|c"), ChatMetadata{std::nullopt, false, std::nullopt});
    ASSERT_TRUE(unreadcounts::save(path, metadata));
    EXPECT_EQ(unreadcounts::load(path), metadata);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Cut off after a key, so it is not a readable list: loading has to give no counts and move
    // the file away.
    file.write("<plist><dict><key>x</key>");
    file.close();
    EXPECT_TRUE(unreadcounts::load(path).isEmpty());
    EXPECT_FALSE(QFile::exists(path)); // set aside, never overwritten
}

// The counts go to disk on the helper's writer: after a burst of changes the file holds the newest ones,
// which the next start reads; a save that fails is told, and the next change tries again.
TEST(ConversationHelperTest, TheNewestCountsReachTheFileAndAFailedSaveIsTold) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("counts/UnreadCounts.plist"));
    const QString pid = QStringLiteral("a|mmp|b");
    std::uint64_t next = 1;
    const auto arrives = [&](MCConversationModelHelper& helper) {
        const QVariantMap message{{kLocalId, qulonglong(next++)}, {kDate, kT0}};
        helper.setCounterForMessages({{pid, QVariantMap{{kNewIncomingMessages, QVariantList{message}}}}});
    };
    {
        MCConversationModelHelper helper(path);
        for (int n = 0; n < 50; ++n) {
            arrives(helper);
        }
        helper.flush();
        EXPECT_TRUE(helper.lastSaveSucceeded());
        EXPECT_EQ(MCConversationModelHelper(path).unreadMessagesCountForPid(pid), 50u);
        // Not flushed: leaving the scope has to write it.
        arrives(helper);
    }
    EXPECT_EQ(MCConversationModelHelper(path).unreadMessagesCountForPid(pid), 51u); // written at the end

    MCConversationModelHelper helper(path);
    // The counts' folder turns into a file: no save can get through.
    const QString folder = dir.filePath(QStringLiteral("counts"));
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    arrives(helper);
    helper.flush();
    EXPECT_FALSE(helper.lastSaveSucceeded());
    ASSERT_TRUE(QFile::remove(folder));
    // The folder's name is free again, and this change writes the whole state: 53 is the 51 read
    // at the start, the one whose save failed and this one.
    arrives(helper);
    helper.flush();
    EXPECT_TRUE(helper.lastSaveSucceeded());
    EXPECT_EQ(MCConversationModelHelper(path).unreadMessagesCountForPid(pid), 53u);
}

TEST(ConversationHelperTest, CountsVisibilityAndTheChatOnScreen) {
    QTemporaryDir dir;
    MCConversationModelHelper helper(dir.filePath(QStringLiteral("UnreadCounts.plist")));
    const QString open = QStringLiteral("a|mmp|open");
    const QString closed = QStringLiteral("a|mmp|closed");
    // Messages for the chat on screen count as read, so the same two messages give 0 there and 2
    // in the closed chat.
    helper.setVisibleConversationPid(open);
    const QVariantMap one{{kLocalId, qulonglong(7)}, {kDate, kT0}};
    const QVariantMap two{{kLocalId, qulonglong(8)}, {kDate, kT0}};
    const QVariantMap chat{{kNewIncomingMessages, QVariantList{one, two}}};
    helper.setCounterForMessages({{open, chat}, {closed, chat}});
    EXPECT_EQ(helper.unreadMessagesCountForPid(open), 0u);
    EXPECT_EQ(helper.unreadMessagesCountForPid(closed), 2u);
    EXPECT_EQ(helper.totalUnreadCount(), 2u);
    EXPECT_EQ(helper.lastMsgLocalId(closed), 8u);
    helper.clearCounterForPid(closed);
    EXPECT_EQ(helper.totalUnreadCount(), 0u);
    helper.removeConversationModelMetadataForProfile(QStringLiteral("a|mmp"));
    EXPECT_TRUE(helper.visiblePids().isEmpty());
}

} // namespace
