// The handler nodes of contact-list operation outcomes of both networks: an added contact gets its
// Buddy and the screens hear of it, a pending authorization request ends only when the contact really
// joined the list, a failed removal is shown, and UVO directory results become Buddies. Made on the
// main thread at start-up. A list built apart for an account replaces the account's list.
// A node overrides only the events it handles; the interfaces' own bodies do nothing on a listener.
#pragma once

#include "Classes/contacts/buddylist.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"

class OBJCIM_Profile;

// Dispatches a change set to the account's list (what the contact-list handler node calls).
void applyContactListChanges(OBJCIM_Profile* account, const IMContactHandleList& addedGroups,
                             const IMChildrenByUid& addedContacts, const IMChildrenByUid& removedContacts,
                             const IMContactHandleList& removedGroups);

class MMPCLOperationsHandler : public MMPCLOperationsObserver {
public:
    static MMPCLOperationsHandler* instance();
    // KVIM outcomes: 0 done, 5 already listed.
    static constexpr unsigned kDone = 0;
    static constexpr unsigned kAlreadyListed = 5;

    void handleContactAdded(unsigned opid, IMContactHandle contact, unsigned status) override;
    void handleContactRemoved(unsigned opid, IMContactHandle contact, unsigned status) override;

private:
    MMPCLOperationsHandler() = default;
};

class WIMCLOperationsHandler : public WIMCLOperationsObserver {
public:
    static WIMCLOperationsHandler* instance();
    static constexpr unsigned kDone = 200;

    void handleSearchResults(IWIMProfile* profile, QMList<VAVContactInfo*> results, unsigned opid) override;
    void handleContactAdded(unsigned opid, IMContactHandle contact, unsigned status) override;
    void handleContactRemoved(unsigned opid, IMContactHandle contact, unsigned status) override;

private:
    WIMCLOperationsHandler() = default;
};

class BuddyListHandler : public BuddyListObserver {
public:
    static BuddyListHandler* instance();
    // `list` is a BuddyList* whose ownership passes here: it takes the place of the account's list in
    // the merged list and on the account, and the chats are loaded again over it.
    void buddyListCreated(OBJCIM_Profile* account, void* list) override;

private:
    BuddyListHandler() = default;
};
