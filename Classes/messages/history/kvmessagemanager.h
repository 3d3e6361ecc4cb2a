// The read side of the message store for screens and agents: finds stored messages by local id,
// network id, archive id or time and wraps them in message objects, pages through a chat's history,
// counts messages and removes single messages or whole chats. Each call reads through the calling
// thread's store connection; removals are one transaction each. Messages found on the main thread are
// kept in a cache by local id, so a screen and an agent share one object per message. Main thread for
// the cache; the reads may be called from any thread, and then bypass it.
#pragma once

#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/store/messagedatabase.h"

#include <QHash>
#include <memory>

class KVMessageManager {
public:
    explicit KVMessageManager(std::shared_ptr<MessageDatabase> store);

    // The instance over the engine's store (null before the engine started).
    static KVMessageManager* shared();
    static void setShared(KVMessageManager* manager);

    MCMsgPtr getByLocalId(std::uint64_t localId);
    QList<MCMsgPtr> getByLocalIds(const QList<std::uint64_t>& localIds);
    MCMsgPtr getByMsgId(std::uint32_t msgId);
    // By archive id when one is given, else by time.
    MCMsgPtr getMsgByDate(const QDateTime& date, const QString& archiveId, const QString& pid);
    // One page of a chat before (date, localId), newest first; without a date, the newest page.
    QList<MCMsgPtr> getMessagesBefore(const QDateTime& date, std::uint64_t localId, int limit,
                                      const QString& pid);
    MCMsgPtr lastMessage(const QString& pid);

    // Counts: every stored item of the chat, status posts included (what decides whether a chat is
    // empty), and the texts without them.
    int getMsgCountForPid(const QString& pid, const QDateTime& before = {});
    int getTotalImCountForPid(const QString& pid);
    bool isMicropostExistWithId(std::uint64_t postId);

    // Removals; false when the store refused them.
    bool removeMessage(std::uint64_t localId);
    bool removeMessages(const QList<MCMsgPtr>& messages);
    bool removeHistoryForPid(const QString& pid);

    int cachedCount() const { return int(cache_.size()); }
    // Makes `message` the object that finds of its local id answer on the main thread from now on, so
    // that an object made before its row was stored (a file being sent) is the one a chat shows. Main
    // thread; elsewhere it does nothing.
    void adopt(const MCMsgPtr& message);

private:
    MCMsgPtr wrapped(const std::optional<KVMessage>& row);
    QList<MCMsgPtr> wrapped(const QList<KVMessage>& rows);

    const std::shared_ptr<MessageDatabase> store_;
    QHash<std::uint64_t, std::weak_ptr<MCMsg>> cache_; // main thread only
};
