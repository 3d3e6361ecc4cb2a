#include "Classes/bridge/nodes/presencenodes.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/bridgetexts.h"
#include "Classes/bridge/nodes/clopsnodes.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/uikit/strings/localization.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/iimprofile.h"

#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/immpcontact.h"
#include "mprotolib/improfileslib/vav/iwimcontact.h"
#include "mprotolib/improfileslib/vav/vavcontact.h"
#include "mprotolib/improfileslib/vav/vavcontactinfo.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/mmp/mmpcontactinfo.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {
VoipEventSink* g_voip = nullptr;
std::function<void()> g_afterChanges;

AccountPtr accountOf(IIMProfile* profile) {
    return profile && ProfilesManager::exists() ? ProfilesManager::shared()->profileForIIMProfile(profile)
                                                : nullptr;
}

// Accounts whose connection trouble has been told and that have not been online since. Main thread.
std::vector<std::weak_ptr<OBJCIM_Profile>>& connectionAlerted() {
    static std::vector<std::weak_ptr<OBJCIM_Profile>> accounts;
    return accounts;
}

// Forgets the accounts that are online again (or gone), so the next outage is told once more.
void forgetReconnected() {
    std::erase_if(connectionAlerted(), [](const std::weak_ptr<OBJCIM_Profile>& weak) {
        const AccountPtr account = weak.lock();
        return !account || account->isConnected();
    });
}

void watchReconnections() {
    static QObject* context = nullptr;
    if (context)
        return;
    context = new QObject();
    platform::NotificationCenter::instance().observe(
        kProfileStatusChangedNotification, context,
        [](const platform::Notification&) { forgetReconnected(); });
}

// `uid` names the account the alert is about. A connection's trouble (`error` above 0) is told once
// until the account is online again, however often its retries fail meanwhile.
void postAlert(const QString& title, const QString& message, IIMProfile* profile, int error) {
    const QString uid = profile ? profile->uid() : QString();
    std::weak_ptr<OBJCIM_Profile> weak = accountOf(profile);
    platform::runOnMainQueue([title, message, uid, error, weak] {
        if (error > 0) {
            watchReconnections();
            forgetReconnected();
            const AccountPtr account = weak.lock();
            auto& told = connectionAlerted();
            if (account && std::any_of(told.begin(), told.end(), [&](const std::weak_ptr<OBJCIM_Profile>& t) {
                    return t.lock() == account;
                }))
                return;
            if (account)
                told.push_back(account);
        }
        platform::NotificationCenter::instance().post(
            kBridgeAlertNotification, nullptr,
            {{QStringLiteral("title"), title},
             {QStringLiteral("message"), message},
             {kBridgeAlertUidKey, uid},
             {kBridgeAlertCauseKey, error > 0 ? bridgeConnectionAlertCause(error) : QString()}});
    });
}

QVariantMap stringsOf(const QHash<QString, QString>& map) {
    QVariantMap out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.insert(it.key(), it.value());
    return out;
}
} // namespace

void setVoipEventSink(VoipEventSink* sink) {
    g_voip = sink;
}

void ContactListChangesHandler::setAfterChangesHook(std::function<void()> hook) {
    g_afterChanges = std::move(hook);
}

// ---- Contact list loaded --------------------------------------------------------------------------------

CLLoadedToCLViewNode* CLLoadedToCLViewNode::instance() {
    static auto* node = new CLLoadedToCLViewNode();
    return node;
}

void CLLoadedToCLViewNode::handleContactListLoaded(IIMProfile* profile, IMContactHandleList) {
    AccountPtr account = accountOf(profile);
    if (!account)
        return;
    account->setContactListLoaded(true);
    platform::NotificationCenter::instance().post(kNotificationShouldUpdateContactList);
}

void CLLoadedToCLViewNode::handleContactListChanged(IIMProfile* profile, IMContactHandleList groups) {
    handleContactListLoaded(profile, groups);
}

// ---- Presence -------------------------------------------------------------------------------------------

PresenceHandler* PresenceHandler::instance() {
    static auto* node = new PresenceHandler();
    return node;
}

void PresenceHandler::connectionError(IIMProfile* profile, int error) {
    if (!profile)
        return;
    const QString uid = profile->uid();
    switch (error) {
    case 0:
        // A refused UVO sign-in is shown once, by its sign-in node (with the change-password choice).
        if (profile->type() != ProtocolType(ProtocolType::kVav))
            postAlert(uid, uikit::loc(QStringLiteral("_profile_error_wrong_data")), profile, error);
        profileDisconnected(profile, 0);
        break;
    case 1:
        postAlert(QString(), bridgeText(QStringLiteral("_profile_error_rate_limit"), uid), profile, error);
        profileDisconnected(profile, 1);
        break;
    case 2:
        postAlert(QString(), bridgeText(QStringLiteral("_profile_error_cant_connect"), uid), profile, error);
        break;
    case 3:
        profileDisconnected(profile, 2);
        break;
    case 4:
        profileDisconnected(profile, 3);
        break;
    default:
        break;
    }
}

void PresenceHandler::profileDisconnected(IIMProfile* profile, int reason) {
    AccountPtr account = accountOf(profile);
    if (!account)
        return;
    for (const BuddyPtr& b : ProfilesManager::shared()->compositeList()->buddies())
        b->resetState();
    std::weak_ptr<OBJCIM_Profile> weak = account;
    platform::runOnMainQueue([weak, reason] {
        AccountPtr a = weak.lock();
        if (!a)
            return;
        auto& center = platform::NotificationCenter::instance();
        center.post(kProfileLoggedOutNotification, a.get(), {{QStringLiteral("reason"), reason}});
        center.post(kProfileStatusChangedNotification, a.get());
    });
    CLLoadedToCLViewNode::instance()->handleContactListLoaded(profile, profile->groupsList());
}

void PresenceHandler::handlePresence(IMContactHandle contact) {
    // A contact not yet in the app's lists has no Buddy to tell.
    if (BuddyPtr b = Buddy::onlyBuddyForContact(contact))
        b->updatePartialInfoAndNotifyPresenceChange({});
}

void PresenceHandler::handleLocation(IMContactHandle contact) {
    if (contact.isNull())
        return;
    platform::runOnMainQueue([contact] {
        BuddyPtr b = Buddy::onlyBuddyForContact(contact);
        if (b) {
            QVariantMap location;
            {
                IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
                if (c)
                    location = {{QStringLiteral("latitude"), c->latitude()},
                                {QStringLiteral("longitude"), c->longitude()}};
            }
            b->updatePartialInfoAndNotifyPresenceChange(location);
        }
        platform::NotificationCenter::instance().post(kBuddyLocationChangedNotification);
    });
}

// ---- Calls ----------------------------------------------------------------------------------------------

VoIPSessionHandler* VoIPSessionHandler::instance() {
    static auto* node = new VoIPSessionHandler();
    return node;
}

void VoIPSessionHandler::handleVoipSession(IMUdpMediaConfig config) {
    if (g_voip)
        g_voip->receivedVoipSession(config);
}

UdpMediaHandler* UdpMediaHandler::instance() {
    static auto* node = new UdpMediaHandler();
    return node;
}

void UdpMediaHandler::handleUdpMedia(IIMProfile* profile, IMUdpMediaConfig config) {
    if (g_voip)
        g_voip->udpMediaReceived(config, accountOf(profile).get());
}

UdpMediaAckHandler* UdpMediaAckHandler::instance() {
    static auto* node = new UdpMediaAckHandler();
    return node;
}

void UdpMediaAckHandler::handleUdpMediaAckStatusOk(QByteArray sessionId) {
    if (g_voip)
        g_voip->callAccepted(sessionId);
}

void UdpMediaAckHandler::handleUdpMediaAckStatusClose(QByteArray sessionId) {
    if (g_voip)
        g_voip->callDeclined(sessionId);
}

void UdpMediaAckHandler::handleUdpMediaAckStatusDecline(QByteArray sessionId) {
    if (g_voip)
        g_voip->callDeclined(sessionId);
}

void UdpMediaAckHandler::handleUdpMediaAckSignallingJson(QByteArray sessionId, QByteArray json) {
    if (g_voip)
        g_voip->jsonReceived(json, sessionId);
}

// ---- Cards ----------------------------------------------------------------------------------------------

UpdateAnketaHandler* UpdateAnketaHandler::instance() {
    static auto* node = new UpdateAnketaHandler();
    return node;
}

QVariantMap UpdateAnketaHandler::kvimCardDictionary(const MPL::MMPContactInfo& card) {
    QVariantList phones;
    // Empty entries are no phone numbers.
    for (const QString& entry : card.phone.split(QLatin1Char(',')))
        if (!entry.trimmed().isEmpty())
            phones << QVariantMap{{QStringLiteral("phone"), entry.trimmed()},
                                  {QStringLiteral("type"), QStringLiteral("anketa")}};
    return {{QStringLiteral("nickname"), card.nickname}, {QStringLiteral("firstname"), card.firstName},
            {QStringLiteral("lastname"), card.lastName}, {QStringLiteral("cityId"), card.cityId},
            {QStringLiteral("location"), card.location}, {QStringLiteral("birthday"), card.birthday},
            {QStringLiteral("phones"), phones}};
}

QVariantMap UpdateAnketaHandler::uvoCardDictionary(const VAVContactInfo& card) {
    QVariantMap phones;
    for (auto it = card.phones.begin(); it != card.phones.end(); ++it)
        phones.insert(it.key(), it.value());
    QVariantMap d{{QStringLiteral("yavId"), card.yavId},
                  {QStringLiteral("friendlyName"), card.friendlyName},
                  {QStringLiteral("firstname"), card.firstName},
                  {QStringLiteral("lastname"), card.lastName},
                  {QStringLiteral("homeAddress"), stringsOf(card.homeAddress)},
                  {QStringLiteral("originAddress"), stringsOf(card.originAddress)},
                  {QStringLiteral("nickname"), card.nickname},
                  {QStringLiteral("website"), card.website},
                  {QStringLiteral("relationship"), card.relationship},
                  {QStringLiteral("lang"), card.language},
                  {QStringLiteral("job"), stringsOf(card.job)},
                  {QStringLiteral("about"), card.about},
                  {QStringLiteral("emails"), card.emails},
                  {QStringLiteral("phones"), phones},
                  {QStringLiteral("interests"), stringsOf(card.interests)},
                  {QStringLiteral("pasts"), stringsOf(card.pasts)},
                  {QStringLiteral("birthdate"), card.birthDate},
                  {QStringLiteral("education"), card.education},
                  {QStringLiteral("religion"), card.religion},
                  {QStringLiteral("sexualOrientation"), card.sexualOrientation},
                  {QStringLiteral("online"), card.online ? 1 : 0},
                  {QStringLiteral("userType"), card.userType},
                  {QStringLiteral("statusLine"), card.statusLine},
                  {QStringLiteral("authRequired"), card.authRequired ? 1 : 0},
                  {QStringLiteral("webAware"), card.webAware ? 1 : 0},
                  {QStringLiteral("displayId"), card.displayId}};
    if (card.gender != 0)
        d.insert(QStringLiteral("gender"), uikit::loc(QStringLiteral("_register_sex_%1").arg(card.gender)));
    return d;
}

void UpdateAnketaHandler::handleAnketaUpdated(IMContactHandle contact, unsigned value) {
    const bool asked =
        value == kAppCardRequest ||
        IMProfilesManager::operationsManagerInstance()->operationNumber(value) == kAppCardRequest;
    if (!asked)
        return;
    QVariantMap card;
    {
        IMContactHandle::SafeAccessAs<IMMPContact> kvim(&contact);
        if (kvim && kvim->factory() == IMProfilesManager::instance()->mmpFactory())
            card = kvimCardDictionary(kvim->contactInfo());
    }
    if (card.isEmpty()) {
        IMContactHandle::SafeAccessAs<VAVContact> uvo(&contact);
        if (!uvo || uvo->factory() != IMProfilesManager::instance()->vavFactory())
            return;
        // The whole card the server sent, as a search result carries it.
        const std::shared_ptr<VAVContactInfo> info = uvo->contactInfo();
        card = uvoCardDictionary(*info);
    }
    BuddyPtr buddy = Buddy::onlyBuddyForContact(contact);
    if (!buddy)
        return;
    buddy->updateProfile(card);
    std::weak_ptr<Buddy> weak = buddy;
    platform::runOnMainQueue([weak] {
        if (BuddyPtr b = weak.lock())
            platform::NotificationCenter::instance().post(
                kNotifyBuddyInfoUpdated, b.get(), {{QStringLiteral("buddy"), QVariant::fromValue(b)}});
    });
}

// ---- Protocol status ------------------------------------------------------------------------------------

StatusReachibilityHandler* StatusReachibilityHandler::instance() {
    static auto* node = new StatusReachibilityHandler();
    return node;
}

void StatusReachibilityHandler::handleProtocolStatusChanged(IIMProfile* profile) {
    platform::runOnMainQueue([profile] {
        AccountPtr account = accountOf(profile);
        if (!account)
            return;
        account->udpateLastLoginDateIfOnline();
        platform::NotificationCenter::instance().post(
            kProfileProtocolStatusChangedNotification, nullptr,
            {{QStringLiteral("profile"), QVariant::fromValue(account)}});
    });
}

// ---- Change sets ----------------------------------------------------------------------------------------

ContactListChangesHandler* ContactListChangesHandler::instance() {
    static auto* node = new ContactListChangesHandler();
    return node;
}

void ContactListChangesHandler::handleChanges(IIMProfile* profile, IMContactHandleList addedGroups,
                                              IMChildrenByUid addedContacts, IMChildrenByUid removedContacts,
                                              IMContactHandleList removedGroups) {
    if (held_) {
        waiting_.append([this, profile, addedGroups, addedContacts, removedContacts, removedGroups] {
            apply(profile, addedGroups, addedContacts, removedContacts, removedGroups);
        });
        return;
    }
    apply(profile, addedGroups, addedContacts, removedContacts, removedGroups);
}

void ContactListChangesHandler::hold() {
    held_ = true;
}

void ContactListChangesHandler::release() {
    held_ = false;
    // Taken whole before any is applied, so that none is applied twice or skipped whatever applying one
    // leads to.
    const QList<std::function<void()>> waiting = std::exchange(waiting_, {});
    for (const std::function<void()>& change : waiting)
        change();
}

void ContactListChangesHandler::apply(IIMProfile* profile, const IMContactHandleList& addedGroups,
                                      const IMChildrenByUid& addedContacts,
                                      const IMChildrenByUid& removedContacts,
                                      const IMContactHandleList& removedGroups) {
    AccountPtr account = accountOf(profile);
    if (!account)
        return;
    applyContactListChanges(account.get(), addedGroups, addedContacts, removedContacts, removedGroups);
    auto& center = platform::NotificationCenter::instance();
    center.post(kCompositeListChangedNotification, account.get());
    center.post(kBuddyListChangedNotification, account.get());
    if (g_afterChanges)
        g_afterChanges();
    KVMsgProcessingManager::start();
}
