// Prints the call engines' figures from one run:
// - VP8 at 640x480: our encoder (at the calls' complexity and at vpxenc's real-time speed 8) against
//   `vpxenc --rt --cpu-used=8` on the same 300 frames, in frames per second of wall time;
// - the voice engine's CPU per call: both sides of a speex-wb call processing 30 s of speech, in percent
//   of one core for one side;
// - the mouth-to-ear delay through both engines on a loss-free wire: clicks played into A's microphone
//   and found in B's speaker, in milliseconds (median and largest of 10).
// Needs ffmpeg and vpxenc on the PATH.
#include "media/rtp/packettransport.h"
#include "media/vp8/vp8_codec.h"
#include "voip/voiceengine/voiceengine.h"

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kW = 640, kH = 480, kFrames = 300;

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// CPU time of the whole process, summed over its threads, where seconds() gives wall time. Child
// processes are not counted.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Encodes the clip held in memory and returns frames per second of wall time, or 0 when the
// encoder refuses the settings. The clip must hold kFrames whole I420 frames of 640 * 480 * 3 / 2
// = 460,800 bytes. One output buffer serves all frames, as the encoded data is not kept.
double ourVp8Fps(const std::vector<uint8_t>& yuv, int complexity) {
    webrtc::VP8Encoder enc(complexity);
    if (enc.InitEncode({kW, kH, 500, 800, 30}) != webrtc::kVideoCodecOk)
        return 0;
    std::vector<uint8_t> out(kW * kH * 2);
    const size_t frame = size_t(kW * kH * 3 / 2);
    const double t0 = seconds();
    for (int n = 0; n < kFrames; ++n) {
        // The timestamp rises by 3000 a frame, which at 30 frames per second makes the 90 kHz
        // clock of RTP video.
        webrtc::RawImage raw{kW, kH, uint32_t(n * 3000), yuv.data() + frame * size_t(n), frame, frame};
        webrtc::EncodedImage encoded;
        encoded.buffer = out.data();
        encoded.size = out.size();
        enc.Encode(0, raw, encoded);
    }
    return kFrames / (seconds() - t0);
}

// A voice call between two engines on stepped file devices; A speaks `speech`.
struct Wire : media::rtp::PacketTransport {
    voe::VoiceEngine* to = nullptr;
    int channel = -1;
    // The packet is handed to the other engine inside the sender's own call, so the wire adds no
    // queue and no loss; returning n reports the full length as sent.
    int SendPacket(int, const void* d, int n) override { return to->ReceivedPacket(channel, d, n), n; }
    int SendRTCPPacket(int, const void* d, int n) override { return to->ReceivedPacket(channel, d, n), n; }
};

struct Call {
    voe::VoiceEngine a, b;
    voe::FileAudioDevice *da = nullptr, *db = nullptr;
    Wire toB, toA;
    Call(const QTemporaryDir& dir, const std::vector<int16_t>& speech) {
        for (auto [engine, device, name] : {std::tuple{&a, &da, "a"}, std::tuple{&b, &db, "b"}}) {
            // The engine takes ownership of the device, so the plain pointer that run() steps is
            // taken before the move and is valid only while the engine keeps the device.
            auto d = std::make_unique<voe::FileAudioDevice>(voe::FileAudioDevice::Clock::Stepped);
            *device = d.get();
            engine->SetAudioDevice(std::move(d));
            engine->Init();
            engine->SetNsStatus(true, voe::NsMode::Moderate);
            engine->SetSpeakerFile(dir.filePath(QString(name) + "-spk.wav").toStdString());
        }
        auto w = media::WavWriter::Create();
        w->SetSampleRate(16000);
        w->SetChannels(1);
        w->SetBitsPerSample(16);
        const std::string mic = dir.filePath("a-mic.wav").toStdString();
        w->Open(mic.c_str());
        w->Write(speech.data(), int(speech.size() * 2));
        w->Close();
        // The file is complete and closed by now. Only A gets a microphone file, though B sends as
        // well.
        a.SetMicrophoneFile(mic);
        const int ca = a.CreateChannel(), cb = b.CreateChannel();
        // Each wire is named for its receiver: A transmits through toB into B's channel and B
        // through toA into A's. Both channels must exist before the wires can be filled in.
        toB.to = &b, toB.channel = cb;
        toA.to = &a, toA.channel = ca;
        // Sending starts last for each engine, once its transport and codec are in place.
        for (auto [engine, ch, wire] : {std::tuple{&a, ca, &toB}, std::tuple{&b, cb, &toA}}) {
            engine->RegisterExternalTransport(ch, wire);
            engine->SetRTCPStatus(ch, true);
            engine->SetSendCodec(ch, media::AudioCodecs::all().front());
            engine->StartReceive(ch);
            engine->StartPlayout(ch);
            engine->StartSend(ch);
        }
    }
    // One step is 10 ms of audio, 160 samples at 16 kHz, so 3000 steps play 30 s. Stepping both
    // devices in turn keeps the two sides at the same pace, however fast the machine runs.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            da->step();
            db->step();
        }
    }
};

std::vector<int16_t> readWav(const std::string& path) {
    auto r = media::WavReader::Create();
    std::vector<int16_t> out;
    if (r->Open(path.c_str()) != 0)
        return out;
    int16_t frame[160];
    while (r->Read(frame, sizeof frame) > 0)
        out.insert(out.end(), frame, frame + 160);
    return out;
}

} // namespace

int main() {
    QTemporaryDir dir;
    const std::string yuvPath = dir.filePath("in.yuv").toStdString();
    const std::string ivfPath = dir.filePath("out.ivf").toStdString();
    const std::string make =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=640x480:rate=30 -frames:v " +
        std::to_string(kFrames) + " -pix_fmt yuv420p -f rawvideo " + yuvPath;
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "callengine_bench: ffmpeg could not make the clip\n");
        return 1;
    }
    // Reading the clip up front keeps disk access out of our encoder's time. The time for vpxenc
    // covers its whole run, with process start, reading the clip and writing the output.
    std::ifstream in(yuvPath, std::ios::binary);
    const std::vector<uint8_t> yuv{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    // Interleaved, medians of 5.
    std::vector<double> vpxenc, oursCall, oursEight;
    // Each round runs all three encoders, so a slow spell of the machine tends to fall on all of
    // them and not on one figure.
    for (int round = 0; round < 5; ++round) {
        const std::string encode = "vpxenc --codec=vp8 --rt --cpu-used=8 --target-bitrate=500 -w 640 -h 480 "
                                   "--fps=30/1 --i420 --limit=" +
                                   std::to_string(kFrames) + " -q -o " + ivfPath + " " + yuvPath +
                                   " 2>/dev/null";
        const double t0 = seconds();
        if (std::system(encode.c_str()) != 0) {
            std::fprintf(stderr, "callengine_bench: vpxenc failed\n");
            return 1;
        }
        vpxenc.push_back(kFrames / (seconds() - t0));
        oursCall.push_back(ourVp8Fps(yuv, -6));
        oursEight.push_back(ourVp8Fps(yuv, 8));
    }
    // Takes a copy, so the caller's order stays as it was. The list must not be empty; of 5 values
    // it returns the third smallest.
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("VP8 640x480, frames per second (medians of 5, interleaved): vpxenc --rt --cpu-used=8 %.0f; "
                "ours at speed 8 %.0f (%.2fx); ours at the calls' complexity -6 %.0f (%.2fx)\n",
                median(vpxenc), median(oursEight), median(oursEight) / median(vpxenc), median(oursCall),
                median(oursCall) / median(vpxenc));

    // CPU per call: 30 s of speech through both sides.
    {
        std::vector<int16_t> speech(16000 * 30);
        // A 200 Hz tone whose loudness swings three times a second between 0.2 and 1.0 of the 6000
        // peak.
        for (size_t i = 0; i < speech.size(); ++i)
            speech[i] = int16_t(6000 * std::sin(2 * M_PI * 200 * double(i) / 16000) *
                                (0.6 + 0.4 * std::sin(2 * M_PI * 3 * double(i) / 16000)));
        Call call(dir, speech);
        // The count starts after the call is set up, which leaves out writing the microphone file
        // and starting the engines.
        const double c0 = cpuSeconds();
        call.run(3000);
        const double cpu = cpuSeconds() - c0;
        // Divided by 2 for the sides and by 30 for the seconds: 0.6 s of CPU time would print as
        // 1.00 %.
        std::printf("voice engine, speex-wb, 30 s of speech: %.2f %% of one core per side of a call\n",
                    100 * cpu / 2 / 30);
    }

    // Mouth-to-ear: clicks 500 ms apart.
    {
        std::vector<int16_t> speech(16000 * 6, 0);
        std::vector<size_t> clicks;
        for (int k = 0; k < 10; ++k) {
            // The extra 37 samples a click move each one to another place within the 160-sample
            // frame (0, 37, 74 and so on), so the delays are not all taken at one phase of the
            // framing. The last click starts at sample 80,333, well inside the 96,000.
            const size_t at = size_t(8000 + k * 8000 + k * 37);
            clicks.push_back(at);
            for (int i = 0; i < 80; ++i)
                speech[at + size_t(i)] = int16_t(20000 * std::sin(2 * M_PI * 1000 * i / 16000.0));
        }
        std::vector<double> delays;
        {
            // The inner block ends the call, and the engines with it, before B's speaker file is
            // read below.
            Call call(dir, speech);
            call.run(600);
        }
        const auto heard = readWav(dir.filePath("b-spk.wav").toStdString());
        // The search stops 8000 samples after a click, just short of the next one 8037 samples on,
        // so a lost click is not matched by its successor's start in the microphone signal.
        for (size_t at : clicks) {
            // The first loud sample at or after the click.
            for (size_t i = at; i < std::min(heard.size(), at + 16000 / 2); ++i)
                if (std::abs(int(heard[i])) > 3000) {
                    // At 16 samples to the millisecond, a click found 640 samples late counts as
                    // 40 ms.
                    delays.push_back(double(i - at) / 16.0);
                    break;
                }
        }
        // A missing click ends the run with status 1, since a median over the remaining ones would
        // hide the loss.
        if (delays.size() != clicks.size()) {
            std::printf("mouth-to-ear: only %zu of %zu clicks arrived\n", delays.size(), clicks.size());
            return 1;
        }
        std::sort(delays.begin(), delays.end());
        std::printf(
            "mouth-to-ear through both voice engines, speex-wb, no loss: median %.1f ms, largest %.1f ms "
            "(10 clicks; the engines' own delay, without a sound card's buffers)\n",
            delays[delays.size() / 2], delays.back());
    }
    return 0;
}
