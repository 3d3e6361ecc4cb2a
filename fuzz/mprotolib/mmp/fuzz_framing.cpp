// The receive path over arbitrary bytes: framing in slices whose sizes the input chooses, and the
// decompressor over the same bytes.
#include "mprotolib/mmp/mmpframing.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const int step = 1 + data[0] % 64;
    MPL::MMPPacketAssembler assembler;
    qsizetype total = 0;
    for (qsizetype i = 0; i < bytes.size(); i += step) {
        const auto r = assembler.receive(bytes.mid(i, step), [&](const MPL::mmppacketfifo& p) {
            total += p.bodyBytes.size();
            return p.type != 0x1087;
        });
        if (r == MPL::MMPPacketAssembler::Result::TooLarge)
            break;
    }
    MPL::MMPInflater inflater;
    if (inflater.start())
        inflater.inflate(bytes, [&](const QByteArray& out) {
            total += out.size();
            return true;
        });
    return total < 0;
}
