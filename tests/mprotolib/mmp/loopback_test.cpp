// Two KVIM sessions against the loopback network: signing in through its address server, lists,
// texts both ways with their acknowledgements, under compression and one byte per write.
#include "kvimtestsupport.h"
#include "testnet/kvim/kvimserver.h"
#include "testnet/testnet.h"
#include "tests/support/testsupport.h"

#include <gtest/gtest.h>

using namespace kvimtest;
using tivra::test::waitUntil;

namespace {

// One started server per test, with the steps that bring a session online through it.
struct Network {
    testnet::kvim::KvimServer server;
    Network() {
        QString error;
        // A constructor cannot use ASSERT_TRUE, which returns from the function, so a failed start
        // is recorded and the test goes on to its own waits.
        EXPECT_TRUE(server.start(&error)) << error.toStdString();
    }
    void signIn(Session& s, const QString& login, const QString& password) {
        // The last argument is false here, unlike in greet: the session first asks the address
        // port where to connect.
        s.mmp->setServer(QStringLiteral("127.0.0.1"), server.addressPort(), false);
        s.mmp->setCredentials(login, password);
        s.mmp->setStatus(1, false, {}, {});
    }
    // A settled online status alone is not enough; at least one "part" line must exist too, so
    // that groups and contacts can be checked right away.
    static bool online(const Session& s) {
        return s.rec.lastStatus.status == 1 && !s.rec.lastStatus.performing && s.rec.count("part") > 0;
    }
};

} // namespace

TEST(MMPLoopback, TwoAccountsSignInAndTalk) {
    // The whole conversation runs twice with fresh sessions, the second time with the server
    // writing byte by byte, so packet reassembly is tested on real traffic.
    for (testnet::Fault fault : {testnet::Fault::None, testnet::Fault::OneByteWrites}) {
        Network net;
        net.server.setFault(fault);
        Session ivan;
        Session maria;
        net.signIn(ivan, QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
        net.signIn(maria, QStringLiteral("maria@example.test"), QStringLiteral("maria-demo"));
        ASSERT_TRUE(waitUntil([&] { return Network::online(ivan) && Network::online(maria); }, 10000));
        const QList<quint32> before = net.server.receivedTypes(QString());
        // Two sessions are signed in, so each of these packet types is expected twice, once per
        // session.
        EXPECT_EQ(before.count(0x1001), 2);
        EXPECT_EQ(before.count(0x1089), 2);
        // The session may report itself online before the server has read this packet, so it is
        // waited for rather than checked at once.
        EXPECT_TRUE(waitUntil(
            [&] { return net.server.receivedTypes(QStringLiteral("ivan@example.test")).contains(0x1022); },
            5000));
        ASSERT_EQ(ivan.rec.groups.size(), 2);
        EXPECT_EQ(ivan.rec.groups[0].nickname, QStringLiteral("Друзья"));
        // Searches the whole list, so the test does not depend on the order of contacts.
        bool sawMaria = false;
        for (const auto& c : ivan.rec.contacts)
            sawMaria = sawMaria ||
                       (c.email == "maria@example.test" && c.nickname == QStringLiteral("Мария Смирнова"));
        EXPECT_TRUE(sawMaria);

        const unsigned id =
            ivan.mmp->sendMessage(QStringLiteral("maria@example.test"), QStringLiteral("Привет, Маша"));
        ASSERT_TRUE(waitUntil([&] { return maria.rec.has("message ivan@example.test|Привет, Маша"); }, 5000));
        // The acknowledgement must carry the id that sendMessage returned and status 0.
        ASSERT_TRUE(waitUntil([&] { return ivan.rec.has(QString("ack %1 0").arg(id)); }, 5000));
        maria.mmp->sendMessage(QStringLiteral("ivan@example.test"), QStringLiteral("Привет!"));
        ASSERT_TRUE(waitUntil([&] { return ivan.rec.has("message maria@example.test|Привет!"); }, 5000));
        MPL::IMIncomingMessagePtr::SafeAccessAs<> m(ivan.rec.messages.last());
        // Sixteen characters are the hexadecimal form of an eight-byte id.
        EXPECT_EQ(m->archiveId.size(), 16);
    }
}

// A refused password and a sign-in from another place both end the session, but each leaves its
// own flag behind: invalidLogin for the first, logout for the second.
TEST(MMPLoopback, WrongPasswordAndSignInElsewhere) {
    Network net;
    Session bad;
    net.signIn(bad, QStringLiteral("ivan@example.test"), QStringLiteral("wrong"));
    ASSERT_TRUE(waitUntil([&] { return bad.rec.count("loginRejected") == 1; }, 5000));
    EXPECT_TRUE(bad.mmp->protocolStatusData().invalidLogin);

    Session ivan;
    net.signIn(ivan, QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    ASSERT_TRUE(waitUntil([&] { return Network::online(ivan); }, 5000));
    net.server.signInElsewhere(QStringLiteral("ivan@example.test"));
    // has compares the whole line, so the reason must be exactly 16.
    ASSERT_TRUE(waitUntil([&] { return ivan.rec.has("logout 16"); }, 5000));
    EXPECT_TRUE(ivan.mmp->protocolStatusData().logout);
}

// Follows one call from request to signalling. Both sides must name the same session id and
// request number, or Maria's answer could not be matched to Ivan's call.
TEST(MMPLoopback, CallSetUpThroughTheServer) {
    Network net;
    Session ivan;
    Session maria;
    net.signIn(ivan, QStringLiteral("ivan@example.test"), QStringLiteral("ivan-demo"));
    net.signIn(maria, QStringLiteral("maria@example.test"), QStringLiteral("maria-demo"));
    ASSERT_TRUE(waitUntil([&] { return Network::online(ivan) && Network::online(maria); }, 10000));

    ivan.mmp->requestVoiceSession(QStringLiteral("maria@example.test"));
    // The server's session record comes back, the offer leaves by itself and reaches Maria.
    ASSERT_TRUE(waitUntil([&] { return ivan.rec.has("voip maria@example.test"); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return maria.rec.count("udpMedia ivan@example.test") == 1; }, 5000));
    // Maria asked for no session herself, so her last call record is the offer she received.
    const IMUdpMediaConfig offered = maria.rec.calls.last();
    EXPECT_EQ(offered.sessionId, ivan.rec.calls.last().sessionId);
    EXPECT_EQ(offered.requestNumber, ivan.rec.calls.last().requestNumber);
    EXPECT_FALSE(offered.corrupted());

    maria.mmp->sendUdpMediaStatusOk(offered);
    ASSERT_TRUE(
        waitUntil([&] { return ivan.rec.has("callOk " + QString::fromLatin1(offered.sessionId)); }, 5000));
    // The doubled backslashes leave the JSON escapes \r and \n as text. The bytes must arrive
    // unchanged, so they are compared with the original and not parsed.
    const QByteArray json("{\"type\":\"offer\",\"sdp\":\"v=0\\r\\no=- 1 2 IN IP4 127.0.0.1\"}");
    ivan.mmp->sendUdpMediaSignallingJson(ivan.rec.calls.last(), json);
    // Waits on callBytes because the log line holds the call id and not the JSON.
    ASSERT_TRUE(waitUntil([&] { return !maria.rec.callBytes.isEmpty(); }, 5000));
    EXPECT_EQ(maria.rec.callBytes.first(), json);
}
