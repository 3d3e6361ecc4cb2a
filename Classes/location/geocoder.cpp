#include "Classes/location/geocoder.h"

#include "Classes/location/placesanswer.h"

#include <QPointer>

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
    ++generation_;
    return service_->getAddressByLocation(c, this);
}

LocStatus MCLocationGoogleGeoCoder::cancelRequest() {
    ++generation_;
    reading_ = false;
    return service_ ? service_->cancelRequest() : LocStatus::Done;
}

void MCLocationGoogleGeoCoder::freeDataBeforeDestroy() {
    if (service_) {
        service_->freeDataBeforeDestroy();
    }
    service_.reset();
    delegate_ = nullptr;
    reading_ = false;
    ++generation_;
}

void MCLocationGoogleGeoCoder::onGMResponseData(const QByteArray& reply) {
    reading_ = true;
    const int generation = generation_;
    QPointer<MCLocationGoogleGeoCoder> self(this);
    MCLocationGoogleMapsService::answerReaders().add([self, reply, generation] {
        const std::optional<QVariantMap> address = placesanswer::addressOf(placesanswer::readAnswer(reply));
        platform::runOnMainQueue([self, address, generation] {
            if (!self || generation != self->generation_) {
                return;
            }
            self->reading_ = false;
            MCPlacemark placemark;
            placemark.initWithAddress(address);
            if (self->delegate_) {
                self->delegate_->onLocationPlacemarkResponse(placemark);
            }
        });
    });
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
