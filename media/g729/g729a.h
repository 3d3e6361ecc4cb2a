// G.729 Annex A speech codec (8 kbit/s, 8 kHz) for phone calls, as nine plain functions that the voice
// engine's audio coding calls: 80 samples of 16-bit PCM make one 10-byte frame (the eleven parameters
// packed most significant bit first, as RTP carries them) and back. The codec core is the packaged
// bcg729 library; every memory of a codec instance lives in that instance, so a re-initialised codec
// starts afresh. An encoder or a decoder is used by one thread at a time (the engine's sending or playout
// thread); different instances may run at once.
#pragma once

#include <cstdint>

struct g729a_enc_state;
struct g729a_dec_state;

inline constexpr int kG729FrameSamples = 80;
inline constexpr int kG729FrameBytes = 10;
// What g729a_decode reports as the kind of speech it produced: always normal speech (there are no
// silence frames).
inline constexpr int16_t kG729SpeechNormal = 1;

// Each answers 0, or -1 for a null state (create: when memory cannot be had). A created state must be
// initialised before its first use; init may be repeated to restart the codec.
int g729a_enc_create(g729a_enc_state** state);
int g729a_enc_init(g729a_enc_state* state);
int g729a_enc_free(g729a_enc_state* state);
int g729a_dec_create(g729a_dec_state** state);
int g729a_dec_init(g729a_dec_state* state);
int g729a_dec_free(g729a_dec_state* state);

// Encodes every whole group of 80 samples into 10 bytes each; samples after the last whole group are
// left. Answers the bytes written, or -1 for a null or uninitialised state or fewer than 80 samples.
int g729a_encode(g729a_enc_state* state, const int16_t* speech, int samples, uint8_t* out);

// Decodes one 10-byte frame into 80 samples and sets speechType to normal speech; answers 80, or -1
// for a null or uninitialised state. A frame shorter than 10 bytes is concealed as a lost one.
int g729a_decode(g729a_dec_state* state, const uint8_t* frame, int length, int16_t* out, int16_t* speechType);

// Conceals one lost frame from the decoder's history into 80 samples; answers 80, or -1 as above.
int g729a_decode_plc(g729a_dec_state* state, int16_t* out);
