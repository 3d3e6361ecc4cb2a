#include "Classes/contacts/images/userpics.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/images/buddyimage.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "mprotolib/improfileslib/vav/avatarmanager.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QPainter>
#include <QPainterPath>

// Receives the core's answers on the main thread.
struct KVUserpicsController::Listener : AvatarManagerObserver {
    explicit Listener(KVUserpicsController* o) : owner(o) {}
    void handleAvatarRequestFinished(IMContactHandle contact, int size, QMByteArray data, int, unsigned,
                                     unsigned) override {
        QString pid;
        {
            IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
            // An answer may outlive its account (a removal, the end of the run): its profile is gone then.
            if (c && IMProfilesManager::instance()->hasProfile(c->profile()))
                pid = c->pid();
        }
        if (!pid.isEmpty())
            owner->pictureArrived(pid, size, data);
    }
    KVUserpicsController* owner;
};

KVUserpicsController* KVUserpicsController::shared() {
    static KVUserpicsController* controller = new KVUserpicsController;
    return controller;
}

KVUserpicsController::KVUserpicsController() : listener_(std::make_unique<Listener>(this)) {}
KVUserpicsController::~KVUserpicsController() = default;

QImage KVUserpicsController::rounded(const QImage& source, bool roundedCorners) {
    // Userpics are drawn at twice their size in points, so they stay sharp on dense screens.
    QImage image = source;
    image.setDevicePixelRatio(2);
    if (!roundedCorners || image.isNull())
        return image;
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(2);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), image.deviceIndependentSize());
    QPainterPath path;
    path.addRoundedRect(r, r.width() / 9.0, r.width() / 9.0);
    p.setClipPath(path);
    p.drawImage(r, image);
    return out;
}

QImage KVUserpicsController::defaultUserpicForSize(int size, bool roundedCorners) const {
    return rounded(BuddyImage::defaultAvatar(size), roundedCorners);
}

QImage KVUserpicsController::userpicForBuddyPID(const QString& pid, int size, bool roundedCorners,
                                                bool useDefaultIfEmpty) {
    const QString key = keyFor(pid, size) + (roundedCorners ? QStringLiteral("|r") : QString());
    if (auto it = thumbnails_.constFind(key); it != thumbnails_.constEnd())
        return *it;
    if (!pid.isEmpty()) {
        AvatarManager* manager = AvatarManager::instance();
        const QByteArray bytes = manager->cachedAvatar(pid, size);
        const QImage image = bytes.isEmpty() ? QImage() : QImage::fromData(bytes);
        if (!image.isNull()) {
            const QImage thumb = rounded(BuddyImage::thumbnailForImage(image, size), roundedCorners);
            thumbnails_.insert(key, thumb);
            return thumb;
        }
        const QString request = keyFor(pid, size);
        if (!paused_ && !asked_.contains(request)) {
            asked_.insert(request);
            manager->requestAvatar(pid, size, ++nextOpid_);
        }
    }
    return useDefaultIfEmpty ? defaultUserpicForSize(size, roundedCorners) : QImage();
}

bool KVUserpicsController::resumeUserpicsLoad() {
    const bool was = paused_;
    paused_ = false;
    return was;
}

void KVUserpicsController::flush() {
    thumbnails_.clear();
}

void KVUserpicsController::pictureArrived(const QString& pid, int size, const QByteArray& bytes) {
    const QString key = keyFor(pid, size);
    asked_.remove(key);
    if (bytes.isEmpty())
        return; // the server has none: the default stays
    thumbnails_.remove(key);
    thumbnails_.remove(key + QStringLiteral("|r"));
    platform::NotificationCenter::instance().post(kNewAvatarNotification, nullptr,
                                                  {{QStringLiteral("key"), key}});
}
