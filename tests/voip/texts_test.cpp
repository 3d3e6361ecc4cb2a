// Candidate texts, the relay list grammar and the engine parameters file.
#include "tests/support/testsupport.h"
#include "voip/candidatetexts.h"
#include "voip/transport/jtransportcore.h"
#include "voip/voipparams.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <thread>

using cricket::Candidate;

namespace {

// Name, preference and port vary between tests; the other fields are fixed, non-default values, so
// a field lost on the way through the text shows up in a comparison.
Candidate candidate(const std::string& name, float pref, int port) {
    Candidate c;
    c.set_name(name);
    c.set_protocol("udp");
    c.set_address(talk_base::SocketAddress(0x7F000001, port));
    c.set_preference(pref);
    c.set_username("user0123456789ab");
    c.set_password("pass0123456789ab");
    c.set_type("local");
    c.set_network_name("lo");
    c.set_generation(2);
    return c;
}

// The members go in as they stand, so callers write the quotes themselves and can give a member
// the wrong JSON type.
std::string oneCandidate(const std::string& members) {
    return "{\"candidate\":[{" + members + "}]}";
}

} // namespace

TEST(CandidateTexts, RoundTripKeepsOrderAndFieldsWithSixDecimalPreferences) {
    const std::vector<Candidate> in = {candidate("audio_rtp", 0.9f, 5000),
                                       candidate("video_rtcp", 0.123456789f, 6)};
    std::vector<Candidate> out;
    ASSERT_TRUE(voip::CandidatesFromJSONText(voip::CandidatesToJSONText(in), &out));
    ASSERT_EQ(out.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // IsEquivalent holds although the second preference comes back rounded, so preferences
        // need the checks of their own below.
        EXPECT_TRUE(out[i].IsEquivalent(in[i])) << out[i].ToString();
        EXPECT_EQ(out[i].network_name(), "lo");
    }
    EXPECT_FLOAT_EQ(out[0].preference(), 0.9f);
    // 0.123456789 written with six decimals is 0.123457. The two are some 28 float steps apart and
    // EXPECT_FLOAT_EQ allows four, so the unrounded value would not pass here.
    EXPECT_FLOAT_EQ(out[1].preference(), 0.123457f);
}

TEST(CandidateTexts, PeerInputThatDoesNotFitIsRefusedOrLeftOut) {
    // Starting with one entry shows that parsing appends to the vector and does not replace what
    // is there.
    std::vector<Candidate> out = {candidate("audio_rtp", 1, 1)};
    // The return value and the number of candidates added are separate results: a text can be
    // accepted and still add nothing, as with the priority 1e300.
    struct Case {
        const char* what;
        std::string text;
        bool parses;
        size_t added;
    } cases[] = {
        {"not JSON", "{candidate", false, 0},
        {"no candidate member", "{\"other\":1}", true, 0},
        {"port that is not a number",
         oneCandidate("\"port\":\"abc\",\"ip\":\"1.2.3.4\",\"name\":\"audio_rtp\""), true, 1},
        {"priority 1e300", oneCandidate("\"priority\":1e300,\"port\":\"1\",\"ip\":\"1.2.3.4\""), true, 0},
        {"negative generation", oneCandidate("\"generation\":-1"), false, 0},
        {"text as priority", oneCandidate("\"priority\":\"high\""), false, 0},
        {"number as name", oneCandidate("\"name\":5"), false, 0},
        {"array root", "[1,2]", false, 0},
        {"candidate not an array", "{\"candidate\":{}}", false, 0},
    };
    for (const Case& c : cases) {
        // out is carried from case to case, so the difference is what counts. Had it shrunk, the
        // unsigned subtraction would wrap to a huge number and fail too.
        const size_t before = out.size();
        EXPECT_EQ(voip::CandidatesFromJSONText(c.text, &out), c.parses) << c.what;
        EXPECT_EQ(out.size() - before, c.added) << c.what;
    }
    // The candidate with the bad port kept its other fields and no address.
    EXPECT_EQ(out.back().name(), "audio_rtp");
    // back() is the candidate with the bad port because no case after it adds one. A new case that
    // adds a candidate belongs before it in the table.
    EXPECT_TRUE(out.back().address().IsNil());
}

TEST(RelayList, GroupsEntriesAndSkipsWhatDoesNotParse) {
    // A bar separates groups and a semicolon the entries within one; case and surrounding blanks
    // do not matter. The third group has an address of three parts and an unknown protocol, the
    // fourth lacks a port. Neither keeps an entry, so four groups in the text give two in the
    // result, not two more empty ones.
    auto groups = ParseRelayServers(
        " UDP:10.0.0.1:3478;tcp:10.0.0.1:443\n|SSL:10.0.0.2:443|UDP:1.2.3:80;FOO:10.0.0.3:1|"
        "udp:10.0.0.4");
    ASSERT_EQ(groups.size(), 2u);
    ASSERT_EQ(groups[0].size(), 2u);
    EXPECT_EQ(groups[0][0].proto, cricket::PROTO_UDP);
    EXPECT_EQ(groups[0][0].address.ToString(), "10.0.0.1:3478");
    EXPECT_EQ(groups[0][1].proto, cricket::PROTO_TCP);
    EXPECT_EQ(groups[0][1].address.port(), 443);
    ASSERT_EQ(groups[1].size(), 1u);
    EXPECT_EQ(groups[1][0].proto, cricket::PROTO_SSLTCP);
    EXPECT_TRUE(ParseRelayServers("").empty());
}

TEST(VoipParams, OnlyMembersOfTheExactTypeCount) {
    QTemporaryDir dir;
    // Rewrites the same file and loads it. The file is closed first so that the content is on disk
    // when the loader opens it.
    auto load = [&](const QByteArray& content) {
        const QString path = dir.filePath(QStringLiteral("voip.korvel.txt"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(content);
        f.close();
        return voip::LoadVoipParams(path.toUtf8().constData());
    };
    // The parameters are shared by the whole process, so they are cleared here and again at the
    // end to keep tests independent.
    voip::ResetVoipParams();
    // A missing file answers 1 and leaves the defaults, unlike an empty or blank file, which
    // answers 0.
    EXPECT_EQ(voip::LoadVoipParams(dir.filePath(QStringLiteral("absent")).toUtf8().constData()), 1);
    EXPECT_EQ(voip::GetVoipParamInt("logMode", 0), 0);
    EXPECT_EQ(load("   "), 0);
    EXPECT_EQ(load(""), 0);
    // Near misses by type: a number in quotes, 1 for a bool, 1.0 for an int, and 2^32, which does
    // not fit 32 bits. The comment inside the JSON is accepted.
    ASSERT_EQ(load(R"({"logMode": "1", "forceVP8": 1, "rtpDumpMode": 1.0, "forceH264": true,
                      "logPath": "/tmp", "big": 4294967296, /* a comment */ "rtpWriteAudioIn": "a.rtp"})"),
              1);
    EXPECT_EQ(voip::GetVoipParamInt("logMode", 0), 0);
    EXPECT_FALSE(voip::GetVoipParamBool("forceVP8", false));
    EXPECT_EQ(voip::GetVoipParamInt("rtpDumpMode", 0), 0);
    // A default of 7 tells a refused value from one cut to 32 bits, which would give 0.
    EXPECT_EQ(voip::GetVoipParamInt("big", 7), 7);
    EXPECT_TRUE(voip::GetVoipParamBool("forceH264", false));
    EXPECT_EQ(voip::GetVoipParamString("logPath", "."), "/tmp");
    // A broken file keeps what the last good one said.
    EXPECT_EQ(load("{broken"), 0);
    EXPECT_EQ(voip::GetVoipParamString("logPath", "."), "/tmp");
    // Valid JSON that is not an object counts as a good load and replaces the earlier values, so
    // logPath falls back to its default.
    ASSERT_EQ(load("[]"), 1);
    EXPECT_EQ(voip::GetVoipParamString("logPath", "."), ".");
    ASSERT_EQ(load("42"), 1);
    EXPECT_EQ(voip::GetVoipParamInt("logMode", 3), 3);

    // One engine starting (loading the file) while another's threads read it.
    ASSERT_EQ(load(R"({"logPath": "/tmp"})"), 1);
    const std::string path = dir.filePath(QStringLiteral("voip.korvel.txt")).toStdString();
    std::thread loader([&] {
        for (int i = 0; i < 200; ++i)
            voip::LoadVoipParams(path.c_str());
    });
    // The loader stores the same content again and again, so a "." here would mean that a reader
    // saw the parameters emptied or half replaced.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(voip::GetVoipParamString("logPath", "."), "/tmp");
    // Joined before the reset, which would otherwise race with the last loads, and while path is
    // still alive.
    loader.join();
    voip::ResetVoipParams();
}
