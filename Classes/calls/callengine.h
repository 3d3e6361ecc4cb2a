// The call engine as the app reaches it: the engine and its media libraries live in a module of their own
// ("tivra_calls.so"), loaded with the first call or offer, so that a start without calls loads none of
// them. Interface only; the module implements it.
#pragma once

#include <QObject>
#include <QString>
#include <QtPlugin>

namespace voip {
class VoIP;
}

namespace calls {

class CallEngineModule {
public:
    virtual ~CallEngineModule() = default;
    // A new engine that reads its parameters file ("voip.korvel.txt") in `documentsPath`; null when the
    // engine cannot start. The caller owns it. Any one thread at a time.
    virtual voip::VoIP* createVoIP(const QString& documentsPath) = 0;
    // Whether the calls of engines made from now on take a peer's loopback candidates (both apps on one
    // machine, as on the loopback network); off until said.
    virtual void allowLoopbackCandidates(bool allowed) = 0;
};

// The module, loaded on the first call of this from the main thread; null (with a warning once) when it
// cannot be loaded. From another thread it answers only what the main thread has loaded already.
CallEngineModule* callEngineModule();

} // namespace calls

#define TIVRA_CALL_ENGINE_IID "ru.korvel.tivra.CallEngine/3"
Q_DECLARE_INTERFACE(calls::CallEngineModule, TIVRA_CALL_ENGINE_IID)
