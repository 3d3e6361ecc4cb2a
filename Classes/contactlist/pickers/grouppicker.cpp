/*
 * Lets the user pick a group for a contact, or name a new one, and hands the answer to a delegate.
 * When its view loads, the picker takes a filtered copy of the shared source's groups and sets a
 * selection, which it works out again whenever it appears. Tapping the row of section 1 presents
 * the naming screen with the picker as its delegate, so the typed name comes back through
 * setGroupName() into that row. The picker's own delegate hears the result only when the picker is
 * destroyed, so it has to outlive the picker.
 */
#include "Classes/contactlist/pickers/grouppicker.h"

#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/uiutils.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"

#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>

using platform::ui::IndexPath;

namespace {
// A function-local static is made on first use and shared by every picker. It starts as an empty
// function, which is why loadView() tests it before calling.
AddBuddyGroupController::GroupsSource& groupsSource() {
    static AddBuddyGroupController::GroupsSource source;
    return source;
}
} // namespace

// ---------------------------------------------------------------------------------------------------

NewGroupController::NewGroupController(const QString& groupName) : groupName_(groupName) {
    setObjectName(QStringLiteral("newGroup"));
    setTitle(uikit::loc(QStringLiteral("New Group")));
}

void NewGroupController::loadView() {
    UVOViewController::loadView();
    field_ = new QLineEdit(this);
    field_->setObjectName(QStringLiteral("newGroupName"));
    field_->setAccessibleName(uikit::loc(QStringLiteral("New Group")));
    field_->setText(groupName_);
    lastText_ = groupName_;
    // textEdited comes from the user's edits and not from setText(), so neither the prefill above
    // nor the reset of a refused edit runs this handler again.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The field's own edits pass through the same rule as typed characters.
        const int before = int(lastText_.size());
        // The part beyond the old length stands for what was typed: "ab" becoming "abc" gives "c",
        // while "abc" becoming "ab" gives an empty text, which counts as a deletion.
        const QString replacement = text.size() > before ? text.mid(before) : QString();
        if (!shouldChangeText(before, replacement)) {
            field_->setText(lastText_);
            return;
        }
        // Updated only for accepted edits, since the next edit is measured against this length and
        // a refused one goes back to this text.
        lastText_ = text;
    });
    // The Return key obeys the Save button's state, so it can't get past a disabled Save.
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (save_ && save_->isEnabled())
            onSave();
    });
    auto* cancel = new platform::ui::BarItem(uikit::loc(QStringLiteral("Cancel")), this);
    cancel->setObjectName(QStringLiteral("newGroupCancel"));
    connect(cancel, &platform::ui::BarItem::triggered, this, &NewGroupController::onCancel);
    setLeftItem(cancel);
    save_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("Save")), this);
    save_->setObjectName(QStringLiteral("newGroupSave"));
    // Save starts off even when the field is prefilled; the first accepted edit decides its state.
    save_->setEnabled(false);
    connect(save_, &platform::ui::BarItem::triggered, this, &NewGroupController::onSave);
    setRightItem(save_);
}

// A resize can come before loadView() has made the field. The width is clamped at zero: a screen
// 320 wide gives a field of 300, one 15 wide gives 0 instead of -5.
void NewGroupController::resizeEvent(QResizeEvent* event) {
    UVOViewController::resizeEvent(event);
    if (field_)
        field_->setGeometry(10, 20, std::max(0, width() - 20), 40);
}

void NewGroupController::viewWillAppear(bool animated) {
    UVOViewController::viewWillAppear(animated);
    if (field_)
        field_->setFocus();
}

// `length` is the size before the edit. An empty replacement leaves Save on only above 1, so
// deleting from "a" turns it off and deleting one character from "ab" keeps it on.
bool NewGroupController::shouldChangeText(int length, const QString& replacement) {
    static const QString blanks = QStringLiteral("\t ");
    if (length == 0 && !replacement.isEmpty() && blanks.contains(replacement))
        return false;
    if (save_)
        save_->setEnabled(replacement.isEmpty() ? length > 1 : true);
    return true;
}

void NewGroupController::onSave() {
    if (delegate_)
        delegate_->setGroupName(field_ ? field_->text() : groupName_);
    close();
}

// Cancel also answers the delegate, with the name the screen was opened with, so the picker shows
// that name again whatever was typed.
void NewGroupController::onCancel() {
    if (delegate_)
        delegate_->setGroupName(groupName_);
    close();
}

// Does nothing for a screen that is neither presented nor in a stack, so onSave() and onCancel()
// can also be called on one that is not shown.
void NewGroupController::close() {
    if (presentingScreen() || navigationStack())
        dismiss(true);
}

// ---------------------------------------------------------------------------------------------------

void AddBuddyGroupController::setGroupsSource(GroupsSource source) {
    // Reaches pickers whose views load later; one already loaded keeps the groups it copied.
    groupsSource() = std::move(source);
}

AddBuddyGroupController::AddBuddyGroupController() {
    setObjectName(QStringLiteral("groupPicker"));
    setTitle(uikit::loc(QStringLiteral("Group")));
}

// The answer is given here, once: a contact in "Work" with "Work" still chosen causes no call,
// while "Home" does.
AddBuddyGroupController::~AddBuddyGroupController() {
    const QString chosen = chosenName();
    if (delegate_ && chosen != buddy_.value(QStringLiteral("group")).toString())
        delegate_->setGroupName(chosen);
}

// Follows the check mark: section 1 answers with the typed name, section 0 with the group at that
// row. Before the view loads there is no selection and the answer is a null string.
QString AddBuddyGroupController::chosenName() const {
    if (!selected_)
        return {};
    if (selected_->section == 1)
        return statusText_;
    // The list may be empty (no web IM account): there is then no group to answer.
    return selected_->row < groups_.size() ? groups_[selected_->row].value(QStringLiteral("name")).toString()
                                           : QString();
}

// Once the table exists this is the New Group row's text, whichever row is checked; chosenName()
// is the one that follows the selection.
QString AddBuddyGroupController::groupName() const {
    if (table_)
        return statusText_;
    return selected_ && selected_->section == 0 ? chosenName() : QString();
}

// A null name empties the row but leaves groupName_ alone, so the naming screen still opens with
// the last name given. Before the table exists the name is just stored, and loadView() picks it
// up.
void AddBuddyGroupController::setGroupName(const QString& name) {
    statusText_ = name;
    if (!name.isNull())
        groupName_ = name;
    if (table_)
        table_->reloadData();
}

// The wish is stored first, because without a loaded view nothing else happens; loadView() passes
// it in again. An existing right item is kept, so repeated calls add no second button.
void AddBuddyGroupController::setShowSaveButton(bool show) {
    showSave_ = show;
    if (!isViewLoaded())
        return;
    if (show && !rightItem()) {
        auto* save = new platform::ui::BarItem(uikit::loc(QStringLiteral("Save")), this);
        save->setObjectName(QStringLiteral("groupPickerSave"));
        connect(save, &platform::ui::BarItem::triggered, this, [this] { onSave(); });
        setRightItem(save);
    } else if (!show) {
        setRightItem(nullptr);
    }
}

void AddBuddyGroupController::onSave() {
    if (delegate_)
        delegate_->onSave();
}

// Rows of section 0 are indexes into this filtered copy, not into the source's list, so the two
// must not be mixed.
void AddBuddyGroupController::loadView() {
    groups_.clear();
    if (groupsSource())
        for (const QVariantMap& g : groupsSource()())
            if (g.value(QStringLiteral("writeable")).toBool())
                groups_ << g;
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("groupPickerTable"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    statusText_ = groupName_;
    setShowSaveButton(showSave_);
    // The new group when one was named, else the first group; an existing group of that exact name wins.
    selected_ = !groupName_.isEmpty() || groups_.isEmpty() ? IndexPath{1, 0} : IndexPath{0, 0};
    // Case counts here: with "work" named and a group "Work", the New Group row stays selected
    // until viewWillAppear() compares again without case.
    chooseWanted(groupName_, Qt::CaseSensitive);
}

// The first match wins, and without one selected_ keeps the value the caller gave it.
void AddBuddyGroupController::chooseWanted(const QString& wanted, Qt::CaseSensitivity cs) {
    for (int i = 0; i < groups_.size(); ++i)
        if (!wanted.isEmpty() &&
            groups_[i].value(QStringLiteral("name")).toString().compare(wanted, cs) == 0) {
            selected_ = IndexPath{0, i};
            return;
        }
}

// A typed name goes before the contact's own group. If the wanted name matches no group, the
// selection stays as it was, which keeps the New Group row chosen for a name that is really new.
void AddBuddyGroupController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    const QString wanted =
        statusText_.isEmpty() ? buddy_.value(QStringLiteral("group")).toString() : statusText_;
    if (wanted.isEmpty()) {
        selected_ = groups_.isEmpty() ? IndexPath{1, 0} : IndexPath{0, 0};
    } else {
        for (int i = 0; i < groups_.size(); ++i)
            if (groups_[i].value(QStringLiteral("name")).toString().compare(wanted, Qt::CaseInsensitive) ==
                0) {
                // An existing group: no new one is named.
                selected_ = IndexPath{0, i};
                statusText_.clear();
                break;
            }
    }
    table_->reloadData();
}

void AddBuddyGroupController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (table_)
        table_->setGeometry(rect());
}

int AddBuddyGroupController::numberOfRows(platform::ui::TableView&, int section) const {
    return section == 0 ? int(groups_.size()) : section == 1 ? 1 : 0;
}

platform::ui::TableCell* AddBuddyGroupController::cellForRow(platform::ui::TableView& table,
                                                             IndexPath index) {
    const bool chosen = selected_ && *selected_ == index;
    if (index.section == 1) {
        // The new group's row: its name at the left, the name typed for it at the right.
        auto* cell = new uikit::UICell;
        cell->setObjectName(QStringLiteral("AddBuddyGroup"));
        QFont bold = cell->nameLabel()->font();
        bold.setBold(true);
        bold.setPointSizeF(20);
        cell->nameLabel()->setFont(bold);
        cell->nameLabel()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        cell->nameLabel()->setText(uikit::loc(QStringLiteral("New Group")));
        cell->labelWidth = 140;
        auto* status = new QLabel(statusText_);
        status->setObjectName(QStringLiteral("newGroupName"));
        // Keeps a typed name literal; the label's automatic format would render something like
        // "<b>x</b>" as markup.
        status->setTextFormat(Qt::PlainText);
        status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        QFont regular = status->font();
        regular.setPointSizeF(15);
        status->setFont(regular);
        QPalette palette = status->palette();
        palette.setColor(QPalette::WindowText, QColor(50, 79, 133));
        status->setPalette(palette);
        cell->setView(status);
        cell->setAccessory(chosen ? platform::ui::CellAccessory::Checkmark
                                  : platform::ui::CellAccessory::None);
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        return cell;
    }
    // A reused cell still carries its previous row's text and check mark, so both are set below on
    // every call.
    auto* cell = table.dequeueReusableCell(QStringLiteral("AddBuddyGroupCell"));
    if (!cell)
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default,
                                           QStringLiteral("AddBuddyGroupCell"));
    cell->textLabel()->setText(groups_.value(index.row).value(QStringLiteral("name")).toString());
    cell->setAccessory(chosen ? platform::ui::CellAccessory::Checkmark : platform::ui::CellAccessory::None);
    cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    return cell;
}

void AddBuddyGroupController::didSelectRow(platform::ui::TableView& table, IndexPath index) {
    // Has to be set before the reload, because cellForRow() compares each row with it to place the
    // check mark.
    selected_ = index;
    table.reloadData();
    if (index.section != 1)
        return;
    auto* screen = new NewGroupController(groupName_);
    screen->setDelegate(this);
    newGroup_ = screen;
    auto* stack = new platform::ui::NavigationStack;
    stack->setScreens({screen});
    present(stack, true);
}
