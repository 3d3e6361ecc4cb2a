/*
 * Shows two rows for choosing whether the contact list is sorted, and keeps the choice in the user
 * defaults. The stored value is read each time the screen appears, changed only in memory by taps,
 * and written back when the screen disappears. The same two cells, made once with the view, serve
 * every reload, and only their check marks change.
 */
#include "Classes/contactlist/pickers/sortbuddylist.h"

#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/tablecell.h"

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>

SortBuddyListViewController::SortBuddyListViewController() {
    setObjectName(QStringLiteral("sortBuddyList"));
    setTitle(uikit::loc(QStringLiteral("Sort Buddy List")));
}

// A text 50 pixels wide gives 50 + 18 + 6 = 74; an empty one gives the same 24 of padding alone.
int SortBuddyListViewController::calcButtonWidthForText(const QString& text) {
    if (text.isEmpty())
        return 24;
    QFont font;
    font.setPixelSize(13);
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(text) + 18 + 6;
}

void SortBuddyListViewController::loadView() {
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("sortTable"));
    // Both cells exist before the table gets its data source, so cellForRow() has them whenever it
    // is asked.
    alpha_ = new platform::ui::TableCell;
    alpha_->textLabel()->setText(uikit::loc(QStringLiteral("_sort_alphabetically")));
    none_ = new platform::ui::TableCell;
    none_->textLabel()->setText(uikit::loc(QStringLiteral("_sort_none")));
    table_->setDataSource(this);
    table_->setDelegate(this);
}

void SortBuddyListViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    if (table_)
        table_->setGeometry(rect());
}

void SortBuddyListViewController::viewWillAppear(bool animated) {
    Screen::viewWillAppear(animated);
    sortValue_ = platform::UserDefaults::standard().boolean(kSortListKey);
    table_->reloadData();
}

void SortBuddyListViewController::viewWillDisappear(bool animated) {
    Screen::viewWillDisappear(animated);
    // Written even if no row was tapped, and then synchronized at once.
    platform::UserDefaults::standard().setValue(kSortListKey, sortValue_);
    platform::UserDefaults::standard().synchronize();
}

platform::ui::TableCell* SortBuddyListViewController::cellForRow(platform::ui::TableView&,
                                                                 platform::ui::IndexPath index) {
    if (index.section != 0 || index.row > 1)
        return nullptr;
    platform::ui::TableCell* cell = index.row == 0 ? alpha_ : none_;
    const bool checked = index.row == 0 ? sortValue_ : !sortValue_;
    cell->setAccessory(checked ? platform::ui::CellAccessory::Checkmark : platform::ui::CellAccessory::None);
    return cell;
}

void SortBuddyListViewController::didSelectRow(platform::ui::TableView& table,
                                               platform::ui::IndexPath index) {
    // The rows exclude each other, so one flag holds both; other rows leave it unchanged.
    if (index.section == 0 && index.row == 0)
        sortValue_ = true;
    else if (index.section == 0 && index.row == 1)
        sortValue_ = false;
    table.reloadData();
}
