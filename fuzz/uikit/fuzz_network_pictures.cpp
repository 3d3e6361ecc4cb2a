// Bytes from the network through the picture decoder under each service's limits: it never decodes
// past them, and never hands back a picture it should have refused.
#include "Classes/uikit/images/networkimage.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace uikit;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const NetworkPictureLimits limits[] = {
        {PictureFormat::Png | PictureFormat::Jpeg | PictureFormat::Gif, 2048, 2048LL * 2048},
        {PictureFormat::Png | PictureFormat::Gif | PictureFormat::Jpeg, 512, 512LL * 512},
        {PictureFormat::Jpeg | PictureFormat::Png | PictureFormat::Gif, 2048, 1024LL * 1024},
        {PictureFormat::Png, 64, 64LL * 16},
        // The file host's thumbnails: a larger JPEG is decoded scaled down to within the limits.
        {PictureFormat::Jpeg | PictureFormat::Png | PictureFormat::Gif | PictureFormat::WebP, 2048,
         2048LL * 2048, 4096LL * 4096},
    };
    for (const NetworkPictureLimits& limit : limits) {
        const NetworkPicture picture = decodeNetworkPicture(bytes, limit);
        if (picture.isNull() != (picture.refusal != PictureRefusal::None)) {
            std::abort(); // a picture and a refusal, or neither
        }
        if (!picture.isNull() &&
            (picture.image.width() > limit.maxSide || picture.image.height() > limit.maxSide ||
             qint64(picture.image.width()) * picture.image.height() > limit.maxPixels ||
             !limit.formats.testFlag(sniffPictureFormat(bytes)))) {
            std::abort();
        }
    }
    return 0;
}
