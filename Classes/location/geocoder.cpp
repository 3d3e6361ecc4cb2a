#include "Classes/location/geocoder.h"

MCLocationGoogleGeoCoder::MCLocationGoogleGeoCoder()
    : service_(std::make_unique<MCLocationGoogleMapsService>()) {}

LocStatus MCLocationGoogleGeoCoder::detectAddressByLocation(LocationCoordinate c,
                                                            MILocationPlacemarkResponseDelegate* d) {
    if (isQuerying()) {
        return LocStatus::Busy;
    }
    if (!d) {
        return LocStatus::NoDelegate;
    }
    if (!service_) {
        return LocStatus::NotStarted;
    }
    delegate_ = d;
    coordinate_ = c;
    return service_->getAddressByLocation(c, this);
}

void MCLocationGoogleGeoCoder::freeDataBeforeDestroy() {
    if (service_) {
        service_->freeDataBeforeDestroy();
    }
    service_.reset();
    delegate_ = nullptr;
}

void MCLocationGoogleGeoCoder::onGMResponseData(const QByteArray& reply) {
    MCPlacemark placemark;
    placemark.initWithJsonData(reply);
    if (delegate_) {
        delegate_->onLocationPlacemarkResponse(placemark);
    }
}

void MCLocationGoogleGeoCoder::onGMError(const LocationError& error) {
    if (delegate_) {
        delegate_->onLocationPlacemarkError(error);
    }
}

LocStatus MCLocationGeoCoderManager::detectAddressByLocation(LocationCoordinate c,
                                                             MILocationGeoResponseDelegate* d) {
    if (!geocoder_) {
        geocoder_ = std::make_unique<MCLocationGoogleGeoCoder>();
    }
    if (geocoder_->isQuerying()) {
        return LocStatus::Busy;
    }
    delegate_ = d;
    return geocoder_->detectAddressByLocation(c, d ? this : nullptr);
}

LocStatus MCLocationGeoCoderManager::cancelRequest() {
    if (geocoder_) {
        geocoder_->cancelRequest();
    }
    return LocStatus::Done;
}

void MCLocationGeoCoderManager::freeDataBeforeDestroy() {
    if (geocoder_) {
        geocoder_->cancelRequest();
        geocoder_->freeDataBeforeDestroy();
    }
    geocoder_.reset();
    delegate_ = nullptr;
}

void MCLocationGeoCoderManager::onLocationPlacemarkResponse(const MCPlacemark& placemark) {
    auto data = MCLocationData::create();
    data->setPlacemark(placemark);
    if (delegate_) {
        delegate_->onLocationGeoResponse(data);
    }
}

void MCLocationGeoCoderManager::onLocationPlacemarkError(const LocationError& error) {
    if (delegate_) {
        delegate_->onLocationGeoError(error);
    }
}
