/*
 * Shows the fixed list of intervals as a table with one checked row and stores a tapped choice.
 * Row numbers double as indexes into choices(), and lastRow_ carries the checked row between the
 * methods. Each time the view is about to appear, the stored interval is turned back into a row
 * and the table is reloaded, so the check mark follows the stored setting. A tap moves the mark on
 * the existing cells and writes the setting at once, without a reload.
 */
#include "Classes/chat/list/closeactivechatscontroller.h"

#include "Classes/messages/conversations/conversationmodelcollection.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/uiutils.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/tablecell.h"

#include <QLabel>
#include <QResizeEvent>

using platform::ui::IndexPath;
using platform::ui::TableView;

const QList<CloseActiveChatsController::Choice>& CloseActiveChatsController::choices() {
    // The order here is the order of the rows. The interval in seconds is what a stored setting is
    // matched by, while the number only fills the label: 2592000 is 30 * 86400, shown as 30. If an
    // interval changes, settings saved with the old value no longer match and show as row 0.
    static const QList<Choice> list{
        {0, QStringLiteral("Never"), 0},
        {2592000, QStringLiteral("After %d Days"), 30},
        {604800, QStringLiteral("After %d Days"), 7},
        {259200, QStringLiteral("After %d Days"), 3},
        {86400, QStringLiteral("After %d Hours"), 24},
    };
    return list;
}

// The key is translated first and the number put in afterwards, so a translation may place %d
// anywhere but has to keep it. "Never" has no %d, so its number 0 never shows.
QString CloseActiveChatsController::labelForChoice(const Choice& choice) {
    QString text = uikit::loc(choice.formatKey);
    return text.replace(QStringLiteral("%d"), QString::number(choice.number));
}

CloseActiveChatsController::CloseActiveChatsController() {
    setObjectName(QStringLiteral("closeInactiveChats"));
}

void CloseActiveChatsController::loadView() {
    BaseViewController::loadView();
    setTitle(uikit::loc(QStringLiteral("_close_inactive_chats_title")));
    table_ = new TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("closeInactiveChatsTable"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setGeometry(rect());
}

void CloseActiveChatsController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setNavbarTitle(uikit::loc(QStringLiteral("_close_inactive_chats_title")));
}

void CloseActiveChatsController::resizeEvent(QResizeEvent* event) {
    BaseViewController::resizeEvent(event);
    // A resize can come before loadView has created the table.
    if (table_) {
        table_->setGeometry(rect());
    }
}

void CloseActiveChatsController::viewWillAppear(bool animated) {
    BaseViewController::viewWillAppear(animated);
    // Must come before the reload, because cellForRow compares each row with lastRow_.
    lastRow_ = checkForSelectedIndex();
    table_->reloadData();
}

int CloseActiveChatsController::checkForSelectedIndex() const {
    const QVariantList stored = platform::UserDefaults::standard().value(kCloseInactiveChatsKey).toList();
    if (stored.isEmpty()) {
        return 0;
    }
    // Only the first element decides the row: [604800, "After %d Days", 7] gives row 2. A value
    // that is not a number becomes 0 and so matches "Never".
    const int interval = stored.first().toInt();
    for (int i = 0; i < int(choices().size()); ++i) {
        if (choices()[i].interval == interval) {
            return i;
        }
    }
    return 0;
}

int CloseActiveChatsController::numberOfRows(TableView&, int) const {
    return int(choices().size());
}

// Both branches set the accessory and the selection style, since a reused cell still carries those
// of its former row. A null cell is ignored, so callers can pass on what the table returns for a
// row without checking it.
void CloseActiveChatsController::setCellChecked(platform::ui::TableCell* cell, bool checked) {
    if (!cell) {
        return;
    }
    if (checked) {
        cell->setAccessoryWidget(uikit::UVOUIUtils::createCheckmarkImageView());
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    } else {
        cell->setAccessoryWidget(nullptr);
        cell->setSelectionStyle(platform::ui::SelectionStyle::Highlight);
    }
}

platform::ui::TableCell* CloseActiveChatsController::cellForRow(TableView& table, IndexPath index) {
    platform::ui::TableCell* cell = table.dequeueReusableCell(QStringLiteral("Cell"));
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("Cell"));
    }
    QFont font = cell->textLabel()->font();
    font.setBold(true);
    font.setPointSize(12);
    cell->textLabel()->setFont(font);
    cell->textLabel()->setText(labelForChoice(choices()[index.row]));
    setCellChecked(cell, index.row == lastRow_);
    return cell;
}

void CloseActiveChatsController::didSelectRow(TableView& table, IndexPath index) {
    if (index.row < 0 || index.row >= int(choices().size())) {
        return;
    }
    setCellChecked(table.cellForRow(index), true);
    // Tapping the row that is already checked must not reach this call, or the mark just set would
    // be removed again. The old row is still in lastRow_ here, so it is updated only afterwards.
    if (lastRow_ != index.row) {
        setCellChecked(table.cellForRow(IndexPath{0, lastRow_}), false);
    }
    lastRow_ = index.row;
    const Choice& choice = choices()[index.row];
    auto& defaults = platform::UserDefaults::standard();
    // The untranslated key is stored, so the saved value does not depend on the user's language.
    defaults.setValue(kCloseInactiveChatsKey, QVariantList{choice.interval, choice.formatKey, choice.number});
    defaults.synchronize();
    table.deselectRow(index, true);
}
