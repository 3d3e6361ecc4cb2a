// The voice codecs that calls can use, behind one encoder and one decoder interface: Speex (wide and
// narrow band), G.711 A-law and mu-law, G.722 and G.729. The list of what this build has, in the engine's
// order, is `AudioCodecs::all()`; a codec is made from its description. Every object is used by one thread
// at a time (the voice engine's sending or playout side).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace media {

// A codec's description as the voice engine lists and negotiates it. Payload types are fixed: calls never
// signal dynamic ones, so both sides must agree on this table.
struct CodecInst {
    int pltype = -1;
    std::string plname;
    int plfreq = 0;  // sampling rate of the samples it takes, Hz
    int pacsize = 0; // samples in one packet (20 ms)
    int channels = 1;
    int rate = 0; // bits per second, -1 where it adapts
};

class AudioEncoder {
public:
    virtual ~AudioEncoder() = default;
    // Encodes one packet: `pacsize` samples at `plfreq`. Answers the bytes written to out (at most
    // capacity), or -1.
    virtual int encode(const int16_t* pcm, uint8_t* out, int capacity) = 0;
};

class AudioDecoder {
public:
    virtual ~AudioDecoder() = default;
    // Decodes one packet's payload into at most capacity samples at `plfreq`; answers the samples, or -1
    // for a payload that cannot be read.
    virtual int decode(const uint8_t* payload, int length, int16_t* out, int capacity) = 0;
    // Makes up `samples` samples for a lost packet from what came before; answers them, or -1.
    virtual int conceal(int16_t* out, int samples) = 0;
};

namespace AudioCodecs {

// Every codec of this build, in the engine's order (payload types: speex 16 kHz 99, speex 8 kHz 98,
// G.729 18, PCMA 8, PCMU 0, G.722 9).
const std::vector<CodecInst>& all();
// Null for a description that no codec of this build matches (by name without regard to case, and rate).
std::unique_ptr<AudioEncoder> createEncoder(const CodecInst& codec);
std::unique_ptr<AudioDecoder> createDecoder(const CodecInst& codec);
// The codec of a payload type, or null.
const CodecInst* byPayloadType(int pltype);

} // namespace AudioCodecs

} // namespace media
