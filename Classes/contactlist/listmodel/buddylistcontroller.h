// The model of the contact list and of its search results: the merged contacts of every account, sorted
// by sort rank and name, optionally in one section per group, with switchable filters (online only,
// conferences, phone contacts, one account, voice-capable) and a search text. It follows the merged list,
// presence, unread counts and account states through the app's notifications. Main thread.
#pragma once

#include "Classes/contactlist/listmodel/listcontroller.h"
#include "Classes/contacts/buddy.h"

#include <memory>
#include <optional>

class CompositeBuddyList;
class OBJCIM_Profile;

class BuddyListController : public ListController {
    Q_OBJECT
public:
    // What setFilter() installs.
    enum Filter : int {
        FilterNone = 0,
        FilterOnline = 1,
        FilterConferences = 2,
        FilterPhoneContacts = 3,
        FilterProfile = 4, // the account of filterProfile() at the time the filter was chosen
    };

    // Lists `composite` (ProfilesManager's merged list when null).
    explicit BuddyListController(CompositeBuddyList* composite = nullptr, QObject* parent = nullptr);
    ~BuddyListController() override;

    QString searchKey() const { return searchKey_; }
    void setSearchKey(const QString& key);
    bool searchResultsSorting() const { return searchResultsSorting_; }
    void setSearchResultsSorting(bool sorting);
    bool groupSections() const { return groupSections_; }
    void setGroupSections(bool sections);
    bool locationSort() const { return locationSort_; }
    void setLocationSort(bool sort) { locationSort_ = sort; }
    bool supportsVoiceOnly() const { return supportsVoiceOnly_; }
    void setSupportsVoiceOnly(bool voiceOnly);

    int filter() const { return filter_; }
    void setFilter(int filter);
    FilterPredicate filterPredicate() const { return filterPredicate_; }
    void setFilterPredicate(const FilterPredicate& predicate);
    std::shared_ptr<OBJCIM_Profile> filterProfile() const { return filterProfile_.lock(); }
    void setFilterProfile(const std::shared_ptr<OBJCIM_Profile>& profile);
    FilterPredicate filterProfilePredicate() const { return filterProfilePredicate_; }
    void setFilterProfilePredicate(const FilterPredicate& predicate);

    // Online contacts of a section of the list shown (all of them under the online filter).
    int numberOfOnlinesInSection(int section) const;

    // Refreshes only the table rows named by the info (a reload when sections or row counts change);
    // stores no list.
    static void updateTableRowsOnly(platform::ui::TableView& table, const ListUpdateInfo& info);

    // The contact behind a listed object, or null.
    static std::shared_ptr<Buddy> buddyAt(const ListObjectPtr& object);

    // Notification handlers (public for tests).
    void handleCompositeBuddyListChanged();
    void handleBuddyChanged(const void* sender);
    void handleUnreadCountsChanged(const void* sender);
    void handleProfileStateChange();
    void handleLocationChanged();
    void onBuddyListDetached();

protected:
    // Every contact's sort rank asks whether all accounts are offline: one snapshot answers them all.
    void willReadValues() override;
    void didReadValues() override;

private:
    void reloadObjects();
    FilterPredicate predicateForProfile(const std::shared_ptr<OBJCIM_Profile>& profile) const;

    CompositeBuddyList* composite_ = nullptr;
    QHash<const void*, const ListObject*> bySender_; // a Buddy's notification sender -> its list object
    QString searchKey_;
    bool searchResultsSorting_ = false;
    bool groupSections_ = false;
    bool locationSort_ = false;
    bool supportsVoiceOnly_ = false;
    int filter_ = FilterNone;
    FilterPredicate filterPredicate_;
    std::weak_ptr<OBJCIM_Profile> filterProfile_;
    FilterPredicate filterProfilePredicate_;
    std::optional<Buddy::AccountsSnapshot> accounts_;
};
