// Reverse geocoding: a coordinate becomes an address. The manager asks the web geocoder, which sends the
// maps service's geocode request and makes an address object of the reply, which is read on the maps
// service's answer reader, off the main thread. Main thread.
#pragma once

#include "Classes/location/locationdata.h"
#include "Classes/location/mapsservice.h"

#include <memory>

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
