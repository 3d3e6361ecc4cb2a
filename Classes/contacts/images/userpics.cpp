#include "Classes/contacts/images/userpics.h"

#include "Classes/contacts/accountnotifications.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/contactaccount.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "mprotolib/improfileslib/vav/avatarmanager.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

#include <QPainter>
#include <QPainterPath>
#include <QThread>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QString kCorneredPrefix = QStringLiteral("cornered_");

// The leading decimal digits of a text as a number; 0 without any.
int leadingNumber(QStringView text) {
    qsizetype digits = 0;
    while (digits < text.size() && text[digits].isDigit() && digits < 9) {
        ++digits;
    }
    return digits ? text.left(digits).toInt() : 0;
}

// Where the "_" after the edge lies, -1 for a text that is no key. The search stops before the last
// character, so a pid is never empty.
qsizetype separatorOfKey(const QString& key) {
    if (key.size() < 2) {
        return -1;
    }
    const qsizetype last = key.size() - 1;
    const qsizetype from = key.startsWith(kCorneredPrefix) ? kCorneredPrefix.size() + 1 : 0;
    const qsizetype at = key.indexOf(QLatin1Char('_'), from);
    return at >= 0 && at < last ? at : -1;
}

// The side of each corner square that the rounding may paint: the radius in pixels and one more for
// the antialiased edge.
int cornerSide() {
    return int(std::ceil(KVUserpicsController::kCornerRadius * KVUserpicsController::kPictureScale)) + 1;
}

// Copies a `side` square of 32-bit pixels at `from` in `source` to `to` in `target`.
void copySquare(const QImage& source, QPoint from, QImage& target, QPoint to, int side) {
    for (int y = 0; y < side; ++y) {
        const auto* in = reinterpret_cast<const quint32*>(source.constScanLine(from.y() + y)) + from.x();
        auto* out = reinterpret_cast<quint32*>(target.scanLine(to.y() + y)) + to.x();
        std::copy(in, in + side, out);
    }
}

// Where the four corner squares of an `edge` picture lie, in the order they are packed.
std::array<QPoint, 4> cornerPlaces(int edge, int side) {
    const int far = edge - side;
    return {QPoint(0, 0), QPoint(far, 0), QPoint(0, far), QPoint(far, far)};
}

} // namespace

// The avatar manager's results, on the thread that built the controller (the main thread in the app).
class KVUserpicsController::AvatarManagerHandler final : public AvatarManagerObserver {
public:
    explicit AvatarManagerHandler(KVUserpicsController* owner) : owner_(owner) {}

    void handleAvatarRequestFinished(IMContactHandle, int size, QMByteArray data, int code, unsigned opid,
                                     unsigned knownSize) override {
        // The contact is not needed: the key travels with the operation.
        owner_->handleAvatarRequestFinished(size, data, code, opid, knownSize);
    }
    void handleAvatarsForContactObsolete(IMContactHandle contact, unsigned size) override {
        const std::shared_ptr<Buddy> buddy = Buddy::buddyForContact(contact);
        if (!buddy) {
            return;
        }
        owner_->clearObsoleteAvatarsForBuddy(*buddy, int(size));
        owner_->loadNextUserpic();
    }

private:
    KVUserpicsController* owner_;
};

uikit::NetworkPictureLimits KVUserpicsController::pictureLimits() {
    return {uikit::PictureFormat::Png | uikit::PictureFormat::Jpeg | uikit::PictureFormat::Gif |
                uikit::PictureFormat::WebP,
            2048, 2048LL * 2048};
}

KVUserpicsController* KVUserpicsController::shared() {
    static KVUserpicsController* controller = new KVUserpicsController;
    return controller;
}

KVUserpicsController::KVUserpicsController()
    : handler_(std::make_unique<AvatarManagerHandler>(this)),
      workers_(std::make_unique<platform::OperationQueue>(QStringLiteral("userpics"),
                                                          std::clamp(QThread::idealThreadCount(), 1, 4))) {
    cache_.setMaxCost(kCacheCostLimit);
}

KVUserpicsController::~KVUserpicsController() {
    // No picture work may outlive the controller: what has not started is dropped, the rest finishes
    // (and what it would add then is refused).
    workers_->cancelAll();
    workers_->stop();
    workers_.reset();
    handler_.reset();
}

// ---------------------------------------------------------------------------------------------------
// Keys

QString KVUserpicsController::cacheKeyForPid(const QString& pid, int size, bool corners) {
    return (corners ? kCorneredPrefix : QString()) + QString::number(size) + QLatin1Char('_') + pid;
}

int KVUserpicsController::sizeForUserpicKey(const QString& key) {
    const qsizetype at = separatorOfKey(key);
    if (at < 0) {
        return 0;
    }
    const qsizetype from = key.startsWith(kCorneredPrefix) ? kCorneredPrefix.size() : 0;
    return leadingNumber(QStringView(key).mid(from, at - from));
}

QString KVUserpicsController::pidForUserpicKey(const QString& key) {
    const qsizetype at = separatorOfKey(key);
    return at < 0 ? QString() : key.mid(at + 1);
}

// ---------------------------------------------------------------------------------------------------
// Asking

QImage KVUserpicsController::userpicForBuddyPID(const QString& pid, int size, bool roundedCorners,
                                                bool useDefaultIfEmpty, bool startDownloadIfEmpty) {
    const QImage image = userpicForBuddyPIDStartingDownload(pid, size, roundedCorners, startDownloadIfEmpty);
    return image.isNull() && useDefaultIfEmpty ? defaultUserpicForSize(size, roundedCorners) : image;
}

QImage KVUserpicsController::userpicForBuddyPIDStartingDownload(const QString& pid, int size,
                                                                bool roundedCorners,
                                                                bool startDownloadIfEmpty) {
    if (pid.isEmpty()) {
        return {};
    }
    const QString key = cacheKeyForPid(pid, size, roundedCorners);
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        if (const Entry* entry = cache_.object(key)) {
            if (entry->corners.isNull()) {
                return entry->image;
            }
            // Asked for itself, the plain variant is kept whole from then on.
            const QImage plain = plainFromRounded(entry->image, entry->corners);
            storeInCache(key, plain, size);
            return plain;
        }
    }
    const QByteArray bytes = AvatarManager::instance()->cachedAvatar(pid, size);
    if (bytes.isEmpty()) {
        if (startDownloadIfEmpty && !requested_.contains(key)) {
            requested_.insert(key);
            if (!paused_) {
                addUserpicInfo({key, pid, size, roundedCorners});
                loadNextUserpic();
            }
        }
        return {};
    }
    // The avatar manager's store holds what the server sent: bounded like any picture from it.
    QImage image = uikit::decodeNetworkPicture(bytes, pictureLimits()).image;
    if (!image.isNull()) {
        // Until it is cut square, the picture shows at about the asked edge.
        image.setDevicePixelRatio(std::max<qreal>(1.0, std::min(image.width(), image.height()) *
                                                           kPictureScale / std::max(1, size)));
    }
    storeInCache(key, image, size);
    userpicDownloadForUserpicKey(key, image);
    return image;
}

bool KVUserpicsController::checkUserpicForBuddyPID(const QString& pid, int size, bool roundedCorners) const {
    if (cachedState(cacheKeyForPid(pid, size, roundedCorners)) == Cached::NoPicture) {
        return false;
    }
    return AvatarManager::instance()->hasCachedAvatar(pid, size);
}

QImage KVUserpicsController::defaultUserpicForSize(int size, bool) {
    // Cut at the asked edge like a contact's own picture: the views draw a userpic at its own size, so a
    // larger default showed only its top left corner.
    const int edge = size > 0 ? size : userpicSizeSmall();
    QImage& cut = defaultUserpics_[edge];
    if (cut.isNull()) {
        // The start draws the drawing at twice its size ahead; larger edges draw it anew, sharp.
        const qreal points = uikit::Artwork::pointSize(QStringLiteral("ava_mono")).width();
        const qreal scale = points > 0 ? std::max(kPictureScale, edge / points) : kPictureScale;
        const QImage picture = uikit::Artwork::image(QStringLiteral("ava_mono"), scale);
        cut = makeImageAppropriate(picture, edge).imageWithRoundedCorners;
    }
    return cut;
}

QImage KVUserpicsController::defaultUserpic() {
    return defaultUserpicForSize(userpicSizeSmall(), true);
}

KVUserpicsController::Cached KVUserpicsController::cachedState(const QString& key) const {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const Entry* entry = cache_.object(key);
    return !entry ? Cached::Nothing : entry->image.isNull() ? Cached::NoPicture : Cached::Picture;
}

void KVUserpicsController::storeInCache(const QString& key, const QImage& image, int size,
                                        const QImage& corners) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    cache_.insert(key, new Entry{image, corners}, qsizetype(size) * size);
}

// ---------------------------------------------------------------------------------------------------
// Loading

void KVUserpicsController::pauseUserpicsLoad() {
    if (paused_) {
        return;
    }
    paused_ = true;
    requested_.clear();
    std::lock_guard<std::mutex> g(queueLock_);
    queue_.clear();
}

bool KVUserpicsController::resumeUserpicsLoad() {
    if (!paused_) {
        return false;
    }
    paused_ = false;
    requested_.clear();
    std::lock_guard<std::mutex> g(queueLock_);
    queue_.clear();
    return true;
}

int KVUserpicsController::queuedCount() const {
    std::lock_guard<std::mutex> g(queueLock_);
    return int(queue_.size());
}

void KVUserpicsController::addUserpicInfo(const LoadingInfo& info) {
    std::lock_guard<std::mutex> g(queueLock_);
    queue_.push_back(info);
}

std::optional<KVUserpicsController::LoadingInfo> KVUserpicsController::nextUserpicInfo() {
    std::lock_guard<std::mutex> g(queueLock_);
    if (queue_.empty()) {
        return std::nullopt;
    }
    LoadingInfo info = std::move(queue_.back());
    queue_.pop_back();
    return info;
}

void KVUserpicsController::loadNextUserpic() {
    // The operations registry arms its expiry check on the thread that creates an operation, which
    // must run an event loop: the (short) start of a load therefore runs on the main thread.
    onMainQueue([this] { loadOne(); });
}

void KVUserpicsController::loadOne() {
    const std::optional<LoadingInfo> info = nextUserpicInfo();
    if (!info) {
        return;
    }
    IIMProfile* profile = IMProfilesManager::instance()->profileByPid(info->pid);
    if (!profile) {
        // No account answers for the pid: it has no picture.
        storeInCache(info->userpicKey, {}, info->size);
        notifyUserpicCompleted(info->userpicKey);
        return;
    }
    const QString uid = ContactAccount::contactUidFromPid(info->pid);
    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    const unsigned opid = operations->createOperation(kLoadLifetimeSeconds);
    operations->setOperationText(opid, info->userpicKey);
    {
        std::lock_guard<std::mutex> g(opidsLock_);
        opids_.insert(opid);
    }
    AvatarManager::instance()->requestAvatar(IMProfilesManager::makeContactPid(profile, uid), info->size,
                                             opid);
}

void KVUserpicsController::handleAvatarRequestFinished(int size, const QByteArray& data, int code,
                                                       unsigned opid, unsigned knownSize) {
    {
        // Other users of the avatar manager get their own answers.
        std::lock_guard<std::mutex> g(opidsLock_);
        if (!opids_.remove(opid)) {
            return;
        }
    }
    IMOperationsManager* operations = IMProfilesManager::operationsManagerInstance();
    if (operations->operationFlag(opid) == 1) {
        return;
    }
    const QString key = operations->operationText(opid);
    operations->finishOperation(opid);
    if (key.isEmpty()) {
        loadNextUserpic();
        return;
    }
    workers_->add([this, key, size, data, code, knownSize] {
        QImage picture;
        if (code == 404) {
            // The server has none: the key answers "no picture" until the cache is emptied.
            onMainQueue([this, key, size] { storeInCache(key, {}, size); });
        } else if (knownSize == 0) {
            // A known placeholder picture is no picture of the contact's own.
            picture = uikit::decodeNetworkPicture(data, pictureLimits()).image;
        }
        userpicDownloadForUserpicKey(key, picture);
        loadNextUserpic();
    });
}

void KVUserpicsController::userpicDownloadForUserpicKey(const QString& key, const QImage& userpic) {
    if (userpic.isNull()) {
        notifyUserpicCompleted(key);
        return;
    }
    workers_->add([this, key, userpic] {
        const Variants variants = makeImageAppropriate(userpic, sizeForUserpicKey(key));
        onMainQueue([this, key, variants] { handleAppropriateImage(key, variants); });
    });
}

void KVUserpicsController::handleAppropriateImage(const QString& key, const Variants& variants) {
    const QString pid = pidForUserpicKey(key);
    const int size = sizeForUserpicKey(key);
    {
        // One load fills both variants.
        std::lock_guard<std::recursive_mutex> g(mutex_);
        const QImage corners =
            variants.imageWithRoundedCorners.isNull() ? QImage() : cornersOfPlain(variants.image);
        if (!corners.isNull()) {
            storeInCache(cacheKeyForPid(pid, size, false), variants.imageWithRoundedCorners, size, corners);
        } else if (!variants.image.isNull()) {
            storeInCache(cacheKeyForPid(pid, size, false), variants.image, size);
        }
        if (!variants.imageWithRoundedCorners.isNull()) {
            storeInCache(cacheKeyForPid(pid, size, true), variants.imageWithRoundedCorners, size);
        }
    }
    notifyUserpicCompleted(key);
}

void KVUserpicsController::notifyUserpicCompleted(const QString& key) {
    onMainQueue([key] {
        platform::NotificationCenter::instance().post(kNewAvatarNotification, nullptr,
                                                      {{QStringLiteral("key"), key}});
    });
}

void KVUserpicsController::onMainQueue(std::function<void()> fn) {
    // Queued on the controller: a call still waiting when it goes is dropped with it.
    QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------------------------------
// Pictures

KVUserpicsController::Variants KVUserpicsController::makeImageAppropriate(const QImage& picture, int edge) {
    if (picture.isNull() || edge <= 0) {
        return {};
    }
    const qreal side = edge / kPictureScale; // in points
    const QRectF square(0, 0, side, side);
    // The shorter side fills the square, centred; the overlap of the longer one is cut off.
    const qreal scale = side / std::min(picture.width(), picture.height());
    const qreal dx = (side - picture.width() * scale) / 2;
    const qreal dy = (side - picture.height() * scale) / 2;

    QImage plain(edge, edge, QImage::Format_RGB32);
    plain.setDevicePixelRatio(kPictureScale);
    plain.fill(Qt::white);
    {
        QPainter p(&plain);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(square.adjusted(dx, dy, -dx, -dy), picture);
    }
    QImage rounded = plain.copy();
    rounded.setDevicePixelRatio(kPictureScale);
    {
        QPainterPath corners;
        corners.setFillRule(Qt::OddEvenFill);
        corners.addRect(square);
        corners.addRoundedRect(square, kCornerRadius, kCornerRadius);
        QPainter p(&rounded);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(corners, Qt::white);
    }
    return {plain, rounded};
}

QImage KVUserpicsController::cornersOfPlain(const QImage& plain) {
    const int side = cornerSide();
    if (plain.isNull() || plain.format() != QImage::Format_RGB32 || plain.width() != plain.height() ||
        plain.width() < 2 * side) {
        return {};
    }
    QImage corners(2 * side, 2 * side, QImage::Format_RGB32);
    const std::array<QPoint, 4> places = cornerPlaces(plain.width(), side);
    const std::array<QPoint, 4> packed = cornerPlaces(2 * side, side);
    for (size_t i = 0; i < places.size(); ++i) {
        copySquare(plain, places[i], corners, packed[i], side);
    }
    return corners;
}

QImage KVUserpicsController::plainFromRounded(const QImage& rounded, const QImage& corners) {
    const int side = cornerSide();
    if (rounded.isNull() || corners.size() != QSize(2 * side, 2 * side) || rounded.width() < 2 * side) {
        return rounded;
    }
    QImage plain = rounded.copy();
    plain.setDevicePixelRatio(rounded.devicePixelRatio());
    const std::array<QPoint, 4> places = cornerPlaces(plain.width(), side);
    const std::array<QPoint, 4> packed = cornerPlaces(2 * side, side);
    for (size_t i = 0; i < places.size(); ++i) {
        copySquare(corners, packed[i], plain, places[i], side);
    }
    return plain;
}

// ---------------------------------------------------------------------------------------------------
// Changes

void KVUserpicsController::sendUserPickUpdatedNotificationWithInfo(const QVariantMap& info) {
    platform::NotificationCenter::instance().post(kNotificationUserpicPrepared, nullptr, info);
}

void KVUserpicsController::clearObsoleteAvatarsForBuddy(const Buddy& buddy, int withoutSize) {
    clearObsoleteAvatarsForPid(buddy.pid(), withoutSize);
}

void KVUserpicsController::clearObsoleteAvatarsForPid(const QString& pid, int withoutSize) {
    bool removed = false;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        for (int size : arrayOfSizes()) {
            if (size == withoutSize) {
                continue;
            }
            for (bool corners : {true, false}) {
                removed = cache_.remove(cacheKeyForPid(pid, size, corners)) || removed;
            }
        }
    }
    if (removed) {
        platform::NotificationCenter::instance().post(kNotificationSomeAvatarsAreObsoleted);
    }
}

void KVUserpicsController::didReceiveMemoryWarning() {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    cache_.clear();
}
