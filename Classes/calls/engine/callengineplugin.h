// The call engine module: the engine with its voice and video engines, codecs and devices, loaded on the
// first call (see callengine.h).
#pragma once

#include "Classes/calls/callengine.h"

#include <QObject>

namespace calls {

class CallEnginePlugin : public QObject, public CallEngineModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TIVRA_CALL_ENGINE_IID)
    Q_INTERFACES(calls::CallEngineModule)
public:
    voip::VoIP* createVoIP(const QString& documentsPath) override;
    void allowLoopbackCandidates(bool allowed) override;
};

} // namespace calls
