// The state a KVIM session works towards (offline or online), whether a change is under way, why the
// last step happened, and the conditions that outlive a connection (refused login, logged out from
// elsewhere, rate limit). Lives on the "mpl" thread with its session; holds no lock.
#pragma once

#include <QList>
#include <cstdint>
#include <functional>

namespace MPL {

enum class MMPStatusReason : std::uint32_t {
    None = 1,
    Requested = 2,
    Reported = 3,
    ConnectionEnded = 4,
    LoginComplete = 5,
    LoginRejected = 6,
    LoggedInElsewhere = 7,
    RateLimited = 8,
};

// A value: every notification and every read hands out a copy.
struct MMPProtocolStatusData {
    std::uint32_t status = 0; // 0 offline, 1 online
    bool performing = false;
    std::uint32_t reason = static_cast<std::uint32_t>(MMPStatusReason::None);
    bool invalidLogin = false;
    bool logout = false;
    bool rateLimited = false;

    // The saved form keeps only the two conditions that must survive a restart.
    QByteArray toSavedBytes() const;
    // Reads the two conditions back; leaves every other field as it is. False for unreadable bytes.
    bool readSavedBytes(const QByteArray& bytes);

    friend bool operator==(const MMPProtocolStatusData&, const MMPProtocolStatusData&) = default;
};

class MMPProtocolStatusObserver {
public:
    virtual ~MMPProtocolStatusObserver() = default;
    virtual void currentMmpProtocolStatusReached(MMPProtocolStatusData data) = 0;
    virtual void currentMmpProtocolStatusStartPerforming(MMPProtocolStatusData data) = 0;
    virtual void invalidLoginChanged() = 0;
    virtual void logoutChanged() = 0;
};

class MMPProtocolStatus {
public:
    // Removes earlier entries of `observer`, then appends it: a re-added observer moves to the end.
    void addObserver(MMPProtocolStatusObserver* observer);
    void removeObserver(MMPProtocolStatusObserver* observer);
    bool hasObserver(MMPProtocolStatusObserver* observer) const { return observers_.contains(observer); }

    void startPerforming(std::uint32_t status, std::uint32_t reason);
    void reached(std::uint32_t reason);

    const MMPProtocolStatusData& data() const { return data_; }
    // Overwrites all six values without telling the observers.
    void setData(const MMPProtocolStatusData& data);
    // Runs after every change of the values, told to the observers or not, and before the observers
    // hear of one: the session publishes the values to other threads from it.
    void setChangeHook(std::function<void()> hook) { changed_ = std::move(hook); }

private:
    void applyReason(std::uint32_t r);
    template <typename Fn>
    void notify(Fn fn);

    void changed() const {
        if (changed_)
            changed_();
    }

    MMPProtocolStatusData data_;
    QList<MMPProtocolStatusObserver*> observers_;
    std::function<void()> changed_;
};

} // namespace MPL
