#include "Classes/bridge/nodes/accountnodes.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/nodes/clopsnodes.h"
#include "Classes/bridge/nodes/messagenodes.h"
#include "Classes/bridge/nodes/presencenodes.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/bridge/status/profilesstatus.h"
#include "Classes/bridge/status/pushunsignmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpanketainfo.h"
#include "mprotolib/improfileslib/mplstatistic.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

namespace {
AccountPtr accountOf(const IIMProfile* profile) {
    return profile && ProfilesManager::exists() ? ProfilesManager::shared()->profileForIIMProfile(profile)
                                                : nullptr;
}

bool hasMembers(const IMMessageHandle& message) {
    IMMessageHandle::SafeAccessAs<IMIncomingMessage> m(&message);
    return m && !m->members.isEmpty();
}
} // namespace

// ---- KVIM account events --------------------------------------------------------------------------------

MMPProfileNotifiesHandler* MMPProfileNotifiesHandler::instance() {
    static auto* node = new MMPProfileNotifiesHandler();
    return node;
}

void MMPProfileNotifiesHandler::handleLogout(IMMPProfile* profile, int reason) {
    // The push hub's confirmation ends the session with its own reason: the withdrawal is done.
    AccountPtr account = accountOf(profile);
    if (account && ProfilesManager::shared()->unsignManager())
        ProfilesManager::shared()->unsignManager()->onProfileSessionEnded(account.get(), reason);
}

void MMPProfileNotifiesHandler::handleLoginSuccess(IMMPProfile* profile) {
    if (AccountPtr account = accountOf(profile))
        ProfilesStatus::shared()->handleProfileAuthorizeSuccess(account);
}

void MMPProfileNotifiesHandler::handleLoginRejected(IMMPProfile* profile, QMString reason) {
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(accountOf(profile).get()))
        kvim->showMMPInvalidLoginOrPasswordMessage(reason);
}

void MMPProfileNotifiesHandler::handleSearchResults(IMMPProfile* profile, QMList<MMPAnketaInfo*> results,
                                                    unsigned opid) {
    AccountPtr account = accountOf(profile);
    // Each found member is a contact of the searching account (a temporary one when it is not listed,
    // made on the account's own thread), with the directory's card.
    QVariantList found;
    for (MMPAnketaInfo* info : results) {
        if (!info)
            continue;
        if (account) {
            if (BuddyPtr buddy = Buddy::buddyForContact(info->contact())) {
                buddy->updateInfo({{QStringLiteral("yavId"), QString(info->address())},
                                   {QStringLiteral("pid"), buddy->pid()},
                                   {QStringLiteral("userType"), QStringLiteral("kvim")}});
                buddy->updateProfile(searchCardDictionary(*info));
                found << QVariant::fromValue(buddy);
            }
        }
        info->deref();
    }
    if (!account)
        return;
    platform::NotificationCenter::instance().post(kNotifySearchResultsArrived, nullptr,
                                                  {{QStringLiteral("profile"), QVariant::fromValue(account)},
                                                   {QStringLiteral("results"), found},
                                                   {QStringLiteral("count"), int(found.size())},
                                                   {QStringLiteral("opid"), opid},
                                                   {QStringLiteral("protocol"), QStringLiteral("mmp")}});
}

QVariantMap MMPProfileNotifiesHandler::searchCardDictionary(const MMPAnketaInfo& info) {
    QVariantList phones;
    for (const QString& entry : QString(info.phone).split(QLatin1Char(',')))
        if (!entry.trimmed().isEmpty())
            phones << QVariantMap{{QStringLiteral("phone"), entry.trimmed()}};
    QVariantMap card{{QStringLiteral("nickname"), QString(info.nickname)},
                     {QStringLiteral("firstname"), QString(info.firstName)},
                     {QStringLiteral("lastname"), QString(info.lastName)},
                     {QStringLiteral("birthday"), QString(info.birthday)},
                     {QStringLiteral("location"), QString(info.location)},
                     {QStringLiteral("bmonth"), info.birthMonth},
                     {QStringLiteral("bday"), info.birthDay},
                     {QStringLiteral("cityId"), info.cityId},
                     {QStringLiteral("countryId"), info.countryId},
                     {QStringLiteral("username"), QString(info.userName)},
                     {QStringLiteral("domain"), QString(info.domain)},
                     {QStringLiteral("geolocation"), QString(info.geolocation)},
                     {QStringLiteral("email"), QString(info.address())},
                     {QStringLiteral("phone"), QString(info.phone)},
                     {QStringLiteral("phones"), phones},
                     {QStringLiteral("status"), QString(info.statusText)},
                     {QStringLiteral("statusUri"), QString(info.statusUri)}};
    if (info.zodiac > 0)
        card.insert(QStringLiteral("zodiac"), info.zodiac);
    if (info.sex != 0)
        card.insert(QStringLiteral("gender"), uikit::loc(QStringLiteral("_register_sex_%1").arg(info.sex)));
    return card;
}

void MMPProfileNotifiesHandler::handleSMSAck(IMContactHandle contact, unsigned status, unsigned opid) {
    // An acknowledgement without a contact names no account: nothing to mark.
    if (contact.isNull())
        return;
    IIMProfile* profile = nullptr;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        profile = c ? c->profile() : nullptr;
    }
    AccountPtr account = accountOf(profile);
    if (!account)
        return;
    // Status 1 is delivered here.
    if (OutgoingMessageQueue* sms = account->smsAgent())
        sms->finishQueuedMessage(opid, status == 1);
}

// ---- Web-session keys -----------------------------------------------------------------------------------

RequestMPOPSessionKeyHandler* RequestMPOPSessionKeyHandler::instance() {
    static auto* node = new RequestMPOPSessionKeyHandler();
    return node;
}

void RequestMPOPSessionKeyHandler::handleMPOPSessionKey(IMMPProfile* profile, unsigned opid, QMString key) {
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(accountOf(profile).get()))
        kvim->deliverMPOPSessionKey(opid, key);
}

// ---- Conferences ----------------------------------------------------------------------------------------

MultichatEventsHandler* MultichatEventsHandler::instance() {
    static auto* node = new MultichatEventsHandler();
    return node;
}

void MultichatEventsHandler::handleMemberLeftMultichat(IMContactHandle conference, IMMessageHandle message) {
    // The one who left is the first member named; an event naming nobody says nothing.
    if (!hasMembers(message))
        return;
    IncomingMessageToChatWindowNode::processIncomingMessage(conference, message, false, 0);
}

void MultichatEventsHandler::handleMultichatAddMembers(IMContactHandle conference, IMMessageHandle message) {
    IncomingMessageToChatWindowNode::processIncomingMessage(conference, message, false, 0);
}

void MultichatEventsHandler::handleMultichatDelMembers(IMContactHandle conference, IMMessageHandle message) {
    IncomingMessageToChatWindowNode::processIncomingMessage(conference, message, false, 0);
}

void MultichatEventsHandler::handleMultichatIncomingMessage(IMContactHandle conference,
                                                            IMMessageHandle message) {
    IncomingMessageToChatWindowNode::processIncomingMessage(conference, message, false, 0);
}

void MultichatEventsHandler::handleMultichatInvite(IMContactHandle conference, IMMessageHandle message) {
    IncomingMessageToChatWindowNode::processIncomingMessage(conference, message, false, 0);
}

void MultichatEventsHandler::handleMultichatSomeoneDeleteMe(IMContactHandle conference,
                                                            IMMessageHandle message) {
    IncomingMessageToChatWindowNode::processIncomingMessage(conference, message, false, 0);
}

// ---- UVO sign-in ----------------------------------------------------------------------------------------

VAVGenericHandler* VAVGenericHandler::instance() {
    static auto* node = new VAVGenericHandler();
    return node;
}

void VAVGenericHandler::handleClientLoginError(IWIMProfile* profile, unsigned status, unsigned) {
    auto* uvo = dynamic_cast<OBJCWIM_Profile*>(accountOf(profile).get());
    if (!uvo || status != 330)
        return;
    uvo->showVAVInvalidLoginOrPasswordMessage(uikit::loc(QStringLiteral("_uvo_account")) + uvo->loginUid(),
                                              uikit::loc(QStringLiteral("_uvo_wrong_password")));
}

void VAVGenericHandler::handleSuccessfullyLogedIn(IWIMProfile* profile) {
    if (AccountPtr account = accountOf(profile))
        ProfilesStatus::shared()->handleProfileAuthorizeSuccess(account);
}

// ---- Generic contact events -----------------------------------------------------------------------------

GenericObserverHandler* GenericObserverHandler::instance() {
    static auto* node = new GenericObserverHandler();
    return node;
}

void GenericObserverHandler::handleNicknameChanged(IMContactHandle contact) {
    if (BuddyPtr b = Buddy::onlyBuddyForContact(contact)) {
        b->updateBasicInfo();
        platform::NotificationCenter::instance().post(kBuddyNickNameChangedNotification, b.get());
    }
}

void GenericObserverHandler::handleSingleContactAdded(IMContactHandle contact, bool) {
    BuddyPtr buddy = Buddy::buddyForContact(contact);
    if (!buddy)
        return;
    platform::NotificationCenter::instance().post(
        kMPLContactCreatedNotification, nullptr,
        {{QStringLiteral("uid"), buddy->uid()},
         {QStringLiteral("profile"), QVariant::fromValue(buddy->profile())},
         {QStringLiteral("buddy"), QVariant::fromValue(buddy)}});
}

void GenericObserverHandler::contactListLoadedFromStorage(IIMProfile* profile) {
    AccountPtr account = accountOf(profile);
    // A screen that could not wait for this event built the list from the same tree already.
    if (!account || account->takeStoredListBuiltAhead())
        return;
    ProfilesManager::shared()->contactListLoadedFromStorage(account);
}

void GenericObserverHandler::authRequestSended(IIMProfile* profile, QMString uid, QMString) {
    AccountPtr account = accountOf(profile);
    if (!account || !account->cpp_profile())
        return;
    // A contact not yet in the tree has no Buddy: nothing to mark.
    BuddyPtr buddy = Buddy::onlyBuddyForContact(account->cpp_profile()->contactByUid(uid));
    if (!buddy)
        return;
    platform::NotificationCenter::instance().post(kNotifyBuddyInfoUpdated, buddy.get(),
                                                  {{QStringLiteral("buddy"), QVariant::fromValue(buddy)}});
}

void createBridgeNodes() {
    ContactListChangesHandler::instance();
    CLLoadedToCLViewNode::instance();
    PresenceHandler::instance();
    VoIPSessionHandler::instance();
    UdpMediaHandler::instance();
    UdpMediaAckHandler::instance();
    IncomingMessageToChatWindowNode::instance();
    MessageAckToChatWindowNode::instance();
    UpdateAnketaHandler::instance();
    MMPCLOperationsHandler::instance();
    WIMCLOperationsHandler::instance();
    MultichatEventsHandler::instance();
    MMPProfileNotifiesHandler::instance();
    RequestMPOPSessionKeyHandler::instance();
    GenericObserverHandler::instance();
    StatusReachibilityHandler::instance();
    VAVGenericHandler::instance();
}
