/*
 * Puts the KVIM account on top of the core's MMP profile: reads are taken from that profile, and
 * status changes, messages, searches and push settings are passed down to it. create() makes the
 * core profile, attaches it and picks the server; from then on the methods reach it through mmp(),
 * and with no core profile they return an empty value or 0, or do nothing. Requests whose answer
 * comes later carry an operation id from newOpid(). Web-session keys are the one exchange tracked
 * here: a request waits in a map under its id until an answer, a cancel or its deadline removes
 * it.
 */
#include "Classes/bridge/accounts/objcmmpprofile.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/mmp/mmpsearchparams.h"
#include "platform/foundation/config.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

OBJCMMP_Profile::OBJCMMP_Profile() = default;
OBJCMMP_Profile::~OBJCMMP_Profile() = default;

// Returns null for an empty email or when the core gives no MMP profile. The result has to be held
// by a shared_ptr, because showMMPInvalidLoginOrPasswordMessage() calls shared_from_this().
std::shared_ptr<OBJCMMP_Profile> OBJCMMP_Profile::create(const QString& email, const QString& password) {
    if (email.isEmpty())
        return nullptr;
    IIMProfile* core = IMProfilesManager::instance()->createProfile(ProtocolType::kMmp);
    auto* mmp = dynamic_cast<IMMPProfile*>(core);
    if (!mmp) {
        // The cast also fails for a profile of another kind. That one already exists in the
        // manager, so it is removed there before giving up.
        if (core)
            IMProfilesManager::instance()->removeProfile(core);
        return nullptr;
    }
    std::shared_ptr<OBJCMMP_Profile> account(new OBJCMMP_Profile());
    mmp->setLoginData(email, password);
    // Must come before setServer(), which finds the core profile through mmp() and would return
    // without choosing a server if nothing were attached yet.
    account->attachProfile(mmp);
    account->setServer();
    return account;
}

// Casts anew on each call instead of keeping a second pointer, so after the base class forgets its
// profile this gives null too. Callers have to test the result.
IMMPProfile* OBJCMMP_Profile::mmp() const {
    return dynamic_cast<IMMPProfile*>(cpp_profile());
}

// The core uid and the protocol type joined by a bar, so it differs from loginUid(). Empty,
// without the bar, when there is no core profile.
QString OBJCMMP_Profile::uid() const {
    IMMPProfile* p = mmp();
    return p ? p->uid() + QStringLiteral("|") + p->type().type() : QString();
}

QString OBJCMMP_Profile::displayId() const {
    const QString nick = nickname();
    return nick.isEmpty() ? loginUid() : nick;
}

QString OBJCMMP_Profile::email() const {
    return mmp() ? mmp()->email() : QString();
}

QString OBJCMMP_Profile::nickname() const {
    return mmp() ? mmp()->nickname() : QString();
}

QString OBJCMMP_Profile::password() const {
    return mmp() ? mmp()->password() : QString();
}

bool OBJCMMP_Profile::connectedToHost() const {
    return mmp() && mmp()->isConnected();
}

int OBJCMMP_Profile::unreadMail() const {
    return mmp() ? mmp()->unreadMail() : 0;
}

QString OBJCMMP_Profile::micblogText() const {
    return mmp() ? mmp()->micblog() : QString();
}

void OBJCMMP_Profile::setEmail(const QString& email, const QString& password) {
    if (mmp())
        mmp()->setLoginData(email, password);
}

// The base class takes the new login first, then the core profile gets the same pair through
// setEmail().
void OBJCMMP_Profile::setUid(const QString& login, const QString& password) {
    OBJCIM_Profile::setUid(login, password);
    setEmail(login, password);
}

// Run by create() and again by each setStatus() with arguments, so a changed host preference or
// configuration takes effect at the next status change without rebuilding the account.
void OBJCMMP_Profile::setServer() {
    IMMPProfile* p = mmp();
    if (!p)
        return;
    // 0: the address server of the configuration; 1 to 6: a server to log in to directly (the
    // configuration's [kvim] direct, when set). Other values leave the server as it is.
    const int choice = platform::UserDefaults::standard().integer(kPrefHostKey, 0);
    const platform::Config& config = platform::Config::instance();
    if (choice == 0) {
        // Even with choice 0, a valid direct entry wins over the address server. The last argument
        // of the core's setServer() tells the two apart: true for a direct login, false for the
        // address server.
        const platform::HostPort direct = config.hostPort(QStringLiteral("kvim"), QStringLiteral("direct"));
        if (direct.isValid()) {
            p->setServer(direct.host, direct.port, true);
            return;
        }
        const platform::HostPort server = config.hostPort(QStringLiteral("kvim"), QStringLiteral("server"),
                                                          {QStringLiteral("kvim.invalid"), 2042});
        // An entry that names a host but leaves the port at 0 still gets 2042.
        p->setServer(server.host, server.port ? server.port : 2042, false);
    } else if (choice >= 1 && choice <= 6) {
        // The numbers 1 to 6 all lead to this same entry; the choice itself is not used to pick
        // among hosts. The fallback port here is 2041, not the address server's 2042.
        const platform::HostPort direct = config.hostPort(QStringLiteral("kvim"), QStringLiteral("direct"),
                                                          {QStringLiteral("kvim.invalid"), 2041});
        p->setServer(direct.host, direct.port, true);
    }
}

// Copies the core's record into the common form the base class works with. Without a core profile
// the defaults stand, which read as offline, idle and with no login error.
AccountProtocolState OBJCMMP_Profile::protocolState() const {
    AccountProtocolState s;
    if (IMMPProfile* p = mmp()) {
        const MPL::MMPProtocolStatusData d = p->protocolStatusData();
        s.state = int(d.status);
        s.inProgress = d.performing;
        s.lastEvent = int(d.reason);
        s.invalidLogin = d.invalidLogin;
    }
    return s;
}

// ---- Status ---------------------------------------------------------------------------------------------

int OBJCMMP_Profile::status() const {
    return mmp() ? int(mmp()->status()) : 0;
}

// Codes 0 to 5 have pictures of their own. Any other code is taken as an extended status and
// looked up in the core.
QString OBJCMMP_Profile::imageForStatus(int status) const {
    switch (status) {
    case 0:
        return QStringLiteral("status_kvim_offline_tr.png");
    case 1:
        return QStringLiteral("status_kvim_online_tr.png");
    case 2:
        return QStringLiteral("status_kvim_away_tr.png");
    case 3:
        return QStringLiteral("status_kvim_dnd_tr.png");
    case 4:
        return QStringLiteral("status_kvim_invisible_tr.png");
    case 5:
        return QStringLiteral("status_kvim_chat_tr.png");
    default:
        break;
    }
    // The index is padded to two digits: 7 gives status_kvim_x07_tr.png and 12 gives
    // status_kvim_x12_tr.png. Index 0 means no picture for the code, and the general offline one
    // is used.
    const int n = mmp() ? mmp()->extStatusIndex(quint32(status)) : 0;
    return n ? QStringLiteral("status_kvim_x%1_tr.png").arg(n, 2, 10, QLatin1Char('0'))
             : QStringLiteral("korvel-offline.png");
}

QString OBJCMMP_Profile::statusImage() const {
    return imageForStatus(status());
}

// Gives a localization key, not text for the screen; statusMessage() translates it. Extended
// statuses use the index without padding, so index 7 gives status_7 while its picture has x07.
QString OBJCMMP_Profile::statusText() const {
    const int s = status();
    switch (s) {
    case 0:
        return QStringLiteral("status_0");
    case 1:
        return QStringLiteral("status_1");
    case 2:
        return QStringLiteral("status_away");
    case 3:
        return QStringLiteral("status_dnd");
    case 4:
        return QStringLiteral("status_invisible");
    case 5:
        return QStringLiteral("status_chat");
    default:
        return QStringLiteral("status_%1").arg(mmp() ? mmp()->extStatusIndex(quint32(s)) : 0);
    }
}

// The title set with the status comes first; the translated name of the status is used only when
// that title is empty.
QString OBJCMMP_Profile::statusMessage() const {
    const QString title = mmp() ? mmp()->statusTitle() : QString();
    return title.isEmpty() ? uikit::loc(statusText()) : title;
}

// Hands a chosen status to the core. The server is set first, so that a connection started by the
// new status uses the current choice.
void OBJCMMP_Profile::setStatus(int status, bool invisible, const QString& title, const QString& desc) {
    IMMPProfile* p = mmp();
    if (!p)
        return;
    setServer();
    // While the stored user choice is 0 (offline), a logout mark left in the record is cleared and
    // saved before the new status is applied. The record is edited as a local copy, so it must be
    // written back with setProtocolStatusData() before save().
    if (userChoosenStatus() == 0) {
        MPL::MMPProtocolStatusData data = p->protocolStatusData();
        if (data.logout) {
            data.logout = false;
            p->setProtocolStatusData(data);
            p->save();
        }
    }
    // Null strings are replaced so that the core is not handed a null QString;
    // setStatusForGlobalStatus() and setCurrentUserChoosenStatus() both pass null ones.
    p->setStatus(quint32(status), invisible, title.isNull() ? QString(QLatin1String("")) : title,
                 desc.isNull() ? QString(QLatin1String("")) : desc);
}

// Global 0 becomes status 1, global 1 becomes status 1 with the invisible flag, and global 2
// becomes status 0.
void OBJCMMP_Profile::setStatusForGlobalStatus(int global) {
    setStatus(global != 2 ? 1 : 0, global == 1, QString(), QString());
}

// Status 4 maps to 1 and status 0 to 2. The rest, away, do not disturb and the extended ones
// included, count as online.
int OBJCMMP_Profile::getGlobalStatusForLocalStatus() const {
    const int s = status();
    return s == 4 ? 1 : s == 0 ? 2 : 0;
}

void OBJCMMP_Profile::setStatus() {
    if (mmp())
        mmp()->applyStatus();
}

// Applies the status only when the one in force differs from the one wanted, which avoids sending
// the same status again.
void OBJCMMP_Profile::setStatusIfNeeded() {
    if (mmp() && mmp()->currentStatus() != mmp()->status())
        mmp()->applyStatus();
}

// Brings back the user's stored choice. A negative value means none was made: it is stored as 1
// and the account goes online. A stored 4 is sent with the invisible flag, and a stored 0 sends
// nothing, so an account the user left offline is not brought online here.
void OBJCMMP_Profile::setCurrentUserChoosenStatus() {
    if (userChoosenStatus() < 0)
        setUserChoosenStatus(1);
    const int s = userChoosenStatus();
    if (s > 0)
        setStatus(s, s == 4, QString(), QString());
}

// After the base class's part, asks the core directly for status 1, visible and without a title.
// This path does not go through setStatus(), so the server stays as it was last set and the stored
// user choice is not changed.
void OBJCMMP_Profile::performLogin() {
    OBJCIM_Profile::performLogin();
    if (mmp())
        mmp()->setStatus(1, false, QString(QLatin1String("")), QString(QLatin1String("")));
}

// ---- Micro-blog -----------------------------------------------------------------------------------------

void OBJCMMP_Profile::setLocalMicroBlogText(const QString& text) {
    if (mmp())
        mmp()->micblog() = text.isNull() ? QString(QLatin1String("")) : text;
}

void OBJCMMP_Profile::sendBlogUpdate(const QString& text) {
    if (mmp())
        mmp()->sendBlogUpdate(text);
}

// Returns the operation id of the reply, or 0 when there is no core profile. With updateStatus the
// local text is changed at once, without waiting for the server's answer.
unsigned OBJCMMP_Profile::sendMicropostReplyWithText(const QString& text, quint32 id1, quint32 id2,
                                                     bool updateStatus) {
    if (!mmp())
        return 0;
    const unsigned opid = newOpid();
    mmp()->sendMicropostReply(text, id1, id2, updateStatus, opid);
    if (updateStatus)
        setLocalMicroBlogText(text);
    return opid;
}

// ---- Messages and contacts ------------------------------------------------------------------------------

unsigned OBJCMMP_Profile::sendSMS(Buddy* buddy, const QString& number, const QString& text) {
    if (!mmp())
        return 0;
    const unsigned opid = newOpid();
    // The number is normalised to one leading "+". A null buddy is allowed, for a number outside
    // the contact list, and goes down as an empty handle.
    mmp()->sendSms(processPhoneNumber(number), buddy ? buddy->cim() : IMContactHandle(), text, opid);
    return opid;
}

unsigned OBJCMMP_Profile::searchMembersByParams(const QVariantMap& params) {
    if (params.isEmpty() || !mmp())
        return 0;
    MPL::MMPSearchParams search;
    // An email makes the search exact: the other parameters are then ignored, and the remaining
    // fields keep their defaults.
    const QString email = params.value(QStringLiteral("email")).toString();
    if (!email.isEmpty()) {
        search.address = email;
    } else {
        auto text = [&](const char* key) { return params.value(QLatin1String(key)).toString(); };
        // A missing key keeps the default of MMPSearchParams, so an unset filter does not turn
        // into 0. A key that is present but not a number does become 0, as toInt() gives.
        auto number = [&](const char* key, int fallback) {
            return params.contains(QLatin1String(key)) ? params.value(QLatin1String(key)).toInt() : fallback;
        };
        search.firstName = text("firstname");
        search.lastName = text("lastname");
        search.nickname = text("nickname");
        search.ageFrom = number("sinceAge", search.ageFrom);
        search.ageTo = number("untilAge", search.ageTo);
        search.sex = MPL::MMPSearchSex(number("gender", int(search.sex)));
        search.countryId = number("country", search.countryId);
        search.cityId = number("city", search.cityId);
        search.zodiac = number("zodialSignIndex", search.zodiac);
        search.onlineOnly = params.value(QStringLiteral("online")).toBool();
    }
    const unsigned opid = newOpid();
    mmp()->searchMembers(search, opid);
    return opid;
}

void OBJCMMP_Profile::requestAuth(const QString& uid, const QString& message, bool myInvite) {
    if (mmp())
        mmp()->requestAuthorization(uid, message, myInvite);
}

void OBJCMMP_Profile::authContact(const QString& uid) {
    if (mmp())
        mmp()->authContact(uid);
}

void OBJCMMP_Profile::addContactByEmail(const QString& email, const QString& nickname, Group* group,
                                        const QString& authMessage) {
    if (!mmp() || email.isEmpty() || !group)
        return;
    // The email stands in for an empty nickname, so the new contact has a name to show.
    mmp()->addContact(email, nickname.isEmpty() ? email : nickname, authMessage, groupHandle(group), 0,
                      newOpid());
}

void OBJCMMP_Profile::createTemporaryContact(const QString& uid) {
    if (cpp_profile())
        cpp_profile()->createTemporaryContact(uid);
}

void OBJCMMP_Profile::moveContact(Buddy* buddy, Group* group) {
    if (!mmp() || !buddy)
        return;
    // The core contact is looked up by the uid stored in the buddy's dictionary under yavId;
    // addParticipantsToConference() finds its contacts the same way.
    const IMContactHandle contact =
        mmp()->contactByUid(buddy->buddyInfo().value(QStringLiteral("yavId")).toString());
    mmp()->moveContact(contact, groupHandle(group), newOpid());
}

void OBJCMMP_Profile::sendRequestMultichatParticipants(Buddy* conference) {
    if (!conference)
        return;
    // Goes through the conference's own MMP profile instead of this account's, so a buddy that has
    // none sends nothing.
    if (IMMPProfile* p = conference->pmmp())
        p->requestMultichatParticipants(conference->cim());
}

void OBJCMMP_Profile::addParticipantsToConference(Buddy* conference, const QList<BuddyPtr>& participants) {
    if (!mmp() || !conference)
        return;
    QStringList emails;
    for (const BuddyPtr& b : participants) {
        const IMContactHandle contact =
            mmp()->contactByUid(b->buddyInfo().value(QStringLiteral("yavId")).toString());
        // The handle has to be opened through the accessor before the contact can be read. A
        // participant that is not an MMP contact gives null and is left out, while the others are
        // still invited.
        IMContactHandle::SafeAccessAs<IMMPContact> c(&contact);
        if (c)
            emails << c->email();
    }
    mmp()->addMultichatMembers(conference->cim(), emails, newOpid());
}

// ---- Calls and push -------------------------------------------------------------------------------------

void OBJCMMP_Profile::sendVoiceSuccess(quint32 success, quint32 flags, const QString& opponent,
                                       quint32 duration, bool initiator, bool cancelledBeforeBroken) {
    if (mmp())
        mmp()->sendVoiceCallResult(success, flags, opponent, duration, initiator, cancelledBeforeBroken);
}

// Builds the settings that travel with the push token, as compact JSON.
QByteArray OBJCMMP_Profile::pushSettingsDocument(const QString& privateText) const {
    QJsonObject doc{
        {QStringLiteral("settingsVersion"), QStringLiteral("2")},
        {QStringLiteral("account"), email()},
        {QStringLiteral("version"), platform::UserDefaults::standard().string(kAppBuildNumberKey)},
        {QStringLiteral("ring_sound"), QStringLiteral("call_in.mp3")},
        {QStringLiteral("ring_text"), uikit::loc(QStringLiteral("_voip_push_text"))}};
    // Tested for null, not for empty: an empty but non-null text is still written as
    // NewMessageText, while a null one leaves the key out.
    if (!privateText.isNull())
        doc.insert(QStringLiteral("NewMessageText"), privateText);
    const QJsonObject capabilities{{QStringLiteral("can_im_tivra"), QStringLiteral("1")},
                                   {QStringLiteral("can_voice_call"), QStringLiteral("1")},
                                   {QStringLiteral("can_mail"), QStringLiteral("1")},
                                   {QStringLiteral("can_im_conference"), QStringLiteral("1")},
                                   {QStringLiteral("can_im_archiveid_field"), QStringLiteral("1")}};
    doc.insert(QStringLiteral("capabilities"), capabilities);
    return QJsonDocument(doc).toJson(QJsonDocument::Compact);
}

void OBJCMMP_Profile::setBackgroundPNToken(const QString& token, quint32 timeout, bool,
                                           const QString& privateText) {
    if (!mmp())
        return;
    // Push counts as on until the user has switched it off. When it is off the token is still sent
    // but with timeout 0: a timeout of 600 goes down as 600 or as 0 depending on this setting
    // alone.
    const bool pushOn = platform::UserDefaults::standard().boolean(kPrefPushKey, true);
    mmp()->setBackgroundPNToken(QStringLiteral("ios"), token,
                                QString::fromUtf8(pushSettingsDocument(privateText)), pushOn ? timeout : 0);
}

void OBJCMMP_Profile::unsignFromServerPush() {
    if (cpp_profile())
        cpp_profile()->endSession();
}

// Tells the user why a login was refused by posting an alert; nothing is shown from here directly.
// Only the exact reason "LogIn rate limit" gives the wait-and-retry message, and any other reason
// is reported as a wrong login or password.
void OBJCMMP_Profile::showMMPInvalidLoginOrPasswordMessage(const QString& reason) {
    const QString title = uikit::loc(QStringLiteral("MMP Account:")) + loginUid();
    const bool rateLimit = reason == QLatin1String("LogIn rate limit");
    const QString message =
        rateLimit ? uikit::loc(QStringLiteral("Rate limit reached. Please try connect after few minutes."))
                  : uikit::loc(QStringLiteral("mmp account incorrect login&password"));
    // The account is passed as a shared pointer, so it stays alive as long as a receiver keeps the
    // notification's data.
    platform::NotificationCenter::instance().post(
        kBridgeAlertNotification, nullptr,
        {{QStringLiteral("title"), title},
         {QStringLiteral("message"), message},
         {QStringLiteral("account"), QVariant::fromValue(AccountPtr(shared_from_this()))},
         {kBridgeAlertCauseKey, rateLimit ? kBridgeAlertLoginRateLimit : kBridgeAlertLoginRefused},
         {kBridgeAlertSoundKey, kBridgeSoundError}});
}

// ---- Web-session keys -----------------------------------------------------------------------------------

unsigned OBJCMMP_Profile::requestMPOPSessionKey(QObject* guard, KeyCallback callback) {
    if (!mmp())
        return 0;
    const unsigned opid = newOpid();
    // The entry also records whether a guard was given at all. On delivery a null guard alone
    // could not tell a request made without one, whose callback must run, from one whose guard has
    // gone.
    mpopKeyRequests_.insert(QString::number(opid), KeyRequest{guard, guard != nullptr, std::move(callback)});
    // A server that never answers still ends the request, with an empty key.
    keyDeadlines_[opid] = platform::Clock::instance().callAfter(
        kSessionKeyLifetimeMs, this, [this, opid] { deliverMPOPSessionKey(opid, QString()); });
    // Sent only after the request and its deadline are stored, so that an answer finds its entry
    // however soon it comes.
    mmp()->requestMPOPKey(opid);
    return opid;
}

// Drops the request without calling its callback. An answer that still arrives finds no entry, and
// deliverMPOPSessionKey() returns false for it.
void OBJCMMP_Profile::cancelRequestMPOPSessionKey(unsigned opid) {
    mpopKeyRequests_.remove(QString::number(opid));
    keyDeadlines_.erase(opid);
}

// Ends a request, from the server's answer or from the deadline with an empty key. Whichever comes
// first takes the entry, so the callback runs at most once and the later one gets false.
bool OBJCMMP_Profile::deliverMPOPSessionKey(unsigned opid, const QString& key) {
    const QString id = QString::number(opid);
    keyDeadlines_.erase(opid);
    if (!mpopKeyRequests_.contains(id))
        return false;
    // Taken out before the call: the callback may ask for another key.
    KeyRequest request = mpopKeyRequests_.take(id);
    if (request.callback && (!request.guarded || request.guard))
        request.callback(key, this);
    // True means the id belonged to a request of this account, even when the callback was skipped
    // because its guard was gone.
    return true;
}
