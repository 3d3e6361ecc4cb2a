#include "Classes/accounts/import/profilesnatcher.h"

#include "Classes/accounts/import/historyreader.h"

#include "Classes/accounts/websession/cipher.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/messages/engine/messageengine.h"
#include "Classes/messages/processing/msgidcounter.h"
#include "Classes/messages/processing/msgkinds.h"
#include "Classes/messages/store/messagedatabase.h"
#include "Classes/messages/text/smileshelper.h"
#include "Classes/services/settings/settings.h"
#include "Classes/uikit/utils/utils.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/config.h"
#include "platform/foundation/fileincidents.h"
#include "platform/foundation/propertylist.h"
#include "platform/foundation/queues.h"
#include "platform/foundation/userdefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSaveFile>
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcImport, "tivra.accounts.import")

namespace accounts {

namespace {

constexpr qint64 kMaxFileBytes = 64 * 1024 * 1024;
// A contact's history is read a piece at a time, so its file has no bound of memory: a user who wrote to
// one contact every day for years has a file of tens or hundreds of megabytes (one of 63 MB is known).
// The bound only keeps a planted file from holding the pass for hours: 4 GB, far past what the old app's
// phone could hold for one chat.
constexpr qint64 kMaxHistoryFileBytes = 4LL * 1024 * 1024 * 1024;
// History entries stored in one transaction.
constexpr int kEntriesPerPiece = 2000;
// Longest login, domain or contact name part taken.
constexpr qsizetype kMaxNameLength = 255;
// An account's "user.plist" holds a name, a domain and a password, and is read on the main thread: a
// larger one is no account's, and its parse would keep the window waiting.
constexpr qint64 kMaxAccountFileBytes = 64 * 1024;
// Stored chats handed to the chat list at a time.
constexpr qsizetype kHandOverBatch = 200;
const QString kMainAccountKey = QStringLiteral("KvaMainAccountIdPrefKey");
// The sounds' switch of the settings, off while an import runs; what it was before is kept under a key of
// its own until the import ends, so that a run cut short by a kill gives it back at the next start.
const QString& kSoundsKey = services::kPrefSoundsKey;
const QString kSoundsBeforeImportKey = QStringLiteral("KVImportSoundsBeforeKey");
// The name of the sample data's account folder.
constexpr const char* kSampleAccountId = "5C1E0F1A-7B2D-4E3F-9A6B-0C8D2E4F6A10";
enum SoundsBefore { SoundsWereOff = 0, SoundsWereOn = 1, SoundsWereUnset = 2 };

struct ImportState {
    bool started = false;
    std::atomic<double> progress{0};
    std::atomic<bool> ended{false};
    std::atomic<int> stopAfter{-1};
    int cutRemovalAfter = -1;
    // The app is ending: the pass stops before its next contact, as a kill would, and the next start
    // finishes it.
    std::atomic<bool> stopRequested{false};
    std::atomic<bool> running{false};
    // Whether the app's end is already tied to stopImport: a plain function cannot make a unique
    // connection, so the tie is made once by hand.
    bool stopsOnQuit = false;
    // This run found accounts to bring over.
    bool foundAccounts = false;
    std::unique_ptr<platform::SerialQueue> queue;
};

ImportState& state() {
    static ImportState s;
    return s;
}

// Main thread.
void muteSounds() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (!defaults.contains(kSoundsBeforeImportKey)) {
        defaults.setValue(kSoundsBeforeImportKey, !defaults.contains(kSoundsKey) ? SoundsWereUnset
                                                  : defaults.boolean(kSoundsKey) ? SoundsWereOn
                                                                                 : SoundsWereOff);
    }
    defaults.setValue(kSoundsKey, false);
    defaults.synchronize();
}

// Main thread. Nothing to do unless an import turned the sounds off.
void restoreSounds() {
    platform::UserDefaults& defaults = platform::UserDefaults::standard();
    if (!defaults.contains(kSoundsBeforeImportKey)) {
        return;
    }
    switch (defaults.integer(kSoundsBeforeImportKey)) {
    case SoundsWereUnset:
        defaults.remove(kSoundsKey);
        break;
    case SoundsWereOff:
        defaults.setValue(kSoundsKey, false);
        break;
    default:
        defaults.setValue(kSoundsKey, true);
        break;
    }
    defaults.remove(kSoundsBeforeImportKey);
    defaults.synchronize();
}

// The previous version's folder, as configured; every path the import reads, moves or removes lies
// below it.
QString importRoot() {
    const QString root =
        platform::Config::instance().string(QStringLiteral("import"), QStringLiteral("folder"),
                                            platform::AppFolders::dataDir() + QStringLiteral("/previous"));
    return QDir::cleanPath(QDir(root).absolutePath());
}

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    // Hands the descriptor over: the caller closes it.
    int release() { return std::exchange(fd_, -1); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    void reset() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = -1;
    }
    int fd_ = -1;
};

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Opens the folder at `path`, which lies below the import's folder, one component at a time from that
// folder down (that folder included), following no link on the way: invalid (with errno) when one of them
// is a link, missing or no folder, or when `path` is not below the import's folder.
Descriptor openFolderWithoutLinks(const QString& path) {
    const QString root = importRoot();
    const QString clean = QDir::cleanPath(path);
    if (clean != root && !clean.startsWith(root + u'/')) {
        errno = EACCES;
        return {};
    }
    Descriptor folder(::open(QFile::encodeName(root).constData(), kFolderFlags));
    const QStringList parts = clean.mid(root.size()).split(u'/', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (!folder.valid()) {
            break;
        }
        folder = Descriptor(::openat(folder.get(), QFile::encodeName(part).constData(), kFolderFlags));
    }
    return folder;
}

// What an entry of an open folder is, without following it.
enum class EntryKind { Missing, Folder, File, Link, Other };

EntryKind entryKind(int folder, const QByteArray& name) {
    struct stat st {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return EntryKind::Missing;
    }
    if (S_ISLNK(st.st_mode)) {
        return EntryKind::Link;
    }
    if (S_ISDIR(st.st_mode)) {
        return EntryKind::Folder;
    }
    return S_ISREG(st.st_mode) ? EntryKind::File : EntryKind::Other;
}

// The names of the folders (or regular files) in the folder at `path`, sorted; links are skipped, and
// nothing is listed of a folder reached through a link.
QStringList entriesWithoutLinks(const QString& path, EntryKind wanted) {
    QStringList names;
    const Descriptor folder = openFolderWithoutLinks(path);
    if (!folder.valid()) {
        return names;
    }
    const int listing = ::dup(folder.get());
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) {
            ::close(listing);
        }
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == ".." || entryKind(folder.get(), name) != wanted) {
            continue;
        }
        names << QFile::decodeName(name);
    }
    ::closedir(dir);
    names.sort();
    return names;
}

QStringList subfolders(const QString& path) {
    return entriesWithoutLinks(path, EntryKind::Folder);
}

// The bytes of the regular file at `path`, reached without following a link at any level; nothing for a
// missing, linked, oversized or unreadable file.
std::optional<QByteArray> readWithoutLinks(const QString& path, qint64 maxBytes) {
    const QFileInfo info(path);
    const Descriptor folder = openFolderWithoutLinks(info.path());
    if (!folder.valid()) {
        return std::nullopt;
    }
    const Descriptor file(::openat(folder.get(), QFile::encodeName(info.fileName()).constData(),
                                   O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxBytes) {
        return std::nullopt;
    }
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the file shrank while it was read: what is there
        }
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

// A damaged file of the previous version is set aside and told, as a damaged file of the app's own is.
void setAsideDamaged(const QString& path) {
    platform::FileIncident incident;
    incident.path = path;
    incident.setAsidePath = platform::AtomicFile::setAside(path);
    if (incident.setAsidePath.isEmpty()) {
        incident.kind = platform::FileIncident::Kind::Unavailable;
        incident.reason = QStringLiteral("damaged, and it cannot be moved aside");
    }
    qCWarning(lcImport) << "a damaged file of the previous version is set aside:" << incident.setAsidePath;
    platform::FileIncidents::report(incident);
}

// The file's property list; nothing for a missing, linked, oversized or unreadable file. A file that is
// no property list, or one nested or expanding beyond what a parse may take, is damaged: it is set aside
// and told, as a damaged file of the app's own is.
std::optional<QVariant> readPropertyList(const QString& path, qint64 maxBytes = kMaxFileBytes) {
    const std::optional<QByteArray> bytes = readWithoutLinks(path, maxBytes);
    if (!bytes) {
        return std::nullopt;
    }
    std::optional<QVariant> value = platform::propertyListValue(*bytes);
    if (!value) {
        setAsideDamaged(path);
    }
    return value;
}

QString historyPath(const QString& address, const QString& uid) {
    return KVTivraProfileSnatcher::documentsPath() + u'/' + address + u'/' + uid + QStringLiteral(".plist");
}

// Reads the history file at `path` a piece of at most kEntriesPerPiece entries at a time, handing each
// to `piece` (which returns false to stop): an XML list (as the old app wrote them) is read as it goes,
// a binary one whole within the property lists' bounds. A damaged file is set aside and told, after
// the pieces before the damage were handed on. Nothing for a missing, linked or oversized file.
void readHistoryInPieces(const QString& path, const std::function<bool(const QVariantList&)>& piece) {
    const QFileInfo info(path);
    const Descriptor folder = openFolderWithoutLinks(info.path());
    if (!folder.valid()) {
        return;
    }
    Descriptor file(::openat(folder.get(), QFile::encodeName(info.fileName()).constData(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > kMaxHistoryFileBytes) {
        if (file.valid() && S_ISREG(st.st_mode)) {
            qCWarning(lcImport) << "a history of the previous version is too large to import:" << path;
        }
        return;
    }
    char magic[8] = {};
    if (::pread(file.get(), magic, sizeof magic, 0) == qint64(sizeof magic) &&
        QByteArray(magic, sizeof magic).startsWith("bplist")) {
        const std::optional<QVariant> plist = readPropertyList(path);
        const QVariantList history = plist && plist->typeId() == QMetaType::QVariantMap
                                         ? plist->toMap().value(QStringLiteral("history")).toList()
                                         : QVariantList();
        for (qsizetype at = 0; at < history.size(); at += kEntriesPerPiece) {
            if (!piece(history.mid(at, kEntriesPerPiece))) {
                return;
            }
        }
        return;
    }
    QFile device;
    if (!device.open(file.release(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return;
    }
    HistoryReader reader(&device);
    while (reader.status() == HistoryReader::Status::Reading) {
        const QVariantList entries = reader.next(kEntriesPerPiece);
        if (!entries.isEmpty() && !piece(entries)) {
            return;
        }
    }
    if (reader.status() == HistoryReader::Status::Damaged) {
        device.close();
        setAsideDamaged(path);
    }
}

QString stringValue(const QVariantMap& map, const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

// The account of an address, made on the main thread as a sign-in makes it.
void importProfileWithInfo(const KVTivraProfileSnatcher::AccountInfo& info) {
    ProfilesManager* manager = ProfilesManager::shared();
    const QString address = info.address();
    if (manager->profileForUid(address, QStringLiteral("kvim"))) {
        return;
    }
    QVariantMap details{{ProfilesManager::kScreenName, address},
                        {ProfilesManager::kPassword, info.password},
                        {ProfilesManager::kService, QStringLiteral("kvim")},
                        {ProfilesManager::kAutoconnect, true}};
    const AccountPtr account = manager->initProfile(details);
    ProfilesStatus::shared()->connectProfileFromProfileCreator(account);
    manager->saveOrUpdateProfile(details);
}

struct ContactWork {
    QString uid;
    QString pid;
    QList<KVMessage> rows;
    int unread = 0;
};

// One contact's history as rows of its chat.
QList<KVMessage> rowsOfHistory(const QVariantList& history, const QString& pid) {
    QList<KVMessage> rows;
    const MCSmilesHelper& smiles = MCSmilesHelper::defaultHelper();
    for (const QVariant& e : history) {
        const QVariantMap entry = e.toMap();
        const QString text = smiles.decodeSmilesFromText(stringValue(entry, "t"));
        const std::optional<QDateTime> time =
            KVTivraProfileSnatcher::historyTime(entry.value(QStringLiteral("d")));
        if (text.isEmpty() || !time) {
            continue;
        }
        const bool sent = entry.contains(QStringLiteral("c"));
        KVMessage row;
        row.type = std::int32_t(MCMsgType::Text);
        row.outgoing = sent;
        row.time = *time;
        row.text = text;
        row.peerBuddyPID = pid;
        row.participantUid = stringValue(entry.value(QStringLiteral("ms")).toMap(), "e");
        row.online = !(entry.value(QStringLiteral("g")).toULongLong() & 1);
        row.state = std::int32_t(sent ? MCMsgState::Sent : MCMsgState::Received);
        row.result = MCMsgResult::OK;
        row.wasRead = true;
        row.dirty = true;
        rows << row;
    }
    return rows;
}

// Stores what is not stored yet, in one transaction: the number of rows added, nothing when the store
// refused them.
std::optional<int> commitContact(MessageDatabase& store, const ContactWork& work) {
    int added = 0;
    const StoreStatus status = store.write([&](MessageDatabase::Transaction& txn) {
        added = 0;
        for (KVMessage row : work.rows) {
            if (txn.messageByTime(work.pid, row.time)) {
                continue; // stored by an earlier run
            }
            row.localId = KVMessageIdCounter::nextMessageId();
            if (row.localId == 0 || !txn.insert(row)) {
                return false;
            }
            ++added;
        }
        if (!txn.conversation(work.pid)) {
            KVConversationModel conversation;
            conversation.pid = work.pid;
            conversation.profileUID = work.pid.section(u'|', 0, 1);
            if (!txn.upsertConversation(conversation)) {
                return false;
            }
        }
        return true;
    });
    if (status != StoreStatus::Ok) {
        return std::nullopt;
    }
    return added;
}

// The stored chat gets the old app's unread count, as a chat does whose messages have just arrived;
// true when it is to join the chat list (the caller shows a batch of them at once). Main thread.
bool takeImportedChat(const AccountPtr& account, const ContactWork& work, bool added) {
    MCConversationModelHelper* counters = MCConversationModelHelper::shared();
    if (!counters) {
        return false;
    }
    // A run that a kill cut short after storing this chat hands it over at the next start; one that
    // handed it over already is not counted twice.
    if (!added && counters->isVisibleInChats(work.pid)) {
        return false;
    }
    // Someone outside the contact list gets the temporary contact that a message of theirs would make,
    // so that the chat has someone to show.
    if (!ProfilesManager::shared()->buddyWithPid(work.pid)) {
        account->createTemporaryContact(work.uid);
    }
    ConversationModelCollection::collection()->addRequierdModelsForPids({work.pid});
    counters->setUnreadMessagesCount(std::uint32_t(std::max(0, work.unread)), work.pid);
    return true;
}

struct HandOver {
    QString address;
    ContactWork work;
    bool fresh = false;
};

// Stored chats join the chat list with their counts, a batch at a time: the counts file is written and
// the chat list told once for the batch, not once for each of thousands of chats. Rows first, then the
// counts: a kill before this leaves the counts to the next start. Main thread.
void handOverChats(const QList<HandOver>& batch) {
    if (!ProfilesManager::exists()) {
        return;
    }
    QStringList shown;
    for (const HandOver& item : batch) {
        const AccountPtr account =
            ProfilesManager::shared()->profileForUid(item.address, QStringLiteral("kvim"));
        if (!account) {
            continue;
        }
        // A counter handed over by an earlier run is not counted twice.
        if (!account->unreadCounts().contains(item.work.uid)) {
            account->updateUnreadCounts({{item.work.uid, item.work.unread}});
        }
        if (takeImportedChat(account, item.work, item.fresh)) {
            shown << item.work.pid;
        }
    }
    if (MCConversationModelHelper* counters = MCConversationModelHelper::shared()) {
        counters->showInChatList(shown);
    }
}

// Whether `path` lies inside the data folder once every component of it is resolved: no link anywhere
// below the data folder leads elsewhere. Only such a folder is ever removed.
bool insideDataFolder(const QString& path) {
    const QString data = QDir::cleanPath(QDir(platform::AppFolders::dataDir()).absolutePath());
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (!clean.startsWith(data + u'/')) {
        return false;
    }
    const QString resolvedData = QFileInfo(data).canonicalFilePath();
    return !resolvedData.isEmpty() &&
           QFileInfo(clean).canonicalFilePath() == resolvedData + clean.mid(data.size());
}

// Folders nested deeper than this are left where they are: the old app never made them.
constexpr int kMaxRemovalDepth = 64;

// Removes the entry `name` of the open folder `parent`: a folder with all it holds, anything else
// (a link included, never what it leads to) by itself. False when something stays.
bool removeEntry(int parent, const QByteArray& name, int depth) {
    const EntryKind kind = entryKind(parent, name);
    if (kind == EntryKind::Missing) {
        return true;
    }
    if (kind != EntryKind::Folder) {
        return ::unlinkat(parent, name.constData(), 0) == 0;
    }
    if (depth >= kMaxRemovalDepth) {
        return false;
    }
    const Descriptor folder(::openat(parent, name.constData(), kFolderFlags));
    const int listing = folder.valid() ? ::dup(folder.get()) : -1;
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0) {
            ::close(listing);
        }
        return false;
    }
    QList<QByteArray> entries;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray child(entry->d_name);
        if (child != "." && child != "..") {
            entries << child;
        }
    }
    ::closedir(dir);
    bool all = true;
    for (const QByteArray& child : std::as_const(entries)) {
        all = removeEntry(folder.get(), child, depth + 1) && all;
    }
    return all && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

// Removes what the removal of the old folders moved aside, when the import's folder lies inside the
// data folder; a link in its place is removed by itself.
void removeMovedAside() {
    const QString trash = KVTivraProfileSnatcher::removedFoldersPath();
    const QFileInfo info(trash);
    const Descriptor root = openFolderWithoutLinks(info.path());
    if (!root.valid() || !insideDataFolder(info.path())) {
        return;
    }
    if (!removeEntry(root.get(), QFile::encodeName(info.fileName()), 0)) {
        qCWarning(lcImport) << "the moved-aside folders of the previous version could not all be removed";
    }
}

// The previous version's folders that held the removed ones, now that they are empty: its application
// support folder, its library, its documents and the import's folder itself. A folder that still holds
// anything stays (the removal of a folder that is not empty fails), as does a link in a folder's place.
void removeEmptyOldFolders() {
    const QString root = importRoot();
    const QString support = KVTivraProfileSnatcher::rootRezPath();
    const QStringList folders{support, QFileInfo(support).path(), KVTivraProfileSnatcher::documentsPath(),
                              root};
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (!insideDataFolder(folder)) {
            continue;
        }
        // The import's folder is opened from the data folder that holds it, the others from below it.
        const Descriptor parent =
            folder == root ? Descriptor(::open(QFile::encodeName(info.path()).constData(), kFolderFlags))
                           : openFolderWithoutLinks(info.path());
        if (parent.valid()) {
            ::unlinkat(parent.get(), QFile::encodeName(info.fileName()).constData(), AT_REMOVEDIR);
        }
    }
}

// Moves the folder at `path` into `trash` in one rename, so that it is there whole or gone; false when it
// stays. A folder that is not there counts as moved; one reached through a link stays.
bool moveAside(const QString& path, int trash, int& moves) {
    const QFileInfo info(path);
    const Descriptor parent = openFolderWithoutLinks(info.path());
    if (!parent.valid()) {
        return errno == ENOENT;
    }
    const QByteArray name = QFile::encodeName(info.fileName());
    if (entryKind(parent.get(), name) == EntryKind::Missing) {
        return true;
    }
    const int cut = state().cutRemovalAfter;
    if (cut >= 0 && moves >= cut) {
        return false; // as a kill would
    }
    ++moves;
    return ::renameat(parent.get(), name.constData(), trash, QByteArray::number(moves).constData()) == 0;
}

// The old folders, whole or not at all: a removal cut short by a kill must leave either what the next
// start imports again (finding every row stored) or nothing. The history folders move aside first and
// the accounts folder, which says whether an import is due, last; what was moved aside is then removed,
// or by the next start should a kill come first. Nothing moves unless the import's folder lies inside
// the data folder, and no link is followed on the way. Main thread.
void removeOldFolders(const QStringList& imported) {
    const QFileInfo trashInfo(KVTivraProfileSnatcher::removedFoldersPath());
    const Descriptor root = openFolderWithoutLinks(trashInfo.path());
    if (!root.valid() || !insideDataFolder(trashInfo.path())) {
        qCWarning(lcImport) << "the previous version's folders stay: they are not inside the data folder";
        return;
    }
    const QByteArray trashName = QFile::encodeName(trashInfo.fileName());
    // Anything but a folder of its own in its place (a link above all) goes by itself first.
    if (entryKind(root.get(), trashName) != EntryKind::Folder) {
        removeEntry(root.get(), trashName, 0);
        if (::mkdirat(root.get(), trashName.constData(), 0700) != 0) {
            return;
        }
    }
    const Descriptor trash(::openat(root.get(), trashName.constData(), kFolderFlags));
    if (!trash.valid()) {
        return;
    }
    int moves = 0;
    for (const QString& address : imported) {
        if (!moveAside(KVTivraProfileSnatcher::documentsPath() + u'/' + address, trash.get(), moves)) {
            return;
        }
    }
    if (!moveAside(KVTivraProfileSnatcher::accountsDataStorageRootPath(), trash.get(), moves)) {
        return;
    }
    if (state().cutRemovalAfter < 0) {
        removeMovedAside();
        removeEmptyOldFolders();
    }
}

void historyPass(const QList<KVTivraProfileSnatcher::AccountInfo>& infos) {
    ImportState& s = state();
    KVMessageEngine* engine = KVMessageEngine::shared();
    const std::shared_ptr<MessageDatabase> store = engine ? engine->store() : nullptr;
    // What to store, contact by contact; the account objects are asked on the main thread.
    struct Account {
        QString address;
        QString pidPrefix;
        QStringList contacts;
        QHash<QString, int> unread;
    };
    QList<Account> accounts;
    int total = 0;
    for (const KVTivraProfileSnatcher::AccountInfo& info : infos) {
        Account a;
        a.address = info.address();
        platform::runOnMainQueueAndWait([&] {
            if (const AccountPtr account =
                    ProfilesManager::shared()->profileForUid(a.address, QStringLiteral("kvim"))) {
                a.pidPrefix = account->pidWithUid(QStringLiteral("x")).chopped(1);
            }
        });
        a.contacts = KVTivraProfileSnatcher::contactsWithHistoryForAccount(a.address);
        a.unread = KVTivraProfileSnatcher::getUnreadCounters(a.address);
        total += int(a.contacts.size());
        accounts << a;
    }
    bool allCommitted = store != nullptr;
    int done = 0;
    QList<HandOver> pending;
    for (const Account& a : accounts) {
        // Each account's share of its contacts, from the first contact of the account on.
        int k = 0;
        for (const QString& uid : a.contacts) {
            if (s.stopRequested || (s.stopAfter >= 0 && done >= s.stopAfter)) {
                // Nothing more is written, nothing is removed; what is stored gets its counts.
                platform::runOnMainQueue([batch = std::move(pending)] { handOverChats(batch); });
                return;
            }
            ContactWork work;
            work.uid = uid;
            work.pid = a.pidPrefix + uid;
            work.unread = a.unread.value(uid);
            // The history goes into the store a piece at a time, each in a transaction of its own: a kill
            // between two leaves the rows stored so far, which the next start finds by their times.
            std::optional<int> added;
            if (store && !a.pidPrefix.isEmpty()) {
                added = 0;
                readHistoryInPieces(historyPath(a.address, uid), [&](const QVariantList& entries) {
                    work.rows = rowsOfHistory(entries, work.pid);
                    const std::optional<int> piece = commitContact(*store, work);
                    added = piece ? std::optional<int>(*added + *piece) : std::nullopt;
                    return piece.has_value();
                });
                work.rows.clear();
                // A history with no entry (or none left) still gets its chat.
                if (added && *added == 0) {
                    added = commitContact(*store, work);
                }
            }
            allCommitted = allCommitted && added.has_value();
            if (added) {
                pending.append({a.address, work, *added > 0});
                if (pending.size() >= kHandOverBatch) {
                    platform::runOnMainQueue([batch = std::exchange(pending, {})] { handOverChats(batch); });
                }
            }
            ++done;
            // A contact whose every row was stored before (by an earlier run) is no step.
            if (added && *added > 0) {
                ++k;
                s.progress = double(k) / double(a.contacts.size());
            }
        }
    }
    QStringList imported;
    for (const Account& a : accounts) {
        imported << a.address;
    }
    platform::runOnMainQueueAndWait([allCommitted, imported, batch = std::move(pending)] {
        handOverChats(batch);
        if (ProfilesManager::exists()) {
            ProfilesManager::shared()->setAllProfilesToGlobalStatus(0);
        }
        restoreSounds();
        // The old folders go only when every contact is stored; otherwise the next start tries again.
        if (allCommitted) {
            removeOldFolders(imported);
        }
    });
    s.progress = 1.0;
    s.ended = true;
}

} // namespace

QString KVTivraProfileSnatcher::rootRezPath() {
    return importRoot() + QStringLiteral("/Library/Application Support");
}

QString KVTivraProfileSnatcher::removedFoldersPath() {
    return importRoot() + QStringLiteral("/.imported");
}

QString KVTivraProfileSnatcher::accountsDataStorageRootPath() {
    return rootRezPath() + QStringLiteral("/Accounts");
}

QString KVTivraProfileSnatcher::documentsPath() {
    return importRoot() + QStringLiteral("/Documents");
}

bool KVTivraProfileSnatcher::hadFinishImport() {
    return !openFolderWithoutLinks(accountsDataStorageRootPath()).valid();
}

double KVTivraProfileSnatcher::currentProgress() {
    return state().progress;
}

bool KVTivraProfileSnatcher::foundAccountsThisRun() {
    return state().foundAccounts;
}

bool KVTivraProfileSnatcher::hasImportEnded() {
    return state().ended;
}

bool KVTivraProfileSnatcher::isSafeName(const QString& part) {
    if (part.isEmpty() || part.size() > kMaxNameLength || part == QLatin1String(".") ||
        part == QLatin1String("..")) {
        return false;
    }
    // Separators of paths, of addresses and of chat ids, blanks and control characters: none is in a
    // login, a domain or a contact's name.
    return std::none_of(part.cbegin(), part.cend(), [](QChar c) {
        return c == u'/' || c == u'\\' || c == u'@' || c == u'|' || c.isSpace() || !c.isPrint();
    });
}

bool KVTivraProfileSnatcher::isContactId(const QString& uid) {
    const qsizetype at = uid.lastIndexOf(u'@');
    return at > 0 && isSafeName(uid.left(at)) && isSafeName(uid.mid(at + 1));
}

std::optional<QDateTime> KVTivraProfileSnatcher::historyTime(const QVariant& value) {
    const QDateTime time = value.toDateTime();
    // Before 1970 or later than tomorrow is no time a message of the old app was sent or received at;
    // dates the old file's format cannot hold come out of it as such.
    static const QDateTime earliest = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    if (!time.isValid() || time < earliest || time > QDateTime::currentDateTimeUtc().addDays(1)) {
        return std::nullopt;
    }
    return time.toUTC();
}

QList<KVTivraProfileSnatcher::AccountInfo> KVTivraProfileSnatcher::snatchProfiles() {
    QList<AccountInfo> infos;
    const QString main = platform::UserDefaults::standard().string(kMainAccountKey);
    for (const QString& accountId : subfolders(accountsDataStorageRootPath())) {
        if (!main.isEmpty() && accountId != main) {
            continue;
        }
        for (const QString& connectionId : subfolders(accountsDataStorageRootPath() + u'/' + accountId)) {
            const qsizetype bar = connectionId.indexOf(u'_');
            if (bar <= 0 || connectionId.endsWith(u'_')) {
                continue;
            }
            const std::optional<QVariant> plist =
                readPropertyList(accountsDataStorageRootPath() + u'/' + accountId + u'/' + connectionId +
                                     QStringLiteral("/user.plist"),
                                 kMaxAccountFileBytes);
            if (!plist || plist->typeId() != QMetaType::QVariantMap) {
                continue;
            }
            const QVariantMap user = plist->toMap();
            AccountInfo info;
            info.login = stringValue(user, "name");
            info.domain = stringValue(user, "domain");
            // The name and domain become a folder name: anything that could lead elsewhere is skipped.
            if (!isSafeName(info.login) || !isSafeName(info.domain)) {
                continue;
            }
            const QString scrambled = stringValue(user, "pwd");
            if (!scrambled.isEmpty()) {
                const QString plain =
                    CryptoHelper::encryptDecrypt(scrambled, CryptoHelper::defaultKey(), false);
                info.password = plain.isNull() ? scrambled : plain;
            }
            info.accountId = accountId;
            info.connectionId = connectionId;
            infos << info;
        }
    }
    return infos;
}

QStringList KVTivraProfileSnatcher::contactsWithHistoryForAccount(const QString& address) {
    QStringList uids;
    for (const QString& name : entriesWithoutLinks(documentsPath() + u'/' + address, EntryKind::File)) {
        // Only "<contact>.plist" of a contact's address: a file set aside ("….plist.damaged-…") is none.
        if (name.endsWith(QLatin1String(".plist"))) {
            const QString uid = name.chopped(6);
            if (isContactId(uid)) {
                uids << uid;
            }
        }
    }
    return uids;
}

QVariantList KVTivraProfileSnatcher::historyForContact(const QString& uid, const QString& address) {
    QVariantList history;
    readHistoryInPieces(historyPath(address, uid), [&](const QVariantList& entries) {
        history << entries;
        return true;
    });
    return history;
}

QHash<QString, int> KVTivraProfileSnatcher::getUnreadCounters(const QString& address) {
    QHash<QString, int> counts;
    const std::optional<QVariant> plist =
        readPropertyList(documentsPath() + u'/' + address + QStringLiteral("/unread.bin"));
    if (!plist || plist->typeId() != QMetaType::QVariantMap) {
        return counts;
    }
    const QVariantMap map = plist->toMap();
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QVariantList entry = it.value().toList();
        if (!entry.isEmpty()) {
            counts.insert(it.key(), entry.first().toInt());
        }
    }
    return counts;
}

void KVTivraProfileSnatcher::startImport() {
    ImportState& s = state();
    if (s.started || !ProfilesManager::exists()) {
        return;
    }
    s.started = true;
    s.progress = 0.01;
    s.ended = false;
    s.stopRequested = false;
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr && !s.stopsOnQuit) {
        s.stopsOnQuit = true;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, &KVTivraProfileSnatcher::stopImport);
    }
    // What an earlier run moved aside and a kill kept it from removing.
    removeMovedAside();
    const QList<AccountInfo> infos = snatchProfiles();
    if (infos.isEmpty()) {
        // Nothing to import: the import is over (the folders stay, as they may hold what a later
        // version can read). Sounds a run cut short had turned off come back.
        restoreSounds();
        s.progress = 1.0;
        s.ended = true;
        return;
    }
    s.foundAccounts = true;
    for (const AccountInfo& info : infos) {
        importProfileWithInfo(info);
    }
    // The stored history arriving makes no sound.
    muteSounds();
    if (!s.queue) {
        s.queue = std::make_unique<platform::SerialQueue>(QStringLiteral("import"));
    }
    s.running = true;
    s.queue->post([infos] {
        historyPass(infos);
        state().running = false;
    });
}

bool KVTivraProfileSnatcher::_testGen() {
    // The first mail domain without its "@".
    const QStringList domains = uikit::Utils::mailDomains();
    auto domain = [&](int i) { return domains.value(i % std::min<qsizetype>(4, domains.size())).mid(1); };
    const QString login = QStringLiteral("tivra.sample");
    const QString connection = accountsDataStorageRootPath() + QStringLiteral("/") +
                               QLatin1String(kSampleAccountId) + QStringLiteral("/1_0");
    const QString history = documentsPath() + u'/' + login + u'@' + domain(0);
    if (domains.isEmpty() || !QDir().mkpath(connection) || !QDir().mkpath(history)) {
        return false;
    }
    auto write = [](const QString& path, const QVariant& value) {
        QSaveFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(platform::propertyListXml(value)) >= 0 &&
               file.commit();
    };
    bool ok = write(connection + QStringLiteral("/user.plist"),
                    QVariantMap{{QStringLiteral("name"), login}, {QStringLiteral("domain"), domain(0)}});
    static const char* const kNames[] = {
        "anna",  "boris",    "vera",     "gleb",     "daria", "egor",  "zhanna", "ivan",   "kira",
        "lev",   "mila",     "nikita",   "olga",     "pavel", "raisa", "semen",  "taisia", "uliana",
        "fedor", "khariton", "tsvetana", "chesslav", "shura", "eva",   "yakov"};
    const QDateTime epoch = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    int n = 0;
    for (const char* name : kNames) {
        const QString contact = QLatin1String(name) + u'@' + domain(n++);
        QVariantList entries;
        for (int i = 0; i < 55; ++i) {
            QVariantMap entry{{QStringLiteral("t"), QStringLiteral("message %1").arg(i)},
                              {QStringLiteral("d"), epoch.addSecs(i)},
                              {QStringLiteral("e"), contact}};
            if (i % 5 != 0) {
                entry.insert(QStringLiteral("c"), 0);
            }
            entries << entry;
        }
        ok = write(history + u'/' + contact + QStringLiteral(".plist"),
                   QVariantMap{{QStringLiteral("history"), entries}}) &&
             ok;
    }
    return ok;
}

void KVTivraProfileSnatcher::stopImport() {
    state().stopRequested = true;
    // The next start turns them off again while it finishes the import.
    restoreSounds();
}

void KVTivraProfileSnatcher::resetForTesting() {
    waitForTesting();
    ImportState& s = state();
    s.started = false;
    s.progress = 0;
    s.ended = false;
    s.stopAfter = -1;
    s.cutRemovalAfter = -1;
    s.foundAccounts = false;
}

void KVTivraProfileSnatcher::stopAfterContactsForTesting(int contacts) {
    state().stopAfter = contacts;
}

void KVTivraProfileSnatcher::cutRemovalAfterMovesForTesting(int moves) {
    state().cutRemovalAfter = moves;
}

void KVTivraProfileSnatcher::waitForTesting() {
    // The pass hands work to the main thread and waits for it: this thread keeps serving it.
    while (state().running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
}

} // namespace accounts
