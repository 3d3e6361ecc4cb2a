/*
 * Runs one position source for many listeners, each with a flag that says whether it wants
 * updates. The first wish starts the source, and it stops when none is left. A fix becomes the
 * current position and goes into the cache and the user defaults before listeners hear of it. The
 * cache belongs to the process, while listeners, source and current position belong to each
 * controller. Listeners are held as plain pointers, so they must be removed before they are
 * destroyed.
 */
#include "Classes/location/older/locationcontroller.h"

#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <cmath>

namespace {

// The contact list's switch for sorting by distance.
const QString kSortGeoDistKey = QStringLiteral("sortgeodist");

struct Cache {
    std::optional<DeviceLocation> cached;
    std::optional<DeviceLocation> old;
};

Cache& cache() {
    static Cache c;
    return c;
}

// Keeps only the inner "location" map of the archive; loadCachedLocation wraps it under the same
// key to read it back.
QVariantMap toMap(const DeviceLocation& l) {
    return MCLocationData::initWithLocation(l)->archive().value(QStringLiteral("location")).toMap();
}

} // namespace

// Haversine formula on a sphere of radius 6371000 m: 0.0001 degrees of latitude come to about 11
// m. Equal coordinates give exactly 0, which YAVLocationManager tests for.
double distanceBetween(LocationCoordinate a, LocationCoordinate b) {
    constexpr double kPi = 3.14159265358979323846;
    const double r = 6371000.0;
    const double p1 = a.latitude * kPi / 180;
    const double p2 = b.latitude * kPi / 180;
    const double dp = (b.latitude - a.latitude) * kPi / 180;
    const double dl = (b.longitude - a.longitude) * kPi / 180;
    const double h = std::sin(dp / 2) * std::sin(dp / 2) +
                     std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    return 2 * r * std::atan2(std::sqrt(h), std::sqrt(1 - h));
}

LocationController& LocationController::sharedInstance() {
    static LocationController* controller = [] {
        // Loaded before updates can start, so that the first fix has a stored position to be
        // compared with.
        loadCachedLocation();
        auto* c = new LocationController();
        c->setShouldListening();
        return c;
    }();
    return *controller;
}

LocationController::LocationController() {
    // The controller is a listener in its own list, so its own wish keeps the source running like
    // any other. onFix and onError pass it over.
    registerDelegate(this);
}

LocationController::~LocationController() {
    stopDevice();
}

void LocationController::loadCachedLocation() {
    const QVariantMap stored = platform::UserDefaults::standard().map(kLocationControllerDefaultLocationKey);
    cache().cached.reset();
    if (!stored.isEmpty()) {
        const LocationDataPtr data = MCLocationData::fromArchive({{QStringLiteral("location"), stored}});
        cache().cached = data->location();
    }
}

std::optional<DeviceLocation> LocationController::cachedLocation() {
    return cache().cached;
}

void LocationController::setCachedLocation(const DeviceLocation& location) {
    cache().cached = location;
    platform::UserDefaults::standard().setValue(kLocationControllerDefaultLocationKey, toMap(location));
}

std::optional<DeviceLocation> LocationController::oldLocation() {
    return cache().old;
}

void LocationController::updateCachedLocation(const DeviceLocation& location,
                                              const std::optional<DeviceLocation>& old) {
    cache().old = old;
    setCachedLocation(location);
}

std::optional<DeviceLocation> LocationController::location() const {
    return current_ ? current_ : cachedLocation();
}

int LocationController::find(MILocationControllerListener* listener) const {
    for (int i = 0; i < records_.size(); ++i) {
        if (records_[i].listener == listener) {
            return i;
        }
    }
    return -1;
}

bool LocationController::hasListeners() const {
    return std::any_of(records_.begin(), records_.end(), [](const Record& r) { return r.listening; });
}

void LocationController::registerDelegate(MILocationControllerListener* listener) {
    if (listener && find(listener) < 0) {
        records_.append({listener, false});
    }
}

void LocationController::removeDelegate(MILocationControllerListener* listener) {
    const int at = find(listener);
    if (at >= 0) {
        records_.removeAt(at);
    }
    if (listening_ && !hasListeners()) {
        stopDevice();
    }
}

void LocationController::startUpdatingWithDelegate(MILocationControllerListener* listener) {
    const int at = find(listener);
    if (at < 0) {
        return;
    }
    records_[at].listening = true;
    // A listener that joins a running source gets the cached position within this call instead of
    // waiting for the next fix. The one whose call starts the source gets no such replay.
    if (!listening_) {
        startDevice();
    } else if (listener != this && cachedLocation()) {
        listener->didUpdateToLocation(*cachedLocation(), oldLocation());
    }
}

void LocationController::stopUpdatingWithDelegate(MILocationControllerListener* listener) {
    const int at = find(listener);
    if (at < 0) {
        return;
    }
    records_[at].listening = false;
    if (listening_ && !hasListeners()) {
        stopDevice();
    }
}

void LocationController::setShouldListening() {
    const bool on = platform::UserDefaults::standard().boolean(kSortGeoDistKey, false);
    if (on && !listening_) {
        startUpdatingWithDelegate(this);
    } else if (!on && listening_) {
        stopUpdatingWithDelegate(this);
    }
}

void LocationController::startDevice() {
    // The source is created once and reused, and its callbacks are set before startUpdates so that
    // no fix goes unheard. If none is created, listening_ still turns true, and the next start
    // tries again.
    if (!source_) {
        source_ = PositionSources::create();
        if (source_) {
            source_->onFix = [this](const DeviceLocation& fix) { onFix(fix); };
            source_->onError = [this](const LocationError& error) { onError(error); };
        }
    }
    listening_ = true;
    if (source_) {
        source_->startUpdates();
    }
}

void LocationController::stopDevice() {
    if (source_) {
        source_->stopUpdates();
    }
    listening_ = false;
}

void LocationController::onFix(const DeviceLocation& fix) {
    // Taken before current_ and the cache are overwritten; later it would equal the new fix, and
    // the move below would measure 0.
    const std::optional<DeviceLocation> previous = current_ ? current_ : cachedLocation();
    current_ = fix;
    updateCachedLocation(fix, previous);
    // A listener may stop or leave while it hears: walk over a copy.
    const QList<Record> records = records_;
    for (const Record& record : records) {
        // The copy may hold a listener that an earlier callback removed and perhaps destroyed, so
        // the live list is asked before the pointer is used.
        if (record.listening && record.listener && record.listener != this && find(record.listener) >= 0) {
            record.listener->didUpdateToLocation(fix, previous);
        }
    }
    if (previous && distanceBetween(previous->coordinate, fix.coordinate) > 10.0) {
        platform::NotificationCenter::instance().post(kOwnLocationChangedNotification, this);
    }
}

void LocationController::onError(const LocationError& error) {
    const QList<Record> records = records_;
    // An error also reaches listeners that haven't asked for updates, and it leaves the positions
    // and the source as they are.
    for (const Record& record : records) {
        if (record.listener && record.listener != this && find(record.listener) >= 0) {
            record.listener->didFailWithError(error);
        }
    }
}
