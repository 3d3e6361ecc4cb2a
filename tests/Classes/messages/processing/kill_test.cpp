// A burst of messages through the processing queue into the store, killed with SIGKILL at random moments
// and restarted: every message whose info had reached "messages.queue" is stored exactly once.
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/store/messagedatabase.h"
#include "tests/Classes/messages/support/killharness.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

const QString kChildDir = QStringLiteral("TIVRA_KILL_CHILD_DIR");
const QString kChildFirst = QStringLiteral("TIVRA_KILL_CHILD_FIRST");
constexpr int kBurst = 400;

// Stores a block in one transaction; a message already stored (a replay) is updated, never doubled.
class StoreSaver : public KVMsgBlockSaver {
public:
    explicit StoreSaver(MessageDatabase& db) : db_(db) {}
    Result saveBlock(const QList<QVariantMap>& block, const platform::OperationHandle&) override {
        const StoreStatus status = db_.write([&](MessageDatabase::Transaction& t) {
            for (const QVariantMap& info : block) {
                KVMessage m;
                m.localId = info.value(QStringLiteral("localId")).toULongLong();
                m.type = 100;
                m.text = info.value(QStringLiteral("text")).toString();
                m.peerBuddyPID = info.value(QStringLiteral("buddy_pid")).toString();
                m.time = info.value(QStringLiteral("date")).toDateTime();
                if (!(t.localIdUsed(m.localId) ? t.update(m) : t.insert(m))) {
                    return false;
                }
            }
            return true;
        });
        Result result;
        result.outcome = status == StoreStatus::Ok ? Outcome::Finished : Outcome::Failed;
        return result;
    }

private:
    MessageDatabase& db_;
};

struct Paths {
    explicit Paths(const QString& dir)
        : store(dir + QStringLiteral("/Tivra.sqlite")), queue(dir + QStringLiteral("/messages.queue")),
          block(dir + QStringLiteral("/messages.block")), queued(dir + QStringLiteral("/queued.log")) {}
    QString store, queue, block, queued;
};

KVMsgProcessingManager::Settings settingsFor(const Paths& paths) {
    KVMsgProcessingManager::Settings s;
    s.queueFilePath = paths.queue;
    s.blockFilePath = paths.block;
    s.nextBlockDelayMs = 0;
    return s;
}

QVariantMap burstInfo(int n) {
    // Two accounts, several chats; the producer gives each message its id.
    const QString pid = n % 2 ? QStringLiteral("anna@example.test|mmp|chat%1").arg(n % 5)
                              : QStringLiteral("1001|vav|chat%1").arg(n % 3);
    return {{QStringLiteral("type"), 100},
            {QStringLiteral("buddy_pid"), pid},
            {QStringLiteral("localId"), qulonglong(n + 1)},
            {QStringLiteral("text"), QStringLiteral("сообщение %1").arg(n)},
            {QStringLiteral("date"), QDateTime::fromMSecsSinceEpoch(1'750'000'000'000 + n, Qt::UTC)}};
}

// The child: resumes what a killed run left, then hands in the rest of the burst, noting each message
// once its info is in "messages.queue". Killed by the parent at some moment.
TEST(KillChild, Burst) {
    const QString dir = qEnvironmentVariable(kChildDir.toLatin1().constData());
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the kill test";
    }
    const Paths paths(dir);
    MessageDatabase db(paths.store);
    ASSERT_EQ(db.open(), StoreStatus::Ok);
    auto saver = std::make_shared<StoreSaver>(db);
    KVMsgProcessingManager manager(settingsFor(paths), saver, {});
    manager.startProcessing();
    QFile queued(paths.queued);
    ASSERT_TRUE(queued.open(QIODevice::Append));
    const int first = qEnvironmentVariableIntValue(kChildFirst.toLatin1().constData());
    for (int n = first; n < kBurst; ++n) {
        manager.addMsgInfo(burstInfo(n));
        manager.saveQueue();
        queued.write(QByteArray::number(n) + '\n');
        queued.flush();
        QTextStream(stdout) << "queued " << n << Qt::endl;
    }
    ASSERT_TRUE(tivra::test::waitUntil([&] { return manager.isIdle(); }, 60000));
}

TEST(ProcessingKill, EveryQueuedMessageIsStoredExactlyOnce) {
    const int rounds = tivra::test::killRounds();
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Paths paths(dir.path());
        int next = 0;
        // Up to three kills a round, each after a random moment, then a run that ends by itself.
        for (int life = 0; life < 4; ++life) {
            // The last life ends by itself; the others are killed at a random moment of the burst, a
            // random fraction of a millisecond after a message was queued.
            const bool last = life == 3;
            const tivra::test::ChildLife child =
                tivra::test::runChildLife(QStringLiteral("KillChild.Burst"),
                                          {{kChildDir, dir.path()}, {kChildFirst, QString::number(next)}},
                                          last ? -1 : kBurst - next, 2000, 60000);
            ASSERT_TRUE(child.started);
            if (last) {
                ASSERT_TRUE(child.finished);
                ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
            }
            // The next life goes on after the last message that was noted as queued.
            const int before = next;
            next = tivra::test::nextAfterNotedLog(paths.queued, next);
            if (qEnvironmentVariableIsSet("TIVRA_KILL_VERBOSE")) {
                qInfo("round %d life %d: queued %d..%d", round, life, before, next);
            }
        }
        // Everything noted as queued is stored once (the key is unique); nothing else was made up.
        MessageDatabase db(paths.store);
        ASSERT_EQ(db.open(), StoreStatus::Ok);
        EXPECT_EQ(db.read().totalCount(), kBurst) << "round " << round;
        for (int n = 0; n < kBurst; ++n) {
            const auto stored = db.read().message(std::uint64_t(n + 1));
            ASSERT_TRUE(stored) << "round " << round << ": message " << n << " lost";
            EXPECT_EQ(stored->text, burstInfo(n).value(QStringLiteral("text")).toString());
        }
    }
}

} // namespace
