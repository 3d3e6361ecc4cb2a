// One P2P channel against a peer played by the test: pings every 48 ms while nothing is writable and
// every 480 ms once a connection answers, on the test clock; a
// new generation of remote candidates replaces the older one; a stale username gets 430.
#include "tests/support/testsupport.h"
#include "tests/voip/voiptest.h"
#include "voip/base/asyncpacketsocket.h"
#include "voip/base/network.h"
#include "voip/base/thread.h"
#include "voip/base/timeutils.h"
#include "voip/p2p/p2ptransportchannel.h"
#include "voip/p2p/portallocator.h"
#include "voip/p2p/stun.h"
#include "voip/p2p/transport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace cricket;
using talk_base::SocketAddress;
using tivra::test::waitUntil;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

// The peer: a socket that records the checks it gets and, when told to, answers them.
struct Peer : sigslot::has_slots {
    std::unique_ptr<talk_base::AsyncPacketSocket> socket;
    std::mutex mutex;
    std::vector<int64_t> pingTimes;
    std::vector<int> errorCodes;
    bool answer = false;
    void onPacket(talk_base::AsyncPacketSocket* s, const char* data, size_t len, const SocketAddress& from) {
        talk_base::ByteBuffer buf(data, len);
        StunMessage m;
        if (!m.Read(&buf))
            return;
        std::lock_guard<std::mutex> lock(mutex);
        if (m.type() == STUN_BINDING_ERROR_RESPONSE && m.GetErrorCode()) {
            errorCodes.push_back(m.GetErrorCode()->code());
            return;
        }
        if (m.type() != STUN_BINDING_REQUEST)
            return;
        pingTimes.push_back(talk_base::TimeMillis());
        if (!answer)
            return;
        StunMessage r;
        r.SetType(STUN_BINDING_RESPONSE);
        r.SetTransactionID(m.transaction_id());
        r.AddAttribute(
            MakeByteStringAttribute(STUN_ATTR_USERNAME, m.GetByteString(STUN_ATTR_USERNAME)->bytes()));
        r.AddAttribute(MakeAddressAttribute(STUN_ATTR_MAPPED_ADDRESS, from));
        talk_base::ByteBuffer out;
        r.Write(&out);
        s->SendTo(out.Data(), out.Length(), from);
    }
    size_t pings() {
        std::lock_guard<std::mutex> lock(mutex);
        return pingTimes.size();
    }
};

} // namespace

TEST(P2PChannel, PingsFastUntilWritableThenSlowAndKeepsTheNewestGeneration) {
    talk_base::FakeClock clock;
    talk_base::SetClock(&clock);
    {
        talk_base::Thread worker("worker"), signaling("signaling");
        worker.Start();
        signaling.Start();
        talk_base::FakeNetworkManager networks;
        networks.AddInterface("lo", kLoopback);
        BasicPortAllocator allocator(&networks, SocketAddress(), RelaySettings());
        allocator.set_flags(PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_RELAY |
                            PORTALLOCATOR_DISABLE_TCP);
        P2PTransport transport(&signaling, &worker, &allocator);
        // The test's peer listens on loopback, which a call outside tests refuses.
        transport.SetLoopbackCandidatesAllowed(true);
        struct Signals : sigslot::has_slots {
            std::mutex mutex;
            std::vector<Candidate> local;
        } signals;
        transport.SignalRequestSignaling.connect(&signals, [&](Transport* t) { t->OnSignalingReady(); });
        transport.SignalCandidatesReady.connect(&signals, [&](Transport*, const std::vector<Candidate>& c) {
            std::lock_guard<std::mutex> lock(signals.mutex);
            signals.local.insert(signals.local.end(), c.begin(), c.end());
        });
        Peer peer;
        talk_base::BasicPacketSocketFactory factory;
        worker.Invoke([&] {
            peer.socket.reset(factory.CreateUdpSocket(SocketAddress(kLoopback, 0), 0, 0));
            peer.socket->SignalReadPacket.connect(&peer, &Peer::onPacket);
        });
        TransportChannelImpl* channel = transport.CreateChannel("audio_rtp", "");
        signaling.Invoke([&] { transport.ConnectChannels(); });
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> lock(signals.mutex);
            return !signals.local.empty();
        }));

        Candidate remote;
        remote.set_name("audio_rtp");
        remote.set_protocol("udp");
        remote.set_type("local");
        remote.set_address(peer.socket->GetLocalAddress());
        remote.set_username("peerfragment0001");
        remote.set_preference(1.0f);
        remote.set_generation(1);
        signaling.Invoke([&] { transport.OnRemoteCandidates({remote}); });
        ASSERT_TRUE(waitUntil([&] {
            clock.AdvanceTime(1);
            voiptest::drain(worker);
            return peer.pings() >= 1;
        }));
        // The times the checks left, as the connection saw them (the peer hears them a little later).
        std::vector<uint32_t> sent;
        auto step = [&](int ms) {
            for (int i = 0; i < ms; ++i) {
                clock.AdvanceTime(1);
                voiptest::drain(worker);
                worker.Invoke([&] {
                    const auto& conns = channel->GetP2PChannel()->connections();
                    if (!conns.empty() && conns[0]->last_ping_sent() != 0 &&
                        (sent.empty() || sent.back() != conns[0]->last_ping_sent()))
                        sent.push_back(conns[0]->last_ping_sent());
                });
            }
        };
        // Not writable: a check every 48 ms.
        step(150);
        ASSERT_GE(sent.size(), 3u);
        for (size_t i = 1; i < sent.size(); ++i)
            EXPECT_EQ(sent[i] - sent[i - 1], 48u);
        {
            std::lock_guard<std::mutex> lock(peer.mutex);
            peer.answer = true;
        }
        ASSERT_TRUE(waitUntil([&] {
            clock.AdvanceTime(12);
            voiptest::drain(worker);
            return channel->writable();
        }));
        sent.clear();
        step(2500);
        // Writable: a round every 480 ms; the only connection is the one pinged each time.
        ASSERT_GE(sent.size(), 4u);
        for (size_t i = 2; i < sent.size(); ++i)
            EXPECT_EQ(sent[i] - sent[i - 1], 480u);

        // A newer generation drops the older remembered candidates.
        Candidate newer = remote;
        newer.set_generation(2);
        newer.set_address(SocketAddress(kLoopback, 9));
        signaling.Invoke([&] { transport.OnRemoteCandidates({newer}); });
        voiptest::drain(worker);
        worker.Invoke([&] {
            const auto& remembered = channel->GetP2PChannel()->remote_candidates();
            ASSERT_EQ(remembered.size(), 1u);
            EXPECT_EQ(remembered[0].generation(), 2u);
        });
        // A check that names a username nobody gave us gets 430.
        worker.Invoke([&] {
            StunMessage m;
            m.SetType(STUN_BINDING_REQUEST);
            Candidate ours;
            {
                std::lock_guard<std::mutex> lock(signals.mutex);
                ours = signals.local[0];
            }
            m.AddAttribute(MakeByteStringAttribute(STUN_ATTR_USERNAME, ours.username() + "strangerfragment"));
            talk_base::ByteBuffer out;
            m.Write(&out);
            talk_base::AsyncPacketSocket* s = factory.CreateUdpSocket(SocketAddress(kLoopback, 0), 0, 0);
            s->SignalReadPacket.connect(&peer, &Peer::onPacket);
            s->SendTo(out.Data(), out.Length(), ours.address());
            peer.socket.reset(s);
        });
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> lock(peer.mutex);
            return peer.errorCodes == std::vector<int>({430});
        }));
        signaling.Invoke([&] { transport.DestroyAllChannels(); });
        worker.Invoke([&] { peer.socket.reset(); });
    }
    talk_base::SetClock(nullptr);
}
