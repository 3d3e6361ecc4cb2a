#include "Classes/filesharing/thumbnails.h"

#include "Classes/filesharing/media/mediatools.h"
#include "Classes/uikit/images/imagedrawing.h"

#include <QImageReader>
#include <QMutex>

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
    if (!size.isValid() || qint64(size.width()) * size.height() > kMaxDecodedPixels) {
        return {};
    }
    return reader.read();
}

QByteArray thumbnailJpeg(const QImage& image, bool isVideo, int limit) {
    const QImage thumbnail = thumbnailOfImage(image, isVideo);
    return thumbnail.isNull() ? QByteArray() : uikit::deflateDataTo(thumbnail, limit);
}

QByteArray thumbnailJpegForFile(const QString& path, bool isVideo, int limit) {
    return thumbnailJpeg(imageOfFile(path, isVideo), isVideo, limit);
}

} // namespace filethumbnails
