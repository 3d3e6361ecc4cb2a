// The loopback network's call servers: a STUN server that tells each client the address it sees (in
// the standard form: it refuses attributes it must understand and does not, and drops a request whose
// fingerprint is wrong), and
// the relay server that the clients' relay ports speak to: allocations keyed by the first 16 USERNAME
// characters, SEND requests that name their destination, DATA indications that name the source and
// its tag, a lock on OPTIONS bit 0, a phone gateway behind the tag 0x11000000 that answers
// connectivity checks and echoes media, over UDP and TCP (packets framed by a 16-bit length). Both can
// show faults on demand. The message codec here is the server's own: it shares nothing with the client.
// Lives on the thread that created it.
#pragma once

#include "testnet/testnet.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace testnet::voip {

// Where the call servers listen, for the IM servers' session records: "127.0.0.1:port" each, or a
// fixed loopback address while that service does not run (the lists are never empty).
struct CallServerAddresses {
    QString stun;
    QString udpRelay;
    QString tcpRelay;
};
CallServerAddresses callServerAddresses();

// The called side's signalling text of an echo contact that takes a call: a peer that sends voice,
// whose two audio candidates are the relay's phone gateway, so the caller's media comes back to it.
QByteArray echoCallSignalling();
// A signalling text of a peer that sends voice, with its client's `version` and `candidates`.
QByteArray voicePeerText(const QString& version, const QJsonArray& candidates);

class StunServer : public Service {
    Q_OBJECT
public:
    StunServer();
    ~StunServer() override;
    QString name() const override { return QStringLiteral("stun"); }
    bool start(QString* error) override;
    void stop() override;
    void writeConfig(ConfigWriter& config) const override;
    quint16 port() const;
    int requestsAnswered() const { return answered_; }

private:
    void onReadyRead();
    std::unique_ptr<QUdpSocket> socket_;
    int answered_ = 0;
};

class RelayServer : public Service {
    Q_OBJECT
public:
    // Faults beyond the shared ones.
    struct Faults {
        bool deadUdp = false; // the UDP side reads and answers nothing
        double dropRate = 0;  // share of forwarded packets dropped at random
        int delayMs = 0;      // forwarded packets wait this long
    };
    static constexpr uint32_t kPhoneTag = 0x11000000;

    RelayServer();
    ~RelayServer() override;
    QString name() const override { return QStringLiteral("relay"); }
    bool start(QString* error) override;
    void stop() override;
    void writeConfig(ConfigWriter& config) const override;

    quint16 udpPort() const;
    quint16 tcpPort() const;
    void setFaults(const Faults& faults) { faults_ = faults; }
    // Closes every TCP connection now.
    void cutTcp();

    // What the tests look at.
    int allocations() const { return int(allocations_.size()); }
    QList<QByteArray> relayKeys() const;
    QList<uint32_t> tagsSeen() const { return tagsSeen_; }
    int forwarded() const { return forwarded_; }
    int phonePacketsEchoed() const { return phoneEchoes_; }
    int lockedAllocations() const;

private:
    struct Endpoint {
        QPointer<QTcpSocket> tcp;
        QHostAddress host;
        quint16 port = 0;
        QString key() const;
    };
    struct Allocation {
        QByteArray username;
        QByteArray relayKey;
        QByteArray cookie;
        Endpoint owner;
        std::optional<QString> lockedPeer;
    };
    struct Peer {
        Endpoint endpoint;
        QByteArray allocation;
        uint32_t tag = 0;
    };

    void onUdpReadyRead();
    void onNewTcpConnection();
    void onTcpReadyRead(QTcpSocket* socket);
    void handle(const Endpoint& from, const QByteArray& packet);
    void handleAllocate(const Endpoint& from, const QByteArray& id, const QMap<uint16_t, QByteArray>& attrs);
    void handleSend(const Endpoint& from, const QByteArray& id, const QMap<uint16_t, QByteArray>& attrs);
    void handlePhone(Allocation& allocation, const QByteArray& data);
    void fromPeer(const Endpoint& from, const QByteArray& packet, Allocation& allocation);
    void deliver(const Endpoint& to, const QByteArray& packet, bool forwardedPacket = true);
    void deliverNow(const Endpoint& to, const QByteArray& packet);
    QByteArray dataIndication(const Allocation& allocation, const QHostAddress& host, quint16 port,
                              uint32_t tag, const QByteArray& data) const;

    std::unique_ptr<QUdpSocket> udp_;
    std::unique_ptr<QTcpServer> tcp_;
    std::map<QTcpSocket*, QByteArray> tcpBuffers_;
    std::map<QByteArray, Allocation> allocations_;
    std::map<QString, QByteArray> owners_; // endpoint -> allocation
    std::map<QString, Peer> peers_;        // endpoint -> peer
    uint32_t nextTag_ = 1;
    Faults faults_;
    QList<uint32_t> tagsSeen_;
    int forwarded_ = 0;
    int phoneEchoes_ = 0;
};

} // namespace testnet::voip
