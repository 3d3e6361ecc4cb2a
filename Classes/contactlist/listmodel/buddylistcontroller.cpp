/*
 * Turns the merged contact list, the filter and search settings and the app's notifications into
 * inputs of the base ListController: objects, predicates, sort descriptors and recalculation
 * requests. Setters return early on an unchanged value and take out the predicate they installed
 * before putting in the next, so each setting has at most one in force. Notification handlers
 * either replace the objects, mark cached values as changed or ask for a recalculation. A presence
 * change also reports its single row to the delegate at once, in the form updateTableRowsOnly()
 * takes.
 */
#include "Classes/contactlist/listmodel/buddylistcontroller.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "platform/foundation/notificationcenter.h"

#include <algorithm>

namespace {
const QString kOwnLocationChanged = QStringLiteral("ownLocationChanged");

// A list of Buddy pointers does not convert to a list of base pointers, so it is copied entry by
// entry; the copies share ownership of the contacts.
QList<ListObjectPtr> listObjects(const QList<BuddyPtr>& buddies) {
    QList<ListObjectPtr> objects;
    objects.reserve(buddies.size());
    for (const BuddyPtr& b : buddies)
        objects << b;
    return objects;
}
} // namespace

BuddyListController::BuddyListController(CompositeBuddyList* composite, QObject* parent)
    : ListController(parent), composite_(composite) {
    // A presence change names its contact, so between recalculations only that contact is read again.
    setCachesValues(true);
    // Held until the objects, the sorting and the subscriptions are in place, so the set-up ends
    // in one requested recalculation. handleBuddyChanged() also ignores its posts while the hold
    // is on.
    setHoldRecalculations(true);
    reloadObjects();
    setFilter(FilterNone);
    // The order of these two calls matters: the sort rank decides first, and the name only orders
    // contacts of equal rank.
    addSortDescriptor({QStringLiteral("sortOrder"), true, ListComparison::Default});
    addSortDescriptor({QStringLiteral("displayName"), true, ListComparison::LocalizedCaseInsensitive});

    auto& center = platform::NotificationCenter::instance();
    center.observe(kCompositeListChangedNotification, this,
                   [this](const platform::Notification&) { handleCompositeBuddyListChanged(); });
    center.observe(kProfileRemovedNotification, this,
                   [this](const platform::Notification&) { handleCompositeBuddyListChanged(); });
    center.observe(kBuddyPresenceChangedNotification, this,
                   [this](const platform::Notification& n) { handleBuddyChanged(n.sender); });
    center.observe(kUpdateUnreadMessageCountsNotification, this,
                   [this](const platform::Notification& n) { handleUnreadCountsChanged(n.sender); });
    center.observe(kProfileStatusChangedNotification, this,
                   [this](const platform::Notification&) { handleProfileStateChange(); });
    center.observe(kBuddyLocationChangedNotification, this,
                   [this](const platform::Notification&) { handleLocationChanged(); });
    center.observe(kOwnLocationChanged, this,
                   [this](const platform::Notification&) { handleLocationChanged(); });
    center.observe(kNotificationProfileBuddyListDetached, this,
                   [this](const platform::Notification&) { onBuddyListDetached(); });

    setHoldRecalculations(false);
    setShouldRecalculate(true);
}

BuddyListController::~BuddyListController() {
    // The handlers capture a bare this, so they must be gone before the object is.
    platform::NotificationCenter::instance().removeObserver(this);
}

BuddyPtr BuddyListController::buddyAt(const ListObjectPtr& object) {
    return std::dynamic_pointer_cast<Buddy>(object);
}

void BuddyListController::willReadValues() {
    // The snapshot lives only until didReadValues(), so each pass over the values takes a new one
    // and no account state is carried over from an earlier pass.
    accounts_.emplace();
}

void BuddyListController::didReadValues() {
    accounts_.reset();
}

void BuddyListController::reloadObjects() {
    // The manager's list is looked up on every call and not stored in composite_. While there is
    // no manager the list is empty, and the next list or account notification looks again.
    CompositeBuddyList* composite = composite_;
    if (!composite && ProfilesManager::exists())
        composite = ProfilesManager::shared()->compositeList();
    const QList<BuddyPtr> buddies = composite ? composite->buddies() : QList<BuddyPtr>();
    // Every change set of an account announces the merged list; most leave its members as they were,
    // which is seen without copying the list.
    const QList<ListObjectPtr> shown = objects();
    // With both ends given, std::equal also compares the lengths. The test is on identity and
    // order: the same contacts in another order count as a change, while new values inside a
    // contact do not.
    if (std::equal(buddies.begin(), buddies.end(), shown.begin(), shown.end(),
                   [](const BuddyPtr& b, const ListObjectPtr& o) {
                       return static_cast<ListObject*>(b.get()) == o.get();
                   }))
        return;
    QList<ListObjectPtr> listed = listObjects(buddies);
    // The map holds bare pointers, so it is rebuilt whenever the members change; an entry kept
    // from the old list could outlive its contact.
    bySender_.clear();
    bySender_.reserve(buddies.size());
    // The key is the address of the Buddy, the value that of its ListObject part. The two may
    // differ, so a sender has to be looked up here and cannot simply be cast.
    for (const BuddyPtr& b : buddies)
        bySender_.insert(static_cast<const void*>(b.get()), b.get());
    setObjects(listed);
}

// ---------------------------------------------------------------------------------------------------
// Filters

void BuddyListController::setFilter(int filter) {
    // Only the number is compared. Choosing FilterProfile again therefore does not read
    // filterProfile() again, and the predicate stays on the account it was built for.
    if (filter == filter_)
        return;
    filter_ = filter;
    switch (filter) {
    case FilterNone:
        setFilterPredicate({});
        break;
    case FilterOnline:
        setFilterPredicate(FilterPredicate::isTrue(QStringLiteral("isOnline")));
        break;
    case FilterConferences:
        setFilterPredicate(FilterPredicate::isTrue(QStringLiteral("isKVIMConference")));
        break;
    case FilterPhoneContacts:
        setFilterPredicate(FilterPredicate::isTrue(QStringLiteral("phoneContact")));
        break;
    case FilterProfile:
        setFilterPredicate(predicateForProfile(filterProfile()));
        break;
    default:
        break;
    }
}

void BuddyListController::setFilterPredicate(const FilterPredicate& predicate) {
    if (predicate == filterPredicate_)
        return;
    // Removal needs the predicate that was added, so it comes before the member is overwritten. A
    // null predicate stands for no filter and is never handed to the base class.
    if (!filterPredicate_.isNull())
        removeFilterPredicate(filterPredicate_);
    filterPredicate_ = predicate;
    if (!predicate.isNull())
        addFilterPredicate(predicate);
}

FilterPredicate
BuddyListController::predicateForProfile(const std::shared_ptr<OBJCIM_Profile>& profile) const {
    // Without an account the predicate is null, which the setters take as no restriction.
    if (!profile)
        return {};
    // The account is matched by its address as a plain number, so the predicate does not keep it
    // alive. The text form is hexadecimal: address 4096 gives 0x1000.
    const quintptr address = quintptr(profile.get());
    return FilterPredicate::equals(QStringLiteral("profile"), QVariant::fromValue(address),
                                   QStringLiteral("0x%1").arg(address, 0, 16));
}

void BuddyListController::setFilterProfile(const std::shared_ptr<OBJCIM_Profile>& profile) {
    if (profile == filterProfile_.lock())
        return;
    filterProfile_ = profile;
    setFilterProfilePredicate(predicateForProfile(profile));
}

// This predicate is kept apart from that of setFilter(), so an account restriction can be in force
// together with, say, the online filter, and changing one leaves the other installed.
void BuddyListController::setFilterProfilePredicate(const FilterPredicate& predicate) {
    if (predicate == filterProfilePredicate_)
        return;
    if (!filterProfilePredicate_.isNull())
        removeFilterPredicate(filterProfilePredicate_);
    filterProfilePredicate_ = predicate;
    if (!predicate.isNull())
        addFilterPredicate(predicate);
}

void BuddyListController::setGroupSections(bool sections) {
    if (sections == groupSections_)
        return;
    groupSections_ = sections;
    setSectionsDescriptor(sections ? std::optional(SortDescriptor{QStringLiteral("groupName"), true,
                                                                  ListComparison::GroupTitles})
                                   : std::nullopt);
}

void BuddyListController::setSupportsVoiceOnly(bool voiceOnly) {
    if (voiceOnly == supportsVoiceOnly_)
        return;
    supportsVoiceOnly_ = voiceOnly;
    // Built anew for adding and for removing, so the removal relies on predicates comparing equal
    // by content.
    const FilterPredicate voice = FilterPredicate::isTrue(QStringLiteral("supportsVoice"));
    if (voiceOnly)
        addFilterPredicate(voice);
    else
        removeFilterPredicate(voice);
}

void BuddyListController::setSearchKey(const QString& key) {
    // Qt treats a null and an empty string as equal, so the second test tells them apart. Going
    // from null to empty stores the new key but installs no predicate.
    if (key == searchKey_ && key.isNull() == searchKey_.isNull())
        return;
    // The old predicate is rebuilt from the old key, so this must run before searchKey_ changes.
    if (!searchKey_.isEmpty())
        removeFilterPredicate(Buddy::searchPredicateForSearchKey(searchKey_));
    searchKey_ = key;
    if (!key.isEmpty())
        addFilterPredicate(Buddy::searchPredicateForSearchKey(key));
}

void BuddyListController::setSearchResultsSorting(bool sorting) {
    if (sorting == searchResultsSorting_)
        return;
    searchResultsSorting_ = sorting;
    // Set the search key before switching this on: the comparator's name is built from the key
    // held at this moment, and with an empty key none is installed.
    if (sorting && !searchKey_.isEmpty())
        setFinalComparator(FinalComparator{QStringLiteral("searchRank:") + searchKey_,
                                           [](const QVariant& a, const QVariant& b) {
                                               // Ranks 1 and 3 give -1, 3 and 1 give 1, equal ranks
                                               // 0. Comparing instead of subtracting cannot
                                               // overflow, and a value that does not convert counts
                                               // as 0.
                                               const int x = a.toInt(), y = b.toInt();
                                               return x < y ? -1 : x > y ? 1 : 0;
                                           }});
    else
        setFinalComparator(std::nullopt);
}

int BuddyListController::numberOfOnlinesInSection(int section) const {
    if (section < 0 || section >= list().size())
        return 0;
    const SectionInfo& s = list()[section];
    // The online filter has already dropped everyone else, so the size is the count and no contact
    // needs asking.
    if (filter_ == FilterOnline)
        return int(s.collection.size());
    int n = 0;
    for (const ListObjectPtr& o : s.collection)
        if (BuddyPtr b = buddyAt(o); b && b->isOnline())
            ++n;
    return n;
}

// ---------------------------------------------------------------------------------------------------
// Notifications

void BuddyListController::handleCompositeBuddyListChanged() {
    reloadObjects();
}

void BuddyListController::handleBuddyChanged(const void* sender) {
    if (holdRecalculations() || !sender)
        return;
    // Senders that are not in the current list are ignored.
    const ListObject* changed = bySender_.value(sender);
    if (!changed)
        return;
    objectChanged(changed);
    if (delegate()) {
        // The path is where the row stands in the list now shown, so it is taken before the
        // recalculation that may move it. A contact at section 0, row 3 is reported as one row to
        // reload. One that the filter hides has no path and is not reported, but the recalculation
        // below can still bring it in.
        if (auto path = indexPathForObject(changed)) {
            ListUpdateInfo info;
            SectionUpdate update;
            update.rowsToReload << *path;
            info.diffs = ListDiffs{};
            info.diffs->sectionsToUpdate << update;
            notifyDelegate(&info);
        }
    }
    setShouldRecalculate(true);
}

void BuddyListController::handleUnreadCountsChanged(const void* sender) {
    // A post that names a sender is ignored here; only one without a sender refreshes the whole
    // list.
    if (!sender)
        forceUpdate();
}

void BuddyListController::handleProfileStateChange() {
    // The sort rank of every contact depends on whether all accounts are offline, so one account's
    // change can make any cached value stale. They are marked before the recalculation reads them.
    allObjectsChanged();
    setShouldRecalculate(true);
}

void BuddyListController::handleLocationChanged() {
    if (locationSort_)
        setShouldRecalculate(true);
}

void BuddyListController::onBuddyListDetached() {
    // Only sets the flag; no recalculation is asked for here.
    setForceNextUpdate(true);
}

// ---------------------------------------------------------------------------------------------------

void BuddyListController::updateTableRowsOnly(platform::ui::TableView& table, const ListUpdateInfo& info) {
    if (!info.diffs)
        return;
    const ListDiffs& d = *info.diffs;
    // Reloading single rows is valid only while the table's sections and row counts stay the same,
    // so any added or removed row or section, or a section to reload, leads to a full reload.
    bool reload =
        !d.sectionsToAdd.isEmpty() || !d.sectionsToDelete.isEmpty() || !d.sectionsToReload.isEmpty();
    for (const SectionUpdate& u : d.sectionsToUpdate)
        reload = reload || !u.rowsToAdd.isEmpty() || !u.rowsToDelete.isEmpty();
    if (reload) {
        table.reloadData();
        return;
    }
    // Rows out of sight are skipped, since the table asks for their cells when they scroll in.
    // With rows 0 to 12 of a section visible, changes to rows 3 and 40 reload only row 3.
    const QList<platform::ui::IndexPath> visible = table.indexPathsForVisibleRows();
    table.beginUpdates();
    for (const SectionUpdate& u : d.sectionsToUpdate) {
        QList<platform::ui::IndexPath> rows;
        for (const auto& p : u.rowsToReload)
            if (visible.contains(p))
                rows << p;
        if (!rows.isEmpty())
            table.reloadRows(rows, platform::ui::RowAnimation::Fade);
    }
    table.endUpdates();
}
