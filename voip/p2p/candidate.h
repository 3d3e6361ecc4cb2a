// One transport candidate: where a channel of a call can be reached (its address, protocol and type),
// with the credentials and preference that the peer uses to check and rank it. A plain value.
#pragma once

#include "voip/base/socketaddress.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cricket {

enum ProtocolType { PROTO_UDP = 0, PROTO_TCP = 1, PROTO_SSLTCP = 2, PROTO_LAST = PROTO_SSLTCP };

const char* ProtoToString(ProtocolType proto);
// false for a name other than "udp", "tcp" and "ssltcp".
bool StringToProto(const std::string& name, ProtocolType* proto);

struct ProtocolAddress {
    talk_base::SocketAddress address;
    ProtocolType proto = PROTO_UDP;
    ProtocolAddress() = default;
    ProtocolAddress(const talk_base::SocketAddress& a, ProtocolType p) : address(a), proto(p) {}
};

// Candidate types.
extern const char LOCAL_PORT_TYPE[];     // "local"
extern const char STUN_PORT_TYPE[];      // "stun"
extern const char RELAY_PORT_TYPE[];     // "relay"
extern const char RELAYPEER_PORT_TYPE[]; // "relaypeer"
extern const char RELAYPSTN_PORT_TYPE[]; // "relaypstn"

class Candidate {
public:
    const std::string& name() const { return name_; }
    void set_name(const std::string& v) { name_ = v; }
    const std::string& protocol() const { return protocol_; }
    void set_protocol(const std::string& v) { protocol_ = v; }
    const talk_base::SocketAddress& address() const { return address_; }
    void set_address(const talk_base::SocketAddress& v) { address_ = v; }
    float preference() const { return preference_; }
    void set_preference(float v) { preference_ = v; }
    // Decimal text; a text that is not a finite number gives 0.
    void set_preference_str(const std::string& text);
    const std::string& username() const { return username_; }
    void set_username(const std::string& v) { username_ = v; }
    const std::string& password() const { return password_; }
    void set_password(const std::string& v) { password_ = v; }
    const std::string& type() const { return type_; }
    void set_type(const std::string& v) { type_ = v; }
    const std::string& network_name() const { return network_name_; }
    void set_network_name(const std::string& v) { network_name_ = v; }
    uint32_t generation() const { return generation_; }
    void set_generation(uint32_t v) { generation_ = v; }

    // Everything but preference and network name is equal (the address with its tag).
    bool IsEquivalent(const Candidate& c) const;
    std::string ToString() const;

private:
    std::string name_;
    std::string protocol_;
    talk_base::SocketAddress address_;
    float preference_ = 0;
    std::string username_;
    std::string password_;
    std::string type_;
    std::string network_name_;
    uint32_t generation_ = 0;
};

// Bounds on what a peer's texts may ask of a call: the credentials of one candidate (each goes into
// every check of its connections), and the places (protocol, kind and address) that the remote
// candidates of one channel and of the whole call name (a client names one per interface and protocol,
// one STUN and one or two relay ones per channel; naming one again, in a later generation, is no new
// place).
constexpr size_t kMaxRemoteCredentialLength = 256;
constexpr size_t kMaxRemoteCandidatesPerChannel = 8;
constexpr size_t kMaxRemoteCandidates = 32;

// Where our own side can send checks: to loopback only (both ends of the call on this machine), or to
// outside addresses and to the private (10/8, 172.16/12, 192.168/16, 100.64/10) and link-local
// (169.254/16) networks that one of our own addresses lies in.
struct ReachableScopes {
    bool loopbackOnly = false;
    bool privateNetworks = true;
    bool linkLocal = true;
};
// From our own IPv4 addresses (host byte order). An empty list (not yet read) refuses neither scope.
ReachableScopes ReachableScopesOf(const std::vector<uint32_t>& ownAddresses, bool loopbackOnly);

// Whether checks and media may go to a candidate that the peer's texts name. Refused: an unknown
// protocol, credentials beyond the bound, an unspecified address (a name that is no number reads as
// one) or one of "this network", multicast, broadcast and the reserved block, and any address of a
// scope that `reach` does not hold: loopback unless loopback only, and with loopback only every address
// outside 127.0.0.0/8. A phone relay candidate's address is a tag of our relay's gateway, not a place.
// `why` says which.
bool IsAcceptableRemoteCandidate(const Candidate& c, const ReachableScopes& reach, std::string* why);

} // namespace cricket
