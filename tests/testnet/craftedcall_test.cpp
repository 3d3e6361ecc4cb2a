// The hostile caller of the loopback network: its offers and texts reach a signed-in KVIM client as a
// real caller's would, the texts are what their kind says, and the stranger counts what reaches it.
#include "testnet/voip/craftedcalls.h"
#include "tests/testnet/kvimclient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUdpSocket>

using namespace kvimtest;
using testnet::voip::craftedSignalling;

namespace {

// An offer as the client's parser reads a 0x1059 body.
struct ReadOffer {
    QString peer;
    quint32 request = 0;
    QByteArray sessionId;
    quint32 kind = 0;
    QStringList servers; // STUN, UDP relays, TCP relays
};
ReadOffer readOffer(const QByteArray& body) {
    Reader r(body);
    ReadOffer o;
    o.peer = r.utf8();
    o.request = r.ul();
    EXPECT_EQ(r.ul(), 8u);
    Reader block(r.s());
    EXPECT_EQ(block.ul(), 4u);
    EXPECT_EQ(block.ul(), 4u);
    EXPECT_EQ(block.ul(), 0u);
    o.sessionId = block.s();
    EXPECT_EQ(block.ul(), 4u);
    o.kind = block.ul();
    Reader inner(block.s());
    EXPECT_EQ(inner.ul(), 5u);
    EXPECT_EQ(inner.s(), o.sessionId);
    inner.s();
    for (int i = 0; i < 3; ++i)
        o.servers << inner.utf8();
    EXPECT_FALSE(inner.failed() || block.failed() || r.failed());
    return o;
}

// A 0x1060 body of block kind 3: peer, status, request, session id and text.
struct ReadText {
    QString peer;
    quint32 status = 0, request = 0, kind = 0;
    QByteArray sessionId, text;
};
ReadText readText(const QByteArray& body) {
    Reader r(body);
    ReadText t;
    t.peer = r.utf8();
    t.status = r.ul();
    t.request = r.ul();
    EXPECT_EQ(r.ul(), 8u);
    Reader block(r.s());
    block.ul();
    block.ul();
    block.ul();
    t.sessionId = block.s();
    block.ul();
    t.kind = block.ul();
    t.text = block.s();
    EXPECT_FALSE(block.failed() || r.failed());
    return t;
}

int depthOf(const QByteArray& text) {
    int depth = 0, deepest = 0;
    for (const char c : text) {
        depth += c == '[' || c == '{' ? 1 : c == ']' || c == '}' ? -1 : 0;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

} // namespace

TEST_F(KvimServerTest, ACraftedCallerOffersAndSendsItsTextsAsAClientWould) {
    testnet::voip::Stranger stranger;
    QString error;
    ASSERT_TRUE(stranger.start(&error)) << error.toStdString();
    auto maria = signIn(server, QStringLiteral("maria@example.test"));
    ASSERT_TRUE(maria);

    EXPECT_TRUE(server
                    .offerCall(QStringLiteral("ivan@example.test"), QStringLiteral("olga@example.test"),
                               stranger.address(), stranger.address(), stranger.address())
                    .isEmpty())
        << "nobody to offer to";
    const QByteArray id =
        server.offerCall(QStringLiteral("ivan@example.test"), QStringLiteral("maria@example.test"),
                         stranger.address(), QStringLiteral("203.0.113.9:3479"), stranger.address());
    ASSERT_EQ(id.size(), 16);
    const auto offerPacket = maria->await(UdpMedia);
    ASSERT_TRUE(offerPacket);
    const ReadOffer offer = readOffer(offerPacket->body);
    EXPECT_EQ(offer.peer, QStringLiteral("ivan@example.test"));
    EXPECT_EQ(offer.sessionId, id);
    EXPECT_EQ(offer.kind, 1u);
    EXPECT_EQ(offer.servers,
              (QStringList{stranger.address(), QStringLiteral("203.0.113.9:3479"), stranger.address()}));

    // Each kind's text arrives whole, in the call the offer opened, from the caller.
    for (const QString& kind : testnet::voip::craftedKinds()) {
        SCOPED_TRACE(kind.toStdString());
        const auto texts = craftedSignalling(kind, stranger.address(), 1, kind == "oversized" ? 300000 : 0);
        ASSERT_TRUE(texts && texts->size() == 1);
        ASSERT_TRUE(server.sendCallText(QStringLiteral("ivan@example.test"),
                                        QStringLiteral("maria@example.test"), id, texts->first()));
        const auto packet = maria->await(UdpMediaAck);
        ASSERT_TRUE(packet);
        const ReadText text = readText(packet->body);
        EXPECT_EQ(text.peer, QStringLiteral("ivan@example.test"));
        EXPECT_EQ(text.status, 1u);
        EXPECT_EQ(text.request, offer.request);
        EXPECT_EQ(text.sessionId, id);
        EXPECT_EQ(text.kind, 3u);
        EXPECT_EQ(text.text, texts->first());
    }
    EXPECT_FALSE(server.sendCallText(QStringLiteral("ivan@example.test"),
                                     QStringLiteral("maria@example.test"), QByteArray(16, 'x'), "{}"))
        << "a call never offered";

    // A flood: every offer a call of its own.
    QSet<QByteArray> ids;
    for (int n = 0; n < 50; ++n)
        ids.insert(server.offerCall(QStringLiteral("ivan@example.test"), QStringLiteral("maria@example.test"),
                                    stranger.address(), stranger.address(), stranger.address()));
    EXPECT_EQ(ids.size(), 50);
    for (int n = 0; n < 50; ++n)
        ASSERT_TRUE(maria->await(UdpMedia)) << n;
}

TEST(CraftedSignalling, EachKindIsWhatItSaysAndTheStrangerCountsWhatReachesIt) {
    testnet::voip::Stranger stranger;
    QString error;
    ASSERT_TRUE(stranger.start(&error)) << error.toStdString();
    const QString at = stranger.address();

    const auto candidates = craftedSignalling(QStringLiteral("candidates"), at, 3);
    ASSERT_TRUE(candidates && candidates->size() == 3);
    QSet<QString> ips, types, usernames, strangers;
    for (const QByteArray& text : *candidates) {
        const QJsonObject root = QJsonDocument::fromJson(text).object();
        EXPECT_EQ(root["useragent"]["state"].toInt(), 5);
        const QJsonArray list = root.value("candidate").toArray();
        EXPECT_EQ(list.size(), 100);
        for (const auto& value : list) {
            const QJsonObject c = value.toObject();
            ips.insert(c["ip"].toString());
            if (c["ip"].toString() == "127.0.0.1")
                strangers.insert(c["ip"].toString() + ':' + c["port"].toString());
            types.insert(c["type"].toString());
            usernames.insert(c["username"].toString());
        }
    }
    EXPECT_EQ(ips, (QSet<QString>{"127.0.0.1", "198.51.100.7", "203.0.113.9", "224.0.0.1", "255.255.255.255",
                                  "0.0.0.0", "stranger.invalid"}));
    EXPECT_EQ(strangers, QSet<QString>{at}) << "what lies on loopback is the stranger itself";
    EXPECT_EQ(types, (QSet<QString>{"local", "stun", "relay"}));
    EXPECT_EQ(usernames.size(), 300) << "each candidate a check of its own";

    const auto username = craftedSignalling(QStringLiteral("username"), at, 1);
    ASSERT_TRUE(username);
    const QJsonObject long_ = QJsonDocument::fromJson(username->first()).object()["candidate"][0].toObject();
    EXPECT_EQ(long_["username"].toString().size(), 20000);
    EXPECT_EQ(long_["ip"].toString() + ':' + long_["port"].toString(), at);

    const auto oversized = craftedSignalling(QStringLiteral("oversized"), at, 1);
    ASSERT_TRUE(oversized);
    EXPECT_GE(oversized->first().size(), 4 * 1024 * 1024);
    EXPECT_FALSE(QJsonDocument::fromJson(oversized->first()).isNull()) << "valid, only large";

    const auto deep = craftedSignalling(QStringLiteral("deep"), at, 1);
    ASSERT_TRUE(deep);
    EXPECT_EQ(depthOf(deep->first()), 100001);

    const auto garbage = craftedSignalling(QStringLiteral("garbage"), at, 2, 1000);
    ASSERT_TRUE(garbage && garbage->size() == 2);
    EXPECT_EQ(garbage->first().size(), 1000);
    EXPECT_NE(garbage->first(), garbage->last());
    EXPECT_TRUE(QJsonDocument::fromJson(garbage->first()).isNull());

    EXPECT_FALSE(craftedSignalling(QStringLiteral("nothing"), at, 1));

    QUdpSocket udp;
    udp.writeDatagram("check", QHostAddress::LocalHost, stranger.port());
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, stranger.port());
    EXPECT_TRUE(waitUntil([&] { return stranger.datagrams() == 1 && stranger.connections() == 1; }));
}
