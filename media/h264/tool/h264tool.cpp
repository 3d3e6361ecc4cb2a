// Command-line driver for tests and benchmarks: decodes an Annex B stream to cropped I420, or
// encodes I420 with the adapter's settings.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/h264/decoder/h264d.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: h264tool decode IN.264 OUT.yuv\n"
                 "       h264tool encode --size WxH --fps N --kbps N [--recon R.yuv] IN.yuv OUT.264\n");
    return 2;
}

bool readFile(const char* path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

void writeCropped(std::FILE* out, const h264d_picture& pic, const h264d_info& info) {
    const uint32_t w = info.width, h = info.height;
    uint32_t cx = 0, cy = 0, cw = w, ch = h;
    if (info.croppingFlag) {
        cx = info.cropLeft, cy = info.cropTop, cw = info.cropWidth, ch = info.cropHeight;
    }
    const uint8_t* y = pic.data;
    const uint8_t* u = y + size_t{w} * h;
    const uint8_t* v = u + size_t{w / 2} * (h / 2);
    for (uint32_t r = 0; r < ch; ++r)
        std::fwrite(y + size_t{cy + r} * w + cx, 1, cw, out);
    for (const uint8_t* plane : {u, v})
        for (uint32_t r = 0; r < ch / 2; ++r)
            std::fwrite(plane + size_t{cy / 2 + r} * (w / 2) + cx / 2, 1, cw / 2, out);
}

int decode(const char* inPath, const char* outPath) {
    std::vector<uint8_t> data;
    if (!readFile(inPath, data)) {
        std::fprintf(stderr, "cannot read %s\n", inPath);
        return 1;
    }
    std::FILE* out = std::fopen(outPath, "wb");
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", outPath);
        return 1;
    }
    h264d_instance* dec = nullptr;
    if (h264d_open(&dec, 0) != 0)
        return 1;
    const uint8_t* pos = data.data();
    const uint8_t* end = pos + data.size();
    int pictures = 0;
    auto drain = [&](uint32_t flush) {
        h264d_picture pic;
        h264d_info info;
        while (h264d_next_picture(dec, &pic, flush) == H264D_PICTURE) {
            flush = 0;
            if (h264d_get_info(dec, &info) == 0) {
                writeCropped(out, pic, info);
                ++pictures;
            }
        }
    };
    const auto t0 = std::chrono::steady_clock::now();
    while (pos < end) {
        h264d_input in{pos, static_cast<uint32_t>(end - pos), 0, 0};
        const uint8_t* next = nullptr;
        const int r = h264d_decode(dec, &in, &next);
        if (r == H264D_PICTURE_DONE || r == H264D_PICTURE_MORE)
            drain(0);
        if (r < 0 && r != H264D_ERR_STREAM) {
            std::fprintf(stderr, "decode error %d\n", r);
            break;
        }
        if (!next || next <= pos) {
            if (r == H264D_PICTURE_MORE || r == H264D_HEADERS_MORE)
                continue;
            break;
        }
        pos = next;
    }
    drain(1);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "%d pictures in %.3f s\n", pictures, secs);
    h264d_close(dec);
    std::fclose(out);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    if (std::strcmp(argv[1], "decode") == 0 && argc == 4)
        return decode(argv[2], argv[3]);
    return usage();
}
