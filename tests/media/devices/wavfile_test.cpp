/*
 * Checks the WAV reader against files put together byte by byte, and the writer against the bytes
 * it leaves on disk. The helpers nest: fmtBody makes a format body, chunk adds a tag and length to
 * a body, riff wraps the chunks, and the fixture stores the result for a reader to open. Building
 * the input by hand keeps the reader's tests independent of the writer; the two meet at the end of
 * the header test. The files live in a temporary folder that goes away with the fixture.
 */
#include "media/devices/wavfile.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using media::WavReader;
using media::WavWriter;

namespace {

// Takes exactly four characters, so a shorter tag must carry its space, as "fmt " does.
void put(std::string& s, const char* tag) {
    s.append(tag, 4);
}
// Lowest byte first, as WAV stores numbers: 16000 is 0x3E80 and goes out as 80 3E 00 00.
void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}
void put16(std::string& s, uint16_t v) {
    s.push_back(char(v)), s.push_back(char(v >> 8));
}
std::string chunk(const char* tag, const std::string& body) {
    std::string s;
    put(s, tag);
    // The length leaves out the pad byte: the body "odd" is stored as length 3 but takes four
    // bytes, so the next chunk starts at an even offset.
    put32(s, uint32_t(body.size()));
    s += body;
    if (body.size() & 1)
        s.push_back('\0');
    return s;
}
// Gives the 16 bytes of a plain format. The defaults yield a byte rate of 16000 * 1 * 16 / 8 =
// 32000 and a block of 2 bytes.
std::string fmtBody(uint16_t tag, uint16_t channels = 1, uint32_t rate = 16000, uint16_t bits = 16) {
    std::string s;
    put16(s, tag);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * bits / 8);
    put16(s, uint16_t(channels * bits / 8));
    put16(s, bits);
    return s;
}
std::string riff(const std::string& chunks) {
    std::string s;
    put(s, "RIFF");
    // Counts the four bytes of "WAVE" and the chunks, but not the tag and length that come before
    // them.
    put32(s, uint32_t(chunks.size() + 4));
    put(s, "WAVE");
    return s + chunks;
}

class WavFile : public ::testing::Test {
protected:
    std::string write(const std::string& bytes) {
        const std::string path = dir.filePath("in.wav").toStdString();
        // The unnamed stream closes at the end of this statement, so the bytes are in the file
        // before a reader opens it. Each call replaces the last in.wav.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::string read(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(WavFile, OpensWhatItCanPlayAndRefusesTheRest) {
    const std::string samples(8, 'x');
    struct Case {
        const char* what;
        std::string file;
        int result;
    };
    // The extensible format body is 16 + 24 = 40 bytes; the short one stops after 14, just before
    // the bits per sample.
    const Case cases[] = {
        {"plain PCM", riff(chunk("fmt ", fmtBody(1)) + chunk("data", samples)), 0},
        {"extensible", riff(chunk("fmt ", fmtBody(0xFFFE) + std::string(24, '\0')) + chunk("data", samples)),
         0},
        {"a list first", riff(chunk("LIST", "odd") + chunk("fmt ", fmtBody(1)) + chunk("data", samples)), 0},
        {"floating point", riff(chunk("fmt ", fmtBody(3)) + chunk("data", samples)), -1},
        {"samples before the format", riff(chunk("data", samples) + chunk("fmt ", fmtBody(1))), -1},
        {"a short format", riff(chunk("fmt ", fmtBody(1).substr(0, 14)) + chunk("data", samples)), -1},
        {"no samples", riff(chunk("fmt ", fmtBody(1))), -1},
        {"not RIFF", "RIFX" + riff(chunk("fmt ", fmtBody(1))).substr(4), -1},
    };
    for (const auto& c : cases) {
        auto reader = WavReader::Create();
        EXPECT_EQ(reader->Open(write(c.file).c_str()), c.result) << c.what;
        EXPECT_EQ(reader->IsOpen(), c.result == 0) << c.what;
    }
    auto reader = WavReader::Create();
    EXPECT_EQ(reader->Open(std::string(1025, 'a').c_str()), -1);
    EXPECT_EQ(reader->Open(dir.filePath("missing.wav").toStdString().c_str()), -1);
}

TEST_F(WavFile, ReadsOnlyTheSamplesAfterAnOddChunkAndEndsWithThem) {
    // An odd-length chunk before the samples carries a pad byte; a chunk after the samples is no audio.
    const std::string samples = "abcdef";
    // A reader that ignored the data chunk's length would answer the second read of four with "ef"
    // and the "LI" of the next tag.
    const auto path = write(riff(chunk("fmt ", fmtBody(1, 2, 8000, 16)) + chunk("junk", "123") +
                                 chunk("data", samples) + chunk("LIST", "trailing metadata")));
    auto reader = WavReader::Create();
    ASSERT_EQ(reader->Open(path.c_str()), 0);
    EXPECT_EQ(reader->SampleRate(), 8000);
    EXPECT_EQ(reader->Channels(), 2);
    EXPECT_EQ(reader->BitsPerSample(), 16);
    char buf[4];
    ASSERT_EQ(reader->Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(reader->Read(buf, -3), 0);
    // Two bytes are left: a read of four is short, and the end of the samples ends the stream.
    EXPECT_EQ(reader->Read(buf, 4), -1);
    EXPECT_FALSE(reader->IsOpen());
    // The reader closed itself when the samples ran out, so reading and rewinding now fail.
    EXPECT_EQ(reader->Read(buf, 2), -1);
    EXPECT_EQ(reader->Rewind(), -1);
}

TEST_F(WavFile, TheWritersHeaderMatchesWhatTheFileHoldsAfterEveryWrite) {
    const std::string path = dir.filePath("out.wav").toStdString();
    auto writer = WavWriter::Create();
    writer->SetSampleRate(16000);
    writer->SetChannels(1);
    writer->SetBitsPerSample(16);
    ASSERT_EQ(writer->Open(path.c_str()), 0);
    const std::vector<char> samples(320, 7);
    ASSERT_TRUE(writer->Write(samples.data(), int(samples.size())));
    // A negative length succeeds and adds nothing, as the file size below confirms.
    EXPECT_TRUE(writer->Write(samples.data(), -1));
    // Read while still open: the lengths are already right.
    const std::string bytes = read(path);
    // A 44-byte header and 320 bytes of samples. Stopping on any other size keeps le32 inside the
    // string.
    ASSERT_EQ(bytes.size(), 364u);
    // Each char passes through uint8_t first; where char is signed, a byte of 0x80 or more would
    // otherwise spread its sign over the higher bytes.
    auto le32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    // The whole file less the 8 bytes of the RIFF tag and length: 364 - 8.
    EXPECT_EQ(le32(4), 356u);
    EXPECT_EQ(le32(40), 320u);
    EXPECT_EQ(le32(24), 16000u);
    // Bytes per second: 16000 samples of two bytes each.
    EXPECT_EQ(le32(28), 32000u);
    writer->Close();
    EXPECT_FALSE(writer->IsOpen());
    EXPECT_FALSE(writer->Write(samples.data(), 2));

    // And the reader takes it back.
    auto reader = WavReader::Create();
    ASSERT_EQ(reader->Open(path.c_str()), 0);
    std::vector<char> back(320);
    ASSERT_EQ(reader->Read(back.data(), 320), 320);
    EXPECT_EQ(back, samples);
}

TEST_F(WavFile, AWriterThatCannotOpenItsFileSaysSo) {
    auto writer = WavWriter::Create();
    EXPECT_EQ(writer->Open(dir.filePath("no/such/folder.wav").toStdString().c_str()), -1);
    EXPECT_EQ(writer->Open(std::string(1025, 'a').c_str()), -1);
    EXPECT_FALSE(writer->IsOpen());
}
