// The people-search screens. The search screen: a field for a uin or a mailbox address, the count of
// pending authorization requests, a small who-is-online form (sex and age range) and the search by
// questionnaire fields. The results screen: the people one search found, each with an add button, a
// searching banner and a not-found notice. The requests screen: the people who asked the user for
// authorization, to add, to write to or to throw away. Searches go to connected accounts only, KVIM
// first for a form, UVO first for a typed key; an answer counts only when it carries the id of the
// screen's own search. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/screens/connectionstatus.h"
#include "Classes/contacts/buddy.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/keyboardpull.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QVariantMap>

class QListWidget;
class QWidget;

namespace platform::ui {
class NavigationStack;
class SearchBar;
class SearchController;
} // namespace platform::ui

namespace profiles {

class FoundPeopleTable;

// The ids of one search on each network and the answers that carry them.
struct SearchIds {
    unsigned kvim = 0;
    unsigned uvo = 0;
    QList<BuddyPtr> kvimResults;
    QList<BuddyPtr> uvoResults;
    // Takes an answer of "kNotifySearchResultsArrived" when it carries this search's id.
    bool take(const QVariantMap& answer);
};

// The typed-key search: a key of more than three characters that reads as a uin or an address goes to
// the first connected UVO account as a keyword, else to the first connected KVIM account as an address.
// The search screen hands the search to a results screen, so the search display's own table, which
// lists the merged answer here, is never shown: while the field is in use only its dimmed cover is.
class SearchFriendsDatasource {
public:
    QString lastSearchKey;
    SearchIds ids;
    // The rows of the search display's table; none until the screen is built.
    FoundPeopleTable* people = nullptr;
    // Starts the search; false when the key is refused (too short, or neither a uin nor an address).
    bool start();
    // Takes an answer of the current search and lists both networks' people once; an empty answer
    // leaves the list as it is. False for an answer of another search.
    bool onSearchArrived(const QVariantMap& answer);
    // The search display closed: the key and the list are forgotten.
    void clear();
};

class SearchResultsViewController : public uikit::BaseViewController {
    Q_OBJECT
public:
    // With `params` the screen searches itself once; without, it waits for the ids handed to it.
    explicit SearchResultsViewController(const QVariantMap& params = {});
    ~SearchResultsViewController() override;

    bool simpleSearch() const { return simple_; }
    void setSimpleSearch(bool simple);
    void setIds(const SearchIds& ids) { ids_ = ids; }
    const SearchIds& ids() const { return ids_; }
    QVariantMap searchParams() const { return params_; }
    FoundPeopleTable* people() const { return people_; }
    platform::ui::TableView* tableView() const { return table_; }
    bool isSearching() const { return searching_; }
    uikit::EmptyPlaceholderView* emptyPlaceholder() const { return empty_; }

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void startSearch();
    void onAnswer(const QVariantMap& info);
    void showPlaceholder(const QString& key);
    void relayout();

    QVariantMap params_;
    bool simple_ = false;
    bool started_ = false;
    bool searching_ = true;
    SearchIds ids_;
    FoundPeopleTable* people_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
    QPointer<KVConnectionStatusView> banner_;
    QPointer<uikit::EmptyPlaceholderView> empty_;
};

class AuthRequestsViewController : public uikit::BaseViewController {
    Q_OBJECT
public:
    AuthRequestsViewController();
    ~AuthRequestsViewController() override;
    // The people whose authorization request is pending, on every account.
    static QList<BuddyPtr> pendingBuddies();
    // Throws the request away: the person stays a contact object, not authorized; nothing is sent.
    static void removeRequest(const BuddyPtr& buddy);
    FoundPeopleTable* people() const { return people_; }
    platform::ui::TableView* tableView() const { return table_; }
    void reloadAuthList();

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FoundPeopleTable* people_ = nullptr;
    platform::ui::TableView* table_ = nullptr;
};

class SearchFriendsViewController : public uikit::BaseViewController,
                                    public platform::ui::TableDataSource,
                                    public platform::ui::TableDelegate {
    Q_OBJECT
public:
    // Pushes the screen when a KVIM or UVO account is connected; otherwise says why not.
    static void showWithNavigationController(platform::ui::NavigationStack* stack);
    static int authRequestsCount();

    SearchFriendsViewController();
    ~SearchFriendsViewController() override;

    platform::ui::SearchBar* searchBar() const { return bar_; }
    // The search display over the field: active while the field is in use.
    platform::ui::SearchController* searchController() const { return search_; }
    // While in search the rows are not reloaded; a reload owed meanwhile is done when the search ends.
    bool inSearch() const { return inSearch_; }
    platform::ui::TableView* tableView() const { return table_; }
    SearchFriendsDatasource& datasource() { return source_; }
    int selectedAgeMin() const { return ageMin_; }
    int selectedAgeMax() const { return ageMax_; }
    int selectedSex() const { return sex_; }
    uikit::KVPickerView* sexPicker() const { return sexPicker_; }
    QListWidget* ageFromList() const { return ageFrom_; }
    QListWidget* ageToList() const { return ageTo_; }

    // The Search key of the field.
    bool onSearchKey();
    void onFind();
    void onAgeDone();
    void onSexDone();
    void closePickers();
    SearchResultsViewController* showResults(const QVariantMap& params);

    enum class Row {
        Requests,
        RequestsHint,
        SearchHint,
        OnlineHeading,
        Sex,
        Age,
        Find,
        ExtraHeading,
        Questionnaire
    };
    Row rowOfSection(int section) const;

    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void willDisplayCell(platform::ui::TableView& table, platform::ui::TableCell* cell,
                         platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void reloadWhenShown();
    void setInSearch(bool inSearch);
    QString ageText() const;
    QWidget* hintView(const QString& key, bool bold) const;

    SearchFriendsDatasource source_;
    platform::ui::SearchBar* bar_ = nullptr;
    platform::ui::SearchController* search_ = nullptr;
    bool inSearch_ = false;
    bool reloadStopped_ = false;
    platform::ui::TableView* table_ = nullptr;
    uikit::KVPickerView* sexPicker_ = nullptr;
    platform::ui::PickerPanel* agePicker_ = nullptr;
    QListWidget* ageFrom_ = nullptr;
    QListWidget* ageTo_ = nullptr;
    QPointer<uikit::KVSearchPickerCell> sexCell_;
    QPointer<uikit::KVSearchPickerCell> ageCell_;
    int ageMin_ = 18;
    int ageMax_ = 25;
    int sex_ = -1; // none chosen yet
};

} // namespace profiles
