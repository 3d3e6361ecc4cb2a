#include "Classes/filesharing/thumbnails.h"

#include "Classes/filesharing/media/mediatools.h"
#include "Classes/uikit/images/imagedrawing.h"

#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace filethumbnails {

namespace {

struct FitterSlot {
    QMutex mutex;
    Fitter fitter;
};

FitterSlot& slot() {
    static FitterSlot s;
    return s;
}

} // namespace

void setThumbnailFitter(Fitter fitter) {
    QMutexLocker lock(&slot().mutex);
    slot().fitter = std::move(fitter);
}

QImage thumbnailOfImage(const QImage& image, bool isVideo) {
    if (image.isNull()) {
        return {};
    }
    Fitter fitter;
    {
        QMutexLocker lock(&slot().mutex);
        fitter = slot().fitter;
    }
    if (fitter) {
        return fitter(image, isVideo);
    }
    const QSizeF size = uikit::sizeToFit(QSizeF(image.size()), QSizeF(175, 132), true);
    return image.scaled(size.toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage imageOfFile(const QString& path, bool isVideo) {
    if (isVideo) {
        filesharing::MediaTools* tools = filesharing::mediatools();
        return tools ? tools->frameAt(path, 1.0) : QImage();
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (!size.isValid() || pixels > kMaxSourcePixels) {
        return {};
    }
    // Four bytes a pixel once decoded; cameras' photos of 40 megapixels and more exceed one decoding's
    // allocation, and their JPEG decodes scaled without the whole.
    const qint64 budget =
        std::min<qint64>(kMaxDecodedPixels, qint64(QImageReader::allocationLimit()) * 1024 * 1024 / 4);
    if (pixels > budget) {
        // In eighths, the steps in which the JPEG decoder scales, so that it never needs the whole first.
        const int eighths = std::max(1, int(std::floor(std::sqrt(double(budget) / double(pixels)) * 8)));
        reader.setScaledSize(QSize((size.width() * eighths + 7) / 8, (size.height() * eighths + 7) / 8));
    }
    return reader.read();
}

QImage onWhite(const QImage& image) {
    if (image.isNull() || !image.hasAlphaChannel()) {
        return image;
    }
    // JPEG keeps no transparency: what shows through is white, as in the chat's rows, never black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.setDevicePixelRatio(image.devicePixelRatio());
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat;
}

QByteArray thumbnailJpeg(const QImage& image, bool isVideo, int limit) {
    const QImage thumbnail = thumbnailOfImage(onWhite(image), isVideo);
    return thumbnail.isNull() ? QByteArray() : uikit::deflateDataTo(thumbnail, limit);
}

QByteArray thumbnailJpegForFile(const QString& path, bool isVideo, int limit) {
    return thumbnailJpeg(imageOfFile(path, isVideo), isVideo, limit);
}

} // namespace filethumbnails
