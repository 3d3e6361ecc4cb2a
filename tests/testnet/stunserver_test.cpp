// The loopback STUN server speaks the standard: it answers a plain binding request with the address it
// sees, refuses attributes it must understand and does not (a change request among them) with 420 in
// the standard error form, and drops a request whose fingerprint is wrong.
#include "testnet/voip/callservers.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

#include <QUdpSocket>
#include <QtEndian>

#include <zlib.h>

namespace {

QByteArray be16(uint16_t v) {
    QByteArray out(2, '\0');
    qToBigEndian<quint16>(v, out.data());
    return out;
}

QByteArray be32(uint32_t v) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(v, out.data());
    return out;
}

QByteArray attribute(uint16_t type, const QByteArray& value) {
    QByteArray out = be16(type) + be16(uint16_t(value.size())) + value;
    while (out.size() % 4)
        out.append('\0');
    return out;
}

// A binding request with `attrs`, and a FINGERPRINT over it when asked (spoiled when `spoil`).
QByteArray request(const QByteArray& id, const QByteArray& attrs, bool fingerprint = false,
                   bool spoil = false) {
    const int length = int(attrs.size()) + (fingerprint ? 8 : 0);
    QByteArray m = be16(0x0001) + be16(uint16_t(length)) + be32(0x2112A442) + id + attrs;
    if (fingerprint) {
        uint32_t crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(m.constData()), uInt(m.size())));
        crc ^= 0x5354554E;
        if (spoil)
            crc ^= 1;
        m += attribute(0x8028, be32(crc));
    }
    return m;
}

struct Answer {
    uint16_t type = 0;
    QByteArray id;
    QByteArray errorCode;
    QByteArray unknown;
};

// The next answer to arrive, read by its header and the attributes the tests look at.
std::optional<Answer> nextAnswer(QUdpSocket& socket) {
    if (!tivra::test::waitUntil([&] { return socket.hasPendingDatagrams(); }))
        return std::nullopt;
    QByteArray d(int(socket.pendingDatagramSize()), '\0');
    socket.readDatagram(d.data(), d.size());
    if (d.size() < 20)
        return std::nullopt;
    Answer a;
    a.type = qFromBigEndian<quint16>(d.constData());
    a.id = d.mid(8, 12);
    for (int pos = 20; pos + 4 <= d.size();) {
        const uint16_t type = qFromBigEndian<quint16>(d.constData() + pos);
        const int len = qFromBigEndian<quint16>(d.constData() + pos + 2);
        if (type == 0x0009)
            a.errorCode = d.mid(pos + 4, len);
        if (type == 0x000A)
            a.unknown = d.mid(pos + 4, len);
        pos += 4 + ((len + 3) & ~3);
    }
    return a;
}

} // namespace

TEST(LoopbackStunServer, AnswersInTheStandardFormAndRefusesWhatItCannotHonour) {
    testnet::voip::StunServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    QUdpSocket client;
    ASSERT_TRUE(client.bind(QHostAddress::LocalHost, 0));
    auto send = [&](const QByteArray& datagram) {
        client.writeDatagram(datagram, QHostAddress::LocalHost, server.port());
    };

    struct Case {
        const char* what;
        QByteArray attrs;
        bool fingerprint;
        uint16_t type;
        QByteArray unknown;
    } cases[] = {
        {"plain", QByteArray(), false, 0x0101, QByteArray()},
        {"with a good fingerprint", attribute(0x0006, "user"), true, 0x0101, QByteArray()},
        {"a change request", attribute(0x0003, be32(0x06)), false, 0x0111, be16(0x0003)},
        {"an unknown required attribute", attribute(0x7777, "x") + attribute(0x0003, be32(0x02)), true,
         0x0111, be16(0x7777) + be16(0x0003)},
        {"an unknown optional attribute", attribute(0x8899, "x"), false, 0x0101, QByteArray()},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray id = QByteArray("case-000000") + char('a' + n++);
        send(request(id, c.attrs, c.fingerprint));
        const auto a = nextAnswer(client);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->id, id);
        EXPECT_EQ(a->type, c.type);
        EXPECT_EQ(a->unknown, c.unknown);
        if (c.type == 0x0111) {
            EXPECT_EQ(a->errorCode.left(4), QByteArray("\x00\x00\x04\x14", 4)); // 420: class 4, number 20
        }
    }

    // A spoiled fingerprint gets nothing: the answer that comes next is the next request's.
    send(request("spoiled-0000", QByteArray(), true, true));
    send(request("after-000000", QByteArray()));
    const auto a = nextAnswer(client);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->id, QByteArray("after-000000"));
    EXPECT_EQ(server.requestsAnswered(), 4);
}
