// Contact and account events that belong to no single operation, and the handover of a new buddy
// list. Raised by the profiles, the KVIM adapter and the chat screen; delivered on each observer's
// thread.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "qmlib/combaselib/observers/observerbase.h"

class OBJCIM_Profile;

class GenericObserver : public CBL::ObserverBase<GenericObserver> {
    CBL_OBSERVER(GenericObserver, "improfileslib")
    using Self = GenericObserver;

    // The birthday comes in `days` days; 0 is today.
    virtual void contactBirthdayAfterDays(IMContactHandle contact, int days) {
        broadcast(&Self::contactBirthdayAfterDays, contact, days);
    }
    virtual void handleNicknameChanged(IMContactHandle contact) {
        broadcast(&Self::handleNicknameChanged, contact);
    }
    // A contact was made available for a chat by uid; `created` when it was made just now.
    virtual void handleSingleContactAdded(IMContactHandle contact, bool created) {
        broadcast(&Self::handleSingleContactAdded, contact, created);
    }
    virtual void contactListLoadedFromStorage(IIMProfile* profile) {
        broadcast(&Self::contactListLoadedFromStorage, profile);
    }
    virtual void authRequestSended(IIMProfile* profile, QMString uid, QMString text) {
        broadcast(&Self::authRequestSended, profile, uid, text);
    }
    virtual void endConversationWithContact(IMContactHandle contact) {
        broadcast(&Self::endConversationWithContact, contact);
    }
};

class BuddyListObserver : public CBL::ObserverBase<BuddyListObserver> {
    CBL_OBSERVER(BuddyListObserver, "BuddyListBuildingObserver")
    using Self = BuddyListObserver;

    // `list` carries one reference that passes to the receiver. Nothing raises it yet.
    virtual void buddyListCreated(OBJCIM_Profile* account, void* list) {
        broadcast(&Self::buddyListCreated, account, list);
    }
};
