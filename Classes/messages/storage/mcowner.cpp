/*
 * Sets up the owner's storage, builds the preferences and the resource counts on top of it, runs
 * the one-time migration and announces the owner. The destructor closes the storage and announces
 * the end.
 */
#include "Classes/messages/storage/mcowner.h"

#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/processing/msgkinds.h"
#include "platform/foundation/notificationcenter.h"

namespace {

QList<MCMsgPtr> historiesOfAllChats() {
    QList<MCMsgPtr> messages;
    for (const ConversationModelPtr& model : ConversationModelCollection::collection()->models()) {
        if (model) {
            messages += model->messageHistory();
        }
    }
    return messages;
}

} // namespace

MCOwner::MCOwner(MCStorageManager& manager, const QString& screenName, Hooks hooks)
    : manager_(manager), hooks_(std::move(hooks)) {
    if (!hooks_.storedMessages) {
        hooks_.storedMessages = historiesOfAllChats;
    }
    // Must come before the first storage() call below, since the id names the folder. The
    // migration in turn needs both objects built on that storage, and the notification goes last
    // so that observers get a complete owner.
    manager_.setOwnerId(screenName);
    preferences_ = std::make_unique<MCOwnerPreferences>(storage());
    resources_ = std::make_unique<MCResourcesManager>(storage());
    migrateOwner();
    platform::NotificationCenter::instance().post(kOwnerCreatedNotification, this);
}

MCOwner::~MCOwner() {
    manager_.closeStorage(int(MCStorageType::Owner));
    platform::NotificationCenter::instance().post(kOwnerDestroyedNotification);
}

bool MCOwner::signOut() {
    manager_.deleteStorage(int(MCStorageType::Owner));
    return true;
}

void MCOwner::migrateOwner() {
    migrateLocationHistory();
}

void MCOwner::migrateLocationHistory() {
    // Without a way to read a location's map file the registration waits for a later start.
    if (!hooks_.staticMapPath || !preferences_->getBooleanState(kLocationMigrationKey, true)) {
        return;
    }
    for (const MCMsgPtr& message : hooks_.storedMessages()) {
        if (!message || message->type() != std::int32_t(MCMsgType::Location)) {
            continue;
        }
        const QString path = hooks_.staticMapPath(*message);
        if (!path.isEmpty()) {
            // Called once per message, not per distinct path, so a file shared by two messages is
            // registered twice.
            resources_->addResource(path);
        }
    }
    // Written after the loop, so a pass that is cut short runs again at the next start.
    preferences_->setBooleanState(kLocationMigrationKey, false);
}
