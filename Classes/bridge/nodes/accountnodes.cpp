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
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/mmp/immpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpanketainfo.h"
#include "mprotolib/improfileslib/mplstatistic.h"
#include "mprotolib/improfileslib/vav/iwimprofile.h"
#include "mprotolib/vav/vavobserver.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

namespace {
AccountPtr accountOf(const IIMProfile* profile) {
    return profile && ProfilesManager::exists() ? ProfilesManager::shared()->profileForIIMProfile(profile)
                                                : nullptr;
}
} // namespace

// ---- KVIM account events --------------------------------------------------------------------------------

MMPProfileNotifiesHandler* MMPProfileNotifiesHandler::instance() {
    static auto* node = new MMPProfileNotifiesHandler();
    return node;
}

void MMPProfileNotifiesHandler::handleLogout(IMMPProfile* profile, int reason) {
    AccountPtr account = accountOf(profile);
    // The push hub's confirmation ends the session with its own reason: the withdrawal is done.
    if (account && ProfilesManager::shared()->unsignManager())
        ProfilesManager::shared()->unsignManager()->onProfileSessionEnded(account.get(), reason);
    // A session that another connection took over, and the one that the push hub's confirmation ends,
    // keep the account from logging in again by itself; every other end of a session is reported by the
    // connection's own state.
    if (!(reason & kLogoutTakenOver) && reason != kLogoutPushUnsubscribed)
        return;
    if (account)
        account->setManualOffline(true);
    std::weak_ptr<OBJCIM_Profile> weak = account;
    platform::runOnMainQueue([weak, reason] {
        const AccountPtr a = weak.lock();
        auto& center = platform::NotificationCenter::instance();
        center.post(kProfileLoggedOutNotification, a.get(), {{QStringLiteral("reason"), reason}});
        center.post(kProfileStatusChangedNotification, a.get());
    });
    platform::NotificationCenter::instance().post(kBridgeSoundNotification, nullptr,
                                                  {{QStringLiteral("sound"), kBridgeSoundError}});
}

void MMPProfileNotifiesHandler::handleLoginSuccess(IMMPProfile* profile) {
    AccountPtr account = accountOf(profile);
    if (!account)
        return;
    ProfilesStatus::shared()->handleProfileAuthorizeSuccess(account);
    std::weak_ptr<OBJCIM_Profile> weak = account;
    platform::runOnMainQueue([weak] {
        const AccountPtr a = weak.lock();
        // An account that has let go of its core meanwhile (the manager ended) has no session to tell.
        if (!a || !a->cpp_profile())
            return;
        auto& center = platform::NotificationCenter::instance();
        center.post(kProfileLoggedInNotification, a.get());
        center.post(kProfileStatusChangedNotification, a.get());
        // The web mail's cookie is made once a session exists to ask for its key.
        if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(a.get()))
            if (kvim->permanentMPopCookie().isEmpty() || kvim->mpopCookieSwaLink().isEmpty())
                kvim->updateMPOPCookieAndSwaLink();
    });
}

void MMPProfileNotifiesHandler::handleUserInfo(IMMPProfile* profile, bool newMail) {
    std::weak_ptr<OBJCIM_Profile> weak = accountOf(profile);
    platform::runOnMainQueue([weak] {
        if (const AccountPtr a = weak.lock())
            platform::NotificationCenter::instance().post(kNotificationUserInfoUpdate, a.get());
    });
    if (newMail)
        platform::NotificationCenter::instance().post(kBridgeSoundNotification, nullptr,
                                                      {{QStringLiteral("sound"), kBridgeSoundLetter}});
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
    // Without an account object the members are still made, without a pid.
    QVariantList found;
    for (MMPAnketaInfo* info : results) {
        if (!info)
            continue;
        if (BuddyPtr buddy = Buddy::buddyForContact(info->contact())) {
            QVariantMap buddyInfo{{QStringLiteral("yavId"), QString(info->address())},
                                  {QStringLiteral("userType"), QStringLiteral("kvim")}};
            if (account)
                buddyInfo.insert(QStringLiteral("pid"), account->pidWithUid(QString(info->address())));
            buddy->updateInfo(buddyInfo);
            buddy->updateProfile(searchCardDictionary(*info));
            found << QVariant::fromValue(buddy);
        }
        info->deref();
    }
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
    // The nickname also under the name the card's readers of found members take it by.
    card.insert(QStringLiteral("friendlyName"), QString(info.nickname));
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
    // Any status but 0 is delivered.
    if (OutgoingMessageQueue* sms = account->smsAgent())
        sms->finishQueuedMessage(opid, status != 0);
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

namespace {

// A localized format with each "%@" filled in turn; names that hold "%@" themselves stay as they are.
QString fillNames(QString format, const QStringList& names) {
    qsizetype at = 0;
    for (const QString& name : names) {
        at = format.indexOf(QLatin1String("%@"), at);
        if (at < 0)
            break;
        format.replace(at, 2, name);
        at += name.size();
    }
    return format;
}

// What a conference event's service row needs of its conference: the Buddy and its account. Nothing
// for a conference that the merged list does not show.
struct ConferenceOf {
    BuddyPtr buddy;
    AccountPtr account;
    explicit operator bool() const { return buddy && account; }
};

ConferenceOf conferenceOf(const IMContactHandle& conference, bool invitation = false) {
    QString pid;
    IIMProfile* profile = nullptr;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&conference);
        if (!c)
            return {};
        pid = c->pid();
        profile = c->profile();
    }
    if (!ProfilesManager::exists())
        return {};
    ConferenceOf found;
    // A conference that an invitation just made has its Buddy before the list shows it.
    found.buddy = Buddy::onlyBuddyForContact(conference);
    if (!found.buddy)
        found.buddy = ProfilesManager::shared()->buddyWithPid(pid);
    // An invitation is the first the app hears of a conference: its chat is made with it.
    if (!found.buddy && invitation)
        found.buddy = Buddy::buddyForContact(conference);
    if (found.buddy)
        found.account = ProfilesManager::shared()->profileForIIMProfile(profile);
    return found;
}

// The dictionary of one conference service row, dated now: the handling time, not the server's.
QVariantMap conferenceServiceInfo(unsigned type, const ConferenceOf& conference, const IMIncomingMessage& m,
                                  const QString& text, const QString& participantUid) {
    QVariantMap info{{QStringLiteral("type"), type},
                     {QStringLiteral("archive_id"), m.archiveId},
                     {QStringLiteral("text"), text},
                     {QStringLiteral("date"), platform::Clock::instance().now()},
                     {QStringLiteral("source_type"), m.offline ? 1u : 0u},
                     {QStringLiteral("participant_uid"), participantUid}};
    if (!conference.buddy->pid().isEmpty())
        info.insert(QStringLiteral("buddy_pid"), conference.buddy->pid());
    return info;
}

// One service row of a conference event: built from the message while it is held, queued after. Nothing
// for a conference the app does not list, or for an event without its message.
void queueConferenceRow(
    const IMContactHandle& conference, const IMMessageHandle& message, bool invitation,
    const std::function<QVariantMap(const IMIncomingMessage&, const ConferenceOf&)>& build) {
    const ConferenceOf chat = conferenceOf(conference, invitation);
    if (!chat)
        return;
    QVariantMap info;
    {
        IMMessageHandle::SafeAccessAs<IMIncomingMessage> m(&message);
        if (!m)
            return;
        info = build(*m.object(), chat);
    }
    if (!info.isEmpty())
        KVMsgProcessingManager::processMessageWithInfo(info);
}

enum class MemberChange { Added, Deleted };

// Members added or deleted: the sender's name, then every member's name in list order.
void queueMembersChanged(MemberChange change, const IMContactHandle& conference,
                         const IMMessageHandle& message) {
    queueConferenceRow(
        conference, message, false, [change](const IMIncomingMessage& m, const ConferenceOf& chat) {
            QStringList names;
            for (const QString& uid : m.members)
                names << chat.account->someNickForParticipant(uid, chat.buddy.get());
            const QString sender = chat.account->someNickForParticipant(m.sender, chat.buddy.get());
            const bool added = change == MemberChange::Added;
            const QString format = uikit::loc(added ? QStringLiteral("User %@ added to multichat: %@")
                                                    : QStringLiteral("User %@ deleted from multichat: %@"));
            QVariantMap info = conferenceServiceInfo(
                added ? unsigned(MsgType::ParticipantsAdded) : unsigned(MsgType::ParticipantDeleted), chat, m,
                fillNames(format, {sender, names.join(QStringLiteral(", "))}), m.sender);
            info.insert(QStringLiteral("participants"), names);
            return info;
        });
}

enum class AboutMe { Invited, Deleted };

// The user invited into a conference or deleted from it: named by the sender; the one participant is
// the user's own uid on the conference's account.
void queueAboutMe(AboutMe event, const IMContactHandle& conference, const IMMessageHandle& message) {
    const bool invited = event == AboutMe::Invited;
    queueConferenceRow(
        conference, message, invited, [invited](const IMIncomingMessage& m, const ConferenceOf& chat) {
            const QString format =
                uikit::loc(invited ? QStringLiteral("User %@ invited you to multichat.")
                                   : QStringLiteral("User %@ deleted you from multichat."));
            const QString text =
                fillNames(format, {chat.account->someNickForParticipant(m.sender, chat.buddy.get())});
            QVariantMap info = conferenceServiceInfo(invited ? unsigned(MsgType::ParticipantsAdded)
                                                             : unsigned(MsgType::ParticipantDeleted),
                                                     chat, m, text, m.sender);
            const AccountPtr owner = chat.buddy->profile() ? chat.buddy->profile() : chat.account;
            info.insert(QStringLiteral("participants"), QStringList{owner->uid()});
            return info;
        });
}

// The user's membership of the conference changed (the core marked it before the event): its chat's
// header follows as for a change of presence.
void announceMembership(const IMContactHandle& conference) {
    if (const ConferenceOf chat = conferenceOf(conference))
        chat.buddy->updatePartialInfoAndNotifyPresenceChange({});
}

} // namespace

void MultichatEventsHandler::handleMemberLeftMultichat(IMContactHandle conference, IMMessageHandle message) {
    // The one who left is the first member named; an event naming nobody says nothing.
    queueConferenceRow(conference, message, false, [](const IMIncomingMessage& m, const ConferenceOf& chat) {
        if (m.members.isEmpty())
            return QVariantMap{};
        const QString who = m.members.first();
        const QString text = fillNames(uikit::loc(QStringLiteral("User %@ left from conference.")),
                                       {chat.account->someNickForParticipant(who, chat.buddy.get())});
        return conferenceServiceInfo(unsigned(MsgType::ParticipantLeft), chat, m, text, who);
    });
}

void MultichatEventsHandler::handleMultichatAddMembers(IMContactHandle conference, IMMessageHandle message) {
    queueMembersChanged(MemberChange::Added, conference, message);
}

void MultichatEventsHandler::handleMultichatDelMembers(IMContactHandle conference, IMMessageHandle message) {
    queueMembersChanged(MemberChange::Deleted, conference, message);
}

void MultichatEventsHandler::handleMultichatIncomingMessage(IMContactHandle conference,
                                                            IMMessageHandle message) {
    IncomingMessageToChatWindowNode::processIncomingMessage(conference, message, false, 0);
}

void MultichatEventsHandler::handleMultichatInvite(IMContactHandle conference, IMMessageHandle message) {
    queueAboutMe(AboutMe::Invited, conference, message);
    announceMembership(conference);
}

void MultichatEventsHandler::handleMultichatSomeoneDeleteMe(IMContactHandle conference,
                                                            IMMessageHandle message) {
    queueAboutMe(AboutMe::Deleted, conference, message);
    announceMembership(conference);
}

void MultichatEventsHandler::handleContactListModified(IMMPProfile* profile) {
    // The list itself follows through the contact-list events; the account is only looked up.
    (void)accountOf(profile);
}

void MultichatEventsHandler::handleMultichatDestroyed(IMContactHandle) {
    // The server's own refusal of the next message says that the conference is gone.
}

// ---- UVO sign-in ----------------------------------------------------------------------------------------

VAVGenericHandler* VAVGenericHandler::instance() {
    static auto* node = new VAVGenericHandler();
    return node;
}

namespace {
// A sign-in failure that the connection also reports (a rate limit, an unreachable server) is one
// alert: this one, under the connection's own cause, so the connection's is not shown beside it.
void postUvoSignInAlert(IWIMProfile* profile, const QString& title, const QString& messageKey, int cause) {
    platform::NotificationCenter::instance().post(
        kBridgeAlertNotification, nullptr,
        {{QStringLiteral("title"), title},
         {QStringLiteral("message"), uikit::loc(messageKey)},
         {kBridgeAlertUidKey, profile->uid()},
         {kBridgeAlertCauseKey, cause >= 0 ? bridgeConnectionAlertCause(cause) : QString()}});
}
} // namespace

void VAVGenericHandler::handleClientLoginError(IWIMProfile* profile, unsigned status, unsigned) {
    if (!profile || status == kStatusOk)
        return;
    const QString title = uikit::loc(QStringLiteral("_uvo_account")) + profile->uid();
    const AccountPtr account = accountOf(profile);
    if (status == kStatusWrongLogin) {
        if (auto* uvo = dynamic_cast<OBJCWIM_Profile*>(account.get()))
            uvo->showVAVInvalidLoginOrPasswordMessage(title,
                                                      uikit::loc(QStringLiteral("_uvo_wrong_password")));
        return;
    }
    // A rate limit (607) only says "not now": the status control asks again later by itself.
    if (account && status != 607) {
        account->setManualOffline(true);
        account->setSharedOffline(true);
    }
    // 607 ends as the connection's rate limit, the refusals 400 and 460 as a rejected login (told by
    // nobody else), everything else as a server that could not be used.
    const int cause = status == 607                      ? int(MPL::VAVConnectionError::RateLimited)
                      : (status == 400 || status == 460) ? -1
                                                         : int(MPL::VAVConnectionError::CantConnect);
    postUvoSignInAlert(profile, title, QStringLiteral("vav login some error"), cause);
}

void VAVGenericHandler::handleStartSessionError(IWIMProfile* profile, unsigned status, unsigned) {
    if (!profile || status == kStatusOk)
        return;
    postUvoSignInAlert(profile, uikit::loc(QStringLiteral("_uvo_account")) + profile->uid(),
                       QStringLiteral("vav start session some error"),
                       int(MPL::VAVConnectionError::CantConnect));
}

VAVSocialNetworksHandler* VAVSocialNetworksHandler::instance() {
    static auto* node = new VAVSocialNetworksHandler();
    return node;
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
    QString pid;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (c)
            pid = c->pid();
    }
    BuddyPtr b =
        ProfilesManager::exists() && !pid.isEmpty() ? ProfilesManager::shared()->buddyWithPid(pid) : nullptr;
    if (b)
        b->updateBasicInfo();
    // The list shows the name where it shows the presence: both are told, also when no Buddy shows the
    // contact yet.
    auto& center = platform::NotificationCenter::instance();
    center.post(kBuddyNickNameChangedNotification, b.get());
    center.post(kBuddyPresenceChangedNotification, b.get());
}

void GenericObserverHandler::handleSingleContactAdded(IMContactHandle contact, bool) {
    const IIMProfile* profile = nullptr;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (c)
            profile = c->profile();
    }
    // A contact of a profile that no account stands for is nobody's to show.
    const AccountPtr account = accountOf(profile);
    if (!account)
        return;
    BuddyPtr buddy = Buddy::buddyForContact(contact);
    if (!buddy)
        return;
    platform::NotificationCenter::instance().post(kMPLContactCreatedNotification, nullptr,
                                                  {{QStringLiteral("uid"), buddy->uid()},
                                                   {QStringLiteral("profile"), QVariant::fromValue(account)},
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
    if (!account)
        return;
    // A contact not yet in the tree has no Buddy: no chat to show the request in.
    BuddyPtr buddy =
        ProfilesManager::shared()->buddyWithPid(ProfilesManager::pidWithProfile(account.get(), uid));
    if (!buddy)
        return;
    platform::NotificationCenter::instance().post(kNotifyBuddyInfoUpdated, buddy.get(),
                                                  {{QStringLiteral("buddy"), QVariant::fromValue(buddy)}});
    std::weak_ptr<Buddy> weak = buddy;
    // The account may be removed before the main queue gets here; its contacts then point at a profile
    // that is gone, so the buddy is used only while its account is still listed.
    platform::runOnMainQueue([weak, profile] {
        const BuddyPtr b = weak.lock();
        if (!b || !accountOf(profile))
            return;
        // The chat exists, and shows that the request went out.
        ConversationModelCollection::collection()->addModelForBuddy(b);
        const AccountPtr owner = b->profile();
        if (auto* texts = owner ? dynamic_cast<MCTextImAgent*>(owner->imAgent()) : nullptr)
            texts->sendServiceMessageWithType(MCMsgType::AuthRequest, b);
    });
}

void GenericObserverHandler::endConversationWithContact(IMContactHandle contact) {
    if (contact.isNull())
        return;
    BuddyPtr buddy = Buddy::onlyBuddyForContact(contact);
    if (!buddy)
        return;
    ConversationModelCollection::collection()->removeModelForBuddy(buddy);
    platform::NotificationCenter::instance().post(kNotifyBuddyRemoved, buddy.get(),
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
    BuddyListHandler::instance();
    MultichatEventsHandler::instance();
    MMPProfileNotifiesHandler::instance();
    RequestMPOPSessionKeyHandler::instance();
    GenericObserverHandler::instance();
    StatusReachibilityHandler::instance();
    VAVGenericHandler::instance();
    VAVSocialNetworksHandler::instance();
}
