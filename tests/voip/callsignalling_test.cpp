#include "voip/callsignalling.h"

#include <gtest/gtest.h>

#include <string>

using voip::CallSignalling;

namespace {

const std::vector<std::string> kAllVoice = {"isac", "isac-uwb", "speex-wb", "speex", "g729",
                                            "pcma", "pcmu",     "g722",     "ilbc"};

Json::Value parse(const std::string& text) {
    auto v = CallSignalling::read(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(Json::Value());
}

} // namespace

TEST(CallSignalling, TheFirstThirtyOneSetsCarryTheDescriptionAndLaterOnesTheStateOnly) {
    CallSignalling s;
    for (int i = 0; i < 31; ++i) {
        const auto sections = s.makeInfoSections(5, "v", "", 0xD07, {"speex-wb"}, {"vp8"});
        ASSERT_TRUE(sections["audio"].isObject()) << i;
    }
    const auto later = s.makeInfoSections(5, "v", "", 0xD07, {"speex-wb"}, {"vp8"});
    EXPECT_EQ(later.getMemberNames(), std::vector<std::string>{"useragent"});
    EXPECT_EQ(later["useragent"].getMemberNames(), std::vector<std::string>{"state"});
    s.resetInfoCounter();
    const auto full = s.makeInfoSections(5, "v", "", 0xD07, {"speex-wb"}, {"vp8"});
    EXPECT_EQ(
        CallSignalling::write(full),
        "{\"audio\":{\"codecs\":[\"speex-wb\"]},\"useragent\":{\"caps\":3335,\"state\":5,\"ua_ver\":\"\","
        "\"voip_ver\":\"v\"},\"video\":{\"cap\":{\"cmpl\":-6,\"fps\":30,\"height\":480,\"width\":640},"
        "\"codecs\":[\"vp8\"]}}\n");
}

TEST(CallSignalling, CandidatesAreAppendedInArrivalOrderAndOtherMembersReplaced) {
    Json::Value pending;
    CallSignalling::merge(
        pending, parse(R"({"candidate":[{"name":"audio_rtp","port":"1"}],"useragent":{"state":1}})"));
    CallSignalling::merge(
        pending, parse(R"({"Candidate":[{"name":"audio_rtcp","port":"2"}],"useragent":{"state":5}})"));
    // The key is matched without regard to case.
    ASSERT_EQ(pending["candidate"].size(), 2u);
    EXPECT_FALSE(pending.isMember("Candidate"));
    CallSignalling::merge(pending, parse(R"({"candidate":[{"name":"video_rtp"}]})"));
    EXPECT_EQ(pending["candidate"][1]["name"].asString(), "audio_rtcp");
    EXPECT_EQ(pending["candidate"][2]["name"].asString(), "video_rtp");
    EXPECT_EQ(pending["useragent"]["state"].asInt(), 5);
}

TEST(CallSignalling, APeerIsKnownByItsWholeDescriptionOrAsAnOlderClient) {
    CallSignalling s;
    auto out = s.receive(parse(R"({"useragent":{"state":5,"voip_ver":"x","ua_ver":""}})"), kAllVoice,
                         voip::videoCodecNames());
    EXPECT_FALSE(out.peerInfo);
    EXPECT_TRUE(out.peerState);
    out = s.receive(parse(R"({"useragent":{"state":5,"voip_ver":"x","ua_ver":"","caps":3335}})"), kAllVoice,
                    voip::videoCodecNames());
    EXPECT_TRUE(out.peerInfo);
    EXPECT_FALSE(out.peerState);
    EXPECT_TRUE(out.peerHasVideo);
    EXPECT_EQ(s.peerCaps(), 3335);

    CallSignalling older;
    out = older.receive(parse(R"({"candidate":[]})"), kAllVoice, voip::videoCodecNames());
    EXPECT_TRUE(out.peerInfo && out.peerState);
    EXPECT_EQ(older.peerCaps(), 775);
    EXPECT_EQ(older.peerState(), 15);
    EXPECT_EQ(older.peerUaVersion(), "");
}

TEST(CallSignalling, ThePeersOrderOfCodecsWins) {
    CallSignalling s;
    auto out = s.receive(parse(R"({"audio":{"codecs":["ilbc2","g722","pcmu"]}})"), kAllVoice,
                         voip::videoCodecNames());
    ASSERT_TRUE(out.voiceCodec);
    EXPECT_EQ(*out.voiceCodec, "g722");
    // Names are compared exactly.
    out = s.receive(parse(R"({"audio":{"codecs":["G722"]}})"), kAllVoice, voip::videoCodecNames());
    EXPECT_FALSE(out.voiceCodec);
    // No common video codec: the whole video section is left alone, its size too.
    out = s.receive(parse(R"({"video":{"codecs":["vp9"],"cap":{"width":320,"height":240}}})"), kAllVoice,
                    voip::videoCodecNames());
    EXPECT_FALSE(out.videoCodec);
    EXPECT_EQ(s.video().width, 640);
}

TEST(CallSignalling, VideoSizeComplexityAndFrameRateStayWithinTheirBounds) {
    struct Case {
        const char* cap;
        int width, height, cmpl, fps;
    };
    const Case cases[] = {
        {R"({"width":1280,"height":720})", 640, 480, -6, 30},
        {R"({"width":320,"height":240})", 320, 240, -6, 30},
        {R"({"cmpl":-20})", 640, 480, -6, 30},
        {R"({"cmpl":0})", 640, 480, -6, 30},
        {R"({"cmpl":-3})", 640, 480, -6, 30},
        {R"({"cmpl":-10})", 640, 480, -10, 30},
        {R"({"fps":5})", 640, 480, -6, 8},
        {R"({"fps":60})", 640, 480, -6, 30},
    };
    for (const auto& c : cases) {
        CallSignalling s;
        s.receive(parse(std::string(R"({"video":{"codecs":["vp8"],"cap":)") + c.cap + "}}"), kAllVoice,
                  voip::videoCodecNames());
        EXPECT_EQ(s.video().width, c.width) << c.cap;
        EXPECT_EQ(s.video().height, c.height) << c.cap;
        EXPECT_EQ(s.video().cmpl, c.cmpl) << c.cap;
        EXPECT_EQ(s.video().fps, c.fps) << c.cap;
    }
    // The frame rate only ever goes down; H.264 when it is the only common codec.
    CallSignalling s;
    s.receive(parse(R"({"video":{"codecs":["vp8"],"cap":{"fps":15}}})"), kAllVoice, voip::videoCodecNames());
    auto out = s.receive(parse(R"({"video":{"codecs":["h264"],"cap":{"fps":25}}})"), kAllVoice,
                         voip::videoCodecNames());
    EXPECT_EQ(s.video().fps, 15);
    EXPECT_FALSE(out.frameRate);
    EXPECT_TRUE(out.videoCodec);
    EXPECT_EQ(s.video().codec, "H264");
}

TEST(CallSignalling, TextsThatAreNotWhatAPeerSendsAreDropped) {
    std::string many = R"({"candidate":[)";
    for (int i = 0; i < 1000; ++i)
        many += std::string(i ? "," : "") + R"({"name":"audio_rtp"})";
    many += "]}";
    const std::string deep = std::string(5000, '[') + std::string(5000, ']');
    const std::string big = R"({"useragent":{"ua_ver":")" + std::string(1 << 20, 'a') + R"("}})";
    for (const std::string& text :
         {std::string(R"([1,2])"), std::string(R"({"useragent":{"state":"x"}})"),
          std::string(R"({"useragent":[]})"), std::string(R"({"audio":{"codecs":"speex"}})"),
          std::string(R"({"video":{"cap":{"width":-5}}})"), std::string(R"({"candidate":{}})"), many, deep,
          big, std::string("{ not json")}) {
        EXPECT_FALSE(CallSignalling::read(text)) << text.substr(0, 60);
    }
    // Comments and any member order are fine.
    EXPECT_TRUE(CallSignalling::read("/* hi */ {\"video\":{}, \"audio\":{}}"));
}
