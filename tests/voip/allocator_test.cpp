// The allocator's phases on the test clock: UDP, STUN and relay ports at once, TCP one second after the
// session starts running, SSL-TCP one second after that, relay candidates reported only once their
// protocol is enabled, and nothing new from the allocation that repeats every 250 ms.
#include "testnet/testnet.h"
#include "testnet/voip/callservers.h"
#include "tests/support/testsupport.h"
#include "tests/voip/voiptest.h"
#include "voip/base/network.h"
#include "voip/base/timeutils.h"
#include "voip/p2p/port.h"
#include "voip/p2p/portallocator.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace cricket;
using tivra::test::waitUntil;

namespace {

struct Reports : sigslot::has_slots {
    std::mutex mutex;
    std::vector<std::pair<int64_t, Candidate>> candidates; // (fake time, candidate)
    void on(PortAllocatorSession*, const std::vector<Candidate>& list) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Candidate& c : list)
            candidates.emplace_back(talk_base::TimeMillis(), c);
    }
    int count(const std::string& type, const std::string& proto) {
        std::lock_guard<std::mutex> lock(mutex);
        int n = 0;
        for (const auto& [at, c] : candidates)
            n += c.type() == type && c.protocol() == proto;
        return n;
    }
};

talk_base::SocketAddress addressOf(const QString& text) {
    talk_base::SocketAddress a;
    a.FromString(text.toStdString());
    return a;
}

// The loopback network's STUN and relay servers, a network thread and one loopback interface, on the
// test clock.
struct Allocation : ::testing::Test {
    struct ClockSet {
        explicit ClockSet(talk_base::FakeClock* clock) { talk_base::SetClock(clock); }
        ~ClockSet() { talk_base::SetClock(nullptr); }
    };
    void SetUp() override {
        ASSERT_TRUE(net.start(nullptr, {QStringLiteral("stun"), QStringLiteral("relay")}));
        servers = testnet::voip::callServerAddresses();
        thread.Start();
        networks.AddInterface("lo", 0x7F000001);
    }
    testnet::TestNet net;
    testnet::voip::CallServerAddresses servers;
    talk_base::FakeClock clock;
    ClockSet clockSet{&clock};
    talk_base::Thread thread{"net"};
    talk_base::FakeNetworkManager networks;
};

} // namespace

TEST_F(Allocation, PhasesFollowTheirDelaysOnTheTestClock) {
    {
        RelaySettings relays;
        relays.allocate_relay = true;
        relays.relay_servers = {{ProtocolAddress(addressOf(servers.udpRelay), PROTO_UDP)},
                                {ProtocolAddress(addressOf(servers.tcpRelay), PROTO_TCP)}};
        relays.relay_key = "0123456789abcdef";
        BasicPortAllocator allocator(&networks, addressOf(servers.stun), relays);
        Reports reports;
        BasicPortAllocatorSession* session = nullptr;
        auto ports = [&] {
            std::vector<std::pair<std::string, float>> out;
            thread.Invoke([&] {
                for (Port* p : session->ports())
                    out.emplace_back(p->type(), p->preference());
            });
            return out;
        };
        thread.Invoke([&] {
            session = static_cast<BasicPortAllocatorSession*>(allocator.CreateSession("audio_rtcp", ""));
            session->SignalCandidatesReady.connect(&reports, &Reports::on);
            session->GetInitialPorts();
        });
        voiptest::drain(thread);
        voiptest::drain(thread);
        const std::vector<std::pair<std::string, float>> step0 = {
            {"local", 1.0f}, {"stun", 0.9f}, {"relay", 0.5f}, {"relay", 0.5f}};
        ASSERT_TRUE(waitUntil([&] { return ports() == step0; }));
        thread.Invoke([&] {
            for (Port* p : session->ports()) {
                if (p->type() == "relay") {
                    EXPECT_EQ(p->username_fragment()[0], 'c');
                }
            }
        });
        // STUN and both relays answer on the real network; the clock stands still meanwhile.
        ASSERT_TRUE(waitUntil([&] {
            return reports.count("stun", "udp") >= 1 && reports.count("relay", "udp") == 1 &&
                   reports.count("local", "udp") == 1;
        }));
        // The TCP relay is ready too, but tcp is not enabled yet: nothing reported for it.
        ASSERT_TRUE(waitUntil([&] {
            bool ready = false;
            thread.Invoke([&] {
                for (Port* p : session->ports())
                    ready = ready || (p->type() == "relay" && !p->candidates().empty() &&
                                      p->candidates()[0].protocol() == "tcp");
            });
            return ready;
        }));
        EXPECT_EQ(reports.count("relay", "tcp"), 0);

        thread.Invoke([&] { session->StartGetAllPorts(); });
        clock.AdvanceTime(999);
        voiptest::drain(thread);
        EXPECT_EQ(ports().size(), 4u) << "no TCP port before a second has passed";
        clock.AdvanceTime(1);
        voiptest::drain(thread);
        auto step1 = ports();
        ASSERT_EQ(step1.size(), 5u);
        EXPECT_EQ(step1.back(), std::make_pair(std::string("local"), 0.8f));
        EXPECT_EQ(reports.count("relay", "tcp"), 1) << "reported when step 1 enables tcp";
        EXPECT_EQ(reports.count("local", "tcp"), 1);
        for (int i = 0; i < 8; ++i) {
            clock.AdvanceTime(250);
            voiptest::drain(thread);
        }
        EXPECT_EQ(ports().size(), 5u) << "repeated allocation makes nothing new";
        thread.Invoke([&] { EXPECT_EQ(session->sequence_count(), 1u); });
        thread.Invoke([&] { delete session; });
    }
}

// Once a path of the call has died through a relay server, the next allocations try that server last and
// run their phases without the second between them: the TCP side of the relay is reported at once, the
// clock standing still.
TEST_F(Allocation, AServerWhosePathDiedGoesLastAndTheNextAllocationDoesNotWait) {
    const ProtocolAddress udp(addressOf(servers.udpRelay), PROTO_UDP),
        tcp(addressOf(servers.tcpRelay), PROTO_TCP);
    const ProtocolAddress other(addressOf("127.0.0.1:9"), PROTO_UDP);
    {
        RelaySettings relays;
        relays.relay_servers = {{udp, tcp}};
        relays.relay_key = "0123456789abcdef";
        BasicPortAllocator allocator(&networks, talk_base::SocketAddress(), relays);
        const auto order = [&](const RelayServerList& list) {
            std::vector<std::string> out;
            for (const ProtocolAddress& a : allocator.ServerOrder(list))
                out.push_back(ProtoToString(a.proto));
            return out;
        };
        EXPECT_EQ(order({udp, tcp}), (std::vector<std::string>{"udp", "tcp"}));
        EXPECT_FALSE(allocator.HasFailedServers());
        allocator.OnServerFailed(udp);
        EXPECT_TRUE(allocator.HasFailedServers());
        EXPECT_EQ(order({udp, tcp}), (std::vector<std::string>{"tcp", "udp"}));
        EXPECT_EQ(order({other, tcp}), (std::vector<std::string>{"udp", "tcp"}))
            << "other servers keep their place";
        allocator.OnServerFailed(udp);
        EXPECT_EQ(allocator.ServerOrder({udp, tcp}).size(), 2u) << "a failure named twice counts once";

        Reports reports;
        PortAllocatorSession* session = nullptr;
        thread.Invoke([&] {
            session = allocator.CreateSession("audio_rtp", "");
            session->SignalCandidatesReady.connect(&reports, &Reports::on);
            session->GetInitialPorts();
            session->StartGetAllPorts();
        });
        EXPECT_TRUE(waitUntil([&] { return reports.count("relay", "tcp") == 1; }));
        EXPECT_EQ(reports.count("relay", "udp"), 0) << "the dead UDP side is not waited for";
        EXPECT_EQ(talk_base::TimeMillis(), reports.candidates.front().first) << "no phase delay passed";
        thread.Invoke([&] { delete session; });
    }
}
