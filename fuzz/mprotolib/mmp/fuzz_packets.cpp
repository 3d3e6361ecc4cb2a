// Every packet reader over arbitrary bodies: the first byte picks the packet type, the rest is the
// body, dispatched to a session's parser while holding and while not.
#include "mprotolib/mmp/mmpparser.h"
#include "mprotolib/mmp/mmpsession.h"
#include "platform/foundation/clock.h"

#include <QCoreApplication>
#include <QtEndian>
#include <cstdint>

namespace {

const quint32 kTypes[] = {0x1002, 0x1004, 0x1005, 0x1009, 0x100F, 0x1012, 0x1013, 0x1015, 0x101A,
                          0x101C, 0x101D, 0x1021, 0x1025, 0x1028, 0x1033, 0x1037, 0x1040, 0x1048,
                          0x1054, 0x1059, 0x1060, 0x1063, 0x1077, 0x1087, 0x1088, 0x1091, 0x1098};

struct Quiet : MPL::MMPObserver {};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // Time moves by hand, so the readers' delayed calls (list notices, releases, search delays) run.
    static platform::FakeClockScope time;
    static Quiet observer;
    static MPL::MMPInterface* session = MPL::createInterfaceForObserver(MPL::moduleFactories(), &observer);
    auto* mmp = static_cast<MPL::MMP*>(session);
    MPL::mmppacketfifo p;
    p.magic = MPL::kMMPMagic;
    p.type = kTypes[data[0] % (sizeof kTypes / sizeof kTypes[0])];
    p.seq = data[0];
    p.bodyBytes = QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    p.expectedLength = std::int32_t(p.bodyBytes.size());
    mmp->parser()->setHolding(data[0] & 0x80);
    mmp->parser()->dispatch(p);
    // A greeting empties what was held, so one input never replays the copies of all earlier ones.
    MPL::mmppacketfifo hello;
    hello.magic = MPL::kMMPMagic;
    hello.type = 0x1002;
    hello.expectedLength = 0;
    mmp->parser()->dispatch(hello);
    time.clock.advance(20000);
    QCoreApplication::processEvents();
    return 0;
}
