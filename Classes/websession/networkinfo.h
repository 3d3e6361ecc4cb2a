// The machine's own IPv4 address as dotted text, read from the kernel's interface lists: first the
// interface configuration list of an IPv4 socket, then the interface address list for the primary
// wired, wireless or point-to-point link. Nothing in the app asks for it yet. Any thread; the source
// for tests is set before use.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

class NetworkInfoManager {
public:
    // One entry of the interface address list: an IPv4 address (host byte order) or another family.
    struct InterfaceAddress {
        QByteArray name;
        bool ipv4 = false;
        quint32 address = 0;
        unsigned flags = 0; // IFF_* flags
    };
    // Where the lists come from; the system's by default.
    struct Source {
        // Raw `struct ifreq` records of the configuration list, or the reason it could not be read
        // ("socket failed", "ioctl failed").
        struct Configuration {
            QByteArray records;
            QString error;
        };
        std::function<Configuration()> configuration;
        // An interface's IFF_* flags; none when they cannot be read.
        std::function<std::optional<unsigned>(const QByteArray& name)> flags;
        // The address list; none when it cannot be read.
        std::function<std::optional<std::vector<InterfaceAddress>>()> addresses;
    };

    static NetworkInfoManager& defaultManager();
    NetworkInfoManager();
    ~NetworkInfoManager();
    NetworkInfoManager(const NetworkInfoManager&) = delete;
    NetworkInfoManager& operator=(const NetworkInfoManager&) = delete;

    static Source systemSource();
    void setSourceForTesting(Source source);

    // The socket's answer, else the last address of the primary link; empty when neither has one.
    QString localIPAddress() const;
    // The first address of an interface that is up, not loopback, one per interface (aliases such as
    // "eth0:1" are skipped after their interface's first entry); empty when the list cannot be read.
    QString localIPAddressUsingSocket() const;
    QString localIPAddressForInterfaceName(const QString&) const { return {}; }
    // No host lookup or system-configuration store exists here: these have nothing to answer.
    QString localIPAddressUsingCFHost() const { return {}; }
    QString primaryInterfaceName() const { return {}; }
    QString primaryServiceID() const { return {}; }

    // Registers for the end of the process, when the store's keys are released. No store is opened:
    // this system has no configuration store to watch.
    void createStore();
    void releaseStore();
    void applicationWillTerminate();

    // The names that play the primary link's part: wired ("en...", "eth...") and wireless ("wl...")
    // interfaces, and point-to-point links ("ppp...").
    static bool isPrimaryLinkName(const QByteArray& name);

private:
    Source source_;
    QString globalIpv4Key_;
    QString scInterfaceKey_;
    QString appIdentifier_;
    std::optional<int> terminateStep_;
};
