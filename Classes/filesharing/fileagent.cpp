/*
 * Turns a picked photo, a video or a forwarded file into an outgoing message, and a received link
 * into an incoming one, then hands the message to MCFileSharingManager, which carries the transfer
 * on. In both directions the message is filled in first, then sent or stored, and only then passed
 * to processMessage(). The file message state says which step comes next, so resending and
 * accepting again mostly set that state and process the message once more. Copies for the gallery
 * run apart from this, on a one-thread queue owned by the agent. Running transfers register here
 * so that they can be suspended together and resumed when the app becomes active.
 */
#include "Classes/filesharing/fileagent.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/digest.h"
#include "Classes/filesharing/fileanalytics.h"
#include "Classes/filesharing/filehttp.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/media/mediatools.h"
#include "Classes/filesharing/thumbnails.h"
#include "Classes/filesharing/uploadoperations.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msginfocodec.h"
#include "Classes/messages/text/msgtypedetector.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/userdefaults.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QThreadPool>
#include <QUrl>
#include <algorithm>

using FS = MCFileMessageState;

namespace {

// Folders that replace the platform's own; an empty string means no replacement. The mutex guards
// both strings, because saveCopy() reads them on the save queue's thread while another thread may
// be setting them.
struct GalleryDirs {
    QMutex mutex;
    QString pictures;
    QString videos;
};

// A local static is built on first use, and the language makes that first use safe between
// threads, so the mutex inside exists before anyone locks it.
GalleryDirs& galleryDirs() {
    static GalleryDirs dirs;
    return dirs;
}

} // namespace

// The result is copied while the lock is held, so the caller keeps a valid string even if the
// folder is changed right afterwards.
QString filegallery::picturesDirPath() {
    GalleryDirs& dirs = galleryDirs();
    QMutexLocker lock(&dirs.mutex);
    return dirs.pictures.isEmpty() ? platform::AppFolders::pictures() : dirs.pictures;
}

QString filegallery::videosDirPath() {
    GalleryDirs& dirs = galleryDirs();
    QMutexLocker lock(&dirs.mutex);
    return dirs.videos.isEmpty() ? platform::AppFolders::videos() : dirs.videos;
}

// Each folder is replaced on its own: passing an empty string for one of them brings the
// platform's folder back for that one.
void filegallery::setDirsForTesting(const QString& pictures, const QString& videos) {
    GalleryDirs& dirs = galleryDirs();
    QMutexLocker lock(&dirs.mutex);
    dirs.pictures = pictures;
    dirs.videos = videos;
}

// Gives the path of the new file, or an empty string on any failure, and leaves the source alone
// in both cases. Two JPG photos saved within the same second become, for example,
// IMG_20240305_140709.jpg and IMG_20240305_140709_2.jpg.
QString filegallery::saveCopy(const QString& path, bool video) {
    const QString folder = video ? videosDirPath() : picturesDirPath();
    // mkpath() also succeeds when the folder is already there, so only a folder that cannot be
    // made stops the save.
    if (folder.isEmpty() || !QFileInfo(path).isFile() || !QDir().mkpath(folder)) {
        return {};
    }
    // suffix() takes what follows the last dot, so "Beach.JPG" gives "jpg". A name without a dot
    // gives nothing and falls back to a default that matches the kind of media.
    QString extension = QFileInfo(path).suffix().toLower();
    if (extension.isEmpty()) {
        extension = video ? QStringLiteral("mp4") : QStringLiteral("jpeg");
    }
    const QString base = (video ? QStringLiteral("VID_") : QStringLiteral("IMG_")) +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QDir dir(folder);
    // Written under a hidden name first, so the album never shows half a file; a taken name is never
    // replaced.
    const QString part = dir.filePath(QStringLiteral(".") + base + QStringLiteral(".part"));
    // QFile::copy() refuses to overwrite, so a part file left by an interrupted save under the
    // same name would make this one fail.
    QFile::remove(part);
    if (!QFile::copy(path, part)) {
        QFile::remove(part);
        return {};
    }
    // The first try uses the plain name, later ones add _2, _3 and so on up to _999.
    // QFile::rename() also fails when the target exists, so a name taken between the check and the
    // rename just leads to the next number. A rename that fails for some other reason runs through
    // all the numbers and ends in the clean-up below.
    for (int n = 1; n < 1000; ++n) {
        const QString name = n == 1 ? base + QLatin1Char('.') + extension
                                    : QStringLiteral("%1_%2.%3").arg(base).arg(n).arg(extension);
        const QString target = dir.filePath(name);
        if (!QFileInfo::exists(target) && QFile::rename(part, target)) {
            return target;
        }
    }
    QFile::remove(part);
    return {};
}

MCFileAgent::MCFileAgent(std::weak_ptr<OBJCIM_Profile> account)
    : MCAccountMsgAgent(std::move(account)), saveMediasQueue_(std::make_unique<QThreadPool>()) {
    // With one thread the saves of this agent run one after another, in the order they were
    // queued. saveCopy() names its hidden file by the second, so two photos saved side by side
    // could otherwise work on the same part file.
    saveMediasQueue_->setMaxThreadCount(1);
}

// Blocks until every queued copy has run, so a save asked for just before the agent goes away
// still reaches the album.
MCFileAgent::~MCFileAgent() {
    saveMediasQueue_->waitForDone();
}

// The picture is decoded at once on the calling thread and returned, while the copy to the album
// is only queued. A returned image therefore does not tell that the copy succeeded. A file that
// does not decode gives a null image, and is neither queued nor deleted. The file has to stay in
// place until the queue has reached it.
QImage MCFileAgent::savePhotoAtPath(const QString& path, bool removeAfterSave) {
    const QImage image = filethumbnails::imageOfFile(path, false);
    if (image.isNull()) {
        return {};
    }
    queueSave(path, false, removeAfterSave);
    return image;
}

// A URL that is not a local file is ignored without a word to the caller.
void MCFileAgent::saveVideoFromURL(const QUrl& url, bool removeAfterSave) {
    if (url.isLocalFile()) {
        queueSave(url.toLocalFile(), true, removeAfterSave);
    }
}

// The job captures its values by copy and never touches the agent. A failure is only logged, since
// nobody waits for the result, and the source then stays where it was even if removal was asked
// for.
void MCFileAgent::queueSave(const QString& path, bool video, bool removeAfterSave) {
    saveMediasQueue_->start([path, video, removeAfterSave] {
        const QString saved = filegallery::saveCopy(path, video);
        if (saved.isEmpty()) {
            qWarning("tivra: a photo or video could not be saved to the album");
            return;
        }
        // Deleted only once its copy is in the album.
        if (removeAfterSave) {
            QFile::remove(path);
        }
    });
}

// Blocks the calling thread until the queue is empty, including saves queued before this call that
// have not started yet.
void MCFileAgent::waitForSaves() {
    saveMediasQueue_->waitForDone();
}

// The agent has to be owned by a shared_ptr: registerActivity() and suspendLoadingActivities()
// build their callbacks on weak_from_this(), which is empty for an object that no shared_ptr owns.
// Those callbacks would then silently do nothing.
std::shared_ptr<MCFileAgent> MCFileAgent::create(const std::shared_ptr<OBJCIM_Profile>& account) {
    return std::shared_ptr<MCFileAgent>(new MCFileAgent(account));
}

// Each file message gets the same set, whatever its type: the second argument is not used.
void MCFileAgent::doFillCapabilities(MCMsg& message, std::int32_t) {
    message.setIsProgressionable(true);
    message.setIsPrepareThumbnailAsync(true);
    message.setIsWaitForHostMsgState(true);
    message.setIsResendEnable(true);
    message.setIsReAcceptEnable(true);
}

// The common end of both sendPhoto() overloads and sendVideo(), which differ only in the operation
// info and descriptor they bring. Gives null when no message could be created, and then nothing
// has been sent or cached.
MCMsgPtr MCFileAgent::sendFile(std::int32_t type, const QVariantMap& operationInfo,
                               const MCFileDescriptor& descriptor, const std::shared_ptr<Buddy>& buddy) {
    MCMsgPtr message = createMsg(type, true, buddy);
    if (!message) {
        return nullptr;
    }
    // A copy of the caller's map, so that the keys added below stay with this message. An entry of
    // the same name brought by the caller is replaced.
    QVariantMap info = operationInfo;
    info.insert(kFileDescriptorKey, descriptor.toMap());
    info.insert(QStringLiteral("StartTime"), message->time());
    // What the usage reports of the transfer tell: the network it went over, the sending account's
    // service and the peer's.
    const std::shared_ptr<OBJCIM_Profile> account = buddy->profile();
    info.insert(QStringLiteral("Network"), fileanalytics::networkStatus());
    info.insert(QStringLiteral("SenderProtocol"), account ? account->service() : QString());
    info.insert(QStringLiteral("ReceiverProtocol"), buddy->service());
    message->setOperationInfo(info);
    message->setFileMessageState(FS::PrepareUpload);
    message->setState(MCMsgState::InProgress);
    // The transfer takes as long as it takes: no send time-out resends the message meanwhile.
    message->setSendTimeout(0);
    MCFileSharingManager* manager = MCFileSharingManager::defaultManager();
    manager->saveCachedFileInfoForMsg(*message);
    message->send();
    // The manager takes this very object, so the chat's row follows the transfer.
    manager->processMessage(message);
    return message;
}

namespace {

// The keys of a photo's usage reports that its picture gives: its size as taken and as sent (the same
// here: the preparation records what it sends), and the user's tries so far.
void insertPhotoReportKeys(QVariantMap& info, const QSize& size, const MCFileDescriptor& descriptor) {
    // QImageReader gives an invalid size of -1 by -1 when it cannot read the header. The lower
    // bound of 0 turns that into "0x0" in the report, while a normal picture gives something like
    // "4032x3024".
    const QString resolution =
        QStringLiteral("%1x%2").arg(std::max(size.width(), 0)).arg(std::max(size.height(), 0));
    info.insert(QStringLiteral("OriginalResolution"), resolution);
    info.insert(QStringLiteral("Resolution"), resolution);
    info.insert(QStringLiteral("IsResized"), 0);
    info.insert(QStringLiteral("RetryCount"), qint64(descriptor.manualRetryCount));
}

} // namespace

// The transfer works on a private copy and not on path, so the caller may change or delete its own
// file once this returns. Gives null without a buddy, when the copy fails, or when no message
// could be created.
MCMsgPtr MCFileAgent::sendPhoto(const QString& path, const std::shared_ptr<Buddy>& buddy,
                                bool saveToGallery) {
    const QString name = MD5::uniqueName();
    const QString copy = QDir(MCFileSharingFolders::tempFilesDirPath()).filePath(name);
    // The buddy is tested first, so that no copy is left in the temporary folder for a message
    // that cannot be made.
    if (!buddy || !fileinfo::copyPrivately(path, copy)) {
        return nullptr;
    }
    // Saving to the gallery does not happen here: the wish only adds the KeepSource flag, which
    // travels with the message.
    const qint64 flags = fileoperationflags::Convert | fileoperationflags::Thumbnail |
                         (saveToGallery ? fileoperationflags::KeepSource : 0);
    QVariantMap info{{kFileOperationFlagsKey, flags},
                     {kFileOriginalImageLocalFilePathKey, copy},
                     {QStringLiteral("Type"), QStringLiteral("jpeg")},
                     {QStringLiteral("DataSize"), fileinfo::sizeOfFileAtPath(copy)}};
    // The size from the file's header: nothing is decoded here.
    insertPhotoReportKeys(info, QImageReader(copy).size(), MCFileDescriptor{});
    MCMsgPtr message = sendFile(std::int32_t(MCMsgType::Photo), info, MCFileDescriptor{}, buddy);
    if (message) {
        fileanalytics::trackEvent(QStringLiteral("UI"), QStringLiteral("send photo"));
    }
    return message;
}

// There is no file to copy here, so the picture is encoded to JPEG in memory first. From then on
// the message is built as in the overload that takes a path.
MCMsgPtr MCFileAgent::sendPhoto(const QImage& image, const std::shared_ptr<Buddy>& buddy,
                                bool saveToGallery) {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The top of the quality range, so this encoding loses little before the conversion that the
    // Convert flag asks for.
    writer.setQuality(100);
    // The encoding itself happens in the last part of this condition, so it is skipped for a
    // missing buddy or a null image. The buffer holds the JPEG only after this line.
    if (!buddy || image.isNull() || !writer.write(image)) {
        return nullptr;
    }
    const QString path = QDir(MCFileSharingFolders::tempFilesDirPath()).filePath(MD5::uniqueName());
    QVariantMap info{{kFileOperationFlagsKey, fileoperationflags::Convert | fileoperationflags::Thumbnail |
                                                  (saveToGallery ? fileoperationflags::KeepSource : 0)},
                     {QStringLiteral("Type"), QStringLiteral("jpeg")},
                     {QStringLiteral("DataSize"), jpeg.size()}};
    insertPhotoReportKeys(info, image.size(), MCFileDescriptor{});
    // A picture that cannot be written travels in the message and is written by the preparation.
    if (platform::AtomicFile::write(path, jpeg)) {
        info.insert(kFileOriginalImageLocalFilePathKey, path);
    } else {
        info.insert(kFileOriginalImageKey, jpeg);
    }
    MCMsgPtr message = sendFile(std::int32_t(MCMsgType::Photo), info, MCFileDescriptor{}, buddy);
    if (message) {
        fileanalytics::trackEvent(QStringLiteral("UI"), QStringLiteral("send photo"));
    }
    return message;
}

// Only counts the event; the message is not looked at and its state stays as it is.
void MCFileAgent::hostFailToDeliverMessage(const MCMsgPtr&) {
    fileanalytics::trackEvent(QStringLiteral("send file message"), QStringLiteral("take photo"));
}

// Unlike a photo, the clip is not copied: the message points at path itself, so that file has to
// stay where it is for as long as the preparation needs it. The duration goes in twice, into the
// descriptor for the transfer and into the info under its own key.
MCMsgPtr MCFileAgent::sendVideo(const QString& path, std::uint64_t clipDuration,
                                const std::shared_ptr<Buddy>& buddy, bool saveToGallery) {
    // A clip the preparation cannot make into MP4 (VP8 WebM, Theora, a damaged file) is refused here, not
    // after it became a failed row.
    filesharing::MediaTools* tools = filesharing::mediatools();
    if (!tools || !tools->canSendAsMp4(path)) {
        return nullptr;
    }
    MCFileDescriptor descriptor;
    descriptor.clipDuration = clipDuration;
    return sendFile(std::int32_t(MCMsgType::Video),
                    {{kFileOperationFlagsKey, fileoperationflags::Convert | fileoperationflags::Thumbnail |
                                                  (saveToGallery ? fileoperationflags::KeepSource : 0)},
                     {kFileVideoURLKey, QUrl::fromLocalFile(path).toString()},
                     {QStringLiteral("VideoDuration"), quint64(clipDuration)},
                     {QStringLiteral("Type"), QStringLiteral("mp4")},
                     {QStringLiteral("DataSize"), fileinfo::sizeOfFileAtPath(path)}},
                    descriptor, buddy);
}

// Makes a new message of the same type for the buddy and leaves the original untouched. Fails when
// there is no original, when it carries no file descriptor, or when the message cannot be created.
std::optional<std::int32_t> MCFileAgent::forwardMsg(const MCMsgPtr& original,
                                                    const std::shared_ptr<Buddy>& buddy) {
    const auto descriptor = original ? filerecords::descriptorOf(*original) : std::nullopt;
    MCMsgPtr message = descriptor ? createMsg(original->type(), true, buddy) : nullptr;
    if (!message) {
        return MCMsgResult::Failed;
    }
    const MCFileDescriptor copy = MCFileDescriptor::initWithFarwardInfo(*descriptor);
    filerecords::setDescriptor(*message, copy);
    // A file already on the host only needs its link sent; one without codes is prepared from its file.
    const bool onHost = !copy.linkcode.isEmpty() || !copy.ulinkcode.isEmpty();
    if (!onHost) {
        QVariantMap info = message->operationInfo();
        info.insert(kOriginalFilePathKey, copy.filePath());
        // KeepSource stands alone here: unlike a freshly sent photo or video, neither a conversion
        // nor a thumbnail is asked for.
        info.insert(kFileOperationFlagsKey, fileoperationflags::KeepSource);
        message->setOperationInfo(info);
    }
    message->setFileMessageState(onHost ? FS::SendFileUrl : FS::PrepareUpload);
    message->setState(MCMsgState::InProgress);
    message->setSendTimeout(0);
    MCFileSharingManager* manager = MCFileSharingManager::defaultManager();
    manager->saveCachedFileInfoForMsg(*message);
    message->send();
    manager->processMessage(message);
    return MCMsgResult::OK;
}

// What resending means depends on how far the transfer got. After Done only the link is sent
// again, straight through the account. In one of the unfinished sending states the manager takes
// the transfer up once more. In any other state the message is left unchanged and a result of its
// own is returned.
std::int32_t MCFileAgent::resendMsg(const MCMsgPtr& message) {
    if (!message) {
        return MCMsgResult::Failed;
    }
    switch (message->fileMessageState()) {
    case FS::Done: {
        addMsgToOutgoingQueue(message);
        const std::shared_ptr<Buddy> buddy = message->peerBuddy();
        const std::shared_ptr<OBJCIM_Profile> account = buddy ? buddy->profile() : nullptr;
        const QString text = MCFileSharingSendFileUrlOperation::buildLinkToFileForMsg(*message);
        const auto descriptor = filerecords::descriptorOf(*message);
        // An opid of 0 stands for every way this can fail: no peer, no account, no link text, or
        // an account that returned 0 for the send. The message id is replaced only when there is a
        // new one.
        const unsigned opid =
            account && !text.isEmpty()
                ? account->sendFileLink(buddy.get(), text, descriptor ? descriptor->ulinkcode : QString(),
                                        message->localId())
                : 0;
        if (opid == 0) {
            return MCMsgResult::Failed;
        }
        message->setMsgId(opid);
        // The row in progress keeps this result until the network answers (see the link's first send).
        return MCMsgResult::HandedOver;
    }
    case FS::PrepareUpload:
    case FS::Upload:
    case FS::CheckAvailability:
    // The file message state is deliberately not reset in these four cases: it tells the manager
    // at which step to go on.
    case FS::SendFileUrl: {
        message->setState(MCMsgState::InProgress);
        message->setFileOperationRetryDate({});
        // The user's try gets its own automatic retries, whose waits start short again; an upload goes on
        // where the host stands.
        message->setFileOperationRetryCount(0);
        // operationInfo() gives a map that is changed locally, so it has to be set again to take
        // effect. remove() returns how many entries went, which saves the write when there was no
        // stored waiting time.
        QVariantMap info = message->operationInfo();
        if (info.remove(kFileRetryTimeoutKey) > 0) {
            message->setOperationInfo(info);
        }
        // This has to come before processMessage(), so that the transfer does not start with the
        // failure or cancel flags of the previous try.
        MCFileSharingBaseOperation::resetFailAndCancelSendingFlagsForMsg(*message);
        message->updateInDb();
        MCFileSharingManager::defaultManager()->processMessage(message);
        return MCMsgResult::OK;
    }
    default:
        return 5;
    }
}

// Returns OK even when nothing is done, as for a null message, an outgoing one, or an incoming one
// that is already past its download steps.
std::int32_t MCFileAgent::reAcceptMsg(const MCMsgPtr& message) {
    // Accepting again changes nothing of a file that has no step left to take (it stays as it is).
    if (!message || message->isOutgoing()) {
        return MCMsgResult::OK;
    }
    const FS state = message->fileMessageState();
    if (state != FS::Download && state != FS::WaitForAccept && state != FS::Thumbnail &&
        state != FS::HostInfo) {
        return MCMsgResult::OK;
    }
    // A download that failed or waits for the user starts again here: left alone, the retry would show
    // the photo as received without its file, and it would never come. A failed thumbnail is not asked
    // again: the file itself is fetched, and gives the thumbnail.
    if (state == FS::WaitForAccept || state == FS::Thumbnail) {
        message->setFileMessageState(FS::Download);
    }
    message->setState(MCMsgState::InProgress);
    message->setFileOperationRetryDate({});
    // The user's try gets its own automatic retries, whose waits start short again.
    message->setFileOperationRetryCount(0);
    QVariantMap info = message->operationInfo();
    if (info.remove(kFileRetryTimeoutKey) > 0) {
        message->setOperationInfo(info);
    }
    message->updateInDb();
    MCFileSharingManager::defaultManager()->processMessage(message);
    return MCMsgResult::OK;
}

// Sets the first step of each received file: the host is asked about the link before anything is
// downloaded. recieveMessageWithInfo() calls this directly for a push.
std::int32_t MCFileAgent::doReceiveMsg(const MCMsgPtr& message, const QVariantMap&) {
    message->setFileMessageState(FS::HostInfo);
    return MCMsgResult::Handled;
}

std::optional<std::int32_t> MCFileAgent::doSendMsg(const MCMsgPtr& message) {
    // The link goes out as the transfer's last step; here the message only needs its account.
    const std::shared_ptr<Buddy> buddy = message->peerBuddy();
    return buddy && buddy->profile() ? MCMsgResult::OK : MCMsgResult::Failed;
}

void MCFileAgent::doHandleMessageDeleted(const MCMsgPtr& message) {
    MCFileSharingManager::defaultManager()->removeMessage(message);
}

void MCFileAgent::doRejectMsg(const MCMsgPtr& message, std::int32_t) {
    MCFileSharingManager::defaultManager()->stopMessage(message);
}

// Picks the starting step of a new row in three ways. Info that already names a file message state
// is taken over along with its retry date, an outgoing row starts at PrepareUpload, and a received
// one starts at HostInfo with its host info read from the link in the text.
bool MCFileAgent::fillNewMessage(KVMessage& row, const QVariantMap& info) const {
    if (!MCMsgAgent::fillNewMessage(row, info)) {
        return false;
    }
    row.text = info.value(msginfo::kText).toString();
    row.sendTimeout = 0;
    if (info.contains(msginfo::kFileMessageState)) {
        fillFileFields(row, info);
        return true;
    }
    if (row.outgoing) {
        row.fileMessageState = std::int32_t(FS::PrepareUpload);
        return true;
    }
    // A received link: the host is asked what it points to.
    row.fileMessageState = std::int32_t(FS::HostInfo);
    row.state = std::int32_t(MCMsgState::InProgress);
    row.progressionable = row.prepareThumbnailAsync = row.resendEnable = row.reAcceptEnable = true;
    QVariantMap operationInfo;
    // Operation info is stored as an encoded list holding one map. Anything that does not decode
    // to exactly one map is dropped, and the row starts from an empty one.
    if (const auto decoded = msginfo::decode(row.operationInfo); decoded && decoded->size() == 1) {
        operationInfo = decoded->first();
    }
    // A descriptor that is already there is kept, whereas the host info below is always rebuilt
    // from the text.
    if (!operationInfo.contains(kFileDescriptorKey)) {
        operationInfo.insert(kFileDescriptorKey, MCFileDescriptor{}.toMap());
    }
    operationInfo.insert(kFileHostInfoKey, MCFileXferProtocolInfo::initWithLinkCodeUrlString(
                                               MCMsgTypeDetector::getFilesKorvelURLStringFromText(row.text))
                                               .toMap());
    row.operationInfo = msginfo::encode({operationInfo});
    return true;
}

// A key that is missing leaves the row's value alone, so a partial update cannot undo what the
// transfer has reached. A date that is present but invalid clears the retry date.
void MCFileAgent::fillFileFields(KVMessage& row, const QVariantMap& info) {
    if (const auto it = info.constFind(msginfo::kFileMessageState); it != info.cend()) {
        row.fileMessageState = std::int32_t(it->toLongLong());
    }
    if (const auto it = info.constFind(kFileRetryDateInfoKey); it != info.cend()) {
        const QDateTime date = it->toDateTime();
        row.fileOperationRetryDate = date.isValid() ? date.toUTC() : QDateTime();
    }
}

void MCFileAgent::doUpdateMessage(KVMessage& row, const QVariantMap& info) const {
    // A push only tells of a message: what the transfer has reached stays as stored.
    if (msginfo::sourceType(info) == int(MCMsgSource::Push)) {
        return;
    }
    fillLightKeepingText(row, info);
    // The text of a received file message holds its link. An update without text must not blank
    // it, or the link could no longer be read from the row.
    if (const QString text = info.value(msginfo::kText).toString(); !text.isEmpty()) {
        row.text = text;
    }
    fillFileFields(row, info);
    if (const auto it = info.constFind(msginfo::kOperationInfo); it != info.cend()) {
        // Wrapped into a list of one map, the form that fillNewMessage() expects when it decodes
        // the row.
        row.operationInfo = msginfo::encode({it->toMap()});
    }
}

// An empty property list means that everything is wanted. The retry date has no property of its
// own here but goes along with the file message state, and fillFileFields() reads both back.
QVariantMap MCFileAgent::generateInfoFromMessage(const MCMsg& message, const QStringList& properties) const {
    QVariantMap info = MCAccountMsgAgent::generateInfoFromMessage(message, properties);
    if (properties.isEmpty() || properties.contains(msginfo::kFileMessageState)) {
        info.insert(kFileRetryDateInfoKey, message.fileOperationRetryDate());
    }
    return info;
}

// Handles a link that arrives as plain text. The message is created as a plain File, because only
// the link is known at this point and not the kind of file behind it.
MCMsgPtr MCFileAgent::handleArrivingIncommingMessage(const QString& text,
                                                     const std::shared_ptr<Buddy>& sender,
                                                     const QDateTime& timestamp,
                                                     const QString& participantUid, const QString& archiveId,
                                                     int sourceType) {
    if (!sender) {
        return nullptr;
    }
    KVMessageManager* stored = KVMessageManager::shared();
    // A message that did not come in online may already be stored, so it is looked up by date,
    // archive id and sender before a new one is made. An online message skips the lookup and
    // always becomes a new one.
    if (sourceType != int(MCMsgSource::Online) && stored) {
        if (MCMsgPtr known = stored->getMsgByDate(timestamp, archiveId, sender->pid())) {
            // What the transfer has reached stays: a push names the message, it does not restart it.
            known->setTime(timestamp);
            // Only the date is written back, which leaves the stored transfer state and operation
            // info alone.
            updateMsgInDatabase(*known, {msginfo::kDate});
            return known;
        }
    }
    MCMsgPtr message = createMsg(std::int32_t(MCMsgType::File), false, sender, timestamp);
    if (!message) {
        return nullptr;
    }
    message->setText(text);
    message->setParticipantUid(participantUid);
    message->setIsOnline(sourceType == int(MCMsgSource::Online));
    message->setArchiveID(archiveId);
    const std::shared_ptr<OBJCIM_Profile> account = sender->profile();
    QVariantMap info{{QStringLiteral("SenderProtocol"), sender->service()},
                     {QStringLiteral("ReceiverProtocol"), account ? account->service() : QString()}};
    info.insert(kFileDescriptorKey, MCFileDescriptor{}.toMap());
    message->setOperationInfo(info);
    filerecords::setHostInfo(*message, MCFileXferProtocolInfo::initWithLinkCodeUrlString(
                                           MCMsgTypeDetector::getFilesKorvelURLStringFromText(text)));
    fileanalytics::logEvent(fileanalytics::kDownload, QStringLiteral("Initialized"),
                            message->operationInfo());
    // keepIncoming() has to stay last: it stores the row and starts the transfer, so text,
    // descriptor and host info must be in the message by then. It also sets the message to
    // InProgress, whatever state receiveMsg() left.
    receiveMsg(message, {{msginfo::kText, text}});
    keepIncoming(message);
    return message;
}

// Passing Push as the source turns on the lookup of stored messages, so a push about a message
// that is already known returns that one and does not add a second.
MCMsgPtr MCFileAgent::doHandleArrivingPushNotificationWithMsgInfo(const QVariantMap& info,
                                                                  const std::shared_ptr<Buddy>& buddy) {
    return handleArrivingIncommingMessage(info.value(msginfo::kText).toString(), buddy,
                                          info.value(msginfo::kDate).toDateTime(),
                                          info.value(QStringLiteral("participant_uid")).toString(),
                                          info.value(msginfo::kArchiveId).toString(), int(MCMsgSource::Push));
}

// One event can carry several files, and each becomes a message of its own. As there is no single
// message to give back, the result is always null, even when messages were made.
MCMsgPtr MCFileAgent::handleArrivingEvent(const QVariantList& infos, const std::shared_ptr<Buddy>& sender,
                                          const QDateTime& timestamp) {
    for (const QVariant& info : infos) {
        recieveMessageWithInfo(info.toMap(), sender, timestamp, false);
    }
    return nullptr;
}

// Makes a message from structured info, where the mime type decides the message type from the
// start. Gives null when the type comes out as 0 or the message cannot be created. For both the
// mime type and the link a second key is read only when the first is absent; a first key that is
// present but empty still wins.
MCMsgPtr MCFileAgent::recieveMessageWithInfo(const QVariantMap& info, const std::shared_ptr<Buddy>& sender,
                                             const QDateTime& timestamp, bool fromPushNotification) {
    const QString mime = info.contains(QStringLiteral("mimeType"))
                             ? info.value(QStringLiteral("mimeType")).toString()
                             : info.value(QStringLiteral("ft")).toString();
    const std::int32_t type = MCMsgTypeDetector::messageTypeForMimeType(mime);
    MCMsgPtr message = type == 0 ? nullptr : createMsg(type, false, sender, timestamp);
    if (!message) {
        return nullptr;
    }
    const QString link = info.contains(QStringLiteral("url")) ? info.value(QStringLiteral("url")).toString()
                                                              : info.value(msginfo::kText).toString();
    message->setText(link);
    filerecords::setDescriptor(*message, MCFileDescriptor{});
    filerecords::setHostInfo(*message, MCFileXferProtocolInfo::initWithLinkCodeUrlString(
                                           MCMsgTypeDetector::getFilesKorvelURLStringFromText(link)));
    // A push does not go through receiveMsg(): the direction and the first transfer step are set
    // by hand before the message joins the common path.
    if (fromPushNotification) {
        message->setIsOutgoing(false);
        doReceiveMsg(message, info);
    } else {
        receiveMsg(message, info);
    }
    keepIncoming(message);
    return message;
}

// The common end of both ways a file can arrive. The row is saved to the database before the
// manager gets the message, so the transfer works on a message that is already stored.
void MCFileAgent::keepIncoming(const MCMsgPtr& message) {
    message->setState(MCMsgState::InProgress);
    message->setSendTimeout(0);
    saveNewMsgToDatabase(*message, true);
    MCFileSharingManager* manager = MCFileSharingManager::defaultManager();
    manager->saveCachedFileInfoForMsg(*message);
    manager->processMessage(message);
}

// Goes by the start of the mime type: "image/png" is a Photo, "video/mp4" a Video, and
// "application/pdf" or an empty string a File. The comparison is case-sensitive, so "Image/png" is
// a File too.
std::int32_t MCFileAgent::messageTypeByFileInfo(const QString& mimeType) {
    if (mimeType.startsWith(QLatin1String("image"))) {
        return std::int32_t(MCMsgType::Photo);
    }
    if (mimeType.startsWith(QLatin1String("video"))) {
        return std::int32_t(MCMsgType::Video);
    }
    return std::int32_t(MCMsgType::File);
}

// Only a failed connection and a time-out count as passing troubles; every other code, including
// one this app does not know, is fatal.
bool MCFileAgent::isFatalNetworkError(int code) {
    return code != httperror::ConnectionFailure && code != httperror::TimedOut;
}

// Valid options are 1 to 3. A missing setting gives 2, and so does a stored value outside the
// range, such as 7.
int MCFileAgent::autoDownloadOption() {
    const int option = platform::UserDefaults::standard().integer(kAutoDownloadModeKey, 2);
    return option >= 1 && option <= 3 ? option : 2;
}

// Values are replaced by the default and not moved to the nearest limit: 0 is stored as 2, not as
// 1.
void MCFileAgent::setAutoDownloadOption(int option) {
    platform::UserDefaults::standard().setValue(kAutoDownloadModeKey,
                                                option >= 1 && option <= 3 ? option : 2);
    platform::UserDefaults::standard().synchronize();
}

// Gives null for a null message and also for one whose agent is of another kind, so callers have
// to test the result.
std::shared_ptr<MCFileAgent> MCFileAgent::ofMessage(const MCMsgPtr& message) {
    return message ? std::dynamic_pointer_cast<MCFileAgent>(message->agent()) : nullptr;
}

// Takes no ownership: the list holds QPointers, which turn null when a transfer is destroyed
// elsewhere. A transfer that is already in the list is ignored, so its finish hook is set once.
void MCFileAgent::registerActivity(MCFileSharingBaseOperation* transfer) {
    if (!transfer || activities_.contains(transfer)) {
        return;
    }
    activities_.append(transfer);
    const std::weak_ptr<MCMsgAgent> self = weak_from_this();
    // The hook holds the agent weakly, so a running transfer does not keep it alive, and a
    // transfer that ends after the agent is gone does nothing here. The raw transfer pointer is
    // only compared in revokeActivity(), never followed.
    transfer->setFinishHook([self, transfer] {
        if (const auto agent = std::dynamic_pointer_cast<MCFileAgent>(self.lock())) {
            agent->revokeActivity(transfer);
        }
    });
    if (loadingActivitiesState_ == 1) {
        // One that starts while the others wait waits with them.
        transfer->suspend();
    }
}

// Also clears out entries whose transfer has been destroyed in the meantime, so null pointers do
// not pile up in the list.
void MCFileAgent::revokeActivity(MCFileSharingBaseOperation* transfer) {
    activities_.removeIf(
        [transfer](const QPointer<MCFileSharingBaseOperation>& a) { return !a || a == transfer; });
}

// Null entries stay in the list until the next revokeActivity(), so the size of the list could be
// higher than the number of living transfers.
int MCFileAgent::activityCount() const {
    return int(std::count_if(activities_.cbegin(), activities_.cend(),
                             [](const QPointer<MCFileSharingBaseOperation>& a) { return !a.isNull(); }));
}

// The state is 1 while suspended and 0 while running. A repeated call suspends again but keeps the
// one subscription, which resumes everything when the app becomes active. The handler checks that
// the state is still 1 and holds the agent weakly.
void MCFileAgent::suspendLoadingActivities() {
    if (!becameActive_.isActive()) {
        becameActive_ = platform::NotificationCenter::instance().subscribe(
            kAppDidBecomeActiveNotification, nullptr,
            [self = weak_from_this()](const platform::Notification&) {
                if (const auto agent = std::dynamic_pointer_cast<MCFileAgent>(self.lock());
                    agent && agent->loadingActivitiesState_ == 1) {
                    agent->resumeLoadingActivities();
                }
            });
    }
    for (const QPointer<MCFileSharingBaseOperation>& transfer : std::as_const(activities_)) {
        if (transfer) {
            transfer->suspend();
        }
    }
    MCFileSharingManager::defaultManager()->suspend();
    loadingActivitiesState_ = 1;
}

void MCFileAgent::resumeLoadingActivities() {
    // Ending the subscription here means that the next suspendLoadingActivities() subscribes anew,
    // and that a later activation of the app does not resume a second time.
    becameActive_.reset();
    for (const QPointer<MCFileSharingBaseOperation>& transfer : std::as_const(activities_)) {
        if (transfer) {
            transfer->resume();
        }
    }
    MCFileSharingManager::defaultManager()->resume();
    loadingActivitiesState_ = 0;
}

// The table is built once, but the text is localized on each call. Its strings go to uikit::loc()
// as they stand, so correcting the spelling of one also changes what is looked up. An unknown code
// gives an empty string.
QString MCFileAgent::errorCodeToText(std::int32_t code) {
    static const QHash<std::int32_t, QString> texts{
        {3000, QStringLiteral("Invalid File Size")},
        {3001, QStringLiteral("Fail To Create File MD5")},
        {3002, QStringLiteral("Fail To Save Local File")},
        {3003, QStringLiteral("Fail To Open Local File")},
        {3004, QStringLiteral("Resume Send Fail - No File Info")},
        {3005, QStringLiteral("Fail To Compress Image")},
        {3006, QStringLiteral("File Signature Not Match")},
        {3007, QStringLiteral("Got Unexpected MimeType")},
        {3008, QStringLiteral("Fail To Compress File")},
        {3009, QStringLiteral("Fail To Convert File To MP4")},
        {3010, QStringLiteral("Fail To Load Packet From File")},
        {3020, QStringLiteral("Invalid Uploade Session Info Response")},
        {3021, QStringLiteral("Invalid Content Range Response")},
        {3022, QStringLiteral("Invalid Uploaded File Info Response")},
        {3023, QStringLiteral("Got Unexpected Http Code")}};
    const auto it = texts.constFind(code);
    return it == texts.cend() ? QString() : uikit::loc(*it);
}

// The order matters, as the first match wins. TooLarge is shown as an invalid file size before the
// general HTTP texts are asked. A status from 400 to 599 without a text of its own gets the
// unexpected-code text with its number, so such a 404 ends in " (404)". Everything else goes to
// the table of file errors, which may give an empty string.
QString MCFileAgent::failureReasonText(std::int32_t code) {
    if (code == httperror::TooLarge) {
        return errorCodeToText(filestatus::InvalidFileSize);
    }
    if (const QString text = httperror::errorCodeToText(code); !text.isEmpty()) {
        return text;
    }
    if (code >= 400 && code < 600) {
        return QStringLiteral("%1 (%2)").arg(errorCodeToText(filestatus::UnexpectedHttpCode)).arg(code);
    }
    return errorCodeToText(code);
}

// The underlying error is added only when it names a domain. With a domain "Net" and a code 7 the
// label ends in ", Secondary Error: Net 7"; if the main code has no text, the label begins with
// that comma.
QString MCFileAgent::errorReportLable(const httperror::ReportedError& error) {
    const QString text = errorCodeToText(error.code);
    if (error.underlyingDomain.isEmpty()) {
        return text;
    }
    return text +
           QStringLiteral(", Secondary Error: %1 %2").arg(error.underlyingDomain).arg(error.underlyingCode);
}
