// Usage statistics of the profile library. It counts logins and lost connections per profile in memory
// and sends nothing anywhere. Made on first use; thread-safe.
#pragma once

#include "mprotolib/improfileslib/profileloggingobserver.h"
#include "qmlib/qm/qmtypes.h"

#include <mutex>

class MPLStatistic : public ProfileLoggingObserver {
public:
    // The statistics, registered as a login observer on the thread of the first call.
    static MPLStatistic* instance();

    void handleProfileLoggedIn(IIMProfile* profile, unsigned value) override;
    void handleProfileLostConnection(IIMProfile* profile, unsigned value) override;

    int loginCount(const IIMProfile* profile) const;
    int lostConnectionCount(const IIMProfile* profile) const;

private:
    MPLStatistic() = default;
    mutable std::mutex mutex_;
    QMHash<const IIMProfile*, QMPair<int, int>> counts_;
};
