#include "mprotolib/improfileslib/vav/vavprofile.h"

#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "mprotolib/improfileslib/profileloggingobserver.h"
#include "mprotolib/vav/vavprotocol.h"
#include "mprotolib/vav/vavsession.h"
#include "qmlib/combaselib/files/qmpreferences.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QRegularExpression>

namespace {

constexpr quint8 kAllowedBit = 1;
constexpr quint8 kBlockedBit = 2;
constexpr quint8 kIgnoredBit = 4;

QMByteArray bytesOf(QMExtDataStreamBase& object) {
    return objectToByteArray(object);
}

} // namespace

VAVProfile::VAVProfile(IIMProfilesFactory* factory, QMEmbeddedThread* thread,
                       std::function<std::unique_ptr<MPL::VAVTransport>()> transport)
    : IMProfile<IWIMProfile, VAVContact, VAVProfile>(factory, thread) {
    // The sign-in token, the signing key and the phone sign-in (which holds both) are secrets.
    for (const QString& name : {kCurrentA, kCurrentSessionKey, kPhoneLoginData}) {
        QMPreferences::declareSecret(name);
    }
    MPL::VAVKeys::declareSessionSecrets();
    // The session and its adapter belong to the profile's thread: their timers and HTTP answers run there.
    auto make = [this, transport] {
        adapter_ = std::make_unique<MPL::VAVProtocol>(this, MPL::VAVSettings::fromConfig(),
                                                      transport ? transport() : MPL::makeHttpTransport());
    };
    if (QMEmbeddedThread* t = profileThread()) {
        t->call(make);
    } else {
        make();
    }
}

VAVProfile::~VAVProfile() {
    alive_->store(false);
    infoCall_.cancel();
    generalGroupCall_.cancel();
    // The session is destroyed on its own thread, after what was posted to it.
    if (QMEmbeddedThread* t = profileThread(); t && !t->isCurrent() && t->isRunning()) {
        t->call([this] { adapter_.reset(); });
    } else {
        adapter_.reset();
    }
}

void VAVProfile::post(std::function<void(MPL::VAVInterface*)> call) {
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    auto run = [this, alive, call = std::move(call)]() mutable {
        auto guard = alive.lock();
        if (guard && guard->load() && adapter_) {
            call(adapter_->session());
        }
    };
    if (QMEmbeddedThread* t = profileThread()) {
        t->post(std::move(run));
    } else {
        run();
    }
}

MPL::VAVInterface* VAVProfile::session() const {
    return adapter_ ? adapter_->session() : nullptr;
}

// The session lives as long as the profile and guards these values itself.
QMString VAVProfile::authToken() const {
    return session() ? session()->authToken() : QMString();
}

QMString VAVProfile::sessionKey() const {
    return session() ? session()->sessionKey() : QMString();
}

// ---- Identity and settings ----------------------------------------------------------------------------

QMString VAVProfile::uid() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return uid_;
}

QMString VAVProfile::password() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return password_;
}

QMString VAVProfile::pid() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return keptPid_.of(uid_, ProtocolType::kVav);
}

QMString VAVProfile::storedKey() const {
    return uid();
}

void VAVProfile::setLoginData(const QMString& login, const QMString& password) {
    bool changed = false;
    {
        std::lock_guard<std::mutex> g(dataLock_);
        changed = !uid_.isEmpty() && uid_ != login;
        uid_ = login;
        password_ = password;
        if (changed) {
            // Tokens of another login must not be kept or saved under this one.
            currentA_.clear();
            currentSessionKey_.clear();
            phoneLogin_.newUser = false;
            phoneLogin_.autoCreated = false;
            phoneLogin_.a.clear();
            phoneLogin_.sessionKey.clear();
            canReplaceAccount_ = false;
        }
    }
    if (session()) {
        session()->setLoginData(login, password);
    }
    if (changed) {
        save();
    }
}

void VAVProfile::setMobile(bool mobile) {
    {
        std::lock_guard<std::mutex> g(dataLock_);
        mobile_ = mobile;
    }
    session()->setMobile(mobile);
}

void VAVProfile::setDeviceId(const QMString& id) {
    {
        std::lock_guard<std::mutex> g(dataLock_);
        deviceId_ = id;
    }
    session()->setDeviceId(id);
}

long VAVProfile::localTimeSkew() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return localTimeSkew_;
}

void VAVProfile::setLocalTimeSkew(long seconds) {
    std::lock_guard<std::mutex> g(dataLock_);
    localTimeSkew_ = seconds;
}

bool VAVProfile::isConnecting() const {
    return session() && session()->isConnecting();
}

bool VAVProfile::isConnected() const {
    return session() && session()->isConnected();
}

MPL::VAVProtocolStatusData VAVProfile::protocolStatusData() const {
    return session() ? session()->protocolStatusData() : MPL::VAVProtocolStatusData{};
}

MPL::VAVUserStatusData VAVProfile::userStatusData() const {
    return session() ? session()->userStatusData() : MPL::VAVUserStatusData{};
}

bool VAVProfile::assignedForPush() const {
    return session() && session()->assignedForPush();
}

void VAVProfile::sendSessionParam() {
    post([](MPL::VAVInterface* s) { s->setSessionParam(); });
}

void VAVProfile::addFeatures(unsigned bits) {
    session()->addFeatures(bits);
}

void VAVProfile::removeFeatures(unsigned bits) {
    session()->removeFeatures(bits);
}

unsigned VAVProfile::features() const {
    return session()->features();
}

MPL::VAVMyInfo VAVProfile::myInfo() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return myInfo_;
}

QMString VAVProfile::avatarImageUrl() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return avatarImageUrl_;
}

void VAVProfile::applyMyInfo(const MPL::VAVMyInfo& info) {
    std::lock_guard<std::mutex> g(dataLock_);
    MPL::VAVMyInfo mine = myInfo_;
    mine.displayId = info.displayId;
    if (!info.firstName.isEmpty()) {
        mine.firstName = info.firstName;
    }
    if (!info.lastName.isEmpty()) {
        mine.lastName = info.lastName;
    }
    if (info.birthDate != 0) {
        mine.birthDate = info.birthDate;
    }
    myInfo_ = mine;
}

void VAVProfile::applyOwnInfoEvent(const MPL::VAVMyInfo& info) {
    applyMyInfo(info);
    std::lock_guard<std::mutex> g(dataLock_);
    // The record names only what it knows: a field it leaves empty keeps what the profile had, so the
    // own status text and mood are never wiped by a record that does not carry them.
    const auto take = [](QMString& field, const QMString& value) {
        if (!value.isEmpty()) {
            field = value;
        }
    };
    take(myInfo_.yavId, info.yavId);
    take(myInfo_.friendly, info.friendly);
    take(myInfo_.state, info.state);
    take(myInfo_.statusMsg, info.statusMsg);
    take(myInfo_.moodIcon, info.moodIcon);
    take(myInfo_.moodTitle, info.moodTitle);
    take(myInfo_.attachedPhoneNumber, info.attachedPhoneNumber);
    take(myInfo_.userType, info.userType);
    take(myInfo_.buddyIcon, info.buddyIcon);
    take(avatarImageUrl_, info.buddyIcon);
}

void VAVProfile::takeSessionCredentials() {
    const QMByteArray token = authToken().toLatin1();
    const QMByteArray key = sessionKey().toLatin1();
    if (token.isEmpty()) {
        return;
    }
    std::lock_guard<std::mutex> g(dataLock_);
    currentA_ = token;
    currentSessionKey_ = key;
}

void VAVProfile::applyPhoneLogin(const MPL::VAVPhoneLoginData& login) {
    {
        std::lock_guard<std::mutex> g(dataLock_);
        if (!login.loginId.isEmpty()) {
            uid_ = login.loginId;
        }
        phoneLogin_ = login;
        canReplaceAccount_ = login.autoCreated;
    }
    session()->setLoginData(uid(), password());
    session()->setPhoneLoginData(login);
    save();
}

bool VAVProfile::phoneAutoCreated() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return phoneLogin_.autoCreated;
}

void VAVProfile::setPhoneAutoCreated(bool autoCreated) {
    {
        std::lock_guard<std::mutex> g(dataLock_);
        phoneLogin_.autoCreated = autoCreated;
    }
    save();
}

void VAVProfile::phoneSessionCredentials(QMByteArray& a, QMByteArray& sessionKey) const {
    std::lock_guard<std::mutex> g(dataLock_);
    a = phoneLogin_.a.toLatin1();
    sessionKey = phoneLogin_.sessionKey.toLatin1();
}

void VAVProfile::currentSessionCredentials(QMString& a, QMString& sessionKey) const {
    std::lock_guard<std::mutex> g(dataLock_);
    a = QString::fromLatin1(currentA_);
    sessionKey = QString::fromLatin1(currentSessionKey_);
}

bool VAVProfile::canReplaceAccount() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return canReplaceAccount_;
}

void VAVProfile::setCanReplaceAccount(bool canReplace) {
    {
        std::lock_guard<std::mutex> g(dataLock_);
        canReplaceAccount_ = canReplace;
    }
    save();
}

int VAVProfile::startClientLogin() {
    const int n = session()->nextRequestNumber();
    post([n](MPL::VAVInterface* s) { s->phoneClientLogin(n); });
    return n;
}

void VAVProfile::setConnected(bool connected) {
    if (connected_.exchange(connected) == connected) {
        return;
    }
    if (connected) {
        VAVGenericObserver::instance()->handleSuccessfullyLogedIn(this);
        ProfileLoggingObserver::instance()->handleProfileLoggedIn(this, 0);
    } else {
        ProfileLoggingObserver::instance()->handleProfileLostConnection(this, 0);
    }
}

// ---- Status, privacy, mood ------------------------------------------------------------------------------

StatusList VAVProfile::statusList() const {
    // Built per call: whether "Away" is offered follows this profile's own idiom.
    bool mobile = false;
    {
        std::lock_guard<std::mutex> g(dataLock_);
        mobile = mobile_;
    }
    StatusList list{{QStringLiteral("Online"), Online}};
    if (!mobile) {
        list.append({QStringLiteral("Away"), Away});
    }
    list.append({QStringLiteral("Occupied"), Occupied});
    list.append({QStringLiteral("Invisible"), Invisible});
    list.append({QStringLiteral("Offline"), Offline});
    return list;
}

StatusList VAVProfile::privateModeList() const {
    return {{QStringLiteral("Permit all"), 0},
            {QStringLiteral("Permit some"), 1},
            {QStringLiteral("Permit on list"), 2},
            {QStringLiteral("Deny some"), 3},
            {QStringLiteral("Deny all"), 4}};
}

ExtStatusList VAVProfile::extStatusList() const {
    static const char* const moods[][2] = {
        {"At home", "5"},       {"At work", "18"},      {"At meet", "19"},
        {"Where am I?", "7"},   {"Walking", "10"},      {"In a rocket", "47"},
        {"Working", "22"},      {"At institute", "26"}, {"Phone", "24"},
        {"At school", "27"},    {"Sleeping", "23"},     {"Sick", "4"},
        {"Cooking", "9"},       {"Eating", "6"},        {"Coffee", "21"},
        {"Beer", "20"},         {"Smoking", "17"},      {"Busy", "8"},
        {"Bathing", "15"},      {"Playing", "16"},      {"Be wrong with number", "28"},
        {"Squirrel", "51"},     {"Star", "52"},         {"Skull", "46"},
        {"Prawn", "12"},        {"Am missed", "13"},    {"Alien", "11"},
        {"Got crazy", "14"},    {"Sea beast", "48"},    {"Music", "53"},
        {"Cheer", "29"},        {"Smile", "30"},        {"Gladness", "32"},
        {"With glasses", "33"}, {"Love", "40"},         {"Sleeping", "41"},
        {"Boredom", "34"},      {"Crying", "35"},       {"Aaaaa!", "36"},
        {"Angry", "37"},        {"Devil", "38"},        {"Ass", "39"},
        {"Excellent!", "42"},   {"Victory!", "43"},     {"Cool!", "49"},
        {"Fico", "44"},         {"Bye!", "45"},         {"Foo!", "50"}};
    ExtStatusList list;
    for (const auto& mood : moods) {
        list.append({QStringLiteral("status_") + QLatin1String(mood[0]),
                     QStringLiteral("status_") + QLatin1String(mood[1])});
    }
    return list;
}

int VAVProfile::state() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return state_;
}

int VAVProfile::privateMode() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return privateMode_;
}

QMString VAVProfile::statusMsg() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return statusMsg_;
}

int VAVProfile::status() const {
    const MPL::VAVProtocolStatusData s = protocolStatusData();
    if (s.state != 1 || s.inProgress || s.pendingChange) {
        return Offline;
    }
    return userStatusData().status;
}

bool VAVProfile::realInvisible() const {
    return session() && session()->invisible();
}

// Safe from any thread, the profile's own included: the fields are locked and the session hears the
// change through its queue, after what was posted to it before, never inside the caller's stack.
int VAVProfile::setStatus(int status, bool invisible, const QMString& text) {
    // An account still connecting is not connected: asking it for a status starts (or keeps) the attempt.
    const bool connected = isConnected();
    const int result = !connected && status != 0 ? 0 : connected && status == 0 ? 2 : 1;
    {
        std::lock_guard<std::mutex> g(dataLock_);
        state_ = status;
        invisible_ = invisible;
        statusMsg_ = text;
    }
    save();
    post([status, invisible, text](MPL::VAVInterface* s) { s->setStatus(status, invisible, text); });
    return result;
}

void VAVProfile::applyStatus() {
    int status = 0;
    bool invisible = false;
    QMString text;
    {
        std::lock_guard<std::mutex> g(dataLock_);
        status = state_;
        invisible = invisible_;
        text = statusMsg_;
    }
    setStatus(status, invisible, text);
}

void VAVProfile::setPrivateMode(int mode) {
    {
        std::lock_guard<std::mutex> g(dataLock_);
        privateMode_ = mode;
    }
    save();
    post([mode](MPL::VAVInterface* s) { s->setPermitDenyMode(mode); });
}

void VAVProfile::setMoodStatus(const QMString& mood) {
    std::lock_guard<std::mutex> g(dataLock_);
    moodStatus_ = mood;
}

QMString VAVProfile::moodStatus() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return moodStatus_;
}

void VAVProfile::setMoodTitle(const QMString& title) {
    std::lock_guard<std::mutex> g(dataLock_);
    moodTitle_ = title;
}

QMString VAVProfile::moodTitle() const {
    std::lock_guard<std::mutex> g(dataLock_);
    return moodTitle_;
}

// ---- Session --------------------------------------------------------------------------------------------

void VAVProfile::logout() {
    QMPreferences::instance()->del(kSessionId, storedKey());
    QMPreferences::instance()->del(MPL::VAVKeys::kFetchUrl, storedKey());
    QMPreferences::instance()->sync();
    // Offline first, while the session still names itself; then the web session ends on the server,
    // or the account would stay online for contacts until the server's time-out (a removed account
    // among them). Both go out even when the profile is destroyed right after.
    setStatus(0, false, QString());
    post([](MPL::VAVInterface* s) { s->endSession(); });
    setConnected(false);
}

void VAVProfile::endSession() {
    post([](MPL::VAVInterface* s) { s->endSession(); });
}

// ---- Stored settings -------------------------------------------------------------------------------------

void VAVProfile::serialize(QMExtDataStream& stream) {
    IMProfileBase::serialize(stream);
    {
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
        quint32 f = flags();
        level.stream().serialize(f);
        if (!stream.isWriting()) {
            removeFlags(~0u);
            addFlags(f & ~quint32(ProfileFlags::ReceivingList | ProfileFlags::ListReceived));
        }
    }
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
    QMExtDataStream& s = level.stream();
    std::lock_guard<std::mutex> g(dataLock_);
    int reservedInt = 0;
    QMByteArray reservedBytes;
    // The token and the key are kept with the secrets (kCurrentA, kCurrentSessionKey): the object's
    // stream has empty places for them, and only an older stream fills them.
    QMByteArray token;
    QMByteArray sessionKey;
    s.serialize(token);
    s.serialize(sessionKey);
    if (!stream.isWriting()) {
        if (!token.isEmpty())
            currentA_ = token;
        if (!sessionKey.isEmpty())
            currentSessionKey_ = sessionKey;
    }
    s.serialize(reservedInt);
    s.serialize(myInfo_);
    s.serialize(reservedBytes);
    s.serialize(avatarImageUrl_);
    s.serialize(moodStatus_);
    s.serialize(moodTitle_);
}

void VAVProfile::save() {
    const QMString key = storedKey();
    if (key.isEmpty()) {
        return;
    }
    QMPreferences* prefs = QMPreferences::instance();
    const MPL::VAVProtocolStatusData protocol = protocolStatusData();
    const MPL::VAVUserStatusData user = userStatusData();
    int status = 0;
    bool invisible = false;
    int mode = 0;
    QMString text;
    long skew = 0;
    {
        std::lock_guard<std::mutex> g(dataLock_);
        status = protocol.reason == int(MPL::VAVReason::StateChange) ? state_ : user.status;
        invisible = invisible_;
        mode = privateMode_;
        text = statusMsg_;
        skew = localTimeSkew_;
    }
    prefs->set(kSaved, key, true);
    prefs->set(kStatus, key, status);
    prefs->set(kPrivateMode, key, mode);
    prefs->set(kInvisible, key, invisible);
    prefs->set(kStatusMsg, key, text);
    prefs->set(kStatistics, key, serializeToByteArray());
    {
        std::lock_guard<std::mutex> g(dataLock_);
        prefs->set(kPhoneLoginData, key, bytesOf(phoneLogin_));
        prefs->set(kCanReplaceAccount, key, canReplaceAccount_ ? 1 : 2);
        prefs->set(kMyInfo, key, bytesOf(myInfo_));
        prefs->set(kCurrentA, key, currentA_);
        prefs->set(kCurrentSessionKey, key, currentSessionKey_);
    }
    prefs->set(kObjStream, key, objectToByteArray(*this));
    {
        std::lock_guard<std::mutex> g(dataLock_);
        prefs->set(kSocialNetworks, key, bytesOf(socialNetworks_));
        // Pending requests and permit flags belong to this account alone.
        QMPreferences::Values denyLists;
        for (auto it = permits_.cbegin(); it != permits_.cend(); ++it) {
            denyLists.insert(it.key(), QMByteArray(1, char(it.value())));
        }
        prefs->set(kDenyLists, key, denyLists);
    }
    if (session()) {
        prefs->set(kProtocolInterface, key, session()->pendingRequestsData());
    }
    prefs->set(kTimeSkew, key, int(skew));
    prefs->sync();
}

void VAVProfile::load() {
    const QMString key = storedKey();
    QMPreferences* prefs = QMPreferences::instance();
    if (!key.isEmpty() && prefs->get<bool>(kSaved, key)) {
        {
            std::lock_guard<std::mutex> g(dataLock_);
            state_ = prefs->get<int>(kStatus, key);
            privateMode_ = prefs->get<int>(kPrivateMode, key);
            invisible_ = prefs->get<bool>(kInvisible, key);
            statusMsg_ = prefs->get<QString>(kStatusMsg, key);
            currentA_ = prefs->get<QByteArray>(kCurrentA, key);
            currentSessionKey_ = prefs->get<QByteArray>(kCurrentSessionKey, key);
        }
        const long skew = prefs->get<int>(kTimeSkew, key);
        const QMByteArray statistics = prefs->get<QByteArray>(kStatistics, key);
        session()->restorePendingRequests(prefs->get<QByteArray>(kProtocolInterface, key));
        objectFromByteArray(*this, prefs->get<QByteArray>(kObjStream, key));
        MPL::VAVPhoneLoginData phone;
        objectFromByteArray(phone, prefs->get<QByteArray>(kPhoneLoginData, key));
        if (phone.a.isEmpty()) {
            phone.newUser = false;
            phone.autoCreated = false;
        }
        const int canReplace = prefs->get<int>(kCanReplaceAccount, key);
        MPL::VAVMyInfo info;
        objectFromByteArray(info, prefs->get<QByteArray>(kMyInfo, key));
        MPL::VAVSocialNetworksList networks;
        objectFromByteArray(networks, prefs->get<QByteArray>(kSocialNetworks, key));
        const QMPreferences::Values denyLists = prefs->get<QMPreferences::Values>(kDenyLists, key);
        {
            std::lock_guard<std::mutex> g(dataLock_);
            phoneLogin_ = phone;
            canReplaceAccount_ = canReplace == 0 ? phone.autoCreated : canReplace == 1;
            myInfo_ = info;
            socialNetworks_ = networks;
            localTimeSkew_ = skew;
            permits_.clear();
            for (auto it = denyLists.cbegin(); it != denyLists.cend(); ++it) {
                permits_.insert(it.key(), it.value().isEmpty() ? 0 : quint8(it.value().at(0)));
            }
        }
        if (phone.isValid()) {
            session()->setPhoneLoginData(phone);
        }
        session()->setLocalTimeSkew(skew);
        deserializeFromByteArray(statistics);
    }
    captureContactList();
    loadContactList();
    mergeChangesAndReleaseContactList();
    GenericObserver::instance()->contactListLoadedFromStorage(this);
}

// ---- Contacts
// ----------------------------------------------------------------------------------------------

IMContactHandle VAVProfile::groupByName(const QMString& name) const {
    for (const IMContactHandle& group : groupsList()) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (g && g->displayName() == name) {
            return group;
        }
    }
    return {};
}

IMContactHandle VAVProfile::findContactByPhoneNumber(const QMString& number) const {
    if (number.isEmpty()) {
        return {};
    }
    for (const IMContactHandle& group : currentGroupsList()) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!g) {
            continue;
        }
        for (auto it = g->base()->children().cbegin(); it != g->base()->children().cend(); ++it) {
            IMContactHandle::SafeAccessAs<VAVContact> c(&it.value());
            if (c && c->hasPhoneNumber(number)) {
                return it.value();
            }
        }
    }
    return {};
}

IMContactHandle VAVProfile::createNotInListGroup() {
    IMContactHandle group = createContact();
    IMContactHandle::SafeAccessAs<VAVContact> g(&group);
    g->setDisplayName(QStringLiteral("Not in list"));
    g->addFlags(ContactFlags::LocalGroup);
    g->addFlags(ContactFlags::Group);
    return group;
}

IMContactHandle VAVProfile::addTemporaryContact(const QMString& yavId) {
    if (IMContactHandle existing = contactByUid(yavId)) {
        return existing;
    }
    IMContactHandle contact = createContact();
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        c->setUid(yavId);
        c->setDisplayName(yavId);
        c->addFlags(ContactFlags::Temporary);
        c->updatePermitFlags();
    }
    captureContactList();
    IMContactBase::appendContact(notInListGroup(), contact);
    mergeChangesAndReleaseContactList();
    // A stranger's contact reaches the file before the message that made it is handed on, so a restart
    // right after finds the sender where the message points. The write waits on "serializer" behind the
    // saves queued there (none of which waits on this thread), so an older list never overwrites it.
    forceSaveContactListNow();
    return contact;
}

void VAVProfile::createTemporaryContact(const QMString& uid) {
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    auto run = [this, alive, uid] {
        if (auto a = alive.lock(); !a || !a->load()) {
            return;
        }
        const bool existed = bool(contactByUid(uid));
        GenericObserver::instance()->handleSingleContactAdded(addTemporaryContact(uid), !existed);
    };
    if (QMEmbeddedThread* t = profileThread()) {
        t->post(run);
    } else {
        run();
    }
}

void VAVProfile::createConferenceContact(const QMString& uid, const QMString&) {
    createTemporaryContact(uid);
}

void VAVProfile::resetContactTyping(const IMContactHandle& contact) {
    IncomingMessageObserver::instance()->handleTyping(contact, false);
}

void VAVProfile::forEachContact(const std::function<void(VAVContact&)>& action) {
    for (const IMContactHandle& group : imGroups()) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!g) {
            continue;
        }
        for (auto it = g->base()->children().cbegin(); it != g->base()->children().cend(); ++it) {
            IMContactHandle::SafeAccessAs<VAVContact> c(&it.value());
            if (c) {
                action(*c.operator->());
            }
        }
    }
}

void VAVProfile::setAllContactsOffline() {
    captureContactList();
    forEachContact([](VAVContact& c) {
        c.setState(QStringLiteral("offline"), VAVStateReason::AllOffline);
        c.setMoodIcon(QString());
        c.setMoodTitle(QString());
    });
    mergeChangesAndReleaseContactList();
}

void VAVProfile::restoreAllContactsState() {
    captureContactList();
    forEachContact([](VAVContact& c) { c.restoreLastServerState(); });
    mergeChangesAndReleaseContactList();
}

void VAVProfile::markAllContactsChanged() {
    forEachContact([](VAVContact& c) { c.addFlags(ContactFlags::Changed); });
}

// ---- Permit flags
// ------------------------------------------------------------------------------------------

bool VAVProfile::isAllowed(const QMString& yavId) const {
    std::lock_guard<std::mutex> g(dataLock_);
    return permits_.value(yavId) & kAllowedBit;
}

bool VAVProfile::isBlocked(const QMString& yavId) const {
    std::lock_guard<std::mutex> g(dataLock_);
    return permits_.value(yavId) & kBlockedBit;
}

bool VAVProfile::isIgnored(const QMString& yavId) const {
    std::lock_guard<std::mutex> g(dataLock_);
    return permits_.value(yavId) & kIgnoredBit;
}

namespace {
void setBit(QHash<QString, quint8>& permits, const QString& yavId, quint8 bit, bool on) {
    quint8 value = permits.value(yavId);
    value = on ? quint8(value | bit) : quint8(value & ~bit);
    if (value) {
        permits.insert(yavId, value);
    } else {
        permits.remove(yavId);
    }
}
} // namespace

void VAVProfile::setAllowed(const QMString& yavId, bool on) {
    std::lock_guard<std::mutex> g(dataLock_);
    setBit(permits_, yavId, kAllowedBit, on);
}

void VAVProfile::setBlocked(const QMString& yavId, bool on) {
    std::lock_guard<std::mutex> g(dataLock_);
    setBit(permits_, yavId, kBlockedBit, on);
}

void VAVProfile::setIgnored(const QMString& yavId, bool on) {
    std::lock_guard<std::mutex> g(dataLock_);
    setBit(permits_, yavId, kIgnoredBit, on);
}

void VAVProfile::applyPermitDenyLists(const QStringList& ignores, const QStringList& allows,
                                      const QStringList& blocks) {
    {
        std::lock_guard<std::mutex> g(dataLock_);
        permits_.clear();
        for (const QString& id : allows) {
            setBit(permits_, id, kAllowedBit, true);
        }
        for (const QString& id : blocks) {
            setBit(permits_, id, kBlockedBit, true);
        }
        for (const QString& id : ignores) {
            setBit(permits_, id, kIgnoredBit, true);
        }
    }
    captureContactList();
    for (const IMContactHandle& group : imGroups()) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!g) {
            continue;
        }
        for (auto it = g->base()->children().cbegin(); it != g->base()->children().cend(); ++it) {
            IMContactHandle::SafeAccessAs<VAVContact> c(&it.value());
            if (c) {
                const bool before[] = {c->ignored(), c->allowed(), c->blocked()};
                c->updatePermitFlags();
                if (before[0] != c->ignored() || before[1] != c->allowed() || before[2] != c->blocked()) {
                    c->addFlags(ContactFlags::Changed);
                }
            }
        }
    }
    mergeChangesAndReleaseContactList();
    startSaveTimer(kSaveAfterListMs);
}
