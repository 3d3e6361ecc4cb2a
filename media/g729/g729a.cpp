/*
 * Wraps bcg729 channels in plain C-style states. Create allocates an empty state, init opens the
 * library channel in it, and free closes both; encode and decode refuse a state without a channel.
 * Lost frames take the same decoder channel as good ones, so the speech history runs on through a
 * gap.
 */
#include "media/g729/g729a.h"

#include <new>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

struct g729a_enc_state {
    // Null from create until init, and again if init fails; encoding answers -1 meanwhile.
    bcg729EncoderChannelContextStruct* channel = nullptr;
};

struct g729a_dec_state {
    bcg729DecoderChannelContextStruct* channel = nullptr;
};

namespace {

// Allocates without throwing, so lack of memory comes back as -1 and a null *state.
template <typename State>
int create(State** state) {
    if (!state)
        return -1;
    *state = new (std::nothrow) State;
    return *state ? 0 : -1;
}

} // namespace

int g729a_enc_create(g729a_enc_state** state) {
    return create(state);
}

int g729a_enc_init(g729a_enc_state* state) {
    if (!state)
        return -1;
    // A repeated init closes the old channel first, or it would leak.
    if (state->channel)
        closeBcg729EncoderChannel(state->channel);
    // Without voice activity detection: every frame is a full speech frame.
    state->channel = initBcg729EncoderChannel(0);
    return state->channel ? 0 : -1;
}

int g729a_enc_free(g729a_enc_state* state) {
    if (!state)
        return -1;
    // A state that was created but never initialised has no channel to close.
    if (state->channel)
        closeBcg729EncoderChannel(state->channel);
    delete state;
    return 0;
}

int g729a_encode(g729a_enc_state* state, const int16_t* speech, int samples, uint8_t* out) {
    if (!state || !state->channel || !speech || !out || samples < kG729FrameSamples)
        return -1;
    int written = 0;
    // 200 samples make two frames, 20 bytes, and leave 40 samples unread. The caller's buffer
    // needs 10 bytes for each 80 samples.
    for (int at = 0; at + kG729FrameSamples <= samples; at += kG729FrameSamples) {
        uint8_t length = 0;
        bcg729Encoder(state->channel, speech + at, out + written, &length);
        // With detection off the library always writes a whole frame.
        written += kG729FrameBytes;
    }
    return written;
}

int g729a_dec_create(g729a_dec_state** state) {
    return create(state);
}

int g729a_dec_init(g729a_dec_state* state) {
    if (!state)
        return -1;
    if (state->channel)
        closeBcg729DecoderChannel(state->channel);
    state->channel = initBcg729DecoderChannel();
    return state->channel ? 0 : -1;
}

int g729a_dec_free(g729a_dec_state* state) {
    if (!state)
        return -1;
    if (state->channel)
        closeBcg729DecoderChannel(state->channel);
    delete state;
    return 0;
}

int g729a_decode(g729a_dec_state* state, const uint8_t* frame, int length, int16_t* out,
                 int16_t* speechType) {
    if (!state || !state->channel || !out)
        return -1;
    // A null frame counts as lost too. Of a payload longer than 10 bytes only the first frame is
    // decoded.
    if (!frame || length < kG729FrameBytes)
        g729a_decode_plc(state, out);
    else
        bcg729Decoder(state->channel, frame, kG729FrameBytes, 0, 0, 0, out);
    // The caller may pass null when it has no use for the kind.
    if (speechType)
        *speechType = kG729SpeechNormal;
    return kG729FrameSamples;
}

int g729a_decode_plc(g729a_dec_state* state, int16_t* out) {
    if (!state || !state->channel || !out)
        return -1;
    static const uint8_t kErased[kG729FrameBytes] = {};
    // The 1 is the library's frame-erasure flag. Concealing moves the channel's history on by a
    // frame, so call this once per lost frame, in its place in the sequence.
    bcg729Decoder(state->channel, kErased, kG729FrameBytes, 1, 0, 0, out);
    return kG729FrameSamples;
}
