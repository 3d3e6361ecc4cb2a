/*
 * Cuts a received byte stream into packets and inflates compressed input with zlib. The assembler
 * feeds bytes into one partial record, which first fills its fixed header, decodes the body length
 * from it and then collects the body; a finished record goes to the sink and is reset for the next
 * packet. The partial record outlives a call, so a packet may arrive in pieces of any size. The
 * inflater likewise keeps one zlib stream across calls and must be started before it accepts
 * input.
 */
#include "mprotolib/mmp/mmpframing.h"

#include <QtEndian>
#include <algorithm>
#include <zlib.h>

namespace MPL {

void mmppacketfifo::reset() {
    headerBytes.resize(0);
    // The server's contact list comes in one packet of hundreds of KiB; its buffer is not kept for the
    // rest of the connection.
    if (bodyBytes.capacity() > kMMPBodyReserve)
        bodyBytes = QByteArray();
    else
        bodyBytes.resize(0);
    expectedLength = -1;
    magic = version = seq = type = dataLength = from = fromPort = 0;
}

bool mmppacketfifo::feed(const char*& data, int& count) {
    if (!headerComplete()) {
        // A header may be split between reads. With 30 bytes and then 100, the first call stores
        // 30 and returns; the second takes 14, decodes the header and goes on to the body with 86
        // left.
        const int take = std::min(count, kMMPHeaderSize - int(headerBytes.size()));
        headerBytes.append(data, take);
        data += take;
        count -= take;
        if (!headerComplete())
            return true;
        const auto* h = reinterpret_cast<const uchar*>(headerBytes.constData());
        magic = qFromLittleEndian<quint32>(h);
        version = qFromLittleEndian<quint32>(h + 4);
        seq = qFromLittleEndian<quint32>(h + 8);
        type = qFromLittleEndian<quint32>(h + 12);
        dataLength = qFromLittleEndian<quint32>(h + 16);
        from = qFromLittleEndian<quint32>(h + 20);
        fromPort = qFromLittleEndian<quint32>(h + 24);
        // The limit is tested before the cast below, so the length fits a signed 32-bit value.
        if (dataLength > kMMPMaxBodyLength)
            return false;
        expectedLength = static_cast<std::int32_t>(dataLength);
        bodyBytes.reserve(std::min<std::int32_t>(expectedLength, kMMPBodyReserve));
    }
    // With an empty body the sizes are equal at once (0 and 0), so the bytes that follow stay in
    // data for the next packet.
    if (count == 0 || bodyBytes.size() == expectedLength)
        return true;
    const int take = std::min<int>(count, expectedLength - int(bodyBytes.size()));
    bodyBytes.append(data, take);
    data += take;
    count -= take;
    return true;
}

mmppacketfifo mmppacketfifo::copy() const {
    mmppacketfifo c = *this;
    // Copying a QByteArray merely shares its storage; detaching gives the copy arrays of its own.
    c.headerBytes.detach();
    c.bodyBytes.detach();
    return c;
}

MMPPacketAssembler::Result MMPPacketAssembler::receive(const QByteArray& data, const Sink& sink,
                                                       QByteArray* rest) {
    const char* p = data.constData();
    int n = int(data.size());
    while (n > 0) {
        // After TooLarge the partial record still holds the refused header while expectedLength is
        // -1, so reset() has to come before any further receive.
        if (!partial_.feed(p, n))
            return Result::TooLarge;
        if (!partial_.isComplete())
            continue;
        ++packetsDone_;
        const bool go = sink(partial_);
        // The record is reset before the sink's answer is looked at, so a stopped call also leaves
        // the assembler at a packet boundary.
        partial_.reset();
        if (!go) {
            // p already points behind the finished packet: of 200 bytes with a 56-byte body, 44 +
            // 56 are used and the rest gets 100.
            if (rest)
                *rest = QByteArray(p, n);
            return Result::Stopped;
        }
    }
    // A packet with an empty body is complete with its 44th header byte, which may be the last one.
    if (partial_.isComplete()) {
        ++packetsDone_;
        const bool go = sink(partial_);
        partial_.reset();
        if (!go) {
            if (rest)
                rest->clear();
            return Result::Stopped;
        }
    }
    return Result::Consumed;
}

// Constructor and destructor are defined here because the header only forward-declares z_stream_s,
// and unique_ptr needs the whole type to delete it.
MMPInflater::MMPInflater() : stream_(std::make_unique<z_stream_s>()) {}

MMPInflater::~MMPInflater() {
    end();
}

bool MMPInflater::start() {
    // Ending first frees the zlib state of an earlier start, so a restart does not leak it.
    end();
    *stream_ = z_stream_s{};
    if (inflateInit(stream_.get()) != Z_OK)
        return false;
    output_.resize(kOutputSize);
    active_ = true;
    finished_ = false;
    return true;
}

void MMPInflater::end() {
    if (active_)
        inflateEnd(stream_.get());
    active_ = false;
    finished_ = false;
}

bool MMPInflater::inflate(const QByteArray& data, const std::function<bool(const QByteArray&)>& out) {
    if (!active_)
        return false;
    if (data.isEmpty())
        return true;
    // Once the stream has ended, further non-empty input is an error, since nothing can decode it.
    if (finished_)
        return false;
    stream_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream_->avail_in = uInt(data.size());
    for (;;) {
        stream_->next_out = reinterpret_cast<Bytef*>(output_.data());
        stream_->avail_out = uInt(kOutputSize);
        const int rc = ::inflate(stream_.get(), Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible. If the data inflates to exactly
        // 32768 bytes, the first round fills the output and the second gets this code with nothing
        // produced, then leaves normally below.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            return false;
        const int produced = kOutputSize - int(stream_->avail_out);
        // The receiver gets a copy of the piece, because output_ is overwritten in the next round.
        // When it refuses, no member is touched again.
        if (produced > 0 && !out(QByteArray(output_.constData(), produced)))
            return true; // the receiver stopped (the connection went away)
        if (rc == Z_STREAM_END) {
            finished_ = true;
            return stream_->avail_in == 0;
        }
        // Output that came back full may not be all: zlib can hold more. Otherwise every byte was used.
        if (stream_->avail_out != 0)
            return true;
    }
}

QByteArray toBase64(const QByteArray& data) {
    return data.toBase64();
}

} // namespace MPL
