/*
 * Shows three fixed rows for the automatic download choice and stores the one tapped. Rows and
 * stored modes run in opposite order, so row2Mode and mode2Index translate wherever the table
 * meets MCFileAgent. The table asks this object for its cells, and each cell compares its row with
 * the option stored at that moment.
 */
#include "Classes/filesharing/screens/autodownloadscreen.h"

#include "Classes/filesharing/fileagent.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/uiutils.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"

#include <QResizeEvent>

using platform::ui::IndexPath;
using platform::ui::TableView;

AutoDownloadFileViewController::AutoDownloadFileViewController() {
    setObjectName(QStringLiteral("autoDownloadFiles"));
}

QString AutoDownloadFileViewController::autoDownloadModeText(int mode) {
    switch (mode) {
    case 1:
        return uikit::loc(QStringLiteral("Always"));
    case 2:
        return uikit::loc(QStringLiteral("Wi-Fi only"));
    case 3:
        return uikit::loc(QStringLiteral("Never"));
    default:
        return {};
    }
}

// Row 0 is mode 3, row 1 is mode 2 and row 2 is mode 1. It must stay the inverse of mode2Index, or
// the check mark would stand on another row than the one chosen.
int AutoDownloadFileViewController::row2Mode(int row) {
    return row == 0 ? 3 : row == 2 ? 1 : 2;
}

// A mode other than 1 and 3 lands on the middle row, so some row is checked even for an unknown
// value.
int AutoDownloadFileViewController::mode2Index(int mode) {
    return mode == 1 ? 2 : mode == 3 ? 0 : 1;
}

void AutoDownloadFileViewController::loadView() {
    BaseViewController::loadView();
    setTitle(uikit::loc(QStringLiteral("_files_autodownload_title")));
    table_ = new TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("autoDownloadTable"));
    table_->setDataSource(this);
    table_->setDelegate(this);
    table_->setGeometry(rect());
}

void AutoDownloadFileViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    setNavbarTitle(uikit::loc(QStringLiteral("_files_autodownload_title")));
}

void AutoDownloadFileViewController::resizeEvent(QResizeEvent* event) {
    BaseViewController::resizeEvent(event);
    // A resize may come before loadView has made the table.
    if (table_) {
        table_->setGeometry(rect());
    }
}

int AutoDownloadFileViewController::numberOfRows(TableView&, int) const {
    return 3;
}

platform::ui::TableCell* AutoDownloadFileViewController::cellForRow(TableView& table, IndexPath index) {
    platform::ui::TableCell* cell = table.dequeueReusableCell(QStringLiteral("ftMode"));
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("ftMode"));
    }
    cell->textLabel()->setText(autoDownloadModeText(row2Mode(index.row)));
    // Both branches set the accessory and the style, because a reused cell still carries those of
    // the row it showed before.
    if (index.row == mode2Index(MCFileAgent::autoDownloadOption())) {
        cell->setAccessoryWidget(uikit::UVOUIUtils::createCheckmarkImageView());
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    } else {
        cell->setAccessoryWidget(nullptr);
        cell->setSelectionStyle(platform::ui::SelectionStyle::Highlight);
    }
    return cell;
}

void AutoDownloadFileViewController::didSelectRow(TableView&, IndexPath index) {
    // Stored before the screen closes. Without a navigation stack the choice is still kept and the
    // screen stays.
    MCFileAgent::setAutoDownloadOption(row2Mode(index.row));
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        stack->pop(true);
    }
}
