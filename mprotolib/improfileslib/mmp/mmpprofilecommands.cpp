// The KVIM profile's requests: each runs on "mpl", sends its command and files the operation under the
// command's sequence number (or extension id) so that the adapter finds it when the answer comes; an
// operation that expires unanswered is reported with its failure value.
#include "mprotolib/improfileslib/imcontactbase.h"
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/mmp/mmpsearchparams.h"
#include "qmlib/combaselib/observers/improfileslibobservers.h"

namespace {

IMOperationsManager* ops() {
    return IMProfilesManager::operationsManagerInstance();
}

// What a request needs of a contact, read under its lock.
struct ContactFields {
    // Stays false when the handle gives no MMPContact. The other fields then hold their defaults,
    // and a groupIndex of 0 looks just like a real group's index, so test this before using them.
    bool valid = false;
    QMString address;
    QMString nickname;
    QMString phones;
    quint32 id = 0;
    quint32 kvimFlags = 0;
    // Sent as the group number of a contact that is not being moved, and as a group's own number
    // in renameGroup and removeGroup. groupIndex is what the target group supplies when a contact
    // is added or moved.
    qint32 groupId = 0;
    int groupIndex = 0;
};

// Copies the values out so that the contact is released on return, before any command is sent. A
// caller works on a snapshot: a later change to the contact does not show in it.
ContactFields fieldsOf(const IMContactHandle& contact) {
    ContactFields f;
    IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
    if (!c)
        return f;
    f.valid = true;
    f.address = c->email();
    f.nickname = c->displayName();
    f.phones = c->phones();
    f.id = c->id();
    f.kvimFlags = c->kvimFlags();
    f.groupId = c->groupId();
    f.groupIndex = c->groupIndex();
    return f;
}

// A modify or remove of a group must say that the entry is a group, or the server looks for a contact
// under the group's number. Groups made here, and the listed groups of some servers, lack that bit.
quint32 groupCommandFlags(const ContactFields& f) {
    return f.kvimFlags | KvimFlags::GroupEntry;
}

} // namespace

// Ties an operation to the command just sent. The sequence number comes from the session call, so
// the command has gone out before this runs, and extras such as a text, number or list are put on
// the operation by the caller afterwards.
void MMPProfile::fileOperation(unsigned opid, quint32 seq, OperationKind kind, const IMContactHandle& contact,
                               const IMContactHandle& second, int subKind) {
    IMOperationsManager* registry = ops();
    // The operation may have ended while the request waited for its thread. Nothing is registered
    // for it then, although the command itself was sent.
    if (!registry->operationExists(opid))
        return;
    // The callback holds a plain this pointer and may fire after the profile is gone. The weak
    // token tells it so: once alive_ is released, lock() gives null and the expiry is dropped
    // without touching the profile.
    std::weak_ptr<bool> alive = alive_;
    // Kind and contact are read from the operation when it expires, not captured here, so the
    // values set on it below are the ones reported.
    auto expired = [this, alive](IMOperation* op) {
        if (alive.lock())
            operationExpired(op->kind(), op->opid(), op->contact());
    };
    registry->registerOperation(opid, operationOwner(), seq, expired, subKind);
    registry->setOperationSeq(opid, seq);
    registry->setOperationKind(opid, kind);
    // An empty handle is skipped, which leaves the operation's contact as it was instead of
    // clearing it.
    if (contact)
        registry->setOperationContact(opid, contact);
    if (second)
        registry->setOperationSecondContact(opid, second);
}

// Turns an expiry into the same observer call that reports a result, so that whoever waits for the
// opid gets an end to it. Kinds without a case, such as WakeUp, Micropost, ContactCard and the
// conference member changes, expire silently; a new kind that someone waits for needs its own case
// here.
void MMPProfile::operationExpired(quint32 kind, unsigned opid, const IMContactHandle& contact) {
    // Must differ from 0, which removeContact passes to the same observer for a removal that
    // succeeded.
    constexpr unsigned kExpired = 1;
    MMPCLOperationsObserver* cl = MMPCLOperationsObserver::instance();
    switch (OperationKind(kind)) {
    case OperationKind::RenameGroup:
        return cl->handleGroupRenamed(opid, contact, kExpired);
    case OperationKind::AddGroup:
        return cl->handleGroupAdded(opid, contact, kExpired);
    case OperationKind::RemoveGroup:
        return cl->handleGroupRemoved(opid, contact, kExpired);
    case OperationKind::AddContact:
        return cl->handleContactAdded(opid, contact, kExpired);
    case OperationKind::RemoveContact:
        return cl->handleContactRemoved(opid, contact, kExpired);
    case OperationKind::RenameContact:
        return cl->handleContactRenamed(opid, contact, kExpired);
    case OperationKind::MoveContact:
        return cl->handleContactMoved(opid, contact, kExpired);
    case OperationKind::AddConference:
        return cl->handleConferenceAdded(opid, contact, kExpired);
    case OperationKind::SetVisible:
        return cl->visibleFlagAdded(opid, contact, kExpired);
    case OperationKind::ClearVisible:
        return cl->visibleFlagRemoved(opid, contact, kExpired);
    case OperationKind::SetInvisible:
        return cl->invisibleFlagAdded(opid, contact, kExpired);
    case OperationKind::ClearInvisible:
        return cl->invisibleFlagRemoved(opid, contact, kExpired);
    case OperationKind::SetIgnore:
        return cl->ignoreFlagAdded(opid, contact, kExpired);
    case OperationKind::ClearIgnore:
        return cl->ignoreFlagRemoved(opid, contact, kExpired);
    case OperationKind::UpdateContact:
        return cl->contactUpdated(opid, contact, kExpired);
    case OperationKind::SendMessage:
        return IncomingMessageObserver::instance()->handleMessageAck(this, opid, kExpired);
    case OperationKind::SendSms:
        return IncomingMessageObserver::instance()->handleSMSAck(this, opid, kExpired);
    case OperationKind::MemberSearch:
        // This call takes no result code, so a search that expires is reported as one with empty
        // results. The web key below likewise reports an empty key.
        return MMPProfileNotifies::instance()->handleSearchResults(this, {}, opid);
    case OperationKind::WebKey:
        return RequestMPOPSessionKeyObserver::instance()->handleMPOPSessionKey(this, opid, QMString());
    default:
        return;
    }
}

// Messages

void MMPProfile::sendMessage(const IMContactHandle& contact, const QMString& text, unsigned opid) {
    onMpl([this, contact, text, opid] {
        const ContactFields f = fieldsOf(contact);
        // Nothing is sent or filed here without a session or a usable contact, so the opid gets no
        // expiry callback from this method. The other requests that return early on this test
        // behave alike.
        if (!session_ || !f.valid)
            return;
        // The reference is already on the operation and travels with the message. It is separate
        // from the id that the session returns, which is what the operation is filed under.
        const quint64 reference = ops()->operationReference(opid);
        const quint32 id = session_->sendMessage(f.address, text, reference);
        fileOperation(opid, id, OperationKind::SendMessage, contact);
    });
}

void MMPProfile::sendTyping(const IMContactHandle& contact, bool typing) {
    // Only the start of typing is sent; a call with false does nothing.
    if (!typing)
        return;
    onMpl([this, contact] {
        const ContactFields f = fieldsOf(contact);
        if (session_ && f.valid)
            session_->sendTyping(f.address);
    });
}

// The phone number alone addresses the message. The contact is merely attached to the operation,
// so it may be empty and is not checked.
void MMPProfile::sendSms(const QMString& phone, const IMContactHandle& contact, const QMString& text,
                         unsigned opid) {
    onMpl([this, phone, contact, text, opid] {
        if (!session_)
            return;
        const quint32 seq = session_->sendSMS(phone, text);
        fileOperation(opid, seq, OperationKind::SendSms, contact);
    });
}

void MMPProfile::sendWakeUp(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] {
        const ContactFields f = fieldsOf(contact);
        if (!session_ || !f.valid)
            return;
        fileOperation(opid, session_->sendWakeUp(f.address), OperationKind::WakeUp, contact);
    });
}

void MMPProfile::sendBlogUpdate(const QMString& text) {
    onMpl([this, text] {
        // The text is kept and the observers are told even without a session; only the command to
        // the server depends on one.
        micblog_ = text;
        if (session_)
            session_->changeMicroblogStatus(text);
        MMPProfileNotifies::instance()->handleUserInfo(this, false);
    });
}

void MMPProfile::sendMicropostReply(const QMString& text, quint32 id1, quint32 id2, bool updateStatus,
                                    unsigned opid) {
    onMpl([this, text, id1, id2, updateStatus, opid] {
        if (session_)
            fileOperation(opid, session_->postMicroblog(text, id1, id2, updateStatus),
                          OperationKind::Micropost);
    });
}

// Cards and search

void MMPProfile::requestCard(const IMContactHandle& contact, unsigned opid, int subKind) {
    // Runs directly on the calling thread, unlike the public requests, so a caller must already be
    // where the session may be used.
    const ContactFields f = fieldsOf(contact);
    if (!session_ || !f.valid)
        return;
    const quint32 seq = session_->requestAnketa(f.address);
    // A zero number means there is no answer to wait for. The operation is finished at once
    // instead of being filed under 0 and left to run out.
    if (!seq) {
        ops()->finishOperation(opid);
        return;
    }
    // The empty second contact is there only to reach subKind, which tells a card asked for a
    // listed contact from one asked for a new contact.
    fileOperation(opid, seq, OperationKind::ContactCard, contact, {}, subKind);
}

void MMPProfile::requestContactInfo(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] { requestCard(contact, opid, int(CardRequestKind::ListedContact)); });
}

// Asks for a contact's card unless InfoRequested is already set. The mark is set before the
// request and not taken back here, so a request that could not be sent is not repeated by a later
// call either.
void MMPProfile::requestContactInfoOnce(const IMContactHandle& contact) {
    onMpl([this, contact] {
        {
            // The inner block ends this access before requestCard, which opens its own on the same
            // contact. Test and mark share one access, so two calls cannot both find the flag
            // clear.
            IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
            if (!c || c->hasFlag(ContactFlags::InfoRequested))
                return;
            c->addFlags(ContactFlags::InfoRequested);
        }
        requestCard(contact, ops()->createOperation(kOperationLifetimeSeconds),
                    int(CardRequestKind::NewContact));
    });
}

// Puts a contact in line for processInfoRequestQueue. InfoQueued keeps out duplicates, and since
// taking the contact from the queue does not clear it, the contact is queued once for as long as
// the flag stands.
void MMPProfile::queueInfoRequest(const IMContactHandle& contact) {
    IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
    if (!c || c->hasFlag(ContactFlags::InfoQueued))
        return;
    c->addFlags(ContactFlags::InfoQueued);
    infoRequestQueue_.append(contact);
}

// Sends the queued card requests in batches, so that a long list does not go to the server in one
// burst. With a limit of 5 and 12 contacts waiting, the turns would take 5, 5 and 2, and a fourth
// would find nothing and end the chain.
void MMPProfile::processInfoRequestQueue() {
    int taken = 0;
    while (taken < kInfoRequestsPerTurn && !infoRequestQueue_.isEmpty()) {
        const IMContactHandle contact = infoRequestQueue_.takeFirst();
        const unsigned opid = ops()->createOperation(kOperationLifetimeSeconds);
        requestCard(contact, opid, int(CardRequestKind::ListedContact));
        ops()->setOperationNumber(opid, 4);
        ++taken;
    }
    // An empty turn schedules no successor. Contacts queued after that wait until this method is
    // called again.
    if (!taken)
        return;
    // The same token as in fileOperation: the delayed call does nothing if the profile has gone in
    // the meantime.
    std::weak_ptr<bool> alive = alive_;
    infoRequestCall_ =
        platform::Clock::instance().callAfter(kInfoRequestTurnMs, profileThread()->context(), [this, alive] {
            if (alive.lock())
                processInfoRequestQueue();
        });
}

void MMPProfile::clearInfoRequestQueue() {
    // A turn already scheduled is left alone; it finds the queue empty and stops by itself.
    infoRequestQueue_.clear();
}

int MMPProfile::infoRequestQueueSize() const {
    return int(infoRequestQueue_.size());
}

void MMPProfile::searchMembers(const MPL::MMPSearchParams& params, unsigned opid) {
    // The parameters are copied before the call leaves this thread.
    auto copy = std::make_shared<MPL::MMPSearchParams>(params);
    onMpl([this, copy, opid] {
        if (!session_)
            return;
        // Counted after the session test, so only searches that are really passed to the session
        // add to the figure.
        statExt().increment(StatExt::Counter::MemberSearches);
        const quint32 id = session_->searchBuddies(*copy);
        fileOperation(opid, id, OperationKind::MemberSearch, {}, {},
                      int(CardRequestKind::MemberSearchByProfile));
    });
}

// Authorization

void MMPProfile::requestAuthorization(const QMString& email, const QMString& text, bool invite) {
    onMpl([this, email, text, invite] {
        if (!session_)
            return;
        session_->requestAuthorization(email, text, invite);
        // Reported as soon as the request is handed to the session. No operation is filed, so this
        // says nothing about the other side's answer.
        GenericObserver::instance()->authRequestSended(this, email, text);
    });
}

void MMPProfile::authContact(const QMString& uid) {
    onMpl([this, uid] {
        if (session_)
            session_->authorize(uid);
    });
}

// Conferences

void MMPProfile::addConferenceParticipants(const IMContactHandle& conference, const QMStringList& uids,
                                           unsigned opid) {
    addMultichatMembers(conference, uids, opid);
}

void MMPProfile::requestMultichatParticipants(const IMContactHandle& conference) {
    // There is no opid: the member list that comes back is not tied to an operation.
    onMpl([this, conference] {
        const ContactFields f = fieldsOf(conference);
        if (session_ && f.valid)
            session_->requestMultichatMembers(f.address);
    });
}

void MMPProfile::addMultichatMembers(const IMContactHandle& conference, const QMStringList& emails,
                                     unsigned opid) {
    onMpl([this, conference, emails, opid] {
        const ContactFields f = fieldsOf(conference);
        if (!session_ || !f.valid)
            return;
        fileOperation(opid, session_->addMultichatMembers(f.address, emails),
                      OperationKind::AddConferenceMembers, conference);
        // Kept on the operation so that the addresses asked for are still at hand when the answer
        // comes.
        ops()->setOperationStringList(opid, emails);
    });
}

void MMPProfile::removeMultichatMembers(const IMContactHandle& conference, const QMList<QMString>& members,
                                        unsigned opid) {
    onMpl([this, conference, members, opid] {
        const ContactFields f = fieldsOf(conference);
        if (!session_ || !f.valid)
            return;
        const QMStringList list(members);
        fileOperation(opid, session_->removeMultichatMembers(f.address, list),
                      OperationKind::RemoveConferenceMembers, conference);
        ops()->setOperationStringList(opid, list);
    });
}

// Web keys, push, calls

void MMPProfile::requestMPOPKey(unsigned opid) {
    onMpl([this, opid] {
        if (session_)
            fileOperation(opid, session_->requestMPOPSession(), OperationKind::WebKey);
    });
}

// The upload takes two steps. A web key is requested first and the photo is parked on an operation
// made here; completeMPOPKeyRequest then takes the photo back by opid and uploads it with the key.
void MMPProfile::uploadOwnPhoto(const QMByteArray& photo) {
    onMpl([this, photo] {
        if (!session_)
            return;
        const unsigned opid = ops()->createOperation(kOperationLifetimeSeconds);
        fileOperation(opid, session_->requestMPOPSession(), OperationKind::PhotoUploadKey);
        ops()->setOperationBytes(opid, photo);
    });
}

// Second step of uploadOwnPhoto. The photo is read from the operation, so this must run before
// that operation is dropped. With an empty key or no session nothing is uploaded.
void MMPProfile::completeMPOPKeyRequest(unsigned opid, const QMString& key) {
    if (key.isEmpty() || !session_)
        return;
    session_->uploadPhoto(ops()->operationBytes(opid), key.toLatin1());
}

void MMPProfile::setBackgroundPNToken(const QMString& platform, const QMString& token,
                                      const QMString& settings, quint32 timeout) {
    // The arguments are captured by value because the caller's references may be gone by the time
    // this runs on the other thread.
    onMpl([=, this] {
        if (session_)
            session_->setBackgroundPNToken(platform, token, settings, timeout);
    });
}

void MMPProfile::sendVoiceCallResult(quint32 result, quint32 flags, const QMString& opponent,
                                     quint32 duration, bool initiator, bool cancelledBeforeBroken) {
    onMpl([=, this] {
        if (session_)
            session_->sendVoiceSuccess(result, flags, opponent, duration, initiator, cancelledBeforeBroken);
    });
}

// The second argument is ignored: the same request goes out for either value.
void MMPProfile::sendVoiceRequest(const IMContactHandle& contact, bool) {
    onMpl([this, contact] {
        const ContactFields f = fieldsOf(contact);
        if (session_ && f.valid)
            session_->requestVoiceSession(f.address);
    });
}

void MMPProfile::requestCallServers() {
    onMpl([this] {
        // A voice session request for nobody: the answer's record names this account's servers and,
        // matching no peer, is offered to no one.
        if (session_)
            session_->requestVoiceSession(QMString());
    });
}

void MMPProfile::sendWebrtcStatusOk(const IMUdpMediaConfig& config) {
    onMpl([this, config] {
        if (session_)
            session_->sendUdpMediaStatusOk(config);
    });
}

void MMPProfile::sendWebrtcStatusDecline(const IMUdpMediaConfig& config) {
    onMpl([this, config] {
        if (session_)
            session_->sendUdpMediaStatusDecline(config);
    });
}

void MMPProfile::sendWebrtcSignallingJson(const IMUdpMediaConfig& config, const QMByteArray& json) {
    onMpl([this, config, json] {
        if (session_)
            session_->sendUdpMediaSignallingJson(config, json);
    });
}

// Contact-list edits

void MMPProfile::addContact(const QMString& email, const QMString& nickname, const QMString& authText,
                            const IMContactHandle& group, quint32 flags, unsigned opid) {
    onMpl([this, email, nickname, authText, group, flags, opid] {
        // Three cases follow. A regular member is answered at once, a temporary contact is reused
        // and turned into a real entry, and an unknown address gets a new contact object.
        IMContactHandle contact = contactByUid(email);
        if (contact && !IMContactBase::isTemporary(contact)) {
            // Already a regular member: nothing is sent.
            ops()->finishOperation(opid);
            MMPCLOperationsObserver::instance()->handleContactAdded(opid, contact, 5);
            return;
        }
        // Tested after the membership check, so that a contact already in the list is answered
        // even without a session.
        if (!session_)
            return;
        if (!contact) {
            // Made before the server has agreed, since the operation needs a contact to carry.
            // This method puts it in no group itself.
            contact = createContact();
            IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
            c->setEmail(email);
            c->setDisplayName(nickname);
        }
        // An empty or unusable group handle falls back to index 0.
        const int index = fieldsOf(group).valid ? fieldsOf(group).groupIndex : 0;
        {
            IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
            // Drops the old group index bits and adds the requested flags; all other bits stay.
            // The new index is not written into the bits here, but goes to the server as a
            // separate argument.
            c->setKvimFlags((c->kvimFlags() & ~quint32(KvimFlags::GroupIndexMask)) | flags);
        }
        const quint32 seq = session_->addContact(email, nickname, authText, quint32(index), 0, flags);
        fileOperation(opid, seq, OperationKind::AddContact, contact, group);
        ops()->setOperationNumber(opid, quint32(index));
        // This text marks a conference being added. It is still sent with the command, but is not
        // announced as an authorization request.
        if (authText != QLatin1String("__conference"))
            GenericObserver::instance()->authRequestSended(this, email, authText);
    });
}

void MMPProfile::removeContact(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] {
        if (IMContactBase::isTemporary(contact)) {
            // A not-in-list contact is only local: it goes at once.
            captureContactList();
            // The removal is made between capturing and merging the contact list, and the save is
            // scheduled only after the merge.
            removeContactFromItsGroup(contact);
            mergeChangesAndReleaseContactList();
            startSaveTimer(kSaveAfterTemporaryMs);
            // This path needs no session and is never filed, so the operation is finished here and
            // the observer is told of success directly.
            ops()->finishOperation(opid);
            MMPCLOperationsObserver::instance()->handleContactRemoved(opid, contact, 0);
            return;
        }
        // For a regular contact only the command is sent; this method leaves the contact in the
        // local list while the answer is awaited.
        const ContactFields f = fieldsOf(contact);
        if (!session_ || !f.valid)
            return;
        const quint32 seq =
            session_->removeContact(f.address, f.id, f.kvimFlags, quint32(f.groupId), f.nickname, f.phones);
        fileOperation(opid, seq, OperationKind::RemoveContact, contact);
    });
}

// The command carries the contact's whole record, so a caller must pass the current flags or
// nickname for whatever it does not change. The local contact is not altered here. Like
// requestCard, this runs directly and relies on its callers for the thread.
void MMPProfile::sendModify(const IMContactHandle& contact, quint32 kvimFlags, const QMString& nickname,
                            OperationKind kind, unsigned opid, const IMContactHandle& group) {
    const ContactFields f = fieldsOf(contact);
    if (!session_ || !f.valid)
        return;
    quint32 groupNumber = quint32(f.groupId);
    // A move puts the target's index in two places. For index 3 the old index bits are cleared, 3
    // is shifted into them and groupNumber is 3 as well. The bits hold only the low byte: index
    // 259 would give 3 there, while groupNumber stays 259.
    if (group) {
        const ContactFields g = fieldsOf(group);
        groupNumber = quint32(g.groupIndex);
        kvimFlags = (kvimFlags & ~quint32(KvimFlags::GroupIndexMask)) |
                    (quint32(g.groupIndex & 0xFF) << KvimFlags::kGroupIndexShift);
    }
    const quint32 seq = session_->modifyContact(f.address, f.id, kvimFlags, groupNumber, nickname, f.phones);
    fileOperation(opid, seq, kind, contact, group);
    // The target number is noted for moves only; the other edits leave the operation's number
    // alone.
    if (group)
        ops()->setOperationNumber(opid, groupNumber);
}

void MMPProfile::renameContact(const IMContactHandle& contact, const QMString& name, unsigned opid) {
    onMpl([this, contact, name, opid] {
        sendModify(contact, fieldsOf(contact).kvimFlags, name, OperationKind::RenameContact, opid);
        // The contact still has its old name at this point, so the new one is kept on the
        // operation until the answer.
        ops()->setOperationText(opid, name);
    });
}

void MMPProfile::moveContact(const IMContactHandle& contact, const IMContactHandle& group, unsigned opid) {
    onMpl([this, contact, group, opid] {
        const ContactFields f = fieldsOf(contact);
        sendModify(contact, f.kvimFlags, f.nickname, OperationKind::MoveContact, opid, group);
    });
}

// Sends the contact as it stands locally, so any change must be made to the contact before this is
// called, as the phone methods do.
void MMPProfile::modifyContact(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] {
        const ContactFields f = fieldsOf(contact);
        sendModify(contact, f.kvimFlags, f.nickname, OperationKind::UpdateContact, opid);
    });
}

// Phones are held as one comma-separated string without plus signs. Adding "+100" to "200" gives
// "200,100"; adding it again changes nothing and sends nothing.
void MMPProfile::addContactPhone(const IMContactHandle& contact, const QMString& number) {
    onMpl([this, contact, number] {
        QMString clean = number;
        clean.remove(QLatin1Char('+'));
        {
            // The access ends with this block, before modifyContact reads the contact again. The
            // new number must be stored by then, because sendModify takes the phones from the
            // contact.
            IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
            if (!c)
                return;
            QMStringList phones = c->phones().split(QLatin1Char(','), Qt::SkipEmptyParts);
            // A number made up only of plus signs is empty by now and is dropped like a duplicate.
            if (clean.isEmpty() || phones.contains(clean))
                return;
            phones.append(clean);
            c->setPhones(phones.join(QLatin1Char(',')));
        }
        modifyContact(contact, ops()->createOperation(kOperationLifetimeSeconds));
    });
}

void MMPProfile::clearContactPhones(const IMContactHandle& contact) {
    onMpl([this, contact] {
        {
            IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
            if (!c)
                return;
            // Emptied locally first, since the modify command below sends whatever phones the
            // contact holds.
            c->setPhones(QMString());
        }
        modifyContact(contact, ops()->createOperation(kOperationLifetimeSeconds));
    });
}

void MMPProfile::addToVisibleList(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] {
        const ContactFields f = fieldsOf(contact);
        // The bit is set only in the flags that are sent. The local contact keeps its old flags
        // here, as in the other list edits below.
        sendModify(contact, f.kvimFlags | KvimFlags::VisibleTo, f.nickname, OperationKind::SetVisible, opid);
    });
}

void MMPProfile::removeFromVisibleList(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] {
        const ContactFields f = fieldsOf(contact);
        sendModify(contact, f.kvimFlags & ~quint32(KvimFlags::VisibleTo), f.nickname,
                   OperationKind::ClearVisible, opid);
    });
}

void MMPProfile::addToInvisibleList(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] {
        const ContactFields f = fieldsOf(contact);
        // VisibleTo is left as it is: neither list edit clears the other's bit.
        sendModify(contact, f.kvimFlags | KvimFlags::InvisibleTo, f.nickname, OperationKind::SetInvisible,
                   opid);
    });
}

void MMPProfile::removeFromInvisibleList(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] {
        const ContactFields f = fieldsOf(contact);
        sendModify(contact, f.kvimFlags & ~quint32(KvimFlags::InvisibleTo), f.nickname,
                   OperationKind::ClearInvisible, opid);
    });
}

void MMPProfile::addToIgnoreList(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] {
        const ContactFields f = fieldsOf(contact);
        // Needed here because addContact takes the address as plain text and does not look at this
        // contact's validity; sendModify would test it again by itself.
        if (!f.valid)
            return;
        if (IMContactBase::isTemporary(contact)) {
            // Not in the list yet: it is added with the ignore mark.
            addContact(f.address, f.nickname, QMString(), {}, KvimFlags::Ignored, opid);
            return;
        }
        sendModify(contact, f.kvimFlags | KvimFlags::Ignored, f.nickname, OperationKind::SetIgnore, opid);
    });
}

void MMPProfile::removeFromIgnoreList(const IMContactHandle& contact, unsigned opid) {
    onMpl([this, contact, opid] {
        const ContactFields f = fieldsOf(contact);
        // Only the mark goes. A contact that addToIgnoreList had to add stays in the list.
        sendModify(contact, f.kvimFlags & ~quint32(KvimFlags::Ignored), f.nickname,
                   OperationKind::ClearIgnore, opid);
    });
}

void MMPProfile::addGroup(const QMString& name, unsigned opid) {
    onMpl([this, name, opid] {
        if (!session_)
            return;
        // The new group gets the index after the highest one in use, and gaps are not filled:
        // server groups at 0, 1 and 4 give 5, and no groups give 0. Local groups are skipped, so
        // their indexes do not count.
        int index = 0;
        for (const IMContactHandle& g : imGroups()) {
            IMContactHandle::SafeAccessAs<MMPContact> grp(&g);
            if (grp && !grp->isLocalGroup())
                index = qMax(index, grp->groupIndex() + 1);
        }
        IMContactHandle group = createContact();
        {
            IMContactHandle::SafeAccessAs<MMPContact> g(&group);
            // This is the local mark of a group. The protocol's GroupEntry bit is not set here,
            // which is why later commands go through groupCommandFlags.
            g->addFlags(ContactFlags::Group);
            g->setGroupIndex(index);
            g->setDisplayName(name);
        }
        fileOperation(opid, session_->addGroup(name, quint32(index)), OperationKind::AddGroup, group);
        // Index and name stay with the operation as well as on the new group object.
        ops()->setOperationNumber(opid, quint32(index));
        ops()->setOperationText(opid, name);
    });
}

void MMPProfile::renameGroup(const IMContactHandle& group, const QMString& name, unsigned opid) {
    onMpl([this, group, name, opid] {
        const ContactFields f = fieldsOf(group);
        if (!session_ || !f.valid)
            return;
        // The server finds the group by number, so the new name can simply replace the old; the
        // local group is not renamed here.
        fileOperation(opid, session_->modifyGroup(quint32(f.groupId), groupCommandFlags(f), name),
                      OperationKind::RenameGroup, group);
        ops()->setOperationText(opid, name);
    });
}

void MMPProfile::removeGroup(const IMContactHandle& group, unsigned opid) {
    onMpl([this, group, opid] {
        const ContactFields f = fieldsOf(group);
        if (!session_ || !f.valid)
            return;
        // The group's current name goes along with its number and flags. The local group stays
        // until something else removes it.
        fileOperation(opid, session_->removeGroup(f.nickname, quint32(f.groupId), groupCommandFlags(f)),
                      OperationKind::RemoveGroup, group);
    });
}

// Looks a server group up by its serverPos, not by the groupIndex that addGroup assigns. Local
// groups are passed over, the first match wins, and an empty handle means there is none.
IMContactHandle MMPProfile::groupByIndex(int index) const {
    for (const IMContactHandle& g : imGroups()) {
        IMContactHandle::SafeAccessAs<MMPContact> grp(&g);
        if (grp && !grp->isLocalGroup() && grp->serverPos() == index)
            return g;
    }
    return {};
}
