#include "mprotolib/vav/vavprotocol.h"

#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "mprotolib/improfileslib/vav/vavcontactinfo.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/mmp/connectioninfoobserver.h"
#include "mprotolib/vav/vavsession.h"
#include "qmlib/combaselib/files/qmpreferences.h"
#include "qmlib/combaselib/observers/improfileslibobservers.h"

#include <algorithm>

namespace MPL {

namespace {
IMOperationsManager* registry() {
    return IMProfilesManager::operationsManagerInstance();
}
} // namespace

QString connectingStageText(VAVStage stage) {
    switch (stage) {
    case VAVStage::Connecting:
        return QStringLiteral("connecting");
    case VAVStage::End:
        return QStringLiteral("end");
    case VAVStage::SendHello:
        return QStringLiteral("send hello");
    case VAVStage::LoggedIn:
        return QStringLiteral("logined");
    case VAVStage::LoginRejected:
        return QStringLiteral("login rejected");
    case VAVStage::AnotherConnection:
        return QStringLiteral("logout. reason: another connection");
    case VAVStage::ReceivingList:
        return QStringLiteral("receiving cl");
    case VAVStage::ParsingList:
        return QStringLiteral("parsing cl");
    case VAVStage::ListReceived:
        return QStringLiteral("contact list received");
    }
    return {};
}

namespace {
// The session's values in the core preferences, under the account's login at the time of each access.
class ProfileStore final : public VAVStore {
public:
    explicit ProfileStore(VAVProfile* profile) : profile_(profile) { VAVKeys::declareSessionSecrets(); }
    QString value(const QString& name) override {
        const QString key = profile_->uid();
        QMPreferences* prefs = QMPreferences::instance();
        return key.isEmpty() || !prefs->contains(QMPreferences::joinKey(name, key))
                   ? QString()
                   : prefs->get<QString>(name, key);
    }
    void setValue(const QString& name, const QString& value) override {
        const QString key = profile_->uid();
        if (!key.isEmpty()) {
            QMPreferences::instance()->set(name, key, value);
            QMPreferences::instance()->sync();
        }
    }
    void remove(const QString& name) override {
        const QString key = profile_->uid();
        if (!key.isEmpty()) {
            QMPreferences::instance()->del(name, key);
            QMPreferences::instance()->sync();
        }
    }

private:
    VAVProfile* profile_;
};
} // namespace

VAVProtocol::VAVProtocol(VAVProfile* profile, const VAVSettings& settings,
                         std::unique_ptr<VAVTransport> transport)
    : profile_(profile),
      session_(std::make_unique<VAVProtocolImpl>(this, settings, std::move(transport),
                                                 std::make_unique<ProfileStore>(profile))) {}

VAVProtocol::~VAVProtocol() = default;

VAVInterface* VAVProtocol::session() const {
    return session_.get();
}

QString VAVProtocol::obs_moodStatus() {
    return profile_->moodStatus();
}

QString VAVProtocol::obs_moodTitle() {
    return profile_->moodTitle();
}

unsigned VAVProtocol::takeOperation(int requestNumber) {
    const unsigned opid = registry()->operationForKey(profile_, quint32(requestNumber));
    if (opid) {
        registry()->finishOperation(opid);
    }
    return opid;
}

// ---- Session life ----------------------------------------------------------------------------------------

void VAVProtocol::protocolStatusChanged(VAVInterface*, const VAVProtocolStatusData&) {
    StatusReachibilityObserver::instance()->handleProtocolStatusChanged(profile_);
}

void VAVProtocol::userStatusChanged(VAVInterface*, const VAVUserStatusData&) {
    StatusReachibilityObserver::instance()->handleUserStatusChanged(profile_);
}

void VAVProtocol::connectingInfo(VAVInterface*, VAVStage stage) {
    ConnectionInfoObserver::instance()->handleConnectingInfo(profile_, connectingStageText(stage),
                                                             unsigned(stage), 0, 0, 0);
}

void VAVProtocol::connectionError(VAVInterface*, VAVConnectionError error) {
    profile_->setConnected(false);
    PresenceObserver::instance()->connectionError(profile_, int(error));
}

void VAVProtocol::handleClientLoginError(VAVInterface*, unsigned status, unsigned detail) {
    VAVGenericObserver::instance()->handleClientLoginError(profile_, status, detail);
}

void VAVProtocol::handleStartSessionError(VAVInterface*, unsigned status, unsigned detail) {
    VAVGenericObserver::instance()->handleStartSessionError(profile_, status, detail);
}

void VAVProtocol::handleClientLoginData(VAVInterface*, int key, unsigned status, const QString& token,
                                        const QString& sessionSecret) {
    const unsigned opid = takeOperation(key);
    if (!opid) {
        return;
    }
    VAVReplaceAccountObserver::instance()->handleClientLoginDataReponse(opid, status, token.toLatin1(),
                                                                        sessionSecret.toLatin1());
}

void VAVProtocol::setStateResponse(VAVInterface*, int status, const VAVMyInfo& info) {
    if (status != 200) {
        return;
    }
    profile_->setConnected(true);
    if (!info.yavId.isEmpty()) {
        profile_->applyMyInfo(info);
    }
    profile_->takeSessionCredentials();
    profile_->save();
}

void VAVProtocol::connectionRestoring(VAVInterface*) {
    // The contacts keep the states they have (offline after a disconnection) until the session is
    // back: bringing their last states back now would show them online while nothing is connected.
    profile_->markAllContactsChanged();
}

void VAVProtocol::sessionRestored(VAVInterface*) {
    profile_->restoreAllContactsState();
}

void VAVProtocol::disconnected(VAVInterface*, int reason) {
    profile_->setConnected(false);
    profile_->setAllContactsOffline();
    PresenceObserver::instance()->profileDisconnected(profile_, reason);
}

void VAVProtocol::localTimeSkewUpdated(VAVInterface*, long skew) {
    profile_->setLocalTimeSkew(skew);
    profile_->markAllContactsChanged();
}

// ---- Events ----------------------------------------------------------------------------------------------

void VAVProtocol::handleContactListLoaded(VAVInterface*, const QList<VAVContactData>& groups) {
    profile_->mergeContactList(groups);
}

void VAVProtocol::handlePresence(VAVInterface*, const VAVContactData& buddy) {
    profile_->applyPresence(buddy);
}

void VAVProtocol::handleMyInfo(VAVInterface*, const VAVMyInfo& info) {
    profile_->applyOwnInfoEvent(info);
    profile_->takeSessionCredentials();
}

void VAVProtocol::handleIncomingMessage(VAVInterface*, const VAVIncomingMessage& message) {
    IMContactHandle contact;
    if (message.sms) {
        contact = profile_->findContactByPhoneNumber(message.from);
        if (!contact) {
            // An SMS from a number no contact has: a temporary contact named by the number.
            contact = profile_->addTemporaryContact(message.from.isEmpty() ? message.yavId : message.from);
            IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
            if (c) {
                c->addFlags(ContactFlags::Phone);
                c->setSmsNumber(message.from);
            }
        }
    } else {
        contact = profile_->addTemporaryContact(message.yavId);
    }
    if (message.offline) {
        IncomingMessageObserver::instance()->handleVAVIncomingOfflineMessage(
            contact, std::make_shared<const VAVIncomingMessage>(message));
        return;
    }
    IncomingMessageObserver::instance()->handleIncomingMessage(
        contact, IMMessageHandle(new VAVIncomingMessage(message)));
}

void VAVProtocol::handleTyping(VAVInterface*, const QString& yavId, int status) {
    IMContactHandle contact = profile_->contactByUid(yavId);
    if (!contact) {
        return;
    }
    const bool typing = status == 2;
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        if (c) {
            c->setTypingSince(typing ? quint32(platform::Clock::instance().now().toSecsSinceEpoch()) : 0);
        }
    }
    IncomingMessageObserver::instance()->handleTyping(contact, typing);
}

void VAVProtocol::handleUserAddedToBuddyList(VAVInterface*, const QString& yavId, const QString& displayId,
                                             const QString& message, bool authRequested) {
    IMContactHandle contact = profile_->addTemporaryContact(yavId);
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        if (c) {
            c->addFlags(ContactFlags::AddedUser | ContactFlags::Changed |
                        (authRequested ? quint32(ContactFlags::AuthRequest) : 0u));
            if (c->friendly().isEmpty() && !displayId.isEmpty()) {
                c->setFriendly(displayId);
            }
        }
    }
    if (authRequested) {
        auto request = new VAVIncomingMessage;
        request->authRequest = true;
        request->text = message;
        request->yavId = yavId;
        request->sender = yavId;
        request->nickname = displayId;
        IncomingMessageObserver::instance()->handleAuthMessage(profile_, contact, yavId, yavId,
                                                               IMMessageHandle(request));
    }
}

void VAVProtocol::handleServices(VAVInterface*, const VAVSocialNetworksList& list) {
    profile_->applySocialNetworks(list);
}

void VAVProtocol::rememberCall(const QByteArray& sessionId, const QString& peer) {
    calls_.removeIf([&](const KnownCall& c) { return c.sessionId == sessionId; });
    calls_.append({sessionId, peer});
    while (calls_.size() > 64) {
        calls_.removeFirst();
    }
}

bool VAVProtocol::isKnownCall(const QByteArray& sessionId, const QString& peer) const {
    return std::any_of(calls_.begin(), calls_.end(), [&](const KnownCall& c) {
        return c.sessionId == sessionId && !peer.isEmpty() && c.peer == peer;
    });
}

void VAVProtocol::handleVoipEvent(VAVInterface*, const VAVVoipEvent& event) {
    if (event.kind == QLatin1String("invite")) {
        if (event.config.peer.isEmpty()) {
            return;
        }
        rememberCall(event.config.sessionId, event.config.peer);
        UdpMediaObserver::instance()->handleUdpMedia(profile_, event.config);
        return;
    }
    // Only the other side of a call this account knows may accept, end or steer it.
    if (!isKnownCall(event.config.sessionId, event.config.peer)) {
        return;
    }
    if (event.kind == QLatin1String("accept")) {
        UdpMediaAckObserver::instance()->handleUdpMediaAckStatusOk(event.config.sessionId);
    } else if (event.kind == QLatin1String("decline")) {
        UdpMediaAckObserver::instance()->handleUdpMediaAckStatusDecline(event.config.sessionId);
    } else if (event.kind == QLatin1String("signal")) {
        UdpMediaAckObserver::instance()->handleUdpMediaAckSignallingJson(event.config.sessionId, event.data);
    }
}

// ---- Answers ---------------------------------------------------------------------------------------------

void VAVProtocol::handleMessageAck(VAVInterface*, int requestNumber, int status, const QString&) {
    const unsigned opid = takeOperation(requestNumber);
    if (!opid) {
        return;
    }
    const bool sms = registry()->operationKind(opid) == quint32(OperationKind::SendSms);
    // The app reads 0 as delivered.
    const unsigned result = status == 200 ? 0u : unsigned(status == 0 ? 503 : status);
    if (sms) {
        IncomingMessageObserver::instance()->handleSMSAck(profile_, opid, result);
    } else {
        IncomingMessageObserver::instance()->handleMessageAck(profile_, opid, result);
    }
}

namespace {
// Changes one contact or group of the list inside a change of the list, so the app sees the difference.
void changeInList(VAVProfile* profile, const IMContactHandle& item,
                  const std::function<void(VAVContact*)>& change) {
    profile->captureContactList();
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&item);
        if (c) {
            change(c.object());
        }
    }
    profile->mergeChangesAndReleaseContactList();
}

// Takes `contact` out of whatever group holds it and puts it into `target` (none: into no group); inside
// one change.
void moveInto(VAVProfile* profile, const IMContactHandle& contact, const IMContactHandle& target) {
    // Looked up before the change opens: while it is open, lookups see the snapshot.
    const IMContactHandle old = profile->groupForContact(contact);
    profile->captureContactList();
    if (old) {
        IMContactHandle::SafeAccessAs<VAVContact> g(&old);
        if (g) {
            g->removeContact(contact);
        }
    }
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        if (c) {
            c->removeFlags(ContactFlags::Temporary);
            c->addFlags(ContactFlags::Changed);
        }
    }
    if (target) {
        IMContactBase::appendContact(target, contact);
    }
    profile->mergeChangesAndReleaseContactList();
}
} // namespace

void VAVProtocol::finishListEdit(int requestNumber, int status, ListEditReport report,
                                 const std::function<bool(unsigned, const IMContactHandle&)>& apply) {
    const unsigned opid = takeOperation(requestNumber);
    if (!opid) {
        return;
    }
    const IMContactHandle item = registry()->operationContact(opid);
    // The file must follow the screen.
    if (status == 200 && apply(opid, item)) {
        profile_->startSaveTimer(IMProfileBase::kSaveAfterListMs);
    }
    (WIMCLOperationsObserver::instance()->*report)(opid, item, unsigned(status));
}

void VAVProtocol::renameGroupResponse(VAVInterface*, int n, int status) {
    finishListEdit(n, status, &WIMCLOperationsObserver::handleGroupRenamed,
                   [this](unsigned opid, const IMContactHandle& group) {
                       const QString name = registry()->operationName(opid);
                       changeInList(profile_, group, [&](VAVContact* g) {
                           g->setDisplayName(name);
                           g->setName(name);
                           g->addFlags(ContactFlags::Changed);
                       });
                       return true;
                   });
}

void VAVProtocol::addGroupResponse(VAVInterface*, int n, int status) {
    finishListEdit(n, status, &WIMCLOperationsObserver::handleGroupAdded,
                   [this](unsigned, const IMContactHandle& group) {
                       if (profile_->groupExist(group)) {
                           return false;
                       }
                       profile_->captureContactList();
                       profile_->appendImGroupToList(group);
                       profile_->mergeChangesAndReleaseContactList();
                       return true;
                   });
}

void VAVProtocol::removeGroupResponse(VAVInterface*, int n, int status) {
    finishListEdit(n, status, &WIMCLOperationsObserver::handleGroupRemoved,
                   [this](unsigned, const IMContactHandle& group) {
                       profile_->captureContactList();
                       profile_->removeGroupFromList(group);
                       profile_->mergeChangesAndReleaseContactList();
                       return true;
                   });
}

void VAVProtocol::addBuddyResponse(VAVInterface*, int n, int status) {
    finishListEdit(n, status, &WIMCLOperationsObserver::handleContactAdded,
                   [this](unsigned opid, const IMContactHandle& contact) {
                       moveInto(profile_, contact, registry()->operationSecondContact(opid));
                       return true;
                   });
}

void VAVProtocol::renameBuddyResponse(VAVInterface*, int n, int status) {
    finishListEdit(n, status, &WIMCLOperationsObserver::handleContactRenamed,
                   [this](unsigned opid, const IMContactHandle& contact) {
                       const QString name = registry()->operationName(opid);
                       changeInList(profile_, contact, [&](VAVContact* c) {
                           c->setFriendly(name);
                           c->setDisplayName(name);
                           c->addFlags(ContactFlags::Changed);
                       });
                       return true;
                   });
}

void VAVProtocol::removeBuddyResponse(VAVInterface*, int n, int status) {
    finishListEdit(n, status, &WIMCLOperationsObserver::handleContactRemoved,
                   [this](unsigned, const IMContactHandle& contact) {
                       const IMContactHandle group = profile_->groupForContact(contact);
                       changeInList(profile_, group, [&](VAVContact* g) { g->removeContact(contact); });
                       return true;
                   });
}

void VAVProtocol::moveBuddyResponse(VAVInterface*, int n, int status) {
    finishListEdit(n, status, &WIMCLOperationsObserver::handleContactMoved,
                   [this](unsigned opid, const IMContactHandle& contact) {
                       moveInto(profile_, contact, registry()->operationSecondContact(opid));
                       return true;
                   });
}

void VAVProtocol::handleAuthorizeUserResponse(VAVInterface*, int n, int status) {
    finishListEdit(n, status, &WIMCLOperationsObserver::handleAuthorizeUserResponse,
                   [](unsigned, const IMContactHandle& contact) {
                       IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
                       if (c) {
                           c->removeFlags(ContactFlags::AuthRequest);
                       }
                       // Nothing of the stored list changed.
                       return false;
                   });
}

void VAVProtocol::setPermitDenyResponse(VAVInterface*, int n, int status) {
    const unsigned opid = takeOperation(n);
    if (!opid) {
        return;
    }
    profile_->startSaveTimer(IMProfileBase::kSaveAfterListMs);
    const IMContactHandle contact = registry()->operationContact(opid);
    QString yavId;
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        if (c) {
            yavId = c->yavId();
        }
    }
    if (status != 200 || yavId.isEmpty()) {
        return;
    }
    switch (VAVEditKind(registry()->operationKind(opid))) {
    case VAVEditKind::SetAllowed:
    case VAVEditKind::ClearAllowed:
        profile_->setAllowed(yavId, VAVEditKind(registry()->operationKind(opid)) == VAVEditKind::SetAllowed);
        break;
    case VAVEditKind::SetBlocked:
    case VAVEditKind::ClearBlocked:
        profile_->setBlocked(yavId, VAVEditKind(registry()->operationKind(opid)) == VAVEditKind::SetBlocked);
        break;
    case VAVEditKind::SetIgnored:
    case VAVEditKind::ClearIgnored:
        profile_->setIgnored(yavId, VAVEditKind(registry()->operationKind(opid)) == VAVEditKind::SetIgnored);
        break;
    default:
        break;
    }
    changeInList(profile_, contact, [](VAVContact* c) {
        c->updatePermitFlags();
        c->addFlags(ContactFlags::Changed);
    });
    WIMCLOperationsObserver::instance()->handleVisibleSettings(opid, contact, 200);
}

void VAVProtocol::handlePermitDeny(VAVInterface*, const QStringList& ignores, const QStringList& allows,
                                   const QStringList& blocks) {
    profile_->applyPermitDenyLists(ignores, allows, blocks);
}

void VAVProtocol::handleSearchMembers(VAVInterface*, int n, int status,
                                      const QList<VAVContactInfoData>& results) {
    const unsigned opid = takeOperation(n);
    (void)status;
    QList<VAVContactInfo*> cards;
    for (const VAVContactInfoData& data : results) {
        cards.append(new VAVContactInfo(profile_, data));
    }
    // The receivers run later on their own threads and each drops one reference when done, so each
    // gets its own before the call leaves; the one made here is the raiser's.
    if (WIMCLOperationsObserver* receivers = WIMCLOperationsObserver::instance()) {
        const int count = receivers->observerCount();
        for (VAVContactInfo* card : cards) {
            for (int i = 0; i < count; ++i) {
                card->ref();
            }
        }
        receivers->handleSearchResults(profile_, cards, opid);
    }
    for (VAVContactInfo* card : cards) {
        card->deref();
    }
}

void VAVProtocol::handleContactInfo(VAVInterface*, int n, int status, const VAVContactInfoData& info) {
    const unsigned opid = takeOperation(n);
    if (!opid || status != 200) {
        return;
    }
    if (info.yavId == profile_->uid()) {
        VAVMyInfo mine = profile_->myInfo();
        mine.displayId = info.displayId.isEmpty() ? info.friendlyName : info.displayId;
        mine.firstName = info.firstName;
        mine.lastName = info.lastName;
        const QDate born = QDate::fromString(info.birthDate, Qt::ISODate);
        mine.birthDate = born.isValid() ? born.year() * 10000 + born.month() * 100 + born.day() : 0;
        profile_->applyMyInfo(mine);
    }
    const IMContactHandle contact = registry()->operationContact(opid);
    const int mode = registry()->operationMode(opid);
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        if (!c) {
            return;
        }
        c->setContactInfo(std::make_shared<VAVContactInfo>(profile_, info));
        c->base()->setCardTime(quint32(platform::Clock::instance().now().toSecsSinceEpoch()));
        const QDate born = QDate::fromString(info.birthDate, Qt::ISODate);
        if (born.isValid()) {
            c->base()->setBirthDate(born);
        }
        QStringList phones;
        for (const QStringList& list : info.phones) {
            phones += list;
        }
        c->setAnketaPhones(phones.join(QLatin1Char(',')));
    }
    if (mode == 4) {
        profile_->startSaveTimer(60000);
        profile_->checkContactBirthday(contact);
        return;
    }
    // The operation says who asked (the app files its own card requests with a number of its own).
    UpdateAnketaObserver::instance()->handleAnketaUpdated(contact, opid);
}

void VAVProtocol::handleChangeNameResponse(VAVInterface*, int n, int status) {
    const unsigned opid = takeOperation(n);
    VAVGenericObserver::instance()->handleChangeNameResponse(profile_, unsigned(status), opid);
}

void VAVProtocol::handleUploadedAvatarResponse(VAVInterface*, int n, int status) {
    const unsigned opid = takeOperation(n);
    VAVGenericObserver::instance()->handleUploadedAvatarResponse(profile_, unsigned(status), opid);
}

void VAVProtocol::handleVoipSession(VAVInterface*, int status, const IMUdpMediaConfig& config) {
    if (status == 200 && !config.corrupted()) {
        rememberCall(config.sessionId, config.peer);
        VoIPSessionObserver::instance()->handleVoipSession(config);
    }
}

void VAVProtocol::handleSocialNetworkDetach(VAVInterface*, int n, int status) {
    if (const unsigned opid = takeOperation(n)) {
        VAVSocialNetworksObserver::instance()->handleSocialNetworkDetached(profile_, unsigned(status), opid);
    }
}

void VAVProtocol::handleSocialNetworkConnectionStateChanged(VAVInterface*, int n, int status) {
    if (const unsigned opid = takeOperation(n)) {
        VAVSocialNetworksObserver::instance()->handleSocialNetworkConnectionStateChanged(
            profile_, unsigned(status), opid);
    }
}

void VAVProtocol::handleSocialNetworkAutoLoginChanged(VAVInterface*, int n, int status) {
    if (const unsigned opid = takeOperation(n)) {
        VAVSocialNetworksObserver::instance()->handleSocialNetworkAutoLoginStateChanged(
            profile_, unsigned(status), opid);
    }
}

} // namespace MPL
