// Bit reader over one NAL unit's payload (emulation prevention already removed). The buffer it reads
// must carry kBitReaderPadding readable zero bytes behind its end; reads past the end yield zero bits
// and mark the reader as overrun. Used on the decoding thread only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h264 {

constexpr size_t kBitReaderPadding = 16;

class BitReader {
public:
    BitReader() = default;
    BitReader(const uint8_t* data, size_t bytes) : data_(data), bytes_(bytes), bits_(bytes * 8) {}

    uint32_t show32() const {
        const size_t byte = pos_ >> 3;
        if (byte >= bytes_)
            return 0;
        uint64_t w = 0;
        for (int i = 0; i < 8; ++i)
            w = (w << 8) | data_[byte + static_cast<size_t>(i)];
        return static_cast<uint32_t>((w << (pos_ & 7)) >> 32);
    }
    // n in 1..32
    uint32_t read(int n) {
        const uint32_t v = show32() >> (32 - n);
        skip(n);
        return v;
    }
    bool readFlag() { return read(1) != 0; }
    void skip(size_t n) {
        pos_ += n;
        if (pos_ > bits_)
            overrun_ = true;
    }
    // ue(v) with prefixes of up to 32 zero bits; false on overrun.
    uint32_t ue() {
        uint32_t w = show32();
        if (w >= 0x10000u) {
            const int lz = __builtin_clz(w);
            skip(static_cast<size_t>(lz));
            return read(lz + 1) - 1;
        }
        int lz = 0;
        while (lz < 32 && !readFlag()) {
            ++lz;
            if (overrun_)
                return 0;
        }
        if (lz == 0)
            return 0;
        if (lz == 32) {
            // 2^32 - 1 + 32 more bits: only the all-zero suffix stays in range.
            const uint32_t rest = read(32);
            if (rest != 0)
                overrun_ = true;
            return 0xffffffffu;
        }
        return ((1u << lz) - 1) + read(lz);
    }
    int32_t se() {
        const uint32_t k = ue();
        if (k & 1)
            return static_cast<int32_t>((k >> 1) + 1);
        return -static_cast<int32_t>(k >> 1);
    }
    bool moreRbspData() const {
        if (pos_ >= bits_)
            return false;
        const size_t left = bits_ - pos_;
        if (left > 8)
            return true;
        const uint32_t v = show32() >> (32 - left);
        return v != (1u << (left - 1));
    }
    bool byteAligned() const { return (pos_ & 7) == 0; }
    bool overrun() const { return overrun_; }
    size_t position() const { return pos_; }
    size_t bitsLeft() const { return pos_ >= bits_ ? 0 : bits_ - pos_; }
    void setPosition(size_t p) {
        pos_ = p;
        overrun_ = pos_ > bits_;
    }

private:
    const uint8_t* data_ = nullptr;
    size_t bytes_ = 0;
    size_t bits_ = 0;
    size_t pos_ = 0;
    bool overrun_ = false;
};

} // namespace h264
