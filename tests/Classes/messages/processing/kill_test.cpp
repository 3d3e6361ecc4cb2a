// A burst of messages through the processing queue into the store, killed with SIGKILL at random moments
// and restarted: every message whose info had reached "messages.queue" is stored exactly once.
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/store/messagedatabase.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <csignal>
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
    const int rounds = qEnvironmentVariableIsSet("TIVRA_KILL_ROUNDS")
                           ? qEnvironmentVariableIntValue("TIVRA_KILL_ROUNDS")
                           : 3;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const Paths paths(dir.path());
        int next = 0;
        // Up to three kills a round, each after a random moment, then a run that ends by itself.
        for (int life = 0; life < 4; ++life) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kChildDir, dir.path());
            env.insert(kChildFirst, QString::number(next));
            child.setProcessEnvironment(env);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=KillChild.Burst")});
            ASSERT_TRUE(child.waitForStarted());
            if (life < 3) {
                // Kill at a random point of the burst: after a random number of messages has been queued,
                // plus a random fraction of a millisecond.
                const int target = next + QRandomGenerator::global()->bounded(kBurst - next + 1);
                int seen = next;
                QByteArray pendingOutput;
                while (seen < target && child.state() != QProcess::NotRunning) {
                    child.waitForReadyRead(1000);
                    pendingOutput += child.readAllStandardOutput();
                    seen = next + int(pendingOutput.count("queued "));
                }
                QThread::usleep(QRandomGenerator::global()->bounded(2000)); // the random moment itself
                ::kill(pid_t(child.processId()), SIGKILL);
                child.waitForFinished();
            } else {
                ASSERT_TRUE(child.waitForFinished(60000));
                ASSERT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
            }
            // The next life goes on after the last message that was noted as queued.
            const int before = next;
            QFile log(paths.queued);
            if (log.open(QIODevice::ReadOnly)) {
                const QList<QByteArray> lines = log.readAll().split('\n');
                for (const QByteArray& line : lines) {
                    if (!line.isEmpty()) {
                        next = std::max(next, line.toInt() + 1);
                    }
                }
            }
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
