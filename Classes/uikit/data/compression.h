// gzip and zlib over the system zlib: one gzip member in and out, and auto-detected zlib or gzip streams.
// Every call sets up and tears down its own stream; any thread. Inflation stops at a size cap, since the
// input comes from servers.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringConverter>
#include <optional>

namespace uikit::data {

inline constexpr qsizetype kDefaultInflateLimit = 64 * 1024 * 1024;

// One complete gzip member: header checked and skipped within bounds, raw deflate, CRC-32 and size of
// the trailer checked. Nothing for a damaged, truncated or oversized member.
std::optional<QByteArray> decompressedGzipData(const QByteArray& member,
                                               qsizetype limit = kDefaultInflateLimit);
// The inflated bytes as a new buffer of their own; the bytes given are left as they are.
std::optional<QByteArray> decompressGzip(const QByteArray& bytes, qsizetype limit = kDefaultInflateLimit);
// Replaces the bytes with their inflated form; leaves them as they are when they do not inflate.
bool decompressUsingGzip(QByteArray& bytes, qsizetype limit = kDefaultInflateLimit);

// A zlib or gzip stream (header detected); empty input gives empty output. Nothing when the stream is
// damaged, truncated or inflates beyond the limit.
std::optional<QByteArray> gzipInflate(const QByteArray& stream, qsizetype limit = kDefaultInflateLimit);
// One gzip member at the default level; empty input gives empty output.
std::optional<QByteArray> gzipDeflate(const QByteArray& bytes);

// Text through gzip: its bytes in `encoding`, deflated (or inflated), read back as text in the same
// encoding. Nothing when the text cannot be written in that encoding, the bytes do not deflate or
// inflate, or the result is no valid text in that encoding (compressed bytes seldom are in UTF-8).
std::optional<QString> gzipEncodeUsingEncoding(const QString& text, QStringConverter::Encoding encoding);
std::optional<QString> gzipDecodeUsingEncoding(const QString& text, QStringConverter::Encoding encoding);
inline std::optional<QString> gzipEncodeUsingUTF8(const QString& text) {
    return gzipEncodeUsingEncoding(text, QStringConverter::Utf8);
}
inline std::optional<QString> gzipDecodeUsingUTF8(const QString& text) {
    return gzipDecodeUsingEncoding(text, QStringConverter::Utf8);
}

} // namespace uikit::data
