// The signed-in web user as the app keeps them: their settings and popup suppression, and the use counts
// of files that several messages share, in the owner storage. Made by the sign-in when the web session is
// online and there is no owner yet; at creation the static map files of stored location messages are
// registered once. Signing out deletes the owner's storage file. Main thread.
#pragma once

#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/storage/mcstoragemanager.h"

#include <QList>
#include <functional>
#include <memory>

inline const QString kOwnerCreatedNotification = QStringLiteral("evOwnerCreated");
inline const QString kOwnerDestroyedNotification = QStringLiteral("evOwnerDestroyed");

class MCOwner {
public:
    struct Hooks {
        // Every stored message of every chat; by default the chat models' histories.
        std::function<QList<MCMsgPtr>()> storedMessages;
        // The static map file of a location message; empty when it has none.
        std::function<QString(const MCMsg&)> staticMapPath;
    };
    static inline const QString kLocationMigrationKey = QStringLiteral("locMigr");

    // `screenName` is the web user's id, which names the owner's folder.
    MCOwner(MCStorageManager& manager, const QString& screenName, Hooks hooks = {});
    // Closes the owner storage (what is not saved yet is dropped) and says so.
    ~MCOwner();
    MCOwner(const MCOwner&) = delete;
    MCOwner& operator=(const MCOwner&) = delete;

    // Deletes the owner's storage file; the owner is released afterwards.
    bool signOut();

    MCStorageService* storage() const { return manager_.getStorage(int(MCStorageType::Owner)); }
    MCOwnerPreferences& preferences() { return *preferences_; }
    MCResourcesManager& resourcesManager() { return *resources_; }

private:
    void migrateOwner();
    void migrateLocationHistory();

    MCStorageManager& manager_;
    Hooks hooks_;
    std::unique_ptr<MCOwnerPreferences> preferences_;
    std::unique_ptr<MCResourcesManager> resources_;
};
