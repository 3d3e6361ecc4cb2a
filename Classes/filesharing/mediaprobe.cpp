/*
 * Recognises photo and video formats by the marks in their first bytes, and checks whether a file
 * is as long as its own structure says. lengthOf opens one Reader, sniffs the first 64 bytes
 * through it and passes that Reader to the walker for the format. Each walker keeps a position and
 * hops from one stored length to the next, so bodies are mostly skipped, until it meets the
 * format's end, missing bytes or something it cannot follow. The Exif functions stand apart and
 * work on a JPEG in memory: uprightExifOf cuts out the block that withExif can insert into another
 * JPEG.
 */
#include "Classes/filesharing/mediaprobe.h"

#include <QFile>
#include <QtEndian>
#include <algorithm>

namespace mediaprobe {

namespace {

// Reads a file forward in windows of 64 KiB, so that walking a large file keeps little in memory.
class Reader {
public:
    explicit Reader(const QString& path) : file_(path) {
        if (file_.open(QIODevice::ReadOnly)) {
            // Taken once at opening and used as the end for every read. It stays 0 when the file
            // does not open, so byteAt then answers -1 for any position.
            size_ = file_.size();
        }
    }
    bool isOpen() const { return file_.isOpen(); }
    qint64 size() const { return size_; }
    // The byte at `at`, or -1 past the end.
    int byteAt(qint64 at) {
        if (at < 0 || at >= size_) {
            return -1;
        }
        // The window begins at the byte asked for, not at a multiple of 64 KiB. With bytes 0 to
        // 65535 loaded, asking for 70000 loads from 70000 on, and a step back before start_ loads
        // again as well.
        if (at < start_ || at >= start_ + window_.size()) {
            start_ = at;
            file_.seek(at);
            window_ = file_.read(kWindow);
            if (window_.isEmpty()) {
                return -1;
            }
        }
        // Through uchar, because a plain char may be signed: 0xFF would then come out as -1, the
        // answer for the end of the file.
        return uchar(window_.at(qsizetype(at - start_)));
    }
    // `count` bytes at `at` (fewer at the end).
    QByteArray bytesAt(qint64 at, int count) {
        QByteArray out;
        for (int i = 0; i < count; ++i) {
            const int b = byteAt(at + i);
            if (b < 0) {
                break;
            }
            out.append(char(b));
        }
        return out;
    }
    // Fewer than four bytes left give 0, which looks like a stored 0. Callers that must tell the
    // two apart check the bounds first.
    quint32 be32(qint64 at) {
        const QByteArray b = bytesAt(at, 4);
        return b.size() == 4 ? qFromBigEndian<quint32>(b.constData()) : 0;
    }
    quint64 be64(qint64 at) {
        const QByteArray b = bytesAt(at, 8);
        return b.size() == 8 ? qFromBigEndian<quint64>(b.constData()) : 0;
    }
    quint32 le32(qint64 at) {
        const QByteArray b = bytesAt(at, 4);
        return b.size() == 4 ? qFromLittleEndian<quint32>(b.constData()) : 0;
    }

private:
    static constexpr qint64 kWindow = 64 * 1024;
    QFile file_;
    qint64 size_ = 0;
    qint64 start_ = 0;
    QByteArray window_;
};

bool isHeifBrand(const QByteArray& brand) {
    return brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
           brand == "hevx";
}

// Expects at least 12 bytes that begin with an "ftyp" box: its size at 0, the type at 4, the major
// brand at 8, a version at 12 and the compatible brands from 16 on.
Sniffed isoKind(const QByteArray& head) {
    const QByteArray major = head.mid(8, 4);
    if (isHeifBrand(major)) {
        return {Kind::Photo, QStringLiteral("heic")};
    }
    // The box's own size bounds the search, so bytes of the next box are not taken for brands: a
    // size of 24 leaves the brands at 16 and 20.
    if (major == "mif1" || major == "msf1") {
        // A still-image container: a photo when one of its brands is HEVC-coded.
        for (qsizetype at = 16;
             at + 4 <= std::min<qsizetype>(head.size(), qFromBigEndian<quint32>(head.constData())); at += 4) {
            if (isHeifBrand(head.mid(at, 4))) {
                return {Kind::Photo, QStringLiteral("heic")};
            }
        }
        return {};
    }
    // Sound alone is no video.
    if (major == "M4A " || major == "M4B " || major == "M4P ") {
        return {};
    }
    if (major == "qt  ") {
        return {Kind::Video, QStringLiteral("mov")};
    }
    if (major.startsWith("3gp") || major.startsWith("3g2")) {
        return {Kind::Video, QStringLiteral("3gp")};
    }
    if (major == "M4V ") {
        return {Kind::Video, QStringLiteral("m4v")};
    }
    // Any major brand not named above counts as MP4, so a new brand that is no video has to be
    // turned away before this line.
    return {Kind::Video, QStringLiteral("mp4")};
}

// Starts behind the two-byte start mark and goes from marker to marker. A segment's length counts
// its own two bytes but not the marker: FF E0 00 10 at 2 puts the position at 4 for the length,
// then at 4 + 16 = 20. Bytes after the end mark are not looked at.
Length jpegLength(Reader& r) {
    qint64 at = 2;
    while (true) {
        int b = r.byteAt(at);
        if (b < 0) {
            return Length::Short;
        }
        if (b != 0xFF) {
            return Length::Unknown;
        }
        // A marker may be preceded by any number of 0xFF fill bytes; the first other byte is its
        // code.
        while ((b = r.byteAt(++at)) == 0xFF) {
        }
        if (b < 0) {
            return Length::Short;
        }
        const int marker = b;
        ++at;
        if (marker == 0xD9) {
            return Length::Whole;
        }
        // Restart marks and 0x01 stand alone. Reading a length after them would jump to a wrong
        // place.
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            continue;
        }
        const int hi = r.byteAt(at);
        const int lo = r.byteAt(at + 1);
        if (hi < 0 || lo < 0) {
            return Length::Short;
        }
        at += (hi << 8) | lo;
        // A segment that ends exactly at the end of the file passes here; the next read then finds
        // no byte and answers Short.
        if (at > r.size()) {
            return Length::Short;
        }
        if (marker != 0xDA) {
            continue;
        }
        // The coded picture after a scan header: a marker is an 0xFF that is neither a stuffed 0x00 nor a
        // restart mark.
        while (true) {
            b = r.byteAt(at);
            if (b < 0) {
                return Length::Short;
            }
            if (b != 0xFF) {
                ++at;
                continue;
            }
            const int next = r.byteAt(at + 1);
            if (next < 0) {
                return Length::Short;
            }
            // A stuffed zero or a restart mark is passed as a pair. Of two 0xFF only the first is
            // passed, since the second may begin the marker: FF FF D9 must still be found as the
            // end mark.
            if (next == 0x00 || next == 0xFF || (next >= 0xD0 && next <= 0xD7)) {
                at += next == 0xFF ? 1 : 2;
                continue;
            }
            // The position stays on the marker's 0xFF, where the outer loop expects it. A
            // progressive JPEG has further tables and scans here before its end mark.
            break;
        }
    }
}

// After the 8-byte signature each chunk is a length, a type, the data and a checksum, so 12 bytes
// more than its length. A 13-byte IHDR at 8 leads to 33. The checksums are not verified.
Length pngLength(Reader& r) {
    qint64 at = 8;
    while (at + 12 <= r.size()) {
        const qint64 length = r.be32(at);
        const QByteArray type = r.bytesAt(at + 4, 4);
        at += 12 + length;
        // Tested before the type, so that an IEND counts only when its checksum is in the file
        // too.
        if (at > r.size()) {
            return Length::Short;
        }
        if (type == "IEND") {
            return Length::Whole;
        }
    }
    return Length::Short;
}

// Sub-blocks up to their terminating empty one; the position after it, or -1 when the file ends first.
qint64 skipGifSubBlocks(Reader& r, qint64 at) {
    while (true) {
        const int length = r.byteAt(at);
        if (length < 0) {
            return -1;
        }
        // One for the length byte itself. The empty block is stepped over in the same way, so the
        // result is the first byte after it.
        at += 1 + length;
        if (length == 0) {
            return at;
        }
    }
}

Length gifLength(Reader& r) {
    const int screen = r.byteAt(10);
    if (screen < 0) {
        return Length::Short;
    }
    // The header and screen description take 13 bytes. The top bit of byte 10 tells of a colour
    // table and the low three bits its size: 0xF7 gives 3 * (2 << 7) = 768 bytes, so the first
    // block is at 781.
    qint64 at = 13 + ((screen & 0x80) ? 3 * (2 << (screen & 7)) : 0);
    while (true) {
        const int block = r.byteAt(at);
        if (block < 0) {
            return Length::Short;
        }
        if (block == 0x3B) {
            return Length::Whole;
        }
        if (block == 0x21) {
            // An extension is the 0x21, a label byte and then sub-blocks; the kind of extension
            // does not matter here.
            at = skipGifSubBlocks(r, at + 2);
        } else if (block == 0x2C) {
            const int packed = r.byteAt(at + 9);
            if (packed < 0) {
                return Length::Short;
            }
            // An image description is 10 bytes with its 0x2C, and may bring its own colour table,
            // sized like the one above.
            at += 10 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
            at = skipGifSubBlocks(r, at + 1); // after the code size
        } else {
            return Length::Unknown;
        }
        if (at < 0) {
            return Length::Short;
        }
    }
}

// Walks the top-level boxes only and wants `required` among them. A file of a 24-byte "ftyp" and a
// 1000-byte "mdat" that ends at 1024 has only full boxes, yet without its "moov" it is Short.
Length isoLength(Reader& r, const QByteArray& required) {
    qint64 at = 0;
    bool found = required.isEmpty();
    while (at < r.size()) {
        if (at + 8 > r.size()) {
            return Length::Short;
        }
        quint64 size = r.be32(at);
        const QByteArray type = r.bytesAt(at + 4, 4);
        if (type == required) {
            found = true;
        }
        // A size of 1 means that the real one follows the type as 64 bits. It counts the 16 header
        // bytes, so a smaller value makes no sense.
        if (size == 1) {
            size = r.be64(at + 8);
            if (size < 16) {
                return Length::Unknown;
            }
        } else if (size == 0) {
            return found ? Length::Whole : Length::Short; // the last box runs to the end
        } else if (size < 8) {
            return Length::Unknown;
        }
        // Compared with what is left instead of adding to the position, because a 64-bit size
        // could overflow the sum. After this test the size also fits the cast below.
        if (size > quint64(r.size() - at)) {
            return Length::Short;
        }
        at += qint64(size);
    }
    // A movie's index (or a still's description) that never came makes the file unreadable.
    return found ? Length::Whole : Length::Short;
}

// A Matroska variable-length number at `at`: its value and its length in bytes (0 when unreadable).
std::pair<quint64, int> ebmlNumber(Reader& r, qint64 at, bool keepMark) {
    // The zero bits before the first set bit give the length, and that set bit is the mark. 0x42
    // 0x86 is two bytes long: 0x4286 with the mark kept, as IDs are written, and 0x0286 without
    // it, as sizes are counted. A first byte of 0 would mean more than eight bytes and is refused
    // together with the end of the file.
    const int first = r.byteAt(at);
    if (first <= 0) {
        return {0, 0};
    }
    int length = 1;
    while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) {
        ++length;
    }
    if (length > 8) {
        return {0, 0};
    }
    quint64 value = keepMark ? quint64(first) : quint64(first & (0xFF >> length));
    for (int i = 1; i < length; ++i) {
        const int b = r.byteAt(at + i);
        if (b < 0) {
            return {0, 0};
        }
        value = (value << 8) | quint64(b);
    }
    return {value, length};
}

// Looks at two elements only: the EBML header, which is skipped, and the Segment that holds
// everything else. Whole means that the Segment's stated size fits in the file; its contents are
// not walked.
Length matroskaLength(Reader& r) {
    qint64 at = 0;
    for (int element = 0; element < 2; ++element) {
        const auto [id, idLength] = ebmlNumber(r, at, true);
        const auto [size, sizeLength] = ebmlNumber(r, at + idLength, false);
        if (idLength == 0 || sizeLength == 0) {
            return Length::Short;
        }
        const qint64 body = at + idLength + sizeLength;
        // A size of all ones: unknown, as a live stream writes it.
        if (size == (quint64(1) << (7 * sizeLength)) - 1) {
            // For example, the single size byte 0xFF has the value 127, which is (1 << 7) - 1.
            return Length::Unknown;
        }
        if (size > quint64(r.size() - body)) {
            return Length::Short;
        }
        if (element == 1) {
            return id == 0x18538067 ? Length::Whole : Length::Unknown;
        }
        at = body + qint64(size);
    }
    return Length::Unknown;
}

// A page has a 27-byte header with its segment count in byte 26, then one size byte for each
// segment, then the body. Two segments of 255 and 10 bytes make a page of 27 + 2 + 265 = 294
// bytes.
Length oggLength(Reader& r) {
    qint64 at = 0;
    int lastType = 0;
    while (at < r.size()) {
        if (r.bytesAt(at, 4) != "OggS") {
            return Length::Unknown;
        }
        const int segments = r.byteAt(at + 26);
        if (segments < 0) {
            return Length::Short;
        }
        qint64 body = 0;
        for (int i = 0; i < segments; ++i) {
            const int lace = r.byteAt(at + 27 + i);
            if (lace < 0) {
                return Length::Short;
            }
            body += lace;
        }
        // Kept for the check after the loop: a file cut exactly between two pages has whole pages
        // only, and just the missing end flag 0x04 on the last one shows it.
        lastType = r.byteAt(at + 5);
        at += 27 + segments + body;
        if (at > r.size()) {
            return Length::Short;
        }
    }
    // The last page ends a stream.
    return (lastType & 0x04) ? Length::Whole : Length::Short;
}

} // namespace

qint64 maxBytesOf(Kind kind) {
    switch (kind) {
    case Kind::Photo:
        return kMaxPhotoBytes;
    case Kind::Video:
        return kMaxVideoBytes;
    case Kind::None:
        break;
    }
    return 0;
}

// Tests marks at fixed offsets, and checks the size before looking further in, so a short or empty
// head gives Kind::None. The first match decides.
Sniffed sniff(const QByteArray& head) {
    if (head.startsWith("\xff\xd8\xff")) {
        return {Kind::Photo, QStringLiteral("jpg")};
    }
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        return {Kind::Photo, QStringLiteral("png")};
    }
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a")) {
        return {Kind::Photo, QStringLiteral("gif")};
    }
    if (head.size() >= 12 && head.startsWith("RIFF")) {
        const QByteArray form = head.mid(8, 4);
        if (form == "WEBP") {
            return {Kind::Photo, QStringLiteral("webp")};
        }
        if (form == "AVI ") {
            return {Kind::Video, QStringLiteral("avi")};
        }
        // Other RIFF forms, such as WAVE sound, end here.
        return {};
    }
    // "BM" alone could begin ordinary text, so the four reserved bytes must be zero too. 26 bytes
    // are the file header of 14 and the smallest picture header of 12.
    if (head.size() >= 26 && head.startsWith("BM") && head.mid(6, 4) == QByteArray(4, '\0')) {
        return {Kind::Photo, QStringLiteral("bmp")};
    }
    if (head.size() >= 12) {
        const QByteArray box = head.mid(4, 4);
        if (box == "ftyp") {
            return isoKind(head);
        }
        // Older QuickTime files begin with their movie or its data.
        if (box == "moov" || box == "mdat" || box == "wide") {
            return {Kind::Video, QStringLiteral("mov")};
        }
    }
    if (head.startsWith("\x1a\x45\xdf\xa3")) {
        return {Kind::Video, head.left(64).contains("webm") ? QStringLiteral("webm") : QStringLiteral("mkv")};
    }
    if (head.startsWith("OggS")) {
        // Sound alone is no video: only a stream that carries a picture.
        return head.contains("\x80theora") ? Sniffed{Kind::Video, QStringLiteral("ogv")} : Sniffed{};
    }
    return {};
}

// A file that cannot be opened gives Kind::None, the same as an unknown format.
Sniffed sniffFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return sniff(file.read(kHeadBytes));
}

Length lengthOf(const QString& path) {
    Reader r(path);
    if (!r.isOpen()) {
        return Length::Unknown;
    }
    // 64 bytes are enough to choose a walker, but perhaps not to find the Theora mark. An Ogg file
    // may therefore come back from sniff with no kind, and is chosen by its "OggS" below.
    const QByteArray head = r.bytesAt(0, 64);
    const Sniffed kind = sniff(head);
    if (kind.extension == QLatin1String("jpg")) {
        return jpegLength(r);
    }
    if (kind.extension == QLatin1String("png")) {
        return pngLength(r);
    }
    if (kind.extension == QLatin1String("gif")) {
        return gifLength(r);
    }
    if (head.startsWith("RIFF") && head.size() >= 8) {
        // A RIFF size leaves out the first 8 bytes: 992 stands for a file of 1000. Bytes beyond it
        // do no harm to the answer.
        return qint64(r.le32(4)) + 8 <= r.size() ? Length::Whole : Length::Short;
    }
    if (kind.extension == QLatin1String("bmp")) {
        // A BMP's size counts the whole file, its header included.
        return qint64(r.le32(2)) <= r.size() ? Length::Whole : Length::Short;
    }
    if (head.mid(4, 4) == "ftyp") {
        return isoLength(r, kind.kind == Kind::Photo ? QByteArray("meta") : QByteArray("moov"));
    }
    if (kind.extension == QLatin1String("mov")) {
        return isoLength(r, QByteArray("moov"));
    }
    if (head.startsWith("\x1a\x45\xdf\xa3")) {
        return matroskaLength(r);
    }
    if (head.startsWith("OggS")) {
        return oggLength(r);
    }
    return Length::Unknown;
}

QByteArray uprightExifOf(const QByteArray& jpeg) {
    if (!jpeg.startsWith("\xff\xd8")) {
        return {};
    }
    // The segments before the picture's scan, the first Exif block among them.
    qsizetype at = 2;
    // Four bytes must be there to read the marker and the length after it.
    while (at + 4 <= jpeg.size() && uchar(jpeg.at(at)) == 0xFF) {
        const int marker = uchar(jpeg.at(at + 1));
        if (marker == 0xDA || marker == 0xD9) {
            break;
        }
        const qsizetype length = qsizetype(qFromBigEndian<quint16>(jpeg.constData() + at + 2));
        if (length < 2 || at + 2 + length > jpeg.size()) {
            return {};
        }
        // 16 is the least that can hold the length (2), the Exif name (6) and the TIFF header (8).
        // The explicit size of 6 keeps the two zero bytes in the comparison.
        if (marker == 0xE1 && length >= 16 && jpeg.mid(at + 4, 6) == QByteArray("Exif\0\0", 6)) {
            QByteArray block = jpeg.mid(at, 2 + length);
            // Marker, length and Exif name take 10 bytes, and the offsets stored inside the block
            // count from here.
            const qsizetype tiff = 10;
            const bool little = block.mid(tiff, 2) == "II";
            if (!little && block.mid(tiff, 2) != "MM") {
                return {};
            }
            // Both readers follow the block's byte order and give 0 past its end, so a directory
            // that lies outside yields no entries.
            const auto u16 = [&](qsizetype i) -> quint32 {
                return i + 2 <= block.size() ? (little ? qFromLittleEndian<quint16>(block.constData() + i)
                                                       : qFromBigEndian<quint16>(block.constData() + i))
                                             : 0;
            };
            const auto u32 = [&](qsizetype i) -> quint32 {
                return i + 4 <= block.size() ? (little ? qFromLittleEndian<quint32>(block.constData() + i)
                                                       : qFromBigEndian<quint32>(block.constData() + i))
                                             : 0;
            };
            // The usual offset of 8 puts the directory at 18 and its first entry at 20, after the
            // two-byte count. Each entry is 12 bytes: tag, type, count and, from byte 8, the
            // value.
            const qsizetype ifd = tiff + qsizetype(u32(tiff + 4));
            const quint32 entries = u16(ifd);
            for (quint32 i = 0; i < entries; ++i) {
                const qsizetype entry = ifd + 2 + qsizetype(i) * 12;
                if (entry + 12 > block.size()) {
                    return {};
                }
                // 0x0112 is the orientation tag and 1 means upright, stored as 01 00 in
                // little-endian order and 00 01 in big-endian. A block without the tag is returned
                // as it was.
                if (u16(entry) == 0x0112) {
                    // A SHORT held in the entry itself.
                    block[entry + 8] = char(little ? 1 : 0);
                    block[entry + 9] = char(little ? 0 : 1);
                }
            }
            return block;
        }
        at += 2 + length;
    }
    return {};
}

QByteArray withExif(const QByteArray& jpeg, const QByteArray& exif) {
    if (exif.isEmpty() || !jpeg.startsWith("\xff\xd8")) {
        return jpeg;
    }
    QByteArray out = jpeg;
    // Position 2 is right behind the start mark. `exif` has to be a full segment with marker and
    // length, as uprightExifOf returns it; segments already in the JPEG stay and follow it.
    out.insert(2, exif);
    return out;
}

} // namespace mediaprobe
