// The contract between the app and its positioning module, which asks the system's positioning
// service (Qt Positioning) for fixes and is loaded when a position is first asked for, so that a start
// loads neither Qt Positioning nor its plug-ins. Header only and free of moc, so the module links
// nothing of the app. Main thread only.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QtPlugin>
#include <functional>
#include <memory>
#include <optional>

namespace location::system {

// One fix as the system gives it; -1 for an accuracy it does not give.
struct SystemFix {
    double latitude = 0;
    double longitude = 0;
    std::optional<double> altitude;
    double horizontalAccuracy = -1;
    double verticalAccuracy = -1;
    std::optional<double> course;
    std::optional<double> speed;
    QDateTime timestamp;
};

// The system's source, made by the module.
class SystemPosition {
public:
    virtual ~SystemPosition() = default;
    virtual void startUpdates() = 0;
    virtual void stopUpdates() = 0;

    std::function<void(const SystemFix&)> onFix;
    // The source's error code (Qt Positioning's).
    std::function<void(int)> onError;
};

// An address as the system's geocoder gives it; empty texts for parts it does not give.
struct SystemAddress {
    QString text; // the whole address on one line
    QString street;
    QString streetNumber;
    QString city;
    QString district;
    QString county;
    QString state;
    QString postalCode;
    QString country;
    QString countryCode;
};

// The system's reverse geocoder, made by the module: one request at a time.
class SystemGeocoder {
public:
    virtual ~SystemGeocoder() = default;
    // False when the request cannot start.
    virtual bool reverseGeocode(double latitude, double longitude) = 0;
    // Ends the request without an answer.
    virtual void cancel() = 0;
    virtual bool isGeocoding() const = 0;

    // On the main thread: the addresses found (possibly none), or the service's error.
    std::function<void(const QList<SystemAddress>&)> onAddresses;
    std::function<void(int code, const QString& description)> onError;
};

class Positioning {
public:
    virtual ~Positioning() = default;
    // The system's default source when one exists and works, else null.
    virtual std::unique_ptr<SystemPosition> createDefault() = 0;
    // The system's geocoder when a geocoding service answers, else null.
    virtual std::unique_ptr<SystemGeocoder> createGeocoder() = 0;
};

} // namespace location::system

#define TIVRA_POSITIONING_IID "org.tivra.Positioning/2"
Q_DECLARE_INTERFACE(location::system::Positioning, TIVRA_POSITIONING_IID)
