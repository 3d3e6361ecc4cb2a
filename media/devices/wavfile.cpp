/*
 * Reads and writes RIFF/WAVE files through C stdio. The reader walks the chunks until it stands at
 * the samples, then hands out exact blocks, counting down dataLeft_. The writer puts a header at
 * the front, appends samples and rewrites the header with the new lengths after each write, so
 * between calls the file position is at the end. Both drop their file on a failed read or write,
 * and later calls see a null file_.
 */
#include "media/devices/wavfile.h"

#include <cstdint>
#include <cstring>

namespace media {

namespace {

constexpr size_t kMaxPath = 1024;
// Bounds the walk in Open: samples that do not start within the first 20 chunks are not found, and
// the file is refused.
constexpr int kMaxChunks = 20;
// 12 bytes of RIFF and WAVE, 24 of the format chunk, 8 for the head of the data chunk.
constexpr int kHeaderBytes = 44;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

uint32_t le32(const uint8_t* p) {
    // Widened before shifting: a byte of 0x80 or more shifted by 24 as an int would run into the
    // sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
}

bool readExactly(std::FILE* f, void* buf, size_t n) {
    return std::fread(buf, 1, n, f) == n;
}

// Chunks are padded to an even length; the pad byte is not counted in the chunk's length.
bool skip(std::FILE* f, uint32_t length) {
    // A length of 5 moves 6 bytes. Seeking beyond the end of a file can succeed, so a truncated
    // chunk shows up only at the next read.
    return std::fseek(f, long(length) + long(length & 1), SEEK_CUR) == 0;
}

} // namespace

std::unique_ptr<WavReader> WavReader::Create() {
    return std::unique_ptr<WavReader>(new WavReader);
}

WavReader::~WavReader() {
    Close();
}

int WavReader::Open(const char* path) {
    if (!path || std::strlen(path) > kMaxPath)
        return -1;
    Close();
    file_ = std::fopen(path, "rb");
    if (!file_)
        return -1;
    path_ = path;
    uint8_t riff[12];
    if (!readExactly(file_, riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        Close();
        return -1;
    }
    bool haveFormat = false;
    for (int i = 0; i < kMaxChunks; ++i) {
        uint8_t head[8];
        if (!readExactly(file_, head, sizeof head))
            break;
        const uint32_t length = le32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0) {
            uint8_t fmt[16];
            if (length < sizeof fmt || !readExactly(file_, fmt, sizeof fmt))
                break;
            const uint16_t tag = le16(fmt);
            if (tag != kFormatPcm && tag != kFormatExtensible)
                break;
            channels_ = le16(fmt + 2);
            sampleRate_ = int(le32(fmt + 4));
            bitsPerSample_ = le16(fmt + 14);
            // Longer format chunks, such as the extensible one, have their remaining bytes
            // skipped. Taking off 16, an even number, leaves the padding rule intact.
            if (!skip(file_, length - uint32_t(sizeof fmt)))
                break;
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0) {
            // Samples ahead of their format cannot be interpreted, so such a file is refused.
            if (!haveFormat)
                break;
            dataLeft_ = length;
            return 0;
        } else if (!skip(file_, length)) {
            break;
        }
    }
    Close();
    return -1;
}

int WavReader::Read(void* buf, int len) {
    if (len <= 0)
        return 0;
    if (!file_)
        return -1;
    // No partial blocks: with 100 bytes left, a request for 320 answers -1 and closes the file.
    // The check against dataLeft_ also keeps later chunks out of the audio.
    if (len > dataLeft_ || !readExactly(file_, buf, size_t(len))) {
        Close();
        return -1;
    }
    dataLeft_ -= len;
    return len;
}

void WavReader::Close() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    path_.clear();
    dataLeft_ = 0;
}

std::unique_ptr<WavWriter> WavWriter::Create() {
    return std::unique_ptr<WavWriter>(new WavWriter);
}

WavWriter::~WavWriter() {
    Close();
}

int WavWriter::Open(const char* path) {
    if (!path || std::strlen(path) > kMaxPath)
        return -1;
    Close();
    file_ = std::fopen(path, "wb");
    if (!file_)
        return -1;
    path_ = path;
    // Reset only after Close() above, which still writes the previous file's header from the old
    // count.
    dataBytes_ = 0;
    if (!writeHeader()) {
        Close();
        return -1;
    }
    return 0;
}

// With 320 bytes of 16 kHz mono 16-bit samples the RIFF length is 356, the data length 320, the
// byte rate 32000 and the block size 2. The final seek returns to the end, where the next Write
// appends.
bool WavWriter::writeHeader() {
    uint8_t h[kHeaderBytes];
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, uint32_t(dataBytes_ + kHeaderBytes - 8));
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, kFormatPcm);
    put16(h + 22, uint16_t(channels_));
    put32(h + 24, uint32_t(sampleRate_));
    put32(h + 28, uint32_t(sampleRate_ * channels_ * bitsPerSample_ / 8));
    put16(h + 32, uint16_t(channels_ * bitsPerSample_ / 8));
    put16(h + 34, uint16_t(bitsPerSample_));
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, uint32_t(dataBytes_));
    // Flushed each time: a recording of a process that is killed stays readable up to its last write.
    return std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, file_) == sizeof h &&
           std::fseek(file_, 0, SEEK_END) == 0 && std::fflush(file_) == 0;
}

bool WavWriter::Write(const void* data, int len) {
    if (!file_)
        return len < 0;
    // Nothing to write (a negative length, or none): nothing is written, not even from a null buffer.
    if (len <= 0)
        return true;
    if (std::fwrite(data, 1, size_t(len), file_) != size_t(len)) {
        // Closed directly, since Close() would try to write the header again. The bytes of the
        // failed write are not counted.
        std::fclose(file_);
        file_ = nullptr;
        path_.clear();
        return false;
    }
    dataBytes_ += len;
    if (!writeHeader()) {
        std::fclose(file_);
        file_ = nullptr;
        path_.clear();
        return false;
    }
    return true;
}

void WavWriter::Close() {
    if (!file_)
        return;
    writeHeader();
    std::fclose(file_);
    file_ = nullptr;
    path_.clear();
}

} // namespace media
