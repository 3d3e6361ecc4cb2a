/*
 * Packs a session state into a single 64-bit word and rebuilds it from one, so that the whole
 * value can be stored and loaded in one atomic operation. pack and unpack share the bit layout
 * defined here, so a change to one needs the matching change in the other.
 */
#include "mprotolib/mmp/mmpsessionstate.h"

namespace MPL {

namespace {

constexpr std::uint64_t kConnected = 1u << 0;
constexpr std::uint64_t kConnecting = 1u << 1;
constexpr std::uint64_t kPerforming = 1u << 2;
constexpr std::uint64_t kInvalidLogin = 1u << 3;
constexpr std::uint64_t kLogout = 1u << 4;
constexpr std::uint64_t kRateLimited = 1u << 5;
// Status takes bits 8..35 and reason bits 36..63, which fills the word to its top. Connected, with
// status 1, reason 0 and no other flag, packs to 0x101.
constexpr int kStatusShift = 8;
constexpr int kReasonShift = 36;
constexpr std::uint64_t kFieldMask = (std::uint64_t(1) << 28) - 1;

} // namespace

std::uint64_t MMPPublishedSessionState::pack(const MMPSessionState& state) {
    const MMPProtocolStatusData& p = state.protocol;
    std::uint64_t word = 0;
    word |= state.connectedToHost ? kConnected : 0u;
    word |= state.connecting ? kConnecting : 0;
    word |= p.performing ? kPerforming : 0;
    word |= p.invalidLogin ? kInvalidLogin : 0;
    word |= p.logout ? kLogout : 0;
    word |= p.rateLimited ? kRateLimited : 0;
    // Masking before the shift keeps a status of 2^28 or more from spilling into the reason; its
    // upper bits are dropped.
    word |= (std::uint64_t(p.status) & kFieldMask) << kStatusShift;
    word |= (std::uint64_t(p.reason) & kFieldMask) << kReasonShift;
    return word;
}

MMPSessionState MMPPublishedSessionState::unpack(std::uint64_t word) {
    MMPSessionState state;
    state.connectedToHost = word & kConnected;
    state.connecting = word & kConnecting;
    state.protocol.performing = word & kPerforming;
    state.protocol.invalidLogin = word & kInvalidLogin;
    state.protocol.logout = word & kLogout;
    state.protocol.rateLimited = word & kRateLimited;
    state.protocol.status = std::uint32_t((word >> kStatusShift) & kFieldMask);
    state.protocol.reason = std::uint32_t((word >> kReasonShift) & kFieldMask);
    return state;
}

} // namespace MPL
