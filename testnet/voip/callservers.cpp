#include "testnet/voip/callservers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <zlib.h>

namespace testnet::voip {

namespace {

// --- The server's own STUN codec ------------------------------------------------------------------

constexpr uint32_t kCookie = 0x2112A442;
constexpr uint16_t kBindingRequest = 0x0001, kBindingResponse = 0x0101, kBindingErrorResponse = 0x0111;
constexpr uint16_t kAllocateRequest = 0x0003, kAllocateResponse = 0x0103;
constexpr uint16_t kSendRequest = 0x0004, kSendResponse = 0x0104;
constexpr uint16_t kDataIndication = 0x0115;
constexpr uint16_t kMapped = 0x0001, kUsername = 0x0006, kLifetime = 0x000D, kRelayCookie = 0x000F,
                   kDestination = 0x0011, kData = 0x0013, kRelayTag = 0x0019, kXorMapped = 0x0020,
                   kOptions = 0x8001, kRelayKey = 0x8002;
constexpr uint16_t kMessageIntegrity = 0x0008, kErrorCode = 0x0009, kUnknownAttributes = 0x000A,
                   kRealm = 0x0014, kNonce = 0x0015, kFingerprint = 0x8028;
constexpr uint32_t kFingerprintXor = 0x5354554E;
constexpr qsizetype kMaxTcpBuffer = 1 << 20;

CallServerAddresses g_addresses;

struct Message {
    uint16_t type = 0;
    QByteArray id; // 12 bytes after the cookie, or all 16 without one
    bool cookie = true;
    QList<QPair<uint16_t, QByteArray>> attributes;
    QByteArray first(uint16_t type) const {
        for (const auto& a : attributes)
            if (a.first == type)
                return a.second;
        return QByteArray();
    }
    bool has(uint16_t type) const {
        for (const auto& a : attributes)
            if (a.first == type)
                return true;
        return false;
    }
};

uint16_t be16(const char* p) {
    return qFromBigEndian<quint16>(p);
}
uint32_t be32(const char* p) {
    return qFromBigEndian<quint32>(p);
}

std::optional<Message> parse(const QByteArray& b) {
    if (b.size() < 20 || (uint8_t(b[0]) & 0xC0))
        return std::nullopt;
    Message m;
    m.type = be16(b.constData());
    const int length = be16(b.constData() + 2);
    if (length + 20 != b.size())
        return std::nullopt;
    m.cookie = be32(b.constData() + 4) == kCookie;
    m.id = m.cookie ? b.mid(8, 12) : b.mid(4, 16);
    int pos = 20;
    while (pos + 4 <= b.size()) {
        const uint16_t type = be16(b.constData() + pos);
        const int len = be16(b.constData() + pos + 2);
        const int padded = (len + 3) & ~3;
        if (pos + 4 + padded > b.size())
            return std::nullopt;
        m.attributes.append({type, b.mid(pos + 4, len)});
        pos += 4 + padded;
    }
    return pos == b.size() ? std::optional<Message>(m) : std::nullopt;
}

QByteArray be(uint32_t v, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, v >>= 8)
        out[i] = char(v & 0xFF);
    return out;
}

QByteArray attribute(uint16_t type, const QByteArray& value) {
    QByteArray out = be(type, 2) + be(uint32_t(value.size()), 2) + value;
    while (out.size() % 4)
        out.append('\0');
    return out;
}

QByteArray address(const QHostAddress& host, quint16 port) {
    return QByteArray(1, '\0') + QByteArray(1, '\x01') + be(port, 2) + be(host.toIPv4Address(), 4);
}

QByteArray xorAddress(const QHostAddress& host, quint16 port) {
    return QByteArray(1, '\0') + QByteArray(1, '\x01') + be(port ^ (kCookie >> 16), 2) +
           be(host.toIPv4Address() ^ kCookie, 4);
}

QByteArray build(uint16_t type, const QByteArray& id, bool cookie, const QByteArray& attributes) {
    return be(type, 2) + be(uint32_t(attributes.size()), 2) + (cookie ? be(kCookie, 4) : QByteArray()) + id +
           attributes;
}

QByteArray randomId() {
    QByteArray id(12, '\0');
    for (char& c : id)
        c = char('a' + QRandomGenerator::global()->bounded(26));
    return id;
}

// The attributes a binding request may carry that this server understands.
bool understood(uint16_t type) {
    switch (type) {
    case kMapped:
    case kUsername:
    case kMessageIntegrity:
    case kErrorCode:
    case kUnknownAttributes:
    case kRealm:
    case kNonce:
    case kXorMapped:
        return true;
    default:
        return false;
    }
}

// The standard error code word: the hundreds in the class, the rest in the number.
QByteArray errorCode(int code, const char* reason) {
    return be(uint32_t((code / 100) << 8 | (code % 100)), 4) + QByteArray(reason);
}

// FINGERPRINT is the last attribute: the CRC-32 of everything before it, XORed with 0x5354554E.
bool fingerprintHolds(const QByteArray& datagram) {
    if (datagram.size() < 28 || be16(datagram.constData() + datagram.size() - 8) != kFingerprint ||
        be16(datagram.constData() + datagram.size() - 6) != 4)
        return false;
    const auto crc =
        uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(datagram.constData()), uInt(datagram.size() - 8)));
    return (crc ^ kFingerprintXor) == be32(datagram.constData() + datagram.size() - 4);
}

} // namespace

CallServerAddresses callServerAddresses() {
    CallServerAddresses a = g_addresses;
    if (a.stun.isEmpty())
        a.stun = QStringLiteral("127.0.0.1:3478");
    if (a.udpRelay.isEmpty())
        a.udpRelay = QStringLiteral("127.0.0.1:3479");
    if (a.tcpRelay.isEmpty())
        a.tcpRelay = QStringLiteral("127.0.0.1:3480");
    return a;
}

QByteArray echoCallSignalling() {
    QJsonArray candidates;
    for (const char* name : {"audio_rtp", "audio_rtcp"}) {
        // The gateway's checks name the caller's username and this one, 16 characters each.
        const QString username = QString::fromLatin1(randomId() + randomId().left(4));
        candidates.append(QJsonObject{{QStringLiteral("generation"), 0},
                                      {QStringLiteral("proto"), QStringLiteral("udp")},
                                      {QStringLiteral("priority"), 1.0},
                                      {QStringLiteral("ip"), QStringLiteral("0.0.0.1")},
                                      {QStringLiteral("port"), QStringLiteral("0")},
                                      {QStringLiteral("type"), QStringLiteral("relaypstn")},
                                      {QStringLiteral("name"), QString::fromLatin1(name)},
                                      {QStringLiteral("network_name"), QStringLiteral("0")},
                                      {QStringLiteral("username"), username},
                                      {QStringLiteral("password"), username}});
    }
    return voicePeerText(QStringLiteral("echo"), candidates);
}

QByteArray voicePeerText(const QString& version, const QJsonArray& candidates) {
    // State 5: the call carries audio and this side sends voice; caps 7: voice only.
    const QJsonObject root{{QStringLiteral("useragent"), QJsonObject{{QStringLiteral("state"), 5},
                                                                     {QStringLiteral("caps"), 7},
                                                                     {QStringLiteral("voip_ver"), version},
                                                                     {QStringLiteral("ua_ver"), version}}},
                           {QStringLiteral("candidate"), candidates}};
    return QJsonDocument(root).toJson(QJsonDocument::Compact) + '\n';
}

// --- STUN ------------------------------------------------------------------------------------------

StunServer::StunServer() = default;
StunServer::~StunServer() {
    stop();
}

bool StunServer::start(QString* error) {
    socket_ = std::make_unique<QUdpSocket>();
    if (!socket_->bind(QHostAddress(QHostAddress::LocalHost), 0)) {
        if (error)
            *error = socket_->errorString();
        return false;
    }
    connect(socket_.get(), &QUdpSocket::readyRead, this, &StunServer::onReadyRead);
    g_addresses.stun = QStringLiteral("127.0.0.1:%1").arg(port());
    return true;
}

void StunServer::stop() {
    socket_.reset();
    g_addresses.stun.clear();
}

quint16 StunServer::port() const {
    return socket_ ? socket_->localPort() : 0;
}

void StunServer::writeConfig(ConfigWriter& config) const {
    config.set(QStringLiteral("voip"), QStringLiteral("stun"), callServerAddresses().stun);
    // Both apps of a call run on this machine: their candidates are loopback addresses.
    config.set(QStringLiteral("voip"), QStringLiteral("loopback_candidates"), QStringLiteral("true"));
}

void StunServer::onReadyRead() {
    while (socket_ && socket_->hasPendingDatagrams()) {
        QByteArray datagram(int(socket_->pendingDatagramSize()), '\0');
        QHostAddress host;
        quint16 port = 0;
        socket_->readDatagram(datagram.data(), datagram.size(), &host, &port);
        if (fault() == Fault::Silence)
            continue;
        const auto m = parse(datagram);
        if (!m || m->type != kBindingRequest)
            continue;
        // A request whose fingerprint does not match its bytes is not STUN: it is dropped unanswered.
        if (m->has(kFingerprint) && !fingerprintHolds(datagram))
            continue;
        // Attributes below 0x8000 must be understood. A plain STUN server understands none that asks
        // it to answer from another address or port (CHANGE-REQUEST among them), so it says so rather
        // than answering from where it stands as if it had.
        QByteArray unknown;
        for (const auto& a : m->attributes)
            if (a.first < 0x8000 && !understood(a.first) && !unknown.contains(be(a.first, 2)))
                unknown += be(a.first, 2);
        if (!unknown.isEmpty()) {
            const QByteArray attrs = attribute(kErrorCode, errorCode(420, "Unknown Attribute")) +
                                     attribute(kUnknownAttributes, unknown);
            socket_->writeDatagram(build(kBindingErrorResponse, m->id, m->cookie, attrs), host, port);
            continue;
        }
        const QByteArray attrs =
            attribute(kMapped, address(host, port)) + attribute(kXorMapped, xorAddress(host, port));
        socket_->writeDatagram(build(kBindingResponse, m->id, m->cookie, attrs), host, port);
        ++answered_;
    }
}

// --- Relay -----------------------------------------------------------------------------------------

QString RelayServer::Endpoint::key() const {
    if (tcp)
        return QStringLiteral("tcp:%1").arg(quintptr(tcp.data()));
    return QStringLiteral("udp:%1:%2").arg(host.toString()).arg(port);
}

RelayServer::RelayServer() = default;
RelayServer::~RelayServer() {
    stop();
}

bool RelayServer::start(QString* error) {
    udp_ = std::make_unique<QUdpSocket>();
    tcp_ = std::make_unique<QTcpServer>();
    if (!udp_->bind(QHostAddress(QHostAddress::LocalHost), 0) ||
        !tcp_->listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        if (error)
            *error = QStringLiteral("relay: cannot listen");
        return false;
    }
    connect(udp_.get(), &QUdpSocket::readyRead, this, &RelayServer::onUdpReadyRead);
    connect(tcp_.get(), &QTcpServer::newConnection, this, &RelayServer::onNewTcpConnection);
    g_addresses.udpRelay = QStringLiteral("127.0.0.1:%1").arg(udpPort());
    g_addresses.tcpRelay = QStringLiteral("127.0.0.1:%1").arg(tcpPort());
    return true;
}

void RelayServer::stop() {
    cutTcp();
    udp_.reset();
    tcp_.reset();
    allocations_.clear();
    owners_.clear();
    peers_.clear();
    g_addresses.udpRelay.clear();
    g_addresses.tcpRelay.clear();
}

void RelayServer::writeConfig(ConfigWriter& config) const {
    config.set(QStringLiteral("voip"), QStringLiteral("udp_relay"), callServerAddresses().udpRelay);
    config.set(QStringLiteral("voip"), QStringLiteral("tcp_relay"), callServerAddresses().tcpRelay);
}

quint16 RelayServer::udpPort() const {
    return udp_ ? udp_->localPort() : 0;
}
quint16 RelayServer::tcpPort() const {
    return tcp_ ? tcp_->serverPort() : 0;
}

QList<QByteArray> RelayServer::relayKeys() const {
    QList<QByteArray> keys;
    for (const auto& [name, a] : allocations_)
        keys.append(a.relayKey);
    return keys;
}

int RelayServer::lockedAllocations() const {
    int n = 0;
    for (const auto& [name, a] : allocations_)
        n += a.lockedPeer.has_value();
    return n;
}

void RelayServer::cutTcp() {
    std::vector<QTcpSocket*> sockets;
    for (auto& [socket, buffer] : tcpBuffers_)
        sockets.push_back(socket);
    tcpBuffers_.clear();
    for (QTcpSocket* s : sockets) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
}

void RelayServer::onUdpReadyRead() {
    while (udp_ && udp_->hasPendingDatagrams()) {
        QByteArray datagram(int(udp_->pendingDatagramSize()), '\0');
        Endpoint from;
        udp_->readDatagram(datagram.data(), datagram.size(), &from.host, &from.port);
        if (faults_.deadUdp)
            continue;
        handle(from, datagram);
    }
}

void RelayServer::onNewTcpConnection() {
    while (tcp_->hasPendingConnections()) {
        QTcpSocket* socket = tcp_->nextPendingConnection();
        if (fault() == Fault::Cut) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Relayed media is small packets due at once, as a relay's TCP side sends them.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        tcpBuffers_[socket];
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onTcpReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            tcpBuffers_.erase(socket);
            socket->deleteLater();
        });
    }
}

void RelayServer::onTcpReadyRead(QTcpSocket* socket) {
    auto it = tcpBuffers_.find(socket);
    if (it == tcpBuffers_.end())
        return;
    QByteArray& buffer = it->second;
    buffer.append(socket->readAll());
    if (buffer.size() > kMaxTcpBuffer) {
        socket->abort();
        return;
    }
    Endpoint from;
    from.tcp = socket;
    from.host = socket->peerAddress();
    from.port = socket->peerPort();
    while (buffer.size() >= 2) {
        const int len = be16(buffer.constData());
        if (buffer.size() < 2 + len)
            break;
        const QByteArray packet = buffer.mid(2, len);
        buffer.remove(0, 2 + len);
        handle(from, packet);
        if (!tcpBuffers_.count(socket))
            return;
    }
}

void RelayServer::deliverNow(const Endpoint& to, const QByteArray& packet) {
    if (to.tcp) {
        if (to.tcp->state() != QAbstractSocket::ConnectedState)
            return;
        to.tcp->write(be(uint32_t(packet.size()), 2) + packet);
    } else if (udp_ && !faults_.deadUdp) {
        udp_->writeDatagram(packet, to.host, to.port);
    }
}

void RelayServer::deliver(const Endpoint& to, const QByteArray& packet, bool forwardedPacket) {
    if (forwardedPacket) {
        if (faults_.dropRate > 0 && QRandomGenerator::global()->generateDouble() < faults_.dropRate)
            return;
        ++forwarded_;
    }
    if (forwardedPacket && faults_.delayMs > 0) {
        QTimer::singleShot(faults_.delayMs, this, [this, to, packet] { deliverNow(to, packet); });
        return;
    }
    deliverNow(to, packet);
}

QByteArray RelayServer::dataIndication(const Allocation& allocation, const QHostAddress& host, quint16 port,
                                       uint32_t tag, const QByteArray& data) const {
    // The cookie comes first in everything the relay says: clients look for it there.
    const QByteArray attrs = attribute(kRelayCookie, allocation.cookie) +
                             attribute(kMapped, address(host, port)) + attribute(kRelayTag, be(tag, 4)) +
                             attribute(kData, data);
    return build(kDataIndication, randomId(), true, attrs);
}

void RelayServer::handle(const Endpoint& from, const QByteArray& packet) {
    if (fault() == Fault::Silence)
        return;
    const auto m = parse(packet);
    if (m && !m->attributes.isEmpty() && m->attributes.first().first == kRelayCookie) {
        QMap<uint16_t, QByteArray> attrs;
        for (const auto& a : m->attributes)
            if (!attrs.contains(a.first))
                attrs.insert(a.first, a.second);
        if (m->type == kAllocateRequest)
            handleAllocate(from, m->id, attrs);
        else if (m->type == kSendRequest)
            handleSend(from, m->id, attrs);
        return;
    }
    auto owner = owners_.find(from.key());
    if (owner != owners_.end()) {
        // Unwrapped from an allocation's owner: only a locked allocation knows where it goes.
        auto a = allocations_.find(owner->second);
        if (a == allocations_.end() || !a->second.lockedPeer)
            return;
        auto peer = peers_.find(*a->second.lockedPeer);
        if (peer != peers_.end())
            deliver(peer->second.endpoint, packet);
        else if (*a->second.lockedPeer == QStringLiteral("phone"))
            handlePhone(a->second, packet);
        return;
    }
    auto peer = peers_.find(from.key());
    if (peer == peers_.end()) {
        // A peer's first check names the allocation in the first 16 characters of USERNAME.
        if (!m || m->type != kBindingRequest)
            return;
        const QByteArray user = m->first(kUsername);
        if (user.size() < 16)
            return;
        if (!allocations_.count(user.left(16)))
            return;
        QTextStream(stdout) << "relay: peer " << from.host.toString() << ':' << from.port << " over "
                            << (from.tcp ? "tcp" : "udp") << " joins an allocation" << Qt::endl;
        Peer p;
        p.endpoint = from;
        p.allocation = user.left(16);
        p.tag = nextTag_++;
        peer = peers_.emplace(from.key(), p).first;
    }
    auto a = allocations_.find(peer->second.allocation);
    if (a == allocations_.end())
        return;
    fromPeer(from, packet, a->second);
}

void RelayServer::fromPeer(const Endpoint& from, const QByteArray& packet, Allocation& allocation) {
    const Peer& p = peers_[from.key()];
    if (allocation.lockedPeer && *allocation.lockedPeer == from.key()) {
        deliver(allocation.owner, packet);
        return;
    }
    deliver(allocation.owner, dataIndication(allocation, from.host, from.port, p.tag, packet));
}

void RelayServer::handleAllocate(const Endpoint& from, const QByteArray& id,
                                 const QMap<uint16_t, QByteArray>& attrs) {
    const QByteArray user = attrs.value(kUsername);
    if (user.isEmpty())
        return;
    Allocation& a = allocations_[user.left(16)];
    if (!a.username.isEmpty() && a.owner.key() != from.key())
        owners_.erase(a.owner.key());
    // Said once for each new owner, so that a test sees which app's socket the relay serves.
    if (a.username.isEmpty() || a.owner.key() != from.key())
        QTextStream(stdout) << "relay: allocation from " << from.host.toString() << ':' << from.port
                            << " over " << (from.tcp ? "tcp" : "udp") << Qt::endl;
    a.username = user.left(16);
    a.cookie = attrs.value(kRelayCookie);
    a.relayKey = attrs.value(kRelayKey);
    a.owner = from;
    owners_[from.key()] = a.username;
    const QByteArray reply = attribute(kRelayCookie, a.cookie) +
                             attribute(kMapped, address(from.host, from.port)) +
                             attribute(kLifetime, be(600, 4));
    deliver(from, build(kAllocateResponse, id, true, reply), false);
}

void RelayServer::handleSend(const Endpoint& from, const QByteArray& id,
                             const QMap<uint16_t, QByteArray>& attrs) {
    auto owner = owners_.find(from.key());
    if (owner == owners_.end())
        return;
    Allocation& a = allocations_[owner->second];
    const QByteArray dest = attrs.value(kDestination);
    if (dest.size() != 8 || dest[1] != 1)
        return;
    const QHostAddress host(be32(dest.constData() + 4));
    const quint16 port = be16(dest.constData() + 2);
    std::optional<uint32_t> tag;
    if (attrs.contains(kRelayTag) && attrs.value(kRelayTag).size() == 4) {
        tag = be32(attrs.value(kRelayTag).constData());
        tagsSeen_.append(*tag);
    }
    const bool lock = attrs.contains(kOptions) && attrs.value(kOptions).size() == 4 &&
                      (be32(attrs.value(kOptions).constData()) & 1);
    const QByteArray data = attrs.value(kData);
    QString target;
    if (tag && *tag == kPhoneTag) {
        target = QStringLiteral("phone");
        handlePhone(a, data);
    } else {
        for (const auto& [key, p] : peers_) {
            if (p.allocation != a.username)
                continue;
            if ((tag && p.tag == *tag) || (!tag && p.endpoint.host == host && p.endpoint.port == port)) {
                target = key;
                deliver(p.endpoint, data);
                break;
            }
        }
    }
    if (lock && !target.isEmpty())
        a.lockedPeer = target;
    const QByteArray reply =
        attribute(kRelayCookie, a.cookie) + attribute(kOptions, be(a.lockedPeer ? 1 : 0, 4));
    deliver(from, build(kSendResponse, id, true, reply), false);
}

void RelayServer::handlePhone(Allocation& allocation, const QByteArray& data) {
    const QHostAddress gateway(quint32(1));
    const auto m = parse(data);
    auto toOwner = [&](const QByteArray& packet) {
        if (allocation.lockedPeer && *allocation.lockedPeer == QStringLiteral("phone"))
            deliver(allocation.owner, packet);
        else
            deliver(allocation.owner, dataIndication(allocation, gateway, 0, kPhoneTag, packet));
    };
    if (m && m->type == kBindingRequest) {
        // The gateway answers the check and checks back, as a peer would.
        const QByteArray user = m->first(kUsername);
        toOwner(build(kBindingResponse, m->id, m->cookie,
                      attribute(kUsername, user) +
                          attribute(kMapped, address(allocation.owner.host, allocation.owner.port))));
        if (user.size() > 16)
            toOwner(
                build(kBindingRequest, randomId(), true, attribute(kUsername, user.mid(16) + user.left(16))));
        return;
    }
    if (m)
        return; // answers to our own checks
    ++phoneEchoes_;
    toOwner(data);
}

TESTNET_REGISTER_SERVICE("stun", StunServer);
TESTNET_REGISTER_SERVICE("relay", RelayServer);

} // namespace testnet::voip
