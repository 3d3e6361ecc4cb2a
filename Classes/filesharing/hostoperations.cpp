/*
 * Asks the file host single questions on behalf of a message and writes the answers back into it.
 * The base step owns at most one request: run() starts it, the reply goes to didRequestFinish() or
 * didRequestFail(), and those end the step through a report call or put it off with retryLater().
 * The description step stores the host's data and turns the message into a photo or video; the
 * thumbnail step relies on that stored data for its address, so it has to come later. Thumbnails
 * pass through the cache first, then the message's descriptor, and only then is the notification
 * posted.
 */
#include "Classes/filesharing/hostoperations.h"

#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/fileanalytics.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/thumbnails.h"
#include "Classes/messages/text/msgtypedetector.h"
#include "Classes/uikit/images/networkimage.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/queues.h"

#include <QImage>
#include <QJsonDocument>

namespace filesharing {

// The lambda keeps its own copy of the message pointer, since the caller's operation may be gone
// when the main loop gets to it.
void notifyThumbnailAvailable(const MCMsgPtr& message) {
    platform::runOnMainQueue([message] { message->fireCustomNotification(kMessageThumbnailAvailable, {}); });
}

void insertOrUpdateFileRecord(const MCFileSharingBaseOperation& operation) {
    // With a delegate of another kind, or none after a detach, the cast gives null and no record
    // is written.
    if (auto* manager = dynamic_cast<MCFileSharingManager*>(operation.delegate());
        manager && operation.msg()) {
        manager->saveCachedFileInfoForMsg(*operation.msg());
    }
}

// True also covers the cases with nothing to save (no message, no file agent, an empty path) and
// every video, so a caller can read false as "this photo could not be decoded" and nothing else.
bool saveToAlbum(const MCMsgPtr& message, const QString& path, bool removeAfterSave) {
    const std::shared_ptr<MCMsgAgent> agent = message ? message->agent() : nullptr;
    auto* files = dynamic_cast<MCFileAgent*>(agent.get());
    if (!files || path.isEmpty()) {
        return true;
    }
    if (message->type() == std::int32_t(MCMsgType::Video)) {
        files->saveVideoFromURL(QUrl::fromLocalFile(path), removeAfterSave);
    } else if (message->type() == std::int32_t(MCMsgType::Photo)) {
        const QImage image = files->savePhotoAtPath(path, removeAfterSave);
        // The map is a local copy, so the new entries reach the message only through
        // setOperationInfo(). A picture of 1200 by 800 is noted as "1200x800".
        QVariantMap info = message->operationInfo();
        info.insert(QStringLiteral("Resolution"),
                    QStringLiteral("%1x%2").arg(image.width()).arg(image.height()));
        info.insert(QStringLiteral("readyTime"), platform::Clock::instance().now());
        message->setOperationInfo(info);
        return !image.isNull();
    }
    return true;
}

} // namespace filesharing

// The request's callback holds a bare pointer to this step, so it must be cut off before the step
// goes.
MCFileSharingRequestOperation::~MCFileSharingRequestOperation() {
    cancelRequest();
}

// Replaces any request still under way, so a step never has two replies coming. False means that
// createRequest() gave none or that the request did not start.
bool MCFileSharingRequestOperation::startRequest() {
    cancelRequest();
    request_ = createRequest();
    if (!request_) {
        return false;
    }
    MCHttpRequest* request = request_.get();
    request->onFinished = [this](MCHttpRequest* r) {
        // Success needs both no client error and a 2xx status: a 404 arrives with error code 0 and
        // still goes to didRequestFail().
        const bool ok = r->errorCode() == 0 && r->statusCode() >= 200 && r->statusCode() < 300;
        if (ok) {
            didRequestFinish(r);
        } else {
            didRequestFail(r);
        }
    };
    return request->start();
}

void MCFileSharingRequestOperation::cancelRequest() {
    if (request_) {
        // The callback is cleared before cancel(), so nothing that cancel() sets off can come back
        // into a step that has given the request up.
        request_->onFinished = nullptr;
        request_->cancel();
        // It may be the caller: it goes at the next turn of the loop.
        request_.release()->deleteLater();
    }
}

// A client error has no usable HTTP status and becomes the general 2000; otherwise the status
// itself is the outcome, so a 404 is reported as 404.
void MCFileSharingRequestOperation::didRequestFail(MCHttpRequest* request) {
    reportFailWithStatusCode(request->errorCode() != 0 ? filestatus::Failed : request->statusCode());
}

// A return of 0 tells the queue that the step did not start; the queue then drops it and reports
// the message as refused.
int MCFileSharingRequestOperation::run() {
    reportStart();
    return startRequest() ? 1 : 0;
}

int MCFileSharingRequestOperation::cancel() {
    cancelRequest();
    reportCancel();
    return 0;
}

// Unlike cancel(), this reports nothing, so the delegate does not take the step as ended. The
// request itself is given up, and resume() asks again from the beginning with a newly made one.
int MCFileSharingRequestOperation::suspend() {
    cancelRequest();
    return 0;
}

int MCFileSharingRequestOperation::resume() {
    startRequest();
    return 0;
}

// A missing key reads as 0, so a reply without either number counts as processed.
bool MCFileHostInfoOperation::fileIsNotProcessedByServerYet(const QVariantMap& reply) {
    return reply.value(QStringLiteral("delay")).toLongLong() >= 1 &&
           reply.value(QStringLiteral("file_notready_count")).toLongLong() >= 1;
}

// An invalid QVariant is the sign to the level above to leave the entry out. Containers that end
// up empty are kept: {"a": null, "b": ["<NULL>"]} becomes {"b": []}.
QVariant MCFileHostInfoOperation::objectWithoutNull(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap cleaned;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QVariant v = objectWithoutNull(it.value());
            if (v.isValid()) {
                cleaned.insert(it.key(), v);
            }
        }
        return cleaned;
    }
    if (value.typeId() == QMetaType::QVariantList) {
        QVariantList cleaned;
        for (const QVariant& item : value.toList()) {
            const QVariant v = objectWithoutNull(item);
            if (v.isValid()) {
                cleaned.append(v);
            }
        }
        return cleaned;
    }
    if (value.isNull() || (value.typeId() == QMetaType::QString &&
                           value.toString().compare(QLatin1String("<null>"), Qt::CaseInsensitive) == 0)) {
        return {};
    }
    return value;
}

std::unique_ptr<MCHttpRequest> MCFileHostInfoOperation::createRequest() {
    const auto host = filerecords::hostInfoOf(*msg_);
    if (!host || host->linkCodeURL.trimmed().isEmpty()) {
        return nullptr;
    }
    QUrl url(host->linkCodeURL.trimmed());
    // This replaces the link's whole query: a link ending in "?a=1" is asked with "?json=1&meta=1"
    // alone.
    url.setQuery(QStringLiteral("json=1&meta=1"));
    auto request = std::make_unique<MCHttpRequest>(url);
    request->setMaxBytes(filesharing::kMaxDescriptionBytes);
    return request;
}

void MCFileHostInfoOperation::didRequestFinish(MCHttpRequest* request) {
    const QVariant parsed = QJsonDocument::fromJson(request->responseBody()).toVariant();
    if (parsed.typeId() != QMetaType::QVariantMap || !parsed.toMap().contains(QStringLiteral("file_list"))) {
        reportFail();
        return;
    }
    // Cleaning comes before the checks below, so that a "mime" of null counts as absent and
    // contains() can be relied on.
    const QVariantMap reply = objectWithoutNull(parsed).toMap();
    // Tested before the list, since a reply that is not ready may have an empty list, and that
    // would fail the step instead of putting it off.
    if (fileIsNotProcessedByServerYet(reply)) {
        retryLater();
        return;
    }
    const QVariantList list = reply.value(QStringLiteral("file_list")).toList();
    if (list.isEmpty() || !list.first().toMap().contains(QStringLiteral("mime"))) {
        reportFail();
        return;
    }
    // The reply is laid over the info already stored, so the update starts from what the message
    // has and not from a blank record.
    MCFileXferProtocolInfo host = filerecords::hostInfoOf(*msg_).value_or(MCFileXferProtocolInfo{});
    host.updateFromDictionary(list.first().toMap());
    filerecords::setHostInfo(*msg_, host);
    QVariantMap info = msg_->operationInfo();
    // The part after the last slash: "image/jpeg" gives "jpeg", and a text without a slash is
    // taken whole.
    info.insert(QStringLiteral("Type"), host.hostMimeType.section(QLatin1Char('/'), -1));
    msg_->setOperationInfo(info);
    fileanalytics::logEvent(fileanalytics::kDownload, QStringLiteral("MetadataReady"), info);
    // Called last because the base version reads the host info back from the message, where it
    // must already be stored.
    onFileHostInfoReceived();
}

void MCFileHostInfoOperation::didRequestFail(MCHttpRequest* request) {
    const int error = request->errorCode();
    // Only an unreachable host or a time-out is worth another try here; an HTTP error such as 404
    // fails at once. With the limit of 8, a count of 7 is still put off and a count of 8 goes on
    // to the ordinary failure.
    if ((error == httperror::ConnectionFailure || error == httperror::TimedOut) &&
        msg_->fileOperationRetryCount() < kMaxAutomaticRetries) {
        retryLater();
        return;
    }
    MCFileSharingRequestOperation::didRequestFail(request);
}

void MCFileHostInfoOperation::onFileHostInfoReceived() {
    const auto host = filerecords::hostInfoOf(*msg_);
    const std::int32_t type =
        MCMsgTypeDetector::messageTypeForMimeType(host ? host->hostMimeType : QString());
    // Checked before setType(), so a file that is neither photo nor video fails with the message's
    // type unchanged.
    if (type == 0 || type == std::int32_t(MCMsgType::File)) {
        reportFail();
        return;
    }
    // The type is set before success is reported, because a message still of type 510 has no
    // operation in the later steps.
    msg_->setType(type);
    // The retries of reaching the host are done with; the next steps count their own.
    msg_->setFileOperationRetryCount(0);
    reportSuccess();
}

// Without a preview address the file's own address serves. The cache key is made from this result
// when looking up, storing and filling the descriptor, so all three must use this method to agree.
QString MCFileDownloadThumbnailOperation::hostThumbnailURL() const {
    const auto host = filerecords::hostInfoOf(*msg_);
    if (!host) {
        return {};
    }
    return host->hostThumbUrl.isEmpty() ? host->hostFileUrl : host->hostThumbUrl;
}

int MCFileDownloadThumbnailOperation::run() {
    reportStart();
    const QString address = hostThumbnailURL();
    if (address.isEmpty()) {
        // The step has already reported its end, so it returns 1: with 0 the queue would also
        // report the message as refused.
        reportFail();
        return 1;
    }
    // A thumbnail already in the cache ends the step within run(), without a request.
    if (MCThumbnailCache::hasDataForKey(MCThumbnailCache::keyForURL(address))) {
        setThumbnailPathWithNotify();
        reportSuccess();
        return 1;
    }
    return startRequest() ? 1 : 0;
}

std::unique_ptr<MCHttpRequest> MCFileDownloadThumbnailOperation::createRequest() {
    const QUrl url(hostThumbnailURL());
    if (!fileendpoints::isAllowedScheme(url)) {
        return nullptr;
    }
    auto request = std::make_unique<MCHttpRequest>(url);
    request->setMaxBytes(filesharing::kMaxThumbnailBytes);
    return request;
}

void MCFileDownloadThumbnailOperation::didRequestFinish(MCHttpRequest* request) {
    const QByteArray body = request->responseBody();
    if (body.isEmpty()) {
        reportFail();
        return;
    }
    // The pixel limit is 2048 x 2048 = 4,194,304, and 16,777,216 for a JPEG that is scaled down. A
    // 4000 x 3000 picture has 12,000,000 pixels: as a JPEG it is decoded smaller, as a PNG it
    // counts as no picture.
    const uikit::NetworkPictureLimits limits{uikit::PictureFormat::Jpeg | uikit::PictureFormat::Png |
                                                 uikit::PictureFormat::Gif | uikit::PictureFormat::WebP,
                                             kMaxSide, kMaxPixels, kMaxScaledJpegPixels, true};
    uikit::decodeNetworkPictureLater(body, limits, this, [this, body](const uikit::NetworkPicture& picture) {
        // The step may be cancelled while the picture is being decoded; a finished step must not
        // store or report anything more.
        if (!isFinished()) {
            didDecodeThumbnail(body, picture.image);
        }
    });
}

void MCFileDownloadThumbnailOperation::didRequestFail(MCHttpRequest* request) {
    // A preview larger than any thumbnail (a host may give the photo itself) is no thumbnail: the step
    // ends without one and the file still comes, as when the answer is no picture.
    if (request->errorCode() == httperror::TooLarge) {
        reportSuccess();
        return;
    }
    MCFileSharingRequestOperation::didRequestFail(request);
}

void MCFileDownloadThumbnailOperation::didDecodeThumbnail(const QByteArray& body, const QImage& image) {
    // A body that is no picture (the host answers a short text for a video it has no preview of) means
    // the host has no thumbnail: the step ends without one and the file still comes. Stored, the text
    // would stand for a thumbnail for good, and the row would never make its own from the file.
    if (image.isNull()) {
        reportSuccess();
        return;
    }
    QByteArray jpeg = filethumbnails::thumbnailJpeg(image, msg_->type() == std::int32_t(MCMsgType::Video),
                                                    filethumbnails::kReceivedLimit);
    // If no JPEG could be made, the received bytes are stored as they came; they are known to
    // decode.
    if (jpeg.isEmpty()) {
        jpeg = body;
    }
    // Stored before the message is told, so whoever hears the notification finds the data under
    // the key.
    if (!MCThumbnailCache::storeData(jpeg, MCThumbnailCache::keyForURL(hostThumbnailURL()))) {
        reportFail();
        return;
    }
    setThumbnailPathWithNotify();
    filesharing::insertOrUpdateFileRecord(*this);
    reportSuccess();
}

void MCFileDownloadThumbnailOperation::setThumbnailPathWithNotify() {
    // Starts from the existing descriptor so that its other fields survive; a blank one is used
    // only when the message has none.
    MCFileDescriptor descriptor = filerecords::descriptorOf(*msg_).value_or(MCFileDescriptor{});
    descriptor.setThumbnailCacheId(MCThumbnailCache::keyForURL(hostThumbnailURL()));
    filerecords::setDescriptor(*msg_, descriptor);
    filesharing::notifyThumbnailAvailable(msg_);
    fileanalytics::logEvent(fileanalytics::kDownload, QStringLiteral("PreviewReady"), msg_->operationInfo());
}
