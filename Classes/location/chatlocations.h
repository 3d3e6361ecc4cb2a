// What the chat does with locations: picking one on the map screen and sending it to the chat's
// contact, and opening a location message's map. Main thread.
#pragma once

#include "Classes/messages/message/mcmsg.h"

#include <functional>
#include <memory>

class Buddy;
namespace platform::ui {
class Screen;
}

namespace location {

// Points the location line's analytics at the app's and gives the store and the web IM session their
// location agents; before the default session is made.
void installLocation(
    std::function<void(const QString& category, const QString& action, const QString& label, int value)>
        events,
    std::function<void(const QString& page)> pages);

// Makes the location-sharing manager, which lives for the app. It makes the shared location controller,
// which reads the last position that the contact list measures distances from, and, while the list sorts
// by distance ("sortgeodist"), follows the position and announces own moves.
void startLocationSharing();

// Opens the map screen over `chat` in sender mode; the location picked goes to `buddy` as a location
// message. False, with nothing opened, when no position source is usable.
bool shareLocationFromChat(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* chat);
// Shows a location message's place on the map screen, titled "My location" for an own one and after
// the contact otherwise. False when the message holds no location.
bool openLocationMessage(const MCMsgPtr& message, const QString& contactName, platform::ui::Screen* chat);

} // namespace location
