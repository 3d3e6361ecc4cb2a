/*
 * Draws the places list and its two hosts: a panel that can swap the list for a choice of place
 * kinds, and a keyword search panel. Results are pushed in through setPlacesData or
 * onErrorOccured, which change the table's state and call reloadData, after which the table pulls
 * its rows back from itself as its own data source. Taps travel the other way, queued by defer to
 * the callbacks object. The kinds filter is shared through MCLocationSettings: the selection
 * manager splits it into items and writes the checked ones back, and the table compares it with
 * the filter its list belongs to. Owners cut the link with freeDataBeforeDestroy before their
 * callbacks object goes away.
 */
#include "Classes/location/screens/placespanel.h"

#include "Classes/location/locationsettings.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/search.h"
#include "platform/ui/style.h"
#include "platform/ui/window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using platform::ui::IndexPath;
using platform::ui::TableCell;
using platform::ui::TableView;

namespace {

// One reuse identifier for each shape of cell. The own-location cell has no icon, address or info
// label, and the status cell is a plain TableCell, so sharing an identifier would hand a place row
// a cell without the labels it fills in.
const QString kOwnCellId = QStringLiteral("CurLocCellId");
const QString kPlaceCellId = QStringLiteral("PlacesCellId");
const QString kStatusCellId = QStringLiteral("PlacesCellId2");
const QString kSettingsCellId = QStringLiteral("SettingsCellId");
constexpr int kSelectionStripHeight = 44;

// Plain text is forced because QLabel otherwise guesses the format, and a place name or address
// that looks like markup would be rendered instead of shown as written.
QLabel* label(QWidget* parent, int pixelSize, QFont::Weight weight, platform::ui::StyleColor colour) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(platform::ui::Style::makeFont(pixelSize, weight));
    platform::ui::Style::setTextColor(l, platform::ui::Style::current().color(colour));
    return l;
}

} // namespace

// In the own-location form icon_, address_ and info_ stay null, so their accessors may be used on
// place cells only. The form is fixed at construction, which is why the two forms are never
// exchanged on reuse.
MCLocationPlaceCell::MCLocationPlaceCell(bool ownLocation, const QString& reuseIdentifier)
    : TableCell(platform::ui::CellStyle::Default, reuseIdentifier), own_(ownLocation) {
    QWidget* content = contentView();
    title_ = label(content, own_ ? 16 : 15, QFont::Bold, platform::ui::StyleColor::PrimaryText);
    if (!own_) {
        icon_ = new QLabel(content);
        icon_->setAlignment(Qt::AlignCenter);
        address_ = label(content, 13, QFont::Normal, platform::ui::StyleColor::SecondaryText);
        info_ = label(content, 12, QFont::Normal, platform::ui::StyleColor::Link);
    }
    button_ = new QToolButton(content);
    button_->setObjectName(own_ ? QStringLiteral("ownLocationPinButton") : QStringLiteral("placePinButton"));
    button_->setAccessibleName(uikit::loc(QStringLiteral("Show on the map")));
    button_->setAutoRaise(true);
    button_->setIconSize(QSize(28, 28));
}

// The cell does not remember whether it is marked; the table derives the image from current_
// whenever it fills a row.
void MCLocationPlaceCell::setButtonImage(const QString& name) {
    button_->setIcon(uikit::Artwork::icon(name, devicePixelRatioF()));
}

// Works from the right edge inwards, so the texts get what the button leaves. In a place row of
// 320 by 64, r.right() is 319, the button starts at x = 275 and y = 12, the texts must end by 271,
// and with left = 48 they are 223 wide.
void MCLocationPlaceCell::layoutContent() {
    const QRect r = contentView()->rect();
    const int buttonSide = 40;
    button_->setGeometry(r.right() - buttonSide - 4, (r.height() - buttonSide) / 2, buttonSide, buttonSide);
    const int right = button_->geometry().left() - 4;
    // The labels placed further down do not exist in the own-location form, so it has to leave
    // here.
    if (own_) {
        title_->setGeometry(15, 0, right - 15, r.height());
        return;
    }
    icon_->setGeometry(10, (r.height() - 28) / 2, 28, 28);
    const int left = 48;
    const int w = right - left;
    title_->setGeometry(left, 6, w, 20);
    address_->setGeometry(left, 26, w, 17);
    info_->setGeometry(left, 43, w, 16);
}

// The list, callbacks and filter are set in the initializer list, before the table is made its own
// data source and can start asking for rows.
MCLocationMapPlacesTableView::MCLocationMapPlacesTableView(const PlaceList& places,
                                                           MCLocationPlacesCallbacks* callbacks,
                                                           QWidget* parent)
    : TableView(platform::ui::TableStyle::Grouped, parent), places_(places), callbacks_(callbacks),
      types_(MCLocationSettings::instance().GPType) {
    setObjectName(QStringLiteral("placesTable"));
    setDataSource(this);
    setDelegate(this);
}

void MCLocationMapPlacesTableView::setPlacesData(const std::optional<PlaceList>& places,
                                                 MCLocationPlacesCallbacks* callbacks) {
    // A missing list leaves everything as it was, the callbacks included. An empty list is
    // different: it replaces the old one and, with error_ cleared, the status row reads
    // "Searching...".
    if (!places) {
        return;
    }
    places_ = *places;
    callbacks_ = callbacks;
    error_ = false;
    // The marked position is a section and row, not an item, so it would point at an unrelated
    // place in the new list.
    current_.reset();
    // Taken again so that a later onTypesUpdated compares against the filter in force when this
    // list arrived.
    types_ = MCLocationSettings::instance().GPType;
    reloadData();
}

void MCLocationMapPlacesTableView::onTypesUpdated() {
    // Compared with the kinds the list was found for, not with the full list of kinds: choosing every
    // kind again after a narrower search asks again as well.
    const QString types = MCLocationSettings::instance().GPType;
    if (types == types_) {
        return;
    }
    // Stored before the owner is asked, so closing the selection again without a change does not
    // start a second search.
    types_ = types;
    places_.clear();
    error_ = false;
    current_.reset();
    reloadData();
    defer([](MCLocationPlacesCallbacks* c) { c->onPlacesTypesChanged(); });
}

// The list is emptied as well as the flag set: cellForRow looks at error_ only when there are no
// places. hasPlacesData is false from here on, until a non-empty list is set.
void MCLocationMapPlacesTableView::onErrorOccured() {
    error_ = true;
    places_.clear();
    current_.reset();
    reloadData();
}

// The data source and delegate are detached before the list is emptied, so the table cannot ask
// for a row that is no longer there. Calls already queued by defer find callbacks_ null and are
// dropped.
void MCLocationMapPlacesTableView::freeDataBeforeDestroy() {
    setDataSource(nullptr);
    setDelegate(nullptr);
    places_.clear();
    callbacks_ = nullptr;
    current_.reset();
}

int MCLocationMapPlacesTableView::numberOfRows(TableView&, int section) const {
    if (section == kOwnSection) {
        return 1;
    }
    // An empty list still has one row, which carries the "Searching..." or "No places found" text.
    return places_.isEmpty() ? 1 : int(places_.size());
}

TableCell* MCLocationMapPlacesTableView::cellForRow(TableView& table, IndexPath index) {
    if (index.section == kOwnSection) {
        auto* cell = qobject_cast<MCLocationPlaceCell*>(table.dequeueReusableCell(kOwnCellId));
        if (!cell) {
            cell = new MCLocationPlaceCell(true, kOwnCellId);
            QToolButton* button = cell->rightClickButton();
            // Connected only when the cell is created. A reused cell keeps its connection, and
            // connecting again on each fill would report one click several times. The null item
            // stands for the own location.
            connect(button, &QToolButton::clicked, this,
                    [this] { defer([](MCLocationPlacesCallbacks* c) { c->onPlaceSelected(nullptr); }); });
        }
        cell->setObjectName(QStringLiteral("sendMyLocationRow"));
        cell->titleLabel()->setText(uikit::loc(QStringLiteral("Send my location")));
        // current_ is empty until something is marked, and an empty optional equals no index, so
        // the plain icon is the starting state.
        cell->setButtonImage(current_ == IndexPath{kOwnSection, 0}
                                 ? QStringLiteral("my-location-selected-icon")
                                 : QStringLiteral("my-location-icon"));
        return cell;
    }
    if (places_.isEmpty()) {
        TableCell* cell = table.dequeueReusableCell(kStatusCellId);
        if (!cell) {
            cell = new TableCell(platform::ui::CellStyle::Value1, kStatusCellId);
            cell->setSelectionStyle(platform::ui::SelectionStyle::None);
        }
        cell->setObjectName(QStringLiteral("placesStatusRow"));
        cell->textLabel()->setText(error_ ? uikit::loc(QStringLiteral("No places found"))
                                          : uikit::loc(QStringLiteral("Searching...")));
        // The status cell is reused across both states: an error takes the spinner away, a new
        // search puts one back, and a cell that already has a spinner keeps it.
        if (error_) {
            cell->setAccessoryWidget(nullptr);
        } else if (!cell->accessoryWidget()) {
            auto* spinner = new QLabel;
            spinner->setObjectName(QStringLiteral("placesSpinner"));
            spinner->setPixmap(QPixmap::fromImage(
                uikit::Artwork::image(QStringLiteral("connecting_spinner"), devicePixelRatioF())));
            cell->setAccessoryWidget(spinner);
        }
        return cell;
    }
    auto* cell = qobject_cast<MCLocationPlaceCell*>(table.dequeueReusableCell(kPlaceCellId));
    if (!cell) {
        cell = new MCLocationPlaceCell(false, kPlaceCellId);
        connect(cell->rightClickButton(), &QToolButton::clicked, this, [this, cell] {
            // The row is looked up at the time of the click, because a reused cell may by then
            // show another place than the one it was created for.
            const std::optional<IndexPath> at = indexPathForCell(cell);
            const PlaceItemPtr item = at ? itemAt(*at) : nullptr;
            // A null item must not get through: the owner would take it for the own location.
            if (item) {
                // The item itself is captured, not its row, so a list replaced before the call
                // runs does not change which place is reported.
                defer([item](MCLocationPlacesCallbacks* c) { c->onPlaceSelected(item); });
            }
        });
    }
    // There is no range check here. The row is valid because numberOfRows counts the same list, so
    // a change to places_ must be followed by reloadData.
    const PlaceItemPtr& item = places_.at(index.row);
    cell->setObjectName(QStringLiteral("placeRow%1").arg(index.row));
    cell->titleLabel()->setText(item->getString(QStringLiteral("name")));
    cell->addressLabel()->setText(item->getString(QStringLiteral("vicinity")));
    cell->addInfoLabel()->setText(item->getString(QStringLiteral("distText")));
    const QString iconFile = item->getString(QStringLiteral("iconFile"));
    // An empty path and a file that cannot be loaded both end in a null image, and the stock pin
    // takes its place.
    const QImage icon = iconFile.isEmpty() ? QImage() : QImage(iconFile);
    cell->itemImage()->setPixmap(
        icon.isNull()
            ? QPixmap::fromImage(uikit::Artwork::image(QStringLiteral("pin-icon"), devicePixelRatioF()))
            : QPixmap::fromImage(icon.scaled(28, 28, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    cell->setButtonImage(current_ == index ? QStringLiteral("pin-icon-selected")
                                           : QStringLiteral("pin-icon"));
    return cell;
}

QString MCLocationMapPlacesTableView::titleForHeader(TableView&, int section) const {
    return section == kPlacesSection ? uikit::loc(QStringLiteral("Or choose from nearby places")) : QString();
}

// Place rows need 64 because their third line of text ends at 43 + 16 = 59; the own row and the
// status row have a single line and take 48.
int MCLocationMapPlacesTableView::heightForRow(TableView&, IndexPath index) {
    return index.section == kPlacesSection && !places_.isEmpty() ? 64 : 48;
}

int MCLocationMapPlacesTableView::heightForHeader(TableView&, int section) {
    return section == kPlacesSection ? 30 : 10;
}

QWidget* MCLocationMapPlacesTableView::viewForHeader(TableView& table, int section) {
    if (section != kPlacesSection) {
        return nullptr;
    }
    // Dark text of our own: the panel lies on the light list colour whatever the scheme's headers are.
    auto* header = new QLabel(titleForHeader(table, section));
    header->setObjectName(QStringLiteral("nearbyPlacesHeader"));
    header->setTextFormat(Qt::PlainText);
    header->setContentsMargins(20, 6, 10, 0);
    header->setFont(platform::ui::Style::makeFont(14, QFont::Bold));
    platform::ui::Style::setTextColor(header, QColor(0x3D, 0x5A, 0x73));
    return header;
}

int MCLocationMapPlacesTableView::heightForFooter(TableView&, int section) {
    return section == kPlacesSection ? 30 : 0;
}

void MCLocationMapPlacesTableView::didSelectRow(TableView&, IndexPath index) {
    // The status row has no item. Without this return itemAt would give null and the tap would go
    // out as "send my location".
    if (index.section == kPlacesSection && places_.isEmpty()) {
        deselectRow(index);
        return;
    }
    const PlaceItemPtr item = itemAt(index);
    defer([item](MCLocationPlacesCallbacks* c) { c->onSendLocation(item); });
    // Selects the table row only; current_ and the pin images are left alone, unlike with
    // selectItemByPlace2.
    selectItemByPlace(item);
}

// Null has several sources: the own row, the status row (row 0 of an empty list) and rows out of
// range. Callers that pass the result to the owner have to sort these out first, since the owner
// reads null as the own location.
PlaceItemPtr MCLocationMapPlacesTableView::itemAt(IndexPath index) const {
    if (index.section != kPlacesSection || index.row < 0 || index.row >= places_.size()) {
        return nullptr;
    }
    return places_.at(index.row);
}

// The inverse of itemAt: null maps to the own row. If an item is in the list twice, the first row
// is found.
std::optional<IndexPath> MCLocationMapPlacesTableView::indexOf(const PlaceItemPtr& item) const {
    if (!item) {
        return IndexPath{kOwnSection, 0};
    }
    const qsizetype row = places_.indexOf(item);
    return row < 0 ? std::nullopt : std::optional<IndexPath>(IndexPath{kPlacesSection, int(row)});
}

bool MCLocationMapPlacesTableView::selectItemByPlace(const PlaceItemPtr& item) {
    if (const std::optional<IndexPath> at = indexOf(item)) {
        selectRow(*at, true, platform::ui::ScrollPosition::Middle);
    }
    return true;
}

// Moves the pin mark to the item's row, which is what the container's selectItemByPlace calls. An
// item that is not in the list leaves the mark where it was.
bool MCLocationMapPlacesTableView::selectItemByPlace2(const PlaceItemPtr& item) {
    if (const std::optional<IndexPath> at = indexOf(item)) {
        onSelectionChanged(current_, *at);
    }
    return true;
}

// `from` is passed by value, so the old position survives although current_ is overwritten first.
// With current_ already updated, a row filled from now on gets the right image by itself.
void MCLocationMapPlacesTableView::onSelectionChanged(std::optional<IndexPath> from, IndexPath to) {
    current_ = to;
    if (from) {
        // The base class's lookup is named explicitly because the data source override of the same
        // name hides it. The cast gives null when there is no cell or when it is the status cell,
        // and the image is then left alone.
        if (auto* old = qobject_cast<MCLocationPlaceCell*>(TableView::cellForRow(*from))) {
            old->setButtonImage(from->section == kOwnSection ? QStringLiteral("my-location-icon")
                                                             : QStringLiteral("pin-icon"));
        }
    }
    // Done after the old row is reset: when `from` and `to` are the same row, the selected image
    // has to be the last one set.
    if (auto* now = qobject_cast<MCLocationPlaceCell*>(TableView::cellForRow(to))) {
        now->setButtonImage(to.section == kOwnSection ? QStringLiteral("my-location-selected-icon")
                                                      : QStringLiteral("pin-icon-selected"));
    }
    // The selection is used to bring the row to the middle and is then removed, since the lasting
    // mark is the pin image.
    selectRow(to, true, platform::ui::ScrollPosition::Middle);
    deselectRow(to, true);
}

// callbacks_ is read when the timer fires, not when the call is queued, so a call goes to the
// callbacks set by then, or nowhere after freeDataBeforeDestroy. With `this` as the timer's
// context, nothing runs once the table is destroyed.
void MCLocationMapPlacesTableView::defer(std::function<void(MCLocationPlacesCallbacks*)> call) {
    QTimer::singleShot(0, this, [this, call] {
        if (callbacks_) {
            call(callbacks_);
        }
    });
}

MCLocationMapPlacesTableViewContainer::MCLocationMapPlacesTableViewContainer(
    const PlaceList& places, MCLocationPlacesCallbacks* callbacks, const QRect& frame, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("placesPanel"));
    // The table has to exist before setNewFrame, because place uses it without a check.
    table_ = new MCLocationMapPlacesTableView(places, callbacks, this);
    setNewFrame(frame);
}

void MCLocationMapPlacesTableViewContainer::setNewFrame(const QRect& frame) {
    setGeometry(frame);
    // Laid out explicitly because Qt postpones the resize event of a widget that is not visible
    // yet.
    place();
}

void MCLocationMapPlacesTableViewContainer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// The list and the kind selection share one rectangle, as one of them is hidden while the other is
// shown. Without the button strip they fill the whole panel.
void MCLocationMapPlacesTableViewContainer::place() {
    const int strip = settingsButton_ ? kSelectionStripHeight : 0;
    const QRect tables(0, 0, width(), std::max(0, height() - strip));
    table_->setGeometry(tables);
    if (settings_) {
        settings_->setGeometry(tables);
    }
    if (!settingsButton_) {
        return;
    }
    const QList<QPushButton*> buttons{settingsButton_, checkAll_, unCheckAll_, revert_};
    const int gap = 6;
    // Equal widths with a gap before, between and after the buttons: at width 320 it is (320 - 6 *
    // 5) / 4 = 72, with the buttons at x = 6, 84, 162 and 240. Hidden buttons keep their slots, so
    // the settings button does not move when the others appear.
    const int w = (width() - gap * (int(buttons.size()) + 1)) / int(buttons.size());
    for (int i = 0; i < buttons.size(); ++i) {
        // QRect::bottom() is the last row inside the rectangle, hence the + 1. At height 480 the
        // lists take 436, bottom() is 435, and the buttons start at 436 + 6 = 442.
        buttons[i]->setGeometry(gap + i * (w + gap), tables.bottom() + 1 + (strip - 32) / 2, w, 32);
    }
}

void MCLocationMapPlacesTableViewContainer::setTypeSelectionOffered(bool offered) {
    // The four buttons are created and deleted together, so settingsButton_ alone tells whether
    // the strip exists.
    if (offered == bool(settingsButton_)) {
        return;
    }
    if (!offered) {
        for (QPushButton* button : {settingsButton_, checkAll_, unCheckAll_, revert_}) {
            delete button;
        }
        // Cleared before place, which reads settingsButton_ to decide on the strip and would
        // otherwise position deleted buttons.
        settingsButton_ = checkAll_ = unCheckAll_ = revert_ = nullptr;
        place();
        return;
    }
    const auto make = [this](const char* name, const QString& key,
                             void (MCLocationMapPlacesTableViewContainer::*action)()) {
        auto* button = new QPushButton(uikit::loc(key), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setAccessibleName(uikit::loc(key));
        button->setFont(platform::ui::Style::makeFont(13, QFont::Bold));
        connect(button, &QPushButton::clicked, this, action);
        // A child added to a parent that is already visible stays hidden until it is shown.
        button->show();
        return button;
    };
    settingsButton_ = make("placeTypesButton", QStringLiteral("Place types"),
                           &MCLocationMapPlacesTableViewContainer::onSettingsButtonClicked);
    checkAll_ = make("placeTypesAllButton", QStringLiteral("All types"),
                     &MCLocationMapPlacesTableViewContainer::onSettingsCheckAllButtonClicked);
    unCheckAll_ = make("placeTypesNoneButton", QStringLiteral("No types"),
                       &MCLocationMapPlacesTableViewContainer::onSettingsUnCheckAllButtonClicked);
    revert_ = make("placeTypesRevertButton", QStringLiteral("Invert types"),
                   &MCLocationMapPlacesTableViewContainer::onSettingsRevertSelectionButtonClicked);
    showSelectionButtons(false);
    place();
}

void MCLocationMapPlacesTableViewContainer::showSelectionButtons(bool shown) {
    for (QPushButton* button : {checkAll_, unCheckAll_, revert_}) {
        if (button) {
            button->setVisible(shown);
        }
    }
    if (settingsButton_) {
        // The settings button closes the selection while it is open.
        settingsButton_->setText(uikit::loc(shown ? QStringLiteral("Done") : QStringLiteral("Place types")));
        settingsButton_->raise();
    }
}

// The selection table is created on first use, so its items come from the filter in force at that
// moment. Later clicks only toggle between it and the list, and the same table with its check
// marks is kept.
void MCLocationMapPlacesTableViewContainer::onSettingsButtonClicked() {
    if (!settings_) {
        settings_ = new MCLocationMapPlacesSettingsTableView(this);
        place();
        settings_->show();
        table_->hide();
        showSelectionButtons(true);
        return;
    }
    if (settings_->isVisible()) {
        table_->show();
        settings_->hide();
        showSelectionButtons(false);
        // The order matters: the filter is stored first, then the list compares it with its own.
        // The other way round the list would see the old filter and start no search.
        settings_->updateChanges();
        table_->onTypesUpdated();
        return;
    }
    table_->hide();
    settings_->show();
    showSelectionButtons(true);
}

void MCLocationMapPlacesTableViewContainer::onSettingsCheckAllButtonClicked() {
    if (settings_) {
        settings_->checkAllItems();
    }
}

void MCLocationMapPlacesTableViewContainer::onSettingsUnCheckAllButtonClicked() {
    if (settings_) {
        settings_->unCheckAllItems();
    }
}

void MCLocationMapPlacesTableViewContainer::onSettingsRevertSelectionButtonClicked() {
    if (settings_) {
        settings_->revertSelectionItems();
    }
}

// Detaches both tables. The checked kinds are still stored afterwards, because the selection
// manager lives until the settings table is destroyed.
void MCLocationMapPlacesTableViewContainer::freeDataBeforeDestroy() {
    table_->freeDataBeforeDestroy();
    if (settings_) {
        settings_->setDataSource(nullptr);
        settings_->setDelegate(nullptr);
    }
}

MCLocationMapPlacesSettingsTableView::MCLocationMapPlacesSettingsTableView(QWidget* parent)
    : TableView(platform::ui::TableStyle::Grouped, parent),
      manager_(std::make_unique<MCPlacesSelectionManager>()) {
    setObjectName(QStringLiteral("placeTypesTable"));
    setDataSource(this);
    setDelegate(this);
}

// Leaving stores the choice, as the manager does when it goes.
MCLocationMapPlacesSettingsTableView::~MCLocationMapPlacesSettingsTableView() = default;

// The manager knows nothing of the table, so the check marks change on screen only through the
// reload. Nothing is stored yet; that waits for updateChanges.
void MCLocationMapPlacesSettingsTableView::checkAllItems() {
    manager_->checkAllItems();
    reloadData();
}

void MCLocationMapPlacesSettingsTableView::unCheckAllItems() {
    manager_->unCheckAllItems();
    reloadData();
}

void MCLocationMapPlacesSettingsTableView::revertSelectionItems() {
    manager_->revertSelectionItems();
    reloadData();
}

void MCLocationMapPlacesSettingsTableView::updateChanges() {
    manager_->updateChanges();
}

int MCLocationMapPlacesSettingsTableView::numberOfRows(TableView&, int) const {
    return manager_->numberOfRows();
}

TableCell* MCLocationMapPlacesSettingsTableView::cellForRow(TableView& table, IndexPath index) {
    TableCell* cell = table.dequeueReusableCell(kSettingsCellId);
    if (!cell) {
        cell = new TableCell(platform::ui::CellStyle::Value1, kSettingsCellId);
    }
    // The reference stays valid for the whole fill, as the manager's items are added in its
    // constructor and only their check state changes later.
    const MCPlacesSelectionManager::Item& item = manager_->getItemByIndex(index.row);
    cell->setObjectName(QStringLiteral("placeTypeRow%1").arg(index.row));
    cell->textLabel()->setText(item.itemName);
    cell->textLabel()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    cell->setAccessibleName(item.itemName);
    // None is set explicitly, otherwise a reused cell would keep the check mark of the row it
    // showed before.
    cell->setAccessory(item.isChecked ? platform::ui::CellAccessory::Checkmark
                                      : platform::ui::CellAccessory::None);
    return cell;
}

QString MCLocationMapPlacesSettingsTableView::titleForHeader(TableView&, int) const {
    return uikit::loc(QStringLiteral("Select type"));
}

// The state is flipped before the row is reloaded, because the reload reads it back from the
// manager. The index has to be a real row: isItemSelected does no range handling of its own.
void MCLocationMapPlacesSettingsTableView::didSelectRow(TableView&, IndexPath index) {
    manager_->setItemSelectedState(index.row, !manager_->isItemSelected(index.row));
    deselectRow(index);
    reloadRows({index}, platform::ui::RowAnimation::None);
}

MCLocationMapPlacesSearchView::MCLocationMapPlacesSearchView(MCLocationPlacesCallbacks* callbacks,
                                                             const QRect& frame, QWidget* parent)
    : QWidget(parent), callbacks_(callbacks) {
    setObjectName(QStringLiteral("placesSearchPanel"));
    bar_ = new platform::ui::SearchBar(this);
    bar_->setObjectName(QStringLiteral("placesSearchBar"));
    bar_->setPlaceholder(uikit::loc(QStringLiteral("Search places")));
    bar_->field()->setAccessibleName(uikit::loc(QStringLiteral("Search places")));
    bar_->setShowsCancel(true);
    connect(bar_, &platform::ui::SearchBar::submitted, this, [this] {
        // The text is copied now, so typing on before the deferred call runs does not alter what
        // is searched for.
        const QString text = bar_->text();
        bar_->field()->clearFocus();
        defer([text](MCLocationPlacesCallbacks* c) { c->searchForPlaces(text); });
    });
    connect(bar_, &platform::ui::SearchBar::cancelled, this, &MCLocationMapPlacesSearchView::cancel);
    table_ = new MCLocationMapPlacesTableView(PlaceList(), callbacks, this);
    // Comes after both children are created, since resizeEvent positions them without a check.
    setGeometry(frame);
    bar_->field()->setFocus();
}

void MCLocationMapPlacesSearchView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    bar_->setGeometry(0, 0, width(), platform::ui::SearchBar::kHeight);
    table_->setGeometry(0, platform::ui::SearchBar::kHeight, width(),
                        std::max(0, height() - platform::ui::SearchBar::kHeight));
}

// Does not hide the panel: it gives up the keyboard and tells the owner, who decides about
// showView(false).
void MCLocationMapPlacesSearchView::cancel() {
    bar_->field()->clearFocus();
    defer([](MCLocationPlacesCallbacks* c) { c->onSearchViewClosed(); });
}

void MCLocationMapPlacesSearchView::showView(bool shown) {
    setVisible(shown);
    auto* window = qobject_cast<platform::ui::Window*>(this->window());
    if (!shown) {
        if (window) {
            // Paired with the push below, so that Esc no longer reaches a hidden panel.
            window->removeEscapeHandler(this);
        }
        return;
    }
    raise();
    // Esc answers as Cancel does while the panel is open.
    if (window) {
        window->pushEscapeHandler(this, [this] {
            cancel();
            return true;
        });
    }
    if (!table_->hasPlacesData()) {
        bar_->field()->setFocus();
    }
}

// Covers a panel destroyed while still shown: the window would otherwise keep a handler that calls
// into a deleted object.
MCLocationMapPlacesSearchView::~MCLocationMapPlacesSearchView() {
    if (auto* window = qobject_cast<platform::ui::Window*>(this->window())) {
        window->removeEscapeHandler(this);
    }
}

void MCLocationMapPlacesSearchView::freeDataBeforeDestroy() {
    table_->freeDataBeforeDestroy();
    callbacks_ = nullptr;
}

// Works as the table's defer does, but with the view's own callbacks_, which setPlacesData does
// not touch: that one hands its callbacks to the table.
void MCLocationMapPlacesSearchView::defer(std::function<void(MCLocationPlacesCallbacks*)> call) {
    QPointer<MCLocationMapPlacesSearchView> self(this);
    QTimer::singleShot(0, this, [self, call] {
        if (self && self->callbacks_) {
            call(self->callbacks_);
        }
    });
}

// Each kind in the stored filter becomes a checked item, in the filter's order. Empty parts are
// skipped, so "cafe||bar" gives two items and an empty filter gives none.
MCPlacesSelectionManager::MCPlacesSelectionManager() {
    for (const QString& type :
         MCLocationSettings::instance().GPType.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        items_.append({type, placeTypeName(type), true});
    }
}

// An index out of range changes nothing.
bool MCPlacesSelectionManager::setItemSelectedState(int index, bool checked) {
    if (index >= 0 && index < items_.size()) {
        items_[index].isChecked = checked;
    }
    return true;
}

void MCPlacesSelectionManager::checkAllItems() {
    for (Item& item : items_) {
        item.isChecked = true;
    }
}

void MCPlacesSelectionManager::unCheckAllItems() {
    for (Item& item : items_) {
        item.isChecked = false;
    }
}

// Inverting a fully checked list leaves nothing checked, a state updateChanges does not store.
void MCPlacesSelectionManager::revertSelectionItems() {
    for (Item& item : items_) {
        item.isChecked = !item.isChecked;
    }
}

// Joins with the separator the constructor splits on and keeps the order: with cafe and park
// checked and bar not, the filter becomes "cafe|park". With nothing checked the settings are not
// touched, so the list finds its filter unchanged on closing and keeps its places.
void MCPlacesSelectionManager::updateChanges() {
    QStringList checked;
    for (const Item& item : std::as_const(items_)) {
        if (item.isChecked) {
            checked << item.itemType;
        }
    }
    if (!checked.isEmpty()) {
        MCLocationSettings::instance().setGPType(checked.join(QLatin1Char('|')));
    }
}

// The prefix keeps kinds apart from ordinary interface texts in the string table: "cafe" is looked
// up as "placeType:cafe".
QString placeTypeName(const QString& type) {
    return uikit::loc(QStringLiteral("placeType:") + type);
}
