/*
 * Checks how the local IPv4 address is chosen, with a made-up system in place of the kernel. The
 * socket's configuration list is asked first, and the list of interface addresses is the fallback
 * when that yields nothing. The fake answers through callbacks and notes which interfaces were
 * asked for their flags, and one last test reads the real system.
 */
#include "Classes/websession/networkinfo.h"

#include <QMap>
#include <arpa/inet.h>
#include <cstring>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// The kernel's configuration records for (name, address) pairs; an empty address is an entry of
// another family.
QByteArray records(const std::vector<std::pair<const char*, const char*>>& entries) {
    QByteArray out;
    for (const auto& [name, address] : entries) {
        // Zeroed, so the name stays terminated after copying at most IFNAMSIZ - 1 characters.
        ifreq record{};
        std::strncpy(record.ifr_name, name, IFNAMSIZ - 1);
        sockaddr_in in{};
        // An empty text does not parse as an address, so such a record keeps 0 behind its other
        // family.
        in.sin_family = *address ? AF_INET : AF_INET6;
        ::inet_pton(AF_INET, address, &in.sin_addr);
        // Copied as bytes because the record declares the field as a general sockaddr; both
        // structures have the same size.
        std::memcpy(&record.ifr_addr, &in, sizeof in);
        out.append(reinterpret_cast<const char*>(&record), sizeof record);
    }
    return out;
}

// One entry of the fallback list, with the address in host byte order as the manager expects it.
NetworkInfoManager::InterfaceAddress listed(const char* name, const char* address, unsigned flags) {
    in_addr in{};
    ::inet_pton(AF_INET, address, &in);
    return {QByteArray(name), true, ntohl(in.s_addr), flags};
}

// The fallback wants a link that is up, running and able to broadcast; the cases below drop one of
// these flags at a time.
constexpr unsigned kLinkUp = IFF_UP | IFF_BROADCAST | IFF_RUNNING;

// Its callbacks hold a pointer to this object and read the fields when called, so it must outlive
// the manager's use of them, and a field changed later takes effect at the next question.
struct FakeSystem {
    NetworkInfoManager::Source::Configuration configuration;
    QMap<QByteArray, unsigned> flags;
    std::optional<std::vector<NetworkInfoManager::InterfaceAddress>> addresses;
    QList<QByteArray> flagsAskedFor;

    NetworkInfoManager::Source source() {
        NetworkInfoManager::Source s;
        s.configuration = [this] { return configuration; };
        s.flags = [this](const QByteArray& name) -> std::optional<unsigned> {
            flagsAskedFor.append(name);
            // An interface without an entry answers as if its flags could not be read.
            if (!flags.contains(name)) {
                return std::nullopt;
            }
            return flags.value(name);
        };
        s.addresses = [this] { return addresses; };
        return s;
    }
};

} // namespace

// "lo" is loopback and "eth0" is not up, so "wlan0" is the first that qualifies, and its first
// address is the answer.
TEST(NetworkInfo, TheSocketListGivesTheFirstUpInterfacesFirstAddressSkippingLoopbackAndAliases) {
    FakeSystem system;
    // "lo:1" is an alias of "lo": its address is skipped with it, as is "wlan0"'s second one.
    system.configuration.records = records({{"lo", "127.0.0.1"},
                                            {"lo:1", "10.9.9.9"},
                                            {"eth0", ""},
                                            {"eth0", "10.0.0.5"},
                                            {"wlan0", "192.168.1.7"},
                                            {"wlan0:1", "192.168.1.8"}});
    system.flags = {{"lo", IFF_UP | IFF_LOOPBACK}, {"eth0", IFF_BROADCAST}, {"wlan0", kLinkUp}};
    NetworkInfoManager manager;
    manager.setSourceForTesting(system.source());
    EXPECT_EQ(manager.localIPAddressUsingSocket(), QStringLiteral("192.168.1.7"));
    // Each name is asked about once, although "eth0" has two records, and the aliases are not
    // asked about at all.
    EXPECT_EQ(system.flagsAskedFor, (QList<QByteArray>{"lo", "eth0", "wlan0"}));
    EXPECT_EQ(manager.localIPAddress(), QStringLiteral("192.168.1.7"));

    // A record cut short at the end of the list is not read.
    system.configuration.records = records({{"wlan0", "192.168.1.7"}}).left(sizeof(ifreq) - 1);
    // One byte short of a single record leaves no complete one, hence no address.
    EXPECT_TRUE(manager.localIPAddressUsingSocket().isEmpty());
}

TEST(NetworkInfo, WithoutASocketAnswerTheLastPrimaryLinkAddressIsTaken) {
    struct Case {
        const char* what;
        NetworkInfoManager::Source::Configuration configuration;
        std::optional<std::vector<NetworkInfoManager::InterfaceAddress>> addresses;
        QString expected;
    };
    // In the first case the fallback entry for "lo" has good link flags and is still passed over,
    // so the name decides. In the third, "wlp2s0" is the one entry with a fitting name, an address
    // and the full set of flags.
    const std::vector<Case> cases = {
        {"only loopback", {records({{"lo", "127.0.0.1"}}), {}}, {{listed("lo", "127.0.0.1", kLinkUp)}}, {}},
        {"the last of wired and point-to-point wins",
         {{}, QStringLiteral("socket failed")},
         {{listed("enp3s0", "10.1.1.1", kLinkUp), listed("ppp0", "10.2.2.2", kLinkUp)}},
         QStringLiteral("10.2.2.2")},
        {"links not running, without broadcast or of other names are passed over",
         {{}, QStringLiteral("ioctl failed")},
         {{listed("wlp2s0", "10.3.3.3", kLinkUp), listed("eth1", "10.4.4.4", IFF_UP | IFF_BROADCAST),
           listed("ppp1", "10.5.5.5", IFF_UP | IFF_RUNNING), listed("docker0", "172.17.0.1", kLinkUp),
           NetworkInfoManager::InterfaceAddress{"eth2", false, 0, kLinkUp}}},
         QStringLiteral("10.3.3.3")},
        {"no address list", {{}, QStringLiteral("socket failed")}, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.configuration = c.configuration;
        // Enough for the first case, the only one with socket records.
        system.flags = {{"lo", IFF_UP | IFF_LOOPBACK}};
        system.addresses = c.addresses;
        NetworkInfoManager manager;
        manager.setSourceForTesting(system.source());
        EXPECT_EQ(manager.localIPAddress(), c.expected) << c.what;
    }
}

// Needs a machine whose loopback interface has its usual IPv4 address.
TEST(NetworkInfo, TheSystemsConfigurationListHoldsTheLoopbackRecord) {
    const NetworkInfoManager::Source::Configuration configuration =
        NetworkInfoManager::systemSource().configuration();
    ASSERT_TRUE(configuration.error.isEmpty()) << configuration.error.toStdString();
    // Whole records only, which the loop below relies on when it steps by the record size.
    ASSERT_EQ(configuration.records.size() % qsizetype(sizeof(ifreq)), 0);
    bool loopback = false;
    for (qsizetype offset = 0; offset < configuration.records.size(); offset += sizeof(ifreq)) {
        ifreq record{};
        // Copied out because a byte array promises no alignment fit for the structure.
        std::memcpy(&record, configuration.records.constData() + offset, sizeof record);
        sockaddr_in in{};
        std::memcpy(&in, &record.ifr_addr, sizeof in);
        loopback = loopback ||
                   (record.ifr_addr.sa_family == AF_INET && ntohl(in.sin_addr.s_addr) == INADDR_LOOPBACK);
    }
    EXPECT_TRUE(loopback);
    // An empty answer passes too, as on a machine without a network; the loopback address does
    // not.
    EXPECT_NE(NetworkInfoManager::defaultManager().localIPAddress(), QStringLiteral("127.0.0.1"));
}
