#include "Classes/calls/engine/callengineplugin.h"

#include "voip/voip.h"
#include "voip/voipparams.h"

namespace calls {

voip::VoIP* CallEnginePlugin::createVoIP(const QString& documentsPath) {
    voip::SetDocumentsPath(documentsPath.toStdString());
    return voip::CreateVoIP(nullptr);
}

} // namespace calls
