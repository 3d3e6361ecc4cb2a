// Reverse geocoding: a coordinate becomes an address. The manager asks the web geocoder, which sends the
// maps service's geocode request and makes an address object of the reply, which is read on the maps
// service's answer reader, off the main thread. A second geocoder asks the system's geocoding service;
// nothing in the app makes it. Main thread.
#pragma once

#include "Classes/location/locationdata.h"
#include "Classes/location/mapsservice.h"

#include <functional>
#include <memory>

namespace location::system {
class SystemGeocoder;
struct SystemAddress;
} // namespace location::system

class MILocationPlacemarkResponseDelegate {
public:
    virtual ~MILocationPlacemarkResponseDelegate() = default;
    virtual void onLocationPlacemarkResponse(const MCPlacemark& placemark) = 0;
    virtual void onLocationPlacemarkError(const LocationError& error) = 0;
};

class MILocationGeoResponseDelegate {
public:
    virtual ~MILocationGeoResponseDelegate() = default;
    virtual void onLocationGeoResponse(const LocationDataPtr& data) = 0;
    virtual void onLocationGeoError(const LocationError& error) = 0;
};

class MCLocationGoogleGeoCoder : public MCLocationBaseClass, public MILocationGMResponseDelegate {
    Q_OBJECT
public:
    MCLocationGoogleGeoCoder();
    LocStatus detectAddressByLocation(LocationCoordinate c, MILocationPlacemarkResponseDelegate* d);
    LocStatus cancelRequest();
    // Also while the reply is being read.
    bool isQuerying() const { return reading_ || (service_ && service_->isQuerying()); }
    qint64 durationOfStopWatch() const { return service_ ? service_->durationOfStopWatch() : 0; }
    void freeDataBeforeDestroy();

    void onGMResponse(const QString&) override {}
    void onGMResponseData(const QByteArray& reply) override;
    void onGMError(const LocationError& error) override;

private:
    std::unique_ptr<MCLocationGoogleMapsService> service_;
    LocationCoordinate coordinate_;
    MILocationPlacemarkResponseDelegate* delegate_ = nullptr;
    bool reading_ = false;
    int generation_ = 0; // a reply read for an earlier request is dropped
};

class MCLocationGeoCoderManager : public MCLocationBaseClass, public MILocationPlacemarkResponseDelegate {
    Q_OBJECT
public:
    LocStatus detectAddressByLocation(LocationCoordinate c, MILocationGeoResponseDelegate* d);
    LocStatus cancelRequest();
    bool isQuerying() const { return geocoder_ && geocoder_->isQuerying(); }
    qint64 durationOfStopWatch() const { return geocoder_ ? geocoder_->durationOfStopWatch() : 0; }
    void freeDataBeforeDestroy();

    void onLocationPlacemarkResponse(const MCPlacemark& placemark) override;
    void onLocationPlacemarkError(const LocationError& error) override;

private:
    std::unique_ptr<MCLocationGoogleGeoCoder> geocoder_;
    MILocationGeoResponseDelegate* delegate_ = nullptr;
};

inline const QString kSystemLocationGeoCoderDomain = QStringLiteral("SystemLocationGeoCoder");

// The system's geocoder, made on the first request from the positioning module. Where the system has
// no geocoding service (Qt Positioning of this Qt brings none), a request answers NotStarted.
class MCLocationGeoCoder : public MCLocationBaseClass {
    Q_OBJECT
public:
    using Factory = std::function<std::unique_ptr<location::system::SystemGeocoder>()>;
    // Null puts the system's geocoder back.
    static void setFactoryForTesting(Factory factory);

    MCLocationGeoCoder();
    ~MCLocationGeoCoder() override;
    // NoDelegate without a delegate, Busy while a request runs, NotStarted without a system geocoder or
    // when it cannot start; else Done and the answer follows: the record of the first address found (an
    // empty address when none was), or the system's error.
    LocStatus detectAddressByLocation(LocationCoordinate c, MILocationGeoResponseDelegate* d);
    // NotStarted without a system geocoder; otherwise it goes and the delegate hears of a cancel
    // (kSystemLocationGeoCoderDomain, kLocationCancelledCode). NoDelegate when there is none to tell.
    LocStatus cancelRequest();
    bool isQuerying() const;
    void freeDataBeforeDestroy();

    // The address record of a system address (the keys of the web geocoder's).
    static MCPlacemark placemarkOf(const location::system::SystemAddress& address);

private:
    std::unique_ptr<location::system::SystemGeocoder> geocoder_;
    MILocationGeoResponseDelegate* delegate_ = nullptr;
};
