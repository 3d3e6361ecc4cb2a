/*
 * Connects the kit's screens to the bridge by handing them small functions: one makes the
 * connection banner, and two compute the badge counts together with the notifications that belong
 * to them. The kit thus needs no knowledge of the bridge, and removeScreenHooks empties the same
 * slots again.
 */
#include "Classes/bridge/screens/screenhooks.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/screens/connectionstatus.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"

namespace bridgescreens {

void installScreenHooks() {
    KVConnectionStatusObserver::defaultObserver()->startListening();
    uikit::BaseViewController::setConnectionStatusViewFactory([](QWidget* parent) {
        auto* banner = new KVConnectionStatusView(parent);
        // Brings the new banner in line with the observer straight away, as a screen may be opened
        // in the middle of a connection change.
        banner->synchronizeWithObserver(false);
        return banner;
    });
    uikit::KVUnreadMessageBadge::setSource({{kUpdateUnreadMessageCountsNotification}, [] {
                                                const MCConversationModelHelper* counts =
                                                    MCConversationModelHelper::shared();
                                                // The count is 0 while there is no conversation
                                                // helper.
                                                return counts ? int(counts->totalUnreadCount()) : 0;
                                            }});
    uikit::KVUnreadAuthorizationRequestBadge::setSource(
        {{kNotifyAuthRequestReceived, kNotifyAuthRequestAccepted, kNotifyAuthRequestRemoved}, [] {
             return ProfilesManager::exists()
                        ? int(ProfilesManager::shared()->authRequestPendingBuddies().size())
                        : 0;
         }});
}

void removeScreenHooks() {
    // The badge sources and the banner factory are emptied before the observer stops, the reverse
    // of the order in which they were installed.
    uikit::KVUnreadAuthorizationRequestBadge::setSource({});
    uikit::KVUnreadMessageBadge::setSource({});
    uikit::BaseViewController::setConnectionStatusViewFactory({});
    KVConnectionStatusObserver::defaultObserver()->stopListening();
}

} // namespace bridgescreens
