// Dialogues of one session with a loopback server: "this arrives", "this must leave".
#include "kvimtestsupport.h"
#include "platform/foundation/clock.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace kvimtest;
using tivra::test::waitUntil;

namespace {

// An address server: answers every connection with "host:port" and closes.
class AddressServer {
public:
    // Port 0 lets the system pick a free port, which port() reports once listen() has run, so
    // tests can build the session's settings from it. The reply goes out on accept, before
    // anything is read from the client.
    explicit AddressServer(QByteArray reply) : reply_(std::move(reply)) {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server_.nextPendingConnection();
            ++connections;
            s->write(reply_);
            s->flush();
            // disconnectFromHost() closes after the pending bytes are written, so the reply still
            // arrives whole; abort() here could drop it.
            s->disconnectFromHost();
        });
    }
    quint16 port() const { return server_.serverPort(); }
    // Lets a test prove how often the session asked for an address, for example that a bad reply
    // caused no second attempt.
    int connections = 0;

private:
    QTcpServer server_;
    QByteArray reply_;
};

} // namespace

TEST(MMPSession, SignsInThroughTheAddressServerAndPingsAtTheAnnouncedPeriod) {
    platform::FakeClockScope time;
    Peer peer;
    // The reply carries a zero byte and junk after the port, and sign-in must still reach the
    // peer. The explicit length 5 is needed because a QByteArray made from the bare literal would
    // stop at the zero and be empty.
    AddressServer address(QByteArray("127.0.0.1:") + QByteArray::number(peer.port()) +
                          QByteArray("\0junk", 5));
    Session s;
    // With false the session first asks this host and port for the real server's address; with
    // true, as in the last test, it connects to them directly.
    s.mmp->setServer(QStringLiteral("127.0.0.1"), address.port(), false);
    s.mmp->setCredentials(QStringLiteral("user@example.test"), QStringLiteral("пароль"));
    s.mmp->setStatus(2, false, QStringLiteral("title"), {});

    ASSERT_TRUE(peer.waitConnected());
    const Sent hello = peer.expect(0x1001);
    EXPECT_EQ(Reader(hello.body).ul(), 120u);
    // The 60 is the ping period in seconds, checked further down by moving the clock. Answers
    // carry the seq of the request they belong to, so the hello's seq goes back here.
    peer.send(0x1002, Body().ul(60), hello.seq);
    const Sent compress = peer.expect(0x1089);
    EXPECT_EQ(compress.seq, hello.seq + 1);
    // Answering 0x1088 instead of 0x1087 leaves the server's side uncompressed, so the peer can go
    // on with plain sends.
    peer.send(0x1088, {}, compress.seq);
    peer.expect(0x1090);
    const Sent login = peer.expect(0x1078);
    Reader l(login.body);
    EXPECT_EQ(l.lps(), QByteArray("user@example.test"));
    // The password leaves only as its 16-byte digest.
    EXPECT_EQ(l.lps().size(), 16);
    EXPECT_EQ(l.ul(), 0x4896u);
    peer.send(0x1004, {}, login.seq);
    const Sent status = peer.expect(0x1022);
    Reader st(status.body);
    EXPECT_EQ(st.ul(), 2u);
    EXPECT_EQ(st.lps(), QByteArray("status_away"));
    EXPECT_EQ(st.lps16(), QStringLiteral("title"));
    EXPECT_EQ(address.connections, 1);
    EXPECT_EQ(s.rec.count("info 1"), 1);
    EXPECT_EQ(s.rec.count("info 3"), 2);

    peer.send(0x1037, contactList({"Друзья"}, {{"a@example.test", "Аня", 0, 1}}));
    // State 1 is awaited although setStatus was given 2, so this field is not the number that was
    // asked for. It is reached after the contact list, not on the 0x1004 answer alone.
    ASSERT_TRUE(waitUntil([&] { return s.rec.lastStatus.status == 1 && !s.rec.lastStatus.performing; }));
    EXPECT_EQ(s.rec.lastStatus.reason, 5u);

    // Checks both sides of the period: nothing at 59000 ms, a ping at 60000 ms, and another 60000
    // ms later, which shows that the ping repeats.
    time.clock.advance(59000);
    EXPECT_TRUE(peer.nothingPending(50));
    time.clock.advance(1000);
    EXPECT_TRUE(peer.expect(0x1006).body.isEmpty());
    time.clock.advance(60000);
    peer.expect(0x1006);
}

TEST(MMPSession, CompressedInputIncludingBytesInTheSameChunkAsTheAnswer) {
    // The second pass writes a byte at a time, so packet headers and compressed data reach the
    // session cut at arbitrary places.
    for (bool oneByte : {false, true}) {
        Peer peer;
        peer.oneBytePerWrite = oneByte;
        Session s;
        s.mmp->setCredentials(QStringLiteral("user@example.test"), QStringLiteral("secret"));
        const Sent compress = greet(s, peer);
        // The answer and the first compressed packet leave in one write.
        peer.startCompression();
        // The session has to switch to decompression in the middle of what it has read: the bytes
        // up to the end of the 0x1087 packet are plain, and the rest must go through the
        // decompressor rather than be parsed as a header.
        peer.sendPlainThenCompressed(packet(0x1087, {}, compress.seq),
                                     packet(0x1015, Body().lps("KVIM.NICKNAME").lps16("Ника")));
        peer.expect(0x1090);
        const Sent login = peer.expect(0x1078);
        // Checked before 0x1004 is sent, so user info must be handled while the login is still
        // unanswered.
        ASSERT_TRUE(waitUntil([&] { return s.rec.has("userInfo 1"); })) << oneByte;
        EXPECT_EQ(s.rec.lastHash.value("KVIM.NICKNAME"), QStringLiteral("Ника"));
        peer.send(0x1004, {}, login.seq);
        peer.expect(0x1022);
        peer.send(0x1037, contactList({"G"}, {{"a@example.test", "A", 0, 1}}));
        // The message is sent once the list is in, because messages that come earlier are held
        // back until then.
        ASSERT_TRUE(waitUntil([&] { return s.rec.has("part 1 1"); })) << oneByte;
        peer.send(0x1009,
                  Body().ul(5).ul(0).lps("a@example.test").lps16("привет").lps("").lps("").raw("12345678"));
        ASSERT_TRUE(waitUntil([&] { return s.rec.has("message a@example.test|привет"); })) << oneByte;
    }
}

TEST(MMPSession, CorruptCompressedInputClosesTheConnection) {
    Peer peer;
    Session s;
    peer.send(0x1087, {}, greet(s, peer).seq);
    peer.expect(0x1090);
    peer.expect(0x1078);
    // A run of 0xff cannot begin a zlib stream or a raw deflate block, whose type 3 is reserved,
    // so decoding fails instead of waiting for more input.
    peer.sendRaw(QByteArray(64, '\xff'));
    EXPECT_TRUE(waitUntil([&] { return s.rec.has("disconnected 6"); }));
    EXPECT_EQ(s.rec.lastStatus.status, 0u);
}

TEST(MMPSession, OversizedPacketClosesTheConnection) {
    Peer peer;
    Session s;
    logIn(s, peer);
    QByteArray huge = packet(0x1009, {});
    // Offset 16 of the header holds the body length, little-endian. It is set one above the limit
    // and no body follows, so the session must close on the header alone.
    qToLittleEndian<quint32>(MPL::kMMPMaxBodyLength + 1, huge.data() + 16);
    peer.sendRaw(huge);
    EXPECT_TRUE(waitUntil([&] { return s.rec.has("disconnected 6"); }));
}

// A packet has a time to arrive in, which grows with its announced length: a server that drips a body,
// a byte now and then, does not hold the connection open for ever.
TEST(MMPSession, APacketThatDoesNotArriveInItsTimeEndsTheConnection) {
    platform::FakeClockScope time;
    Peer peer;
    Session s;
    logIn(s, peer, contactList({"G"}, {{"a@example.test", "A", 0, 1}}));
    ASSERT_TRUE(waitUntil([&] { return s.rec.lastStatus.status == 1 && !s.rec.lastStatus.performing; }));
    const QByteArray dripped =
        packet(0x1009, Body().ul(5).ul(0).lps("a@example.test").lps16(QString(200, 'x')));
    // The header and 4 body bytes start the packet. The wait below lets the session read them
    // before the clock moves, so that the packet's time starts from here.
    peer.sendRaw(dripped.left(MPL::kMMPHeaderSize + 4));
    ASSERT_TRUE(peer.nothingPending(100));
    // After 29 steps 33 body bytes have arrived in 29000 ms, far short of a body holding 200
    // characters. The connection must still stand, as this length allows more time than that. No
    // ping may fall due in these steps either, or nothingPending would fail.
    for (int i = 0; i < 29; ++i) {
        time.clock.advance(1000);
        peer.sendRaw(dripped.mid(MPL::kMMPHeaderSize + 4 + i, 1));
        ASSERT_TRUE(peer.nothingPending(20));
    }
    EXPECT_FALSE(s.rec.has("disconnected 6"));
    time.clock.advance(MPL::MMP::kPacketTimeMs);
    EXPECT_TRUE(waitUntil([&] { return s.rec.has("disconnected 6"); }));
    EXPECT_EQ(s.rec.lastStatus.status, 0u);

    // Packets that come whole, however slowly one follows another, leave the connection alone.
    Peer calm;
    Session t;
    logIn(t, calm, contactList({"G"}, {{"a@example.test", "A", 0, 1}}));
    ASSERT_TRUE(waitUntil([&] { return t.rec.lastStatus.status == 1 && !t.rec.lastStatus.performing; }));
    for (int i = 0; i < 3; ++i) {
        // Each gap is 1000 ms short of the limit, but together they pass it. A deadline left
        // running after a finished packet would therefore close the connection in a later turn.
        // Waiting for each message keeps the clock from moving while a packet is half read.
        time.clock.advance(MPL::MMP::kPacketTimeMs - 1000);
        calm.send(0x1009, Body()
                              .ul(6 + i)
                              .ul(0)
                              .lps("a@example.test")
                              .lps16(QStringLiteral("ок"))
                              .lps("")
                              .lps("")
                              .raw("12345678"));
        ASSERT_TRUE(waitUntil([&] { return t.rec.count("message a@example.test|ок") == i + 1; }));
    }
    EXPECT_FALSE(t.rec.has("disconnected 6"));
}

TEST(MMPSession, AddressReplyWithoutColonEndsTheAttempt) {
    AddressServer address("no address here");
    Session s;
    s.mmp->setServer(QStringLiteral("127.0.0.1"), address.port(), false);
    s.mmp->setStatus(1, false, {}, {});
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("disconnected 6"); }));
    EXPECT_TRUE(s.rec.has("info 2"));
    EXPECT_EQ(address.connections, 1);
    // The online status asked for above must not keep the session trying: one connection to the
    // address server, then the attempt is over.
    EXPECT_FALSE(s.mmp->logging());
}

TEST(MMPSession, HeldPacketsSurfaceAfterTheListInOrder) {
    Peer peer;
    Session s;
    // Without a list argument the login stops short of the contact list, which is the state in
    // which incoming packets are held.
    logIn(s, peer);
    peer.send(0x1009, Body().ul(1).ul(0).lps("a@example.test").lps16("hi").lps("").lps("").raw("ABCDEFGH"));
    peer.send(0x100F, Body().ul(1).lps("status_dnd").lps16("").lps16("").lps("a@example.test").ul(0).lps(""));
    // The message is acknowledged only when it is read, after the list.
    EXPECT_TRUE(peer.nothingPending(200));
    EXPECT_FALSE(s.rec.has("message a@example.test|hi"));
    peer.send(0x1037, contactList({"G"}, {{"a@example.test", "A", 0, 1}}));
    // The status was sent last, so once it shows up the list and the message have been handled too
    // and their places in the log can be compared.
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("status a@example.test 3"); }));
    const qsizetype part = s.rec.log.indexOf("part 1 1");
    const qsizetype msg = s.rec.log.indexOf("message a@example.test|hi");
    const qsizetype status = s.rec.log.indexOf("status a@example.test 3");
    EXPECT_LT(part, msg);
    EXPECT_LT(msg, status);
    const Sent receipt = peer.expect(0x1011);
    Reader r(receipt.body);
    EXPECT_EQ(r.lps(), QByteArray("a@example.test"));
    // The receipt names the sender and repeats the message's own number, the 1 sent as the first
    // field of 0x1009.
    EXPECT_EQ(r.ul(), 1u);
}

TEST(MMPSession, RefusalsAndServerLogout) {
    struct Case {
        const char* reason;
        bool invalid, rateLimited;
    } cases[] = {{"Invalid password", true, false}, {"LogIn rate limit", false, true}};
    for (const Case& c : cases) {
        Peer peer;
        Session s;
        peer.send(0x1088, {}, greet(s, peer).seq);
        peer.expect(0x1090);
        // The inner expect() runs before the send, so the refusal leaves after the login request
        // has come and carries its seq.
        peer.send(0x1005, Body().lps(c.reason), peer.expect(0x1078).seq);
        ASSERT_TRUE(waitUntil([&] { return s.rec.has(QString("loginRejected ") + c.reason); }));
        EXPECT_TRUE(peer.waitDisconnected());
        const MPL::MMPProtocolStatusData d = s.mmp->protocolStatusData();
        EXPECT_EQ(d.invalidLogin, c.invalid) << c.reason;
        EXPECT_EQ(d.rateLimited, c.rateLimited) << c.reason;
        EXPECT_EQ(d.status, 0u);
        // A wrong password is written to the saved settings, while a rate limit is not and so does
        // not outlive the process.
        EXPECT_EQ(s.rec.has("save"), c.invalid);
        if (!c.invalid)
            continue;
        // The refusal survives a restart through the saved extensions.
        Session restarted;
        // This session never connects, so the flag can come from the restored bytes alone.
        restarted.mmp->restoreXeps(s.mmp->xepsToByteArray());
        EXPECT_TRUE(restarted.mmp->protocolStatusData().invalidLogin);
    }

    Peer peer;
    Session s;
    logIn(s, peer, contactList({"G"}, {}));
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("part 0 1"); }));
    // A logout the session did not ask for. The reason 0x10 appears in decimal, as "logout 16",
    // and the logout flag stays set in the status data.
    peer.send(0x1013, Body().ul(0x10));
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("logout 16"); }));
    EXPECT_TRUE(s.rec.has("info 6"));
    EXPECT_TRUE(s.mmp->protocolStatusData().logout);
}

TEST(MMPSession, OwnLogoutSendsOneRequestAndClosesOnTheAnswer) {
    Peer peer;
    Session s;
    const Sent bye = logInThenAskLogout(s, peer);
    EXPECT_TRUE(peer.nothingPending(100));
    // The answer has the same type as a logout started by the server, here with reason 0 and the
    // seq of the request. The peer does not close the socket itself, so the disconnect must come
    // from the session.
    peer.send(0x1013, Body().ul(0), bye.seq);
    ASSERT_TRUE(waitUntil([&] { return s.rec.has("logout 0"); }));
    EXPECT_TRUE(peer.waitDisconnected());
    EXPECT_EQ(s.rec.count("disconnected"), 1);
}

TEST(MMPSession, OnlineAskedDuringLogoutConnectsAfterwards) {
    Peer peer;
    Session s;
    const Sent bye = logInThenAskLogout(s, peer);
    s.mmp->setStatus(1, false, {}, {});
    Peer second;
    // Must be set before the answer below: the reconnect follows that answer and would otherwise
    // go to the old server. A separate peer makes the new connection and its hello unmistakable.
    s.mmp->setServer(QStringLiteral("127.0.0.1"), second.port(), true);
    peer.send(0x1013, Body().ul(0), bye.seq);
    ASSERT_TRUE(second.waitConnected());
    second.expect(0x1001);
}
