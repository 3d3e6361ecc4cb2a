/*
 * Turns protocol names into enum values and back, compares and prints candidates, and decides
 * whether a candidate named by the peer may be used. That decision takes two steps:
 * ReachableScopesOf condenses our own addresses into flags, then IsAcceptableRemoteCandidate tests
 * one candidate against them. The address tests work on IPv4 numbers in host byte order, so a
 * shift leaves the leading bits of the network.
 */
#include "voip/p2p/candidate.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace cricket {

const char LOCAL_PORT_TYPE[] = "local";
const char STUN_PORT_TYPE[] = "stun";
const char RELAY_PORT_TYPE[] = "relay";
const char RELAYPEER_PORT_TYPE[] = "relaypeer";
const char RELAYPSTN_PORT_TYPE[] = "relaypstn";

namespace {
// Indexed by ProtocolType, so the order must follow the enum's values and PROTO_LAST must name the
// last entry.
const char* const kProtoNames[] = {"udp", "tcp", "ssltcp"};
}

const char* ProtoToString(ProtocolType proto) {
    return kProtoNames[proto];
}

bool StringToProto(const std::string& name, ProtocolType* proto) {
    for (int i = 0; i <= PROTO_LAST; ++i) {
        if (name == kProtoNames[i]) {
            *proto = ProtocolType(i);
            return true;
        }
    }
    // *proto is left unwritten here, so callers must test the result first.
    return false;
}

void Candidate::set_preference_str(const std::string& text) {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    // "0.5x" gives 0.5, "x" gives 0. "nan" and "inf" parse but are dropped: a NaN ranks neither
    // above nor below another preference, which would upset the channel's sort.
    preference_ = (end != text.c_str() && std::isfinite(v)) ? v : 0.0f;
}

bool Candidate::IsEquivalent(const Candidate& c) const {
    return name_ == c.name_ && protocol_ == c.protocol_ && address_ == c.address_ &&
           username_ == c.username_ && password_ == c.password_ && type_ == c.type_ &&
           generation_ == c.generation_;
}

std::string Candidate::ToString() const {
    // Leaves out username and password, as the channel logs this text on a route change.
    return "Cand[" + name_ + ":" + type_ + ":" + protocol_ + ":" + address_.ToString() + ":" + network_name_ +
           ":" + std::to_string(generation_) + "]";
}

namespace {
bool isPrivate(uint32_t ip) {
    return (ip >> 24) == 10 || (ip >> 20) == 0xAC1 || (ip >> 16) == 0xC0A8 || (ip >> 22) == (0x6440 >> 6);
}
bool isLinkLocal(uint32_t ip) {
    return (ip >> 16) == 0xA9FE;
}
bool isLoopback(uint32_t ip) {
    return (ip >> 24) == 127;
}
} // namespace

ReachableScopes ReachableScopesOf(const std::vector<uint32_t>& ownAddresses, bool loopbackOnly) {
    ReachableScopes reach;
    reach.loopbackOnly = loopbackOnly;
    // Keeps both scopes at their default of true; any_of over an empty list would give false and
    // refuse them.
    if (ownAddresses.empty())
        return reach;
    reach.privateNetworks = std::any_of(ownAddresses.begin(), ownAddresses.end(), isPrivate);
    reach.linkLocal = std::any_of(ownAddresses.begin(), ownAddresses.end(), isLinkLocal);
    return reach;
}

bool IsAcceptableRemoteCandidate(const Candidate& c, const ReachableScopes& reach, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    ProtocolType proto;
    // This and the credential bound come before the phone relay exemption, so they hold for those
    // candidates too.
    if (!StringToProto(c.protocol(), &proto))
        return refuse("unknown protocol");
    if (c.username().size() > kMaxRemoteCredentialLength || c.password().size() > kMaxRemoteCredentialLength)
        return refuse("credentials too long");
    // A phone relay candidate's address is a tag of the relay's phone gateway, not a place.
    if (c.type() == RELAYPSTN_PORT_TYPE)
        return true;
    const uint32_t ip = c.address().ip();
    if (ip == 0 || (ip >> 24) == 0)
        return refuse("unspecified address");
    if ((ip >> 28) == 0xE)
        return refuse("multicast address");
    if ((ip >> 28) == 0xF)
        return refuse("broadcast or reserved address");
    // Decides either way, so the scope tests below run only when calls may leave this machine.
    // refuse() returns false, which makes it the result after it has set the reason.
    if (reach.loopbackOnly)
        return isLoopback(ip) || refuse("outside loopback, where calls stay on loopback");
    if (isLoopback(ip))
        return refuse("loopback address");
    if (isPrivate(ip) && !reach.privateNetworks)
        return refuse("private address, and no network of ours is private");
    if (isLinkLocal(ip) && !reach.linkLocal)
        return refuse("link-local address, and no network of ours is link-local");
    return true;
}

} // namespace cricket
