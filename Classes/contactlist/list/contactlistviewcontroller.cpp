/*
 * Shows the user's contacts in a table with a search bar, or, given a select delegate, serves as a
 * contact picker. Two BuddyListControllers hold the rows: one for the main table, one made for
 * each search and dropped at its end; both report to listControllerUpdated(), and modelFor() pairs
 * a table with its model. Notifications, filters from the user defaults and typed text change the
 * models, and the tables then ask this class for cells, which configureCell() fills. Chats, calls,
 * filters and cards are opened through handlers shared by all instances. Recalculation is held and
 * released as the screen and the search come and go.
 */
#include "Classes/contactlist/list/contactlistviewcontroller.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/contactlist/directory/searchuvodirectory.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/contacts/images/userpics.h"
#include "Classes/location/older/locationcontroller.h"
#include "Classes/messages/conversations/mcconversationmodelhelper.h"
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/barbuttons.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/websession/buddyinfo.h"
#include "mprotolib/improfileslib/iimcontact.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"

#include <QLineEdit>
#include <QResizeEvent>
#include <QVBoxLayout>

using platform::ui::IndexPath;
using platform::ui::TableView;

namespace {

// Announced by the filter sheet after it stored a filter.
const QString kFilterChangedNotification = QStringLiteral("KVContactListFilterChangedNotification");
const QString kCellIdentifier = QStringLiteral("KVContact.cell.identifier");

// Each handler lives in a function-local static, so it is built on first use and can be installed
// before any contact list exists. All instances share it. Until a setter fills it the
// std::function is empty, and calling an empty one throws, which is why the callers test it first.
ContactListViewController::OpenChatHandler& openChatHandler() {
    static ContactListViewController::OpenChatHandler handler;
    return handler;
}
std::function<void(platform::ui::Screen*)>& showFiltersHandler() {
    static std::function<void(platform::ui::Screen*)> handler;
    return handler;
}
std::function<void(platform::ui::Screen*)>& addContactHandler() {
    static std::function<void(platform::ui::Screen*)> handler;
    return handler;
}
std::function<void(bool)>& lockTabBarHandler() {
    static std::function<void(bool)> handler;
    return handler;
}
ContactListViewController::EventLogger& eventLogger() {
    static ContactListViewController::EventLogger logger;
    return logger;
}
// Does nothing until a logger is installed, so callers can log without a test of their own.
void logEvent(const QString& type, const QString& subType, const QVariantMap& info = {},
              bool skipNext = false) {
    if (eventLogger())
        eventLogger()(type, subType, info, skipNext);
}
void lockTabBar(bool locked) {
    if (lockTabBarHandler())
        lockTabBarHandler()(locked);
}

// A key the current appearance has no valid colour for gives the fallback, so a row can be drawn
// under any scheme.
QColor appearanceColor(const char* key, const QColor& fallback) {
    const QColor c = uikit::AppearanceManager::sharedManager().colorForKey(QLatin1String(key));
    return c.isValid() ? c : fallback;
}

// Works on a copy of the label's palette and changes WindowText alone, the role a QLabel draws its
// text with, so the label's other colours stay as they were.
void setTextColor(QLabel* label, const QColor& color) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

QImage named(const QString& name) {
    return BuddyImage::picture(name);
}

std::function<void(const std::shared_ptr<Buddy>&)>& callHandler() {
    static std::function<void(const std::shared_ptr<Buddy>&)> handler;
    return handler;
}
std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)>& cardFactory() {
    static std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)> factory;
    return factory;
}

} // namespace

// Replaces the handler for every contact list at once. Passing an empty function turns the call
// button's action off again: callButtonPressedInCell() then just closes the swipe.
void ContactListViewController::setCallHandler(std::function<void(const std::shared_ptr<Buddy>&)> handler) {
    callHandler() = std::move(handler);
}
void ContactListViewController::setCardFactory(
    std::function<platform::ui::Screen*(const std::shared_ptr<Buddy>&)> factory) {
    cardFactory() = std::move(factory);
}

// The handler gets the contact and this screen and returns whether a chat opened. didSelectRow()
// relies on that result: on false it frees the tab bar it has just locked.
void ContactListViewController::setOpenChatHandler(OpenChatHandler handler) {
    openChatHandler() = std::move(handler);
}
void ContactListViewController::setShowFiltersHandler(std::function<void(platform::ui::Screen*)> handler) {
    showFiltersHandler() = std::move(handler);
}
// When no handler is set, the plus button pushes the directory search instead, provided the screen
// is in a navigation stack.
void ContactListViewController::setAddContactHandler(std::function<void(platform::ui::Screen*)> handler) {
    addContactHandler() = std::move(handler);
}
void ContactListViewController::setLockTabBarHandler(std::function<void(bool)> handler) {
    lockTabBarHandler() = std::move(handler);
}
void ContactListViewController::setEventLogger(EventLogger logger) {
    eventLogger() = std::move(logger);
}

ContactListViewController::ContactListViewController() : ContactListViewController(nullptr) {}

// A null delegate gives the ordinary list with its filter and plus buttons. With a delegate the
// screen is a picker: it gets a cancel button, puts the focus in the search field when it appears,
// and hands a tapped contact to the delegate instead of opening a chat.
ContactListViewController::ContactListViewController(BuddySelectDelegate* delegate)
    : selectDelegate_(delegate) {
    setObjectName(QStringLiteral("contactList"));
    subscribe();
}

ContactListViewController::~ContactListViewController() {
    // Observers go first, so that no notification can reach an object whose members are being
    // taken down.
    platform::NotificationCenter::instance().removeObserver(this);
    // The lists stop their queues as they go, serving the calls queued to the main thread meanwhile: a
    // refresh still pending would then read a list half destroyed.
    refreshNow_.cancel();
    refreshWindowEnd_.cancel();
    searchCall_.cancel();
    searchAgain_.cancel();
    scrollEnd_.cancel();
    // The lists are told to forget this object before they are destroyed, so an update they still
    // send while going away does not call back into it.
    if (model_)
        model_->setDelegate(nullptr);
    if (searchModel_)
        searchModel_->setDelegate(nullptr);
    // The userpic loader is shared by the whole program and outlives this screen. It is paused
    // here and started again by the next viewWillAppear().
    KVUserpicsController::shared()->pauseUserpicsLoad();
}

// Called from the constructor, so any of these notifications may arrive before loadView() has made
// the table or before a model exists. That is why the callbacks and the methods they lead to test
// table_, model_ and search_ before using them.
void ContactListViewController::subscribe() {
    auto& center = platform::NotificationCenter::instance();
    center.observe(kAppDidBecomeActiveNotification, this, [this](const platform::Notification&) {
        if (model_)
            model_->setShouldRecalculate(true);
        if (searchModel_)
            searchModel_->setShouldRecalculate(true);
    });
    center.observe(kNotifyBuddyRemoved, this, [this](const platform::Notification&) { onBuddyRemoved(); });
    center.observe(kBuddyPresenceChangedNotification, this,
                   [this](const platform::Notification& n) { onPresenceUpdate(n.sender); });
    center.observe(kNotificationShouldUpdateContactList, this,
                   [this](const platform::Notification&) { checkUpdateVisibleCells(); });
    center.observe(kFilterChangedNotification, this,
                   [this](const platform::Notification&) { updateWithFilters(); });
    // The rows are filled again in place, which asks for their userpics anew; neither the order
    // nor the number of rows depends on a picture.
    center.observe(kNotificationSomeAvatarsAreObsoleted, this,
                   [this](const platform::Notification&) { updateVisibleCells(); });
    center.observe(kUpdateUnreadMessageCountsNotification, this,
                   [this](const platform::Notification& n) { onUnreadCountsChanged(n); });
    center.observe(kNewAvatarNotification, this, [this](const platform::Notification& n) {
        onAvatarReceived(n.userInfo.value(QStringLiteral("key")).toString());
    });
    // Own moves change every distance shown.
    center.observe(kOwnLocationChangedNotification, this, [this](const platform::Notification&) {
        // Distances are shown only while the distance setting is on, so with it off a move changes
        // nothing on screen.
        if (model_ && model_->locationSort())
            updateVisibleCells();
    });
    center.observe(kNotificationUserpicPrepared, this,
                   [this](const platform::Notification& n) { onUserpicPrepared(n.userInfo); });
}

// The title is a localization key, not display text. It may be set before the view exists: it is
// then only kept, and loadView() applies it over the default title. An empty title leaves the bar
// as it is.
void ContactListViewController::setNavigationTitle(const QString& title) {
    navigationTitle_ = title;
    if (isViewLoaded() && !title.isEmpty())
        setNavbarTitle(uikit::loc(title));
}

// ---------------------------------------------------------------------------------------------------
// Models

BuddyListController* ContactListViewController::listController() {
    // The model is made on first use, so callers can go through listController() at any time, even
    // before the view is loaded. Code that must not bring it into being, such as the notification
    // callbacks, tests model_ directly.
    if (!model_) {
        model_ = std::make_unique<BuddyListController>();
        model_->setDelegate(this);
        model_->setDefaultOffset(QPoint(0, -55));
        // Folded groups stay folded from one run to the next.
        const QStringList folded =
            platform::UserDefaults::standard().value(kContactListFoldedSectionsKey).toStringList();
        // The fold set is imported while the model is still new, before any caller can ask it for
        // rows. The strings are those that foldSection() stored from exportFoldSet().
        if (!folded.isEmpty())
            model_->importFoldSet(QSet<QString>(folded.begin(), folded.end()));
    }
    return model_.get();
}

BuddyListController* ContactListViewController::searchListController() {
    // A search model is made when a search begins or its text changes and is dropped in
    // endSearch(), so each search starts with the filters stored at that moment.
    if (!searchModel_) {
        searchModel_ = std::make_unique<BuddyListController>();
        searchModel_->setHoldRecalculations(true);
        searchModel_->setSearchResultsSorting(true);
        searchModel_->setDelegate(this);
        configureListControllerWithFilters(searchModel_.get());
        // Held a second time on purpose: configureListControllerWithFilters() releases the hold as
        // its last step, and without this line the new model would be free to list contacts before
        // any text is typed. searchTextChanged() decides when the hold is lifted.
        searchModel_->setHoldRecalculations(true);
    }
    return searchModel_.get();
}

TableView* ContactListViewController::searchResultsTable() const {
    return search_ ? search_->resultsTable() : nullptr;
}

// Tells the two tables apart by address. The result is null for a table that is neither of them,
// and also for a known table whose model does not exist, as the results table has none between
// searches; the data source methods answer with zero or nothing then.
BuddyListController* ContactListViewController::modelFor(const TableView& table) const {
    if (&table == table_)
        return model_.get();
    if (&table == searchResultsTable())
        return searchModel_.get();
    return nullptr;
}

// While a search is active the results cover the list, so work on what the user sees, such as
// looking up a cell or a swiped row, must go to the results table. Null before loadView().
TableView* ContactListViewController::tableInUse() const {
    return search_ && search_->isActive() ? searchResultsTable() : table_;
}

void ContactListViewController::configureListControllerWithFilters(BuddyListController* model) {
    auto& defaults = platform::UserDefaults::standard();
    // The model is held while its settings change one after another and released at the end with
    // the recalculation flag set, so it need not work through half-applied filters.
    model->setHoldRecalculations(true);
    model->setFilter(defaults.boolean(kContactListOnlineOnlyKey) ? BuddyListController::FilterOnline
                                                                 : BuddyListController::FilterNone);
    model->setGroupSections(defaults.boolean(kContactListShowGroupsKey));
    // Section headers belong to the main table, so the search model's grouping must not alter
    // showSections_. The call reaches listController() again, but model_ already exists at this
    // point, so nothing is created a second time.
    if (model == model_.get())
        setShowSections(model->groupSections());
    // The account stays null when no profile is stored, when the profiles manager does not exist
    // yet, or when the lookup finds none. A null profile is still passed on, which replaces an
    // account filter set earlier.
    AccountPtr account;
    if (defaults.contains(kContactListProfileUidKey) && ProfilesManager::exists())
        account = ProfilesManager::shared()->profileForUid(defaults.string(kContactListProfileUidKey),
                                                           defaults.string(kContactListProfileServiceKey));
    model->setFilterProfile(account);
    model->setHoldRecalculations(false);
    model->setShouldRecalculate(true);
}

// Compactness goes first: it may force a reload of its own, and the filters then mark the list for
// recalculation with the row height already right. Calling this again with unchanged settings is
// fine, as setTableCompactness() returns early.
void ContactListViewController::updateWithFilters() {
    setTableCompactness(platform::UserDefaults::standard().boolean(kContactListCompactModeKey) ? 1.0 : 0.0);
    configureListControllerWithFilters(listController());
}

void ContactListViewController::setTableCompactness(double compactness) {
    // Clamped to 0.0 to 1.0 before the comparison, so 1.7 becomes 1.0 and counts as no change in a
    // list already compact. The early return spares a full reload on each appearance, where
    // updateWithFilters() passes the stored setting again.
    const double c = std::clamp(compactness, 0.0, 1.0);
    if (c == compactness_)
        return;
    compactness_ = c;
    // The table may not exist yet; loadView() then takes the row height from the stored
    // compactness_. When it does exist, the height is set before the reload, so the rows are laid
    // out with the new one.
    if (table_)
        table_->setRowHeight(KVContactCell::heightForCompactness(c));
    listController()->forceReload();
}

// showSections_ decides the header titles, heights and views, while the model decides the
// grouping. Both are changed together here so that headers are not drawn for a list without
// groups, or left out of one that has them.
void ContactListViewController::setShowSections(bool show) {
    if (show == showSections_)
        return;
    showSections_ = show;
    listController()->setGroupSections(show);
}

// ---------------------------------------------------------------------------------------------------
// Life cycle

void ContactListViewController::loadView() {
    BaseViewController::loadView();
    setNavbarTitle(uikit::loc(QStringLiteral("contactList.title")));
    setTitle(uikit::loc(QStringLiteral("contactList.title")));
    setShowConnectionStatusView(true);

    table_ = new ContactListTableView(this);
    table_->setObjectName(QStringLiteral("contactListTable"));
    table_->setAccessibleName(uikit::loc(QStringLiteral("contactList.title")));
    table_->setShowsSeparators(false);
    table_->setBackgroundColor(Qt::white);
    table_->setRowHeight(KVContactCell::heightForCompactness(compactness_));
    table_->setSectionHeaderHeight(0);

    searchBar_ = new platform::ui::SearchBar;
    searchBar_->setObjectName(QStringLiteral("contactSearchBar"));
    searchBar_->setPlaceholder(uikit::loc(QStringLiteral("Search contact")));
    searchBar_->field()->setAccessibleName(uikit::loc(QStringLiteral("Search contact")));
    table_->setSearchBar(searchBar_);
    // A search starts with the bar whole in sight, wherever the list stood.
    connect(searchBar_, &platform::ui::SearchBar::began, table_, &ContactListTableView::revealSearchBar);
    search_ = new platform::ui::SearchController(searchBar_, this);
    search_->setNoResultsText(uikit::loc(QStringLiteral("No Results")));
    TableView* results = search_->resultsTable();
    results->setObjectName(QStringLiteral("contactSearchResults"));
    results->setShowsSeparators(false);
    results->setDataSource(this);
    results->setDelegate(this);
    connect(search_, &platform::ui::SearchController::searchTextChanged, this,
            &ContactListViewController::searchTextChanged);
    connect(search_, &platform::ui::SearchController::activeChanged, this,
            &ContactListViewController::setSearchActive);

    // When opened from the chats, the main table gets neither data source nor delegate and so asks
    // this class for no rows; contacts are listed in the search results table alone.
    if (!fromChats_) {
        table_->setDataSource(this);
        table_->setDelegate(this);
    } else {
        // Only search results are picked from here; before a letter is typed they are every contact,
        // so the picker opens on the list rather than on an empty cover.
        search_->setShowsResultsWithoutText(true);
    }

    if (selectDelegate_) {
        setHidesBackButton(true);
        platform::ui::BarItem* cancel = uikit::barButtonItemWithType(1, false, false, false, this);
        cancel->setObjectName(QStringLiteral("contactListCancel"));
        connect(cancel, &platform::ui::BarItem::triggered, this, [this] {
            // The delegate is looked at when the button is pressed, not when it is made, since it
            // may have changed in between.
            if (selectDelegate_)
                selectDelegate_->onSelectCancel(this);
        });
        setRightItem(cancel);
    } else {
        platform::ui::BarItem* side = uikit::barButtonItemWithType(6, false, true, false, this);
        side->setObjectName(QStringLiteral("contactListFilters"));
        connect(side, &platform::ui::BarItem::triggered, this, [this] {
            if (showFiltersHandler())
                showFiltersHandler()(this);
        });
        setLeftItem(side);
        platform::ui::BarItem* plus = uikit::barButtonItemWithType(5, false, false, false, this);
        plus->setObjectName(QStringLiteral("contactListAdd"));
        // The pending authorization requests hang over the plus button.
        if (uikit::KVBarButton* button = uikit::barButtonOf(plus))
            button->setBadge(new uikit::KVUnreadAuthorizationRequestBadge);
        connect(plus, &platform::ui::BarItem::triggered, this, [this] {
            logEvent(QStringLiteral("Search"), QStringLiteral("SearchButtonClick"));
            if (addContactHandler())
                addContactHandler()(this);
            else if (navigationStack()) // finding new people is the directory search's job
                navigationStack()->push(new SearchUvoDirectoryViewController, true);
        });
        setRightItem(plus);
    }
    if (!navigationTitle_.isEmpty())
        setNavbarTitle(uikit::loc(navigationTitle_));

    // The stored settings are applied to the model once the table exists. listController() makes
    // the model here if nothing has asked for it before.
    setShowSections(platform::UserDefaults::standard().boolean(kContactListShowGroupsKey));
    listController()->setLocationSort(platform::UserDefaults::standard().boolean(kContactListSortGeoDistKey));
    layoutTable();
}

void ContactListViewController::layoutTable() {
    if (!table_)
        return;
    // The connection status strip takes space only while it is visible, and the table fills the
    // rest. On a screen 320 wide and 480 high with a strip of 40, the table gets the rectangle at
    // 0, 40 with size 320 by 440.
    const int top =
        connectionStatusView() && connectionStatusView()->isVisible() ? connectionStatusView()->height() : 0;
    table_->setGeometry(0, top, width(), height() - top);
}

void ContactListViewController::resizeEvent(QResizeEvent* event) {
    BaseViewController::resizeEvent(event);
    layoutTable();
}

void ContactListViewController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // didSelectRow() leaves the tab bar locked after a chat has opened; coming back to this screen
    // is what frees it.
    lockTabBar(false);
    // A tab that went away paused the userpics; a list on screen loads them.
    KVUserpicsController::shared()->resumeUserpicsLoad();
    // The filters are read from the user defaults on each appearance, so settings stored while the
    // list was off screen take effect now.
    updateWithFilters();
    if (search_ && search_->isActive() && searchModel_)
        searchModel_->setHoldRecalculations(searchBar_->text().isEmpty());
    listController()->setHoldRecalculations(false);
    // The first appearance lists what is known before the window draws it: the stored lists the core
    // has read (waited for a little) sorted right here, rather than rows arriving a frame later.
    if (!firstListAsked_) {
        firstListAsked_ = true;
        if (ProfilesManager::exists())
            ProfilesManager::shared()->buildStoredContactListsNow(kStoredListWaitMs);
        // The names' collation keys are kept from the last start: a start then makes none.
        listController()->setCollationKeysFile(
            platform::AppFolders::cachesPath(QStringLiteral("contactlist.keys")));
        // The collation keys file has been set just before, so this first sort can already use the
        // kept keys. With no objects there is nothing to sort, and the rows arrive later through
        // listControllerUpdated().
        if (!listController()->objects().isEmpty())
            listController()->recalculateNow();
    }
}

void ContactListViewController::viewDidAppear(bool animated) {
    BaseViewController::viewDidAppear(animated);
    if (selectDelegate_ && searchBar_)
        searchBar_->field()->setFocus();
    // A row may still be selected from before the screen went away, so it is deselected once the
    // list is in view again. Open swipe buttons on the main table are closed for the same reason.
    if (table_ && table_->selectedRow())
        table_->deselectRow(*table_->selectedRow(), animated);
    deswipe();
}

void ContactListViewController::viewDidDisappear(bool animated) {
    BaseViewController::viewDidDisappear(animated);
    // Both models are held when the screen goes off. Only existing models are touched, so leaving
    // the screen does not create one; viewWillAppear() lifts the hold on the main model.
    if (model_)
        model_->setHoldRecalculations(true);
    if (searchModel_)
        searchModel_->setHoldRecalculations(true);
    if (search_ && search_->isActive())
        search_->setActive(false);
}

// ---------------------------------------------------------------------------------------------------
// Model updates

void ContactListViewController::listControllerUpdated(ListController& controller,
                                                      const ListUpdateInfo* info) {
    // The sender is matched by address with the two models. An update from any other controller is
    // dropped, as is one for a table that does not exist yet: data can arrive before loadView().
    TableView* table = &controller == model_.get()         ? table_
                       : &controller == searchModel_.get() ? searchResultsTable()
                                                           : nullptr;
    if (!table)
        return;
    tableUpdating_ = true;
    const bool reloaded = controller.updateTable(*table, info);
    tableUpdating_ = false;
    // A reload of the list has just made and configured every visible cell (the first list's, say).
    if (!reloaded || table != table_)
        updateVisibleCells();
    // The first rows are drawn at once: a frame waits for the events already queued, and at start
    // those are the accounts' contact lists arriving, each a few milliseconds of work.
    if (table == table_ && !firstRowsDrawn_ && table_->isVisible() && !table_->visibleCells().isEmpty()) {
        firstRowsDrawn_ = true;
        table_->repaint();
    }
}

QString ContactListViewController::statusLineForBuddy(const Buddy& buddy) {
    // With the distance setting on and a known own position, a contact who shares a position shows how
    // far away it is; one who shares none keeps its status.
    if (model_ && model_->locationSort()) {
        // Both positions must be known. Either one missing falls through to the status title, so
        // the line is not left blank for want of a distance.
        const BuddyInfo info(buddy.buddyInfo());
        if (const std::optional<DeviceLocation> own = LocationController::cachedLocation();
            own && info.hasLocation()) {
            return uikit::Utils::distanceInMetersToReadableString(
                distanceBetween(own->coordinate, {info.latitude(), info.longitude()}));
        }
    }
    return buddy.statusTitle();
}

void ContactListViewController::updateVisibleCells() {
    if (!table_)
        return;
    for (platform::ui::TableCell* cell : table_->visibleCells())
        if (auto* contact = qobject_cast<KVContactCell*>(cell)) {
            const auto index = table_->indexPathForCell(cell);
            if (!index)
                continue;
            // The contact is fetched from the model again rather than kept from the cell, since
            // after an update the row at this index may hold someone else. It has to be set before
            // configureCell(), which fills the row from the cell's related buddy.
            contact->setRelatedBuddy(
                BuddyListController::buddyAt(listController()->objectAtIndexPath(index)));
            configureCell(contact);
        }
}

// Gathers bursts of update requests. The first one refreshes on the next turn of the event loop
// and opens a window of kVisibleRefreshWindowMs; requests inside the window just set
// refreshPending_. Five requests in quick succession thus give two refreshes: one at once and one
// when the window closes, which shows whatever the last four changed.
void ContactListViewController::checkUpdateVisibleCells() {
    if (refreshPending_)
        return;
    if (refreshWindowOpen_) {
        refreshPending_ = true;
        return;
    }
    refreshWindowOpen_ = true;
    refreshNow_ = platform::Clock::instance().callAfter(0, this, [this] {
        ++refreshes_;
        updateVisibleCells();
    });
    refreshWindowEnd_ = platform::Clock::instance().callAfter(kVisibleRefreshWindowMs, this, [this] {
        // Both flags are cleared before the method is called again, since it returns early on
        // either of them. The new call opens a window of its own, so a steady stream of requests
        // is held to about one refresh per window.
        refreshWindowOpen_ = false;
        if (refreshPending_) {
            refreshPending_ = false;
            checkUpdateVisibleCells();
        }
    });
}

void ContactListViewController::onPresenceUpdate(const void* sender) {
    if (!sender)
        return;
    // The sender is an untyped pointer cast straight to Buddy, so whoever posts this notification
    // must pass a live Buddy as the sender. Only the one row is filled again; a contact out of
    // sight needs nothing, as its cell is configured when it scrolls in.
    if (KVContactCell* cell = visibleCellForBuddy(static_cast<const Buddy*>(sender)))
        configureCell(cell);
}

KVContactCell* ContactListViewController::visibleCellForBuddy(const Buddy* buddy) const {
    TableView* table = tableInUse();
    // A null buddy is accepted and gives no cell, so callers can pass the result of a failed
    // lookup without testing it.
    if (!table || !buddy)
        return nullptr;
    // Compared by pid: one uid may be a contact of two accounts.
    for (platform::ui::TableCell* cell : table->visibleCells())
        if (auto* contact = qobject_cast<KVContactCell*>(cell))
            if (const auto b = contact->relatedBuddy(); b && (b.get() == buddy || b->pid() == buddy->pid()))
                return contact;
    return nullptr;
}

void ContactListViewController::onUnreadCountsChanged(const platform::Notification& n) {
    if (!isVisible() || !model_)
        return;
    const QStringList pids = n.userInfo.value(QStringLiteral("pids")).toStringList();
    // An empty list of pids means the change is not tied to particular contacts, so the list is
    // updated without asking who is in sight.
    if (pids.isEmpty()) {
        model_->forceUpdate();
        return;
    }
    CompositeBuddyList* composite =
        ProfilesManager::exists() ? ProfilesManager::shared()->compositeList() : nullptr;
    if (!composite)
        return;
    // One visible contact among the pids is enough: forceUpdate() covers the whole list, so the
    // loop stops at the first match. If none of them is on screen, no update is made.
    for (const QString& pid : pids)
        if (BuddyPtr buddy = composite->getBuddyByPid(pid); buddy && visibleCellForBuddy(buddy.get())) {
            model_->forceUpdate();
            return;
        }
}

void ContactListViewController::onUserpicPrepared(const QVariantMap& info) {
    const QImage image = info.value(QStringLiteral("imageWithRoundedCorners")).value<QImage>();
    // In compact rows the main image slot holds the status icon, so a userpic must not be put
    // there. Pictures prepared for other sizes are passed over too, as the list draws the small
    // one.
    if (compactness_ > 0.5 || image.isNull() ||
        info.value(QStringLiteral("size")).toInt() != KVUserpicsController::userpicSizeSmall())
        return;
    CompositeBuddyList* composite =
        ProfilesManager::exists() ? ProfilesManager::shared()->compositeList() : nullptr;
    const BuddyPtr buddy =
        composite ? composite->getBuddyByPid(info.value(QStringLiteral("pid")).toString()) : nullptr;
    if (KVContactCell* cell = visibleCellForBuddy(buddy.get())) {
        // The ready picture goes straight into the cell; the rest of the row is unchanged and need
        // not be configured again. Both the opaque and the transparent slot get the same image, as
        // configureCell() does for userpics.
        cell->mainImage()->setOpaqueImage(image);
        cell->mainImage()->setTransparentImage(image);
    }
}

void ContactListViewController::onAvatarReceived(const QString& key) {
    if (key.isEmpty() || compactness_ > 0)
        return;
    TableView* table = tableInUse();
    if (!table)
        return;
    // The index paths below belong to the table in use and mean something only in that table's own
    // model, so the model is taken from the table and not assumed to be the main one.
    BuddyListController* model = modelFor(*table);
    if (!model)
        return;
    const QString pid = KVUserpicsController::pidForUserpicKey(key);
    // Matching rows are collected first and reloaded in one call. There can be several, because
    // the comparison is by pid over all visible rows, and with none visible the table is left
    // alone.
    QList<IndexPath> rows;
    for (const IndexPath& index : table->indexPathsForVisibleRows()) {
        BuddyPtr buddy = BuddyListController::buddyAt(model->objectAtIndexPath(index));
        if (buddy && buddy->pid() == pid)
            rows.append(index);
    }
    if (!rows.isEmpty())
        table->reloadRows(rows, platform::ui::RowAnimation::None);
}

void ContactListViewController::onBuddyRemoved() {
    if (!search_ || !search_->isActive() || !searchModel_)
        return;
    if (searchAgain_.isPending())
        return; // already cleared, its key comes back with the call pending
    const QString key = searchModel_->searchKey();
    // The key is taken away and put back 50 ms later, so that the search runs again without the
    // removed contact. The callback tests searchModel_, because the search may have ended in the
    // meantime.
    searchModel_->setSearchKey(QString(QLatin1String("")));
    searchAgain_ = platform::Clock::instance().callAfter(50, this, [this, key] {
        if (searchModel_)
            searchModel_->setSearchKey(key);
    });
}

// ---------------------------------------------------------------------------------------------------
// Search

void ContactListViewController::setSearchActive(bool active) {
    // While the results cover the list, the main model is held and does no sorting behind them;
    // endSearch() releases it. The search model is made here, before a letter is typed.
    if (active) {
        listController()->setHoldRecalculations(true);
        searchListController();
        return;
    }
    endSearch();
}

void ContactListViewController::searchTextChanged(const QString& text) {
    // The search for the previous text is dropped first. Otherwise it could fire after the field
    // was emptied and bring the old results back.
    searchCall_.cancel();
    // A change made while no search is active leaves the last searched text alone, since
    // endSearch() reports on it.
    if (search_ && search_->isActive())
        searchedText_ = text;
    BuddyListController* model = searchListController();
    if (TableView* results = searchResultsTable())
        for (platform::ui::TableCell* cell : results->visibleCells())
            if (auto* contact = qobject_cast<KVContactCell*>(cell))
                contact->setStringToHighlight(text);
    // An empty field takes effect without the delay. The model is then held so that it lists
    // nothing, except in the picker opened from the chats, where it is released and recalculated
    // to show every contact.
    if (text.isEmpty()) {
        model->setSearchKey(QString(QLatin1String("")));
        model->setHoldRecalculations(!search_->showsResultsWithoutText());
        if (search_->showsResultsWithoutText()) {
            model->setShouldRecalculate(true);
        }
        updateVisibleCells();
        return;
    }
    model->setHoldRecalculations(false);
    pendingSearch_ = text;
    // The search waits until typing pauses for kSearchDelayMs. Typing "a", "an" and "ann" faster
    // than that cancels the first two calls, and one search runs with "ann".
    searchCall_ = platform::Clock::instance().callAfter(kSearchDelayMs, this, [this] {
        if (searchModel_)
            searchModel_->setSearchKey(pendingSearch_);
    });
}

void ContactListViewController::endSearch() {
    // A delayed search must not outlive the search session it was typed in.
    searchCall_.cancel();
    // The bar is emptied as the search ends: what it held is the last text typed while searching.
    logEvent(
        QStringLiteral("ContactList"), QStringLiteral("Search"),
        {{QStringLiteral("Result"), std::exchange(searchedText_, {}).isEmpty() ? QStringLiteral("Dismiss")
                                                                               : QStringLiteral("Cancel")}});
    listController()->setHoldRecalculations(false);
    // In the picker opened from the chats the search results are the whole screen, so closing the
    // search means giving up the choice. The work below still uses this object, so the delegate
    // must not destroy it during the call.
    if (fromChats_ && selectDelegate_)
        selectDelegate_->onSelectCancel(this);
    if (searchModel_) {
        // The delegate is cleared before the model goes, so its teardown sends no updates here.
        // After the reset modelFor() gives null for the results table, so the reload below finds
        // zero sections and lets go of the old rows.
        searchModel_->setDelegate(nullptr);
        searchModel_.reset();
    }
    if (TableView* results = searchResultsTable())
        results->reloadData();
}

// ---------------------------------------------------------------------------------------------------
// Data source

int ContactListViewController::numberOfSections(TableView& table) const {
    const BuddyListController* model = modelFor(table);
    return model ? model->numberOfSections() : 0;
}

int ContactListViewController::numberOfRows(TableView& table, int section) const {
    const BuddyListController* model = modelFor(table);
    return model ? model->numberOfRowsInSection(section) : 0;
}

QString ContactListViewController::titleForHeader(TableView& table, int section) const {
    const BuddyListController* model = modelFor(table);
    return model && &table == table_ && showSections_ ? model->valueForSection(section).toString()
                                                      : QString();
}

// All rows have one height, in both tables, and it is the same value setTableCompactness() gives
// the table.
int ContactListViewController::heightForRow(TableView&, IndexPath) {
    return KVContactCell::heightForCompactness(compactness_);
}

// A height of zero leaves the header out. The condition agrees with titleForHeader() and
// viewForHeader(): the three must change together, or a header would get space without content.
int ContactListViewController::heightForHeader(TableView& table, int) {
    return &table == table_ && showSections_ ? kSectionHeaderHeight : 0;
}

QWidget* ContactListViewController::viewForHeader(TableView& table, int section) {
    if (&table != table_ || !showSections_ || !model_)
        return nullptr;
    auto* header = new KVContactsSectionHeader;
    header->resize(table.viewport()->width(), kSectionHeaderHeight);
    header->setTitleText(titleForHeader(table, section));
    header->setFolded(model_->sectionAtIndexIsFolded(section));
    header->setOnlineText(QString::number(model_->numberOfOnlinesInSection(section)));
    header->setSectionIndex(section);
    // The section is read from the header at the moment of the tap instead of being captured here,
    // so the tap follows the index the header holds then.
    connect(header, &KVContactsSectionHeader::tapped, this,
            [this](KVContactsSectionHeader* h) { foldSection(h->sectionIndex()); });
    return header;
}

void ContactListViewController::foldSection(int section) {
    BuddyListController* model = listController();
    // The new state is the opposite of the current one. The complete fold set is stored after each
    // tap, not just the change, and written out at once. The order of the stored list is that of a
    // QSet and carries no meaning, as it is read back into a set.
    const bool folded = !model->sectionAtIndexIsFolded(section);
    model->fold(folded, section);
    const QSet<QString> set = model->exportFoldSet();
    platform::UserDefaults::standard().setValue(kContactListFoldedSectionsKey,
                                                QStringList(set.begin(), set.end()));
    platform::UserDefaults::standard().synchronize();
}

platform::ui::TableCell* ContactListViewController::cellForRow(TableView& table, IndexPath index) {
    auto* cell = qobject_cast<KVContactCell*>(table.dequeueReusableCell(kCellIdentifier));
    // Delegate and swipe colour are the same for every contact and are set once, when the cell is
    // made. Everything below this block is set on each use, because a reused cell still carries
    // the row it showed before.
    if (!cell) {
        cell = new KVContactCell(kCellIdentifier);
        cell->setDelegate(this);
        cell->setSwipeColor(
            appearanceColor("kAppearance_Scheme_SwipeBackgroundColor", QColor(0x22, 0x4C, 0x78)));
    }
    cell->setCompactness(compactness_);
    const BuddyListController* model = modelFor(table);
    const bool search = &table == searchResultsTable();
    // The last row of a section goes without a separator when another section follows. With three
    // sections and four rows in the first, row 3 of section 0 loses its line, while the last row
    // of section 2 keeps it. Search results show no separators at all.
    const bool lastOfSection = model && index.row == model->numberOfRowsInSection(index.section) - 1 &&
                               index.section < model->numberOfSections() - 1;
    cell->setHideSeparator(lastOfSection || search);
    cell->setSeparatorColor(
        appearanceColor("kAppearance_ContactsCellSeparatorColor", QColor(0xD8, 0xE1, 0xEA)));
    BuddyPtr buddy = model ? BuddyListController::buddyAt(model->objectAtIndexPath(index)) : nullptr;
    if (search && searchModel_) {
        cell->setHighlightColor(
            appearanceColor("kAppearance_Scheme_ContactsCellSeparatorColor", QColor(0xFF, 0xE8, 0x8C)));
        cell->setStringToHighlight(searchModel_->searchKey());
    }
    cell->setShowUnreadCount(true);
    // The buddy and the compactness must be in the cell before configureCell() runs: it takes the
    // contact from the cell and picks the image slots by compactness_.
    cell->setRelatedBuddy(buddy);
    configureCell(cell);
    return cell;
}

void ContactListViewController::didSelectRow(TableView& table, IndexPath index) {
    const BuddyListController* model = modelFor(table);
    BuddyPtr buddy = model ? BuddyListController::buddyAt(model->objectAtIndexPath(index)) : nullptr;
    // The contact has been looked up already, so deselecting the row cannot change which one is
    // opened. The highlight goes even when the row has no contact.
    table.deselectRow(index, true);
    if (!buddy)
        return;
    // A picked contact goes to the picker's owner; the tabs stay free.
    if (selectDelegate_) {
        selectDelegate_->onSelectBuddy(buddy, this);
        return;
    }
    // A contact without a uid, or a program without a chat handler, ends here, before the tab bar
    // is locked; otherwise nothing would free it until the next appearance.
    if (buddy->uid().isEmpty() || !openChatHandler())
        return;
    // Until this screen shows again, the tab bar stays where the tap left it; a chat that does not
    // open leaves it free.
    lockTabBar(true);
    deswipe();
    logEvent(QStringLiteral("ContactList"), QStringLiteral("Search"),
             {{QStringLiteral("Result"), QStringLiteral("Open")},
              {QStringLiteral("CharCount"), searchBar_ ? int(searchBar_->text().size()) : 0}},
             true);
    // The lock was set before the handler ran, so it already holds while the chat is opening. On
    // success it stays until viewWillAppear().
    if (!openChatHandler()(buddy, this))
        lockTabBar(false);
}

// ---------------------------------------------------------------------------------------------------
// Filling a row

void ContactListViewController::configureCell(KVContactCell* cell) {
    // Fills a whole row from the cell's related buddy; a cell without one is left untouched. The
    // first case that fits decides the layout, so an unauthorized phone contact gets the
    // authorization row. In full rows the main image is the userpic, the right outer marker the
    // status and the right inner one the capability. Compact rows have no userpic: the status
    // moves to the main image and the capability to the right outer marker.
    BuddyPtr buddy = cell ? cell->relatedBuddy() : nullptr;
    if (!buddy)
        return;
    cell->setNeedBuddy(true);
    // The capability image is filled for conferences alone, so it is emptied here for a reused
    // cell that showed one before.
    cell->capabilityImage()->setOpaqueImage({});
    cell->capabilityImage()->setTransparentImage({});
    // A row reused for another contact loses the visibility mark of the one before.
    cell->cornerMarker()->setOpaqueImage({});
    cell->cornerMarker()->setTransparentImage({});
    const bool compact = compactness_ > 0.5;
    const QColor nameColor = appearanceColor("kAppearance_ContactsUsernameColor", QColor(0x35, 0x35, 0x35));
    const QColor statusColor =
        appearanceColor("kAppearanceManager_ContactsStatusColor", QColor(148, 148, 148));
    setTextColor(cell->boldLabel(), nameColor);
    setTextColor(cell->regularLabel(), nameColor);
    setTextColor(cell->additionalLabel(), statusColor);

    const Buddy::PresentationName name = buddy->getPresentationName();
    auto userpic = [&] {
        return KVUserpicsController::shared()->userpicForBuddyPID(
            buddy->pid(), KVUserpicsController::userpicSizeSmall(), true, true);
    };
    // The second argument picks the transparent variant of the status icon, so each slot gets a
    // matching pair.
    auto status = [&](KVContactCell::ImageSlot* slot) {
        slot->setOpaqueImage(BuddyImage::statusImageForBuddy(*buddy, false));
        slot->setTransparentImage(BuddyImage::statusImageForBuddy(*buddy, true));
    };
    auto names = [&] {
        // The space after the first name sets it apart from the last name, which stands in a label
        // of its own with a lighter face.
        cell->boldLabel()->setText(name.first + QLatin1Char(' '));
        cell->regularLabel()->setText(name.last);
    };

    bool awaiting = false;
    {
        // The braces end the access to the contact as soon as the flag is read, before any picture
        // is fetched. If the handle gives no contact, awaiting stays false and the other cases
        // decide.
        const IMContactHandle handle = buddy->cim();
        IMContactHandle::SafeAccessAs<IIMContact> c(&handle);
        awaiting = c && c->hasFlag(ContactFlags::Temporary | ContactFlags::AwaitingAuth);
    }

    if (buddy->isKVIMConference()) {
        // Full rows use "conference" and "conference_tr", compact ones "conference_compact" and
        // "conference_compact_tr".
        const QString suffix = compact ? QStringLiteral("_compact") : QString();
        cell->mainImage()->setOpaqueImage(named(QStringLiteral("conference") + suffix));
        cell->mainImage()->setTransparentImage(
            named(QStringLiteral("conference") + suffix + QStringLiteral("_tr")));
        cell->rightOuterMarker()->setOpaqueImage({});
        cell->rightOuterMarker()->setTransparentImage({});
        cell->capabilityImage()->setOpaqueImage(named(QStringLiteral("status_conference")));
        cell->capabilityImage()->setTransparentImage(named(QStringLiteral("status_conference_tr")));
        cell->setCapabilityImageAtRightEdge(true);
        cell->boldLabel()->setText(buddy->displayName() + QLatin1Char(' '));
        cell->regularLabel()->clear();
        cell->additionalLabel()->setText(buddy->statusTitle());
    } else if (buddy->notAuthorized() || awaiting) {
        if (compact) {
            status(cell->mainImage());
            cell->rightOuterMarker()->setOpaqueImage({});
        } else {
            const QImage pic = userpic();
            cell->mainImage()->setOpaqueImage(pic);
            cell->mainImage()->setTransparentImage(pic);
            status(cell->rightOuterMarker());
        }
        names();
        cell->additionalLabel()->setText(uikit::loc(QStringLiteral("status.authorization.reply")));
    } else if (buddy->phoneContact()) {
        const QColor phoneName =
            appearanceColor("kAppearanceManager_PhoneContactsUsernameColor", QColor(154, 154, 154));
        const QColor phoneStatus =
            appearanceColor("kAppearanceManager_PhoneContactsStatusColor", QColor(193, 193, 193));
        KVContactCell::ImageSlot* statusSlot = compact ? cell->mainImage() : cell->rightOuterMarker();
        if (!compact) {
            // Phone contacts get the stock picture, so no userpic is requested for them by pid.
            const QImage pic = KVUserpicsController::shared()->defaultUserpicForSize(
                KVUserpicsController::userpicSizeSmall(), true);
            cell->mainImage()->setOpaqueImage(pic);
            cell->mainImage()->setTransparentImage(pic);
        }
        statusSlot->setOpaqueImage(named(QStringLiteral("status_phone")));
        statusSlot->setTransparentImage(named(QStringLiteral("status_phone_tr")));
        const bool phones = !buddy->phoneNumbers().isEmpty();
        KVContactCell::ImageSlot* capability = compact ? cell->rightOuterMarker() : cell->rightInnerMarker();
        capability->setOpaqueImage(phones ? named(QStringLiteral("capabilities_sms")) : QImage());
        capability->setTransparentImage(phones ? named(QStringLiteral("capabilities_sms_tr")) : QImage());
        names();
        // These replace the ordinary colours set at the top of the method, so they have to come
        // after them. A reused cell gets the ordinary colours back the next time it is configured.
        setTextColor(cell->boldLabel(), phoneName);
        setTextColor(cell->regularLabel(), phoneName);
        setTextColor(cell->additionalLabel(), phoneStatus);
        cell->additionalLabel()->setText(phones ? buddy->phonesStroke() : QString());
    } else {
        KVContactCell::ImageSlot* statusSlot = compact ? cell->mainImage() : cell->rightOuterMarker();
        KVContactCell::ImageSlot* capabilitySlot =
            compact ? cell->rightOuterMarker() : cell->rightInnerMarker();
        if (!compact) {
            const QImage pic = userpic();
            cell->mainImage()->setOpaqueImage(pic);
            cell->mainImage()->setTransparentImage(pic);
        }
        status(statusSlot);
        // Capability: calls when the contact takes them, else texts to its phones.
        QString kind;
        // Both icons need canExecuteCall(); without it the slot is emptied, even if the contact
        // has phone numbers. Video or voice support wins over phones: a contact with voice and a
        // number gets "capability_phone", one with just a number "capability_sms".
        if (buddy->canExecuteCall()) {
            if (buddy->supportsVideo() || buddy->supportsVoice())
                kind = QStringLiteral("capability_phone");
            else if (!buddy->phoneNumbers().isEmpty())
                kind = QStringLiteral("capability_sms");
        }
        if (!kind.isEmpty()) {
            // The raw state: the localised one never equals "occupied".
            const bool dnd =
                buddy->getRawStateString() == QLatin1String("occupied") && buddy->phoneNumbers().isEmpty();
            // The busy mark needs an empty list of phones, while the text icon needs a filled one,
            // so only the phone icon can get it. An occupied contact with voice and no numbers
            // gives "capability_phone_dnd" and "capability_phone_dnd_tr".
            const QString base = kind + (dnd ? QStringLiteral("_dnd") : QString());
            capabilitySlot->setOpaqueImage(named(base));
            capabilitySlot->setTransparentImage(named(base + QStringLiteral("_tr")));
        } else {
            capabilitySlot->setOpaqueImage({});
            capabilitySlot->setTransparentImage({});
        }
        // Compact rows leave the inner marker unused, so a picture from the time the cell was a
        // full row is removed.
        if (compact) {
            cell->rightInnerMarker()->setOpaqueImage({});
            cell->rightInnerMarker()->setTransparentImage({});
        }
        // Visibility: a contact on the user's visible or invisible list is marked in the corner.
        const IMContactHandle handle = buddy->cim();
        // The visible list is asked first and wins if a contact is on both. A contact on neither
        // keeps the corner emptied above.
        const QString mark = buddyinfo::isVisibleTo(handle)     ? QStringLiteral("_visible")
                             : buddyinfo::isInvisibleTo(handle) ? QStringLiteral("_invisible")
                                                                : QString();
        if (!mark.isEmpty()) {
            cell->cornerMarker()->setOpaqueImage(named(QStringLiteral("visibility") + mark));
            cell->cornerMarker()->setTransparentImage(
                named(QStringLiteral("visibility") + mark + QStringLiteral("_transparent")));
        }
        names();
        cell->additionalLabel()->setText(statusLineForBuddy(*buddy));
    }
    cell->setAccessibleName(name.full);
    // The labels and images have all changed by now, so the cell is laid out once, at the end.
    cell->layoutNow();
}

// ---------------------------------------------------------------------------------------------------
// Swipe buttons

QList<QVariantMap> ContactListViewController::contactCellInfoForSwipedButtons(KVContactCell* cell) {
    TableView* table = tableInUse();
    if (!cell || !table || !table->indexPathForCell(cell))
        return {};
    QList<QVariantMap> buttons;
    // Each name gives one button: "write" yields the selector "writeButtonPressedInCell:" and the
    // image "contacts.swiped.write.png". The names must match the four handlers below, and their
    // order is that of the returned list. A cell that is not in the table in use gets no buttons.
    for (const char* name : {"write", "call", "visible", "info"}) {
        const QString n = QLatin1String(name);
        buttons << QVariantMap{
            {QStringLiteral("selectorName"), QString(n + QStringLiteral("ButtonPressedInCell:"))},
            {QStringLiteral("image"), QStringLiteral("contacts.swiped.%1.png").arg(n)},
            {QStringLiteral("hightlightedImage"),
             QStringLiteral("contacts.swiped.%1.highlighted.png").arg(n)}};
    }
    return buttons;
}

void ContactListViewController::contactCellWillBecomeSwiped(KVContactCell* cell, bool swiped) {
    TableView* table = tableInUse();
    if (!swiped || !cell || !table)
        return;
    // Each table remembers one swiped row, so opening a second closes the first. The row is kept
    // as an index path, not as a cell pointer, because cells are reused; if the earlier row has no
    // cell any more, the cast gives null and there is nothing to close.
    std::optional<IndexPath>& slot = table == table_ ? swiped_ : swipedInSearch_;
    if (slot)
        if (auto* earlier = qobject_cast<KVContactCell*>(table->cellForRow(*slot)))
            earlier->resetSwipe();
    slot = table->indexPathForCell(cell);
}

std::shared_ptr<Buddy> ContactListViewController::buddyForSwipedCell(KVContactCell* cell) const {
    TableView* table = tableInUse();
    // The contact is found through the cell's present position and that table's model. A cell no
    // longer in the table gives null, and the button handlers then do nothing more than close the
    // swipe.
    const auto index = cell && table ? table->indexPathForCell(cell) : std::nullopt;
    const BuddyListController* model = table ? modelFor(*table) : nullptr;
    return index && model ? BuddyListController::buddyAt(model->objectAtIndexPath(index)) : nullptr;
}

void ContactListViewController::writeButtonPressedInCell(KVContactCell* cell) {
    if (cell)
        cell->resetSwipe();
    // Unlike a tap on the row, this neither locks the tab bar nor uses the handler's result.
    if (const BuddyPtr buddy = buddyForSwipedCell(cell); buddy && openChatHandler())
        openChatHandler()(buddy, this);
}

void ContactListViewController::callButtonPressedInCell(KVContactCell* cell) {
    if (cell)
        cell->resetSwipe();
    if (const BuddyPtr buddy = buddyForSwipedCell(cell); buddy && callHandler())
        callHandler()(buddy);
}

void ContactListViewController::visibleButtonPressedInCell(KVContactCell* cell) {
    if (cell)
        cell->resetSwipe();
}

void ContactListViewController::infoButtonPressedInCell(KVContactCell* cell) {
    if (cell)
        cell->resetSwipe();
    const BuddyPtr buddy = buddyForSwipedCell(cell);
    // The navigation stack is checked before the factory is called, so a card is not made with
    // nowhere to put it. The factory itself may return null, and then nothing is pushed.
    if (!buddy || !cardFactory() || !navigationStack())
        return;
    if (platform::ui::Screen* card = cardFactory()(buddy))
        navigationStack()->push(card, true);
}

// Covers the main table alone; a row swiped in the search results is closed by didScroll() or by
// the next swipe there.
void ContactListViewController::deswipe() {
    if (swiped_ && table_)
        if (auto* cell = qobject_cast<KVContactCell*>(table_->cellForRow(*swiped_)))
            cell->resetSwipe();
    swiped_.reset();
}

void ContactListViewController::didScroll(TableView& table) {
    std::optional<IndexPath>& slot = &table == table_ ? swiped_ : swipedInSearch_;
    // Scrolling closes the swiped row of the table that moved and forgets it, so that a later
    // swipe does not go looking for a row long out of sight.
    if (slot) {
        if (auto* cell = qobject_cast<KVContactCell*>(table.cellForRow(*slot)))
            cell->resetSwipe();
        slot.reset();
    }
    // Loading of userpics stops while the list moves and goes on once it has settled for
    // kScrollSettleMs. The visible rows are then reloaded, since configureCell() asks for their
    // pictures again on the way.
    KVUserpicsController::shared()->pauseUserpicsLoad();
    // The table is held by a QPointer, which turns null if the table is deleted before the delayed
    // call runs.
    QPointer<TableView> target(&table);
    scrollEnd_ = platform::Clock::instance().callAfter(kScrollSettleMs, this, [this, target] {
        if (!KVUserpicsController::shared()->resumeUserpicsLoad() || !target)
            return;
        const QList<IndexPath> rows = target->indexPathsForVisibleRows();
        if (!rows.isEmpty())
            target->reloadRows(rows, platform::ui::RowAnimation::None);
    });
}
