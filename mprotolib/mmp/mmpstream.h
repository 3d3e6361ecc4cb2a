// One KVIM packet being built (its first 44 bytes are the header) or a read view over a received body,
// with the few writers that only KVIM packets need. "mpl" thread only, like its session.
#pragma once

#include "qmlib/combaselib/streams/qmbytesstream.h"

#include <cstdint>

namespace MPL {

struct mmppacketfifo;

class MMPStream : public QMBytesStream {
public:
    // A packet of `type` with seq 0 and length 0, ready for body writes.
    explicit MMPStream(std::uint32_t type);
    // An empty block without a header, written into a packet later as one item.
    MMPStream();
    MMPStream(const uchar* data, int length) : QMBytesStream(data, length) {}
    explicit MMPStream(const QByteArray& bytes) : QMBytesStream(bytes) {}
    // A read view over the body of a received packet.
    explicit MMPStream(const mmppacketfifo& packet);
    ~MMPStream() override = default;

    void writeHeader(std::uint32_t seq, std::uint32_t type);
    // Empties the stream, keeping its buffer, and writes a fresh header.
    void reset(std::uint32_t type);
    void setSequence(std::uint32_t seq);
    // Stamps the body length (everything after the header).
    void setDataLength();

    // Usage-report items of the login packet: key, kind (1 bytes, 2 number, 3 nested), value.
    void appendStatBytes(std::uint32_t key, const QByteArray& value);
    void appendStatUInt(std::uint32_t key, std::uint32_t value);
    void appendStatNested(std::uint32_t key, const MMPStream& block);
    // Keyed fields of a directory search.
    void appendKeyLPS(std::uint32_t key, const QString& text);
    void appendKeyLPSUtf16(std::uint32_t key, const QString& text);
};

} // namespace MPL
