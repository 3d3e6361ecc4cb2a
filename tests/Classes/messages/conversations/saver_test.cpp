/*
 * Checks how the chat saver cuts an account id from a pid, merges a snapshot into a stored row,
 * and saves and loads chats. The draft tests change a model, ask for a save directly or by
 * notification, and poll the stored row, because the save ends some time after the request. They
 * call waitForSaves once the chat is set up, so that an earlier save is not mistaken for the one
 * under test.
 */
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/messages/storage/mcstoragemanager.h"
#include "tests/Classes/messages/conversations/conversationsfixture.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace convtest;
using tivra::test::waitUntil;

class SaverTest : public ConversationsFixture {
protected:
    ConversationModelPtr chat(const QString& pid = kPid) {
        return ConversationModelCollection::collection()->addModelForBuddy(
            buddies.value(pid) ? buddies.value(pid) : addBuddy(pid));
    }
    // Starts from the model's present input state and replaces the text alone, so fields such as
    // lastVisibleRow survive; a chat with no state yet gets a default one.
    static void setDraft(const ConversationModelPtr& model, const QString& text) {
        ConversationInputState input = model->inputState().value_or(ConversationInputState{});
        input.text = text;
        model->setInputState(input);
    }
};

TEST(ConversationSaverPids, TheAccountPartOfAPid) {
    EXPECT_EQ(ConversationSaver::profileUidFromPid(QStringLiteral("a@x|mmp|b@x")), QStringLiteral("a@x|mmp"));
    // Parts from the third on are dropped, so a bar inside the buddy's own part does no harm:
    // cutting at the last bar would give "a@x|mmp|b".
    EXPECT_EQ(ConversationSaver::profileUidFromPid(QStringLiteral("a@x|mmp|b|c")), QStringLiteral("a@x|mmp"));
    EXPECT_EQ(ConversationSaver::profileUidFromPid(QStringLiteral("a@x|mmp")), QStringLiteral("a@x"));
    EXPECT_TRUE(ConversationSaver::profileUidFromPid(QStringLiteral("  ")).isNull());
}

TEST_F(SaverTest, ARowKeepsWhatTheModelDoesNotKnow) {
    KVConversationModel row;
    row.pid = kPid;
    row.lastVisibleRow = 12;
    row.lastMessage = QStringLiteral("старое");
    ConversationModelSnapshot snapshot;
    snapshot.buddyPID = kPid;
    // No visible row is given here and lastMsgLoaded has not been set, so the row keeps 12 and its
    // old message, while the draft text and the count of 9 are taken over.
    snapshot.inputState = ConversationInputState{QStringLiteral("черновик"), std::nullopt, 0};
    snapshot.imCount = 9;
    snapshot.isVisibleInChats = true;
    ConversationSaver::fillKvModel(row, snapshot);
    EXPECT_EQ(row.lastVisibleRow, 12);
    EXPECT_EQ(row.lastMessage, QStringLiteral("старое"));
    EXPECT_EQ(row.inputStateText, QStringLiteral("черновик"));
    EXPECT_EQ(row.imCount, 9u);

    snapshot.inputState->lastVisibleRow = 3;
    snapshot.lastMsgLoaded = true;
    snapshot.lastMessage = QStringLiteral("новое");
    ConversationSaver::fillKvModel(row, snapshot);
    EXPECT_EQ(row.lastVisibleRow, 3);
    EXPECT_EQ(row.lastMessage, QStringLiteral("новое"));
}

TEST_F(SaverTest, ASaveAskedForDuringAnotherRunsAfterIt) {
    const ConversationModelPtr model = chat();
    ConversationSaver::waitForSaves();
    setDraft(model, QStringLiteral("первый"));

    // Another connection holds the store, so the first save waits inside its transaction.
    std::mutex lock;
    std::condition_variable cv;
    bool holding = false;
    bool release = false;
    std::thread holder([&] {
        store->write([&](MessageDatabase::Transaction& t) {
            t.upsertConversation(KVConversationModel{QStringLiteral("x|y|z"), QStringLiteral("x|y")});
            std::unique_lock l(lock);
            holding = true;
            cv.notify_all();
            // Waiting gives up the mutex but not the transaction, so the test can go on while the
            // store stays busy.
            cv.wait(l, [&] { return release; });
            return true;
        });
    });
    {
        std::unique_lock l(lock);
        cv.wait(l, [&] { return holding; });
    }
    // Both requests have to return while the store is held, because this same thread lets it go
    // only afterwards.
    ConversationSaver::saveState(true);
    setDraft(model, QStringLiteral("второй"));
    ConversationSaver::saveState(true);
    {
        std::lock_guard l(lock);
        release = true;
    }
    cv.notify_all();
    holder.join();
    // Only the second text ends the wait: if the request made during the first save were dropped,
    // the row would stay at the first text.
    ASSERT_TRUE(waitUntil([&] { return row(kPid) && row(kPid)->inputStateText == QStringLiteral("второй"); }))
        << row(kPid)->inputStateText.toStdString();
}

TEST_F(SaverTest, DraftsAreSavedWhenTheAppGoesToTheBackground) {
    ConversationSaver::sharedInstance();
    const ConversationModelPtr model = chat();
    ConversationSaver::waitForSaves();
    setDraft(model, QStringLiteral("не потерять"));
    platform::NotificationCenter::instance().post(kAppDidEnterBackgroundEventNotification);
    ASSERT_TRUE(
        waitUntil([&] { return row(kPid) && row(kPid)->inputStateText == QStringLiteral("не потерять"); }));

    // A restart brings the draft back.
    ConversationSaver::waitForSaves();
    // Drops the models in memory, so the draft found below can come from the stored row alone; the
    // wait before it lets the save finish first.
    ConversationModelCollection::resetForTesting();
    ConversationSaver::loadState();
    const ConversationModelPtr again = ConversationModelCollection::collection()->modelForPid(kPid);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->inputState()->text, QStringLiteral("не потерять"));
}

TEST_F(SaverTest, WithNoAccountsNoChatsLoadButTheLoadIsAnnounced) {
    addBuddy(kPid);
    putRow(KVConversationModel{kPid, kAccount});
    accounts.clear();
    Recorder loaded(kConversationModelCollectionLoadedNotification);
    ConversationSaver::loadState();
    EXPECT_EQ(ConversationModelCollection::collection()->modelsCount(), 0);
    EXPECT_EQ(loaded.count(), 1);
}

// Every presence change reloads the chats; the log has one line per change of their number, not per load.
TEST_F(SaverTest, ReloadsThatChangeNothingAddNoLogLine) {
    // Static because the message handler is a plain function pointer, so its lambda can't capture;
    // cleared since it outlives one run of the test.
    static QStringList lines;
    lines.clear();
    QLoggingCategory::setFilterRules(QStringLiteral("tivra.messages.conversations.debug=true"));
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
            if (m.contains(QLatin1String("chats loaded"))) {
                lines << m;
            }
        });
    ConversationSaver::loadState();
    const qsizetype first = lines.size();
    for (int i = 0; i < 5; ++i) {
        platform::NotificationCenter::instance().post(kBuddyListChangedNotification);
    }
    QCoreApplication::processEvents();
    const qsizetype quiet = lines.size();
    chat(kPid);
    // The added chat changes the number for the first load and not for the second, hence exactly
    // one more line.
    ConversationSaver::loadState();
    ConversationSaver::loadState();
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    EXPECT_LE(first, 1);
    EXPECT_EQ(quiet, first);
    EXPECT_EQ(lines.size(), quiet + 1) << lines.join(QLatin1Char('|')).toStdString();
}

} // namespace
