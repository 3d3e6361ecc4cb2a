/*
 * Reads advance a start index over the stored bytes and writes append at the end, so one buffer
 * can be filled and drained in turn. Bytes already read stay in memory until Clear. Each reader
 * checks the remaining length before it touches the output or the index.
 */
#include "voip/base/bytebuffer.h"

#include <cstring>

namespace talk_base {

bool ByteBuffer::ReadUInt8(uint8_t* val) {
    if (Length() < 1)
        return false;
    *val = uint8_t(bytes_[start_]);
    start_ += 1;
    return true;
}

bool ByteBuffer::ReadUInt16(uint16_t* val) {
    if (Length() < 2)
        return false;
    // Unsigned bytes are needed because char may be signed: 0xFF would widen to -1 and its sign
    // bits would overwrite the high half.
    const auto* p = reinterpret_cast<const uint8_t*>(Data());
    *val = uint16_t((p[0] << 8) | p[1]);
    start_ += 2;
    return true;
}

bool ByteBuffer::ReadUInt32(uint32_t* val) {
    if (Length() < 4)
        return false;
    const auto* p = reinterpret_cast<const uint8_t*>(Data());
    *val = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    start_ += 4;
    return true;
}

bool ByteBuffer::ReadBytes(char* out, size_t len) {
    if (Length() < len)
        return false;
    if (len)
        std::memcpy(out, Data(), len);
    start_ += len;
    return true;
}

bool ByteBuffer::ReadString(std::string* out, size_t len) {
    if (Length() < len)
        return false;
    out->assign(Data(), len);
    start_ += len;
    return true;
}

bool ByteBuffer::Consume(size_t len) {
    if (Length() < len)
        return false;
    start_ += len;
    return true;
}

// High byte first: 0x1234 is stored as 0x12, 0x34.
void ByteBuffer::WriteUInt16(uint16_t val) {
    bytes_.push_back(char(val >> 8));
    bytes_.push_back(char(val));
}

void ByteBuffer::WriteUInt32(uint32_t val) {
    WriteUInt16(uint16_t(val >> 16));
    WriteUInt16(uint16_t(val));
}

void ByteBuffer::SetUInt16At(size_t offset, uint16_t val) {
    if (start_ + offset + 2 > bytes_.size())
        return;
    bytes_[start_ + offset] = char(val >> 8);
    bytes_[start_ + offset + 1] = char(val);
}

} // namespace talk_base
