// Two transports on one machine find each other over local candidates, exchanged as candidate texts,
// and carry RTP and RTCP on all four channels.
#include "tests/support/testsupport.h"
#include "tests/voip/transportharness.h"
#include "voip/base/asyncpacketsocket.h"
#include "voip/candidatetexts.h"
#include "voip/p2p/p2ptransportchannel.h"
#include "voip/p2p/transport.h"
#include "voip/transport/jtransportcore.h"
#include "voip/voipparams.h"

#include <gtest/gtest.h>

#include <json/value.h>

using namespace voiptest;
using tivra::test::waitUntil;

TEST(DirectCall, CandidatesTravelAsTextsAndAllFourChannelsCarryRtpAndRtcp) {
    Pair pair;
    pair.Start();
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable() && pair.b.AllWritable(); }, 15000));

    {
        std::lock_guard<std::mutex> lock(pair.a.mutex);
        ASSERT_FALSE(pair.a.textsSent.empty());
        // Each text holds one candidate with every member, written by the styled writer.
        Json::Value root;
        ASSERT_TRUE(voip::JsonParse(pair.a.textsSent[0], &root));
        ASSERT_TRUE(root["candidate"].isArray());
        ASSERT_EQ(root["candidate"].size(), 1u);
        const Json::Value& c = root["candidate"][0];
        for (const char* key : {"generation", "proto", "priority", "ip", "port", "type", "name",
                                "network_name", "username", "password"})
            EXPECT_TRUE(c.isMember(key)) << key;
        EXPECT_TRUE(c["port"].isString());
        EXPECT_EQ(c["ip"].asString(), "127.0.0.1");
        EXPECT_NE(pair.a.textsSent[0].find('\n'), std::string::npos);
    }

    for (const char* stream : kStreams) {
        const std::string name = stream;
        const bool rtcp = name.find("rtcp") != std::string::npos;
        const std::string packet = std::string("\x80", 1) + char(rtcp ? 200 : 96) + name;
        EXPECT_EQ(pair.a.transport->SendPkt(packet.data(), packet.size(), &name), int(packet.size()));
        EXPECT_EQ(pair.b.transport->SendPkt(packet.data(), packet.size(), &name), int(packet.size()));
    }
    for (const char* stream : kStreams) {
        EXPECT_TRUE(waitUntil([&] {
            return pair.a.ReceivedOn(stream) == 1 && pair.b.ReceivedOn(stream) == 1;
        })) << stream;
    }
    {
        std::lock_guard<std::mutex> lock(pair.b.mutex);
        EXPECT_EQ(pair.b.received["video_rtcp"][0], std::string("\x80\xC8video_rtcp", 12));
    }
    const std::string empty;
    EXPECT_EQ(pair.b.transport->SendPkt("", 0, &empty), 0);
    const std::string none = "data";
    EXPECT_EQ(pair.b.transport->SendPkt("x", 1, &none), -1);
}

TEST(DirectCall, JunkFromStrangersIsDroppedAndTheCallGoesOn) {
    Pair pair;
    pair.Start();
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable() && pair.b.AllWritable(); }, 15000));
    // Where a listens for audio: from its own candidate texts.
    talk_base::SocketAddress target;
    {
        std::lock_guard<std::mutex> lock(pair.a.mutex);
        for (const std::string& text : pair.a.textsSent) {
            std::vector<cricket::Candidate> c;
            if (voip::CandidatesFromJSONText(text, &c) && c[0].name() == "audio_rtp" &&
                c[0].protocol() == "udp")
                target = c[0].address();
        }
    }
    ASSERT_NE(target.port(), 0);
    auto* core = dynamic_cast<JTransportCore*>(pair.a.transport->inner());
    ASSERT_NE(core, nullptr);
    auto connections = [&] {
        size_t n = 0;
        core->worker_thread()->Invoke([&] {
            if (auto* channel = core->transport()->GetChannel("audio_rtp"))
                n = channel->GetP2PChannel()->connections().size();
        });
        return n;
    };
    const size_t before = connections();

    talk_base::Thread thread("stranger");
    thread.Start();
    talk_base::BasicPacketSocketFactory factory;
    std::unique_ptr<talk_base::AsyncPacketSocket> stranger;
    std::atomic<int> answers{0};
    struct Sink : sigslot::has_slots {
    } sink;
    std::string header("\x00\x01\x00\x08\x21\x12\xA4\x42"
                       "abcdefghijkl",
                       20);
    const std::vector<std::string> junk = {
        header.substr(0, 11), // truncated STUN
        header + std::string("\x00\x13\xFF\xF0"
                             "abcd",
                             8), // huge attribute length
        std::string("\x00\x01\x00\x0C\x21\x12\xA4\x42"
                    "abcdefghijkl"
                    "\x7E\x7E\x00\x05"
                    "12345ppp",
                    32), // unknown attribute, no USERNAME
        std::string("\x80\x60\x00\x01"
                    "media from nobody",
                    21), // RTP from a stranger
        std::string("\x00\x01\x00\x14\x21\x12\xA4\x42"
                    "abcdefghijkl"
                    "\x00\x06\x00\x10"
                    "nobodyknowsthis!",
                    40),
    };
    thread.Invoke([&] {
        stranger.reset(factory.CreateUdpSocket(talk_base::SocketAddress(kLoopback, 0), 0, 0));
        stranger->SignalReadPacket.connect(&sink, [&](talk_base::AsyncPacketSocket*, const char*, size_t,
                                                      const talk_base::SocketAddress&) { ++answers; });
        for (int round = 0; round < 50; ++round) {
            for (const std::string& j : junk)
                stranger->SendTo(j.data(), j.size(), target);
        }
    });
    EXPECT_TRUE(pair.a.Send("audio_rtp", "after the junk"));
    ASSERT_TRUE(waitUntil([&] { return pair.b.ReceivedOn("audio_rtp") == 1; }));
    EXPECT_EQ(pair.a.ReceivedOn("audio_rtp"), 0u) << "media from a stranger reaches nobody";
    EXPECT_EQ(connections(), before) << "strangers make no connections";
    // Only the request whose USERNAME names a fragment that is not ours is answered (400); the small
    // receive buffer of the channel may drop some of the burst.
    EXPECT_TRUE(waitUntil([&] { return answers.load() > 0; }));
    EXPECT_LE(answers.load(), 50);
    thread.Invoke([&] { stranger.reset(); });
}

TEST(DirectCall, TheTransportTakesNoCandidateThatPointsWhereNoPeerCanBeAndNoMoreThanItsBound) {
    const cricket::ReachableScopes outside = cricket::ReachableScopesOf({0x5DB8D801}, false);
    const cricket::ReachableScopes lan = cricket::ReachableScopesOf({0xC0A80101, 0xA9FE0101}, false);
    const cricket::ReachableScopes loopback = cricket::ReachableScopesOf({0x7F000001}, true);
    struct Case {
        const char* what;
        uint32_t ip;
        int port;
        std::string protocol;
        size_t usernameLength;
        cricket::ReachableScopes reach;
        bool acceptable;
    } cases[] = {
        {"an outside address", 0x5DB8D822, 5000, "udp", 16, outside, true},
        {"a private one, from a private network of ours", 0xC0A80102, 5000, "tcp", 16, lan, true},
        {"a private one, where ours are outside ones only", 0x0A000002, 5000, "udp", 16, outside, false},
        {"a shared-address one, likewise", 0x64400001, 5000, "udp", 16, outside, false},
        {"link-local, from a link-local network of ours", 0xA9FE0203, 5000, "udp", 16, lan, true},
        {"link-local, where ours are outside ones only", 0xA9FE0203, 5000, "udp", 16, outside, false},
        {"private, before our networks are read", 0xAC100001, 5000, "udp", 16, cricket::ReachableScopes{},
         true},
        {"TCP without a port", 0x5DB8D822, 0, "tcp", 16, outside, true},
        {"unspecified (also a host name)", 0, 5000, "udp", 16, outside, false},
        {"this network", 0x00000001, 5000, "udp", 16, outside, false},
        {"multicast", 0xE0000001, 5000, "udp", 16, outside, false},
        {"broadcast", 0xFFFFFFFF, 5000, "udp", 16, outside, false},
        {"reserved", 0xF0000001, 5000, "udp", 16, outside, false},
        {"loopback from a peer elsewhere", 0x7F000001, 5000, "udp", 16, lan, false},
        {"loopback where calls stay on loopback", 0x7F000001, 5000, "udp", 16, loopback, true},
        {"another loopback address there", 0x7F0000FE, 5000, "udp", 16, loopback, true},
        {"an outside address there", 0x5DB8D822, 5000, "udp", 16, loopback, false},
        {"a private one there", 0xC0A80102, 5000, "udp", 16, loopback, false},
        {"a relayed one, tagged, without a port", 0x5DB8D822, 0, "udp", 16, outside, true},
        {"an unknown protocol", 0x5DB8D822, 5000, "sctp", 16, outside, false},
        {"the longest username", 0x5DB8D822, 5000, "udp", 256, outside, true},
        {"a longer one", 0x5DB8D822, 5000, "udp", 257, outside, false},
    };
    for (const Case& c : cases) {
        cricket::Candidate candidate;
        candidate.set_protocol(c.protocol);
        candidate.set_address(talk_base::SocketAddress(c.ip, c.port));
        candidate.set_username(std::string(c.usernameLength, 'u'));
        std::string why;
        EXPECT_EQ(cricket::IsAcceptableRemoteCandidate(candidate, c.reach, &why), c.acceptable)
            << c.what << ": " << why;
    }

    // A peer's texts: what the cases refuse makes no connection, and of many candidates only the
    // call's bound is taken, while the call goes on.
    Pair pair;
    pair.Start();
    ASSERT_TRUE(waitUntil([&] { return pair.a.AllWritable() && pair.b.AllWritable(); }, 15000));
    auto* core = dynamic_cast<JTransportCore*>(pair.a.transport->inner());
    ASSERT_NE(core, nullptr);
    auto counts = [&] {
        std::pair<size_t, size_t> n;
        core->worker_thread()->Invoke([&] {
            if (auto* channel = core->transport()->GetChannel("audio_rtp"))
                n = {channel->GetP2PChannel()->remote_candidates().size(),
                     channel->GetP2PChannel()->connections().size()};
        });
        return n;
    };
    const auto before = counts();
    auto text = [](uint32_t ip, int port, size_t usernameLength, int count) {
        std::vector<cricket::Candidate> list;
        for (int i = 0; i < count; ++i) {
            cricket::Candidate c;
            c.set_name("audio_rtp");
            c.set_protocol("udp");
            c.set_type("local");
            c.set_address(talk_base::SocketAddress(ip, port + i));
            c.set_username(std::string(usernameLength, char('a' + i % 26)) + std::to_string(i));
            c.set_password("pass0123456789ab");
            list.push_back(c);
        }
        return voip::CandidatesToJSONText(list);
    };
    // Both apps of this pair stay on loopback: outside addresses are refused like the rest.
    for (const uint32_t ip : {0u, 0xE0000001u, 0xFFFFFFFFu, 0x5DB8D822u, 0xC0A80102u})
        core->ReceiveMsg(text(ip, 5000, 16, 1));
    core->ReceiveMsg(text(0x7F000001, 6000, 20000, 1));
    core->ReceiveMsg(text(0x7F000001, 7000, 16, 300));
    // The channel takes the candidates in the order they came, the refused ones first, up to its bound.
    ASSERT_LE(before.first, cricket::kMaxRemoteCandidatesPerChannel);
    ASSERT_TRUE(waitUntil([&] { return counts().first == cricket::kMaxRemoteCandidatesPerChannel; }));
    // A channel's last text is handled once the worker has run what came before it.
    core->ReceiveMsg(text(0x7F000001, 9000, 16, 1));
    core->transport()->signaling_thread()->Invoke([] {});
    core->worker_thread()->Invoke([] {});
    EXPECT_EQ(counts().first, cricket::kMaxRemoteCandidatesPerChannel);
    // No remote candidate of the refused kinds.
    core->worker_thread()->Invoke([&] {
        for (const auto& rc :
             core->transport()->GetChannel("audio_rtp")->GetP2PChannel()->remote_candidates()) {
            EXPECT_LE(rc.username().size(), cricket::kMaxRemoteCredentialLength);
            EXPECT_EQ(rc.address().ip() >> 24, 127u);
        }
    });
    EXPECT_TRUE(pair.a.Send("audio_rtp", "still here"));
    EXPECT_TRUE(waitUntil([&] { return pair.b.ReceivedOn("audio_rtp") == 1; }));
}
