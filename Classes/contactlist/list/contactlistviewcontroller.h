// The contacts tab: one table of the merged contact list of every account, in group sections when the
// user wants them, with userpics, presence and capability icons, unread counters and a search field
// over the list. In select mode it only picks a contact for its select delegate. What lies outside the
// contact list (opening a chat, the filter sheet, the friends search) is done through hooks the app
// sets. Main thread only.
#pragma once

#include "Classes/contactlist/cells/contactcell.h"
#include "Classes/contactlist/list/contactlisttableview.h"
#include "Classes/contactlist/listmodel/buddylistcontroller.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/search.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class Buddy;
class Group;

// Receives the contact picked in select mode, or the cancel.
class BuddySelectDelegate {
public:
    virtual ~BuddySelectDelegate() = default;
    virtual void onSelectBuddy(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* screen) = 0;
    virtual void onSelectCancel(platform::ui::Screen* screen) { Q_UNUSED(screen); }
};

// The screen's settings keys (the filter sheet writes the first three and announces them).
inline const QString kContactListShowGroupsKey = QStringLiteral("kPrefShowGroupsKey");
inline const QString kContactListOnlineOnlyKey = QStringLiteral("kPrefOnlineOnlyKey");
inline const QString kContactListCompactModeKey = QStringLiteral("kPrefCompactModeKey");
inline const QString kContactListSortGeoDistKey = QStringLiteral("sortgeodist");
inline const QString kContactListShowPhoneContactsKey = QStringLiteral("bl_showphonecontacts");
inline const QString kContactListProfileUidKey = QStringLiteral("bl_profileuid");
inline const QString kContactListProfileServiceKey = QStringLiteral("bl_profileservice");
inline const QString kContactListFoldedSectionsKey = QStringLiteral("KV Contact List Folded Sections");

class ContactListViewController : public uikit::BaseViewController,
                                  public platform::ui::TableDataSource,
                                  public platform::ui::TableDelegate,
                                  public ListControllerDelegate,
                                  public KVContactCellDelegate {
    Q_OBJECT
public:
    static constexpr int kSectionHeaderHeight = 30;
    static constexpr int kSearchDelayMs = 500;
    static constexpr int kVisibleRefreshWindowMs = 2000;
    // Scrolling counts as stopped after this long without a step.
    static constexpr int kScrollSettleMs = 200;
    // How long the first appearance waits for the core to finish reading the stored contact lists.
    static constexpr int kStoredListWaitMs = 50;

    // Normal mode.
    ContactListViewController();
    // Select mode when `delegate` is set (it must outlive the screen).
    explicit ContactListViewController(BuddySelectDelegate* delegate);
    ~ContactListViewController() override;

    // Hooks the app sets once. A row picked in normal mode opens its chat; the left bar button opens
    // the filter sheet; the right one the friends search.
    using OpenChatHandler =
        std::function<bool(const std::shared_ptr<Buddy>& buddy, platform::ui::Screen* from)>;
    static void setOpenChatHandler(OpenChatHandler handler);
    static void setShowFiltersHandler(std::function<void(platform::ui::Screen* from)> handler);
    static void setAddContactHandler(std::function<void(platform::ui::Screen* from)> handler);
    // Locks the tab bar while a tapped row opens its chat; the screen's next appearance unlocks it.
    static void setLockTabBarHandler(std::function<void(bool locked)> handler);
    // Usage events ("ContactList"/"Search" with the search's result, "Search"/"SearchButtonClick");
    // `skipNext`: the event that follows (the opened chat's) is not sent.
    using EventLogger = std::function<void(const QString& type, const QString& subType,
                                           const QVariantMap& info, bool skipNext)>;
    static void setEventLogger(EventLogger logger);

    int selectMode() const { return selectDelegate_ ? 1 : 0; }
    bool fromChatsRootController() const { return fromChats_; }
    void setFromChatsRootController(bool from) { fromChats_ = from; }
    QString navigationTitle() const { return navigationTitle_; }
    void setNavigationTitle(const QString& title);

    platform::ui::TableView* tableView() const { return table_; }
    platform::ui::SearchBar* searchBar() const { return searchBar_; }
    platform::ui::SearchController* searchController() const { return search_; }
    platform::ui::TableView* searchResultsTable() const;
    BuddyListController* listController();
    BuddyListController* searchListController();
    bool hasSearchListController() const { return searchModel_ != nullptr; }

    double tableCompactness() const { return compactness_; }
    void setTableCompactness(double compactness);
    bool showSections() const { return showSections_; }
    void setShowSections(bool show);
    // Re-reads the filters (on every appearance and every filter change).
    void updateWithFilters();
    void configureListControllerWithFilters(BuddyListController* model);

    // Rows.
    void configureCell(KVContactCell* cell);
    KVContactCell* visibleCellForBuddy(const Buddy* buddy) const;
    void updateVisibleCells();
    // A contact row's second line: its status, or its distance from the own position (see configureCell).
    QString statusLineForBuddy(const Buddy& buddy);
    void checkUpdateVisibleCells();
    // Refreshes made by checkUpdateVisibleCells().
    int visibleRefreshCount() const { return refreshes_; }
    // Folds or unfolds a section of the main table and stores the folded sections.
    void foldSection(int section);

    // Table data source and delegate (both tables).
    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    QString titleForHeader(platform::ui::TableView& table, int section) const override;
    bool canEditRow(platform::ui::TableView&, platform::ui::IndexPath) const override { return false; }
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    // Scrolling closes the table's open swipe row and pauses userpic loading until it stops; the rows
    // drawn meanwhile then ask for their userpics again.
    void didScroll(platform::ui::TableView& table) override;

    void listControllerUpdated(ListController& controller, const ListUpdateInfo* info) override;
    // Swipe buttons of a row: "write", "call", "visible", "info", each with its picture names.
    void contactCellWillBecomeSwiped(KVContactCell* cell, bool swiped) override;
    QList<QVariantMap> contactCellInfoForSwipedButtons(KVContactCell* cell) override;
    void writeButtonPressedInCell(KVContactCell* cell);
    void callButtonPressedInCell(KVContactCell* cell);
    void visibleButtonPressedInCell(KVContactCell* cell);
    void infoButtonPressedInCell(KVContactCell* cell);
    void deswipe();
    // Starting a call and the contact's card are the app's.
    static void setCallHandler(std::function<void(const std::shared_ptr<Buddy>&)> handler);
    static void setCardFactory(std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)> factory);

    // Search: the text reaches the search model kSearchDelayMs after the last change (at once when
    // empty).
    void searchTextChanged(const QString& text);

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString searchedText_;
    void subscribe();
    void layoutTable();
    void onPresenceUpdate(const void* sender);
    void onUnreadCountsChanged(const platform::Notification& n);
    void onAvatarReceived(const QString& key);
    // A prepared small userpic goes straight into its contact's visible row.
    void onUserpicPrepared(const QVariantMap& info);
    void onBuddyRemoved();
    void setSearchActive(bool active);
    void endSearch();
    BuddyListController* modelFor(const platform::ui::TableView& table) const;
    std::shared_ptr<Buddy> buddyForSwipedCell(KVContactCell* cell) const;
    platform::ui::TableView* tableInUse() const;

    BuddySelectDelegate* selectDelegate_ = nullptr;
    bool fromChats_ = false;
    QString navigationTitle_;
    ContactListTableView* table_ = nullptr;
    platform::ui::SearchBar* searchBar_ = nullptr;
    platform::ui::SearchController* search_ = nullptr;
    std::unique_ptr<BuddyListController> model_;
    std::unique_ptr<BuddyListController> searchModel_;
    double compactness_ = 0;
    bool showSections_ = false;
    bool tableUpdating_ = false;
    bool firstRowsDrawn_ = false;
    bool firstListAsked_ = false;
    bool refreshPending_ = false;
    bool refreshWindowOpen_ = false;
    int refreshes_ = 0;
    platform::ScopedDelayedCall searchCall_;
    platform::ScopedDelayedCall searchAgain_;
    platform::ScopedDelayedCall refreshNow_;
    platform::ScopedDelayedCall refreshWindowEnd_;
    platform::ScopedDelayedCall scrollEnd_;
    QString pendingSearch_;
    std::optional<platform::ui::IndexPath> swiped_, swipedInSearch_;
};
