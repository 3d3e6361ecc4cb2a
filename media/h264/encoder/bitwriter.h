// Bit writer of the encoder: MSB-first into a bounded byte buffer. Writing past the end sets an
// overflow mark instead of touching memory beyond it. Used by one encoder call at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h264 {

class BitWriter {
public:
    void start(uint8_t* buf, size_t capacity) {
        buf_ = buf;
        cap_ = capacity;
        pos_ = 0;
        acc_ = 0;
        free_ = 64;
        overflow_ = false;
    }
    void put(int n, uint32_t v) {
        if (n == 0)
            return;
        if (n < free_) {
            acc_ |= uint64_t{v & (n == 32 ? 0xffffffffu : ((1u << n) - 1))} << (free_ - n);
            free_ -= n;
        } else {
            const uint64_t mask = n == 32 ? 0xffffffffull : ((1ull << n) - 1);
            const uint64_t val = v & mask;
            const int rest = n - free_;
            acc_ |= val >> rest;
            flushWord();
            acc_ = rest ? (val << (64 - rest)) : 0;
            free_ = 64 - rest;
        }
    }
    void ue(uint32_t v) {
        const uint64_t x = uint64_t{v} + 1;
        const int len = 63 - __builtin_clzll(x);
        if (len < 16) {
            put(2 * len + 1, static_cast<uint32_t>(x));
        } else {
            put(len, 0);
            put(len + 1, static_cast<uint32_t>(x));
        }
    }
    void se(int32_t v) {
        ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * int64_t{v}));
    }
    size_t bits() const { return pos_ * 8 + static_cast<size_t>(64 - free_); }
    void align() {
        const int r = (64 - free_) & 7;
        if (r)
            put(8 - r, 0);
    }
    // Stores the pending bits (the writer must be byte aligned); returns the byte count.
    size_t finish() {
        const int used = 64 - free_;
        for (int i = 0; i < used / 8; ++i)
            putByte(static_cast<uint8_t>(acc_ >> (56 - 8 * i)));
        acc_ = 0;
        free_ = 64;
        return pos_;
    }
    // Stores the pending bits (a last partial byte padded with zeros) at the write position, without
    // advancing: the writer goes on as it was.
    void flush() {
        const int used = 64 - free_;
        for (int i = 0; i < (used + 7) / 8; ++i) {
            if (pos_ + size_t(i) < cap_)
                buf_[pos_ + size_t(i)] = static_cast<uint8_t>(acc_ >> (56 - 8 * i));
            else
                overflow_ = true;
        }
    }
    bool overflow() const { return overflow_; }
    const uint8_t* data() const { return buf_; }

private:
    void putByte(uint8_t b) {
        if (pos_ < cap_)
            buf_[pos_] = b;
        else
            overflow_ = true;
        ++pos_;
    }
    void flushWord() {
        for (int i = 0; i < 8; ++i)
            putByte(static_cast<uint8_t>(acc_ >> (56 - 8 * i)));
    }

    uint8_t* buf_ = nullptr;
    size_t cap_ = 0;
    size_t pos_ = 0;
    uint64_t acc_ = 0;
    int free_ = 64;
    bool overflow_ = false;
};

// The bit writer's operations as the encoder's routine set names them.
// Starts the writer at `buf` (of `capacity` bytes) with an empty accumulator.
inline void h264enc_bits_start(BitWriter& bw, uint8_t* buf, size_t capacity) {
    bw.start(buf, capacity);
}
// Appends the low n bits of v (n <= 32).
inline void h264enc_bits_put(BitWriter& bw, int n, uint32_t v) {
    bw.put(n, v);
}
// ue(v): v + 1 in 2 x floor(log2(v + 1)) + 1 bits.
inline void h264enc_bits_put_ue(BitWriter& bw, uint32_t v) {
    bw.ue(v);
}
// se(v): ue of 2v - 1 for v > 0, of -2v otherwise.
inline void h264enc_bits_put_se(BitWriter& bw, int32_t v) {
    bw.se(v);
}
// The bits written since the start.
inline size_t h264enc_bits_count(const BitWriter& bw) {
    return bw.bits();
}
// Pads with zero bits to a byte boundary; the bit count then.
inline size_t h264enc_bits_align(BitWriter& bw) {
    bw.align();
    return bw.bits();
}
// Stores what the accumulator holds at the write position without advancing.
inline void h264enc_bits_flush(BitWriter& bw) {
    bw.flush();
}

// Length in bits of se(v).
inline int seBits(int v) {
    const uint32_t c = v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v);
    return 2 * (31 - __builtin_clz(c + 1)) + 1;
}
inline int ueBits(uint32_t v) {
    return 2 * (31 - __builtin_clz(v + 1)) + 1;
}

} // namespace h264
