#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/accountdirectory.h"
#include "Classes/messages/processing/msginfo.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace msginfo;

const QString kPid = QStringLiteral("anna@example.test|mmp|boris@example.test");
const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

class TestTextAgent : public MCTextImAgent {
public:
    TestTextAgent() : MCTextImAgent({}) {}
};

// The text agent's store rules through the save operation and a directory snapshot.
class TextAgentStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
        ASSERT_EQ(store->open(), StoreStatus::Ok);
        directory = std::make_shared<KVMsgAccountDirectory>([](const QString& pid) { return pid == kPid; });
        KVMsgAccountDirectory::Account account;
        account.listLoaded = true;
        account.imAgent = std::make_shared<TestTextAgent>();
        directory->setAccounts({{profileUidFromPid(kPid), account}});
        operation = std::make_unique<KVMsgSaveOperation>(store, directory, [this] { return ++fresh; });
    }
    QVariantMap info(std::int32_t type, const QString& text, std::uint64_t localId) {
        return {
            {kType, type}, {kBuddyPid, kPid}, {kText, text}, {kLocalId, qulonglong(localId)}, {kDate, kT0}};
    }
    KVMsgBlockSaver::Result save(const QList<QVariantMap>& block) {
        return operation->saveBlock(block, platform::OperationHandle{});
    }

    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store;
    std::shared_ptr<KVMsgAccountDirectory> directory;
    std::unique_ptr<KVMsgSaveOperation> operation;
    std::uint64_t fresh = 9000;
};

TEST_F(TextAgentStoreTest, IncomingTextIsDecodedOutgoingKeptAsTyped) {
    QVariantMap outgoing = info(100, QStringLiteral("я пишу &lt;тег&gt;"), 2);
    outgoing.insert(kIsOutgoing, true);
    save({info(100, QStringLiteral("a &lt; b &amp;amp;"), 1), outgoing});
    const auto incoming = store->read().message(1);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->text, QStringLiteral("a < b &amp;"));
    const auto display = MCTextImInfo::fromData(incoming->relatedData);
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->xhtml.contains(QStringLiteral("&lt;"))); // shown as text, never as mark-up
    EXPECT_EQ(store->read().message(2)->text, QStringLiteral("я пишу &lt;тег&gt;"));
}

TEST_F(TextAgentStoreTest, WakeUpsAreEachTheirOwnButReplaysFindThem) {
    QVariantMap first = info(701, QString(), 11);
    first.insert(kArchiveId, QStringLiteral("same"));
    QVariantMap second = first;
    second.insert(kLocalId, qulonglong(12));
    save({first, second});
    save({first, second});
    EXPECT_EQ(store->read().count(kPid), 2);
}

TEST_F(TextAgentStoreTest, StatusPostsNeedTheirIdsAndAreStoredOnce) {
    QVariantMap post = info(708, QStringLiteral("статус"), 21);
    post.insert(kMicropostId1, 5);
    post.insert(kMicropostId2, 1);
    QVariantMap again = post;
    again.insert(kLocalId, qulonglong(22));
    QVariantMap noIds = info(708, QStringLiteral("без номера"), 23);
    const auto result = save({post, again, noIds});
    EXPECT_EQ(result.notProcessed.size(), 1);
    EXPECT_EQ(store->read().count(kPid), 1);
    const auto stored = store->read().micropostByPostId(postIdFromHalves(5, 1));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->micropost->senderEmail, QStringLiteral("boris@example.test"));

    TestTextAgent agent;
    KVMessage row = *stored;
    MCMsgPtr message = MCMsg::wrap(row);
    const QVariantMap generated = agent.generateInfoFromMessage(*message, {kIsOutgoing, kNumberOfLikes});
    EXPECT_TRUE(generated.contains(kNumberOfLikes));
    EXPECT_FALSE(generated.contains(kNumberOfComments));
    EXPECT_FALSE(generated.contains(kText));
    EXPECT_FALSE(generated.contains(kIsServerTime));
}

TEST_F(TextAgentStoreTest, DirectoryTellsWaitingFromUnknownContacts) {
    const QString otherAccount = QStringLiteral("gleb@uvo.test|vav|x@uvo.test");
    EXPECT_EQ(directory->contactForPid(otherAccount).status,
              KVMsgSaveDirectory::Contact::Status::NotYetKnown);
    EXPECT_EQ(directory->contactForPid(QStringLiteral("anna@example.test|mmp|stranger")).status,
              KVMsgSaveDirectory::Contact::Status::Unknown);
    EXPECT_EQ(directory->contactForPid(kPid).status, KVMsgSaveDirectory::Contact::Status::Found);
}

} // namespace
