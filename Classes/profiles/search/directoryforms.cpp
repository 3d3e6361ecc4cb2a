/*
 * Lets the user search an account's member directory and add a found person to a contact group. A
 * form gathers the words, ages, gender, place and switches, packs them into a map and hands it to
 * the account; the answer comes back as a notification to a results screen, which must therefore
 * exist before the request goes out. Tapping a result leads through two sheets, one to confirm and
 * one to pick the group, to an add request whose answer is matched by uid. The base classes hold
 * the shared flow, and the KVIM and UVO subclasses supply the rows, the map keys and the way ages
 * are kept.
 */
#include "Classes/profiles/search/directoryforms.h"

#include "Classes/bridge/accounts/objcmmpprofile.h"
#include "Classes/bridge/accounts/objcwimprofile.h"
#include "Classes/bridge/bridgenotifications.h"
#include "Classes/contacts/buddylist.h"
#include "Classes/contacts/group.h"
#include "Classes/profiles/search/questionnaire.h"
#include "Classes/profiles/sectiontitle.h"
#include "Classes/uikit/cells/morecells.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/tables/generictable.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/alert.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/navigationstack.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>

namespace profiles {

namespace {

using uikit::loc;

// The lists begin at 0, so a row number is the age itself and the code below reads currentRow()
// directly as years.
constexpr int kAgeRows = 80; // 0 to 79
constexpr int kRowHeight = 44;

QString ageRangeText(int since, int until) {
    return loc(QStringLiteral("Since %i until %i years old")).arg(since).arg(until);
}

} // namespace

// ---- Results --------------------------------------------------------------------------------------------

DirectoryResultsViewController::DirectoryResultsViewController(AccountPtr profile)
    : profile_(std::move(profile)) {
    setObjectName(QStringLiteral("directoryResults"));
    setHidesTabBar(true);
    setTitle(loc(QStringLiteral("_search_results_title")));
    // From creation on: an answer that comes before the screen shows still counts.
    platform::NotificationCenter& center = platform::NotificationCenter::instance();
    center.observe(kNotifySearchResultsArrived, this,
                   [this](const platform::Notification& n) { onSearchResults(n.userInfo); });
    center.observe(kNotifyBuddyAdded, this,
                   [this](const platform::Notification& n) { onBuddyAdded(n.userInfo); });
}

// The observers' lambdas capture this, so they must be gone before the object is; an answer
// arriving later would otherwise call into a destroyed screen.
DirectoryResultsViewController::~DirectoryResultsViewController() {
    platform::NotificationCenter::instance().removeObserver(this);
}

// Results that came before this point are already in results_, and the new table reads them
// through its data source.
void DirectoryResultsViewController::loadView() {
    setNavbarTitle(loc(QStringLiteral("_search_results_title")));
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("directoryResultsTable"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setGeometry(rect());
}

void DirectoryResultsViewController::resizeEvent(QResizeEvent* event) {
    uikit::BaseViewController::resizeEvent(event);
    // A resize can come before loadView() has made the table.
    if (table_) {
        table_->setGeometry(rect());
    }
}

// Takes an answer only for this screen's own account. The null test matters because a notification
// without a profile yields a null pointer, which would equal a null profile_ and pass the
// comparison.
void DirectoryResultsViewController::onSearchResults(const QVariantMap& info) {
    // The operation id is not compared: the latest answer for this account is the list.
    if (info.value(QStringLiteral("profile")).value<AccountPtr>() != profile_ || !profile_) {
        return;
    }
    // A new answer replaces the old list instead of adding to it, and an empty answer leaves an
    // empty table.
    results_.clear();
    for (const QVariant& v : info.value(QStringLiteral("results")).toList()) {
        // Entries that hold no buddy are dropped here, so the row numbers of the table match
        // results_ without gaps.
        if (BuddyPtr b = v.value<BuddyPtr>()) {
            results_ << b;
        }
    }
    if (table_) {
        table_->reloadData();
    }
}

int DirectoryResultsViewController::numberOfRows(platform::ui::TableView&, int) const {
    return int(results_.size());
}

platform::ui::TableCell* DirectoryResultsViewController::cellForRow(platform::ui::TableView& table,
                                                                    platform::ui::IndexPath index) {
    // The look of a cell is set once, when it is made; the texts are written on each use, because
    // a reused cell still carries the previous person's.
    platform::ui::TableCell* cell = table.dequeueReusableCell(QStringLiteral("searchItem"));
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Subtitle, QStringLiteral("searchItem"));
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        cell->setAccessory(platform::ui::CellAccessory::DetailDisclosureButton);
        // Names come from other people's profiles, so both labels are fixed to plain text; with
        // automatic detection a name containing tags would be drawn as rich text.
        cell->textLabel()->setTextFormat(Qt::PlainText);
        cell->detailTextLabel()->setTextFormat(Qt::PlainText);
    }
    // value() gives a null pointer for a row out of range, where at() would assert.
    const BuddyPtr buddy = results_.value(index.row);
    if (buddy) {
        cell->textLabel()->setText(rowTitle(*buddy));
        cell->detailTextLabel()->setText(rowDetail(*buddy));
        cell->setAccessibleName(rowTitle(*buddy) + u' ' + rowDetail(*buddy));
    }
    return cell;
}

int DirectoryResultsViewController::heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
    return 56;
}

void DirectoryResultsViewController::accessoryButtonTapped(platform::ui::TableView&,
                                                           platform::ui::IndexPath index) {
    showAddSheet(index.row);
}

void DirectoryResultsViewController::didSelectRow(platform::ui::TableView& table,
                                                  platform::ui::IndexPath index) {
    // Return on a row does what its button does.
    table.deselectRow(index, false);
    showAddSheet(index.row);
}

// Starts the add: this sheet confirms, showGroupSheet() asks for the group, addChosenInto() sends.
// The person is kept in chosen_ as a shared pointer and not as a row number, so a new answer that
// replaces results_ while a sheet is open cannot change who gets added.
void DirectoryResultsViewController::showAddSheet(int row) {
    chosen_ = results_.value(row);
    if (!chosen_) {
        return;
    }
    auto* sheet = new uikit::KVActionSheet(QString(), this);
    sheet->addButtonWithTitle(loc(QStringLiteral("Add contact")), 0);
    sheet->addCancelButton();
    connect(sheet, &uikit::KVActionSheet::clickedButton, this, [this, sheet](int, int command) {
        // The sheet is still emitting its signal here, so it is deleted later from the event loop
        // and not on the spot.
        sheet->deleteLater();
        if (command == 0) {
            showGroupSheet();
        }
    });
    sheet->showFrom(this, 0, hostWindow());
}

void DirectoryResultsViewController::showGroupSheet() {
    // Without an account or a buddy list the list is empty, and the sheet offers nothing but its
    // cancel button.
    const QList<GroupPtr> groups =
        profile_ && profile_->buddyList() ? profile_->buddyList()->userGroupList() : QList<GroupPtr>();
    auto* sheet = new uikit::KVActionSheet(loc(QStringLiteral("Choose the destination group")), this);
    for (int i = 0; i < groups.size(); ++i) {
        // The command of a button is the group's index in this list.
        sheet->addButtonWithTitle(groups.at(i)->displayName(), i);
    }
    sheet->addCancelButton();
    // The list is captured by value: the commands stay valid as indexes, and the groups stay
    // alive, even if the account's own list changes while the sheet is open.
    connect(sheet, &uikit::KVActionSheet::clickedButton, this, [this, sheet, groups](int, int command) {
        sheet->deleteLater();
        // A command outside the list, as from a button that is not a group, adds nothing.
        if (command >= 0 && command < groups.size()) {
            addChosenInto(groups.at(command));
        }
    });
    sheet->showFrom(this, 1, hostWindow());
}

// Sends the request and remembers the uid by which onBuddyAdded() will know the answer. One add is
// awaited at a time: a second one replaces the remembered uid, and the first is then no longer
// announced here.
void DirectoryResultsViewController::addChosenInto(const GroupPtr& group) {
    if (!chosen_ || !group) {
        return;
    }
    sendAdd(*chosen_, group.get());
    pendingUid_ = addedUid(*chosen_);
}

// Adds made elsewhere in the app raise the same notification, so with no add pending, or with
// another uid, nothing happens. The uid is taken from the buddy when the notification carries one,
// else from its "uid" entry.
void DirectoryResultsViewController::onBuddyAdded(const QVariantMap& info) {
    if (pendingUid_.isEmpty()) {
        return;
    }
    const BuddyPtr buddy = info.value(QStringLiteral("buddy")).value<BuddyPtr>();
    const QString uid = buddy ? buddy->uid() : info.value(QStringLiteral("uid")).toString();
    if (uid.compare(pendingUid_, Qt::CaseInsensitive) != 0) {
        return;
    }
    // Cleared whatever the status is, so a repeated answer for the same person does not bring a
    // second alert.
    pendingUid_.clear();
    // Success only when the server took this person; a refusal is told by the app's add alert.
    if (info.value(QStringLiteral("status")).toInt() == 0) {
        platform::ui::AlertView::showMessage(loc(QStringLiteral("Success!")), QString(),
                                             loc(QStringLiteral("OK")));
    }
}

QString SearchResultsKVIMViewController::rowTitle(const Buddy& buddy) const {
    return buddy.buddyInfo().value(QStringLiteral("yavId")).toString();
}

// Falls back to the buddy's own display name when the directory gave none. The same text goes out
// as the contact's name in sendAdd().
QString SearchResultsKVIMViewController::rowDetail(const Buddy& buddy) const {
    const QString name = buddy.buddyInfo().value(QStringLiteral("displayName")).toString();
    return name.isEmpty() ? buddy.displayName() : name;
}

// The id shown in the row is also what sendAdd() passes as the email, so the answer is expected
// under that same value.
QString SearchResultsKVIMViewController::addedUid(const Buddy& buddy) const {
    return rowTitle(buddy);
}

// The cast picks out the account class that can add by email; for another class it gives null and
// no request is sent.
void SearchResultsKVIMViewController::sendAdd(const Buddy& buddy, Group* group) {
    if (auto* kvim = dynamic_cast<OBJCMMP_Profile*>(profile().get())) {
        kvim->addContactByEmail(rowTitle(buddy), rowDetail(buddy), group,
                                loc(QStringLiteral("_auth_request_default_text")));
    }
}

// Two maps are in play: buddyProfile() supplies what the row shows, while buddyInfo() supplies the
// id used for adding. Without a shown id the row falls back to the adding one.
QString SearchResultsUVOViewController::rowTitle(const Buddy& buddy) const {
    const QString id = buddy.buddyProfile().value(QStringLiteral("yavId")).toString();
    return id.isEmpty() ? addedUid(buddy) : id;
}

QString SearchResultsUVOViewController::rowDetail(const Buddy& buddy) const {
    const QString name = buddy.buddyProfile().value(QStringLiteral("displayName")).toString();
    return name.isEmpty() ? buddy.displayName() : name;
}

// sendAdd() sends this value and onBuddyAdded() waits for it, so both must keep using this one
// method.
QString SearchResultsUVOViewController::addedUid(const Buddy& buddy) const {
    const QString id = buddy.buddyInfo().value(QStringLiteral("yavId")).toString();
    return id.isEmpty() ? buddy.uid() : id;
}

void SearchResultsUVOViewController::sendAdd(const Buddy& buddy, Group* group) {
    if (auto* uvo = dynamic_cast<OBJCWIM_Profile*>(profile().get())) {
        uvo->addContactByUid(addedUid(buddy), group, loc(QStringLiteral("_auth_request_default_text")));
    }
}

// ---- Form ---------------------------------------------------------------------------------------------

DirectorySearchForm::DirectorySearchForm(AccountPtr profile) : profile_(std::move(profile)) {
    setObjectName(QStringLiteral("directorySearch"));
    setHidesTabBar(true);
    setTitle(loc(QStringLiteral("Search")));
    // Built here and not in loadView(), so the age lists exist from construction on and ageValue()
    // or paramsRequest() can read them before the screen is shown.
    agePicker_ = makeAgeRangePanel(0, kAgeRows - 1, &ageSince_, &ageUntil_);
    for (QListWidget* list : {ageSince_, ageUntil_}) {
        // Connected after the panel is built, so rows set while building it do not arrive here.
        // ageTurned(), ageDone() and ageCancelled() are virtual; the lambdas run them later, when
        // the subclass is complete and its versions are reached.
        connect(list, &QListWidget::currentRowChanged, this, [this] { ageTurned(); });
    }
    connect(agePicker_, &platform::ui::PickerPanel::done, this, [this] { ageDone(); });
    connect(agePicker_, &platform::ui::PickerPanel::cancelled, this, [this] { ageCancelled(); });
}

DirectorySearchForm::~DirectorySearchForm() {
    // The panel was made without a parent being passed, so the form deletes it itself.
    delete agePicker_;
}

void DirectorySearchForm::loadView() {
    setNavbarTitle(loc(QStringLiteral("Search")));
    table_ = makeGroupedTable(this, QStringLiteral("directorySearchTable"), this, this);
    table_->reloadData();
}

void DirectorySearchForm::viewDidDisappear(bool animated) {
    uikit::BaseViewController::viewDidDisappear(animated);
    // A row whose picker was open may still be selected; it is cleared so that the form does not
    // come back with a highlighted row.
    if (table_ && table_->selectedRow()) {
        table_->deselectRow(*table_->selectedRow(), false);
    }
}

QWidget* DirectorySearchForm::viewForHeader(platform::ui::TableView&, int section) {
    return sectionTitleView(loc(headerKey(section)));
}

int DirectorySearchForm::heightForHeader(platform::ui::TableView&, int) {
    return 40;
}

int DirectorySearchForm::heightForRow(platform::ui::TableView&, platform::ui::IndexPath) {
    return kRowHeight;
}

// Gives the text cell for an index: 0 to 2 are the first name, last name and nickname, 3 is the
// single field of the top section. A cell is made on first request and then kept, so what the user
// typed survives the reloadData() calls made by the pickers and the gender menu.
uikit::TextInputCell* DirectorySearchForm::fieldCell(int index) {
    static const QString keys[] = {QStringLiteral("Firstname"), QStringLiteral("Lastname"),
                                   QStringLiteral("Nickname")};
    QPointer<uikit::TextInputCell>& cell = fields_[std::clamp(index, 0, 3)];
    if (!cell) {
        cell = makeFormTextCell(table_);
        QLineEdit* field = cell->textField();
        const bool top = index == 3;
        const bool email = topFieldKey() == QLatin1String("email");
        // keys has three entries, so index 3 must take the first branch and not reach keys[index].
        const QString key =
            top ? (email ? QStringLiteral("Email") : QStringLiteral("Keyword to search")) : keys[index];
        if (top) {
            // The section's title says what the field takes; the field shows an example.
            field->setPlaceholderText(email ? loc(QStringLiteral("_search_email_sample")) : loc(key));
        } else {
            cell->textLabel()->setText(loc(key));
        }
        cell->setObjectName(top ? QStringLiteral("topField") : QStringLiteral("field%1").arg(index));
        field->setAccessibleName(loc(key));
        // Return leaves the field without searching.
        connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
    }
    return cell;
}

// Reads without creating: a cell the table has not asked for yet gives an empty string, just like
// an untouched field.
QString DirectorySearchForm::fieldText(int index) const {
    const QPointer<uikit::TextInputCell>& cell = fields_[std::clamp(index, 0, 3)];
    return cell ? cell->textField()->text() : QString();
}

uikit::SwitchInputCell* DirectorySearchForm::switchCell(int index) {
    static const QString keys[] = {QStringLiteral("Only online"), QStringLiteral("Has photo")};
    QPointer<uikit::SwitchInputCell>& cell = switches_[std::clamp(index, 0, 1)];
    if (!cell) {
        cell = new uikit::SwitchInputCell(table_);
        cell->setObjectName(QStringLiteral("switch%1").arg(index));
        cell->setBackgroundColor(Qt::white);
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        cell->setRightIndent(12);
        cell->textLabel()->setText(loc(keys[index]));
        // Must agree with the value switchOn() returns while the cell does not exist yet;
        // otherwise a request would depend on whether the row had been displayed.
        cell->switcher()->setOn(true);
    }
    return cell;
}

bool DirectorySearchForm::switchOn(int index) const {
    const QPointer<uikit::SwitchInputCell>& cell = switches_[std::clamp(index, 0, 1)];
    // Both switches are on until the user turns them.
    return cell ? cell->switcher()->isOn() : true;
}

uikit::KVPickerCell* DirectorySearchForm::ageCell() {
    if (!ageCell_) {
        ageCell_ = new uikit::KVPickerCell(table_);
        ageCell_->setObjectName(QStringLiteral("ageRow"));
        ageCell_->setBackgroundColor(Qt::white);
        ageCell_->textLabel()->setText(loc(QStringLiteral("Age")));
        ageCell_->setAccessibleName(loc(QStringLiteral("Age")));
        ageCell_->setInputView(agePicker_);
    }
    // Set on each request and not only at creation, so a table reload is enough to show a newly
    // chosen age.
    ageCell_->detailTextLabel()->setText(ageValue());
    return ageCell_;
}

// Fills the caller's slot on first use and returns the same cell afterwards. The slot is passed by
// reference, so one method serves the gender row and the search rows.
platform::ui::TableCell* DirectorySearchForm::plainCell(QPointer<platform::ui::TableCell>& cell,
                                                        const QString& name, const QString& key) {
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Value1, {}, table_);
        cell->setObjectName(name);
        cell->setBackgroundColor(Qt::white);
        cell->textLabel()->setText(loc(key));
        cell->setAccessibleName(loc(key));
    }
    return cell;
}

platform::ui::TableCell* DirectorySearchForm::genderCell() {
    static const QString words[] = {QStringLiteral("Any"), QStringLiteral("Male"), QStringLiteral("Female")};
    platform::ui::TableCell* cell =
        plainCell(genderCell_, QStringLiteral("genderRow"), QStringLiteral("Gender"));
    // The enum value is the index into words, so the order of the words must follow the values of
    // Gender; a new gender needs a word here and an entry in showGenderMenu().
    cell->detailTextLabel()->setText(loc(words[int(gender_)]));
    return cell;
}

platform::ui::TableCell* DirectorySearchForm::searchCell(int section) {
    // Each section has its own search button, hence one slot and one object name per section; a
    // single cell could not stand in two rows at once.
    platform::ui::TableCell* cell = plainCell(
        searchCells_[section], QStringLiteral("searchRow%1").arg(section), QStringLiteral("Search"));
    cell->textLabel()->setAlignment(Qt::AlignCenter);
    return cell;
}

void DirectorySearchForm::setGender(Gender gender) {
    gender_ = gender;
    // The gender may be set before loadView(); the cell then picks it up when the table first asks
    // for it.
    if (table_) {
        table_->reloadData();
    }
}

QMenu* DirectorySearchForm::showGenderMenu() {
    // The menu of an earlier call is removed first, so they do not pile up as children of the
    // form. popup() returns at once, which is why the menu is kept as a member and not on the
    // stack.
    delete genderMenu_;
    genderMenu_ = new QMenu(this);
    genderMenu_->setObjectName(QStringLiteral("genderMenu"));
    const std::pair<const char*, Gender> items[] = {
        {"Any", Gender::Any}, {"Male", Gender::Male}, {"Female", Gender::Female}};
    for (const auto& [key, value] : items) {
        // The lambda captures this plain copy because older C++ standards do not let a lambda
        // capture a structured binding.
        const Gender g = value;
        genderMenu_->addAction(loc(QString::fromLatin1(key)), this, [this, g] { setGender(g); });
    }
    // Used when the gender row is not on screen: the middle of the form's right edge. Otherwise
    // the menu opens at the top right corner of the row.
    QPoint at = mapToGlobal(QPoint(width() - 1, height() / 2));
    if (genderCell_ && genderCell_->isVisible()) {
        at = genderCell_->mapToGlobal(QPoint(genderCell_->width() - 1, 0));
    }
    genderMenu_->popup(at);
    return genderMenu_;
}

// Common end of Done and Cancel for the pickers. The reload makes the cells rewrite their value
// texts, so a caller must change its state before calling this.
void DirectorySearchForm::closePickers() {
    for (uikit::KVPickerCell* cell : findChildren<uikit::KVPickerCell*>()) {
        cell->resignFirstResponder();
    }
    if (table_) {
        table_->reloadData();
    }
}

// Sends the request and shows the screen for its answer. Returns null without an account; without
// a navigation stack the screen is still created and returned, only not pushed.
DirectoryResultsViewController* DirectorySearchForm::search(const QVariantMap& request) {
    if (!profile_) {
        return nullptr;
    }
    // Must come before the request: the constructor subscribes to the answer, and one that arrived
    // earlier would be lost.
    DirectoryResultsViewController* results = makeResults();
    profile_->searchMembersByParams(request);
    if (navigationStack()) {
        navigationStack()->push(results, true);
    }
    return results;
}

platform::ui::TableCell* DirectorySearchForm::cellForRow(platform::ui::TableView&,
                                                         platform::ui::IndexPath index) {
    if (index.section == 0) {
        // The cast gives both branches one pointer type, which the conditional operator needs.
        return index.row == 0 ? static_cast<platform::ui::TableCell*>(fieldCell(3)) : searchCell(0);
    }
    return paramsCell(index.row);
}

void DirectorySearchForm::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    table.deselectRow(index, true);
    if (index.section == 0) {
        if (index.row == 1) {
            searchByTopField();
        }
        return;
    }
    paramsRowSelected(index.row);
}

// Spaces around the text are cut, and a blank field sends nothing and returns null. The text
// travels under topFieldKey(), the key that also decides the field's wording in fieldCell().
DirectoryResultsViewController* DirectorySearchForm::searchByTopField() {
    const QString text = fieldText(3).trimmed();
    if (text.isEmpty()) {
        return nullptr;
    }
    return search({{topFieldKey(), text}});
}

// Unlike the top field there is no test for blank input: the parameters go as they stand.
DirectoryResultsViewController* DirectorySearchForm::searchByParams() {
    return search(paramsRequest());
}

// ---- KVIM form ------------------------------------------------------------------------------------------

SearchKVIMViewController::SearchKVIMViewController(AccountPtr profile, const PlacesHolder& places)
    : DirectorySearchForm(std::move(profile)), places_(places) {
    calendar_ = new QCalendarWidget;
    calendar_->setObjectName(QStringLiteral("searchBirthday"));
    calendar_->setLocale(QLocale(QLocale::Russian));
    calendar_->setMaximumDate(QDate::currentDate());
    // Only where the calendar opens. Until Done sets birthdayChosen_, the row goes on asking for a
    // date.
    calendar_->setSelectedDate(QDate::currentDate().addYears(-18));
    datePicker_ = new platform::ui::PickerPanel(calendar_);
    connect(datePicker_, &platform::ui::PickerPanel::done, this, [this] {
        // Set before closePickers(), whose reload reads the flag to choose the row's text. Cancel
        // drops an earlier choice in the same way, though the calendar keeps its selected day.
        birthdayChosen_ = true;
        closePickers();
    });
    connect(datePicker_, &platform::ui::PickerPanel::cancelled, this, [this] {
        birthdayChosen_ = false;
        closePickers();
    });

    auto* columns = new QWidget;
    auto* layout = new QHBoxLayout(columns);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int c = 0; c < 3; ++c) {
        placeLists_[c] = new QListWidget;
        placeLists_[c]->setObjectName(QStringLiteral("placeColumn%1").arg(c));
        // A long name is cut with an ellipsis rather than scrolled.
        placeLists_[c]->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        placeLists_[c]->setTextElideMode(Qt::ElideRight);
        layout->addWidget(placeLists_[c], 1);
        connect(placeLists_[c], &QListWidget::currentRowChanged, this, [this, c](int row) {
            // Refilling the lists moves their current row and emits this signal too. Without the
            // flag reloadPlaceLists() would call turnPlace(), which calls reloadPlaceLists()
            // again; a row of -1 only means that the list is empty.
            if (!reloadingPlaces_ && row >= 0) {
                turnPlace(c, row);
            }
        });
    }
    placePicker_ = new platform::ui::PickerPanel(columns);
    // The place is taken while the columns turn: Done and Cancel only close.
    connect(placePicker_, &platform::ui::PickerPanel::done, this, [this] { closePickers(); });
    connect(placePicker_, &platform::ui::PickerPanel::cancelled, this, [this] { closePickers(); });
    // Fills the country column at once, so the picker has content the first time it opens.
    reloadPlaceLists();
}

SearchKVIMViewController::~SearchKVIMViewController() {
    delete datePicker_;
    delete placePicker_;
}

QString SearchKVIMViewController::headerKey(int section) const {
    return section == 0 ? QStringLiteral("Search by Email") : QStringLiteral("Search by params");
}

DirectoryResultsViewController* SearchKVIMViewController::makeResults() const {
    return new SearchResultsKVIMViewController(profile());
}

int SearchKVIMViewController::numberOfRows(platform::ui::TableView&, int section) const {
    // These counts go together with the switches in paramsCell() and paramsRowSelected(): with 9
    // rows the last is row 8, the search button. A row added here has to be added there as well.
    return section == 0 ? 2 : 9;
}

uikit::KVPickerCell* SearchKVIMViewController::birthdayCell() {
    if (!birthdayCell_) {
        birthdayCell_ = new uikit::KVPickerCell(tableView());
        birthdayCell_->setObjectName(QStringLiteral("birthdayRow"));
        birthdayCell_->setBackgroundColor(Qt::white);
        birthdayCell_->textLabel()->setText(loc(QStringLiteral("Birthday")));
        birthdayCell_->setAccessibleName(loc(QStringLiteral("Birthday")));
        birthdayCell_->setInputView(datePicker_);
    }
    birthdayCell_->detailTextLabel()->setText(
        birthdayChosen_ ? QLocale(QLocale::Russian).toString(calendar_->selectedDate(), QLocale::ShortFormat)
                        : loc(QStringLiteral("Choose the date")));
    return birthdayCell_;
}

uikit::KVPickerCell* SearchKVIMViewController::placeCell() {
    if (!placeCell_) {
        placeCell_ = new uikit::KVPickerCell(tableView());
        placeCell_->setObjectName(QStringLiteral("placeRow"));
        placeCell_->setBackgroundColor(Qt::white);
        placeCell_->textLabel()->setText(loc(QStringLiteral("Place")));
        placeCell_->setAccessibleName(loc(QStringLiteral("Place")));
        placeCell_->setInputView(placePicker_);
    }
    placeCell_->detailTextLabel()->setTextFormat(Qt::PlainText);
    placeCell_->detailTextLabel()->setText(titleForPlace(placeCountry_, placeCity_, placeArea_));
    return placeCell_;
}

platform::ui::TableCell* SearchKVIMViewController::paramsCell(int row) {
    switch (row) {
    case 0:
    case 1:
    case 2:
        return fieldCell(row);
    case 3:
        return birthdayCell();
    case 4:
        return ageCell();
    case 5:
        return genderCell();
    case 6:
        return placeCell();
    case 7:
        return switchCell(0);
    default:
        return searchCell(1);
    }
}

// Rows 0 to 2 and 7 do nothing on selection, since their text fields and switch take the input
// themselves.
void SearchKVIMViewController::paramsRowSelected(int row) {
    switch (row) {
    case 3:
        birthdayCell()->becomeFirstResponder();
        break;
    case 4:
        ageSince_->setCurrentRow(ageSince_value_);
        ageUntil_->setCurrentRow(ageUntil_value_);
        ageCell()->becomeFirstResponder();
        break;
    case 5:
        showGenderMenu();
        break;
    case 6:
        // Rebuilds the columns from the stored place, so the picker opens on what the row shows.
        reloadPlaceLists();
        placeCell()->becomeFirstResponder();
        break;
    case 8:
        searchByParams();
        break;
    default:
        break;
    }
}

// The pair 0 and 0 stands for no choice, so the row then invites the user to choose. Until 20 with
// since left at 0 is a real range, 0 to 20.
QString SearchKVIMViewController::ageValue() const {
    return ageSince_value_ == 0 && ageUntil_value_ == 0 ? loc(QStringLiteral("Choose the age"))
                                                        : ageRangeText(ageSince_value_, ageUntil_value_);
}

// Stores the range in order whichever list is turned: since 30 and until 20 is kept as 20 to 30,
// while the lists themselves stay as the user left them. A list without a current row (-1) counts
// as 0.
void SearchKVIMViewController::ageTurned() {
    const int a = std::max(0, ageSince_->currentRow());
    const int b = std::max(0, ageUntil_->currentRow());
    ageSince_value_ = std::min(a, b);
    ageUntil_value_ = std::max(a, b);
}

void SearchKVIMViewController::ageDone() {
    // Nothing to store: ageTurned() has already taken the range.
    closePickers();
}

void SearchKVIMViewController::ageCancelled() {
    // The range was taken while the lists turned.
    closePickers();
}

// The arguments are wheel rows, not indexes. Row 0 means "not chosen" for the country and "the
// whole of the level above" for the others, so one is subtracted for the path: rows 3, 2, 0 give
// path {2, 1}, and rows 3, 2, 5 give {2, 1, 4}.
QString SearchKVIMViewController::titleForPlace(int country, int city, int area) const {
    if (country <= 0) {
        return loc(QStringLiteral("Not chosen"));
    }
    if (city <= 0) {
        return places_.placeForIndexPath({country - 1});
    }
    if (area <= 0) {
        return places_.placeForIndexPath({country - 1, city - 1});
    }
    return places_.placeForIndexPath({country - 1, city - 1, area - 1});
}

// Returns the country and city ids for the request, at most one of them non-zero. A country alone
// gives {id, 0}; once a row below it is chosen, the id of the deepest chosen place goes second and
// the country is 0. A place without an id gives 0, the same as no choice.
std::pair<int, int> SearchKVIMViewController::placeIds() const {
    if (placeCountry_ <= 0) {
        return {0, 0};
    }
    if (placeCity_ <= 0) {
        return {places_.placeIndexForIndexPath({placeCountry_ - 1}).value_or(0), 0};
    }
    const PlacePath path = placeArea_ <= 0 ? PlacePath{placeCountry_ - 1, placeCity_ - 1}
                                           : PlacePath{placeCountry_ - 1, placeCity_ - 1, placeArea_ - 1};
    return {0, places_.placeIndexForIndexPath(path).value_or(0)};
}

void SearchKVIMViewController::reloadPlaceLists() {
    // Stays set until the three lists are filled, so their signals are not taken for the user's
    // turning.
    reloadingPlaces_ = true;
    auto fill = [](QListWidget* list, const QStringList& names, int current) {
        list->clear();
        list->addItems(names);
        // An empty column gets row -1; otherwise the row is held inside the list.
        list->setCurrentRow(names.isEmpty() ? -1 : std::clamp(current, 0, int(names.size()) - 1));
    };
    QStringList countries{loc(QStringLiteral("Not chosen"))};
    for (int c = 0; c < places_.countForIndexPath({}); ++c) {
        countries << places_.placeForIndexPath({c});
    }
    QStringList regions;
    QStringList cities;
    if (placeCountry_ > 0) {
        const PlacePath country{placeCountry_ - 1};
        // The second and third columns begin with the name of their parent, the row that means
        // "all of it". This is what shifts the rows by one against the path indexes.
        regions << places_.placeForIndexPath(country);
        for (int r = 0; r < places_.countForIndexPath(country); ++r) {
            // Appends to a copy, so country keeps its single level for the next turn of the loop.
            regions << places_.placeForIndexPath(PlacePath(country) << r);
        }
        if (placeCity_ > 0) {
            const PlacePath region{placeCountry_ - 1, placeCity_ - 1};
            cities << places_.placeForIndexPath(region);
            for (int t = 0; t < places_.countForIndexPath(region); ++t) {
                cities << places_.placeForIndexPath(PlacePath(region) << t);
            }
        }
    }
    fill(placeLists_[0], countries, placeCountry_);
    fill(placeLists_[1], regions, placeCity_);
    fill(placeLists_[2], cities, placeArea_);
    reloadingPlaces_ = false;
}

// Takes the user's turn of one column and resets the columns below it, since their rows belonged
// to the former parent. Row 0 is an extra entry in each column, so the highest valid row equals
// the count itself: with 5 regions, rows 0 to 5.
void SearchKVIMViewController::turnPlace(int column, int row) {
    switch (column) {
    case 0:
        placeCountry_ = std::clamp(row, 0, places_.countForIndexPath({}));
        // A newly chosen country moves the second column to its first region, row 1, if it has
        // regions. To search the whole country the user turns that column back to row 0.
        placeCity_ = placeCountry_ > 0 && places_.countForIndexPath({placeCountry_ - 1}) > 0 ? 1 : 0;
        placeArea_ = 0;
        break;
    case 1:
        placeCity_ =
            placeCountry_ > 0 ? std::clamp(row, 0, places_.countForIndexPath({placeCountry_ - 1})) : 0;
        placeArea_ = 0;
        break;
    default:
        placeArea_ = placeCity_ > 0
                         ? std::clamp(row, 0, places_.countForIndexPath({placeCountry_ - 1, placeCity_ - 1}))
                         : 0;
        break;
    }
    reloadPlaceLists();
}

// The age, country and city keys are sent even when nothing was chosen, with 0 as their value; the
// UVO form leaves unconfirmed ages out instead.
QVariantMap SearchKVIMViewController::paramsRequest() const {
    const auto [country, city] = placeIds();
    return {{QStringLiteral("firstname"), fieldText(0)},   {QStringLiteral("lastname"), fieldText(1)},
            {QStringLiteral("nickname"), fieldText(2)},    {QStringLiteral("sinceAge"), ageSince_value_},
            {QStringLiteral("untilAge"), ageUntil_value_}, {QStringLiteral("gender"), int(gender())},
            {QStringLiteral("country"), country},          {QStringLiteral("city"), city},
            {QStringLiteral("online"), switchOn(0)}};
}

// ---- UVO form -------------------------------------------------------------------------------------------

SearchUVOViewController::SearchUVOViewController(AccountPtr profile)
    : DirectorySearchForm(std::move(profile)) {}

QString SearchUVOViewController::headerKey(int section) const {
    return section == 0 ? QStringLiteral("Search by keyword") : QStringLiteral("Search by params");
}

DirectoryResultsViewController* SearchUVOViewController::makeResults() const {
    return new SearchResultsUVOViewController(profile());
}

int SearchUVOViewController::numberOfRows(platform::ui::TableView&, int section) const {
    // Bound to the row numbers in paramsCell() and paramsRowSelected(): with 8 rows the search
    // button is row 7.
    return section == 0 ? 2 : 8;
}

platform::ui::TableCell* SearchUVOViewController::paramsCell(int row) {
    switch (row) {
    case 0:
    case 1:
    case 2:
        return fieldCell(row);
    case 3:
        return ageCell();
    case 4:
        return genderCell();
    case 5:
        return switchCell(0);
    case 6:
        return switchCell(1);
    default:
        return searchCell(1);
    }
}

void SearchUVOViewController::paramsRowSelected(int row) {
    switch (row) {
    case 3:
        ageCell()->becomeFirstResponder();
        break;
    case 4:
        showGenderMenu();
        break;
    case 7:
        searchByParams();
        break;
    default:
        break;
    }
}

// This form keeps no copy of the range. The lists are the store, and ageConfirmed_ says whether
// their rows count.
QString SearchUVOViewController::ageValue() const {
    return ageConfirmed_
               ? ageRangeText(std::max(0, ageSince_->currentRow()), std::max(0, ageUntil_->currentRow()))
               : loc(QStringLiteral("Choose the age"));
}

void SearchUVOViewController::ageTurned() {
    // The lists always show since <= until.
    const int a = ageSince_->currentRow();
    const int b = ageUntil_->currentRow();
    // With since at 30 and until turned to 20 the two rows are exchanged, giving 20 and 30. A list
    // without a current row is left alone.
    if (a >= 0 && b >= 0 && b < a) {
        // The signals are blocked during the exchange, so the two setCurrentRow() calls do not
        // enter this method again halfway through.
        const QSignalBlocker blockSince(ageSince_);
        const QSignalBlocker blockUntil(ageUntil_);
        ageSince_->setCurrentRow(b);
        ageUntil_->setCurrentRow(a);
    }
}

void SearchUVOViewController::ageDone() {
    // Has to precede closePickers(), because the reload there calls ageValue(), which reads the
    // flag.
    ageConfirmed_ = true;
    closePickers();
}

void SearchUVOViewController::ageCancelled() {
    // Also withdraws a range confirmed earlier: the row asks for an age again and the request goes
    // without one. The lists keep their rows.
    ageConfirmed_ = false;
    closePickers();
}

QVariantMap SearchUVOViewController::paramsRequest() const {
    QVariantMap request{
        {QStringLiteral("firstname"), fieldText(0)}, {QStringLiteral("lastname"), fieldText(1)},
        {QStringLiteral("nickname"), fieldText(2)},  {QStringLiteral("online"), switchOn(0)},
        {QStringLiteral("hasUserpic"), switchOn(1)}, {QStringLiteral("gender"), int(gender())}};
    // A range the user cancelled is no answer: only a confirmed one goes.
    if (ageConfirmed_) {
        // The lists are already in order thanks to ageTurned(); max() only turns a missing current
        // row, -1, into 0.
        request.insert(QStringLiteral("sinceAge"), std::max(0, ageSince_->currentRow()));
        request.insert(QStringLiteral("untilAge"), std::max(0, ageUntil_->currentRow()));
    }
    return request;
}

} // namespace profiles
