// Ports and connections on loopback: the USERNAME rules of connectivity checks, unknown addresses,
// the candidate types each port connects to, the write states of a connection that stops hearing
// answers, and a TCP port that a peer floods with connections.
#include "tests/support/testsupport.h"
#include "voip/base/asyncpacketsocket.h"
#include "voip/base/network.h"
#include "voip/base/thread.h"
#include "voip/base/timeutils.h"
#include "voip/p2p/port.h"
#include "voip/p2p/relaypeerport.h"
#include "voip/p2p/relayport.h"
#include "voip/p2p/tcpport.h"
#include "voip/p2p/udpport.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

using namespace cricket;
using talk_base::ByteBuffer;
using talk_base::SocketAddress;
using tivra::test::waitUntil;

namespace {

constexpr uint32_t kLoopback = 0x7F000001;

struct PortFixture : ::testing::Test, sigslot::has_slots {
    talk_base::Thread thread{"net"};
    talk_base::BasicPacketSocketFactory factory;
    talk_base::Network network{"lo", "lo", kLoopback};
    std::mutex mutex;
    std::vector<std::string> unknownUsers;
    std::vector<StunMessage> raw; // what the probe socket heard
    std::unique_ptr<talk_base::AsyncPacketSocket> probe;

    void SetUp() override {
        thread.Start();
        thread.Invoke([&] {
            probe.reset(factory.CreateUdpSocket(SocketAddress(kLoopback, 0), 0, 0));
            probe->SignalReadPacket.connect(
                this, [this](talk_base::AsyncPacketSocket*, const char* d, size_t n, const SocketAddress&) {
                    ByteBuffer buf(d, n);
                    StunMessage m;
                    if (m.Read(&buf)) {
                        std::lock_guard<std::mutex> lock(mutex);
                        raw.push_back(std::move(m));
                    }
                });
        });
    }
    void TearDown() override {
        thread.Invoke([&] { probe.reset(); });
    }
    UDPPort* makeUdpPort() {
        UDPPort* port = nullptr;
        thread.Invoke([&] {
            port = UDPPort::Create(&thread, &factory, &network, kLoopback, 0, 0);
            port->set_name("audio_rtp");
            port->PrepareAddress();
            port->SignalUnknownAddress.connect(
                this, [this](Port*, const SocketAddress&, StunMessage*, const std::string& user) {
                    std::lock_guard<std::mutex> lock(mutex);
                    unknownUsers.push_back(user);
                });
        });
        return port;
    }
    void sendRequest(Port* port, const std::string* username) {
        StunMessage m;
        m.SetType(STUN_BINDING_REQUEST);
        m.SetTransactionID("abcdefghijkl");
        if (username)
            m.AddAttribute(MakeByteStringAttribute(STUN_ATTR_USERNAME, *username));
        ByteBuffer buf;
        m.Write(&buf);
        const SocketAddress to = port->candidates()[0].address();
        thread.Invoke([&] { probe->SendTo(buf.Data(), buf.Length(), to); });
    }
    size_t heard() {
        std::lock_guard<std::mutex> lock(mutex);
        return raw.size() + unknownUsers.size();
    }
};

Candidate remote(const std::string& type, const std::string& proto, const SocketAddress& addr,
                 const std::string& user = "remoteuserfrag01") {
    Candidate c;
    c.set_name("audio_rtp");
    c.set_type(type);
    c.set_protocol(proto);
    c.set_address(addr);
    c.set_username(user);
    c.set_preference(1.0f);
    return c;
}

} // namespace

TEST_F(PortFixture, BindingRequestsFromUnknownAddressesFollowTheUsernameRules) {
    UDPPort* port = makeUdpPort();
    const std::string local = port->username_fragment();
    const std::string exact = local;
    const std::string withRemote = local + "peerfrag";
    // A first character other than ours (the fragment is random and may begin with "x" itself).
    const std::string wrong = (local[0] == 'x' ? "y" : "x") + local.substr(1) + "peer";
    sendRequest(port, nullptr); // dropped without a word
    sendRequest(port, &exact);
    ASSERT_TRUE(waitUntil([&] { return heard() == 1; }));
    sendRequest(port, &withRemote);
    sendRequest(port, &wrong);
    ASSERT_TRUE(waitUntil([&] { return heard() == 3; }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(unknownUsers, std::vector<std::string>({"", "peerfrag"}));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].type(), STUN_BINDING_ERROR_RESPONSE);
    EXPECT_EQ(raw[0].GetErrorCode()->code(), 400);
    EXPECT_EQ(raw[0].GetErrorCode()->reason(), "BAD REQUEST");
    thread.Invoke([&] { delete port; });
}

TEST_F(PortFixture, PortsConnectOnlyToTheirCandidateTypes) {
    UDPPort* udp = makeUdpPort();
    TCPPort* tcp = nullptr;
    const SocketAddress addr(kLoopback, 9);
    thread.Invoke([&] {
        tcp = TCPPort::Create(&thread, &factory, &network, kLoopback, 0, 0, false);
        tcp->PrepareAddress();
        // No servers: the relay port never connects, the relay-peer port has none to try.
        RelayPort* relay =
            RelayPort::Create(&thread, &factory, &network, kLoopback, 0, 0, "rusername0123456", "p", "", "");
        RelayPeerPort* peer =
            RelayPeerPort::Create(&thread, &factory, &network, kLoopback, 0, 0, "username01234567", "p", "");
        peer->AddServerAddress(ProtocolAddress(SocketAddress(kLoopback, 7), PROTO_UDP));
        peer->PrepareAddress();
        EXPECT_EQ(peer->candidates()[0].address(), SocketAddress(kLoopback, 0));
        EXPECT_EQ(peer->candidates()[0].type(), "relaypeer");
        EXPECT_EQ(tcp->candidates()[0].address(), SocketAddress(kLoopback, 0));
        struct Case {
            Port* port;
            Candidate cand;
            Port::CandidateOrigin origin;
            bool connects;
        } cases[] = {
            {udp, remote("local", "udp", addr), Port::ORIGIN_MESSAGE, true},
            {udp, remote("stun", "udp", SocketAddress(kLoopback, 10)), Port::ORIGIN_THIS_PORT, true},
            {udp, remote("relay", "udp", SocketAddress(kLoopback, 11)), Port::ORIGIN_MESSAGE, false},
            {udp, remote("local", "tcp", SocketAddress(kLoopback, 12)), Port::ORIGIN_MESSAGE, false},
            {tcp, remote("local", "tcp", SocketAddress(kLoopback, 13)), Port::ORIGIN_OTHER_PORT, false},
            {tcp, remote("local", "ssltcp", SocketAddress(kLoopback, 14)), Port::ORIGIN_THIS_PORT, false},
            {tcp, remote("relaypeer", "tcp", SocketAddress(kLoopback, 15)), Port::ORIGIN_MESSAGE, false},
            {tcp, remote("local", "tcp", SocketAddress(kLoopback, 16)), Port::ORIGIN_MESSAGE, true},
            {relay, remote("relaypeer", "udp", SocketAddress(kLoopback, 17)), Port::ORIGIN_THIS_PORT, true},
            {relay, remote("relaypeer", "udp", SocketAddress(kLoopback, 18)), Port::ORIGIN_MESSAGE, false},
            {relay, remote("relaypstn", "udp", SocketAddress(1, 0)), Port::ORIGIN_MESSAGE, true},
            {relay, remote("relaypstn", "udp", SocketAddress(1, 1)), Port::ORIGIN_THIS_PORT, false},
            {relay, remote("local", "udp", SocketAddress(kLoopback, 19)), Port::ORIGIN_THIS_PORT, false},
            {peer, remote("relay", "udp", SocketAddress(kLoopback, 20)), Port::ORIGIN_MESSAGE, true},
            {peer, remote("relay", "udp", SocketAddress(kLoopback, 21)), Port::ORIGIN_THIS_PORT, false},
            {peer, remote("relay", "udp", SocketAddress(kLoopback, 22)), Port::ORIGIN_OTHER_PORT, false},
            {peer, remote("stun", "udp", SocketAddress(kLoopback, 23)), Port::ORIGIN_MESSAGE, false},
            {peer, remote("relaypstn", "udp", SocketAddress(kLoopback, 24)), Port::ORIGIN_MESSAGE, false},
        };
        for (const Case& c : cases)
            EXPECT_EQ(c.port->CreateConnection(c.cand, c.origin) != nullptr, c.connects) << c.cand.ToString();
        // The connection map ignores tags.
        SocketAddress tagged = addr;
        tagged.SetTag(0x11000000);
        EXPECT_NE(udp->GetConnection(tagged), nullptr);
        // A phone-relay candidate's connection carries the phone tag.
        EXPECT_EQ(relay->GetConnection(SocketAddress(1, 0))->remote_candidate().address().tag(),
                  kPstnRelayTag);
        delete udp;
        delete tcp;
        delete relay;
        delete peer;
    });
}

TEST_F(PortFixture, AConnectionThatStopsHearingAnswersGoesToWriteConnectThenWriteTimeout) {
    UDPPort* a = makeUdpPort();
    UDPPort* b = makeUdpPort();
    Connection* ab = nullptr;
    thread.Invoke([&] {
        Candidate toB = b->candidates()[0];
        Candidate toA = a->candidates()[0];
        ab = a->CreateConnection(toB, Port::ORIGIN_MESSAGE);
        b->CreateConnection(toA, Port::ORIGIN_MESSAGE);
        ab->Ping(talk_base::Time());
    });
    ASSERT_TRUE(waitUntil([&] {
        bool w = false;
        thread.Invoke([&] { w = ab->writable(); });
        return w;
    }));
    thread.Invoke([&] {
        EXPECT_EQ(ab->pending_pings(), 0u);
        EXPECT_LT(ab->rtt(), 3000u);
        delete b; // nobody answers from now on
        const uint32_t t0 = talk_base::Time() + 100000;
        for (uint32_t i = 0; i < 4; ++i)
            ab->Ping(t0 + i);
        ab->UpdateState(t0 + 6000);
        EXPECT_EQ(ab->write_state(), Connection::STATE_WRITABLE) << "four unanswered pings are not enough";
        ab->Ping(t0 + 4);
        ab->UpdateState(t0 + 5000);
        EXPECT_EQ(ab->write_state(), Connection::STATE_WRITABLE) << "the oldest must be more than 5 s old";
        ab->UpdateState(t0 + 5001);
        EXPECT_EQ(ab->write_state(), Connection::STATE_WRITE_CONNECT);
        ab->UpdateState(t0 + 15000);
        EXPECT_EQ(ab->write_state(), Connection::STATE_WRITE_CONNECT);
        ab->UpdateState(t0 + 15001);
        EXPECT_EQ(ab->write_state(), Connection::STATE_WRITE_TIMEOUT);
        delete a;
    });
}

// A connection that carries media and then hears nothing is not waited on for the 5 s that a quiet
// one gets: two unanswered checks, the oldest more than a quarter second old, and half a second of
// silence make it write-connect, so that the channel moves to another path. Data that came far apart
// (RTCP, a check now and then) keeps the 5 s.
TEST_F(PortFixture, AConnectionWhoseMediaStopsAndChecksGoUnansweredGivesUpWithinHalfASecond) {
    struct Case {
        const char* what;
        uint32_t gapMs; // between the two media packets
        uint32_t firstCheck, secondCheck, at;
        Connection::WriteState expected;
    } cases[] = {
        {"media, silent 0.5 s, two checks", 20, 10, 300, 500, Connection::STATE_WRITE_CONNECT},
        {"media, silent longer, the oldest check just past 0.25 s", 20, 300, 400, 551,
         Connection::STATE_WRITE_CONNECT},
        {"media, the oldest check not yet past 0.25 s", 20, 300, 400, 550, Connection::STATE_WRITABLE},
        {"media, one check only", 20, 10, 0, 2000, Connection::STATE_WRITABLE},
        {"packets 200 ms apart are no media", 200, 10, 490, 2000, Connection::STATE_WRITABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        talk_base::FakeClock clock;
        talk_base::SetClock(&clock);
        UDPPort* a = makeUdpPort();
        UDPPort* b = makeUdpPort();
        Connection *ab = nullptr, *ba = nullptr;
        thread.Invoke([&] {
            ab = a->CreateConnection(b->candidates()[0], Port::ORIGIN_MESSAGE);
            ba = b->CreateConnection(a->candidates()[0], Port::ORIGIN_MESSAGE);
            ab->Ping(talk_base::Time());
            ba->Ping(talk_base::Time());
        });
        ASSERT_TRUE(waitUntil([&] {
            bool ready = false;
            thread.Invoke([&] { ready = ab->writable() && ab->readable() && ba->writable(); });
            return ready;
        }));
        // A dozen answered checks bring the round-trip estimate down from its 3 s at the start, as a
        // call's first seconds do.
        for (int round = 0; round < 12; ++round) {
            thread.Invoke([&] { ab->Ping(talk_base::Time()); });
            ASSERT_TRUE(waitUntil([&] {
                size_t pending = 1;
                thread.Invoke([&] { pending = ab->pending_pings(); });
                return pending == 0;
            }));
        }
        for (int packet = 0; packet < 2; ++packet) {
            if (packet)
                clock.AdvanceTime(c.gapMs);
            thread.Invoke([&] { ba->Send("media", 5); });
            ASSERT_TRUE(waitUntil([&] {
                uint64_t got = 0;
                thread.Invoke([&] { got = ab->recv_total_bytes(); });
                return got == uint64_t(5 * (packet + 1));
            }));
        }
        thread.Invoke([&] {
            delete b; // nothing comes from now on
            const uint32_t t = ab->last_data_received();
            // Quiet media asks for checks at once, a fifth of a second after the last packet.
            EXPECT_FALSE(ab->MediaQuiet(t + 199));
            EXPECT_EQ(ab->MediaQuiet(t + 200), c.gapMs <= 100);
            ab->Ping(t + c.firstCheck);
            if (c.secondCheck)
                ab->Ping(t + c.secondCheck);
            ab->UpdateState(t + c.at - 1);
            EXPECT_EQ(ab->write_state(), Connection::STATE_WRITABLE);
            ab->UpdateState(t + c.at);
            EXPECT_EQ(ab->write_state(), c.expected);
            delete a;
        });
        talk_base::SetClock(nullptr);
    }
}

TEST_F(PortFixture, ATcpPortKeepsABoundedNumberOfWaitingConnections) {
    TCPPort* port = nullptr;
    std::vector<std::unique_ptr<talk_base::AsyncPacketSocket>> clients;
    thread.Invoke([&] {
        port = TCPPort::Create(&thread, &factory, &network, kLoopback, 0, 0, true);
        port->PrepareAddress();
        for (size_t i = 0; i < TCPPort::kMaxIncoming + 8; ++i)
            clients.emplace_back(factory.CreateClientTcpSocket(SocketAddress(kLoopback, 0),
                                                               port->candidates()[0].address(),
                                                               talk_base::ProxyInfo(), "", false));
    });
    ASSERT_TRUE(waitUntil([&] {
        size_t closed = 0;
        thread.Invoke([&] {
            for (auto& c : clients)
                closed += c->GetState() == talk_base::AsyncPacketSocket::STATE_CLOSED;
        });
        return closed == 8;
    }));
    thread.Invoke([&] {
        EXPECT_EQ(port->incoming_count(), TCPPort::kMaxIncoming);
        clients.clear();
        delete port;
    });
}

TEST_F(PortFixture, RelayServersAreTriedInProxyOrderAndAFailureRenewsTheUsername) {
    thread.Invoke([&] {
        const ProtocolAddress a(SocketAddress(kLoopback, 1), PROTO_TCP),
            b(SocketAddress(kLoopback, 2), PROTO_UDP), c(SocketAddress(kLoopback, 3), PROTO_SSLTCP);
        auto order = [&](talk_base::ProxyType type) {
            std::unique_ptr<RelayPort> port(RelayPort::Create(&thread, &factory, &network, kLoopback, 0, 0,
                                                              "rABCDEFGHIJKLMNO", "p", "", ""));
            talk_base::ProxyInfo proxy;
            proxy.type = type;
            port->set_proxy("", proxy);
            for (const ProtocolAddress& s : {a, b, c})
                port->AddServerAddress(s);
            std::vector<int> ports;
            for (size_t i = 0; port->ServerAddress(i); ++i)
                ports.push_back(port->ServerAddress(i)->address.port());
            return ports;
        };
        EXPECT_EQ(order(talk_base::PROXY_HTTPS), std::vector<int>({3, 1, 2}));
        EXPECT_EQ(order(talk_base::PROXY_NONE), std::vector<int>({1, 2, 3}));

        std::unique_ptr<RelayPort> port(
            RelayPort::Create(&thread, &factory, &network, kLoopback, 0, 0, "rABCDEFGHIJKLMNO", "p", "", ""));
        port->AddServerAddress(b);
        port->entries()[0]->HandleConnectFailure(nullptr);
        const std::string renewed = port->username_fragment();
        EXPECT_EQ(renewed.size(), 16u);
        EXPECT_EQ(renewed.substr(0, 2), "rA");
        EXPECT_NE(renewed, "rABCDEFGHIJKLMNO");
        EXPECT_EQ(port->entries()[0]->ServerIndex(), 1u);
        // Sending before any allocation reports "would block".
        EXPECT_EQ(port->SendTo("x", 1, SocketAddress(kLoopback, 9), true), -1);
        EXPECT_EQ(port->GetError(), talk_base::kErrorWouldBlock);
    });
}
