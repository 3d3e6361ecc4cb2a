// The per-chat facts that the chat list, badges and contact cells need without loading a chat: the
// number of unread incoming messages, whether the chat list shows the chat, and its last message. Kept in
// memory, saved to "UnreadCounts.plist" after every change (on a writer thread of its own, the newest
// counts replacing any still waiting to be written), and announced with
// "kUpdateUnreadMessageCountsNotification" (user info "pids" when the change concerns certain chats).
// A stored block of new messages turns into counts, visibility and last messages here. Main thread;
// the counts may be read from any thread.
#pragma once

#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/processing/unreadcountsfile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

#include <QDateTime>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

inline const QString kUpdateUnreadMessageCountsNotification =
    QStringLiteral("kUpdateUnreadMessageCountsNotification");

class ConversationModel;

class MCConversationModelHelper {
public:
    explicit MCConversationModelHelper(QString filePath);
    ~MCConversationModelHelper();

    static MCConversationModelHelper* shared();
    static void setShared(MCConversationModelHelper* helper);

    std::uint32_t unreadMessagesCountForPid(const QString& pid) const;
    std::uint32_t totalUnreadCount() const;
    bool isVisibleInChats(const QString& pid) const;
    QStringList visiblePids() const;
    std::optional<std::uint64_t> lastMsgLocalId(const QString& pid) const;
    // The chats of the chat list: those marked visible that have a chat model.
    QList<std::shared_ptr<ConversationModel>> visibleConversationModels() const;
    // Sets the chat model's count of stored messages, when the chat has a model.
    void setImCount(std::uint32_t count, const QString& pid);

    // The chat on screen: its new messages are read at once.
    void setVisibleConversationPid(const QString& pid) { visiblePid_ = pid; }
    QString visibleConversationPid() const { return visiblePid_; }

    // A stored block: by chat pid, "new_incomming_messages", "new_outgoing_messages", "updated_messages".
    void setCounterForMessages(const QVariantMap& content);
    void setUnreadMessagesCount(std::uint32_t count, const QString& pid);
    void clearCounterForPid(const QString& pid);
    void setVisibleInChatList(bool visible, const QString& pid, bool resetUnreadCounter);
    // Several chats join the chat list at once: one save of the counts and one announcement for all.
    void showInChatList(const QStringList& pids);
    void resetAllUnreadCounters();
    void closeAllModels(bool resetCounters);
    void removeConversationModelMetadataForPid(const QString& pid);
    // Every chat of an account ("login|protocol").
    void removeConversationModelMetadataForProfile(const QString& profileUid);
    void removeAllMetadata();
    void setLastMsg(std::uint64_t localId, const QDateTime& time, const QString& pid);
    // The chat's last message changed (a sent message): its id is kept and its model shows it.
    void setLastMsg(const MCMsgPtr& message, const QString& pid);
    // Moves the counts that chat models kept before this file existed into it; once.
    void mergeWithConversationModels();
    // Lowers each chat's count to what `stored` (its unread items in the store) allows: a count never
    // promises messages that the store does not hold (after a damaged store was replaced, say).
    void capUnreadCounts(const std::function<std::uint32_t(const QString& pid)>& stored);

    // False when the last save failed (it is tried again with the next change).
    bool lastSaveSucceeded() const;
    // Waits until the counts of every change so far are on disk (or their save failed).
    void flush();

private:
    void changed(const QStringList& pids);
    void updateLastMsgFromMessages(const QVariantList& infos, const QString& pid);
    bool acceptLastMsg(std::uint64_t localId, const QDateTime& time, const QString& pid);

    const QString filePath_;
    mutable std::recursive_mutex mutex_;
    unreadcounts::Metadata metadata_;
    QHash<QString, QDateTime> lastMsgTimes_;
    QString visiblePid_;
    bool isLoaded_ = false;
    std::vector<platform::Subscription> subscriptions_;
    struct Saving;
    std::shared_ptr<Saving> saving_;
    // Made by the first change (main thread). Destroyed first: it writes what is still waiting before
    // the rest goes.
    std::unique_ptr<platform::SerialQueue> writer_;
};
