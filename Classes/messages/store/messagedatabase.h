// The message store: one SQLite file ("Tivra.sqlite" in the app's Documents folder) with the chat items,
// the chats' saved state and the call history. Every thread that uses it gets its own connection (WAL,
// synchronous=FULL, a busy time-out); every statement is prepared with bound values. Writes happen only
// inside write(), one transaction each, which is rolled back whole on any failure. Thread-safe.
#pragma once

#include "Classes/messages/store/records.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

struct sqlite3;

enum class StoreStatus {
    Ok,
    NotOpen,  // the file could not be opened or made
    Full,     // the disk (or the store's size limit) is full
    Locked,   // another connection kept the file locked past the busy time-out
    Damaged,  // the file is not a database or is corrupt
    Failed,   // any other SQLite error (an I/O error among them), or the transaction body gave up
    ReadOnly, // the file or its folder cannot be written
};

class MessageDatabase {
public:
    class Connection;

    // Reads in the calling thread's connection; inside a transaction they see its own writes.
    class Reader {
    public:
        std::optional<KVMessage> message(std::uint64_t localId) const;
        QList<KVMessage> messages(const QList<std::uint64_t>& localIds) const;
        std::optional<KVMessage> messageByArchiveId(const QString& pid, const QString& archiveId) const;
        // The duplicate check: answered from the index alone.
        std::optional<std::uint64_t> localIdForArchiveId(const QString& pid, const QString& archiveId) const;
        std::optional<KVMessage> messageByTime(const QString& pid, const QDateTime& time) const;
        std::optional<KVMessage> messageByMsgId(std::uint32_t msgId) const;
        bool micropostExists(std::uint64_t postId) const;
        std::optional<KVMessage> micropostByPostId(std::uint64_t postId) const;
        bool localIdUsed(std::uint64_t localId) const;

        // One page of a chat, newest first: the items strictly before (time, localId) in the order
        // (time, localId); without a time, the newest page. A limit of 1 gives the last item.
        QList<KVMessage> pageBefore(const QString& pid, const QDateTime& time, std::uint64_t localId,
                                    int limit) const;
        std::optional<KVMessage> lastMessage(const QString& pid) const;
        // Outgoing items of the type, of every chat, still new (state 0): written and not yet sent.
        QList<KVMessage> outgoingNew(std::int32_t type) const;
        // Outgoing items of every chat whose text an account took with no answer from the network yet
        // (result 210).
        QList<KVMessage> outgoingHandedOver() const;
        // Items of a chat, optionally only those before `before`; status posts count unless excluded.
        int count(const QString& pid, const QDateTime& before = {}, bool includeMicroposts = true) const;
        int totalCount() const;
        // Incoming items of a chat: the most that its unread count can be.
        int incomingCount(const QString& pid) const;

        enum class FileWorkOrder { Oldest, EarliestRetry };
        // File work: items whose state is in `states` and file state in `fileStates`, whose retry date is
        // empty or not after `due`, except `skip`, oldest first or earliest retry date first.
        QList<KVMessage> fileWork(const QList<int>& states, const QList<int>& fileStates,
                                  const QDateTime& due, const QSet<std::uint64_t>& skip, int limit,
                                  FileWorkOrder order = FileWorkOrder::Oldest) const;
        // The earliest retry date among items of those types, not in `exceptState`, in those file states
        // (null when none).
        QDateTime earliestFileRetry(const QList<int>& types, int exceptState,
                                    const QList<int>& fileStates) const;

        std::optional<KVConversationModel> conversation(const QString& pid) const;
        QList<KVConversationModel> conversations(const QStringList& pids) const;
        QList<KVConversationModel> conversationsForProfiles(const QStringList& profileUids) const;

        std::optional<CallLogEntry> callEntry(const QString& profileUID, const QString& buddyUID,
                                              const QDateTime& day, bool incoming, bool lost) const;
        QList<CallLogEntry> callEntries(const QString& profileUID = {}) const; // newest first
        int callEntryCount() const;

        StoreStatus status() const;

    protected:
        explicit Reader(Connection* connection) : connection_(connection) {}
        Connection* connection_;
        friend class MessageDatabase;
    };

    // The writes of one transaction. Each returns false on failure; write() then rolls back.
    class Transaction : public Reader {
    public:
        bool insert(const KVMessage& message);
        bool update(const KVMessage& message); // false when no row has its localId
        bool removeMessage(std::uint64_t localId);
        bool removeMessagesForPid(const QString& pid);
        bool upsertConversation(const KVConversationModel& conversation);
        bool removeConversation(const QString& pid);
        bool upsertCallEntry(CallLogEntry& entry); // fills entry.id when new
        bool removeOldestCallEntry();
        bool removeCallEntriesForProfile(const QString& profileUID);

    private:
        using Reader::Reader;
        friend class MessageDatabase;
        bool callsChanged_ = false;
    };

    explicit MessageDatabase(QString path);
    ~MessageDatabase();
    MessageDatabase(const MessageDatabase&) = delete;
    MessageDatabase& operator=(const MessageDatabase&) = delete;

    // Opens the file (made when missing) and its schema. Only a file that SQLite finds damaged (not a
    // database, corrupt, or failed its check in an earlier run) is set aside: what can still be read of
    // it is copied into the new, empty store that takes its place. A full disk, a lock, a read-only
    // folder or an I/O error leave the file as it is and answer with their status; open() may be called
    // again once that has passed. Each outcome but Ok is reported to platform::FileIncidents.
    // The pages are then checked on a thread of its own, so a large history does not hold up the
    // caller: writes wait for the verdict, and a file that fails it refuses them (Damaged) and is set
    // aside by the next open(). After a run that ended without close(), the check reads every row
    // against its indexes too.
    StoreStatus open(QString* error = nullptr);
    bool isOpen() const;
    QString path() const { return path_; }
    // Ends the check and marks the store closed in good order (the next open() then runs the quick
    // check only). The destructor closes.
    void close();

    // What the last open() did to a damaged file: where it went and how many chat items were kept.
    struct Recovery {
        QString setAsidePath;
        int keptMessages = 0;
    };
    std::optional<Recovery> lastRecovery() const;
    // Whether the check running now reads every row (after a run that did not close).
    bool fullCheckRunning() const;

    // Runs `body` in one transaction on the calling thread's connection; commits when it returns true.
    // Anything else, or a failed commit, rolls the whole transaction back. A store that did not open
    // (a full disk, a lock, a read-only folder) is opened again first, so writes work once that passed.
    StoreStatus write(const std::function<bool(Transaction&)>& body);
    Reader read() const;

    // Called (on the writing thread) after a committed transaction that changed the call history.
    void setCallsChangedHandler(std::function<void()> handler);

    // Tests: the busy time-out of connections made after the call; a size limit in pages (0 = none)
    // applied to the calling thread's connection, which makes writes fail as on a full disk.
    void setBusyTimeoutForTesting(int ms);
    void setPageLimitForTesting(int pages);
    // A setting of the calling thread's connection (PRAGMA name), empty without a connection.
    QString pragmaForTesting(const char* name) const;

private:
    struct Check;
    Connection* connection() const;
    // empty: the file was just made and holds nothing yet.
    std::unique_ptr<Connection> makeConnection(int* code, bool empty) const;
    // A connection with the schema made (its status says whether that worked).
    std::unique_ptr<Connection> openSchema(bool empty) const;
    // Sets the damaged file aside and copies what can be read of it into a new store at path_.
    StoreStatus replaceDamaged(QString* why);
    void startCheck(bool full);
    void stopCheck();
    // Waits for the page check; false when the file failed it.
    bool checkPassed() const;
    QString checkFailedMarker() const { return path_ + QStringLiteral("-check-failed"); }
    // Present while a run has the store open: found at open(), the last run did not close.
    QString openMarker() const { return path_ + QStringLiteral("-open"); }

    QString path_;
    mutable std::mutex mutex_;
    mutable std::unordered_map<std::thread::id, std::unique_ptr<Connection>> connections_;
    bool open_ = false;
    int busyTimeoutMs_ = 5000;
    std::function<void()> callsChanged_;
    std::shared_ptr<Check> check_;
    bool fullCheck_ = false;
    std::recursive_mutex openMutex_;         // one open() at a time
    StoreStatus reported_ = StoreStatus::Ok; // the last outcome told to FileIncidents
    std::optional<Recovery> recovery_;
};
