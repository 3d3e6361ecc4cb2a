// What any thread may know of a KVIM session without asking "mpl": whether it is logged in, whether a
// login is under way, and its protocol status. The session publishes a new value on "mpl" at each change,
// before it raises any event that follows the change, so a listener that hears of a change reads a value
// at least that new. The published cell is read from any thread without a lock and without waiting.
#pragma once

#include "mprotolib/mmp/mmpprotocolstatus.h"

#include <atomic>
#include <cstdint>

namespace MPL {

struct MMPSessionState {
    bool connectedToHost = false; // logged in on an open connection
    bool connecting = false;      // a login is under way
    MMPProtocolStatusData protocol;

    friend bool operator==(const MMPSessionState&, const MMPSessionState&) = default;
};

// One published session state: stored on the session's thread, loaded on any thread. A load returns one
// whole stored value, never parts of two.
class MMPPublishedSessionState {
public:
    void store(const MMPSessionState& state) { word_.store(pack(state), std::memory_order_release); }
    MMPSessionState load() const { return unpack(word_.load(std::memory_order_acquire)); }

    // The value as one word: six flags, then the status and the reason in 28 bits each (the status is 0
    // or 1 and the reason one of MMPStatusReason, so both fit with room to spare).
    static std::uint64_t pack(const MMPSessionState& state);
    static MMPSessionState unpack(std::uint64_t word);

private:
    std::atomic<std::uint64_t> word_{pack(MMPSessionState{})};
};

} // namespace MPL
