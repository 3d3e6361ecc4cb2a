// The adapter's handling of the server contact list, the answers to contact-list commands, user cards
// and member searches, and conferences.
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/mmp/mmpanketainfo.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/mmp/mmpprofilesfactory.h"
#include "mprotolib/improfileslib/observers/clopsobservers.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "mprotolib/mmp/mmpinterface.h"
#include "mprotolib/mmp/mmpprotocol.h"
#include "mprotolib/mmp/mmpstream.h"
#include "platform/foundation/clock.h"

#include <algorithm>

namespace MPL {

namespace {

using Contact = IMContactHandle::SafeAccessAs<MMPContact>;

// One manager serves all profiles, which is why registering an operation also takes the profile's
// operation owner next to the sequence number.
IMOperationsManager* operations() {
    return IMProfilesManager::operationsManagerInstance();
}

// Seconds since 1970 cut to 32 unsigned bits, which is enough until the year 2106. Card times are
// stored and compared in this unit.
quint32 nowSeconds() {
    return quint32(platform::Clock::instance().now().toSecsSinceEpoch());
}

// A handle that gives no contact counts as not local. The accessor lives just for this call, so
// the caller holds no lock on the group afterwards.
bool isLocal(const IMContactHandle& group) {
    Contact g(&group);
    return g && g->isLocalGroup();
}

// The id is signed, so callers convert the record's unsigned index with qint32 before comparing. A
// handle that gives no contact yields -1.
qint32 groupIdOf(const IMContactHandle& group) {
    Contact g(&group);
    return g ? g->groupId() : -1;
}

} // namespace

// --- contact list -------------------------------------------------------------------------------------

void MMPProtocol::handleContactListGroups(MMPInterface*, QList<MMPContactData*> groups) {
    // The flag makes the opening steps run once per list. A further groups packet that comes
    // before the list is complete finds it set and just adds its groups; the complete part takes
    // it off, so the next list starts afresh.
    if (!profile_->hasFlag(ProfileFlags::ReceivingList)) {
        profile_->captureContactList();
        profile_->addFlags(ProfileFlags::ReceivingList);
        profile_->beginContactList();
        profile_->clearInfoRequestQueue();
        // Without this reset, one cut-off list would keep later, whole lists from removing
        // anything.
        listTruncated_ = false;
        profile_->beginDeniedList();
    }
    // One scratch contact carries the values of each record in turn. The fields set below are
    // overwritten on every pass, so nothing of the previous group remains in them.
    const IMContactHandle templ = profile_->createContact();
    for (const MMPContactData* g : groups) {
        {
            Contact t(&templ);
            t->setGroupId(qint32(g->groupIndex));
            t->setDisplayName(g->nickname);
            // Must come before setGroupIndex(): setting the flags as a whole afterwards would wipe
            // the number from their top byte. A group numbered 3 with flags 0x2 ends up with
            // 0x03000002.
            t->setKvimFlags(g->flags);
            // The group's number also goes into the top byte of its flags, where the group commands
            // (adds into it, moves, lookups by number) read it; servers need not repeat it there.
            t->setGroupIndex(int(g->groupIndex));
            t->setServerKvimFlags(g->serverFlags);
        }
        // Called after the inner block has closed, so the template is not locked by this function
        // while the profile reads it.
        profile_->findOrCreateGroup(templ);
    }
}

void MMPProtocol::handleContactListPart(MMPInterface*, MMPContactListPartData part) {
    profile_->addFlags(ProfileFlags::ListReceived);
    // Once set, it stays set for the remaining parts: a later intact part cannot make up for
    // records lost in an earlier one.
    if (part.truncated)
        listTruncated_ = true;
    const IMContactHandle templ = profile_->createContact();
    // Declared outside the loop so that shareExtras() is handed the same pointer for each record
    // of this part, instead of an empty one every time.
    QSharedDataPointer<MMPContactExtras> lastExtras;
    // Taken once per part. The groups packet has already made the groups, and applying contacts
    // below relies on this one set.
    const IMContactHandleList groups = profile_->imGroups();
    for (const MMPContactData* r : part.contacts) {
        if (r->flags & KvimFlags::Ignored) {
            // An ignored contact is not listed (the sweep takes it out of its group), but whoever still
            // holds it, an open chat, must read it as ignored, and so must a contact made for it later.
            profile_->addListedDenied(
                r->email, {r->contactId, r->flags, qint32(r->groupIndex), int(r->groupIndex), r->nickname});
            // The address may be held by more than one contact object, so all that are found get
            // the flag.
            for (const IMContactHandle& known : profile_->findContactByUid(r->email)) {
                Contact c(&known);
                if (c)
                    c->setKvimFlags(c->kvimFlags() | KvimFlags::Ignored);
            }
            continue;
        }
        IMContactHandle group;
        // For conferences and phone contacts the flag decides the group, and the record's group
        // number is not used to place them. A record with both flags goes to the conferences,
        // since that test comes first.
        if (r->flags & KvimFlags::Conference) {
            group = profile_->conferencesGroup();
        } else if (r->flags & KvimFlags::Phone) {
            group = profile_->phonesGroup();
        } else {
            // First choice is a server group with the record's number. If a local group and a
            // server group both have number 2, the server group wins, whatever their order in the
            // list.
            for (const IMContactHandle& g : groups) {
                if (!isLocal(g) && groupIdOf(g) == qint32(r->groupIndex)) {
                    group = g;
                    break;
                }
            }
            // No server group matched, so a local group with the same number is accepted as well.
            // The first one in the list is taken.
            if (group.isNull()) {
                for (const IMContactHandle& g : groups) {
                    if (groupIdOf(g) == qint32(r->groupIndex)) {
                        group = g;
                        break;
                    }
                }
            }
        }
        // A record whose group is unknown is skipped alone; the records after it still count.
        if (group.isNull())
            continue;
        {
            // The mark goes on the group, not on the record's contact: it tells that the list
            // being received has an entry for this special group.
            Contact g(&group);
            if (g && (r->flags & (KvimFlags::Conference | KvimFlags::Phone)))
                g->addFlags(ContactFlags::Confirmed);
        }
        {
            Contact t(&templ);
            // The template still holds the record before. Clearing it first keeps any value that
            // is not set below from passing to the next contact.
            t->clear();
            t->setId(r->contactId);
            t->setEmail(r->email);
            t->setGroupId(qint32(r->groupIndex));
            t->setDisplayName(r->nickname);
            t->setKvimFlags(r->flags);
            t->setServerKvimFlags(r->serverFlags);
            t->setStatus(r->status);
            t->setId1(r->value12);
            t->setId2(r->value13);
            t->setTime(r->value14);
            t->setComSupport(r->features);
            t->setPhones(r->phones);
            t->setStatusUri(r->statusUri);
            t->setStatusTitle(r->statusTitle);
            t->setStatusDesc(r->statusDesc);
            t->setUserAgent(r->userAgent);
            t->setBlogStatus(r->blogStatus);
            t->setField18(r->extra);
            t->setVoice(r->voice);
            t->setVideo(r->video);
            t->setLatitude(r->latitude);
            t->setLongitude(r->longitude);
            t->setUnicodeName(r->unicodeNickname);
            t->shareExtras(lastExtras);
        }
        // The template's accessor is released by now. Only values are carried over from it, since
        // the same template is refilled for the next record.
        profile_->applyContactListEntry(templ, group);
    }
    // What follows closes the whole list and must run once, after its last record. Until then,
    // contacts missing so far may still come in a later part.
    if (!part.complete)
        return;
    profile_->removeFlags(ProfileFlags::ReceivingList);
    // Denied addresses follow the same rule as contacts: after a cut-off list, the ones it did not
    // name are kept.
    profile_->finishDeniedList(!listTruncated_);
    // A list whose body ended inside a record did not name everything: nothing is removed for it.
    IMContactHandleList stale;
    // Besides finishing the list, this fills stale with the contacts whose cards are to be asked
    // for. They are queued here and requested below, after the observers have been told of the
    // loaded list.
    profile_->finishContactList(!listTruncated_, &stale);
    for (const IMContactHandle& c : stale)
        profile_->queueInfoRequest(c);
    // Sent after the list is finished, so receivers get the groups as they stand after removals,
    // not a half-applied state.
    ContactListLoadedObserver::instance()->handleContactListLoaded(profile_, profile_->currentGroupsList());
    profile_->startSaveTimer(IMProfileBase::kSaveAfterListMs);
    profile_->processInfoRequestQueue();
    profile_->checkBirthdaysOfAllContacts();
}

// There are three paths. A listed contact is authorized at once with no event; a temporary one is
// reported to the user; an unknown sender first becomes a temporary contact and is then reported.
// The statistics count all three.
void MMPProtocol::handleAuthMessage(MMPInterface*, QString from, IMIncomingMessagePtr message) {
    profile_->statExt().increment(StatExt::Counter::AuthRequestsReceived);
    IMContactHandle contact = profile_->contactByUid(from);
    QString sender;
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        if (m)
            sender = m->sender;
    }
    if (!contact.isNull()) {
        bool temporary = false;
        bool unnamed = false;
        {
            // The answers are copied into locals so that the accessor is closed before the session
            // or the profile is called below.
            Contact c(&contact);
            temporary = c && c->hasFlag(ContactFlags::Temporary);
            // A display name equal to the address means that no real name is known yet, so it is
            // worth asking for the card.
            unnamed = c && c->displayName() == c->uid();
        }
        if (!temporary) {
            // A listed contact already has the user's consent.
            interface_->authorize(from);
            return;
        }
        if (unnamed)
            profile_->requestContactInfoOnce(contact);
    } else {
        contact = profile_->makeTemporaryContact(from);
        {
            Contact c(&contact);
            if (c) {
                // The new contact is marked as known through an authorization request and shows
                // the sender name from the message until its card arrives.
                c->addFlags(ContactFlags::AuthRequest);
                c->setDisplayName(sender);
            }
        }
        profile_->requestContactInfoOnce(contact);
    }
    IncomingMessageObserver::instance()->handleAuthMessage(profile_, contact, from, sender, message);
}

void MMPProtocol::handleAddContactAck(MMPInterface*, unsigned int sequence, unsigned int status,
                                      unsigned int contactId, QString text) {
    // This form of the answer names the contact by address and belongs to no operation, so it has
    // to be handled before the lookup by sequence number.
    if (!text.isEmpty()) {
        const IMContactHandle contact = profile_->contactByUid(text);
        Contact c(&contact);
        if (c)
            c->setId(contactId);
        return;
    }
    IMOperationsManager* ops = operations();
    const unsigned opid = operationForKey(sequence);
    if (!opid)
        return;
    const quint32 number = ops->operationNumber(opid);
    // Finishing ends the wait but must leave the record readable: its kind, contact and second
    // contact are still taken from it below.
    ops->finishOperation(opid);
    const quint32 kind = ops->operationKind(opid);
    IMContactHandle contact = ops->operationContact(opid);

    if (kind == quint32(OperationKind::AddConference)) {
        QString address;
        // The address is in the body of the packet being handled, so it has to be read now, during
        // this call. Reading also moves the stream forward, so it can be done just once.
        if (MMPStream* body = interface_->currentPacketStream())
            body->readLPSUtf8(address);
        if (!contact.isNull()) {
            {
                Contact c(&contact);
                if (c)
                    c->setEmail(address);
            }
            if (status == 0) {
                profile_->captureContactList();
                {
                    Contact c(&contact);
                    if (c)
                        c->setId(contactId);
                }
                const IMContactHandle confs = profile_->conferencesGroup();
                bool listed = false;
                {
                    // The conference may already be in its group, for instance from an earlier
                    // message, and appending it again would list it twice. The block closes before
                    // the append so that the group is not still held then.
                    IMContactHandle::SafeAccessAs<IIMContact> g(&confs);
                    listed = g && g->base()->children().contains(address);
                }
                if (!listed)
                    IMContactBase::appendContact(confs, contact);
                profile_->mergeChangesAndReleaseContactList();
            }
        }
        // Sent for failures too: the status tells the waiting side how its operation ended.
        MMPCLOperationsObserver::instance()->handleConferenceAdded(opid, contact, status);
        return;
    }
    if (kind == quint32(OperationKind::AcceptConferenceInvitation)) {
        // The conference is now listed on the server too: its number there is what leaving it names.
        QString address;
        if (MMPStream* body = interface_->currentPacketStream())
            body->readLPSUtf8(address);
        if (status == 0 && !address.isEmpty()) {
            const IMContactHandle conf = conference(address);
            Contact c(&conf);
            if (c)
                c->setId(contactId);
        }
        return;
    }
    if (kind == quint32(OperationKind::AddGroup)) {
        if (status == 0 && !contact.isNull()) {
            {
                Contact g(&contact);
                if (g) {
                    g->setGroupId(qint32(contactId));
                    // The operation's number was noted when the request was made, and its low byte
                    // is the group's index: a number of 259 (0x103) gives 3. The id just above
                    // comes from the server instead.
                    g->setGroupIndex(int(number & 0xFF));
                }
            }
            profile_->captureContactList();
            profile_->appendImGroupToList(contact);
            profile_->mergeChangesAndReleaseContactList();
        }
        MMPCLOperationsObserver::instance()->handleGroupAdded(opid, contact, status);
        return;
    }
    if (kind == quint32(OperationKind::AddContact)) {
        const IMContactHandle group = ops->operationSecondContact(opid);
        // A stranger added only to be ignored goes into no group: the server's success stands for it.
        bool addedIgnored = false;
        if (!contact.isNull()) {
            Contact c(&contact);
            addedIgnored = c && (c->kvimFlags() & KvimFlags::Ignored);
        }
        // The server may agree while the contact or its target group is gone here. Status 1 turns
        // that into a failure, so the lists stay as they are and the observers are told so.
        if (contact.isNull() || (group.isNull() && !addedIgnored))
            status = 1;
        if (status == 0) {
            bool ignored = false;
            bool phone = false;
            bool conf = false;
            bool askCard = false;
            {
                Contact c(&contact);
                ignored = c->kvimFlags() & KvimFlags::Ignored;
                if (!ignored) {
                    // For this kind of operation the number is the id of the group that the
                    // contact was added to.
                    c->setGroupId(qint32(number));
                    // An address with this ending loses the temporary mark here, so the next test
                    // no longer applies and it is not set to wait for authorization. Other
                    // temporary contacts reach that test with the mark and are set to wait.
                    // Swapping the two tests would make both kinds wait.
                    if (c->uid().endsWith(QLatin1String("@uin.uvo"))) {
                        c->removeFlags(ContactFlags::Temporary);
                        c->addFlags(ContactFlags::Changed);
                    }
                    // Listed now, it is no stranger any more; it still waits for the person's
                    // authorization.
                    if (c->hasFlag(ContactFlags::Temporary)) {
                        c->addFlags(ContactFlags::AwaitingAuth | ContactFlags::Changed);
                        c->removeFlags(ContactFlags::Temporary);
                    }
                    // The contact was added with nothing but its address. The mark lets
                    // handleWpResult() rename it once when a new contact's card brings a name.
                    if (c->uid() == c->displayName()) {
                        c->addFlags(ContactFlags::AddedByAddress);
                        askCard = true;
                    }
                    phone = c->hasPhoneFlag();
                    conf = c->hasMultichatFlag();
                    if (!phone && !conf)
                        c->setId(contactId);
                }
            }
            if (!ignored) {
                // Asked for outside the block above, when the contact's accessor is closed.
                if (askCard)
                    profile_->requestContactInfoOnce(contact);
                // It may still sit in another group, so it is taken out first; otherwise it would
                // be listed in two places.
                profile_->removeContactFromItsGroup(contact);
                profile_->captureContactList();
                if (phone)
                    IMContactBase::appendContact(profile_->phonesGroup(), contact);
                else if (!conf)
                    IMContactBase::appendContact(group, contact);
                profile_->mergeChangesAndReleaseContactList();
            } else {
                {
                    // Its number and group on the server are what unblocking it names.
                    Contact c(&contact);
                    if (c) {
                        c->setId(contactId);
                        c->setGroupId(qint32(number));
                    }
                }
                // Comes after the number and group have been stored, so that the denied entry is
                // made from a contact that already has them.
                profile_->noteDenied(contact);
                profile_->captureContactList();
                profile_->removeContactFromItsGroup(contact);
                profile_->mergeChangesAndReleaseContactList();
                // An ignored contact must not keep an open chat, so the conversation ends as soon
                // as the contact is out of its group.
                GenericObserver::instance()->endConversationWithContact(contact);
            }
        }
        MMPCLOperationsObserver::instance()->handleContactAdded(opid, contact, status);
    }
}

// The kinds are split over two switches. Those in the first return by themselves and send their
// event even without a contact; those in the second are reached only with a contact.
void MMPProtocol::handleModifyContactAck(MMPInterface*, unsigned int sequence, unsigned int status) {
    IMOperationsManager* ops = operations();
    const unsigned opid = operationForKey(sequence);
    if (!opid)
        return;
    ops->finishOperation(opid);
    const auto kind = OperationKind(ops->operationKind(opid));
    const IMContactHandle contact = ops->operationContact(opid);
    // Guards the local changes below. When it is false the cases leave the lists alone, but their
    // events still carry the server's status.
    const bool ok = status == 0 && !contact.isNull();
    MMPCLOperationsObserver* events = MMPCLOperationsObserver::instance();
    // Both helpers hold the contact just while they change it, so the events that follow go out
    // with no accessor open here.
    auto setName = [&](const QString& name) {
        Contact c(&contact);
        if (c)
            c->setDisplayName(name);
    };
    auto changeKvim = [&](quint32 add, quint32 remove) {
        Contact c(&contact);
        if (!c)
            return;
        c->addKvimFlags(add);
        c->removeKvimFlags(remove);
        c->addFlags(ContactFlags::Changed);
    };
    switch (kind) {
    case OperationKind::RenameGroup:
        // The answer brings no name, so the new one comes from the text stored with the request.
        // After a failure the old name simply stays.
        if (ok)
            setName(ops->operationText(opid));
        events->handleGroupRenamed(opid, contact, status);
        return;
    case OperationKind::RemoveGroup: {
        // The index is read while the group is still at hand and used after the event, so
        // receivers of the event see the other groups with their old numbers. It stays -1 after a
        // failure, and then no index is shifted.
        int index = -1;
        if (ok) {
            {
                Contact g(&contact);
                index = g ? g->groupIndex() : -1;
            }
            profile_->captureContactList();
            profile_->removeGroupFromList(contact);
            profile_->mergeChangesAndReleaseContactList();
        }
        events->handleGroupRemoved(opid, contact, status);
        if (index >= 0)
            profile_->shiftGroupIndices(index);
        return;
    }
    case OperationKind::RemoveContact:
        if (ok) {
            profile_->captureContactList();
            profile_->removeContactFromItsGroup(contact);
            profile_->mergeChangesAndReleaseContactList();
        }
        events->handleContactRemoved(opid, contact, status);
        return;
    case OperationKind::RenameContact:
        if (ok)
            setName(ops->operationText(opid));
        events->handleContactRenamed(opid, contact, status);
        return;
    case OperationKind::MoveContact: {
        // Without a target the contact stays where it is, since taking it out first would leave it
        // in no group. The event is sent in either case.
        const IMContactHandle target = ops->operationSecondContact(opid);
        if (ok && !target.isNull()) {
            profile_->captureContactList();
            profile_->removeContactFromItsGroup(contact);
            IMContactBase::appendContact(target, contact);
            // The next modify must name the new group, so the contact keeps its number. One lock at a
            // time: the tree takes a group's lock before its children's.
            qint32 groupId = 0;
            int groupIndex = 0;
            {
                Contact g(&target);
                if (g) {
                    groupId = g->groupId();
                    groupIndex = g->groupIndex();
                }
            }
            {
                Contact c(&contact);
                if (c) {
                    c->setGroupId(groupId);
                    c->setGroupIndex(groupIndex);
                }
            }
            profile_->mergeChangesAndReleaseContactList();
        }
        events->handleContactMoved(opid, contact, status);
        return;
    }
    default:
        break;
    }
    // The events below are about a contact's flags and mean nothing without one.
    if (contact.isNull())
        return;
    switch (kind) {
    case OperationKind::SetVisible:
        // The visible and invisible pairs work alike: on success one bit is set or cleared,
        // nothing moves between groups, and the event goes out whatever the status.
        if (ok)
            changeKvim(KvimFlags::VisibleTo, 0);
        events->visibleFlagAdded(opid, contact, status);
        break;
    case OperationKind::ClearVisible:
        if (ok)
            changeKvim(0, KvimFlags::VisibleTo);
        events->visibleFlagRemoved(opid, contact, status);
        break;
    case OperationKind::SetInvisible:
        if (ok)
            changeKvim(KvimFlags::InvisibleTo, 0);
        events->invisibleFlagAdded(opid, contact, status);
        break;
    case OperationKind::ClearInvisible:
        if (ok)
            changeKvim(0, KvimFlags::InvisibleTo);
        events->invisibleFlagRemoved(opid, contact, status);
        break;
    case OperationKind::SetIgnore:
        if (ok) {
            // The flag is set first so that noteDenied() gets a contact that already reads as
            // ignored. Only then does it leave its group.
            changeKvim(KvimFlags::Ignored, 0);
            profile_->noteDenied(contact);
            profile_->captureContactList();
            profile_->removeContactFromItsGroup(contact);
            profile_->mergeChangesAndReleaseContactList();
        }
        events->ignoreFlagAdded(opid, contact, status);
        break;
    case OperationKind::ClearIgnore:
        if (ok) {
            // Undoes SetIgnore: the flag is cleared and the denied entry forgotten before the
            // contact goes back into its group, so it is not listed while still noted as denied.
            changeKvim(0, KvimFlags::Ignored);
            {
                Contact c(&contact);
                if (c)
                    profile_->forgetDenied(c->uid());
            }
            profile_->returnToItsGroup(contact);
        }
        events->ignoreFlagRemoved(opid, contact, status);
        break;
    // Nothing is changed here on success; the answer is just passed on.
    case OperationKind::UpdateContact:
        events->contactUpdated(opid, contact, status);
        break;
    default:
        break;
    }
}

void MMPProtocol::handleAuthorizeAck(MMPInterface*, QString email) {
    const IMContactHandle contact = profile_->contactByUid(email);
    if (contact.isNull())
        return;
    {
        Contact c(&contact);
        if (!c)
            return;
        // Both marks go together: an authorized contact is neither a stranger nor still waiting.
        // An address without a contact was dropped above, with no event.
        c->removeFlags(ContactFlags::Temporary | ContactFlags::AwaitingAuth);
        c->addFlags(ContactFlags::Changed);
    }
    MMPCLOperationsObserver::instance()->handleContactAuthorized(contact);
}

void MMPProtocol::handleMPOPKey(MMPInterface*, unsigned int sequence, unsigned int status, QString key) {
    // Success is 1 for this answer. With any other status the key is emptied, so the receiver
    // recognises a failure by the empty key and needs no status of its own.
    if (status != 1)
        key.clear();
    const unsigned opid = operationForKey(sequence);
    if (!opid)
        return;
    // This operation is not finished here: completeMPOPKeyRequest() gets it still open, along with
    // the key.
    if (operations()->operationKind(opid) == quint32(OperationKind::PhotoUploadKey)) {
        profile_->completeMPOPKeyRequest(opid, key);
        return;
    }
    operations()->finishOperation(opid);
    RequestMPOPSessionKeyObserver::instance()->handleMPOPSessionKey(profile_, opid, key);
}

// --- cards and searches -------------------------------------------------------------------------------

void MMPProtocol::handleWpResult(MMPInterface*, unsigned int requestId, QList<MMPContactInfo*> rows) {
    IMOperationsManager* ops = operations();
    const unsigned opid = operationForKey(requestId);
    if (!opid)
        return;
    // Card requests are told apart by the sub-kind of the operation, not by its main kind. All
    // that is needed is read before the operation is finished.
    const auto kind = CardRequestKind(ops->operationSubKind(opid));
    const quint32 number = ops->operationNumber(opid);
    const IMContactHandle contact = ops->operationContact(opid);
    const QString text = ops->operationText(opid);
    ops->finishOperation(opid);

    switch (kind) {
    case CardRequestKind::ListedContact: {
        // Anything but one row does not identify the person. The contact may also have left the
        // list while the request was under way, and then its card is no longer wanted.
        if (rows.size() != 1 || contact.isNull() || !profile_->contactExist(contact))
            return;
        const MMPContactInfo& row = *rows.first();
        QString rename;
        {
            Contact c(&contact);
            if (!c)
                return;
            c->contactInfo() = row;
            c->setSex(row.sex);
            c->setCardTime(nowSeconds());
            // A date needs a year even if the card gives none, and QDate has no year 0. A card
            // with year 0, month 5 and day 17 becomes 17 May of year 1, so the day and month
            // remain usable for birthdays.
            c->setBirthDate(QDate(row.birthYear > 0 ? row.birthYear : 1, row.birthMonth, row.birthDay));
            // Only a contact still shown by its address gets a name from the card; a name chosen
            // earlier is kept. The nickname comes first, then first and last name together, then
            // whichever of the two is filled. "Ann" and "Lee" give "Ann Lee", while "Lee" alone
            // gives "Lee".
            if (c->displayName() == c->uid()) {
                QString name = row.nickname;
                if (name.isEmpty()) {
                    if (!row.firstName.isEmpty() && !row.lastName.isEmpty())
                        name = QStringLiteral("%1 %2").arg(row.firstName, row.lastName);
                    else
                        name = row.firstName.isEmpty() ? row.lastName : row.firstName;
                }
                if (!name.isEmpty() && name != c->displayName())
                    rename = name;
            }
            c->setAnketaPhones(row.phone);
        }
        // Done after the contact is released. The rename is an operation of its own, and its
        // answer comes back through handleModifyContactAck().
        if (!rename.isEmpty())
            profile_->renameContact(contact, rename,
                                    ops->createOperation(MMPProfile::kOperationLifetimeSeconds));
        // Requests with this number get no update event; their result is saved by a timer of 60000
        // ms and checked for a birthday. The other requests have someone waiting for the card, who
        // is told instead.
        if (number == 4) {
            profile_->startSaveTimer(60000);
            profile_->checkContactBirthday(contact);
        } else {
            UpdateAnketaObserver::instance()->handleAnketaUpdated(contact, opid);
        }
        return;
    }
    case CardRequestKind::MemberSearch:
    case CardRequestKind::MemberSearchByProfile: {
        QList<MMPAnketaInfo*> results;
        for (const MMPContactInfo* row : rows) {
            auto* info = new MMPAnketaInfo(profile_);
            info->assign(*row);
            // The result's contact is found or made here, on the profile's thread, before any
            // receiver on another thread reads it.
            info->contact();
            results.append(info);
        }
        // Each observer gets its own reference before the results are sent, since one may be done
        // with a result while another has not yet read it. The loop below then gives up the
        // reference held here, so the last one to finish frees the object.
        MMPProfileNotifies::addReferences(results, MMPProfileNotifies::instance()->observerCount());
        MMPProfileNotifies::instance()->handleSearchResults(profile_, results, opid);
        for (MMPAnketaInfo* info : results)
            info->deref();
        return;
    }
    case CardRequestKind::ConferenceMember: {
        if (rows.size() != 1)
            return;
        // A copy, because the time of receipt is written into it before it is stored.
        // handleMultichatMembers() reads that time to decide whether to ask again. The operation's
        // text is the member's address, which serves as the storage key.
        MMPContactInfo row = *rows.first();
        row.cardTime = nowSeconds();
        if (auto* factory = dynamic_cast<MMPProfilesFactory*>(profile_->factory()))
            factory->saveConferenceAnketa(text, row.toBytes());
        return;
    }
    case CardRequestKind::NewContact: {
        if (rows.size() != 1 || contact.isNull())
            return;
        const MMPContactInfo& row = *rows.first();
        bool rename = false;
        QString name;
        {
            Contact c(&contact);
            if (!c)
                return;
            c->setAnketaPhones(row.phone);
            // Unlike a listed contact's card, this one replaces the displayed name at once. The
            // rename operation follows only if the contact was added by its bare address, and
            // clearing that mark keeps it from being repeated.
            name = row.friendlyNickname();
            c->setDisplayName(name);
            if (c->hasFlag(ContactFlags::AddedByAddress)) {
                c->removeFlags(ContactFlags::AddedByAddress);
                rename = true;
            }
        }
        if (rename)
            profile_->renameContact(contact, name,
                                    ops->createOperation(MMPProfile::kOperationLifetimeSeconds));
        GenericObserver::instance()->handleNicknameChanged(contact);
        return;
    }
    default:
        return;
    }
}

// --- conferences --------------------------------------------------------------------------------------

bool MMPProtocol::listsOwnAddress(const QList<QString>& members) const {
    // Read once for the whole search. An empty list gives false.
    const QString own = profile_->uid();
    return std::any_of(members.begin(), members.end(),
                       [&own](const QString& m) { return m.compare(own, Qt::CaseInsensitive) == 0; });
}

IMContactHandle MMPProtocol::conference(const QString& address) const {
    const IMContactHandle contact = profile_->contactByUid(address);
    Contact c(&contact);
    // Without the conference mark the result is an empty handle, so callers need one null test for
    // both an unknown address and an ordinary contact.
    return c && c->hasFlag(ContactFlags::Conference) ? contact : IMContactHandle();
}

IMContactHandle MMPProtocol::conferenceForMessage(const IMIncomingMessagePtr& message) {
    QString from, subject, sender;
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        if (!m)
            return {};
        // The texts are copied so that the message is released before the profile looks up or
        // makes a contact.
        from = m->from;
        subject = m->subject;
        sender = m->sender;
    }
    IMContactHandle contact = profile_->contactByUid(from);
    if (contact.isNull())
        return profile_->makeConferenceContact(from, subject, sender);
    // An ordinary contact with that address is neither renamed nor treated as a conference.
    Contact c(&contact);
    if (!c || !c->hasFlag(ContactFlags::Conference))
        return {};
    // The subject is taken only while the conference is still shown by its address, so a name it
    // already has is not overwritten by later messages. An empty subject, or one that repeats the
    // address, changes nothing.
    if (c->displayName() == c->email() && subject != c->email() && !subject.isEmpty())
        c->setDisplayName(subject);
    return contact;
}

void MMPProtocol::handleMultichatMembers(MMPInterface*, QString chat, IMIncomingMessagePtr message) {
    const IMContactHandle conf = conference(chat);
    if (conf.isNull())
        return;
    QList<QString> members;
    QString subject;
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        members = m->members;
        subject = m->subject;
    }
    {
        Contact c(&conf);
        // The list replaces the earlier one as a whole, so members missing from it are gone. The
        // mark of having been removed is cleared if the own address is in the list, but its
        // absence does not set that mark.
        c->chat()->setMembers(members);
        c->chat()->setTitle(subject);
        c->chat()->setMembersKnown(true);
        c->addMmpFlags(MmpFlags::MembersReceived);
        if (listsOwnAddress(members))
            c->removeMmpFlags(MmpFlags::RemovedFromConference);
    }
    // Members that are not contacts are shown by their stored card; ask for the ones not known yet.
    auto* factory = dynamic_cast<MMPProfilesFactory*>(profile_->factory());
    for (const QString& member : members) {
        // Contacts already have a name of their own, so no card is needed for them.
        if (!profile_->contactByUid(member).isNull())
            continue;
        MMPContactInfo stored;
        const QByteArray bytes = factory ? factory->conferenceAnketa(member) : QByteArray();
        const bool known = !bytes.isEmpty() && stored.fromBytes(bytes);
        const bool unnamed = known && (stored.firstName.isEmpty() || stored.lastName.isEmpty());
        // A stored card is asked for again only if it lacks a first or last name and is over an
        // hour old. Stored at 1000000, it is still good at 1003600 and stale at 1003601. A card
        // with both names is not asked for again, nor is one whose time is below 10001.
        const bool stale = unnamed && stored.cardTime >= 10001 && nowSeconds() - stored.cardTime > 3600;
        if (known && !stale)
            continue;
        // The number is known only after sending, so the operation is registered afterwards. That
        // is early enough, because answers are handled on this same thread and cannot come in
        // between.
        const quint32 seq = interface_->requestAnketa(member);
        if (!seq)
            continue;
        IMOperationsManager* ops = operations();
        const unsigned opid = ops->createOperation(MMPProfile::kOperationLifetimeSeconds);
        ops->registerOperation(opid, profile_->operationOwner(), seq, {},
                               int(CardRequestKind::ConferenceMember));
        // handleWpResult() stores the card under this text, and the lookup by member above finds
        // it there next time.
        ops->setOperationText(opid, member);
    }
    MultichatEventsObserver::instance()->handleMultichatMembers(conf);
}

void MMPProtocol::handleMultichatIncomingMessage(MMPInterface*, IMIncomingMessagePtr message) {
    const IMContactHandle conf = conferenceForMessage(message);
    if (conf.isNull())
        return;
    // Counted after the message has been matched to a conference, so one that names an ordinary
    // contact is not counted.
    profile_->statExt().increment(StatExt::Counter::ReceivedMessages);
    MultichatEventsObserver::instance()->handleMultichatIncomingMessage(conf, message);
}

void MMPProtocol::handleMemberLeftMultichat(MMPInterface*, QString chat, IMIncomingMessagePtr message) {
    const IMContactHandle conf = conference(chat);
    if (conf.isNull())
        return;
    QString member;
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        // value(0) gives an empty string for an empty list, where at(0) would fail.
        member = m->members.value(0);
    }
    {
        Contact c(&conf);
        c->chat()->removeMember(member);
    }
    MultichatEventsObserver::instance()->handleMemberLeftMultichat(conf, message);
}

void MMPProtocol::handleMultichatAddMembers(MMPInterface*, QString chat, IMIncomingMessagePtr message) {
    const IMContactHandle conf = conference(chat);
    if (conf.isNull())
        return;
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        Contact c(&conf);
        // The sender is passed along with the new members. Message and contact are both held here,
        // taken in the same order as in handleMultichatDelMembers().
        c->chat()->addMembersFromEvent(m->sender, m->members);
        // Being added again cancels an earlier removal of this account.
        if (listsOwnAddress(m->members))
            c->removeMmpFlags(MmpFlags::RemovedFromConference);
    }
    MultichatEventsObserver::instance()->handleMultichatAddMembers(conf, message);
}

void MMPProtocol::handleMultichatDelMembers(MMPInterface*, QString chat, IMIncomingMessagePtr message) {
    const IMContactHandle conf = conference(chat);
    if (conf.isNull())
        return;
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        Contact c(&conf);
        // Removes the named members but does not mark this account as taken out. That is done by
        // handleSomeoneDeleteMeFromMultichat(), which has an event of its own.
        c->chat()->removeMembersFromEvent(m->sender, m->members);
    }
    MultichatEventsObserver::instance()->handleMultichatDelMembers(conf, message);
}

void MMPProtocol::handleMultichatDestroyed(MMPInterface*, QString chat) {
    const IMContactHandle contact = profile_->contactByUid(chat);
    if (contact.isNull())
        return;
    // The contact and its member list are left unchanged; what happens to the conference is up to
    // the receivers.
    MultichatEventsObserver::instance()->handleMultichatDestroyed(contact);
}

void MMPProtocol::handleMultichatInvite(MMPInterface*, QString chat, QString title,
                                        IMIncomingMessagePtr message) {
    QString sender;
    {
        IMIncomingMessagePtr::SafeAccessAs<> m(message);
        sender = m->sender;
    }
    IMContactHandle conf = profile_->contactByUid(chat);
    // An invitation may be the first sign of a conference, so it is made here. The check that
    // follows then passes for it and stops only at an ordinary contact.
    if (conf.isNull())
        conf = profile_->makeConferenceContact(chat, title, sender);
    // An invitation naming an ordinary contact's address is not a conference of this account.
    if (conference(chat).isNull())
        return;
    {
        // Asked back into a conference the user was taken out of.
        Contact c(&conf);
        c->removeMmpFlags(MmpFlags::RemovedFromConference);
    }
    IMOperationsManager* ops = operations();
    const unsigned opid = ops->createOperation(MMPProfile::kOperationLifetimeSeconds);
    // The invitation is accepted by adding the conference on the server, without asking the user.
    // The kind set below makes handleAddContactAck() store the server's number for it and send no
    // event about an added conference.
    const quint32 seq = interface_->addConference(chat, title);
    ops->registerOperation(opid, profile_->operationOwner(), seq);
    ops->setOperationKind(opid, OperationKind::AcceptConferenceInvitation);
    MultichatEventsObserver::instance()->handleMultichatInvite(conf, message);
}

void MMPProtocol::handleSomeoneDeleteMeFromMultichat(MMPInterface*, QString chat,
                                                     IMIncomingMessagePtr message) {
    const IMContactHandle conf = conference(chat);
    if (conf.isNull())
        return;
    {
        // The conference stays listed with its history; it only says that the user is no member now.
        Contact c(&conf);
        // The loop runs over this copy because removeMember() changes the list behind it. The own
        // address is matched in any case of letters, but removed in the spelling the list holds.
        const QList<QString> members = c->chat()->members();
        for (const QString& m : members)
            if (listsOwnAddress({m}))
                c->chat()->removeMember(m);
        c->addMmpFlags(MmpFlags::RemovedFromConference);
    }
    MultichatEventsObserver::instance()->handleMultichatSomeoneDeleteMe(conf, message);
}

} // namespace MPL
