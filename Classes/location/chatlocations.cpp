#include "Classes/location/chatlocations.h"

#include "Classes/contacts/buddy.h"
#include "Classes/location/locationsettings.h"
#include "Classes/location/messages/locationmessages.h"
#include "Classes/location/older/locationmanager.h"
#include "Classes/messages/engine/accountdirectory.h"
#include "Classes/websession/vavsession.h"
#include "platform/ui/screen.h"

namespace location {

namespace {

// The pick of one chat: lives under the chat screen, so a chat that closes first hears nothing.
class ChatLocationPick : public QObject, public MILocationResponseDelegate {
public:
    ChatLocationPick(std::shared_ptr<Buddy> buddy, QObject* parent)
        : QObject(parent), buddy_(std::move(buddy)) {}
    LocStatus start(platform::ui::Screen* chat) {
        return service_.detectLocationWithPlaces(buddy_, this, chat);
    }
    void onLocationResponse(const LocationDataPtr& data) override {
        if (const auto agent = MCShareLocationAgent::forAccount(buddy_ ? buddy_->profile() : nullptr)) {
            agent->sendLocationDataWithBuddy(buddy_, data);
        }
        deleteLater();
    }
    void onLocationError(const LocationError&) override { deleteLater(); }

private:
    std::shared_ptr<Buddy> buddy_;
    MCLocationService service_;
};

} // namespace

void installLocation(std::function<void(const QString&, const QString&, const QString&, int)> events,
                     std::function<void(const QString&)> pages) {
    // The settings are read from the configuration when a location is first used, not at start-up.
    MCLocationGANHelper::setSinks(std::move(events), std::move(pages));
    // The store keeps location messages through the location agent of their account.
    KVMsgAccountDirectory::setLocationAgentLookup(
        [](const std::shared_ptr<OBJCIM_Profile>& account) -> std::shared_ptr<MCMsgAgent> {
            return MCShareLocationAgent::forAccount(account);
        });
    // The web IM session holds a location agent of its own, made with each session.
    VavSession::setShareLocationAgentFactory(
        []() -> std::shared_ptr<MCMsgAgent> { return MCShareLocationAgent::createForSession(); });
}

void startLocationSharing() {
    YAVLocationManager::sharedManager();
}

bool shareLocationFromChat(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* chat) {
    if (!buddy || !chat || !MCLocationService::isLocationProviderEnabled()) {
        return false;
    }
    auto* pick = new ChatLocationPick(buddy, chat);
    if (pick->start(chat) != LocStatus::Done) {
        delete pick;
        return false;
    }
    return true;
}

bool openLocationMessage(const MCMsgPtr& message, const QString& contactName, platform::ui::Screen* chat) {
    const LocationDataPtr data = message ? locationDataOfMessage(*message) : nullptr;
    if (!data || !data->location()) {
        return false;
    }
    MCLocationService service;
    return service.openMapView(data, contactName.isEmpty() ? QStringLiteral(" ") : contactName, chat) ==
           LocStatus::Done;
}

} // namespace location
