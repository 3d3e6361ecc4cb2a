// The blurred avatar backgrounds: one file per avatar named by its signed CRC, the 25 used last kept,
// the usage table surviving a restart without entries whose file went, and the big emoticons loaded once.
#include "Classes/chat/screen/chatbackground.h"

#include "platform/foundation/clock.h"
#include "platform/foundation/fileincidents.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace chatscreen;

namespace {

QImage avatar(int seed) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(QColor::fromRgb(seed * 7 % 256, seed * 13 % 256, seed * 29 % 256));
    image.setPixel(seed % 16, 0, qRgb(255, 255, 255));
    return image;
}

class ChatBackgroundTest : public ::testing::Test {
protected:
    platform::FakeClockScope time;
    QTemporaryDir dir;
};

} // namespace

TEST_F(ChatBackgroundTest, FilesAreNamedByTheSignedCrc) {
    EXPECT_EQ(KVChatHelper::fileNameForCrc(0xFFFFFFFFu), QStringLiteral("-1.jpg"));
    EXPECT_EQ(KVChatHelper::fileNameForCrc(0x80000000u), QStringLiteral("-2147483648.jpg"));
    EXPECT_EQ(KVChatHelper::fileNameForCrc(12345u), QStringLiteral("12345.jpg"));
}

TEST_F(ChatBackgroundTest, ABackgroundIsMadeOnceAndSharedFromMemoryAndDisk) {
    KVChatHelper helper(dir.path(), 64);
    ChatViewBackgroundCache cache(helper);
    const QImage a = avatar(1);
    const QImage first = cache.newBackgroundImageWithImage(a);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.height(), 64); // scaled to the window's longer side
    const QString file = QDir(dir.path()).filePath(KVChatHelper::fileNameForCrc(cache.crcForImage(a)));
    ASSERT_TRUE(QFile::exists(file));

    // A second screen of the same contact: the same picture, no second file.
    EXPECT_EQ(cache.newBackgroundImageWithImage(a), first);
    EXPECT_EQ(cache.cachedCount(), 1);
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.jpg")}).size(), 1);

    // After a restart the file is read instead of blurring again.
    KVChatHelper again(dir.path(), 64);
    EXPECT_FALSE(again.newBackgroundForImage(QImage(), cache.crcForImage(a)).isNull());
}

TEST_F(ChatBackgroundTest, TheTwentySixthAvatarRemovesTheOneUsedLongestAgo) {
    KVChatHelper helper(dir.path(), 32);
    ChatViewBackgroundCache cache(helper, 100);
    QList<std::uint32_t> crcs;
    for (int i = 0; i < 25; ++i) {
        cache.newBackgroundImageWithImage(avatar(i));
        crcs.append(ChatViewBackgroundCache::crcForImage(avatar(i)));
        time.clock.advance(1000);
    }
    cache.newBackgroundImageWithImage(avatar(0)); // the first one is used again
    time.clock.advance(1000);
    cache.newBackgroundImageWithImage(avatar(25));

    const QHash<QString, QDateTime> table = helper.usageTable();
    EXPECT_EQ(table.size(), 25);
    EXPECT_TRUE(table.contains(KVChatHelper::fileNameForCrc(crcs[0])));
    EXPECT_FALSE(table.contains(KVChatHelper::fileNameForCrc(crcs[1])));
    EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath(KVChatHelper::fileNameForCrc(crcs[1]))));
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.jpg")}).size(), 25);
}

TEST_F(ChatBackgroundTest, TheUsageTableSurvivesARestartWithoutFilesThatWent) {
    {
        KVChatHelper helper(dir.path(), 32);
        helper.newBackgroundForImage(avatar(1), 1);
        helper.newBackgroundForImage(avatar(2), 2);
    }
    ASSERT_TRUE(QFile::remove(QDir(dir.path()).filePath(QStringLiteral("2.jpg"))));
    KVChatHelper helper(dir.path(), 32);
    const QHash<QString, QDateTime> table = helper.usageTable();
    EXPECT_EQ(table.keys(), QStringList{QStringLiteral("1.jpg")});
    EXPECT_EQ(table.value(QStringLiteral("1.jpg")), time.clock.now());
}

// The table reads back what it wrote (dates with milliseconds among it), at every restart.
TEST_F(ChatBackgroundTest, TheTableReadsBackWhatItWroteAtEveryRestart) {
    for (int run = 1; run <= 3; ++run) {
        time.clock.advance(1234);
        KVChatHelper helper(dir.path(), 32);
        EXPECT_EQ(helper.usageTable().size(), run - 1);
        helper.newBackgroundForImage(avatar(run), std::uint32_t(run));
    }
    KVChatHelper helper(dir.path(), 32);
    EXPECT_EQ(helper.usageTable().value(QStringLiteral("3.jpg")), time.clock.now());
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral("*.damaged-*")}, QDir::AllEntries).isEmpty());
}

TEST_F(ChatBackgroundTest, ADamagedUsageTableStartsEmpty) {
    QFile file(QDir(dir.path()).filePath(KVChatHelper::kUsageFileName));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<plist><dict><key>1.jpg</key><date>yesterday</date></dict></plist>");
    file.close();
    platform::FileIncidents::clearForTesting();
    KVChatHelper helper(dir.path(), 32);
    EXPECT_TRUE(helper.usageTable().isEmpty());
    // Set aside and logged, never told: the table is a cache.
    const QList<platform::FileIncident> incidents = platform::FileIncidents::all();
    ASSERT_EQ(incidents.size(), 1);
    EXPECT_TRUE(incidents[0].quiet);
    EXPECT_TRUE(QFile::exists(incidents[0].setAsidePath));
    helper.newBackgroundForImage(avatar(3), 3);
    EXPECT_EQ(helper.usageTable().size(), 1);
}

TEST_F(ChatBackgroundTest, BigEmoticonsAreAllThereAtTheFirstUseAndLoadedOnce) {
    KVChatHelper helper(dir.path(), 32);
    const QList<QImage> first = helper.chatViewEmoticons();
    ASSERT_EQ(first.size(), 24);
    for (const QImage& image : first) {
        EXPECT_FALSE(image.isNull());
    }
    helper.loadChatViewEmoticons();
    EXPECT_EQ(helper.chatViewEmoticons().size(), 24); // a second load appends nothing
}
