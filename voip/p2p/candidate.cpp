#include "voip/p2p/candidate.h"

#include <cmath>
#include <cstdlib>

namespace cricket {

const char LOCAL_PORT_TYPE[] = "local";
const char STUN_PORT_TYPE[] = "stun";
const char RELAY_PORT_TYPE[] = "relay";
const char RELAYPEER_PORT_TYPE[] = "relaypeer";
const char RELAYPSTN_PORT_TYPE[] = "relaypstn";

namespace {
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
    return false;
}

void Candidate::set_preference_str(const std::string& text) {
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    preference_ = (end != text.c_str() && std::isfinite(v)) ? v : 0.0f;
}

bool Candidate::IsEquivalent(const Candidate& c) const {
    return name_ == c.name_ && protocol_ == c.protocol_ && address_ == c.address_ &&
           username_ == c.username_ && password_ == c.password_ && type_ == c.type_ &&
           generation_ == c.generation_;
}

std::string Candidate::ToString() const {
    return "Cand[" + name_ + ":" + type_ + ":" + protocol_ + ":" + address_.ToString() + ":" + network_name_ +
           ":" + std::to_string(generation_) + "]";
}

bool IsAcceptableRemoteCandidate(const Candidate& c, bool allowLoopback, std::string* why) {
    auto refuse = [why](const char* reason) {
        if (why)
            *why = reason;
        return false;
    };
    ProtocolType proto;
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
    if ((ip >> 24) == 127 && !allowLoopback)
        return refuse("loopback address");
    return true;
}

} // namespace cricket
