// Two transports on one machine find each other over local candidates, exchanged as candidate texts,
// and carry RTP and RTCP on all four channels.
#include "tests/support/testsupport.h"
#include "tests/voip/transportharness.h"
#include "voip/candidatetexts.h"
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
