#include "Classes/websession/networkinfo.h"

#include <QNetworkInterface>

NetworkInfoManager& NetworkInfoManager::defaultManager() {
    static NetworkInfoManager manager;
    return manager;
}

QString NetworkInfoManager::localIPAddress() const {
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack)) {
            continue;
        }
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()) {
                return address.toString();
            }
        }
    }
    return {};
}
