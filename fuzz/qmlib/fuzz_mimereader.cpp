// The offline-message reader over arbitrary text.
#include "qmlib/combaselib/net/qmhttppacketreader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    QMHttpPacketReader reader;
    // The headers are looked up whatever the parse made of the text, so lookups of missing ones
    // run too.
    reader.parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    (void)reader.root.header.decodedValue("Subject");
    (void)reader.root.header.value("Date");
    return 0;
}
