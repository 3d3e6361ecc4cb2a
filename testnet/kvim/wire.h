// The KVIM wire format as the loopback server speaks it, written here from the packet layouts and
// shared with no client code: the 44-byte header, body writers and bounded readers, and a framer that
// cuts a byte stream into packets. Plain values; use from one thread at a time.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace testnet::kvim {

inline constexpr quint32 kMagic = 0xDEADBEEF;
inline constexpr quint32 kVersion = 0x00010018;
inline constexpr int kHeaderSize = 44;
// Bodies above this are refused and the connection is closed.
inline constexpr quint32 kMaxBody = 16 * 1024 * 1024;

// Packet types the server reads or writes.
enum Type : quint32 {
    Hello = 0x1001,
    HelloAck = 0x1002,
    LoginAck = 0x1004,
    LoginRejected = 0x1005,
    Ping = 0x1006,
    MessageOut = 0x1008,
    MessageIn = 0x1009,
    UserStatus = 0x100F,
    MessageReceived = 0x1011,
    MessageStatus = 0x1012,
    Logout = 0x1013,
    UserInfo = 0x1015,
    AddContact = 0x1019,
    AddContactAck = 0x101A,
    ModifyContact = 0x101B,
    ModifyContactAck = 0x101C,
    OfflineMessage = 0x101D,
    DeleteOffline = 0x101E,
    Authorize = 0x1020,
    AuthorizeAck = 0x1021,
    ChangeStatus = 0x1022,
    MpopRequest = 0x1024,
    MpopKey = 0x1025,
    CardResult = 0x1028,
    CardRequest = 0x1029,
    CallReport = 0x1034,
    ContactList = 0x1037,
    Sms = 0x1039,
    SmsAck = 0x1040,
    UdpMedia = 0x1059,
    UdpMediaAck = 0x1060,
    Microblog = 0x1063,
    UserExtStatus = 0x1077,
    MicroblogPost = 0x1064,
    Login = 0x1078,
    CompressionAccepted = 0x1087,
    CompressionRefused = 0x1088,
    CompressionRequest = 0x1089,
    DeviceInfo = 0x1090,
    VoiceSessionRequest = 0x1097,
    VoiceSessionAnswer = 0x1098,
    PushToken = 0x1099,
};

// Builds a body: UL little-endian u32; S a length-prefixed byte string; W the same with UTF-16LE text.
class Writer {
public:
    Writer& ul(quint32 value);
    Writer& s(const QByteArray& bytes);
    Writer& latin1(const QString& text) { return s(text.toLatin1()); }
    Writer& utf8(const QString& text) { return s(text.toUtf8()); }
    Writer& w(const QString& text);
    Writer& raw(const QByteArray& bytes);
    const QByteArray& bytes() const { return bytes_; }

private:
    QByteArray bytes_;
};

// Reads a body; reading past the end yields 0 or empty and sets failed().
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : bytes_(bytes) {}
    quint32 ul();
    QByteArray s();
    QString latin1() { return QString::fromLatin1(s()); }
    QString utf8() { return QString::fromUtf8(s()); }
    QString w();
    QByteArray raw(int count);
    QByteArray rest();
    int remaining() const { return static_cast<int>(bytes_.size() - pos_); }
    bool atEnd() const { return remaining() <= 0; }
    bool failed() const { return failed_; }

private:
    QByteArray bytes_;
    qsizetype pos_ = 0;
    bool failed_ = false;
};

struct Packet {
    quint32 magic = kMagic;
    quint32 seq = 0;
    quint32 type = 0;
    QByteArray body;
};

// Header and body of one packet as it goes on the wire.
QByteArray frame(quint32 seq, quint32 type, const QByteArray& body);

// Cuts a byte stream into packets. After a body over kMaxBody, error() is set and nothing more is read.
class Framer {
public:
    void feed(const QByteArray& bytes);
    // The next complete packet, if any.
    std::optional<Packet> next();
    bool error() const { return error_; }

private:
    QByteArray buffer_;
    bool error_ = false;
};

// An LPS list {UL count, count x LPS} as a block of bytes, and back.
QByteArray stringListBlock(const QStringList& items);
QStringList readStringListBlock(const QByteArray& block);

// Base64 without line breaks, as the protocol carries it.
inline QByteArray base64(const QByteArray& bytes) {
    return bytes.toBase64();
}

} // namespace testnet::kvim
