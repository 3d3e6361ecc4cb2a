/*
 * Runs the people-search form and the place list it pushes, and turns the answers into a parameter
 * map for the results screen. Picker and place answers are stored in the form's own fields, while
 * the typed names and the online switch live in their cells and are read from there. The form's
 * rows are made once and kept; a stored answer changes first, then a table reload makes the row
 * builders write the new value. The place list reports a full path back through a callback and
 * then pops itself, and the search button gathers the parameters and pushes the results.
 */
#include "Classes/profiles/search/questionnaire.h"

#include "Classes/profiles/search/searchscreens.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/screens/navigation.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/widgets/controls.h"
#include "Classes/uikit/widgets/keyboardpull.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/navigationstack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace profiles {

namespace {

using uikit::loc;

constexpr int kRowHeight = 50;
constexpr int kSearchRowHeight = 80;

QWidget* spacer(int height) {
    auto* view = new QWidget;
    view->setFixedHeight(height);
    return view;
}

} // namespace

namespace {

// A form row whose fields start at one column, whatever the length of the row's title.
class FormTextCell : public uikit::TextInputCell {
public:
    using uikit::TextInputCell::TextInputCell;

protected:
    void layoutContent() override {
        // The base class lays the row out first, and the geometry set below then replaces its
        // placement of the title and the field. In the other order the shared column would be
        // lost.
        uikit::TextInputCell::layoutContent();
        const QRect r = contentView()->rect().marginsRemoved(margins());
        // The title takes a third of the row but at most 110: a width of 300 gives 100, a width of
        // 400 gives 110. The field starts 4 further right.
        const int column = std::min(r.width() / 3, kTitleColumn);
        textLabel()->setGeometry(r.x(), r.y(), column, r.height());
        textField()->setGeometry(r.x() + column + 4, r.y(), std::max(0, r.width() - column - 4), r.height());
    }

private:
    static constexpr int kTitleColumn = 110;
};

} // namespace

uikit::TextInputCell* makeFormTextCell(QWidget* parent) {
    auto* cell = new FormTextCell(parent);
    cell->setBackgroundColor(Qt::white);
    cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    cell->setMargins(QMargins(15, 0, 15, 0));
    return cell;
}

// Hands the two lists back through `from` and `to`, which must not be null. Row n of either list
// stands for the age minAge + n, so with minAge 18 row 7 is 25. The callers convert between rows
// and ages by that rule, so the lists must stay gapless and ascending.
platform::ui::PickerPanel* makeAgeRangePanel(int minAge, int maxAge, QListWidget** from, QListWidget** to) {
    auto* ages = new QWidget;
    auto* layout = new QHBoxLayout(ages);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *from = new QListWidget;
    *to = new QListWidget;
    (*from)->setObjectName(QStringLiteral("ageFrom"));
    (*to)->setObjectName(QStringLiteral("ageTo"));
    (*from)->setAccessibleName(loc(QStringLiteral("_search_age_from")));
    (*to)->setAccessibleName(loc(QStringLiteral("_search_age_to")));
    for (QListWidget* list : {*from, *to}) {
        for (int age = minAge; age <= maxAge; ++age) {
            auto* item = new QListWidgetItem(QString::number(age));
            item->setTextAlignment(Qt::AlignCenter);
            list->addItem(item);
        }
        // The layout makes the list a child of `ages`, so the pointers handed back are valid only
        // as long as that widget lives.
        layout->addWidget(list);
    }
    auto* panel = new platform::ui::PickerPanel(ages);
    panel->setObjectName(QStringLiteral("agePicker"));
    return panel;
}

// ---- Place list -----------------------------------------------------------------------------------------

SearchCountryViewController::SearchCountryViewController(const PlacePath& parent,
                                                         std::function<void(const PlacePath&)> onSelected,
                                                         int currentIndex, const PlacesHolder& places)
    : parent_(parent), onSelected_(std::move(onSelected)), current_(currentIndex), places_(places) {
    // The style sheet in loadView selects the screen by this name, so the two have to change
    // together.
    setObjectName(QStringLiteral("placeList"));
    setHidesTabBar(true);
}

void SearchCountryViewController::loadView() {
    setStyleSheet(QStringLiteral("#placeList { background: rgb(242,242,242); }"));
    setAttribute(Qt::WA_StyledBackground);
    table_ = makeGroupedTable(this, QStringLiteral("placeListTable"), this, this);
    table_->reloadData();
    // A negative index means that nothing is chosen at this level yet: there is no row to scroll
    // to, and no row matches the checkmark test in cellForRow.
    if (current_ >= 0) {
        table_->scrollToRow({0, current_}, platform::ui::ScrollPosition::Middle, false);
    }
}

// The rows are the children of the parent path, so an empty path lists the countries and a path of
// one position lists that country's regions.
int SearchCountryViewController::numberOfRows(platform::ui::TableView&, int) const {
    return places_.countForIndexPath(parent_);
}

platform::ui::TableCell* SearchCountryViewController::cellForRow(platform::ui::TableView& table,
                                                                 platform::ui::IndexPath index) {
    platform::ui::TableCell* cell = table.dequeueReusableCell(QStringLiteral("PlaceCell"));
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("PlaceCell"));
        cell->setBackgroundColor(Qt::white);
    }
    // The row is appended to a copy, which leaves parent_ as it was: row 4 under {2} looks up {2,
    // 4}.
    const QString name = places_.placeForIndexPath(PlacePath(parent_) << index.row);
    // With plain text, a name that holds markup characters is shown as written.
    cell->textLabel()->setTextFormat(Qt::PlainText);
    cell->textLabel()->setText(name);
    cell->setAccessibleName(name);
    // Both outcomes are set explicitly, because a reused cell may still carry the checkmark of the
    // row it showed before.
    cell->setAccessory(index.row == current_ ? platform::ui::CellAccessory::Checkmark
                                             : platform::ui::CellAccessory::None);
    return cell;
}

int SearchCountryViewController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
    return 44;
}

void SearchCountryViewController::didSelectRow(platform::ui::TableView& table,
                                               platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    // The callback runs before the pop, so the form already holds the new path when it comes back
    // into view.
    if (onSelected_) {
        onSelected_(PlacePath(parent_) << index.row);
    }
    if (navigationStack()) {
        navigationStack()->pop(true);
    }
}

// ---- Questionnaire --------------------------------------------------------------------------------------

const QStringList& SearchByAnketaViewController::sexLocs() {
    // The position in this list is the value of the answer: it is the picker row, it is stored in
    // sex_, and it is sent as "gender". Reordering the keys would change what is searched for.
    static const QStringList keys{QStringLiteral("_register_sex_any"), QStringLiteral("_register_sex_1"),
                                  QStringLiteral("_register_sex_2")};
    return keys;
}

// Position and value are paired as in sexLocs: "Leo" at position 5 is sent as 5, and 0 stands for
// any sign.
const QStringList& SearchByAnketaViewController::zodiacLocs() {
    static const QStringList keys{
        QStringLiteral("_zodiac_any"), QStringLiteral("Aries"),     QStringLiteral("Taurus"),
        QStringLiteral("Gemini"),      QStringLiteral("Cancer"),    QStringLiteral("Leo"),
        QStringLiteral("Virgo"),       QStringLiteral("Libra"),     QStringLiteral("Scorpio"),
        QStringLiteral("Sagittarius"), QStringLiteral("Capricorn"), QStringLiteral("Aquarius"),
        QStringLiteral("Pisces")};
    return keys;
}

SearchByAnketaViewController::SearchByAnketaViewController(const PlacesHolder& places) : places_(places) {
    setObjectName(QStringLiteral("searchByAnketa"));
    setHidesTabBar(true);
    setTitle(loc(QStringLiteral("_search_by_anketa")));
    // The pickers have to exist before the table asks for its rows, since the row builders pass
    // them on as input views.
    makePickers();
}

// The pickers are created without a parent, so the form deletes them itself.
SearchByAnketaViewController::~SearchByAnketaViewController() {
    delete sexPicker_;
    delete zodiacPicker_;
    delete agePicker_;
}

void SearchByAnketaViewController::makePickers() {
    // Builds a picker whose rows follow the order of the keys, so that a row number can be used
    // directly as the answer. Done is connected separately for each picker, because each stores
    // into a different field.
    auto listPicker = [this](const QString& name, const QString& title, const QStringList& keys) {
        auto* picker = new uikit::KVPickerView;
        picker->setObjectName(name);
        picker->pickerView()->setAccessibleName(loc(title));
        for (const QString& key : keys) {
            picker->pickerView()->addItem(loc(key));
        }
        picker->pickerView()->setCurrentRow(0);
        // Cancel only closes the picker and leaves the stored answer alone. The row the user had
        // scrolled to is put back by didSelectRow at the next opening.
        connect(picker, &uikit::KVPickerView::cancelSelected, this, [this] { closePickers(); });
        return picker;
    };
    sexPicker_ = listPicker(QStringLiteral("sexPicker"), QStringLiteral("_search_anketa_sex"), sexLocs());
    connect(sexPicker_, &uikit::KVPickerView::doneSelected, this, [this] { onSexDone(); });
    zodiacPicker_ =
        listPicker(QStringLiteral("zodiacPicker"), QStringLiteral("_search_anketa_zodiak"), zodiacLocs());
    connect(zodiacPicker_, &uikit::KVPickerView::doneSelected, this, [this] { onZodiacDone(); });
    // Also fills ageFrom_ and ageTo_, the lists that onAgeDone reads and didSelectRow positions.
    agePicker_ = makeAgeRangePanel(kMinAge, kMaxAge, &ageFrom_, &ageTo_);
    connect(agePicker_, &platform::ui::PickerPanel::done, this, [this] { onAgeDone(); });
    connect(agePicker_, &platform::ui::PickerPanel::cancelled, this, [this] { closePickers(); });
}

void SearchByAnketaViewController::loadView() {
    setStyleSheet(QStringLiteral("#searchByAnketa { background: rgb(242,242,242); }"));
    setAttribute(Qt::WA_StyledBackground);
    setNavbarTitle(loc(QStringLiteral("_search_by_anketa")));
    table_ = makeGroupedTable(this, QStringLiteral("searchByAnketaTable"), this, this);
    table_->reloadData();
}

void SearchByAnketaViewController::viewWillAppear(bool animated) {
    uikit::BaseViewController::viewWillAppear(animated);
    // The table is made in loadView and may not exist yet.
    if (table_) {
        table_->reloadData();
    }
}

// Makes the cell on the first request and returns the same one afterwards. The typed text is held
// only in the cell's field, so keeping the cell is what preserves it across reloads and lets
// searchParams read it. `cell` is a reference to the form's own pointer, which the assignment
// below fills.
uikit::TextInputCell* SearchByAnketaViewController::textCell(QPointer<uikit::TextInputCell>& cell,
                                                             const QString& name, const QString& key) {
    if (!cell) {
        cell = makeFormTextCell(table_);
        cell->setObjectName(name);
        cell->textLabel()->setText(loc(key));
        QLineEdit* field = cell->textField();
        field->setObjectName(name + QStringLiteral("Field"));
        field->setAccessibleName(loc(key));
        // Return leaves the field; the keyboard then moves on with Tab.
        connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
    }
    return cell;
}

uikit::TextInputCell* SearchByAnketaViewController::firstNameCell() {
    return textCell(firstName_, QStringLiteral("firstNameCell"), QStringLiteral("_search_anketa_first_name"));
}

uikit::TextInputCell* SearchByAnketaViewController::lastNameCell() {
    return textCell(lastName_, QStringLiteral("lastNameCell"), QStringLiteral("_search_anketa_last_name"));
}

uikit::TextInputCell* SearchByAnketaViewController::nickCell() {
    return textCell(nick_, QStringLiteral("nickCell"), QStringLiteral("_search_anketa_nick"));
}

// Makes the row once and binds its picker at that moment; a different `picker` passed later would
// have no effect. The value is not set here: the callers write it on every call, which is how a
// reload brings a new answer into view.
uikit::KVSearchPickerCell* SearchByAnketaViewController::pickerCell(QPointer<uikit::KVSearchPickerCell>& cell,
                                                                    const QString& name, const QString& key,
                                                                    QWidget* picker) {
    if (!cell) {
        cell = new uikit::KVSearchPickerCell(table_);
        cell->setObjectName(name);
        cell->label()->setText(loc(key));
        cell->setInputView(picker);
        cell->setAccessibleName(loc(key));
    }
    return cell;
}

void SearchByAnketaViewController::showValue(uikit::KVSearchPickerCell* cell, const QString& text,
                                             bool empty) {
    cell->setValueText(text, empty);
}

uikit::KVSearchPickerCell* SearchByAnketaViewController::sexCell() {
    uikit::KVSearchPickerCell* cell =
        pickerCell(sexCell_, QStringLiteral("sexRow"), QStringLiteral("_search_anketa_sex"), sexPicker_);
    // The row has three states. Untouched, it shows the default prompt; after Done on row 0 it
    // shows the text for any, still marked as empty; after Done on another row it shows that
    // choice as a value.
    showValue(cell, loc(sexChosen_ ? sexLocs().at(sex_) : QStringLiteral("_search_anketa_sex_default")),
              !sexChosen_ || sex_ == 0);
    return cell;
}

uikit::KVSearchPickerCell* SearchByAnketaViewController::ageCell() {
    uikit::KVSearchPickerCell* cell =
        pickerCell(ageCell_, QStringLiteral("ageRow"), QStringLiteral("_search_anketa_age"), agePicker_);
    // Both ages come from one confirmed range, for example "20 - 30". Until Done is pressed the
    // prompt stands here, even though ageMin_ and ageMax_ already position the lists.
    showValue(cell,
              ageConfirmed_ ? QStringLiteral("%1 - %2").arg(ageMin_).arg(ageMax_)
                            : loc(QStringLiteral("_search_anketa_age_default")),
              !ageConfirmed_);
    return cell;
}

uikit::KVSearchPickerCell* SearchByAnketaViewController::zodiacCell() {
    uikit::KVSearchPickerCell* cell = pickerCell(zodiacCell_, QStringLiteral("zodiacRow"),
                                                 QStringLiteral("_search_anketa_zodiak"), zodiacPicker_);
    // Goes through the same three states as the sex row.
    showValue(cell,
              loc(zodiacChosen_ ? zodiacLocs().at(zodiac_) : QStringLiteral("_search_anketa_zodiac_default")),
              !zodiacChosen_ || zodiac_ == 0);
    return cell;
}

// The switch is the only place where this answer is kept. It is set to off only when the row is
// made, so a reload does not undo what the user chose.
uikit::KVSwitcherCell* SearchByAnketaViewController::onlineCell() {
    if (!onlineCell_) {
        onlineCell_ = new uikit::KVSwitcherCell(table_);
        onlineCell_->setObjectName(QStringLiteral("onlineRow"));
        onlineCell_->setBackgroundColor(Qt::white);
        onlineCell_->setSelectionStyle(platform::ui::SelectionStyle::None);
        onlineCell_->label()->setText(loc(QStringLiteral("_search_anketa_online")));
        onlineCell_->switcher()->setAccessibleName(loc(QStringLiteral("_search_anketa_online")));
        onlineCell_->switcher()->setOn(false);
    }
    return onlineCell_;
}

QString SearchByAnketaViewController::placeValue(int row) const {
    if (row == 0) {
        // Until a country is picked the search goes to the file's first one, and the row says which.
        return places_.placeForIndexPath({placeIndexPath_.value(0)});
    }
    // A level that has not been picked shows nothing: with the path {3, 1} the city row, row 2, is
    // blank.
    if (placeIndexPath_.size() <= row) {
        return QString();
    }
    // The part of the path up to the row's own level names its place: for {3, 1, 5}, row 1 looks
    // up {3, 1}.
    return places_.placeForIndexPath(placeIndexPath_.mid(0, row + 1));
}

uikit::KVSearchPickerCell* SearchByAnketaViewController::placeCell(int row) {
    static const QString keys[] = {QStringLiteral("_search_anketa_country"),
                                   QStringLiteral("_search_anketa_region"),
                                   QStringLiteral("_search_anketa_city")};
    static const QString names[] = {QStringLiteral("countryRow"), QStringLiteral("regionRow"),
                                    QStringLiteral("cityRow")};
    // Taken by reference, so that the new cell below is stored in the form's slot and found again
    // at the next reload.
    QPointer<uikit::KVSearchPickerCell>& cell = placeCells_[row];
    if (!cell) {
        // A place is picked from its own list: the row leads there instead of bringing up a picker.
        cell = new uikit::KVSearchPickerCell(table_);
        cell->setObjectName(names[row]);
        cell->setIndicatorHidden(true);
        cell->setFocusPolicy(Qt::NoFocus);
        cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
        cell->label()->setText(loc(keys[row]));
    }
    const QString value = placeValue(row);
    // Only the country shown by default is marked as empty. Once a place has been picked, even
    // that same first country counts as an answer.
    const bool untouched = row == 0 && placeIndexPath_.size() == 1 && !placeChosen_;
    cell->setValueText(value, untouched);
    // The accessible name joins title and value with a space, and is the title alone when there is
    // no value, so a blank row gets no trailing space.
    cell->setAccessibleName(loc(keys[row]) + (value.isEmpty() ? QString() : u' ' + value));
    return cell;
}

int SearchByAnketaViewController::numberOfSections(platform::ui::TableView&) const {
    return SectionCount;
}

int SearchByAnketaViewController::numberOfRows(platform::ui::TableView&, int section) const {
    switch (section) {
    case Names:
        return 3;
    case AgeZodiac:
        return 2;
    case Location:
        // Country and region rows are there from the start. The city row depends on the path: {3}
        // gives two rows, {3, 1} gives three only if that region has cities, and a full path such
        // as {3, 1, 5} always gives three.
        if (placeIndexPath_.size() < 2) {
            return 2;
        }
        if (placeIndexPath_.size() >= 3) {
            return 3;
        }
        return places_.countForIndexPath(placeIndexPath_) > 0 ? 3 : 2;
    default:
        return 1;
    }
}

// Returns the form's own cells instead of dequeuing reusable ones, since each row holds or shows
// one particular answer. The builders also refresh the value, so asking for a cell is what updates
// it.
platform::ui::TableCell* SearchByAnketaViewController::cellForRow(platform::ui::TableView&,
                                                                  platform::ui::IndexPath index) {
    switch (index.section) {
    case Names:
        return index.row == 0 ? firstNameCell() : index.row == 1 ? lastNameCell() : nickCell();
    case Sex:
        return sexCell();
    case AgeZodiac:
        return index.row == 0 ? static_cast<platform::ui::TableCell*>(ageCell()) : zodiacCell();
    case Location:
        // The clamp keeps the index inside the three place slots.
        return placeCell(std::clamp(index.row, 0, 2));
    case Online:
        return onlineCell();
    default:
        break;
    }
    // The remaining section is the search button. The row is made once, which also means that the
    // click is connected once and a tap runs a single search.
    if (!searchCell_) {
        searchCell_ = new platform::ui::TableCell(platform::ui::CellStyle::Default, {}, table_);
        searchCell_->setObjectName(QStringLiteral("searchRow"));
        searchCell_->setSelectionStyle(platform::ui::SelectionStyle::None);
        searchCell_->setBackgroundColor(Qt::transparent);
        searchCell_->setSeparatorVisible(false);
        auto* button = uikit::kvButtonWithCommonAttributesWithFrame({}, 276, searchCell_->contentView());
        button->setObjectName(QStringLiteral("anketaSearchButton"));
        button->setText(loc(QStringLiteral("_search")));
        button->setFocusPolicy(Qt::StrongFocus);
        button->setMinimumHeight(60);
        connect(button, &QAbstractButton::clicked, this, [this] { onSearch(); });
        auto* layout = new QVBoxLayout(searchCell_->contentView());
        layout->setContentsMargins(0, 10, 0, 10);
        layout->addWidget(button);
    }
    return searchCell_;
}

int SearchByAnketaViewController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath index) {
    return index.section == Search ? kSearchRowHeight : kRowHeight;
}

// The two titled sections get a taller header. The 9 used for the others matches the spacer that
// viewForHeader returns for them, so both numbers have to change together.
int SearchByAnketaViewController::heightForHeader(platform::ui::TableView&, int section) {
    return section == Location || section == Online ? 49 : 9;
}

QWidget* SearchByAnketaViewController::viewForHeader(platform::ui::TableView&, int section) {
    if (section == Location) {
        return sectionTitleView(loc(QStringLiteral("_seach_anketa_header_location")));
    }
    if (section == Online) {
        return sectionTitleView(loc(QStringLiteral("_seach_anketa_header_online")));
    }
    return spacer(9);
}

int SearchByAnketaViewController::heightForFooter(platform::ui::TableView&, int) {
    return 1;
}

void SearchByAnketaViewController::didSelectRow(platform::ui::TableView& table,
                                                platform::ui::IndexPath index) {
    switch (index.section) {
    case Sex:
        // The picker is moved to the stored answer before it comes up, which discards a row that
        // was scrolled to and then cancelled. The age and zodiac rows do the same.
        sexPicker_->pickerView()->setCurrentRow(sex_);
        sexCell()->becomeFirstResponder();
        break;
    case AgeZodiac:
        if (index.row == 0) {
            // Turns an age back into a row, the reverse of onAgeDone: the age kMinAge + 5 is at
            // row 5.
            ageFrom_->setCurrentRow(ageMin_ - kMinAge);
            ageTo_->setCurrentRow(ageMax_ - kMinAge);
            ageCell()->becomeFirstResponder();
        } else {
            zodiacPicker_->pickerView()->setCurrentRow(zodiac_);
            zodiacCell()->becomeFirstResponder();
        }
        break;
    case Location:
        table.deselectRow(index, true);
        // The list is null when the level above the tapped row has not been picked, and then the
        // tap does nothing more than deselect the row.
        if (SearchCountryViewController* list = placeListForRow(index.row); list && navigationStack()) {
            navigationStack()->push(list, true);
        } else {
            // Without a navigation stack nobody takes the new list over, so it is freed here.
            // Deleting a null pointer does nothing.
            delete list;
        }
        break;
    default:
        table.deselectRow(index, false);
        break;
    }
}

void SearchByAnketaViewController::willDisplayCell(platform::ui::TableView&, platform::ui::TableCell* cell,
                                                   platform::ui::IndexPath index) {
    // The button stands on the screen's background, outside a row's frame.
    if (index.section == Search) {
        cell->setGroupPosition(platform::ui::TableCell::GroupPosition::None);
    }
}

// Makes the list for one level, or returns null if the level above it is still open: with the path
// {3}, row 1 gives the regions of country 3, while row 2 is refused because one position is fewer
// than two. The caller owns the result until it hands it on.
SearchCountryViewController* SearchByAnketaViewController::placeListForRow(int row) {
    if (row < 0 || row > 2 || (row > 0 && placeIndexPath_.size() < row)) {
        return nullptr;
    }
    const PlacePath parent = placeIndexPath_.mid(0, row);
    // With the path {3, 1}, row 1 lists the children of {3} with position 1 marked. Row 2 lists
    // the children of {3, 1} with nothing marked, hence -1.
    const int current = placeIndexPath_.size() > row ? placeIndexPath_.at(row) : -1;
    // The list keeps this callback for its own lifetime, which may outlast the form; the guarded
    // pointer turns a late choice into nothing.
    QPointer<SearchByAnketaViewController> self(this);
    auto* list = new SearchCountryViewController(
        parent,
        [self](const PlacePath& path) {
            if (self) {
                self->placeSelected(path);
            }
        },
        current, places_);
    // Uses the row's own label as the title, creating the row first if it does not exist yet.
    list->setTitle(placeCell(row)->label()->text());
    return list;
}

void SearchByAnketaViewController::placeSelected(const PlacePath& path) {
    if (path.isEmpty() || path.size() > 3) {
        return;
    }
    // The new path replaces the whole old one, so picking a higher level drops the levels below
    // it: after {3, 1, 5}, choosing country 4 leaves {4}, and the region and city rows no longer
    // show places of the former country.
    placeIndexPath_ = path;
    placeChosen_ = true;
    if (table_) {
        table_->reloadData();
    }
}

void SearchByAnketaViewController::onSexDone() {
    // Qt lists report -1 when no row is current; the clamp turns that into 0, the choice for any.
    // It also keeps sex_ a valid index for the sexLocs lookup in sexCell.
    sex_ = std::clamp(sexPicker_->pickerView()->currentRow(), 0, int(sexLocs().size()) - 1);
    sexChosen_ = true;
    closePickers();
}

void SearchByAnketaViewController::onAgeDone() {
    // The two lists move independently, so the first may hold the higher age. Sorting the pair
    // keeps ageMin_ at or below ageMax_: 40 and 25 are stored as 25 and 40. A list without a
    // current row counts as standing on its first age.
    const int a = std::max(0, ageFrom_->currentRow()) + kMinAge;
    const int b = std::max(0, ageTo_->currentRow()) + kMinAge;
    ageMin_ = std::min(a, b);
    ageMax_ = std::max(a, b);
    ageConfirmed_ = true;
    closePickers();
}

void SearchByAnketaViewController::onZodiacDone() {
    // Clamped for the same reasons as the sex answer, here against the length of zodiacLocs.
    zodiac_ = std::clamp(zodiacPicker_->pickerView()->currentRow(), 0, int(zodiacLocs().size()) - 1);
    zodiacChosen_ = true;
    closePickers();
}

// Shared end of Done and Cancel. The Done handlers must store their answer before calling this,
// because the reload redraws the rows from the stored fields. A row that has not been made yet, or
// no longer exists, is null and is skipped.
void SearchByAnketaViewController::closePickers() {
    for (uikit::KVSearchPickerCell* cell : {sexCell_.data(), ageCell_.data(), zodiacCell_.data()}) {
        if (cell) {
            cell->resignFirstResponder();
        }
    }
    if (table_) {
        table_->reloadData();
    }
}

// Gathers the answers without changing the form. Gender, zodiac sign and the online flag are
// always present, with 0 or false for no answer; the names, ages and places are left out when
// there is nothing to send.
QVariantMap SearchByAnketaViewController::searchParams() const {
    QVariantMap params;
    auto text = [&params](const QPointer<uikit::TextInputCell>& cell, const QString& key) {
        // A row that was never made counts as an empty field, and text of spaces alone is trimmed
        // away, so neither adds a key.
        const QString value = cell ? cell->textField()->text().trimmed() : QString();
        if (!value.isEmpty()) {
            params.insert(key, value);
        }
    };
    text(firstName_, QStringLiteral("firstname"));
    text(lastName_, QStringLiteral("lastname"));
    text(nick_, QStringLiteral("nickname"));
    params.insert(QStringLiteral("gender"), sexChosen_ ? sex_ : 0);
    // Only a range confirmed with Done is sent: a cancelled one is no answer.
    if (ageConfirmed_) {
        params.insert(QStringLiteral("sinceAge"), ageMin_);
        params.insert(QStringLiteral("untilAge"), ageMax_);
    }
    params.insert(QStringLiteral("zodialSignIndex"), zodiacChosen_ ? zodiac_ : 0);
    // An empty path also yields position 0, so the country sent is the one the country row
    // displays. No key is added if the table has no id there.
    if (const std::optional<int> country = places_.placeIndexForIndexPath({placeIndexPath_.value(0)})) {
        params.insert(QStringLiteral("country"), *country);
    }
    // The id and name come from the deepest level picked: {3, 1} sends those of the region under
    // the city keys, and {3, 1, 5} sends those of the city.
    if (placeIndexPath_.size() >= 2) {
        if (const std::optional<int> city = places_.placeIndexForIndexPath(placeIndexPath_)) {
            params.insert(QStringLiteral("city"), *city);
        }
        const QString cityName = places_.placeForIndexPath(placeIndexPath_);
        if (!cityName.isEmpty()) {
            params.insert(QStringLiteral("cityName"), cityName);
        }
    }
    // The switch itself is read: its row may be out of sight.
    params.insert(QStringLiteral("online"), onlineCell_ ? onlineCell_->switcher()->isOn() : false);
    return params;
}

// Returns the pushed results screen, or null when the form is in no navigation stack. The event is
// logged in both cases, since that happens before the check.
SearchResultsViewController* SearchByAnketaViewController::onSearch() {
    const QVariantMap params = searchParams();
    services::EventLog::logGeneralEvent(QStringLiteral("Search"), QStringLiteral("SearchByProfile"));
    if (!navigationStack()) {
        return nullptr;
    }
    auto* results = new SearchResultsViewController(params);
    navigationStack()->push(results, true);
    return results;
}

} // namespace profiles
