// The statistics record of one call attempt (who called whom from which account, how the media went,
// how long it lasted) and the file form of the store of unsent records: a JSON array of objects with
// the keys "sessionId", "profileId", "opponent", "flags", "cancelBeforeBroken", "initiator" and
// "duration". Values; any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// Bits of VOIPCallStat::flags (the server reads them as they stand).
enum class CallStatFlag : std::uint32_t {
    Voice = 0x400,
    File = 0x800,
    UseProxy = 0x4000,
    Connected = 0x8000,
    CriticalError = 0x10000,
    HardwareErrorObject = 0x40000,
    Phone = 0x100000,
    UDP = 0x200000,
    Video = 0x400000,
    Initiator = 0x1000000,
    Begun = 0x2000000,
    ConnectionLost = 0x4000000,
    InitializationFailed = 0x10000000,
    InProgress = 0x20000000,
    OpponentIsUVO = 0x80000000,
};

constexpr std::uint32_t operator|(CallStatFlag a, CallStatFlag b) {
    return std::uint32_t(a) | std::uint32_t(b);
}
constexpr std::uint32_t operator|(std::uint32_t a, CallStatFlag b) {
    return a | std::uint32_t(b);
}

// The four call kinds, of which a record has one.
inline constexpr std::uint32_t kCallStatKinds =
    CallStatFlag::Voice | CallStatFlag::File | CallStatFlag::Phone | CallStatFlag::Video;

struct VOIPCallStat {
    std::int32_t sessionId = 0;
    QString profileId; // the account's uid
    QString opponent;  // the peer's contact uid
    std::uint32_t flags = 0;
    bool cancelBeforeBroken = false;
    bool initiator = false;
    std::int32_t duration = 0; // seconds

    bool has(CallStatFlag flag) const { return (flags & std::uint32_t(flag)) != 0; }
    void setFlag(std::uint32_t bits, bool value) { flags = value ? (flags | bits) : (flags & ~bits); }
    void setFlag(CallStatFlag flag, bool value) { setFlag(std::uint32_t(flag), value); }
    QString description() const;

    bool operator==(const VOIPCallStat&) const = default;
};

namespace callstats {

QByteArray encode(const QList<VOIPCallStat>& stats);
// Nothing when the bytes are no JSON array. An element that is no record of that form is skipped, so
// one bad record does not cost the others.
std::optional<QList<VOIPCallStat>> decode(const QByteArray& bytes);

} // namespace callstats
