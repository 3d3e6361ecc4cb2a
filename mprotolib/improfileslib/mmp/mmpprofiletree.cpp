// The KVIM profile's contact tree: the helpers through which the KVIM adapter merges a server list into
// the tree keeping every known contact's object, the profile's local groups, and the temporary and
// conference contacts it makes on demand. Everything here runs on "mpl".
#include "mprotolib/improfileslib/imcontactbase.h"
#include "mprotolib/improfileslib/mmp/mmpprofile.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "mprotolib/improfileslib/observers/mmpobservers.h"
#include "qmlib/combaselib/observers/improfileslibobservers.h"

#include <QSet>
#include <optional>

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

QMString digitsOnly(const QMString& number) {
    QMString out;
    for (QChar c : number) {
        if (c.isDigit())
            out += c;
    }
    return out;
}

quint32 nowSeconds() {
    return quint32(platform::Clock::instance().now().toSecsSinceEpoch());
}

// True when the contact's card is old and the contact is one that cards are asked for. Call it with the
// contact locked.
bool cardIsOld(const MMPContact& c, quint32 now) {
    return !c.hasFlag(ContactFlags::Phone | ContactFlags::Conference | ContactFlags::InfoQueued) &&
           quint64(c.cardTime()) + MMPProfile::kCardMaxAgeSeconds < now;
}

// Collects, once each, the contacts whose card is old; those the list holds already are not added.
// Contacts met under `walk` before (a list's entries, checked as they came) are not checked again.
class StaleCards {
public:
    explicit StaleCards(IMContactHandleList* out, quint32 walk = IMContactBase::newWalk())
        : out_(out), listed_(out->isEmpty() ? QSet<IMContactHandle>()
                                            : QSet<IMContactHandle>(out->cbegin(), out->cend())),
          walk_(walk), now_(nowSeconds()) {}

    // Call it with the contact locked.
    void check(MMPContact& c, const IMContactHandle& contact) {
        if (cardIsOld(c, now_) && c.base()->markVisited(walk_) && !listed_.contains(contact))
            out_->append(contact);
    }
    // Contacts found old already, once each (as a list's entries are).
    void addAll(IMContactHandleList&& contacts) {
        if (out_->isEmpty()) {
            *out_ = std::move(contacts);
            return;
        }
        for (const IMContactHandle& contact : contacts) {
            if (!listed_.contains(contact))
                out_->append(contact);
        }
    }

private:
    IMContactHandleList* out_;
    const QSet<IMContactHandle> listed_;
    const quint32 walk_;
    const quint32 now_;
};

} // namespace

bool MMPProfile::isConferenceAddress(const QMString& uid) {
    const qsizetype at = uid.indexOf(QLatin1Char('@'));
    return at > 0 && uid.mid(at + 1).startsWith(QLatin1String("chat."), Qt::CaseInsensitive);
}

IMContactHandle MMPProfile::createNotInListGroup() {
    IMContactHandle group = createContact();
    IMContactHandle::SafeAccessAs<MMPContact> g(&group);
    g->setGroupRole(MMPGroupRole::NotInList);
    g->addFlags(ContactFlags::LocalGroup);
    g->setDisplayName(QStringLiteral("Not in list"));
    return group;
}

IMContactHandle MMPProfile::localGroup(MMPGroupRole role) {
    Guard lock(contactTreeMutex());
    const IMContactHandleList groups = imGroups();
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        if (g && g->groupRole() == role)
            return group;
    }
    IMContactHandle group = createContact();
    {
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        g->base()->startCountingListed(listNumber());
        g->setGroupRole(role);
        g->setDisplayName(role == MMPGroupRole::Conferences ? QStringLiteral("Conferences")
                                                            : QStringLiteral("Phone Contacts"));
    }
    // A group that appears is always announced.
    captureContactList();
    appendImGroupToList(group);
    mergeChangesAndReleaseContactList();
    return group;
}

IMContactHandle MMPProfile::conferencesGroup() {
    return localGroup(MMPGroupRole::Conferences);
}

IMContactHandle MMPProfile::phonesGroup() {
    return localGroup(MMPGroupRole::Phones);
}

void MMPProfile::beginContactList() {
    Guard lock(contactTreeMutex());
    preparePlaces();
    beginList(ContactFlags::Confirmed);
}

void MMPProfile::sweepOut(IIMContact& group, const QMString& uid, bool temporary) {
    IMContactHandle child = group.base()->takeChild(uid);
    places().forget(uid, &group);
    // A stranger that a list placed in a group waits among the strangers again once a list drops it.
    if (temporary && child)
        noteSweptOut(child);
}

void MMPProfile::forgetUnnamed(IIMContact& contact, quint32 list) {
    // A contact keeps Confirmed from the previous list until here: beginContactList does not walk them.
    if (list != 0 && !contact.base()->isNamedBy(list))
        contact.removeFlags(ContactFlags::Confirmed);
}

IMContactHandle MMPProfile::findOrCreateGroup(const IMContactHandle& groupTemplate) {
    std::optional<MMPContact> values;
    {
        IMContactHandle::SafeAccessAs<MMPContact> t(&groupTemplate);
        if (!t)
            return {};
        values.emplace(*t.object());
    }
    Guard lock(contactTreeMutex());
    IMContactHandle group;
    const IMContactHandleList groups = imGroups();
    for (const IMContactHandle& candidate : groups) {
        IMContactHandle::SafeAccessAs<MMPContact> g(&candidate);
        if (g && !g->isLocalGroup() && g->groupId() == values->groupId()) {
            group = candidate;
            break;
        }
    }
    if (!group) {
        group = createContact();
        appendImGroupToList(group);
        // What a list places in a group it makes is all the group holds.
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        g->base()->startCountingListed(listNumber());
    }
    IMContactHandle::SafeAccessAs<MMPContact> g(&group);
    g->setDisplayName(values->displayName());
    g->setGroupId(values->groupId());
    g->setKvimFlags(values->kvimFlags());
    g->setServerKvimFlags(values->serverKvimFlags());
    g->addFlags(ContactFlags::Confirmed | ContactFlags::Group);
    return group;
}

IMContactHandle MMPProfile::applyContactListEntry(const IMContactHandle& entry,
                                                  const IMContactHandle& group) {
    // The template is the adapter's own node, outside the tree: it stays locked while it is read.
    IMContactHandle::SafeAccessAs<MMPContact> t(&entry);
    if (!t)
        return {};
    const MMPContact* values = t.object();
    if (values->kvimFlags() & KvimFlags::Deleted)
        return {};
    const bool phone = values->kvimFlags() & KvimFlags::Phone;
    const QMString uid = phone ? MMPContact::phoneUid(values->phones()) : values->email();
    if (uid.isEmpty())
        return {};

    Guard lock(contactTreeMutex());
    const quint32 list = listNumber();
    if (list != listCardsOf_) {
        listCards_.clear();
        if (list != 0)
            listCards_.reserve(places().size()); // about the contacts known before the list
        listCardsOf_ = list;
        listCardsTime_ = nowSeconds();
    }
    // The same object as before, so every holder of the contact keeps it: first in the group the entry
    // names, where a reload finds nearly every contact; then in the group the index last saw it in; then
    // anywhere in the tree as it stood when the change began.
    bool localTarget = false;
    IMContactHandle contact;
    {
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        if (!g)
            return {};
        localTarget = g->isLocalGroup();
        contact = g->base()->childForUid(uid);
    }
    const bool inTarget = !contact.isNull();
    const IIMContact** place = nullptr;
    IMContactHandle placedIn;
    if (!contact) {
        place = &places().slot(uid);
        contact = childPlacedIn(*place, uid, &placedIn);
    }
    if (!contact)
        contact = contactByUid(uid);
    if (!contact)
        contact = createContact();

    // The entry's fields go in first; a contact that another group still holds then leaves it.
    IIMContact* parent = nullptr;
    QMString heldAs;
    QMString placedAs;
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
        parent = c->base()->parentGroup();
        heldAs = c->uid();
        c->assignListFields(*values);
        if (c->email() != uid) // an equal address keeps the node's own copy, which its group's key shares
            c->setEmail(uid);
        c->addFlags(ContactFlags::Confirmed | ContactFlags::Changed);
        if (values->kvimFlags() & KvimFlags::Conference)
            c->addFlags(ContactFlags::Conference);
        if (phone)
            c->addFlags(ContactFlags::Phone);
        if (values->serverKvimFlags() == 1)
            c->addFlags(ContactFlags::AwaitingAuth);
        else
            c->removeFlags(ContactFlags::AwaitingAuth);
        if (!localTarget)
            c->removeFlags(ContactFlags::Temporary);
        c->base()->markNamedBy(list);
        placedAs = c->uid();
        // The card's age is checked while the contact is at hand; the list's end checks only the
        // contacts the list did not name.
        if (list != 0 && cardIsOld(*c.object(), listCardsTime_) && c->base()->markVisited(list))
            listCards_.append(contact);
    }
    if (parent && parent == placedIn.unsafeGet() && heldAs == uid) {
        // Found under this uid in its group a moment ago.
        IMContactHandle::SafeAccessAs<IIMContact> g(&placedIn);
        g->base()->takeChild(uid);
    } else if (parent && parent != group.unsafeGet()) {
        const IMContactHandleList groups = imGroups();
        for (const IMContactHandle& other : groups) {
            if (other.unsafeGet() != parent)
                continue;
            IMContactHandle::SafeAccessAs<IIMContact> g(&other);
            if (g->base()->children().value(heldAs) == contact)
                g->base()->takeChild(heldAs);
        }
    }
    IMContactBase::appendContact(group, contact, placedAs, list);
    if (place && placedAs == uid)
        *place = group.unsafeGet();
    else if (!inTarget || placedAs != uid)
        places().place(placedAs, group.unsafeGet());
    return contact;
}

void MMPProfile::applyToAllContacts(TreeAction action, quint32 value, IMContactHandleList* out) {
    Guard lock(contactTreeMutex());
    // A contact listed in two groups is asked for once; one the caller lists already is not added.
    IMContactHandleList stale;
    StaleCards cards(out ? out : &stale);
    const IMContactHandleList groups = imGroups();
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        if (!g)
            continue;
        if (action == TreeAction::RemoveContactFlags)
            g->removeFlags(value);
        if (action == TreeAction::Sweep) {
            const bool keep = g->hasFlag(ContactFlags::LocalGroup);
            if (!g->hasFlag(ContactFlags::Confirmed) && !keep) {
                removeGroupFromList(group);
                continue;
            }
            if (keep)
                continue;
        }
        if (action == TreeAction::RemoveKvimFlags)
            g->removeKvimFlags(value);
        const IMContactHash children = g->contactsHash();
        forEachChild(children, [&](const QMString& uid, const IMContactHandle& child) {
            IMContactHandle::SafeAccessAs<MMPContact> c(&child);
            if (!c)
                return;
            switch (action) {
            case TreeAction::RemoveContactFlags:
                c->removeFlags(value);
                break;
            case TreeAction::RemoveKvimFlags:
                c->removeKvimFlags(value);
                break;
            case TreeAction::Sweep:
                forgetUnnamed(*c.object(), listNumber());
                if (!c->hasFlag(ContactFlags::Confirmed))
                    sweepOut(*g.object(), uid, c->hasFlag(ContactFlags::Temporary));
                break;
            case TreeAction::CollectStaleCards:
                cards.check(*c.object(), child);
                break;
            case TreeAction::MarkAllOffline:
                c->setOffline();
                break;
            }
        });
    }
    for (const IMContactHandle& contact : stale)
        queueInfoRequest(contact);
}

void MMPProfile::finishContactList(bool sweep, IMContactHandleList* staleCards) {
    Guard lock(contactTreeMutex());
    const quint32 list = listNumber();
    endList();
    IMContactHandleList stale;
    // The entries were checked for old cards as they came, under the list's number.
    const bool checkedEntries = list != 0 && listCardsOf_ == list;
    StaleCards cards(staleCards ? staleCards : &stale, checkedEntries ? list : IMContactBase::newWalk());
    IMContactHandleList entryCards;
    if (checkedEntries)
        entryCards.swap(listCards_);
    listCardsOf_ = 0;
    const IMContactHandleList groups = imGroups();
    // The old cards of the entries come first, in the order the list gave them; not those of a group
    // that goes now.
    auto goes = [sweep](const MMPContact& g) {
        return sweep && !g.hasFlag(ContactFlags::LocalGroup) && !g.hasFlag(ContactFlags::Confirmed);
    };
    QSet<const IIMContact*> going;
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        if (g && goes(*g.object()))
            going.insert(g.object());
    }
    if (!going.isEmpty()) {
        entryCards.removeIf([&](const IMContactHandle& contact) {
            IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
            return !c || going.contains(c->base()->parentGroup());
        });
    }
    cards.addAll(std::move(entryCards));
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        if (!g)
            continue;
        // The not-in-list group keeps its children.
        const bool swept = sweep && !g->hasFlag(ContactFlags::LocalGroup);
        if (goes(*g.object())) {
            forEachChild(g->base()->children(), [&](const QMString&, const IMContactHandle& child) {
                IMContactHandle::SafeAccessAs<IIMContact> c(&child);
                if (c)
                    forgetUnnamed(*c.object(), list);
            });
            removeGroupFromList(group);
            continue;
        }
        // Every child named by the list: none to sweep, each one marked changed and its card checked.
        if (g->base()->allChildrenListed(list)) {
            if (g->base()->isRecording())
                g->base()->setAllChildrenChanged(true);
            continue;
        }
        // Taken out after the walk: the group's children change in place, not in a copy.
        QList<QPair<QMString, bool>> unlisted; // uid, Temporary
        bool allChanged = true;
        forEachChild(g->base()->children(), [&](const QMString& uid, const IMContactHandle& child) {
            IMContactHandle::SafeAccessAs<MMPContact> c(&child);
            if (!c) {
                allChanged = false;
                return;
            }
            forgetUnnamed(*c.object(), list);
            if (swept && !c->hasFlag(ContactFlags::Confirmed)) {
                unlisted.append({uid, c->hasFlag(ContactFlags::Temporary)});
                return;
            }
            cards.check(*c.object(), child);
            allChanged = allChanged && c->hasFlag(ContactFlags::Changed);
        });
        for (const auto& [uid, temporary] : unlisted)
            sweepOut(*g.object(), uid, temporary);
        // The change set at the end of the list takes what this walk saw, unless the group changes again.
        if (g->base()->isRecording())
            g->base()->setAllChildrenChanged(allChanged);
    }
    populateNotInListGroup();
    // The temporary contacts the sweep took out have just joined the not-in-list group: their cards
    // count as well (the ones checked already are met again and skipped).
    const IMContactHandleList after = imGroups();
    for (const IMContactHandle& group : after) {
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        if (!g || !g->hasFlag(ContactFlags::LocalGroup))
            continue;
        const IMContactHash children = g->contactsHash();
        forEachChild(children, [&](const QMString&, const IMContactHandle& child) {
            IMContactHandle::SafeAccessAs<MMPContact> c(&child);
            if (c)
                cards.check(*c.object(), child);
        });
        break;
    }
    mergeHashListClear();
    mergeChangesAndReleaseContactList();
    for (const IMContactHandle& contact : stale)
        queueInfoRequest(contact);
}

IMContactHandleList MMPProfile::findContactByUid(const QMString& uid) const {
    IMContactHandleList found;
    if (uid.isEmpty())
        return found;
    // A bare number also names the phone contact of that number.
    const bool number = !uid.contains(QLatin1Char('@'));
    const QMString digits = number ? digitsOnly(uid) : QMString();
    const QMString phoneUid = number ? MMPContact::phoneUid(digits) : QMString();
    // After them, the contacts that were given the number as one of theirs: an SMS from it belongs to
    // the chat its own SMS went from.
    IMContactHandleList holders;
    const IMContactHandleList groups = currentGroupsList();
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!g)
            continue;
        const IMContactHash children = g->contactsHash();
        for (auto it = children.cbegin(); it != children.cend(); ++it) {
            bool match = it.key() == uid || (number && !digits.isEmpty() && it.key() == phoneUid);
            bool holds = false;
            if (!match && number && !digits.isEmpty()) {
                IMContactHandle::SafeAccessAs<MMPContact> c(&it.value());
                if (c) {
                    for (const QMString& p : c->phones().split(QLatin1Char(','), Qt::SkipEmptyParts))
                        holds = holds || digitsOnly(p) == digits;
                    match = holds && c->hasFlag(ContactFlags::Phone);
                }
            }
            if (match && !found.contains(it.value()))
                found.append(it.value());
            else if (holds && !match && !holders.contains(it.value()))
                holders.append(it.value());
        }
    }
    for (const IMContactHandle& holder : std::as_const(holders))
        if (!found.contains(holder))
            found.append(holder);
    return found;
}

void MMPProfile::removeContactFromItsGroup(const IMContactHandle& contact) {
    QMString uid;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (!c)
            return;
        uid = c->uid();
    }
    Guard lock(contactTreeMutex());
    const IMContactHandleList groups = imGroups();
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (g && g->base()->children().value(uid) == contact)
            g->base()->takeChild(uid);
    }
}

void MMPProfile::shiftGroupIndices(int index) {
    Guard lock(contactTreeMutex());
    auto shift = [index](MMPContact* c) {
        if (c->groupIndex() > index)
            c->setGroupIndex(c->groupIndex() - 1);
    };
    const IMContactHandleList groups = imGroups();
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        if (!g)
            continue;
        if (!g->isLocalGroup())
            shift(g.object());
        const IMContactHash children = g->contactsHash();
        for (auto it = children.cbegin(); it != children.cend(); ++it) {
            IMContactHandle::SafeAccessAs<MMPContact> c(&it.value());
            if (c)
                shift(c.object());
        }
    }
}

IMContactHandle MMPProfile::makeTemporaryContact(const QMString& uid) {
    if (IMContactHandle existing = contactByUid(uid))
        return existing;
    captureContactList();
    IMContactHandle contact = createContact();
    const std::optional<DeniedEntry> denied = deniedEntry(uid);
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
        c->setEmail(uid);
        c->setDisplayName(denied && !denied->nickname.isEmpty() ? denied->nickname : uid);
        c->addFlags(ContactFlags::Temporary | ContactFlags::Changed);
        if (denied) {
            c->setId(denied->id);
            c->setKvimFlags(denied->kvimFlags | KvimFlags::Ignored);
            c->setGroupId(denied->groupId);
            c->setGroupIndex(denied->groupIndex);
        }
    }
    IMContactBase::appendContact(notInListGroup(), contact);
    mergeChangesAndReleaseContactList();
    ContactListLoadedObserver::instance()->handleContactAddedToTemporaryList(this, contact);
    startSaveTimer(kSaveAfterTemporaryMs);
    return contact;
}

void MMPProfile::beginDeniedList() {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    listDenied_.clear();
}

void MMPProfile::addListedDenied(const QMString& uid, const DeniedEntry& entry) {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    listDenied_.insert(uid, entry);
}

void MMPProfile::finishDeniedList(bool replace) {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    if (replace)
        denied_.clear();
    denied_.insert(listDenied_);
    listDenied_.clear();
}

void MMPProfile::noteDenied(const IMContactHandle& contact) {
    QMString uid;
    DeniedEntry entry;
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
        if (!c)
            return;
        uid = c->uid();
        entry = {c->id(), c->kvimFlags() | KvimFlags::Ignored, c->groupId(), c->groupIndex(),
                 c->displayName()};
    }
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    denied_.insert(uid, entry);
}

void MMPProfile::forgetDenied(const QMString& uid) {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    denied_.remove(uid);
}

std::optional<MMPProfile::DeniedEntry> MMPProfile::deniedEntry(const QMString& uid) const {
    std::lock_guard<std::recursive_mutex> g(dataMutex_);
    const auto it = denied_.constFind(uid);
    if (it == denied_.cend())
        return std::nullopt;
    return *it;
}

void MMPProfile::returnToItsGroup(const IMContactHandle& contact) {
    QMString uid;
    qint32 groupId = 0;
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
        if (!c || c->hasFlag(ContactFlags::Phone) || c->hasFlag(ContactFlags::Conference))
            return;
        uid = c->uid();
        groupId = c->groupId();
    }
    IMContactHandle target;
    for (const IMContactHandle& group : imGroups()) {
        IMContactHandle::SafeAccessAs<MMPContact> g(&group);
        if (!g || g->isLocalGroup())
            continue;
        if (g->base()->children().value(uid) == contact)
            return;
        if (target.isNull() && g->groupId() == groupId)
            target = group;
    }
    if (target.isNull())
        return;
    captureContactList();
    removeContactFromItsGroup(contact);
    {
        // A text that came while the block was being taken in may have made a second, not-in-list
        // contact for the same person: the listed one replaces it.
        Guard lock(contactTreeMutex());
        for (const IMContactHandle& group : imGroups()) {
            IMContactHandle::SafeAccessAs<MMPContact> g(&group);
            if (g && g->isLocalGroup() && g->base()->children().contains(uid))
                g->base()->takeChild(uid);
        }
    }
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
        if (c) {
            c->removeFlags(ContactFlags::Temporary);
            c->addFlags(ContactFlags::Changed);
        }
    }
    IMContactBase::appendContact(target, contact);
    mergeChangesAndReleaseContactList();
    startSaveTimer(kSaveAfterTemporaryMs);
}

IMContactHandle MMPProfile::makeConferenceContact(const QMString& address, const QMString& name,
                                                  const QMString& sender) {
    Q_UNUSED(sender);
    if (IMContactHandle existing = contactByUid(address))
        return existing;
    captureContactList();
    IMContactHandle contact = createContact();
    {
        IMContactHandle::SafeAccessAs<MMPContact> c(&contact);
        c->setEmail(address);
        c->setDisplayName(name.isEmpty() ? address : name);
        c->setKvimFlags(KvimFlags::Conference);
        c->addFlags(ContactFlags::Conference | ContactFlags::Changed);
        c->chat()->setTitle(name.isEmpty() ? address : name);
    }
    IMContactBase::appendContact(conferencesGroup(), contact);
    mergeChangesAndReleaseContactList();
    MultichatEventsObserver::instance()->handleContactListModified(this);
    startSaveTimer(kSaveAfterTemporaryMs);
    return contact;
}

void MMPProfile::createTemporaryContact(const QMString& uid) {
    onMpl([this, uid] {
        if (IMContactHandle existing = contactByUid(uid)) {
            GenericObserver::instance()->handleSingleContactAdded(existing, false);
            return;
        }
        GenericObserver::instance()->handleSingleContactAdded(makeTemporaryContact(uid), true);
    });
}

void MMPProfile::createConferenceContact(const QMString& uid, const QMString& participant) {
    onMpl([this, uid, participant] {
        if (IMContactHandle existing = contactByUid(uid)) {
            GenericObserver::instance()->handleSingleContactAdded(existing, false);
            return;
        }
        if (isConferenceAddress(uid)) {
            makeConferenceContact(uid, QMString(), participant);
            return;
        }
        GenericObserver::instance()->handleSingleContactAdded(makeTemporaryContact(uid), true);
    });
}

void MMPProfile::checkBirthdaysOfAllContacts() {
    IMContactHandleList all;
    const IMContactHandleList groups = imGroups();
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (g)
            all += g->contactsHash().values();
    }
    for (const IMContactHandle& contact : all)
        checkContactBirthday(contact);
}
