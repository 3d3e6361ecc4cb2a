/*
 * Stores chat messages, conversations and the call log in one SQLite file, and recovers what it
 * can when that file is damaged. open() prepares the file and its tables and starts a page check
 * on another thread; read() and write() then work on a connection that belongs to the calling
 * thread. Readers and transactions run cached statements, whose first failure stays in the
 * connection's status, and write() commits only while that status is good. The first write waits
 * for the page check. A failed check leaves a marker file, and the next open() sets the file aside
 * and copies its readable rows into a new one.
 */
#include "Classes/messages/store/messagedatabase.h"

#include "platform/foundation/atomicfile.h"
#include "platform/foundation/fileincidents.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimeZone>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/statvfs.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcStore, "tivra.messages.store")

namespace {

// The columns of a message row, in the order rowToMessage() reads them and bindMessage() binds them.
#define TIVRA_MESSAGE_COLUMNS                                                                                \
    "localId, msgId, archiveID, hostMsgId, requestId, type, state, result, resultInfo, time, text, pid, "    \
    "participantUid, outgoing, wasRead, online, dirty, fileMessageState, fileOperationRetryDate, amount, "   \
    "total, progressionable, prepareThumbnailAsync, waitForHostMsgState, resendEnable, reAcceptEnable, "     \
    "sendTimeout, relatedData, channelData, operationInfo, postId, postId1, postId2, senderEmail, "          \
    "commentsCount, likesCount, isCommented, isLiked, useAsStatus, postFlags, replyPostId, replyPostText, "  \
    "replyPostSenderNickName"
// 30 message columns followed by 13 micropost columns. A new column needs the same place in the
// macro, bindMessage() and rowToMessage(), an entry in the schema, and one more placeholder in
// both insert() and update().
constexpr int kMessageColumnCount = 43;

#define TIVRA_CONVERSATION_COLUMNS                                                                           \
    "pid, profileUID, unreadCount, imCount, lastMessage, lastVisibleRow, inputStateText, visibleInChats, "   \
    "lastHistoryAppendDate, modelVersion"

#define TIVRA_CALL_ENTRY_COLUMNS "id, profileUID, buddyUID, buddyName, day, lastDate, count, incoming, lost"

constexpr int kMicropostType = 708;

// IF NOT EXISTS lets the list run at each open, but it also means that an edited column list
// leaves an existing table as it was. The indexes with WHERE cover part of the rows, and SQLite
// uses one only when the query's own condition implies that clause. This is why the reads repeat
// terms such as type = 708 or fileMessageState > 1 as literals.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS message ("
    " localId INTEGER PRIMARY KEY, msgId INTEGER NOT NULL DEFAULT 0, archiveID TEXT NOT NULL DEFAULT '',"
    " hostMsgId TEXT, requestId TEXT, type INTEGER NOT NULL DEFAULT 0, state INTEGER NOT NULL DEFAULT 0,"
    " result INTEGER NOT NULL DEFAULT 0, resultInfo BLOB, time INTEGER, text TEXT, pid TEXT NOT NULL,"
    " participantUid TEXT, outgoing INTEGER NOT NULL DEFAULT 0, wasRead INTEGER NOT NULL DEFAULT 0,"
    " online INTEGER NOT NULL DEFAULT 0, dirty INTEGER NOT NULL DEFAULT 0,"
    " fileMessageState INTEGER NOT NULL DEFAULT 0, fileOperationRetryDate INTEGER, amount INTEGER,"
    " total INTEGER, progressionable INTEGER, prepareThumbnailAsync INTEGER, waitForHostMsgState INTEGER,"
    " resendEnable INTEGER, reAcceptEnable INTEGER, sendTimeout REAL, relatedData BLOB, channelData BLOB,"
    " operationInfo BLOB, postId INTEGER, postId1 INTEGER, postId2 INTEGER, senderEmail TEXT,"
    " commentsCount INTEGER, likesCount INTEGER, isCommented INTEGER, isLiked INTEGER, useAsStatus INTEGER,"
    " postFlags INTEGER, replyPostId INTEGER, replyPostText TEXT, replyPostSenderNickName TEXT)",
    "CREATE INDEX IF NOT EXISTS message_chat ON message(pid, time, localId)",
    "CREATE INDEX IF NOT EXISTS message_archive ON message(pid, archiveID) WHERE archiveID <> ''",
    "CREATE INDEX IF NOT EXISTS message_post ON message(postId) WHERE type = 708",
    "CREATE INDEX IF NOT EXISTS message_file ON message(fileMessageState, fileOperationRetryDate)"
    " WHERE fileMessageState > 1",
    "CREATE INDEX IF NOT EXISTS message_unsent ON message(localId) WHERE outgoing = 1 AND state = 0",
    "CREATE INDEX IF NOT EXISTS message_handed_over ON message(localId) WHERE outgoing = 1 AND result = 210",
    "CREATE TABLE IF NOT EXISTS conversation ("
    " pid TEXT PRIMARY KEY, profileUID TEXT, unreadCount INTEGER NOT NULL DEFAULT 0,"
    " imCount INTEGER NOT NULL DEFAULT 0, lastMessage TEXT, lastVisibleRow INTEGER, inputStateText TEXT,"
    " visibleInChats INTEGER NOT NULL DEFAULT 0, lastHistoryAppendDate INTEGER, modelVersion INTEGER)",
    "CREATE TABLE IF NOT EXISTS call_entry ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, profileUID TEXT, buddyUID TEXT, buddyName TEXT, day INTEGER,"
    " lastDate INTEGER, count INTEGER NOT NULL DEFAULT 0, incoming INTEGER NOT NULL DEFAULT 0,"
    " lost INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS call_event ("
    " id INTEGER PRIMARY KEY, entryId INTEGER REFERENCES call_entry(id) ON DELETE CASCADE, date INTEGER,"
    " duration REAL)",
};

StoreStatus statusFromCode(int code) {
    // Connections report extended codes, which carry the primary code in the low byte.
    // SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY, so it becomes Locked.
    switch (code & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return StoreStatus::Ok;
    case SQLITE_FULL:
        return StoreStatus::Full;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return StoreStatus::Locked;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return StoreStatus::Damaged;
    case SQLITE_CANTOPEN:
        return StoreStatus::NotOpen;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return StoreStatus::ReadOnly;
    default:
        return StoreStatus::Failed;
    }
}

} // namespace

// One thread's SQLite handle with its prepared statements and the outcome of its work. It is
// opened without SQLite's own mutex, so two threads must not use it at once.
class MessageDatabase::Connection {
public:
    ~Connection() {
        // Statements go before the handle: sqlite3_close_v2() would keep the database open for as
        // long as one of them is left.
        for (auto& [sql, statement] : statements) {
            sqlite3_finalize(statement);
        }
        if (db) {
            sqlite3_close_v2(db);
        }
    }

    // The cache is keyed by the address of the text, not its content, so callers must pass string
    // literals or other text that outlives the connection. A buffer reused at the same address
    // would bring back the statement of the earlier text. Text built for one call goes through
    // OneOffStatement instead.
    sqlite3_stmt* prepare(const char* sql) {
        auto found = statements.find(sql);
        if (found != statements.end()) {
            return found->second;
        }
        sqlite3_stmt* statement = nullptr;
        const int code = sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (code != SQLITE_OK) {
            fail(code);
            return nullptr;
        }
        statements.emplace(sql, statement);
        return statement;
    }

    bool exec(const char* sql) {
        char* message = nullptr;
        const int code = sqlite3_exec(db, sql, nullptr, nullptr, &message);
        sqlite3_free(message);
        if (code != SQLITE_OK) {
            fail(code);
            return false;
        }
        return true;
    }

    void fail(int code) {
        // Keep the first failure of a transaction: later ones are usually its consequences.
        if (status == StoreStatus::Ok) {
            status = statusFromCode(code);
        }
    }

    sqlite3* db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> statements;
    // Stays at the first failure until read() or write() resets it, so several queries can run
    // before the caller looks at it once.
    StoreStatus status = StoreStatus::Ok;
    // Set by write() while its body runs. It stops nested writes and keeps read() from clearing a
    // failure inside the transaction.
    bool inTransaction = false;
};

namespace {

// One use of a cached prepared statement: binds in order, steps, and resets when it goes.
class Statement {
public:
    // A null connection or a failed prepare gives an object whose binds do nothing and whose
    // next() is false, so a query on a closed store simply finds nothing. Two live objects with
    // the same text would share one cached statement and disturb each other, so one must go before
    // the next is made.
    Statement(MessageDatabase::Connection* connection, const char* sql)
        : connection_(connection), statement_(connection ? connection->prepare(sql) : nullptr) {}
    ~Statement() {
        if (statement_) {
            // The reset ends the read that an unfinished walk keeps open, for example after LIMIT
            // 1. Clearing the bindings keeps this call's values out of the next use, where an
            // unbound parameter is NULL.
            sqlite3_reset(statement_);
            sqlite3_clear_bindings(statement_);
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool valid() const { return statement_ != nullptr; }

    Statement& operator<<(qint64 value) {
        if (statement_) {
            // SQLite numbers parameters from 1, so the index grows before it is used, and the
            // order of << must match the order of the placeholders.
            sqlite3_bind_int64(statement_, ++index_, value);
        }
        return *this;
    }
    // SQLite integers are signed 64-bit. A value with the top bit set is stored as negative, for
    // example 2^64-1 as -1, and the cast on reading brings the same bits back; comparisons inside
    // SQL see the signed value.
    Statement& operator<<(std::uint64_t value) { return *this << static_cast<qint64>(value); }
    Statement& operator<<(std::uint32_t value) { return *this << static_cast<qint64>(value); }
    Statement& operator<<(int value) { return *this << static_cast<qint64>(value); }
    Statement& operator<<(bool value) { return *this << static_cast<qint64>(value ? 1 : 0); }
    Statement& operator<<(double value) {
        if (statement_) {
            sqlite3_bind_double(statement_, ++index_, value);
        }
        return *this;
    }
    Statement& operator<<(const QString& value) {
        if (statement_) {
            // A null string becomes NULL and an empty one becomes '', and text() keeps them apart
            // on the way back. A null string therefore breaks a NOT NULL column such as pid.
            if (value.isNull()) {
                sqlite3_bind_null(statement_, ++index_);
            } else {
                const QByteArray utf8 = value.toUtf8();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, as utf8 is gone before the
                // statement is stepped.
                sqlite3_bind_text(statement_, ++index_, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
            }
        }
        return *this;
    }
    Statement& operator<<(const QByteArray& value) {
        if (statement_) {
            if (value.isNull()) {
                sqlite3_bind_null(statement_, ++index_);
            } else {
                sqlite3_bind_blob(statement_, ++index_, value.constData(), int(value.size()),
                                  SQLITE_TRANSIENT);
            }
        }
        return *this;
    }
    Statement& operator<<(const QDateTime& value) {
        if (statement_) {
            // Times are stored as milliseconds since the epoch, and an invalid time as NULL. In a
            // comparison such as time = ? NULL matches no row.
            if (value.isValid()) {
                sqlite3_bind_int64(statement_, ++index_, value.toMSecsSinceEpoch());
            } else {
                sqlite3_bind_null(statement_, ++index_);
            }
        }
        return *this;
    }
    // An absent value still uses up its parameter, as NULL; skipping it would shift the values
    // that follow.
    template <typename T>
    Statement& operator<<(const std::optional<T>& value) {
        if (value) {
            return *this << *value;
        }
        if (statement_) {
            sqlite3_bind_null(statement_, ++index_);
        }
        return *this;
    }

    // True while a row is there.
    bool next() {
        if (!statement_) {
            return false;
        }
        const int code = sqlite3_step(statement_);
        if (code == SQLITE_ROW) {
            return true;
        }
        // Only a real error reaches the connection's status. The end of the rows also gives false,
        // so a caller that must tell the two apart looks at failed() or the reader's status.
        if (code != SQLITE_DONE) {
            connection_->fail(code);
            failed_ = true;
        }
        return false;
    }
    // Runs a statement that gives no rows.
    bool run() {
        if (!statement_) {
            return false;
        }
        // Steps to the end even if rows appear, so that the statement completes and its result
        // code is known.
        while (next()) {
        }
        return !failed_;
    }
    bool failed() const { return failed_ || !statement_; }

    qint64 int64(int column) const { return sqlite3_column_int64(statement_, column); }
    std::int32_t int32(int column) const { return static_cast<std::int32_t>(int64(column)); }
    bool boolean(int column) const { return int64(column) != 0; }
    double real(int column) const { return sqlite3_column_double(statement_, column); }
    bool isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    QString text(int column) const {
        // The type is asked before the value is fetched, because fetching can convert the column
        // and make its type unreliable.
        if (isNull(column)) {
            return {};
        }
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(statement_, column));
    }
    QByteArray blob(int column) const {
        if (isNull(column)) {
            return {};
        }
        const auto* data = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        const int size = sqlite3_column_bytes(statement_, column);
        // SQLite returns a null pointer for a blob of length zero. The literal makes an empty
        // array that is not null, so it stays distinct from NULL.
        return size == 0 ? QByteArray("") : QByteArray(data, size);
    }
    QDateTime time(int column) const {
        if (isNull(column)) {
            return {};
        }
        return QDateTime::fromMSecsSinceEpoch(int64(column), Qt::UTC);
    }

private:
    MessageDatabase::Connection* connection_;
    sqlite3_stmt* statement_;
    int index_ = 0;
    bool failed_ = false;
};

// Binds exactly 43 values in the order of the column macro, so update() can bind its key as
// parameter 44.
void bindMessage(Statement& s, const KVMessage& m) {
    // archiveID is NOT NULL, and '' stands for no archive id; the index and the lookups by archive
    // id leave such rows out.
    s << m.localId << m.msgId << (m.archiveID.isNull() ? QString(QLatin1String("")) : m.archiveID)
      << m.hostMsgId << m.requestId << m.type << m.state << m.result << m.resultInfo << m.time << m.text
      << m.peerBuddyPID << m.participantUid << m.outgoing << m.wasRead << m.online << m.dirty
      << m.fileMessageState << m.fileOperationRetryDate << m.amount << m.total << m.progressionable
      << m.prepareThumbnailAsync << m.waitForHostMsgState << m.resendEnable << m.reAcceptEnable
      << m.sendTimeout << m.relatedData << m.channelData << m.operationInfo;
    if (m.micropost) {
        const KVMicropostMessage& p = *m.micropost;
        s << p.postId << p.postId1 << p.postId2 << p.senderEmail << p.commentsCount << p.likesCount
          << p.isCommented << p.isLiked << p.useAsStatus << p.flags << p.replyPostId << p.replyPostText
          << p.replyPostSenderNickName;
    } else {
        // The 13 micropost columns still need their parameters. A NULL postId is what tells
        // rowToMessage() that the row has no micropost part.
        for (int i = 0; i < 13; ++i) {
            s << std::optional<qint64>();
        }
    }
}

// Each c++ moves one column on, so the reads must keep the macro's order; two swapped lines would
// mix up values without any error.
KVMessage rowToMessage(const Statement& s) {
    KVMessage m;
    int c = 0;
    m.localId = static_cast<std::uint64_t>(s.int64(c++));
    m.msgId = static_cast<std::uint32_t>(s.int64(c++));
    m.archiveID = s.text(c++);
    m.hostMsgId = s.text(c++);
    m.requestId = s.text(c++);
    m.type = s.int32(c++);
    m.state = s.int32(c++);
    m.result = s.int32(c++);
    m.resultInfo = s.blob(c++);
    m.time = s.time(c++);
    m.text = s.text(c++);
    m.peerBuddyPID = s.text(c++);
    m.participantUid = s.text(c++);
    m.outgoing = s.boolean(c++);
    m.wasRead = s.boolean(c++);
    m.online = s.boolean(c++);
    m.dirty = s.boolean(c++);
    m.fileMessageState = s.int32(c++);
    m.fileOperationRetryDate = s.time(c++);
    m.amount = s.int32(c++);
    m.total = s.int32(c++);
    m.progressionable = s.boolean(c++);
    m.prepareThumbnailAsync = s.boolean(c++);
    m.waitForHostMsgState = s.boolean(c++);
    m.resendEnable = s.boolean(c++);
    m.reAcceptEnable = s.boolean(c++);
    m.sendTimeout = s.real(c++);
    m.relatedData = s.blob(c++);
    m.channelData = s.blob(c++);
    m.operationInfo = s.blob(c++);
    // Here c is 30, the column postId. The test is for NULL and not for zero, so a micropost whose
    // id is 0 comes back complete.
    if (!s.isNull(c)) {
        KVMicropostMessage p;
        p.postId = static_cast<std::uint64_t>(s.int64(c++));
        p.postId1 = static_cast<std::uint32_t>(s.int64(c++));
        p.postId2 = static_cast<std::uint32_t>(s.int64(c++));
        p.senderEmail = s.text(c++);
        p.commentsCount = s.int32(c++);
        p.likesCount = s.int32(c++);
        p.isCommented = s.boolean(c++);
        p.isLiked = s.boolean(c++);
        p.useAsStatus = s.boolean(c++);
        p.flags = static_cast<std::uint64_t>(s.int64(c++));
        p.replyPostId = static_cast<std::uint64_t>(s.int64(c++));
        p.replyPostText = s.text(c++);
        p.replyPostSenderNickName = s.text(c++);
        m.micropost = p;
    }
    return m;
}

KVConversationModel rowToConversation(const Statement& s) {
    KVConversationModel m;
    m.pid = s.text(0);
    m.profileUID = s.text(1);
    m.unreadCount = static_cast<std::uint32_t>(s.int64(2));
    m.imCount = static_cast<std::uint32_t>(s.int64(3));
    m.lastMessage = s.text(4);
    // NULL leaves the optional unset, which differs from a stored row 0.
    if (!s.isNull(5)) {
        m.lastVisibleRow = s.int32(5);
    }
    m.inputStateText = s.text(6);
    m.visibleInChats = s.boolean(7);
    m.lastHistoryAppendDate = s.time(8);
    m.modelVersion = s.int32(9);
    return m;
}

CallLogEntry rowToCallEntry(const Statement& s) {
    CallLogEntry e;
    e.id = s.int64(0);
    e.profileUID = s.text(1);
    e.buddyUID = s.text(2);
    e.buddyName = s.text(3);
    e.day = s.time(4);
    e.lastDate = s.time(5);
    e.count = s.int32(6);
    e.incoming = s.boolean(7);
    e.lost = s.boolean(8);
    return e;
}

QList<KVMessage> collectMessages(Statement& s) {
    QList<KVMessage> rows;
    // If a step fails midway, the rows read so far are still returned, and the failure shows in
    // the connection's status.
    while (s.next()) {
        rows.append(rowToMessage(s));
    }
    return rows;
}

std::optional<KVMessage> firstMessage(Statement& s) {
    if (s.next()) {
        return rowToMessage(s);
    }
    return std::nullopt;
}

// "?,?,?" for n values.
QByteArray placeholders(qsizetype n) {
    QByteArray text;
    for (qsizetype i = 0; i < n; ++i) {
        text += i ? ",?" : "?";
    }
    return text;
}

} // namespace

// Reads -------------------------------------------------------------------------------------------------

std::optional<KVMessage> MessageDatabase::Reader::message(std::uint64_t localId) const {
    Statement s(connection_, "SELECT " TIVRA_MESSAGE_COLUMNS " FROM message WHERE localId = ?");
    s << localId;
    return firstMessage(s);
}

// Keeps the order of localIds and leaves out the ones without a row, so the result can be shorter
// than the list. A repeated id gives its row again.
QList<KVMessage> MessageDatabase::Reader::messages(const QList<std::uint64_t>& localIds) const {
    QList<KVMessage> rows;
    for (std::uint64_t id : localIds) {
        if (auto row = message(id)) {
            rows.append(*row);
        }
    }
    return rows;
}

std::optional<KVMessage> MessageDatabase::Reader::messageByArchiveId(const QString& pid,
                                                                     const QString& archiveId) const {
    // Many rows can have '' as archive id, so an empty one identifies nothing and must not match
    // the first of them.
    if (archiveId.isEmpty()) {
        return std::nullopt;
    }
    // The term archiveID <> '' changes nothing for a non-empty id; it is there so that SQLite can
    // use the partial index message_archive.
    Statement s(connection_, "SELECT " TIVRA_MESSAGE_COLUMNS
                             " FROM message WHERE pid = ? AND archiveID = ? AND archiveID <> '' LIMIT 1");
    s << pid << archiveId;
    return firstMessage(s);
}

std::optional<std::uint64_t> MessageDatabase::Reader::localIdForArchiveId(const QString& pid,
                                                                          const QString& archiveId) const {
    if (archiveId.isEmpty()) {
        return std::nullopt;
    }
    Statement s(connection_,
                "SELECT localId FROM message WHERE pid = ? AND archiveID = ? AND archiveID <> '' LIMIT 1");
    s << pid << archiveId;
    if (s.next()) {
        return static_cast<std::uint64_t>(s.int64(0));
    }
    return std::nullopt;
}

// Matches the exact millisecond. If several messages share it, the one with the lowest localId is
// returned; an invalid time finds none.
std::optional<KVMessage> MessageDatabase::Reader::messageByTime(const QString& pid,
                                                                const QDateTime& time) const {
    Statement s(connection_, "SELECT " TIVRA_MESSAGE_COLUMNS
                             " FROM message WHERE pid = ? AND time = ? ORDER BY localId LIMIT 1");
    s << pid << time;
    return firstMessage(s);
}

std::optional<KVMessage> MessageDatabase::Reader::messageByMsgId(std::uint32_t msgId) const {
    Statement s(connection_, "SELECT " TIVRA_MESSAGE_COLUMNS " FROM message WHERE msgId = ? LIMIT 1");
    s << msgId;
    return firstMessage(s);
}

bool MessageDatabase::Reader::micropostExists(std::uint64_t postId) const {
    // The literal type = 708 fits the partial index message_post, so the lookup need not go
    // through the whole table.
    Statement s(connection_, "SELECT 1 FROM message WHERE type = 708 AND postId = ? LIMIT 1");
    s << postId;
    return s.next();
}

std::optional<KVMessage> MessageDatabase::Reader::micropostByPostId(std::uint64_t postId) const {
    Statement s(connection_, "SELECT " TIVRA_MESSAGE_COLUMNS
                             " FROM message WHERE type = 708 AND postId = ? ORDER BY localId LIMIT 1");
    s << postId;
    return firstMessage(s);
}

bool MessageDatabase::Reader::localIdUsed(std::uint64_t localId) const {
    Statement s(connection_, "SELECT 1 FROM message WHERE localId = ?");
    s << localId;
    // A failed query also gives false, so the reader's status has to be checked where "free" and
    // "unknown" must differ.
    return s.next();
}

// The terms on outgoing and state match the index message_unsent, which holds just the unsent
// rows; the type is then tested row by row. Ordering by localId gives the rows in ascending key
// order.
QList<KVMessage> MessageDatabase::Reader::outgoingNew(std::int32_t type) const {
    Statement s(connection_, "SELECT " TIVRA_MESSAGE_COLUMNS
                             " FROM message WHERE outgoing = 1 AND state = 0 AND type = ? ORDER BY localId");
    s << type;
    return collectMessages(s);
}

QList<KVMessage> MessageDatabase::Reader::outgoingHandedOver() const {
    Statement s(connection_, "SELECT " TIVRA_MESSAGE_COLUMNS
                             " FROM message WHERE outgoing = 1 AND result = 210 ORDER BY localId");
    return collectMessages(s);
}

// Returns the messages before a position, newest first. An invalid time starts at the newest
// message, a time with localId 0 takes what is strictly older, and a time with a localId continues
// a page that ended at that message.
QList<KVMessage> MessageDatabase::Reader::pageBefore(const QString& pid, const QDateTime& time,
                                                     std::uint64_t localId, int limit) const {
    // SQLite reads a negative LIMIT as no limit, so 0 or less returns all matching rows.
    const qint64 rowLimit = limit > 0 ? limit : -1;
    if (!time.isValid()) {
        Statement s(connection_, "SELECT " TIVRA_MESSAGE_COLUMNS
                                 " FROM message WHERE pid = ? ORDER BY time DESC, localId DESC LIMIT ?");
        s << pid << rowLimit;
        return collectMessages(s);
    }
    if (localId == 0) {
        Statement s(connection_,
                    "SELECT " TIVRA_MESSAGE_COLUMNS
                    " FROM message WHERE pid = ? AND time < ? ORDER BY time DESC, localId DESC LIMIT ?");
        s << pid << time << rowLimit;
        return collectMessages(s);
    }
    // Several messages can share one millisecond, so time alone could skip or repeat some. After a
    // page that ended at time 1000 and localId 7, the row (1000, 6) follows, then rows before
    // 1000. The numbered parameters let ?2 occur twice while it is bound once.
    Statement s(connection_,
                "SELECT " TIVRA_MESSAGE_COLUMNS " FROM message WHERE pid = ?1 AND"
                " (time < ?2 OR (time = ?2 AND localId < ?3)) ORDER BY time DESC, localId DESC LIMIT ?4");
    s << pid << time << localId << rowLimit;
    return collectMessages(s);
}

std::optional<KVMessage> MessageDatabase::Reader::lastMessage(const QString& pid) const {
    const QList<KVMessage> page = pageBefore(pid, {}, 0, 1);
    if (page.isEmpty()) {
        return std::nullopt;
    }
    return page.first();
}

int MessageDatabase::Reader::count(const QString& pid, const QDateTime& before,
                                   bool includeMicroposts) const {
    // Each of the four texts is a literal of its own, which the statement cache needs. The time is
    // bound further down under the same condition that chose a text with a second placeholder.
    const char* sql = nullptr;
    if (before.isValid()) {
        sql = includeMicroposts ? "SELECT count(*) FROM message WHERE pid = ? AND time < ?"
                                : "SELECT count(*) FROM message WHERE pid = ? AND time < ? AND type <> 708";
    } else {
        sql = includeMicroposts ? "SELECT count(*) FROM message WHERE pid = ?"
                                : "SELECT count(*) FROM message WHERE pid = ? AND type <> 708";
    }
    Statement s(connection_, sql);
    s << pid;
    if (before.isValid()) {
        s << before;
    }
    return s.next() ? s.int32(0) : 0;
}

int MessageDatabase::Reader::totalCount() const {
    Statement s(connection_, "SELECT count(*) FROM message");
    return s.next() ? s.int32(0) : 0;
}

int MessageDatabase::Reader::incomingCount(const QString& pid) const {
    Statement s(connection_, "SELECT count(*) FROM message WHERE pid = ? AND outgoing = 0");
    s << pid;
    return s.next() ? s.int32(0) : 0;
}

namespace {

// A statement whose text depends on the call (lists of values), prepared for that call alone and
// finalized when it goes. Without a connection (a store that did not open) it is never valid.
class OneOffStatement {
public:
    OneOffStatement(MessageDatabase::Connection* connection, const QByteArray& sql) {
        if (!connection) {
            return;
        }
        // sqlite3_prepare_v2() leaves the pointer null on failure; valid() then tells the caller
        // to stop before binding or stepping.
        if (sqlite3_prepare_v2(connection->db, sql.constData(), -1, &raw_, nullptr) != SQLITE_OK) {
            connection->fail(sqlite3_errcode(connection->db));
            sqlite3_finalize(raw_);
            raw_ = nullptr;
        }
    }
    ~OneOffStatement() { sqlite3_finalize(raw_); }
    OneOffStatement(const OneOffStatement&) = delete;
    OneOffStatement& operator=(const OneOffStatement&) = delete;

    bool valid() const { return raw_ != nullptr; }
    sqlite3_stmt* get() const { return raw_; }
    void bind(qint64 value) { sqlite3_bind_int64(raw_, ++index_, value); }
    // Takes one parameter per list element, so lists must be bound in the order in which their
    // placeholders stand in the text.
    void bind(const QList<int>& values) {
        for (int value : values) {
            bind(qint64(value));
        }
    }

private:
    sqlite3_stmt* raw_ = nullptr;
    int index_ = 0;
};

} // namespace

QList<KVMessage> MessageDatabase::Reader::fileWork(const QList<int>& states, const QList<int>& fileStates,
                                                   const QDateTime& due, const QSet<std::uint64_t>& skip,
                                                   int limit, FileWorkOrder order) const {
    // With an empty list no row can match, and the query can be left out.
    if (states.isEmpty() || fileStates.isEmpty()) {
        return {};
    }
    // The statement depends on the list sizes, so it is prepared for this call; rows are read by key.
    const QByteArray sql =
        "SELECT localId FROM message WHERE fileMessageState > 1 AND"
        " fileMessageState IN (" +
        placeholders(fileStates.size()) + ") AND state IN (" + placeholders(states.size()) +
        ") AND (fileOperationRetryDate IS NULL OR fileOperationRetryDate <= ?)" +
        (order == FileWorkOrder::EarliestRetry ? QByteArray(" ORDER BY fileOperationRetryDate, localId")
                                               : QByteArray(" ORDER BY time, localId"));
    OneOffStatement statement(connection_, sql);
    if (!statement.valid()) {
        return {};
    }
    // The order follows the text: with two file states and three states, parameters 1 and 2 are
    // file states, 3 to 5 are states and 6 is the due time.
    statement.bind(fileStates);
    statement.bind(states);
    // Without a due time the largest value lets every retry date pass. Rows with no retry date
    // count as due at any time, and in the EarliestRetry order they come first, since SQLite sorts
    // NULL lowest.
    statement.bind(due.isValid() ? due.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max());
    sqlite3_stmt* raw = statement.get();
    QList<KVMessage> rows;
    int code = SQLITE_OK;
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
        const auto id = static_cast<std::uint64_t>(sqlite3_column_int64(raw, 0));
        // Skipped ids are left out here and not in SQL, so the limit cannot be in SQL either. With
        // rows 5, 6, 7, 8, a skip set of {5} and limit 2, the result is 6 and 7; a LIMIT 2 in the
        // text would have given 6 alone.
        if (skip.contains(id)) {
            continue;
        }
        // Uses the cached statement of message(), which is separate from raw, so the outer walk
        // goes on undisturbed.
        if (auto row = message(id)) {
            rows.append(*row);
        }
        if (limit > 0 && rows.size() >= limit) {
            break;
        }
    }
    // Leaving at the limit ends the loop with SQLITE_ROW, which is no failure.
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        connection_->fail(code);
    }
    return rows;
}

// Gives the time at which waiting file work next falls due, leaving out messages in exceptState.
// Rows without a retry date do not count, as they wait for no moment.
QDateTime MessageDatabase::Reader::earliestFileRetry(const QList<int>& types, int exceptState,
                                                     const QList<int>& fileStates) const {
    if (types.isEmpty() || fileStates.isEmpty()) {
        return {};
    }
    const QByteArray sql = "SELECT min(fileOperationRetryDate) FROM message WHERE fileMessageState > 1 AND"
                           " fileMessageState IN (" +
                           placeholders(fileStates.size()) + ") AND type IN (" + placeholders(types.size()) +
                           ") AND state != ? AND fileOperationRetryDate IS NOT NULL";
    OneOffStatement statement(connection_, sql);
    if (!statement.valid()) {
        return {};
    }
    statement.bind(fileStates);
    statement.bind(types);
    statement.bind(qint64(exceptState));
    sqlite3_stmt* raw = statement.get();
    QDateTime result;
    // min() over no rows still returns one row, holding NULL. It becomes an invalid time, as do
    // empty lists.
    if (sqlite3_step(raw) == SQLITE_ROW && sqlite3_column_type(raw, 0) != SQLITE_NULL) {
        result = QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(raw, 0), Qt::UTC);
    }
    return result;
}

std::optional<KVConversationModel> MessageDatabase::Reader::conversation(const QString& pid) const {
    Statement s(connection_, "SELECT " TIVRA_CONVERSATION_COLUMNS " FROM conversation WHERE pid = ?");
    s << pid;
    if (s.next()) {
        return rowToConversation(s);
    }
    return std::nullopt;
}

QList<KVConversationModel> MessageDatabase::Reader::conversations(const QStringList& pids) const {
    QList<KVConversationModel> rows;
    for (const QString& pid : pids) {
        if (auto row = conversation(pid)) {
            rows.append(*row);
        }
    }
    return rows;
}

QList<KVConversationModel>
MessageDatabase::Reader::conversationsForProfiles(const QStringList& profileUids) const {
    QList<KVConversationModel> rows;
    for (const QString& uid : profileUids) {
        // Made anew for each uid: leaving the loop body resets the cached statement, so the next
        // uid binds from the first parameter again. The text itself is prepared once.
        Statement s(connection_,
                    "SELECT " TIVRA_CONVERSATION_COLUMNS " FROM conversation WHERE profileUID = ?");
        s << uid;
        while (s.next()) {
            rows.append(rowToConversation(s));
        }
    }
    return rows;
}

// Finds the entry that groups calls of one profile, buddy, day, direction and outcome. The day is
// compared to the millisecond, so callers must always reduce a call's time to the same start of
// day.
std::optional<CallLogEntry> MessageDatabase::Reader::callEntry(const QString& profileUID,
                                                               const QString& buddyUID, const QDateTime& day,
                                                               bool incoming, bool lost) const {
    Statement s(connection_, "SELECT " TIVRA_CALL_ENTRY_COLUMNS " FROM call_entry WHERE profileUID = ? AND"
                             " buddyUID = ? AND day = ? AND incoming = ? AND lost = ? LIMIT 1");
    s << profileUID << buddyUID << day << incoming << lost;
    if (s.next()) {
        return rowToCallEntry(s);
    }
    return std::nullopt;
}

QList<CallLogEntry> MessageDatabase::Reader::callEntries(const QString& profileUID) const {
    QList<CallLogEntry> rows;
    // An empty profile id asks for the calls of all profiles; the order is the same in both cases,
    // latest first.
    if (profileUID.isEmpty()) {
        Statement s(connection_,
                    "SELECT " TIVRA_CALL_ENTRY_COLUMNS " FROM call_entry ORDER BY lastDate DESC, id DESC");
        while (s.next()) {
            rows.append(rowToCallEntry(s));
        }
        return rows;
    }
    Statement s(connection_, "SELECT " TIVRA_CALL_ENTRY_COLUMNS
                             " FROM call_entry WHERE profileUID = ? ORDER BY lastDate DESC, id DESC");
    s << profileUID;
    while (s.next()) {
        rows.append(rowToCallEntry(s));
    }
    return rows;
}

int MessageDatabase::Reader::callEntryCount() const {
    Statement s(connection_, "SELECT count(*) FROM call_entry");
    return s.next() ? s.int32(0) : 0;
}

StoreStatus MessageDatabase::Reader::status() const {
    // Tells whether an empty result means "nothing there" or "could not read". It holds the first
    // failure since the last read() outside a transaction.
    return connection_ ? connection_->status : StoreStatus::NotOpen;
}

// Writes ------------------------------------------------------------------------------------------------

bool MessageDatabase::Transaction::insert(const KVMessage& message) {
    Statement s(connection_,
                "INSERT INTO message (" TIVRA_MESSAGE_COLUMNS ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    static_assert(kMessageColumnCount == 43);
    bindMessage(s, message);
    // A localId that is already used breaks the primary key. That failure enters the connection's
    // status and makes write() roll back, even if the body ignores the false returned here.
    return s.run();
}

bool MessageDatabase::Transaction::update(const KVMessage& message) {
    // Replace the row in place: same key, every column from the value.
    Statement s(connection_, "UPDATE message SET (" TIVRA_MESSAGE_COLUMNS ") = (?,?,?,?,?,?,?,?,?,?,?,?,?,?,"
                             "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) WHERE localId = ?");
    bindMessage(s, message);
    s << message.localId;
    // An UPDATE that finds no row is no error for SQLite, so the number of changed rows is checked
    // too. In that case the status stays good and the body decides whether the transaction goes
    // on.
    return s.run() && sqlite3_changes(connection_->db) == 1;
}

bool MessageDatabase::Transaction::removeMessage(std::uint64_t localId) {
    Statement s(connection_, "DELETE FROM message WHERE localId = ?");
    s << localId;
    // True also when there was no such row: the result says that the statement ran, not that
    // something was removed.
    return s.run();
}

bool MessageDatabase::Transaction::removeMessagesForPid(const QString& pid) {
    Statement s(connection_, "DELETE FROM message WHERE pid = ?");
    s << pid;
    return s.run();
}

// Inserts the conversation or overwrites the one with the same pid. A new column has to appear
// both in the column macro and in the UPDATE list, or existing rows keep its old value.
bool MessageDatabase::Transaction::upsertConversation(const KVConversationModel& c) {
    Statement s(connection_,
                "INSERT INTO conversation (" TIVRA_CONVERSATION_COLUMNS ") VALUES (?,?,?,?,?,?,?,?,?,?)"
                " ON CONFLICT(pid) DO UPDATE SET profileUID = excluded.profileUID,"
                " unreadCount = excluded.unreadCount, imCount = excluded.imCount,"
                " lastMessage = excluded.lastMessage, lastVisibleRow = excluded.lastVisibleRow,"
                " inputStateText = excluded.inputStateText, visibleInChats = excluded.visibleInChats,"
                " lastHistoryAppendDate = excluded.lastHistoryAppendDate,"
                " modelVersion = excluded.modelVersion");
    s << c.pid << c.profileUID << c.unreadCount << c.imCount << c.lastMessage << c.lastVisibleRow
      << c.inputStateText << c.visibleInChats << c.lastHistoryAppendDate << c.modelVersion;
    return s.run();
}

bool MessageDatabase::Transaction::removeConversation(const QString& pid) {
    Statement s(connection_, "DELETE FROM conversation WHERE pid = ?");
    s << pid;
    return s.run();
}

bool MessageDatabase::Transaction::upsertCallEntry(CallLogEntry& e) {
    // Marks the transaction, not the handler: write() calls the handler after the commit, so a
    // rollback announces nothing.
    callsChanged_ = true;
    // AUTOINCREMENT hands out ids from 1, so 0 means not stored yet. A stored entry is updated in
    // place; replacing it by delete and insert would take its call_event rows along through the
    // cascade.
    if (e.id != 0) {
        Statement s(connection_, "UPDATE call_entry SET profileUID = ?, buddyUID = ?, buddyName = ?, day = ?,"
                                 " lastDate = ?, count = ?, incoming = ?, lost = ? WHERE id = ?");
        s << e.profileUID << e.buddyUID << e.buddyName << e.day << e.lastDate << e.count << e.incoming
          << e.lost << qint64(e.id);
        return s.run();
    }
    Statement s(connection_, "INSERT INTO call_entry (profileUID, buddyUID, buddyName, day, lastDate, count,"
                             " incoming, lost) VALUES (?,?,?,?,?,?,?,?)");
    s << e.profileUID << e.buddyUID << e.buddyName << e.day << e.lastDate << e.count << e.incoming << e.lost;
    if (!s.run()) {
        return false;
    }
    // The new key goes into the caller's entry, so a second upsert of the same object updates the
    // row instead of adding another.
    e.id = sqlite3_last_insert_rowid(connection_->db);
    return true;
}

// Picks the lowest id when several entries share the oldest date. On an empty table the inner
// query gives NULL, nothing is deleted, and the result is true.
bool MessageDatabase::Transaction::removeOldestCallEntry() {
    callsChanged_ = true;
    Statement s(connection_, "DELETE FROM call_entry WHERE id ="
                             " (SELECT id FROM call_entry ORDER BY lastDate ASC, id ASC LIMIT 1)");
    return s.run();
}

bool MessageDatabase::Transaction::removeCallEntriesForProfile(const QString& profileUID) {
    callsChanged_ = true;
    // The call events of these entries go with them through ON DELETE CASCADE, which works because
    // makeConnection() turns foreign keys on.
    Statement s(connection_, "DELETE FROM call_entry WHERE profileUID = ?");
    s << profileUID;
    return s.run();
}

// The database ------------------------------------------------------------------------------------------

// The check of every page of the file, on a connection and thread of its own.
struct MessageDatabase::Check {
    std::mutex mutex;
    std::condition_variable decided;
    // Empty until the check is over; checkPassed() waits for it to be set.
    std::optional<bool> good;
    sqlite3* db = nullptr; // while the check runs, so that stopCheck() can interrupt it
    // Covers the moment before db is set: a check that has not begun yet sees it and does not
    // start.
    bool stopping = false;
    std::thread thread;
};

namespace {

// True unless the file is found damaged: a check that could not run, or was interrupted, tells nothing
// against the file, which opened well.
// `running` is the connection while the check runs, under `mutex`; with `stopping` set, none starts.
bool checkPages(const QByteArray& file, bool full, std::mutex& mutex, sqlite3*& running,
                const bool& stopping) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return true;
    }
    sqlite3_busy_timeout(db, 5000);
    // Read once, page by page: neither the memory map nor a cache keeps the pages afterwards. The check
    // walks each tree down and visits every page once, so a few pages of cache serve it as fast as many
    // (about 70 ms for a 27 MB store with 16 pages or 256 KiB), and the thread's heap stays small.
    sqlite3_exec(db, "PRAGMA mmap_size=0", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA cache_size=16", nullptr, nullptr, nullptr);
    {
        // Testing stopping and publishing the handle happen under one lock, so stopCheck() either
        // prevents the check or finds a handle to interrupt.
        std::lock_guard lock(mutex);
        if (stopping) {
            sqlite3_close(db);
            return true;
        }
        running = db;
    }
    bool good = true;
    sqlite3_stmt* statement = nullptr;
    // The quick check reads every page; the full one also finds each row in its indexes, which is what
    // a crash in the middle of a write could have left out of step.
    const char* sql = full ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        const int code = sqlite3_step(statement);
        if (code == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            // A sound file gives the single row "ok"; otherwise the row describes the first
            // problem found, since the argument 1 ends the check there.
            good = text && qstrcmp(text, "ok") == 0;
        } else {
            // An interrupted step gives SQLITE_INTERRUPT, which maps to Failed and not to Damaged,
            // so stopping a check never condemns the file.
            good = statusFromCode(code) != StoreStatus::Damaged;
        }
    } else {
        // Preparing already reads the schema, so damage in the first pages can show here instead
        // of in the step.
        good = statusFromCode(sqlite3_errcode(db)) != StoreStatus::Damaged;
    }
    sqlite3_finalize(statement);
    {
        std::lock_guard lock(mutex);
        // Withdrawn under the lock before the handle is closed; otherwise stopCheck() could
        // interrupt a connection that no longer exists.
        running = nullptr;
    }
    sqlite3_close(db);
    return good;
}

} // namespace

MessageDatabase::MessageDatabase(QString path) : path_(std::move(path)) {}

MessageDatabase::~MessageDatabase() {
    close();
}

void MessageDatabase::close() {
    // Comes before the lock because stopCheck() takes mutex_ itself.
    stopCheck();
    std::lock_guard lock(mutex_);
    if (open_) {
        // Drops the connections of all threads, so no Reader or Transaction may still be in use.
        // They are closed before the marker goes, so the marker's absence means that the run ended
        // in order.
        connections_.clear();
        open_ = false;
        QFile::remove(openMarker());
    }
}

// open() calls stopCheck() first: dropping an earlier Check whose thread was not joined would end
// the program.
void MessageDatabase::startCheck(bool full) {
    auto check = std::make_shared<Check>();
    const QByteArray file = QFile::encodeName(path_);
    // The thread gets a plain pointer. check_, and later the local copy in stopCheck(), keep the
    // object alive until the thread has been joined.
    check->thread = std::thread([check = check.get(), file, full] {
        const bool good = checkPages(file, full, check->mutex, check->db, check->stopping);
        std::lock_guard lock(check->mutex);
        check->good = good;
        check->decided.notify_all();
    });
    std::lock_guard lock(mutex_);
    fullCheck_ = full;
    check_ = std::move(check);
}

void MessageDatabase::stopCheck() {
    std::shared_ptr<Check> check;
    {
        std::lock_guard lock(mutex_);
        // Moving the pointer out leaves check_ null, so with two callers just one of them joins
        // the thread.
        check = std::move(check_);
    }
    if (!check) {
        return;
    }
    {
        std::lock_guard lock(check->mutex);
        // Set together with the interrupt, because the thread may still be opening its connection
        // and have nothing to interrupt yet.
        check->stopping = true;
        if (check->db) {
            sqlite3_interrupt(check->db);
        }
    }
    // Outside the check's lock, which the thread needs to store its result. That result also wakes
    // a writer waiting in checkPassed().
    check->thread.join();
}

// Blocks until the page check is over, so a write soon after open() can take as long as the rest
// of the check. Without a check, or after stopCheck(), the answer is true.
bool MessageDatabase::checkPassed() const {
    std::shared_ptr<Check> check;
    {
        std::lock_guard lock(mutex_);
        // A shared copy keeps the check alive during the wait, and mutex_ is free meanwhile, so
        // other threads can go on reading.
        check = check_;
    }
    if (!check) {
        return true;
    }
    std::unique_lock lock(check->mutex);
    check->decided.wait(lock, [&] { return check->good.has_value(); });
    if (*check->good) {
        return true;
    }
    // Told once: the file stays as it is while this run has it open, and the next start sets it aside
    // and keeps what can be read of it.
    if (!QFile::exists(checkFailedMarker())) {
        qCWarning(lcStore) << "the message store failed its check; it is set aside at the next start";
        // The marker carries the verdict to the next open(), and its presence keeps later refused
        // writes from reporting the same damage again.
        QFile marker(checkFailedMarker());
        if (marker.open(QIODevice::WriteOnly)) {
            marker.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        platform::FileIncident incident;
        incident.kind = platform::FileIncident::Kind::Unavailable;
        incident.path = path_;
        incident.reason = QStringLiteral("damaged; it is repaired at the next start");
        platform::FileIncidents::report(incident);
    }
    return false;
}

bool MessageDatabase::isOpen() const {
    std::lock_guard lock(mutex_);
    return open_;
}

std::optional<MessageDatabase::Recovery> MessageDatabase::lastRecovery() const {
    std::lock_guard lock(mutex_);
    return recovery_;
}

bool MessageDatabase::fullCheckRunning() const {
    std::lock_guard lock(mutex_);
    // True from the start of a full check until stopCheck() lets it go, also after the result is
    // in.
    return check_ && fullCheck_;
}

namespace {

// For failures before SQLite is involved, so that a refused or full disk gets the same status as
// it would from an SQLite code.
StoreStatus statusFromErrno(int code) {
    switch (code) {
    case EROFS:
    case EACCES:
    case EPERM:
        return StoreStatus::ReadOnly;
    case ENOSPC:
    case EDQUOT:
        return StoreStatus::Full;
    default:
        return StoreStatus::NotOpen;
    }
}

bool diskIsFull(const QString& folder) {
    struct statvfs st = {};
    // f_bavail counts the blocks open to ordinary users, so space reserved for root does not hide
    // a full disk. If the call fails, the disk is not taken to be full.
    return ::statvfs(QFile::encodeName(folder).constData(), &st) == 0 && st.f_bavail == 0;
}

QString describe(StoreStatus status) {
    switch (status) {
    case StoreStatus::Full:
        return QStringLiteral("the disk is full");
    case StoreStatus::Locked:
        return QStringLiteral("another program keeps it locked");
    case StoreStatus::ReadOnly:
        return QStringLiteral("it is read-only");
    case StoreStatus::Damaged:
        return QStringLiteral("it is damaged and cannot be set aside");
    case StoreStatus::Failed:
        return QStringLiteral("a read or write error");
    case StoreStatus::NotOpen:
        return QStringLiteral("it cannot be opened");
    case StoreStatus::Ok:
        break;
    }
    return {};
}

// Columns that `table` has in both files, in the new file's order; empty when the old one cannot say.
QByteArrayList sharedColumns(sqlite3* from, sqlite3* to, const char* table) {
    const auto columns = [table](sqlite3* db) {
        QByteArrayList names;
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = QByteArray("PRAGMA table_info(") + table + ')';
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                names.append(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
            }
        }
        sqlite3_finalize(s);
        return names;
    };
    const QByteArrayList old = columns(from);
    QByteArrayList shared;
    // If the old table has a, b, c and the new one b, c, d, the result is b, c: a is left behind,
    // and d gets its default in the new file.
    for (const QByteArray& name : columns(to)) {
        if (old.contains(name)) {
            shared.append(name);
        }
    }
    return shared;
}

// Copies every row of `table` that can still be read from `from` into `to`, in one transaction; a row
// that the new file refuses (a duplicate, a call event whose call was lost) is skipped. The count copied.
int copyReadableRows(sqlite3* from, sqlite3* to, const char* table) {
    const QByteArrayList columns = sharedColumns(from, to, table);
    if (columns.isEmpty()) {
        return 0;
    }
    const QByteArray list = columns.join(", ");
    const QByteArray select = "SELECT " + list + " FROM " + table;
    QByteArray insert = "INSERT OR IGNORE INTO " + QByteArray(table) + " (" + list + ") VALUES (?";
    // The text already holds the first "?", so three columns add two more and give "(?,?,?)".
    insert += QByteArray(",?").repeated(int(columns.size()) - 1) + ')';
    sqlite3_stmt* read = nullptr;
    sqlite3_stmt* write = nullptr;
    int copied = 0;
    if (sqlite3_prepare_v2(from, select.constData(), -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(to, insert.constData(), -1, &write, nullptr) == SQLITE_OK &&
        sqlite3_exec(to, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
        // A damaged page ends the walk: the rows before it are kept.
        while (sqlite3_step(read) == SQLITE_ROW) {
            for (int i = 0; i < columns.size(); ++i) {
                // Copies the value with its stored type, so NULL, numbers and blobs arrive
                // unchanged. Each parameter is bound again for each row, so the reset below need
                // not clear them.
                sqlite3_bind_value(write, i + 1, sqlite3_column_value(read, i));
            }
            // OR IGNORE passes over a duplicate with SQLITE_DONE and no changed row, while a
            // broken foreign key makes the step itself fail. Testing both counts just the rows
            // that went in.
            if (sqlite3_step(write) == SQLITE_DONE && sqlite3_changes(to) > 0) {
                ++copied;
            }
            sqlite3_reset(write);
        }
        if (sqlite3_exec(to, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(to, "ROLLBACK", nullptr, nullptr, nullptr);
            // After a failed commit none of the rows are in the new file, so none may be reported
            // as kept.
            copied = 0;
        }
    }
    sqlite3_finalize(read);
    sqlite3_finalize(write);
    return copied;
}

} // namespace

// Never returns null: on failure the object carries the status and, where SQLite gave one, the
// handle for its message. The file must exist already, as the flags do not ask SQLite to create
// it.
std::unique_ptr<MessageDatabase::Connection> MessageDatabase::makeConnection(int* code, bool empty) const {
    auto c = std::make_unique<Connection>();
    const QByteArray file = QFile::encodeName(path_);
    *code = sqlite3_open_v2(file.constData(), &c->db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE, nullptr);
    if (*code != SQLITE_OK) {
        c->fail(*code);
        return c;
    }
    sqlite3_busy_timeout(c->db, busyTimeoutMs_);
    // This setting and the foreign keys belong to the connection, not to the file, so each new
    // connection has to repeat them.
    c->exec("PRAGMA synchronous=FULL");
    // The switch to the write-ahead log writes the file's first page, and waits for the disk. An empty
    // file has nothing that a rollback journal could keep, so it is written without one: one sync
    // instead of the journal's making, its two syncs and its removal before it.
    if (empty) {
        c->exec("PRAGMA journal_mode=OFF");
    }
    // journal_mode answers with a row; a file that is no database fails here already.
    c->exec("PRAGMA journal_mode=WAL");
    c->exec("PRAGMA foreign_keys=ON");
    // A large history is read through the memory map rather than read() calls, so a lookup costs about
    // the same in a store of a thousand items and of a million.
    c->exec("PRAGMA mmap_size=268435456");
    // A negative size counts KiB, so this allows 8 MiB of cache for each connection, and therefore
    // for each thread.
    c->exec("PRAGMA cache_size=-8192");
    return c;
}

std::unique_ptr<MessageDatabase::Connection> MessageDatabase::openSchema(bool empty) const {
    int code = SQLITE_OK;
    std::unique_ptr<Connection> c = makeConnection(&code, empty);
    // The tables of a store that holds nothing yet are written without waiting for the disk: until
    // its first write nothing in it needs to outlast a power cut. They go to the write-ahead log, whose
    // checksums drop a torn end, behind the first page that the switch to the log synced; the first
    // write's sync takes them along, and a lost log leaves an empty store, which the next open gives
    // its tables again.
    if (empty && c->status == StoreStatus::Ok) {
        c->exec("PRAGMA synchronous=OFF");
    }
    // One transaction for the whole schema: a new store waits for the disk once, not once a table and
    // index. On a store that has them all, nothing is written.
    if (c->status == StoreStatus::Ok) {
        c->exec("BEGIN");
    }
    // After a failure the remaining statements are passed over and the transaction stays open. The
    // callers discard such a connection, and closing it rolls the tables back.
    for (const char* statement : kSchema) {
        if (c->status == StoreStatus::Ok) {
            c->exec(statement);
        }
    }
    if (c->status == StoreStatus::Ok) {
        c->exec("COMMIT");
    }
    // The same connection goes on to serve ordinary writes, which must wait for the disk again.
    if (empty && c->status == StoreStatus::Ok) {
        c->exec("PRAGMA synchronous=FULL");
    }
    return c;
}

StoreStatus MessageDatabase::open(QString* error) {
    // Several threads can find the store closed and try to open it; one does so at a time. mutex_
    // is taken just for short steps, since stopCheck() and the work below need it free.
    std::lock_guard oneOpen(openMutex_);
    // Each change of the outcome is told once, not every retry.
    const auto fail = [&](StoreStatus status, const QString& why) {
        if (error) {
            *error = why;
        }
        if (reported_ != status) {
            reported_ = status;
            platform::FileIncident incident;
            incident.kind = platform::FileIncident::Kind::Unavailable;
            incident.path = path_;
            incident.reason = describe(status);
            platform::FileIncidents::report(incident);
        }
        return status;
    };
    const QFileInfo info(path_);
    QString folderError;
    if (!platform::AtomicFile::ensureFolder(info.absolutePath(), &folderError)) {
        return fail(statusFromErrno(errno), folderError);
    }
    // The old check reads the file that may be set aside below, so it has to end first.
    stopCheck();
    {
        std::lock_guard lock(mutex_);
        // Drops every thread's connection, so no Reader may be in use. Each thread gets a new one
        // at its next access.
        connections_.clear();
        open_ = false;
        recovery_.reset();
    }
    // Read before a marker is made further down, so one found here was left by a run that did not
    // reach the end of close().
    const bool crashed = QFile::exists(openMarker());
    // A file that failed the check in an earlier run, or something that is no file where it belongs.
    bool damaged = QFile::exists(checkFailedMarker()) || (info.exists() && !info.isFile());
    bool empty = false;
    if (!damaged && !info.exists()) {
        // An empty file is a valid empty database; making it here gives it owner-only access, which
        // the journal files then share.
        const int fd =
            ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int code = errno;
            return fail(
                statusFromErrno(code),
                QStringLiteral("cannot make %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(code))));
        }
        ::close(fd);
        empty = true;
    }
    if (!damaged) {
        std::unique_ptr<Connection> c = openSchema(empty);
        // A file system mounted read-only opens without complaint and refuses the first write.
        if (c->status == StoreStatus::Ok && c->db && sqlite3_db_readonly(c->db, "main") == 1) {
            c->status = StoreStatus::ReadOnly;
        }
        // A full disk often shows as an I/O error (the shared-memory file cannot grow): it is told as
        // what it is.
        if (c->status == StoreStatus::Failed && diskIsFull(info.absolutePath())) {
            c->status = StoreStatus::Full;
        }
        const StoreStatus status = c->status;
        if (status == StoreStatus::Ok) {
            std::lock_guard lock(mutex_);
            // The connection that made the tables becomes the opening thread's own, so that thread
            // need not open a second one.
            connections_[std::this_thread::get_id()] = std::move(c);
            open_ = true;
        } else if (status == StoreStatus::Damaged) {
            // Leaving this block destroys c and closes the file, so replaceDamaged() moves a file
            // that this thread no longer holds open.
            damaged = true;
        } else {
            // Anything but damage leaves the file where it is: it is tried again later.
            return fail(status,
                        QStringLiteral("cannot open %1: %2")
                            .arg(path_, c->db ? QString::fromUtf8(sqlite3_errmsg(c->db)) : describe(status)));
        }
    }
    if (damaged) {
        QString why;
        const StoreStatus status = replaceDamaged(&why);
        if (status != StoreStatus::Ok) {
            return fail(status, why);
        }
    }
    // Whether this run ends in good order: the next open() finds the marker only after a crash.
    if (!crashed) {
        // After a crash the marker is there already. If it cannot be made, the store opens all the
        // same, and a crash in this run would go unnoticed.
        const int fd =
            ::open(QFile::encodeName(openMarker()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    // A crash calls for the slower full check, which also compares rows with indexes. A store just
    // rebuilt by replaceDamaged() has fresh indexes, so the quick check is enough.
    startCheck(crashed && !damaged);
    // Availability is announced only after a failure was reported, so an ordinary start stays
    // silent.
    if (reported_ != StoreStatus::Ok) {
        reported_ = StoreStatus::Ok;
        platform::FileIncident incident;
        incident.kind = platform::FileIncident::Kind::Available;
        incident.path = path_;
        platform::FileIncidents::report(incident);
    }
    return StoreStatus::Ok;
}

// Moves the damaged file away, makes a new one in its place and fills it with the rows that can
// still be read. On failure, why gets the reason and the store stays closed.
StoreStatus MessageDatabase::replaceDamaged(QString* why) {
    QString error;
    const QString aside = platform::AtomicFile::setAside(path_, &error);
    if (aside.isEmpty()) {
        *why = error;
        return StoreStatus::Damaged;
    }
    // The journal files belong to the damaged file and go with it: they may hold its last writes.
    for (const QString& suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        // The log takes the copy's new name plus its suffix, where SQLite looks for it when the
        // copy is opened below. Whatever remains under the old name is removed, or the new file
        // would be opened with a foreign log.
        if (QFile::exists(path_ + suffix) && !QFile::exists(aside + suffix)) {
            ::rename(QFile::encodeName(path_ + suffix).constData(),
                     QFile::encodeName(aside + suffix).constData());
        }
        QFile::remove(path_ + suffix);
    }
    // Removed once the damaged file is out of the way; if it stayed, the next start would set the
    // new store aside as well.
    QFile::remove(checkFailedMarker());
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        *why = QStringLiteral("cannot make %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(code)));
        return statusFromErrno(code);
    }
    ::close(fd);
    // The rows read back from the damaged copy go in with the tables: they are written as every write is.
    std::unique_ptr<Connection> c = openSchema(false);
    if (c->status != StoreStatus::Ok) {
        *why = QStringLiteral("cannot make a new %1").arg(path_);
        return c->status;
    }
    // What can still be read of the damaged copy moves into the new store; the copy itself is only read.
    Recovery recovery{aside, 0};
    sqlite3* old = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(aside).constData(), &old,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
        // Just the chat messages are counted for the report; the other tables are copied without a
        // count.
        recovery.keptMessages = copyReadableRows(old, c->db, "message");
        // call_entry comes before call_event, whose rows refer to it: in the other order the
        // foreign key would refuse the events.
        for (const char* table : {"conversation", "call_entry", "call_event"}) {
            copyReadableRows(old, c->db, table);
        }
    }
    // Also needed when opening failed, as SQLite can hand out a handle even then; a null handle
    // does no harm.
    sqlite3_close(old);
    qCWarning(lcStore) << "the damaged message store is kept as" << aside << "and" << recovery.keptMessages
                       << "chat items were read back from it";
    {
        std::lock_guard lock(mutex_);
        // Published only after the copying is done, so other threads do not see a half-filled
        // store.
        connections_[std::this_thread::get_id()] = std::move(c);
        open_ = true;
        recovery_ = recovery;
    }
    platform::FileIncident incident;
    incident.path = path_;
    incident.setAsidePath = aside;
    incident.kept = recovery.keptMessages;
    platform::FileIncidents::report(incident);
    return StoreStatus::Ok;
}

// Returns the calling thread's connection, made on first use, or null while the store is closed.
// The pointer belongs to connections_ and holds until open() or close() clears it.
MessageDatabase::Connection* MessageDatabase::connection() const {
    std::lock_guard lock(mutex_);
    if (!open_) {
        return nullptr;
    }
    auto& slot = connections_[std::this_thread::get_id()];
    if (!slot) {
        int code = SQLITE_OK;
        // The tables exist once open_ is set, so a further thread needs a connection without the
        // schema step.
        slot = makeConnection(&code, false);
    }
    return slot.get();
}

MessageDatabase::Reader MessageDatabase::read() const {
    Connection* c = connection();
    // Outside a transaction each read() starts with a clean status. Inside one the status must
    // stay, or a read in the body would wipe an earlier failure and let write() commit.
    if (c && !c->inTransaction) {
        c->status = StoreStatus::Ok;
    }
    // A read inside a write body shares the connection, so it sees that transaction's uncommitted
    // rows; other threads do not.
    return Reader(c);
}

// Runs body in one transaction and commits if it returns true and no statement failed; otherwise
// everything is rolled back. A closed store is opened first.
StoreStatus MessageDatabase::write(const std::function<bool(Transaction&)>& body) {
    Connection* c = connection();
    if (!c) {
        // The callers retry a refused write after a pause, which paces these attempts too.
        const StoreStatus reopened = open();
        if (reopened != StoreStatus::Ok) {
            return reopened;
        }
        c = connection();
    }
    if (!c || !c->db) {
        return StoreStatus::NotOpen;
    }
    // A second BEGIN on this connection would fail, so a write from within a body is turned down
    // before it touches the outer transaction.
    if (c->inTransaction) {
        return StoreStatus::Failed; // writes do not nest
    }
    if (!checkPassed()) {
        return StoreStatus::Damaged; // nothing is written into a damaged file
    }
    c->status = StoreStatus::Ok;
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here
    // under the busy timeout. A plain BEGIN would take it at the first change, where it could fail
    // after the body had already read.
    if (!c->exec("BEGIN IMMEDIATE")) {
        return c->status;
    }
    c->inTransaction = true;
    Transaction transaction(c);
    // The status is checked as well as the result, so a body that overlooks a failed statement
    // still cannot commit a part of its work.
    bool good = body(transaction) && c->status == StoreStatus::Ok;
    if (good && !c->exec("COMMIT")) {
        good = false;
    }
    // Cleared before the handler runs, so that the handler may write in its turn.
    c->inTransaction = false;
    if (!good) {
        // A failed COMMIT may already have ended the transaction; then ROLLBACK has nothing to do.
        if (!sqlite3_get_autocommit(c->db)) {
            sqlite3_exec(c->db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        // A body that returned false without any SQLite failure leaves the status at Ok, which
        // must not be reported for a write that was rolled back.
        return c->status == StoreStatus::Ok ? StoreStatus::Failed : c->status;
    }
    if (transaction.callsChanged_) {
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            // Copied under the lock and called without it, because the handler may use the
            // database, whose methods take mutex_. It runs on the writing thread.
            handler = callsChanged_;
        }
        if (handler) {
            handler();
        }
    }
    return StoreStatus::Ok;
}

void MessageDatabase::setCallsChangedHandler(std::function<void()> handler) {
    std::lock_guard lock(mutex_);
    callsChanged_ = std::move(handler);
}

void MessageDatabase::setBusyTimeoutForTesting(int ms) {
    std::lock_guard lock(mutex_);
    // Stored for connections made later, while the loop changes the ones that are open.
    busyTimeoutMs_ = ms;
    for (auto& [thread, c] : connections_) {
        if (c->db) {
            sqlite3_busy_timeout(c->db, ms);
        }
    }
}

QString MessageDatabase::pragmaForTesting(const char* name) const {
    Connection* c = connection();
    if (!c || !c->db) {
        return {};
    }
    sqlite3_stmt* statement = nullptr;
    QString value;
    const QByteArray sql = QByteArray("PRAGMA ") + name;
    if (sqlite3_prepare_v2(c->db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
    return value;
}

void MessageDatabase::setPageLimitForTesting(int pages) {
    Connection* c = connection();
    if (!c || !c->db) {
        return;
    }
    // Works on the calling thread's connection alone. Growth past the limit fails with
    // SQLITE_FULL, which becomes Full, so a full disk can be imitated; 0 or less lifts the limit
    // again.
    const QByteArray sql = "PRAGMA max_page_count=" + QByteArray::number(pages > 0 ? pages : 1073741823);
    c->exec(sql.constData());
}
