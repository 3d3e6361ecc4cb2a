// An IPv4 endpoint of the call transport: a host name or a 32-bit address, a port, and a 32-bit tag
// that relays use to tell apart peers behind one address (kNoTag when unset). A plain value; any thread.
#pragma once

#include <cstdint>
#include <string>

class QHostAddress;

namespace talk_base {

class SocketAddress {
public:
    static constexpr uint32_t kNoTag = 0xFFFFFFFF;

    SocketAddress() = default;
    // `host` is a dotted address or a host name still to be resolved.
    SocketAddress(const std::string& host, int port);
    SocketAddress(uint32_t ip, int port);

    void Clear();
    void SetIP(uint32_t ip);
    // A dotted address sets the address; anything else is kept as a host name.
    void SetIP(const std::string& host);
    void SetResolvedIP(uint32_t ip) { ip_ = ip; }
    void SetPort(int port) { port_ = uint16_t(port); }
    void SetTag(uint32_t tag) { tag_ = tag; }

    uint32_t ip() const { return ip_; }
    uint16_t port() const { return port_; }
    uint32_t tag() const { return tag_; }
    const std::string& hostname() const { return hostname_; }

    // No address and no host name.
    bool IsNil() const { return ip_ == 0 && hostname_.empty(); }
    bool IsUnresolved() const { return ip_ == 0 && !hostname_.empty(); }
    bool IsAny() const { return ip_ == 0 && hostname_.empty(); }

    std::string IPAsString() const;
    // "a.b.c.d:port" (the host name when unresolved).
    std::string ToString() const;
    // Parses "host:port"; false (and the address cleared) when the port is missing or not a number.
    bool FromString(const std::string& text);

    // Address (or host name when there is none), port and tag.
    bool operator==(const SocketAddress& other) const;
    bool operator!=(const SocketAddress& other) const { return !(*this == other); }
    // Map order: address or host name, then port; the tag is left out, so addresses that differ only
    // in their tags share one key.
    bool operator<(const SocketAddress& other) const;
    bool EqualIPs(const SocketAddress& other) const;

    static std::string IPToString(uint32_t ip);
    // Dotted quad to address; false for anything else.
    static bool StringToIP(const std::string& text, uint32_t* ip);

private:
    std::string hostname_;
    uint32_t ip_ = 0;
    uint16_t port_ = 0;
    uint32_t tag_ = kNoTag;
};

QHostAddress ToQHostAddress(uint32_t ip);

} // namespace talk_base
