// The UVO profile's requests: messages and SMS, typing, calls, directory, authorization, contact-list
// edits and permit lists, and what each does when its operation expires unanswered.
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/observers/vavobservers.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/vav/vavinterface.h"
#include "mprotolib/vav/vavsigning.h"
#include "platform/foundation/config.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

namespace {

IMOperationsManager* registry() {
    return IMProfilesManager::operationsManagerInstance();
}

template <typename F>
auto readContact(const IMContactHandle& handle, F read) -> decltype(read(static_cast<VAVContact*>(nullptr))) {
    IMContactHandle::SafeAccessAs<VAVContact> c(&handle);
    using R = decltype(read(static_cast<VAVContact*>(nullptr)));
    if (!c) {
        return R{};
    }
    return read(c.object());
}

QMString yavIdOf(const IMContactHandle& handle) {
    return readContact(handle, [](VAVContact* c) { return c->yavId(); });
}

QMString displayNameOf(const IMContactHandle& handle) {
    return readContact(handle, [](VAVContact* c) { return c->displayName(); });
}

} // namespace

void VAVProfile::bindOperation(unsigned opid, int number, void (VAVProfile::*expired)(IMOperation*),
                               quint32 kind) {
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    IMOperationsManager::Callback callback;
    if (expired) {
        callback = [this, alive, expired](IMOperation* operation) {
            // The callback must not reach a profile that is gone.
            if (auto a = alive.lock(); a && a->load()) {
                (this->*expired)(operation);
            }
        };
    }
    registry()->registerOperation(opid, this, quint32(number), callback);
    registry()->setOperationKind(opid, kind);
}

// ---- Messages ------------------------------------------------------------------------------------------

void VAVProfile::sendText(const IMContactHandle& contact, const QMString& text, unsigned flags,
                          unsigned opid) {
    QMString yavId;
    bool offline = false;
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        if (c) {
            yavId = c->yavId();
            offline = c->isOffline();
        }
    }
    if (yavId.isEmpty()) {
        // No such contact: the message fails at once instead of waiting for nothing.
        if (opid) {
            registry()->finishOperation(opid);
            IncomingMessageObserver::instance()->handleMessageAck(this, opid, 1);
        }
        return;
    }
    if (offline) {
        flags |= MPL::kVAVPeerOffline;
    }
    statExt().increment(StatExt::Counter::SentMessages);
    auto* message = new MPL::VAVOutgoingTextMessage(session(), yavId, text, flags);
    bindOperation(opid, message->requestNumber, &VAVProfile::messageAckExpired,
                  quint32(OperationKind::SendMessage));
    std::shared_ptr<MPL::VAVOutgoingTextMessage> owned(message);
    post([owned](MPL::VAVInterface* s) { s->sendIM(new MPL::VAVOutgoingTextMessage(*owned)); });
}

void VAVProfile::sendMessage(const IMContactHandle& contact, const QMString& text, unsigned opid) {
    sendText(contact, text, 0, opid);
}

void VAVProfile::sendFileMessage(const IMContactHandle& contact, const QMString& code, unsigned opid) {
    sendText(contact, code, MPL::kVAVFileLink, opid);
}

void VAVProfile::sendSms(const QMString& address, const IMContactHandle& contact, const QMString& text,
                         unsigned opid) {
    auto message = std::make_shared<MPL::VAVOutgoingTextMessage>(session(), address, text, 0u);
    bindOperation(opid, message->requestNumber, &VAVProfile::smsAckExpired, quint32(OperationKind::SendSms));
    registry()->setOperationContact(opid, contact);
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (c) {
            c->linkOpid(opid);
        }
    }
    post([message](MPL::VAVInterface* s) { s->sendIM(new MPL::VAVOutgoingTextMessage(*message)); });
}

void VAVProfile::sendTyping(const IMContactHandle& contact, bool typing) {
    const QMString uid = yavIdOf(contact);
    if (uid.isEmpty()) {
        return;
    }
    post([uid, typing](MPL::VAVInterface* s) { s->setTyping(uid, typing ? 2 : 0); });
}

// ---- Calls
// -------------------------------------------------------------------------------------------------

void VAVProfile::sendVoiceRequest(const IMContactHandle& contact, bool video) {
    const QMString uid = yavIdOf(contact);
    if (uid.isEmpty()) {
        return;
    }
    post([uid, video](MPL::VAVInterface* s) { s->requestVoiceSession(uid, video ? 1 : 0); });
}

void VAVProfile::sendWebrtcStatusOk(const IMUdpMediaConfig& config) {
    post([config](MPL::VAVInterface* s) { s->sendWebrtcAccept(config); });
}

void VAVProfile::sendWebrtcStatusDecline(const IMUdpMediaConfig& config) {
    post([config](MPL::VAVInterface* s) { s->sendWebrtcDecline(config); });
}

void VAVProfile::sendWebrtcSignallingJson(const IMUdpMediaConfig& config, const QMByteArray& json) {
    post([config, json](MPL::VAVInterface* s) { s->sendWebrtcSignallingData(config, json); });
}

// ---- Directory and authorization
// ----------------------------------------------------------------------------

void VAVProfile::searchMembers(const MPL::VAVSearchParams& params, unsigned opid) {
    QMap<QString, QString> query;
    if (!params.keyword.isEmpty()) {
        const QStringList domains =
            platform::Config::instance().list(QStringLiteral("uvo"), QStringLiteral("maildomains"));
        bool email = false;
        for (const QString& domain : domains) {
            email = email || params.keyword.endsWith(
                                 domain.startsWith(QLatin1Char('@')) ? domain : QLatin1Char('@') + domain);
        }
        bool number = false;
        params.keyword.toInt(&number, 10);
        query.insert(email    ? QStringLiteral("email")
                     : number ? QStringLiteral("uin")
                              : QStringLiteral("keyword"),
                     params.keyword);
    } else {
        if (params.authRequired) {
            query.insert(QStringLiteral("authRequired"), QStringLiteral("1"));
        }
        if (!params.email.isEmpty()) {
            query.insert(QStringLiteral("email"), params.email);
        }
        if (!params.firstName.isEmpty()) {
            query.insert(QStringLiteral("firstName"), params.firstName);
        }
        if (!params.lastName.isEmpty()) {
            query.insert(QStringLiteral("lastName"), params.lastName);
        }
        if (!params.friendlyName.isEmpty()) {
            query.insert(QStringLiteral("friendlyName"), params.friendlyName);
        }
        if (params.online) {
            query.insert(QStringLiteral("online"), QStringLiteral("1"));
        }
        if (params.photo) {
            query.insert(QStringLiteral("photo"), QStringLiteral("1"));
        }
        if (params.gender != 0) {
            query.insert(QStringLiteral("gender"),
                         params.gender == 1 ? QStringLiteral("male") : QStringLiteral("female"));
        }
        if (!params.city.isEmpty()) {
            query.insert(QStringLiteral("homeAddress.city"), params.city);
        }
        if (params.ageFrom != 0 || params.ageTo != 0) {
            const int to = params.ageTo == 0 ? 99 : params.ageTo;
            query.insert(QStringLiteral("age"),
                         QStringLiteral("%1-%2").arg(qMin(params.ageFrom, to)).arg(qMax(params.ageFrom, to)));
        }
    }
    statExt().increment(StatExt::Counter::MemberSearches);
    const int n = session()->nextRequestNumber();
    bindOperation(opid, n, nullptr, quint32(OperationKind::MemberSearch));
    post([query, n](MPL::VAVInterface* s) { s->searchMembers(query, n); });
}

void VAVProfile::requestContactInfo(const IMContactHandle& contact, unsigned opid) {
    const QMString yavId = yavIdOf(contact);
    if (yavId.isEmpty()) {
        return;
    }
    const int n = session()->nextRequestNumber();
    bindOperation(opid, n, nullptr, quint32(OperationKind::ContactCard));
    registry()->setOperationMode(opid, 1);
    registry()->setOperationContact(opid, contact);
    post([yavId, n](MPL::VAVInterface* s) { s->requestContactInfo(yavId, n); });
}

void VAVProfile::requestAuthorization(const QMString& yavId, const QMString& message) {
    statExt().increment(StatExt::Counter::AuthRequestsSent);
    post([yavId, message](MPL::VAVInterface* s) { s->requestAuthorization(yavId, message); });
    GenericObserver::instance()->authRequestSended(this, yavId, message);
}

void VAVProfile::authContact(const QMString& yavId, bool accept) {
    post([yavId, accept](MPL::VAVInterface* s) { s->authorizeUser(yavId, accept); });
}

void VAVProfile::acceptAuthorization(const IMContactHandle& contact, unsigned opid) {
    const QMString yavId = yavIdOf(contact);
    const int n = session()->nextRequestNumber();
    bindOperation(opid, n, &VAVProfile::authorizationOperationExpired, 1);
    registry()->setOperationContact(opid, contact);
    post([yavId, n](MPL::VAVInterface* s) { s->authorizeUserWithRequest(yavId, true, n); });
}

void VAVProfile::declineAuthorization(const IMContactHandle& contact, unsigned opid) {
    const QMString yavId = yavIdOf(contact);
    const int n = session()->nextRequestNumber();
    bindOperation(opid, n, &VAVProfile::authorizationOperationExpired, 0);
    registry()->setOperationContact(opid, contact);
    post([yavId, n](MPL::VAVInterface* s) { s->authorizeUserWithRequest(yavId, false, n); });
}

void VAVProfile::uploadAvatar(const QMByteArray& image, unsigned opid) {
    const int n = session()->nextRequestNumber();
    bindOperation(opid, n, nullptr, 0);
    post([image, n](MPL::VAVInterface* s) { s->uploadAvatar(image, n); });
}

void VAVProfile::changeName(const QMString& name, unsigned opid) {
    const int n = session()->nextRequestNumber();
    registry()->registerOperation(
        opid, this, quint32(n), [this, alive = std::weak_ptr<std::atomic<bool>>(alive_)](IMOperation* op) {
            if (auto a = alive.lock(); a && a->load()) {
                VAVGenericObserver::instance()->handleChangeNameResponse(this, 0, op->opid());
            }
        });
    registry()->setOperationName(opid, name);
    post([name, n](MPL::VAVInterface* s) { s->changeName(name, n); });
}

// ---- Contact-list edits
// -------------------------------------------------------------------------------------

void VAVProfile::sendEdit(VAVEditKind kind, unsigned opid, const IMContactHandle& contact,
                          const IMContactHandle& second, const QMString& name,
                          std::function<void(MPL::VAVInterface*, int)> request) {
    const int n = session()->nextRequestNumber();
    bindOperation(opid, n, &VAVProfile::contactListOperationExpired, quint32(kind));
    registry()->setOperationContact(opid, contact);
    if (second) {
        registry()->setOperationSecondContact(opid, second);
    }
    if (!name.isNull()) {
        registry()->setOperationName(opid, name);
    }
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (c) {
            c->linkOpid(opid);
        }
    }
    post([request = std::move(request), n](MPL::VAVInterface* s) { request(s, n); });
}

void VAVProfile::renameGroup(const IMContactHandle& group, const QMString& name, unsigned opid) {
    if (!opid || !group || groupByName(name)) {
        return;
    }
    const QMString old = displayNameOf(group);
    sendEdit(VAVEditKind::RenameGroup, opid, group, {}, name,
             [old, name](MPL::VAVInterface* s, int n) { s->renameGroup(old, name, n); });
}

void VAVProfile::addGroup(const QMString& name, unsigned opid) {
    if (!opid || name.trimmed().isEmpty() || groupByName(name)) {
        return;
    }
    IMContactHandle group = createContact();
    {
        IMContactHandle::SafeAccessAs<VAVContact> g(&group);
        g->addFlags(ContactFlags::Group);
        g->setDisplayName(name);
        g->setName(name);
    }
    sendEdit(VAVEditKind::AddGroup, opid, group, {}, QMString(),
             [name](MPL::VAVInterface* s, int n) { s->addGroup(name, n); });
}

void VAVProfile::removeGroup(const IMContactHandle& group, unsigned opid) {
    if (!opid || !group) {
        return;
    }
    const QMString name = displayNameOf(group);
    sendEdit(VAVEditKind::RemoveGroup, opid, group, {}, QMString(),
             [name](MPL::VAVInterface* s, int n) { s->removeGroup(name, n); });
}

void VAVProfile::addBuddy(const QMString& yavId, const IMContactHandle& group, const QMString& message,
                          unsigned opid) {
    if (!opid) {
        return;
    }
    if (!group || yavId.isEmpty()) {
        // Nothing to add to: the caller hears of it now.
        registry()->finishOperation(opid);
        WIMCLOperationsObserver::instance()->handleContactAdded(opid, {}, 1);
        return;
    }
    IMContactHandle contact = contactByUid(yavId);
    const bool listed =
        readContact(contact, [](VAVContact* c) { return !c->hasFlag(ContactFlags::Temporary); });
    if (contact && listed) {
        // Already in the list: a success of its own kind, shown as such.
        registry()->finishOperation(opid);
        WIMCLOperationsObserver::instance()->handleContactAdded(opid, contact, 5);
        return;
    }
    if (!contact) {
        const int groupId = readContact(group, [](VAVContact* g) { return g->groupId(); });
        contact = createContact();
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        c->setUid(yavId);
        c->setDisplayName(yavId);
        c->setGroupId(groupId);
    }
    const QMString groupName = displayNameOf(group);
    sendEdit(VAVEditKind::AddBuddy, opid, contact, group, QMString(),
             [yavId, groupName, message](MPL::VAVInterface* s, int n) {
                 s->addBuddy(yavId, groupName, message, n);
             });
    GenericObserver::instance()->authRequestSended(this, yavId, message);
}

void VAVProfile::renameBuddy(const IMContactHandle& contact, const QMString& name, unsigned opid) {
    if (!opid || !contact) {
        return;
    }
    const QMString yavId = yavIdOf(contact);
    sendEdit(VAVEditKind::RenameBuddy, opid, contact, {}, name,
             [yavId, name](MPL::VAVInterface* s, int n) { s->renameBuddy(yavId, name, n); });
}

void VAVProfile::removeBuddy(const IMContactHandle& contact, unsigned opid) {
    if (!opid || !contact) {
        return;
    }
    const bool temporary =
        readContact(contact, [](VAVContact* c) { return c->hasFlag(ContactFlags::Temporary); });
    if (temporary) {
        // Only this device knows it: removed here, reported as done.
        std::weak_ptr<std::atomic<bool>> alive = alive_;
        auto run = [this, alive, contact, opid] {
            if (auto a = alive.lock(); !a || !a->load()) {
                return;
            }
            const IMContactHandle group = groupForContact(contact);
            captureContactList();
            if (group) {
                IMContactHandle::SafeAccessAs<VAVContact> g(&group);
                g->removeContact(contact);
            }
            mergeChangesAndReleaseContactList();
            registry()->finishOperation(opid);
            WIMCLOperationsObserver::instance()->handleContactRemoved(opid, contact, 200);
            startSaveTimer(kSaveAfterListMs);
        };
        if (QMEmbeddedThread* t = profileThread()) {
            t->post(run);
        } else {
            run();
        }
        return;
    }
    const QMString yavId = yavIdOf(contact);
    sendEdit(VAVEditKind::RemoveBuddy, opid, contact, {}, QMString(),
             [yavId](MPL::VAVInterface* s, int n) { s->removeBuddy(yavId, QString(), true, n); });
}

void VAVProfile::moveBuddy(const IMContactHandle& contact, const IMContactHandle& group, unsigned opid) {
    if (!opid || !contact || !group) {
        return;
    }
    const IMContactHandle old = groupForContact(contact);
    if (!old) {
        return;
    }
    const QMString yavId = yavIdOf(contact);
    const QMString from = displayNameOf(old);
    const QMString to = displayNameOf(group);
    sendEdit(VAVEditKind::MoveBuddy, opid, contact, group, QMString(),
             [yavId, from, to](MPL::VAVInterface* s, int n) { s->moveBuddy(yavId, from, to, n); });
}

// ---- Permit lists
// -------------------------------------------------------------------------------------------

void VAVProfile::permitEdit(VAVEditKind kind, const IMContactHandle& contact, unsigned opid) {
    const QMString yavId = yavIdOf(contact);
    if (!opid || yavId.isEmpty()) {
        return;
    }
    static const QHash<quint32, QString> fields = {
        {quint32(VAVEditKind::SetAllowed), QStringLiteral("pdAllow")},
        {quint32(VAVEditKind::ClearAllowed), QStringLiteral("pdAllowRemove")},
        {quint32(VAVEditKind::SetBlocked), QStringLiteral("pdBlock")},
        {quint32(VAVEditKind::ClearBlocked), QStringLiteral("pdBlockRemove")},
        {quint32(VAVEditKind::SetIgnored), QStringLiteral("pdIgnore")},
        {quint32(VAVEditKind::ClearIgnored), QStringLiteral("pdIgnoreRemove")}};
    const QMap<QString, QString> request = {{fields.value(quint32(kind)), yavId}};
    const int n = session()->nextRequestNumber();
    bindOperation(opid, n, nullptr, quint32(kind));
    registry()->setOperationContact(opid, contact);
    post([request, n](MPL::VAVInterface* s) { s->setPermitDeny(request, n); });
}

void VAVProfile::addToAllowList(const IMContactHandle& c, unsigned opid) {
    permitEdit(VAVEditKind::SetAllowed, c, opid);
}
void VAVProfile::removeFromAllowList(const IMContactHandle& c, unsigned opid) {
    permitEdit(VAVEditKind::ClearAllowed, c, opid);
}
void VAVProfile::addToBlockList(const IMContactHandle& c, unsigned opid) {
    permitEdit(VAVEditKind::SetBlocked, c, opid);
}
void VAVProfile::removeFromBlockList(const IMContactHandle& c, unsigned opid) {
    permitEdit(VAVEditKind::ClearBlocked, c, opid);
}
void VAVProfile::addToIgnoreList(const IMContactHandle& c, unsigned opid) {
    permitEdit(VAVEditKind::SetIgnored, c, opid);
}
void VAVProfile::removeFromIgnoreList(const IMContactHandle& c, unsigned opid) {
    permitEdit(VAVEditKind::ClearIgnored, c, opid);
}

// ---- Expiry
// ------------------------------------------------------------------------------------------------

void VAVProfile::messageAckExpired(IMOperation* operation) {
    IncomingMessageObserver::instance()->handleMessageAck(this, operation->opid(), 1);
}

void VAVProfile::smsAckExpired(IMOperation* operation) {
    IncomingMessageObserver::instance()->handleSMSAck(this, operation->opid(), 1);
}

void VAVProfile::authorizationOperationExpired(IMOperation* operation) {
    WIMCLOperationsObserver::instance()->handleAuthorizeUserResponse(operation->opid(), operation->contact(),
                                                                     0);
}

void VAVProfile::contactListOperationExpired(IMOperation* operation) {
    WIMCLOperationsObserver* o = WIMCLOperationsObserver::instance();
    const unsigned opid = operation->opid();
    const IMContactHandle contact = operation->contact();
    switch (VAVEditKind(operation->kind())) {
    case VAVEditKind::RenameGroup:
        o->handleGroupRenamed(opid, contact, 1);
        break;
    case VAVEditKind::AddGroup:
        o->handleGroupAdded(opid, contact, 1);
        break;
    case VAVEditKind::RemoveGroup:
        o->handleGroupRemoved(opid, contact, 1);
        break;
    case VAVEditKind::AddBuddy:
        o->handleContactAdded(opid, contact, 1);
        break;
    case VAVEditKind::RemoveBuddy:
        o->handleContactRemoved(opid, contact, 1);
        break;
    case VAVEditKind::RenameBuddy:
        o->handleContactRenamed(opid, contact, 1);
        break;
    case VAVEditKind::MoveBuddy:
        o->handleContactMoved(opid, contact, 1);
        break;
    default:
        break;
    }
}

// ---- Social networks
// ---------------------------------------------------------------------------------------

std::optional<MPL::VAVSocialNetworkInfo> VAVProfile::socialNetworkInfo(const QMString& name) const {
    std::lock_guard<std::mutex> g(dataLock_);
    return socialNetworks_.infoByName(name);
}

void VAVProfile::applySocialNetworks(const MPL::VAVSocialNetworksList& list) {
    {
        std::lock_guard<std::mutex> g(dataLock_);
        socialNetworks_ = list;
    }
    save();
}

void VAVProfile::setServiceCredentials(const QMString& name, unsigned opid) {
    const auto info = socialNetworkInfo(name);
    if (!info || !info->listed) {
        // Only a network the server listed can be changed: the caller hears so at once.
        registry()->finishOperation(opid);
        VAVSocialNetworksObserver::instance()->handleSocialNetworkDetached(this, 0, opid);
        return;
    }
    const int n = session()->nextRequestNumber();
    registry()->registerOperation(
        opid, this, quint32(n), [this, alive = std::weak_ptr<std::atomic<bool>>(alive_)](IMOperation* op) {
            if (auto a = alive.lock(); a && a->load()) {
                VAVSocialNetworksObserver::instance()->handleSocialNetworkDetached(this, 0, op->opid());
            }
        });
    const MPL::VAVSocialNetworkInfo copy = *info;
    post([copy, n](MPL::VAVInterface* s) { s->setSocialNetworkCredentials(copy, n); });
}

void VAVProfile::setServiceConnection(const QMString& name, bool connected, unsigned opid) {
    const auto info = socialNetworkInfo(name);
    if (!info || !info->listed) {
        // Only a network the server listed can be changed: the caller hears so at once.
        registry()->finishOperation(opid);
        VAVSocialNetworksObserver::instance()->handleSocialNetworkConnectionStateChanged(this, 0, opid);
        return;
    }
    const int n = session()->nextRequestNumber();
    registry()->registerOperation(
        opid, this, quint32(n), [this, alive = std::weak_ptr<std::atomic<bool>>(alive_)](IMOperation* op) {
            if (auto a = alive.lock(); a && a->load()) {
                VAVSocialNetworksObserver::instance()->handleSocialNetworkConnectionStateChanged(this, 0,
                                                                                                 op->opid());
            }
        });
    const MPL::VAVSocialNetworkInfo copy = *info;
    post([copy, connected, n](MPL::VAVInterface* s) { s->setSocialNetworkConnection(copy, connected, n); });
}

void VAVProfile::setServiceAttributes(const QMString& name, bool autoLogin, unsigned opid) {
    const auto info = socialNetworkInfo(name);
    if (!info || !info->listed) {
        // Only a network the server listed can be changed: the caller hears so at once.
        registry()->finishOperation(opid);
        VAVSocialNetworksObserver::instance()->handleSocialNetworkAutoLoginStateChanged(this, 0, opid);
        return;
    }
    const int n = session()->nextRequestNumber();
    registry()->registerOperation(
        opid, this, quint32(n), [this, alive = std::weak_ptr<std::atomic<bool>>(alive_)](IMOperation* op) {
            if (auto a = alive.lock(); a && a->load()) {
                VAVSocialNetworksObserver::instance()->handleSocialNetworkAutoLoginStateChanged(this, 0,
                                                                                                op->opid());
            }
        });
    const MPL::VAVSocialNetworkInfo copy = *info;
    post([copy, autoLogin, n](MPL::VAVInterface* s) { s->setSocialNetworkAutoLogin(copy, autoLogin, n); });
}

void VAVProfile::setMyInfoText(const QMString& text) {
    {
        std::lock_guard<std::mutex> g(dataLock_);
        myInfo_.attachedPhoneNumber = text;
    }
    save();
}

QMByteArray VAVProfile::socialNetworkWebLogin(const MPL::VAVSocialNetworkInfo& info) const {
    static const QHash<QString, QString> projects = {{QStringLiteral("pelnovo"), QStringLiteral("pn")},
                                                     {QStringLiteral("vk"), QStringLiteral("vkontakte")},
                                                     {QStringLiteral("facebook"), QStringLiteral("facebook")},
                                                     {QStringLiteral("gtalk"), QStringLiteral("gtalk")},
                                                     {QStringLiteral("studivz"), QStringLiteral("studivz")}};
    const QMap<QString, QString> client = info.clientInfo();
    QMByteArray a;
    QMByteArray key;
    {
        std::lock_guard<std::mutex> g(dataLock_);
        a = currentA_;
        key = currentSessionKey_;
    }
    const QByteArray ts = QByteArray::number(platform::Clock::instance().now().toSecsSinceEpoch());
    const QByteArray k =
        platform::Config::instance()
            .string(QStringLiteral("uvo"), QStringLiteral("key"), QStringLiteral("tivra-desktop-01"))
            .toLatin1();
    // Both addresses carry the session token and a signature made with the session key in their query,
    // and the login one opens a signed-in page in a browser: they go to the configured web address
    // (https by default) rather than over plain http, where anyone on the way could read and reuse them.
    QString web = platform::Config::instance().string(QStringLiteral("uvo"), QStringLiteral("web"),
                                                      QStringLiteral("https://web.uvo.invalid"));
    while (web.endsWith(QLatin1Char('/'))) {
        web.chop(1);
    }
    const auto lat = [](const QString& text) { return text.toLatin1(); };
    QByteArray service = web.toUtf8() + "/services/" + lat(projects.value(info.name));
    service += client.contains(QStringLiteral("project")) ? "/" + lat(client.value(QStringLiteral("project")))
                                                          : QByteArray("/project");
    service += client.contains(QStringLiteral("locale")) ? "/" + lat(client.value(QStringLiteral("locale")))
                                                         : QByteArray("/locale");
    QByteArray serviceQuery = "a=" + MPL::percentEncode(a) + "&f=json";
    if (client.contains(QStringLiteral("final_url"))) {
        serviceQuery += "&final_url=" + MPL::percentEncode(lat(client.value(QStringLiteral("final_url"))));
    }
    serviceQuery += "&k=" + k;
    if (client.contains(QStringLiteral("mode"))) {
        serviceQuery += "&mode=" + MPL::percentEncode(lat(client.value(QStringLiteral("mode"))));
    }
    serviceQuery += "&ts=" + ts;
    const QByteArray inner = service + '?' + MPL::signQueryHmacSha256("GET", service, serviceQuery, key);
    const QByteArray login = web.toUtf8() + "/karma_api/karma_client2web_login.php";
    const QByteArray loginQuery =
        "a=" + a + "&d=" + MPL::percentEncode(inner) + "&k=" + k + "&owner=" + lat(uid()) + "&ts=" + ts;
    return login + '?' + MPL::signQueryHmacSha256("GET", login, loginQuery, key);
}
