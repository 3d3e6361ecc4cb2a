// Events of the UVO profile's own-info, sign-in, social-network and account-replacement requests, and
// of the avatar manager. Raised on the core's threads; delivered on each observer's thread. Status 0
// where a request expired unanswered.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "qmlib/combaselib/observers/observerbase.h"

class IWIMProfile;

// The status comes before the operation id here, the reverse of the contact-list interfaces. Both
// are unsigned, so an override that names them the wrong way round still compiles and reads an id
// as a status.
class VAVGenericObserver : public CBL::ObserverBase<VAVGenericObserver> {
    CBL_OBSERVER(VAVGenericObserver, "improfileslib")
    using Self = VAVGenericObserver;

    virtual void handleChangeNameResponse(IWIMProfile* profile, unsigned status, unsigned opid) {
        broadcast(&Self::handleChangeNameResponse, profile, status, opid);
    }
    virtual void handleUploadedAvatarResponse(IWIMProfile* profile, unsigned status, unsigned opid) {
        broadcast(&Self::handleUploadedAvatarResponse, profile, status, opid);
    }
    // The last value is a detail of the error, not an operation id, although its type and place
    // are the same as in the two events above. The same holds for handleStartSessionError.
    virtual void handleClientLoginError(IWIMProfile* profile, unsigned status, unsigned detail) {
        broadcast(&Self::handleClientLoginError, profile, status, detail);
    }
    virtual void handleStartSessionError(IWIMProfile* profile, unsigned status, unsigned detail) {
        broadcast(&Self::handleStartSessionError, profile, status, detail);
    }
    // Carries no status: success has its own event, and the two failures above have theirs.
    virtual void handleSuccessfullyLogedIn(IWIMProfile* profile) {
        broadcast(&Self::handleSuccessfullyLogedIn, profile);
    }
};

// No event here names the social network, so a receiver that needs it must remember it under the
// operation id of its request.
class VAVSocialNetworksObserver : public CBL::ObserverBase<VAVSocialNetworksObserver> {
    CBL_OBSERVER(VAVSocialNetworksObserver, "improfileslib")
    using Self = VAVSocialNetworksObserver;

    virtual void handleSocialNetworkDetached(IWIMProfile* profile, unsigned status, unsigned opid) {
        broadcast(&Self::handleSocialNetworkDetached, profile, status, opid);
    }
    // The new connection state is not passed; the status is the outcome of the request. The same
    // goes for the auto-login event below.
    virtual void handleSocialNetworkConnectionStateChanged(IWIMProfile* profile, unsigned status,
                                                           unsigned opid) {
        broadcast(&Self::handleSocialNetworkConnectionStateChanged, profile, status, opid);
    }
    virtual void handleSocialNetworkAutoLoginStateChanged(IWIMProfile* profile, unsigned status,
                                                          unsigned opid) {
        broadcast(&Self::handleSocialNetworkAutoLoginStateChanged, profile, status, opid);
    }
};

// No profile is passed, so the operation id is the only link to the request. It comes first here,
// before the status.
class VAVReplaceAccountObserver : public CBL::ObserverBase<VAVReplaceAccountObserver> {
    CBL_OBSERVER(VAVReplaceAccountObserver, "improfileslib")
    using Self = VAVReplaceAccountObserver;

    // Status 0 means that no answer came, so the status has to be checked before the token and the
    // secret are used.
    virtual void handleClientLoginDataReponse(unsigned opid, unsigned status, QMByteArray token,
                                              QMByteArray sessionSecret) {
        broadcast(&Self::handleClientLoginDataReponse, opid, status, token, sessionSecret);
    }
    virtual void handleReplaceAccountResponse(unsigned opid, unsigned status) {
        broadcast(&Self::handleReplaceAccountResponse, opid, status);
    }
};

class AvatarManagerObserver : public CBL::ObserverBase<AvatarManagerObserver> {
    CBL_OBSERVER(AvatarManagerObserver, "improfileslib")
    using Self = AvatarManagerObserver;

    // An answer to one request, matched by its operation id. The size is signed here but unsigned
    // in the event below.
    virtual void handleAvatarRequestFinished(IMContactHandle contact, int size, QMByteArray data, int code,
                                             unsigned opid, unsigned knownSize) {
        broadcast(&Self::handleAvatarRequestFinished, contact, size, data, code, opid, knownSize);
    }
    // Has no operation id, as it answers no request: it tells that avatars held for the contact
    // are out of date.
    virtual void handleAvatarsForContactObsolete(IMContactHandle contact, unsigned size) {
        broadcast(&Self::handleAvatarsForContactObsolete, contact, size);
    }
};
