// Property lists come from files that anyone may have put in the data folder: any bytes, XML or binary,
// must read within the bounds or be refused, without exhausting the stack or the memory.
#include "platform/foundation/propertylist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    platform::propertyListValue(bytes);
    // The same bytes as a binary list, whose trailer and objects take every shape.
    platform::propertyListValue(QByteArray("bplist00") + bytes);
    return 0;
}
