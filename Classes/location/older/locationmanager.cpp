/*
 * Decides when the user's position is taken and when it is handed to the default session. Fixes
 * arrive in didUpdateToLocation, which announces them, sends them at once while no position is
 * stored and after a delay otherwise, and then ends the run. When the session reports its sharing
 * mode, it is compared with the local one, and updates start if the two agree. The user's switch,
 * the sharing mode and the stored position live in the user defaults and are read afresh at each
 * use.
 */
#include "Classes/location/older/locationmanager.h"

#include "Classes/location/locationservice.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

namespace {

const QString kEnabledKey = QStringLiteral("location_enabled");
const QString kShareKey = QStringLiteral("sharelocation");
const QString kFrequencyKey = QStringLiteral("locationupdatefrequency");
const QString kLocationKey = QStringLiteral("location");

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

// An empty optional means that the real provider is asked; a set value replaces its answer for the
// whole process.
std::optional<bool>& deviceServices() {
    static std::optional<bool> enabled;
    return enabled;
}

} // namespace

YAVLocationManager& YAVLocationManager::sharedManager() {
    static YAVLocationManager* manager = new YAVLocationManager(LocationController::sharedInstance());
    return *manager;
}

YAVLocationManager::YAVLocationManager(LocationController& controller) : controller_(controller) {
    controller_.registerDelegate(this);
    auto& center = platform::NotificationCenter::instance();
    center.observe(kVavConnectionChangedNotification, this,
                   [this](const platform::Notification& n) { onConnectionChanged(n.sender); });
    // An empty notice is ignored, so the stored position survives it. Once a position is stored,
    // later fixes are sent with a delay.
    center.observe(QStringLiteral("VavSessionNotificationNewLocationSet"), this,
                   [](const platform::Notification& n) {
                       if (!n.userInfo.isEmpty()) {
                           defaults().setValue(kLocationKey, n.userInfo);
                       }
                   });
    // After a change of mode the session is asked again, so that onGetPermitDeny can compare and
    // start updates.
    center.observe(QStringLiteral("VavSessionNotificationSetPermitDeny"), this,
                   [](const platform::Notification&) {
                       if (VavSession* session = VavSession::defaultSession()) {
                           session->getPermitDeny();
                       }
                   });
    center.observe(QStringLiteral("VavSessionNotificationGetPermitDeny"), this,
                   [this](const platform::Notification& n) { onGetPermitDeny(n.userInfo); });
}

YAVLocationManager::~YAVLocationManager() {
    // Goes to the controller directly, because stopLocatonServices does nothing while device
    // services are off.
    controller_.stopUpdatingWithDelegate(this);
    controller_.removeDelegate(this);
}

void YAVLocationManager::setDeviceServicesForTesting(std::optional<bool> enabled) {
    deviceServices() = enabled;
}

bool YAVLocationManager::locationServicesEnabled() const {
    const bool device = deviceServices() ? *deviceServices() : MCLocationService::isLocationProviderEnabled();
    return device && userLocationServicesEnabled();
}

bool YAVLocationManager::userLocationServicesEnabled() const {
    return defaults().boolean(kEnabledKey);
}

void YAVLocationManager::setUserLocationServicesEnabled(bool on) {
    defaults().setValue(kEnabledKey, on);
    if (on) {
        start();
    } else {
        stopLocatonServices();
    }
}

QString YAVLocationManager::locationShareSetting() const {
    return defaults().string(kShareKey);
}

void YAVLocationManager::setLocationShareSetting(const QString& mode) {
    if (mode == locationShareSetting()) {
        return;
    }
    // Stored before the session is asked, because onGetPermitDeny compares the reply with this
    // value.
    defaults().setValue(kShareKey, mode);
    updateLocationServices();
    if (VavSession* session = VavSession::defaultSession()) {
        session->getPermitDeny();
    }
}

bool YAVLocationManager::userWantsToShareLocation() const {
    return locationShareSetting() != QLatin1String("denyAll");
}

void YAVLocationManager::setLocationServicesRunning(bool on) {
    if (on) {
        startLocatonServices();
    } else {
        stopLocatonServices();
    }
}

std::optional<QVariantMap> YAVLocationManager::locationDictionary() const {
    const QVariantMap stored = defaults().map(kLocationKey);
    // An empty map counts as no position, which didUpdateToLocation takes as the sign that the
    // first one is still to be sent.
    return stored.isEmpty() ? std::nullopt : std::optional(stored);
}

void YAVLocationManager::setLocationUpdateFrequency(const QString& frequency) {
    if (frequency != QLatin1String("startup") && frequency != QLatin1String("time") &&
        frequency != QLatin1String("distance")) {
        return;
    }
    if (frequency != locationUpdateFrequency()) {
        defaults().setValue(kFrequencyKey, frequency);
        updateLocationServices();
    }
}

void YAVLocationManager::setOptInShown(const QString& userName) {
    if (!userName.isEmpty()) {
        defaults().setValue(QStringLiteral("opt_in_user"), userName);
        defaults().synchronize();
    }
}

void YAVLocationManager::onConnectionChanged(const void* sender) {
    VavSession* session = VavSession::defaultSession();
    if (!session || sender != session) {
        return;
    }
    // State 4 doesn't start updates itself: it asks for the sharing mode, and onGetPermitDeny
    // starts them on the answer. States other than 0 and 4 change nothing.
    if (session->connectionState() == 0) {
        stopLocatonServices();
    } else if (session->connectionState() == 4) {
        session->getPermitDeny();
    }
}

void YAVLocationManager::onGetPermitDeny(const QVariantMap& info) {
    if (info.isEmpty() || !userLocationServicesEnabled()) {
        return;
    }
    const QString mode = info.value(QStringLiteral("pdMode")).toString();
    // With no mode reported, or the same one, updates can start. On a difference a local mode
    // wins: it is sent to the session, and updates wait for a later reply that agrees. With no
    // local mode set, nothing happens.
    if (!info.contains(QStringLiteral("pdMode")) || mode == locationShareSetting()) {
        start();
        return;
    }
    if (!locationShareSetting().isEmpty()) {
        if (VavSession* session = VavSession::defaultSession()) {
            session->setPermitDeny(locationShareSetting());
        }
    }
}

void YAVLocationManager::start() {
    if (userLocationServicesEnabled()) {
        startLocatonServices();
        return;
    }
    // With the switch off a stored position is withdrawn: the local copy goes first, even without
    // a session, then the session gets an empty location and "denyAll".
    if (locationDictionary()) {
        defaults().remove(kLocationKey);
        if (VavSession* session = VavSession::defaultSession()) {
            session->setLocation({});
            session->setPermitDeny(QStringLiteral("denyAll"));
        }
    }
}

bool YAVLocationManager::startLocatonServices() {
    // A second start must not set justStarted_ again, or a fix in the middle of a run would count
    // as its first.
    if (running_) {
        return true;
    }
    if (!(deviceServices() ? *deviceServices() : MCLocationService::isLocationProviderEnabled())) {
        return false;
    }
    controller_.startUpdatingWithDelegate(this);
    running_ = true;
    justStarted_ = true;
    return true;
}

bool YAVLocationManager::stopLocatonServices() {
    if (!running_ ||
        !(deviceServices() ? *deviceServices() : MCLocationService::isLocationProviderEnabled())) {
        return false;
    }
    controller_.stopUpdatingWithDelegate(this);
    running_ = false;
    justStarted_ = false;
    return true;
}

void YAVLocationManager::didUpdateToLocation(const DeviceLocation& location,
                                             const std::optional<DeviceLocation>& from) {
    QVariantMap info{{kNewLocationKey, QVariant::fromValue(location)}};
    if (from) {
        info.insert(kOldLocationKey, QVariant::fromValue(*from));
    }
    platform::NotificationCenter::instance().post(kMyLocationNotificationUpdate, this, info);
    if (userLocationServicesEnabled()) {
        std::optional<DeviceLocation> previous = from;
        // The previous position may come from an earlier launch. On the first fix it is dropped if
        // no position is stored for the session, so that a user who hasn't moved since is still
        // sent once.
        if (justStarted_) {
            justStarted_ = false;
            if (!locationDictionary()) {
                previous.reset();
            }
        }
        // An exact repeat isn't sent. A move cancels the waiting send, so several within the delay
        // lead to one call with the newest position.
        if (!previous || distanceBetween(previous->coordinate, location.coordinate) != 0) {
            sendLater_.cancel();
            newLocation_ = location;
            const bool stored = bool(locationDictionary());
            if (stored) {
                QPointer<YAVLocationManager> self(this);
                // stopLocatonServices doesn't cancel this, so the send still happens although
                // updates may stop at the end of this method. The QPointer covers a manager
                // destroyed in the meantime.
                sendLater_ = platform::Clock::instance().callAfter(10000, this, [self] {
                    if (self) {
                        self->updateActualLocation();
                    }
                });
            } else {
                updateActualLocation();
            }
        }
    }
    // Must be set before updateLocationServices, which ends the run only once a check has been
    // made. didFailWithError does the same, so an error ends it too.
    lastCheck_ = platform::Clock::instance().now();
    updateLocationServices();
}

void YAVLocationManager::didFailWithError(const LocationError& error) {
    platform::NotificationCenter::instance().post(kMyLocationNotificationError, this,
                                                  {{QStringLiteral("error"), int(error.code)}});
    lastCheck_ = platform::Clock::instance().now();
    updateLocationServices();
}

void YAVLocationManager::updateActualLocation() {
    if (VavSession* session = VavSession::defaultSession()) {
        const LocationCoordinate at = newLocation_ ? newLocation_->coordinate : LocationCoordinate{};
        // Coordinates go out as text with six decimals: 52.5 becomes "52.500000".
        session->setLocation({{QStringLiteral("lat"), QString::asprintf("%f", at.latitude)},
                              {QStringLiteral("lon"), QString::asprintf("%f", at.longitude)}});
    }
    newLocation_.reset();
}

void YAVLocationManager::updateLocationServices() {
    updateMode_ = locationUpdateFrequency();
    if (!userLocationServicesEnabled()) {
        stopLocatonServices();
        return;
    }
    // "startup": one position each time the session comes online.
    if (lastCheck_) {
        // Before the first fix or error lastCheck_ is unset, so a settings change with the switch
        // on leaves the run alone.
        stopLocatonServices();
    }
}
