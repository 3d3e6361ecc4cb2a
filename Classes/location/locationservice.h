// The entry of locations for the chat, the location messages and the map screens: detects the own
// position, completes records through the info sequence, and opens the map screen to pick a location
// or to show one. Main thread.
#pragma once

#include "Classes/location/infomanager.h"
#include "Classes/location/provider.h"

#include <memory>

class Buddy;
namespace platform::ui {
class Screen;
}

class MCLocationService : public MCLocationBaseClass {
    Q_OBJECT
public:
    MCLocationService();
    ~MCLocationService() override;

    static bool isLocationProviderEnabled() { return MCLocationProviderManager::isLocationProviderEnabled(); }
    LocStatus detectLocation(MILocationResponseDelegate* d);
    // Opens the map screen over `screen` to pick a location for `d`.
    LocStatus detectLocationWithPlaces(MILocationResponseDelegate* d, platform::ui::Screen* screen);
    LocStatus detectLocationWithPlaces(const std::shared_ptr<Buddy>& buddy, MILocationResponseDelegate* d,
                                       platform::ui::Screen* screen);
    LocStatus detectInfoByLocation(const LocationDataPtr& data, MILocationInfoResponseDelegate* d) {
        return detectInfoByLocation(data, 131, d);
    }
    LocStatus detectInfoByLocation(const LocationDataPtr& data, quint32 infoType,
                                   MILocationInfoResponseDelegate* d);
    LocStatus detectPlacesByLocation(const LocationDataPtr& data, MILocationInfoResponseDelegate* d) {
        return detectInfoByLocation(data, infobits::Places, d);
    }
    LocStatus searchPlacesByKeywords(const LocationDataPtr& data, const QString& keywords,
                                     MILocationInfoResponseDelegate* d);
    LocStatus cancelDetectLocation();
    LocStatus cancelDetectInfoByLocation();
    // Shows `data` on the map screen over `screen`.
    LocStatus openMapView(const LocationDataPtr& data, platform::ui::Screen* screen);
    // As above, titled "My location" for an own location, else after the buddy.
    LocStatus openMapView(const LocationDataPtr& data, const QString& buddyDisplayName,
                          platform::ui::Screen* screen);

private:
    std::unique_ptr<MCLocationProviderManager> providers_;
    std::unique_ptr<MCLocationInfoManager> info_;
};
