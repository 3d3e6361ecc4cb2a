// Connection progress of a KVIM account as text and code, for the contact-list screen's status line.
// Raised by the KVIM adapter on "mpl"; delivered on each observer's thread.
#pragma once

#include "qmlib/combaselib/observers/observerbase.h"

class IIMProfile;

class ConnectionInfoObserver : public CBL::ObserverBase<ConnectionInfoObserver> {
    CBL_OBSERVER(ConnectionInfoObserver, "improfileslib")
    using Self = ConnectionInfoObserver;
    virtual void handleConnectingInfo(IIMProfile* profile, QString text, unsigned code, unsigned a,
                                      unsigned b, unsigned c) {
        broadcast(&Self::handleConnectingInfo, profile, text, code, a, b, c);
    }
};
