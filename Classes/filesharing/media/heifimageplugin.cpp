#include "Classes/filesharing/media/heifimageplugin.h"

#include <QIODevice>
#include <QImage>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <libheif/heif.h>
#include <memory>

namespace filesharing {

namespace {

struct ContextFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleFree {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageFree {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleFree>;

// The primary picture of `data`, which must outlive it; null when the file is not one libheif reads or
// its picture is larger than allowed.
struct Primary {
    Context context;
    Handle handle;
};

Primary openPrimary(const QByteArray& data) {
    Primary primary;
    primary.context.reset(heif_context_alloc());
    if (!primary.context) {
        return {};
    }
    // Every picture in the file, tiles of a grid included, is held to the same bound before anything is
    // allocated for it.
    heif_context_set_maximum_image_size_limit(primary.context.get(),
                                              int(std::sqrt(double(HeifImageHandler::kMaxPixels))));
    if (heif_context_read_from_memory_without_copy(primary.context.get(), data.constData(),
                                                   size_t(data.size()), nullptr)
            .code != heif_error_Ok) {
        return {};
    }
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(primary.context.get(), &handle).code != heif_error_Ok ||
        !handle) {
        return {};
    }
    primary.handle.reset(handle);
    return primary;
}

} // namespace

bool HeifImageHandler::isHeif(const QByteArray& head) {
    if (head.size() < 12) {
        return false;
    }
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(head.constData()), int(head.size())) ==
           heif_filetype_yes_supported;
}

bool HeifImageHandler::canRead() const {
    if (!device() || !isHeif(device()->peek(32))) {
        return false;
    }
    const_cast<HeifImageHandler*>(this)->setFormat("heic");
    return true;
}

bool HeifImageHandler::readHeader() {
    if (headerRead_) {
        return headerOk_;
    }
    headerRead_ = true;
    QIODevice* source = device();
    if (!source || !isHeif(source->peek(32))) {
        return false;
    }
    // Read in pieces no larger than what is left: one read of the whole bound would set aside 256 MiB
    // for every photo, however small.
    data_.clear();
    while (data_.size() <= kMaxFileBytes) {
        const qint64 left = kMaxFileBytes + 1 - data_.size();
        const qint64 known = source->isSequential() ? 0 : source->size() - source->pos();
        const QByteArray piece = source->read(std::min(left, known > 0 ? known : qint64(1) << 20));
        if (piece.isEmpty()) {
            break;
        }
        data_ += piece;
    }
    if (data_.size() > kMaxFileBytes) {
        data_.clear();
        return false;
    }
    const Primary primary = openPrimary(data_);
    if (!primary.handle) {
        return false;
    }
    // The size as shown: a rotation by a quarter turn already swaps the two.
    size_ = QSize(heif_image_handle_get_width(primary.handle.get()),
                  heif_image_handle_get_height(primary.handle.get()));
    hasAlpha_ = heif_image_handle_has_alpha_channel(primary.handle.get()) != 0;
    headerOk_ = !size_.isEmpty() && qint64(size_.width()) * size_.height() <= kMaxPixels;
    return headerOk_;
}

bool HeifImageHandler::read(QImage* image) {
    if (!readHeader()) {
        return false;
    }
    const Primary primary = openPrimary(data_);
    if (!primary.handle) {
        return false;
    }
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    options->ignore_transformations = 0; // upright: the file's rotation, mirroring and crop applied
    options->convert_hdr_to_8bit = 1;
    heif_image* decodedRaw = nullptr;
    if (heif_decode_image(primary.handle.get(), &decodedRaw, heif_colorspace_RGB,
                          hasAlpha_ ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                          options.get())
                .code != heif_error_Ok ||
        !decodedRaw) {
        return false;
    }
    const std::unique_ptr<heif_image, ImageFree> decoded(decodedRaw);
    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0 || qint64(width) * height > kMaxPixels) {
        return false;
    }
    // A view on libheif's pixels; the result is a copy of its own (scaled when asked), made before they go.
    const QImage view(plane, width, height, stride,
                      hasAlpha_ ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    QImage result;
    if (scaledSize_.isValid() && !scaledSize_.isEmpty() && scaledSize_ != view.size()) {
        result = view.scaled(scaledSize_, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else {
        result = view.copy();
    }
    if (result.isNull()) {
        return false;
    }
    *image = std::move(result);
    return true;
}

QVariant HeifImageHandler::option(ImageOption option) const {
    auto* self = const_cast<HeifImageHandler*>(this);
    switch (option) {
    case Size:
        return self->readHeader() ? QVariant(size_) : QVariant();
    case ImageFormat:
        return self->readHeader() ? QVariant(hasAlpha_ ? QImage::Format_RGBA8888 : QImage::Format_RGB888)
                                  : QVariant();
    case ScaledSize:
        return scaledSize_;
    case ImageTransformation:
        return int(TransformationNone); // already applied by the decoding
    default:
        return {};
    }
}

void HeifImageHandler::setOption(ImageOption option, const QVariant& value) {
    if (option == ScaledSize) {
        scaledSize_ = value.toSize();
    }
}

bool HeifImageHandler::supportsOption(ImageOption option) const {
    return option == Size || option == ScaledSize || option == ImageFormat || option == ImageTransformation;
}

QImageIOPlugin::Capabilities HeifImagePlugin::capabilities(QIODevice* device,
                                                           const QByteArray& format) const {
    const bool named = format == "heic" || format == "heif";
    if (!named && !format.isEmpty()) {
        return {};
    }
    if (!device || !device->isOpen() || !device->isReadable()) {
        return named ? Capabilities(CanRead) : Capabilities();
    }
    // Also when the name says HEIC: a JPEG called "photo.heic" goes to the reader its bytes ask for.
    return HeifImageHandler::isHeif(device->peek(32)) ? Capabilities(CanRead) : Capabilities();
}

QImageIOHandler* HeifImagePlugin::create(QIODevice* device, const QByteArray& format) const {
    auto* handler = new HeifImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("heic") : format);
    return handler;
}

} // namespace filesharing
