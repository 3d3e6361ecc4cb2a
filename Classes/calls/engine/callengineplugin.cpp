/*
 * Passes the engine module's calls on to the voip library, setting the documents path before the
 * engine is created.
 */
#include "Classes/calls/engine/callengineplugin.h"

#include "voip/voip.h"
#include "voip/voipparams.h"

namespace calls {

voip::VoIP* CallEnginePlugin::createVoIP(const QString& documentsPath) {
    voip::SetDocumentsPath(documentsPath.toStdString());
    return voip::CreateVoIP(nullptr);
}

void CallEnginePlugin::allowLoopbackCandidates(bool allowed) {
    voip::SetLoopbackCandidatesAllowed(allowed);
}

} // namespace calls
