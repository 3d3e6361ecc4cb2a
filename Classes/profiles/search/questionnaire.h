// People search by questionnaire fields: first and last name, nickname, sex, an age range, a zodiac
// sign, country, region and city, online only. The place list picks one level of the places table.
// The form keeps its choices while it lives, so coming back from the results shows the same
// questionnaire. Main thread.
#pragma once

#include "Classes/profiles/search/placesholder.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QVariantMap>

#include <functional>

class QListWidget;

namespace platform::ui {
class PickerPanel;
} // namespace platform::ui

namespace uikit {
class KVSearchPickerCell;
class KVPickerView;
class KVSwitcherCell;
class TextInputCell;
} // namespace uikit

namespace profiles {

class SearchResultsViewController;

// The children of one place, with a checkmark on the current one; a tap answers the full path and
// goes back.
class SearchCountryViewController : public uikit::BaseViewController,
                                    public platform::ui::TableDataSource,
                                    public platform::ui::TableDelegate {
    Q_OBJECT
public:
    SearchCountryViewController(const PlacePath& parent, std::function<void(const PlacePath&)> onSelected,
                                int currentIndex,
                                const PlacesHolder& places = PlacesHolder::sharedInstance());
    platform::ui::TableView* tableView() const { return table_; }
    PlacePath parentPath() const { return parent_; }
    int currentIndex() const { return current_; }

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;

private:
    PlacePath parent_;
    std::function<void(const PlacePath&)> onSelected_;
    int current_;
    const PlacesHolder& places_;
    platform::ui::TableView* table_ = nullptr;
};

class SearchByAnketaViewController : public uikit::BaseViewController,
                                     public platform::ui::TableDataSource,
                                     public platform::ui::TableDelegate {
    Q_OBJECT
public:
    static constexpr int kMinAge = 17;
    static constexpr int kMaxAge = 98;

    explicit SearchByAnketaViewController(const PlacesHolder& places = PlacesHolder::sharedInstance());
    ~SearchByAnketaViewController() override;

    static const QStringList& sexLocs();
    static const QStringList& zodiacLocs();

    // The search-parameters dictionary of the current answers.
    QVariantMap searchParams() const;
    // Builds the dictionary and pushes the results screen with it.
    SearchResultsViewController* onSearch();
    void placeSelected(const PlacePath& path);
    // What a place row does when tapped: the list screen that picks that level (not yet pushed), or
    // null when the level above is not chosen.
    SearchCountryViewController* placeListForRow(int row);

    // The pickers' Done and Cancel.
    void onSexDone();
    void onAgeDone();
    void onZodiacDone();
    void closePickers();

    PlacePath placeIndexPath() const { return placeIndexPath_; }
    int selectedAgeMin() const { return ageMin_; }
    int selectedAgeMax() const { return ageMax_; }
    int sexIndex() const { return sex_; }
    int zodiacIndex() const { return zodiac_; }
    bool ageConfirmed() const { return ageConfirmed_; }
    platform::ui::TableView* tableView() const { return table_; }
    uikit::TextInputCell* firstNameCell();
    uikit::TextInputCell* lastNameCell();
    uikit::TextInputCell* nickCell();
    uikit::KVSearchPickerCell* sexCell();
    uikit::KVSearchPickerCell* ageCell();
    uikit::KVSearchPickerCell* zodiacCell();
    // The country, region or city row (0, 1, 2).
    uikit::KVSearchPickerCell* placeCell(int row);
    uikit::KVSwitcherCell* onlineCell();
    uikit::KVPickerView* sexPicker() const { return sexPicker_; }
    uikit::KVPickerView* zodiacPicker() const { return zodiacPicker_; }
    QListWidget* ageFromList() const { return ageFrom_; }
    QListWidget* ageToList() const { return ageTo_; }
    // The value shown in the place row `row` of the location section.
    QString placeValue(int row) const;

    enum Section { Names, Sex, AgeZodiac, Location, Online, Search, SectionCount };
    int numberOfSections(platform::ui::TableView& table) const override;
    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;
    int heightForFooter(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    void willDisplayCell(platform::ui::TableView& table, platform::ui::TableCell* cell,
                         platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void viewWillAppear(bool animated) override;

private:
    uikit::TextInputCell* textCell(QPointer<uikit::TextInputCell>& cell, const QString& name,
                                   const QString& key);
    uikit::KVSearchPickerCell* pickerCell(QPointer<uikit::KVSearchPickerCell>& cell, const QString& name,
                                          const QString& key, QWidget* picker);
    void showValue(uikit::KVSearchPickerCell* cell, const QString& text, bool empty);
    void makePickers();

    const PlacesHolder& places_;
    platform::ui::TableView* table_ = nullptr;
    QPointer<uikit::TextInputCell> firstName_, lastName_, nick_;
    QPointer<uikit::KVSearchPickerCell> sexCell_, ageCell_, zodiacCell_;
    QPointer<uikit::KVSearchPickerCell> placeCells_[3];
    QPointer<uikit::KVSwitcherCell> onlineCell_;
    QPointer<platform::ui::TableCell> searchCell_;
    uikit::KVPickerView* sexPicker_ = nullptr;
    uikit::KVPickerView* zodiacPicker_ = nullptr;
    platform::ui::PickerPanel* agePicker_ = nullptr;
    QListWidget* ageFrom_ = nullptr;
    QListWidget* ageTo_ = nullptr;
    PlacePath placeIndexPath_{0};
    bool placeChosen_ = false;
    int ageMin_ = 18;
    int ageMax_ = 25;
    bool ageConfirmed_ = false;
    int sex_ = 0;
    bool sexChosen_ = false;
    int zodiac_ = 0;
    bool zodiacChosen_ = false;
};

// A white form row of a title and a field; the fields of a table's rows start at one column.
uikit::TextInputCell* makeFormTextCell(QWidget* parent);

// The two lists of an age range picker, `minAge` to `maxAge`, in a panel with Cancel and Done.
platform::ui::PickerPanel* makeAgeRangePanel(int minAge, int maxAge, QListWidget** from, QListWidget** to);

} // namespace profiles
