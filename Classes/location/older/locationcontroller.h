// The one device-location manager that the older location line shares: listeners register and ask it to
// start or stop updates on their behalf; the position source runs while one of them wants updates, and
// each fix goes to those that do. It keeps the last position across launches (user default
// "LocationControllerDefaultLocation") and posts "ownLocationChanged" for own moves of more than 10 m.
// This machine has no compass, so heading updates never start. Main thread.
#pragma once

#include "Classes/location/positionsource.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>

inline const QString kOwnLocationChangedNotification = QStringLiteral("ownLocationChanged");
inline const QString kLocationControllerDefaultLocationKey =
    QStringLiteral("LocationControllerDefaultLocation");

class MILocationControllerListener {
public:
    virtual ~MILocationControllerListener() = default;
    virtual void didUpdateToLocation(const DeviceLocation& location,
                                     const std::optional<DeviceLocation>& from) {
        Q_UNUSED(location);
        Q_UNUSED(from);
    }
    virtual void didFailWithError(const LocationError& error) { Q_UNUSED(error); }
};

class LocationController : public QObject, public MILocationControllerListener {
    Q_OBJECT
public:
    static LocationController& sharedInstance();
    // A controller of its own (tests); the shared one reads the stored position at creation.
    LocationController();
    ~LocationController() override;

    static std::optional<DeviceLocation> cachedLocation();
    static void setCachedLocation(const DeviceLocation& location);
    static std::optional<DeviceLocation> oldLocation();
    static void updateCachedLocation(const DeviceLocation& location,
                                     const std::optional<DeviceLocation>& old);
    // Reads the stored position again (a new launch).
    static void loadCachedLocation();

    // The newest position of this run, else the stored one.
    std::optional<DeviceLocation> location() const;
    void registerDelegate(MILocationControllerListener* listener);
    void removeDelegate(MILocationControllerListener* listener);
    void startUpdatingWithDelegate(MILocationControllerListener* listener);
    void stopUpdatingWithDelegate(MILocationControllerListener* listener);
    bool isListening() const { return listening_; }
    // Follows the contact list's "sortgeodist": updates for the controller itself while it is on.
    void setShouldListening();
    bool canUseCompass() const { return false; }
    void startUpdatingHeadingWithDelegate(MILocationControllerListener*) {}
    void stopUpdatingHeadingWithDelegate(MILocationControllerListener*) {}
    bool isRegistered(MILocationControllerListener* listener) const { return find(listener) >= 0; }
    int listenerCount() const { return int(records_.size()); }

private:
    struct Record {
        MILocationControllerListener* listener = nullptr;
        bool listening = false;
    };
    int find(MILocationControllerListener* listener) const;
    bool hasListeners() const;
    void startDevice();
    void stopDevice();
    void onFix(const DeviceLocation& fix);
    void onError(const LocationError& error);

    QList<Record> records_;
    bool listening_ = false;
    std::unique_ptr<PositionSource> source_;
    std::optional<DeviceLocation> current_;
};

// Metres between two coordinates on the earth's surface.
double distanceBetween(LocationCoordinate a, LocationCoordinate b);
