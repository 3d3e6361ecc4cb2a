#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/digest.h"
#include "Classes/filesharing/downloader.h"
#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/hostoperations.h"
#include "Classes/filesharing/progresshelper.h"
#include "Classes/filesharing/uploadoperations.h"
#include "Classes/messages/text/msgtypedetector.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/vav/vavcontact.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/vav/vavinterface.h"
#include "platform/foundation/atomicfile.h"
#include "testnet/files/fileserver.h"
#include "tests/Classes/filesharing/heicfixtures.h"
#include "tests/Classes/filesharing/support.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QThread>
#include <QUrlQuery>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using FS = MCFileMessageState;
using testnet::files::FileServer;

namespace {

QByteArray jpegBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

bool waitFor(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 2);
        QString error;
        ASSERT_TRUE(net.start(&error, {QStringLiteral("files")})) << error.toStdString();
        host = net.service<FileServer>(QStringLiteral("files"));
        ASSERT_TRUE(platform::Config::instance().parse(net.configText()));
        fileendpoints::loadFromConfig();
        // The app's one manager, which Try Again hands a message to; no store behind it.
        manager = MCFileSharingManager::defaultManager();
        manager->start();
    }
    void TearDown() override { MCFileSharingManager::endDefaultManager(); }

    // An incoming link as the agent makes it from a received text.
    MCMsgPtr incomingLink(const QString& link, std::uint64_t id = 1) {
        MCMsgPtr message = sharingtest::fileMessage(id, MCMsgType::File, false, FS::HostInfo);
        message->setText(link);
        filerecords::setHostInfo(*message, MCFileXferProtocolInfo::initWithLinkCodeUrlString(link));
        return message;
    }
    // Lets the manager go on after each stored change, as the pipeline's answer does.
    bool runUntil(const MCMsgPtr& message, const std::function<bool()>& done, int ms = 20000) {
        return waitFor(
            [&] {
                if (manager->isWaitingForSave(message->localId())) {
                    manager->processSavedMessages(
                        {{message->peerBuddyPID(),
                          QVariantMap{{QStringLiteral("updated_messages"),
                                       QVariantList{QVariantMap{
                                           {QStringLiteral("localId"), quint64(message->localId())}}}}}}});
                }
                return done();
            },
            ms);
    }
    // The files that received downloads left in the downloads, shared files and album folders.
    QStringList leftovers() const {
        QStringList found;
        for (const QString& dir :
             {MCFileSharingFolders::downloadsDirPath(), MCFileSharingFolders::sharedFilesDirPath(),
              folder.path(QStringLiteral("Pictures")), folder.path(QStringLiteral("Videos"))}) {
            for (const QString& name : QDir(dir).entryList(QDir::Files)) {
                found.append(QDir(dir).filePath(name));
            }
        }
        return found;
    }
    // An outgoing photo picked from `source`, once its preparation ended (null when it never did).
    MCMsgPtr preparePicked(std::uint64_t id, const QString& source) {
        const MCMsgPtr message = sharingtest::fileMessage(id, MCMsgType::Photo, true, FS::PrepareUpload);
        message->setOperationInfo(
            QVariantMap{{kFileDescriptorKey, MCFileDescriptor{}.toMap()},
                        {kFileOriginalImageLocalFilePathKey, source},
                        {kFileOperationFlagsKey, fileoperationflags::Convert | fileoperationflags::Thumbnail |
                                                     fileoperationflags::KeepSource}});
        manager->processMessage(message);
        const bool ended = runUntil(message, [&] {
            return message->state() == MCMsgState::Failed || message->fileMessageState() != FS::PrepareUpload;
        });
        return ended ? message : nullptr;
    }
    // An outgoing photo in its upload step whose prepared file holds `bytes`.
    static MCMsgPtr uploadingPhoto(std::uint64_t id, const QByteArray& bytes) {
        MCFileDescriptor descriptor;
        descriptor.localFileId = QStringLiteral("upload%1").arg(id);
        descriptor.fileExtension = QStringLiteral("jpeg");
        EXPECT_TRUE(platform::AtomicFile::write(descriptor.filePath(), bytes));
        const MCMsgPtr message = sharingtest::fileMessage(id, MCMsgType::Photo, true, FS::Upload);
        filerecords::setDescriptor(*message, descriptor);
        return message;
    }
    // A received photo waiting for the user's Download (automatic downloads off), with the host's
    // description and thumbnail, on a file agent as its account gives it.
    MCMsgPtr waitingPhoto(const QByteArray& bytes, std::uint64_t id) {
        platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 0);
        const QString code = host->addFile(QStringLiteral("IMG_%1.jpg").arg(id), "image/jpeg", bytes);
        const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, id);
        manager->processMessage(message);
        runUntil(message, [&] {
            return message->state() == MCMsgState::Failed || message->fileMessageState() == FS::WaitForAccept;
        });
        platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 2);
        EXPECT_EQ(message->fileMessageState(), FS::WaitForAccept);
        // Set once it is a photo: a change of type forgets the agent, which the message holds weakly.
        agents.push_back(MCFileAgent::create(nullptr));
        message->setAgent(agents.back());
        return message;
    }
    bool settled(const MCMsgPtr& m) {
        return m->state() == MCMsgState::Failed || m->fileMessageState() == FS::Done || m->type() == 100;
    }

    sharingtest::AppFolder folder;
    testnet::TestNet net;
    FileServer* host = nullptr;
    MCFileSharingManager* manager = nullptr;
    std::vector<std::shared_ptr<MCFileAgent>> agents;
};

} // namespace

// A photo's thumbnail is the host's picture; for a video the host has none (it answers a short text):
// no text is kept as its thumbnail, and the downloaded file gives one, after the message is done. The
// host tells a video's length.
TEST_F(TransferTest, AReceivedLinkBecomesAPhotoOrVideoWithThumbnailAndFileNamedByItsDigest) {
    struct Case {
        const char* name;
        const char* mime;
        MCMsgType type;
    } const cases[] = {{"IMG_1.jpeg", "image/jpeg", MCMsgType::Photo},
                       {"VID_1.mp4", "video/mp4", MCMsgType::Video}};
    std::uint64_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes = jpegBytes(640, 480 + int(id));
        if (c.type == MCMsgType::Video) {
            QFile clip(sharingtest::makeClip(folder.path(QStringLiteral("clip.mp4"))));
            ASSERT_TRUE(clip.open(QIODevice::ReadOnly)) << "ffmpeg makes the received video";
            bytes = clip.readAll();
            clip.close();
            clip.remove();
        }
        const QString code = host->addFile(QString::fromLatin1(c.name), c.mime, bytes);
        const QString link = QStringLiteral("http://files.kvim.test/get/") + code;
        EXPECT_EQ(MCMsgTypeDetector::messageTypeForText(link), 510);
        const MCMsgPtr message = incomingLink(link, id++);
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
        EXPECT_EQ(message->type(), std::int32_t(c.type));
        EXPECT_EQ(message->fileMessageState(), FS::Done);
        EXPECT_EQ(message->state(), MCMsgState::Received);
        const auto descriptor = filerecords::descriptorOf(*message);
        ASSERT_TRUE(descriptor);
        EXPECT_EQ(descriptor->localFileId, MD5::dataMD5(bytes));
        QFile file(descriptor->filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
        EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                         QFileDevice::ReadUser | QFileDevice::WriteUser),
                  0);
        // The message names the thumbnail, so its row finds it.
        ASSERT_TRUE(waitFor([&] {
            const auto now = filerecords::descriptorOf(*message);
            return now && !QImage(now->getThumbnailPath()).isNull();
        }));
        EXPECT_EQ(MCFileSharingProgressHelper::defaultHelper().amountForMessage(message.get()),
                  std::uint64_t(bytes.size()));
        // A video's row tells its length as the host gives it (the clip runs 2 s).
        const auto hostInfo = filerecords::hostInfoOf(*message);
        ASSERT_TRUE(hostInfo);
        EXPECT_EQ(hostInfo->hostClipDuration, c.type == MCMsgType::Video ? 2u : 0u);
    }
}

// With downloads off a received photo waits with the host's preview as its thumbnail, also when the host
// gives the camera's photo itself as the preview.
TEST_F(TransferTest, AWaitingPhotoShowsTheHostsPreviewEvenAtACamerasSize) {
    platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 0);
    const QString code = host->addFile(QStringLiteral("IMG_2.jpeg"), "image/jpeg", jpegBytes(2400, 1800));
    const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(message, [&] {
        return message->state() == MCMsgState::Failed || message->fileMessageState() == FS::WaitForAccept;
    }));
    EXPECT_EQ(message->fileMessageState(), FS::WaitForAccept);
    const auto descriptor = filerecords::descriptorOf(*message);
    ASSERT_TRUE(descriptor);
    const QImage thumbnail(descriptor->getThumbnailPath());
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_LT(std::abs(thumbnail.pixelColor(thumbnail.rect().center()).blue() - 200), 12);
    EXPECT_TRUE(QDir(MCFileSharingFolders::sharedFilesDirPath()).isEmpty());
}

// A host that gives the photo itself as its preview can give more than a preview may be (a camera's
// full-size picture): the row does without the host's preview, fetches the photo and takes its
// thumbnail from the file, also when it waits for the user's download first.
TEST_F(TransferTest, APreviewTooLargeToTakeLeavesThePhotoToBeDownloaded) {
    QImage noise(1800, 1800, QImage::Format_RGB888);
    std::uint32_t seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        uchar* line = noise.scanLine(y);
        for (qsizetype x = 0; x < noise.bytesPerLine(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            line[x] = uchar(seed >> 24);
        }
    }
    QByteArray bytes;
    QBuffer out(&bytes);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && noise.save(&out, "PNG"));
    ASSERT_GT(bytes.size(), filesharing::kMaxThumbnailBytes);
    for (const int mode : {2, 0}) {
        SCOPED_TRACE(mode);
        platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, mode);
        const QString code = host->addFile(QStringLiteral("IMG_48.png"), "image/png", bytes);
        const MCMsgPtr message =
            incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, 10 + mode);
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(
            message, [&] { return settled(message) || message->fileMessageState() == FS::WaitForAccept; }));
        ASSERT_NE(message->state(), MCMsgState::Failed) << message->result();
        if (mode == 0) {
            EXPECT_EQ(message->fileMessageState(), FS::WaitForAccept);
            EXPECT_EQ(message->state(), MCMsgState::Received);
            continue;
        }
        EXPECT_EQ(message->type(), std::int32_t(MCMsgType::Photo));
        EXPECT_EQ(message->fileMessageState(), FS::Done);
        const auto descriptor = filerecords::descriptorOf(*message);
        ASSERT_TRUE(descriptor);
        QFile file(descriptor->filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
        ASSERT_TRUE(waitFor([&] {
            const auto now = filerecords::descriptorOf(*message);
            return now && !QImage(now->getThumbnailPath()).isNull();
        }));
    }
}

TEST_F(TransferTest, OtherFilesStayTextAndLookAlikeHostsAreNoLinks) {
    const QString code = host->addFile(QStringLiteral("paper.pdf"), "application/pdf", "%PDF-1.4");
    const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
    EXPECT_EQ(message->type(), std::int32_t(MCMsgType::Text));
    EXPECT_FALSE(filerecords::descriptorOf(*message));
    for (const char* text : {"http://files.kvim.test.evil.test/get/abc", "http://filesXkvim.test/get/abc",
                             "https://files.kvim.test@evil.test/get/abc"}) {
        EXPECT_EQ(MCMsgTypeDetector::messageTypeForText(QString::fromLatin1(text)), 100) << text;
    }
}

TEST_F(TransferTest, DownloadFaultsFailOrRetryAsTheyShould) {
    const QByteArray bytes = jpegBytes(300, 200);
    struct Case {
        FileServer::FileFault fault;
        bool completes;
        std::int32_t result;
    } const cases[] = {
        {FileServer::FileFault::NotFound, false, 404},
        {FileServer::FileFault::Html, false, filestatus::UnexpectedMimeType},
        {FileServer::FileFault::Redirect, true, 0},
        {FileServer::FileFault::Cut, true, 0}, // the rest is asked for after the wait
        // A whole answer of half the file, or of as many bytes that are not the file, is no received file.
        {FileServer::FileFault::Short, false, filestatus::InvalidFileSize},
        {FileServer::FileFault::Corrupt, false, filestatus::FileSignatureNotMatch},
        // An answer without a length that never ends stops at the described size.
        {FileServer::FileFault::Endless, false, filestatus::InvalidFileSize},
    };
    std::uint64_t id = 10;
    for (const Case& c : cases) {
        const QString code = host->addFile(QStringLiteral("p%1.jpeg").arg(id), "image/jpeg", bytes);
        const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, id++);
        const QStringList before = leftovers();
        host->setFileFault(c.fault);
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(message, [&] { return settled(message); })) << int(c.fault);
        host->setFileFault(FileServer::FileFault::None);
        EXPECT_EQ(message->fileMessageState() == FS::Done, c.completes) << int(c.fault);
        if (c.completes) {
            // Named by its digest, also when it came in two pieces.
            EXPECT_EQ(filerecords::descriptorOf(*message)->localFileId, MD5::dataMD5(bytes)) << int(c.fault);
            QFile file(filerecords::descriptorOf(*message)->filePath());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), bytes) << int(c.fault);
        } else {
            EXPECT_EQ(message->result(), c.result) << int(c.fault);
            EXPECT_EQ(message->fileMessageState(), FS::Download);
            // Nothing of it is kept: no partial file, nothing in the shared files or the album.
            EXPECT_EQ(leftovers(), before) << int(c.fault);
        }
    }
    EXPECT_GE(host->requestCount(QStringLiteral("/dlr/")), 1);
}

// A host that cannot be reached ends the download as failed within the short retries, not after minutes
// in progress; once it is back, Try Again (the row's error mark or a tap) fetches the file.
TEST_F(TransferTest, AHostOutageFailsTheDownloadSoonAndTryAgainFetchesItOnceTheHostIsBack) {
    const QByteArray bytes = jpegBytes(400, 300);
    const QString code = host->addFile(QStringLiteral("outage.jpeg"), "image/jpeg", bytes);
    const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, 40);
    // The download is under way when the host goes.
    host->setSlowMs(60000);
    host->setFileFault(FileServer::FileFault::Slow);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(message, [&] { return host->requestCount(QStringLiteral("/dl/") + code) > 0; }));
    host->stop();
    QElapsedTimer outage;
    outage.start();
    ASSERT_TRUE(runUntil(
        message, [&] { return settled(message); }, 60000));
    EXPECT_EQ(message->state(), MCMsgState::Failed);
    EXPECT_EQ(message->fileMessageState(), FS::Download);
    EXPECT_LT(outage.elapsed(), 30000) << "a failed row, not one in progress for minutes";

    host->setFileFault(FileServer::FileFault::None);
    QString error;
    ASSERT_TRUE(host->start(&error)) << error.toStdString();
    // The row's Try Again, through the agent the account gives a received photo.
    const auto agent = MCFileAgent::create(nullptr);
    message->setAgent(agent);
    message->setIsReAcceptEnable(true);
    message->retry();
    EXPECT_EQ(message->state(), MCMsgState::InProgress);
    ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
    ASSERT_EQ(message->fileMessageState(), FS::Done);
    QFile file(filerecords::descriptorOf(*message)->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

// A download goes to its file as it comes: when the disk is slower than the network (here a main thread
// held for a second, as a slow write holds it, while a sender on its own thread goes on), what waits in
// memory stays within the read-ahead, whatever the file's size, and the file is whole.
TEST_F(TransferTest, ADownloadIsHeldInMemoryOnlyPieceByPieceWhateverItsSize) {
    QByteArray bytes(64 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i ^ (i >> 9));
    }
    // A sender that never waits for the app: one answer, as fast as the connection takes it.
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::thread sender([server, &bytes] {
        const int client = ::accept(server, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::read(client, buffer, sizeof(buffer));
            if (n <= 0) {
                break;
            }
            request.append(buffer, n);
        }
        const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " +
                                QByteArray::number(bytes.size()) + "\r\nConnection: close\r\n\r\n";
        ::send(client, head.constData(), size_t(head.size()), MSG_NOSIGNAL);
        for (qsizetype sent = 0; sent < bytes.size();) {
            const ssize_t n =
                ::send(client, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) {
                break;
            }
            sent += n;
        }
        ::close(client);
    });
    const QString path = folder.path(QStringLiteral("big.download"));
    MCHttpRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/big").arg(ntohs(address.sin_port))));
    request.setDownloadPath(path, 0);
    request.setMaxBytes(bytes.size());
    qint64 last = 0;
    qint64 largestPiece = 0;
    bool stalled = false;
    request.onReceiveProgress = [&](MCHttpRequest*, qint64 received) {
        largestPiece = std::max(largestPiece, received - last);
        last = received;
        if (!stalled) {
            stalled = true;
            QThread::msleep(1000); // a write that takes a second
        }
    };
    bool done = false;
    request.onFinished = [&](MCHttpRequest*) { done = true; };
    ASSERT_TRUE(request.start());
    const bool finished = waitFor([&] { return done; }, 60000);
    ::shutdown(server, SHUT_RDWR);
    sender.join();
    ::close(server);
    ASSERT_TRUE(finished);
    EXPECT_EQ(request.errorCode(), 0);
    // Qt's network thread may have a piece or two on its way past the read-ahead when the reader catches
    // up (8 MB seen on a loaded machine); unbounded, the whole rest (67,043,328 bytes) came at once.
    EXPECT_LE(largestPiece, 4 * MCHttpRequest::kReadAheadBytes) << "held in memory at once";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), bytes.size());
    EXPECT_EQ(MD5::md5Presentation(request.writtenFileDigest()), MD5::dataMD5(bytes));
}

// The transfers under way are the file agent's loading activities: suspended together (nothing more
// comes), they go on when the app becomes active again, and a finished one leaves the list.
TEST_F(TransferTest, TransfersUnderWayAreSuspendedTogetherAndGoOnWhenTheAppIsActiveAgain) {
    const QByteArray bytes = jpegBytes(500, 400);
    const QString code = host->addFile(QStringLiteral("act.jpeg"), "image/jpeg", bytes);
    const MCMsgPtr message = sharingtest::fileMessage(46, MCMsgType::Photo, false, FS::Download);
    MCFileXferProtocolInfo described = MCFileXferProtocolInfo::initWithLinkCodeUrlString(
        QStringLiteral("http://files.kvim.test/get/") + code);
    described.updateFromDictionary(
        QVariantMap{{QStringLiteral("dlink"), QString(host->origin() + QStringLiteral("/dl/") + code)},
                    {QStringLiteral("filesize"), qint64(bytes.size())},
                    {QStringLiteral("mime"), QStringLiteral("image/jpeg")},
                    {QStringLiteral("filename"), QStringLiteral("act.jpeg")},
                    {QStringLiteral("md5"), MD5::dataMD5(bytes)}});
    filerecords::setHostInfo(*message, described);
    const auto agent = MCFileAgent::create(nullptr);
    message->setAgent(agent);
    host->setSlowMs(1500);
    host->setFileFault(FileServer::FileFault::Slow);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(message, [&] { return agent->activityCount() == 1; }));
    agent->suspendLoadingActivities();
    EXPECT_EQ(agent->loadingActivitiesState(), 1);
    host->setFileFault(FileServer::FileFault::None);
    const int asked = host->requestCount(QStringLiteral("/dl/") + code);
    // Suspended, the download stays where it is (its request dropped, nothing asked again).
    EXPECT_FALSE(runUntil(
        message, [&] { return settled(message); }, 2500));
    EXPECT_EQ(host->requestCount(QStringLiteral("/dl/") + code), asked);

    platform::NotificationCenter::instance().post(kAppDidBecomeActiveNotification);
    EXPECT_EQ(agent->loadingActivitiesState(), 0);
    ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
    EXPECT_EQ(message->fileMessageState(), FS::Done);
    EXPECT_GT(host->requestCount(QStringLiteral("/dl/") + code), asked);
    EXPECT_EQ(agent->activityCount(), 0);
}

// The host's name and size are not trusted: a photo named as a launcher or a script is kept as what its
// bytes are; a description larger than the free space is refused at once.
TEST_F(TransferTest, AReceivedFileIsNamedByItsBytesAndAnOversizedDescriptionIsRefused) {
    const QByteArray bytes = jpegBytes(320, 240);
    std::uint64_t id = 30;
    for (const QString& name :
         {QStringLiteral("photo.jpg%1.desktop").arg(QChar(0)), QStringLiteral("x.sh")}) {
        const QString code = host->addFile(name, "image/jpeg", bytes + QByteArray::number(qulonglong(id)));
        const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, id++);
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
        ASSERT_EQ(message->fileMessageState(), FS::Done) << name.toStdString();
        EXPECT_EQ(filerecords::descriptorOf(*message)->fileExtension, QStringLiteral("jpg"));
    }
    for (const QString& kept : leftovers()) {
        EXPECT_TRUE(kept.endsWith(QLatin1String(".jpg"))) << kept.toStdString();
    }

    const QString code = host->addFile(QStringLiteral("huge.jpeg"), "image/jpeg", bytes);
    host->setDescribedSize(code, qint64(1) << 50);
    const MCMsgPtr huge = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, id);
    manager->processMessage(huge);
    ASSERT_TRUE(runUntil(huge, [&] { return settled(huge); }));
    EXPECT_EQ(huge->state(), MCMsgState::Failed);
    EXPECT_EQ(huge->result(), filestatus::InvalidFileSize);
    EXPECT_EQ(host->requestCount(QStringLiteral("/dl/") + code), 0);
}

TEST_F(TransferTest, ANotReadyFileIsAskedForAgainNotTurnedIntoText) {
    const QString code = host->addFile(QStringLiteral("late.jpeg"), "image/jpeg", jpegBytes(100, 100));
    host->setNotReady(1);
    const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
    EXPECT_EQ(message->type(), std::int32_t(MCMsgType::Photo));
    EXPECT_EQ(message->fileMessageState(), FS::Done);
}

// A link that arrives while its host cannot be reached is asked about again, not turned into a plain
// text for good: once the host is back, it is the photo it is.
TEST_F(TransferTest, ALinkWhoseHostIsAwayIsAskedAboutAgainNotTurnedIntoText) {
    const QByteArray bytes = jpegBytes(320, 200);
    const QString code = host->addFile(QStringLiteral("away.jpeg"), "image/jpeg", bytes);
    const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, 47);
    host->stop();
    manager->processMessage(message);
    ASSERT_TRUE(
        runUntil(message, [&] { return message->fileOperationRetryCount() > 0 || settled(message); }));
    EXPECT_EQ(message->type(), std::int32_t(MCMsgType::File));
    EXPECT_EQ(message->state(), MCMsgState::InProgress);
    EXPECT_EQ(message->fileMessageState(), FS::HostInfo);
    QString error;
    ASSERT_TRUE(host->start(&error)) << error.toStdString();
    ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
    EXPECT_EQ(message->type(), std::int32_t(MCMsgType::Photo));
    EXPECT_EQ(message->fileMessageState(), FS::Done);
}

TEST_F(TransferTest, AnUploadGoesInConfirmedChunksResumesAShortRangeAndFailsOnceOnAServerError) {
    QByteArray bytes(1000000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char(i * 7);
    }
    MCFileDescriptor descriptor;
    descriptor.localFileId = QStringLiteral("up1");
    descriptor.fileExtension = QStringLiteral("jpeg");
    ASSERT_TRUE(platform::AtomicFile::write(descriptor.filePath(), bytes));
    const MCMsgPtr message = sharingtest::fileMessage(30, MCMsgType::Photo, true, FS::Upload);
    filerecords::setDescriptor(*message, descriptor);

    host->setFileFault(FileServer::FileFault::Error500Once);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(message, [&] { return message->state() == MCMsgState::Failed; }));
    EXPECT_EQ(message->result(), filestatus::UnexpectedHttpCode);
    EXPECT_EQ(message->fileMessageState(), FS::Upload);
    EXPECT_FALSE(message->operationInfo().contains(QStringLiteral("ErrorType"))) << "the host's fault";
    const int failedChunks = int(host->chunks().size());
    // The failed row is not taken again by itself.
    manager->processNextMessage();
    EXPECT_FALSE(manager->isMessageProcessingRightNow(message->localId()));
    EXPECT_EQ(int(host->chunks().size()), failedChunks);

    // Try Again: the whole file goes, a short confirmation is resumed where the host stands.
    host->setFileFault(FileServer::FileFault::ShortRange);
    const auto agent = MCFileAgent::create(nullptr);
    message->setAgent(agent);
    message->setIsResendEnable(true); // as the agent makes a photo
    EXPECT_TRUE(msgkinds::isSuccess(message->retry()));
    ASSERT_TRUE(runUntil(message, [&] {
        return message->state() == MCMsgState::Failed || int(message->fileMessageState()) > int(FS::Upload);
    }));
    ASSERT_GE(int(message->fileMessageState()), int(FS::CheckAvailability));
    const QList<FileServer::Chunk> chunks = host->chunks().mid(failedChunks);
    QStringList ranges;
    for (const auto& chunk : chunks) {
        ranges << QString::fromLatin1(chunk.range);
    }
    EXPECT_EQ(ranges.first(), QStringLiteral("bytes 0-204799/1000000"));
    EXPECT_EQ(ranges.at(1), QStringLiteral("bytes 102400-307199/1000000")); // resumed at the confirmed end
    EXPECT_EQ(ranges.last(), QStringLiteral("bytes 921600-999999/1000000"));
    const auto stored = filerecords::descriptorOf(*message);
    ASSERT_TRUE(stored);
    ASSERT_TRUE(host->file(stored->linkcode));
    EXPECT_EQ(host->file(stored->linkcode)->bytes, bytes);
    EXPECT_EQ(stored->ulinkcode, stored->linkcode);
    EXPECT_EQ(MCFileSharingProgressHelper::defaultHelper().amountForMessage(message.get()), 1000000u);
}

// A host whose answer to a chunk never ends: the upload stops at the answer's bound and fails, instead
// of taking in bytes for as long as the host sends them.
TEST_F(TransferTest, AChunkAnswerWithoutEndFailsTheUpload) {
    const MCMsgPtr message = uploadingPhoto(48, QByteArray(300000, 'e'));
    host->setFileFault(FileServer::FileFault::EndlessChunkAnswer);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(message, [&] { return message->state() == MCMsgState::Failed; }));
    EXPECT_EQ(message->result(), httperror::TooLarge);
    EXPECT_EQ(message->fileMessageState(), FS::Upload);
}

// A file with nothing in it fails before anything is sent, marked as this side's fault.
TEST_F(TransferTest, AnEmptyFileFailsItsUploadAsTheClientsFault) {
    MCFileDescriptor descriptor;
    descriptor.localFileId = QStringLiteral("empty1");
    descriptor.fileExtension = QStringLiteral("jpeg");
    ASSERT_TRUE(platform::AtomicFile::write(descriptor.filePath(), QByteArray()));
    const MCMsgPtr message = sharingtest::fileMessage(49, MCMsgType::Photo, true, FS::Upload);
    filerecords::setDescriptor(*message, descriptor);
    const int chunks = int(host->chunks().size());
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(message, [&] { return message->state() == MCMsgState::Failed; }));
    EXPECT_EQ(message->result(), filestatus::InvalidFileSize);
    EXPECT_EQ(message->operationInfo().value(QStringLiteral("ErrorType")).toString(),
              QStringLiteral("CLIENT"));
    EXPECT_EQ(int(host->chunks().size()), chunks);
}

// An upload cut half-way goes on where the host stands, not from byte 0: after the app was stopped (a new
// manager and the message as the store gives it back) and, by itself, once a host that went away is back.
TEST_F(TransferTest, AnInterruptedUploadGoesOnWhereTheHostStandsAfterARestartAndAnOutage) {
    QByteArray bytes(1000000, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        bytes[i] = char((i * 131) >> 2);
    }
    const auto uploaded = [&] {
        int copies = 0;
        for (const FileServer::Stored& stored : host->files()) {
            copies += stored.bytes == bytes ? 1 : 0;
        }
        return copies;
    };
    const auto chunkStarts = [&](int from) {
        QList<qint64> starts;
        for (const FileServer::Chunk& chunk : host->chunks().mid(from)) {
            starts << chunk.range.mid(6, chunk.range.indexOf('-') - 6).toLongLong();
        }
        return starts;
    };
    for (const bool restart : {true, false}) {
        SCOPED_TRACE(restart ? "restart" : "outage");
        const std::uint64_t id = restart ? 50 : 51;
        MCFileDescriptor descriptor;
        descriptor.localFileId = QStringLiteral("resume%1").arg(id);
        descriptor.fileExtension = QStringLiteral("jpeg");
        ASSERT_TRUE(platform::AtomicFile::write(descriptor.filePath(), bytes));
        MCMsgPtr message = sharingtest::fileMessage(id, MCMsgType::Photo, true, FS::Upload);
        filerecords::setDescriptor(*message, descriptor);
        const int copiesBefore = uploaded();
        const int held = host->heldCount();
        host->setHold(FileServer::Hold::MiddleChunk);
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(message, [&] { return host->heldCount() > held; }));
        const int before = int(host->chunks().size());
        const int sessions = host->requestCount(QStringLiteral("/cgi-bin/files/fajaxcall"));
        if (restart) {
            MCFileSharingManager::endDefaultManager();
            manager = MCFileSharingManager::defaultManager();
            manager->start();
            const MCMsgPtr stored = sharingtest::fileMessage(id, MCMsgType::Photo, true, FS::Upload);
            stored->setOperationInfo(message->operationInfo());
            message = stored;
            manager->processMessage(message);
        } else {
            host->stop();
            ASSERT_TRUE(runUntil(message, [&] { return message->fileOperationRetryCount() > 0; }));
            EXPECT_EQ(message->state(), MCMsgState::InProgress);
            QString error;
            ASSERT_TRUE(host->start(&error)) << error.toStdString();
        }
        ASSERT_TRUE(runUntil(message, [&] {
            return message->state() == MCMsgState::Failed ||
                   int(message->fileMessageState()) > int(FS::Upload);
        }));
        ASSERT_GE(int(message->fileMessageState()), int(FS::CheckAvailability));
        const QList<qint64> starts = chunkStarts(before);
        ASSERT_FALSE(starts.isEmpty());
        EXPECT_GE(starts.first(), 400000) << "the first chunk after the cut";
        EXPECT_FALSE(starts.contains(0));
        EXPECT_EQ(host->requestCount(QStringLiteral("/cgi-bin/files/fajaxcall")), sessions);
        EXPECT_EQ(uploaded(), copiesBefore + 1);
        const auto codes = filerecords::descriptorOf(*message);
        ASSERT_TRUE(codes && host->file(codes->linkcode));
        EXPECT_EQ(host->file(codes->linkcode)->bytes, bytes);
    }
}

// Every chunk of a UVO account's upload is signed with the account's sign-in token and session key;
// an account that has not signed in is refused signing, and its chunks go unsigned, with no empty `a`.
TEST_F(TransferTest, AUvoUploadIsSignedWithTheAccountsTokenAndAnAccountWithoutOneIsRefused) {
    IMProfilesManager::setStorageDirectory(folder.path(QStringLiteral("Documents")));
    apptest::storeAccount(QStringLiteral("uvo"), QStringLiteral("500100"), QStringLiteral("pw"));
    const auto account =
        std::dynamic_pointer_cast<OBJCWIM_Profile>(apptest::startProfiles(false)->profileAtIndex(0));
    ASSERT_TRUE(account);
    auto* core = dynamic_cast<VAVProfile*>(account->wimp());
    ASSERT_TRUE(core && core->session());
    IMContactHandle handle = account->cpp_profile()->createContact();
    {
        IMContactHandle::SafeAccessAs<VAVContact> contact(&handle);
        contact->setUid(QStringLiteral("500200"));
    }
    const auto peer = std::make_shared<Buddy>(QStringLiteral("500200"), handle);
    ASSERT_EQ(peer->profile(), account);

    struct Case {
        QString token;
        bool signedChunk;
    };
    std::uint64_t id = 40;
    for (const Case& c : {Case{QStringLiteral("tok-500100"), true}, Case{QString(), false}}) {
        core->session()->setAuthToken(c.token);
        core->session()->setSessionKey(c.token.isEmpty() ? QString() : QStringLiteral("key-500100"));
        MCFileDescriptor descriptor;
        descriptor.localFileId = QStringLiteral("uvo%1").arg(id);
        descriptor.fileExtension = QStringLiteral("jpeg");
        // Larger than two chunks on any network.
        QByteArray bytes(3 * 204800 + 1000, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            bytes[i] = char((i * 7919) >> 3);
        }
        ASSERT_TRUE(platform::AtomicFile::write(descriptor.filePath(), bytes));
        const MCMsgPtr message = sharingtest::fileMessage(id++, MCMsgType::Photo, true, FS::Upload);
        filerecords::setDescriptor(*message, descriptor);
        message->setPeerBuddy(peer);
        const int before = int(host->chunks().size());
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(message, [&] {
            return message->state() == MCMsgState::Failed ||
                   int(message->fileMessageState()) > int(FS::Upload);
        })) << c.signedChunk;
        const QList<FileServer::Chunk> chunks = host->chunks().mid(before);
        ASSERT_GE(chunks.size(), c.signedChunk ? 4 : 1) << c.signedChunk;
        // Each chunk, not only the last, carries the signature.
        for (const FileServer::Chunk& chunk : chunks) {
            const QUrlQuery query(chunk.query);
            // An unsigned chunk keeps the host's own query; a signed one carries the signed set instead.
            EXPECT_EQ(query.hasQueryItem(QStringLiteral("node")), !c.signedChunk) << "the host's query";
            EXPECT_EQ(query.hasQueryItem(QStringLiteral("a")), c.signedChunk) << chunk.range.constData();
            EXPECT_EQ(query.hasQueryItem(QStringLiteral("sig_sha256")), c.signedChunk)
                << chunk.range.constData();
            if (c.signedChunk) {
                EXPECT_EQ(query.queryItemValue(QStringLiteral("a")), c.token);
                EXPECT_EQ(query.queryItemValue(QStringLiteral("k")), account->devId());
                EXPECT_FALSE(query.queryItemValue(QStringLiteral("ts")).isEmpty());
            }
        }
    }
    apptest::stopProfiles();
    IMProfilesManager::instance()->clear();
    IMProfilesManager::setStorageDirectory({});
}

TEST(UploadReplies, LinkCodesAreWholeKeys) {
    const auto codes = MCUploadFileOperation::getLinkCodesFromResponse("ulinkcode=B2&linkcode=A1");
    EXPECT_EQ(codes.value(QStringLiteral("linkcode")).toString(), QStringLiteral("A1"));
    EXPECT_EQ(codes.value(QStringLiteral("ulinkcode")).toString(), QStringLiteral("B2"));
    const auto json =
        MCUploadFileOperation::getLinkCodesFromResponse(R"({"linkcode":" A1 ","ulinkcode":"B2  "})");
    EXPECT_EQ(json.value(QStringLiteral("linkcode")).toString(), QStringLiteral("A1"));
    EXPECT_EQ(json.value(QStringLiteral("ulinkcode")).toString(), QStringLiteral("B2"));
    EXPECT_TRUE(MCUploadFileOperation::getLinkCodesFromResponse("ulinkcode=only")
                    .value(QStringLiteral("linkcode"))
                    .isNull());
}

// A photo whose camera tagged it as turned goes to the host upright: the picked copy is encoded as it
// is shown, not as it is stored.
TEST_F(TransferTest, APhotoTaggedAsTurnedIsPreparedUpright) {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::yellow);
    for (int y = 0; y < 15; ++y) {
        for (int x = 0; x < 40; ++x) {
            picture.setPixelColor(x, y, Qt::blue);
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "JPEG", 95));
    // An Exif block right after the start marker: one entry, orientation 6 (turn clockwise to show).
    const QByteArray exif = QByteArray::fromHex("FFE10022457869660000"
                                                "4D4D002A00000008"
                                                "0001"
                                                "011200030000000100060000"
                                                "00000000");
    jpeg.insert(2, exif);
    const QString source = folder.path(QStringLiteral("turned.jpg"));
    ASSERT_TRUE(platform::AtomicFile::write(source, jpeg));
    ASSERT_EQ(QImageReader(source).transformation(), QImageIOHandler::TransformationRotate90);

    const MCMsgPtr message = preparePicked(50, source);
    ASSERT_TRUE(message);
    const auto descriptor = filerecords::descriptorOf(*message);
    ASSERT_TRUE(descriptor);
    const QImage prepared(descriptor->filePath());
    ASSERT_EQ(prepared.size(), QSize(30, 40));
    // The top (blue) became the right side.
    EXPECT_GT(prepared.pixelColor(25, 20).blue(), 150);
    EXPECT_LT(prepared.pixelColor(5, 20).blue(), 100);
    EXPECT_EQ(QImageReader(descriptor->filePath()).transformation(), QImageIOHandler::TransformationNone);
}

// Photos as cameras, phones and screen captures make them go out as the preparation makes them: a photo
// of 35 megapixels (beyond what one decoding may allocate) is decoded scaled down, a WebP one is read too,
// and a transparent PNG's see-through part becomes white, not black.
TEST_F(TransferTest, ALargeOrWebPPhotoIsPreparedForUpload) {
    struct Case {
        const char* name;
        const char* format;
        QSize size;
    } const cases[] = {{"camera.jpg", "JPEG", QSize(7000, 5000)},
                       {"phone.webp", "WEBP", QSize(800, 600)},
                       {"capture.png", "PNG", QSize(640, 480)}};
    std::uint64_t id = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QImage picture(c.size, QImage::Format_ARGB32);
        picture.fill(QColor(30, 120, 220));
        // The left half see-through, as in a screen capture's cut-out.
        for (int y = 0; y < picture.height(); ++y) {
            std::fill_n(reinterpret_cast<QRgb*>(picture.scanLine(y)), picture.width() / 2, qRgba(0, 0, 0, 0));
        }
        const QString source = folder.path(QString::fromLatin1(c.name));
        ASSERT_TRUE(picture.save(source, c.format, 80));
        picture = QImage();
        const MCMsgPtr message = preparePicked(id++, source);
        ASSERT_TRUE(message);
        ASSERT_NE(message->state(), MCMsgState::Failed) << message->result();
        QImageReader prepared(filerecords::descriptorOf(*message)->filePath());
        EXPECT_EQ(prepared.format(), "jpeg");
        const QSize size = prepared.size();
        // Where the source was see-through the photo is white (a JPEG source had it black already).
        const QImage sent = prepared.read();
        const QColor left = sent.pixelColor(sent.width() / 4, sent.height() / 2);
        if (QByteArray(c.format) != "JPEG") {
            EXPECT_GT(left.lightness(), 240) << left.name().toStdString();
        }
        EXPECT_GT(sent.pixelColor(sent.width() * 3 / 4, sent.height() / 2).blue(), 180);
        EXPECT_GT(size.width(), c.size.width() / 2);
        EXPECT_NEAR(double(size.width()) / size.height(), double(c.size.width()) / c.size.height(), 0.01);
    }
}

// The host types an uploaded file as a real host does, by its name and bytes: a GIF arrives as a photo
// and a MOV as a video, not as a link left as text.
TEST_F(TransferTest, AReceivedGifOrMovIsAPhotoOrAVideo) {
    const struct {
        const char* name;
        QByteArray bytes;
        MCMsgType type;
    } cases[] = {{"wave.gif", QByteArray("GIF89a\x06\x00\x04\x00\x80\x00\x00", 13), MCMsgType::Photo},
                 {"clip.mov",
                  QByteArray("\x00\x00\x00\x14"
                             "ftypqt  \x00\x00\x02\x00qt  ",
                             20),
                  MCMsgType::Video}};
    std::uint64_t id = 67;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString code = host->addFile(QString::fromLatin1(c.name), {}, c.bytes);
        const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, id++);
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(
            message, [&] { return message->fileMessageState() != FS::HostInfo || settled(message); }));
        EXPECT_EQ(message->type(), std::int32_t(c.type));
    }
}

// A phone's HEIC photo, stored sideways with its quarter turn beside it, goes out as an upright JPEG.
TEST_F(TransferTest, APhonesHeicPhotoIsPreparedUprightAsAJpeg) {
    QImage stored(400, 300, QImage::Format_RGB32);
    stored.fill(QColor(30, 120, 220));
    for (int y = 0; y < 150; ++y) {
        std::fill_n(reinterpret_cast<QRgb*>(stored.scanLine(y)), 200, qRgb(230, 20, 20)); // top left red
    }
    const QString source = folder.path(QStringLiteral("IMG_0420.HEIC"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(sharingtest::heicBytes(stored, heif_orientation_rotate_90_cw));
    file.close();
    const MCMsgPtr message = preparePicked(66, source);
    ASSERT_TRUE(message);
    ASSERT_NE(message->state(), MCMsgState::Failed) << message->result();
    const auto descriptor = filerecords::descriptorOf(*message);
    EXPECT_EQ(descriptor->fileExtension, QStringLiteral("jpeg"));
    QImageReader prepared(descriptor->filePath());
    EXPECT_EQ(prepared.format(), "jpeg");
    const QImage sent = prepared.read();
    ASSERT_EQ(sent.size(), QSize(300, 400));
    // Turned a quarter clockwise, the red quarter is at the top right.
    EXPECT_GT(sent.pixelColor(225, 100).red(), 180);
    EXPECT_GT(sent.pixelColor(75, 100).blue(), 180);
}

// An animated GIF goes as it is, every frame: made a JPEG it would keep its first one only.
TEST_F(TransferTest, AnAnimatedGifIsSentWhole) {
    // Two 6 x 4 frames, red then blue, looping.
    static const char kGif[] =
        "\x47\x49\x46\x38\x39\x61\x06\x00\x04\x00\xf0\x00\x00\xff\x00\x00\x00\x00\x00\x21\xf9\x04\x00\x14"
        "\x00\x00\x00\x21\xff\x0b\x4e\x45\x54\x53\x43\x41\x50\x45\x32\x2e\x30\x03\x01\x00\x00\x00\x2c\x00"
        "\x00\x00\x00\x06\x00\x04\x00\x00\x02\x04\x84\x8f\xa9\x57\x00\x21\xf9\x04\x00\x14\x00\x00\x00\x2c"
        "\x00\x00\x00\x00\x06\x00\x04\x00\x80\x00\x00\xff\x00\x00\x00\x02\x04\x84\x8f\xa9\x57\x00\x3b";
    const QByteArray bytes(kGif, sizeof(kGif) - 1);
    const QString source = folder.path(QStringLiteral("wave.gif"));
    ASSERT_TRUE(platform::AtomicFile::write(source, bytes));
    ASSERT_EQ(QImageReader(source).imageCount(), 2);
    const MCMsgPtr message = preparePicked(65, source);
    ASSERT_TRUE(message);
    ASSERT_NE(message->state(), MCMsgState::Failed) << message->result();
    const auto descriptor = filerecords::descriptorOf(*message);
    EXPECT_EQ(descriptor->fileExtension, QStringLiteral("gif"));
    QFile prepared(descriptor->filePath());
    ASSERT_TRUE(prepared.open(QIODevice::ReadOnly));
    EXPECT_EQ(prepared.readAll(), bytes);
}

// The availability check asks again while the host says the file is not ready; every check starts the
// automatic retry count afresh, so after any of them it reads 1.
TEST_F(TransferTest, EachAvailabilityCheckLeavesTheRetryCountAtOne) {
    const QString code = host->addFile(QStringLiteral("up.jpeg"), "image/jpeg", jpegBytes(64, 48));
    const QString link = QStringLiteral("http://files.kvim.test/get/") + code;
    const MCMsgPtr message = sharingtest::fileMessage(70, MCMsgType::Photo, true, FS::CheckAvailability);
    filerecords::setHostInfo(*message, MCFileXferProtocolInfo::initWithLinkCodeUrlString(link));
    host->setNotReady(2);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(message, [&] { return message->fileMessageState() != FS::CheckAvailability; }));
    EXPECT_EQ(message->fileMessageState(), FS::SendFileUrl);
    EXPECT_EQ(message->fileOperationRetryCount(), 1u);
}

// The usage reports follow the transfers: an upload's start, success (with its size and time) and the
// host's word that it did not know the user (the upload goes on); a failed upload's size and reason,
// the client's own failures also as a session event; a download's steps, a digest that differs from the
// host's and a page in place of a photo, each with its reason.
TEST_F(TransferTest, TransfersReportTheirStepsAndEndsToTheUsageReports) {
    sharingtest::RecordedReports reports;
    const QString upload = fileanalytics::kUploadAction;
    const QString download = fileanalytics::kDownloadAction;
    const auto outgoing = [&](std::uint64_t id, const QByteArray& bytes) {
        const MCMsgPtr message = uploadingPhoto(id, bytes);
        manager->processMessage(message);
        EXPECT_TRUE(runUntil(message, [&] {
            return message->state() == MCMsgState::Failed ||
                   int(message->fileMessageState()) > int(FS::Upload);
        }));
        return message;
    };
    const QByteArray bytes(300000, 'x');

    host->setUploadAuthError(QStringLiteral("not signed in"));
    const MCMsgPtr sent = outgoing(60, bytes);
    host->setUploadAuthError({});
    EXPECT_GE(int(sent->fileMessageState()), int(FS::CheckAvailability)) << "the upload goes on";
    EXPECT_TRUE(reports.events.contains(upload + QStringLiteral(" | host not authorize user: not signed in")))
        << reports.events.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(reports.events.contains(upload + QStringLiteral(" | image/jpeg success size | 300000")));
    EXPECT_EQ(reports.events.filter(QStringLiteral("image/jpeg success time | ")).size(), 1);
    EXPECT_EQ(reports.events.filter(QStringLiteral("retry")).size(), 0) << "neither retried nor tried again";
    EXPECT_EQ(reports.logged,
              (QStringList{QStringLiteral("FileUpload/Started"), QStringLiteral("FileUpload/Success")}));

    struct Failure {
        const char* name;
        QByteArray bytes;
        FileServer::FileFault fault;
        std::int32_t code;
        QStringList logged; // a failure of this side is also a session event
    } const failures[] = {
        {"host error", bytes, FileServer::FileFault::Error500Once, filestatus::UnexpectedHttpCode, {}},
        {"empty file",
         QByteArray(),
         FileServer::FileFault::None,
         filestatus::InvalidFileSize,
         {QStringLiteral("FileUpload/Fail")}},
    };
    std::uint64_t id = 61;
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        reports.clear();
        host->setFileFault(f.fault);
        const MCMsgPtr failed = outgoing(id++, f.bytes);
        host->setFileFault(FileServer::FileFault::None);
        EXPECT_EQ(failed->result(), f.code);
        EXPECT_EQ(reports.events,
                  (QStringList{upload + QStringLiteral(" | image/jpeg fail size | %1").arg(f.bytes.size()),
                               upload + QStringLiteral(" | image/jpeg fail ReachableViaWiFi: ") +
                                   MCFileAgent::errorCodeToText(f.code)}));
        EXPECT_EQ(reports.logged.filter(QStringLiteral("Fail")), f.logged);
        if (!f.logged.isEmpty()) {
            // The failure's own record: an earlier message's step may end and be logged after it.
            const qsizetype failure = reports.logged.indexOf(f.logged.first());
            ASSERT_GE(failure, 0);
            EXPECT_EQ(reports.loggedInfo.at(failure).value(QStringLiteral("ErrorType")).toString(),
                      QStringLiteral("CLIENT"));
        }
    }

    // A received photo: its description, preview and content are each reported.
    reports.clear();
    const QByteArray photo = jpegBytes(320, 240);
    const QString code = host->addFile(QStringLiteral("IMG_7.jpeg"), "image/jpeg", photo);
    const MCMsgPtr received = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, 70);
    manager->processMessage(received);
    ASSERT_TRUE(runUntil(received, [&] { return settled(received); }));
    EXPECT_EQ(received->fileMessageState(), FS::Done);
    for (const char* step :
         {"FileDownload/MetadataReady", "FileDownload/PreviewReady", "FileDownload/ContentReady"}) {
        EXPECT_EQ(reports.logged.count(QString::fromLatin1(step)), 1) << step;
    }
    EXPECT_TRUE(reports.events.isEmpty()) << reports.events.join(QLatin1Char('\n')).toStdString();

    struct Refused {
        FileServer::FileFault fault;
        std::int32_t code;
        QString report; // before the failure's, when the answer has one of its own
        QString detail; // after the reason
    } const refused[] = {
        {FileServer::FileFault::Corrupt,
         filestatus::FileSignatureNotMatch,
         download + QStringLiteral(" | image/jpeg Signature Not Match"),
         {}},
        {FileServer::FileFault::Html, filestatus::UnexpectedMimeType, {}, QStringLiteral(": text/html")},
    };
    id = 71;
    for (const Refused& r : refused) {
        SCOPED_TRACE(int(r.fault));
        reports.clear();
        const QString file = host->addFile(QStringLiteral("IMG_%1.jpeg").arg(id), "image/jpeg", photo);
        const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + file, id++);
        host->setFileFault(r.fault);
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
        host->setFileFault(FileServer::FileFault::None);
        EXPECT_EQ(message->result(), r.code);
        QStringList expected;
        if (!r.report.isEmpty()) {
            expected << r.report;
        }
        expected << download + QStringLiteral(" | image/jpeg fail size | %1").arg(photo.size());
        ASSERT_EQ(reports.events.size(), expected.size() + 1)
            << reports.events.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(reports.events.mid(0, expected.size()), expected);
        EXPECT_TRUE(reports.events.last().startsWith(download +
                                                     QStringLiteral(" | image/jpeg fail ReachableViaWiFi: ") +
                                                     MCFileAgent::errorCodeToText(r.code) + r.detail))
            << reports.events.last().toStdString();
    }
}

namespace {

// The outcomes a download reports when no manager runs it.
struct RecordingDelegate final : MISharingManagerOperationDelegate {
    void operationDidStart(MISharingManagerOperation*) override {}
    void operationDidCompleted(MISharingManagerOperation* operation) override {
        codes << operation->statusCode();
    }
    QList<std::int32_t> codes;
};

// The host's description of a message's file as a responder is given it.
QVariantMap descriptionOf(const MCMsg& message) {
    const MCFileXferProtocolInfo host = filerecords::hostInfoOf(message).value_or(MCFileXferProtocolInfo{});
    return {{QStringLiteral("id"), host.hostFileId},         {QStringLiteral("md5"), host.hostFileMD5},
            {QStringLiteral("thumbUrl"), host.hostThumbUrl}, {QStringLiteral("url"), host.hostFileUrl},
            {QStringLiteral("name"), host.hostFileName},     {QStringLiteral("mimeType"), host.hostMimeType},
            {QStringLiteral("size"), qint64(host.hostSize)}};
}

} // namespace

// The user's Download through the message's responder: the file comes after a short wait and is named by
// its digest; another message of the same file finds it here and is done at once, without a request.
TEST_F(TransferTest, AnAcceptedPhotoIsDownloadedAndOneWhoseFileIsHereAlreadyIsDoneAtOnce) {
    sharingtest::RecordedReports reports;
    const QByteArray bytes = jpegBytes(320, 240);
    const MCMsgPtr first = waitingPhoto(bytes, 70);
    first->setTime(platform::Clock::instance().now().addSecs(-30));
    RecordingDelegate delegate;
    const auto downloader = MCFileDownloader::create(first, &delegate, nullptr);
    ASSERT_TRUE(downloader);
    const int downloads = host->requestCount(QStringLiteral("/dl/"));
    reports.clear();
    EXPECT_EQ(downloader->doAccept(), MCMsgResult::AcceptedLater);
    EXPECT_EQ(reports.events, QStringList{QStringLiteral("UI | press download | 30")});
    EXPECT_EQ(MCFileAgent::ofMessage(first)->activityCount(), 1);
    ASSERT_TRUE(waitFor([&] { return !delegate.codes.isEmpty(); }));
    EXPECT_EQ(delegate.codes, QList<std::int32_t>{filestatus::OK});
    EXPECT_EQ(MCFileAgent::ofMessage(first)->activityCount(), 0);
    EXPECT_EQ(host->requestCount(QStringLiteral("/dl/")), downloads + 1);
    EXPECT_EQ(downloader->downloadAmount(), bytes.size());
    const auto received = filerecords::descriptorOf(*first);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->localFileId, MD5::dataMD5(bytes));
    QFile file(received->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);

    const MCMsgPtr second = waitingPhoto(bytes, 71);
    RecordingDelegate again;
    const auto other = MCFileDownloader::create(second, &again, nullptr);
    EXPECT_EQ(other->doAccept(), MCFileDownloader::kAcceptedExistingFile);
    EXPECT_EQ(again.codes, QList<std::int32_t>{filestatus::OK});
    EXPECT_EQ(filerecords::descriptorOf(*second)->filePath(), received->filePath());
    EXPECT_FALSE(filerecords::descriptorOf(*second)->getThumbnailPath().isEmpty());
    EXPECT_EQ(host->requestCount(QStringLiteral("/dl/")), downloads + 1);
}

// A reject or the message's removal stops the download and drops what came; the user's Try Again then
// counts itself and fetches the whole file afresh. With downloads set to "never", a Try Again is no
// "press download".
TEST_F(TransferTest, ARejectedOrRemovedDownloadStopsAndDropsItsPartAndTryAgainFetchesItWhole) {
    struct Case {
        bool reject;
        int autoDownloadOption;
        QStringList afterStop;
        QStringList afterResume;
    } const cases[] = {
        {true,
         2,
         {QStringLiteral("UI | cancel download")},
         {QStringLiteral("UI | retry download"), QStringLiteral("UI | press download | 0")}},
        {false, 3, {}, {QStringLiteral("UI | retry download")}},
    };
    std::uint64_t id = 80;
    for (const Case& c : cases) {
        const QByteArray bytes = jpegBytes(3000, 2400 + int(id));
        SCOPED_TRACE(c.reject ? "rejected" : "removed");
        MCFileAgent::setAutoDownloadOption(c.autoDownloadOption);
        sharingtest::RecordedReports reports;
        const MCMsgPtr message = waitingPhoto(bytes, id++);
        message->setTime(platform::Clock::instance().now());
        RecordingDelegate delegate;
        const auto downloader = MCFileDownloader::create(message, &delegate, nullptr);
        host->setFileFault(FileServer::FileFault::Stall);
        ASSERT_EQ(downloader->doAccept(), MCMsgResult::AcceptedLater);
        ASSERT_TRUE(waitFor([&] {
            return downloader->downloadAmount() > 0 &&
                   fileinfo::sizeOfFileAtPath(downloader->downloadFilePath()) > 0;
        }));
        // A description that comes while bytes arrive changes nothing under way.
        downloader->updateWithFileInfo(descriptionOf(*message));
        EXPECT_NE(downloader->receivingFileState() & MCFileDownloader::Downloading, 0u);
        reports.clear();
        if (c.reject) {
            downloader->doReject(MCMsgResult::Rejected);
        } else {
            downloader->handleMessageDeleted();
        }
        EXPECT_EQ(reports.events, c.afterStop);
        EXPECT_FALSE(QFile::exists(downloader->downloadFilePath()));
        EXPECT_EQ(downloader->receivingFileState() &
                      (MCFileDownloader::Downloading | MCFileDownloader::DownloadCancelled),
                  MCFileDownloader::DownloadCancelled);
        EXPECT_EQ(MCFileAgent::ofMessage(message)->activityCount(), 0);
        EXPECT_TRUE(delegate.codes.isEmpty());

        host->setFileFault(FileServer::FileFault::None);
        reports.clear();
        EXPECT_EQ(downloader->resumeDownload(), MCMsgResult::AcceptedLater);
        EXPECT_EQ(reports.events, c.afterResume);
        EXPECT_EQ(filerecords::descriptorOf(*message)->manualRetryCount, 1);
        ASSERT_TRUE(waitFor([&] { return !delegate.codes.isEmpty(); }));
        EXPECT_EQ(delegate.codes, QList<std::int32_t>{filestatus::OK});
        QFile file(filerecords::descriptorOf(*message)->filePath());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), bytes);
    }
    MCFileAgent::setAutoDownloadOption(2);
}

// A new description of the file is the one used from then on: a file its digest names is taken from the
// shared files folder (the link stays the message's); a digest that is no digest never makes a path; and a
// file downloaded but not yet taken in is taken in at once against the new description.
TEST_F(TransferTest, ANewDescriptionIsUsedFromThenOnAndItsDigestNamesOnlyFilesOfTheSharedFolder) {
    const QByteArray bytes = jpegBytes(200, 150);
    const QString md5 = MD5::dataMD5(bytes);
    const QString shared = MCFileSharingFolders::sharedFilesDirPath();
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_TRUE(platform::AtomicFile::write(QDir(shared).filePath(md5 + QStringLiteral(".jpg")), bytes));
    // Beside the shared folder: a host's "digest" that climbs out of it would find this.
    ASSERT_TRUE(platform::AtomicFile::write(QDir(shared).filePath(QStringLiteral("../outside.jpg")), bytes));
    struct Case {
        QString digest;
        bool found;
    } const cases[] = {{md5, true},
                       {md5.toUpper(), true},
                       {QStringLiteral("../outside"), false},
                       {QString(32, QLatin1Char('0')), false}};
    std::uint64_t id = 90;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digest.toStdString());
        const MCMsgPtr message = waitingPhoto(jpegBytes(100, 50 + int(id)), id);
        ++id;
        const QString link = filerecords::hostInfoOf(*message)->linkCodeURL;
        RecordingDelegate delegate;
        const auto downloader = MCFileDownloader::create(message, &delegate, nullptr);
        QVariantMap description = descriptionOf(*message);
        description.insert(QStringLiteral("md5"), c.digest);
        downloader->updateWithFileInfo(description);
        EXPECT_EQ(filerecords::hostInfoOf(*message)->hostFileMD5, c.digest);
        EXPECT_EQ(filerecords::hostInfoOf(*message)->linkCodeURL, link);
        EXPECT_EQ(filerecords::descriptorOf(*message)->ulinkcode, link.section(QLatin1Char('/'), -1));
        EXPECT_EQ(delegate.codes, c.found ? QList<std::int32_t>{filestatus::OK} : QList<std::int32_t>{});
        EXPECT_EQ(filerecords::descriptorOf(*message)->localFileId == md5, c.found);
    }

    // Downloaded, and the new description gives another size: the file is refused at once.
    const MCMsgPtr message = waitingPhoto(jpegBytes(300, 200), id);
    RecordingDelegate delegate;
    const auto downloader = MCFileDownloader::create(message, &delegate, nullptr);
    ASSERT_EQ(downloader->doAccept(), MCMsgResult::AcceptedLater);
    ASSERT_TRUE(
        waitFor([&] { return (downloader->receivingFileState() & MCFileDownloader::Downloaded) != 0; }));
    ASSERT_TRUE(delegate.codes.isEmpty());
    QVariantMap description = descriptionOf(*message);
    description.insert(QStringLiteral("size"), description.value(QStringLiteral("size")).toLongLong() + 1);
    downloader->updateWithFileInfo(description);
    ASSERT_TRUE(waitFor([&] { return !delegate.codes.isEmpty(); }, MCFileDownloader::kFinishDelayMs / 2));
    EXPECT_EQ(delegate.codes, QList<std::int32_t>{filestatus::InvalidFileSize});
}

// The host's thumbnail on request: taken from the cache, fetched when it is not there, and the failures
// reported, except after the user's Try Again.
TEST_F(TransferTest, AResponderFetchesTheThumbnailAndReportsWhyItGotNone) {
    sharingtest::RecordedReports reports;
    const MCMsgPtr message = waitingPhoto(jpegBytes(400, 300), 100);
    const QString key = MCThumbnailCache::keyForURL(filerecords::hostInfoOf(*message)->hostThumbUrl);
    ASSERT_TRUE(MCThumbnailCache::hasDataForKey(key));
    RecordingDelegate delegate;
    const auto downloader = MCFileDownloader::create(message, &delegate, nullptr);
    const int fetches = host->requestCount(QStringLiteral("/static/"));
    reports.clear();
    downloader->cacheThumbnail();
    EXPECT_NE(downloader->receivingFileState() & MCFileDownloader::ThumbnailFetched, 0u);
    EXPECT_EQ(host->requestCount(QStringLiteral("/static/")), fetches);

    MCThumbnailCache::removeKey(key);
    const auto fetching = MCFileDownloader::create(message, &delegate, nullptr);
    fetching->cacheThumbnail();
    EXPECT_NE(fetching->receivingFileState() & MCFileDownloader::ThumbnailLoading, 0u);
    ASSERT_TRUE(
        waitFor([&] { return (fetching->receivingFileState() & MCFileDownloader::ThumbnailLoading) == 0; }));
    EXPECT_NE(fetching->receivingFileState() & MCFileDownloader::ThumbnailFetched, 0u);
    EXPECT_TRUE(MCThumbnailCache::hasDataForKey(key));
    EXPECT_EQ(host->requestCount(QStringLiteral("/static/")), fetches + 1);
    EXPECT_TRUE(reports.events.isEmpty());
    EXPECT_TRUE(delegate.codes.isEmpty()) << "the thumbnail is no outcome of the download";

    MCThumbnailCache::removeKey(key);
    host->stop();
    const auto failing = MCFileDownloader::create(message, &delegate, nullptr);
    failing->cacheThumbnail();
    ASSERT_TRUE(
        waitFor([&] { return (failing->receivingFileState() & MCFileDownloader::ThumbnailLoading) == 0; }));
    EXPECT_EQ(failing->receivingFileState() & MCFileDownloader::ThumbnailFetched, 0u);
    EXPECT_EQ(reports.events,
              QStringList{QStringLiteral(
                              "receive file message | image/jpeg fetch thumb fail UVO file download fail %1")
                              .arg(filestatus::Failed)});

    // No address at all: reported, unless the user asked again.
    for (const bool manual : {false, true}) {
        const MCMsgPtr bare =
            sharingtest::fileMessage(110 + int(manual), MCMsgType::Photo, false, FS::Thumbnail);
        MCFileXferProtocolInfo info;
        info.hostMimeType = QStringLiteral("image/png");
        filerecords::setHostInfo(*bare, info);
        const auto none = MCFileDownloader::create(bare, &delegate, nullptr);
        if (manual) {
            EXPECT_EQ(none->resumeDownload(), MCFileDownloader::kAcceptNoDownloadTarget);
        }
        reports.clear();
        none->cacheThumbnail();
        EXPECT_EQ(reports.events,
                  manual ? QStringList{}
                         : QStringList{QStringLiteral(
                               "receive file message | image/png failed to create thumb, no URL")});
    }
}

// A download goes on from its partial file: that much is counted as received, unless it is as long as the
// whole file, which is then fetched again.
TEST_F(TransferTest, TheAmountReceivedStartsAtThePartialFilesSize) {
    const MCMsgPtr message = sharingtest::fileMessage(120, MCMsgType::Photo, false, FS::Download);
    MCFileDescriptor descriptor;
    descriptor.localFileId = QStringLiteral("partial120");
    filerecords::setDescriptor(*message, descriptor);
    MCFileXferProtocolInfo info;
    info.hostSize = 100;
    filerecords::setHostInfo(*message, info);
    RecordingDelegate delegate;
    const auto downloader = MCFileDownloader::create(message, &delegate, nullptr);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(downloader->downloadFilePath()).absolutePath()));
    for (const auto& [partial, amount] : {std::pair{-1, 0}, {40, 40}, {100, 0}, {130, 0}}) {
        QFile::remove(downloader->downloadFilePath());
        if (partial >= 0) {
            ASSERT_TRUE(
                platform::AtomicFile::write(downloader->downloadFilePath(), QByteArray(partial, 'x')));
        }
        downloader->initDownloadAmount();
        EXPECT_EQ(downloader->downloadAmount(), amount) << partial;
    }
}

// The app going to the background and back after a download's last byte, while the file waits to be
// taken in, does not fetch the file again: it is taken in once.
TEST_F(TransferTest, ASuspendAndResumeAfterTheLastByteDoNotFetchTheFileAgain) {
    const QByteArray bytes = jpegBytes(500, 400);
    const MCMsgPtr message = waitingPhoto(bytes, 130);
    RecordingDelegate delegate;
    const auto downloader = MCFileDownloader::create(message, &delegate, nullptr);
    ASSERT_EQ(downloader->run(), 1);
    ASSERT_TRUE(
        waitFor([&] { return (downloader->receivingFileState() & MCFileDownloader::Downloaded) != 0; }));
    const int downloads = host->requestCount(QStringLiteral("/dl/"));
    downloader->suspend();
    downloader->resume();
    ASSERT_TRUE(waitFor([&] { return !delegate.codes.isEmpty(); }));
    EXPECT_EQ(delegate.codes, QList<std::int32_t>{filestatus::OK});
    EXPECT_EQ(host->requestCount(QStringLiteral("/dl/")), downloads);
    QFile file(filerecords::descriptorOf(*message)->filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
}

namespace {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A clip by ffmpeg in a container and codec of another client's choosing; empty without them.
QByteArray otherClip(const QString& path, const QString& codec) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=duration=2:size=320x240:rate=10"), QStringLiteral("-c:v"), codec,
                  QStringLiteral("-y"), path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 ? fileBytes(path) : QByteArray();
}

// A JPEG whose bytes are noise enough to be several KiB, turned by an Exif orientation when given.
QByteArray noisyJpeg(int width, int height, int orientation = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.setPixel(x, y,
                           y < height / 2 ? qRgb(20, 40, 220) : qRgb((x * 37) & 0xFF, (y * 11) & 0xFF, 90));
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    if (orientation != 0) {
        QByteArray exif = QByteArray::fromHex("FFE10022457869660000"
                                              "4D4D002A00000008"
                                              "0001"
                                              "011200030000000100060000"
                                              "00000000");
        exif[29] = char(orientation);
        jpeg.insert(2, exif);
    }
    return jpeg;
}

} // namespace

// A host that tells neither size nor digest cannot vouch for a body: a photo cut short is still no
// received photo, told from its own bytes, and nothing of it is kept or put in the album.
TEST_F(TransferTest, APictureCutShortIsNotKeptWhenTheHostTellsNeitherSizeNorDigest) {
    QImage transparent(300, 200, QImage::Format_ARGB32);
    transparent.fill(QColor(200, 40, 40, 120));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    transparent.save(&buffer, "PNG");
    host->setDescribedBare(true);
    std::uint64_t id = 200;
    for (const auto& [name, bytes] : {std::pair{QStringLiteral("cut.jpg"), noisyJpeg(600, 400)},
                                      std::pair{QStringLiteral("cut.png"), png}}) {
        SCOPED_TRACE(name.toStdString());
        const QString code = host->addFile(name, {}, bytes);
        const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, id++);
        const QStringList before = leftovers();
        host->setFileFault(FileServer::FileFault::Short);
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
        EXPECT_EQ(message->state(), MCMsgState::Failed);
        EXPECT_EQ(message->result(), filestatus::InvalidFileSize);
        EXPECT_EQ(leftovers(), before);
    }
}

// A description past its kind's limit (a photo of 10 GB, a video of 3 GB) ends before a byte is asked for,
// whatever the free space.
TEST_F(TransferTest, ADescriptionPastItsKindsLimitIsRefusedBeforeAnyByte) {
    const QByteArray photo = noisyJpeg(200, 100);
    const QString photoCode = host->addFile(QStringLiteral("huge.jpg"), "image/jpeg", photo);
    host->setDescribedSize(photoCode, qint64(10) << 30);
    const QString videoCode = host->addFile(QStringLiteral("huge.mp4"), "video/mp4",
                                            QByteArray("\0\0\0\x18"
                                                       "ftypisom",
                                                       12));
    host->setDescribedSize(videoCode, qint64(3) << 30);
    std::uint64_t id = 210;
    for (const QString& code : {photoCode, videoCode}) {
        const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, id++);
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
        EXPECT_EQ(message->state(), MCMsgState::Failed);
        EXPECT_EQ(message->result(), filestatus::InvalidFileSize);
        EXPECT_EQ(host->requestCount(QStringLiteral("/dl/") + code), 0) << code.toStdString();
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

// After an outage, Try Again goes on from the bytes that came, for a video as for a photo, and even when
// it is handed a copy of the message that never saw the download start (as the chat's row holds it):
// one partial file serves every try, and none is left once the video is whole.
TEST_F(TransferTest, TryAgainAfterAnOutageGoesOnFromThePartialFileOfAnyCopyOfTheMessage) {
    const QByteArray clip = otherClip(folder.path(QStringLiteral("source.mp4")), QStringLiteral("mpeg4"));
    if (clip.isEmpty()) {
        GTEST_SKIP() << "no encoder to make a clip";
    }
    platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 0);
    const QString code = host->addFile(QStringLiteral("clip.mp4"), "video/mp4", clip);
    const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, 220);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(
        message, [&] { return settled(message) || message->fileMessageState() == FS::WaitForAccept; }));
    ASSERT_EQ(message->fileMessageState(), FS::WaitForAccept);
    platform::UserDefaults::standard().setValue(kFileAutoacceptPreference, 2);
    const QVariantMap rowsCopy = message->operationInfo();
    const auto agent = MCFileAgent::create(nullptr);
    message->setAgent(agent);
    message->setIsReAcceptEnable(true);

    host->setFileFault(FileServer::FileFault::Stall);
    message->retry();
    ASSERT_TRUE(runUntil(message, [&] {
        return host->stalledCount() == 1 &&
               !QDir(MCFileSharingFolders::downloadsDirPath()).entryList(QDir::Files).isEmpty();
    }));
    host->stop();
    ASSERT_TRUE(runUntil(
        message, [&] { return settled(message); }, 60000));
    ASSERT_EQ(message->state(), MCMsgState::Failed);
    ASSERT_EQ(QDir(MCFileSharingFolders::downloadsDirPath()).entryList(QDir::Files).size(), 1);

    host->setFileFault(FileServer::FileFault::None);
    QString error;
    ASSERT_TRUE(host->start(&error)) << error.toStdString();
    message->setOperationInfo(rowsCopy);
    message->retry();
    ASSERT_TRUE(runUntil(message, [&] { return settled(message); }));
    ASSERT_EQ(message->fileMessageState(), FS::Done);
    EXPECT_EQ(message->type(), std::int32_t(MCMsgType::Video));
    EXPECT_EQ(fileBytes(filerecords::descriptorOf(*message)->filePath()), clip);
    ASSERT_FALSE(host->downloadRanges().isEmpty());
    EXPECT_TRUE(host->downloadRanges().last().startsWith("bytes="))
        << host->downloadRanges().last().toStdString();
    EXPECT_NE(host->downloadRanges().last(), QByteArray("bytes=0-"));
    for (const QString& kept : leftovers()) {
        EXPECT_FALSE(kept.endsWith(QLatin1String(".download"))) << kept.toStdString();
    }
}

// A host whose every answer ends short of its length (the whole file, then the connection closes) is
// asked again a bounded number of times, then the download fails with the connection's reason.
TEST_F(TransferTest, ABodyShorterThanItsLengthFailsAfterTheBoundedRetries) {
    const QByteArray bytes = noisyJpeg(400, 300);
    const QString code = host->addFile(QStringLiteral("short.jpg"), "image/jpeg", bytes);
    const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, 230);
    host->setFileFault(FileServer::FileFault::ShortBody);
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(
        message, [&] { return settled(message); }, 60000));
    EXPECT_EQ(message->state(), MCMsgState::Failed);
    EXPECT_EQ(message->result(), httperror::ConnectionFailure);
    EXPECT_LE(host->requestCount(QStringLiteral("/dl/") + code), 1 + MCFileDownloader::kMaxAutomaticRetries);
    for (const QString& kept : leftovers()) {
        EXPECT_TRUE(kept.endsWith(QLatin1String(".download"))) << "only the partial file may stay";
    }
}

// A host that drips a byte at a time never lets the time-out of inactivity come: the download fails as
// timed out once it has gone slower than its floor for the floor's window, and is not asked again.
TEST_F(TransferTest, ADripFailsAsTimedOutOnceItIsSlowerThanTheFloor) {
    const QString code = host->addFile(QStringLiteral("drip.jpg"), "image/jpeg", noisyJpeg(300, 200));
    const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, 240);
    host->setDripMs(20);
    host->setFileFault(FileServer::FileFault::Drip);
    platform::FakeClockScope fake;
    manager->processMessage(message);
    std::int64_t advanced = 0;
    while (!settled(message) && advanced < 200'000) {
        fake.clock.advance(250);
        advanced += 250;
        // Real time for the host's drip and the answers, between the steps of the fake one.
        runUntil(
            message, [] { return false; }, 25);
    }
    ASSERT_TRUE(settled(message)) << "still in progress after " << advanced << " ms";
    EXPECT_EQ(message->state(), MCMsgState::Failed);
    EXPECT_EQ(message->result(), httperror::TimedOut);
    EXPECT_LT(advanced, 2 * MCFileDownloader::kSlowestWindowMs + 20'000);
    EXPECT_EQ(host->requestCount(QStringLiteral("/dl/") + code), 1);
}

// Another client's upload is the file as it was sent: a Matroska, AVI or Theora clip is a video it keeps,
// a JPEG the host calls a video is a photo in the album's Pictures, and a clip that cannot be read (its
// movie index lost) or is cut short is refused once downloaded, with nothing kept.
TEST_F(TransferTest, AnotherClientsFileIsKeptAsWhatItsBytesAre) {
    const QByteArray mp4 = otherClip(folder.path(QStringLiteral("o.mp4")), QStringLiteral("mpeg4"));
    const QByteArray mkv = otherClip(folder.path(QStringLiteral("o.mkv")), QStringLiteral("mpeg4"));
    const QByteArray avi = otherClip(folder.path(QStringLiteral("o.avi")), QStringLiteral("mpeg4"));
    const QByteArray ogv = otherClip(folder.path(QStringLiteral("o.ogv")), QStringLiteral("libtheora"));
    if (mp4.isEmpty() || mkv.isEmpty() || avi.isEmpty() || ogv.isEmpty()) {
        GTEST_SKIP() << "no encoders to make the clips";
    }
    QByteArray lostIndex = mp4;
    const qsizetype moov = lostIndex.indexOf("moov");
    ASSERT_GT(moov, 0);
    lostIndex.replace(moov + 4, lostIndex.size() - moov - 4, QByteArray(lostIndex.size() - moov - 4, '\0'));
    struct Case {
        const char* name;
        QByteArray mime;
        QByteArray bytes;
        std::int32_t result; // 0: kept
        MCMsgType type;
        const char* extension;
    } const cases[] = {
        {"clip.mkv", "video/x-matroska", mkv, 0, MCMsgType::Video, "mkv"},
        {"clip.avi", "video/x-msvideo", avi, 0, MCMsgType::Video, "avi"},
        {"clip.ogv", "video/ogg", ogv, 0, MCMsgType::Video, "ogv"},
        {"photo.mp4", "video/mp4", noisyJpeg(320, 240), 0, MCMsgType::Photo, "jpg"},
        {"lost.mp4", "video/mp4", lostIndex, filestatus::UnexpectedMimeType, MCMsgType::Video, ""},
        {"cut.mp4", "video/mp4", mp4.left(mp4.size() / 2), filestatus::InvalidFileSize, MCMsgType::Video, ""},
    };
    std::uint64_t id = 250;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString code = host->addFile(QString::fromLatin1(c.name), c.mime, c.bytes);
        const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, id++);
        const auto agent = MCFileAgent::create(nullptr);
        const QStringList before = leftovers();
        manager->processMessage(message);
        ASSERT_TRUE(runUntil(message, [&] {
            if (message->type() != std::int32_t(MCMsgType::File) && !message->agent()) {
                message->setAgent(agent);
            }
            return settled(message);
        }));
        if (c.result != 0) {
            EXPECT_EQ(message->state(), MCMsgState::Failed);
            EXPECT_EQ(message->result(), c.result);
            EXPECT_EQ(leftovers(), before);
            continue;
        }
        ASSERT_EQ(message->fileMessageState(), FS::Done) << message->result();
        EXPECT_EQ(message->type(), std::int32_t(c.type));
        EXPECT_EQ(filerecords::descriptorOf(*message)->fileExtension, QLatin1String(c.extension));
        const QString album =
            folder.path(c.type == MCMsgType::Photo ? QStringLiteral("Pictures") : QStringLiteral("Videos"));
        const auto named = [&] {
            return QDir(album).entryList({QStringLiteral("*.") + QLatin1String(c.extension)}, QDir::Files);
        };
        EXPECT_TRUE(waitFor([&] { return named().size() == 1; }))
            << QDir(album).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_TRUE(QDir(folder.path(QStringLiteral("Videos")))
                    .entryList({QStringLiteral("*.jpg")}, QDir::Files)
                    .isEmpty());
}

// What is no photo or video is told by its first bytes and ends there, not after the host sent it all
// (here a host that then stops sending: the time-out of inactivity never has to come).
TEST_F(TransferTest, AFileThatIsNoPhotoOrVideoEndsAtItsFirstBytes) {
    QByteArray archive("PK\x03\x04", 4);
    archive += QByteArray(400 * 1024, 'z');
    const QString code = host->addFile(QStringLiteral("clip.mp4"), "video/mp4", archive);
    const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, 260);
    const QStringList before = leftovers();
    host->setFileFault(FileServer::FileFault::Stall);
    QElapsedTimer elapsed;
    elapsed.start();
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(
        message, [&] { return settled(message); }, 15000));
    EXPECT_EQ(message->state(), MCMsgState::Failed);
    EXPECT_EQ(message->result(), filestatus::UnexpectedMimeType);
    EXPECT_LT(elapsed.elapsed(), 10000) << "ended before the host's stall could time out";
    EXPECT_EQ(leftovers(), before);
}

// A received photo's row thumbnail, when the host's preview is the photo itself, shows it as its sender
// does: upright whatever its orientation tag says, and white where it is transparent.
TEST_F(TransferTest, AReceivedPhotosThumbnailIsUprightAndWhiteWhereTransparent) {
    QImage cutOut(200, 100, QImage::Format_ARGB32);
    cutOut.fill(Qt::transparent);
    for (int y = 25; y < 75; ++y) {
        for (int x = 50; x < 150; ++x) {
            cutOut.setPixel(x, y, qRgb(30, 160, 40));
        }
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cutOut.save(&buffer, "PNG");
    std::uint64_t id = 270;
    const auto thumbnailOf = [&](const QString& name, const QByteArray& bytes) {
        const QString code = host->addFile(name, {}, bytes);
        const MCMsgPtr message = incomingLink(QStringLiteral("http://files.kvim.test/get/") + code, id++);
        manager->processMessage(message);
        EXPECT_TRUE(runUntil(message, [&] { return settled(message); }));
        EXPECT_EQ(message->fileMessageState(), FS::Done);
        const auto described = filerecords::hostInfoOf(*message);
        return QImage::fromData(MCThumbnailCache::dataForKey(MCThumbnailCache::keyForURL(
            described->hostThumbUrl.isEmpty() ? described->hostFileUrl : described->hostThumbUrl)));
    };
    // Stored 80 x 40 with its top half blue; shown, each orientation puts that half elsewhere.
    for (int orientation = 2; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        const QImage thumbnail =
            thumbnailOf(QStringLiteral("turned%1.jpg").arg(orientation), noisyJpeg(80, 40, orientation));
        ASSERT_FALSE(thumbnail.isNull());
        QByteArray turned = noisyJpeg(80, 40, orientation);
        QBuffer source(&turned);
        QImageReader upright(&source);
        upright.setAutoTransform(true);
        const QImage expected = upright.read();
        ASSERT_EQ(expected.size().width() > expected.size().height(), orientation < 5);
        EXPECT_EQ(thumbnail.width() > thumbnail.height(), orientation < 5);
        // The blue half lies where the upright photo has it.
        const QPoint probes[] = {{thumbnail.width() / 4, thumbnail.height() / 4},
                                 {thumbnail.width() * 3 / 4, thumbnail.height() * 3 / 4}};
        for (const QPoint& p : probes) {
            const QPoint q(p.x() * expected.width() / thumbnail.width(),
                           p.y() * expected.height() / thumbnail.height());
            EXPECT_EQ(QColor(thumbnail.pixel(p)).blue() > 180, QColor(expected.pixel(q)).blue() > 180)
                << p.x() << "," << p.y();
        }
    }
    const QImage transparent = thumbnailOf(QStringLiteral("cutout.png"), png);
    ASSERT_FALSE(transparent.isNull());
    EXPECT_GT(QColor(transparent.pixel(2, 2)).lightness(), 240);
    EXPECT_GT(QColor(transparent.pixel(transparent.width() / 2, transparent.height() / 2)).green(), 120);
}

// An upload to a host that is down fails within the short retries, with the connection's reason, instead
// of a progress that stands still for minutes.
TEST_F(TransferTest, AnUploadToAHostThatIsDownFailsSoonWithItsReason) {
    const MCMsgPtr message = uploadingPhoto(280, noisyJpeg(300, 200));
    host->stop();
    QElapsedTimer elapsed;
    elapsed.start();
    manager->processMessage(message);
    ASSERT_TRUE(runUntil(
        message, [&] { return message->state() == MCMsgState::Failed; }, 90000));
    EXPECT_LT(elapsed.elapsed(), 30000);
    EXPECT_EQ(message->fileMessageState(), FS::Upload);
    EXPECT_EQ(MCFileAgent::failureReasonText(message->result()),
              uikit::loc(QStringLiteral("Connection Failure")))
        << message->result();
}

// An animated WebP goes as it is too, every frame, as an animated GIF does.
TEST_F(TransferTest, AnAnimatedWebPIsSentWhole) {
    const QString source = folder.path(QStringLiteral("wave.webp"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=96x64:rate=5:duration=1"), QStringLiteral("-c:v"),
                  QStringLiteral("libwebp_anim"), QStringLiteral("-loop"), QStringLiteral("0"),
                  QStringLiteral("-y"), source});
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        GTEST_SKIP() << "no encoder to make an animated WebP";
    }
    ASSERT_GT(QImageReader(source).imageCount(), 1);
    const QByteArray bytes = fileBytes(source);
    const MCMsgPtr message = preparePicked(66, source);
    ASSERT_TRUE(message);
    ASSERT_NE(message->state(), MCMsgState::Failed) << message->result();
    const auto descriptor = filerecords::descriptorOf(*message);
    EXPECT_EQ(descriptor->fileExtension, QStringLiteral("webp"));
    EXPECT_EQ(fileBytes(descriptor->filePath()), bytes);
}

// A phone's photo keeps its capture date and the camera's other facts when it is prepared upright: its
// Exif block goes with the copy, its orientation now upright, so no viewer turns it twice.
TEST_F(TransferTest, APreparedPhotoKeepsItsCaptureDate) {
    QByteArray jpeg = noisyJpeg(40, 30);
    // Orientation 6 and the date it was taken, big-endian.
    const QByteArray exif = QByteArray::fromHex("FFE10042457869660000"
                                                "4D4D002A00000008"
                                                "0002"
                                                "011200030000000100060000"
                                                "0132000200000014000000260000"
                                                "0000") +
                            QByteArray("2026:05:01 10:20:30", 20);
    jpeg.insert(2, exif);
    const QString source = folder.path(QStringLiteral("dated.jpg"));
    ASSERT_TRUE(platform::AtomicFile::write(source, jpeg));
    ASSERT_EQ(QImageReader(source).transformation(), QImageIOHandler::TransformationRotate90);
    const MCMsgPtr message = preparePicked(67, source);
    ASSERT_TRUE(message);
    ASSERT_NE(message->state(), MCMsgState::Failed) << message->result();
    const QString prepared = filerecords::descriptorOf(*message)->filePath();
    EXPECT_TRUE(fileBytes(prepared).contains("2026:05:01 10:20:30"));
    QImageReader upright(prepared);
    EXPECT_EQ(upright.transformation(), QImageIOHandler::TransformationNone);
    EXPECT_EQ(upright.size(), QSize(30, 40));
}
