// Server bytes through every decoder of the kit: gzip members and streams, Base64, hex, C escapes and the
// UTF-8 repair of reply bodies.
#include "Classes/uikit/data/compression.h"
#include "Classes/uikit/data/encodings.h"
#include "Classes/uikit/utils/safeutf8.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace uikit::data;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    decompressedGzipData(bytes, 1 << 20);
    gzipInflate(bytes, 1 << 20);
    dataWithBase64EncodedString(QString::fromLatin1(bytes));
    base64StrictDecode(bytes);
    dataWithHexEncodedString(QString::fromLatin1(bytes));

    std::vector<char> in(bytes.begin(), bytes.end());
    in.push_back('\0');
    std::vector<char> out(size * 2 + 8);
    const std::size_t written = unescapeCStringToUTF8(out.data(), out.size() - 1, in.data());
    if (written > out.size() - 1) {
        std::abort();
    }
    QByteArray body = bytes;
    const QString text = uikit::SafeUtf8::convert(body, {});
    if (!bytes.isEmpty() && text.isNull()) {
        std::abort(); // every non-empty body becomes readable text
    }
    return 0;
}
