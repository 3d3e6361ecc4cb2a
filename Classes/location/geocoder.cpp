/*
 * Turns a coordinate into an address record by two separate routes. On the web route the manager
 * asks the Google geocoder, which sends the request through the maps service, has the reply parsed
 * on the answer reader and returns to the main queue with a placemark; the manager wraps that in a
 * location data object for its own delegate. On the system route a positioning geocoder supplies
 * addresses, and the first becomes the same kind of record. Each route takes one request at a time
 * and answers Busy meanwhile.
 */
#include "Classes/location/geocoder.h"

#include "Classes/location/placesanswer.h"
#include "Classes/location/positionsource.h"
#include "Classes/location/system/positioninginterface.h"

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
    // freeDataBeforeDestroy() drops the service and nothing here makes another, so a released
    // geocoder refuses from then on.
    if (!service_) {
        return LocStatus::NotStarted;
    }
    delegate_ = d;
    coordinate_ = c;
    ++generation_;
    return service_->getAddressByLocation(c, this);
}

// A reply already handed to the reader is still parsed, but its result is dropped: if it was taken
// at generation 4, this makes it 5 and the main-queue step returns early. That step then no longer
// clears reading_, so it is cleared here, or isQuerying() would stay true.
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
    // Copied on the main thread before the hand-over; the worker only carries the number and self,
    // and both are checked back on the main queue, where a cancel or the object's end may have
    // come first.
    const int generation = generation_;
    QPointer<MCLocationGoogleGeoCoder> self(this);
    MCLocationGoogleMapsService::answerReaders().add([self, reply, generation] {
        const std::optional<QVariantMap> address = placesanswer::addressOf(placesanswer::readAnswer(reply));
        platform::runOnMainQueue([self, address, generation] {
            if (!self || generation != self->generation_) {
                return;
            }
            // Cleared before the delegate is told, so that the parsing no longer counts as a
            // running query if the delegate asks for another address from its callback.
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
    // A missing delegate is passed on as null, so the geocoder's own check answers NoDelegate and
    // no request goes out.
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

namespace {

MCLocationGeoCoder::Factory& geocoderFactory() {
    static MCLocationGeoCoder::Factory factory;
    return factory;
}

} // namespace

void MCLocationGeoCoder::setFactoryForTesting(Factory factory) {
    geocoderFactory() = std::move(factory);
}

MCLocationGeoCoder::MCLocationGeoCoder() = default;

MCLocationGeoCoder::~MCLocationGeoCoder() {
    freeDataBeforeDestroy();
}

bool MCLocationGeoCoder::isQuerying() const {
    return geocoder_ && geocoder_->isGeocoding();
}

LocStatus MCLocationGeoCoder::detectAddressByLocation(LocationCoordinate c,
                                                      MILocationGeoResponseDelegate* d) {
    if (!d) {
        return LocStatus::NoDelegate;
    }
    if (isQuerying()) {
        return LocStatus::Busy;
    }
    if (!geocoder_) {
        // A factory that is set wins over the system's geocoder. The object is kept for later
        // requests until a cancel or a release drops it.
        geocoder_ = geocoderFactory() ? geocoderFactory()() : PositionSources::createGeocoder();
        if (!geocoder_) {
            return LocStatus::NotStarted;
        }
        // The system answers on the main thread; a geocoder that goes takes its callbacks with it.
        geocoder_->onAddresses = [this](const QList<location::system::SystemAddress>& addresses) {
            if (!delegate_) {
                return;
            }
            const LocationDataPtr data = MLocationUtils::createDataObject();
            data->setPlacemark(addresses.isEmpty() ? MCPlacemark() : placemarkOf(addresses.first()));
            delegate_->onLocationGeoResponse(data);
        };
        geocoder_->onError = [this](int code, const QString& description) {
            if (delegate_) {
                delegate_->onLocationGeoError({kSystemLocationGeoCoderDomain, code, description});
            }
        };
    }
    // The callbacks read delegate_ when they fire, so a reused geocoder answers the latest caller
    // without being wired again.
    delegate_ = d;
    return geocoder_->reverseGeocode(c.latitude, c.longitude) ? LocStatus::Done : LocStatus::NotStarted;
}

LocStatus MCLocationGeoCoder::cancelRequest() {
    if (!geocoder_) {
        return LocStatus::NotStarted;
    }
    geocoder_->cancel();
    // Dropped before the delegate hears of the cancel, so a request made from that callback is not
    // refused as Busy and gets a fresh geocoder.
    geocoder_.reset();
    if (!delegate_) {
        return LocStatus::NoDelegate;
    }
    delegate_->onLocationGeoError({kSystemLocationGeoCoderDomain, kLocationCancelledCode, QString()});
    return LocStatus::Done;
}

// Unlike cancelRequest(), this stops a running request without telling the delegate.
void MCLocationGeoCoder::freeDataBeforeDestroy() {
    if (geocoder_) {
        geocoder_->cancel();
        geocoder_.reset();
    }
    delegate_ = nullptr;
}

MCPlacemark MCLocationGeoCoder::placemarkOf(const location::system::SystemAddress& address) {
    QVariantMap dict;
    const auto put = [&dict](const char* key, const QString& value) {
        if (!value.isEmpty()) {
            dict.insert(QString::fromLatin1(key), value);
        }
    };
    put("formatted_address", address.text);
    // Joined as street, then number: "Main St" and "5" give "Main St 5". Trimming removes the
    // blank left by a missing part, and with both missing the text is empty, so put() leaves the
    // key out.
    put("Street", QStringList{address.street, address.streetNumber}.join(QLatin1Char(' ')).trimmed());
    put("City", address.city);
    put("State", address.state);
    put("ZIP", address.postalCode);
    put("Country", address.country);
    put("CountryCode", address.countryCode);
    MCPlacemark placemark;
    placemark.setAddressDict(dict);
    return placemark;
}
