#include "media/audiocodecs/audiocodecs.h"

#include "media/codecname.h"
#include "media/g729/g729a.h"

#include <algorithm>
#include <array>
#include <cstring>

// spandsp's headers need its base types and bit helpers first.
extern "C" {
#include <spandsp/telephony.h>
#include <speex/speex.h>
// clang-format off
#include <spandsp/bit_operations.h>
// clang-format on
#include <spandsp/g711.h>
#include <spandsp/g722.h>
#include <spandsp/plc.h>
}

namespace media {

namespace {

// Concealment for the waveform codecs: spandsp's pitch-repeating filler, fed with every good packet.
// At the start of a gap the filler turns its history ring so that it begins at the oldest sample, with a
// memcpy whose ranges overlap while less than half the ring lies behind its write position (undefined
// behaviour, which AddressSanitizer reports). So a gap begins by handing it the last PLC_HISTORY_LEN
// samples once more in one piece: the ring then starts at its beginning and is not turned, and holds what
// it held before.
class Concealer {
public:
    Concealer() : plc_(plc_init(nullptr)) {}
    ~Concealer() { plc_free(plc_); }
    Concealer(const Concealer&) = delete;
    Concealer& operator=(const Concealer&) = delete;
    void received(int16_t* pcm, int samples) {
        plc_rx(plc_, pcm, samples); // after a gap, this blends the packet's start with the filler's end
        keep(pcm, samples);
        inGap_ = false;
    }
    int fill(int16_t* out, int samples) {
        if (!inGap_) {
            int16_t history[PLC_HISTORY_LEN];
            std::copy(recent_.begin() + next_, recent_.end(), history);
            std::copy(recent_.begin(), recent_.begin() + next_, history + (PLC_HISTORY_LEN - next_));
            plc_rx(plc_, history, PLC_HISTORY_LEN);
            inGap_ = true;
        }
        return plc_fillin(plc_, out, samples);
    }

private:
    // The last PLC_HISTORY_LEN samples received, a ring whose oldest sample is at next_ (zeros before the
    // first packets, as the filler's own history starts).
    void keep(const int16_t* pcm, int samples) {
        if (samples >= PLC_HISTORY_LEN) {
            std::copy(pcm + (samples - PLC_HISTORY_LEN), pcm + samples, recent_.begin());
            next_ = 0;
            return;
        }
        for (int i = 0; i < samples; ++i) {
            recent_[next_] = pcm[i];
            next_ = (next_ + 1) % PLC_HISTORY_LEN;
        }
    }

    plc_state_t* plc_;
    std::array<int16_t, PLC_HISTORY_LEN> recent_{};
    int next_ = 0;
    bool inGap_ = false;
};

// Speex: one 20 ms frame a packet, at quality 8, with the library's other defaults: they give clean
// speech its best (telling the encoder to expect loss costs clean speech and buys speech under loss
// nothing that is heard). A decoder that missed a packet of a steady tone, or made one up, may run away
// with these settings; the voice channel's guard resets it.
constexpr int kSpeexQuality = 8;

class SpeexEncoder final : public AudioEncoder {
public:
    SpeexEncoder(const SpeexMode* mode, int frameSamples) : frameSamples_(frameSamples) {
        state_ = speex_encoder_init(mode);
        int quality = kSpeexQuality;
        speex_encoder_ctl(state_, SPEEX_SET_QUALITY, &quality);
        speex_bits_init(&bits_);
    }
    ~SpeexEncoder() override {
        speex_bits_destroy(&bits_);
        speex_encoder_destroy(state_);
    }
    int encode(const int16_t* pcm, uint8_t* out, int capacity) override {
        speex_bits_reset(&bits_);
        // The library's input is not const, though it only reads it.
        std::vector<spx_int16_t> frame(pcm, pcm + frameSamples_);
        speex_encode_int(state_, frame.data(), &bits_);
        if (speex_bits_nbytes(&bits_) > capacity)
            return -1;
        return speex_bits_write(&bits_, reinterpret_cast<char*>(out), capacity);
    }

private:
    void* state_;
    SpeexBits bits_;
    int frameSamples_;
};

class SpeexDecoder final : public AudioDecoder {
public:
    SpeexDecoder(const SpeexMode* mode, int frameSamples) : frameSamples_(frameSamples) {
        state_ = speex_decoder_init(mode);
        int enhance = 1;
        speex_decoder_ctl(state_, SPEEX_SET_ENH, &enhance);
        speex_bits_init(&bits_);
    }
    ~SpeexDecoder() override {
        speex_bits_destroy(&bits_);
        speex_decoder_destroy(state_);
    }
    int decode(const uint8_t* payload, int length, int16_t* out, int capacity) override {
        if (capacity < frameSamples_ || length <= 0)
            return -1;
        speex_bits_read_from(&bits_, reinterpret_cast<const char*>(payload), length);
        if (speex_decode_int(state_, &bits_, out) != 0)
            return -1;
        return frameSamples_;
    }
    int conceal(int16_t* out, int samples) override {
        int done = 0;
        while (done + frameSamples_ <= samples) {
            speex_decode_int(state_, nullptr, out + done);
            done += frameSamples_;
        }
        return done ? done : -1;
    }

private:
    void* state_;
    SpeexBits bits_;
    int frameSamples_;
};

class G711Encoder final : public AudioEncoder {
public:
    G711Encoder(int mode, int samples) : state_(g711_init(nullptr, mode)), samples_(samples) {}
    ~G711Encoder() override { g711_free(state_); }
    int encode(const int16_t* pcm, uint8_t* out, int capacity) override {
        if (capacity < samples_)
            return -1;
        return g711_encode(state_, out, pcm, samples_);
    }

private:
    g711_state_t* state_;
    int samples_;
};

class G711Decoder final : public AudioDecoder {
public:
    explicit G711Decoder(int mode) : state_(g711_init(nullptr, mode)) {}
    ~G711Decoder() override { g711_free(state_); }
    int decode(const uint8_t* payload, int length, int16_t* out, int capacity) override {
        if (length <= 0 || length > capacity)
            return -1;
        const int samples = g711_decode(state_, out, payload, length);
        concealer_.received(out, samples);
        return samples;
    }
    int conceal(int16_t* out, int samples) override { return concealer_.fill(out, samples); }

private:
    g711_state_t* state_;
    Concealer concealer_;
};

// G.722 at 64 kbit/s: 16 kHz samples, two samples a byte.
class G722Encoder final : public AudioEncoder {
public:
    explicit G722Encoder(int samples) : state_(g722_encode_init(nullptr, 64000, 0)), samples_(samples) {}
    ~G722Encoder() override { g722_encode_free(state_); }
    int encode(const int16_t* pcm, uint8_t* out, int capacity) override {
        if (capacity < samples_ / 2)
            return -1;
        return g722_encode(state_, out, pcm, samples_);
    }

private:
    g722_encode_state_t* state_;
    int samples_;
};

class G722Decoder final : public AudioDecoder {
public:
    G722Decoder() : state_(g722_decode_init(nullptr, 64000, 0)) {}
    ~G722Decoder() override { g722_decode_free(state_); }
    int decode(const uint8_t* payload, int length, int16_t* out, int capacity) override {
        if (length <= 0 || 2 * length > capacity)
            return -1;
        const int samples = g722_decode(state_, out, payload, length);
        concealer_.received(out, samples);
        return samples;
    }
    int conceal(int16_t* out, int samples) override { return concealer_.fill(out, samples); }

private:
    g722_decode_state_t* state_;
    Concealer concealer_;
};

class G729Encoder final : public AudioEncoder {
public:
    explicit G729Encoder(int samples) : samples_(samples) {
        g729a_enc_create(&state_);
        g729a_enc_init(state_);
    }
    ~G729Encoder() override { g729a_enc_free(state_); }
    int encode(const int16_t* pcm, uint8_t* out, int capacity) override {
        if (capacity < samples_ / kG729FrameSamples * kG729FrameBytes)
            return -1;
        return g729a_encode(state_, pcm, samples_, out);
    }

private:
    g729a_enc_state* state_ = nullptr;
    int samples_;
};

// A packet holds one or more 10-byte frames.
class G729Decoder final : public AudioDecoder {
public:
    G729Decoder() {
        g729a_dec_create(&state_);
        g729a_dec_init(state_);
    }
    ~G729Decoder() override { g729a_dec_free(state_); }
    int decode(const uint8_t* payload, int length, int16_t* out, int capacity) override {
        const int frames = length / kG729FrameBytes;
        if (frames == 0 || frames * kG729FrameSamples > capacity)
            return -1;
        for (int i = 0; i < frames; ++i)
            g729a_decode(state_, payload + i * kG729FrameBytes, kG729FrameBytes, out + i * kG729FrameSamples,
                         nullptr);
        return frames * kG729FrameSamples;
    }
    int conceal(int16_t* out, int samples) override {
        int done = 0;
        for (; done + kG729FrameSamples <= samples; done += kG729FrameSamples)
            g729a_decode_plc(state_, out + done);
        return done ? done : -1;
    }

private:
    g729a_dec_state* state_ = nullptr;
};

const CodecInst* find(const CodecInst& codec) {
    for (const auto& c : AudioCodecs::all())
        if (media::sameCodecName(c.plname, codec.plname) && (codec.plfreq == 0 || c.plfreq == codec.plfreq))
            return &c;
    return nullptr;
}

} // namespace

const std::vector<CodecInst>& AudioCodecs::all() {
    static const std::vector<CodecInst> codecs = {
        {99, "speex", 16000, 320, 1, 24600}, {98, "speex", 8000, 160, 1, 15000},
        {18, "G729", 8000, 160, 1, 8000},    {8, "PCMA", 8000, 160, 1, 64000},
        {0, "PCMU", 8000, 160, 1, 64000},    {9, "G722", 16000, 320, 1, 64000},
    };
    return codecs;
}

const CodecInst* AudioCodecs::byPayloadType(int pltype) {
    for (const auto& c : all())
        if (c.pltype == pltype)
            return &c;
    return nullptr;
}

std::unique_ptr<AudioEncoder> AudioCodecs::createEncoder(const CodecInst& codec) {
    const CodecInst* c = find(codec);
    if (!c)
        return nullptr;
    if (media::sameCodecName(c->plname, "speex"))
        return std::make_unique<SpeexEncoder>(c->plfreq == 16000 ? &speex_wb_mode : &speex_nb_mode,
                                              c->pacsize);
    if (c->plname == "PCMA" || c->plname == "PCMU")
        return std::make_unique<G711Encoder>(c->plname == "PCMA" ? G711_ALAW : G711_ULAW, c->pacsize);
    if (c->plname == "G722")
        return std::make_unique<G722Encoder>(c->pacsize);
    return std::make_unique<G729Encoder>(c->pacsize);
}

std::unique_ptr<AudioDecoder> AudioCodecs::createDecoder(const CodecInst& codec) {
    const CodecInst* c = find(codec);
    if (!c)
        return nullptr;
    if (media::sameCodecName(c->plname, "speex"))
        return std::make_unique<SpeexDecoder>(c->plfreq == 16000 ? &speex_wb_mode : &speex_nb_mode,
                                              c->pacsize);
    if (c->plname == "PCMA" || c->plname == "PCMU")
        return std::make_unique<G711Decoder>(c->plname == "PCMA" ? G711_ALAW : G711_ULAW);
    if (c->plname == "G722")
        return std::make_unique<G722Decoder>();
    return std::make_unique<G729Decoder>();
}

} // namespace media
