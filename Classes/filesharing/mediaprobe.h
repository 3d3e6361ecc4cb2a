// What a received file's own bytes say it is: a photo or a video of a format the app keeps (from its first
// bytes, whatever the host's description or name says), the largest such file that is taken, and whether
// the file holds as many bytes as its format says it has (a picture cut short is no received picture).
// Reads files given by path; any thread.
#pragma once

#include <QByteArray>
#include <QString>

namespace mediaprobe {

enum class Kind { None, Photo, Video };

struct Sniffed {
    Kind kind = Kind::None;
    QString extension; // what the file is named with: "jpg", "png", "mp4", "mkv" ...
};

// The first bytes that decide the kind; fewer only when the file is shorter.
inline constexpr int kHeadBytes = 4096;

// The largest photo and video taken: a camera's 108 megapixels, a phone's long clip. A description that
// claims more, or a body that runs past it, ends the download.
inline constexpr qint64 kMaxPhotoBytes = qint64(256) << 20;
inline constexpr qint64 kMaxVideoBytes = qint64(2) << 30;
qint64 maxBytesOf(Kind kind);

// The kind from the file's first bytes (at least kHeadBytes of them when the file has that many).
Sniffed sniff(const QByteArray& head);
Sniffed sniffFile(const QString& path);

enum class Length {
    Whole,   // all the bytes the format's own lengths and end marks ask for are there
    Short,   // the file ends before them: the rest never came
    Unknown, // the format tells nothing that can be checked
};
// Walks the file's structure (a JPEG's segments to its end mark, a PNG's chunks to IEND, a GIF's blocks to
// its trailer, the box sizes of MP4, MOV and HEIC, a RIFF's size, a Matroska segment's size, Ogg pages to
// the last one) without decoding any picture.
Length lengthOf(const QString& path);

// A JPEG's Exif block (its APP1 segment, marker included) with its orientation set to upright, for a copy
// of the photo whose pixels were turned upright: the capture date and the camera's other facts go with
// it. Empty when the JPEG has none, or one that cannot be read.
QByteArray uprightExifOf(const QByteArray& jpeg);
// The JPEG with `exif` placed right after its start mark; unchanged for an empty block.
QByteArray withExif(const QByteArray& jpeg, const QByteArray& exif);

} // namespace mediaprobe
