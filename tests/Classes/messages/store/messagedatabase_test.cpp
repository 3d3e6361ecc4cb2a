/*
 * Drives the SQLite message store through its public calls: write() hands a body a transaction and
 * returns a status, and read() gives a reader for lookups. The fixture opens a fresh store in a
 * temporary folder, and a test that needs a restart builds another MessageDatabase on the same
 * path. Damage is done from outside, by overwriting bytes or through a raw sqlite3 connection,
 * once the store object is gone and no longer holds the file. Two tests at the end do without the
 * fixture, because they need a store that cannot open or one on a small file system of its own.
 * Message times are offsets from one fixed UTC instant, so the expected orders and counts do not
 * depend on the clock.
 */
#include "Classes/messages/store/messagedatabase.h"

#include "platform/foundation/fileincidents.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

namespace {

// The two chats differ only after the second bar, so a query that matched just the profile part
// would mix their rows.
const QString kPid = QStringLiteral("anna@example.test|mmp|boris@example.test");
const QString kOtherPid = QStringLiteral("anna@example.test|mmp|vera@example.test");
const QDateTime kT0 = QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);

// The id is both the key and part of the text, so two rows never have equal content by accident.
// Fields not set here keep their defaults; a test sets the ones it queries by.
KVMessage text(std::uint64_t localId, const QDateTime& time, const QString& pid = kPid) {
    KVMessage m;
    m.localId = localId;
    m.type = 100;
    m.time = time;
    m.text = QStringLiteral("сообщение %1").arg(localId);
    m.peerBuddyPID = pid;
    return m;
}

class MessageDatabaseTest : public ::testing::Test {
protected:
    // Nobody has made the Documents folder at this point, so open() has to create it along with
    // the file.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("Documents/Tivra.sqlite"));
        db = std::make_unique<MessageDatabase>(path);
        ASSERT_EQ(db->open(), StoreStatus::Ok);
    }

    // The whole list goes into one transaction. The first refused insert ends the body with false,
    // so either every row is stored or none is, and the status returned tells the cause, such as
    // Full, Locked or Damaged.
    StoreStatus insertAll(const QList<KVMessage>& rows) {
        return db->write([&](MessageDatabase::Transaction& t) {
            for (const KVMessage& m : rows) {
                if (!t.insert(m)) {
                    return false;
                }
            }
            return true;
        });
    }

    // Closes the store and puts 8 KiB that are no database in place of its file, without its journals.
    bool closeAndDamage() {
        // The store has to go before its files are touched: an open connection could still write
        // to them, and a log left beside the new bytes could be read back as part of the database.
        db.reset();
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        QFile file(path);
        // The bytes lack the header string every SQLite file starts with, so this is no database
        // at all, unlike a good file with one bad page. The local QFile flushes and closes on
        // return, before a caller opens a store on the path.
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(QByteArray(8192, 'g')) == 8192;
    }

    // Keeps the order of the rows, so comparing the result checks the sorting as well as the
    // selection.
    QList<std::uint64_t> ids(const QList<KVMessage>& rows) {
        QList<std::uint64_t> out;
        for (const KVMessage& m : rows) {
            out.append(m.localId);
        }
        return out;
    }

    // Declared before db on purpose: members are destroyed in reverse order, so the connection
    // closes before the folder is removed.
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<MessageDatabase> db;
};

// Fills the fields with values that a careless column type would lose. SQLite integers are signed
// 64-bit, so the first id reads as -1152921504606846975 there and has to come back as the same
// unsigned number.
TEST_F(MessageDatabaseTest, EveryFieldSurvivesARoundTrip) {
    KVMessage m = text(0xF000000000000001ull, kT0.addMSecs(123)); // high bit set: kept as a bit pattern
    // 4294967280 does not fit a signed 32-bit integer; read back through one it would turn into
    // -16.
    m.msgId = 0xFFFFFFF0u;
    m.archiveID = QStringLiteral("a1b2c3d4e5f60718");
    m.hostMsgId = QStringLiteral("h-1");
    m.state = 8;
    m.result = 200;
    // The length is given because the first byte is zero: without it the constructor would stop
    // there and the array would be empty. Stored as a C string, the value would be lost the same
    // way.
    m.resultInfo = QByteArray("\x00\x01", 2);
    m.participantUid = QStringLiteral("gleb@example.test");
    m.outgoing = m.wasRead = m.online = m.dirty = true;
    m.fileMessageState = 7;
    m.fileOperationRetryDate = kT0.addSecs(60);
    m.amount = 10;
    m.total = 100;
    m.progressionable = m.resendEnable = true;
    m.sendTimeout = 35.5;
    m.relatedData = QByteArray("related");
    m.channelData = QByteArray(""); // empty differs from absent
    KVMessage post = text(2, kT0);
    post.type = 708;
    // The first number is 7 * 2^32 + 9 = 30064771081, and the next two are its lower and upper
    // halves, 9 and 7. The value with only the top bit set is again one that a signed column shows
    // as negative.
    post.micropost = KVMicropostMessage{(std::uint64_t(7) << 32) | 9,
                                        9,
                                        7,
                                        QStringLiteral("p@example.test"),
                                        2,
                                        3,
                                        true,
                                        false,
                                        true,
                                        0x8000000000000000ull,
                                        5,
                                        QStringLiteral("ответ"),
                                        QStringLiteral("Ник")};
    ASSERT_EQ(insertAll({m, post}), StoreStatus::Ok);

    EXPECT_EQ(db->read().message(m.localId), m);
    EXPECT_EQ(db->read().message(2), post);
    // QByteArray's own == takes a null array and an empty one for equal, so the difference between
    // a field never set and one set to nothing needs these two checks of its own.
    EXPECT_TRUE(db->read().message(m.localId)->operationInfo.isNull());
    EXPECT_FALSE(db->read().message(m.localId)->channelData.isNull());
    // The file holds private conversations, so neither the group nor other users may have the
    // right to read it.
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(MessageDatabaseTest, HistoryPagesWalkBackWithoutGapsOrRepeats) {
    // 120 items; every pair shares a second, so pages must order equal times by local id.
    QList<KVMessage> rows;
    // Ids 1 and 2 fall on second 1, ids 3 and 4 on second 2, and so on up to 119 and 120 on second
    // 60.
    for (std::uint64_t id = 1; id <= 120; ++id) {
        rows.append(text(id, kT0.addSecs(qint64((id + 1) / 2))));
    }
    // This row is older than all the others but belongs to the other chat; without the chat filter
    // it would turn up as a 121st item on the last page.
    rows.append(text(500, kT0, kOtherPid));
    ASSERT_EQ(insertAll(rows), StoreStatus::Ok);

    QList<std::uint64_t> seen;
    // A null date with id 0 starts at the newest message. Rows come newest first, so the last row
    // of a page is the oldest one seen, and its time and id together are the place where the next
    // page begins.
    QList<KVMessage> page = db->read().pageBefore(kPid, {}, 0, 50);
    QList<int> sizes;
    // The walk ends on an empty page, not on a short one: after the 20 rows of the third page one
    // more query asks for what lies before id 1 and gets nothing.
    while (!page.isEmpty()) {
        sizes.append(int(page.size()));
        seen += ids(page);
        page = db->read().pageBefore(kPid, page.last().time, page.last().localId, 50);
    }
    EXPECT_EQ(sizes, (QList<int>{50, 50, 20}));
    QList<std::uint64_t> expected;
    for (std::uint64_t id = 120; id >= 1; --id) {
        expected.append(id);
    }
    EXPECT_EQ(seen, expected);

    // With a date and no id, strictly before the date.
    EXPECT_EQ(ids(db->read().pageBefore(kPid, kT0.addSecs(2), 0, 0)), (QList<std::uint64_t>{2, 1}));
    // Ids 119 and 120 share the latest second, so the higher id decides which one is last.
    EXPECT_EQ(db->read().lastMessage(kPid)->localId, 120u);
    EXPECT_EQ(db->read().count(kPid), 120);
    // The dated count agrees with the dated page above: ids 1 and 2 lie before second 2, while 3
    // and 4 lie on it.
    EXPECT_EQ(db->read().count(kPid, kT0.addSecs(2)), 2);
}

TEST_F(MessageDatabaseTest, LookupsByArchiveIdTimeAndPost) {
    KVMessage a = text(1, kT0);
    a.archiveID = QStringLiteral("arch-1");
    KVMessage b = text(2, kT0, kOtherPid);
    b.archiveID = QStringLiteral("arch-1"); // the same archive id in another chat is another message
    KVMessage post = text(3, kT0.addSecs(5));
    post.type = 708;
    post.micropost = KVMicropostMessage{};
    // The post is later looked up by this number alone, so the other fields of the micropost can
    // stay at their defaults.
    post.micropost->postId = 42;
    ASSERT_EQ(insertAll({a, b, post}), StoreStatus::Ok);

    EXPECT_EQ(db->read().messageByArchiveId(kPid, QStringLiteral("arch-1"))->localId, 1u);
    EXPECT_EQ(db->read().messageByArchiveId(kOtherPid, QStringLiteral("arch-1"))->localId, 2u);
    // The post in this chat has no archive id. An empty id must not match it, or every message
    // without one would pass for the same message.
    EXPECT_FALSE(db->read().messageByArchiveId(kPid, QString()));
    EXPECT_EQ(db->read().localIdForArchiveId(kOtherPid, QStringLiteral("arch-1")), 2u);
    EXPECT_FALSE(db->read().localIdForArchiveId(kOtherPid, QStringLiteral("arch-2")));
    // The message of the other chat has exactly the same time, so this lookup too has to be bound
    // to its chat.
    EXPECT_EQ(db->read().messageByTime(kPid, kT0)->localId, 1u);
    EXPECT_TRUE(db->read().micropostExists(42));
    EXPECT_FALSE(db->read().micropostExists(43));
    EXPECT_EQ(db->read().count(kPid), 2);
    // With false as the third argument the post is left out, so of rows 1 and 3 only the plain
    // message counts.
    EXPECT_EQ(db->read().count(kPid, {}, false), 1);
    // An id that is not stored, here 99, is simply missing from the result and does not spoil the
    // rest.
    EXPECT_EQ(db->read().messages({3, 99, 1}).size(), 2);
}

TEST_F(MessageDatabaseTest, AFailedTransactionLeavesNothingBehind) {
    // Row 1 is committed by itself first, so that the next block has a stored key to run into at
    // its second step.
    ASSERT_EQ(insertAll({text(1, kT0)}), StoreStatus::Ok);
    // The second insert collides with the stored key: the first of the block must go too.
    EXPECT_NE(insertAll({text(2, kT0), text(1, kT0)}), StoreStatus::Ok);
    EXPECT_FALSE(db->read().message(2));
    // A body that gives up rolls back as well.
    EXPECT_EQ(db->write([](MessageDatabase::Transaction& t) { return t.insert(text(3, kT0)) && false; }),
              StoreStatus::Failed);
    EXPECT_FALSE(db->read().message(3));
    // Inside a transaction its own writes are visible.
    EXPECT_EQ(db->write([](MessageDatabase::Transaction& t) {
        // The lookup runs on the transaction and finds the row before it is committed; the update
        // then moves the same row one second on, which the reader sees after the commit.
        return t.insert(text(4, kT0)) && t.message(4).has_value() && t.update(text(4, kT0.addSecs(1)));
    }),
              StoreStatus::Ok);
    EXPECT_EQ(db->read().message(4)->time, kT0.addSecs(1));
    // An update that matches no row counts as a failure and does not insert one, so a body cannot
    // lose a change unnoticed.
    EXPECT_EQ(db->write([](MessageDatabase::Transaction& t) { return t.update(text(77, kT0)); }),
              StoreStatus::Failed);
}

TEST_F(MessageDatabaseTest, AFullDiskRefusesTheBlockAndKeepsWhatWasStored) {
    ASSERT_EQ(insertAll({text(1, kT0)}), StoreStatus::Ok);
    // Ids 10 to 399 make 390 rows of 400 characters, 156,000 in all, while 8 pages of 4 KiB hold
    // 32,768 bytes. The limit is therefore hit in the middle of the block, after some inserts have
    // already gone through.
    db->setPageLimitForTesting(8);
    QList<KVMessage> big;
    for (std::uint64_t id = 10; id < 400; ++id) {
        KVMessage m = text(id, kT0);
        m.text = QString(400, QLatin1Char('x'));
        big.append(m);
    }
    EXPECT_EQ(insertAll(big), StoreStatus::Full);
    // Only row 1 is left: the inserts that still fitted before the limit was hit were rolled back
    // with the rest.
    EXPECT_EQ(db->read().totalCount(), 1);
    // Zero lifts the limit. The same list then goes in without a key collision, which also shows
    // that none of its rows had stayed behind, and the total becomes 1 + 390 = 391.
    db->setPageLimitForTesting(0);
    EXPECT_EQ(insertAll(big), StoreStatus::Ok);
    EXPECT_EQ(db->read().totalCount(), 391);
}

TEST_F(MessageDatabaseTest, ALockedStoreIsReportedAndWorksOnceReleased) {
    // A short wait keeps the test quick, since the write below is meant to run into the end of it.
    db->setBusyTimeoutForTesting(50);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &other), SQLITE_OK);
    // In the write-ahead log mode this lock stops other writers but not readers, so it is a write
    // that has to be tried here.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(insertAll({text(1, kT0)}), StoreStatus::Locked);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(insertAll({text(1, kT0)}), StoreStatus::Ok);
}

TEST_F(MessageDatabaseTest, ADamagedFileIsSetAsideAndReplaced) {
    ASSERT_TRUE(closeAndDamage());
    db = std::make_unique<MessageDatabase>(path);
    // Damage found at the start is not an error to the caller: open() answers Ok because it has
    // put a new, empty store in the place of the old file.
    EXPECT_EQ(db->open(), StoreStatus::Ok);
    EXPECT_EQ(insertAll({text(1, kT0)}), StoreStatus::Ok);
    const QStringList aside = QDir(QFileInfo(path).absolutePath())
                                  .entryList({QStringLiteral("Tivra.sqlite.damaged-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    // The size shows that the copy is the 8 KiB of junk moved as a whole, not the new database
    // under another name.
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath() + QLatin1Char('/') + aside.first()).size(), 8192);
}

TEST_F(MessageDatabaseTest, DamagedPagesRefuseWritesAndTheFileIsSetAsideAtTheNextOpen) {
    QList<KVMessage> rows;
    // This many rows spread the table over well more than 20 pages, so the middle of the file is
    // far from the first page, whose header has to stay good for the file to open.
    for (int i = 1; i <= 2000; ++i) {
        rows.append(text(std::uint64_t(i), kT0.addSecs(i)));
    }
    ASSERT_EQ(insertAll(rows), StoreStatus::Ok);
    db.reset(); // the last connection folds the log into the file
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / 4096;
    ASSERT_GT(pages, 20);
    // Dividing before multiplying keeps the offset on a page boundary: with 101 pages it is 50 *
    // 4096 = 204800. Exactly one page is overwritten and its neighbours stay whole.
    ASSERT_TRUE(file.seek(pages / 2 * 4096));
    file.write(QByteArray(4096, char(0xA5)));
    file.close();
    // The copies set aside, apart from the journal files that went with them.
    const auto aside = [&] {
        const QStringList names = QDir(QFileInfo(path).absolutePath())
                                      .entryList({QStringLiteral("Tivra.sqlite.damaged-*")}, QDir::Files);
        return std::count_if(names.begin(), names.end(), [](const QString& name) {
            return !name.endsWith(QLatin1String("-wal")) && !name.endsWith(QLatin1String("-shm"));
        });
    };

    db = std::make_unique<MessageDatabase>(path);
    EXPECT_EQ(db->open(), StoreStatus::Ok); // the pages are checked behind it
    // The open went through, yet a write must not build on a file with a bad page, so it is
    // refused with the status for damage rather than a general failure.
    EXPECT_EQ(insertAll({text(5000, kT0)}), StoreStatus::Damaged);
    EXPECT_EQ(aside(), 0); // left as it is while this run has it open

    // The new object is built while the old one still lives, and the assignment then destroys the
    // old one. By the time open() runs, nothing in this process holds the file any more, so it can
    // be moved.
    db = std::make_unique<MessageDatabase>(path);
    EXPECT_EQ(db->open(), StoreStatus::Ok);
    EXPECT_EQ(aside(), 1);
    EXPECT_EQ(insertAll({text(5000, kT0)}), StoreStatus::Ok);
    // What could be read of the damaged file was kept; the copy set aside is as it was.
    ASSERT_TRUE(db->lastRecovery().has_value());
    // The number lost depends on how many rows the bad page held, so only the bounds are fixed:
    // something was saved, and not everything.
    const int kept = db->lastRecovery()->keptMessages;
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 2000);
    // The one extra row is message 5000, written after the recovery.
    EXPECT_EQ(db->read().totalCount(), kept + 1);
    EXPECT_TRUE(db->read().message(1).has_value());
    // The same page of the copy still has the bytes written above, so the recovery read the
    // damaged file without changing it.
    QFile copy(db->lastRecovery()->setAsidePath);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    ASSERT_TRUE(copy.seek(pages / 2 * 4096));
    EXPECT_EQ(copy.read(4096), QByteArray(4096, char(0xA5)));
}

// Rows missing from an index pass the quick check; after a run that did not end in good order the
// whole check finds them, and the next start rebuilds the store from its rows, losing none.
TEST_F(MessageDatabaseTest, AfterACrashTheFullCheckFindsIndexesOutOfStepAndNothingIsLost) {
    QList<KVMessage> rows;
    for (int i = 1; i <= 300; ++i) {
        // Odd ids go to the first chat and even ids to the second, 150 each, which the counts
        // after the rebuild rely on.
        rows.append(text(std::uint64_t(i), kT0.addSecs(i), i % 2 ? kPid : kOtherPid));
    }
    ASSERT_EQ(insertAll(rows), StoreStatus::Ok);
    db.reset();
    // The index's definition no longer matches what it holds: as if its rows were lost.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &raw), SQLITE_OK);
    // With writable_schema on, the UPDATE changes only the text of the definition; the index pages
    // stay as they were built. A check that works out keys from the new columns then does not find
    // them in the index, while the table rows are untouched.
    ASSERT_EQ(sqlite3_exec(
                  raw,
                  "PRAGMA writable_schema=ON;"
                  "UPDATE sqlite_schema SET sql='CREATE INDEX message_chat ON message(text, time, localId)'"
                  " WHERE name='message_chat';",
                  nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(raw);
    // The store was closed in good order above, so the sign of a killed run has to be put there by
    // hand. The file is empty: that it exists is what counts.
    QFile marker(path + QStringLiteral("-open")); // the last run was killed
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();

    db = std::make_unique<MessageDatabase>(path);
    ASSERT_EQ(db->open(), StoreStatus::Ok);
    // open() comes back while the full check is still going on. The write that follows must
    // nevertheless meet its result and be refused.
    EXPECT_TRUE(db->fullCheckRunning());
    EXPECT_EQ(insertAll({text(5000, kT0)}), StoreStatus::Damaged);

    db.reset();
    db = std::make_unique<MessageDatabase>(path);
    ASSERT_EQ(db->open(), StoreStatus::Ok);
    ASSERT_TRUE(db->lastRecovery().has_value());
    // No table row was harmed, so all 300 have to survive, unlike in the test with an overwritten
    // page.
    EXPECT_EQ(db->lastRecovery()->keptMessages, 300);
    EXPECT_EQ(db->read().count(kPid), 150);
    // The newest rows of the second chat are the even ids 300 and 298, so pages are in order again
    // in the rebuilt store.
    EXPECT_EQ(ids(db->read().pageBefore(kOtherPid, {}, 0, 2)), (QList<std::uint64_t>{300, 298}));
    EXPECT_EQ(insertAll({text(5000, kT0)}), StoreStatus::Ok);
}

TEST_F(MessageDatabaseTest, EachThreadHasItsOwnConnection) {
    ASSERT_EQ(insertAll({text(1, kT0)}), StoreStatus::Ok);
    std::optional<KVMessage> seen;
    // Starts as a failure, so a thread that never got to its write cannot pass the check. Both
    // results are read only after join(), so the two threads do not touch them at the same time.
    StoreStatus written = StoreStatus::Failed;
    std::thread worker([&] {
        seen = db->read().message(1);
        written = db->write([](MessageDatabase::Transaction& t) { return t.insert(text(2, kT0)); });
    });
    worker.join();
    EXPECT_TRUE(seen.has_value());
    EXPECT_EQ(written, StoreStatus::Ok);
    EXPECT_TRUE(db->read().message(2).has_value());
}

TEST_F(MessageDatabaseTest, EveryOpenWritesThroughTheLogAndWaitsForTheDisk) {
    // A new store makes its first page without a journal and its tables without syncs; from then on
    // it writes through the log and waits for the disk, as a store opened again, one made in place of
    // a damaged file and another thread's connection do.
    const auto expectLoggedAndSynced = [this](const char* which) {
        EXPECT_EQ(db->pragmaForTesting("journal_mode"), QStringLiteral("wal")) << which;
        EXPECT_EQ(db->pragmaForTesting("synchronous"), QStringLiteral("2")) << which; // FULL
    };
    expectLoggedAndSynced("new file");
    ASSERT_EQ(insertAll({text(1, kT0)}), StoreStatus::Ok);
    db = std::make_unique<MessageDatabase>(path);
    ASSERT_EQ(db->open(), StoreStatus::Ok);
    expectLoggedAndSynced("existing store");
    EXPECT_TRUE(db->read().message(1).has_value());
    // The synchronous setting belongs to a connection and is not kept in the file, so a connection
    // made for another thread has to set it anew. The read comes first so that the thread has used
    // the store before it is asked.
    std::thread worker([&] {
        (void)db->read().message(1);
        expectLoggedAndSynced("another thread");
    });
    worker.join();

    ASSERT_TRUE(closeAndDamage());
    db = std::make_unique<MessageDatabase>(path);
    ASSERT_EQ(db->open(), StoreStatus::Ok);
    expectLoggedAndSynced("made in place of a damaged file");
}

TEST_F(MessageDatabaseTest, ChatsAndCallHistory) {
    KVConversationModel chat{kPid,
                             QStringLiteral("anna@example.test|mmp"),
                             3,
                             120,
                             QStringLiteral("привет"),
                             7,
                             QStringLiteral("черновик"),
                             true,
                             kT0,
                             0};
    ASSERT_EQ(db->write([&](MessageDatabase::Transaction& t) { return t.upsertConversation(chat); }),
              StoreStatus::Ok);
    chat.unreadCount = 0;
    // An update also has to write the absence of a value; otherwise the 7 stored by the first
    // write would come back and the comparison below would fail.
    chat.lastVisibleRow.reset();
    ASSERT_EQ(db->write([&](MessageDatabase::Transaction& t) { return t.upsertConversation(chat); }),
              StoreStatus::Ok);
    EXPECT_EQ(db->read().conversation(kPid), chat);
    EXPECT_EQ(db->read().conversationsForProfiles({QStringLiteral("anna@example.test|mmp")}).size(), 1);

    int changes = 0;
    // Counts calls of the handler per committed write, not per row: two entries in one transaction
    // make one call and the removal makes another, hence 2 at the end.
    db->setCallsChangedHandler([&] { ++changes; });
    CallLogEntry first{
        0,    QStringLiteral("anna"), QStringLiteral("boris"), QStringLiteral("Борис"), kT0, kT0, 1, true,
        false};
    // Copied before the first entry is stored, so its id is still 0 and it gets a row of its own.
    // The two share accounts and start date and differ in the lost flag and the last date.
    CallLogEntry second = first;
    second.lost = true;
    second.lastDate = kT0.addSecs(10);
    ASSERT_EQ(db->write([&](MessageDatabase::Transaction& t) {
        return t.upsertCallEntry(first) && t.upsertCallEntry(second);
    }),
              StoreStatus::Ok);
    // The upsert writes the new row's id back into the entry it was given, which is why the
    // entries are not const.
    EXPECT_NE(first.id, 0);
    EXPECT_EQ(db->read().callEntry(QStringLiteral("anna"), QStringLiteral("boris"), kT0, true, true), second);
    EXPECT_EQ(db->read().callEntries().first(), second);
    ASSERT_EQ(db->write([](MessageDatabase::Transaction& t) { return t.removeOldestCallEntry(); }),
              StoreStatus::Ok);
    EXPECT_EQ(db->read().callEntryCount(), 1);
    EXPECT_EQ(changes, 2);
}

TEST_F(MessageDatabaseTest, FileWorkIsFoundByStateAndRetryDate) {
    // Has no retry date, which means that it is due at once.
    KVMessage due = text(1, kT0);
    due.fileMessageState = 5;
    due.state = 1;
    KVMessage later = text(2, kT0.addSecs(1));
    later.fileMessageState = 5;
    later.state = 1;
    later.fileOperationRetryDate = kT0.addSecs(600);
    KVMessage skipped = text(3, kT0.addSecs(2));
    skipped.fileMessageState = 7;
    skipped.state = 1;
    ASSERT_EQ(insertAll({due, later, skipped, text(4, kT0)}), StoreStatus::Ok);

    // At second 60 message 2 still waits for second 600, message 3 is ruled out by the list of ids
    // to skip, and message 4 has no file work, so only 1 is left.
    EXPECT_EQ(ids(db->read().fileWork({1}, {5, 7}, kT0.addSecs(60), {3}, 0)), (QList<std::uint64_t>{1}));
    EXPECT_EQ(ids(db->read().fileWork({1}, {5, 7}, kT0.addSecs(601), {}, 0)),
              (QList<std::uint64_t>{1, 2, 3}));
    // Message 1 has the right type and file state too, but no retry date, so it must not count as
    // the earliest.
    EXPECT_EQ(db->read().earliestFileRetry({100}, 5, {5}), kT0.addSecs(600));
}

// The nearest retry date counts only file items still in work: a failed row keeps the date of its last
// try, and a date in the past would wake the idle file manager at once, again and again.
TEST_F(MessageDatabaseTest, TheNearestFileRetryIsAmongItemsStillInWorkAndTheyAreTakenByIt) {
    // Message times follow the ids while retry times are given in minutes around the base time,
    // negative for the past, so the two orders can differ.
    const auto item = [](std::uint64_t id, int type, int state, int fileState, int retryMinutes) {
        KVMessage m = text(id, kT0.addSecs(qint64(id)));
        m.type = type;
        m.state = state;
        m.fileMessageState = fileState;
        m.fileOperationRetryDate = kT0.addSecs(retryMinutes * 60);
        return m;
    };
    ASSERT_EQ(insertAll({item(1, 500, 5, 8, -30), item(2, 510, 5, 5, -20), item(3, 100, 1, 8, -10),
                         item(4, 500, 1, 7, -5), item(5, 501, 1, 8, 20), item(6, 500, 1, 8, 10)}),
              StoreStatus::Ok);
    // Items 1 and 2 drop out because their state is 5, item 3 by its type and item 4 by its file
    // state. Of 5 and 6, due after 20 and 10 minutes, the nearer one gives 600 seconds.
    EXPECT_EQ(db->read().earliestFileRetry({510, 500, 501}, 5, {5, 8}), kT0.addSecs(600));
    EXPECT_FALSE(db->read().earliestFileRetry({510, 500, 501}, 1, {9}).isValid());

    const auto due = kT0.addSecs(3600);
    // Items 3, 5 and 6 match; the type plays no part here. By retry time they stand at -10, 10 and
    // 20 minutes, which gives 3, 6, 5, while the default order below follows the message time.
    EXPECT_EQ(
        ids(db->read().fileWork({1}, {8}, due, {}, 0, MessageDatabase::Reader::FileWorkOrder::EarliestRetry)),
        (QList<std::uint64_t>{3, 6, 5}));
    EXPECT_EQ(ids(db->read().fileWork({1}, {8}, due, {}, 0)), (QList<std::uint64_t>{3, 5, 6}));
}

// A store whose folder cannot be made never opens: it is told once however often a write tries it
// again, and every read answers with nothing instead of reaching for a connection it does not have.
TEST(MessageDatabaseUnopened, IsToldOnceAndEveryReadAnswersWithNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile blocker(dir.filePath(QStringLiteral("Documents")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
    blocker.close();
    const QString path = dir.filePath(QStringLiteral("Documents/Tivra.sqlite"));
    // The list of incidents is shared by the whole process, so what other tests left in it has to
    // go before this one counts.
    platform::FileIncidents::clearForTesting();
    MessageDatabase db(path);
    EXPECT_NE(db.open(), StoreStatus::Ok);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(db.write([&](MessageDatabase::Transaction& t) { return t.insert(text(1, kT0)); }),
                  StoreStatus::Ok);
    }
    int told = 0;
    for (const platform::FileIncident& incident : platform::FileIncidents::takeNew()) {
        told += incident.path == path && incident.kind == platform::FileIncident::Kind::Unavailable;
    }
    EXPECT_EQ(told, 1);

    // Getting a reader works even without a connection; its status tells that the store is not
    // open, and the lookups give empty values that callers can use without a special case.
    const MessageDatabase::Reader r = db.read();
    EXPECT_EQ(r.status(), StoreStatus::NotOpen);
    EXPECT_TRUE(r.fileWork({1}, {5, 7}, kT0, {}, 0).isEmpty());
    EXPECT_TRUE(
        r.fileWork({1}, {8}, kT0, {}, 0, MessageDatabase::Reader::FileWorkOrder::EarliestRetry).isEmpty());
    EXPECT_FALSE(r.earliestFileRetry({500}, 5, {5, 8}).isValid());
    EXPECT_FALSE(r.message(1).has_value());
    EXPECT_TRUE(r.messages({1, 2}).isEmpty());
    EXPECT_TRUE(r.pageBefore(kPid, {}, 0, 20).isEmpty());
    EXPECT_TRUE(r.outgoingNew(100).isEmpty());
    EXPECT_TRUE(r.outgoingHandedOver().isEmpty());
    EXPECT_EQ(r.totalCount(), 0);
    EXPECT_FALSE(r.conversation(kPid).has_value());
    EXPECT_TRUE(r.callEntries().isEmpty());
}

} // namespace

namespace {

// A small file system of its own (a tmpfs, which needs root) that a test fills up, frees again or
// makes read-only, so the store meets a real full disk and a real read-only folder.
class SmallDisk {
public:
    SmallDisk() {
        // Without root, or without a folder to mount on, the object stays unmounted and the test
        // skips itself instead of failing.
        if (::geteuid() != 0 || !dir_.isValid()) {
            return;
        }
        const QByteArray target = QFile::encodeName(dir_.path());
        mounted_ = ::mount("tmpfs", target.constData(), "tmpfs", 0, "size=4m,mode=0700") == 0;
    }
    ~SmallDisk() {
        // The destructor body runs before dir_ is destroyed, so the folder is no longer a mount
        // point when it is removed. MNT_DETACH lets go even if some file on it is still open.
        if (mounted_) {
            ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Takes every free byte.
    void fill() {
        QFile filler(path(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Append));
        const QByteArray chunk(4096, 'f');
        // QFile buffers what it writes, so without the flush a full disk would be noticed late;
        // either call failing ends the loop.
        while (filler.write(chunk) == chunk.size() && filler.flush()) {
        }
        filler.close();
        // A last page may still be free: fill it byte by byte is not needed, a 4 KiB page is the unit.
    }
    void free() { QFile::remove(path(QStringLiteral("filler"))); }
    // Linux refuses to remount read-only while a file is open for writing, so the caller has to
    // have closed its store before.
    bool setReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
        return ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", flags,
                       "size=4m,mode=0700") == 0;
    }

private:
    QTemporaryDir dir_;
    bool mounted_ = false;
};

// Counts every entry with the suffix, journals included. That is enough here, since the tests
// compare it with zero.
int setAsideCount(const QString& path) {
    return int(QDir(QFileInfo(path).absolutePath())
                   .entryList({QFileInfo(path).fileName() + QStringLiteral(".damaged-*")}, QDir::AllEntries)
                   .size());
}

bool toldUnavailable(const QString& path) {
    for (const platform::FileIncident& incident : platform::FileIncidents::takeNew()) {
        if (incident.path == path && incident.kind == platform::FileIncident::Kind::Unavailable) {
            return true;
        }
    }
    return false;
}

} // namespace

// Only damage sets the store aside: a full disk, a read-only folder and a lock leave it where it is,
// are told, and once they pass the same store takes writes again, with all it held.
TEST(MessageDatabaseTrouble, AFullDiskAReadOnlyFolderAndALockLeaveTheStoreInPlace) {
    SmallDisk disk;
    if (!disk.mounted()) {
        GTEST_SKIP() << "needs root to mount a small file system";
    }
    const QString path = disk.path(QStringLiteral("Documents/Tivra.sqlite"));
    // The store lives only inside the lambda, so it is closed again before the first trouble
    // begins.
    const auto fill = [&](int from, int count) {
        MessageDatabase db(path);
        ASSERT_EQ(db.open(), StoreStatus::Ok);
        ASSERT_EQ(db.write([&](MessageDatabase::Transaction& t) {
            for (int i = from; i < from + count; ++i) {
                if (!t.insert(text(std::uint64_t(i), kT0.addSecs(i)))) {
                    return false;
                }
            }
            return true;
        }),
                  StoreStatus::Ok);
    };
    fill(1, 120);

    struct Trouble {
        const char* name;
        std::function<void()> begin;
        std::function<void()> end;
    };
    sqlite3* holder = nullptr;
    const Trouble troubles[] = {
        {"full disk", [&] { disk.fill(); }, [&] { disk.free(); }},
        {"read-only folder", [&] { ASSERT_TRUE(disk.setReadOnly(true)); },
         [&] { ASSERT_TRUE(disk.setReadOnly(false)); }},
        {"locked by another program",
         [&] {
             ASSERT_EQ(sqlite3_open(QFile::encodeName(path).constData(), &holder), SQLITE_OK);
             // In exclusive locking mode the connection keeps others out altogether, readers
             // included, so here opening the store may already fail.
             ASSERT_EQ(sqlite3_exec(holder, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE;", nullptr,
                                    nullptr, nullptr),
                       SQLITE_OK);
         },
         [&] {
             // In this mode a COMMIT by itself does not give the file lock back; closing the
             // connection does.
             sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
             sqlite3_close(holder);
             holder = nullptr;
         }},
    };
    int expected = 120;
    for (const Trouble& trouble : troubles) {
        SCOPED_TRACE(trouble.name);
        platform::FileIncidents::clearForTesting();
        trouble.begin();
        MessageDatabase db(path);
        db.setBusyTimeoutForTesting(50);
        // Which step fails depends on the trouble. If opening is refused, its status stands for
        // the write as well, so the checks below hold either way.
        const StoreStatus opened = db.open();
        StoreStatus written = opened;
        if (opened == StoreStatus::Ok) {
            written = db.write([&](MessageDatabase::Transaction& t) {
                KVMessage big = text(std::uint64_t(expected + 1), kT0);
                big.text = QString(300000, QLatin1Char('x')); // more than a page or two
                return t.insert(big);
            });
        }
        EXPECT_NE(written, StoreStatus::Ok);
        EXPECT_NE(written, StoreStatus::Damaged);
        EXPECT_EQ(setAsideCount(path), 0);
        // A store that could not open must have been told of; one that did open may fail on the
        // write without that.
        EXPECT_TRUE(toldUnavailable(path) || opened == StoreStatus::Ok);
        trouble.end();
        // The same object writes once the trouble has passed.
        EXPECT_EQ(db.write([&](MessageDatabase::Transaction& t) {
            // Uses the id of the refused message, so a row left over from that attempt would show
            // as a collision.
            return t.insert(text(std::uint64_t(expected + 1), kT0));
        }),
                  StoreStatus::Ok);
        ++expected;
        // Each round adds one row, 121, 122 and 123, which shows that the same store went on and
        // no new one took its place.
        EXPECT_EQ(db.read().totalCount(), expected);
        EXPECT_EQ(setAsideCount(path), 0);
    }
}
