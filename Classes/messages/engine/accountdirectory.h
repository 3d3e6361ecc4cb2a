// Answers the save operation's questions about a chat pid from a snapshot of the accounts, taken on the
// main thread whenever an account's contact list changes: their clock corrections and agents. Whether
// the contact exists is asked of the merged list's index, which has its own lock. The save operation
// never touches live account objects. Snapshot on the main thread; lookups from any thread.
#pragma once

#include "Classes/messages/processing/msgsaveoperation.h"

#include <QHash>
#include <functional>
#include <memory>
#include <mutex>

class MCMsgAgent;
class OBJCIM_Profile;

class KVMsgAccountDirectory final : public KVMsgSaveDirectory {
public:
    using ContactExists = std::function<bool(const QString& pid)>;

    struct Account {
        std::int64_t localTimeSkewSeconds = 0;
        std::shared_ptr<const KVMsgStoreAgent> imAgent;
        std::shared_ptr<const KVMsgStoreAgent> smsAgent;
        std::shared_ptr<const KVMsgStoreAgent> fileAgent;
        // Location messages (type 600), when the location line gave the account an agent.
        std::shared_ptr<const KVMsgStoreAgent> locationAgent;
    };
    // What gives an account its location message agent (set once at start-up, main thread).
    using LocationAgentLookup =
        std::function<std::shared_ptr<MCMsgAgent>(const std::shared_ptr<OBJCIM_Profile>&)>;
    static void setLocationAgentLookup(LocationAgentLookup lookup);

    explicit KVMsgAccountDirectory(ContactExists contactExists);

    // Replaces the snapshot: accounts by the "login|protocol" part of their pids.
    void setAccounts(QHash<QString, Account> accounts);
    // The snapshot of the live accounts (main thread).
    static QHash<QString, Account> snapshot(const QList<std::shared_ptr<OBJCIM_Profile>>& accounts);

    Contact contactForPid(const QString& pid) const override;
    std::shared_ptr<const KVMsgStoreAgent> agentForType(const Contact& contact,
                                                        std::int32_t type) const override;

private:
    const ContactExists contactExists_;
    mutable std::mutex mutex_;
    QHash<QString, Account> accounts_;
};
