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
#include "media/h264/h264_codec.h"

namespace {

// The exit status 2 marks a wrong command line; a run that fails returns 1 instead.
int usage() {
    std::fprintf(stderr,
                 "usage: h264tool decode IN.264 OUT.yuv\n"
                 "       h264tool encode --size WxH --fps N --kbps N [--recon R.yuv] IN.yuv OUT.264\n");
    return 2;
}

// Replaces whatever out held. False only when the file cannot be opened: an empty file reads as
// zero bytes, and decode then skips its loop and reports 0 pictures.
bool readFile(const char* path, std::vector<uint8_t>& out) {
    std::ifstream f(path, std::ios::binary);
    if (!f)
        return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

// A whole cropped picture goes out in one write: row by row, stdio's buffer would flush it a few KiB at a
// time, and the writes, not the decoding, would set the pace of decoding to a file.
bool writeCropped(std::FILE* out, const h264d_picture& pic, const h264d_info& info,
                  std::vector<uint8_t>& frame) {
    const uint32_t w = info.width, h = info.height;
    uint32_t cx = 0, cy = 0, cw = w, ch = h;
    // Without the flag the whole coded picture is the crop, so one copy path serves both cases.
    if (info.croppingFlag) {
        cx = info.cropLeft, cy = info.cropTop, cw = info.cropWidth, ch = info.cropHeight;
    }
    const uint8_t* y = pic.data;
    // The chroma planes are found from the coded size, not the cropped one. For 1920x1088 cropped
    // to 1920x1080, u starts at 1920 * 1088 = 2088960 and v another 960 * 544 bytes later, while
    // the output frame holds 1920 * 1080 * 3 / 2 = 3110400 bytes.
    const uint8_t* u = y + size_t{w} * h;
    const uint8_t* v = u + size_t{w / 2} * (h / 2);
    frame.resize(size_t{cw} * ch + 2 * size_t{cw / 2} * (ch / 2));
    uint8_t* dst = frame.data();
    for (uint32_t r = 0; r < ch; ++r, dst += cw)
        std::memcpy(dst, y + size_t{cy + r} * w + cx, cw);
    // Chroma has half the resolution both ways, so the crop offsets, the row length and the row
    // count are all halved. dst carries on from the luma, which puts U and then V right behind it.
    for (const uint8_t* plane : {u, v})
        for (uint32_t r = 0; r < ch / 2; ++r, dst += cw / 2)
            std::memcpy(dst, plane + size_t{cy / 2 + r} * (w / 2) + cx / 2, cw / 2);
    return std::fwrite(frame.data(), 1, frame.size(), out) == frame.size();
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
    // Unbuffered: every write is a whole picture already.
    std::setvbuf(out, nullptr, _IONBF, 0);
    // Kept across pictures so that writeCropped allocates again only when a picture outgrows it.
    std::vector<uint8_t> frame;
    bool written = true;
    h264d_instance* dec = nullptr;
    if (h264d_open(&dec, 0) != 0)
        return 1;
    const uint8_t* pos = data.data();
    const uint8_t* end = pos + data.size();
    int pictures = 0;
    // Writes out the pictures that are ready, until the decoder has no more to give. A flush
    // request is passed on until the first picture comes back; the calls after that pass 0.
    auto drain = [&](uint32_t flush) {
        h264d_picture pic;
        h264d_info info;
        while (h264d_next_picture(dec, &pic, flush) == H264D_PICTURE) {
            flush = 0;
            if (h264d_get_info(dec, &info) == 0) {
                // The call stands before the && so that a picture is still written after an
                // earlier one failed. One failure keeps written false to the end, which turns the
                // exit status into 1.
                written = writeCropped(out, pic, info, frame) && written;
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
        // H264D_ERR_STREAM alone does not end the run: decoding goes on behind the damaged part as
        // long as next has moved forward. Other negative results stop the loop, but the pictures
        // decoded so far are still drained and counted below.
        if (r < 0 && r != H264D_ERR_STREAM) {
            std::fprintf(stderr, "decode error %d\n", r);
            break;
        }
        // No progress is normal only for the two MORE results, which ask for another call with the
        // same input. With any other result, repeating the call at an unchanged pos could loop for
        // ever, so the loop ends.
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
    // fclose comes first in the condition so that the file is closed even when a write has already
    // failed.
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

int encode(int argc, char** argv) {
    int w = 0, h = 0, fps = 30, kbps = 400;
    const char* recon = nullptr;
    std::vector<const char*> files;
    // Starts at 2, behind the program name and the mode word. An option is recognised only if a
    // value follows it.
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2)
                return usage();
        } else if (a == "--fps" && i + 1 < argc) {
            fps = std::atoi(argv[++i]);
        } else if (a == "--kbps" && i + 1 < argc) {
            kbps = std::atoi(argv[++i]);
        } else if (a == "--recon" && i + 1 < argc) {
            recon = argv[++i];
        } else {
            // Unknown options land here too, as does an option at the very end without its value.
            // They are then caught as surplus file names by the count below.
            files.push_back(argv[i]);
        }
    }
    // atoi gives 0 for text that is not a number, so "--fps abc" is refused here as well.
    if (files.size() != 2 || w <= 0 || h <= 0 || fps <= 0 || kbps <= 0)
        return usage();
    std::FILE* in = std::fopen(files[0], "rb");
    std::FILE* out = std::fopen(files[1], "wb");
    std::FILE* rec = recon ? std::fopen(recon, "wb") : nullptr;
    if (!in || !out || (recon && !rec)) {
        std::fprintf(stderr, "cannot open files\n");
        return 1;
    }
    webrtc::H264Encoder enc;
    // The same rate serves as start and maximum, and the minimum stays 0. The frame rate has no
    // field in these settings and reaches the encoder through SetRates.
    webrtc::VideoCodecSettings settings{w, h, static_cast<uint32_t>(kbps), static_cast<uint32_t>(kbps), 0};
    if (enc.InitEncode(settings) != 0) {
        std::fprintf(stderr, "encoder set-up failed\n");
        return 1;
    }
    enc.SetRates(static_cast<uint32_t>(kbps), static_cast<uint32_t>(fps));
    // Widened before multiplying, so that the product is not computed in int. 640x480 gives 460800
    // bytes.
    const size_t frameSize = size_t(w) * h * 3 / 2;
    std::vector<uint8_t> frame(frameSize), coded(frameSize * 4 + 4096);
    int frames = 0;
    size_t bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // A short read ends the loop, so an incomplete frame at the end of the input is left out.
    while (std::fread(frame.data(), 1, frameSize, in) == frameSize) {
        webrtc::RawImage img{w, h, static_cast<uint32_t>(frames) * 3000u, frame.data(), frameSize, frameSize};
        webrtc::EncodedImage encoded{};
        encoded.buffer = coded.data();
        encoded.size = coded.size();
        // The first frame sets bit 0, kForceKeyFrame; later frames make no request.
        const uint32_t control = frames == 0 ? 1u : 0u;
        if (enc.Encode(control, img, encoded) != 0) {
            std::fprintf(stderr, "encode failed at frame %d\n", frames);
            return 1;
        }
        std::fwrite(encoded.buffer, 1, encoded.length, out);
        bytes += encoded.length;
        // Must follow Encode for the same frame, since Reconstruction describes the last coded
        // picture. Rows are written one at a time because a stride may exceed the plane's width.
        if (rec) {
            const uint8_t* planes[3];
            int strides[3];
            enc.Reconstruction(planes, strides);
            for (int p = 0; p < 3; ++p) {
                const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
                for (int y = 0; y < ph; ++y)
                    std::fwrite(planes[p] + y * strides[p], 1, size_t(pw), rec);
            }
        }
        ++frames;
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // The rate is worked out from the nominal fps, not from the time spent: 500000 bytes in 300
    // frames at 30 fps are 400 kbit/s. Without any frame it prints 0 and avoids the division.
    std::fprintf(stderr, "%d frames, %zu bytes, %.1f kbit/s, %.3f s\n", frames, bytes,
                 frames ? bytes * 8.0 * fps / frames / 1000.0 : 0.0, secs);
    std::fclose(in);
    std::fclose(out);
    if (rec)
        std::fclose(rec);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return usage();
    // decode takes exactly two paths; encode checks its own arguments.
    if (std::strcmp(argv[1], "decode") == 0 && argc == 4)
        return decode(argv[2], argv[3]);
    if (std::strcmp(argv[1], "encode") == 0)
        return encode(argc, argv);
    return usage();
}
