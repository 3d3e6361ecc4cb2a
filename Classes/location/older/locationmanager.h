// Publishes the user's own position to the web IM service as the shared location, and keeps the
// service's location privacy mode ("denyAll", "permitOnList", "permitAll") equal to the user's setting.
// Driven by the session's connection changes and answers: once the session is online it reads the mode,
// sets it when it differs, then listens to the shared location controller until the first position,
// which it sends (positions within 10 s of each other go once, the newest). The web IM session sends
// nothing here, so in the app it waits for answers that never come. Main thread.
#pragma once

#include "Classes/location/older/locationcontroller.h"
#include "platform/foundation/clock.h"

#include <QObject>
#include <QVariantMap>
#include <optional>

inline const QString kMyLocationNotificationUpdate = QStringLiteral("MyLocationNotificationUpdate");
// Its user info: the new position and, when there was one, the previous (DeviceLocation values).
inline const QString kNewLocationKey = QStringLiteral("newLocation");
inline const QString kOldLocationKey = QStringLiteral("oldLocation");
inline const QString kMyLocationNotificationError = QStringLiteral("MyLocationNotificationError");

class YAVLocationManager : public QObject, public MILocationControllerListener {
    Q_OBJECT
public:
    static YAVLocationManager& sharedManager();
    // A manager over its own controller (tests).
    explicit YAVLocationManager(LocationController& controller);
    ~YAVLocationManager() override;

    bool locationServicesEnabled() const;
    bool userLocationServicesEnabled() const;
    void setUserLocationServicesEnabled(bool on);
    QString locationShareSetting() const;
    void setLocationShareSetting(const QString& mode);
    bool userWantsToShareLocation() const;
    bool locationServicesRunning() const { return running_; }
    void setLocationServicesRunning(bool on);
    std::optional<DeviceLocation> location() const { return controller_.location(); }
    std::optional<QVariantMap> locationDictionary() const;
    QString locationUpdateFrequency() const { return QStringLiteral("startup"); }
    void setLocationUpdateFrequency(const QString& frequency);
    std::optional<QDateTime> lastCheckDate() const { return lastCheck_; }
    void start();
    void updateLocationServices();
    bool startLocatonServices();
    bool stopLocatonServices();
    void updateActualLocation();
    bool isOptInNeeded(const QString&) const { return false; }
    void setOptInShown(const QString& userName);
    // Whether the device can give positions at all (tests put a fixed answer in place).
    static void setDeviceServicesForTesting(std::optional<bool> enabled);

    void didUpdateToLocation(const DeviceLocation& location,
                             const std::optional<DeviceLocation>& from) override;
    void didFailWithError(const LocationError& error) override;

private:
    void onConnectionChanged(const void* session);
    void onGetPermitDeny(const QVariantMap& info);

    LocationController& controller_;
    bool running_ = false;
    bool justStarted_ = false;
    std::optional<DeviceLocation> newLocation_;
    std::optional<QDateTime> lastCheck_;
    QString updateMode_;
    platform::ScopedDelayedCall sendLater_;
};
