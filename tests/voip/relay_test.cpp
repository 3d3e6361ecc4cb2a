// Calls through the loopback relay: relay allocations on the calling side, relay-peer connections on
// the called side, a UDP relay that is dead falling to its TCP side, and the phone gateway reached
// through the fixed phone-relay candidates.
#include "testnet/testnet.h"
#include "testnet/voip/callservers.h"
#include "tests/support/testsupport.h"
#include "tests/voip/transportharness.h"

#include <gtest/gtest.h>

using namespace voiptest;
using testnet::voip::RelayServer;
using tivra::test::waitUntil;

namespace {

constexpr int kRelayOnly = 0x0B; // no UDP, STUN or TCP ports of our own

struct RelayFixture : ::testing::Test {
    testnet::TestNet net;
    RelayServer* relay = nullptr;
    void SetUp() override {
        ASSERT_TRUE(net.start(nullptr, {QStringLiteral("stun"), QStringLiteral("relay")}));
        relay = net.service<RelayServer>(QStringLiteral("relay"));
        ASSERT_NE(relay, nullptr);
    }
    std::string relayList() const {
        const auto a = testnet::voip::callServerAddresses();
        return QString("UDP:" + a.udpRelay + ";TCP:" + a.tcpRelay).toStdString();
    }
    void configure(Side& side, int flags) {
        side.params.relayServers = relayList();
        side.params.stunServer = testnet::voip::callServerAddresses().stun.toStdString();
        side.params.allocatorFlags = flags;
        side.params.relayKey.assign(
            {'s', 'e', 's', 's', 'i', 'o', 'n', '-', 'k', 'e', 'y', '-', '0', '0', '0', '1'});
    }
    bool carriesAllStreams(Pair& pair) {
        for (const char* s : kStreams) {
            if (!pair.a.Send(s, std::string("a:") + s) || !pair.b.Send(s, std::string("b:") + s))
                return false;
        }
        return waitUntil([&] {
            for (const char* s : kStreams) {
                if (pair.a.ReceivedOn(s) == 0 || pair.b.ReceivedOn(s) == 0)
                    return false;
            }
            return true;
        });
    }
};

} // namespace

TEST_F(RelayFixture, RelayOnlyCallsReachEveryStreamThroughTheRelay) {
    Pair pair;
    configure(pair.a, kRelayOnly);
    configure(pair.b, kRelayOnly);
    pair.Start();
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable() && pair.b.AllWritable(); }, 20000));
    for (const char* s : kStreams) {
        EXPECT_EQ(pair.a.LastRoute(s), std::make_pair(std::string("relay"), std::string("relaypeer"))) << s;
        EXPECT_EQ(pair.b.LastRoute(s), std::make_pair(std::string("relaypeer"), std::string("relay"))) << s;
    }
    EXPECT_TRUE(carriesAllStreams(pair));
    EXPECT_GT(relay->forwarded(), 8);
    EXPECT_EQ(relay->lockedAllocations(), 4) << "media locks each allocation to its peer";
    for (const QByteArray& key : relay->relayKeys())
        EXPECT_EQ(key, QByteArray("session-key-0001"));
}

TEST_F(RelayFixture, ADeadUdpRelayFallsToItsTcpSide) {
    relay->setFaults(RelayServer::Faults{true, 0, 0});
    Pair pair;
    configure(pair.a, kRelayOnly);
    configure(pair.b, kRelayOnly);
    pair.Start();
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable() && pair.b.AllWritable(); }, 30000));
    EXPECT_TRUE(carriesAllStreams(pair));
}

TEST_F(RelayFixture, PhoneCallsReachTheGatewayThroughTheFixedCandidates) {
    Side phone("phone");
    phone.params.isPstn = true;
    configure(phone, kRelayOnly);
    phone.Make(false, 2);
    phone.Start();
    ASSERT_TRUE(waitUntil([&] { return phone.AllWritable(2); }, 20000));
    EXPECT_TRUE(relay->tagsSeen().contains(RelayServer::kPhoneTag));
    ASSERT_TRUE(phone.Send("audio_rtp", "hello gateway"));
    EXPECT_TRUE(waitUntil([&] { return phone.ReceivedOn("audio_rtp") == 1; }));
    EXPECT_EQ(phone.LastRoute("audio_rtp"), std::make_pair(std::string("relay"), std::string("relaypstn")));
    {
        std::lock_guard<std::mutex> lock(phone.mutex);
        EXPECT_TRUE(phone.textsSent.empty()) << "a phone call tells no peer its candidates";
    }
    phone.transport->RemoveAllCallbacks();
    phone.transport.reset();
}
