/*
 * Checks how the text agent's infos become stored rows, and how stored text and old history
 * entries come back as messages. The fixture joins a real database in a temporary directory, a
 * directory of accounts and contacts, and a save operation over both; tests hand in blocks of info
 * maps and read the rows back by local id, post id or count. Infos that can't be stored come back
 * in the result, either as not processed or as waiting for their contact. The tests at the end
 * call the text info and the history migration directly, without a store.
 */
#include "Classes/contacts/buddy.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/accountdirectory.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/uikit/artwork/artwork.h"
#include "platform/foundation/userdefaults.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace msginfo;

// The part after the last '|' is the contact's address; a stored status post gives it back as the
// sender's e-mail.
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
        // Two things decide what the directory finds: this predicate says which contacts are
        // listed, and setAccounts says which profiles are signed in and which agent serves them.
        directory = std::make_shared<KVMsgAccountDirectory>([](const QString& pid) { return pid == kPid; });
        KVMsgAccountDirectory::Account account;
        account.imAgent = std::make_shared<TestTextAgent>();
        directory->setAccounts({{profileUidFromPid(kPid), account}});
        operation = std::make_unique<KVMsgSaveOperation>(store, directory, [this] { return ++fresh; });
    }
    // A complete incoming info. The date is the same for each call, so two infos differ just by
    // what the test changes.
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
    // Generated ids start at 9001, well clear of the local ids 1 to 42 that the tests hand in.
    std::uint64_t fresh = 9000;
};

TEST_F(TextAgentStoreTest, IncomingTextIsDecodedOutgoingKeptAsTyped) {
    QVariantMap outgoing = info(100, QStringLiteral("я пишу &lt;тег&gt;"), 2);
    outgoing.insert(kIsOutgoing, true);
    // Incoming text is decoded one level: "&lt;" becomes "<", while "&amp;amp;" becomes "&amp;"
    // and not "&". Outgoing text holds what the user typed, so its "&lt;" must stay as it is.
    save({info(100, QStringLiteral("a &lt; b &amp;amp;"), 1), outgoing});
    const auto incoming = store->read().message(1);
    ASSERT_TRUE(incoming);
    EXPECT_EQ(incoming->text, QStringLiteral("a < b &amp;"));
    // The related data carries the display form, in which the decoded "<" is escaped again.
    const auto display = MCTextImInfo::fromData(incoming->relatedData);
    ASSERT_TRUE(display);
    EXPECT_TRUE(display->xhtml.contains(QStringLiteral("&lt;"))); // shown as text, never as mark-up
    EXPECT_EQ(store->read().message(2)->text, QStringLiteral("я пишу &lt;тег&gt;"));
}

TEST_F(TextAgentStoreTest, WakeUpsAreEachTheirOwnButReplaysFindThem) {
    QVariantMap first = info(701, QString(), 11);
    first.insert(kArchiveId, QStringLiteral("same"));
    // Same type, date and archive id; the local id is the one difference, and it has to be enough
    // to keep two rows.
    QVariantMap second = first;
    second.insert(kLocalId, qulonglong(12));
    save({first, second});
    // The replay carries local ids 11 and 12 again, so it meets the stored rows and the count
    // stays at 2.
    save({first, second});
    EXPECT_EQ(store->read().count(kPid), 2);
}

TEST_F(TextAgentStoreTest, StatusPostsNeedTheirIdsAndAreStoredOnce) {
    QVariantMap post = info(708, QStringLiteral("статус"), 21);
    post.insert(kMicropostId1, 5);
    post.insert(kMicropostId2, 1);
    // The new local id makes this a different info about the same post: the two post id halves, 5
    // and 1, decide that it is a repeat.
    QVariantMap again = post;
    again.insert(kLocalId, qulonglong(22));
    QVariantMap noIds = info(708, QStringLiteral("без номера"), 23);
    const auto result = save({post, again, noIds});
    // Just the post without ids is reported as not processed; the repeat is absorbed silently.
    EXPECT_EQ(result.notProcessed.size(), 1);
    EXPECT_EQ(store->read().count(kPid), 1);
    const auto stored = store->read().micropostByPostId(postIdFromHalves(5, 1));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->micropost->senderEmail, QStringLiteral("boris@example.test"));

    TestTextAgent agent;
    KVMessage row = *stored;
    MCMsgPtr message = MCMsg::wrap(row);
    // The generated info is limited to the requested keys: the likes are there, while comments,
    // text and server time, which nobody asked for, are left out.
    const QVariantMap generated = agent.generateInfoFromMessage(*message, {kIsOutgoing, kNumberOfLikes});
    EXPECT_TRUE(generated.contains(kNumberOfLikes));
    EXPECT_FALSE(generated.contains(kNumberOfComments));
    EXPECT_FALSE(generated.contains(kText));
    EXPECT_FALSE(generated.contains(kIsServerTime));
}

// The settings switch of status post notices decides whether a new post comes in unread.
TEST_F(TextAgentStoreTest, ANewStatusPostIsStoredReadWhileItsNoticesAreOff) {
    const QString key = QStringLiteral("kPrefNotifyAboutMicroblogsKey");
    for (const bool notices : {true, false}) {
        platform::UserDefaults::standard().setValue(key, notices);
        // The two rounds use 41 and 42 both as local id and as post id half, so the second post is
        // new and not a repeat of the first.
        QVariantMap post = info(708, QStringLiteral("пост"), notices ? 41 : 42);
        post.insert(kMicropostId1, notices ? 41 : 42);
        save({post});
        const auto stored = store->read().message(notices ? 41 : 42);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->wasRead, !notices);
    }
    // The standard defaults are shared by the whole process, so a leftover false would change how
    // later tests store their posts.
    platform::UserDefaults::standard().remove(key);
}

// A contact the merged list does not hold yet, of a signed-in account or not, is waited for: its info
// stays queued and is stored once the list has it.
TEST_F(TextAgentStoreTest, AMessageWhoseContactIsNotListedYetWaitsAndIsStoredOnceItIs) {
    // This one belongs to an account the directory has no entry for, and it still counts as not
    // yet known rather than as refused.
    const QString otherAccount = QStringLiteral("gleb@uvo.test|vav|x@uvo.test");
    const QString notYetListed = QStringLiteral("anna@example.test|mmp|stranger");
    EXPECT_EQ(directory->contactForPid(otherAccount).status,
              KVMsgSaveDirectory::Contact::Status::NotYetKnown);
    EXPECT_EQ(directory->contactForPid(kPid).status, KVMsgSaveDirectory::Contact::Status::Found);

    QVariantMap early = info(100, QStringLiteral("до списка"), 31);
    early.insert(kBuddyPid, notYetListed);
    const auto waited = save({early});
    ASSERT_EQ(waited.waitingForContact.size(), 1);
    EXPECT_EQ(store->read().count(notYetListed), 0);

    // A second directory over the same store plays the moment the list has grown. The account
    // entry is the same, since both contacts belong to one profile.
    auto listed = std::make_shared<KVMsgAccountDirectory>(
        [&](const QString& pid) { return pid == kPid || pid == notYetListed; });
    KVMsgAccountDirectory::Account account;
    account.imAgent = std::make_shared<TestTextAgent>();
    listed->setAccounts({{profileUidFromPid(kPid), account}});
    KVMsgSaveOperation later(store, listed, [this] { return ++fresh; });
    // The infos go back in exactly as the first save returned them, so a waiting info must come
    // back whole.
    const auto stored = later.saveBlock(waited.waitingForContact, platform::OperationHandle{});
    EXPECT_TRUE(stored.waitingForContact.isEmpty());
    EXPECT_EQ(store->read().count(notYetListed), 1);
}

} // namespace

TEST(TextInfo, StoredEmoticonsComeBackBig) {
    struct Case {
        const char* stored;
        const char* shown;
    };
    for (const Case& c :
         {Case{R"(<img src="bundle://smile@2x.png"> hi)", R"(<img src="bundle://smile_big@2x.png"> hi)"},
          Case{"bundle://scream@2x.png bundle://kiss@2x.png",
               "bundle://scream_big@2x.png bundle://kiss_big@2x.png"},
          Case{"bundle://smile.png", "bundle://smile.png"},       // not the double-scale name
          Case{"bundle://heart@2x.png", "bundle://heart@2x.png"}, // not of the set
          Case{"smile@2x.png", "smile@2x.png"}}) {                // not a picture
        const auto back =
            MCTextImInfo::fromData(MCTextImInfo{QStringLiteral("t"), QLatin1String(c.stored)}.toData());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->xhtml, QLatin1String(c.shown));
    }
    // bigBundle takes the bare file name, without the prefix. The artwork is looked up without
    // scale and extension, and must hold the big picture or the swapped name would show nothing.
    EXPECT_EQ(MCTextImInfo::bigBundle(QStringLiteral("cool@2x.png")), QStringLiteral("cool_big@2x.png"));
    EXPECT_TRUE(uikit::Artwork::contains(QStringLiteral("cool_big")));
}

TEST(TextInfo, AnOldHistoryEntryBecomesAReadMessage) {
    const auto agent = std::make_shared<TestTextAgent>();
    const auto boris = std::make_shared<Buddy>(QStringLiteral("boris@example.test"), IMContactHandle());
    // An entry marked isFromMe becomes an outgoing message in state Sent. The timestamp counts
    // seconds since the epoch in UTC, and the mark-up is kept as the display form.
    const MCMsgPtr sent =
        agent->migrateHistoryMessage({{QStringLiteral("isFromMe"), true},
                                      {QStringLiteral("kMXHTML"), QStringLiteral("<b>hi</b>")},
                                      {QStringLiteral("timestamp"), 1767225600}},
                                     boris);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->isOutgoing());
    EXPECT_EQ(sent->state(), MCMsgState::Sent);
    EXPECT_EQ(sent->time(), QDateTime::fromSecsSinceEpoch(1767225600, Qt::UTC));
    EXPECT_TRUE(sent->isWasRead());
    EXPECT_EQ(MCTextImInfo::fromData(sent->relatedData())->xhtml, QStringLiteral("<b>hi</b>"));
    // Without isFromMe the entry counts as received. A timestamp of 0 is a valid time, not a
    // missing one.
    const MCMsgPtr got = agent->migrateHistoryMessage(
        {{QStringLiteral("kMXHTML"), QStringLiteral("x")}, {QStringLiteral("timestamp"), 0}}, boris);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->state(), MCMsgState::Received);
    // An entry without text and time yields no message, and neither does one handed in without a
    // contact.
    EXPECT_FALSE(agent->migrateHistoryMessage({{QStringLiteral("isFromMe"), true}}, boris));
    EXPECT_FALSE(agent->migrateHistoryMessage({{QStringLiteral("kMXHTML"), QStringLiteral("x")}}, nullptr));
}
