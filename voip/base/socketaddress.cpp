/*
 * Holds an IPv4 endpoint and converts it to and from text. Text that parses as a dotted quad
 * becomes the number; other text stays as a host name with address 0. Comparisons and printing
 * therefore look at the host name only while the address is 0.
 */
#include "voip/base/socketaddress.h"

#include <QHostAddress>

#include <charconv>
#include <cstdio>

namespace talk_base {

SocketAddress::SocketAddress(const std::string& host, int port) : port_(uint16_t(port)) {
    SetIP(host);
}

SocketAddress::SocketAddress(uint32_t ip, int port) : ip_(ip), port_(uint16_t(port)) {}

void SocketAddress::Clear() {
    *this = SocketAddress();
}

void SocketAddress::SetIP(uint32_t ip) {
    hostname_.clear();
    ip_ = ip;
}

void SocketAddress::SetIP(const std::string& host) {
    uint32_t ip = 0;
    if (StringToIP(host, &ip)) {
        hostname_.clear();
        ip_ = ip;
    } else {
        hostname_ = host;
        ip_ = 0;
    }
}

std::string SocketAddress::IPAsString() const {
    if (ip_ == 0 && !hostname_.empty())
        return hostname_;
    return IPToString(ip_);
}

std::string SocketAddress::ToString() const {
    return IPAsString() + ":" + std::to_string(port_);
}

bool SocketAddress::FromString(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        Clear();
        return false;
    }
    int port = 0;
    const char* first = text.data() + colon + 1;
    const char* last = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(first, last, port);
    // The number must reach the end of the text: "host:80x" stops at the x and fails, as does
    // "host:" with nothing after the colon.
    if (ec != std::errc() || ptr != last || first == last || port < 0 || port > 65535) {
        Clear();
        return false;
    }
    // Clearing first also resets the tag to kNoTag.
    Clear();
    SetIP(text.substr(0, colon));
    SetPort(port);
    return true;
}

bool SocketAddress::operator==(const SocketAddress& other) const {
    if (ip_ != other.ip_ || port_ != other.port_ || tag_ != other.tag_)
        return false;
    // With an address set, the name is ignored, so an endpoint resolved through SetResolvedIP
    // equals one made from the number alone.
    return ip_ != 0 || hostname_ == other.hostname_;
}

bool SocketAddress::operator<(const SocketAddress& other) const {
    if (ip_ != other.ip_)
        return ip_ < other.ip_;
    if (ip_ == 0 && hostname_ != other.hostname_)
        return hostname_ < other.hostname_;
    return port_ < other.port_;
}

bool SocketAddress::EqualIPs(const SocketAddress& other) const {
    return ip_ == other.ip_ && (ip_ != 0 || hostname_ == other.hostname_);
}

std::string SocketAddress::IPToString(uint32_t ip) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF,
                  ip & 0xFF);
    return buf;
}

bool SocketAddress::StringToIP(const std::string& text, uint32_t* ip) {
    uint32_t value = 0;
    const char* p = text.data();
    const char* end = p + text.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.')
                return false;
            ++p;
        }
        unsigned octet = 0;
        auto [next, ec] = std::from_chars(p, end, octet);
        // At most three digits per part: "0001" fails, while "001" is read as decimal 1.
        if (ec != std::errc() || next == p || next - p > 3 || octet > 255)
            return false;
        value = (value << 8) | octet;
        p = next;
    }
    if (p != end)
        return false;
    *ip = value;
    return true;
}

QHostAddress ToQHostAddress(uint32_t ip) {
    return QHostAddress(quint32(ip));
}

} // namespace talk_base
