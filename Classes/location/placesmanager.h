// Places around a coordinate: the nearby search, the keyword search, walking distances that reorder a
// list of places, and the details of one place, all through its own maps service. It makes place items
// of the JSON replies and fetches their icons into a folder of the cache (http and https only, small
// pictures only, one plain file name each) before it answers. Main thread.
#pragma once

#include "Classes/location/mapsservice.h"
#include "Classes/location/placeitem.h"

#include <memory>

class MILocationPlacesResponseDelegate {
public:
    virtual ~MILocationPlacesResponseDelegate() = default;
    // Nothing (an empty list) when the answer held no place.
    virtual void onLocationPlacesResponse(const PlaceList& places) = 0;
    virtual void onLocationPlacesError(const LocationError& error) = 0;
};

class MILocationDistanceResponseDelegate {
public:
    virtual ~MILocationDistanceResponseDelegate() = default;
    virtual void onLocationDistanceResponse() = 0;
    virtual void onLocationDistanceError(const LocationError& error) = 0;
};

class MILocationPlacesItemInfoResponseDelegate {
public:
    virtual ~MILocationPlacesItemInfoResponseDelegate() = default;
    virtual void onLocationPlacesItemInfoResponse(const QVariantMap& details) = 0;
    virtual void onLocationPlacesItemInfoError(const LocationError& error) = 0;
};

// What the places manager answers: every callback of the three protocols above and the maps errors.
class MILocationPlacesManagerDelegate : public MILocationPlacesResponseDelegate,
                                        public MILocationDistanceResponseDelegate,
                                        public MILocationPlacesItemInfoResponseDelegate {
public:
    virtual void onPlacesRequestError(const LocationError& error) = 0;
};

inline const QString kPlacesSearchErrorDomain = QStringLiteral("GooglePlacesSearch");
inline const QString kDistanceSearchErrorDomain = QStringLiteral("GoogleDistanceSearch");

class MCLocationPlacesManager : public MCLocationBaseClass, public MILocationGMResponseDelegate {
    Q_OBJECT
public:
    enum class Kind : int { None = 0, Nearby = 8, Keywords = 16, Distances = 32, Details = 128 };
    static constexpr qint64 kMaxIconBytes = 256 * 1024;
    static constexpr int kIconTimeoutMs = 20000;
    // What an icon may be: a small PNG, GIF or JPEG.
    static uikit::NetworkPictureLimits iconLimits();

    MCLocationPlacesManager();
    ~MCLocationPlacesManager() override;

    LocStatus getPlacesByLocation(LocationCoordinate c, MILocationPlacesManagerDelegate* d);
    LocStatus searchPlacesByKeywords(LocationCoordinate c, const QString& keywords,
                                     MILocationPlacesManagerDelegate* d);
    // Sets each place's distance and sorts the list (the same items the caller holds) by it.
    LocStatus getDistance(LocationCoordinate origin, const PlaceList& places,
                          MILocationPlacesManagerDelegate* d);
    LocStatus getPlacesItemInfoByReferenceId(const QString& reference, MILocationPlacesManagerDelegate* d);
    LocStatus cancelRequest();
    bool isQuerying() const { return (service_ && service_->isQuerying()) || iconsPending_ > 0; }
    qint64 durationOfStopWatch() const { return service_ ? service_->durationOfStopWatch() : 0; }
    void freeDataBeforeDestroy();
    const PlaceList& places() const { return places_; }
    MCLocationGoogleMapsService* service() const { return service_.get(); }

    // The folder of downloaded icons, and an icon address's file there (empty when it has none).
    static QString iconFolder();
    static QString iconFileName(const QString& iconUrl);

    void onGMResponse(const QString&) override {}
    void onGMResponseData(const QByteArray& reply) override;
    void onGMError(const LocationError& error) override;

private:
    LocStatus prepare(Kind kind, MILocationPlacesManagerDelegate* d);
    void handlePlaces(const QVariantMap& reply, const PlaceList& places);
    void handleDistance(const QVariantMap& reply);
    void handleDetails(const QVariantMap& reply);
    void fetchIcons(std::function<void()> done);

    Kind kind_ = Kind::None;
    PlaceList places_;
    std::unique_ptr<MCLocationGoogleMapsService> service_;
    MILocationPlacesManagerDelegate* delegate_ = nullptr;
    int iconsPending_ = 0;
    int generation_ = 0;
};
