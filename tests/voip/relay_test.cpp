// Calls through the loopback relay: relay allocations on the calling side, relay-peer connections on
// the called side, a UDP relay that is dead falling to its TCP side (and coming back to its UDP side once
// that carries again), and the phone gateway reached
// through the fixed phone-relay candidates.
#include "testnet/testnet.h"
#include "testnet/voip/callservers.h"
#include "tests/support/testsupport.h"
#include "tests/voip/transportharness.h"
#include "voip/candidatetexts.h"
#include "voip/p2p/transport.h"
#include "voip/transport/jtransportcore.h"

#include <gtest/gtest.h>

#include <set>

using namespace voiptest;
using testnet::voip::RelayServer;
using tivra::test::waitUntil;

namespace {

// Each test drives one or two call transports against a relay server on the loopback and checks
// which route carries the packets. The fixture starts the STUN and relay services, and configure()
// writes their addresses, the port flags and the relay key into a side before its transport is
// made. A test then waits for the channels to become writable, often breaks a relay through its
// fault settings, and compares the routes the sides report with the expected ones. State changes
// on other threads, so conditions are polled with a time limit rather than read once.
constexpr int kRelayOnly = 0x0B; // no UDP, STUN or TCP ports of our own

// A failed ASSERT in SetUp keeps the test body from running, so the tests use relay without a null
// check. The pointer is obtained from net and is not deleted here.
struct RelayFixture : ::testing::Test {
    testnet::TestNet net;
    RelayServer* relay = nullptr;
    void SetUp() override {
        ASSERT_TRUE(net.start(nullptr, {QStringLiteral("stun"), QStringLiteral("relay")}));
        relay = net.service<RelayServer>(QStringLiteral("relay"));
        ASSERT_NE(relay, nullptr);
    }
    // The semicolon joins the UDP and TCP addresses of one relay, which lets a call fall from one
    // to the other. Separate relays are joined with a bar, as the test with two relays does.
    std::string relayList() const {
        const auto a = testnet::voip::callServerAddresses();
        return QString("UDP:" + a.udpRelay + ";TCP:" + a.tcpRelay).toStdString();
    }
    // Call this before the side is made and started. A test that needs other relays overwrites
    // relayServers afterwards. Both sides get the same 16-byte key, which the first test compares
    // with the keys the relay saw.
    void configure(Side& side, int flags) {
        side.params.relayServers = relayList();
        side.params.stunServer = testnet::voip::callServerAddresses().stun.toStdString();
        side.params.allocatorFlags = flags;
        side.params.relayKey.assign(
            {'s', 'e', 's', 's', 'i', 'o', 'n', '-', 'k', 'e', 'y', '-', '0', '0', '0', '1'});
    }
    // Sends one packet each way on every stream, then waits until each count is above zero.
    // Packets received earlier would satisfy it too, so it suits a fresh pair; the carries lambdas
    // below compare with earlier counts instead.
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
    // A channel tells that it is writable and which route it took in two signals of their own.
    auto routed = [&] {
        for (const char* s : kStreams) {
            if (pair.a.LastRoute(s).first.empty() || pair.b.LastRoute(s).first.empty())
                return false;
        }
        return true;
    };
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable() && pair.b.AllWritable() && routed(); }, 20000));
    for (const char* s : kStreams) {
        // The first name is the side's own candidate type and the second is the remote one, so the
        // two sides must report mirrored pairs.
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
    // The first field shuts off the relay's UDP side. It is set before either side starts, so the
    // calls have to come up over TCP from the beginning.
    relay->setFaults(RelayServer::Faults{true, 0, 0});
    Pair pair;
    configure(pair.a, kRelayOnly);
    configure(pair.b, kRelayOnly);
    pair.Start();
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable() && pair.b.AllWritable(); }, 30000));
    EXPECT_TRUE(carriesAllStreams(pair));
}

TEST_F(RelayFixture, AUdpRelayThatDiesDuringTheCallGivesWayToItsTcpSideUntilItCarriesAgain) {
    Pair pair;
    configure(pair.a, kRelayOnly);
    configure(pair.b, kRelayOnly);
    // One channel is enough to follow a route, so the sides are made by hand with a count of 1.
    // AllWritable must be given that same count.
    pair.a.Make(false, 1);
    pair.b.Make(false, 1);
    pair.a.Start();
    pair.b.Start();
    const std::string channel = "audio_rtp";
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable(1) && pair.b.AllWritable(1); }, 20000));
    const std::string udp = "127.0.0.1:" + std::to_string(relay->udpPort());
    const std::string tcp = "127.0.0.1:" + std::to_string(relay->tcpPort());
    // back() on an empty vector is undefined, so this has to stop the test before the next line.
    ASSERT_FALSE(pair.a.RouteAddresses(channel).empty());
    // RouteAddresses is a history that grows with each change of route; its last entry is the
    // current one.
    EXPECT_EQ(pair.a.RouteAddresses(channel).back(), udp);
    relay->setFaults(RelayServer::Faults{true, 0, 0});
    // The new address and writability on both sides are tested together, because a route that has
    // been chosen is of no use until packets can pass. The history is read into one local, so the
    // empty check and back() look at the same entries.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto routes = pair.a.RouteAddresses(channel);
            return !routes.empty() && routes.back() == tcp && pair.a.AllWritable(1) && pair.b.AllWritable(1);
        },
        60000));
    // The counts are taken before sending, so packets from an earlier phase cannot pass for new
    // ones. With 3 received before, only a fourth makes it true.
    auto carries = [&](const std::string& what) {
        const size_t a = pair.a.ReceivedOn(channel), b = pair.b.ReceivedOn(channel);
        return pair.a.Send(channel, "to b " + what) && pair.b.Send(channel, "to a " + what) &&
               waitUntil([&] { return pair.a.ReceivedOn(channel) > a && pair.b.ReceivedOn(channel) > b; });
    };
    EXPECT_TRUE(carries("over tcp"));
    // Once the UDP side answers again (a burst of loss is over), the call is back on it within 10 s.
    relay->setFaults(RelayServer::Faults{false, 0, 0});
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto routes = pair.a.RouteAddresses(channel);
            return routes.back() == udp && pair.a.AllWritable(1) && pair.b.AllWritable(1);
        },
        10000))
        << pair.a.RouteAddresses(channel).back();
    EXPECT_TRUE(carries("over udp again"));
}

TEST_F(RelayFixture, PhoneCallsReachTheGatewayThroughTheFixedCandidates) {
    // There is no second side here: what answers the phone call is the gateway behind the relay.
    // isPstn has to be set before Make, like the other parameters.
    Side phone("phone");
    phone.params.isPstn = true;
    configure(phone, kRelayOnly);
    phone.Make(false, 2);
    phone.Start();
    ASSERT_TRUE(waitUntil([&] { return phone.AllWritable(2); }, 20000));
    EXPECT_TRUE(relay->tagsSeen().contains(RelayServer::kPhoneTag));
    ASSERT_TRUE(phone.Send("audio_rtp", "hello gateway"));
    // Exactly one packet is expected back for the one sent.
    EXPECT_TRUE(waitUntil([&] { return phone.ReceivedOn("audio_rtp") == 1; }));
    EXPECT_EQ(phone.LastRoute("audio_rtp"), std::make_pair(std::string("relay"), std::string("relaypstn")));
    {
        // The block releases the mutex before the transport is torn down below, so teardown never
        // runs with it held.
        std::lock_guard<std::mutex> lock(phone.mutex);
        EXPECT_TRUE(phone.textsSent.empty()) << "a phone call tells no peer its candidates";
    }
    // Callbacks are removed before the transport is destroyed, so none can reach the side while it
    // is going away.
    phone.transport->RemoveAllCallbacks();
    phone.transport.reset();
}

TEST_F(RelayFixture, ARouteThatGoesSilentIsReplacedAndOneThatComesBackIsUsedAgain) {
    // Declared before the pair, and so destroyed after it: the transports are gone before this
    // relay is.
    RelayServer second;
    QString error;
    ASSERT_TRUE(second.start(&error)) << error.toStdString();
    const std::string firstAddress = "127.0.0.1:" + std::to_string(relay->udpPort());
    const std::string secondAddress = "127.0.0.1:" + std::to_string(second.udpPort());
    Pair pair;
    for (Side* side : {&pair.a, &pair.b}) {
        configure(*side, kRelayOnly);
        // Replaces the list from configure() with two relays that have no TCP side, so the only
        // way out of a silent relay is the other relay.
        side->params.relayServers = "UDP:" + firstAddress + "|UDP:" + secondAddress;
    }
    pair.a.Make(false, 1);
    pair.b.Make(false, 1);
    pair.a.Start();
    pair.b.Start();
    const std::string channel = "audio_rtp";
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable(1) && pair.b.AllWritable(1); }, 20000));
    // after is the length of the history before the fault. Requiring more entries than that means
    // an old entry with the same address cannot count: from a length of 1, the switch must bring
    // it to at least 2.
    auto routeVia = [&](const std::string& address, size_t after) {
        return waitUntil(
            [&] {
                const auto routes = pair.a.RouteAddresses(channel);
                return routes.size() > after && routes.back() == address && pair.a.AllWritable(1) &&
                       pair.b.AllWritable(1);
            },
            60000);
    };
    auto carries = [&](const std::string& what) {
        const size_t a = pair.a.ReceivedOn(channel), b = pair.b.ReceivedOn(channel);
        return pair.a.Send(channel, "to b " + what) && pair.b.Send(channel, "to a " + what) &&
               waitUntil([&] { return pair.a.ReceivedOn(channel) > a && pair.b.ReceivedOn(channel) > b; });
    };
    ASSERT_TRUE(carries("at first"));
    // The route is told in a signal of its own, which may come after the first packets went through.
    ASSERT_TRUE(waitUntil([&] { return !pair.a.RouteAddresses(channel).empty(); }));
    // Either relay may win at first, so the rest of the test speaks of the used one and the other
    // one.
    const std::string used = pair.a.RouteAddresses(channel).back();
    RelayServer* usedRelay = used == firstAddress ? relay : &second;
    RelayServer* otherRelay = used == firstAddress ? &second : relay;
    const std::string other = used == firstAddress ? secondAddress : firstAddress;

    // The length must be read before the fault is set, or a quick switch would already be included
    // in it.
    size_t before = pair.a.RouteAddresses(channel).size();
    usedRelay->setFault(testnet::Fault::Silence);
    ASSERT_TRUE(routeVia(other, before)) << "the silent route is replaced by the other relay";
    EXPECT_EQ(pair.a.RouteAddresses(channel).size(), before + 1) << "the change is reported once";
    EXPECT_TRUE(carries("after the switch"));

    before = pair.a.RouteAddresses(channel).size();
    // The first relay is revived before the second is silenced, so at no moment are both of them
    // silent.
    usedRelay->setFault(testnet::Fault::None);
    otherRelay->setFault(testnet::Fault::Silence);
    ASSERT_TRUE(routeVia(used, before)) << "the relay that came back carries the call again";
    EXPECT_TRUE(carries("back on the first route"));
}

// The called side reaches the caller's relays through a relay-peer candidate for each relay: one place
// (no address of its own) in one generation, each with its own credentials. The peer is told every one
// of them, however they come together, or the checks that arrive over an untold one are refused and the
// route over that relay is never found. The same candidate told twice goes once.
TEST_F(RelayFixture, EveryRelayPeerCandidateOfAGenerationIsToldToThePeer) {
    Side side("b");
    configure(side, kRelayOnly);
    side.params.isInitiator = false;
    side.holdTexts = true;
    side.Make(false, 1);
    // The candidates are injected below the public interface, which needs the core object inside
    // the transport; the cast gives null if inner() is of another type.
    auto* core = dynamic_cast<JTransportCore*>(side.transport->inner());
    ASSERT_NE(core, nullptr);
    auto relayPeer = [](const std::string& username) {
        cricket::Candidate c;
        c.set_name("audio_rtp");
        c.set_protocol("udp");
        c.set_type("relaypeer");
        c.set_address(talk_base::SocketAddress(0x7F000001, 0));
        c.set_network_name("lo");
        c.set_username(username);
        c.set_password("pass0123456789ab");
        c.set_generation(1);
        return c;
    };
    // The third entry repeats the first, so three candidates go in and two must be told.
    const std::vector<cricket::Candidate> ready = {
        relayPeer("viaFirstRelay000"), relayPeer("viaSecondRelay00"), relayPeer("viaFirstRelay000")};
    // The signal is raised on the signaling thread. Invoke returns after the call has run, which
    // keeps the captured references valid.
    core->signaling_thread()->Invoke(
        [&] { core->transport()->SignalCandidatesReady(core->transport(), ready); });
    // Collects usernames from all texts sent so far, however the candidates were split among them.
    // A multiset keeps repeats, so a candidate told twice would differ from the expected pair,
    // which a plain set would hide.
    auto told = [&] {
        std::multiset<std::string> usernames;
        std::lock_guard<std::mutex> lock(side.mutex);
        for (const std::string& text : side.textsSent) {
            std::vector<cricket::Candidate> candidates;
            if (voip::CandidatesFromJSONText(text, &candidates))
                for (const cricket::Candidate& c : candidates)
                    usernames.insert(c.username());
        }
        return usernames;
    };
    const std::multiset<std::string> expected = {"viaFirstRelay000", "viaSecondRelay00"};
    EXPECT_TRUE(waitUntil([&] { return told() == expected; })) << told().size();
    side.transport->RemoveAllCallbacks();
    side.transport.reset();
}
