/*
 * Sets up and takes down the surroundings of each chat test: a temporary data folder, a real
 * message database inside it, and the shared objects that the chat code reaches through static
 * setters. Several of those setters receive raw pointers to objects the fixture owns, so they are
 * cleared in TearDown before the owners go. The helpers add contacts to the directory and write
 * messages or rows straight to the store, without passing through a chat model.
 */
#include "tests/Classes/messages/conversations/conversationsfixture.h"

#include "Classes/messages/conversations/conversationsaver.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/userdefaults.h"

#include <QDir>

namespace convtest {

// The handler appends to posts through this. posts is declared before subscription_, so it exists
// before the handler is registered and is destroyed after the subscription.
Recorder::Recorder(const QString& name)
    : subscription_(platform::NotificationCenter::instance().subscribe(
          name, nullptr, [this](const platform::Notification& n) { posts.append(n); })) {}

void ConversationsFixture::SetUp() {
    ASSERT_TRUE(dir.isValid());
    platform::AppFolders::setDataDir(dir.path());
    ASSERT_TRUE(platform::AppFolders::ensureFolders());
    platform::UserDefaults::resetStandard();
    store = std::make_shared<MessageDatabase>(QDir(dir.path()).filePath(QStringLiteral("Tivra.sqlite")));
    ASSERT_EQ(store->open(), StoreStatus::Ok);
    history = std::make_unique<KVMessageManager>(store);
    KVMessageManager::setShared(history.get());
    ConversationModel::setStoreForTesting(store, history.get());
    // Both lambdas read the fixture's members when called, so contacts added in mid-test are
    // found. An unknown pid gives a null contact.
    ConversationModelCollection::setDirectoryForTesting(
        {[this](const QString& pid) { return buddies.value(pid); }, [this] { return accounts; }});
    restartCounters();
    ConversationModelCollection::resetForTesting();
}

void ConversationsFixture::TearDown() {
    // Pending saves finish first, while the store is still installed.
    ConversationSaver::waitForSaves();
    ConversationModelCollection::resetForTesting();
    MCConversationModelHelper::setShared(nullptr);
    counters.reset();
    ConversationModelCollection::setDirectoryForTesting({});
    ConversationModel::setStoreForTesting(nullptr, nullptr);
    KVMessageManager::setShared(nullptr);
    platform::UserDefaults::resetStandard();
    platform::AppFolders::setDataDir(QString());
}

// Stands in for a restart of the counters on the same file. The shared pointer is cleared before
// the old helper is destroyed, and the old one is gone before the new one is built.
void ConversationsFixture::restartCounters() {
    MCConversationModelHelper::setShared(nullptr);
    counters.reset();
    counters = std::make_unique<MCConversationModelHelper>(
        QDir(dir.path()).filePath(QStringLiteral("UnreadCounts.plist")));
    MCConversationModelHelper::setShared(counters.get());
}

BuddyPtr ConversationsFixture::addBuddy(const QString& pid, const QString& name) {
    auto buddy = std::make_shared<Buddy>(pid.section(QLatin1Char('|'), 2), IMContactHandle{});
    QVariantMap info{{QStringLiteral("pid"), pid}};
    if (!name.isEmpty()) {
        info.insert(QStringLiteral("friendly"), name);
    }
    buddy->updateInfo(info);
    buddies.insert(pid, buddy);
    return buddy;
}

QList<std::uint64_t> ConversationsFixture::storeTexts(const QString& pid, int n, int offsetSeconds) {
    QList<std::uint64_t> ids;
    const StoreStatus status = store->write([&](MessageDatabase::Transaction& t) {
        for (int i = 0; i < n; ++i) {
            KVMessage m;
            // nextId runs on through the whole test, so repeated calls never reuse an id.
            m.localId = nextId++;
            m.type = 100;
            m.state = 8;
            m.time = kT0.addSecs(offsetSeconds + i);
            m.text = QStringLiteral("текст %1").arg(offsetSeconds + i);
            m.peerBuddyPID = pid;
            if (!t.insert(m)) {
                return false;
            }
            ids.append(m.localId);
        }
        return true;
    });
    EXPECT_EQ(status, StoreStatus::Ok);
    return ids;
}

void ConversationsFixture::putRow(const KVConversationModel& row) {
    ASSERT_EQ(store->write([&row](MessageDatabase::Transaction& t) { return t.upsertConversation(row); }),
              StoreStatus::Ok);
}

} // namespace convtest
