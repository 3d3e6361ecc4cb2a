// The UVO profile's buddy-list merge, presence and the queue of card requests. On the profile's thread.
#include "mprotolib/improfileslib/imoperationsmanager.h"
#include "mprotolib/improfileslib/improfilesmanager.h"
#include "mprotolib/improfileslib/vav/vavprofile.h"
#include "mprotolib/vav/vavinterface.h"
#include "qmlib/combaselib/threads/qmembeddedthread.h"

bool VAVProfile::isSmsContact(const MPL::VAVContactData& record) {
    return record.userType == QLatin1String("sms") ||
           (record.nonBuddy == QLatin1String("1") && !record.smsNumber.isEmpty());
}

bool VAVProfile::isCardStale(qint64 cardTime, qint64 now, const QString& userType) {
    return userType != QLatin1String("yav") && quint64(cardTime) + quint64(kCardMaxAgeSeconds) < quint64(now);
}

void VAVProfile::applyBuddyFields(VAVContact* c, const MPL::VAVContactData& record, VAVStateReason reason) {
    const auto changed = [c](const QMString& before, const QMString& after) {
        if (before != after) {
            c->addFlags(ContactFlags::Changed);
        }
    };
    changed(c->friendly(), record.friendly);
    c->setFriendly(record.friendly);
    c->setName(record.friendly);
    c->setDisplayId(record.displayId);
    changed(c->statusMsg(), record.statusMsg);
    c->setStatusMsg(record.statusMsg);
    c->setUserType(record.userType);
    c->setService(record.service);
    c->setSmsNumber(record.smsNumber);
    c->setNonBuddy(record.nonBuddy);
    c->setWorkNumber(record.workNumber);
    c->setPhoneNumber(record.phoneNumber);
    c->setLatitude(record.latitude);
    c->setLongitude(record.longitude);
    c->setMoodIcon(record.moodIcon);
    changed(c->moodTitle(), record.moodTitle);
    c->setMoodTitle(record.moodTitle);
    c->setVoice(record.voice);
    c->setVideo(record.video);
    c->removeFlags(ContactFlags::Phone);
    if (isSmsContact(record)) {
        c->addFlags(ContactFlags::Phone);
    }
    // "unknown" stays a state of its own (the list shows it apart from offline); only a record without a
    // state reads as offline.
    c->setState(record.state.isEmpty() ? QStringLiteral("offline") : record.state, reason);
    if (c->state() == QLatin1String("unknown")) {
        c->addFlags(ContactFlags::StateUnknown);
    } else {
        c->removeFlags(ContactFlags::StateUnknown);
    }
}

IMContactHandle VAVProfile::findGroupById(int groupId) const {
    // Special groups (not-in-list, smart, phone contacts) are never reused for a server group.
    for (const IMContactHandle& group : imGroups()) {
        IMContactHandle::SafeAccessAs<VAVContact> g(&group);
        if (g && !g->isGroup() && g->groupId() == groupId) {
            return group;
        }
    }
    return {};
}

IMContactHandle VAVProfile::findOrCreateGroup(const MPL::VAVContactData& record) {
    // A group keeps its node across lists by the server's id, so a rename keeps it.
    IMContactHandle found = findGroupById(record.id);
    if (!found) {
        found = createContact();
        appendImGroupToList(found);
    }
    IMContactHandle::SafeAccessAs<VAVContact> g(&found);
    g->addFlags(ContactFlags::Group | ContactFlags::Confirmed);
    if (g->displayName() != record.name) {
        g->setDisplayName(record.name);
        g->addFlags(ContactFlags::Changed);
    }
    g->setName(record.name);
    g->setGroupId(record.id);
    g->setService(record.service);
    g->setSmart(record.smart);
    return found;
}

void VAVProfile::applyContactListEntry(const IMContactHandle& group, const MPL::VAVContactData& record,
                                       const QString& extType) {
    IMContactHandle contact = mergeHash().value(record.yavId);
    if (!contact) {
        contact = createContact();
    }
    bool queue = false;
    // Group before child: the group's id is read before the contact is locked.
    const int groupId = readGroupId(group);
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        c->setUid(record.yavId);
        applyBuddyFields(c.object(), record, VAVStateReason::Merge);
        c->setExtType(extType);
        c->removeFlags(ContactFlags::Temporary | ContactFlags::AddedUser);
        // Every listed contact goes into the change set, whatever field the server changed.
        c->addFlags(ContactFlags::Confirmed | ContactFlags::Changed);
        c->setGroupId(groupId);
        c->updatePermitFlags();
        const qint64 now = platform::Clock::instance().now().toSecsSinceEpoch();
        queue = !c->hasFlag(ContactFlags::InfoQueued) &&
                isCardStale(qint64(c->base()->cardTime()), now, QString(record.userType));
        if (queue) {
            c->addFlags(ContactFlags::InfoQueued);
        }
    }
    IMContactBase::appendContact(group, contact);
    if (queue) {
        infoQueue_.push_back(contact);
    }
}

int VAVProfile::readGroupId(const IMContactHandle& group) {
    IMContactHandle::SafeAccessAs<VAVContact> g(&group);
    return g ? g->groupId() : 0;
}

void VAVProfile::mergeContactList(const QList<MPL::VAVContactData>& groups) {
    addFlags(ProfileFlags::ListReceived);
    captureContactList();
    {
        std::lock_guard<std::recursive_mutex> tree(contactTreeMutex());
        for (const IMContactHandle& group : imGroups()) {
            IMContactHandle::SafeAccessAs<IIMContact> g(&group);
            if (g) {
                g->removeFlags(ContactFlags::Confirmed);
            }
        }
        mergeHashListClear();
        // Every contact leaves its group into the merge hash, so the list decides where it goes.
        rebuildContactsHash(true);
        clearInfoRequestQueue();
        QSet<QString> placed;
        for (const MPL::VAVContactData& record : groups) {
            const IMContactHandle group = findOrCreateGroup(record);
            for (const MPL::VAVContactData& buddy : record.buddies) {
                if (buddy.yavId.isEmpty() || placed.contains(buddy.yavId)) {
                    continue; // listed twice: the first group keeps it
                }
                placed.insert(buddy.yavId);
                applyContactListEntry(group, buddy, record.service.isEmpty() ? QString() : buddy.service);
            }
        }
        // Groups the list no longer names go, the not-in-list group too: it is made anew below only while
        // a temporary contact the server does not list is left.
        for (const IMContactHandle& group : imGroups()) {
            bool keep = true;
            {
                IMContactHandle::SafeAccessAs<IIMContact> g(&group);
                keep = g && g->hasFlag(ContactFlags::Confirmed);
            }
            if (!keep) {
                removeGroupFromList(group);
            }
        }
        populateNotInListGroup();
    }
    mergeChangesAndReleaseContactList();
    mergeHashListClear();
    startSaveTimer(kSaveAfterListMs);
    processInfoRequestQueue();
    for (const IMContactHandle& group : imGroups()) {
        IMContactHandle::SafeAccessAs<IIMContact> g(&group);
        if (!g) {
            continue;
        }
        for (auto it = g->base()->children().cbegin(); it != g->base()->children().cend(); ++it) {
            checkContactBirthday(it.value());
        }
    }
    ContactListLoadedObserver::instance()->handleContactListLoaded(this, currentGroupsList());
    // An account without an ordinary group gets "General" (1 ms later, after the list is told).
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    generalGroupCall_ = platform::Clock::instance().callAfter(1, profileThread()->context(), [this, alive] {
        if (auto a = alive.lock(); !a || !a->load()) {
            return;
        }
        for (const IMContactHandle& group : imGroups()) {
            IMContactHandle::SafeAccessAs<IIMContact> g(&group);
            if (g && !g->isGroup()) {
                return;
            }
        }
        addGroup(QStringLiteral("General"),
                 IMProfilesManager::operationsManagerInstance()->createOperation(30));
    });
}

void VAVProfile::applyPresence(const MPL::VAVContactData& buddy) {
    IMContactHandle contact = contactByUid(buddy.yavId);
    if (!contact) {
        return;
    }
    captureContactList();
    {
        IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
        if (c) {
            applyBuddyFields(c.object(), buddy, VAVStateReason::Presence);
        }
    }
    mergeChangesAndReleaseContactList();
    PresenceObserver::instance()->handlePresence(contact);
}

void VAVProfile::clearInfoRequestQueue() {
    // The queued keep their mark, so a card is asked for at most once while the account runs (a node read
    // from the stored list starts without it).
    infoQueue_.clear();
    infoCall_.cancel();
}

int VAVProfile::infoQueueSize() const {
    return int(infoQueue_.size());
}

void VAVProfile::processInfoRequestQueue() {
    if (infoQueue_.empty() || infoCall_.isPending() || !session()) {
        return;
    }
    for (int i = 0; i < kInfoBatch && !infoQueue_.empty(); ++i) {
        const IMContactHandle contact = infoQueue_.front();
        infoQueue_.pop_front();
        QMString yavId;
        {
            IMContactHandle::SafeAccessAs<VAVContact> c(&contact);
            if (!c) {
                continue;
            }
            yavId = c->yavId();
        }
        IMOperationsManager* registry = IMProfilesManager::operationsManagerInstance();
        const unsigned opid = registry->createOperation(30);
        const int n = session()->nextRequestNumber();
        registry->registerOperation(opid, this, quint32(n));
        registry->setOperationMode(opid, 4);
        registry->setOperationContact(opid, contact);
        post([yavId, n](MPL::VAVInterface* s) { s->requestContactInfo(yavId, n); });
    }
    scheduleInfoRequests();
}

void VAVProfile::scheduleInfoRequests() {
    if (infoQueue_.empty()) {
        return;
    }
    std::weak_ptr<std::atomic<bool>> alive = alive_;
    infoCall_ =
        platform::Clock::instance().callAfter(kInfoIntervalMs, profileThread()->context(), [this, alive] {
            if (auto a = alive.lock(); a && a->load()) {
                processInfoRequestQueue();
            }
        });
}
