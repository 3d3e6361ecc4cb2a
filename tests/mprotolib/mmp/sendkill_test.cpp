// Texts sent while the process is killed with SIGKILL at random moments and started again: a text whose
// stored row says delivered is never sent again. In half the rounds every save that takes an acknowledged
// text out of the saved settings fails (as on a disk that filled once the texts were queued), so only the
// check at restart stands between a kill and a second delivery.
#include "kvimtestsupport.h"
#include "mprotolib/mmp/mmpxepkinds.h"
#include "tests/Classes/messages/support/killharness.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

using namespace kvimtest;

namespace {

const char* const kChildDir = "TIVRA_SEND_KILL_DIR";
const char* const kChildRefuse = "TIVRA_SEND_KILL_REFUSE";
constexpr int kTexts = 40;

// The line log of one folder: "received N" when the server got text N, "delivered N" when its row
// turned delivered. Both sides append to it in the order things happened.
struct Ledger {
    explicit Ledger(const QString& dir) : file(dir + QStringLiteral("/ledger.log")) {}
    bool open() { return file.open(QIODevice::Append); }
    void note(const char* what, int n) {
        file.write(QByteArray(what) + ' ' + QByteArray::number(n) + '\n');
        file.flush();
    }
    QFile file;
};

QList<QPair<QByteArray, int>> readLedger(const QString& dir) {
    QList<QPair<QByteArray, int>> lines;
    QFile file(dir + QStringLiteral("/ledger.log"));
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() == 2) {
                lines.append({parts[0], parts[1].toInt()});
            }
        }
    }
    return lines;
}

int numberOf(const QString& text) {
    return text.section(QLatin1Char(' '), 1).toInt();
}

// One life: the saved texts come back, the session signs in to a server of its own (which dies with it),
// sends what is not yet sent and marks each acknowledged text delivered in the ledger.
TEST(SendKillChild, Life) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the send kill test";
    }
    const bool refuseRemovals = qEnvironmentVariableIntValue(kChildRefuse) != 0;
    const QString savedPath = dir + QStringLiteral("/xeps.dat");
    const QList<QPair<QByteArray, int>> before = readLedger(dir);
    QSet<int> delivered;
    for (const auto& [what, n] : before) {
        if (what == "delivered") {
            delivered.insert(n);
        }
    }
    Ledger ledger(dir);
    ASSERT_TRUE(ledger.open());
    // The app's check: the row of the reference (text number + 1) says delivered.
    MPL::MMP::setDeliveredCheck(
        [delivered](quint64 reference) { return delivered.contains(int(reference) - 1); });

    Peer peer;
    Session s;
    QHash<unsigned, int> textOfId;
    QFile saved(savedPath);
    if (saved.open(QIODevice::ReadOnly)) {
        s.mmp->restoreXeps(saved.readAll());
        saved.close();
    }
    QSet<int> pending;
    for (MPL::MMPProtocolXEPBase* xep : s.mmp->xeps()) {
        if (xep->xepName() == MPL::MMPOutgoingTextMessage::name()) {
            const auto* text = static_cast<MPL::MMPOutgoingTextMessage*>(xep);
            textOfId.insert(text->id(), numberOf(text->data().text));
            pending.insert(numberOf(text->data().text));
        }
    }
    // What the restore itself asked to save is not written: the file keeps the dropped texts.
    int savesWritten = s.rec.count("save");
    qsizetype lastSavedSize = s.mmp->xeps().size();
    logIn(s, peer, contactList({"G"}, {{"a@example.test", "A", 0, 1}}));
    const auto saveIfAsked = [&] {
        const int saves = s.rec.count("save");
        if (saves == savesWritten) {
            return;
        }
        savesWritten = saves;
        const qsizetype size = s.mmp->xeps().size();
        if (refuseRemovals && size < lastSavedSize) {
            return; // the disk refuses it
        }
        lastSavedSize = size;
        QSaveFile file(savedPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(s.mmp->xepsToByteArray());
        ASSERT_TRUE(file.commit());
    };
    int next = 0;
    qsizetype acksSeen = 0;
    QElapsedTimer clock;
    clock.start();
    while (delivered.size() < kTexts && clock.elapsed() < 60000) {
        while (next < kTexts && (delivered.contains(next) || pending.contains(next))) {
            ++next;
        }
        if (next < kTexts && s.mmp->xeps().size() < 4) {
            const unsigned id = s.mmp->sendMessage(QStringLiteral("a@example.test"),
                                                   QStringLiteral("текст %1").arg(next), quint64(next) + 1);
            textOfId.insert(id, next);
            pending.insert(next);
            saveIfAsked();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (const Sent& packet : peer.pending()) {
            if (packet.type != 0x1008) {
                continue;
            }
            Reader r(packet.body);
            r.ul();
            r.lps();
            ledger.note("received", numberOf(r.lps16()));
            peer.send(0x1012, Body().ul(0), packet.seq);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        saveIfAsked();
        // The acknowledgements reported since the last turn: their rows turn delivered.
        for (; acksSeen < s.rec.log.size(); ++acksSeen) {
            const QString& line = s.rec.log.at(acksSeen);
            if (!line.startsWith(QLatin1String("ack "))) {
                continue;
            }
            const int n = textOfId.value(line.section(QLatin1Char(' '), 1, 1).toUInt(), -1);
            if (n >= 0 && !delivered.contains(n)) {
                delivered.insert(n);
                pending.remove(n);
                ledger.note("delivered", n);
                QTextStream(stdout) << "queued " << n << Qt::endl;
            }
        }
    }
    MPL::MMP::setDeliveredCheck({});
    EXPECT_EQ(delivered.size(), kTexts);
}

TEST(SendKill, ATextWhoseRowSaysDeliveredIsNeverSentAgain) {
    const int rounds = tivra::test::killRounds() * 2;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const bool refuse = round % 2 == 1;
        int kills = 0;
        for (int life = 0; life < 5; ++life) {
            const bool last = life == 4;
            const tivra::test::ChildLife child = tivra::test::runChildLife(
                QStringLiteral("SendKillChild.Life"),
                {{QString::fromLatin1(kChildDir), dir.path()},
                 {QString::fromLatin1(kChildRefuse), refuse ? QStringLiteral("1") : QStringLiteral("0")}},
                last ? -1 : kTexts / 4, 3000);
            ASSERT_TRUE(child.started);
            if (last) {
                ASSERT_TRUE(child.finished);
                ASSERT_EQ(child.exitCode, 0) << child.output.toStdString();
            }
            kills += child.killed ? 1 : 0;
        }
        // Every text reached the server and turned delivered, and none reached it after that.
        QSet<int> delivered;
        QHash<int, int> received;
        for (const auto& [what, n] : readLedger(dir.path())) {
            if (what == "delivered") {
                delivered.insert(n);
                continue;
            }
            ++received[n];
            EXPECT_FALSE(delivered.contains(n))
                << "round " << round << (refuse ? " (removals refused)" : "") << ", " << kills
                << " kills: text " << n << " was sent again after its row said delivered";
        }
        EXPECT_EQ(delivered.size(), kTexts) << "round " << round;
        EXPECT_EQ(received.size(), kTexts) << "round " << round;
    }
}

TEST(SendKill, ATextSavedByAnEarlierBuildIsRestoredWithoutAReference) {
    // The saved form of earlier builds: the text's fields end after its packet number.
    QByteArray kind;
    {
        QDataStream out(&kind, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        out << QStringLiteral("a@example.test") << QStringLiteral("старый") << 0u;
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_4_8);
        out << false << 5u << kind;
    }
    MPL::MMPOutgoingTextMessage old;
    ASSERT_TRUE(old.fromByteArray(bytes));
    EXPECT_EQ(old.data().text, QStringLiteral("старый"));
    EXPECT_EQ(old.data().reference, 0u);
    MPL::MMPOutgoingTextMessage current;
    current.setMessage(QStringLiteral("a@example.test"), QStringLiteral("новый"));
    current.setReference(77);
    MPL::MMPOutgoingTextMessage back;
    ASSERT_TRUE(back.fromByteArray(current.toByteArray()));
    EXPECT_EQ(back.data().reference, 77u);
}

} // namespace
