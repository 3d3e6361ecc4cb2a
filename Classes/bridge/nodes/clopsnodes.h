// The handler nodes of contact-list operation outcomes of both networks: an added contact gets its
// Buddy and the screens hear of it, a pending authorization request ends only when the contact really
// joined the list, a failed removal is shown, and UVO directory results become Buddies. Made on the
// main thread at start-up.
#pragma once

#include "mprotolib/improfileslib/observers/clopsobservers.h"

class MMPCLOperationsHandler : public MMPCLOperationsObserver {
public:
    static MMPCLOperationsHandler* instance();
    // KVIM outcomes: 0 done, 5 already listed.
    static constexpr unsigned kDone = 0;
    static constexpr unsigned kAlreadyListed = 5;

    void handleGroupRenamed(unsigned, IMContactHandle, unsigned) override {}
    void handleGroupAdded(unsigned, IMContactHandle, unsigned) override {}
    void handleGroupRemoved(unsigned, IMContactHandle, unsigned) override {}
    void handleContactAdded(unsigned opid, IMContactHandle contact, unsigned status) override;
    void handleContactAuthorized(IMContactHandle) override {}
    void handleContactRemoved(unsigned opid, IMContactHandle contact, unsigned status) override;
    void handleContactRenamed(unsigned, IMContactHandle, unsigned) override {}
    void handleContactMoved(unsigned, IMContactHandle, unsigned) override {}
    void handleConferenceAdded(unsigned, IMContactHandle, unsigned) override {}
    void visibleFlagAdded(unsigned, IMContactHandle, unsigned) override {}
    void visibleFlagRemoved(unsigned, IMContactHandle, unsigned) override {}
    void invisibleFlagAdded(unsigned, IMContactHandle, unsigned) override {}
    void invisibleFlagRemoved(unsigned, IMContactHandle, unsigned) override {}
    void ignoreFlagAdded(unsigned, IMContactHandle, unsigned) override {}
    void ignoreFlagRemoved(unsigned, IMContactHandle, unsigned) override {}
    void contactUpdated(unsigned, IMContactHandle, unsigned) override {}

private:
    MMPCLOperationsHandler() = default;
};

class WIMCLOperationsHandler : public WIMCLOperationsObserver {
public:
    static WIMCLOperationsHandler* instance();
    static constexpr unsigned kDone = 200;

    void handleSearchResults(IWIMProfile* profile, QMList<VAVContactInfo*> results, unsigned opid) override;
    void handleGroupRenamed(unsigned, IMContactHandle, unsigned) override {}
    void handleGroupAdded(unsigned, IMContactHandle, unsigned) override {}
    void handleGroupRemoved(unsigned, IMContactHandle, unsigned) override {}
    void handleContactAdded(unsigned opid, IMContactHandle contact, unsigned status) override;
    void handleContactRenamed(unsigned, IMContactHandle, unsigned) override {}
    void handleContactRemoved(unsigned opid, IMContactHandle contact, unsigned status) override;
    void handleContactMoved(unsigned, IMContactHandle, unsigned) override {}
    void visibleFlagAdded(unsigned, IMContactHandle, unsigned) override {}
    void visibleFlagRemoved(unsigned, IMContactHandle, unsigned) override {}
    void invisibleFlagAdded(unsigned, IMContactHandle, unsigned) override {}
    void invisibleFlagRemoved(unsigned, IMContactHandle, unsigned) override {}
    void ignoreFlagAdded(unsigned, IMContactHandle, unsigned) override {}
    void ignoreFlagRemoved(unsigned, IMContactHandle, unsigned) override {}
    void handleAuthorizeUserResponse(unsigned, IMContactHandle, unsigned) override {}

private:
    WIMCLOperationsHandler() = default;
};
