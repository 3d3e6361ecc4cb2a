/*
 * Turns the outcomes of contact-list operations into Buddy changes and notifications for the
 * screens. An add outcome is matched to its Buddy, may end a pending authorization request, and is
 * then announced from the main queue; a removal speaks up only when it failed or when it ended a
 * request. Directory results pass through Buddies, so receivers of the search notification get no
 * raw records. A list built apart is swapped in on the merged list first and on the account
 * second, and only then announced.
 */
#include "Classes/bridge/nodes/clopsnodes.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/bridgetexts.h"
#include "Classes/bridge/nodes/presencenodes.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/messages/conversations/conversationsaver.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "mprotolib/improfileslib/vav/vavcontactinfo.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

namespace {

using Access = IMContactHandle::SafeAccessAs<IIMContact>;

// The buddy key is left out rather than stored as null, so a receiver has to allow for its
// absence.
void postAccepted(const BuddyPtr& buddy) {
    QVariantMap info;
    if (buddy)
        info.insert(QStringLiteral("buddy"), QVariant::fromValue(buddy));
    platform::NotificationCenter::instance().post(kNotifyAuthRequestAccepted, nullptr, info);
}

// The status is always in the info; buddy and uid come together or not at all. The two handlers
// give different scales: KVIM passes its raw status, UVO only 0 or 1.
void postAdded(unsigned status, const BuddyPtr& buddy) {
    QVariantMap info{{QStringLiteral("status"), status}};
    if (buddy) {
        info.insert(QStringLiteral("buddy"), QVariant::fromValue(buddy));
        info.insert(QStringLiteral("uid"), buddy->uid());
    }
    platform::NotificationCenter::instance().post(kNotifyBuddyAdded, nullptr, info);
}

void alertRemovalFailed(const QString& who) {
    // The address is a peer's text: the alert shows it as plain text.
    platform::NotificationCenter::instance().post(
        kBridgeAlertNotification, nullptr,
        {{QStringLiteral("title"), QString()},
         {QStringLiteral("message"), bridgeText(QStringLiteral("_remove_contact_error"), who)}});
}

} // namespace

// ---- KVIM -----------------------------------------------------------------------------------------------

MMPCLOperationsHandler* MMPCLOperationsHandler::instance() {
    // Built on the first call and never deleted, so the returned pointer stays valid as long as
    // the process runs.
    static auto* node = new MMPCLOperationsHandler();
    return node;
}

void MMPCLOperationsHandler::handleContactAdded(unsigned, IMContactHandle contact, unsigned status) {
    {
        // A stranger is put on the list only to be ignored (the chat's Ignore): nobody asked to add it, so
        // neither an added contact nor a failed add is told.
        IMContactHandle::SafeAccessAs<IMMPContact> c(&contact);
        if (c && c->hasIgnoreFlag())
            return;
    }
    // This lookup does not make a Buddy. One is made further down, and only when a request was
    // accepted.
    BuddyPtr buddy = Buddy::onlyBuddyForContact(contact);
    bool accepted = false;
    {
        Access c(&contact);
        // A pending request ends only when the contact is in the list now: a failed add leaves it.
        const bool listed = status == kDone || status == kAlreadyListed;
        // With a request pending, status 5 (already listed) clears the flag and counts as
        // accepted. Any status other than 0 or 5 leaves the flag set, and only the add outcome is
        // posted.
        if (c && listed && c->hasFlag(ContactFlags::AuthRequest)) {
            c->removeFlags(ContactFlags::AuthRequest);
            accepted = true;
        }
    }
    // An accepted requester may have had no Buddy until now, and the accepted notification should
    // carry one. For other adds without a Buddy the notification goes out with the status alone.
    if (accepted && !buddy)
        buddy = Buddy::initBuddyForContact(contact);
    // The queued closure must not prolong the Buddy's life. The separate hadBuddy flag tells a
    // contact that never had a Buddy, which is still announced, from one whose Buddy went away
    // while the closure waited.
    std::weak_ptr<Buddy> weak = buddy;
    const bool hadBuddy = buddy != nullptr;
    platform::runOnMainQueue([weak, hadBuddy, status, accepted] {
        BuddyPtr b = weak.lock();
        // Here the Buddy died in the meantime, so neither the accepted nor the added notification
        // is posted.
        if (hadBuddy && !b)
            return;
        // Acceptance is announced before the add itself, so receivers see the request end first.
        if (accepted)
            postAccepted(b);
        postAdded(status, b);
    });
}

void MMPCLOperationsHandler::handleContactRemoved(unsigned, IMContactHandle contact, unsigned status) {
    IMContactHandle::SafeAccessAs<IMMPContact> c(&contact);
    if (!c)
        return;
    // On failure the flags stay as they were, so a pending request survives a removal that did not
    // happen.
    if (status != kDone) {
        alertRemovalFailed(c->email());
        return;
    }
    // Removing a requester also settles the request. Both flags go before the notification is
    // posted, so a receiver that reads the contact again no longer finds the request pending. The
    // notification names no contact.
    if (c->hasFlag(ContactFlags::AuthRequest)) {
        c->removeFlags(ContactFlags::AddedUser);
        c->removeFlags(ContactFlags::AuthRequest);
        platform::NotificationCenter::instance().post(kNotifyAuthRequestRemoved);
    }
}

// ---- UVO ------------------------------------------------------------------------------------------------

WIMCLOperationsHandler* WIMCLOperationsHandler::instance() {
    static auto* node = new WIMCLOperationsHandler();
    return node;
}

// Differs from the KVIM handler in two ways: any status ends a pending request, and the accepted
// notification is posted at once on the calling thread instead of from the main queue.
void WIMCLOperationsHandler::handleContactAdded(unsigned, IMContactHandle contact, unsigned status) {
    BuddyPtr buddy = Buddy::buddyForContact(contact);
    bool accepted = false;
    {
        Access c(&contact);
        // Asked to add a requester, the user has answered the request, whatever the server says of the
        // add itself.
        if (c && c->hasFlag(ContactFlags::AuthRequest)) {
            c->removeFlags(ContactFlags::AuthRequest);
            accepted = true;
        }
    }
    if (accepted)
        postAccepted(buddy);
    // If the Buddy is gone when the closure runs, the outcome is still posted, only without buddy
    // and uid. Status 200 is posted as 0, and anything else, such as 404, as 1.
    std::weak_ptr<Buddy> weak = buddy;
    // A refusal is reported too (status 1), so that the user learns that the person was not added.
    platform::runOnMainQueue([weak, status] { postAdded(status == kDone ? 0 : 1, weak.lock()); });
}

void WIMCLOperationsHandler::handleContactRemoved(unsigned, IMContactHandle contact, unsigned status) {
    // Success is silent here; only a failure raises an alert, naming the contact by its uid.
    if (status == kDone)
        return;
    Access c(&contact);
    if (c)
        alertRemovalFailed(c->uid());
}

void WIMCLOperationsHandler::handleSearchResults(IWIMProfile* profile, QMList<VAVContactInfo*> results,
                                                 unsigned opid) {
    // Results of a profile from another factory are not turned into Buddies or announced, but
    // their references are still released below.
    const bool ours = profile && profile->factory() == IMProfilesManager::instance()->vavFactory();
    QVariantList found;
    if (ours) {
        for (VAVContactInfo* result : results) {
            if (!result)
                continue;
            BuddyPtr buddy = Buddy::buddyForContact(result->contact());
            if (!buddy)
                continue;
            // The Buddy takes over what the record holds, because the record's reference is given
            // up once the loop is done.
            buddy->updateInfo({{QStringLiteral("yavId"), result->yavId},
                               {QStringLiteral("state"),
                                result->online ? QStringLiteral("online") : QStringLiteral("offline")},
                               {QStringLiteral("userType"), QStringLiteral("uvo")}});
            buddy->updateProfile(UpdateAnketaHandler::uvoCardDictionary(*result));
            found << QVariant::fromValue(buddy);
        }
    }
    // Each receiver holds one reference of every result.
    for (VAVContactInfo* result : results)
        if (result)
            result->deref();
    // This return has to stay below the release loop; moved above it, the references of foreign
    // results would never be given back.
    if (!ours)
        return;
    AccountPtr account =
        ProfilesManager::exists() ? ProfilesManager::shared()->profileForIIMProfile(profile) : nullptr;
    // Posted even when nothing was found, so a waiting search learns that it ended. The profile
    // value is a null account when no account matches, and opid is passed on unchanged.
    platform::NotificationCenter::instance().post(kNotifySearchResultsArrived, nullptr,
                                                  {{QStringLiteral("profile"), QVariant::fromValue(account)},
                                                   {QStringLiteral("results"), found},
                                                   {QStringLiteral("opid"), opid},
                                                   {QStringLiteral("protocol"), QStringLiteral("vav")}});
}

// ---- Lists built apart ------------------------------------------------------------------------------

BuddyListHandler* BuddyListHandler::instance() {
    static auto* node = new BuddyListHandler();
    return node;
}

void BuddyListHandler::buddyListCreated(OBJCIM_Profile* account, void* list) {
    // Ownership is taken before the checks, so each early return below also deletes the list.
    std::unique_ptr<BuddyList> fresh(static_cast<BuddyList*>(list));
    if (!account || !fresh || !ProfilesManager::exists())
        return;
    CompositeBuddyList* composite = ProfilesManager::shared()->compositeList();
    // The merged list needs the old and the new list together, so this runs while the account
    // still holds the old one. After setBuddyList the account would give back the new list for
    // both.
    if (composite)
        composite->updateBuddyList(account->buddyList(), fresh.get());
    account->setBuddyList(std::move(fresh));
    // Both notifications follow the swap, so receivers that read the account's list find the new
    // one.
    auto& center = platform::NotificationCenter::instance();
    center.post(kCompositeListChangedNotification, account);
    center.post(kBuddyListChangedNotification, account);
    ConversationSaver::loadState();
}

void applyContactListChanges(OBJCIM_Profile* account, const IMContactHandleList& addedGroups,
                             const IMChildrenByUid& addedContacts, const IMChildrenByUid& removedContacts,
                             const IMContactHandleList& removedGroups) {
    if (!account || !account->buddyList())
        return;
    // Without a manager the composite is null, and the account's own list is still given the
    // changes.
    CompositeBuddyList* composite =
        ProfilesManager::exists() ? ProfilesManager::shared()->compositeList() : nullptr;
    account->buddyList()->applyContactListChanges(composite, addedGroups, addedContacts, removedContacts,
                                                  removedGroups);
}
