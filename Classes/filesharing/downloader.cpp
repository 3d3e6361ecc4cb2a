#include "Classes/filesharing/downloader.h"

#include "Classes/filesharing/digest.h"
#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/fileanalytics.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/media/mediatools.h"
#include "Classes/filesharing/mediaprobe.h"
#include "Classes/filesharing/progresshelper.h"
#include "Classes/filesharing/thumbnails.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/queues.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QThreadPool>

namespace {

// The extension the host's name gives; only letters and digits may reach a path.
QString safeExtension(const QString& fileName) {
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    const QString suffix = QFileInfo(fileName).suffix();
    return safe.match(suffix).hasMatch() ? suffix.toLower() : QString();
}

// Whether a file of the kind its bytes say can be read as one: a photo's reader knows its size, a video
// gives its first frame. A file that cannot is no received photo or video, whatever its name.
bool isReadable(const QString& path, mediaprobe::Kind kind) {
    if (kind == mediaprobe::Kind::Photo) {
        QImageReader reader(path);
        return reader.canRead() && reader.size().isValid();
    }
    filesharing::MediaTools* tools = filesharing::mediatools();
    // Without the video module nothing here can tell; the player says so when it opens.
    return !tools || !tools->frameAt(path, 0).isNull();
}

mediaprobe::Kind kindOfType(std::int32_t type) {
    return type == std::int32_t(MCMsgType::Photo)   ? mediaprobe::Kind::Photo
           : type == std::int32_t(MCMsgType::Video) ? mediaprobe::Kind::Video
                                                    : mediaprobe::Kind::None;
}

// A received file whose thumbnail is being made from it, by message id. Main thread.
struct ThumbnailWork {
    MCMsgPtr message;
    QPointer<MCFileSharingManager> manager;
};
QHash<std::uint64_t, ThumbnailWork>& thumbnailsInWork() {
    static QHash<std::uint64_t, ThumbnailWork> work;
    return work;
}

// A digest as a file name: 32 hex digits, in lower case as our own digests are; empty for anything else
// (a host's value must never make a path of its own).
QString digestName(const QString& md5) {
    static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{32}$"));
    return hex.match(md5).hasMatch() ? md5.toLower() : QString();
}

// Where a received file named by its digest lives in the shared files folder.
QString sharedFilePath(const QString& md5, const QString& extension) {
    MCFileDescriptor named;
    named.localFileId = md5;
    named.fileExtension = extension;
    return named.filePath();
}

} // namespace

std::shared_ptr<MCFileDownloader> MCFileDownloader::create(const MCMsgPtr& message,
                                                           MISharingManagerOperationDelegate* delegate,
                                                           MCLimitedOperationQueue* queue) {
    if (!message || !filerecords::descriptorOf(*message) || !filerecords::hostInfoOf(*message)) {
        return nullptr;
    }
    return std::make_shared<MCFileDownloader>(message, delegate, queue);
}

MCFileDownloader::MCFileDownloader(const MCMsgPtr& message, MISharingManagerOperationDelegate* delegate,
                                   MCLimitedOperationQueue* queue)
    : MCFileSharingBaseOperation(message, delegate, queue),
      descriptor_(filerecords::descriptorOf(*message).value_or(MCFileDescriptor{})),
      host_(filerecords::hostInfoOf(*message).value_or(MCFileXferProtocolInfo{})) {}

MCFileDownloader::~MCFileDownloader() {
    dropRequest();
    if (thumbnail_) {
        thumbnail_->setDelegateDetached();
        thumbnail_.reset();
    }
}

QString MCFileDownloader::hostThumbnailURL() const {
    return host_.hostThumbUrl.isEmpty() ? host_.hostFileUrl : host_.hostThumbUrl;
}

QString MCFileDownloader::downloadFilePath() const {
    return descriptor_.fileName().isEmpty()
               ? QString()
               : filerecords::partialDownloadPath(filerecords::keyForMessage(*msg_));
}

bool MCFileDownloader::updateFullInfo() {
    descriptor_.fileExtension = safeExtension(host_.hostFileName);
    const QString code = host_.ulinkCodeFromLinkCodeURL();
    if (!code.isEmpty()) {
        descriptor_.ulinkcode = code;
        descriptor_.linkcode = code;
    }
    return !code.isEmpty();
}

int MCFileDownloader::run() {
    reportStart();
    startMs_ = platform::Clock::instance().monotonicMs();
    if (descriptor_.localFileId.isEmpty()) {
        descriptor_.localFileId = MD5::uniqueName();
    }
    updateFullInfo();
    if (downloadFilePath().isEmpty() || !fileendpoints::isAllowedScheme(QUrl(host_.hostFileUrl))) {
        return 0;
    }
    // The name of the partial file is kept with the message, so a restart continues it.
    filerecords::setDescriptor(*msg_, descriptor_);
    msg_->updateInDb();
    filesharing::insertOrUpdateFileRecord(*this);
    if (const auto agent = MCFileAgent::ofMessage(msg_)) {
        agent->registerActivity(this);
    }
    startDownload();
    return 1;
}

void MCFileDownloader::initDownloadAmount() {
    offset_ = fileinfo::sizeOfFileAtPath(downloadFilePath());
    receivedThisRun_ = 0;
    if (host_.hostSize > 0 && std::uint64_t(offset_) >= host_.hostSize) {
        offset_ = 0; // a partial file as long as the whole is not trusted: fetched again
    }
}

void MCFileDownloader::startDownload() {
    dropRequest();
    lastActivityMs_ = platform::Clock::instance().monotonicMs();
    const QString path = downloadFilePath();
    startSize_ = fileinfo::sizeOfFileAtPath(path);
    initDownloadAmount();
    state_ = (state_ | Downloading) & ~(Downloaded | DownloadFailed | DownloadCancelled);
    kindChecked_ = false;
    kind_ = kindOfType(msg_->type());
    head_.clear();
    if (offset_ > 0) {
        QFile partial(path);
        if (partial.open(QIODevice::ReadOnly)) {
            head_ = partial.read(mediaprobe::kHeadBytes);
        }
    }
    // A photo or a video is no larger than its kind's limit, whatever its description claims; and a
    // description larger than the free space ends here, not when the disk is full.
    const qint64 limit =
        mediaprobe::maxBytesOf(kind_ == mediaprobe::Kind::None ? mediaprobe::Kind::Video : kind_);
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    if (host_.hostSize > 0 && qint64(host_.hostSize) > limit) {
        removePartialFile();
        fail(filestatus::InvalidFileSize);
        return;
    }
    if (host_.hostSize > 0 && disk.isValid() &&
        disk.bytesAvailable() < qint64(host_.hostSize) - offset_ + kFreeSpaceReserveBytes) {
        removePartialFile();
        fail(filestatus::FailToSaveLocalFile);
        return;
    }
    request_ = std::make_unique<MCHttpRequest>(QUrl(host_.hostFileUrl));
    request_->setDownloadPath(path, offset_);
    request_->setMaxBytes(host_.hostSize > 0 ? qint64(host_.hostSize) - offset_ : limit - offset_);
    request_->setMinimumRate(kSlowestBytes, kSlowestWindowMs);
    request_->onHeaders = [this](MCHttpRequest* request) {
        if (!request->isResumed()) {
            offset_ = 0;
            head_.clear();
        }
        const QByteArray type = request->responseHeader("Content-Type").toLower();
        lastStatus_ = request->statusCode();
        receivedMimeType_ = QString::fromLatin1(type);
        if (request->statusCode() >= 200 && request->statusCode() < 300 && type.startsWith("text/html")) {
            // A page in place of the file: a proxy's or the host's error page.
            dropRequest();
            removePartialFile();
            fail(filestatus::UnexpectedMimeType);
        }
    };
    request_->onReceiveProgress = [this](MCHttpRequest* request, qint64 received) {
        lastActivityMs_ = platform::Clock::instance().monotonicMs();
        receivedThisRun_ = received;
        const std::uint64_t total = host_.hostSize > 0 ? host_.hostSize : std::uint64_t(offset_ + received);
        MCFileSharingProgressHelper::defaultHelper().setProgressForMessage(
            msg_.get(), std::uint64_t(offset_ + received), total);
        msg_->onProgress(
            std::uint32_t(std::min<std::uint64_t>(std::uint64_t(offset_ + received), UINT32_MAX)),
            std::uint32_t(std::min<std::uint64_t>(total, UINT32_MAX)));
        if (!kindChecked_) {
            const QByteArray head =
                head_.size() >= mediaprobe::kHeadBytes
                    ? head_
                    : head_ + request->bodyHead().left(mediaprobe::kHeadBytes - head_.size());
            if (head.size() >= mediaprobe::kHeadBytes) {
                checkKind(head);
            }
        }
    };
    request_->onFinished = [this](MCHttpRequest* request) { onFinished(request); };
    if (!request_->start()) {
        fail(filestatus::Failed);
    }
}

bool MCFileDownloader::checkKind(const QByteArray& head) {
    kindChecked_ = true;
    const mediaprobe::Sniffed sniffed = mediaprobe::sniff(head);
    // Decided by the first bytes: a file that is no photo or video we keep ends now, not after it came
    // whole; one that is, is held to its own kind's limit.
    const qint64 limit = mediaprobe::maxBytesOf(sniffed.kind);
    if (sniffed.kind == mediaprobe::Kind::None || qint64(host_.hostSize) > limit) {
        dropRequest();
        removePartialFile();
        fail(sniffed.kind == mediaprobe::Kind::None ? filestatus::UnexpectedMimeType
                                                    : filestatus::InvalidFileSize);
        return false;
    }
    kind_ = sniffed.kind;
    if (host_.hostSize == 0 && request_) {
        request_->setMaxBytes(limit - offset_);
    }
    return true;
}

void MCFileDownloader::onFinished(MCHttpRequest* request) {
    const int error = request->errorCode();
    const int status = request->statusCode();
    const bool transient = error == httperror::ConnectionFailure || error == httperror::TimedOut;
    const bool recent = platform::Clock::instance().monotonicMs() - lastActivityMs_ < kRetryWindowMs;
    const QByteArray digest = request->writtenFileDigest();
    // A transfer slower than its floor is not retried by itself: the row says why, and Try Again goes on
    // from what came.
    const bool tooSlow = request->wasTooSlow();
    lastStatus_ = status;
    dropRequest();
    if ((state_ & DownloadCancelled) != 0) {
        return;
    }
    state_ &= ~Downloading;
    // Retries are counted only while they bring nothing new: a run that reaches no further into the file
    // than the partial file did (a host that cuts every answer short and starts again from its first
    // byte) counts, so such a download fails after the bounded retries.
    if (offset_ + receivedThisRun_ > startSize_) {
        msg_->setFileOperationRetryCount(0);
    }
    if (transient && !tooSlow && recent && (status == 0 || (status >= 200 && status < 300)) &&
        msg_->fileOperationRetryCount() < kMaxAutomaticRetries) {
        // The bytes so far stay in the partial file: the retry asks for the rest.
        retryLater();
        return;
    }
    if (error != 0) {
        // After a network failure what came so far stays, so Try Again asks for the rest; anything else
        // starts afresh.
        if (!transient || fileinfo::sizeOfFileAtPath(downloadFilePath()) == 0) {
            removePartialFile();
        }
        // A file that could not be written is the disk's failure (full, or not ours), said as such.
        fail(error == httperror::TooLarge         ? filestatus::InvalidFileSize
             : error == httperror::FileManagement ? filestatus::FailToSaveLocalFile
                                                  : error);
        return;
    }
    if (status < 200 || status >= 300) {
        removePartialFile();
        fail(status);
        return;
    }
    // The file is taken in after a short wait, as the host's own clients do.
    state_ |= Downloaded;
    writtenMD5_ = digest.isEmpty() ? QString() : MD5::md5Presentation(digest);
    finishDelay_ =
        platform::Clock::instance().callAfter(kFinishDelayMs, this, [this] { finishDownload(writtenMD5_); });
}

void MCFileDownloader::finishDownload(const QString& writtenMD5) {
    if (finishing_) {
        return;
    }
    finishing_ = true;
    finishDelay_.cancel();
    const QString downloaded = downloadFilePath();
    const QString hostMD5 = host_.hostFileMD5;
    const qint64 hostSize = qint64(host_.hostSize);
    QPointer<MCFileDownloader> self(this);
    QThreadPool::globalInstance()->start([self, downloaded, hostMD5, hostSize, writtenMD5] {
        // A file that was written whole in this run was digested on the way; a resumed one is read.
        const std::optional<QString> md5 =
            writtenMD5.isEmpty() ? MD5::fileMD5(downloaded) : std::optional<QString>(writtenMD5);
        QString finalId;
        QString target;
        QString moved;
        bool ok = false;
        // A file that is not what its description says is never kept as received.
        std::int32_t refused = 0;
        QString extension;
        mediaprobe::Kind kind = mediaprobe::Kind::None;
        // The digest's report: one that differs from the host's, or none at all.
        QString digestReport = md5 ? QString() : QStringLiteral("%1 Fail To Create File MD5");
        if (hostSize > 0 && fileinfo::sizeOfFileAtPath(downloaded) != hostSize) {
            refused = filestatus::InvalidFileSize;
        } else if (md5 && !hostMD5.isEmpty() && hostMD5.compare(*md5, Qt::CaseInsensitive) != 0) {
            qWarning("tivra: a received file's digest differs from the host's");
            digestReport = QStringLiteral("%1 Signature Not Match");
            refused = filestatus::FileSignatureNotMatch;
        } else if (md5) {
            // The bytes decide what was received: a file that is no photo or video, one that ends before
            // its own format says it does (a description without size or digest cannot tell), or one
            // that cannot be read as what it is, is not kept.
            const mediaprobe::Sniffed sniffed = mediaprobe::sniffFile(downloaded);
            kind = sniffed.kind;
            extension = sniffed.extension;
            if (kind == mediaprobe::Kind::None) {
                refused = filestatus::UnexpectedMimeType;
            } else if (mediaprobe::lengthOf(downloaded) == mediaprobe::Length::Short) {
                refused = filestatus::InvalidFileSize;
            } else if (!isReadable(downloaded, kind)) {
                refused = filestatus::UnexpectedMimeType;
            }
        }
        if (refused != 0) {
            QFile::remove(downloaded);
            platform::runOnMainQueue([self, refused, digestReport] {
                if (self && (self->state_ & DownloadCancelled) == 0) {
                    self->reportDigest(digestReport);
                    self->fail(refused);
                }
            });
            return;
        }
        if (md5) {
            finalId = *md5;
            target = sharedFilePath(finalId, extension);
            if (QFile::exists(target)) {
                QFile::remove(downloaded);
                ok = true;
            } else {
                ok = QFile::rename(downloaded, target);
                moved = ok ? target : QString();
            }
        }
        platform::runOnMainQueue([self, ok, finalId, extension, kind, target, moved, digestReport] {
            if (!self || (self->state_ & DownloadCancelled) != 0) {
                return;
            }
            self->reportDigest(digestReport);
            if (!ok) {
                self->fail(finalId.isEmpty() ? filestatus::FailToCreateMD5 : filestatus::FailToSaveLocalFile);
                return;
            }
            self->takeKind(kind);
            self->descriptor_.localFileId = finalId;
            self->descriptor_.fileExtension = extension;
            self->createThumbnailIfNotExistFromOriginalFile(target);
            filerecords::setDescriptor(*self->msg_, self->descriptor_);
            filesharing::insertOrUpdateFileRecord(*self);
            // A newly received photo or video also goes to the album (a copy: the chat keeps its file).
            if (!moved.isEmpty() && !filesharing::saveToAlbum(self->msg_, moved, false)) {
                fileanalytics::trackEvent(fileanalytics::kDownloadAction,
                                          QStringLiteral("fail to create image from file content %1")
                                              .arg(self->host_.hostMimeType));
            } else if (self->msg_->type() == std::int32_t(MCMsgType::Photo)) {
                fileanalytics::logEvent(fileanalytics::kDownload, QStringLiteral("ContentReady"),
                                        self->msg_->operationInfo());
            }
            if (!moved.isEmpty()) {
                self->state_ |= HandedToAlbum;
            }
            self->reportSuccess();
        });
    });
}

void MCFileDownloader::takeKind(mediaprobe::Kind kind) {
    // A photo the host called a video (or the other way round) is what its bytes are: its row, its
    // viewer and its name in the album follow them.
    const std::int32_t type = kind == mediaprobe::Kind::Photo   ? std::int32_t(MCMsgType::Photo)
                              : kind == mediaprobe::Kind::Video ? std::int32_t(MCMsgType::Video)
                                                                : msg_->type();
    if (type == msg_->type()) {
        return;
    }
    // The agent goes with a change of type; the message keeps the one it had.
    const std::shared_ptr<MCMsgAgent> agent = msg_->agent();
    msg_->setType(type);
    if (agent) {
        msg_->setAgent(agent);
    }
}

void MCFileDownloader::createThumbnailIfNotExistFromOriginalFile(const QString& path) {
    const QString url = hostThumbnailURL();
    const std::int32_t type = msg_->type();
    if (url.isEmpty() || (type != std::int32_t(MCMsgType::Photo) && type != std::int32_t(MCMsgType::Video))) {
        return;
    }
    const QString key = MCThumbnailCache::keyForURL(url);
    if (!MCThumbnailCache::hasDataForKey(key)) {
        makeThumbnailFromFile(path, key);
        return;
    }
    descriptor_.setThumbnailCacheId(key);
    filerecords::setDescriptor(*msg_, descriptor_);
    filesharing::notifyThumbnailAvailable(msg_);
}

void MCFileDownloader::makeThumbnailFromFile(const QString& path, const QString& key) {
    // The file is complete without it: the message is done at once and its row gets the picture when it
    // is made (a frame of a long video takes a while). The message stays held here, on the main thread,
    // until then.
    const std::uint64_t id = msg_->localId();
    const bool video = msg_->type() == std::int32_t(MCMsgType::Video);
    thumbnailsInWork().insert(
        id, {msg_, QPointer<MCFileSharingManager>(dynamic_cast<MCFileSharingManager*>(delegate()))});
    QThreadPool::globalInstance()->start([id, path, key, video] {
        const QByteArray jpeg =
            filethumbnails::thumbnailJpegForFile(path, video, filethumbnails::kReceivedLimit);
        const bool stored = !jpeg.isEmpty() && MCThumbnailCache::storeData(jpeg, key);
        platform::runOnMainQueue([id, key, stored] {
            const ThumbnailWork work = thumbnailsInWork().take(id);
            std::optional<MCFileDescriptor> descriptor =
                work.message ? filerecords::descriptorOf(*work.message) : std::nullopt;
            if (!stored || !descriptor || work.message->state() == MCMsgState::Removed) {
                return;
            }
            descriptor->setThumbnailCacheId(key);
            filerecords::setDescriptor(*work.message, *descriptor);
            work.message->updateInDb();
            if (work.manager) {
                work.manager->saveCachedFileInfoForMsg(*work.message);
            }
            filesharing::notifyThumbnailAvailable(work.message);
        });
    });
}

void MCFileDownloader::removePartialFile() const {
    const QString path = downloadFilePath();
    if (!path.isEmpty()) {
        QFile::remove(path);
    }
}

void MCFileDownloader::reportDigest(const QString& format) const {
    if (!format.isEmpty()) {
        fileanalytics::trackEvent(fileanalytics::kDownloadAction, format.arg(host_.hostMimeType));
    }
}

void MCFileDownloader::fail(std::int32_t code) {
    fileanalytics::TransferOutcome outcome;
    outcome.action = fileanalytics::kDownloadAction;
    outcome.mimeType = host_.hostMimeType;
    outcome.size = qint64(host_.hostSize);
    outcome.seconds = fileanalytics::secondsSince(startMs_);
    outcome.manualRetryCount = descriptor_.manualRetryCount;
    outcome.autoRetries = msg_->fileOperationRetryCount();
    fileanalytics::reportFailure(
        outcome, fileanalytics::reportedErrorForCode(code, fileanalytics::kDownloadErrorDomain), lastStatus_,
        code == filestatus::UnexpectedMimeType ? QStringLiteral(": %1").arg(receivedMimeType_) : QString());
    if ((state_ & DownloadCancelled) == 0) {
        state_ |= DownloadFailed;
    }
    state_ &= ~Downloading;
    reportFailWithStatusCode(code);
}

void MCFileDownloader::dropRequest() {
    if (request_) {
        request_->onFinished = nullptr;
        request_->onHeaders = nullptr;
        request_->onReceiveProgress = nullptr;
        request_->cancel();
        request_.release()->deleteLater();
    }
}

int MCFileDownloader::cancel() {
    state_ = (state_ | DownloadCancelled) & ~Downloading;
    finishDelay_.cancel();
    acceptDelay_.cancel();
    dropRequest();
    reportCancel();
    return 200;
}

int MCFileDownloader::suspend() {
    state_ |= Suspended;
    dropRequest();
    return 0;
}

int MCFileDownloader::resume() {
    state_ &= ~Suspended;
    if (!isFinished() && !request_ && (state_ & Downloading) != 0) {
        startDownload();
    }
    return 0;
}

std::int32_t MCFileDownloader::doAccept() {
    if (descriptor_.localFileId.isEmpty()) {
        descriptor_.localFileId = MD5::uniqueName();
    }
    const QString target = downloadFilePath();
    // A file received before (by another message with the same link) is not fetched again; any other
    // is downloaded.
    if (updateFullInfo() && reportDoneForExistFile()) {
        return kAcceptedExistingFile;
    }
    const auto agent = MCFileAgent::ofMessage(msg_);
    if (agent) {
        agent->registerActivity(this);
    }
    if (target.isEmpty() || !fileendpoints::isAllowedScheme(QUrl(host_.hostFileUrl))) {
        if (agent) {
            agent->revokeActivity(this);
        }
        return kAcceptNoDownloadTarget;
    }
    if (isFinished()) {
        beginAgain();
    }
    finishing_ = false;
    state_ &= ~(Downloaded | DownloadFailed | DownloadCancelled);
    filerecords::setDescriptor(*msg_, descriptor_);
    msg_->updateInDb();
    filesharing::insertOrUpdateFileRecord(*this);
    acceptDelay_ = platform::Clock::instance().callAfter(kAcceptDelayMs, this, [this] { startDownload(); });
    startMs_ = platform::Clock::instance().monotonicMs();
    if (!(manualResume_ && MCFileAgent::autoDownloadOption() == 3)) {
        const QDateTime sent = msg_->time();
        fileanalytics::trackEvent(QStringLiteral("UI"), QStringLiteral("press download"),
                                  sent.isValid() ? sent.secsTo(platform::Clock::instance().now()) : 0);
    }
    return MCMsgResult::AcceptedLater;
}

void MCFileDownloader::doReject(std::int32_t) {
    fileanalytics::trackEvent(QStringLiteral("UI"), QStringLiteral("cancel download"));
    cancelDownloading();
}

void MCFileDownloader::handleMessageDeleted() {
    cancelDownloading();
}

void MCFileDownloader::cancelDownloading() {
    acceptDelay_.cancel();
    finishDelay_.cancel();
    dropRequest();
    // What came so far is not taken up again: a later accept fetches the file afresh.
    removePartialFile();
    if (thumbnail_) {
        thumbnail_->cancel();
    }
    state_ = (state_ | DownloadCancelled) & ~(Downloading | ThumbnailLoading);
    if (const auto agent = MCFileAgent::ofMessage(msg_)) {
        agent->revokeActivity(this);
    }
}

std::int32_t MCFileDownloader::resumeDownload() {
    fileanalytics::trackEvent(QStringLiteral("UI"), QStringLiteral("retry download"));
    ++descriptor_.manualRetryCount;
    filerecords::setDescriptor(*msg_, descriptor_);
    manualResume_ = true;
    return doAccept();
}

void MCFileDownloader::updateWithFileInfo(const QVariantMap& hostInfo) {
    MCFileXferProtocolInfo host = MCFileXferProtocolInfo::initWithHostInfo(hostInfo);
    // The description names the file, not the message's link: that stays as it was.
    if (host.linkCodeURL.isEmpty()) {
        host.linkCodeURL = host_.linkCodeURL;
    }
    host_ = host;
    filerecords::setHostInfo(*msg_, host_);
    updateFullInfo();
    filerecords::setDescriptor(*msg_, descriptor_);
    filesharing::insertOrUpdateFileRecord(*this);
    if ((state_ & Downloading) != 0 || isFinished()) {
        return;
    }
    if ((state_ & Downloaded) != 0) {
        finishDownload(writtenMD5_);
        return;
    }
    handleFileAlreadyExist();
}

bool MCFileDownloader::handleFileAlreadyExist() {
    const QString md5 = digestName(host_.hostFileMD5);
    const QString path = md5.isEmpty() ? QString() : sharedFilePath(md5, descriptor_.fileExtension);
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        return false;
    }
    descriptor_.localFileId = md5;
    filerecords::setDescriptor(*msg_, descriptor_);
    createThumbnailIfNotExistFromOriginalFile(path);
    filesharing::insertOrUpdateFileRecord(*this);
    reportSuccess();
    return true;
}

bool MCFileDownloader::reportDoneForExistFile() {
    if (handleFileAlreadyExist()) {
        return true;
    }
    filesharing::insertOrUpdateFileRecord(*this);
    return false;
}

void MCFileDownloader::cacheThumbnail() {
    const QString action = QStringLiteral("receive file message");
    if (hostThumbnailURL().isEmpty()) {
        if (!manualResume_) {
            fileanalytics::trackEvent(
                action, QStringLiteral("%1 %2").arg(host_.hostMimeType,
                                                    QStringLiteral("failed to create thumb, no URL")));
        }
        return;
    }
    if (thumbnail_) {
        return;
    }
    // The thumbnail step's own fetch (the cache first), reporting here instead of to the manager.
    MISharingManagerOperationDelegate* const sink = this;
    thumbnail_ = std::make_unique<MCFileDownloadThumbnailOperation>(msg_, sink, nullptr);
    state_ |= ThumbnailLoading;
    MCFileDownloadThumbnailOperation* fetch = thumbnail_.get();
    if (fetch->run() == 0 && thumbnail_.get() == fetch) {
        fetch->reportFail();
    }
}

void MCFileDownloader::operationDidCompleted(MISharingManagerOperation* operation) {
    if (!thumbnail_ || operation != thumbnail_.get()) {
        return;
    }
    const std::int32_t code = operation->statusCode();
    // It is inside its own report: it goes once that is over.
    thumbnail_.release()->deleteLater();
    state_ &= ~ThumbnailLoading;
    if (filestatus::isSuccess(code)) {
        state_ |= ThumbnailFetched;
        descriptor_.thumbnailCacheIdValue =
            filerecords::descriptorOf(*msg_).value_or(descriptor_).thumbnailCacheIdValue;
        filesharing::insertOrUpdateFileRecord(*this);
        return;
    }
    if (code != filestatus::Cancelled && !manualResume_) {
        const httperror::ReportedError error =
            fileanalytics::reportedErrorForCode(code, fileanalytics::kDownloadErrorDomain);
        fileanalytics::trackEvent(
            QStringLiteral("receive file message"),
            QStringLiteral("%1 %2").arg(
                host_.hostMimeType,
                QStringLiteral("fetch thumb fail %1 %2").arg(error.domain).arg(error.code)));
    }
}
