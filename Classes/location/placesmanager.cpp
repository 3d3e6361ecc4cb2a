/*
 * Runs one maps request at a time and reports its outcome to the delegate given with it. A request
 * passes prepare(), goes to the service, and its reply is parsed by a worker and handled on the
 * main queue by the kind that was asked for; a places answer waits for its icons before it is
 * delivered. generation_ ties every delayed callback to its request, and iconsPending_ counts the
 * work still open. Cancelling raises the first and zeroes the second, so late callbacks must check
 * the generation before they touch the count.
 */
#include "Classes/location/placesmanager.h"

#include "Classes/filesharing/filehttp.h"
#include "Classes/location/locationsettings.h"
#include "Classes/location/placesanswer.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/foundation/queues.h"
#include "platform/ui/alert.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>

MCLocationPlacesManager::MCLocationPlacesManager() = default;

uikit::NetworkPictureLimits MCLocationPlacesManager::iconLimits() {
    return {uikit::PictureFormat::Png | uikit::PictureFormat::Gif | uikit::PictureFormat::Jpeg, 512,
            512LL * 512};
}

MCLocationPlacesManager::~MCLocationPlacesManager() {
    freeDataBeforeDestroy();
}

QString MCLocationPlacesManager::iconFolder() {
    return QDir(uikit::MCSystemInfo::instance().userCacheDirectory()).filePath(QStringLiteral("placeIcons"));
}

QString MCLocationPlacesManager::iconFileName(const QString& iconUrl) {
    const QUrl url(iconUrl);
    if (iconUrl.isEmpty() || !url.isValid()) {
        return {};
    }
    // The address's last component names the file when it is a plain name; places that share an icon
    // share its file. Any other name is replaced by a digest of the address.
    const QString last = url.fileName();
    // A slash or a leading dot does not match, so the name stays a single component inside the
    // icon folder, at most 100 characters long. "cafe-71.png" is kept as it is; an address ending
    // in a slash has no last component and gets 40 hex digits plus ".png".
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,99}$"));
    if (plain.match(last).hasMatch()) {
        return last;
    }
    return QString::fromLatin1(QCryptographicHash::hash(iconUrl.toUtf8(), QCryptographicHash::Sha1).toHex()) +
           QStringLiteral(".png");
}

// Every request starts here. The checks come before any change, so a refused call leaves the kind,
// delegate and generation of the running request untouched. The service is made on first use, and
// again after freeDataBeforeDestroy().
LocStatus MCLocationPlacesManager::prepare(Kind kind, MILocationPlacesManagerDelegate* d) {
    if (isQuerying()) {
        return LocStatus::Busy;
    }
    if (!d) {
        return LocStatus::NoDelegate;
    }
    kind_ = kind;
    delegate_ = d;
    ++generation_;
    if (!service_) {
        service_ = std::make_unique<MCLocationGoogleMapsService>();
    }
    return LocStatus::Done;
}

LocStatus MCLocationPlacesManager::getPlacesByLocation(LocationCoordinate c,
                                                       MILocationPlacesManagerDelegate* d) {
    if (const LocStatus s = prepare(Kind::Nearby, d); s != LocStatus::Done) {
        return s;
    }
    // Cleared only once the request is accepted, since a running request may still be filling
    // icons for the old list.
    places_.clear();
    return service_->getPlaces(c, this);
}

LocStatus MCLocationPlacesManager::searchPlacesByKeywords(LocationCoordinate c, const QString& keywords,
                                                          MILocationPlacesManagerDelegate* d) {
    if (const LocStatus s = prepare(Kind::Keywords, d); s != LocStatus::Done) {
        return s;
    }
    places_.clear();
    return service_->searchPlacesByKeywords(c, keywords, this);
}

LocStatus MCLocationPlacesManager::getDistance(LocationCoordinate origin, const PlaceList& places,
                                               MILocationPlacesManagerDelegate* d) {
    if (const LocStatus s = prepare(Kind::Distances, d); s != LocStatus::Done) {
        return s;
    }
    // Kept in the order sent, because handleDistance() matches the reply to the places by
    // position. The list is a copy, but the items are shared with the caller.
    places_ = places;
    return service_->getDistance(origin, places, this);
}

// The details go straight to the delegate in handleDetails(); places_ is neither cleared nor
// changed.
LocStatus MCLocationPlacesManager::getPlacesItemInfoByReferenceId(const QString& reference,
                                                                  MILocationPlacesManagerDelegate* d) {
    if (const LocStatus s = prepare(Kind::Details, d); s != LocStatus::Done) {
        return s;
    }
    return service_->getPlacesItemInfoByReferenceId(reference, this);
}

// Raising the generation makes parsing and decoding jobs that are already under way drop their
// results. With the count at zero, those jobs must not lower it again.
LocStatus MCLocationPlacesManager::cancelRequest() {
    ++generation_;
    iconsPending_ = 0;
    // Icon downloads are direct children of the manager. The callback is removed before cancel(),
    // so cancelling cannot run it, and deleteLater() keeps the object alive until control is back
    // in the event loop.
    for (MCHttpRequest* request : findChildren<MCHttpRequest*>(QString(), Qt::FindDirectChildrenOnly)) {
        request->onFinished = nullptr;
        request->cancel();
        request->deleteLater();
    }
    return service_ ? service_->cancelRequest() : LocStatus::Done;
}

// Can run more than once, as the destructor calls it again: without a service there is nothing
// left to cancel or free. The cancel has to come first, while the service still exists.
void MCLocationPlacesManager::freeDataBeforeDestroy() {
    cancelRequest();
    if (service_) {
        service_->freeDataBeforeDestroy();
    }
    service_.reset();
    places_.clear();
    delegate_ = nullptr;
}

void MCLocationPlacesManager::onGMResponseData(const QByteArray& reply) {
    // Copied here because the worker must not read members that the main thread may change
    // meanwhile. The guarded pointer is only followed back on the main queue.
    const int generation = generation_;
    const Kind kind = kind_;
    QPointer<MCLocationPlacesManager> self(this);
    ++iconsPending_; // the answer being read counts as work in progress
    MCLocationGoogleMapsService::answerReaders().add([self, reply, generation, kind] {
        const QVariantMap json = placesanswer::readAnswer(reply);
        const PlaceList places =
            kind == Kind::Nearby || kind == Kind::Keywords ? placesanswer::placesOf(json) : PlaceList();
        platform::runOnMainQueue([self, json, places, generation, kind] {
            // A stale reply leaves the count alone: cancelRequest() has already reset it, and it
            // may now belong to a newer request.
            if (!self || generation != self->generation_) {
                return;
            }
            // Must come before the handlers, because fetchIcons() takes a count of zero to mean
            // that no download is open.
            --self->iconsPending_;
            switch (kind) {
            case Kind::Nearby:
            case Kind::Keywords:
                self->handlePlaces(json, places);
                break;
            case Kind::Distances:
                self->handleDistance(json);
                break;
            case Kind::Details:
                self->handleDetails(json);
                break;
            case Kind::None:
                break;
            }
        });
    });
}

void MCLocationPlacesManager::handlePlaces(const QVariantMap& reply, const PlaceList& places) {
    const QString status = reply.value(QStringLiteral("status")).toString();
    sendGANData((kind_ == Kind::Nearby ? QStringLiteral("location google api places status code:{%1}")
                                       : QStringLiteral("location google api places search status code:{%1}"))
                    .arg(status));
    if (status != QLatin1String("OK")) {
        if (delegate_) {
            // No results gives code 8 and any other status code 2, including the empty status of
            // an unreadable reply.
            delegate_->onLocationPlacesError(
                {kPlacesSearchErrorDomain, status == QLatin1String("ZERO_RESULTS") ? 8 : 2, status});
        }
        return;
    }
    places_ = places;
    // The delegate hears of the places only after every icon has been settled, whether it was
    // fetched or not.
    fetchIcons([this] {
        if (delegate_) {
            delegate_->onLocationPlacesResponse(places_);
        }
    });
}

void MCLocationPlacesManager::handleDistance(const QVariantMap& reply) {
    const QString status = reply.value(QStringLiteral("status")).toString();
    sendGANData(QStringLiteral("location google api distance status code:{%1}").arg(status));
    if (status != QLatin1String("OK")) {
        if (delegate_) {
            delegate_->onLocationDistanceError({kDistanceSearchErrorDomain, 8, status});
        }
        return;
    }
    const QVariantList rows = reply.value(QStringLiteral("rows")).toList();
    // One origin was sent, so only the first row is read; its elements stand in the order of the
    // places.
    const QVariantList elements =
        rows.isEmpty() ? QVariantList() : rows.first().toMap().value(QStringLiteral("elements")).toList();
    // Stops at the shorter list, so surplus elements or places are left alone.
    for (qsizetype i = 0; i < elements.size() && i < places_.size(); ++i) {
        if (places_[i]) {
            places_[i]->setDistanceData(elements[i].toMap());
        }
    }
    // Nearest first, with equal distances keeping their order. A place without a numeric distance
    // counts as 0: values of 850, none and 120 end up as none, 120, 850. Only the manager's own
    // list is reordered, not the caller's.
    std::stable_sort(places_.begin(), places_.end(), [](const PlaceItemPtr& a, const PlaceItemPtr& b) {
        return (a ? a->getPropertyAsInt(QStringLiteral("distValue")) : 0) <
               (b ? b->getPropertyAsInt(QStringLiteral("distValue")) : 0);
    });
    if (delegate_) {
        delegate_->onLocationDistanceResponse();
    }
}

void MCLocationPlacesManager::handleDetails(const QVariantMap& reply) {
    if (!delegate_) {
        return;
    }
    if (reply.value(QStringLiteral("status")).toString() == QLatin1String("OK")) {
        delegate_->onLocationPlacesItemInfoResponse(reply.value(QStringLiteral("result")).toMap());
    } else {
        delegate_->onLocationPlacesItemInfoError({kDistanceSearchErrorDomain, 8, QString()});
    }
}

// Calls done once, either at the end of this method when nothing had to be downloaded or from the
// last download to settle. With three icons of which one is on disk, the count goes to 2 and done
// runs when it is back at 0.
void MCLocationPlacesManager::fetchIcons(std::function<void()> done) {
    const QString folder = iconFolder();
    QDir().mkpath(folder);
    // Shared because each download's callback keeps a copy and whichever settles last runs it.
    auto finished = std::make_shared<std::function<void()>>(std::move(done));
    const int generation = generation_;
    // Only icons of the service's own hosts, and a few of them: an answer does not make us fetch anything
    // from anywhere.
    const QStringList icons =
        placesanswer::iconsToFetch(places_, MCLocationSettings::instance().GPIconOrigins);
    // Places with the same icon are grouped, so 20 places with three different icons cause at most
    // three downloads.
    QHash<QString, PlaceList> placesOfIcon;
    for (const PlaceItemPtr& place : std::as_const(places_)) {
        const QString icon = place ? place->getString(QStringLiteral("icon")) : QString();
        if (icons.contains(icon)) {
            placesOfIcon[icon].append(place);
        }
    }
    for (const QString& icon : icons) {
        const QString name = iconFileName(icon);
        const PlaceList owners = placesOfIcon.value(icon);
        if (name.isEmpty()) {
            continue;
        }
        const QString path = QDir(folder).filePath(name);
        // An icon stored by an earlier answer is used again without a request.
        if (QFile::exists(path)) {
            for (const PlaceItemPtr& place : owners) {
                place->setIconLocalPath(path);
            }
            continue;
        }
        auto* request = new MCHttpRequest(QUrl(icon), this);
        request->setMaxBytes(kMaxIconBytes);
        request->setTotalTimeoutMs(kIconTimeoutMs);
        request->onFinished = [this, owners, path, finished, generation](MCHttpRequest* r) {
            // The request is inside its own callback here, so deletion is deferred; its status and
            // body can still be read below.
            r->deleteLater();
            if (generation != generation_) {
                return;
            }
            // Each path of a current download has to end in this exactly once, failures included,
            // or the delegate would never get its places.
            const auto settle = [this, finished] {
                if (--iconsPending_ == 0) {
                    (*finished)();
                }
            };
            const bool ok = r->errorCode() == 0 && r->statusCode() >= 200 && r->statusCode() < 300;
            const auto take = [owners, path] {
                for (const PlaceItemPtr& place : owners) {
                    place->setIconLocalPath(path);
                }
            };
            // The file may have appeared while the download ran, and is then used without storing
            // it again. After a failed download the places simply get no icon path.
            if (!ok || QFile::exists(path)) {
                if (ok) {
                    take();
                }
                settle();
                return;
            }
            const QByteArray body = r->responseBody();
            // Decoded and stored by a worker: the main thread never waits for the disk.
            uikit::decodeAndStoreNetworkPictureLater(
                body, iconLimits(), path, this,
                [this, take, generation, settle](const uikit::NetworkPicture&, bool stored) {
                    // Checked a second time, because the request may have been cancelled while the
                    // picture was being decoded.
                    if (generation != generation_) {
                        return;
                    }
                    if (stored) {
                        take();
                    }
                    settle();
                });
        };
        // Counted before the start, so a download that ends finds itself included; one that cannot
        // start is taken off again.
        ++iconsPending_;
        if (!request->start()) {
            --iconsPending_;
            request->deleteLater();
        }
    }
    if (iconsPending_ == 0) {
        (*finished)();
    }
}

// Covers failures reported by the service rather than a bad status inside a reply. A details
// request records no statistics text, but its delegate is told like the others.
void MCLocationPlacesManager::onGMError(const LocationError& error) {
    switch (kind_) {
    case Kind::Distances:
        sendGANData(QStringLiteral("location google api error distance"));
        break;
    case Kind::Keywords:
        sendGANData(QStringLiteral("location google api error places search"));
        break;
    case Kind::Nearby:
        sendGANData(QStringLiteral("location google api error places"));
        break;
    default:
        break;
    }
    if (delegate_) {
        delegate_->onPlacesRequestError(error);
    }
}
