/*
 * Drives the processing manager from the test's thread while it saves blocks on its own. Infos
 * handed in go to the queue file, are cut into blocks, noted in the block file and given to a
 * saver, here a fake that keeps them in memory. The fake's gate holds a block in work so that a
 * test can change the queue meanwhile, waitUntil bridges the threads, and a fake clock replaces
 * the retry and pause timers where they matter. Restarts are played by writing the files before a
 * manager is built. The last test covers the file format alone.
 */
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "platform/foundation/atomicfile.h"
#include "tests/support/testsupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>

namespace {

using tivra::test::waitUntil;

// There is no local id, so two infos with the same n count as two messages. The dates lie n
// milliseconds after a fixed start.
QVariantMap textInfo(int n, const QString& pid = QStringLiteral("me|mmp|peer")) {
    return {{QStringLiteral("type"), 100},
            {QStringLiteral("buddy_pid"), pid},
            {QStringLiteral("text"), QStringLiteral("текст %1").arg(n)},
            {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + n, Qt::UTC)}};
}

// The source type 2 is the one difference from a text, and it is what lets the manager move the
// info ahead of the queue.
QVariantMap pushInfo(int n) {
    QVariantMap info = textInfo(n);
    info.insert(QStringLiteral("source_type"), 2);
    return info;
}

// Stores blocks in memory; each outcome can be set per call, and a gate can hold a block in work.
class FakeSaver : public KVMsgBlockSaver {
public:
    Result saveBlock(const QList<QVariantMap>& block, const platform::OperationHandle&) override {
        // Counted before any waiting, so a test that sees inWork at 1 knows that a block has
        // arrived. Two overlapping calls would leave maxInWork at 2.
        const int running = ++inWork;
        maxInWork = std::max(maxInWork.load(), running);
        // The contacts are looked up first, as the store does, then the block may be held.
        QString unknown;
        {
            std::unique_lock lock(mutex);
            // Copied before the gate: a contact that becomes known while the block is held is
            // still reported as waiting by this call.
            unknown = unknownPid;
            ++lookups;
            // Waiting gives up the mutex, so the test can lock it and change the fields while the
            // block is held.
            gateOpen.wait(lock, [&] { return !holdBlocks; });
        }
        Result result;
        {
            std::lock_guard lock(mutex);
            // Outcomes are used up from the front, one a call; with none left, blocks succeed. A
            // failed block stores nothing and reports nothing as waiting.
            result.outcome = outcomes.isEmpty() ? Outcome::Finished : outcomes.takeFirst();
            if (result.outcome == Outcome::Finished) {
                QList<QVariantMap> kept;
                QVariantList stored;
                for (const QVariantMap& info : block) {
                    if (info.value(QStringLiteral("buddy_pid")).toString() == unknown) {
                        result.waitingForContact.append(info);
                    } else {
                        kept.append(info);
                        stored.append(info);
                    }
                }
                // A block whose infos are all waiting is still added, as an empty list, so the
                // number of blocks can grow while the number of texts doesn't.
                blocks.append(kept);
                // With announce set, the result names new incoming messages, which makes the
                // manager announce them and wait for an answer before the next block.
                if (announce && !stored.isEmpty()) {
                    result.resultInfo.insert(QStringLiteral("me|mmp|peer"),
                                             QVariantMap{{QStringLiteral("new_incomming_messages"), stored}});
                }
            }
        }
        --inWork;
        return result;
    }

    // The flag changes under the mutex, so a saver thread between its check and its sleep can't
    // miss the wake-up. The gate stays open until a test closes it again.
    void release() {
        {
            std::lock_guard lock(mutex);
            holdBlocks = false;
        }
        gateOpen.notify_all();
    }

    QList<QList<QVariantMap>> storedBlocks() {
        std::lock_guard lock(mutex);
        return blocks;
    }

    // The lock is taken inside storedBlocks and isn't recursive, so a caller must not hold the
    // mutex here.
    QStringList storedTexts() {
        QStringList texts;
        for (const auto& block : storedBlocks()) {
            for (const QVariantMap& info : block) {
                texts.append(info.value(QStringLiteral("text")).toString());
            }
        }
        return texts;
    }

    std::mutex mutex;
    std::condition_variable gateOpen;
    bool holdBlocks = false;
    bool announce = false;
    QString unknownPid;
    QList<Outcome> outcomes;
    QList<QList<QVariantMap>> blocks;
    // These counters are atomic so that a test can poll them without the mutex.
    std::atomic<int> inWork{0};
    std::atomic<int> lookups{0};
    std::atomic<int> maxInWork{0};
};

class ProcessingManagerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    KVMsgProcessingManager::Settings settings() const {
        KVMsgProcessingManager::Settings s;
        s.queueFilePath = dir.filePath(QStringLiteral("messages.queue"));
        s.blockFilePath = dir.filePath(QStringLiteral("messages.block"));
        // Without a pause between blocks, a test needs no clock to get from one block to the next.
        s.nextBlockDelayMs = 0;
        return s;
    }

    // The id source captures the fixture. A manager local to a test body is destroyed before the
    // fixture's members, so the pointer stays valid.
    std::unique_ptr<KVMsgProcessingManager> makeManager(KVMsgProcessingManager::Settings s) {
        return std::make_unique<KVMsgProcessingManager>(s, saver, [this] { return ++nextId; });
    }
    std::unique_ptr<KVMsgProcessingManager> makeManager() { return makeManager(settings()); }

    QTemporaryDir dir;
    std::shared_ptr<FakeSaver> saver = std::make_shared<FakeSaver>();
    std::atomic<std::uint64_t> nextId{0};
};

TEST_F(ProcessingManagerTest, StoresInBlocksOfFiftyOneAtATime) {
    // 120 infos already queued (as a restart finds them), so the cut does not depend on timing.
    QList<QVariantMap> queued;
    for (int i = 0; i < 120; ++i) {
        queued.append(textInfo(i));
        // Infos in a queue file already have their ids; here they run from 1 to 120.
        queued.last().insert(QStringLiteral("localId"), qulonglong(i + 1));
    }
    ASSERT_TRUE(platform::AtomicFile::write(settings().queueFilePath, msginfo::encode(queued)));
    auto manager = makeManager();
    manager->startProcessing();
    ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && saver->storedBlocks().size() == 3; }));
    QList<qsizetype> sizes;
    for (const auto& block : saver->storedBlocks()) {
        sizes.append(block.size());
    }
    // 120 infos at 50 a block make 50 + 50 + 20.
    EXPECT_EQ(sizes, (QList<qsizetype>{50, 50, 20}));
    EXPECT_EQ(saver->maxInWork.load(), 1);
    QStringList expected;
    for (int i = 0; i < 120; ++i) {
        expected.append(QStringLiteral("текст %1").arg(i));
    }
    EXPECT_EQ(saver->storedTexts(), expected); // oldest first, across blocks
    // With nothing queued and no block in work, both files are removed rather than left empty.
    EXPECT_FALSE(QFile::exists(settings().queueFilePath));
    EXPECT_FALSE(QFile::exists(settings().blockFilePath));
}

TEST_F(ProcessingManagerTest, EqualTextsStayTwoButTheSameInfoIsQueuedOnce) {
    saver->holdBlocks = true;
    auto manager = makeManager();
    manager->addMsgInfo(textInfo(1)); // taken at once as the block in work
    ASSERT_TRUE(waitUntil([&] { return saver->inWork == 1; }));
    manager->addMsgInfo(textInfo(2));
    manager->addMsgInfo(textInfo(2)); // no id yet: a second message
    // The id makes the two adds below recognisable as one change. Five adds in this test thus give
    // four stored texts.
    QVariantMap update = textInfo(3);
    update.insert(QStringLiteral("localId"), qulonglong(900));
    manager->addMsgInfo(update);
    manager->addMsgInfo(update); // the very same change: once
    saver->release();
    ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && saver->storedTexts().size() == 4; }));
    EXPECT_EQ(saver->storedTexts(), (QStringList{QStringLiteral("текст 1"), QStringLiteral("текст 2"),
                                                 QStringLiteral("текст 2"), QStringLiteral("текст 3")}));
}

TEST_F(ProcessingManagerTest, AReceiptIsConfirmedOnlyOnceItsInfoIsOnDisk) {
    // The confirmation lets the server drop its copy, so at that moment the info must be in a file (or,
    // where no file can be written, in the store).
    for (const bool filesWritable : {true, false}) {
        SCOPED_TRACE(filesWritable);
        KVMsgProcessingManager::Settings s = settings();
        if (!filesWritable) {
            // Names longer than any file system takes: no write can succeed, whoever runs the test.
            const QString tooLong(300, QLatin1Char('q'));
            s.queueFilePath = dir.filePath(tooLong + QStringLiteral(".queue"));
            s.blockFilePath = dir.filePath(tooLong + QStringLiteral(".block"));
        }
        // Both rounds share one saver, so texts left from the first would satisfy the second at
        // once.
        saver->blocks.clear();
        // With the gate closed nothing gets stored, so in the writable round a confirmation can
        // find its text just in a file.
        saver->holdBlocks = true;
        auto manager = makeManager(s);
        std::atomic<int> confirmed{0};
        std::atomic<bool> onDiskWhenConfirmed{true};
        auto receiptFor = [&](int n) {
            // Runs at the moment of confirmation. It looks into both files because an info moves
            // from the queue file to the block file when its block is taken. The number is
            // captured by value, since the callback outlives this call.
            return std::make_shared<MessageReceipt>([&, n] {
                const QString text = textInfo(n).value(QStringLiteral("text")).toString();
                bool found = false;
                for (const QString& path : {s.queueFilePath, s.blockFilePath}) {
                    QFile file(path);
                    if (file.open(QIODevice::ReadOnly)) {
                        const auto infos = msginfo::decode(file.readAll());
                        for (const QVariantMap& info : infos.value_or(QList<QVariantMap>{}))
                            found = found || info.value(QStringLiteral("text")).toString() == text;
                    }
                }
                found = found || saver->storedTexts().contains(text);
                // One receipt confirmed too early leaves this at false for good.
                onDiskWhenConfirmed = onDiskWhenConfirmed && found;
                ++confirmed;
            });
        };
        for (int n = 0; n < 5; ++n) {
            manager->addMsgInfo(textInfo(n), receiptFor(n));
        }
        if (filesWritable) {
            ASSERT_TRUE(waitUntil([&] { return confirmed == 5; }));
        } else {
            // A block has reached the saver, but its infos are neither in a file nor stored, so no
            // receipt may be confirmed yet.
            ASSERT_TRUE(waitUntil([&] { return saver->inWork == 1; }));
            EXPECT_EQ(confirmed, 0);
        }
        saver->release();
        ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && saver->storedTexts().size() == 5; }));
        // Where no file could be written, storing the blocks is what confirmed the five receipts.
        EXPECT_EQ(confirmed, 5);
        EXPECT_TRUE(onDiskWhenConfirmed);
    }
}

TEST_F(ProcessingManagerTest, PushesJumpTheQueueInTheirOrderAndNoneIsLost) {
    QList<QVariantMap> queued;
    for (int i = 0; i < 30; ++i) {
        queued.append(textInfo(i));
        queued.last().insert(QStringLiteral("localId"), qulonglong(i + 1));
    }
    ASSERT_TRUE(platform::AtomicFile::write(settings().queueFilePath, msginfo::encode(queued)));
    saver->holdBlocks = true;
    auto manager = makeManager();
    manager->startProcessing();
    // 30 infos fit into one block, so the queue is empty again when the next three are added.
    ASSERT_TRUE(waitUntil([&] { return saver->inWork == 1; }));
    manager->addMsgInfo(textInfo(30));
    manager->addMsgInfo(pushInfo(100));
    manager->addMsgInfo(pushInfo(101));
    saver->release();
    ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && saver->storedTexts().size() == 33; }));
    const auto blocks = saver->storedBlocks();
    // The blocks are the 30 old texts, push 100, push 101 and text 30. A push travels in a block
    // of its own, and text 30 comes last although it was added first.
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(blocks[1].size(), 1);
    EXPECT_EQ(blocks[1].first().value(QStringLiteral("text")).toString(), QStringLiteral("текст 100"));
    EXPECT_EQ(blocks[2].first().value(QStringLiteral("text")).toString(), QStringLiteral("текст 101"));
    EXPECT_EQ(blocks[3].size(), 1);
}

TEST_F(ProcessingManagerTest, AFailedBlockIsKeptAndTriedAgainAfterAPauseThatNewTextsDoNotEnd) {
    // Created before the manager, so the manager's timers run on this clock.
    platform::FakeClockScope time;
    // Two failures are lined up; the third attempt succeeds because the list is then empty.
    saver->outcomes = {KVMsgBlockSaver::Outcome::Failed, KVMsgBlockSaver::Outcome::Failed};
    auto manager = makeManager();
    manager->addMsgInfo(textInfo(1));
    manager->addMsgInfo(textInfo(2));
    ASSERT_TRUE(waitUntil([&] { return time.clock.pendingCount() == 1; })); // the retry is armed
    EXPECT_TRUE(saver->storedBlocks().isEmpty());
    EXPECT_EQ(manager->pendingCount(), 2);
    EXPECT_TRUE(QFile::exists(settings().queueFilePath)); // a kill now loses nothing

    // A text that arrives during the pause (a burst on a full disk) is queued and keeps the retry.
    manager->addMsgInfo(textInfo(3));
    const auto queuedInFile = [&] {
        QFile file(settings().queueFilePath);
        // A missing or unreadable file counts as 0 infos, so the poll simply tries again.
        const auto infos = file.open(QIODevice::ReadOnly) ? msginfo::decode(file.readAll()) : std::nullopt;
        return infos ? int(infos->size()) : 0;
    };
    ASSERT_TRUE(waitUntil([&] { return queuedInFile() == 3; }));
    // Still one timer: the new text neither added a second one nor started the block early.
    EXPECT_EQ(time.clock.pendingCount(), 1);
    // The first pause is 1000 ms: nothing happens at 999, and the retry comes with the last one.
    time.clock.advance(999);
    EXPECT_TRUE(saver->storedBlocks().isEmpty());
    time.clock.advance(1);
    // Second failure: the pause doubles.
    ASSERT_TRUE(waitUntil([&] { return saver->outcomes.isEmpty() && time.clock.pendingCount() == 1; }));
    // The second pause is 2000 ms, counted from the second failure. The wait above makes sure that
    // the new timer is armed; otherwise the steps below would run ahead of it.
    time.clock.advance(1999);
    EXPECT_TRUE(saver->storedBlocks().isEmpty());
    time.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && saver->storedTexts().size() == 3; }));
}

TEST_F(ProcessingManagerTest, TheNextBlockWaitsForTheAnswerThenForTheShortPause) {
    platform::FakeClockScope time;
    saver->announce = true;
    auto s = settings();
    s.nextBlockDelayMs = 100;
    // Six infos at two a block are enough for at least three blocks, whatever the timing of the
    // first.
    s.blockSize = 2;
    auto manager = makeManager(s);
    QList<QVariantMap> announced; // delivered on this thread
    QObject receiver;
    auto subscription = platform::NotificationCenter::instance().subscribe(
        kMsgManagerNewMessagesAvailable, &receiver, [&](const platform::Notification& n) {
            announced.append(n.userInfo.value(QStringLiteral("content")).toMap());
        });
    for (int i = 0; i < 6; ++i) {
        manager->addMsgInfo(textInfo(i));
    }
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 1; }));
    EXPECT_TRUE(QFile::exists(s.blockFilePath)); // kept until the counters are saved
    time.clock.advance(1000);                    // no answer yet: nothing moves before the time-out
    EXPECT_EQ(saver->storedBlocks().size(), 1);

    // This is the app's answer that it has dealt with the announced block; it lets the manager
    // drop the block file and start the 100 ms pause.
    manager->blockHandled();
    // The files are cleared on the queue's thread, and the pause is armed there.
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(s.blockFilePath) && time.clock.pendingCount() == 1; }));
    // 99 ms are not enough, the hundredth lets the next block through.
    time.clock.advance(99);
    EXPECT_EQ(saver->storedBlocks().size(), 1);
    time.clock.advance(1);
    ASSERT_TRUE(waitUntil([&] { return saver->storedBlocks().size() == 2; }));

    // The app side answers through the notification as well.
    platform::NotificationCenter::instance().post(kMsgManagerProcessNextMsg);
    // The pause is armed on another thread at an unknown moment after the post, so a single
    // advance could come too early. Small steps inside the poll get past it, and a fourth block
    // would need another answer first.
    ASSERT_TRUE(waitUntil([&] {
        time.clock.advance(10);
        return saver->storedBlocks().size() == 3;
    }));
    ASSERT_TRUE(waitUntil([&] { return announced.size() == 3; }));
}

TEST_F(ProcessingManagerTest, InfosWaitForTheirContactListInsteadOfBeingDropped) {
    saver->unknownPid = QStringLiteral("other|vav|someone");
    auto manager = makeManager();
    manager->addMsgInfo(textInfo(1, saver->unknownPid));
    manager->addMsgInfo(textInfo(2));
    // A waiting info doesn't keep the manager busy: it is idle with one info set aside.
    ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && manager->waitingCount() == 1; }));
    EXPECT_TRUE(QFile::exists(settings().queueFilePath)); // the waiting info survives a restart
    saver->unknownPid.clear();                            // that account's list has loaded
    // The static start() works on the shared manager, so it has to be set first.
    KVMsgProcessingManager::setShared(manager.get());
    KVMsgProcessingManager::start();
    ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && saver->storedTexts().size() == 2; }));
    EXPECT_EQ(manager->waitingCount(), 0);

    // The list that knows the contact comes while the block is being saved, after its contacts were
    // looked up: the info is tried again at once instead of waiting for a change that may never come.
    saver->unknownPid = QStringLiteral("other|vav|someone");
    {
        std::lock_guard lock(saver->mutex);
        saver->holdBlocks = true;
    }
    // Read before the add, so the wait below ends when the new block has copied the unknown
    // contact. What changes after that can't alter the result of this save.
    const int looked = saver->lookups;
    manager->addMsgInfo(textInfo(3, saver->unknownPid));
    ASSERT_TRUE(waitUntil([&] { return saver->lookups == looked + 1; }));
    {
        std::lock_guard lock(saver->mutex);
        saver->unknownPid.clear();
    }
    // The block is still held, so the manager has to remember this call and try the info again
    // once the save reports it as waiting.
    KVMsgProcessingManager::start();
    saver->release();
    ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && saver->storedTexts().size() == 3; }));
    EXPECT_EQ(manager->waitingCount(), 0);
    // The shared pointer would outlive the manager, which ends with this test.
    KVMsgProcessingManager::setShared(nullptr);
}

TEST_F(ProcessingManagerTest, ARestartReplaysTheBlockInWorkFirstAndOnlyOnce) {
    // As a kill leaves it: the queue file still holds the block's infos A and B, written before they were
    // taken, and the block file holds A and B.
    QVariantMap a = textInfo(1), b = textInfo(2), c = textInfo(3), d = textInfo(4);
    // The ids are equal in both files, which is how the replay recognises the two infos it finds
    // twice.
    a.insert(QStringLiteral("localId"), qulonglong(11));
    b.insert(QStringLiteral("localId"), qulonglong(12));
    c.insert(QStringLiteral("localId"), qulonglong(13));
    d.insert(QStringLiteral("localId"), qulonglong(14));
    ASSERT_TRUE(platform::AtomicFile::write(settings().queueFilePath, msginfo::encode({a, b, c, d})));
    ASSERT_TRUE(platform::AtomicFile::write(settings().blockFilePath, msginfo::encode({a, b})));
    auto manager = makeManager();
    // The files hold 4 + 2 infos, of which 4 are different.
    EXPECT_EQ(manager->pendingCount(), 4);
    manager->startProcessing();
    ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && saver->storedTexts().size() == 4; }));
    EXPECT_EQ(saver->storedTexts(), (QStringList{QStringLiteral("текст 1"), QStringLiteral("текст 2"),
                                                 QStringLiteral("текст 3"), QStringLiteral("текст 4")}));
}

TEST_F(ProcessingManagerTest, ADamagedQueueFileIsSetAside) {
    QFile file(settings().queueFilePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a queue");
    file.close();
    // The file is read while the manager is built, so the damage is handled without starting it.
    // The old content stays under a new name, and the queue begins empty.
    auto manager = makeManager();
    EXPECT_EQ(manager->pendingCount(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("messages.queue.damaged-*")}).size(), 1);
}

// A message over the size limit (a poison message of a hostile server) is refused once: never queued
// nor written, its receipt confirmed so that the server lets go of it, and the texts around it stored.
// One that an earlier run left in the queue file is dropped at the start.
TEST_F(ProcessingManagerTest, AMessageOverTheSizeLimitIsRefusedOnceAndNeverQueued) {
    // The text alone is one character over the limit, so the info is too large whatever its other
    // values add.
    const auto poison = [](int n) {
        QVariantMap info = textInfo(n);
        info.insert(QStringLiteral("text"),
                    QString(KVMsgProcessingManager::kMaxInfoChars + 1, QLatin1Char('p')));
        return info;
    };
    QVariantMap left = poison(0);
    left.insert(QStringLiteral("localId"), qulonglong(500));
    QVariantMap before = textInfo(1);
    before.insert(QStringLiteral("localId"), qulonglong(501));
    ASSERT_TRUE(platform::AtomicFile::write(settings().queueFilePath, msginfo::encode({left, before})));
    auto manager = makeManager();
    // Of the two infos in the file, the one over the limit is gone as soon as the manager is
    // built.
    EXPECT_EQ(manager->pendingCount(), 1);

    // Holding the first block keeps the later text in the queue, so its file can be examined.
    saver->holdBlocks = true;
    manager->startProcessing();
    ASSERT_TRUE(waitUntil([&] { return saver->inWork == 1; }));
    auto receipt = std::make_shared<MessageReceipt>(nullptr);
    manager->addMsgInfo(poison(2), receipt);
    manager->addMsgInfo(textInfo(3));
    // Confirmed by the time the add returns, without waiting for a write.
    EXPECT_TRUE(receipt->confirmed());
    EXPECT_TRUE(manager->saveQueue());
    QFile queue(settings().queueFilePath);
    ASSERT_TRUE(queue.open(QIODevice::ReadOnly));
    // The refused text would take more bytes than the limit by itself, so a smaller file can't
    // contain it.
    EXPECT_LT(queue.size(), KVMsgProcessingManager::kMaxInfoChars);
    queue.close();
    saver->release();
    ASSERT_TRUE(waitUntil([&] { return manager->isIdle() && saver->storedTexts().size() == 2; }));
    EXPECT_EQ(saver->storedTexts(), (QStringList{QStringLiteral("текст 1"), QStringLiteral("текст 3")}));
}

TEST(MsgInfoCodecTest, KeepsEveryPlainValueAndRefusesTruncatedFiles) {
    // The values sit where a careless format would lose them: an id too large for a signed 64-bit
    // number, a date with milliseconds, a false and a negative number.
    const QVariantMap info{
        {QStringLiteral("type"), 708u},
        {QStringLiteral("localId"), qulonglong(0xFFFFFFFFFFFFFFF0ull)},
        {QStringLiteral("is_outgoing"), false},
        {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC)},
        {QStringLiteral("text"), QStringLiteral("привет <b>")},
        {QStringLiteral("participants"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("operation_info"), QVariantMap{{QStringLiteral("n"), -5}}},
        {QStringLiteral("score"), 0.5},
        // Values with no form in the file are dropped, with their key or from their list.
        {QStringLiteral("point"), QPoint(1, 2)},
        {QStringLiteral("mixed"), QVariantList{1, QPoint(3, 4), QStringLiteral("x")}}};
    // The second info is empty and must still keep its place in the list.
    const QByteArray bytes = msginfo::encode({info, {}});
    const auto decoded = msginfo::decode(bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2);
    const QVariantMap back = decoded->first();
    EXPECT_EQ(back.value(QStringLiteral("type")).toUInt(), 708u);
    EXPECT_EQ(back.value(QStringLiteral("localId")).toULongLong(), 0xFFFFFFFFFFFFFFF0ull);
    // The type is checked because a missing value would also read as false.
    EXPECT_EQ(back.value(QStringLiteral("is_outgoing")).typeId(), QMetaType::Bool);
    EXPECT_EQ(back.value(QStringLiteral("date")), info.value(QStringLiteral("date")));
    EXPECT_EQ(back.value(QStringLiteral("text")), info.value(QStringLiteral("text")));
    EXPECT_EQ(back.value(QStringLiteral("participants")).toStringList().size(), 2);
    EXPECT_EQ(back.value(QStringLiteral("operation_info")).toMap().value(QStringLiteral("n")).toInt(), -5);
    EXPECT_EQ(back.value(QStringLiteral("score")).toDouble(), 0.5);
    EXPECT_FALSE(back.contains(QStringLiteral("point")));
    EXPECT_EQ(back.value(QStringLiteral("mixed")).toList(), (QVariantList{1, QStringLiteral("x")}));
    // Just "point" is missing as a key; "mixed" stays, with two of its three values.
    EXPECT_EQ(back.size(), info.size() - 1);
    // The cuts are 0, 7, 14 and so on, so an empty file is refused as well and a shortened one
    // doesn't pass as a smaller list.
    for (qsizetype cut = 0; cut < bytes.size(); cut += 7) {
        EXPECT_FALSE(msginfo::decode(bytes.left(cut))) << cut;
    }
}

} // namespace
