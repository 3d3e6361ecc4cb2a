/*
 * Keeps a profile's groups under a recursive lock and carries changes of them to the observers and
 * to the contact-list file. A change runs between capture and merge: capture gives readers views
 * of the groups as they stood, and the outermost merge collects what the groups recorded, reports
 * it and sees that a save is due. While a capture lasts, contactByUid and groupForContact answer
 * from the views, but contactExist and groupExist look at the live groups. Saves turn the tree
 * into bytes on the calling thread and normally leave the disk to "serializer", whose queue keeps
 * them in order.
 */
#include "mprotolib/improfileslib/improfilebase.h"

#include "mprotolib/improfileslib/iimcontact.h"
#include "mprotolib/improfileslib/imcontactbase.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/observers/genericobserver.h"
#include "platform/foundation/atomicfile.h"
#include "qmlib/combaselib/observers/improfileslibobservers.h"
#include "qmlib/combaselib/system/qmplatform.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QDebug>
#include <future>

namespace {

// A stored list holding more groups than this is damaged.
constexpr int kMaxStoredGroups = 1 << 16;

using Guard = std::lock_guard<std::recursive_mutex>;

quint32 nowSeconds() {
    return quint32(platform::Clock::instance().now().toSecsSinceEpoch());
}

// Saves and change sets belong to no session: they must run even when the session that caused them
// has ended.
bool postToSerializer(std::function<void()> work) {
    QMThreadsPool* pool = QMThreadsPool::instance();
    TSLRequestsManager* owner = pool->requestsManager();
    // The pool's current manager is set aside just for the post and put back afterwards, so the
    // caller's later requests still belong to its session. When none was set there is nothing to
    // put back.
    pool->resetRequestsManager();
    const bool posted = pool->serializerThread()->post(std::move(work)) != nullptr;
    if (owner)
        pool->setRequestsManager(owner);
    return posted;
}

} // namespace

IMProfileBase::IMProfileBase(IIMProfilesFactory* factory, QMEmbeddedThread* thread)
    : factory_(factory), thread_(thread ? thread : QMThreadsPool::instance()->mplThread()) {}

// Both delayed calls capture `this`, so they are cancelled before the members go.
IMProfileBase::~IMProfileBase() {
    cancelSaveTimer();
    typingCall_.cancel();
}

// Hands out a copy of the list taken under the lock: a caller may walk it while groups are
// appended or removed, but the nodes behind the handles are the live ones.
IMContactHandleList IMProfileBase::imGroups() const {
    Guard g(treeMutex_);
    return groups_;
}

IMContactHandleList IMProfileBase::currentGroupsList() const {
    Guard g(treeMutex_);
    return captured_ ? capturedClones_ : groups_;
}

// Keeps the list free of null handles and of duplicates; appending a group a second time leaves
// its position as it was.
void IMProfileBase::appendImGroupToList(const IMContactHandle& group) {
    if (!group)
        return;
    Guard g(treeMutex_);
    if (!groups_.contains(group))
        groups_.append(group);
}

bool IMProfileBase::removeGroupFromList(const IMContactHandle& group) {
    Guard g(treeMutex_);
    return groups_.removeAll(group) > 0;
}

IMContactHandle IMProfileBase::contactByUid(const QMString& uid) const {
    if (uid.isEmpty())
        return {};
    // The lock is held just while the list is copied, not during the lookups. If several groups
    // hold the uid, the first in list order answers.
    const IMContactHandleList groups = currentGroupsList();
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!g)
            continue;
        IMContactHandle found = g->contactFromUid(uid);
        if (found)
            return found;
    }
    return {};
}

IMContactHandle IMProfileBase::groupForContact(const IMContactHandle& contact) const {
    QMString uid;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (!c)
            return {};
        // The uid is read in a scope of its own, so the node is let go before currentGroupsList
        // takes the tree lock. That keeps the order of tree first, then node. The match below goes
        // by uid, so another handle with the same uid finds the group too.
        uid = c->uid();
    }
    const IMContactHandleList groups = currentGroupsList();
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (g && g->contactFromUid(uid))
            return group;
    }
    return {};
}

bool IMProfileBase::contactExist(const IMContactHandle& contact) const {
    QMString uid;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (!c)
            return false;
        uid = c->uid();
    }
    IMContactHandleList groups;
    {
        Guard g(treeMutex_);
        // While contactListFromBytes runs, the set stands in for the walk below and covers just
        // the groups read completely so far.
        if (storedUids_)
            return storedUids_->contains(uid);
        // The live groups are taken even during a capture, so a contact that the current merge has
        // already placed counts as existing. populateNotInListGroup depends on this.
        groups = groups_;
    }
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (g && g->contactFromUid(uid))
            return true;
    }
    return false;
}

bool IMProfileBase::groupExist(const IMContactHandle& group) const {
    if (!group)
        return false;
    Guard g(treeMutex_);
    return groups_.contains(group);
}

void IMProfileBase::captureContactList() {
    Guard g(treeMutex_);
    // An inner capture just raises the count; the views stay those of the outermost one. With two
    // nested captures the depth is 2, the first merge brings it to 1 and returns, and the second
    // brings it to 0 and reports.
    if (captureDepth_++ > 0)
        return;
    // The groups change their children in place and record what they held; readers of the tree as it
    // stood get views of the groups, which answer from the groups and their records.
    captured_ = groups_;
    capturedClones_.clear();
    capturedClones_.reserve(groups_.size());
    for (const IMContactHandle& group : groups_) {
        IMContactHandle clone = cloneContact(group);
        {
            IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
            // The group must be recording before its view is used, because the view works out the
            // old children from the live group and its record. The tree lock, held for the whole
            // loop, keeps readers from seeing a half-built list of views.
            if (grp)
                grp->base()->startRecording();
        }
        IMContactHandle::SafeAccessAs<IIMContact> view(&clone);
        if (view)
            view->base()->viewChildrenOf(group);
        capturedClones_.append(clone);
    }
}

// Must run while the records still exist, so both callers do it before they stop or take them: a
// view being detached needs the record to know what the group held.
void IMProfileBase::endCapture() {
    // A view that a reader still holds must go on answering for the captured tree once the records end.
    for (const IMContactHandle& clone : capturedClones_) {
        // A count of 1 means that capturedClones_ is the sole holder, so the view can be dropped
        // without the cost of detaching it.
        if (clone.useCount() <= 1)
            continue;
        IMContactHandle::SafeAccessAs<IIMContact> view(&clone);
        if (view)
            view->base()->detachView();
    }
    capturedClones_.clear();
    captured_.reset();
}

bool IMProfileBase::isContactListCaptured() const {
    Guard g(treeMutex_);
    return captureDepth_ > 0;
}

// Ends the bracket at any depth and reports nothing. It is no rollback: groups_ and the children
// stay as they have been changed, and just the records are dropped. Without an open capture it
// does nothing.
void IMProfileBase::releaseCapturedContactList() {
    Guard g(treeMutex_);
    if (captureDepth_ == 0)
        return;
    captureDepth_ = 0;
    // Copied because endCapture resets captured_, while the groups in it must still be told to
    // stop recording.
    const IMContactHandleList captured = *captured_;
    endCapture();
    for (const IMContactHandle& group : captured) {
        IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
        if (grp)
            grp->base()->stopRecording();
    }
}

// Calls must pair with captureContactList; one without an open capture returns at once. The save
// timer is started just when none is pending, so a run of changes can't keep pushing the save
// back: with a list save started at 0 ms, a change at 1000 ms is still written by the save due at
// 1500 ms.
void IMProfileBase::mergeChangesAndReleaseContactList() {
    ContactListChangeSet changes;
    {
        Guard g(treeMutex_);
        if (captureDepth_ == 0)
            return;
        if (--captureDepth_ > 0)
            return;
        const IMContactHandleList captured = *captured_;
        endCapture();
        changes = takeRecordedChanges(captured, groups_);
    }
    if (changes.isEmpty())
        return;
    // Reached after the lock taken above is released, so that lock isn't held while observers run.
    reportChanges(changes);
    // Every change reaches the file, also those that no list or temporary contact asked to save.
    if (!isSaveTimerActive())
        startSaveTimer(kSaveAfterListMs);
}

void IMProfileBase::reportChanges(const ContactListChangeSet& changes) {
    IIMProfile* profile = profileInterface();
    // The change set goes through "serializer", after the saves queued there, then to the app.
    postToSerializer([profile, changes] {
        ContactListChanger::instance()->handleChanges(profile, changes.addedGroups, changes.addedContacts,
                                                      changes.removedContacts, changes.removedGroups);
    });
    // Raised directly on the calling thread, without waiting for the posted change set. The
    // capture has ended by now, so currentGroupsList gives the live groups rather than the views.
    ContactListLoadedObserver::instance()->handleContactListChanged(profile, currentGroupsList());
}

qsizetype IMProfileBase::childrenCount() const {
    Guard g(treeMutex_);
    qsizetype count = 0;
    for (const IMContactHandle& group : groups_) {
        IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
        count += grp ? grp->base()->children().size() : 0;
    }
    return count;
}

void IMProfileBase::preparePlaces() {
    Guard g(treeMutex_);
    const qsizetype contacts = childrenCount();
    // Entries of contacts that left outside a merge stay until the index is filled again.
    constexpr qsizetype kSlack = 64;
    // With 100 contacts the index is refilled once it holds more than 264 entries. An empty index
    // is refilled as soon as the tree has a contact, while a few leftover entries over an empty
    // tree are tolerated.
    const bool drifted = places_.size() > 2 * contacts + kSlack;
    if (!drifted && (!places_.isEmpty() || contacts == 0))
        return;
    places_.clear();
    places_.reserve(contacts);
    for (const IMContactHandle& group : groups_) {
        IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
        if (!grp)
            continue;
        const IMContactHash& children = grp->base()->children();
        // The index stores the bare group pointer, which keeps no group alive; childPlacedIn is
        // the way to turn it back into a handle.
        for (auto it = children.cbegin(); it != children.cend(); ++it)
            places_.place(it.key(), group.unsafeGet());
    }
}

IMContactHandle IMProfileBase::childPlacedIn(const IIMContact* at, const QMString& uid,
                                             IMContactHandle* heldBy) const {
    if (!at)
        return {};
    Guard g(treeMutex_);
    for (const IMContactHandle& group : groups_) {
        // `at` is compared and never dereferenced, so a pointer to a group that has left the
        // profile simply matches nothing.
        if (group.unsafeGet() != at)
            continue;
        IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
        IMContactHandle child = grp ? grp->base()->childForUid(uid) : IMContactHandle();
        if (child && heldBy)
            *heldBy = group;
        return child;
    }
    return {};
}

void IMProfileBase::beginList(quint32 clearGroupFlags) {
    Guard g(treeMutex_);
    listNumber_ = IMContactBase::newWalk();
    for (const IMContactHandle& group : groups_) {
        IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
        if (!grp)
            continue;
        grp->base()->startCountingListed(listNumber_);
        if (clearGroupFlags)
            grp->removeFlags(clearGroupFlags);
    }
}

void IMProfileBase::rebuildContactsHash(bool takeChildren, quint32 clearFlags) {
    Guard g(treeMutex_);
    mergeHash_.clear();
    mergeHash_.reserve(childrenCount());
    // Takes `clearFlags` off the groups; the loop below takes them off the children.
    beginList(clearFlags);
    for (const IMContactHandle& group : groups_) {
        IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
        if (!grp)
            continue;
        const IMContactHash& children = grp->base()->children();
        forEachChild(children, [&](const QMString& uid, const IMContactHandle& child) {
            mergeHash_.insert(uid, child);
            if (!clearFlags)
                return;
            IMContactHandle::SafeAccessAs<IIMContact> c(&child);
            if (c)
                c->removeFlags(clearFlags);
        });
        if (takeChildren) {
            // keys() gives a separate list, so taking children out doesn't disturb the loop. By
            // now the merge hash holds the handles, which keeps the contacts reachable after their
            // groups are emptied.
            for (const QMString& uid : children.keys())
                grp->base()->takeChild(uid);
        }
    }
}

IMContactHandle IMProfileBase::createNotInListGroup() {
    IMContactHandle group = createContact();
    IMContactHandle::SafeAccessAs<IIMContact> g(&group);
    // notInListGroup recognises its group by this flag alone. An override that left it out would
    // have a new group appended at each call.
    if (g)
        g->addFlags(ContactFlags::LocalGroup);
    return group;
}

IMContactHandle IMProfileBase::notInListGroup() {
    // One lock covers both the search and the append, so two threads can't each add a group of
    // their own.
    Guard g(treeMutex_);
    for (const IMContactHandle& group : groups_) {
        IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
        if (grp && grp->hasFlag(ContactFlags::LocalGroup))
            return group;
    }
    IMContactHandle group = createNotInListGroup();
    groups_.append(group);
    return group;
}

void IMProfileBase::populateNotInListGroup() {
    Guard g(treeMutex_);
    IMContactHandleList orphans;
    auto consider = [&](const IMContactHandle& contact) {
        bool temporary = false;
        bool placed = false;
        {
            IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
            if (!c)
                return;
            temporary = c->hasFlag(ContactFlags::Temporary);
            placed = c->base()->parentGroup() != nullptr;
        }
        // A contact goes to the not-in-list group if it is temporary, has no parent group and its
        // uid is in no live group. The last test drops an old node whose uid the new list has
        // placed under another node.
        if (temporary && !placed && !contactExist(contact))
            orphans.append(contact);
    };
    for (auto it = mergeHash_.cbegin(); it != mergeHash_.cend(); ++it)
        consider(it.value());
    for (const IMContactHandle& contact : sweptOut_)
        consider(contact);
    // Leaving here keeps notInListGroup from creating a group that would have nothing in it.
    if (orphans.isEmpty())
        return;
    IMContactHandle group = notInListGroup();
    for (const IMContactHandle& contact : orphans)
        IMContactBase::appendContact(group, contact);
}

QMString IMProfileBase::contactListPath() const {
    IIMProfile* profile = const_cast<IMProfileBase*>(this)->profileInterface();
    return IMProfilesManager::storageDirectory() + QLatin1Char('/') +
           QMPlatform::fileNameFromText(profile->pid()) + QStringLiteral("_cl.dat");
}

void IMProfileBase::startSaveTimer(int ms) {
    std::lock_guard<std::mutex> g(saveCallMutex_);
    saveCall_ = platform::Clock::instance().callAfter(ms, thread_->context(),
                                                      [this] { saveContactListInBackground(); });
}

namespace {

// True means that the file holds these bytes, whether they were written now or were there already.
bool writeContactList(const QString& path, const QByteArray& bytes) {
    // The window asks for a save at every loss of focus, and the list has mostly not changed since the
    // last one: a file that already holds these bytes is left as it is, without a replacement's syncs.
    if (const platform::AtomicFile::ReadResult current = platform::AtomicFile::read(path);
        current.ok() && current.data == bytes)
        return true;
    QString error;
    const bool ok = platform::AtomicFile::write(path, bytes, &error);
    if (!ok)
        qWarning() << "contact list not saved:" << error;
    return ok;
}

} // namespace

bool IMProfileBase::isSaveTimerActive() const {
    std::lock_guard<std::mutex> g(saveCallMutex_);
    return saveCall_.isPending();
}

void IMProfileBase::cancelSaveTimer() {
    std::lock_guard<std::mutex> g(saveCallMutex_);
    saveCall_.cancel();
}

// The captures are initialised when the lambda is made, so path and bytes are fixed on the calling
// thread. The lambda holds no `this`, so the write may run after the profile is gone.
void IMProfileBase::saveContactListInBackground() {
    // The tree is taken here; the disk is written on "serializer", in the order the saves were asked.
    postToSerializer(
        [path = contactListPath(), bytes = contactListToBytes()] { writeContactList(path, bytes); });
}

QMByteArray IMProfileBase::contactListToBytes() const {
    QMExtDataStream stream;
    stream.setOpenAllowed(true);
    if (!stream.open(QIODevice::WriteOnly))
        return {};
    IMProfileBase* self = const_cast<IMProfileBase*>(this);
    // The qualified call bypasses overrides, so this level holds just the mark that
    // contactListFromBytes reads back first.
    self->IMProfileBase::serialize(stream);
    {
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, self);
        const IMContactHandleList groups = imGroups();
        int count = int(groups.size());
        level.stream().serialize(count);
        for (const IMContactHandle& group : groups) {
            IMContactHandle::SafeAccessAs<IIMContact> g(&group);
            if (g) {
                level.stream().writeObject(*g->base());
            } else {
                // The count is already written, so a group that can't be opened still gets an
                // entry, an empty one, to keep the number of entries equal to it.
                QMByteArray none;
                level.stream().serialize(none);
            }
        }
    }
    return stream.buffer();
}

bool IMProfileBase::contactListFromBytes(const QMByteArray& bytes) {
    // The tree first, then each node: the order every other walk of the tree takes.
    Guard tree(treeMutex_);
    QMExtDataStream stream(bytes);
    qint32 mark = 0;
    {
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
        level.stream().serialize(mark);
    }
    // Checked before the tree is touched: bytes with another mark leave the present groups as they
    // are.
    if (!stream.ok() || mark != kBaseLevelMark)
        return false;
    IMContactHandleList groups;
    {
        QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
        QMExtDataStream& s = level.stream();
        int count = 0;
        s.serialize(count);
        // Also comes before the clearing. A count of 65536 is still accepted, while 65537 or a
        // negative one is refused.
        if (!s.ok() || count < 0 || count > kMaxStoredGroups)
            return false;
        {
            Guard g(treeMutex_);
            // From here on a failure leaves the groups read so far in the tree; loadContactList
            // clears them when this function returns false.
            groups_.clear();
            places_.clear();
        }
        // Every stored child asks whether an earlier group holds its uid: one set of the uids read so
        // far answers that, instead of a walk of every group read before it.
        storedUids_.emplace();
        // Resets the set on every way out, early returns included. If it stayed, contactExist
        // would go on answering from it instead of from the groups.
        struct Forget {
            std::optional<QSet<QMString>>& uids;
            ~Forget() { uids.reset(); }
        } forget{storedUids_};
        for (int i = 0; i < count && !s.atEnd(); ++i) {
            QMByteArray groupBytes;
            s.serialize(groupBytes);
            if (!s.ok())
                return false;
            IMContactHandle group = createContact();
            bool read = false;
            {
                IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
                read = grp && objectFromByteArray(*grp->base(), groupBytes);
            }
            if (!read)
                return false;
            // Added one by one, so a uid that an earlier group holds is not taken twice.
            appendImGroupToList(group);
            IMContactHandle::SafeAccessAs<IIMContact> grp(&group);
            if (!grp)
                continue;
            const IMContactHash& children = grp->base()->children();
            // Added after the whole group has been read, so its children were checked against
            // earlier groups and not against their own.
            for (auto it = children.cbegin(); it != children.cend(); ++it)
                storedUids_->insert(it.key());
        }
    }
    return stream.ok();
}

bool IMProfileBase::forceSaveContactListNow() {
    cancelSaveTimer();
    const QString path = contactListPath();
    const QByteArray bytes = contactListToBytes();
    // Behind the saves already queued on "serializer", so an older one never overwrites this one.
    QMEmbeddedThread* serializer = QMThreadsPool::instance()->serializerThread();
    // Waiting would never end on "serializer" itself, since the queued write could not start
    // before this call returned, nor would a stopped thread serve its queue. In both cases the
    // write is made here. Otherwise the caller blocks until the saves queued earlier and this one
    // are done.
    if (serializer->isCurrent() || !serializer->isRunning())
        return writeContactList(path, bytes);
    // Shared because std::function needs a copyable callable and std::promise can only be moved.
    // It also ties the promise to the queued work: if that is destroyed without running, the
    // promise breaks and get() throws the future_error caught below.
    auto written = std::make_shared<std::promise<bool>>();
    std::future<bool> result = written->get_future();
    if (!postToSerializer([path, bytes, written] { written->set_value(writeContactList(path, bytes)); }))
        return writeContactList(path, bytes);
    try {
        return result.get();
    } catch (const std::future_error&) {
        return writeContactList(path, bytes); // the queued write was dropped
    }
}

bool IMProfileBase::loadContactList() {
    const auto status = platform::AtomicFile::load(contactListPath(), [this](const QMByteArray& bytes) {
        // The result tells AtomicFile::load whether the content was usable. On failure the groups
        // read before the damaged entry are thrown away, so that part of a list is never taken for
        // the whole.
        if (contactListFromBytes(bytes))
            return true;
        Guard g(treeMutex_);
        groups_.clear();
        places_.clear();
        return false;
    });
    return status == platform::AtomicFile::LoadStatus::Ok;
}

std::optional<int> IMProfileBase::daysUntilBirthday(const QMDate& birthDate, const QMDate& today) {
    if (!birthDate.isValid() || birthDate.year() <= 1 || !today.isValid())
        return std::nullopt;
    // Builds the birthday for a given year. For 29 February, 2024 gives the 29th and 2023 gives
    // the 28th.
    auto inYear = [&](int year) {
        QMDate d(year, birthDate.month(), birthDate.day());
        return d.isValid() ? d : QMDate(year, 2, 28); // 29 February outside a leap year
    };
    QMDate next = inYear(today.year());
    // A birthday that falls today isn't moved on and gives 0. Born on 10 May 1990, the result is 0
    // on 10 May 2024 and 364 on 11 May 2024, counted to 10 May 2025.
    if (next < today)
        next = inYear(today.year() + 1);
    return int(today.daysTo(next));
}

void IMProfileBase::checkContactBirthday(const IMContactHandle& contact) {
    QMDate birthDate;
    {
        IMContactHandle::SafeAccessAs<IIMContact> c(&contact);
        if (!c)
            return;
        // Copied out in its own scope, so the node is let go before the observer is called with
        // the same contact.
        birthDate = c->base()->birthDate();
    }
    // Local time, so the count changes at the user's midnight and not at midnight UTC.
    const auto days = daysUntilBirthday(birthDate, platform::Clock::instance().now().toLocalTime().date());
    if (days)
        GenericObserver::instance()->contactBirthdayAfterDays(contact, *days);
}

void IMProfileBase::startTypingTimer() {
    // Each call fires once and starts the next after its check, so two checks never overlap and
    // the pause is counted from the end of the last one.
    typingCall_ = platform::Clock::instance().callAfter(kTypingCheckMs, thread_->context(), [this] {
        checkTyping();
        startTypingTimer();
    });
}

void IMProfileBase::stopTimers() {
    cancelSaveTimer();
    typingCall_.cancel();
}

void IMProfileBase::checkTyping() {
    const quint32 now = nowSeconds();
    IMContactHandleList expired;
    const IMContactHandleList groups = currentGroupsList();
    for (const IMContactHandle& group : groups) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!g)
            continue;
        const IMContactHash children = g->contactsHash();
        for (auto it = children.cbegin(); it != children.cend(); ++it) {
            IMContactHandle::SafeAccessAs<IIMContact> c(&it.value());
            if (!c || c->typingSince() == 0)
                continue;
            // Ten seconds exactly is not yet expired: a notice from second 100 stays at 110 and
            // goes at 111. As the check runs about every 5 s, the contact may show as typing a few
            // seconds longer. An offline contact is expired whatever the age of its notice.
            if (c->isOffline() || now - c->typingSince() > 10) {
                // Zero means not typing, so the next pass skips this contact and the end of typing
                // is told once.
                c->setTypingSince(0);
                expired.append(it.value());
            }
        }
    }
    // Told after the walk, when no node is held open any more, so an observer may use the contacts
    // and the tree.
    for (const IMContactHandle& contact : expired)
        resetContactTyping(contact);
}

void IMProfileBase::resetContactTyping(const IMContactHandle& contact) {
    IncomingMessageObserver::instance()->handleTyping(contact, false);
}

void IMProfileBase::serialize(QMExtDataStream& stream) {
    QMExtDataStreamSerializer<QMExtDataStreamBase> level(stream, this);
    // The mark passes through a local and is not compared here; contactListFromBytes reads this
    // level itself so that it can check the value.
    qint32 mark = kBaseLevelMark;
    level.stream().serialize(mark);
}
