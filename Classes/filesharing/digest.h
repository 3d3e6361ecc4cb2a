// MD5 digests of bytes, texts and files in lower-case hex, a digest taken on a thread of its own while
// the bytes come, and two questions about files. The free functions are stateless and run on any thread.
#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

namespace MD5 {

// 32 lower-case hex digits of a 16-byte digest.
QString md5Presentation(const QByteArray& digest);
QString dataMD5(const QByteArray& data);
// The digest of the text's UTF-8 bytes up to the first zero byte.
QString stringMD5(const QString& text);
// The digest of a file, read in pieces of 51,200 bytes; nothing when it cannot be opened.
std::optional<QString> fileMD5(const QString& path);
// A fresh random name: the digest of a new unique id.
QString uniqueName();
// True for exactly 32 hex digits (a name a peer's digest may give to a file).
bool isDigest(const QString& text);

// The MD5 digest of bytes fed in order, computed on a thread of its own, so that whoever receives them
// goes on at once (a download is digested while it comes, not after it). Fed and asked from one thread.
class StreamDigest {
public:
    StreamDigest();
    // Drops what was not digested yet.
    ~StreamDigest();
    StreamDigest(const StreamDigest&) = delete;
    StreamDigest& operator=(const StreamDigest&) = delete;

    // Waits while more than kMaxPendingBytes wait to be digested, so a digest slower than the network
    // holds the sender back instead of queueing the file in memory.
    void add(const QByteArray& piece);
    static constexpr qsizetype kMaxPendingBytes = 8 * 1024 * 1024;
    // The 16-byte digest of everything fed, once it is digested; feeding ends with it.
    QByteArray result();

private:
    void digestPieces();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::condition_variable drained_;
    std::deque<QByteArray> pieces_;
    qsizetype pendingBytes_ = 0;
    bool ended_ = false;
    bool dropped_ = false;
    QCryptographicHash hash_{QCryptographicHash::Md5};
    std::thread thread_;
};

} // namespace MD5

namespace fileinfo {

// The size of a file, 0 when it cannot be read.
qint64 sizeOfFileAtPath(const QString& path);
bool fileAtPathIsDirectory(const QString& path);
// A plain file (not a folder) exists at `path`.
bool isFile(const QString& path);
// Lets only the user read and write the file (files in the app's folders are private).
bool makePrivate(const QString& path);
// Copies `from` to a new file `to` that only the user may read and write; false (and no `to`) when either
// step fails.
bool copyPrivately(const QString& from, const QString& to);

} // namespace fileinfo
