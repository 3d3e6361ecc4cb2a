// Stores one block of message infos in one store transaction. For every info it finds the chat's contact
// and the agent of the message type, lets the agent validate the info, looks for the message in the store
// (a stored copy is updated, never stored twice), else fills a new row, makes sure the chat has its
// conversation row, and sorts the info into the block's result by chat. Runs on the processing manager's
// operation thread, one block at a time.
#pragma once

#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/store/messagedatabase.h"

#include <functional>
#include <memory>
#include <optional>

// What the save operation asks of the agent of a message type. The hooks run on the operation thread:
// they read only the info, the row given and the agent's fixed configuration.
class KVMsgStoreAgent {
public:
    enum Flag : int { FindDuplicate = 1, UpdateDuplicate = 2, Validate = 8 };

    virtual ~KVMsgStoreAgent() = default;

    // Look for a stored copy first; pushes only find it, everything else also updates it.
    virtual int processingFlags(std::int32_t type, int sourceType, bool outgoing) const;
    virtual bool shouldProcessMsgInfo(const QVariantMap& info) const;
    // The stored copy of the info's message: by the chat's archive id when the info has one, else by its
    // local id within the chat. Nothing when the info names neither.
    virtual std::optional<KVMessage> findDuplicate(const MessageDatabase::Reader& store,
                                                   const QVariantMap& info) const;
    // Applies a change to a stored message (the agent's own update), then the info's date.
    void updateMessage(KVMessage& row, const QVariantMap& info) const;
    // Fills a new row from the info; false when the agent cannot make a message of it.
    virtual bool fillNewMessage(KVMessage& row, const QVariantMap& info) const;

    // Copies every key that the info has onto the row; missing keys leave the row alone.
    static void fillLight(KVMessage& row, const QVariantMap& info);

protected:
    virtual void doUpdateMessage(KVMessage& row, const QVariantMap& info) const;
};

// Who answers for a chat pid: its contact and, through the contact's account, the agents.
class KVMsgSaveDirectory {
public:
    struct Contact {
        enum class Status {
            Found,
            NotYetKnown, // not in the merged list yet: the info waits for a change of the lists
            Unknown,     // an info that names no chat: it is dropped
        };
        Status status = Status::Unknown;
        QString pid;
        std::int64_t localTimeSkewSeconds = 0; // the account's clock correction of server times
    };

    virtual ~KVMsgSaveDirectory() = default;
    virtual Contact contactForPid(const QString& pid) const = 0;
    // The agent of a type for the contact's account: files, SMS, everything else. Null when none.
    virtual std::shared_ptr<const KVMsgStoreAgent> agentForType(const Contact& contact,
                                                                std::int32_t type) const = 0;
};

class KVMsgSaveOperation final : public KVMsgBlockSaver {
public:
    using LocalIdSource = std::function<std::uint64_t()>;
    using Clock = std::function<QDateTime()>;

    // `newLocalId` gives a row its id when the one its info carries is taken.
    KVMsgSaveOperation(std::shared_ptr<MessageDatabase> store, std::shared_ptr<KVMsgSaveDirectory> directory,
                       LocalIdSource newLocalId);

    Result saveBlock(const QList<QVariantMap>& block, const platform::OperationHandle& operation) override;

    // The prepared copy of an info, with the server time moved onto our clock. Nothing when its chat's
    // contact is not found; `contact` says whether it may still turn up.
    std::optional<QVariantMap> prepareMsgInfo(const QVariantMap& info,
                                              KVMsgSaveDirectory::Contact* contact) const;

private:
    struct BlockState;
    enum class InfoOutcome { Stored, Skipped, Refused, WriteFailed };

    InfoOutcome processInfo(MessageDatabase::Transaction& txn, QVariantMap info,
                            const KVMsgSaveDirectory::Contact& contact, BlockState& state) const;
    bool ensureConversation(MessageDatabase::Transaction& txn, const QString& pid) const;
    static void addToResult(QVariantMap& result, const QVariantMap& info, bool isNew);

    const std::shared_ptr<MessageDatabase> store_;
    const std::shared_ptr<KVMsgSaveDirectory> directory_;
    const LocalIdSource newLocalId_;
};
