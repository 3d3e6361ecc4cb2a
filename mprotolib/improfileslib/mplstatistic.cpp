/*
 * Counts logins and lost connections per profile as pairs behind one mutex: the two handlers raise
 * first and second, and the two getters read them.
 */
#include "mprotolib/improfileslib/mplstatistic.h"

MPLStatistic* MPLStatistic::instance() {
    // Never deleted, so pointers to it stay valid until the process ends.
    static MPLStatistic* statistic = new MPLStatistic();
    return statistic;
}

void MPLStatistic::handleProfileLoggedIn(IIMProfile* profile, unsigned) {
    std::lock_guard<std::mutex> g(mutex_);
    // A profile not seen before starts at 0 and 0.
    ++counts_[profile].first;
}

void MPLStatistic::handleProfileLostConnection(IIMProfile* profile, unsigned) {
    std::lock_guard<std::mutex> g(mutex_);
    ++counts_[profile].second;
}

int MPLStatistic::loginCount(const IIMProfile* profile) const {
    std::lock_guard<std::mutex> g(mutex_);
    // For an unknown profile value() gives a default pair, so the answer is 0 and no entry is
    // made.
    return counts_.value(profile).first;
}

int MPLStatistic::lostConnectionCount(const IIMProfile* profile) const {
    std::lock_guard<std::mutex> g(mutex_);
    return counts_.value(profile).second;
}
