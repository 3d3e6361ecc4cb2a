// The stored forms over arbitrary bytes: the session's saved extensions and protocol status, member
// cards and search parameters.
#include "mprotolib/mmp/mmpsession.h"

#include <QCoreApplication>
#include <cstdint>

namespace {
struct Quiet : MPL::MMPObserver {};
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    MPL::MMPContactInfo card;
    card.fromBytes(bytes);
    MPL::MMPSearchParams params;
    params.fromBytes(bytes);
    MPL::MMPProtocolStatusData status;
    status.readSavedBytes(bytes);
    static Quiet observer;
    static MPL::MMPInterface* session = MPL::createInterfaceForObserver(MPL::moduleFactories(), &observer);
    auto* mmp = static_cast<MPL::MMP*>(session);
    mmp->restoreXeps(bytes);
    // Restored texts would wait for online for ever; each input starts from an empty list.
    for (MPL::MMPProtocolXEPBase* xep : QList<MPL::MMPProtocolXEPBase*>(mmp->xeps()))
        xep->release();
    return 0;
}
