// A hostile caller on the loopback network: the signalling texts it sends after its offer, and the
// stranger they point at. The texts are what a peer's client may put on either wire: candidates at
// addresses no peer can have, a username of 20,000 characters, relayed and reflexive candidates at a
// stranger, a text over any sane size, JSON nested 100,000 deep, and bytes that are no JSON at all.
// The stranger is a UDP socket and a TCP listener on loopback that count what reaches them, so a test
// can tell whether a client sent anything where a caller pointed. Lives on the thread that created it.
#pragma once

#include "testnet/testnet.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QTcpServer;
class QUdpSocket;

namespace testnet::voip {

// Outside addresses a crafted text names (documentation ranges: never routed anywhere), and the
// addresses no peer can have.
inline constexpr const char* kCraftedOutside[] = {"198.51.100.7", "203.0.113.9"};
inline constexpr const char* kCraftedNowhere[] = {"224.0.0.1", "255.255.255.255", "0.0.0.0",
                                                  "stranger.invalid"};

class Stranger : public Service {
    Q_OBJECT
public:
    Stranger();
    ~Stranger() override;
    QString name() const override { return QStringLiteral("stranger"); }
    bool start(QString* error) override;
    void stop() override;
    void writeConfig(ConfigWriter&) const override {}

    // The UDP and TCP port (the same number for both).
    quint16 port() const { return port_; }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    int datagrams() const { return datagrams_; }
    int connections() const { return connections_; }

private:
    std::unique_ptr<QUdpSocket> udp_;
    std::unique_ptr<QTcpServer> tcp_;
    quint16 port_ = 0;
    int datagrams_ = 0;
    int connections_ = 0;
};

// The kinds of crafted text: "candidates" (100 a text: the stranger on loopback, outside addresses,
// multicast, broadcast, unspecified, a host name; host, reflexive and relayed; each text with the
// description of a peer that sends voice, as a client's first texts are), "username" (a candidate
// at the stranger whose username and password are 20,000 characters), "oversized" (valid JSON of
// `bytes` bytes), "deep" (a candidate list nested 100,000 deep, or as deep as fits in `bytes`),
// "garbage" (`bytes` random bytes).
QStringList craftedKinds();

// `count` texts of `kind` pointing at `stranger` ("host:port"); nullopt for an unknown kind.
// `bytes` sizes the "oversized", "deep" and "garbage" texts (0: 4 MiB, 100,000 deep, 64 KiB).
std::optional<QList<QByteArray>> craftedSignalling(const QString& kind, const QString& stranger, int count,
                                                   int bytes = 0);

} // namespace testnet::voip
