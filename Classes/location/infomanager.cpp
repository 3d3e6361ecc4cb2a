/*
 * Fills a location record with the kinds of information asked for as bits in infoType_, one
 * service request at a time. A request stores a working copy and calls run(), which starts the
 * first step still wanted; the service's callback writes its result into the copy, clears bits
 * through next() and so re-enters run(). When no step is left, finish() hands the copy to the
 * delegate. The geocoder, maps and places services are made when first needed, and active_ and
 * activeBit_ tell which step is waiting for its answer.
 */
#include "Classes/location/infomanager.h"

using namespace infobits;

MCLocationInfoManager::MCLocationInfoManager() = default;

MCLocationInfoManager::~MCLocationInfoManager() {
    freeDataBeforeDestroy();
}

LocStatus MCLocationInfoManager::detectInfoByLocation(const LocationDataPtr& data, quint32 infoType,
                                                      MILocationInfoResponseDelegate* d) {
    // Tested first, so a refused call cannot replace the delegate or the working copy of the
    // request that is running.
    if (isQuerying()) {
        return LocStatus::Busy;
    }
    if (!d) {
        return LocStatus::NoDelegate;
    }
    if (infoType == 0) {
        return LocStatus::UnsupportedInfo;
    }
    // Answered inside the call with the caller's own object, without any service. This comes
    // before the null check below, so null data reaches the delegate as it is.
    if (infoType == Everything) {
        active_ = nullptr;
        d->onLocationInfoResponse(data);
        return LocStatus::Done;
    }
    // A keyword search needs its text, so it starts only through searchPlacesByKeywords().
    // Keywords and Places are therefore never both set in infoType_, which the shared places
    // callbacks rely on.
    if (infoType & Keywords) {
        return LocStatus::UnsupportedInfo;
    }
    if (!data) {
        return LocStatus::NotStarted;
    }
    delegate_ = d;
    displayOnlyMap_ = (infoType & DisplayOnlyMarker) == DisplayOnlyMarker;
    // The marker bits give way to StaticMap, so run() sees an ordinary map step; displayOnlyMap_
    // remembers the difference for onGMResponse(), which picks the path to set by it.
    infoType_ = displayOnlyMap_ ? (infoType & ~DisplayOnlyMarker) | StaticMap : infoType;
    working_ = MCLocationData::createWithLocationData(*data);
    // If no step can start, run() finishes at once, and the delegate has its answer before this
    // returns Done.
    run();
    return LocStatus::Done;
}

LocStatus MCLocationInfoManager::searchPlacesByKeywords(const LocationDataPtr& data, const QString& keywords,
                                                        MILocationInfoResponseDelegate* d) {
    if (isQuerying()) {
        return LocStatus::Busy;
    }
    if (keywords.isEmpty()) {
        return LocStatus::MissingArgument;
    }
    if (!d) {
        return LocStatus::NoDelegate;
    }
    if (!data) {
        return LocStatus::NotStarted;
    }
    working_ = MCLocationData::createWithLocationData(*data);
    delegate_ = d;
    infoType_ = Keywords;
    displayOnlyMap_ = false;
    // Set before run(), which passes the text to the places service.
    keywords_ = keywords;
    run();
    return LocStatus::Done;
}

void MCLocationInfoManager::run() {
    // Each step that refuses to start is dropped, as after its error, so that the sequence never hangs.
    while (true) {
        const LocationCoordinate c = working_->coordinate();
        // The order matters: Distances comes last because it measures to the places that an
        // earlier step put into the working copy. With Address and Places asked for, the address
        // is requested first, its callback clears that bit, and the next pass requests the places.
        static constexpr quint32 order[] = {Address, StaticMap, StreetView, Places, Keywords, Distances};
        quint32 bit = 0;
        for (quint32 candidate : order) {
            if (infoType_ & candidate) {
                bit = candidate;
                break;
            }
        }
        if (bit == 0) {
            finish();
            return;
        }
        LocStatus status = LocStatus::NotStarted;
        QObject* object = nullptr;
        switch (bit) {
        case Address:
            if (!geocoder_) {
                geocoder_ = std::make_unique<MCLocationGeoCoderManager>();
            }
            object = geocoder_.get();
            status = geocoder_->detectAddressByLocation(c, this);
            break;
        case StaticMap:
        case StreetView:
            if (!maps_) {
                maps_ = std::make_unique<MCLocationGoogleMapsService>();
            }
            object = maps_.get();
            status = bit == StaticMap ? maps_->getStaticMap(c, this) : maps_->getStreetViewImage(c, this);
            break;
        default:
            if (!places_) {
                places_ = std::make_unique<MCLocationPlacesManager>();
            }
            object = places_.get();
            status = bit == Places     ? places_->getPlacesByLocation(c, this)
                     : bit == Keywords ? places_->searchPlacesByKeywords(c, keywords_, this)
                                       : places_->getDistance(c, working_->places(), this);
            break;
        }
        if (status == LocStatus::Done) {
            active_ = object;
            activeBit_ = bit;
            return;
        }
        infoType_ &= ~bit;
    }
}

void MCLocationInfoManager::next(quint32 removeBits) {
    active_ = nullptr;
    infoType_ &= ~removeBits;
    // After freeDataBeforeDestroy() there is no working copy, and the sequence stops here without
    // an answer.
    if (working_) {
        run();
    }
}

void MCLocationInfoManager::finish() {
    active_ = nullptr;
    activeBit_ = 0;
    // A reference of its own keeps the record alive during the callback, even if the delegate
    // releases this manager's data there.
    LocationDataPtr result = working_;
    if (delegate_ && result) {
        delegate_->onLocationInfoResponse(result);
    }
}

// Only the service that active_ points at is cancelled, but the geocoder and the maps service are
// both dropped and made anew by a later run(). The places service is kept. A delegate that is set
// hears of the cancel even when no step was running.
LocStatus MCLocationInfoManager::cancelRequest() {
    if (geocoder_ && active_ == geocoder_.get()) {
        geocoder_->cancelRequest();
    } else if (maps_ && active_ == maps_.get()) {
        maps_->cancelRequest();
    } else if (places_ && active_ == places_.get()) {
        places_->cancelRequest();
    }
    active_ = nullptr;
    if (geocoder_) {
        geocoder_->freeDataBeforeDestroy();
        geocoder_.reset();
    }
    if (maps_) {
        maps_->freeDataBeforeDestroy();
        maps_.reset();
    }
    infoType_ = 0;
    if (delegate_) {
        delegate_->onLocationInfoError({kLocationInfoErrorDomain, kLocationCancelledCode, QString()});
    }
    return LocStatus::Done;
}

void MCLocationInfoManager::freeDataBeforeDestroy() {
    // Cleared first, so nothing raised while the services go can reach the delegate.
    delegate_ = nullptr;
    active_ = nullptr;
    geocoder_.reset();
    maps_.reset();
    places_.reset();
    working_.reset();
    keywords_.clear();
}

void MCLocationInfoManager::onLocationGeoResponse(const LocationDataPtr& data) {
    if (data && working_) {
        working_->setPlacemark(data->placemark());
    }
    sendGANData(QStringLiteral("location server response time of static map"),
                int(geocoder_ ? geocoder_->durationOfStopWatch() : 0));
    next(Address);
}

// A missing address does not fail the request: the step is dropped and the others go on.
void MCLocationInfoManager::onLocationGeoError(const LocationError& error) {
    sendGANData(QStringLiteral("location server response time of address"), error.code);
    next(Address);
}

void MCLocationInfoManager::onGMResponse(const QString& fileName) {
    if (working_) {
        if (displayOnlyMap_) {
            working_->setStaticMapFilePath(fileName);
        } else {
            working_->setStaticMapFilePathUnique(fileName);
        }
    }
    if (maps_ && maps_->responseStatusCode() == 403) {
        sendGANData(QStringLiteral("location google static map ratelimit"));
    }
    sendGANData(QStringLiteral("location server response time of static map"),
                int(maps_ ? maps_->durationOfStopWatch() : 0));
    // Clears all bits, so an image ends the whole sequence: with StaticMap and StreetView both
    // set, the street view is asked for only if the static map refused to start or failed.
    next(0xFFFFFFFFu);
}

void MCLocationInfoManager::onGMError(const LocationError& error) {
    if (activeBit_ == StaticMap || activeBit_ == StreetView) {
        if (maps_ && maps_->responseStatusCode() == 403) {
            sendGANData(QStringLiteral("location google static map ratelimit"));
        }
    }
    sendGANDataInLabel(QStringLiteral("location device error of static map {%d}"), error.code);
    // Both image steps report here, so activeBit_ tells which one to drop; the steps after it
    // still run.
    next(activeBit_);
}

void MCLocationInfoManager::onLocationPlacesResponse(const PlaceList& places) {
    if (working_) {
        working_->setPlaces(places);
    }
    sendGANData(QStringLiteral("location google response time for places"),
                int(places_ ? places_->durationOfStopWatch() : 0));
    next((infoType_ & Keywords) ? Keywords : Places);
}

void MCLocationInfoManager::onLocationPlacesError(const LocationError& error) {
    const quint32 left = infoType_;
    // A failed keyword search still counts as an answer: the delegate gets the working copy
    // without new places.
    if (left & Keywords) {
        infoType_ = 0;
        finish();
        return;
    }
    // A failed places step ends the request and passes the error on, dropping any Distances step
    // with it.
    if (left & Places) {
        infoType_ = 0;
        active_ = nullptr;
        activeBit_ = 0;
        if (delegate_) {
            delegate_->onLocationInfoError(error);
        }
        return;
    }
    next(Places);
}

void MCLocationInfoManager::onLocationDistanceResponse() {
    // The places manager sorted its list: the working copy takes the new order.
    if (working_ && places_) {
        working_->setPlaces(places_->places());
    }
    sendGANData(QStringLiteral("location google response time for distance"),
                int(places_ ? places_->durationOfStopWatch() : 0));
    next(Distances);
}

// Without distances the places keep the order they had, and the request still completes.
void MCLocationInfoManager::onLocationDistanceError(const LocationError&) {
    next(Distances);
}

void MCLocationInfoManager::onLocationPlacesItemInfoResponse(const QVariantMap& details) {
    if (working_) {
        working_->setPlacesItemDetails(details);
    }
    sendGANData(QStringLiteral("location google response time for places details"),
                int(places_ ? places_->durationOfStopWatch() : 0));
    next(Details);
}

void MCLocationInfoManager::onLocationPlacesItemInfoError(const LocationError&) {
    next(Details);
}
