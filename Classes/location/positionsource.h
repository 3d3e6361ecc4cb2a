// Where device fixes come from: the system's positioning source (Qt Positioning) when one exists and
// works, else the fixed position of the configuration ([location] position), else none. Tests put a
// source of their own in place. Main thread.
#pragma once

#include "Classes/location/locationdata.h"

#include <QObject>
#include <functional>
#include <memory>

namespace location::system {
class SystemGeocoder;
struct SystemAddress;
} // namespace location::system

class PositionSource : public QObject {
    Q_OBJECT
public:
    ~PositionSource() override = default;
    virtual void startUpdates() = 0;
    virtual void stopUpdates() = 0;

    std::function<void(const DeviceLocation&)> onFix;
    std::function<void(const LocationError&)> onError;
};

class PositionSources {
public:
    using Factory = std::function<std::unique_ptr<PositionSource>()>;
    // Null puts the system's choice back.
    static void setFactoryForTesting(Factory factory);
    // A source, or null when none is usable.
    static std::unique_ptr<PositionSource> create();
    static bool isAvailable();
    // The system's geocoder, or null when the system has none.
    static std::unique_ptr<location::system::SystemGeocoder> createGeocoder();
};

inline const QString kSystemLocationProviderDomain = QStringLiteral("SystemLocationProvider");
