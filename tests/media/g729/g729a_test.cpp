/*
 * Drives the G.729 encoder and decoder through their C interface with synthetic speech, random
 * bytes, silence and lost frames. Each state has to be created, then initialised, then used, and
 * freed at the end; the two small structs keep that order for the tests. Speech moves in groups of
 * 80 samples, each coded into 10 bytes, and both states carry history from one group to the next.
 * That history is why frames are decoded in order and why several tests look at what init clears.
 */
#include "media/g729/g729a.h"

#include "tests/support/audiosignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using testsupport::bestCorrelation;
using testsupport::meanSquare;
using testsupport::voiced;

// Owns one encoder state and frees it with the scope. A copy would free the same state twice, so
// hand on s, not the struct. The checks are EXPECT because gtest's ASSERT macros return from the
// function and cannot be used in a constructor.
struct Encoder {
    g729a_enc_state* s = nullptr;
    Encoder() {
        EXPECT_EQ(g729a_enc_create(&s), 0);
        EXPECT_EQ(g729a_enc_init(s), 0);
    }
    ~Encoder() { g729a_enc_free(s); }
};

struct Decoder {
    g729a_dec_state* s = nullptr;
    Decoder() {
        EXPECT_EQ(g729a_dec_create(&s), 0);
        EXPECT_EQ(g729a_dec_init(s), 0);
    }
    ~Decoder() { g729a_dec_free(s); }
};

// A group is 10 ms at 8000 Hz. Samples after the last whole group are dropped, so the output is as
// long as the input only for multiples of 80.
std::vector<int16_t> roundTrip(const std::vector<int16_t>& speech) {
    Encoder enc;
    Decoder dec;
    std::vector<int16_t> out;
    for (size_t at = 0; at + 80 <= speech.size(); at += 80) {
        uint8_t frame[10];
        EXPECT_EQ(g729a_encode(enc.s, speech.data() + at, 80, frame), 10);
        int16_t pcm[80];
        int16_t type = 0;
        EXPECT_EQ(g729a_decode(dec.s, frame, 10, pcm, &type), 80);
        EXPECT_EQ(type, kG729SpeechNormal);
        out.insert(out.end(), pcm, pcm + 80);
    }
    return out;
}

} // namespace

TEST(G729, EncodesEveryWholeGroupOfEightySamplesIntoTenBytes) {
    Encoder enc;
    const auto speech = voiced(8000, 200);
    struct Case {
        int samples, result;
    };
    // 200 samples hold two groups, so 20 bytes come out and the last 40 samples are not coded.
    // Less than one group is an error.
    for (const Case c : {Case{160, 20}, Case{200, 20}, Case{80, 10}, Case{79, -1}, Case{0, -1}}) {
        // The filling makes stray writes visible. After a refused call the check starts at byte 0,
        // so an error must leave the buffer untouched.
        std::vector<uint8_t> out(32, 0xAA);
        EXPECT_EQ(g729a_encode(enc.s, speech.data(), c.samples, out.data()), c.result) << c.samples;
        // Nothing is written past the frames it answers for.
        for (size_t i = size_t(std::max(c.result, 0)); i < out.size(); ++i)
            ASSERT_EQ(out[i], 0xAA) << c.samples << " byte " << i;
    }
}

TEST(G729, NullAndUninitialisedStatesAreRefused) {
    int16_t pcm[80] = {};
    uint8_t frame[10] = {};
    int16_t type = 0;
    EXPECT_EQ(g729a_enc_init(nullptr), -1);
    EXPECT_EQ(g729a_dec_init(nullptr), -1);
    EXPECT_EQ(g729a_encode(nullptr, pcm, 80, frame), -1);
    EXPECT_EQ(g729a_decode(nullptr, frame, 10, pcm, &type), -1);
    EXPECT_EQ(g729a_decode_plc(nullptr, pcm), -1);
    EXPECT_EQ(g729a_enc_free(nullptr), -1);
    EXPECT_EQ(g729a_dec_free(nullptr), -1);

    g729a_enc_state* enc = nullptr;
    g729a_dec_state* dec = nullptr;
    ASSERT_EQ(g729a_enc_create(&enc), 0);
    ASSERT_EQ(g729a_dec_create(&dec), 0);
    // Creating a state does not make it ready: encode and decode refuse it until init has run,
    // while free accepts it.
    EXPECT_EQ(g729a_encode(enc, pcm, 80, frame), -1);
    EXPECT_EQ(g729a_decode(dec, frame, 10, pcm, &type), -1);
    EXPECT_EQ(g729a_enc_free(enc), 0);
    EXPECT_EQ(g729a_dec_free(dec), 0);
}

TEST(G729, SpeechComesBackRecognisably) {
    const auto speech = voiced(8000, 8000);
    const auto decoded = roundTrip(speech);
    ASSERT_EQ(decoded.size(), speech.size());
    // The codec's own delay is well under 20 ms; skip its start-up frames.
    const std::vector<int16_t> a(speech.begin() + 800, speech.end() - 400);
    // b keeps 240 more samples than a at its end, so the delay search of up to 160 samples stays
    // inside it.
    const std::vector<int16_t> b(decoded.begin() + 800, decoded.end() - 160);
    // A code-excited coder keeps the spectrum rather than the waveform: well correlated, at much the
    // same loudness.
    EXPECT_GT(bestCorrelation(a, b, 160), 0.6);
    const double ratio = meanSquare(b.data(), int(b.size())) / meanSquare(a.data(), int(a.size()));
    // These are ratios of power, so the bounds allow about 3 dB either way.
    EXPECT_GT(ratio, 0.5);
    EXPECT_LT(ratio, 2.0);
}

TEST(G729, AnyTenBytesDecodeToEightySamplesOfSpeech) {
    Decoder dec;
    // The fixed seed gives the same frames on every run, so a failure can be repeated. One decoder
    // takes all 200, so each frame also meets the state left by the random ones before it.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        uint8_t frame[10];
        for (auto& b : frame)
            b = uint8_t(random());
        int16_t pcm[80];
        int16_t type = 0;
        ASSERT_EQ(g729a_decode(dec.s, frame, 10, pcm, &type), 80);
        ASSERT_EQ(type, kG729SpeechNormal);
    }
    // A short frame (the jitter buffer never passes one) is concealed, not read past its end.
    uint8_t shortFrame[4] = {1, 2, 3, 4};
    int16_t pcm[80];
    int16_t type = 0;
    EXPECT_EQ(g729a_decode(dec.s, shortFrame, 4, pcm, &type), 80);
    EXPECT_EQ(type, kG729SpeechNormal);
}

TEST(G729, LostFramesContinueTheLastSpeechAndFadeAway) {
    Encoder enc;
    Decoder dec;
    const auto speech = voiced(8000, 4000);
    int16_t pcm[80];
    double lastGood = 0;
    for (size_t at = 0; at + 80 <= speech.size(); at += 80) {
        uint8_t frame[10];
        ASSERT_EQ(g729a_encode(enc.s, speech.data() + at, 80, frame), 10);
        ASSERT_EQ(g729a_decode(dec.s, frame, 10, pcm, nullptr), 80);
        // Overwritten on each pass, so the level of the final frame is what remains.
        lastGood = meanSquare(pcm, 80);
    }
    // With a silent last frame the comparison with the first concealed one would mean little.
    ASSERT_GT(lastGood, 0);
    std::vector<double> concealed;
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(g729a_decode_plc(dec.s, pcm), 80);
        concealed.push_back(meanSquare(pcm, 80));
    }
    // The first concealed frames carry on the speech; after 400 ms of loss little is left.
    EXPECT_GT(concealed[0], lastGood * 0.1);
    // A tenth of the power is a drop of 10 dB.
    EXPECT_LT(concealed.back(), concealed[0] * 0.1);
}

TEST(G729, AReinitialisedCodecStartsAfreshAndInstancesShareNothing) {
    const auto speech = voiced(8000, 2400);
    const auto first = roundTrip(speech);

    // The same encoder and decoder, re-initialised after a call, give the first call's output again.
    Encoder enc;
    Decoder dec;
    auto run = [&] {
        std::vector<int16_t> out;
        for (size_t at = 0; at + 80 <= speech.size(); at += 80) {
            uint8_t frame[10];
            g729a_encode(enc.s, speech.data() + at, 80, frame);
            int16_t pcm[80];
            g729a_decode(dec.s, frame, 10, pcm, nullptr);
            // This is after the eleventh frame; 800 is a multiple of 80, so the loop does reach
            // it.
            if (at == 800) {
                // Concealment in between leaves no trace after init.
                int16_t lost[80];
                g729a_decode_plc(dec.s, lost);
            }
            out.insert(out.end(), pcm, pcm + 80);
        }
        return out;
    };
    // The output is dropped: this pass is here to fill both states with history that init must
    // then clear.
    run();
    ASSERT_EQ(g729a_enc_init(enc.s), 0);
    ASSERT_EQ(g729a_dec_init(dec.s), 0);
    // A second pair working at the same time changes nothing for the first.
    const auto interleaved = roundTrip(voiced(8000, 1600));
    ASSERT_FALSE(interleaved.empty());
    std::vector<int16_t> again;
    // Calling run here would conceal a frame again at 800 and could alter the ones after it, so
    // the plain loop is written out to match roundTrip.
    for (size_t at = 0; at + 80 <= speech.size(); at += 80) {
        uint8_t frame[10];
        g729a_encode(enc.s, speech.data() + at, 80, frame);
        int16_t pcm[80];
        g729a_decode(dec.s, frame, 10, pcm, nullptr);
        again.insert(again.end(), pcm, pcm + 80);
    }
    EXPECT_EQ(again, first);
}

TEST(G729, SilenceStillGivesWholeFrames) {
    Encoder enc;
    const std::vector<int16_t> silence(800, 0);
    std::vector<uint8_t> out(100);
    // Ten groups give ten full frames: quiet input is neither shortened nor left out.
    EXPECT_EQ(g729a_encode(enc.s, silence.data(), 800, out.data()), 100);
}
