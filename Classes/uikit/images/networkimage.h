// Pictures that come from the network (maps, place icons, the sign-up picture, avatars): their format is
// told by their first bytes and must be one that the caller takes, their declared size is measured
// before a pixel is decoded, and the decoded picture is measured again. Vector
// formats (SVG, compressed SVG) and everything else without a known signature are refused, whatever Qt
// could make of them. decodeNetworkPicture() runs on any thread; decodeNetworkPictureLater() runs it on
// the pictures' worker pool and answers on the main thread.
#pragma once

#include <QByteArray>
#include <QFlags>
#include <QImage>
#include <QObject>
#include <QString>
#include <functional>

namespace uikit {

enum class PictureFormat : unsigned {
    None = 0,
    Png = 1,
    Jpeg = 2,
    Gif = 4,
    WebP = 8,
};
Q_DECLARE_FLAGS(PictureFormats, PictureFormat)
Q_DECLARE_OPERATORS_FOR_FLAGS(PictureFormats)

// The format that `bytes` start with, or None.
PictureFormat sniffPictureFormat(const QByteArray& bytes);
// Qt's name of the format's reader ("PNG", "JPEG", "GIF", "WEBP"); null for None.
const char* pictureFormatName(PictureFormat format);

struct NetworkPictureLimits {
    PictureFormats formats = PictureFormat::Png | PictureFormat::Jpeg | PictureFormat::Gif;
    // Neither side above this, and no more pixels than this in all.
    int maxSide = 4096;
    qint64 maxPixels = 4096LL * 4096;
    // A JPEG that declares more, up to this many pixels, is decoded scaled down to within the limits above
    // (its decoder scales as it reads, by eighths); 0: refused like any other.
    qint64 maxScaledJpegPixels = 0;
    // Turned as the picture's orientation tag says (a phone's photo sent as it was taken).
    bool upright = false;
};

enum class PictureRefusal {
    None = 0,
    NotAPicture,   // no known signature (a web page, a vector drawing, noise)
    FormatRefused, // a picture, but of a format that this service does not send
    TooLarge,      // its declared size is past the limits (and past what may be decoded scaled down)
    Damaged,       // the reader gave up on its body
};

struct NetworkPicture {
    QImage image;
    PictureRefusal refusal = PictureRefusal::None;
    bool isNull() const { return image.isNull(); }
};

NetworkPicture decodeNetworkPicture(const QByteArray& bytes, const NetworkPictureLimits& limits);

// Decodes on the pictures' workers; `done` runs on the main thread, where `context` lives, and not at all
// once `context` is gone.
void decodeNetworkPictureLater(const QByteArray& bytes, const NetworkPictureLimits& limits, QObject* context,
                               std::function<void(const NetworkPicture&)> done);

// As decodeNetworkPictureLater, and a picture that decodes is also stored, its bytes as they came, at
// `path` (replaced whole and synced to the disk) on the same worker, so the main thread never waits for
// the disk; `stored` tells whether it was. An empty `path` stores nothing.
void decodeAndStoreNetworkPictureLater(const QByteArray& bytes, const NetworkPictureLimits& limits,
                                       const QString& path, QObject* context,
                                       std::function<void(const NetworkPicture&, bool stored)> done);

} // namespace uikit
