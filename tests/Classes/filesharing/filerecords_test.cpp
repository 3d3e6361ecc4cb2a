/*
 * Checks what is remembered about shared files outside the message text: the descriptor stored
 * with a message, the link and host data, the list of cached files, the transfer progress and the
 * MD5 helpers. A record is written through one object and read through a second one built over the
 * same row or file, so a value held only in memory would fail. The tests open an AppFolder before
 * they touch a path, and it has to outlive the objects that use it. The link hosts are static
 * state of MCMsgTypeDetector, so they are set before a link is built or parsed.
 */
#include "Classes/filesharing/digest.h"
#include "Classes/filesharing/filesdb.h"
#include "Classes/filesharing/progresshelper.h"
#include "Classes/messages/text/msgtypedetector.h"
#include "tests/Classes/filesharing/support.h"

#include "platform/foundation/atomicfile.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using FS = MCFileMessageState;
using sharingtest::fileMessage;

namespace {

// Puts real bytes behind a received photo, so that a later removal has a file and a thumbnail to
// delete. Two calls with the same file id and thumbnail key share both on disk, which is how a
// forwarded photo is imitated. The checks inside are EXPECT because ASSERT can't be used in a
// function that returns a value.
MCMsgPtr messageWithFile(std::uint64_t localId, const QString& fileId, const QString& thumbnailKey,
                         const QString& pid = QStringLiteral("me|mmp|peer")) {
    MCMsgPtr message = fileMessage(localId, MCMsgType::Photo, false, FS::Done, MCMsgState::Received);
    message->setPeerBuddyPID(pid);
    MCFileDescriptor descriptor;
    descriptor.localFileId = fileId;
    descriptor.fileExtension = QStringLiteral("jpeg");
    descriptor.setThumbnailCacheId(thumbnailKey);
    filerecords::setDescriptor(*message, descriptor);
    // filePath() is asked for only after the id and extension are set, since the file name is
    // built from both.
    QFile file(descriptor.filePath());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
    EXPECT_TRUE(MCThumbnailCache::storeData("thumb", thumbnailKey));
    return message;
}

} // namespace

TEST(FileRecords, RecordsSurviveTheOperationInfoAndTakeHostCodesFromTheLink) {
    sharingtest::AppFolder folder;
    MCMsgTypeDetector::setFileHosts(QStringLiteral("files.kvim.test:8080"), QStringLiteral("files.uvo.test"));
    MCFileDescriptor descriptor;
    descriptor.localFileId = QStringLiteral("abc");
    // With no thumbnail key of its own, a descriptor falls back to the local file id. Without an
    // extension the file name is the bare id, with no trailing dot.
    EXPECT_EQ(descriptor.thumbnailCacheId(), QStringLiteral("abc"));
    EXPECT_EQ(descriptor.fileName(), QStringLiteral("abc"));
    descriptor.fileExtension = QStringLiteral("mp4");
    descriptor.clipDuration = 12;
    const MCMsgPtr message = fileMessage(1, MCMsgType::Video, true, FS::Upload);
    filerecords::setDescriptor(*message, descriptor);
    // The second message is built from the row alone, so the descriptor can only reach it if
    // setDescriptor wrote it into the row.
    const MCMsgPtr stored = MCMsg::wrap(message->row());
    const auto read = filerecords::descriptorOf(*stored);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fileName(), QStringLiteral("abc.mp4"));
    EXPECT_EQ(read->clipDuration, 12u);

    const auto link = MCFileXferProtocolInfo::initWithLinkCode(QStringLiteral("L1"), QString());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->linkCodeURL, QStringLiteral("http://files.kvim.test:8080/get/L1"));
    // An empty code gives no link at all, rather than a URL that ends in "/get/".
    EXPECT_FALSE(MCFileXferProtocolInfo::initWithLinkCode({}, {}));
    // The code is the last part of the path, never the host's domain.
    EXPECT_EQ(link->ulinkCodeFromLinkCodeURL(), QStringLiteral("L1"));
    EXPECT_EQ(MCFileXferProtocolInfo::initWithLinkCodeUrlString(QStringLiteral("http://files.uvo.test/Xy9"))
                  .ulinkCodeFromLinkCodeURL(),
              QStringLiteral("Xy9"));
    // The path is the same as above, but the host is neither of the two set at the start, so no
    // code is taken from it.
    EXPECT_TRUE(
        MCFileXferProtocolInfo::initWithLinkCodeUrlString(QStringLiteral("http://files.evil.test/Xy9"))
            .ulinkCodeFromLinkCodeURL()
            .isEmpty());

    MCFileXferProtocolInfo host;
    host.updateFromDictionary({{QStringLiteral("dlink"), QStringLiteral("http://x/f")},
                               {QStringLiteral("filesize"), -5},
                               {QStringLiteral("mime"), QStringLiteral("image/png")}});
    // A negative size loses its sign: -5 is read as 5.
    EXPECT_EQ(host.hostSize, 5u);
    const auto shortForm =
        MCFileXferProtocolInfo::initWithHostInfo({{QStringLiteral("ft"), QStringLiteral("image/jpeg")},
                                                  {QStringLiteral("u"), QStringLiteral("http://x")},
                                                  {QStringLiteral("size"), 9}});
    EXPECT_EQ(shortForm.hostMimeType, QStringLiteral("image/jpeg"));
    // The short form takes the type from "ft", but the 9 under "size" is not taken up and the size
    // stays 0.
    EXPECT_EQ(shortForm.hostSize, 0u);
}

TEST(FileRecords, FilesListDeletesAFileOnlyWithItsLastMessageAndKeepsLargeIdsApart) {
    sharingtest::AppFolder folder;
    const QString listPath = MCFileSharingFolders::filesDbCacheFilePath();
    MCFilesDb db(listPath);
    // This is 4294967303, whose low 32 bits are 7. If an id were cut to 32 bits anywhere on the
    // way, this message would be mixed up with the first one.
    const std::uint64_t big = (std::uint64_t(1) << 32) + 7;
    const MCMsgPtr first = messageWithFile(7, QStringLiteral("f1"), QStringLiteral("t1"));
    const MCMsgPtr forwarded =
        messageWithFile(big, QStringLiteral("f1"), QStringLiteral("t1"), QStringLiteral("me|mmp|other"));
    db.saveCachedFileInfoForMsg(*first);
    // Saving the same message again must not add a second entry: three saves leave two entries,
    // one for each message.
    db.saveCachedFileInfoForMsg(*first);
    db.saveCachedFileInfoForMsg(*forwarded);
    ASSERT_EQ(db.entries().size(), 2);
    const QString file = filerecords::descriptorOf(*first)->filePath();

    // Only the entry of message 7 goes. The forwarded message still names f1 and t1, so the file
    // and the thumbnail must stay.
    db.removeFileForMsgLocalId(7);
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_TRUE(MCThumbnailCache::hasDataForKey(QStringLiteral("t1")));
    ASSERT_EQ(db.entries().size(), 1);
    EXPECT_EQ(db.entries().first().msgLocalId, big);

    // A new list over the same file reads the entry back.
    MCFilesDb reread(listPath);
    // The first list object is still alive here, so its changes must reach the disk as they are
    // made and not when it is destroyed.
    ASSERT_EQ(reread.entries().size(), 1);
    // This removes the last entry that names f1, and now the file and its thumbnail go too.
    reread.removeFilesForBuddyPid(QStringLiteral("me|mmp|other"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(MCThumbnailCache::hasDataForKey(QStringLiteral("t1")));
    EXPECT_TRUE(reread.entries().isEmpty());
}

TEST(FileRecords, DamagedFilesListIsSetAsideAndStartsEmpty) {
    sharingtest::AppFolder folder;
    const QString listPath = MCFileSharingFolders::filesDbCacheFilePath();
    ASSERT_TRUE(platform::AtomicFile::write(listPath, "not a list"));
    MCFilesDb db(listPath);
    EXPECT_TRUE(db.entries().isEmpty());
    // The unreadable list is kept beside the original path under a new name, so its content is not
    // lost when an empty list takes over.
    const QStringList asides = QDir(QFileInfo(listPath).path()).entryList({QStringLiteral("*.damaged-*")});
    EXPECT_EQ(asides.size(), 1);
}

TEST(FileRecords, ProgressNeverGoesBackAndSurvivesARestart) {
    sharingtest::AppFolder folder;
    const QString path = folder.path(QStringLiteral("progress.plist"));
    const MCMsgPtr message = fileMessage(5, MCMsgType::Photo, true, FS::Upload);
    {
        // The inner scope destroys this helper before a second one reads the same path, as a
        // restart would.
        MCFileSharingProgressHelper progress(path);
        progress.setProgressForMessage(message.get(), 500, 1000);
        progress.setProgressForMessage(message.get(), 300, 1000); // a restart from zero
        EXPECT_EQ(progress.amountForMessage(message.get()), 500u);
        // Neither number is taken as given: the total stays at the larger 1000 instead of dropping
        // to 800, and the amount of 1500 is capped at that total.
        progress.setProgressForMessage(message.get(), 1500, 800);
        EXPECT_EQ(progress.totalForMessage(message.get()), 1000u);
        EXPECT_EQ(progress.amountForMessage(message.get()), 1000u);
    }
    MCFileSharingProgressHelper again(path);
    EXPECT_EQ(again.amountForMessage(message.get()), 1000u);
    again.removeProgressForMessage(*message);
    EXPECT_EQ(again.amountForMessage(message.get()), 0u);
    // A third helper reads the file while the second still lives, so the removal must already be
    // on disk.
    EXPECT_EQ(MCFileSharingProgressHelper(path).totalForMessage(message.get()), 0u);
}

TEST(FileRecords, Digests) {
    sharingtest::AppFolder folder;
    EXPECT_EQ(MD5::stringMD5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    // Sixteen bytes give 32 digits: a small byte keeps its leading zero, otherwise the length
    // would vary.
    EXPECT_EQ(MD5::md5Presentation(QByteArray(16, '\0')), QString(32, QLatin1Char('0')));
    // A missing file gives no digest, while the empty file below gives the MD5 of zero bytes.
    // Callers can tell the two apart.
    EXPECT_FALSE(MD5::fileMD5(folder.path(QStringLiteral("missing"))));
    QFile empty(folder.path(QStringLiteral("empty")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(MD5::fileMD5(empty.fileName()).value_or(QString()),
              QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_TRUE(MD5::isDigest(QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")));
    EXPECT_FALSE(MD5::isDigest(QStringLiteral("../../d41d8cd98f00b204e9800998ecf8427")));
}
