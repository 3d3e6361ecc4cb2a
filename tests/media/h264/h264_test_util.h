// Helpers shared by the H.264 tests: synthetic pictures, whole-stream decoding and temporary files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/h264/decoder/h264d.h"

namespace h264test {

// Deterministic noise bytes.
inline std::vector<uint8_t> noise(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte is used because the low bits of a multiplicative generator modulo 2^32
        // repeat after short periods.
        b = uint8_t(seed >> 24);
    }
    return v;
}

// A moving, textured I420 sequence with some noise, deterministic for a given seed.
inline std::vector<uint8_t> syntheticVideo(int w, int h, int frames, uint32_t seed = 1) {
    std::vector<uint8_t> out;
    out.reserve(size_t(w) * h * 3 / 2 * frames);
    uint32_t rng = seed;
    auto noise = [&]() {
        rng = rng * 1664525u + 1013904223u;
        // The top three bits are 0 to 7, so the noise lies between -4 and 3.
        return int(rng >> 29) - 4;
    };
    for (int t = 0; t < frames; ++t) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // A diagonal ramp between 40 and 167 that shifts with t.
                int v = ((x * 3 + y * 2 + t * 5) & 255) / 2 + 40;
                // The 8x8 checkerboard swaps its bright and dark cells every three pictures.
                v += ((x / 8 + y / 8 + t / 3) & 1) ? 30 : 0;
                // The 20x20 square wraps around inside the picture. With a side of 24 or less the
                // modulus is 1, so it stays at 0 on that axis.
                const int bx = (t * 3) % (w > 24 ? w - 24 : 1), by = (t * 2) % (h > 24 ? h - 24 : 1);
                if (x >= bx && x < bx + 20 && y >= by && y < by + 20)
                    v = 230 - (x - bx) * 4;
                v += noise();
                out.push_back(uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)));
            }
        // U comes first with the negated offset, then V: an offset of -32 gives 160 in U and 96 in
        // V.
        for (int p = 0; p < 2; ++p)
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w / 2; ++x)
                    out.push_back(uint8_t(128 + (p ? 1 : -1) * (((x + y + t) % 64) - 32)));
    }
    return out;
}

// Stays all zero when the decoder can't be opened, so tests should check pictures as well as
// errors.
struct Decoded {
    std::vector<uint8_t> yuv; // cropped pictures, one after the other
    int pictures = 0;
    uint32_t concealed = 0;
    int errors = 0;
};

// Decodes a whole Annex B stream with our decoder, cropped like the adapter's output.
inline Decoded decodeStream(const std::vector<uint8_t>& data, uint32_t noReorder = 0) {
    Decoded d;
    h264d_instance* dec = nullptr;
    if (h264d_open(&dec, noReorder) != 0)
        return d;
    // Pictures are copied out before the next decode call, so nothing here depends on how long
    // pic.data stays valid.
    auto drain = [&](uint32_t flush) {
        h264d_picture pic;
        h264d_info info;
        while (h264d_next_picture(dec, &pic, flush) == H264D_PICTURE) {
            // The flush request goes with the first call only; later calls just fetch what is
            // ready.
            flush = 0;
            if (h264d_get_info(dec, &info) != 0)
                continue;
            uint32_t cx = 0, cy = 0, cw = info.width, ch = info.height;
            if (info.croppingFlag)
                cx = info.cropLeft, cy = info.cropTop, cw = info.cropWidth, ch = info.cropHeight;
            const uint8_t* y = pic.data;
            // The planes lie back to back with no row padding, so info.width is also the luma
            // stride and half of it the chroma stride.
            const uint8_t* u = y + size_t(info.width) * info.height;
            const uint8_t* v = u + size_t(info.width / 2) * (info.height / 2);
            for (uint32_t r = 0; r < ch; ++r)
                d.yuv.insert(d.yuv.end(), y + size_t(cy + r) * info.width + cx,
                             y + size_t(cy + r) * info.width + cx + cw);
            for (const uint8_t* plane : {u, v})
                for (uint32_t r = 0; r < ch / 2; ++r) {
                    const uint8_t* row = plane + size_t(cy / 2 + r) * (info.width / 2) + cx / 2;
                    d.yuv.insert(d.yuv.end(), row, row + cw / 2);
                }
            ++d.pictures;
            d.concealed += pic.concealedMacroblocks;
        }
    };
    const uint8_t* pos = data.data();
    const uint8_t* end = pos + data.size();
    // Bounds the loop in case the decoder keeps returning a position that doesn't advance.
    int guard = 0;
    while (pos < end && guard < 1000000) {
        ++guard;
        h264d_input in{pos, uint32_t(end - pos), 0, 0};
        const uint8_t* next = nullptr;
        const int r = h264d_decode(dec, &in, &next);
        if (r == H264D_PICTURE_DONE || r == H264D_PICTURE_MORE)
            drain(0);
        // Stream errors are counted and decoding goes on at next; the three errors below end the
        // loop.
        if (r < 0)
            ++d.errors;
        if (r == H264D_ERR_MEMORY || r == H264D_ERR_PARAM || r == H264D_ERR_INSTANCE)
            break;
        if (!next)
            break;
        pos = next;
    }
    // Pictures still held back for reordering come out only when flushed.
    drain(1);
    h264d_close(dec);
    return d;
}

// A file that can't be opened gives an empty vector, the same as an empty file.
inline std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool writeFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    return bool(f);
}

} // namespace h264test
