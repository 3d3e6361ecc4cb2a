// The registry of pending profile operations: every contact-list command, card request, search, text,
// key request... gets an operation id here, is filed under the (owner, key) of its answer, and ends by
// that answer (finishOperation) or by its lifetime (the callback, once). Keys are sequence numbers and
// request ids of one session, so every lookup is scoped by the owner that filed the key (the profile,
// or any object that issues its own numbers). Thread-safe: every call takes the registry's recursive
// lock. The periodic check runs on the thread that created the first operation while none was pending.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"
#include "platform/foundation/clock.h"
#include "qmlib/combaselib/threads/qmrequest.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class IIMContact;
class IMOperationsManager;
class TSLRequestsManager;

// Operation kinds of the KVIM contact-list commands (stored with setOperationKind), and the others that
// the profiles use. The values are those the adapters compare with.
enum class OperationKind : quint32 {
    None = 0,
    RenameGroup = 1,
    AddGroup = 2,
    RemoveGroup = 3,
    AddContact = 4,
    RemoveContact = 5,
    RenameContact = 6,
    MoveContact = 7,
    AddConference = 8,
    AcceptConferenceInvitation = 9,
    AddConferenceMembers = 10,
    RemoveConferenceMembers = 11,
    SetVisible = 12,
    ClearVisible = 13,
    SetInvisible = 14,
    ClearInvisible = 15,
    SetIgnore = 16,
    ClearIgnore = 17,
    UpdateContact = 18,
    PhotoUploadKey = 0x10000001, // a web key asked for the profile's own photo upload
    // The profile's other requests, told apart at expiry.
    SendMessage = 0x20000001,
    SendSms = 0x20000002,
    ContactCard = 0x20000003,
    MemberSearch = 0x20000004,
    WebKey = 0x20000005,
    WakeUp = 0x20000006,
    Micropost = 0x20000007,
};

// What a card answer's operation was for (the sub-kind).
enum class CardRequestKind : int {
    None = 0,
    ListedContact = 1,
    MemberSearch = 2,
    MemberSearchByProfile = 3,
    ConferenceMember = 5,
    NewContact = 6,
};

// One pending operation. Lives in the registry; a node that links it (linkOpid) becomes its owner and
// cancels it when the node goes. The registry hands it to the expiry callback only.
class IMOperation : public AsyncRequestBase {
public:
    unsigned opid() const { return opid_; }
    quint32 key() const { return key_; }
    const void* owner() const { return owner_; }
    int subKind() const { return subKind_; }
    quint32 kind() const { return kind_; }
    quint32 number() const { return number_; }
    int mode() const { return mode_; }
    const QMString& text() const { return text_; }
    const QMString& name() const { return name_; }
    const QMStringList& stringList() const { return stringList_; }
    const QMByteArray& bytes() const { return bytes_; }
    const IMContactHandle& contact() const { return contact_; }
    const IMContactHandle& secondContact() const { return secondContact_; }
    void* object() const { return object_; }

private:
    friend class IMOperationsManager;
    unsigned opid_ = 0;
    std::int64_t createdMs_ = 0;
    std::int64_t lifetimeMs_ = 0;
    std::int64_t finishedMs_ = -1; // -1 while pending
    bool keyed_ = false;
    const void* owner_ = nullptr;
    quint32 key_ = 0;
    bool hasSeq_ = false;
    quint32 seq_ = 0;
    int subKind_ = 0;
    quint32 kind_ = 0;
    quint32 number_ = 0;
    quint64 reference_ = 0;
    int mode_ = 0;
    int flag_ = 0;
    QMString text_;
    QMString name_;
    QMStringList stringList_;
    QMByteArray bytes_;
    IMContactHandle contact_;
    IMContactHandle secondContact_;
    void* object_ = nullptr;
    std::function<void(IMOperation*)> callback_;
};

class IMOperationsManager {
public:
    using Callback = std::function<void(IMOperation*)>;

    static constexpr int kCheckIntervalMs = 10000;
    static constexpr int kFinishedKeepMs = 5000;
    static constexpr unsigned kMaxOpid = 8388606; // ids wrap to 1 after this

    IMOperationsManager();
    ~IMOperationsManager();
    IMOperationsManager(const IMOperationsManager&) = delete;
    IMOperationsManager& operator=(const IMOperationsManager&) = delete;

    // A new pending operation that expires `lifetimeSeconds` from now; never 0. Starts the check.
    unsigned createOperation(int lifetimeSeconds = 30);
    // Files the operation under (owner, key) for its answer and stores its expiry callback and
    // sub-kind. False for an unknown id.
    bool registerOperation(unsigned opid, const void* owner, quint32 key, Callback callback = {},
                           int subKind = 0);
    // The first pending operation filed under (owner, key); 0 when none.
    unsigned operationForKey(const void* owner, quint32 key) const;
    // The first operation, finished or not, whose stored KVIM sequence number under `owner` is `seq`.
    unsigned operationForSeq(const void* owner, quint32 seq) const;
    // Marks the operation answered: it is dropped at a check at least 5 s later, without its callback.
    void finishOperation(unsigned opid);
    bool operationExists(unsigned opid) const;
    // Drops every operation filed by `owner`, without callbacks (the owner is going away, and another
    // object may later live at its address).
    void dropOperationsOf(const void* owner);
    bool isFinished(unsigned opid) const;

    // Slots; setters ignore unknown ids, getters answer 0, null or empty for them.
    quint32 operationKey(unsigned opid) const;
    void setOperationSeq(unsigned opid, quint32 seq);
    quint32 operationSeq(unsigned opid) const;
    void setOperationKind(unsigned opid, quint32 kind);
    void setOperationKind(unsigned opid, OperationKind kind) { setOperationKind(opid, quint32(kind)); }
    quint32 operationKind(unsigned opid) const;
    void setOperationSubKind(unsigned opid, int subKind);
    int operationSubKind(unsigned opid) const;
    void setOperationNumber(unsigned opid, quint32 number);
    quint32 operationNumber(unsigned opid) const;
    // The caller's own name for what the operation carries (a sent text's stored row).
    void setOperationReference(unsigned opid, quint64 reference);
    quint64 operationReference(unsigned opid) const;
    void setOperationMode(unsigned opid, int mode);
    int operationMode(unsigned opid) const;
    void setOperationFlag(unsigned opid, int flag);
    int operationFlag(unsigned opid) const;
    void setOperationText(unsigned opid, const QMString& text);
    QMString operationText(unsigned opid) const;
    void setOperationName(unsigned opid, const QMString& name);
    QMString operationName(unsigned opid) const;
    void setOperationStringList(unsigned opid, const QMStringList& list);
    QMStringList operationStringList(unsigned opid) const;
    void setOperationBytes(unsigned opid, const QMByteArray& bytes);
    QMByteArray operationBytes(unsigned opid) const;
    void setOperationContact(unsigned opid, const IMContactHandle& contact);
    IMContactHandle operationContact(unsigned opid) const;
    // The second contact: the target group of an add or a move.
    void setOperationSecondContact(unsigned opid, const IMContactHandle& contact);
    IMContactHandle operationSecondContact(unsigned opid) const;
    void setOperationObject(unsigned opid, void* object);
    void* operationObject(unsigned opid) const;

    // Makes `owner` the owner of the operation's request object, so the owner's end cancels it.
    void linkOperation(unsigned opid, TSLRequestsManager* owner);
    // linkOperation on the process-wide registry.
    static void linkTo(unsigned opid, TSLRequestsManager* owner);

    // One check now: drops expired operations (calling the callback of each one that was not answered,
    // once, outside the lock) and finished ones older than 5 s. The timer calls it every 10 s.
    void check();
    int pendingCount() const;
    bool isCheckRunning() const;

private:
    IMOperation* find(unsigned opid) const;
    unsigned firstMatching(const std::function<bool(const IMOperation&)>& match) const;
    void startCheckLocked();

    mutable std::recursive_mutex mutex_;
    QMHash<unsigned, std::shared_ptr<IMOperation>> operations_;
    unsigned lastOpid_ = 0;
    platform::ScopedDelayedCall checkCall_;
};
