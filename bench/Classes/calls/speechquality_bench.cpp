// Speech quality of the voice channel and of its codec, scored against a reference decode.
//
//   speechquality_bench channel [SECONDS] VOICE.wav...
//       Each voice (16 kHz mono WAV) is captured by a sending channel, its packets carried over a fake
//       network on a fake clock and played by a receiving channel every 10 ms, under three conditions:
//       clean (each packet 0 to 4 ms late, as the loopback's scheduling does), jitter (0 to 60 ms
//       at random, so packets overtake each other, nothing lost) and loss5 (5 % of the packets lost at
//       random, the rest 0 to 4 ms late). What the channel played is scored against a fresh decoder's
//       decode of the packets that arrived, in order, a gap concealed (the reference).
//   speechquality_bench codec VOICE.wav...
//       The speech encoder alone, ours against the library's defaults (quality 8 in both) and against the
//       settings kept before (expected loss 30 %, complexity 1): each scored against the voice itself,
//       without loss, with 5 % and 20 % of the packets lost (a fresh decoder concealing them), and how
//       many packets after a single lost one the decode needs to come within -20 dB of the loss-free
//       decode again.
//   speechquality_bench score SPEAKER.wav DUMP.rtp
//       A call's speaker against the reference decode of the packets its channel was given (the
//       transport's RTP dump of what it received, `rtpDumpMode` 1, its `_audio_in.rtp`).
//   speechquality_bench replay DUMP.rtp [SPEAKER.wav]
//       The dump's voice packets played into a channel of this build at the times they came (on a fake
//       10 ms clock), scored against their reference decode; with a call's speaker, that speaker is
//       scored against the replay too (whether the replay is what the call played).
//
// The scores, per 100 ms window of the reference that carries speech (louder than 35 dB below the
// programme's 95th percentile window): the test signal is aligned to each window on its own (the lag of
// the best normalised correlation within 40 ms of the previous window's, the first found over the whole
// signal), then
//   - segmental SNR: the window's energy against that of the difference, capped at 60 dB, averaged;
//   - windows off: how many differ from the reference by more than -20 dB (an SNR under 20 dB);
//   - spectral distance: the RMS over 0 to 8 kHz of the difference of the two log power spectra (512
//     point Hann frames, half overlapped, floored at 60 dB below the programme's loudest), averaged.
// Output: one "name value" line a figure.
#include "media/rtp/rtp.h"
#include "voip/base/rtpdump.h"
#include "voip/base/stream.h"
#include "voip/voiceengine/channel.h"
#include "voip/voiceengine/voiceengine.h"

#include <speex/speex.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 16000;
constexpr int kWindow = kRate / 10; // 100 ms
constexpr int kPacket = 320;        // 20 ms of speex wide band

using Samples = std::vector<int16_t>;

Samples readWav(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    Samples out;
    if (bytes.size() < 44 || std::memcmp(bytes.data(), "RIFF", 4) || std::memcmp(bytes.data() + 8, "WAVE", 4))
        return out;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (!std::memcmp(bytes.data() + at, "data", 4)) {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            out.resize(n);
            std::memcpy(out.data(), bytes.data() + at + 8, n * 2);
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return out;
}

// Radix-2 FFT in place.
void fft(std::vector<std::complex<double>>& a) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> w = std::polar(1.0, -2 * M_PI / double(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> v = 1;
            for (size_t k = 0; k < len / 2; ++k, v *= w) {
                const auto x = a[i + k], y = a[i + k + len / 2] * v;
                a[i + k] = x + y;
                a[i + k + len / 2] = x - y;
            }
        }
    }
}

// The power spectrum of 100 ms from `s` (zeros outside it), summed over its 512 point frames.
std::vector<double> spectrum(const Samples& s, long from) {
    constexpr int kFft = 512;
    std::vector<double> power(kFft / 2 + 1, 0.0);
    for (long f = from; f + kFft <= from + kWindow + kFft / 2; f += kFft / 2) {
        std::vector<std::complex<double>> a(kFft);
        for (int i = 0; i < kFft; ++i) {
            const long at = f + i;
            const double v = at >= 0 && at < long(s.size()) ? s[size_t(at)] : 0.0;
            a[size_t(i)] = v * (0.5 - 0.5 * std::cos(2 * M_PI * i / (kFft - 1)));
        }
        fft(a);
        for (size_t k = 0; k < power.size(); ++k)
            power[k] += std::norm(a[k]);
    }
    return power;
}

double energy(const Samples& s, long from, long n) {
    double e = 0;
    for (long i = from; i < from + n; ++i)
        if (i >= 0 && i < long(s.size()))
            e += double(s[size_t(i)]) * s[size_t(i)];
    return e;
}

struct Score {
    int voiced = 0;
    int off = 0; // windows more than -20 dB off
    double segSnr = 0;
    double spectralDistance = 0;
    double worstSnr = 1e9;
};

// The lag in [lo, hi] at which `test` best matches the reference's window at `from`.
long bestLag(const Samples& ref, const Samples& test, long from, long lo, long hi, int step) {
    double best = -2;
    long bestAt = lo;
    const double er = energy(ref, from, kWindow);
    for (long lag = lo; lag <= hi; lag += step) {
        double xy = 0, yy = 0;
        for (long i = 0; i < kWindow; ++i) {
            const long at = from + lag + i;
            const double y = at >= 0 && at < long(test.size()) ? test[size_t(at)] : 0.0;
            xy += double(ref[size_t(from + i)]) * y;
            yy += y * y;
        }
        const double c = yy > 0 && er > 0 ? xy / std::sqrt(er * yy) : -1;
        if (c > best)
            best = c, bestAt = lag;
    }
    return bestAt;
}

// The lag of `test` behind `ref` over the whole signals, from 10 ms energy envelopes.
long globalLag(const Samples& ref, const Samples& test) {
    auto envelope = [](const Samples& s) {
        std::vector<double> e(s.size() / 160);
        for (size_t b = 0; b < e.size(); ++b)
            e[b] = std::sqrt(energy(s, long(b * 160), 160) / 160);
        return e;
    };
    const auto a = envelope(ref), b = envelope(test);
    double best = -1e300;
    long bestAt = 0;
    const long range = long(std::max(a.size(), b.size()));
    for (long lag = -range; lag <= range; ++lag) {
        double xy = 0;
        for (long i = 0; i < long(a.size()); ++i) {
            const long j = i + lag;
            if (j >= 0 && j < long(b.size()))
                xy += a[size_t(i)] * b[size_t(j)];
        }
        if (xy > best)
            best = xy, bestAt = lag;
    }
    return bestAt * 160;
}

Score score(const Samples& ref, const Samples& test) {
    Score s;
    const long windows = long(ref.size()) / kWindow;
    std::vector<double> energies;
    double loudest = 0;
    for (long w = 0; w < windows; ++w) {
        energies.push_back(energy(ref, w * kWindow, kWindow));
        loudest = std::max(loudest, energies.back());
    }
    if (energies.empty())
        return s;
    std::vector<double> sorted = energies;
    std::sort(sorted.begin(), sorted.end());
    const double p95 = sorted[sorted.size() * 95 / 100];
    const double voicedFloor = p95 * std::pow(10.0, -3.5);
    const double spectrumFloor = loudest * 1e-6;
    const long coarse = globalLag(ref, test);
    long lag = bestLag(ref, test, 0, coarse - 320, coarse + 320, 1);
    bool first = true;
    for (long w = 0; w < windows; ++w) {
        if (energies[size_t(w)] < voicedFloor)
            continue;
        const long from = w * kWindow;
        lag = first ? bestLag(ref, test, from, coarse - 320, coarse + 320, 1)
                    : bestLag(ref, test, from, lag - 640, lag + 640, 1);
        first = false;
        double diff = 0;
        for (long i = 0; i < kWindow; ++i) {
            const long at = from + lag + i;
            const double y = at >= 0 && at < long(test.size()) ? test[size_t(at)] : 0.0;
            const double d = ref[size_t(from + i)] - y;
            diff += d * d;
        }
        const double snr = std::min(60.0, 10 * std::log10(energies[size_t(w)] / std::max(diff, 1e-9)));
        ++s.voiced;
        s.off += snr < 20;
        s.segSnr += snr;
        s.worstSnr = std::min(s.worstSnr, snr);
        const auto pr = spectrum(ref, from), pt = spectrum(test, from + lag);
        double d2 = 0;
        // Both spectra are of 100 ms; the floor is per bin, from the loudest window's energy.
        const double floor = spectrumFloor * 3;
        for (size_t k = 0; k < pr.size(); ++k) {
            const double d =
                10 * std::log10(std::max(pr[k], floor)) - 10 * std::log10(std::max(pt[k], floor));
            d2 += d * d;
        }
        s.spectralDistance += std::sqrt(d2 / double(pr.size()));
    }
    if (s.voiced) {
        s.segSnr /= s.voiced;
        s.spectralDistance /= s.voiced;
    }
    return s;
}

void print(const std::string& prefix, const Score& s) {
    std::printf("%s voiced_windows %d\n", prefix.c_str(), s.voiced);
    std::printf("%s windows_off_20db %d\n", prefix.c_str(), s.off);
    std::printf("%s within_20db_percent %.1f\n", prefix.c_str(),
                s.voiced ? 100.0 * (s.voiced - s.off) / s.voiced : 0);
    std::printf("%s segmental_snr_db %.1f\n", prefix.c_str(), s.segSnr);
    std::printf("%s worst_window_snr_db %.1f\n", prefix.c_str(), s.worstSnr);
    std::printf("%s spectral_distance_db %.2f\n", prefix.c_str(), s.spectralDistance);
}

const media::CodecInst& speexWb() {
    return *media::AudioCodecs::byPayloadType(99);
}

// Decodes the packets in timestamp order with a fresh decoder, a missing stretch concealed packet by
// packet; the packets are (RTP timestamp, payload) of one payload type at 16 kHz.
Samples referenceDecode(const std::map<uint32_t, std::vector<uint8_t>>& packets,
                        const media::CodecInst& codec) {
    Samples out;
    auto decoder = media::AudioCodecs::createDecoder(codec);
    const uint32_t step =
        uint32_t(codec.pacsize * (codec.plname == "G722" ? 8000 : codec.plfreq) / codec.plfreq);
    std::vector<int16_t> pcm(size_t(codec.pacsize) * 4);
    bool started = false;
    uint32_t next = 0;
    for (const auto& [timestamp, payload] : packets) {
        if (started) {
            // A gap of more than 10 s is a pause of the sender; a real one is concealed.
            for (int missing = 0; int32_t(timestamp - next) > 0 && missing < 500; ++missing, next += step) {
                const int n = decoder->conceal(pcm.data(), codec.pacsize);
                out.insert(out.end(), pcm.begin(), pcm.begin() + std::max(0, n));
            }
        }
        started = true;
        const int n = decoder->decode(payload.data(), int(payload.size()), pcm.data(), int(pcm.size()));
        if (n > 0)
            out.insert(out.end(), pcm.begin(), pcm.begin() + n);
        next = timestamp + step;
    }
    return out;
}

// Keeps what a channel sends.
class Wire : public voe::Transport {
public:
    std::vector<std::vector<uint8_t>> sent;
    int SendPacket(int, const void* data, int length) override {
        const auto* p = static_cast<const uint8_t*>(data);
        sent.emplace_back(p, p + length);
        return length;
    }
    int SendRTCPPacket(int, const void*, int length) override { return length; }
};

struct ChannelRun {
    Samples played, reference;
    voe::Channel::PlayoutStatistics stats;
    int lost = 0;
};

// The voice through a sending channel, a network that delays (ms, or -1: lost) each packet, and a
// receiving channel, on one 10 ms clock.
ChannelRun runChannel(const Samples& voice, const std::function<int(int)>& delayMs) {
    ChannelRun run;
    voe::Channel sender(0), receiver(1);
    Wire wire;
    sender.setSendCodec(speexWb());
    sender.setTransport(&wire);
    sender.setSending(true);
    receiver.setReceiving(true);
    receiver.setPlaying(true);
    std::multimap<int, std::vector<uint8_t>> inFlight;
    std::map<uint32_t, std::vector<uint8_t>> arrived;
    int packet = 0;
    const int frames = int(voice.size()) / voe::kFrameSamples;
    // After the voice, the channel plays until it has played every packet that arrived (what it makes up
    // once the stream has ended is not counted).
    for (int f = 0; f < frames + 100; ++f) {
        if (f >= frames && inFlight.empty() && receiver.playoutStatistics().bufferedMs <= 0)
            break;
        const int now = f * 10;
        if (f < frames) {
            sender.sendFrame(voice.data() + size_t(f) * voe::kFrameSamples);
            for (auto& p : wire.sent) {
                const int delay = delayMs(packet++);
                if (delay < 0) {
                    ++run.lost;
                    continue;
                }
                inFlight.emplace(now + delay, std::move(p));
            }
            wire.sent.clear();
        }
        while (!inFlight.empty() && inFlight.begin()->first <= now) {
            const auto& p = inFlight.begin()->second;
            receiver.received(p.data(), p.size());
            if (auto h = media::rtp::readRtp(p.data(), p.size()))
                arrived[h->timestamp] =
                    std::vector<uint8_t>(p.begin() + long(h->payloadOffset),
                                         p.begin() + long(h->payloadOffset + h->payloadLength));
            inFlight.erase(inFlight.begin());
        }
        int16_t frame[voe::kFrameSamples];
        receiver.playoutFrame(frame);
        run.played.insert(run.played.end(), frame, frame + voe::kFrameSamples);
    }
    // The first timestamp is random: rebase so that the reference's order is the stream's.
    std::map<uint32_t, std::vector<uint8_t>> ordered;
    if (!arrived.empty()) {
        // Timestamps may wrap: take the one the stream began at as zero.
        uint32_t first = arrived.begin()->first;
        for (const auto& [t, p] : arrived)
            if (int32_t(t - first) < 0)
                first = t;
        for (auto& [t, p] : arrived)
            ordered[t - first] = p;
    }
    run.reference = referenceDecode(ordered, speexWb());
    run.stats = receiver.playoutStatistics();
    return run;
}

int channelBench(double seconds, const std::vector<std::string>& voices) {
    for (const auto& path : voices) {
        Samples voice = readWav(path);
        if (voice.empty()) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        if (seconds > 0)
            voice.resize(std::min(voice.size(), size_t(seconds * kRate)));
        std::string name = path.substr(path.find_last_of('/') + 1);
        name = name.substr(0, name.find('.'));
        struct Condition {
            const char* name;
            std::function<int(int)> delay;
        };
        std::mt19937 random(7);
        std::uniform_int_distribution<> small(0, 4), wide(0, 60), percent(0, 99);
        const Condition conditions[] = {
            {"clean", [&](int) { return small(random); }},
            {"jitter", [&](int) { return wide(random); }},
            {"loss5", [&](int) { return percent(random) < 5 ? -1 : small(random); }},
        };
        for (const auto& c : conditions) {
            const ChannelRun run = runChannel(voice, c.delay);
            const std::string prefix = std::string(c.name) + " " + name;
            std::printf("%s lost %d\n", prefix.c_str(), run.lost);
            std::printf("%s played_concealed_stretched_late %d %d %d %d\n", prefix.c_str(), run.stats.decoded,
                        run.stats.concealed, run.stats.stretched, run.stats.late);
            std::printf("%s decoder_resets %d\n", prefix.c_str(), run.stats.decoderResets);
            print(prefix, score(run.reference, run.played));
            std::fflush(stdout);
        }
    }
    return 0;
}

// A speex wide band encoder with the given settings (0: the library's default).
class Encoder {
public:
    Encoder(int plcTuning, int complexity) : state_(speex_encoder_init(&speex_wb_mode)) {
        int quality = 8;
        speex_encoder_ctl(state_, SPEEX_SET_QUALITY, &quality);
        if (plcTuning)
            speex_encoder_ctl(state_, SPEEX_SET_PLC_TUNING, &plcTuning);
        if (complexity)
            speex_encoder_ctl(state_, SPEEX_SET_COMPLEXITY, &complexity);
        speex_bits_init(&bits_);
    }
    ~Encoder() {
        speex_bits_destroy(&bits_);
        speex_encoder_destroy(state_);
    }
    std::vector<uint8_t> encode(const int16_t* pcm) {
        speex_bits_reset(&bits_);
        std::vector<spx_int16_t> frame(pcm, pcm + kPacket);
        speex_encode_int(state_, frame.data(), &bits_);
        std::vector<uint8_t> out(size_t(speex_bits_nbytes(&bits_)));
        speex_bits_write(&bits_, reinterpret_cast<char*>(out.data()), int(out.size()));
        return out;
    }

private:
    void* state_;
    SpeexBits bits_;
};

int codecBench(const std::vector<std::string>& voices) {
    struct Setting {
        const char* name;
        std::function<std::vector<std::vector<uint8_t>>(const Samples&)> encode;
    };
    auto withSettings = [](int plc, int complexity) {
        return [=](const Samples& v) {
            Encoder e(plc, complexity);
            std::vector<std::vector<uint8_t>> packets;
            for (size_t at = 0; at + kPacket <= v.size(); at += kPacket)
                packets.push_back(e.encode(v.data() + at));
            return packets;
        };
    };
    const Setting settings[] = {
        {"ours",
         [](const Samples& v) {
             auto e = media::AudioCodecs::createEncoder(speexWb());
             std::vector<std::vector<uint8_t>> packets;
             for (size_t at = 0; at + kPacket <= v.size(); at += kPacket) {
                 uint8_t out[1200];
                 const int n = e->encode(v.data() + at, out, sizeof out);
                 packets.emplace_back(out, out + std::max(0, n));
             }
             return packets;
         }},
        {"defaults", withSettings(0, 0)},
        {"plc30_complexity1", withSettings(30, 1)},
        {"plc30", withSettings(30, 0)},
        {"complexity1", withSettings(0, 1)},
        {"complexity4", withSettings(0, 4)},
        {"plc10", withSettings(10, 0)},
    };
    // Steady tones (300 Hz to 3 kHz at 8000) after one lost packet, decoded alone (no guard): how far the
    // tone stands above the rest in the last 5 s of 20 s, against before the loss.
    for (const auto& setting : settings) {
        std::string line;
        for (const double hz : {300.0, 700.0, 1000.0, 1500.0, 3000.0}) {
            Samples tone(size_t(20 * kRate));
            for (size_t i = 0; i < tone.size(); ++i)
                tone[i] = int16_t(8000 * std::sin(2 * M_PI * hz * double(i) / kRate));
            const auto packets = setting.encode(tone);
            std::map<uint32_t, std::vector<uint8_t>> arrived;
            for (size_t p = 0; p < packets.size(); ++p)
                if (p != 150)
                    arrived[uint32_t(p * kPacket)] = packets[p];
            const Samples d = referenceDecode(arrived, speexWb());
            auto purity = [&](size_t from, size_t n) {
                double c = 0, sn = 0, all = 0;
                for (size_t i = from; i < from + n; ++i) {
                    const double phase = 2 * M_PI * hz * double(i) / kRate;
                    c += d[i] * std::cos(phase), sn += d[i] * std::sin(phase), all += double(d[i]) * d[i];
                }
                const double toneEnergy = 2 * (c * c + sn * sn) / double(n);
                return 10 * std::log10(toneEnergy / std::max(1.0, all - toneEnergy));
            };
            char figure[64];
            std::snprintf(figure, sizeof figure, " %.0f:%.1f->%.1f", hz, purity(kRate, 2 * kRate),
                          purity(d.size() - 5 * kRate, 5 * kRate));
            line += figure;
        }
        std::printf("codec %s tone_purity_db_before_after_one_loss%s\n", setting.name, line.c_str());
    }
    std::fflush(stdout);
    for (const auto& path : voices) {
        Samples voice = readWav(path);
        voice.resize(voice.size() / kPacket * kPacket);
        std::string name = path.substr(path.find_last_of('/') + 1);
        name = name.substr(0, name.find('.'));
        for (const auto& setting : settings) {
            const auto packets = setting.encode(voice);
            const std::string prefix = std::string("codec ") + setting.name + " " + name;
            for (const int lossPercent : {0, 5, 20}) {
                std::mt19937 random(11);
                std::uniform_int_distribution<> percent(0, 99);
                std::map<uint32_t, std::vector<uint8_t>> arrived;
                for (size_t p = 0; p < packets.size(); ++p)
                    if (percent(random) >= lossPercent)
                        arrived[uint32_t(p * kPacket)] = packets[p];
                // The last packet always arrives, so that the decode is as long as the voice.
                arrived[uint32_t((packets.size() - 1) * kPacket)] = packets.back();
                const Score s = score(voice, referenceDecode(arrived, speexWb()));
                std::printf("%s loss%d segmental_snr_db %.2f\n", prefix.c_str(), lossPercent, s.segSnr);
                std::printf("%s loss%d spectral_distance_db %.2f\n", prefix.c_str(), lossPercent,
                            s.spectralDistance);
            }
            // Recovery: one packet lost in a voiced stretch, every 1 s; packets until the decode is within
            // -20 dB of the loss-free decode for good (of the next 25).
            std::map<uint32_t, std::vector<uint8_t>> all;
            for (size_t p = 0; p < packets.size(); ++p)
                all[uint32_t(p * kPacket)] = packets[p];
            const Samples clean = referenceDecode(all, speexWb());
            std::vector<int> recovery;
            for (size_t lost = 50; lost + 30 < packets.size(); lost += 50) {
                if (energy(clean, long(lost * kPacket), kPacket) < 1e6 * kPacket / 100)
                    continue; // a pause: nothing to recover
                auto some = all;
                some.erase(uint32_t(lost * kPacket));
                const Samples d = referenceDecode(some, speexWb());
                int back = 25;
                for (int k = 24; k >= 1; --k) {
                    const long at = long((lost + size_t(k)) * kPacket);
                    double diff = 0;
                    for (long i = at; i < at + kPacket; ++i)
                        diff += double(clean[size_t(i)] - d[size_t(i)]) * (clean[size_t(i)] - d[size_t(i)]);
                    const double e = energy(clean, at, kPacket);
                    if (e > 0 && diff > e / 100) {
                        back = k + 1;
                        break;
                    }
                    back = k;
                }
                recovery.push_back(back);
            }
            std::sort(recovery.begin(), recovery.end());
            if (!recovery.empty())
                std::printf("%s packets_to_recover_median %d (of %zu losses, %d to %d)\n", prefix.c_str(),
                            recovery[recovery.size() / 2], recovery.size(), recovery.front(),
                            recovery.back());
            std::fflush(stdout);
        }
    }
    return 0;
}

int scoreCall(const std::string& speakerPath, const std::string& dumpPath) {
    const Samples speaker = readWav(speakerPath);
    talk_base::FileStream file;
    if (speaker.empty() || !file.Open(dumpPath, "rb")) {
        std::fprintf(stderr, "cannot read %s or %s\n", speakerPath.c_str(), dumpPath.c_str());
        return 1;
    }
    talk_base::RtpDumpReader reader(&file);
    talk_base::RtpDumpPacket p;
    std::map<int, std::map<uint32_t, std::vector<uint8_t>>> byType;
    int packets = 0;
    while (reader.ReadPacket(&p)) {
        if (p.is_rtcp)
            continue;
        const auto* data = reinterpret_cast<const uint8_t*>(p.data.data());
        auto h = media::rtp::readRtp(data, p.data.size());
        if (!h || media::rtp::isRtcp(data, p.data.size()))
            continue;
        ++packets;
        byType[h->payloadType][h->timestamp] =
            std::vector<uint8_t>(data + h->payloadOffset, data + h->payloadOffset + h->payloadLength);
    }
    // The voice's payload type is the one with the most packets.
    int type = -1;
    size_t most = 0;
    for (const auto& [t, m] : byType)
        if (m.size() > most && media::AudioCodecs::byPayloadType(t))
            most = m.size(), type = t;
    const media::CodecInst* codec = type >= 0 ? media::AudioCodecs::byPayloadType(type) : nullptr;
    if (!codec || codec->plfreq != kRate) {
        std::fprintf(stderr, "no 16 kHz voice in %s (%d packets)\n", dumpPath.c_str(), packets);
        return 1;
    }
    std::printf("codec %s/%d\npackets %zu\n", codec->plname.c_str(), codec->plfreq, most);
    print("speaker", score(referenceDecode(byType[type], *codec), speaker));
    return 0;
}

// Replays a dump's voice packets into a channel at the times they came (its 10 ms clock from the first
// one) and scores what it plays against the reference decode.
int replay(const std::string& dumpPath, const std::string& speakerPath) {
    talk_base::FileStream file;
    if (!file.Open(dumpPath, "rb"))
        return 1;
    talk_base::RtpDumpReader reader(&file);
    talk_base::RtpDumpPacket p;
    std::vector<std::pair<uint32_t, std::string>> packets;
    std::map<uint32_t, std::vector<uint8_t>> arrived;
    while (reader.ReadPacket(&p)) {
        const auto* data = reinterpret_cast<const uint8_t*>(p.data.data());
        auto h = media::rtp::readRtp(data, p.data.size());
        if (p.is_rtcp || !h || h->payloadType != 99)
            continue;
        packets.emplace_back(p.elapsed_time, p.data);
        arrived[h->timestamp] =
            std::vector<uint8_t>(data + h->payloadOffset, data + h->payloadOffset + h->payloadLength);
    }
    voe::Channel receiver(1);
    receiver.setReceiving(true);
    receiver.setPlaying(true);
    Samples played;
    size_t next = 0;
    const uint32_t start = packets.empty() ? 0 : packets.front().first;
    for (uint32_t now = start; next < packets.size(); now += 10) {
        while (next < packets.size() && packets[next].first <= now) {
            receiver.received(reinterpret_cast<const uint8_t*>(packets[next].second.data()),
                              packets[next].second.size());
            ++next;
        }
        int16_t frame[voe::kFrameSamples];
        receiver.playoutFrame(frame);
        played.insert(played.end(), frame, frame + voe::kFrameSamples);
    }
    const auto st = receiver.playoutStatistics();
    std::printf("replay concealed %d stretched %d late %d resets %d\n", st.concealed, st.stretched, st.late,
                st.decoderResets);
    const Samples reference = referenceDecode(arrived, speexWb());
    print("replay", score(reference, played));
    if (!speakerPath.empty())
        print("speaker-vs-replay", score(played, readWav(speakerPath)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    std::vector<std::string> rest(argv + std::min(argc, 2), argv + argc);
    if (mode == "channel" && !rest.empty()) {
        double seconds = 0;
        if (!rest.empty() && rest[0].find(".wav") == std::string::npos) {
            seconds = std::atof(rest[0].c_str());
            rest.erase(rest.begin());
        }
        return channelBench(seconds, rest);
    }
    if (mode == "codec" && !rest.empty())
        return codecBench(rest);
    if (mode == "replay" && !rest.empty())
        return replay(rest[0], rest.size() > 1 ? rest[1] : "");
    if (mode == "score" && rest.size() == 2)
        return scoreCall(rest[0], rest[1]);
    std::fprintf(stderr,
                 "usage: %s channel [SECONDS] VOICE.wav... | codec VOICE.wav... | score SPEAKER.wav DUMP.rtp "
                 "| replay DUMP.rtp [SPEAKER.wav]\n",
                 argv[0]);
    return 2;
}
