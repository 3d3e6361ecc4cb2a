// The unread counts' writer killed with SIGKILL at random moments, also in the middle of a write: each
// start reads the counts of the last change that was written, or of the one after it, and never a file
// that has to be set aside as damaged.
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/unreadcountsfile.h"
#include "tests/Classes/messages/support/killharness.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

const char* const kChildDir = "TIVRA_COUNTS_KILL_DIR";
const QString kPid = QStringLiteral("a|mmp|b");
constexpr int kArrivalsPerLife = 400;

QString countsPath(const QString& dir) {
    return QDir(dir).filePath(QStringLiteral("UnreadCounts.plist"));
}

std::uint32_t storedCount(const QString& dir) {
    return unreadcounts::load(countsPath(dir)).value(kPid).count.value_or(0);
}

// The counts a life saw on disk last, as its ledger notes them.
int lastNoted(const QString& dir) {
    return tivra::test::nextAfterNotedLog(QDir(dir).filePath(QStringLiteral("queued.log")), 0) - 1;
}

// One life: messages arrive one by one; after each the counts are waited for on disk and noted.
TEST(CountsKillChild, Life) {
    const QString dir = qEnvironmentVariable(kChildDir);
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs only as the child of the counts kill test";
    }
    MCConversationModelHelper helper(countsPath(dir));
    QFile ledger(QDir(dir).filePath(QStringLiteral("queued.log")));
    ASSERT_TRUE(ledger.open(QIODevice::Append));
    const QDateTime when(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC);
    std::uint64_t localId = helper.unreadMessagesCountForPid(kPid) + 1;
    for (int n = 0; n < kArrivalsPerLife; ++n) {
        const QVariantMap message{{msginfo::kLocalId, qulonglong(localId++)}, {msginfo::kDate, when}};
        helper.setCounterForMessages(
            {{kPid, QVariantMap{{msginfo::kNewIncomingMessages, QVariantList{message}}}}});
        helper.flush();
        ASSERT_TRUE(helper.lastSaveSucceeded());
        const std::uint32_t count = helper.unreadMessagesCountForPid(kPid);
        ledger.write(QByteArray::number(count) + '\n');
        ledger.flush();
        QTextStream(stdout) << "queued " << count << Qt::endl;
    }
}

TEST(CountsKill, AStartReadsTheLastWrittenCountsWhereverTheWriterWasKilled) {
    for (int round = 0; round < tivra::test::killRounds(); ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        int kills = 0;
        for (int life = 0; life < 6; ++life) {
            const tivra::test::ChildLife child = tivra::test::runChildLife(
                QStringLiteral("CountsKillChild.Life"), {{QString::fromLatin1(kChildDir), dir.path()}},
                kArrivalsPerLife / 2, 3000);
            ASSERT_TRUE(child.started);
            kills += child.killed ? 1 : 0;
            const int noted = lastNoted(dir.path());
            const std::uint32_t stored = storedCount(dir.path());
            // Nothing set aside: the file read is the writer's last whole one.
            EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}).isEmpty());
            if (noted >= 0) {
                EXPECT_TRUE(QFile::exists(countsPath(dir.path()))) << "round " << round << ", life " << life;
                EXPECT_GE(stored, std::uint32_t(noted)) << "round " << round << ", life " << life;
                EXPECT_LE(stored, std::uint32_t(noted) + 1) << "round " << round << ", life " << life;
            }
        }
        EXPECT_GT(kills, 0) << "round " << round;
    }
}

} // namespace
