/*
 * Computes MD5 digests of data at hand, of files and of streams, and answers or changes a few
 * things about files on disk. For a stream, add() queues pieces under a mutex and a worker thread
 * takes them out in batches and hashes them unlocked. result() marks the end and joins the worker
 * before it reads the hash, so no piece may be added after it.
 */
#include "Classes/filesharing/digest.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

namespace MD5 {

QString md5Presentation(const QByteArray& digest) {
    return QString::fromLatin1(digest.toHex());
}

QString dataMD5(const QByteArray& data) {
    return md5Presentation(QCryptographicHash::hash(data, QCryptographicHash::Md5));
}

QString stringMD5(const QString& text) {
    QByteArray bytes = text.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0) {
        // Bytes from the first zero on do not count: "ab", a zero and "cd" give the digest of
        // "ab".
        bytes.truncate(zero);
    }
    return dataMD5(bytes);
}

std::optional<QString> fileMD5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    constexpr qint64 kPiece = 51200;
    QByteArray piece;
    while (!(piece = file.read(kPiece)).isEmpty()) {
        hash.addData(piece);
    }
    return md5Presentation(hash.result());
}

QString uniqueName() {
    return stringMD5(QUuid::createUuid().toString());
}

bool isDigest(const QString& text) {
    static const QRegularExpression digest(QStringLiteral("^[0-9a-fA-F]{32}$"));
    return digest.match(text).hasMatch();
}

// thread_ is declared last in the class, so the mutex, the queue and the hash exist before the
// worker starts to use them.
StreamDigest::StreamDigest() : thread_([this] { digestPieces(); }) {}

StreamDigest::~StreamDigest() {
    {
        std::lock_guard lock(mutex_);
        // ended_ wakes the worker and dropped_ makes it leave with pieces still queued. A batch
        // already taken out is hashed to its end before the join returns.
        ended_ = dropped_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void StreamDigest::add(const QByteArray& piece) {
    {
        std::unique_lock lock(mutex_);
        // The test comes before the piece is added, so the limit can be passed by one piece: with
        // exactly 8 MiB pending another is accepted, and the one after it waits.
        drained_.wait(lock, [this] { return pendingBytes_ <= kMaxPendingBytes; });
        pieces_.push_back(piece);
        pendingBytes_ += piece.size();
    }
    changed_.notify_one();
}

QByteArray StreamDigest::result() {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    changed_.notify_one();
    if (thread_.joinable()) {
        thread_.join();
    }
    // No lock is needed here: the worker was joined, so nothing else touches hash_.
    return hash_.result();
}

void StreamDigest::digestPieces() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return ended_ || !pieces_.empty(); });
        // After result() the worker goes on until the queue is empty; after the destructor it does
        // not.
        if (dropped_ || (ended_ && pieces_.empty())) {
            return;
        }
        std::deque<QByteArray> pieces;
        pieces.swap(pieces_);
        // Hashing runs unlocked, so add() can queue more meanwhile. hash_ belongs to the worker
        // alone until it is joined.
        lock.unlock();
        qsizetype digested = 0;
        for (const QByteArray& piece : pieces) {
            hash_.addData(piece);
            digested += piece.size();
        }
        lock.lock();
        // Subtracted only once hashed, so a batch in work still counts towards the limit that
        // add() waits on.
        pendingBytes_ -= digested;
        drained_.notify_all();
    }
}

} // namespace MD5

namespace fileinfo {

qint64 sizeOfFileAtPath(const QString& path) {
    const QFileInfo info(path);
    return info.exists() ? info.size() : 0;
}

bool fileAtPathIsDirectory(const QString& path) {
    return QFileInfo(path).isDir();
}

bool isFile(const QString& path) {
    const QFileInfo info(path);
    return !path.isEmpty() && info.exists() && info.isFile();
}

bool makePrivate(const QString& path) {
    return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool copyPrivately(const QString& from, const QString& to) {
    if (!QFile::copy(from, to)) {
        return false;
    }
    if (!makePrivate(to)) {
        // QFile::copy() refuses an existing target, so the file removed here is the copy just
        // made, never an earlier one.
        QFile::remove(to);
        return false;
    }
    return true;
}

} // namespace fileinfo
