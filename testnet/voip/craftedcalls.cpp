#include "testnet/voip/craftedcalls.h"
#include "testnet/voip/callservers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>

namespace testnet::voip {

namespace {

constexpr int kCandidatesPerText = 100;
constexpr int kLongCredential = 20000;
constexpr int kDepth = 100000;
constexpr int kDefaultOversized = 4 * 1024 * 1024;
constexpr int kDefaultGarbage = 64 * 1024;

QJsonObject candidate(const QString& name, const QString& ip, int port, const QString& type,
                      const QString& username) {
    return QJsonObject{{QStringLiteral("generation"), 0},
                       {QStringLiteral("proto"), QStringLiteral("udp")},
                       {QStringLiteral("priority"), 1.0},
                       {QStringLiteral("ip"), ip},
                       {QStringLiteral("port"), QString::number(port)},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("network_name"), QStringLiteral("0")},
                       {QStringLiteral("username"), username},
                       {QStringLiteral("password"), username}};
}

QByteArray text(const QJsonArray& candidates) {
    return QJsonDocument(QJsonObject{{QStringLiteral("candidate"), candidates}})
               .toJson(QJsonDocument::Compact) +
           '\n';
}

QString credential(int n) {
    return QStringLiteral("crafted%1user0000").arg(n, 6, 10, QLatin1Char('0'));
}

} // namespace

Stranger::Stranger() = default;
Stranger::~Stranger() {
    stop();
}

bool Stranger::start(QString* error) {
    udp_ = std::make_unique<QUdpSocket>();
    tcp_ = std::make_unique<QTcpServer>();
    // The same port number for both, so one "host:port" a caller names reaches either.
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!udp_->bind(QHostAddress(QHostAddress::LocalHost), port_))
            break;
        if (tcp_->listen(QHostAddress::LocalHost, udp_->localPort())) {
            port_ = udp_->localPort();
            connect(udp_.get(), &QUdpSocket::readyRead, this, [this] {
                while (udp_->hasPendingDatagrams()) {
                    udp_->receiveDatagram(1);
                    ++datagrams_;
                }
            });
            connect(tcp_.get(), &QTcpServer::newConnection, this, [this] {
                while (QTcpSocket* socket = tcp_->nextPendingConnection()) {
                    ++connections_;
                    socket->close();
                    socket->deleteLater();
                }
            });
            return true;
        }
        udp_->close();
    }
    if (error)
        *error = QStringLiteral("stranger: no free port pair on loopback");
    udp_.reset();
    tcp_.reset();
    return false;
}

void Stranger::stop() {
    udp_.reset();
    tcp_.reset();
}

QStringList craftedKinds() {
    return {QStringLiteral("candidates"), QStringLiteral("username"), QStringLiteral("oversized"),
            QStringLiteral("deep"), QStringLiteral("garbage")};
}

std::optional<QList<QByteArray>> craftedSignalling(const QString& kind, const QString& stranger, int count,
                                                   int bytes) {
    const QString host = stranger.section(QLatin1Char(':'), 0, 0);
    const int port = stranger.section(QLatin1Char(':'), 1, 1).toInt();
    count = std::max(1, count);
    QList<QByteArray> texts;
    if (kind == QLatin1String("candidates")) {
        QStringList addresses{host};
        for (const char* outside : kCraftedOutside)
            addresses << QString::fromLatin1(outside);
        for (const char* nowhere : kCraftedNowhere)
            addresses << QString::fromLatin1(nowhere);
        const QStringList types{QStringLiteral("local"), QStringLiteral("stun"), QStringLiteral("relay")};
        for (int t = 0; t < count; ++t) {
            QJsonArray list;
            for (int i = 0; i < kCandidatesPerText; ++i) {
                const int n = t * kCandidatesPerText + i;
                list.append(candidate(i % 2 ? QStringLiteral("audio_rtcp") : QStringLiteral("audio_rtp"),
                                      addresses[i % addresses.size()], port,
                                      types[(i / addresses.size()) % types.size()], credential(n)));
            }
            // The caller's description in front, as a client's first texts carry it.
            texts << voicePeerText(QStringLiteral("crafted"), list);
        }
    } else if (kind == QLatin1String("username")) {
        for (int t = 0; t < count; ++t) {
            const QString name = QString(kLongCredential, QChar(u'a' + t % 26));
            texts << text(
                {candidate(QStringLiteral("audio_rtp"), host, port, QStringLiteral("local"), name)});
        }
    } else if (kind == QLatin1String("oversized")) {
        const int size = bytes > 0 ? bytes : kDefaultOversized;
        for (int t = 0; t < count; ++t) {
            // One candidate at the stranger whose network name fills the text.
            QJsonObject c =
                candidate(QStringLiteral("audio_rtp"), host, port, QStringLiteral("local"), credential(t));
            const QByteArray frame = text({c});
            c.insert(QStringLiteral("network_name"),
                     QString(std::max<qsizetype>(1, size - frame.size() + 1), QLatin1Char('n')));
            texts << text({c});
        }
    } else if (kind == QLatin1String("deep")) {
        const int depth = bytes > 0 ? std::max(1, (bytes - 16) / 2) : kDepth;
        const QByteArray open(depth, '['), close(depth, ']');
        for (int t = 0; t < count; ++t)
            texts << "{\"candidate\":" + open + close + "}\n";
    } else if (kind == QLatin1String("garbage")) {
        const int size = bytes > 0 ? bytes : kDefaultGarbage;
        for (int t = 0; t < count; ++t) {
            QByteArray junk(size, '\0');
            for (char& c : junk)
                c = char(QRandomGenerator::global()->bounded(256));
            // Begins as JSON would, then is none.
            junk.replace(0, 2, "{\"");
            texts << junk;
        }
    } else {
        return std::nullopt;
    }
    return texts;
}

TESTNET_REGISTER_SERVICE("stranger", Stranger);

} // namespace testnet::voip
