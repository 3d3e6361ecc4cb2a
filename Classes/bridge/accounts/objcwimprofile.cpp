#include "Classes/bridge/accounts/objcwimprofile.h"

#include "Classes/contacts/images/buddyimage.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/accountnodes.h"
#include "Classes/bridge/platformgetter.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "qmlib/combaselib/system/qmplatform.h"

#include <QDate>

namespace {

void initHandlers() {
    VAVGenericHandler::instance();
}

IWIMProfile* makeCoreProfile() {
    IIMProfile* core = IMProfilesManager::instance()->createProfile(ProtocolType::kVav);
    auto* wim = dynamic_cast<IWIMProfile*>(core);
    if (!wim && core)
        IMProfilesManager::instance()->removeProfile(core);
    return wim;
}
} // namespace

OBJCWIM_Profile::OBJCWIM_Profile() = default;
OBJCWIM_Profile::~OBJCWIM_Profile() = default;

std::shared_ptr<OBJCWIM_Profile> OBJCWIM_Profile::create(const QString& login, const QString& password,
                                                         bool allowNoPassword) {
    initHandlers();
    const QString device = ObjCUniversalGetter::instance()->deviceId();
    if (login.isEmpty() || device.isEmpty() || (password.isEmpty() && !allowNoPassword))
        return nullptr;
    IWIMProfile* wim = makeCoreProfile();
    if (!wim)
        return nullptr;
    std::shared_ptr<OBJCWIM_Profile> account(new OBJCWIM_Profile());
    wim->setLoginData(login, password);
    wim->setDeviceId(device);
    wim->setMobile(true);
    wim->addFeatures(3);
    account->attachProfile(wim);
    return account;
}

std::shared_ptr<OBJCWIM_Profile> OBJCWIM_Profile::createFromPhoneLogin(const MPL::VAVPhoneLoginData& login) {
    initHandlers();
    if (login.a.isEmpty())
        return nullptr;
    IWIMProfile* wim = makeCoreProfile();
    if (!wim)
        return nullptr;
    std::shared_ptr<OBJCWIM_Profile> account(new OBJCWIM_Profile());
    wim->applyPhoneLogin(login);
    wim->setDeviceId(ObjCUniversalGetter::instance()->deviceId());
    wim->setMobile(true);
    account->attachProfile(wim);
    return account;
}

IWIMProfile* OBJCWIM_Profile::wimp() const {
    return dynamic_cast<IWIMProfile*>(cpp_profile());
}

QString OBJCWIM_Profile::uid() const {
    IWIMProfile* p = wimp();
    return p ? p->uid() + QStringLiteral("|") + p->type().type() : QString();
}

QString OBJCWIM_Profile::nickname() const {
    return wimp() ? wimp()->nickname() : QString();
}

QString OBJCWIM_Profile::firstName() const {
    return wimp() ? wimp()->firstName() : QString();
}

QString OBJCWIM_Profile::lastName() const {
    return wimp() ? wimp()->lastName() : QString();
}

bool OBJCWIM_Profile::connectedToHost() const {
    return wimp() && wimp()->isConnected();
}

long OBJCWIM_Profile::localTimeSkew() const {
    return wimp() ? wimp()->localTimeSkew() : 0;
}

QString OBJCWIM_Profile::devId() const {
    const QByteArray key = QMPlatform::clientKey();
    const qsizetype zero = key.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? key : key.left(zero));
}

QDate OBJCWIM_Profile::birthday() const {
    // The own info keeps the date as the number yyyymmdd.
    const int ymd = wimp() ? wimp()->birthday() : 0;
    return ymd > 0 ? QDate(ymd / 10000, ymd / 100 % 100, ymd % 100) : QDate();
}

QString OBJCWIM_Profile::authToken() const {
    return wimp() ? QString(wimp()->authToken()) : QString();
}

QString OBJCWIM_Profile::sessionKey() const {
    return wimp() ? QString(wimp()->sessionKey()) : QString();
}

void OBJCWIM_Profile::setUid(const QString& login, const QString& password) {
    OBJCIM_Profile::setUid(login, password);
    if (wimp() && !login.isEmpty())
        wimp()->setLoginData(login, password);
}

AccountProtocolState OBJCWIM_Profile::protocolState() const {
    AccountProtocolState s;
    if (IWIMProfile* p = wimp()) {
        const MPL::VAVProtocolStatusData d = p->protocolStatusData();
        s.state = d.state;
        s.inProgress = d.inProgress;
        s.lastEvent = d.reason;
        s.invalidLogin = d.invalidLogin;
    }
    return s;
}

// ---- Status ---------------------------------------------------------------------------------------------

int OBJCWIM_Profile::status() const {
    return wimp() ? wimp()->state() : 0;
}

QString OBJCWIM_Profile::imageForStatus(int status) const {
    switch (status) {
    case 0:
        return QStringLiteral("status_uvo_offline_tr.png");
    case 1:
    case 2:
        return QStringLiteral("status_uvo_online_tr.png");
    case 3:
        return QStringLiteral("status_uvo_away_tr.png");
    case 4:
        return QStringLiteral("status_uvo_busy_tr.png");
    case 5:
        return QStringLiteral("status_uvo_invisible_tr.png");
    default: {
        // A mood shows the KVIM mood picture that its id names.
        const QString name = BuddyImage::kvimStatusNameWithVavStatusId(status);
        if (name.isEmpty())
            return {};
        return QStringLiteral("status_kvim_x%1_tr.png").arg(name.mid(7).toInt(), 2, 10, QChar(u'0'));
    }
    }
}

QString OBJCWIM_Profile::statusImage() const {
    return imageForStatus(wimp() ? wimp()->status() : 0);
}

QString OBJCWIM_Profile::statusText() const {
    const int shown = wimp() ? wimp()->status() : 0;
    // A mood is worn online.
    if (shown > 5)
        return QStringLiteral("status_1");
    switch (shown) {
    case 1:
    case 2:
        return QStringLiteral("status_1");
    case 3:
        return QStringLiteral("status_away");
    case 4:
        return QStringLiteral("status_dnd");
    case 5:
        return QStringLiteral("status_invisible");
    default:
        return QStringLiteral("status_0");
    }
}

QString OBJCWIM_Profile::statusMessage() const {
    const QString msg = wimp() ? wimp()->statusMsg() : QString();
    return msg.isEmpty() ? uikit::loc(statusText()) : msg;
}

QString OBJCWIM_Profile::moodIdForStatus(int status) {
    // These moods go out without an icon id, by their title alone.
    static const QList<int> plainMoods = {9, 22, 26, 27, 30, 31, 51, 53};
    if (status <= 5 || plainMoods.contains(status)) {
        return QString(QLatin1String(""));
    }
    return BuddyImage::moodIdWithStatus(status);
}

void OBJCWIM_Profile::setStatus(int status, bool invisible, const QString& message) {
    IWIMProfile* p = wimp();
    if (!p)
        return;
    if (status <= 5) {
        // A plain status wears no mood: neither its icon nor its title stays with it.
        p->setMoodStatus(QString(QLatin1String("")));
        p->setMoodTitle(QString(QLatin1String("")));
    } else {
        p->setMoodStatus(moodIdForStatus(status));
        p->setMoodTitle(message.isNull() ? QString(QLatin1String("")) : message);
    }
    p->setStatus(status, invisible, message.isNull() ? QString(QLatin1String("")) : message);
}

void OBJCWIM_Profile::setStatusForGlobalStatus(int global) {
    setStatus(global != 2 ? 1 : 0, global == 1, QString());
}

int OBJCWIM_Profile::getGlobalStatusForLocalStatus() const {
    const int s = wimp() ? wimp()->status() : 0;
    return s == 5 ? 1 : s == 0 ? 2 : 0;
}

void OBJCWIM_Profile::setStatus() {
    if (wimp())
        wimp()->applyStatus();
}

void OBJCWIM_Profile::setStatusIfNeeded() {
    if (wimp() && wimp()->state() != wimp()->status())
        wimp()->applyStatus();
}

void OBJCWIM_Profile::setCurrentUserChoosenStatus() {
    if (userChoosenStatus() < 0)
        setUserChoosenStatus(1);
    const int s = userChoosenStatus();
    if (s > 0)
        setStatus(s, s == 5, QString());
}

void OBJCWIM_Profile::performLogin() {
    OBJCIM_Profile::performLogin();
    if (wimp())
        wimp()->setStatus(1, false, QString(QLatin1String("")));
}

// ---- Messages and contacts ------------------------------------------------------------------------------

unsigned OBJCWIM_Profile::sendFileMessage(Buddy* buddy, const QString& code, std::uint64_t reference) {
    IWIMProfile* p = wimp();
    if (!p || !buddy || code.isEmpty())
        return 0;
    IMContactHandle contact = p->contactByUid(buddy->buddyInfo().value(QStringLiteral("yavId")).toString());
    if (contact.isNull())
        contact = contactOfBuddy(buddy);
    if (contact.isNull())
        return 0;
    const unsigned opid = newOpid();
    IMProfilesManager::operationsManagerInstance()->setOperationContact(opid, contact);
    IMProfilesManager::operationsManagerInstance()->setOperationReference(opid, reference);
    p->sendFileMessage(contact, code, opid);
    return opid;
}

unsigned OBJCWIM_Profile::sendFileLink(Buddy* buddy, const QString& text, const QString& ulinkcode,
                                       std::uint64_t reference) {
    return ulinkcode.isEmpty() ? sendMessage(buddy, text, reference)
                               : sendFileMessage(buddy, ulinkcode, reference);
}

unsigned OBJCWIM_Profile::sendSMS(Buddy* buddy, const QString& number, const QString& text) {
    if (!wimp())
        return 0;
    const unsigned opid = newOpid();
    wimp()->sendSms(processPhoneNumber(number), buddy ? buddy->cim() : IMContactHandle(), text, opid);
    return opid;
}

unsigned OBJCWIM_Profile::searchMembersByParams(const QVariantMap& params) {
    if (params.isEmpty() || !wimp())
        return 0;
    MPL::VAVSearchParams search;
    const QString keyword = params.value(QStringLiteral("keyword")).toString();
    if (!keyword.isEmpty()) {
        search.keyword = keyword;
    } else {
        auto text = [&](const char* key) { return params.value(QLatin1String(key)).toString(); };
        search.firstName = text("firstname");
        search.lastName = text("lastname");
        search.friendlyName = text("nickname");
        search.city = text("cityName");
        search.ageFrom = params.value(QStringLiteral("sinceAge")).toInt();
        search.ageTo = params.value(QStringLiteral("untilAge")).toInt();
        search.gender = params.value(QStringLiteral("gender")).toInt();
        search.online = params.value(QStringLiteral("online")).toBool();
        search.photo = params.value(QStringLiteral("hasUserpic")).toBool();
    }
    const unsigned opid = newOpid();
    wimp()->searchMembers(search, opid);
    return opid;
}

void OBJCWIM_Profile::requestAuth(const QString& uid, const QString& message) {
    if (wimp())
        wimp()->requestAuthorization(uid, message.isNull() ? QString(QLatin1String("")) : message);
}

void OBJCWIM_Profile::authContact(const QString& uid, bool accept) {
    if (wimp())
        wimp()->authContact(uid, accept);
}

void OBJCWIM_Profile::addContactByUid(const QString& uid, Group* group, const QString& authMessage) {
    if (!wimp() || uid.isNull())
        return;
    wimp()->addBuddy(uid, groupHandle(group), authMessage, newOpid());
}

void OBJCWIM_Profile::moveContact(Buddy* buddy, Group* group) {
    if (!wimp() || !buddy)
        return;
    wimp()->moveBuddy(wimp()->contactByUid(buddy->uid()), groupHandle(group), newOpid());
}

void OBJCWIM_Profile::createTemporaryContact(const QString& uid) {
    if (cpp_profile())
        cpp_profile()->createTemporaryContact(uid);
}

// ---- Calls and session ----------------------------------------------------------------------------------

void OBJCWIM_Profile::sendSetSessionParam() {
    if (wimp() && wimp()->protocolStatusData().state == 1)
        wimp()->sendSessionParam();
}

void OBJCWIM_Profile::setBackgroundPNToken(const QString&, quint32, bool, const QString&) {
    sendSetSessionParam();
}

void OBJCWIM_Profile::unsignFromServerPush() {
    if (cpp_profile())
        cpp_profile()->endSession();
}

void OBJCWIM_Profile::prepareTerminate() {
    // With push on, the server keeps the account reachable after the app ends; that needs a device
    // registered for pushes. Without one the account would only look online to its contacts until the
    // server's time-out, so it goes offline as with push off.
    if (!platform::UserDefaults::standard().boolean(kPrefPushKey, true) ||
        KVPushUnsignManager::pushToken().isEmpty())
        ProfilesStatus::shared()->disconnectProfile(AccountPtr(shared_from_this()));
}

void OBJCWIM_Profile::showVAVInvalidLoginOrPasswordMessage(const QString& title, const QString& message) {
    platform::NotificationCenter::instance().post(
        kBridgeAlertNotification, nullptr,
        {{QStringLiteral("title"), title},
         {QStringLiteral("message"), message},
         {QStringLiteral("account"), QVariant::fromValue(AccountPtr(shared_from_this()))},
         {kBridgeAlertCauseKey, kBridgeAlertLoginRefused},
         {kBridgeAlertSoundKey, kBridgeSoundError}});
}
