// Framing of the KVIM byte stream: the 44-byte packet header, the received packet record, the
// assembler that cuts a byte stream into packets, and the decompressor of compressed server input.
// Used by one session on the "mpl" thread; nothing here is locked.
#pragma once

#include <QByteArray>
#include <QList>
#include <cstdint>
#include <functional>
#include <memory>

struct z_stream_s;

namespace MPL {

inline constexpr std::uint32_t kMMPMagic = 0xDEADBEEFu;
inline constexpr std::uint32_t kMMPVersion = 0x00010018u;
inline constexpr int kMMPHeaderSize = 44;
// No server sends bodies anywhere near this; a larger length means a broken or hostile peer.
inline constexpr std::uint32_t kMMPMaxBodyLength = 16u * 1024u * 1024u;

// What a body's array reserves at most before its bytes arrive; bodies beyond it grow as they come.
inline constexpr int kMMPBodyReserve = 1 << 16;

// One received packet, complete or still being collected. Reset keeps the storage of its arrays for
// the next packet, except a body's that an outsized packet grew beyond kMMPBodyReserve.
struct mmppacketfifo {
    QByteArray headerBytes;
    QByteArray bodyBytes;
    std::int32_t expectedLength = -1;
    std::uint32_t magic = 0;
    std::uint32_t version = 0;
    std::uint32_t seq = 0;
    std::uint32_t type = 0;
    std::uint32_t dataLength = 0;
    std::uint32_t from = 0;
    std::uint32_t fromPort = 0;

    void reset();
    bool headerComplete() const { return headerBytes.size() == kMMPHeaderSize; }
    bool isComplete() const { return headerComplete() && bodyBytes.size() == expectedLength; }
    // Takes from the front of data what this record still needs; advances data and lowers count.
    // Returns false when the header announces a body longer than kMMPMaxBodyLength.
    bool feed(const char*& data, int& count);
    // A deep copy: the result shares no storage with this record.
    mmppacketfifo copy() const;
};

// Cuts plain bytes into packets and hands each complete one to the sink at once, in arrival order.
// Handing them over one by one lets a packet change how the bytes after it are read (compression
// switched on by its answer): the sink returns false to stop, and the rest is returned to the caller.
class MMPPacketAssembler {
public:
    enum class Result {
        Consumed, // every byte was framed
        Stopped,  // the sink asked to stop; `rest` holds the bytes after the last packet
        TooLarge, // a header announced an oversized body: the stream cannot be trusted any more
    };
    using Sink = std::function<bool(const mmppacketfifo&)>;

    Result receive(const QByteArray& data, const Sink& sink, QByteArray* rest = nullptr);
    // Drops a partly received packet (the connection ended).
    void reset() { partial_.reset(); }
    bool hasPartialPacket() const { return !partial_.headerBytes.isEmpty(); }
    // The body length that the partly received packet announced (0 until its header is whole).
    std::uint32_t partialBodyLength() const { return partial_.headerComplete() ? partial_.dataLength : 0; }
    // The packets handed to the sink so far.
    std::uint64_t packetsDone() const { return packetsDone_; }

private:
    mmppacketfifo partial_;
    std::uint64_t packetsDone_ = 0;
};

// The decompressor of the server's input once compression is on: one zlib stream for the rest of the
// connection. Every step removes what zlib consumed and drains all output before more input is given.
class MMPInflater {
public:
    MMPInflater();
    ~MMPInflater();
    MMPInflater(const MMPInflater&) = delete;
    MMPInflater& operator=(const MMPInflater&) = delete;

    bool start();
    void end();
    bool isActive() const { return active_; }
    // Inflates `data`, handing the produced bytes to `out` in pieces of at most kOutputSize. False on a
    // zlib error or bytes after the end of the stream: the connection must be closed.
    bool inflate(const QByteArray& data, const std::function<bool(const QByteArray&)>& out);

    static constexpr int kOutputSize = 0x8000;

private:
    std::unique_ptr<z_stream_s> stream_;
    QByteArray output_;
    bool active_ = false;
    bool finished_ = false;
};

// Standard base64 without line breaks.
QByteArray toBase64(const QByteArray& data);

} // namespace MPL
