#include "Classes/uikit/images/networkimage.h"

#include "platform/foundation/atomicfile.h"
#include "platform/foundation/queues.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace uikit {

PictureFormat sniffPictureFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG\r\n\x1a\n")) {
        return PictureFormat::Png;
    }
    if (bytes.startsWith("\xff\xd8\xff")) {
        return PictureFormat::Jpeg;
    }
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")) {
        return PictureFormat::Gif;
    }
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
        return PictureFormat::WebP;
    }
    return PictureFormat::None;
}

const char* pictureFormatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Png:
        return "PNG";
    case PictureFormat::Jpeg:
        return "JPEG";
    case PictureFormat::Gif:
        return "GIF";
    case PictureFormat::WebP:
        return "WEBP";
    case PictureFormat::None:
        break;
    }
    return nullptr;
}

namespace {

// The largest size of `size`'s shape within the limits' side and pixels.
QSize fittedSize(QSize size, const NetworkPictureLimits& limits) {
    const double scale =
        std::min({double(limits.maxSide) / size.width(), double(limits.maxSide) / size.height(),
                  std::sqrt(double(limits.maxPixels) / (double(size.width()) * size.height()))});
    return {std::max(1, int(std::floor(size.width() * scale))),
            std::max(1, int(std::floor(size.height() * scale)))};
}

} // namespace

NetworkPicture decodeNetworkPicture(const QByteArray& bytes, const NetworkPictureLimits& limits) {
    const PictureFormat format = sniffPictureFormat(bytes);
    if (format == PictureFormat::None) {
        return {{}, PictureRefusal::NotAPicture};
    }
    if (!limits.formats.testFlag(format)) {
        return {{}, PictureRefusal::FormatRefused};
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Told its format and forbidden to guess, the reader loads that format's handler and no other: the
    // content never picks a vector or other reader.
    QImageReader reader(&buffer, pictureFormatName(format));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(limits.upright);
    // The reader's allocation limit is the whole process's (Qt's own, 128 MB): it is left alone, and the
    // size the picture declares, from which the handlers allocate, is measured here before any decoding.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        return {{}, PictureRefusal::Damaged};
    }
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.width() > limits.maxSide || size.height() > limits.maxSide || pixels > limits.maxPixels) {
        if (format != PictureFormat::Jpeg || pixels > limits.maxScaledJpegPixels) {
            return {{}, PictureRefusal::TooLarge};
        }
        reader.setScaledSize(fittedSize(size, limits));
    }
    QImage image = reader.read();
    // A reader may still produce another size than it declared (a GIF's frame past its screen).
    if (image.isNull() || image.width() > limits.maxSide || image.height() > limits.maxSide ||
        qint64(image.width()) * image.height() > limits.maxPixels) {
        return {{}, image.isNull() ? PictureRefusal::Damaged : PictureRefusal::TooLarge};
    }
    return {std::move(image), PictureRefusal::None};
}

namespace {

platform::OperationQueue& pictureWorkers() {
    static platform::OperationQueue queue(QStringLiteral("network pictures"), 2);
    return queue;
}

} // namespace

void decodeNetworkPictureLater(const QByteArray& bytes, const NetworkPictureLimits& limits, QObject* context,
                               std::function<void(const NetworkPicture&)> done) {
    QPointer<QObject> guard(context);
    pictureWorkers().add([bytes, limits, guard, done = std::move(done)] {
        NetworkPicture picture = decodeNetworkPicture(bytes, limits);
        // The guard is read on the main thread only, where its object lives.
        platform::runOnMainQueue([guard, done, picture = std::move(picture)] {
            if (guard) {
                done(picture);
            }
        });
    });
}

void decodeAndStoreNetworkPictureLater(const QByteArray& bytes, const NetworkPictureLimits& limits,
                                       const QString& path, QObject* context,
                                       std::function<void(const NetworkPicture&, bool stored)> done) {
    QPointer<QObject> guard(context);
    pictureWorkers().add([bytes, limits, path, guard, done = std::move(done)] {
        NetworkPicture picture = decodeNetworkPicture(bytes, limits);
        bool stored = false;
        if (!picture.isNull() && !path.isEmpty()) {
            stored = platform::AtomicFile::write(path, bytes);
            if (stored) {
                platform::AtomicFile::dropPreviousGeneration(path);
            }
        }
        platform::runOnMainQueue([guard, done, stored, picture = std::move(picture)] {
            if (guard) {
                done(picture, stored);
            }
        });
    });
}

} // namespace uikit
