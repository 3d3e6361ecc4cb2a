// Streams made by an independent encoder must decode to the same bytes as an independent decoder
// gives; our encoder's streams must decode, without a warning, to exactly its reconstruction.
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "media/h264/h264_codec.h"
#include "tests/media/h264/h264_test_util.h"

namespace {

using h264test::decodeStream;
using h264test::readFile;
using h264test::writeFile;

// The command goes through the shell, so redirections and && work. Callers compare the result with
// 0 alone, because other values are a system-dependent status and not simply the exit code.
int run(const std::string& cmd) {
    return std::system(cmd.c_str());
}

// Both programs must be on the path. Without them the tests that call this are skipped, not
// failed.
bool haveTools() {
    return run("command -v x264 >/dev/null && command -v ffmpeg >/dev/null") == 0;
}

// One x264 run. The name becomes part of the test's name, where gtest accepts only letters, digits
// and underscores and wants no duplicates; x264Args goes into the command line as it stands.
struct StreamCase {
    const char* name;
    int width, height, frames;
    const char* x264Args;
};

class FromX264 : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FromX264, DecodesToTheSameBytesAsAnIndependentDecoder) {
    if (!haveTools())
        GTEST_SKIP() << "x264 or ffmpeg missing";
    const StreamCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string d = dir.path().toStdString();
    ASSERT_TRUE(writeFile(d + "/in.yuv", h264test::syntheticVideo(c.width, c.height, c.frames)));
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    // Raw video has no header, so the picture size and frame count must be given here and agree
    // with what was written to in.yuv.
    ASSERT_EQ(run("x264 --quiet --profile baseline --input-res " + size + " --frames " +
                  std::to_string(c.frames) + " " + c.x264Args + " -o " + d + "/s.264 " + d +
                  "/in.yuv 2>/dev/null"),
              0);
    // Planar 4:2:0 output puts the reference in the same layout as the bytes from decodeStream, so
    // the two can be compared directly.
    ASSERT_EQ(run("ffmpeg -v error -y -i " + d + "/s.264 -f rawvideo -pix_fmt yuv420p " + d + "/ref.yuv"), 0);
    const auto stream = readFile(d + "/s.264");
    const auto ref = readFile(d + "/ref.yuv");
    const auto ours = decodeStream(stream);
    EXPECT_EQ(ours.pictures, c.frames);
    // A concealed part would mean the decoder could not read something in a sound stream, even if
    // the picture count is right.
    EXPECT_EQ(ours.concealed, 0u);
    // This must stop the test on a difference: std::mismatch below walks ref for the length of
    // ours and would run past its end if ref were shorter.
    ASSERT_EQ(ours.yuv.size(), ref.size());
    EXPECT_TRUE(ours.yuv == ref) << "first difference at byte "
                                 << (std::mismatch(ours.yuv.begin(), ours.yuv.end(), ref.begin()).first -
                                     ours.yuv.begin());
}

// Each case leans on a different part of the decoder. For odd_size_cropped, 250x138 is coded in
// whole 16x16 blocks as 256x144, so six columns and six rows must be cropped before the bytes can
// match.
INSTANTIATE_TEST_SUITE_P(
    Baseline, FromX264,
    ::testing::Values(
        StreamCase{"defaults", 176, 144, 20, "--preset fast"},
        StreamCase{"slices_and_refs", 176, 144, 20, "--preset medium --slices 4 --ref 4"},
        StreamCase{"many_refs_all_partitions", 160, 96, 20, "--preset slower --ref 8 --partitions all"},
        StreamCase{"odd_size_cropped", 250, 138, 12, "--preset fast --ref 2"},
        StreamCase{"qp1", 96, 64, 6, "--qp 1"}, StreamCase{"qp20", 96, 64, 6, "--qp 20 --ref 3"},
        StreamCase{"qp51", 96, 64, 6, "--qp 51"},
        StreamCase{"deblock_offsets", 176, 144, 10, "--deblock -3:2 --ref 2"},
        StreamCase{"deblock_strong", 176, 144, 10, "--deblock 6:-6"},
        StreamCase{"no_deblock", 128, 96, 10, "--no-deblock"},
        StreamCase{"constrained_intra", 176, 144, 12, "--constrained-intra --ref 2 --keyint 5"},
        StreamCase{"intra_refresh_small_slices", 176, 144, 16,
                   "--intra-refresh --slice-max-size 300 --ref 1"},
        StreamCase{"zerolatency_rate", 320, 240, 20, "--preset veryfast --tune zerolatency --bitrate 300"}),
    [](const ::testing::TestParamInfo<StreamCase>& i) { return std::string(i.param.name); });

// Encodes a sequence with the adapter and the given reference-control bits per frame.
struct EncodeResult {
    // Both run over the whole sequence: the coded pictures end to end, and the encoder's own
    // reconstruction as packed Y, U and V planes, the layout a decoder's raw output has.
    std::vector<uint8_t> stream, recon;
    // Filled by encodeWithAdapter for the bit rate test; the test that calls the C encoder
    // directly leaves it at 0.
    size_t bytes = 0;
};

// Codes each whole frame in yuv and collects the stream together with the reconstruction. Frame 0
// is forced to be a key frame, whatever control holds; later frames take control[f % size], so
// control must not be empty. With ten entries, frame 10 is the first to use entry 0.
EncodeResult encodeWithAdapter(const std::vector<uint8_t>& yuv, int w, int h, int fps, uint32_t kbps,
                               const std::vector<uint32_t>& control) {
    EncodeResult r;
    webrtc::H264Encoder enc;
    EXPECT_EQ(enc.InitEncode({w, h, kbps, kbps, kbps}), 0);
    EXPECT_EQ(enc.SetRates(kbps, uint32_t(fps)), 0);
    const size_t frameSize = size_t(w) * h * 3 / 2;
    // One buffer serves all frames, with room for twice the raw size and a little more: 234496
    // bytes for 320x240. It is reused, so each frame's bytes are copied out before the next
    // Encode.
    std::vector<uint8_t> buf(frameSize * 2 + 4096);
    for (size_t f = 0; f * frameSize + frameSize <= yuv.size(); ++f) {
        webrtc::RawImage img{w, h, uint32_t(f * 3000), yuv.data() + f * frameSize, frameSize, frameSize};
        webrtc::EncodedImage out;
        out.buffer = buf.data();
        out.size = buf.size();
        const uint32_t bits = f == 0 ? webrtc::kForceKeyFrame : control[f % control.size()];
        EXPECT_EQ(enc.Encode(bits, img, out), 0);
        r.stream.insert(r.stream.end(), out.buffer, out.buffer + out.length);
        r.bytes += out.length;
        const uint8_t* planes[3];
        int strides[3];
        // Has to be asked for after each Encode, while the planes still belong to the frame just
        // coded.
        EXPECT_TRUE(enc.Reconstruction(planes, strides));
        // Copies row by row, since a stride may be wider than the picture. Chroma planes take half
        // the width and height, and only the visible part is kept, to match a decoder's cropped
        // output.
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < (p ? h / 2 : h); ++y)
                r.recon.insert(r.recon.end(), planes[p] + y * strides[p],
                               planes[p] + y * strides[p] + (p ? w / 2 : w));
    }
    return r;
}

// Decodes the stream with ffmpeg and with our decoder and compares both with the reconstruction. A
// failed ASSERT leaves this function but not the calling test, so callers make it their last step.
void expectIndependentDecoderAgrees(const EncodeResult& r, const std::string& d) {
    ASSERT_TRUE(writeFile(d + "/e.264", r.stream));
    ASSERT_EQ(run("ffmpeg -v warning -y -i " + d + "/e.264 -f rawvideo -pix_fmt yuv420p " + d +
                  "/dec.yuv 2> " + d + "/log.txt"),
              0);
    // ffmpeg can exit with 0 after covering up a damaged picture, so its log must be empty as
    // well. A failure prints the log.
    EXPECT_TRUE(readFile(d + "/log.txt").empty()) << std::string(
        readFile(d + "/log.txt").data(), readFile(d + "/log.txt").data() + readFile(d + "/log.txt").size());
    const auto dec = readFile(d + "/dec.yuv");
    // Checked first, so a missing or extra picture shows up as a size difference and not just as
    // unequal bytes.
    ASSERT_EQ(dec.size(), r.recon.size());
    EXPECT_TRUE(dec == r.recon);
    // Our own decoder agrees too.
    EXPECT_TRUE(decodeStream(r.stream, 1).yuv == r.recon);
}

TEST(OurEncoder, IndependentDecoderShowsExactlyTheReconstruction) {
    if (!haveTools())
        GTEST_SKIP() << "x264 or ffmpeg missing";
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    const int w = 320, h = 240;
    // Last, golden, alt-ref and key requests: long-term slots are written, used and replaced.
    const std::vector<uint32_t> control = {0,
                                           0,
                                           webrtc::kNoRefLast,
                                           0,
                                           webrtc::kNoRefLast | webrtc::kNoRefGolden,
                                           webrtc::kNoRefLast | webrtc::kNoUpdateAltRef,
                                           0,
                                           webrtc::kNoRefLast | webrtc::kNoRefGolden |
                                               webrtc::kNoUpdateGolden,
                                           webrtc::kForceKeyFrame,
                                           0};
    // Forty frames go round the ten entries four times. Entry 8 puts key frames at 8, 18, 28 and
    // 38, so references built up by the other entries are dropped and built again.
    const auto r = encodeWithAdapter(h264test::syntheticVideo(w, h, 40), w, h, 30, 300, control);
    expectIndependentDecoderAgrees(r, d);
}

TEST(OurEncoder, SlicedPicturesMarkedIntoLongTermSlotsAgreeInEverySlice) {
    if (!haveTools())
        GTEST_SKIP() << "x264 or ffmpeg missing";
    QTemporaryDir dir;
    const int w = 176, h = 144;
    h264enc_params p{w, h, 0, 20000, 1, 1, 1, 1, 3, 1, 0};
    uint32_t inst = 0, work = 0;
    // The encoder says how much memory it needs and the caller owns it. The instance buffer holds
    // the state between pictures, so it must outlive the whole loop; the work buffer is passed
    // again with each picture.
    ASSERT_EQ(h264enc_query_memory(&p, &inst, &work), 0);
    std::vector<uint8_t> instance(inst), workMem(work);
    h264enc_init(instance.data(), &p);
    auto yuv = h264test::syntheticVideo(w, h, 12);
    // (reference, marking) per picture: several slices each, long-term slots written and replaced.
    const int plan[12][2] = {{-1, 1}, {0, 0},  {1, 2}, {0, 3}, {2, 0}, {3, 1},
                             {0, 0},  {1, -1}, {0, 2}, {2, 3}, {0, 0}, {3, 0}};
    EncodeResult r;
    const size_t fs = size_t(w) * h * 3 / 2;
    for (int f = 0; f < 12; ++f) {
        uint8_t* y = yuv.data() + f * fs;
        // The three planes lie in one frame buffer: for 176x144, U starts at 25344 and V at 31680,
        // and the frame ends at 38016.
        h264enc_picture pic{y, y + w * h, y + w * h * 5 / 4, w, w / 2, w / 2};
        h264enc_frame_params fp{f % 2 ? 0 : 3, 99,      plan[f][0], plan[f][1], 900, 16, 40,
                                250,           nullptr, nullptr};
        const uint8_t* o = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(h264enc_encode(instance.data(), workMem.data(), &fp, &pic, &o, &n), 0) << "picture " << f;
        // No output buffer is passed in; the encoder hands back a pointer, so the bytes are copied
        // before it codes another picture.
        r.stream.insert(r.stream.end(), o, o + n);
        const uint8_t* planes[3];
        int32_t strides[3];
        ASSERT_EQ(h264enc_last_picture(instance.data(), planes, strides), 0);
        for (int pl = 0; pl < 3; ++pl)
            for (int yy = 0; yy < (pl ? h / 2 : h); ++yy)
                r.recon.insert(r.recon.end(), planes[pl] + yy * strides[pl],
                               planes[pl] + yy * strides[pl] + (pl ? w / 2 : w));
    }
    int slices = 0;
    // Looks for the start code 00 00 00 01 and counts the units whose type, the low five bits of
    // the next byte, is 1 or 5: slices of ordinary and of key pictures. A byte of 0x65 gives 5 and
    // counts; 0x67 gives 7, a parameter set, and does not.
    for (size_t i = 0; i + 4 < r.stream.size(); ++i)
        if (r.stream[i] == 0 && r.stream[i + 1] == 0 && r.stream[i + 2] == 0 && r.stream[i + 3] == 1)
            slices += (r.stream[i + 4] & 0x1f) == 1 || (r.stream[i + 4] & 0x1f) == 5;
    // At least three slices a picture on average. Without this the test could pass on unsliced
    // pictures and prove nothing about marking in every slice.
    EXPECT_GE(slices, 3 * 12);
    expectIndependentDecoderAgrees(r, dir.path().toStdString());
}

TEST(OurEncoder, CroppedOddSizeDecodesToTheReconstruction) {
    if (!haveTools())
        GTEST_SKIP() << "x264 or ffmpeg missing";
    QTemporaryDir dir;
    // Neither side is a multiple of 16: the picture is coded as 176x112, with 6 columns and 10
    // rows cropped away.
    const int w = 170, h = 102;
    const auto r = encodeWithAdapter(h264test::syntheticVideo(w, h, 15), w, h, 15, 150, {0});
    expectIndependentDecoderAgrees(r, dir.path().toStdString());
}

TEST(OurEncoder, BitRateStaysWithinFivePercentOnCameraFootage) {
    const char* clip = "/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4";
    if (!haveTools() || run(std::string("test -r ") + clip) != 0)
        GTEST_SKIP() << "clip or tools missing";
    QTemporaryDir dir;
    const std::string d = dir.path().toStdString();
    const int w = 320, h = 240, fps = 20; // the clip's own rate
    ASSERT_EQ(run(std::string("ffmpeg -v error -y -i ") + clip + " -vf scale=320:240 -pix_fmt yuv420p " + d +
                  "/clip.yuv"),
              0);
    const auto yuv = readFile(d + "/clip.yuv");
    const uint32_t kbps = 250;
    const auto r = encodeWithAdapter(yuv, w, h, fps, kbps, {0});
    const size_t frames = yuv.size() / (size_t(w) * h * 3 / 2);
    // Over 100 frames at 20 a second is more than five seconds, which keeps the large first key
    // frame from ruling the average.
    ASSERT_GT(frames, 100u);
    // Bits divided by playing time: 312500 bytes over 200 frames would be 2500000 bits in 10
    // seconds, or 250 kbit/s. The check below then allows 237.5 to 262.5.
    const double rate = r.bytes * 8.0 * fps / double(frames) / 1000.0;
    EXPECT_NEAR(rate, kbps, kbps * 0.05) << "measured " << rate << " kbit/s";
    expectIndependentDecoderAgrees(r, d);
}

} // namespace
