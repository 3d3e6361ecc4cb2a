// Reader and writer of RTP dump files in the rtpplay format: a text line "#!rtpplay1.0 address/port",
// a 16-byte header holding the start time, then one record per packet: 16-bit record length (8 + data),
// 16-bit original length (0 marks RTCP), 32-bit milliseconds since the start, and the packet. All
// fields big-endian. One thread at a time per reader or writer.
#pragma once

#include "voip/base/stream.h"

#include <cstdint>
#include <string>

namespace talk_base {

struct RtpDumpPacket {
    uint32_t elapsed_time = 0;
    bool is_rtcp = false;
    std::string data;
};

class RtpDumpWriter {
public:
    // Writes to `stream` (not owned); the start time is now.
    explicit RtpDumpWriter(StreamInterface* stream);
    bool WriteRtpPacket(const void* data, size_t len) { return WritePacket(data, len, false); }
    bool WriteRtcpPacket(const void* data, size_t len) { return WritePacket(data, len, true); }
    bool WritePacket(const void* data, size_t len, bool rtcp);
    // Milliseconds since the writer was made (the transport clock).
    uint32_t GetElapsedTime() const;

private:
    bool WriteHeader();
    StreamInterface* stream_;
    bool header_written_ = false;
    uint32_t start_ = 0;
    int64_t wall_start_ms_ = 0;
};

class RtpDumpReader {
public:
    explicit RtpDumpReader(StreamInterface* stream) : stream_(stream) {}
    // The next packet; false at the end of the file or on a damaged record.
    bool ReadPacket(RtpDumpPacket* packet);
    // Start time of the dump in milliseconds (wrapping), valid once a packet has been read.
    uint32_t start_time_ms() const { return start_time_ms_; }

private:
    bool ReadHeader();
    StreamInterface* stream_;
    bool header_read_ = false;
    bool failed_ = false;
    uint32_t start_time_ms_ = 0;
};

} // namespace talk_base
