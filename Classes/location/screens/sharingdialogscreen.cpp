/*
 * Shows a fixed set of choices as table rows and keeps the selection in the model alone. A tapped
 * row is written to the model and the table is reloaded, which reads the checkmarks back from it.
 * Save passes the choice on through the model and then dismisses the screen, and the model is told
 * as well when the view has disappeared.
 */
#include "Classes/location/screens/sharingdialogscreen.h"

#include "Classes/uikit/strings/localization.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tablecell.h"

#include <QVBoxLayout>

namespace {
// Indexed by row without a bounds check, so the order must match the model's row numbers and the
// model's row count must not exceed the entries here. Each text is also the key given to
// uikit::loc.
const char* const kChoices[] = {"Nobody sees my location", "Only the people I allow",
                                "Everybody sees my location"};
} // namespace

LocationDialogController::LocationDialogController() {
    setObjectName(QStringLiteral("locationSharingDialog"));
    setTitle(uikit::loc(QStringLiteral("Share Location")));
}

void LocationDialogController::loadView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Grouped, this);
    table_->setObjectName(QStringLiteral("locationSharingTable"));
    layout->addWidget(table_);
    save_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("Save")), this);
    save_->setKind(platform::ui::BarItem::Kind::Done);
    QObject::connect(save_, &platform::ui::BarItem::triggered, this, [this] { onDone(); });
    setRightItem(save_);
    table_->setDataSource(this);
    table_->setDelegate(this);
}

platform::ui::TableCell* LocationDialogController::cellForRow(platform::ui::TableView& table,
                                                              platform::ui::IndexPath index) {
    const QString reuse = QStringLiteral("SharingChoice");
    platform::ui::TableCell* cell = table.dequeueReusableCell(reuse);
    // Only what is the same for every row is set on creation. Text and accessory are set on each
    // call, because a reused cell still carries those of its former row.
    if (!cell) {
        cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, reuse);
        cell->textLabel()->setTextFormat(Qt::PlainText);
        cell->setSelectionStyle(platform::ui::SelectionStyle::None);
    }
    cell->textLabel()->setText(uikit::loc(QString::fromLatin1(kChoices[index.row])));
    cell->setAccessory(model_.isChecked(index.row) ? platform::ui::CellAccessory::Checkmark
                                                   : platform::ui::CellAccessory::None);
    return cell;
}

QString LocationDialogController::titleForHeader(platform::ui::TableView&, int) const {
    return uikit::loc(QStringLiteral("Who sees my location"));
}

QString LocationDialogController::titleForFooter(platform::ui::TableView&, int) const {
    return uikit::loc(QStringLiteral("Sharing Location Footer"));
}

void LocationDialogController::didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) {
    // The model changes before the reload, since cellForRow asks it which row is checked; the
    // reload also clears the mark on the row chosen before.
    model_.select(index.row);
    table.reloadData();
}

void LocationDialogController::onDone() {
    // The model announces the choice while the screen is still up; dismissing comes second.
    model_.onDone(this);
    dismiss(true);
}

void LocationDialogController::viewDidDisappear(bool) {
    model_.didDisappear();
}
