/*
 * Runs blocks of message infos through a save operation and checks what ends up in a database file
 * inside a temporary directory. A test builds its infos as maps, mostly with text(), and passes
 * them to save(); the operation takes contacts and the store agent from a fake directory. The
 * outcome is then read from two sides: the rows through the store, and the result's lists of new
 * and updated messages per chat. Tests can change the directory's skew or agent before saving,
 * since the fixture and the operation share that object. A few tests skip the block and call the
 * preparing, comparing and duplicate-finding functions directly.
 */
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgsaveoperation.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace msginfo;

// The part before the second bar is the profile; the conversation row is expected to carry it as
// its profileUID.
const QString kPid = QStringLiteral("anna@example.test|mmp|boris@example.test");
const QString kLatePid = QStringLiteral("anna@uvo.test|vav|gleb@uvo.test");
const QString kGonePid = QStringLiteral("anna@example.test|mmp|nobody@example.test");
const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// Answers from the pid alone: kLatePid is not yet known, kGonePid is unknown and any other pid is
// found, so a test picks the contact's status by picking the pid.
class FakeDirectory : public KVMsgSaveDirectory {
public:
    Contact contactForPid(const QString& pid) const override {
        Contact contact;
        contact.pid = pid;
        contact.localTimeSkewSeconds = skew;
        contact.status = pid == kLatePid   ? Contact::Status::NotYetKnown
                         : pid == kGonePid ? Contact::Status::Unknown
                                           : Contact::Status::Found;
        return contact;
    }
    std::shared_ptr<const KVMsgStoreAgent> agentForType(const Contact&, std::int32_t) const override {
        return agent;
    }
    std::int64_t skew = 0;
    std::shared_ptr<const KVMsgStoreAgent> agent = std::make_shared<KVMsgStoreAgent>();
};

// Refuses infos whose text says so, and applies text and state of updates as a text agent does.
class PickyAgent : public KVMsgStoreAgent {
public:
    // Adds Validate to the base flags instead of replacing them, so what the base decides from
    // type, source and direction still holds.
    int processingFlags(std::int32_t type, int source, bool outgoing) const override {
        return KVMsgStoreAgent::processingFlags(type, source, outgoing) | Validate;
    }
    bool shouldProcessMsgInfo(const QVariantMap& info) const override {
        return info.value(kText).toString() != QStringLiteral("refuse");
    }

protected:
    // Copies what the info carries into the stored row; the acknowledgement test needs this for
    // its state and status code to reach the row.
    void doUpdateMessage(KVMessage& row, const QVariantMap& info) const override { fillLight(row, info); }
};

// Both the local id and the date grow with n: text(3) has id 1003 and the time 10:00:03, so
// ascending n is also the expected row order. Direction, archive id and source are left out, and
// tests add them where they matter.
QVariantMap text(int n, const QString& pid = kPid) {
    return {{kType, 100},
            {kBuddyPid, pid},
            {kText, QStringLiteral("текст %1").arg(n)},
            {kLocalId, qulonglong(1000 + n)},
            {kDate, kT0.addSecs(n)}};
}

class SaveOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
        ASSERT_EQ(store->open(), StoreStatus::Ok);
        directory = std::make_shared<FakeDirectory>();
        // Pre-increment makes 5001 the first id handed out. The lambda captures the fixture, so
        // the operation must not outlive it.
        operation = std::make_unique<KVMsgSaveOperation>(store, directory, [this] { return ++fresh; });
    }
    KVMsgBlockSaver::Result save(const QList<QVariantMap>& block) {
        return operation->saveBlock(block, platform::OperationHandle{});
    }
    // The page comes newest first; reversing it lets the tests index rows from the oldest, rows[0]
    // being the earliest message.
    QList<KVMessage> chat(const QString& pid = kPid) {
        QList<KVMessage> rows = store->read().pageBefore(pid, {}, 0, 500);
        std::reverse(rows.begin(), rows.end());
        return rows;
    }
    // A missing pid or key gives an empty list, not an error, so an isEmpty() check also passes
    // when the result says nothing about that chat.
    static QVariantList list(const KVMsgBlockSaver::Result& r, const QString& key,
                             const QString& pid = kPid) {
        return r.resultInfo.value(pid).toMap().value(key).toList();
    }

    // Declared first and so destroyed last: the operation and the store are released before the
    // directory holding the database file is removed.
    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store;
    std::shared_ptr<FakeDirectory> directory;
    std::unique_ptr<KVMsgSaveOperation> operation;
    std::uint64_t fresh = 5000;
};

TEST_F(SaveOperationTest, StoresBlockInOrderWithOneConversationAndSortsTheResult) {
    QVariantMap outgoing = text(3);
    outgoing.insert(kIsOutgoing, true);
    QVariantMap quiet = text(4);
    // The quiet info is stored like the others but appears in neither list of new messages: four
    // rows, yet two incoming and one outgoing below.
    quiet.insert(kSkipNotification, true);
    const auto result = save({text(1), text(2), outgoing, quiet});

    EXPECT_EQ(result.outcome, KVMsgBlockSaver::Outcome::Finished);
    const QList<KVMessage> rows = chat();
    ASSERT_EQ(rows.size(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].localId, 1001u + i);
        EXPECT_EQ(rows[i].text, QStringLiteral("текст %1").arg(i + 1));
    }
    EXPECT_TRUE(rows[2].outgoing);
    const auto conversation = store->read().conversation(kPid);
    ASSERT_TRUE(conversation);
    EXPECT_EQ(conversation->profileUID, QStringLiteral("anna@example.test|mmp"));
    EXPECT_EQ(list(result, kNewIncomingMessages).size(), 2);
    EXPECT_EQ(list(result, kNewOutgoingMessages).size(), 1);
    EXPECT_TRUE(list(result, kUpdatedMessages).isEmpty());
    EXPECT_EQ(list(result, kNewIncomingMessages).first().toMap().value(kLocalId).toULongLong(), 1001u);
}

TEST_F(SaveOperationTest, ReplayedBlockAndRepeatedArchiveIdStoreOneRowEach) {
    // Found again by archive id although its local id changes from 1001 to 2002. The repeat sits
    // in the same block, so the search must also see rows this block has just written.
    QVariantMap archived = text(1);
    archived.insert(kArchiveId, QStringLiteral("a17"));
    QVariantMap again = archived;
    again.insert(kLocalId, qulonglong(2002)); // the second delivery got an id of its own at intake
    const QList<QVariantMap> block{archived, text(2), text(3), again};

    const auto first = save(block);
    EXPECT_EQ(list(first, kNewIncomingMessages).size(), 3);
    EXPECT_EQ(list(first, kUpdatedMessages).size(), 1);
    const auto replay = save(block);
    EXPECT_EQ(replay.outcome, KVMsgBlockSaver::Outcome::Finished);
    EXPECT_TRUE(list(replay, kNewIncomingMessages).isEmpty());
    // All four infos now find a row: both copies of a17 through the archive id, the other two
    // through local ids 1002 and 1003.
    EXPECT_EQ(list(replay, kUpdatedMessages).size(), 4);

    const QList<KVMessage> rows = chat();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].localId, 0xa17u); // named by its archive id
    EXPECT_EQ(rows[1].text, QStringLiteral("текст 2"));
    EXPECT_EQ(rows[2].text, QStringLiteral("текст 3"));
}

TEST_F(SaveOperationTest, EqualTextsWithoutArchiveIdStayTwoAndKeepTheirOwnText) {
    QVariantMap a = text(1);
    QVariantMap b = text(1);
    // Text and date are equal and only the local ids differ, 1001 and 1900; equal content alone
    // must not merge two messages.
    b.insert(kLocalId, qulonglong(1900));
    QVariantMap other = text(2);
    save({a, b});
    save({other});
    const QList<KVMessage> rows = chat();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].text, rows[1].text);
    EXPECT_EQ(rows[2].text, QStringLiteral("текст 2"));
}

TEST_F(SaveOperationTest, SendAndAcknowledgementInOneBlockEndDelivered) {
    directory->agent = std::make_shared<PickyAgent>();
    QVariantMap sent = text(1);
    sent.insert(kIsOutgoing, true);
    sent.insert(kState, 0);
    // Names the row by local id and carries neither text nor date. The row must take state 8 and
    // result 200 and keep the text written by the first info of the block.
    QVariantMap ack{{kType, 100},       {kBuddyPid, kPid},   {kLocalId, qulonglong(1001)}, {kState, 8},
                    {kStatusCode, 200}, {kIsOutgoing, true}, {kMarkAsUpdate, true}};
    const auto result = save({sent, ack});
    const auto row = store->read().message(1001);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->state, 8);
    EXPECT_EQ(row->result, 200);
    EXPECT_EQ(row->text, QStringLiteral("текст 1"));
    EXPECT_EQ(list(result, kUpdatedMessages).size(), 1);
}

TEST_F(SaveOperationTest, StateOnlyUpdateOfDeletedMessageMakesNoRowButFullUpdateDoes) {
    // No row 77 exists, and an info without text or date is not enough to create one. The full
    // update below has both, so it makes row 1005 and is listed as updated although the row is
    // new.
    QVariantMap stateOnly{{kType, 100}, {kBuddyPid, kPid},     {kLocalId, qulonglong(77)},
                          {kState, 8},  {kMarkAsUpdate, true}, {kIsOutgoing, true}};
    QVariantMap full = text(5);
    full.insert(kMarkAsUpdate, true);
    const auto result = save({stateOnly, full});
    EXPECT_EQ(result.outcome, KVMsgBlockSaver::Outcome::Finished);
    EXPECT_FALSE(store->read().message(77));
    EXPECT_TRUE(store->read().message(1005));
    EXPECT_EQ(list(result, kUpdatedMessages).size(), 1);
}

TEST_F(SaveOperationTest, ContactsNotYetLoadedWaitAndUnknownOnesAreDropped) {
    const auto result = save({text(1, kLatePid), text(2, kGonePid)});
    EXPECT_EQ(result.outcome, KVMsgBlockSaver::Outcome::NothingGenerated);
    // The info for the late contact is handed back in the result, while the one for the unknown
    // contact is in neither the store nor the waiting list.
    ASSERT_EQ(result.waitingForContact.size(), 1);
    EXPECT_EQ(result.waitingForContact.first().value(kBuddyPid).toString(), kLatePid);
    EXPECT_EQ(store->read().totalCount(), 0);

    // One info that can be stored is enough for Finished; the waiting one is still reported beside
    // it.
    const auto mixed = save({text(3), text(4, kLatePid)});
    EXPECT_EQ(mixed.outcome, KVMsgBlockSaver::Outcome::Finished);
    EXPECT_EQ(mixed.waitingForContact.size(), 1);
    EXPECT_EQ(chat().size(), 1);
}

TEST_F(SaveOperationTest, RefusedAndUnprocessableInfos) {
    directory->agent = std::make_shared<PickyAgent>();
    QVariantMap refused = text(1);
    refused.insert(kText, QStringLiteral("refuse"));
    const auto onlyRefused = save({refused});
    // A refusal by the agent counts as handled: the outcome is Finished and the info is listed in
    // notProcessed. Infos with source 3 or without a type, below, give NothingGenerated instead.
    EXPECT_EQ(onlyRefused.outcome, KVMsgBlockSaver::Outcome::Finished);
    EXPECT_EQ(onlyRefused.notProcessed.size(), 1);

    QVariantMap badSource = text(2);
    badSource.insert(kSourceType, 3);
    QVariantMap noType = text(3);
    noType.remove(kType);
    EXPECT_EQ(save({badSource, noType}).outcome, KVMsgBlockSaver::Outcome::NothingGenerated);
    QVariantMap push = text(4);
    push.insert(kSourceType, 2);
    EXPECT_EQ(save({push, text(5)}).outcome, KVMsgBlockSaver::Outcome::Finished);
    EXPECT_EQ(chat().size(), 2);
}

TEST_F(SaveOperationTest, PushFindsButDoesNotOverwriteStoredCopy) {
    QVariantMap live = text(1);
    // Does not begin with a hexadecimal digit, so the row keeps local id 1001. The push has id
    // 3000, which leaves the archive id as the only way to find the stored copy.
    live.insert(kArchiveId, QStringLiteral("zz-1"));
    save({live});
    QVariantMap push = live;
    push.insert(kSourceType, 2);
    push.insert(kText, QStringLiteral("укороченный текст"));
    push.insert(kLocalId, qulonglong(3000));
    save({push});
    ASSERT_EQ(chat().size(), 1);
    EXPECT_EQ(chat().first().text, QStringLiteral("текст 1"));
}

TEST_F(SaveOperationTest, ArchiveIdThatNamesAUsedRowKeepsTheInfosId) {
    QVariantMap local = text(1);
    // 0x1f is the number the archive id "1f" reads as. The local message takes that row first, so
    // the archived one must fall back to its own 1002 and not overwrite it.
    local.insert(kLocalId, qulonglong(0x1f));
    QVariantMap archived = text(2);
    archived.insert(kArchiveId, QStringLiteral("1f"));
    save({local, archived});
    const QList<KVMessage> rows = chat();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].localId, 0x1fu);
    EXPECT_EQ(rows[1].localId, 1002u);
    EXPECT_EQ(rows[0].text, QStringLiteral("текст 1"));
}

TEST_F(SaveOperationTest, TheHexadecimalDigitsAnArchiveIdBeginsWithNameTheRow) {
    // Blanks and a 0x prefix are skipped and reading stops at the first other character: "2fzz"
    // gives 0x2f, or 47. "zz" has no digits and seventeen digits do not fit in 64 bits, so both
    // keep the info's own id.
    const struct {
        const char* archiveId;
        std::uint64_t localId; // 0: the info's own
    } cases[] = {{"1f", 0x1f}, {"2fzz", 0x2f}, {"  0x3e9", 0x3e9},
                 {"zz", 0},    {"", 0},        {"12345678901234567", 0}};
    QList<QVariantMap> block;
    for (const auto& c : cases) {
        QVariantMap info = text(int(block.size()) + 1);
        info.insert(kArchiveId, QString::fromLatin1(c.archiveId));
        // The size is read before the append, so the ids run from 5000 to 5005 and the dates rise
        // with them; rows[i] therefore belongs to cases[i].
        info.insert(kLocalId, qulonglong(5000 + block.size()));
        block << info;
    }
    save(block);
    const QList<KVMessage> rows = chat();
    ASSERT_EQ(rows.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const std::uint64_t expected = cases[i].localId ? cases[i].localId : 5000 + std::uint64_t(i);
        EXPECT_EQ(rows[i].localId, expected) << cases[i].archiveId;
    }
}

TEST_F(SaveOperationTest, ServerTimeOfIncomingMessagesMovesOntoOurClock) {
    // The skew is added to the server's time: 10:00:01 becomes 09:59:31.
    directory->skew = -30;
    QVariantMap corrected = text(1);
    corrected.insert(kIsOutgoing, false);
    corrected.insert(kIsServerTime, true);
    QVariantMap future = corrected;
    // Still almost a day ahead after the correction, so the result must be capped at the present
    // time.
    future.insert(kDate, QDateTime::currentDateTimeUtc().addDays(1));
    // Without an explicit kIsOutgoing the skew is not applied, and the date stays 10:00:02.
    QVariantMap noDirection = text(2);
    noDirection.insert(kIsServerTime, true);
    KVMsgSaveDirectory::Contact contact;
    EXPECT_EQ(operation->prepareMsgInfo(corrected, &contact)->value(kDate).toDateTime(), kT0.addSecs(1 - 30));
    EXPECT_LE(operation->prepareMsgInfo(future, &contact)->value(kDate).toDateTime(),
              QDateTime::currentDateTimeUtc());
    EXPECT_EQ(operation->prepareMsgInfo(noDirection, &contact)->value(kDate).toDateTime(), kT0.addSecs(2));
}

// The server dates in whole seconds: a reply that came 0.4 s into the second of the text it answers is
// stored after that text, there and after a reopening; one that came a second late keeps the server's.
TEST_F(SaveOperationTest, AReplyWithinTheServersSecondStaysAfterWhatItAnswers) {
    const QDateTime sentAt = kT0.addMSecs(300);
    QVariantMap sent = text(0);
    sent.insert(kIsOutgoing, true);
    sent.insert(kDate, sentAt);
    QVariantMap reply = text(1);
    reply.insert(kDate, kT0);
    reply.insert(kIsServerTime, true);
    // Received in the same second as the server's 10:00:00, so the finer 10:00:00.700 replaces it.
    // With the bare server time the reply would sort before the text sent at 10:00:00.300.
    reply.insert(kReceivedAt, kT0.addMSecs(700));
    save({sent});
    save({reply});
    const QList<KVMessage> rows = chat();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].text, QStringLiteral("текст 0"));
    EXPECT_EQ(rows[1].text, QStringLiteral("текст 1"));
    EXPECT_EQ(rows[1].time, kT0.addMSecs(700));

    QVariantMap late = text(2);
    late.insert(kDate, kT0);
    late.insert(kIsServerTime, true);
    // One and a half seconds after the server's date is no longer the same second, so the date
    // stays. The receipt time is removed from the prepared info even though it was not used.
    late.insert(kReceivedAt, kT0.addMSecs(1500));
    KVMsgSaveDirectory::Contact contact;
    const std::optional<QVariantMap> prepared = operation->prepareMsgInfo(late, &contact);
    ASSERT_TRUE(prepared);
    EXPECT_EQ(prepared->value(kDate).toDateTime(), kT0);
    EXPECT_FALSE(prepared->contains(kReceivedAt));
}

TEST_F(SaveOperationTest, FullStoreFailsTheWholeBlock) {
    QList<QVariantMap> block;
    for (int i = 0; i < 50; ++i) {
        QVariantMap info = text(i);
        info.insert(kText, QString(4000, QLatin1Char('x')));
        block.append(info);
    }
    // Fifty texts of 4000 characters cannot fit in so few pages, so the write fails inside the
    // block. Nothing of it may remain, and the same block must save in full once the limit is
    // lifted with 0.
    store->setPageLimitForTesting(8);
    const auto result = save(block);
    EXPECT_EQ(result.outcome, KVMsgBlockSaver::Outcome::Failed);
    EXPECT_EQ(result.errorCode, KVMsgBlockSaver::SaveFailed);
    store->setPageLimitForTesting(0);
    EXPECT_EQ(store->read().totalCount(), 0);
    EXPECT_EQ(save(block).outcome, KVMsgBlockSaver::Outcome::Finished);
    EXPECT_EQ(store->read().totalCount(), 50);
}

TEST(MsgInfoTest, OrderAndReadings) {
    // Has the highest local id but the earliest date: the date decides first, and the id only
    // between equal dates.
    const QVariantMap early{{kDate, kT0}, {kLocalId, qulonglong(9)}};
    const QVariantMap small{{kDate, kT0.addSecs(1)}, {kLocalId, qulonglong(1)}};
    const QVariantMap big{{kDate, kT0.addSecs(1)}, {kLocalId, qulonglong(2)}};
    EXPECT_LT(compare(early, small), 0);
    EXPECT_LT(compare(small, big), 0);
    EXPECT_GT(compare(big, small), 0);
    EXPECT_EQ(compare(big, big), 0);
    EXPECT_EQ(sourceType({}), 0);
    // A negative source must not pass for one of the low valid values; it reads as above 2, like
    // the source 3 rejected in the block test.
    EXPECT_GT(sourceType({{kSourceType, -1}}), 2);
    // The first argument is the low half and the second the high half: 2 * 2^32 + 1 = 8589934593.
    EXPECT_EQ(postIdFromHalves(1, 2), (2ull << 32) | 1u);
    // Everything before the second bar, with later bars ignored; a pid without a second bar gives
    // an empty profile.
    EXPECT_EQ(profileUidFromPid(QStringLiteral("a|mmp|b|c")), QStringLiteral("a|mmp"));
    EXPECT_TRUE(profileUidFromPid(QStringLiteral("a|mmp")).isEmpty());
}

} // namespace

// The stored copy of an info: by its archive id when it has one (blanks are none), else by its own local
// id in its own chat; a micropost without a post id is found the same way, not as every post without one.
TEST_F(SaveOperationTest, TheStoredCopyIsFoundByArchiveIdElseByLocalIdInItsChat) {
    QVariantMap archived = text(1);
    archived.insert(kArchiveId, QStringLiteral("zz-1"));
    QVariantMap reply = text(2);
    reply.insert(kType, 708);
    QVariantMap otherReply = text(3);
    otherReply.insert(kType, 708);
    save({archived, reply, otherReply});
    ASSERT_EQ(chat().size(), 3);
    // Takes the map by value, so the caller's info stays as it was; an invalid value, written {}
    // in the table, removes the key.
    const auto with = [](QVariantMap info, const QString& key, const QVariant& value) {
        if (value.isValid()) {
            info.insert(key, value);
        } else {
            info.remove(key);
        }
        return info;
    };
    // text(9) has local id 1009, which was never stored, so those rows can match by archive id
    // alone. The last row has id 1004 and must find nothing, although two stored microposts also
    // lack a post id.
    const struct {
        const char* what;
        QVariantMap info;
        std::uint64_t found; // 0: none
    } rows[] = {
        {"archive id", with(text(9), kArchiveId, QStringLiteral("zz-1")), 1001},
        {"archive id padded", with(text(9), kArchiveId, QStringLiteral(" zz-1 ")), 1001},
        {"blank archive id and a local id", with(text(2), kArchiveId, QStringLiteral("   ")), 1002},
        {"local id of another chat", with(text(2, kLatePid), kArchiveId, QStringLiteral("  ")), 0},
        {"neither", with(with(text(2), kLocalId, {}), kArchiveId, QStringLiteral(" ")), 0},
        {"micropost without a post id", with(text(3), kType, 708), 1003},
        {"new micropost without a post id", with(text(4), kType, 708), 0},
    };
    const KVMsgStoreAgent agent;
    for (const auto& row : rows) {
        const std::optional<KVMessage> found = agent.findDuplicate(store->read(), row.info);
        EXPECT_EQ(found ? found->localId : 0, row.found) << row.what;
    }
}
