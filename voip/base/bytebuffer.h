// A growable byte buffer with big-endian readers and writers, for STUN messages, relay frames and the
// statistics reports. Reads consume from the front; a short read fails and consumes nothing. A plain
// value; one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace talk_base {

class ByteBuffer {
public:
    ByteBuffer() = default;
    ByteBuffer(const char* data, size_t len) : bytes_(data, len) {}

    const char* Data() const { return bytes_.data() + start_; }
    size_t Length() const { return bytes_.size() - start_; }

    bool ReadUInt8(uint8_t* val);
    bool ReadUInt16(uint16_t* val);
    bool ReadUInt32(uint32_t* val);
    bool ReadBytes(char* out, size_t len);
    bool ReadString(std::string* out, size_t len);
    bool Consume(size_t len);

    void WriteUInt8(uint8_t val) { bytes_.push_back(char(val)); }
    void WriteUInt16(uint16_t val);
    void WriteUInt32(uint32_t val);
    void WriteBytes(const char* data, size_t len) { bytes_.append(data, len); }
    void WriteString(const std::string& s) { bytes_.append(s); }
    // Overwrites two bytes at `offset` from the front (big-endian).
    void SetUInt16At(size_t offset, uint16_t val);
    void Clear() {
        bytes_.clear();
        start_ = 0;
    }

private:
    std::string bytes_;
    size_t start_ = 0;
};

} // namespace talk_base
