// One-thread speed of our H.264 decoder and encoder at 640x480, 400 kbit/s, against the ffmpeg and
// x264 commands on the same camera clip, printed as ratios at the end of the run together with the
// luma PSNR of both encoders. Run: build/h264_bench (needs ffmpeg, x264 and python3-imageio's clip).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "media/h264/decoder/h264d.h"
#include "media/h264/h264_codec.h"

namespace {

// Times decoding and encoding in process and as command-line runs, all fed from inputs that
// fixture() builds once: a raw clip made by ffmpeg and an H.264 stream that x264 makes from it.
// Decoders read the stream and encoders the raw clip. The benchmarks leave their times in the
// global results, which main reads only after the whole run. The output of both encoders goes
// through the same decodeAll and lumaPsnr, so the quality figures are measured alike.
constexpr int kWidth = 640, kHeight = 480, kFps = 20, kKbps = 400;
const char* kClip = "/usr/lib/python3/dist-packages/imageio/resources/images/cockatoo.mp4";

// ok stays false when a command fails or yields nothing, so a benchmark has to test it before
// using the rest.
struct Fixture {
    bool ok = false;
    std::string dir, yuvPath, x264Path;
    std::vector<uint8_t> yuv, x264Stream;
    int frames = 0;
};

std::vector<uint8_t> readAll(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The raw clip has no header, so its size and rate must be passed. fixture() and
// BM_EncodeX264Command share the string, which keeps both encodes at the same settings.
const std::string x264Args =
    " --quiet --preset veryfast --profile baseline --tune zerolatency --threads 1 --bitrate " +
    std::to_string(kKbps) + " --fps " + std::to_string(kFps) + " --input-res " + std::to_string(kWidth) +
    "x" + std::to_string(kHeight);

Fixture& fixture() {
    // The initializer runs once, on the first call. A failure is kept too: later calls return the
    // same unusable fixture without running the commands again.
    static Fixture f = [] {
        Fixture x;
        x.dir = (std::filesystem::temp_directory_path() / "h264_bench").string();
        std::filesystem::create_directories(x.dir);
        x.yuvPath = x.dir + "/clip.yuv";
        x.x264Path = x.dir + "/x264.264";
        const std::string scale = " -vf scale=" + std::to_string(kWidth) + ":" + std::to_string(kHeight);
        if (std::system(
                ("ffmpeg -v error -y -i " + std::string(kClip) + scale + " -pix_fmt yuv420p " + x.yuvPath)
                    .c_str()) != 0)
            return x;
        if (std::system(
                ("x264" + x264Args + " -o " + x.x264Path + " " + x.yuvPath + " 2>/dev/null").c_str()) != 0)
            return x;
        x.yuv = readAll(x.yuvPath);
        x.x264Stream = readAll(x.x264Path);
        // One yuv420p frame is 640 * 480 * 3 / 2 = 460,800 bytes, 307,200 of them luma, so a file
        // of 46,080,000 bytes gives 100 frames. The bitrate sums divide by this count, hence the
        // test for more than zero.
        x.frames = static_cast<int>(x.yuv.size() / (size_t(kWidth) * kHeight * 3 / 2));
        x.ok = x.frames > 0 && !x.x264Stream.empty();
        return x;
    }();
    return f;
}

// Best (lowest) seconds per run of each measurement, for the ratio table.
struct Results {
    // Zero means not measured; main leaves out a line unless both of its compared values are above
    // zero.
    double oursDecode = 0, ffmpegDecode = 0, toolDecode = 0;
    double oursEncode = 0, x264Encode = 0, toolEncode = 0;
    double oursPsnr = 0, x264Psnr = 0, oursKbps = 0, x264Kbps = 0;
} results;

// The -1 of a failed timeCommand is below every real time, so it takes the slot and later
// successes cannot replace it. Times of 0.30, -1 and 0.25 end as -1, and main drops that line.
void keepBest(double& slot, double seconds) {
    if (slot == 0 || seconds < slot)
        slot = seconds;
}

// Returns the pictures one after another as packed yuv420p, the layout lumaPsnr expects. With keep
// false it touches one byte of each picture and returns an empty vector, so a timed run does not
// pay for the copy.
std::vector<uint8_t> decodeAll(const std::vector<uint8_t>& stream, bool keep = true) {
    std::vector<uint8_t> out;
    h264d_instance* dec = nullptr;
    h264d_open(&dec, 0);
    const uint8_t* pos = stream.data();
    const uint8_t* end = pos + stream.size();
    auto drain = [&](uint32_t flush) {
        h264d_picture pic;
        while (h264d_next_picture(dec, &pic, flush) == H264D_PICTURE) {
            flush = 0;
            if (keep)
                out.insert(out.end(), pic.data, pic.data + size_t(kWidth) * kHeight * 3 / 2);
            else
                benchmark::DoNotOptimize(pic.data[0]);
        }
    };
    while (pos < end) {
        h264d_input in{pos, uint32_t(end - pos), 0, 0};
        const uint8_t* next = nullptr;
        const int r = h264d_decode(dec, &in, &next);
        if (r == H264D_PICTURE_DONE || r == H264D_PICTURE_MORE)
            drain(0);
        // A stream error does not end the loop: decoding goes on from next. Another negative code,
        // or no next position, stops it, and the pictures decoded so far are still returned.
        if (!next || (r < 0 && r != H264D_ERR_STREAM))
            break;
        pos = next;
    }
    drain(1);
    h264d_close(dec);
    return out;
}

// Averages the PSNR of the single frames instead of taking one figure from the total error. Frames
// are paired by position, so both inputs must hold the same frames in the same order; the surplus
// of the longer one is ignored.
double lumaPsnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    const size_t fs = size_t(kWidth) * kHeight * 3 / 2, ys = size_t(kWidth) * kHeight;
    const size_t frames = std::min(a.size(), b.size()) / fs;
    double sum = 0;
    for (size_t f = 0; f < frames; ++f) {
        double se = 0;
        for (size_t i = 0; i < ys; ++i) {
            const double d = double(a[f * fs + i]) - double(b[f * fs + i]);
            se += d * d;
        }
        const double mse = se / double(ys);
        // An identical frame would divide by zero, so it counts as 100 dB. A mean squared error of
        // 6.5025 gives 65,025 / 6.5025 = 10,000, which is 40 dB.
        sum += mse == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }
    return frames ? sum / double(frames) : 0;
}

// The wall time includes starting the process and reading its input, so main's ratios set commands
// against commands and show the in-process time apart.
double timeCommand(const std::string& cmd) {
    const auto t0 = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_DecodeOurs(benchmark::State& state) {
    // The first call may run ffmpeg and x264; it stands ahead of the state loop so that this is
    // not timed.
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("clip, ffmpeg or x264 missing");
        return;
    }
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto out = decodeAll(f.x264Stream, false);
        benchmark::DoNotOptimize(out.data());
        keepBest(results.oursDecode,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // kIsRate divides by the elapsed time: 100 frames in 0.25 s show as 400 fps.
    state.counters["fps"] =
        benchmark::Counter(double(f.frames) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DecodeToolCommand(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("clip, ffmpeg or x264 missing");
        return;
    }
    for (auto _ : state)
        keepBest(results.toolDecode, timeCommand(std::string(H264TOOL_PATH) + " decode " + f.x264Path +
                                                 " /dev/null 2>/dev/null"));
}

void BM_DecodeFfmpegCommand(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("clip, ffmpeg or x264 missing");
        return;
    }
    for (auto _ : state)
        keepBest(results.ffmpegDecode,
                 timeCommand("ffmpeg -v error -threads 1 -i " + f.x264Path + " -f rawvideo -y /dev/null"));
}

void BM_EncodeOurs(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("clip, ffmpeg or x264 missing");
        return;
    }
    const size_t fs = size_t(kWidth) * kHeight * 3 / 2;
    std::vector<uint8_t> stream, buf(fs * 2);
    for (auto _ : state) {
        stream.clear();
        const auto t0 = std::chrono::steady_clock::now();
        // The encoder is made anew inside the timed part, so its set-up counts and no rate-control
        // state carries over between iterations.
        webrtc::H264Encoder enc;
        enc.InitEncode({kWidth, kHeight, kKbps, kKbps, kKbps});
        enc.SetRates(kKbps, kFps);
        for (int i = 0; i < f.frames; ++i) {
            webrtc::RawImage img{kWidth, kHeight, uint32_t(i), f.yuv.data() + i * fs, fs, fs};
            webrtc::EncodedImage out;
            // buf serves all frames in turn, so the encoded bytes must be copied to stream before
            // the next Encode call.
            out.buffer = buf.data();
            out.size = buf.size();
            enc.Encode(i == 0 ? uint32_t{webrtc::kForceKeyFrame} : 0u, img, out);
            stream.insert(stream.end(), out.buffer, out.buffer + out.length);
        }
        keepBest(results.oursEncode,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    // Bitrate at the nominal frame rate: 250,000 bytes over 100 frames at 20 fps are 2,000,000
    // bits in 5 s, or 400 kbit/s.
    results.oursKbps = stream.size() * 8.0 * kFps / f.frames / 1000.0;
    results.oursPsnr = lumaPsnr(decodeAll(stream), f.yuv);
    state.counters["kbps"] = results.oursKbps;
    state.counters["psnr_y"] = results.oursPsnr;
}

void BM_EncodeToolCommand(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("clip, ffmpeg or x264 missing");
        return;
    }
    for (auto _ : state)
        keepBest(results.toolEncode,
                 timeCommand(std::string(H264TOOL_PATH) + " encode --size " + std::to_string(kWidth) + "x" +
                             std::to_string(kHeight) + " --fps " + std::to_string(kFps) + " --kbps " +
                             std::to_string(kKbps) + " " + f.yuvPath + " /dev/null 2>/dev/null"));
}

void BM_EncodeX264Command(benchmark::State& state) {
    Fixture& f = fixture();
    if (!f.ok) {
        state.SkipWithError("clip, ffmpeg or x264 missing");
        return;
    }
    const std::string out = f.dir + "/x264_bench.264";
    for (auto _ : state)
        keepBest(results.x264Encode,
                 timeCommand("x264" + x264Args + " -o " + out + " " + f.yuvPath + " 2>/dev/null"));
    const auto stream = readAll(out);
    results.x264Kbps = stream.size() * 8.0 * kFps / f.frames / 1000.0;
    results.x264Psnr = lumaPsnr(decodeAll(stream), f.yuv);
    state.counters["kbps"] = results.x264Kbps;
    state.counters["psnr_y"] = results.x264Psnr;
}

// One iteration is one pass over the clip, and keepBest picks the lowest across repetitions. Real
// time matters because the command benchmarks do their work in child processes, whose CPU time is
// not counted here.
BENCHMARK(BM_DecodeOurs)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_DecodeToolCommand)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_DecodeFfmpegCommand)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseRealTime();
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_EncodeToolCommand)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_EncodeX264Command)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const Results& r = results;
    std::printf("\nBest of the repetitions, one thread, %dx%d, %d kbit/s, %d frames of camera footage:\n",
                kWidth, kHeight, kKbps, fixture().frames);
    // A ratio above 1 means h264tool is faster: 0.30 s for ffmpeg against 0.20 s for the tool
    // gives 1.50.
    if (r.toolDecode > 0 && r.ffmpegDecode > 0)
        std::printf(
            "  decode: h264tool %.3f s, ffmpeg -threads 1 %.3f s, speed ratio %.2f (in-process %.3f s)\n",
            r.toolDecode, r.ffmpegDecode, r.ffmpegDecode / r.toolDecode, r.oursDecode);
    if (r.toolEncode > 0 && r.x264Encode > 0)
        std::printf("  encode: h264tool %.3f s, x264 veryfast %.3f s, speed ratio %.2f (in-process %.3f s)\n",
                    r.toolEncode, r.x264Encode, r.x264Encode / r.toolEncode, r.oursEncode);
    if (r.oursPsnr > 0 && r.x264Psnr > 0)
        std::printf("  luma PSNR: ours %.2f dB at %.1f kbit/s, x264 %.2f dB at %.1f kbit/s\n", r.oursPsnr,
                    r.oursKbps, r.x264Psnr, r.x264Kbps);
    benchmark::Shutdown();
    return 0;
}
