// The chat's thumbnails of photos and videos: the picture fitted into 175 x 132 points (a video with its
// mark) and compressed to JPEG within a size limit. The chat screens give the fitting (they draw the
// video mark); without them a plain fit is used. Any thread once set up.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <functional>

namespace filethumbnails {

inline constexpr int kSentLimit = 51200;     // thumbnails of our own photos and videos
inline constexpr int kReceivedLimit = 71680; // thumbnails of received ones

// Decoding a received picture stops beyond this many pixels (a hostile file cannot make it take gigabytes).
inline constexpr qint64 kMaxDecodedPixels = 64LL * 1024 * 1024;
// A photo larger than what one decoding may allocate is decoded scaled down to fit; beyond this many
// pixels in its header it is not decoded at all.
inline constexpr qint64 kMaxSourcePixels = 1024LL * 1024 * 1024;

using Fitter = std::function<QImage(const QImage& image, bool isVideo)>;
void setThumbnailFitter(Fitter fitter);
QImage thumbnailOfImage(const QImage& image, bool isVideo);

// The picture of a file: a photo decoded (upright, as its orientation tag says), scaled down to fit what
// one decoding may allocate, or a video's frame at 1 s. Null when there is none.
QImage imageOfFile(const QString& path, bool isVideo);
// A picture with transparency laid on white (unchanged without it).
QImage onWhite(const QImage& image);
// The thumbnail of a picture as JPEG, its transparent parts white, within `limit` bytes; empty when none can
// be made.
QByteArray thumbnailJpeg(const QImage& image, bool isVideo, int limit);
QByteArray thumbnailJpegForFile(const QString& path, bool isVideo, int limit);

} // namespace filethumbnails
