/*
 * Sends synthetic speech through each codec in the media list and checks the waveform, the packet
 * sizes and the filling of losses. The tests build fresh encoders and decoders, because a decoder
 * carries history from one packet to the next. Packets are decoded in the order they were encoded,
 * and a loss is played by calling conceal in place of decode. Lookup by name, rate and payload
 * type, and the refusal of bad calls, have tests of their own.
 */
#include "media/audiocodecs/audiocodecs.h"

#include "tests/support/audiosignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using media::CodecInst;
using media::AudioCodecs::all;
using media::AudioCodecs::createDecoder;
using media::AudioCodecs::createEncoder;

namespace {

using testsupport::bestCorrelation;
using testsupport::meanSquare;
using testsupport::voiced;

} // namespace

TEST(AudioCodecs, EveryCodecCarriesSpeechAndConcealsALoss) {
    // How closely each keeps the waveform: the waveform coders nearly exactly, the code-excited ones
    // the spectrum more than the wave.
    struct Expect {
        const char* name;
        int rate;
        double correlation;
    };
    const Expect expected[] = {{"speex", 16000, 0.6}, {"speex", 8000, 0.6}, {"G729", 8000, 0.6},
                               {"PCMA", 8000, 0.99},  {"PCMU", 8000, 0.99}, {"G722", 16000, 0.9}};
    // The table is matched to the list by position, so adding, removing or moving a codec means
    // changing the table too. Stopping on a different count keeps expected[k] in range.
    ASSERT_EQ(all().size(), std::size(expected));
    for (size_t k = 0; k < all().size(); ++k) {
        const CodecInst& codec = all()[k];
        SCOPED_TRACE(codec.plname + " " + std::to_string(codec.plfreq));
        EXPECT_EQ(codec.plname, expected[k].name);
        EXPECT_EQ(codec.plfreq, expected[k].rate);
        // A packet is 20 ms: 320 samples at 16000 Hz, 160 at 8000 Hz.
        EXPECT_EQ(codec.pacsize, codec.plfreq / 50);
        auto enc = createEncoder(codec);
        auto dec = createDecoder(codec);
        ASSERT_TRUE(enc && dec);
        const auto speech = voiced(codec.plfreq, codec.plfreq);
        std::vector<int16_t> decoded;
        std::vector<int16_t> pcm(size_t(codec.pacsize));
        for (size_t at = 0; at + size_t(codec.pacsize) <= speech.size(); at += size_t(codec.pacsize)) {
            uint8_t payload[400];
            const int bytes = enc->encode(speech.data() + at, payload, sizeof payload);
            ASSERT_GT(bytes, 0);
            ASSERT_EQ(dec->decode(payload, bytes, pcm.data(), int(pcm.size())), codec.pacsize);
            decoded.insert(decoded.end(), pcm.begin(), pcm.end());
        }
        // 100 ms is cut from the front of both signals to leave out the start-up. The decoded side
        // loses only 50 ms at its end, so at 8000 Hz b is 400 samples longer than a, which leaves
        // room to search for the codec's delay up to 160 samples.
        const int skip = codec.plfreq / 10;
        const std::vector<int16_t> a(speech.begin() + skip, speech.end() - skip);
        const std::vector<int16_t> b(decoded.begin() + skip, decoded.end() - skip / 2);
        EXPECT_GT(bestCorrelation(a, b, codec.plfreq / 50), expected[k].correlation);

        // A lost packet is filled with speech like the last, not silence.
        const double last = std::sqrt(meanSquare(pcm.data(), codec.pacsize));
        // conceal writes over pcm, so the level of the last decoded packet has to be taken before
        // this call.
        ASSERT_EQ(dec->conceal(pcm.data(), codec.pacsize), codec.pacsize);
        EXPECT_GT(std::sqrt(meanSquare(pcm.data(), codec.pacsize)), last * 0.2);
    }
}

TEST(AudioCodecs, CodecsAreFoundByNameWithoutRegardToCaseAndByRate) {
    EXPECT_TRUE(createEncoder({-1, "SPEEX", 16000}));
    // A rate of 0 still finds a codec by its name.
    EXPECT_TRUE(createDecoder({-1, "pcmu", 0}));
    EXPECT_FALSE(createEncoder({-1, "speex", 32000}));
    EXPECT_FALSE(createEncoder({-1, "ISAC", 16000}));
    EXPECT_FALSE(createDecoder({-1, "ILBC", 0}));
    // Stops the test before the next line would use an empty result.
    ASSERT_TRUE(media::AudioCodecs::byPayloadType(18));
    EXPECT_EQ(media::AudioCodecs::byPayloadType(18)->plname, "G729");
    EXPECT_FALSE(media::AudioCodecs::byPayloadType(103));
}

TEST(AudioCodecs, DecodersRefuseWhatTheyCannotRead) {
    for (const auto& codec : all()) {
        SCOPED_TRACE(codec.plname);
        auto dec = createDecoder(codec);
        int16_t out[640];
        const uint8_t payload[4] = {1, 2, 3, 4};
        // An empty payload is an error, not a loss; losses go through conceal.
        EXPECT_EQ(dec->decode(payload, 0, out, 640), -1);
        // No room for a packet's samples.
        uint8_t big[200] = {};
        EXPECT_EQ(dec->decode(big, 200, out, 10), -1);
    }
}

TEST(AudioCodecs, ALossAfterAnyNumberOfShortPacketsIsFilledFromTheirHistory) {
    // 10 ms packets put the filler's history ring at every position in turn, and a gap may begin at any
    // of them (under AddressSanitizer, a ring turned by overlapping copies would end the test). The
    // waveform coders' bytes stand for whole samples, so each 20 ms packet is decoded as two halves.
    for (const auto& codec : all()) {
        if (codec.plname != "PCMU" && codec.plname != "PCMA" && codec.plname != "G722")
            continue;
        SCOPED_TRACE(codec.plname);
        const auto signal = voiced(codec.plfreq, codec.plfreq);
        const int half = codec.pacsize / 2;
        for (int before = 1; before <= 8; ++before) {
            auto enc = createEncoder(codec);
            auto dec = createDecoder(codec);
            std::vector<int16_t> pcm(size_t(codec.pacsize));
            size_t at = 0;
            // The second gap falls on a decoder that has already concealed one, so decoding after
            // a loss is covered too.
            for (int gap = 0; gap < 2; ++gap) {
                for (int k = 0; k < before; k += 2, at += size_t(codec.pacsize)) {
                    uint8_t payload[400];
                    const int bytes = enc->encode(signal.data() + at, payload, sizeof payload);
                    ASSERT_GT(bytes, 0);
                    // With an odd count the last packet gives only its first half: before = 3
                    // encodes two packets and decodes two halves, then one.
                    for (int part = 0; part < (k + 1 < before ? 2 : 1); ++part)
                        ASSERT_EQ(dec->decode(payload + part * bytes / 2, bytes / 2, pcm.data(), half), half);
                }
                const double last = std::sqrt(meanSquare(pcm.data(), half));
                for (int lost = 0; lost < 3; ++lost) {
                    ASSERT_EQ(dec->conceal(pcm.data(), half), half);
                    // Only the first lost half must keep its level; the later ones need only give
                    // the right number of samples.
                    if (lost == 0) {
                        EXPECT_GT(std::sqrt(meanSquare(pcm.data(), half)), last * 0.2)
                            << before << " packets";
                    }
                }
            }
        }
    }
}
