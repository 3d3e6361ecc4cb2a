#include "Classes/location/mapsservice.h"

#include "Classes/filesharing/filehttp.h"
#include "Classes/location/locationsettings.h"
#include "Classes/location/urlsign.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/config.h"
#include "platform/ui/alert.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <algorithm>

namespace {

QString boolText(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

QString scaleSuffix() {
    return uikit::MCSystemInfo::instance().displayScale() >= 2 ? QStringLiteral("@2x") : QString();
}

QString sizeText(QSizeF size) {
    return QStringLiteral("%1x%2").arg(int(size.width())).arg(int(size.height()));
}

QString coordText(LocationCoordinate c) {
    return QString::asprintf("%f,%f", c.latitude, c.longitude);
}

// Pictures whose last fetch failed, by address, for the whole app: every map view and message asks
// through a service of its own.
struct PictureFailure {
    int count = 0;
    qint64 retryAtMs = 0;
    LocationError error;
};
constexpr int kMostFailuresKept = 256;

QHash<QString, PictureFailure>& pictureFailures() {
    static QHash<QString, PictureFailure> failures;
    return failures;
}

qint64 nowMs() {
    return platform::Clock::instance().monotonicMs();
}

} // namespace

uikit::NetworkPictureLimits MCLocationGoogleMapsService::pictureLimits() {
    return {uikit::PictureFormat::Png | uikit::PictureFormat::Jpeg | uikit::PictureFormat::Gif, 2048,
            2048LL * 2048};
}

platform::OperationQueue& MCLocationGoogleMapsService::answerReaders() {
    static platform::OperationQueue queue(QStringLiteral("maps answers"), 1);
    return queue;
}

qint64 MCLocationGoogleMapsService::maxPictureBytes(QSizeF size) {
    const qint64 pixels = qint64(std::max(0.0, size.width())) * qint64(std::max(0.0, size.height()));
    const qint64 bytes = std::min(pixels, kMaxImageBytes) * kWorstBytesPerPixel + kPictureOverheadBytes;
    return std::clamp<qint64>(bytes, kMinPictureBytes, kMaxImageBytes);
}

QString mapsRequestKindName(MapsRequestKind kind) {
    switch (kind) {
    case MapsRequestKind::StaticMap:
        return QStringLiteral("StaticMap");
    case MapsRequestKind::StreetView:
        return QStringLiteral("StreetView");
    case MapsRequestKind::Address:
        return QStringLiteral("Address");
    case MapsRequestKind::Places:
        return QStringLiteral("Places");
    case MapsRequestKind::PlacesSearch:
        return QStringLiteral("PlacesSearch");
    case MapsRequestKind::Distance:
        return QStringLiteral("Distance");
    case MapsRequestKind::PlaceItemInfo:
        return QStringLiteral("PlaceItemInfo");
    case MapsRequestKind::None:
        break;
    }
    return {};
}

QImage MCLocationFileCacheManager::cacheFileWithImage(const QString& key, const QImage& image) {
    if (!image.isNull()) {
        images_.insert(key, image);
    }
    return image;
}

QImage MCLocationFileCacheManager::cacheFileWithData(const QString& key, const QByteArray& bytes) {
    return cacheFileWithImage(
        key, uikit::decodeNetworkPicture(bytes, MCLocationGoogleMapsService::pictureLimits()).image);
}

MCLocationGoogleMapsService::MCLocationGoogleMapsService() = default;

MCLocationGoogleMapsService::~MCLocationGoogleMapsService() {
    freeDataBeforeDestroy();
}

QString MCLocationGoogleMapsService::escapeValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value, ",:"));
}

QString MCLocationGoogleMapsService::query(const Pairs& pairs) {
    QStringList parts;
    for (const auto& [key, value] : pairs) {
        parts << key + QLatin1Char('=') + escapeValue(value);
    }
    return parts.join(QLatin1Char('&'));
}

QString MCLocationGoogleMapsService::staticMapFileName(LocationCoordinate c) {
    return QString::asprintf("sm_%f_%f", c.latitude, c.longitude) + scaleSuffix() + QStringLiteral(".png");
}

QString MCLocationGoogleMapsService::streetViewFileName(LocationCoordinate c, int heading, int fov, int pitch,
                                                        bool inMemory) {
    const QString base =
        inMemory ? QString::asprintf("stv_%f_%f_%d_%d_%d", c.latitude, c.longitude, heading, fov, pitch)
                 : QString::asprintf("stv_%f_%f", c.latitude, c.longitude);
    return base + scaleSuffix() + QStringLiteral(".png");
}

LocStatus MCLocationGoogleMapsService::begin(MILocationGMResponseDelegate* d, MapsRequestKind kind) {
    if (isQuerying()) {
        return LocStatus::Busy;
    }
    cancelRequest();
    fullPath_.clear();
    if (!d) {
        return LocStatus::NoDelegate;
    }
    kind_ = kind;
    delegate_ = d;
    return LocStatus::Done;
}

LocStatus MCLocationGoogleMapsService::getStaticMap(LocationCoordinate c, QSizeF size, const QString& color,
                                                    MILocationGMResponseDelegate* d) {
    const QString markers = QStringLiteral("size:mid|color:%1|%2").arg(color, coordText(c));
    return getStaticMap(c, size, MCLocationSettings::instance().GMZoom, markers, QString(), d);
}

LocStatus MCLocationGoogleMapsService::getStaticMap(LocationCoordinate c, QSizeF size, int zoom,
                                                    const QString& markers, const QString& mapType,
                                                    MILocationGMResponseDelegate* d) {
    if (const LocStatus s = begin(d, MapsRequestKind::StaticMap); s != LocStatus::Done) {
        return s;
    }
    const MCLocationSettings& settings = MCLocationSettings::instance();
    Pairs pairs{{QStringLiteral("center"), coordText(c)},
                {QStringLiteral("zoom"), QString::number(zoom)},
                {QStringLiteral("size"), sizeText(size)}};
    if (!markers.isEmpty()) {
        pairs.append({QStringLiteral("markers"), markers});
    }
    if (!mapType.isEmpty()) {
        pairs.append({QStringLiteral("maptype"), mapType});
    }
    pairs.append({QStringLiteral("sensor"), boolText(settings.GMSensor)});
    QString fileName = staticMapFileName(c);
    if (zoom != settings.GMZoom || size != settings.getGMSize() || !mapType.isEmpty()) {
        // Maps of the map screen: one file for each view, apart from the messages' maps.
        fileName = QString::asprintf("smv_%f_%f_%d_%dx%d", c.latitude, c.longitude, zoom, int(size.width()),
                                     int(size.height())) +
                   QString::number(qHash(markers + mapType), 16) + QStringLiteral(".png");
    }
    return imageRequest(settings.GMStaticMapUrl + QLatin1Char('?') + query(pairs), fileName, size);
}

LocStatus MCLocationGoogleMapsService::getStaticMap(LocationCoordinate c, MILocationGMResponseDelegate* d) {
    const MCLocationSettings& settings = MCLocationSettings::instance();
    return getStaticMap(c, settings.getGMSize(), settings.GMColor, d);
}

LocStatus MCLocationGoogleMapsService::getStreetViewImage(LocationCoordinate c, QSizeF size, int heading,
                                                          int fov, int pitch,
                                                          MILocationGMResponseDelegate* d) {
    if (const LocStatus s = begin(d, MapsRequestKind::StreetView); s != LocStatus::Done) {
        return s;
    }
    const MCLocationSettings& settings = MCLocationSettings::instance();
    const Pairs pairs{{QStringLiteral("size"), sizeText(size)},
                      {QStringLiteral("location"), coordText(c)},
                      {QStringLiteral("heading"), QString::number(heading)},
                      {QStringLiteral("fov"), QString::number(fov)},
                      {QStringLiteral("pitch"), QString::number(pitch)},
                      {QStringLiteral("sensor"), boolText(settings.GSVSensor)}};
    return imageRequest(settings.GMStreetViewUrl + QLatin1Char('?') + query(pairs),
                        streetViewFileName(c, heading, fov, pitch, inMemory_), size);
}

LocStatus MCLocationGoogleMapsService::getStreetViewImage(LocationCoordinate c,
                                                          MILocationGMResponseDelegate* d) {
    const MCLocationSettings& s = MCLocationSettings::instance();
    return getStreetViewImage(c, s.getGSVSize(), s.GSVHeading, s.GSVFov, s.GSVPitch, d);
}

LocStatus MCLocationGoogleMapsService::getStreetViewImage(LocationCoordinate c, int course,
                                                          MILocationGMResponseDelegate* d) {
    const MCLocationSettings& s = MCLocationSettings::instance();
    return getStreetViewImage(c, s.getGSVSize(), course, s.GSVFov, s.GSVPitch, d);
}

LocStatus MCLocationGoogleMapsService::getAddressByLocation(LocationCoordinate c,
                                                            MILocationGMResponseDelegate* d) {
    if (const LocStatus s = begin(d, MapsRequestKind::Address); s != LocStatus::Done) {
        return s;
    }
    const MCLocationSettings& settings = MCLocationSettings::instance();
    const Pairs pairs{{QStringLiteral("latlng"), coordText(c)},
                      {QStringLiteral("language"), MLocationUtils::getLocale()},
                      {QStringLiteral("sensor"), boolText(settings.GSVSensor)}};
    return dataRequest(settings.GMGeoCoderUrl + QLatin1Char('?') + query(pairs), false);
}

LocStatus MCLocationGoogleMapsService::getPlaces(LocationCoordinate c, MILocationGMResponseDelegate* d) {
    return searchPlacesByKeywords(c, QString(), d);
}

LocStatus MCLocationGoogleMapsService::searchPlacesByKeywords(LocationCoordinate c, const QString& keywords,
                                                              MILocationGMResponseDelegate* d) {
    const bool search = !keywords.isEmpty();
    if (const LocStatus s = begin(d, search ? MapsRequestKind::PlacesSearch : MapsRequestKind::Places);
        s != LocStatus::Done) {
        return s;
    }
    const MCLocationSettings& settings = MCLocationSettings::instance();
    Pairs pairs{{QStringLiteral("key"), settings.GPKey},
                {QStringLiteral("language"), MLocationUtils::getLocale()},
                {QStringLiteral("location"), coordText(c)}};
    if (search) {
        pairs.append({QStringLiteral("keyword"), keywords});
    }
    pairs.append({QStringLiteral("radius"), QString::number(settings.GPRadius)});
    pairs.append({QStringLiteral("types"),
                  search ? settings.GPTypeList + QLatin1Char('|') + settings.GPTypeListEx : settings.GPType});
    pairs.append({QStringLiteral("sensor"), boolText(settings.GSVSensor)});
    const QString signedText = settings.GMPlacesUrl + QLatin1Char('?') + query(pairs);
    return dataRequest(settings.GMPDomainUrl + signedText + QStringLiteral("&signature=") +
                           MCLocationGoogleUrlSign::signUrl(signedText),
                       true);
}

LocStatus MCLocationGoogleMapsService::getDistance(LocationCoordinate origin, const PlaceList& targets,
                                                   MILocationGMResponseDelegate* d) {
    if (const LocStatus s = begin(d, MapsRequestKind::Distance); s != LocStatus::Done) {
        return s;
    }
    if (targets.isEmpty()) {
        return LocStatus::MissingArgument;
    }
    QStringList destinations;
    for (const PlaceItemPtr& item : targets) {
        destinations << (item ? item->getCoordinatesAsString() : QStringLiteral("0.000000,0.000000"));
    }
    const MCLocationSettings& settings = MCLocationSettings::instance();
    const Pairs pairs{{QStringLiteral("origins"), coordText(origin)},
                      {QStringLiteral("destinations"), destinations.join(QLatin1Char('|'))},
                      {QStringLiteral("mode"), QStringLiteral("walking")},
                      {QStringLiteral("language"), MLocationUtils::getLocale()},
                      {QStringLiteral("units"), QStringLiteral("metric")},
                      {QStringLiteral("sensor"), boolText(settings.GSVSensor)}};
    return dataRequest(settings.GMDistanceUrl + QLatin1Char('?') + query(pairs), false);
}

LocStatus MCLocationGoogleMapsService::getPlacesItemInfoByReferenceId(const QString& reference,
                                                                      MILocationGMResponseDelegate* d) {
    if (const LocStatus s = begin(d, MapsRequestKind::PlaceItemInfo); s != LocStatus::Done) {
        return s;
    }
    const MCLocationSettings& settings = MCLocationSettings::instance();
    const Pairs pairs{{QStringLiteral("key"), settings.GPKey},
                      {QStringLiteral("language"), MLocationUtils::getLocale()},
                      {QStringLiteral("reference"), reference},
                      {QStringLiteral("sensor"), boolText(settings.GSVSensor)}};
    return dataRequest(settings.GMPlacesDetailsUrl + QLatin1Char('?') + query(pairs), true);
}

LocStatus MCLocationGoogleMapsService::imageRequest(const QString& url, const QString& fileName,
                                                    QSizeF size) {
    fileName_ = fileName;
    fullPath_ = QDir(MCLocationSettings::instance().GMLocalCachePath()).filePath(fileName);
    if (inMemory_) {
        const QImage cached = cache_.isFileCached(fullPath_);
        if (!cached.isNull()) {
            if (!delegate_->answersImage()) {
                return LocStatus::NoCallback;
            }
            QTimer::singleShot(0, this, [this, cached] {
                if (delegate_) {
                    delegate_->onGMResponseImage(cached);
                }
            });
            return LocStatus::Done;
        }
    } else if (QFile::exists(fullPath_)) {
        if (persistent_) {
            const QString name = fileName_;
            QTimer::singleShot(0, this, [this, name] {
                if (delegate_) {
                    delegate_->onGMResponse(name);
                }
            });
            return LocStatus::Done;
        }
        QFile::remove(fullPath_);
    }
    if (const auto failed = pictureFailures().constFind(url);
        failed != pictureFailures().cend() && nowMs() < failed->retryAtMs) {
        const LocationError error = failed->error;
        QTimer::singleShot(0, this, [this, error] {
            if (delegate_) {
                delegate_->onGMError(error);
            }
        });
        return LocStatus::Done;
    }
    const LocStatus status = start(url, maxPictureBytes(size));
    if (status == LocStatus::Done) {
        pictureUrl_ = url;
    }
    return status;
}

LocStatus MCLocationGoogleMapsService::dataRequest(const QString& url, bool carriesKey) {
    status_ = 0;
    // The service key is a secret: it goes over https, or over http to this machine only.
    if (carriesKey && !platform::mayCarryCredentials(QUrl(url))) {
        return LocStatus::NotStarted;
    }
    return start(url, kMaxDataBytes);
}

LocStatus MCLocationGoogleMapsService::start(const QString& url, qint64 maxBytes) {
    pictureUrl_.clear();
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() ||
        (parsed.scheme() != QLatin1String("http") && parsed.scheme() != QLatin1String("https"))) {
        return LocStatus::NotStarted;
    }
    status_ = 0;
    lastUrl_ = url;
    auto* request = new MCHttpRequest(parsed, this);
    request->setMaxBytes(maxBytes);
    const int timeoutMs = int(MCLocationSettings::instance().GDefaultRequestTimeout * 1000);
    request->setTimeoutMs(timeoutMs);
    // A service that sends a byte now and then must not keep the map loading for ever.
    request->setTotalTimeoutMs(timeoutMs);
    request->onFinished = [this](MCHttpRequest* r) { onFinished(r); };
    request_ = request;
    startStopWatch();
    if (!request->start()) {
        request_ = nullptr;
        request->deleteLater();
        return LocStatus::NotStarted;
    }
    return LocStatus::Done;
}

void MCLocationGoogleMapsService::onFinished(MCHttpRequest* request) {
    if (request != request_) {
        return;
    }
    request_ = nullptr;
    request->deleteLater();
    status_ = request->statusCode();
    const int error = request->errorCode();
    const QByteArray body = request->responseBody();
    const QString fullPath = fullPath_;
    const QString fileName = fileName_;
    fullPath_.clear();
    report(error);
    MILocationGMResponseDelegate* d = delegate_;
    if (!d) {
        return;
    }
    if (error != 0) {
        const LocationError failure{QStringLiteral("HTTPRequest"), error, request->errorText()};
        if (error != httperror::Cancelled) {
            pictureFailed(failure);
        }
        d->onGMError(failure);
        return;
    }
    stopStopWatch();
    if (kind_ != MapsRequestKind::StaticMap && kind_ != MapsRequestKind::StreetView) {
        d->onGMResponseData(body);
        return;
    }
    // An error page of the service is no map: it is neither kept nor shown.
    if (status_ < 200 || status_ >= 300) {
        const LocationError failure{kMapsServiceErrorDomain, status_, QStringLiteral("HTTP %1").arg(status_)};
        pictureFailed(failure);
        d->onGMError(failure);
        return;
    }
    decoding_ = true;
    const int generation = generation_;
    // A picture kept on disk is stored by the worker that decodes it.
    uikit::decodeAndStoreNetworkPictureLater(
        body, pictureLimits(), inMemory_ ? QString() : fullPath, this,
        [this, generation, fullPath, fileName](const uikit::NetworkPicture& p, bool stored) {
            if (generation == generation_) {
                decoding_ = false;
                onPicture(p, stored, fullPath, fileName);
            }
        });
}

void MCLocationGoogleMapsService::onPicture(const uikit::NetworkPicture& picture, bool stored,
                                            const QString& fullPath, const QString& fileName) {
    MILocationGMResponseDelegate* d = delegate_;
    if (!d) {
        return;
    }
    if (picture.isNull()) {
        const LocationError failure{kMapsServiceErrorDomain, int(LocStatus::NotStarted),
                                    QStringLiteral("HTTP %1").arg(status_)};
        pictureFailed(failure);
        d->onGMError(failure);
        return;
    }
    pictureArrived();
    if (inMemory_) {
        d->onGMResponseImage(cache_.cacheFileWithImage(fullPath, picture.image));
        return;
    }
    if (!stored) {
        d->onGMError({kMapsServiceErrorDomain, int(LocStatus::NotStarted), QStringLiteral("not stored")});
        return;
    }
    d->onGMResponse(fileName);
}

void MCLocationGoogleMapsService::pictureFailed(const LocationError& error) {
    if (pictureUrl_.isEmpty()) {
        return;
    }
    QHash<QString, PictureFailure>& failures = pictureFailures();
    const qint64 now = nowMs();
    if (failures.size() >= kMostFailuresKept && !failures.contains(pictureUrl_)) {
        failures.removeIf([now](const auto& entry) { return entry.value().retryAtMs <= now; });
        if (failures.size() >= kMostFailuresKept) {
            failures.erase(failures.begin());
        }
    }
    PictureFailure& failure = failures[pictureUrl_];
    const int doublings = std::min(failure.count, 16);
    failure.count += 1;
    failure.retryAtMs = now + std::min(kFirstRetryMs << doublings, kLongestRetryMs);
    failure.error = error;
    pictureUrl_.clear();
}

void MCLocationGoogleMapsService::pictureArrived() {
    if (!pictureUrl_.isEmpty()) {
        pictureFailures().remove(pictureUrl_);
        pictureUrl_.clear();
    }
}

void MCLocationGoogleMapsService::report(int errorCode) {
    if (errorCode == 0 && status_ == 200) {
        return;
    }
    sendGANData(QStringLiteral("location google API type {%1}, statusCode {%2}, errorCode {%3}")
                    .arg(mapsRequestKindName(kind_))
                    .arg(status_)
                    .arg(errorCode),
                0);
}

bool MCLocationGoogleMapsService::isQuerying() const {
    return decoding_ || (request_ && request_->isRunning());
}

LocStatus MCLocationGoogleMapsService::cancelRequest() {
    ++generation_;
    decoding_ = false;
    pictureUrl_.clear();
    if (MCHttpRequest* request = request_) {
        request_ = nullptr;
        request->onFinished = nullptr;
        request->cancel();
        request->deleteLater();
    }
    return LocStatus::Done;
}

void MCLocationGoogleMapsService::freeDataBeforeDestroy() {
    delegate_ = nullptr;
    cancelRequest();
    cache_ = MCLocationFileCacheManager();
    fileName_.clear();
    fullPath_.clear();
}
