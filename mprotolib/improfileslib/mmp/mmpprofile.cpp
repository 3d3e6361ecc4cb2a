/*
 * Keeps one account's login, own status and settings, and passes them to the session on the
 * profile's thread. Setters change the fields under dataMutex_ at once and then hand the session
 * its part through onMpl, so a getter can show a value before the session has it. Connection state
 * comes the other way: the session publishes it and other threads read that copy. Settings are
 * stored per login in one file shared by the accounts, so the login has to be set before load or
 * save. The session pointer may be null, and work that uses it tests for that first.
 */
#include "mprotolib/improfileslib/mmp/mmpprofile.h"

#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/improfileslib/storedhash.h"
#include "mprotolib/mmp/mmpstatuscodes.h"
#include "qmlib/combaselib/files/qmpreferences.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

namespace {

// One mutex serves all profiles because they share one file. Without it, two accounts saving at
// the same time could each read the old content, and the later write would drop the other's entry.
std::mutex& settingsFileMutex() {
    static std::mutex m;
    return m;
}

QMString settingsPath() {
    return IMProfilesManager::storageDirectory() + QStringLiteral("/profiles.dat");
}

// The English mood names behind the extended statuses 6..53, in index order.
const char* const kMoodNames[] = {
    "flirting", "coffee",   "relaxing", "working",     "party",   "studying",   "sleeping", "eating",
    "music",    "movie",    "shopping", "sport",       "driving", "travelling", "walking",  "gaming",
    "reading",  "cooking",  "thinking", "happy",       "sad",     "angry",      "tired",    "sick",
    "in_love",  "bored",    "busy",     "smoking",     "beer",    "meeting",    "phone",    "internet",
    "tv",       "shower",   "cleaning", "waiting",     "lazy",    "surprised",  "cool",     "confused",
    "crying",   "laughing", "dreaming", "celebrating", "praying", "out",        "home",     "away_work",
};
// Indices 6 to 53 make 48 names. extStatusList loops to a literal 48 and statusFromExtIndex tests
// the same range, so a change of the table must reach both.
static_assert(sizeof(kMoodNames) / sizeof(kMoodNames[0]) == 48);

} // namespace

// The static inside the function is built on the first call, so a maker can be registered during
// static initialisation in whatever order that runs.
MMPProfile::SessionMaker& MMPProfile::sessionMaker() {
    static SessionMaker maker;
    return maker;
}

void MMPProfile::setSessionMaker(SessionMaker maker) {
    sessionMaker() = std::move(maker);
}

// Only the maker installed at this moment counts; a later setSessionMaker does not reach this
// profile. Without one, session_ stays null and the profile still keeps its data and settings. The
// lambda may capture by reference because the call waits for it.
MMPProfile::MMPProfile(IIMProfilesFactory* factory, QMEmbeddedThread* thread)
    : IMProfile(factory, thread), alive_(std::make_shared<bool>(true)) {
    // The session lives on the profile's thread from its first moment to its last.
    if (SessionMaker maker = sessionMaker())
        onProfileThreadAndWait([&] { session_ = maker(this); });
    startTypingTimer();
}

MMPProfile::~MMPProfile() {
    // Changes that waited for the save timer are not lost with the profile.
    if (isSaveTimerActive())
        forceSaveContactListNow();
    // Work posted by onMpl holds only a weak pointer to this token, so whatever is still queued
    // after this line does nothing when its turn comes. The token therefore has to go before the
    // members that such work uses.
    alive_.reset();
    IMProfilesManager::operationsManagerInstance()->dropOperationsOf(operationOwner());
    // On the profile's thread, so no timer of the profile is running meanwhile.
    onProfileThreadAndWait([&] {
        // Timers and the delayed card request stop before the session goes, so neither can fire
        // and find it missing.
        stopTimers();
        infoRequestCall_.cancel();
        session_.reset();
    });
}

// On the profile's own thread a waiting call would wait for itself, and on a stopped thread nobody
// would run it, so in both cases the work runs right here.
void MMPProfile::onProfileThreadAndWait(const std::function<void()>& work) {
    QMEmbeddedThread* thread = profileThread();
    if (thread->isCurrent() || !thread->isRunning())
        work();
    else
        thread->call(work);
}

// On the profile's thread the work is finished when this returns; from other threads it runs
// later. Callers must be right in both cases, so the work captures its arguments by value and may
// not rely on the caller's locals.
void MMPProfile::onMpl(std::function<void()> work) {
    QMEmbeddedThread* thread = profileThread();
    if (thread->isCurrent()) {
        work();
        return;
    }
    std::weak_ptr<bool> alive = alive_;
    thread->post([alive, work = std::move(work)] {
        if (alive.lock())
            work();
    });
}

// Identity

QMString MMPProfile::uid() const {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    return uid_;
}

QMString MMPProfile::password() const {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    return password_;
}

QMString MMPProfile::pid() const {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    return keptPid_.of(uid_, ProtocolType::kMmp);
}

// uid() gives the new login as soon as this returns, while the session may get it later. The lock
// is released before the session is called.
void MMPProfile::setLoginData(const QMString& login, const QMString& password) {
    {
        std::lock_guard<std::recursive_mutex> g(dataMutex_);
        uid_ = login;
        password_ = password;
    }
    onMpl([this, login, password] {
        if (session_)
            session_->setCredentials(login, password);
    });
}

QMString MMPProfile::nickname() const {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    return nickname_;
}

void MMPProfile::setNickname(const QMString& nickname) {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    nickname_ = nickname;
}

QMString MMPProfile::statusTitle() const {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    return statusTitle_;
}

// Session state

MPL::MMPSessionState MMPProfile::sessionState() const {
    // Other threads never wait for "mpl" here: the list's first sort reads every account's state while
    // "mpl" may be busy merging a long server list.
    QMEmbeddedThread* thread = profileThread();
    if (!thread->isCurrent() && thread->isRunning())
        return publishedState_.load();
    // Reached on the profile's thread, or when that thread is not running and so cannot answer.
    // Without a session the default state is returned.
    if (!session_)
        return {};
    return {session_->connectedToHost(), session_->isConnecting(), session_->protocolStatusData()};
}

bool MMPProfile::isConnecting() const {
    return sessionState().connecting;
}

bool MMPProfile::isConnected() const {
    return sessionState().connectedToHost;
}

quint32 MMPProfile::currentStatus() const {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    return storedStatus_;
}

// Changes the remembered value only; nothing is sent or saved until applyStatus or save is called.
void MMPProfile::setStoredStatus(quint32 status) {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    storedStatus_ = status;
}

// With 2 stored and no connection this gives 0, while currentStatus still gives 2, the status that
// was chosen.
quint32 MMPProfile::status() const {
    return isConnected() ? currentStatus() : 0;
}

MPL::MMPProtocolStatusData MMPProfile::protocolStatusData() const {
    return sessionState().protocol;
}

void MMPProfile::setProtocolStatusData(const MPL::MMPProtocolStatusData& data) {
    onMpl([this, data] {
        if (session_)
            session_->setProtocolStatusData(data);
    });
}

void MMPProfile::setServer(const QMString& host, quint16 port, bool direct) {
    onMpl([this, host, port, direct] {
        if (session_)
            session_->setServer(host, port, direct);
    });
}

int MMPProfile::setStatus(quint32 status, bool invisible, const QMString& title,
                          const QMString& description) {
    // Read before applyStatus, which on the profile's thread runs at once and may already change
    // the connection. The result below describes the state the call started from.
    const bool connected = isConnected();
    {
        std::lock_guard<std::recursive_mutex> g(dataMutex_);
        storedStatus_ = status;
        invisible_ = invisible;
        statusTitle_ = title;
        statusDescription_ = description;
    }
    applyStatus();
    save();
    // Status 2 while disconnected returns 0, and status 0 while connected returns 2. A change
    // between two statuses while connected, or 0 while already disconnected, returns 1.
    if (status != 0 && !connected)
        return 0;
    if (status == 0 && connected)
        return 2;
    return 1;
}

// The fields are read when the work runs, not when it is posted, so after two quick changes both
// runs may send the newer one. With status 0 the invisible flag is ignored, and going offline
// stays offline.
void MMPProfile::applyStatus() {
    onMpl([this] {
        if (!session_)
            return;
        quint32 status;
        bool invisible;
        QMString title, description;
        {
            std::lock_guard<std::recursive_mutex> g(dataMutex_);
            status = storedStatus_;
            invisible = invisible_;
            title = statusTitle_;
            description = statusDescription_;
        }
        // Invisible travels as its own status code.
        session_->changeStatus(invisible && status != 0 ? quint32(MPL::MMPStatusCode::Invisible) : status,
                               title, description);
    });
}

void MMPProfile::logout() {
    onMpl([this] {
        if (session_)
            session_->logout();
    });
}

// Only withdraws the push subscription; it neither logs out nor destroys the session.
void MMPProfile::endSession() {
    onMpl([this] {
        if (session_)
            session_->unsubscribePush();
    });
}

int MMPProfile::extStatusIndex(quint32 status) const {
    return status >= quint32(MPL::MMPStatusCode::FirstExtended) &&
                   status <= quint32(MPL::MMPStatusCode::LastExtended)
               ? int(status)
               : 0;
}

// Indices outside 6 to 53, such as 5 or 54, give 0, which is also the number of "Offline", so
// callers should check the index first if they need to tell the two apart.
quint32 MMPProfile::statusFromExtIndex(int index) const {
    return index >= 6 && index <= 53 ? MPL::statusToWireNumber(quint32(index)) : 0;
}

StatusList MMPProfile::statusList() const {
    static const StatusList list = {{QStringLiteral("Online"), 1},    {QStringLiteral("Ready for chat"), 5},
                                    {QStringLiteral("Away"), 2},      {QStringLiteral("Not available"), 3},
                                    {QStringLiteral("Invisible"), 4}, {QStringLiteral("Offline"), 0}};
    return list;
}

ExtStatusList MMPProfile::extStatusList() const {
    // Built once, on the first call. The first entry is "status_flirting" with "6", the last
    // "status_away_work" with "53".
    static const ExtStatusList list = [] {
        ExtStatusList l;
        for (int i = 0; i < 48; ++i)
            l.append({QStringLiteral("status_%1").arg(QLatin1String(kMoodNames[i])), QString::number(6 + i)});
        return l;
    }();
    return list;
}

// Settings

QMByteArray MMPProfile::settingsToBytes() const {
    // Neither the login nor the password is among these values; the login is the key of the entry
    // in the file.
    QMHash<QMString, QMByteArray> values;
    {
        std::lock_guard<std::recursive_mutex> g(dataMutex_);
        values.insert(QStringLiteral("status"), QMPreferences::toData(storedStatus_));
        values.insert(QStringLiteral("invisible"), QMPreferences::toData(invisible_));
        values.insert(QStringLiteral("statusTitle"), QMPreferences::toData(statusTitle_));
        values.insert(QStringLiteral("statusDescription"), QMPreferences::toData(statusDescription_));
        values.insert(QStringLiteral("nickname"), QMPreferences::toData(nickname_));
        values.insert(QStringLiteral("micblog"), QMPreferences::toData(micblog_));
        values.insert(QStringLiteral("localTimeSkew"), QMPreferences::toData(localTimeSkew_.load()));
        values.insert(QStringLiteral("protocolInterface"), QMPreferences::toData(storedXeps_));
    }
    // settingsFromBytes adds the stored flags back, so a profile saved in the middle of a list
    // would otherwise start with ReceivingList set.
    values.insert(QStringLiteral("flags"),
                  QMPreferences::toData(
                      (unsigned int)(IMProfileBase::flags() & ~quint32(ProfileFlags::ReceivingList))));
    values.insert(
        QStringLiteral("statistics"),
        QMPreferences::toData(const_cast<MMPProfile*>(this)->IMProfileBase::serializeToByteArray()));
    return QMPreferences::toData(values);
}

void MMPProfile::settingsFromBytes(const QMByteArray& bytes) {
    const auto values = QMPreferences::fromData<QMPreferences::Values>(bytes);
    auto value = [&](const char* key) { return values.value(QLatin1String(key)); };
    {
        // Each field here is assigned even when its key is missing from the bytes, so none keeps
        // its earlier value.
        std::lock_guard<std::recursive_mutex> g(dataMutex_);
        storedStatus_ = QMPreferences::fromData<unsigned int>(value("status"));
        invisible_ = QMPreferences::fromData<bool>(value("invisible"));
        statusTitle_ = QMPreferences::fromData<QString>(value("statusTitle"));
        statusDescription_ = QMPreferences::fromData<QString>(value("statusDescription"));
        nickname_ = QMPreferences::fromData<QString>(value("nickname"));
        micblog_ = QMPreferences::fromData<QString>(value("micblog"));
        localTimeSkew_.store(QMPreferences::fromData<long>(value("localTimeSkew")));
        storedXeps_ = QMPreferences::fromData<QByteArray>(value("protocolInterface"));
    }
    // Flags are added, not replaced: one that is already set stays set even if the stored word
    // lacks it.
    IMProfileBase::addFlags(QMPreferences::fromData<unsigned int>(value("flags")));
    IMProfileBase::deserializeFromByteArray(QMPreferences::fromData<QByteArray>(value("statistics")));
}

void MMPProfile::save() {
    onMpl([this] { writeSettings(); });
}

void MMPProfile::writeSettings() {
    // The session's current data is fetched first so that the comparison below sees it. Without a
    // session, the bytes loaded earlier are written back unchanged.
    if (session_) {
        std::lock_guard<std::recursive_mutex> g(dataMutex_);
        storedXeps_ = session_->xepsToByteArray();
    }
    const QMString login = uid();
    if (login.isEmpty())
        return;
    // Held from the read to the write, so the file cannot change in between. settingsToBytes takes
    // dataMutex_ inside this lock; code that already holds dataMutex_ must not wait for the file
    // mutex, or the two could block each other.
    std::lock_guard<std::mutex> g(settingsFileMutex());
    QMHash<QMString, QMByteArray> all = storedhash::read(settingsPath());
    const QMByteArray mine = settingsToBytes();
    // A status set again, as each reconnection does, leaves the file as it is.
    const auto stored = all.constFind(login);
    if (stored != all.cend() && stored.value() == mine)
        return;
    // Replaces this login's entry only; the other accounts' entries go back as they were read.
    all.insert(login, mine);
    storedhash::write(settingsPath(), all);
}

void MMPProfile::load() {
    onMpl([this] {
        const QMString login = uid();
        QMByteArray mine;
        {
            // The file lock ends before the settings are applied, so it is never held while the
            // session or the tree is worked on.
            std::lock_guard<std::mutex> g(settingsFileMutex());
            mine = storedhash::read(settingsPath()).value(login);
        }
        settingsFromBytes(mine);
        if (session_) {
            QMByteArray xeps;
            {
                std::lock_guard<std::recursive_mutex> g(dataMutex_);
                xeps = storedXeps_;
            }
            session_->restoreXeps(xeps);
        }
        // A tree that is already here (a list arrived first) is newer than the file; replacing it would
        // report every contact as gone.
        if (imGroups().isEmpty()) {
            // The stored list is loaded between capture and merge, so that it is reported as one
            // change set.
            captureContactList();
            loadContactList();
            mergeChangesAndReleaseContactList();
        }
        // Raised on each load, also when the tree was kept or the login had no entry in the file.
        GenericObserver::instance()->contactListLoadedFromStorage(this);
    });
}
