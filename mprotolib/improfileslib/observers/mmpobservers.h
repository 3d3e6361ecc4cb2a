// Account-level events of a KVIM account, its conferences, and its web-session key answers. Raised by
// the KVIM adapter and profile on "mpl"; delivered on each observer's thread.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "qmlib/combaselib/observers/observerbase.h"

class IMMPProfile;
class MMPAnketaInfo;

class MMPProfileNotifies : public CBL::ObserverBase<MMPProfileNotifies> {
    CBL_OBSERVER(MMPProfileNotifies, "improfileslib")
    using Self = MMPProfileNotifies;

    // The server ended the session; 0 when this side asked. Bit 0x10: signed in elsewhere.
    virtual void handleLogout(IMMPProfile* profile, int reason) {
        broadcast(&Self::handleLogout, profile, reason);
    }
    virtual void handleLoginSuccess(IMMPProfile* profile) { broadcast(&Self::handleLoginSuccess, profile); }
    virtual void handleLoginRejected(IMMPProfile* profile, QMString reason) {
        broadcast(&Self::handleLoginRejected, profile, reason);
    }
    virtual void handleUserInfo(IMMPProfile* profile, bool newMail) {
        broadcast(&Self::handleUserInfo, profile, newMail);
    }
    // Empty when the search expired. Before raising, the raiser adds one reference to every entry per
    // registered observer; each receiver drops one (MMPAnketaInfo::deref) when done.
    virtual void handleSearchResults(IMMPProfile* profile, QMList<MMPAnketaInfo*> results, unsigned opid) {
        broadcast(&Self::handleSearchResults, profile, results, opid);
    }
    // Status 1 delivered, 0 failed.
    virtual void handleSMSAck(IMContactHandle contact, unsigned status, unsigned opid) {
        broadcast(&Self::handleSMSAck, contact, status, opid);
    }

    // Adds `count` references to every entry (the raiser's share for `count` receivers).
    static void addReferences(const QMList<MMPAnketaInfo*>& results, int count);
};

class MultichatEventsObserver : public CBL::ObserverBase<MultichatEventsObserver> {
    CBL_OBSERVER(MultichatEventsObserver, "improfileslib")
    using Self = MultichatEventsObserver;

    virtual void handleMultichatMembers(IMContactHandle conference) {
        broadcast(&Self::handleMultichatMembers, conference);
    }
    virtual void handleMemberLeftMultichat(IMContactHandle conference, IMMessageHandle message) {
        broadcast(&Self::handleMemberLeftMultichat, conference, message);
    }
    virtual void handleMultichatAddMembers(IMContactHandle conference, IMMessageHandle message) {
        broadcast(&Self::handleMultichatAddMembers, conference, message);
    }
    virtual void handleMultichatDelMembers(IMContactHandle conference, IMMessageHandle message) {
        broadcast(&Self::handleMultichatDelMembers, conference, message);
    }
    virtual void handleMultichatIncomingMessage(IMContactHandle conference, IMMessageHandle message) {
        broadcast(&Self::handleMultichatIncomingMessage, conference, message);
    }
    // The profile made a conference contact in the list.
    virtual void handleContactListModified(IMMPProfile* profile) {
        broadcast(&Self::handleContactListModified, profile);
    }
    virtual void handleMultichatInvite(IMContactHandle conference, IMMessageHandle message) {
        broadcast(&Self::handleMultichatInvite, conference, message);
    }
    virtual void handleMultichatSomeoneDeleteMe(IMContactHandle conference, IMMessageHandle message) {
        broadcast(&Self::handleMultichatSomeoneDeleteMe, conference, message);
    }
    virtual void handleMultichatDestroyed(IMContactHandle conference) {
        broadcast(&Self::handleMultichatDestroyed, conference);
    }
};

class RequestMPOPSessionKeyObserver : public CBL::ObserverBase<RequestMPOPSessionKeyObserver> {
    CBL_OBSERVER(RequestMPOPSessionKeyObserver, "improfileslib")
    using Self = RequestMPOPSessionKeyObserver;

    // The key is empty when the server refused or the request expired.
    virtual void handleMPOPSessionKey(IMMPProfile* profile, unsigned opid, QMString key) {
        broadcast(&Self::handleMPOPSessionKey, profile, opid, key);
    }
};
