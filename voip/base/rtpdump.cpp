/*
 * Writes RTP and RTCP packets to a stream as timed dump records and reads them back. On both sides
 * the file header is handled lazily, by the first packet call, so callers never deal with it.
 * Fields pass through ByteBuffer. The reader keeps a failed state, because after a bad header or
 * record the position of the next one is unknown.
 */
#include "voip/base/rtpdump.h"

#include "voip/base/bytebuffer.h"
#include "voip/base/timeutils.h"

#include <QDateTime>

namespace talk_base {

namespace {
constexpr char kFirstLine[] = "#!rtpplay1.0 0.0.0.0/0\n";
constexpr char kPrefix[] = "#!rtpplay1.0 ";
constexpr size_t kMaxFirstLine = 80;
constexpr size_t kFileHeaderSize = 16;
constexpr size_t kPacketHeaderSize = 8;
} // namespace

RtpDumpWriter::RtpDumpWriter(StreamInterface* stream)
    : stream_(stream), start_(Time()), wall_start_ms_(QDateTime::currentMSecsSinceEpoch()) {}

uint32_t RtpDumpWriter::GetElapsedTime() const {
    return TimeSince(start_);
}

bool RtpDumpWriter::WriteHeader() {
    ByteBuffer buf;
    buf.WriteString(kFirstLine);
    // Wall time is split into seconds and microseconds: 1234567 ms becomes 1234 and 567000. With
    // the three zero fields this makes the 16 bytes that ReadHeader expects.
    buf.WriteUInt32(uint32_t(wall_start_ms_ / 1000));
    buf.WriteUInt32(uint32_t((wall_start_ms_ % 1000) * 1000));
    buf.WriteUInt32(0);
    buf.WriteUInt16(0);
    buf.WriteUInt16(0);
    return stream_->Write(buf.Data(), buf.Length());
}

bool RtpDumpWriter::WritePacket(const void* data, size_t len, bool rtcp) {
    // The record length is 16 bits and counts its own 8-byte header, so the data may be 65527
    // bytes at most.
    if (!stream_ || len > 0xFFFF - kPacketHeaderSize)
        return false;
    if (!header_written_) {
        if (!WriteHeader())
            return false;
        header_written_ = true;
    }
    ByteBuffer buf;
    // A 172-byte RTP packet is written as 180 and 172, an RTCP packet of that size as 180 and 0.
    buf.WriteUInt16(uint16_t(len + kPacketHeaderSize));
    buf.WriteUInt16(rtcp ? 0 : uint16_t(len));
    buf.WriteUInt32(GetElapsedTime());
    buf.WriteBytes(static_cast<const char*>(data), len);
    return stream_->Write(buf.Data(), buf.Length());
}

bool RtpDumpReader::ReadHeader() {
    std::string line;
    char c = 0;
    // Read byte by byte, so that the stream stops right after the newline, where the binary header
    // begins.
    while (line.size() < kMaxFirstLine) {
        if (stream_->Read(&c, 1) != 1)
            return false;
        line.push_back(c);
        if (c == '\n')
            break;
    }
    if (line.compare(0, sizeof kPrefix - 1, kPrefix) != 0 || line.back() != '\n')
        return false;
    char header[kFileHeaderSize];
    if (stream_->Read(header, sizeof header) != sizeof header)
        return false;
    ByteBuffer buf(header, sizeof header);
    uint32_t sec = 0, usec = 0;
    buf.ReadUInt32(&sec);
    buf.ReadUInt32(&usec);
    start_time_ms_ = sec * 1000u + usec / 1000u;
    return true;
}

bool RtpDumpReader::ReadPacket(RtpDumpPacket* packet) {
    if (!stream_ || failed_)
        return false;
    if (!header_read_) {
        if (!ReadHeader()) {
            failed_ = true;
            return false;
        }
        header_read_ = true;
    }
    char header[kPacketHeaderSize];
    // A short read here counts as the end of the file and leaves failed_ unset.
    if (stream_->Read(header, sizeof header) != sizeof header)
        return false;
    ByteBuffer buf(header, sizeof header);
    uint16_t dumpLen = 0, originalLen = 0;
    uint32_t elapsed = 0;
    buf.ReadUInt16(&dumpLen);
    buf.ReadUInt16(&originalLen);
    buf.ReadUInt32(&elapsed);
    // A length below 8 would wrap around in the subtraction that sizes the data.
    if (dumpLen < kPacketHeaderSize) {
        failed_ = true;
        return false;
    }
    packet->data.resize(dumpLen - kPacketHeaderSize);
    if (!packet->data.empty() &&
        stream_->Read(packet->data.data(), packet->data.size()) != packet->data.size()) {
        failed_ = true;
        return false;
    }
    packet->elapsed_time = elapsed;
    packet->is_rtcp = originalLen == 0;
    return true;
}

} // namespace talk_base
