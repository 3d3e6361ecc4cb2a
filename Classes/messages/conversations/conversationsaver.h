// Keeps the chats of the ConversationModelCollection in the message store, one conversation row per
// contact pid, and rebuilds chat models from those rows. Also runs the start of the chat side of the app
// (loadState): the unread counters first, then the chat models, then the announcement that they are
// loaded. Saves are snapshots taken on the main thread and written on a worker; a save asked for while
// another runs is run again afterwards, and the chats are also saved when the app goes to the background
// and when it quits. Main thread, except the writing.
#pragma once

#include "Classes/messages/conversations/conversationmodel.h"
#include "Classes/messages/store/records.h"

#include <QHash>
#include <QString>
#include <QStringList>

class MessageDatabase;

// Posted (sender: the collection) after loadState() loaded the stored chats.
inline const QString kConversationModelCollectionLoadedNotification =
    QStringLiteral("onConversationModelCollectionLoaded");

class ConversationSaver {
public:
    // Follows removed chats (their rows go), the background and quitting (the chats are saved).
    static void sharedInstance();
    static void loadState();
    // Writes every chat model into its row, on a worker when `inBackground`.
    static void saveState(bool inBackground);
    // Tests: waits until no save is running or queued.
    static void waitForSaves();

    static std::optional<KVConversationModel> kvModelForPid(const MessageDatabase& store, const QString& pid);
    static QHash<QString, KVConversationModel> getDbModelsForPids(const MessageDatabase& store,
                                                                  const QStringList& pids);
    static QStringList getUniquePidsFromModels(const QList<ConversationModelPtr>& models);
    // "login|protocol" of "login|protocol|uid"; the first part of shorter pids; empty for a blank pid.
    static QString profileUidFromPid(const QString& pid);
    // False when the row's contact is in no contact list (the model is then not used).
    static bool fillConversationModel(ConversationModel& model, const KVConversationModel& row);
    static void fillKvModel(KVConversationModel& row, const ConversationModelSnapshot& model);
    // The writing itself, on the calling thread; false when the store refused it (nothing is stored).
    static bool saveSnapshots(MessageDatabase& store, const QList<ConversationModelSnapshot>& snapshots);

    static void onConversationModelDelete(const ConversationModelPtr& model);
};
