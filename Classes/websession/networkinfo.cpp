#include "Classes/websession/networkinfo.h"

#include "platform/foundation/shutdown.h"

#include <QLoggingCategory>
#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcNetworkInfo, "tivra.websession.network")

namespace {

// The configuration list is asked for with a buffer of this size; interfaces beyond it are not seen.
constexpr int kConfigurationBufferSize = 4000;

class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

QString dotted(quint32 hostOrder) {
    in_addr address{};
    address.s_addr = htonl(hostOrder);
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) {
        return {};
    }
    return QString::fromLatin1(text);
}

quint32 hostOrderAddress(const sockaddr* address) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return ntohl(in.sin_addr.s_addr);
}

QByteArray nameOf(const char* name, size_t size) {
    return QByteArray(name, int(strnlen(name, size)));
}

} // namespace

NetworkInfoManager& NetworkInfoManager::defaultManager() {
    static NetworkInfoManager manager;
    return manager;
}

NetworkInfoManager::NetworkInfoManager() : source_(systemSource()) {}

NetworkInfoManager::~NetworkInfoManager() {
    if (terminateStep_) {
        platform::Shutdown::instance().removeStep(*terminateStep_);
    }
}

NetworkInfoManager::Source NetworkInfoManager::systemSource() {
    Source source;
    source.configuration = [] {
        Source::Configuration result;
        Socket socket;
        if (socket.fd() < 0) {
            result.error = QStringLiteral("socket failed");
            return result;
        }
        QByteArray buffer(kConfigurationBufferSize, '\0');
        ifconf request{};
        request.ifc_len = buffer.size();
        request.ifc_buf = buffer.data();
        if (::ioctl(socket.fd(), SIOCGIFCONF, &request) < 0) {
            result.error = QStringLiteral("ioctl failed");
            return result;
        }
        result.records = buffer.left(request.ifc_len);
        return result;
    };
    source.flags = [](const QByteArray& name) -> std::optional<unsigned> {
        Socket socket;
        ifreq request{};
        if (socket.fd() < 0 || name.size() >= IFNAMSIZ) {
            return std::nullopt;
        }
        std::memcpy(request.ifr_name, name.constData(), size_t(name.size()));
        if (::ioctl(socket.fd(), SIOCGIFFLAGS, &request) < 0) {
            return std::nullopt;
        }
        return unsigned(quint16(request.ifr_flags));
    };
    source.addresses = []() -> std::optional<std::vector<InterfaceAddress>> {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) != 0) {
            return std::nullopt;
        }
        std::vector<InterfaceAddress> addresses;
        for (const ifaddrs* item = list; item; item = item->ifa_next) {
            InterfaceAddress entry;
            entry.name = QByteArray(item->ifa_name);
            entry.flags = item->ifa_flags;
            entry.ipv4 = item->ifa_addr && item->ifa_addr->sa_family == AF_INET;
            entry.address = entry.ipv4 ? hostOrderAddress(item->ifa_addr) : 0;
            addresses.push_back(entry);
        }
        ::freeifaddrs(list);
        return addresses;
    };
    return source;
}

void NetworkInfoManager::setSourceForTesting(Source source) {
    source_ = std::move(source);
}

QString NetworkInfoManager::localIPAddressUsingSocket() const {
    const Source::Configuration configuration = source_.configuration();
    if (!configuration.error.isEmpty()) {
        qCWarning(lcNetworkInfo) << "no interface list:" << configuration.error;
        return {};
    }
    // The kernel lists one fixed-size record an address, an interface's labels ("eth0:1") after it.
    const QByteArray& records = configuration.records;
    QByteArray previous;
    for (qsizetype offset = 0; offset + qsizetype(sizeof(ifreq)) <= records.size(); offset += sizeof(ifreq)) {
        ifreq record{};
        std::memcpy(&record, records.constData() + offset, sizeof record);
        if (record.ifr_addr.sa_family != AF_INET) {
            continue;
        }
        QByteArray name = nameOf(record.ifr_name, sizeof record.ifr_name);
        if (const qsizetype colon = name.indexOf(':'); colon >= 0) {
            name.truncate(colon);
        }
        if (name == previous) {
            continue;
        }
        previous = name;
        const std::optional<unsigned> flags = source_.flags(name);
        if (!flags || !(*flags & IFF_UP)) {
            continue;
        }
        const QString address = dotted(hostOrderAddress(&record.ifr_addr));
        if (address.split(QLatin1Char('.')).size() == 4 && address != QLatin1String("127.0.0.1")) {
            return address;
        }
    }
    return {};
}

QString NetworkInfoManager::localIPAddress() const {
    if (QString address = localIPAddressUsingSocket(); !address.isEmpty()) {
        return address;
    }
    const std::optional<std::vector<InterfaceAddress>> addresses = source_.addresses();
    if (!addresses) {
        return {};
    }
    constexpr unsigned kWanted = IFF_UP | IFF_BROADCAST | IFF_RUNNING;
    QString last;
    for (const InterfaceAddress& entry : *addresses) {
        if (entry.ipv4 && (entry.flags & kWanted) == kWanted && isPrimaryLinkName(entry.name)) {
            last = dotted(entry.address);
        }
    }
    return last;
}

bool NetworkInfoManager::isPrimaryLinkName(const QByteArray& name) {
    for (const char* prefix : {"en", "eth", "wl", "ppp"}) {
        if (name.startsWith(prefix)) {
            return true;
        }
    }
    return false;
}

void NetworkInfoManager::createStore() {
    if (terminateStep_) {
        return;
    }
    terminateStep_ = platform::Shutdown::instance().addStep(platform::ShutdownPhase::WillTerminate,
                                                            QStringLiteral("network information"),
                                                            [this] { applicationWillTerminate(); });
}

void NetworkInfoManager::releaseStore() {
    globalIpv4Key_.clear();
    scInterfaceKey_.clear();
    appIdentifier_.clear();
}

void NetworkInfoManager::applicationWillTerminate() {
    releaseStore();
}
