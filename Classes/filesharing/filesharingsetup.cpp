#include "Classes/filesharing/filesharingsetup.h"

#include "Classes/filesharing/fileagent.h"
#include "Classes/filesharing/fileendpoints.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/shutdown.h"

namespace filesharing {

void installFileSharing() {
    fileendpoints::loadFromConfig();
    KVMessageEngine::setFileAgentFactory(
        [](const AccountPtr& account) -> std::shared_ptr<OutgoingMessageQueue> {
            return MCFileAgent::create(account);
        });
    // The web session carries no account of its own: its agents have none either. Its location agent
    // comes with an account only, so it has none.
    VavSession::setAgentFactory([] {
        VavSession::Agents agents;
        agents.fileXferAgent = MCFileAgent::create(nullptr);
        agents.textImAgent = MCTextImAgent::create(nullptr);
        return agents;
    });
}

void startFileSharing(filethumbnails::Fitter fitter) {
    filethumbnails::setThumbnailFitter(std::move(fitter));
    MCFileSharingManager::defaultManager();
    // Its steps end before the engine's threads and the store do.
    platform::Shutdown::instance().addStep(platform::ShutdownPhase::WillTerminate,
                                           QStringLiteral("file sharing"),
                                           [] { MCFileSharingManager::endDefaultManager(); });
}

} // namespace filesharing
