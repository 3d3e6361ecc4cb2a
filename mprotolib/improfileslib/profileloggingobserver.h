// Tells who cares that a profile logged in or lost its connection. Event interface of the bus: raised
// on the raiser's thread ("mpl"), delivered on each observer's own thread.
#pragma once

#include "qmlib/combaselib/observers/observerbase.h"

class IIMProfile;

class ProfileLoggingObserver : public CBL::ObserverBase<ProfileLoggingObserver> {
    CBL_OBSERVER(ProfileLoggingObserver, "improfileslib")
    using Self = ProfileLoggingObserver;

    virtual void handleProfileLoggedIn(IIMProfile* profile, unsigned value) {
        broadcast(&Self::handleProfileLoggedIn, profile, value);
    }
    virtual void handleProfileLostConnection(IIMProfile* profile, unsigned value) {
        broadcast(&Self::handleProfileLostConnection, profile, value);
    }
};
