// The directory search forms of one account: the KVIM form (an address, or names, an age range, sex,
// a place and online only) and the UVO form (a keyword, or names, an age range, sex, online only and
// with a picture only), and their results lists, from which a person is added to one of the account's
// groups. A form searches through its own account and pushes its results screen; the results screen
// shows the answers for that account only. Main thread.
#pragma once

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/contacts/buddy.h"
#include "Classes/profiles/search/placesholder.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/ui/tableview.h"

#include <QDate>
#include <QPointer>
#include <QVariantMap>

class QCalendarWidget;
class QListWidget;
class QMenu;

namespace platform::ui {
class PickerPanel;
} // namespace platform::ui

namespace uikit {
class KVPickerCell;
class SwitchInputCell;
class TextInputCell;
} // namespace uikit

namespace profiles {

// The people one form search found, each with a button that adds the person to a chosen group.
class DirectoryResultsViewController : public uikit::BaseViewController,
                                       public platform::ui::TableDataSource,
                                       public platform::ui::TableDelegate {
    Q_OBJECT
public:
    explicit DirectoryResultsViewController(AccountPtr profile);
    ~DirectoryResultsViewController() override;

    AccountPtr profile() const { return profile_; }
    const QList<BuddyPtr>& searchResults() const { return results_; }
    platform::ui::TableView* tableView() const { return table_; }
    // The uid whose add waits for the server's answer.
    QString pendingUid() const { return pendingUid_; }
    // The first sheet: "Add contact"; its choice opens the group sheet.
    void showAddSheet(int row);
    // Adds the chosen person to `group` of the account.
    void addChosenInto(const GroupPtr& group);

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void accessoryButtonTapped(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;
    // The row's two lines, and the network's add request.
    virtual QString rowTitle(const Buddy& buddy) const = 0;
    virtual QString rowDetail(const Buddy& buddy) const = 0;
    virtual QString addedUid(const Buddy& buddy) const = 0;
    virtual void sendAdd(const Buddy& buddy, Group* group) = 0;

private:
    void onSearchResults(const QVariantMap& info);
    void onBuddyAdded(const QVariantMap& info);
    void showGroupSheet();

    AccountPtr profile_;
    QList<BuddyPtr> results_;
    BuddyPtr chosen_;
    QString pendingUid_;
    platform::ui::TableView* table_ = nullptr;
};

class SearchResultsKVIMViewController : public DirectoryResultsViewController {
    Q_OBJECT
public:
    using DirectoryResultsViewController::DirectoryResultsViewController;

protected:
    QString rowTitle(const Buddy& buddy) const override;
    QString rowDetail(const Buddy& buddy) const override;
    QString addedUid(const Buddy& buddy) const override;
    void sendAdd(const Buddy& buddy, Group* group) override;
};

class SearchResultsUVOViewController : public DirectoryResultsViewController {
    Q_OBJECT
public:
    using DirectoryResultsViewController::DirectoryResultsViewController;

protected:
    QString rowTitle(const Buddy& buddy) const override;
    QString rowDetail(const Buddy& buddy) const override;
    QString addedUid(const Buddy& buddy) const override;
    void sendAdd(const Buddy& buddy, Group* group) override;
};

// What the two forms share: name fields, an age range, sex from a menu, switches and Search rows.
class DirectorySearchForm : public uikit::BaseViewController,
                            public platform::ui::TableDataSource,
                            public platform::ui::TableDelegate {
    Q_OBJECT
public:
    enum class Gender { Any = 0, Male = 1, Female = 2 };

    explicit DirectorySearchForm(AccountPtr profile);
    ~DirectorySearchForm() override;

    AccountPtr profile() const { return profile_; }
    platform::ui::TableView* tableView() const { return table_; }
    Gender gender() const { return gender_; }
    void setGender(Gender gender);
    // The sex menu, pointing at the right edge of the gender row.
    QMenu* showGenderMenu();
    uikit::TextInputCell* fieldCell(int index); // 0 first name, 1 last name, 2 nickname, 3 the top field
    uikit::SwitchInputCell* switchCell(int index);
    uikit::KVPickerCell* ageCell();
    QListWidget* ageSinceList() const { return ageSince_; }
    QListWidget* ageUntilList() const { return ageUntil_; }
    platform::ui::PickerPanel* agePicker() const { return agePicker_; }

    // The top field's search (an address or a keyword); nothing when the field is empty.
    DirectoryResultsViewController* searchByTopField();
    // The parameters' search.
    DirectoryResultsViewController* searchByParams();
    virtual QVariantMap paramsRequest() const = 0;

    int numberOfSections(platform::ui::TableView&) const override { return 2; }
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    // Section 0 is the top field and its Search row; section 1 the parameters.
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewDidDisappear(bool animated) override;
    virtual platform::ui::TableCell* paramsCell(int row) = 0;
    virtual void paramsRowSelected(int row) = 0;
    virtual QString topFieldKey() const = 0;
    virtual QString headerKey(int section) const = 0;
    virtual DirectoryResultsViewController* makeResults() const = 0;
    // The age row's value and the turn of its lists.
    virtual QString ageValue() const = 0;
    virtual void ageTurned() = 0;
    virtual void ageDone() = 0;
    virtual void ageCancelled() = 0;
    platform::ui::TableCell* plainCell(QPointer<platform::ui::TableCell>& cell, const QString& name,
                                       const QString& key);
    platform::ui::TableCell* genderCell();
    platform::ui::TableCell* searchCell(int section);
    QString fieldText(int index) const;
    bool switchOn(int index) const;
    void closePickers();
    DirectoryResultsViewController* search(const QVariantMap& request);

    QListWidget* ageSince_ = nullptr;
    QListWidget* ageUntil_ = nullptr;

private:
    AccountPtr profile_;
    Gender gender_ = Gender::Any;
    platform::ui::TableView* table_ = nullptr;
    platform::ui::PickerPanel* agePicker_ = nullptr;
    QPointer<uikit::TextInputCell> fields_[4];
    QPointer<uikit::SwitchInputCell> switches_[2];
    QPointer<uikit::KVPickerCell> ageCell_;
    QPointer<platform::ui::TableCell> genderCell_;
    QPointer<platform::ui::TableCell> searchCells_[2];
    QPointer<QMenu> genderMenu_;
};

class SearchKVIMViewController : public DirectorySearchForm {
    Q_OBJECT
public:
    explicit SearchKVIMViewController(AccountPtr profile,
                                      const PlacesHolder& places = PlacesHolder::sharedInstance());
    ~SearchKVIMViewController() override;

    QVariantMap paramsRequest() const override;
    int ageSince() const { return ageSince_value_; }
    int ageUntil() const { return ageUntil_value_; }
    // The chosen place: 1-based positions in the three levels, 0 for none.
    int placeCountry() const { return placeCountry_; }
    int placeCity() const { return placeCity_; }
    int placeArea() const { return placeArea_; }
    QString titleForPlace(int country, int city, int area) const;
    // Country and city ids for the request.
    std::pair<int, int> placeIds() const;
    QListWidget* placeList(int column) const { return placeLists_[column]; }
    void turnPlace(int column, int row);
    QCalendarWidget* calendar() const { return calendar_; }
    bool birthdayChosen() const { return birthdayChosen_; }
    uikit::KVPickerCell* birthdayCell();
    uikit::KVPickerCell* placeCell();

    int numberOfRows(platform::ui::TableView& table, int section) const override;

protected:
    platform::ui::TableCell* paramsCell(int row) override;
    void paramsRowSelected(int row) override;
    QString topFieldKey() const override { return QStringLiteral("email"); }
    QString headerKey(int section) const override;
    DirectoryResultsViewController* makeResults() const override;
    QString ageValue() const override;
    void ageTurned() override;
    void ageDone() override;
    void ageCancelled() override;

private:
    void reloadPlaceLists();

    const PlacesHolder& places_;
    int ageSince_value_ = 0;
    int ageUntil_value_ = 0;
    int placeCountry_ = 0;
    int placeCity_ = 0;
    int placeArea_ = 0;
    bool birthdayChosen_ = false;
    bool reloadingPlaces_ = false;
    QCalendarWidget* calendar_ = nullptr;
    platform::ui::PickerPanel* datePicker_ = nullptr;
    platform::ui::PickerPanel* placePicker_ = nullptr;
    QListWidget* placeLists_[3] = {};
    QPointer<uikit::KVPickerCell> birthdayCell_;
    QPointer<uikit::KVPickerCell> placeCell_;
};

class SearchUVOViewController : public DirectorySearchForm {
    Q_OBJECT
public:
    explicit SearchUVOViewController(AccountPtr profile);

    QVariantMap paramsRequest() const override;
    // A range confirmed with Done since the picker last opened.
    bool ageConfirmed() const { return ageConfirmed_; }

    int numberOfRows(platform::ui::TableView& table, int section) const override;

protected:
    platform::ui::TableCell* paramsCell(int row) override;
    void paramsRowSelected(int row) override;
    QString topFieldKey() const override { return QStringLiteral("keyword"); }
    QString headerKey(int section) const override;
    DirectoryResultsViewController* makeResults() const override;
    QString ageValue() const override;
    void ageTurned() override;
    void ageDone() override;
    void ageCancelled() override;

private:
    bool ageConfirmed_ = false;
};

} // namespace profiles
