// Outcomes of contact-list operations, one interface per network. Raised by the profiles, the protocol
// adapters and the operations registry's expiry (status 1), on their own threads; delivered on each
// observer's thread. KVIM status: 0 done (already applied to the tree), 1 expired or target gone,
// 5 already listed, else the server's status. UVO status: 200 done, 1 expired, 0 see the events,
// else the API status.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "qmlib/combaselib/observers/observerbase.h"

// Only pointers to these two types pass through the interfaces, so the declarations are enough
// here.
class IWIMProfile;
class VAVContactInfo;

// Each method here has two roles. The base body raises the event by broadcasting it, and an
// observer overrides the method to receive it. An override therefore must not call the base
// version, which would raise the event again. Observers override just the events they need.
class MMPCLOperationsObserver : public CBL::ObserverBase<MMPCLOperationsObserver> {
    CBL_OBSERVER(MMPCLOperationsObserver, "improfileslib")
    using Self = MMPCLOperationsObserver;

    // The pointer names a virtual method, so a call through it on an observer lands in that
    // observer's override. Method and broadcast must keep the same parameters in the same order.
    // Groups travel in the same handle type as contacts, so the compiler does not catch one passed
    // for the other.
    virtual void handleGroupRenamed(unsigned opid, IMContactHandle group, unsigned status) {
        broadcast(&Self::handleGroupRenamed, opid, group, status);
    }
    virtual void handleGroupAdded(unsigned opid, IMContactHandle group, unsigned status) {
        broadcast(&Self::handleGroupAdded, opid, group, status);
    }
    // With status 0 the tree has already changed, so a receiver should not expect to find the
    // group there any more.
    virtual void handleGroupRemoved(unsigned opid, IMContactHandle group, unsigned status) {
        broadcast(&Self::handleGroupRemoved, opid, group, status);
    }
    // Status 5 belongs here: the contact was already listed, so nothing new was added although the
    // contact is there.
    virtual void handleContactAdded(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleContactAdded, opid, contact, status);
    }
    // The one event of this interface without an operation id or a status: a receiver can't match
    // it to a request by id, and the event itself is the whole news.
    virtual void handleContactAuthorized(IMContactHandle contact) {
        broadcast(&Self::handleContactAuthorized, contact);
    }
    virtual void handleContactRemoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleContactRemoved, opid, contact, status);
    }
    virtual void handleContactRenamed(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleContactRenamed, opid, contact, status);
    }
    // Neither the old nor the new group is passed. On status 0 the tree already shows the new
    // place.
    virtual void handleContactMoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleContactMoved, opid, contact, status);
    }
    // Separate from handleContactAdded although the parameters are the same: an observer that
    // overrides just one of them does not hear the other.
    virtual void handleConferenceAdded(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleConferenceAdded, opid, contact, status);
    }
    // The method name tells the direction and the status tells only the outcome. A status of 1
    // here means that adding the flag expired or its target was gone, not that the flag was taken
    // off.
    virtual void visibleFlagAdded(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::visibleFlagAdded, opid, contact, status);
    }
    virtual void visibleFlagRemoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::visibleFlagRemoved, opid, contact, status);
    }
    virtual void invisibleFlagAdded(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::invisibleFlagAdded, opid, contact, status);
    }
    virtual void invisibleFlagRemoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::invisibleFlagRemoved, opid, contact, status);
    }
    virtual void ignoreFlagAdded(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::ignoreFlagAdded, opid, contact, status);
    }
    virtual void ignoreFlagRemoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::ignoreFlagRemoved, opid, contact, status);
    }
    // Says that the contact was updated but not what changed; the receiver has to look at the
    // contact itself.
    virtual void contactUpdated(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::contactUpdated, opid, contact, status);
    }
};

// Mostly the same events as the KVIM interface, but the status reads differently: success is 200,
// and 0 sends the receiver to the events. A check for 0 copied from a KVIM observer would take 200
// for a failure. A class that derives from both interfaces would receive both networks' events of
// the same name and parameters in one override, unable to tell which scale the status uses.
class WIMCLOperationsObserver : public CBL::ObserverBase<WIMCLOperationsObserver> {
    CBL_OBSERVER(WIMCLOperationsObserver, "improfileslib")
    using Self = WIMCLOperationsObserver;

    // One reference of each result passes to every receiver.
    virtual void handleSearchResults(IWIMProfile* profile, QMList<VAVContactInfo*> results, unsigned opid) {
        // The list holds pointers, so copies of it still point to the same result objects; that is
        // why each receiver needs a reference of its own. The operation id comes last here, while
        // the other events of this interface have it first.
        broadcast(&Self::handleSearchResults, profile, results, opid);
    }
    virtual void handleGroupRenamed(unsigned opid, IMContactHandle group, unsigned status) {
        broadcast(&Self::handleGroupRenamed, opid, group, status);
    }
    virtual void handleGroupAdded(unsigned opid, IMContactHandle group, unsigned status) {
        broadcast(&Self::handleGroupAdded, opid, group, status);
    }
    virtual void handleGroupRemoved(unsigned opid, IMContactHandle group, unsigned status) {
        broadcast(&Self::handleGroupRemoved, opid, group, status);
    }
    // The same method reports success and failure, so the status has to be looked at before the
    // contact is treated as added.
    virtual void handleContactAdded(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleContactAdded, opid, contact, status);
    }
    virtual void handleContactRenamed(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleContactRenamed, opid, contact, status);
    }
    virtual void handleContactRemoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleContactRemoved, opid, contact, status);
    }
    // As in the KVIM interface, the target group is not passed.
    virtual void handleContactMoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleContactMoved, opid, contact, status);
    }
    virtual void visibleFlagAdded(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::visibleFlagAdded, opid, contact, status);
    }
    virtual void visibleFlagRemoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::visibleFlagRemoved, opid, contact, status);
    }
    virtual void invisibleFlagAdded(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::invisibleFlagAdded, opid, contact, status);
    }
    virtual void invisibleFlagRemoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::invisibleFlagRemoved, opid, contact, status);
    }
    virtual void ignoreFlagAdded(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::ignoreFlagAdded, opid, contact, status);
    }
    virtual void ignoreFlagRemoved(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::ignoreFlagRemoved, opid, contact, status);
    }
    // Has no counterpart in the KVIM interface. It names one contact but carries no settings, just
    // the outcome.
    virtual void handleVisibleSettings(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleVisibleSettings, opid, contact, status);
    }
    // Unlike handleContactAuthorized of the KVIM interface, this answers a numbered operation and
    // can report a failure.
    virtual void handleAuthorizeUserResponse(unsigned opid, IMContactHandle contact, unsigned status) {
        broadcast(&Self::handleAuthorizeUserResponse, opid, contact, status);
    }
};
