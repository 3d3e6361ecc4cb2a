// Bytes as a HEIF photo, read whole and scaled: the reader never hands back more pixels than its bound
// allows, nor a size other than the one asked for.
#include "Classes/filesharing/media/heifimageplugin.h"

#include <QBuffer>
#include <QImage>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using filesharing::HeifImageHandler;
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QSize scaled : {QSize(), QSize(17, 9)}) {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        HeifImageHandler handler;
        handler.setDevice(&buffer);
        if (scaled.isValid()) {
            handler.setOption(QImageIOHandler::ScaledSize, scaled);
        }
        const QSize stated = handler.option(QImageIOHandler::Size).toSize();
        QImage image;
        if (!handler.read(&image)) {
            continue;
        }
        if (image.isNull() || qint64(image.width()) * image.height() > HeifImageHandler::kMaxPixels ||
            qint64(stated.width()) * stated.height() > HeifImageHandler::kMaxPixels ||
            (scaled.isValid() && image.size() != scaled)) {
            std::abort();
        }
    }
    return 0;
}
