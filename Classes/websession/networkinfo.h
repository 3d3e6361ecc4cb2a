// The machine's own IPv4 address as dotted text, from the interfaces that are up (loopback left out).
// Any thread.
#pragma once

#include <QString>

class NetworkInfoManager {
public:
    static NetworkInfoManager& defaultManager();
    // The first address of an interface that is up, or an empty text.
    QString localIPAddress() const;
    QString localIPAddressForInterfaceName(const QString&) const { return {}; }
};
