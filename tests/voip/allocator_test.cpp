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

} // namespace

TEST(PortAllocator, PhasesFollowTheirDelaysOnTheTestClock) {
    testnet::TestNet net;
    ASSERT_TRUE(net.start(nullptr, {QStringLiteral("stun"), QStringLiteral("relay")}));
    const auto servers = testnet::voip::callServerAddresses();
    talk_base::FakeClock clock;
    talk_base::SetClock(&clock);
    {
        talk_base::Thread thread("net");
        thread.Start();
        talk_base::FakeNetworkManager networks;
        networks.AddInterface("lo", 0x7F000001);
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
    talk_base::SetClock(nullptr);
}
