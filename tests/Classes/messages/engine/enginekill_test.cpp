// The whole message engine (queue, save operation with the text agent's rules, store, counters and the
// answer that clears a block) killed with SIGKILL at random moments of a burst over two accounts, then
// restarted: every message whose info had reached "messages.queue" is stored exactly once, in the order
// it arrived, and no chat's unread count is ever more than its messages.
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/messages/support/killharness.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using namespace msginfo;

const char* const kChildDir = "TIVRA_ENGINE_KILL_DIR";
const char* const kChildFirst = "TIVRA_ENGINE_KILL_FIRST";
const char* const kChildText = "TIVRA_ENGINE_KILL_TEXT";
const char* const kChildPid = "TIVRA_ENGINE_KILL_PID";
constexpr int kBurst = 300;
const QDateTime kT0 = QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC);

class KillTextAgent : public MCTextImAgent {
public:
    KillTextAgent() : MCTextImAgent({}) {}
};

// A KVIM account whose texts carry an archive id and a UVO account whose texts have none; ten texts a
// second, so the order within a second rests on the ids the queue hands out.
QString pidOf(int n) {
    return n % 2 ? QStringLiteral("anna@example.test|mmp|chat%1@example.test").arg(n % 3)
                 : QStringLiteral("1001|vav|chat%1").arg(n % 4);
}

QVariantMap burstInfo(int n) {
    QVariantMap info{{kType, 100},
                     {kBuddyPid, pidOf(n)},
                     {kText, QStringLiteral("сообщение %1").arg(n)},
                     {kDate, kT0.addSecs(n / 10)}};
    if (n % 2) {
        // The server's archive ids are hexadecimal numbers, which name the stored rows.
        info.insert(kArchiveId, QString::number(0xa0000 + n, 16));
    }
    return info;
}

QStringList allPids() {
    QStringList pids;
    for (int n = 0; n < 12; ++n) {
        if (!pids.contains(pidOf(n))) {
            pids << pidOf(n);
        }
    }
    return pids;
}

// The engine as the app runs it, over the folder, with both accounts signed in and their lists loaded.
struct Engine {
    explicit Engine(const QString& dir)
        : defaults(dir + QStringLiteral("/preferences.dat")), engine(dir, defaults) {
        const QStringList pids = allPids();
        engine.setContactExists([pids](const QString& pid) { return pids.contains(pid); });
        started = engine.start() == StoreStatus::Ok;
        KVMsgAccountDirectory::Account account;
        account.imAgent = agent;
        account.smsAgent = agent;
        engine.directory()->setAccounts(
            {{QStringLiteral("anna@example.test|mmp"), account}, {QStringLiteral("1001|vav"), account}});
        KVMsgProcessingManager::start();
    }
    std::shared_ptr<KillTextAgent> agent = std::make_shared<KillTextAgent>();
    platform::UserDefaults defaults;
    KVMessageEngine engine;
    bool started = false;
};

TEST(EngineKillChild, Burst) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the engine kill test";
    }
    Engine e(dir);
    ASSERT_TRUE(e.started);
    QFile queued(dir + QStringLiteral("/queued.log"));
    ASSERT_TRUE(queued.open(QIODevice::Append));
    for (int n = qEnvironmentVariableIntValue(kChildFirst); n < kBurst; ++n) {
        ASSERT_TRUE(KVMsgProcessingManager::processMessageWithInfo(burstInfo(n)));
        KVMsgProcessingManager::save();
        queued.write(QByteArray::number(n) + '\n');
        queued.flush();
        QTextStream(stdout) << "queued " << n << Qt::endl;
        QCoreApplication::processEvents(); // the app side answers blocks as they are stored
    }
    ASSERT_TRUE(tivra::test::waitUntil(
        [&] {
            return e.engine.processingManager()->isIdle() &&
                   e.engine.processingManager()->waitingCount() == 0;
        },
        60000));
}

int numberOf(const QString& text) {
    return text.section(QLatin1Char(' '), 1).toInt();
}

// Where the next life goes on: after the last message noted as queued, or after the last one that reached
// the queue, the block or the store before the note was written. A server would not send those again
// either: the session had taken them.
int resumeAt(const QString& dir, int next) {
    next = tivra::test::nextAfterNotedLog(dir + QStringLiteral("/queued.log"), next);
    for (const QString& name : {QStringLiteral("/messages.queue"), QStringLiteral("/messages.block")}) {
        QFile file(dir + name);
        if (file.open(QIODevice::ReadOnly)) {
            for (const QVariantMap& info : decode(file.readAll()).value_or(QList<QVariantMap>{})) {
                next = std::max(next, numberOf(info.value(kText).toString()) + 1);
            }
        }
    }
    MessageDatabase store(dir + QStringLiteral("/Tivra.sqlite"));
    if (store.open() == StoreStatus::Ok) {
        for (const QString& pid : allPids()) {
            for (const KVMessage& m : store.read().pageBefore(pid, {}, 0, 1)) {
                next = std::max(next, numberOf(m.text) + 1);
            }
        }
    }
    return next;
}

TEST(EngineKill, EveryQueuedMessageIsStoredOnceInOrder) {
    const int rounds = tivra::test::killRounds();
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        int next = 0;
        int kills = 0;
        // Up to three kills a round at random moments, then a life that ends by itself.
        for (int life = 0; life < 4; ++life) {
            // The last life ends by itself; the others are killed at a random moment of a few milliseconds.
            const bool last = life == 3;
            const tivra::test::ChildLife child =
                tivra::test::runChildLife(QStringLiteral("EngineKillChild.Burst"),
                                          {{QString::fromLatin1(kChildDir), dir.path()},
                                           {QString::fromLatin1(kChildFirst), QString::number(next)}},
                                          last ? -1 : kBurst - next, 5000);
            ASSERT_TRUE(child.started);
            if (last) {
                ASSERT_TRUE(child.finished);
                ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
            }
            kills += child.killed ? 1 : 0;
            next = resumeAt(dir.path(), next);
        }
        ASSERT_EQ(next, kBurst);
        if (qEnvironmentVariableIsSet("TIVRA_KILL_VERBOSE")) {
            qInfo("round %d: %d kills", round, kills);
        }

        Engine e(dir.path());
        ASSERT_TRUE(e.started);
        const MessageDatabase::Reader reader = e.engine.store()->read();
        EXPECT_EQ(reader.totalCount(), kBurst) << "round " << round << ", " << kills << " kills";
        for (const QString& pid : allPids()) {
            // Oldest first: the burst's numbers of this chat, rising.
            QList<KVMessage> rows = reader.pageBefore(pid, {}, 0, kBurst);
            std::reverse(rows.begin(), rows.end());
            QList<int> expected;
            for (int n = 0; n < kBurst; ++n) {
                if (pidOf(n) == pid) {
                    expected << n;
                }
            }
            QList<int> got;
            for (const KVMessage& m : rows) {
                got << numberOf(m.text);
            }
            EXPECT_EQ(got, expected) << "round " << round << ", chat " << pid.toStdString();
            EXPECT_LE(e.engine.counters()->unreadMessagesCountForPid(pid), std::uint32_t(rows.size()))
                << "round " << round << ", chat " << pid.toStdString();
        }
    }
}

// Dies at the moment its text would leave: the row is written, the account never took the text.
class DyingTextAgent : public KillTextAgent {
protected:
    std::optional<std::int32_t> doSendMsg(const MCMsgPtr&) override {
        std::raise(SIGKILL);
        return MCMsgResult::OK;
    }
};

TEST(EngineKillChild, TypedText) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the unsent-text kill test";
    }
    Engine e(dir);
    ASSERT_TRUE(e.started);
    auto dying = std::make_shared<DyingTextAgent>();
    MCMsgPtr m = MCMsg::create();
    m->setType(100);
    m->setIsOutgoing(true);
    m->setPeerBuddyPID(qEnvironmentVariable(kChildPid));
    m->setAgent(dying);
    m->setText(qEnvironmentVariable(kChildText));
    QTextStream(stdout) << "localId " << m->localId() << Qt::endl;
    m->send();
}

// Texts typed, each in a life killed between its row's write and its send, so that every row says new.
// At the next start the KVIM account's core names one as waiting to be sent (it is sent again, and its
// answer is handed in as for a row still in the queue), one as having left, and two as answered by the
// server; a fifth it never names, and the UVO account keeps no saved texts at all. Each gets its outcome
// once (nothing is sent by itself), and a further restart changes nothing.
TEST(EngineKill, ATextKilledBeforeItsOutcomeWasStoredGetsTheOutcomeItsAccountTellsOnceAtTheNextStart) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString uvo = pidOf(2);
    struct Case {
        QString text;
        QString pid;
        MCMsgState state;
        std::int32_t result;
    };
    const QList<Case> cases{
        {QStringLiteral("ни разу"), pidOf(1), MCMsgState::Failed, MCMsgResult::Failed},
        {QStringLiteral("ушло"), pidOf(1), MCMsgState::Sent, MCMsgResult::OK},
        // Sent again; its answer comes while its row may still be in the queue.
        {QStringLiteral("ждёт"), pidOf(1), MCMsgState::Delivered, MCMsgResult::OK},
        {QStringLiteral("дошло"), pidOf(1), MCMsgState::Delivered, MCMsgResult::OK},
        {QStringLiteral("отклонено"), pidOf(1), MCMsgState::Failed, MCMsgResult::OK},
        {QStringLiteral("по второй сети"), uvo, MCMsgState::Failed, MCMsgResult::Failed},
    };
    QHash<QString, std::uint64_t> ids;
    for (const Case& c : cases) {
        const tivra::test::ChildLife child =
            tivra::test::runChildLife(QStringLiteral("EngineKillChild.TypedText"),
                                      {{QString::fromLatin1(kChildDir), dir.path()},
                                       {QString::fromLatin1(kChildText), c.text},
                                       {QString::fromLatin1(kChildPid), c.pid}},
                                      -1, 0);
        ASSERT_TRUE(child.finished);
        const QByteArray line = child.output.mid(child.output.indexOf("localId ") + 8).split('\n').first();
        ids.insert(c.text, line.toULongLong());
        ASSERT_NE(ids.value(c.text), 0u) << child.output.toStdString();
    }
    const QString kvim = QStringLiteral("anna@example.test|mmp");
    for (int restart = 0; restart < 2; ++restart) {
        Engine e(dir.path());
        ASSERT_TRUE(e.started);
        e.engine.unsentTexts()->noteRestored(
            {ids.value(QStringLiteral("ждёт"))}, {ids.value(QStringLiteral("ушло"))},
            {{ids.value(QStringLiteral("дошло")), 0}, {ids.value(QStringLiteral("отклонено")), 0x8004}});
        EXPECT_EQ(e.engine.unsentTexts()->settle(kvim), restart == 0 ? 1 : 0);
        EXPECT_EQ(e.engine.unsentTexts()->settle(kvim), 0); // once a run
        EXPECT_EQ(e.engine.unsentTexts()->settle(profileUidFromPid(uvo)), restart == 0 ? 1 : 0);
        EXPECT_EQ(e.engine.unsentTexts()->answer(ids.value(QStringLiteral("ждёт")), 0), restart == 0);
        ASSERT_TRUE(tivra::test::waitUntil(
            [&] {
                return e.engine.processingManager()->isIdle() &&
                       e.engine.store()->read().totalCount() == cases.size();
            },
            20000));
        const MessageDatabase::Reader reader = e.engine.store()->read();
        for (const Case& c : cases) {
            const std::optional<KVMessage> row = reader.message(ids.value(c.text));
            ASSERT_TRUE(row) << c.text.toStdString();
            EXPECT_EQ(row->state, int(c.state)) << c.text.toStdString();
            EXPECT_EQ(row->result, c.result) << c.text.toStdString();
            EXPECT_EQ(row->text, c.text);
        }
    }
}

} // namespace
