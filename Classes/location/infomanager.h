// Completes a location record with the pieces a caller names as bits: address, static map, street view,
// nearby places, keyword results and walking distances. It fetches them one after another, fills a
// working copy and hands that copy to its delegate at the end. A step that refuses to start is dropped
// and the sequence goes on. Main thread.
#pragma once

#include "Classes/location/geocoder.h"
#include "Classes/location/placesmanager.h"

#include <memory>

namespace infobits {
inline constexpr quint32 Address = 1;
inline constexpr quint32 StaticMap = 2;
inline constexpr quint32 StreetView = 4;
inline constexpr quint32 Places = 8;
inline constexpr quint32 Keywords = 16;
inline constexpr quint32 Distances = 32;
inline constexpr quint32 Details = 128;
// With the static map bit: the map is for display only, kept without a use in the account's counts.
inline constexpr quint32 DisplayOnlyMarker = 0xFF000002u;
inline constexpr quint32 Everything = 0xFFFFFFFFu;
} // namespace infobits

inline const QString kLocationInfoErrorDomain = QStringLiteral("LocationInfoManager");

class MILocationInfoResponseDelegate {
public:
    virtual ~MILocationInfoResponseDelegate() = default;
    virtual void onLocationInfoResponse(const LocationDataPtr& data) = 0;
    virtual void onLocationInfoError(const LocationError& error) = 0;
};

class MCLocationInfoManager : public MCLocationBaseClass,
                              public MILocationGeoResponseDelegate,
                              public MILocationGMResponseDelegate,
                              public MILocationPlacesManagerDelegate {
    Q_OBJECT
public:
    MCLocationInfoManager();
    ~MCLocationInfoManager() override;

    LocStatus detectInfoByLocation(const LocationDataPtr& data, quint32 infoType,
                                   MILocationInfoResponseDelegate* d);
    LocStatus searchPlacesByKeywords(const LocationDataPtr& data, const QString& keywords,
                                     MILocationInfoResponseDelegate* d);
    LocStatus cancelRequest();
    bool isQuerying() const { return active_ != nullptr; }
    void freeDataBeforeDestroy();
    quint32 infoType() const { return infoType_; }

    void onLocationGeoResponse(const LocationDataPtr& data) override;
    void onLocationGeoError(const LocationError& error) override;
    void onGMResponse(const QString& fileName) override;
    void onGMError(const LocationError& error) override;
    void onLocationPlacesResponse(const PlaceList& places) override;
    void onLocationPlacesError(const LocationError& error) override;
    void onLocationDistanceResponse() override;
    void onLocationDistanceError(const LocationError& error) override;
    void onLocationPlacesItemInfoResponse(const QVariantMap& details) override;
    void onLocationPlacesItemInfoError(const LocationError& error) override;
    void onPlacesRequestError(const LocationError& error) override { onGMError(error); }

private:
    void run();
    void next(quint32 removeBits);
    void finish();

    QObject* active_ = nullptr;
    std::unique_ptr<MCLocationGeoCoderManager> geocoder_;
    std::unique_ptr<MCLocationGoogleMapsService> maps_;
    std::unique_ptr<MCLocationPlacesManager> places_;
    quint32 infoType_ = 131;
    quint32 activeBit_ = 0;
    bool displayOnlyMap_ = false;
    LocationDataPtr working_;
    QString keywords_;
    MILocationInfoResponseDelegate* delegate_ = nullptr;
};
