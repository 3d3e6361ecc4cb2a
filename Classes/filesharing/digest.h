// MD5 digests of bytes, texts and files in lower-case hex, and two questions about files. Stateless;
// any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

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
