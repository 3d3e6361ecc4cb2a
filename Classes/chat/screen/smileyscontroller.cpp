/*
 * Fills a table with rows of emoticon buttons and passes the pressed one's code to a delegate.
 * loadView reads the list first, then creates the table with this object as data source and
 * delegate. The table asks numberOfRows and cellForRow, which split the flat list by iconsInARow_.
 * Cells are reused, so cellForRow sets a button's whole state again each time.
 */
#include "Classes/chat/screen/smileyscontroller.h"

#include "Classes/chat/screen/chatinputpanel.h"
#include "platform/foundation/propertylist.h"

#include <QFile>
#include <QVBoxLayout>

namespace chatscreen {

namespace {
constexpr int kIconSize = 32;
} // namespace

SmileysCell::SmileysCell() : TableCell(platform::ui::CellStyle::Default, kReuseIdentifier) {
    setSelectionStyle(platform::ui::SelectionStyle::None);
    // All seven buttons exist from the start; a row that needs fewer hides the rest, so a cell can
    // serve either orientation.
    for (int i = 0; i < kButtonCount; ++i) {
        auto* button = new PictureButton(contentView());
        button->setObjectName(QStringLiteral("btn%1").arg(i));
        buttons_.append(button);
    }
}

void SmileysCell::setUsedButtons(int count) {
    used_ = qBound(0, count, kButtonCount);
    layoutButtons();
}

void SmileysCell::resizeEvent(QResizeEvent* event) {
    TableCell::resizeEvent(event);
    layoutButtons();
}

void SmileysCell::layoutButtons() {
    const QWidget* content = contentView();
    // Whole-number division: five buttons in 320 points get 64 each, so button 2 starts at 2 * 64
    // + 16 = 144. Any remainder stays free at the right. The check avoids dividing by zero.
    const int step = used_ > 0 ? content->width() / used_ : 0;
    for (int i = 0; i < kButtonCount; ++i) {
        PictureButton* button = buttons_.at(i);
        button->setVisible(i < used_);
        button->setGeometry(i * step + (step - kIconSize) / 2, (content->height() - kIconSize) / 2, kIconSize,
                            kIconSize);
    }
}

SmileysController::SmileysController() {
    setObjectName(QStringLiteral("smileysController"));
}

// The table is a child widget and is destroyed by the base class after this body has run, when the
// source and delegate parts of this object are no longer usable. It must therefore be detached
// here.
SmileysController::~SmileysController() {
    // The table asks its source while it goes.
    if (table_) {
        table_->setDataSource(nullptr);
        table_->setDelegate(nullptr);
    }
}

// A file that cannot be opened or parsed gives an empty list, not an error.
QVariantList SmileysController::loadSmileys() {
    QFile file(QStringLiteral(":/smiles/smileys.plist"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const std::optional<QVariant> list = platform::propertyListValue(file.readAll());
    return list ? list->toList() : QVariantList();
}

void SmileysController::loadView() {
    smileys_ = loadSmileys();
    // The orientation is read once, as the view loads; a later change takes effect through
    // setNumberOfIconsInARow.
    iconsInARow_ =
        platform::ui::isLandscape(interfaceOrientation()) ? kIconsInALandscapeRow : kIconsInAPortraitRow;
    table_ = new platform::ui::TableView(platform::ui::TableStyle::Plain, this);
    table_->setObjectName(QStringLiteral("smileysTable"));
    table_->setShowsSeparators(false);
    auto* footer = new QWidget;
    footer->setFixedSize(320, 44);
    footer->setAttribute(Qt::WA_TranslucentBackground);
    table_->setTableFooterWidget(footer);
    table_->setDataSource(this);
    table_->setDelegate(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
}

void SmileysController::setNumberOfIconsInARow(int count) {
    // At least 1, because numberOfRows divides by it, and at most 7, because cellForRow uses it to
    // index the cell's buttons.
    iconsInARow_ = qBound(1, count, SmileysCell::kButtonCount);
    if (table_) {
        table_->reloadData();
    }
}

int SmileysController::numberOfRows(platform::ui::TableView&, int) const {
    // For example, 24 entries make 24 / 5 + 1 = 5 rows in portrait and 24 / 7 + 1 = 4 in
    // landscape.
    return int(smileys_.size()) / iconsInARow_ + 1;
}

platform::ui::TableCell* SmileysController::cellForRow(platform::ui::TableView& table,
                                                       platform::ui::IndexPath index) {
    auto* cell = qobject_cast<SmileysCell*>(table.dequeueReusableCell(SmileysCell::kReuseIdentifier));
    if (!cell) {
        cell = new SmileysCell;
    }
    cell->setUsedButtons(iconsInARow_);
    for (int column = 0; column < iconsInARow_; ++column) {
        PictureButton* button = cell->arrBtns().at(column);
        // Row 2, column 3 with five to a row is entry 3 + 2 * 5 = 13.
        const int i = column + index.row * iconsInARow_;
        // A reused button still carries the connection from its earlier row; without this, one
        // press would report both the old and the new emoticon.
        button->disconnect(this);
        if (i < smileys_.size()) {
            const QVariantMap entry = smileys_.at(i).toMap();
            const QString picture = entry.value(QStringLiteral("image")).toString() + QStringLiteral(".png");
            button->setEnabled(true);
            button->setProperty("smileyIndex", i);
            button->setPictures(picture, picture);
            button->setAccessibleName(entry.value(QStringLiteral("string")).toString());
            connect(button, &QAbstractButton::clicked, this, [this, i] { buttonClicked(i); });
        } else {
            // Places past the end of the list stay in the layout as disabled buttons without a
            // picture, clearing whatever a reused cell showed there.
            button->setEnabled(false);
            button->setProperty("smileyIndex", QVariant());
            button->setPictures(QString(), QString());
            button->setAccessibleName(QString());
        }
    }
    return cell;
}

// Public, so the index is checked again here; without a delegate a press does nothing.
void SmileysController::buttonClicked(int index) {
    if (!delegate_ || index < 0 || index >= smileys_.size()) {
        return;
    }
    delegate_->smileyAdded(smileys_.at(index).toMap().value(QStringLiteral("string")).toString());
}

// Empty because presses are handled by the buttons, not by selecting a row.
void SmileysController::didSelectRow(platform::ui::TableView&, platform::ui::IndexPath) {}

} // namespace chatscreen
