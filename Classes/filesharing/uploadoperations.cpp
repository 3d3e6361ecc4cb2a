#include "Classes/filesharing/uploadoperations.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/buddy.h"
#include "Classes/filesharing/digest.h"
#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/fileanalytics.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/media/mediatools.h"
#include "Classes/filesharing/mediaprobe.h"
#include "Classes/filesharing/progresshelper.h"
#include "Classes/filesharing/thumbnails.h"
#include "Classes/messages/agents/mcmsgagent.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/networkstate.h"
#include "platform/foundation/queues.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QLoggingCategory>
#include <QMimeDatabase>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>
#include <QThreadPool>
#include <utility>

using FS = MCFileMessageState;

namespace {

Q_LOGGING_CATEGORY(lcUpload, "tivra.files.upload")

constexpr qint64 kSendingFlagsDefault = 1;

qint64 flagOf(const MCMsg& message, const QString& key, qint64 fallback) {
    const QVariantMap info = message.operationInfo();
    return info.contains(key) ? info.value(key).toLongLong() : fallback;
}

void setInfo(MCMsg& message, const QString& key, const QVariant& value) {
    QVariantMap info = message.operationInfo();
    if (value.isValid()) {
        info.insert(key, value);
    } else {
        info.remove(key);
    }
    message.setOperationInfo(info);
}

QString infoText(const MCMsg& message, const QString& key) {
    return message.operationInfo().value(key).toString();
}

void removeFileWithOperationInfoKey(MCMsg& message, const QString& key) {
    const QString path = infoText(message, key);
    if (fileinfo::isFile(path)) {
        QFile::remove(path);
    }
    setInfo(message, key, {});
}

QString sharedFilePath(const QString& fileId, const QString& extension) {
    return QDir(MCFileSharingFolders::sharedFilesDirPath()).filePath(fileId + QLatin1Char('.') + extension);
}

} // namespace

// --- preparation --------------------------------------------------------------------------------

MCPrepareFileForUploadOperation::MCPrepareFileForUploadOperation(const MCMsgPtr& message,
                                                                 MISharingManagerOperationDelegate* delegate,
                                                                 MCLimitedOperationQueue* queue)
    : MCFileSharingBaseOperation(message, delegate, queue),
      descriptor_(filerecords::descriptorOf(*message).value_or(MCFileDescriptor{})),
      operationFlags_(flagOf(*message, kFileOperationFlagsKey, 0)),
      sendingFlags_(flagOf(*message, kFileSendingStateFlagsKey, kSendingFlagsDefault)) {}

bool MCPrepareFileForUploadOperation::shouldProgress() const {
    return (sendingFlags_ & (kSendingFailed | kSendingCancelled)) == 0;
}

void MCPrepareFileForUploadOperation::updateMsgState() {
    setInfo(*msg_, kFileOperationFlagsKey, operationFlags_);
    setInfo(*msg_, kFileSendingStateFlagsKey, sendingFlags_);
    filerecords::setDescriptor(*msg_, descriptor_);
    msg_->setIsDirty(true);
}

void MCPrepareFileForUploadOperation::markOperationCompleted(qint64 bit) {
    operationFlags_ &= ~bit;
    updateMsgState();
}

int MCPrepareFileForUploadOperation::run() {
    reportStart();
    if (!saveOriginalFileIfNecessary() || !fileinfo::isFile(infoText(*msg_, kOriginalFilePathKey))) {
        reportFail();
        return 1;
    }
    updateMsgState();
    makeNextStep();
    return 1;
}

bool MCPrepareFileForUploadOperation::saveOriginalFileIfNecessary() {
    if (!infoText(*msg_, kOriginalFilePathKey).isEmpty()) {
        return true;
    }
    const QVariantMap info = msg_->operationInfo();
    if (const QString photo = info.value(kFileOriginalImageLocalFilePathKey).toString(); !photo.isEmpty()) {
        setInfo(*msg_, kOriginalFilePathKey, photo);
        descriptor_.fileExtension = QStringLiteral("jpeg");
        return true;
    }
    if (const QByteArray image = info.value(kFileOriginalImageKey).toByteArray(); !image.isEmpty()) {
        // The picture travelled in the message itself, because it could not be written when it was picked.
        const QString path = QDir(MCFileSharingFolders::tempFilesDirPath()).filePath(MD5::uniqueName());
        if (!platform::AtomicFile::write(path, image)) {
            return false;
        }
        setInfo(*msg_, kFileOriginalImageKey, {});
        setInfo(*msg_, kOriginalFilePathKey, path);
        descriptor_.fileExtension = QStringLiteral("jpeg");
        return true;
    }
    if (const QString video = QUrl(info.value(kFileVideoURLKey).toString()).toLocalFile(); !video.isEmpty()) {
        // The user's own clip stays where it is: we work on a copy.
        const QString extension = QFileInfo(video).suffix();
        static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
        descriptor_.fileExtension =
            safe.match(extension).hasMatch() ? extension.toLower() : QStringLiteral("mov");
        const QString copy = QDir(MCFileSharingFolders::tempFilesDirPath())
                                 .filePath(MD5::uniqueName() + QLatin1Char('.') + descriptor_.fileExtension);
        if (!fileinfo::copyPrivately(video, copy)) {
            return false;
        }
        setInfo(*msg_, kOriginalFilePathKey, copy);
        return true;
    }
    return false;
}

void MCPrepareFileForUploadOperation::makeNextStep() {
    if (isFinished()) {
        return;
    }
    if (operationFlags_ & fileoperationflags::Convert) {
        if (!shouldProgress()) {
            return;
        }
        if (msg_->type() == std::int32_t(MCMsgType::Photo)) {
            compressPhoto();
        } else if (msg_->type() == std::int32_t(MCMsgType::Video)) {
            compressVideo();
        } else {
            reportFail();
        }
        return;
    }
    if (operationFlags_ & fileoperationflags::Thumbnail) {
        createThumbnail();
        return;
    }
    if (!(operationFlags_ & fileoperationflags::KeepSource)) {
        removeFileWithOperationInfoKey(*msg_, kOriginalFilePathKey);
    }
    updateMsgState();
    filesharing::insertOrUpdateFileRecord(*this);
    reportSuccess();
}

void MCPrepareFileForUploadOperation::compressPhoto() {
    const QString source = infoText(*msg_, kOriginalFilePathKey);
    const QString fileId = QFileInfo(source).completeBaseName();
    QPointer<MCPrepareFileForUploadOperation> self(this);
    QThreadPool::globalInstance()->start([self, source, fileId] {
        // An animated GIF or WebP goes as it is: made a JPEG it would keep its first frame only.
        QImageReader animation(source);
        const QString format = QString::fromLatin1(animation.format());
        if ((format == QLatin1String("gif") || format == QLatin1String("webp")) &&
            animation.supportsAnimation() && animation.imageCount() > 1) {
            const QString copy = sharedFilePath(fileId, format);
            const bool copied = QFile::exists(copy) || fileinfo::copyPrivately(source, copy);
            platform::runOnMainQueue([self, copied, copy, format] {
                if (self && !self->isFinished()) {
                    self->didCompressPhoto(copied, copy, format);
                }
            });
            return;
        }
        const QString target = sharedFilePath(fileId, QStringLiteral("jpeg"));
        bool ok = QFile::exists(target);
        if (!ok) {
            // The upright picture is what goes: the orientation tag is applied before encoding.
            QImage upright = filethumbnails::imageOfFile(source, false);
            if (upright.hasAlphaChannel()) {
                // JPEG keeps no transparency: what was see-through shows on white, as on a page, not black.
                QImage flat(upright.size(), QImage::Format_RGB32);
                flat.fill(Qt::white);
                QPainter painter(&flat);
                painter.drawImage(0, 0, upright);
                painter.end();
                upright = std::move(flat);
            }
            QByteArray jpeg;
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, "jpeg");
            writer.setQuality(100);
            ok = !upright.isNull() && writer.write(upright);
            if (ok) {
                // The camera's facts, its capture date first, go with the copy; it is upright now.
                QFile original(source);
                if (original.open(QIODevice::ReadOnly)) {
                    jpeg = mediaprobe::withExif(jpeg, mediaprobe::uprightExifOf(original.read(128 * 1024)));
                }
            }
            ok = ok && platform::AtomicFile::write(target, jpeg);
        }
        platform::runOnMainQueue([self, ok, target] {
            if (self && !self->isFinished()) {
                self->didCompressPhoto(ok, target, QStringLiteral("jpeg"));
            }
        });
    });
}

void MCPrepareFileForUploadOperation::didCompressPhoto(bool ok, const QString& target,
                                                       const QString& extension) {
    if (!ok) {
        reportFailWithStatusCode(filestatus::FailToCompressImage);
        return;
    }
    descriptor_.localFileId = QFileInfo(target).completeBaseName();
    descriptor_.fileExtension = extension;
    setInfo(*msg_, kAssetFilePathKey, target);
    markOperationCompleted(fileoperationflags::Convert);
    makeNextStep();
}

void MCPrepareFileForUploadOperation::compressVideo() {
    const QString source = infoText(*msg_, kOriginalFilePathKey);
    const QString target = sharedFilePath(QFileInfo(source).completeBaseName(), QStringLiteral("mp4"));
    const QString earlier = infoText(*msg_, kAssetFilePathKey);
    QPointer<MCPrepareFileForUploadOperation> self(this);
    QThreadPool::globalInstance()->start([self, source, target, earlier] {
        filesharing::MediaTools* tools = filesharing::mediatools();
        QString error;
        const bool converted =
            tools && (QFile::exists(target) ||
                      (tools->remuxToMp4(source, target, &error) && fileinfo::makePrivate(target)));
        const qint64 duration = tools && converted ? tools->durationSeconds(target) : 0;
        platform::runOnMainQueue([self, converted, target, earlier, duration] {
            if (!self || self->isFinished()) {
                return;
            }
            if (converted) {
                setInfo(*self->msg_, kAssetFilePathKey, target);
                self->descriptor_.localFileId = QFileInfo(target).completeBaseName();
                self->descriptor_.fileExtension = QStringLiteral("mp4");
                if (duration > 0 && self->descriptor_.clipDuration == 0) {
                    self->descriptor_.clipDuration = std::uint64_t(duration);
                }
            }
            if (!fileinfo::isFile(converted ? target : earlier)) {
                self->reportFailWithStatusCode(filestatus::FailToConvertToMP4);
                return;
            }
            self->markOperationCompleted(fileoperationflags::Convert);
            self->makeNextStep();
        });
    });
}

void MCPrepareFileForUploadOperation::createThumbnail() {
    if (!shouldProgress()) {
        return;
    }
    const bool video = msg_->type() == std::int32_t(MCMsgType::Video);
    const QString source = video ? infoText(*msg_, kAssetFilePathKey) : infoText(*msg_, kOriginalFilePathKey);
    QPointer<MCPrepareFileForUploadOperation> self(this);
    QThreadPool::globalInstance()->start([self, source, video] {
        const QByteArray jpeg =
            filethumbnails::thumbnailJpegForFile(source, video, filethumbnails::kSentLimit);
        const QString key = jpeg.isEmpty() ? QString() : MD5::dataMD5(jpeg);
        const bool stored = !key.isEmpty() &&
                            (MCThumbnailCache::hasDataForKey(key) || MCThumbnailCache::storeData(jpeg, key));
        platform::runOnMainQueue([self, stored, key] {
            if (!self || self->isFinished()) {
                return;
            }
            if (!stored) {
                fileanalytics::trackEvent(fileanalytics::kUploadAction,
                                          QStringLiteral("failed to create thumbnail"));
                self->reportFail();
                return;
            }
            self->descriptor_.setThumbnailCacheId(key);
            filesharing::notifyThumbnailAvailable(self->msg_);
            self->markOperationCompleted(fileoperationflags::Thumbnail);
            self->makeNextStep();
        });
    });
}

// --- upload -------------------------------------------------------------------------------------

MCUploadFileOperation::MCUploadFileOperation(const MCMsgPtr& message,
                                             MISharingManagerOperationDelegate* delegate,
                                             MCLimitedOperationQueue* queue)
    : MCFileSharingBaseOperation(message, delegate, queue),
      descriptor_(filerecords::descriptorOf(*message).value_or(MCFileDescriptor{})),
      operationFlags_(flagOf(*message, kFileOperationFlagsKey, 0)),
      sendingFlags_(flagOf(*message, kFileSendingStateFlagsKey, kSendingFlagsDefault)) {}

MCUploadFileOperation::~MCUploadFileOperation() {
    cleanUploading();
}

qint64 MCUploadFileOperation::bestCurrentNetworkPocketSize() {
    const auto& network = platform::NetworkState::instance();
    return network.isReachable() && network.kind() == platform::NetworkKind::WiFi ? 204800 : 51200;
}

QString MCUploadFileOperation::clientInfo(const QString& loginUid) {
    const QStringList values{QStringLiteral("Linux"),
                             QStringLiteral("Tivra"),
                             QCoreApplication::applicationVersion(),
                             QLocale::system().name(),
                             loginUid.isEmpty() ? QString() : MD5::stringMD5(loginUid),
                             QStringLiteral("PC"),
                             QSysInfo::productType(),
                             QSysInfo::productVersion(),
                             QSysInfo::currentCpuArchitecture(),
                             QString()};
    QStringList escaped;
    for (const QString& value : values) {
        escaped << wimurl::urlencode(value);
    }
    return wimurl::urlencode(escaped.join(QLatin1Char(';')));
}

QVariantMap MCUploadFileOperation::getLinkCodesFromResponse(const QByteArray& body) {
    QVariantMap codes;
    if (body.isEmpty()) {
        return codes;
    }
    const QString text = QString::fromUtf8(body);
    const QVariantMap json = wimurl::convertFromJSON(body).toMap();
    for (const QString& key : {QStringLiteral("linkcode"), QStringLiteral("ulinkcode")}) {
        // Whole keys only: "linkcode=" must not be found inside "ulinkcode=".
        const QRegularExpression pair(QStringLiteral("(?:^|[&?\\s])%1=([^&\\s]+)").arg(key));
        const QRegularExpressionMatch match = pair.match(text);
        QString value = match.hasMatch() ? match.captured(1) : json.value(key).toString();
        value = value.trimmed();
        if (!value.isEmpty()) {
            codes.insert(key, value);
        }
    }
    return codes;
}

bool MCUploadFileOperation::shouldProgress() const {
    return (sendingFlags_ & (kSendingFailed | kSendingCancelled)) == 0 && !isFinished();
}

void MCUploadFileOperation::updateMsgState() {
    setInfo(*msg_, kFileSendingStateFlagsKey, sendingFlags_);
    setInfo(*msg_, kFileOperationFlagsKey, operationFlags_);
    msg_->setIsDirty(true);
}

void MCUploadFileOperation::reportProgress(qint64 amount) {
    MCFileSharingProgressHelper::defaultHelper().setProgressForMessage(msg_.get(), std::uint64_t(amount),
                                                                       std::uint64_t(fileSize_));
    msg_->onProgress(std::uint32_t(std::min<qint64>(amount, UINT32_MAX)),
                     std::uint32_t(std::min<qint64>(fileSize_, UINT32_MAX)));
}

int MCUploadFileOperation::run() {
    reportStart();
    startMs_ = platform::Clock::instance().monotonicMs();
    autoRetries_ = msg_->fileOperationRetryCount();
    if (const auto agent = MCFileAgent::ofMessage(msg_)) {
        agent->registerActivity(this);
    }
    postFileToHost();
    return 1;
}

void MCUploadFileOperation::postFileToHost() {
    sendingFlags_ |= kSendingUploadStarted;
    updateMsgState();
    if (mimeType_.isEmpty()) {
        mimeType_ =
            QMimeDatabase().mimeTypeForFile(descriptor_.filePath(), QMimeDatabase::MatchExtension).name();
    }
    fileSize_ = fileinfo::sizeOfFileAtPath(descriptor_.filePath());
    if (fileSize_ <= 0) {
        fail(filestatus::InvalidFileSize);
        return;
    }
    reportProgress(0);
    if (resumeSession()) {
        return;
    }
    const std::shared_ptr<Buddy> buddy = msg_->peerBuddy();
    const std::shared_ptr<OBJCIM_Profile> account = buddy ? buddy->profile() : nullptr;
    QString url = fileendpoints::fileStorageUploadUrl();
    url.replace(QStringLiteral("%SIZE%"), QString::number(fileSize_));
    url += QStringLiteral("&clientinfo=") + clientInfo(account ? account->loginUid() : QString());
    sessionRequest_ = std::make_unique<MCHttpRequest>(QUrl(url));
    sessionRequest_->setMaxBytes(filesharing::kMaxDescriptionBytes);
    sessionRequest_->onFinished = [this](MCHttpRequest* request) { onStorageReply(request); };
    if (!sessionRequest_->start()) {
        fail(filestatus::InvalidUploadSession);
    }
}

bool MCUploadFileOperation::resumeSession() {
    const QVariantMap session = msg_->operationInfo().value(kUploadFileSessionInfoKey).toMap();
    const QString id = session.value(QStringLiteral("uploadSessionId")).toString();
    const QString url = session.value(QStringLiteral("uploadSessionUrl")).toString();
    const qint64 offset = session.value(QStringLiteral("uploadOffset")).toLongLong();
    if (id.isEmpty() || !fileendpoints::isAllowedScheme(QUrl(url)) || offset <= 0 || offset >= fileSize_ ||
        session.value(QStringLiteral("uploadSize")).toLongLong() != fileSize_) {
        return false;
    }
    file_ = std::make_unique<QFile>(descriptor_.filePath());
    if (!file_->open(QIODevice::ReadOnly)) {
        file_.reset();
        return false;
    }
    sessionId_ = id;
    uploadUrl_ = url;
    resumed_ = true;
    beginChunks();
    offset_ = offset;
    chunkSize_ = std::min(bestCurrentNetworkPocketSize(), fileSize_ - offset_);
    reportProgress(offset_);
    postNextPacket();
    return true;
}

void MCUploadFileOperation::beginChunks() {
    fileanalytics::logEvent(fileanalytics::kUpload, QStringLiteral("Started"), msg_->operationInfo());
    restarts_ = 0;
    remainingSignRetries_ = 2;
    remainingPendingWaits_ = 3;
    if (!anonymous_ && !signManager_) {
        signManager_ = std::make_unique<FileSharingSignManager>(msg_->peerBuddy(), [this] {
            if (waitingForSigning_) {
                resend_.cancel();
                postNextPacket();
            }
        });
    }
    if (signManager_) {
        signManager_->resetState();
    }
}

void MCUploadFileOperation::saveSession(bool now) {
    // The session is kept with the message (not its credentials), so a later run, also after the app
    // was stopped, goes on where the host stands.
    setInfo(*msg_, kUploadFileSessionInfoKey,
            QVariantMap{{QStringLiteral("uploadSessionId"), sessionId_},
                        {QStringLiteral("uploadSessionUrl"), uploadUrl_},
                        {QStringLiteral("uploadOffset"), offset_},
                        {QStringLiteral("uploadSize"), fileSize_}});
    const std::int64_t ms = platform::Clock::instance().monotonicMs();
    if (now || ms - sessionSavedMs_ >= kSessionSaveIntervalMs ||
        offset_ - sessionSavedOffset_ >= kSessionSaveBytes) {
        sessionSavedMs_ = ms;
        sessionSavedOffset_ = offset_;
        msg_->updateInDb();
    }
}

bool MCUploadFileOperation::retryIfTransient(int error) {
    if ((error != httperror::ConnectionFailure && error != httperror::TimedOut) ||
        msg_->fileOperationRetryCount() >= kMaxAutomaticRetries) {
        return false;
    }
    cleanUploading();
    updateMsgState();
    retryLater();
    return true;
}

void MCUploadFileOperation::onStorageReply(MCHttpRequest* request) {
    if (request->errorCode() != 0) {
        if (!retryIfTransient(request->errorCode())) {
            fail(request->errorCode());
        }
        return;
    }
    const QVariantList reply = wimurl::convertFromJSON(request->responseBody()).toList();
    const QVariantMap place = reply.size() > 2 ? reply[2].toMap() : QVariantMap();
    const bool usable = request->statusCode() == 200 && reply.size() > 2 &&
                        reply[1].toString().compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0 &&
                        place.contains(QStringLiteral("host")) && place.contains(QStringLiteral("url"));
    if (!usable) {
        fail(filestatus::InvalidUploadSession);
        return;
    }
    file_ = std::make_unique<QFile>(descriptor_.filePath());
    if (!file_->open(QIODevice::ReadOnly)) {
        fail(filestatus::FailToOpenLocalFile);
        return;
    }
    chunkSize_ = std::min(bestCurrentNetworkPocketSize(), fileSize_);
    offset_ = 0;
    uploadUrl_ =
        place.value(QStringLiteral("host")).toString() + place.value(QStringLiteral("url")).toString();
    if (!fileendpoints::isAllowedScheme(QUrl(uploadUrl_))) {
        fail(filestatus::InvalidUploadSession);
        return;
    }
    sessionId_ = QStringLiteral("%1_%2").arg(
        MD5::stringMD5(QSysInfo::machineHostName() + QString::fromLatin1(QSysInfo::machineUniqueId())),
        QString::number(platform::Clock::instance().now().toMSecsSinceEpoch() / 1000.0, 'f', 6));
    beginChunks();
    saveSession(true);
    sessionRequest_.release()->deleteLater();
    postNextPacket();
}

void MCUploadFileOperation::postNextPacket() {
    if (!shouldProgress()) {
        return;
    }
    waitingForSigning_ = false;
    if (chunkRequest_) {
        chunkRequest_->onFinished = nullptr;
        chunkRequest_->cancel();
        chunkRequest_.release()->deleteLater();
    }
    // The host's own query stays; ours follows it.
    QUrl url(uploadUrl_);
    const QString ours = QStringLiteral("upload=1&swf=1&upmode=contextflash&sourcehost=%1&hidelinkcode=1")
                             .arg(wimurl::urlencode(fileendpoints::sourceHost()));
    const QString host = url.query(QUrl::FullyEncoded);
    url.setQuery(host.isEmpty() ? ours : host + QLatin1Char('&') + ours, QUrl::StrictMode);
    auto request = std::make_unique<MCHttpRequest>(url);
    // The host answers with a range or the link codes: a few bytes.
    request->setMaxBytes(filesharing::kMaxDescriptionBytes);
    // A host that takes the chunk a byte at a time fails it as timed out.
    request->setMinimumRate(filesharing::kSlowestTransferBytes, filesharing::kSlowestTransferWindowMs);
    request->setMethod("POST");
    request->setHeader("X-Content-Range", QStringLiteral("bytes %1-%2/%3")
                                              .arg(offset_)
                                              .arg(offset_ + chunkSize_ - 1)
                                              .arg(fileSize_)
                                              .toLatin1());
    request->setHeader("Session-ID", sessionId_.toLatin1());
    request->setHeader("Content-Type", "application/octet-stream");
    request->setHeader("Content-Disposition",
                       "attachment; filename=\"" + descriptor_.fileName().toUtf8() + '"');
    QByteArray body;
    if (file_ && file_->seek(offset_)) {
        body = file_->read(chunkSize_);
    }
    if (body.size() != chunkSize_) {
        fileanalytics::trackEvent(fileanalytics::kUploadAction,
                                  QStringLiteral("%1 %2: fail to load packet (%3) from file, body %4")
                                      .arg(mimeType_, fileanalytics::networkStatus())
                                      .arg(chunkSize_)
                                      .arg(body.size()));
        if (!retryLoadPacket_) {
            retryLoadPacket_ = true;
            resend_ = platform::Clock::instance().callAfter(2000, this, [this] {
                file_ = std::make_unique<QFile>(descriptor_.filePath());
                if (!file_->open(QIODevice::ReadOnly)) {
                    fail(filestatus::FailToOpenLocalFile);
                    return;
                }
                postNextPacket();
            });
            return;
        }
        fail(filestatus::FailToLoadPacket);
        return;
    }
    request->setBody(body);
    request->setSendAtOnce(true);
    // Every chunk is signed once the sign manager can; until then the chunks before the last go
    // unsigned, and only the last one waits for its signature.
    const bool last = offset_ + chunkSize_ >= fileSize_;
    if (!anonymous_ && signManager_) {
        switch (signManager_->signHttpRequest(*request)) {
        case FileSharingSignManager::Result::Signed:
            break;
        case FileSharingSignManager::Result::Pending:
            if (!last) {
                break;
            }
            if (--remainingPendingWaits_ >= 0) {
                waitingForSigning_ = true;
                resend_ = platform::Clock::instance().callAfter(10000, this, [this] { postNextPacket(); });
                return;
            }
            anonymous_ = true;
            break;
        case FileSharingSignManager::Result::Error:
            if (--remainingSignRetries_ < 0) {
                anonymous_ = true;
                break;
            }
            remainingPendingWaits_ = 3;
            waitingForSigning_ = true;
            signManager_->updateState();
            if (!last) {
                break; // sent now, and again signed once the sign manager reports
            }
            resend_ = platform::Clock::instance().callAfter(500, this, [this] { postNextPacket(); });
            return;
        }
    }
    if (anonymous_) {
        signManager_.reset();
    }
    chunkRequest_ = std::move(request);
    const qint64 base = offset_;
    chunkRequest_->onSendProgress = [this, base](MCHttpRequest*, qint64 sent) {
        reportProgress(base + sent);
    };
    chunkRequest_->onFinished = [this](MCHttpRequest* r) { onChunkReply(r); };
    lastStatus_ = 0;
    saveSession(false);
    if (!chunkRequest_->start()) {
        fail(filestatus::UnexpectedHttpCode);
    }
}

void MCUploadFileOperation::onChunkReply(MCHttpRequest* request) {
    retryLoadPacket_ = false;
    const int error = request->errorCode();
    const int status = request->statusCode();
    const QByteArray body = request->responseBody();
    lastStatus_ = status;
    chunkRequest_.release()->deleteLater();
    if (error != 0) {
        if (!retryIfTransient(error)) {
            fail(error);
        }
        return;
    }
    const bool resumed = std::exchange(resumed_, false);
    // A kept session the host no longer knows (it answers no range of it): a new one, from the start.
    const auto unknownSession = [&] {
        if (!resumed) {
            return false;
        }
        qCInfo(lcUpload, "the host no longer has the upload's session: a new one from the start");
        cleanUploading();
        setInfo(*msg_, kUploadFileSessionInfoKey, {});
        postFileToHost();
        return true;
    };
    if (status == 201) {
        static const QRegularExpression range(QStringLiteral("^\\s*(\\d+)-(\\d+)/(\\d+)\\s*$"));
        const QRegularExpressionMatch match = range.match(QString::fromLatin1(body));
        if (!match.hasMatch()) {
            if (!unknownSession()) {
                fail(filestatus::InvalidContentRange);
            }
            return;
        }
        const qint64 first = match.captured(1).toLongLong();
        const qint64 lastByte = match.captured(2).toLongLong();
        const qint64 total = match.captured(3).toLongLong();
        // The host's range is checked: it lies within the file, and the upload must advance.
        if (total != fileSize_ || lastByte < first || lastByte >= fileSize_) {
            if (!unknownSession()) {
                fail(filestatus::InvalidContentRange);
            }
            return;
        }
        const qint64 next = first == 0 ? lastByte + 1 : 0;
        if (next <= offset_ && ++restarts_ > kMaxRestarts) {
            fail(filestatus::InvalidContentRange);
            return;
        }
        if (next > offset_) {
            msg_->setFileOperationRetryCount(0);
        }
        offset_ = next;
        chunkSize_ = std::min(bestCurrentNetworkPocketSize(), fileSize_ - offset_);
        reportProgress(offset_);
        resend_ = platform::Clock::instance().callAfter(0, this, [this] { postNextPacket(); });
        return;
    }
    if (status == 200) {
        reportProgress(fileSize_);
        checkForUVOAuthError(body);
        const QVariantMap codes = getLinkCodesFromResponse(body);
        if (codes.isEmpty()) {
            fail(filestatus::InvalidUploadedFileInfo);
            return;
        }
        succeed(codes);
        return;
    }
    if (!unknownSession()) {
        fail(filestatus::UnexpectedHttpCode);
    }
}

void MCUploadFileOperation::checkForUVOAuthError(const QByteArray& body) {
    if (!body.contains("uvoautherror")) {
        return;
    }
    const QJsonValue value = QJsonDocument::fromJson(body).object().value(QStringLiteral("uvoautherror"));
    const QString text =
        value.isString()   ? value.toString()
        : value.isObject() ? QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact))
                           : value.toVariant().toString();
    fileanalytics::trackEvent(fileanalytics::kUploadAction,
                              QStringLiteral("host not authorize user: %1").arg(text));
}

fileanalytics::TransferOutcome MCUploadFileOperation::outcome() const {
    fileanalytics::TransferOutcome o;
    o.action = fileanalytics::kUploadAction;
    o.mimeType = mimeType_;
    o.size = fileSize_;
    o.seconds = fileanalytics::secondsSince(startMs_);
    o.manualRetryCount = descriptor_.manualRetryCount;
    o.autoRetries = autoRetries_;
    return o;
}

void MCUploadFileOperation::succeed(const QVariantMap& codes) {
    fileanalytics::logEvent(fileanalytics::kUpload, QStringLiteral("Success"), msg_->operationInfo());
    descriptor_.linkcode = codes.value(QStringLiteral("linkcode")).toString();
    descriptor_.ulinkcode = codes.value(QStringLiteral("ulinkcode")).toString();
    filerecords::setDescriptor(*msg_, descriptor_);
    filesharing::insertOrUpdateFileRecord(*this);
    sendingFlags_ |= kSendingUploaded;
    setInfo(*msg_, kUploadFileSessionInfoKey, {});
    fileanalytics::reportSuccess(outcome());
    cleanUploading();
    if (const auto host =
            MCFileXferProtocolInfo::initWithLinkCode(descriptor_.linkcode, descriptor_.ulinkcode)) {
        filerecords::setHostInfo(*msg_, *host);
        msg_->setFileOperationRetryCount(0);
        msg_->setFileOperationRetryDate(platform::Clock::instance().now());
    }
    updateMsgState();
    // The album and the result follow a short wait, as the host's own clients do.
    handOver_ = platform::Clock::instance().callAfter(kHandOverDelayMs, this, [this] {
        if (isFinished()) {
            return;
        }
        if (operationFlags_ & fileoperationflags::KeepSource) {
            // A new photo or video that was to be kept goes to the album, and its working copy after it.
            operationFlags_ &= ~fileoperationflags::KeepSource;
            filesharing::saveToAlbum(msg_, infoText(*msg_, kOriginalFilePathKey), true);
            setInfo(*msg_, kOriginalFilePathKey, {});
        }
        updateMsgState();
        reportSuccess();
    });
}

void MCUploadFileOperation::fail(std::int32_t code) {
    if (isFinished()) {
        return;
    }
    // Failures of this side, not of the network or the host, are marked so in the report.
    static const QSet<std::int32_t> client{
        filestatus::InvalidFileSize,     filestatus::FailToOpenLocalFile,
        filestatus::FailToLoadPacket,    filestatus::InvalidUploadSession,
        filestatus::InvalidContentRange, filestatus::InvalidUploadedFileInfo};
    if (client.contains(code)) {
        setInfo(*msg_, QStringLiteral("ErrorType"), QStringLiteral("CLIENT"));
        fileanalytics::logEvent(fileanalytics::kUpload, QStringLiteral("Fail"), msg_->operationInfo());
    }
    fileanalytics::reportFailure(
        outcome(), fileanalytics::reportedErrorForCode(code, fileanalytics::kUploadErrorDomain), lastStatus_);
    cleanUploading();
    if (!(sendingFlags_ & kSendingCancelled)) {
        sendingFlags_ |= kSendingFailed;
    }
    updateMsgState();
    reportFailWithStatusCode(code);
}

void MCUploadFileOperation::cleanUploading() {
    resend_.cancel();
    for (auto* request : {&sessionRequest_, &chunkRequest_}) {
        if (*request) {
            (*request)->onFinished = nullptr;
            (*request)->onSendProgress = nullptr;
            (*request)->cancel();
            request->release()->deleteLater();
        }
    }
    file_.reset();
    offset_ = 0;
    chunkSize_ = 0;
}

int MCUploadFileOperation::cancel() {
    handOver_.cancel();
    cleanUploading();
    reportCancel();
    return 0;
}

int MCUploadFileOperation::suspend() {
    cleanUploading();
    suspended_ = true;
    return 0;
}

int MCUploadFileOperation::resume() {
    // Goes on where the host stands, from the session kept with the message.
    if (std::exchange(suspended_, false) && !isFinished()) {
        postFileToHost();
    }
    return 0;
}

// --- link sending -------------------------------------------------------------------------------

QString MCFileSharingSendFileUrlOperation::buildLinkToFileForMsg(const MCMsg& message) {
    const auto descriptor = filerecords::descriptorOf(message);
    if (!descriptor) {
        return {};
    }
    const bool uvoPeer = message.peerBuddyPID().section(QLatin1Char('|'), 1, 1) == QLatin1String("vav");
    if (uvoPeer && !descriptor->linkcode.isEmpty()) {
        return fileendpoints::uvoLinkBase() + QStringLiteral("files/get?fileId=") + descriptor->linkcode;
    }
    if (!uvoPeer && !descriptor->ulinkcode.isEmpty()) {
        return fileendpoints::kvimLinkBase() + QStringLiteral("get/") + descriptor->ulinkcode;
    }
    if (!descriptor->linkcode.isEmpty()) {
        return fileendpoints::kvimLinkBase() + QStringLiteral("get/") + descriptor->linkcode;
    }
    return {};
}

int MCFileSharingSendFileUrlOperation::run() {
    reportStart();
    send_ = platform::Clock::instance().callAfter(0, this, [this] { sendFileURLToUser(); });
    return 1;
}

void MCFileSharingSendFileUrlOperation::sendFileURLToUser() {
    const std::shared_ptr<Buddy> buddy = msg_->peerBuddy();
    const std::shared_ptr<OBJCIM_Profile> account = buddy ? buddy->profile() : nullptr;
    const QString text = buildLinkToFileForMsg(*msg_);
    if (msg_->state() != MCMsgState::InProgress || msg_->fileMessageState() != FS::SendFileUrl || !account ||
        text.isEmpty()) {
        reportFail();
        return;
    }
    // The account keeps the text it is given until the network takes it, and sends it again after a
    // restart. Were the row still in this step on disk at that moment, a restart would run the step
    // again and the peer would get the link twice; so the row says "sent" on disk first. The account's
    // copy names the row (its reference), so that copy's answer reaches the row even after a restart.
    // Until that answer the row's result says "handed over": a restart whose account names no such
    // saved link knows that a kill kept it from leaving, and marks the row failed.
    msg_->setResult(MCMsgResult::HandedOver);
    if (!recordHandOver()) {
        retryLater();
        return;
    }
    const auto descriptor = filerecords::descriptorOf(*msg_);
    const unsigned opid = account->sendFileLink(
        buddy.get(), text, descriptor ? descriptor->ulinkcode : QString(), msg_->localId());
    if (opid == 0) {
        reportFail();
        return;
    }
    msg_->setMsgId(opid);
    // The network's answer is matched among the messages that the account's file agent waits for.
    if (auto* agent = dynamic_cast<MCMsgAgent*>(account->fileAgent())) {
        agent->addMsgToOutgoingQueue(msg_);
    }
    if (handOverHook()) {
        handOverHook()(*msg_, opid);
    }
    reportSuccess();
}

bool MCFileSharingSendFileUrlOperation::recordHandOver() const {
    const std::shared_ptr<MCMsgAgent> agent = msg_->agent();
    if (!agent || msg_->isFake() || !KVMsgProcessingManager::shared()) {
        return true; // a message outside the store: there is nothing to send twice after a restart
    }
    QVariantMap info = agent->generateInfoFromMessage(*msg_);
    info.insert(msginfo::kFileMessageState, int(FS::Done));
    info.insert(msginfo::kState, int(MCMsgState::Sent));
    info.insert(msginfo::kStatusCode, MCMsgResult::HandedOver);
    info.insert(msginfo::kMarkAsUpdate, true);
    info.insert(msginfo::kSkipNotification, true);
    return KVMsgProcessingManager::processMessageWithInfo(info) && KVMsgProcessingManager::save();
}

std::function<void(const MCMsg&, unsigned)>& MCFileSharingSendFileUrlOperation::handOverHook() {
    static std::function<void(const MCMsg&, unsigned)> hook;
    return hook;
}
