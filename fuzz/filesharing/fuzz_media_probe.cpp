// Bytes as a received file: what its first bytes say it is, whether its own structure says it is whole,
// and its Exif block made upright. Nothing reads past the file, and an Exif block found is a JPEG segment
// no larger than the file that held it.
#include "Classes/filesharing/mediaprobe.h"

#include <QTemporaryFile>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const mediaprobe::Sniffed sniffed = mediaprobe::sniff(bytes.left(mediaprobe::kHeadBytes));
    if ((sniffed.kind == mediaprobe::Kind::None) != sniffed.extension.isEmpty()) {
        std::abort();
    }
    QTemporaryFile file;
    if (file.open() && file.write(bytes) == bytes.size() && file.flush()) {
        (void)mediaprobe::lengthOf(file.fileName());
        if (mediaprobe::sniffFile(file.fileName()).extension != sniffed.extension) {
            std::abort();
        }
    }
    const QByteArray exif = mediaprobe::uprightExifOf(bytes);
    if (!exif.isEmpty() && (!exif.startsWith("\xff\xe1") || exif.size() > bytes.size())) {
        std::abort();
    }
    if (mediaprobe::withExif(bytes, exif).size() !=
        bytes.size() + (bytes.startsWith("\xff\xd8") ? exif.size() : 0)) {
        std::abort();
    }
    return 0;
}
