/*
 * Ties one profile to its network session: the profile's commands go down through interface_, and
 * the session's events come back as handler calls on the same object. A handler typically updates
 * the profile or one of its contacts and then tells the application-wide observers. Contacts and
 * messages are reached through scoped SafeAccess objects, and the observers are called once those
 * scopes have closed. Acknowledgements carry a key, which operationForKey turns into an operation
 * of this profile so that it can be finished. install() must have run before a profile can obtain
 * its commands object from here.
 */
#include "mprotolib/mmp/mmpprotocol.h"

#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfileslibpreferences.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/improfileslib/profileloggingobserver.h"
#include "mprotolib/mmp/connectioninfoobserver.h"
#include "mprotolib/mmp/mmpinterface.h"
#include "mprotolib/mmp/mmpsession.h"
#include "mprotolib/mmp/mmpstream.h"
#include "platform/foundation/clock.h"
#include "qmlib/combaselib/system/qmplatform.h"

#include <functional>

namespace MPL {

namespace {

using Contact = IMContactHandle::SafeAccessAs<MMPContact>;

// Unsigned 32-bit seconds last until 2106. Typing marks and the clock skew both use this one
// clock, so they stay comparable.
quint32 nowSeconds() {
    return quint32(platform::Clock::instance().now().toSecsSinceEpoch());
}

IMOperationsManager* operations() {
    return IMProfilesManager::operationsManagerInstance();
}

// The profile's contact of `uid`, changed under its lock; null when the profile has no such contact, and
// then nobody hears of the event.
IMContactHandle changeContact(MMPProfile* profile, const QString& uid,
                              const std::function<void(MMPContact*)>& change) {
    // A uid that is not found gives a handle on which the access object below tests false, and the
    // function then returns a null handle. Callers use that to decide whether to raise their
    // event.
    const IMContactHandle contact = profile->contactByUid(uid);
    Contact c(&contact);
    if (!c)
        return {};
    // Runs with the contact locked, so the callback should do no more than set fields. The lock
    // goes when `c` leaves scope on return, which lets callers raise their events without it.
    change(c.object());
    return contact;
}

} // namespace

// profile_ is set in the initialiser list, before `this` is handed out as observer, so a handler
// finds it in place. The profile is held by plain pointer and must outlive this object.
MMPProtocol::MMPProtocol(MMPProfile* profile) : profile_(profile) {
    interface_ = createInterfaceForObserver(moduleFactories(), this);
}

// The interface is given up with release() and not deleted, because its lifetime is not this
// object's alone to end.
MMPProtocol::~MMPProtocol() {
    if (interface_)
        interface_->release();
}

// Registers the factory that profiles use for their session commands. Each call makes a new
// object, owned by the caller through the unique_ptr.
void MMPProtocol::install() {
    MMPProfile::setSessionMaker([](MMPProfile* profile) -> std::unique_ptr<MMPSessionCommands> {
        return std::make_unique<MMPProtocol>(profile);
    });
}

// The key is looked up together with the profile's owner value, so an equal key of another profile
// does not match. Callers treat 0 as "no such operation".
unsigned MMPProtocol::operationForKey(quint32 key) const {
    return operations()->operationForKey(profile_->operationOwner(), key);
}

// --- commands of the profile --------------------------------------------------------------------------

void MMPProtocol::setCredentials(const QMString& login, const QMString& password) {
    interface_->setCredentials(login, password);
}

void MMPProtocol::setServer(const QMString& host, quint16 port, bool direct) {
    interface_->setServer(host, port, direct);
}

void MMPProtocol::changeStatus(quint32 status, const QMString& title, const QMString& description) {
    // The invisible flag is derived from the status here, so callers cannot pass a pair that
    // disagrees. It is true for MMPStatusCode::Invisible and false for every other code.
    interface_->setStatus(status, status == quint32(MMPStatusCode::Invisible), title, description);
}

bool MMPProtocol::connectedToHost() const {
    return interface_->connectedToHost();
}

bool MMPProtocol::isConnecting() const {
    // "Connecting" is answered from the login phase of the interface, separately from
    // connectedToHost().
    return interface_->logging();
}

MMPProtocolStatusData MMPProtocol::protocolStatusData() const {
    return interface_->protocolStatusData();
}

void MMPProtocol::setProtocolStatusData(const MMPProtocolStatusData& data) {
    interface_->setProtocolStatusData(data);
}

// There is no separate logout command: the session is asked for protocol status 0.
void MMPProtocol::logout() {
    interface_->requestProtocolStatus(0);
}

void MMPProtocol::unsubscribePush() {
    interface_->unsubscribePush();
}

void MMPProtocol::setBackgroundPNToken(const QMString& platform, const QMString& token,
                                       const QMString& settings, quint32 timeout) {
    interface_->setBackgroundPNToken(platform, token, settings, timeout);
}

QMByteArray MMPProtocol::xepsToByteArray() const {
    return interface_->xepsToByteArray();
}

void MMPProtocol::restoreXeps(const QMByteArray& bytes) {
    interface_->restoreXeps(bytes);
}

quint32 MMPProtocol::sendMessage(const QMString& to, const QMString& text, quint64 reference) {
    // The number returned by the interface goes back to the caller unchanged, as with the other
    // commands that return one.
    return interface_->sendMessage(to, text, reference);
}

void MMPProtocol::sendTyping(const QMString& to) {
    interface_->sendTyping(to);
}

quint32 MMPProtocol::sendSMS(const QMString& phone, const QMString& text) {
    return interface_->sendSMS(phone, text);
}

quint32 MMPProtocol::sendWakeUp(const QMString& to) {
    return interface_->sendWakeUp(to);
}

quint32 MMPProtocol::requestAuthorization(const QMString& to, const QMString& text, bool invite) {
    return interface_->requestAuthorization(to, text, invite);
}

quint32 MMPProtocol::authorize(const QMString& address) {
    return interface_->authorize(address);
}

quint32 MMPProtocol::postMicroblog(const QMString& text, quint32 id1, quint32 id2, bool updateStatus) {
    return interface_->postMicroblog(text, id1, id2, updateStatus);
}

quint32 MMPProtocol::changeMicroblogStatus(const QMString& text) {
    return interface_->changeMicroblogStatus(text);
}

quint32 MMPProtocol::addGroup(const QMString& name, quint32 index) {
    return interface_->addGroup(name, index);
}

quint32 MMPProtocol::modifyGroup(quint32 id, quint32 flags, const QMString& name) {
    return interface_->modifyGroup(id, flags, name);
}

quint32 MMPProtocol::removeGroup(const QMString& name, quint32 id, quint32 flags) {
    return interface_->removeGroup(name, id, flags);
}

quint32 MMPProtocol::addContact(const QMString& address, const QMString& nickname, const QMString& authText,
                                quint32 group, quint32 authKind, quint32 flags) {
    return interface_->addContact(address, nickname, authText, group, authKind, flags);
}

quint32 MMPProtocol::addPhoneContact(const QMString& name, const QMString& phone1, const QMString& phone2,
                                     const QMString& phone3) {
    return interface_->addPhoneContact(name, phone1, phone2, phone3);
}

quint32 MMPProtocol::modifyContact(const QMString& address, quint32 id, quint32 flags, quint32 group,
                                   const QMString& nickname, const QMString& phones) {
    return interface_->modifyContact(address, id, flags, group, nickname, phones);
}

quint32 MMPProtocol::removeContact(const QMString& address, quint32 id, quint32 flags, quint32 group,
                                   const QMString& nickname, const QMString& phones) {
    return interface_->removeContact(address, id, flags, group, nickname, phones);
}

quint32 MMPProtocol::createConference(const QMStringList& members, const QMString& name, int addSelf) {
    return interface_->createConference(members, name, addSelf);
}

quint32 MMPProtocol::addConference(const QMString& address, const QMString& name) {
    return interface_->addConference(address, name);
}

quint32 MMPProtocol::requestMultichatMembers(const QMString& conference) {
    return interface_->requestMultichatMembers(conference);
}

quint32 MMPProtocol::addMultichatMembers(const QMString& conference, const QMStringList& members) {
    return interface_->addMultichatMembers(conference, members);
}

quint32 MMPProtocol::removeMultichatMembers(const QMString& conference, const QMStringList& members) {
    return interface_->removeMultichatMembers(conference, members);
}

quint32 MMPProtocol::requestAnketa(const QMString& address) {
    return interface_->requestAnketa(address);
}

quint32 MMPProtocol::searchBuddies(const MMPSearchParams& params) {
    return interface_->searchBuddies(params);
}

quint32 MMPProtocol::requestMPOPSession() {
    return interface_->requestMPOPSession();
}

quint32 MMPProtocol::uploadPhoto(const QMByteArray& photo, const QMByteArray& sessionKey) {
    // The interface's result is converted to quint32, so that uploads report the same type as the
    // other requests.
    return quint32(interface_->uploadPhoto(photo, sessionKey));
}

void MMPProtocol::requestVoiceSession(const QMString& peer) {
    interface_->requestVoiceSession(peer);
}

void MMPProtocol::sendUdpMediaStatusOk(const IMUdpMediaConfig& config) {
    interface_->sendUdpMediaStatusOk(config);
}

void MMPProtocol::sendUdpMediaStatusDecline(const IMUdpMediaConfig& config) {
    interface_->sendUdpMediaStatusDecline(config);
}

void MMPProtocol::sendUdpMediaSignallingJson(const IMUdpMediaConfig& config, const QMByteArray& json) {
    // The signalling bytes are passed down as they are; nothing at this level parses them.
    interface_->sendUdpMediaSignallingJson(config, json);
}

void MMPProtocol::sendVoiceSuccess(quint32 result, quint32 flags, const QMString& opponent, quint32 duration,
                                   bool initiator, bool cancelledBeforeBroken) {
    interface_->sendVoiceSuccess(result, flags, opponent, duration, initiator, cancelledBeforeBroken);
}

// --- login statistics ---------------------------------------------------------------------------------

namespace {
// Writes the entries shared by the login's own statistics and by the nested block of each other
// profile. A change here alters both.
void appendGeneric(MMPStream& stream) {
    IMProfilesLibPreferences* prefs = IMProfilesLibPreferences::sharedInstance();
    stream.appendStatUInt(3, prefs->copyId());
    stream.appendStatUInt(0, std::uint32_t(QMPlatform::buildNumberValue()));
    stream.appendStatBytes(44, prefs->guid());
}
} // namespace

void MMPProtocol::sessionStateChanged(MMPInterface*, MMPSessionState state) {
    profile_->publishSessionState(state);
}

void MMPProtocol::fillGenericStatistic(MMPInterface*, MMPStream& stream) {
    appendGeneric(stream);
    // Written only for the login itself; the nested blocks made by fillStatisticForEachProfile do
    // not have this entry.
    stream.appendStatUInt(1, 1);
}

void MMPProtocol::fillStatisticForEachProfile(MMPInterface*, MMPStream& stream) {
    // The usage counters of the accounts of the other network ride in this login; KVIM accounts carry
    // their own.
    for (IIMProfile* p : IMProfilesManager::instance()->profiles()) {
        // Empty slots and profiles of this same protocol are passed over.
        if (!p || p->type() == ProtocolType(ProtocolType::kMmp))
            continue;
        // A fresh stream for each profile keeps its entries apart until they are nested as one
        // unit below.
        MMPStream block;
        appendGeneric(block);
        // toLatin1() cannot carry characters outside Latin-1, so the uid is expected to be made of
        // Latin-1 text.
        block.appendStatBytes(49, p->uid().toLatin1());
        const bool vav = p->type() == ProtocolType(ProtocolType::kVav);
        block.appendStatBytes(50, vav ? QByteArrayLiteral("VAV") : QByteArrayLiteral("Unknown"));
        // Counters 0 to 5 go out under ids 51 to 56, so counter 3 becomes entry 54. Reordering the
        // counters would change what each id reports.
        for (int i = 0; i < 6; ++i)
            block.appendStatUInt(std::uint32_t(51 + i), p->statExt().value(i));
        // Cleared only after the loop has copied the values, so the next login reports just what
        // was counted since this one.
        p->statExt().clear();
        // Every profile's block uses the same id, so the entry repeats once for each profile
        // reported.
        stream.appendStatNested(48, block);
    }
}

// --- session events -----------------------------------------------------------------------------------

void MMPProtocol::handleLoginSuccess(MMPInterface*) {
    MMPProfileNotifies::instance()->handleLoginSuccess(profile_);
    ProfileLoggingObserver::instance()->handleProfileLoggedIn(profile_, 0);
}

void MMPProtocol::handleLoginRejected(MMPInterface*, QString reason) {
    MMPProfileNotifies::instance()->handleLoginRejected(profile_, reason);
}

void MMPProtocol::handleLogout(MMPInterface*, int reason) {
    MMPProfileNotifies::instance()->handleLogout(profile_, reason);
}

void MMPProtocol::handleDisconnected(MMPInterface*, int reason) {
    // Only reason 1 resets the stored status to 0; after any other reason it stays as it was.
    if (reason == 1)
        profile_->setStoredStatus(0);
    // Presence reaches the contacts through the session, so once it is gone their last known
    // states no longer hold.
    profile_->applyToAllContacts(MMPProfile::TreeAction::MarkAllOffline);
    {
        // The tree stays locked for the whole walk, so groups and children cannot change under the
        // loops. Contact locks are taken inside it; code that needs both should keep this order,
        // tree first, to avoid a deadlock.
        std::lock_guard<std::recursive_mutex> tree(profile_->contactTreeMutex());
        for (const IMContactHandle& group : profile_->imGroups()) {
            IMContactHandle::SafeAccessAs<IIMContact> g(&group);
            if (!g)
                continue;
            for (const IMContactHandle& child : g->base()->children()) {
                Contact c(&child);
                // Member lists may change while the profile is offline, so a list received earlier
                // no longer counts as received.
                if (c)
                    c->removeMmpFlags(MmpFlags::MembersReceived);
            }
        }
    }
    profile_->clearInfoRequestQueue();
    // The observers are told last, after the tree lock is released and the contacts are already
    // offline, so they see the final state.
    ProfileLoggingObserver::instance()->handleProfileLostConnection(profile_, 0);
    PresenceObserver::instance()->profileDisconnected(profile_, reason);
}

void MMPProtocol::handleConnectingInfo(MMPInterface*, unsigned int code, unsigned int a, unsigned int b,
                                       unsigned int c) {
    // The position in the table is the code, so entries must not be reordered or removed; codes 0
    // and 2 have no text.
    static const char* const texts[] = {"",
                                        "connecting",
                                        "",
                                        "send hello",
                                        "logined",
                                        "login rejected",
                                        "logout. reason: another connection",
                                        "receiving cl",
                                        "parsing cl",
                                        "contact list received",
                                        "user logout"};
    // Code 5 gives "login rejected", while 11 lies past the end and gives an empty string. The
    // number itself is passed on either way.
    const QString text = code < std::size(texts) ? QString::fromLatin1(texts[code]) : QString();
    ConnectionInfoObserver::instance()->handleConnectingInfo(profile_, text, code, a, b, c);
}

void MMPProtocol::handleUserInfo(MMPInterface*, QMStringHash info) {
    // The entries come in no fixed order, so no branch may rely on another having run. Unknown
    // keys are ignored.
    for (auto it = info.cbegin(); it != info.cend(); ++it) {
        if (it.key() == QLatin1String("KVIM.NICKNAME")) {
            profile_->setNickname(it.value());
            profile_->save();
        } else if (it.key() == QLatin1String("MESSAGES.UNREAD")) {
            profile_->setUnreadMail(it.value().toInt());
        } else if (it.key() == QLatin1String("micblog.status.text")) {
            profile_->micblog() = it.value();
        } else if (it.key() == QLatin1String("timestamp")) {
            // Text that is not a number becomes 0, and the check below then keeps the old skew.
            const qint64 t = it.value().toLongLong();
            if (t > 0) {
                // The skew is local time minus server time: 1007 here against 1000 there stores 7.
                // The widening to qint64 comes before the subtraction because the difference can
                // be negative, as with 995 against 1000, which stores -5.
                profile_->setLocalTimeSkew(long(qint64(nowSeconds()) - t));
                profile_->save();
            }
        }
    }
    // Raised once for the whole block, not once for each key, so listeners find all values already
    // in place.
    MMPProfileNotifies::instance()->handleUserInfo(profile_, false);
}

void MMPProtocol::handleMailboxIncoming(MMPInterface*, MMPMail* mail) {
    if (!mail)
        return;
    // Compared before the new count is stored; afterwards the two would always be equal.
    const bool changed = profile_->unreadMail() != int(mail->unreadCount);
    profile_->setUnreadMail(int(mail->unreadCount));
    MMPProfileNotifies::instance()->handleUserInfo(profile_, changed);
}

void MMPProtocol::handleMailboxStatus(MMPInterface*, int unread) {
    profile_->setUnreadMail(unread);
    // The flag is false here even if the count differs; only handleMailboxIncoming reports a
    // change.
    MMPProfileNotifies::instance()->handleUserInfo(profile_, false);
}

void MMPProtocol::userStatusChanged(MMPInterface*, MMPUserStatusData data) {
    // Stored and saved before the observer is told, so a listener that reads the profile finds the
    // new status.
    profile_->setStoredStatus(data.status);
    profile_->save();
    StatusReachibilityObserver::instance()->handleUserStatusChanged(profile_);
}

void MMPProtocol::protocolStatusChanged(MMPInterface*, MMPProtocolStatusData) {
    // The observer receives the profile without the status data; the current data can be asked for
    // through protocolStatusData().
    StatusReachibilityObserver::instance()->handleProtocolStatusChanged(profile_);
}

void MMPProtocol::saveInterface(MMPInterface*) {
    profile_->save();
}

// --- messages -----------------------------------------------------------------------------------------

void MMPProtocol::handleIncomingMessage(MMPInterface*, QString from, IMIncomingMessagePtr message) {
    // What the contact lookup needs is copied out first, so the message's lock is released before
    // any contact is locked.
    bool multichat = false;
    QString sender;
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        if (!m)
            return;
        multichat = m->multichat;
        sender = m->sender;
    }
    IMContactHandle contact = profile_->contactByUid(from);
    // An unknown sender does not lose the message: a conference or temporary contact is made for
    // it, depending on the multichat mark.
    if (contact.isNull())
        contact = multichat ? profile_->makeConferenceContact(from, from, sender)
                            : profile_->makeTemporaryContact(from);
    if (contact.isNull())
        return;
    bool askCard = false;
    {
        Contact c(&contact);
        if (!c)
            return;
        // The arrival of a message ends the typing mark of this contact.
        c->setTypingSince(0);
        // A display name equal to the uid means that no real name is known yet. Conferences are
        // left out, since there is no personal card to ask for.
        askCard = c->displayName() == c->uid() && !multichat;
    }
    // Requested outside the block above, because the request receives the same contact whose lock
    // was held there.
    if (askCard)
        profile_->requestContactInfoOnce(contact);
    profile_->statExt().increment(StatExt::Counter::ReceivedMessages);
    IncomingMessageObserver::instance()->handleIncomingMessage(contact, message);
}

void MMPProtocol::handleIncomingOfflineMessage(MMPInterface*, IMIncomingMessagePtr message) {
    profile_->statExt().increment(StatExt::Counter::ReceivedMessages);
    bool multichat = false;
    QString from;
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        if (!m)
            return;
        multichat = m->multichat;
        // No sender address comes as a separate argument here, so it is taken from the message
        // itself.
        from = m->from;
    }
    IMContactHandle contact;
    if (multichat) {
        // The conference is worked out from the whole message, not from `from` alone. If none
        // results, the message goes no further.
        contact = conferenceForMessage(message);
    } else {
        contact = profile_->contactByUid(from);
        if (contact.isNull())
            contact = profile_->makeTemporaryContact(from);
    }
    if (contact.isNull())
        return;
    IncomingMessageObserver::instance()->handleIncomingOfflineMessage(contact, message);
}

void MMPProtocol::handleMessageAck(MMPInterface*, unsigned int messageId, unsigned int status) {
    IMOperationsManager* ops = operations();
    const unsigned opid = operationForKey(messageId);
    if (opid) {
        ops->finishOperation(opid);
        // Kind, contact and member list are read after finishOperation, so a finished operation
        // has to remain readable by its id.
        const quint32 kind = ops->operationKind(opid);
        const IMContactHandle conf = ops->operationContact(opid);
        const bool members = kind == quint32(OperationKind::AddConferenceMembers) ||
                             kind == quint32(OperationKind::RemoveConferenceMembers);
        // The local member list changes only once the server has accepted the request with status
        // 0; after any other status it stays as it was.
        if (members && status == 0 && !conf.isNull()) {
            // Saving is put on a timer, so it takes place after the member list below has been
            // updated.
            profile_->startSaveTimer(IMProfileBase::kSaveAfterListMs);
            Contact c(&conf);
            if (c) {
                if (kind == quint32(OperationKind::AddConferenceMembers))
                    c->chat()->addMembers(ops->operationStringList(opid));
                else
                    c->chat()->removeMembers(ops->operationStringList(opid));
            }
        }
    }
    // Also raised when no operation matched; opid is then 0 and the observer has to cope with
    // that.
    IncomingMessageObserver::instance()->handleMessageAck(profile_, opid, status);
}

void MMPProtocol::handleRestoredTextAck(MMPInterface*, quint64 reference, unsigned int status) {
    // The 64-bit reference identifies the message by itself, so no operation is looked up or
    // finished.
    IncomingMessageObserver::instance()->handleRestoredMessageAck(profile_, reference, status);
}

void MMPProtocol::handleTyping(MMPInterface*, IMIncomingMessageParamsPtr params) {
    QString sender;
    {
        IMIncomingMessageParamsPtr::SafeAccessAs<> p(params);
        if (!p)
            return;
        sender = p->sender;
    }
    // Typing from an unknown sender is dropped; unlike a message, it does not create a temporary
    // contact.
    const IMContactHandle contact =
        changeContact(profile_, sender, [](MMPContact* c) { c->setTypingSince(nowSeconds()); });
    if (!contact.isNull())
        IncomingMessageObserver::instance()->handleTyping(contact, true);
}

void MMPProtocol::handleTypingConference(MMPInterface*, QString chat, QString member) {
    // The time is set on the conference contact, and the member who types is named only in the
    // event.
    const IMContactHandle contact =
        changeContact(profile_, chat, [](MMPContact* c) { c->setTypingSince(nowSeconds()); });
    if (!contact.isNull())
        IncomingMessageObserver::instance()->handleTypingConference(contact, true, member);
}

void MMPProtocol::handleSMSAck(MMPInterface*, unsigned int sequence, unsigned int status) {
    const unsigned opid = operationForKey(sequence);
    // Without a matching operation there is no contact to report on, so the acknowledgement ends
    // here, unlike in handleMessageAck.
    if (!opid)
        return;
    operations()->finishOperation(opid);
    const IMContactHandle contact = operations()->operationContact(opid);
    // Only the lowest bit of the status is passed on: 1 and 3 give 1, while 0 and 2 give 0.
    MMPProfileNotifies::instance()->handleSMSAck(contact, status & 1, opid);
}

void MMPProtocol::handleIncomingSMS(MMPInterface*, IMIncomingMessageParamsPtr params) {
    QString number;
    QString text;
    {
        IMIncomingMessageParamsPtr::SafeAccessAs<> p(params);
        if (!p)
            return;
        number = p->sender;
        text = p->text;
    }
    // Phone contacts carry "number@phone" as their uid; the lookup matches that form too.
    const IMContactHandleList found = profile_->findContactByUid(number);
    // An SMS from a number that matches no contact is dropped, and no contact is made for it. When
    // several match, the first one receives the message.
    if (found.isEmpty() || found.first().isNull())
        return;
    // An SMS arrives as bare parameters, so a message object is built to let it travel the same
    // way as ordinary messages, with the sms mark telling them apart.
    IMIncomingMessagePtr message(new MMPIncomingMessage());
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        m->text = text;
        m->sms = true;
        m->from = number;
    }
    profile_->statExt().increment(StatExt::Counter::ReceivedMessages);
    IncomingMessageObserver::instance()->handleIncomingMessage(found.first(), message);
}

void MMPProtocol::handleWakeUp(MMPInterface*, IMIncomingMessageParamsPtr params) {
    QString sender;
    QString chatSender;
    std::uint32_t messageId = 0;
    {
        IMIncomingMessageParamsPtr::SafeAccessAs<> p(params);
        if (!p)
            return;
        sender = p->sender;
        chatSender = p->chatSender;
        messageId = p->messageId;
    }
    // A wake-up from an unknown sender stops here, before any operation is finished.
    const IMContactHandle contact = profile_->contactByUid(sender);
    if (contact.isNull())
        return;
    // Only this profile's own wake-up operation with that key is completed.
    const unsigned opid = operationForKey(messageId);
    if (opid && operations()->operationKind(opid) == quint32(OperationKind::WakeUp))
        operations()->finishOperation(opid);
    IncomingMessageObserver::instance()->handleIncomingWakeUp(contact, chatSender);
}

// --- presence and calls -------------------------------------------------------------------------------

void MMPProtocol::handleUserStatusChange(MMPInterface*, MMPUserStatusChange change) {
    // The lambda may capture `change` by reference because changeContact calls it before returning
    // and does not keep it.
    const IMContactHandle contact = changeContact(profile_, change.email, [&](MMPContact* c) {
        c->setStatus(change.status);
        c->setStatusUri(change.statusUri);
        c->setStatusTitle(change.statusTitle);
        c->setStatusDesc(change.statusDesc);
        c->setUserAgent(change.clientId);
        c->setVoice(change.voice);
        c->setVideo(change.video);
        // The flag is set or removed on every change, so a contact that was invisible earlier does
        // not stay marked.
        if (change.invisibleBit)
            c->addFlags(ContactFlags::Invisible);
        else
            c->removeFlags(ContactFlags::Invisible);
    });
    if (!contact.isNull())
        PresenceObserver::instance()->handlePresence(contact);
}

void MMPProtocol::handleUserExtStatusChange(MMPInterface*, QString email, QMStringHash values) {
    const IMContactHandle contact = profile_->contactByUid(email);
    if (contact.isNull())
        return;
    // Of all the values only the location is used here. If the key is missing, the coordinates
    // stay as they were, yet handleLocation is still raised.
    const auto geo = values.constFind(QStringLiteral("geo-point"));
    if (geo != values.cend()) {
        Contact c(&contact);
        // An empty value withdraws the location, which is stored as 0 and 0.
        if (c && geo.value().isEmpty()) {
            c->setLatitude(0);
            c->setLongitude(0);
        } else if (c) {
            // Latitude comes first: "55.5;37.25" stores 55.5 and 37.25. A part that is not a
            // number stores 0, and a value without a semicolon changes nothing.
            const QStringList parts = geo.value().split(QLatin1Char(';'));
            if (parts.size() >= 2) {
                bool ok = false;
                const float lat = parts.at(0).toFloat(&ok);
                c->setLatitude(ok ? double(lat) : 0.0);
                const float lon = parts.at(1).toFloat(&ok);
                c->setLongitude(ok ? double(lon) : 0.0);
            }
        }
    }
    PresenceObserver::instance()->handleLocation(contact);
}

void MMPProtocol::handleUserBlogStatus(MMPInterface*, IMMicropostMessage post) {
    const IMContactHandle contact =
        changeContact(profile_, post.author, [&](MMPContact* c) { c->setBlogStatus(post.text); });
    // Raised without the contact's lock: listeners take it themselves.
    if (!contact.isNull())
        IncomingMessageObserver::instance()->handleMicropost(contact, post);
}

void MMPProtocol::handleVoipSession(MMPInterface*, IMUdpMediaConfig config) {
    // Call events name their session in the config, so no contact is looked up. This observer does
    // not receive the profile, while the one in handleUdpMedia does.
    VoIPSessionObserver::instance()->handleVoipSession(config);
}

void MMPProtocol::handleUdpMedia(MMPInterface*, IMUdpMediaConfig config) {
    UdpMediaObserver::instance()->handleUdpMedia(profile_, config);
}

void MMPProtocol::handleUdpMediaAckStatusOk(MMPInterface*, QByteArray sessionId) {
    // The session id alone is enough from here on: the parser raises the acknowledgement events
    // only after isKnownCall has matched the id, the peer and the request number.
    UdpMediaAckObserver::instance()->handleUdpMediaAckStatusOk(sessionId);
}

void MMPProtocol::handleUdpMediaAckStatusClose(MMPInterface*, QByteArray sessionId) {
    UdpMediaAckObserver::instance()->handleUdpMediaAckStatusClose(sessionId);
}

void MMPProtocol::handleUdpMediaAckStatusDecline(MMPInterface*, QByteArray sessionId) {
    UdpMediaAckObserver::instance()->handleUdpMediaAckStatusDecline(sessionId);
}

void MMPProtocol::handleUdpMediaAckSignallingJson(MMPInterface*, QByteArray sessionId, QByteArray json) {
    // The bytes are handed over unparsed, so checking that they form valid JSON is left to the
    // receiver.
    UdpMediaAckObserver::instance()->handleUdpMediaAckSignallingJson(sessionId, json);
}

} // namespace MPL
