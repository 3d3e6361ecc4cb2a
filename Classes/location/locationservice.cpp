#include "Classes/location/locationservice.h"

#include "Classes/location/screens/mapscreen.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/navigationstack.h"

MCLocationService::MCLocationService() = default;

MCLocationService::~MCLocationService() {
    if (providers_) {
        providers_->freeDataBeforeDestroy();
    }
    if (info_) {
        info_->freeDataBeforeDestroy();
    }
}

LocStatus MCLocationService::detectLocation(MILocationResponseDelegate* d) {
    if (!providers_) {
        providers_ = std::make_unique<MCLocationProviderManager>();
        const LocStatus status = providers_->createProvider();
        if (status != LocStatus::Done) {
            return status;
        }
    }
    if (!providers_->hasProvider()) {
        return LocStatus::NotStarted;
    }
    return providers_->detectLocation(d);
}

LocStatus MCLocationService::detectInfoByLocation(const LocationDataPtr& data, quint32 infoType,
                                                  MILocationInfoResponseDelegate* d) {
    if (!info_) {
        info_ = std::make_unique<MCLocationInfoManager>();
    }
    return info_->detectInfoByLocation(data, infoType, d);
}

LocStatus MCLocationService::searchPlacesByKeywords(const LocationDataPtr& data, const QString& keywords,
                                                    MILocationInfoResponseDelegate* d) {
    if (!info_) {
        info_ = std::make_unique<MCLocationInfoManager>();
    }
    return info_->searchPlacesByKeywords(data, keywords, d);
}

LocStatus MCLocationService::cancelDetectLocation() {
    return providers_ ? providers_->cancelRequest() : LocStatus::NotStarted;
}

LocStatus MCLocationService::cancelDetectInfoByLocation() {
    return info_ ? info_->cancelRequest() : LocStatus::NotStarted;
}

LocStatus MCLocationService::detectLocationWithPlaces(MILocationResponseDelegate* d,
                                                      platform::ui::Screen* screen) {
    platform::ui::NavigationStack* stack = screen ? screen->navigationStack() : nullptr;
    if (!stack) {
        return LocStatus::NotStarted;
    }
    auto* map = new MCLocationMapViewController();
    stack->push(map, true);
    map->setParentController(screen);
    map->setIsSender(true);
    sendGANData(QStringLiteral("location open UVO maps with places"));
    return map->detectLocationWithPlaces(d);
}

LocStatus MCLocationService::detectLocationWithPlaces(const std::shared_ptr<Buddy>& buddy,
                                                      MILocationResponseDelegate* d,
                                                      platform::ui::Screen* screen) {
    if (!buddy) {
        return LocStatus::MissingArgument;
    }
    return detectLocationWithPlaces(d, screen);
}

LocStatus MCLocationService::openMapView(const LocationDataPtr& data, platform::ui::Screen* screen) {
    platform::ui::NavigationStack* stack = screen ? screen->navigationStack() : nullptr;
    if (!stack || !data) {
        return LocStatus::NotStarted;
    }
    auto* map = new MCLocationMapViewController();
    map->setIsSender(false);
    stack->push(map, true);
    sendGANData(QStringLiteral("location open UVO maps"));
    return map->showLocation(data);
}

LocStatus MCLocationService::openMapView(const LocationDataPtr& data, const QString& buddyDisplayName,
                                         platform::ui::Screen* screen) {
    if (!data || buddyDisplayName.isEmpty()) {
        return LocStatus::MissingArgument;
    }
    data->setCustomTitle(data->bSender() ? uikit::loc(QStringLiteral("My location")) : buddyDisplayName);
    return openMapView(data, screen);
}
