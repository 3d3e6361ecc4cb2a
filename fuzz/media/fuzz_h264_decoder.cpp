// Feeds arbitrary bytes to the decoder, both as an Annex B stream and through the adapter's payload
// records, and fetches every picture.
#include <cstddef>
#include <cstdint>

#include "media/h264/decoder/h264d.h"
#include "media/h264/h264_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the path and the decoder options.
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode & 1) {
        webrtc::H264Decoder dec;
        if (dec.InitDecode() != 0)
            return 0;
        webrtc::DecodedImage* image = nullptr;
        webrtc::DecodeInfo info;
        // Split into frames at a fixed size so that state carries over between calls.
        const size_t chunk = 64 + (mode >> 1) * 16;
        for (size_t at = 0; at < size; at += chunk) {
            const size_t n = size - at < chunk ? size - at : chunk;
            dec.Decode({uint32_t(at), data + at, n, true}, &image, &info);
        }
        return 0;
    }
    h264d_instance* dec = nullptr;
    if (h264d_open(&dec, (mode >> 1) & 1) != 0)
        return 0;
    const uint8_t* pos = data;
    const uint8_t* end = data + size;
    h264d_picture pic;
    for (int guard = 0; pos < end && guard < 100000; ++guard) {
        h264d_input in{pos, uint32_t(end - pos), uint32_t(guard), uint32_t((mode >> 2) & 1)};
        const uint8_t* next = nullptr;
        const int r = h264d_decode(dec, &in, &next);
        while (h264d_next_picture(dec, &pic, 0) == H264D_PICTURE) {
            volatile uint8_t sink = pic.data[0];
            (void)sink;
        }
        if (r < 0 && r != H264D_ERR_STREAM)
            break;
        if (!next)
            break;
        pos = next;
    }
    while (h264d_next_picture(dec, &pic, 1) == H264D_PICTURE) {
    }
    h264d_close(dec);
    return 0;
}
