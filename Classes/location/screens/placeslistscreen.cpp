/*
 * Turns a device position into table rows in stages: the location controller supplies a fix, the
 * fetcher fills `model_` from it and the search bar's text, and rebuild() makes rows from the
 * model. Control runs from viewDidAppear() to onFindMe() and on to a fix, an error or the timeout;
 * a usable position goes through findPlacesForLocation(), and the answer returns in onAnswer().
 * The fetcher exists and the screen is registered with the controller between viewWillAppear() and
 * viewWillDisappear(). A choice is stored in `selected_` before `onSelect` runs, because the
 * callback gets the screen and reads the place from it.
 */
#include "Classes/location/screens/placeslistscreen.h"

#include "Classes/location/older/addlocationform.h"
#include "Classes/location/screens/addlocationscreen.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/smallviews.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/networkstate.h"
#include "platform/ui/alert.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/search.h"
#include "platform/ui/style.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>

using platform::ui::IndexPath;
using platform::ui::TableCell;
using platform::ui::TableView;

namespace {

// LocationCellController casts cells dequeued under this identifier to LocationCell, so cells of
// another class should not share it.
const QString kLocationCellId = QStringLiteral("LocationCell");
// The blue of the extra rows' titles and the slate of the section headers.
const QColor kExtraRowColour(9, 76, 140);
const QColor kHeaderColour(108, 115, 126);

// Plain text keeps markup characters in a place's name or address literal; by default QLabel would
// guess the format from the text.
QLabel* cellLabel(QWidget* parent, int pixelSize, QFont::Weight weight) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(platform::ui::Style::makeFont(pixelSize, weight));
    platform::ui::Style::setTextColor(label, Qt::black);
    return label;
}

} // namespace

// The labels are children of the content view, which therefore deletes them. They get their
// geometry in layoutContent() and their texts in LocationCellController::cellForRow().
LocationCell::LocationCell(const QString& reuseIdentifier)
    : TableCell(platform::ui::CellStyle::Default, reuseIdentifier) {
    name_ = cellLabel(contentView(), 16, QFont::Bold);
    name_->setObjectName(QStringLiteral("locationName"));
    address_ = cellLabel(contentView(), 12, QFont::Normal);
    address_->setObjectName(QStringLiteral("locationAddress"));
    address_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// The ellipsis is cut from the "fullText" property and not from the label's own text, which may
// already be shortened. That way a cell that becomes wider shows more of the text again.
void LocationCell::layoutContent() {
    // Both lines start 10 points in and end 10 points short; long texts end in an ellipsis.
    const QRect r = contentView()->rect();
    const int w = std::max(0, r.width() - 20);
    const int nameHeight = name_->fontMetrics().height();
    name_->setGeometry(10, 4, w, nameHeight);
    address_->setGeometry(10, 4 + nameHeight, w, address_->fontMetrics().height());
    for (QLabel* label : {name_, address_}) {
        label->setText(
            label->fontMetrics().elidedText(label->property("fullText").toString(), Qt::ElideRight, w));
    }
}

// A reused cell still carries the previous place, so each text, property and name is set again
// here. The property and the label text are set as a pair: layoutContent() reads the property and
// overwrites the label with the version that fits.
TableCell* LocationCellController::cellForRow(TableView& table, IndexPath index) {
    auto* cell = qobject_cast<LocationCell*>(table.dequeueReusableCell(kLocationCellId));
    if (!cell) {
        cell = new LocationCell(kLocationCellId);
    }
    cell->setObjectName(QStringLiteral("locationRow%1").arg(index.row));
    const QString name = location_.value(QStringLiteral("name")).toString();
    const QString address = yavlocation::addressString(location_);
    cell->locationName()->setProperty("fullText", name);
    cell->locationName()->setText(name);
    cell->locationAddress()->setProperty("fullText", address);
    cell->locationAddress()->setText(address);
    // The comma appears only when there is an address, so a place without one is announced by its
    // bare name.
    cell->setAccessibleName(address.isEmpty() ? name : name + QStringLiteral(", ") + address);
    return cell;
}

// Name and address are joined so that a search can match either. The two-argument arg() replaces
// both markers in one pass, so a "%2" inside a place's name is not mistaken for the second marker.
std::optional<QString> LocationCellController::searchString() const {
    return QStringLiteral("%1 %2").arg(location_.value(QStringLiteral("name")).toString(),
                                       yavlocation::addressString(location_));
}

bool LocationCellController::didSelectRow(TableView&, IndexPath) {
    if (onSelect) {
        onSelect(*this);
    }
    return true;
}

// A row height of 0 or less falls back to the table's, which the screen's constructor sets to 44.
std::optional<int> LocationCellController::heightForRow(TableView& table, IndexPath) {
    return rowHeight_ > 0 ? rowHeight_ : table.rowHeight();
}

// Builds the widgets and the three extra rows but asks for no position yet; that starts when the
// screen appears. A controller passed in is kept by reference and used again in the destructor, so
// it must outlive the screen. Null selects the shared one.
YAVLocationTableViewController::YAVLocationTableViewController(LocationController* controller)
    : JEQWrappedGenericTableViewController(platform::ui::TableStyle::Plain),
      controller_(controller ? *controller : LocationController::sharedInstance()) {
    setObjectName(QStringLiteral("placesList"));
    setTitle(uikit::loc(QStringLiteral("_keyLocationTableViewTitle")));
    refresh_ = new platform::ui::BarItem(uikit::loc(QStringLiteral("_keyRefreshLocations")), this);
    refresh_->setObjectName(QStringLiteral("placesListRefresh"));
    connect(refresh_, &platform::ui::BarItem::triggered, this, [this] { onFindMe(); });
    setRightItem(refresh_);
    tableView()->setRowHeight(44);

    searchBar_ = new platform::ui::SearchBar(this);
    searchBar_->setObjectName(QStringLiteral("placesListSearchBar"));
    searchBar_->setPlaceholder(uikit::loc(QStringLiteral("_keyLocationSearchPlaceholder")));
    searchBar_->field()->setAccessibleName(uikit::loc(QStringLiteral("_keyLocationSearchPlaceholder")));
    // `searching_` decides what a tap on the search row does: while it is set the row submits the
    // query, otherwise it first moves the user into the search field.
    connect(searchBar_, &platform::ui::SearchBar::began, this, [this] {
        searching_ = true;
        searchBar_->setShowsCancel(true);
    });
    // Each edit only filters the rows at hand; a request for new places waits until the text is
    // submitted.
    connect(searchBar_, &platform::ui::SearchBar::textChanged, this,
            [this](const QString& text) { filterContentForSearchText(text); });
    connect(searchBar_, &platform::ui::SearchBar::submitted, this, [this] { searchRequested(); });
    connect(searchBar_, &platform::ui::SearchBar::cancelled, this, [this] { searchCancelled(); });
    // Stays hidden until rebuild() finds something to search in.
    searchBar_->hide();

    loading_ = new uikit::ProgressOverlayView(this);
    loading_->setObjectName(QStringLiteral("placesListLoading"));
    loading_->setLabelText(uikit::loc(QStringLiteral("_keyFindingLocationLabel")));
    platform::ui::Style::setTextColor(loading_->labelView(), QColor(0x80, 0x80, 0x80));
    loading_->labelView()->setFont(platform::ui::Style::makeFont(18, QFont::Bold));
    // The spinner is drawn for dark strips; on the white list it takes the label's grey.
    QImage spinner = uikit::Artwork::image(QStringLiteral("connecting_spinner"), 2);
    {
        // SourceIn keeps the spinner's transparency and replaces its colour: a half-transparent
        // pixel stays half-transparent but becomes grey. The inner scope ends the painter before
        // the image is handed on.
        QPainter paint(&spinner);
        paint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        paint.fillRect(spinner.rect(), QColor(0x80, 0x80, 0x80));
    }
    loading_->progressView()->setImage(spinner);

    // The extra rows are made once and kept, so every rebuild and every filtering puts the same
    // controllers into the table, whereas place rows are created anew each time.
    loadMoreRow_ =
        extraRow(QStringLiteral("loadMoreLocationsRow"), QStringLiteral("_keyLoadMoreLocationsCellTextLabel"),
                 QStringLiteral("_keyLoadMoreLocationsCellDetailTextLabel"),
                 &YAVLocationTableViewController::onLoadMoreCellSelected);
    searchRow_ = extraRow(QStringLiteral("searchLocationsRow"), QStringLiteral("_keySearchCellTextLabel"),
                          QStringLiteral("_keySearchCellDetailTextLabel"),
                          &YAVLocationTableViewController::onSearchCellSelected);
    addLocationRow_ =
        extraRow(QStringLiteral("addLocationRow"), QStringLiteral("_keyAddLocationCellTextLabel"),
                 QStringLiteral("_keyAddLocationCellDetailTextLabel"),
                 &YAVLocationTableViewController::onAddLocationCellSelected);
}

// Leaves the controller here as well, since the screen can be destroyed without
// viewWillDisappear() having run, and the controller would then keep a pointer to a dead listener.
// An open alert is closed along with its screen.
YAVLocationTableViewController::~YAVLocationTableViewController() {
    controller_.stopUpdatingWithDelegate(this);
    controller_.removeDelegate(this);
    if (alert_) {
        alert_->dismiss(-1, false);
    }
}

// Builds a subtitle row that calls `action` on this screen when chosen. The row is shared and may
// be held by a table's groups, so it refers to the screen through a guarded pointer and does
// nothing once the screen is gone.
std::shared_ptr<uikit::GenericCellController>
YAVLocationTableViewController::extraRow(const QString& name, const QString& text, const QString& detail,
                                         void (YAVLocationTableViewController::*action)()) {
    auto row = std::make_shared<uikit::GenericCellController>();
    row->cellIdentifier = name;
    // The keys are captured by value and translated when a cell is configured, not when the row is
    // built.
    row->configure = [name, text, detail](TableCell& cell) {
        cell.setObjectName(name);
        cell.textLabel()->setText(uikit::loc(text));
        cell.textLabel()->setFont(platform::ui::Style::makeFont(16, QFont::Bold));
        // Their own colours, which the cell's selection colours do not replace.
        cell.textLabel()->setStyleSheet(QStringLiteral("color: %1;").arg(kExtraRowColour.name()));
        cell.detailTextLabel()->setText(uikit::loc(detail));
        cell.detailTextLabel()->setFont(platform::ui::Style::makeFont(12));
        cell.detailTextLabel()->setStyleSheet(QStringLiteral("color: black;"));
        cell.setAccessibleName(uikit::loc(text));
    };
    QPointer<YAVLocationTableViewController> self(this);
    row->onSelect = [self, action, name](uikit::GenericCellController&, IndexPath) {
        if (self) {
            (self->*action)();
        }
    };
    row->cellStyle = platform::ui::CellStyle::Subtitle;
    return row;
}

QWidget* YAVLocationTableViewController::loadingView() const {
    return loading_;
}

// Groups are copied one to one and in order, so a table section has the same number as its model
// group. titleForHeader() and didFilterContent() depend on that numbering.
uikit::TableGroups YAVLocationTableViewController::constructTableGroups() {
    const QList<YAVLocationTableModel::Group> groups = model_.constructTableGroups();
    uikit::TableGroups table;
    for (const YAVLocationTableModel::Group& group : groups) {
        QList<uikit::CellControllerPtr> rows;
        for (const YAVLocationTableModel::Row& row : group) {
            switch (row.kind) {
            case YAVLocationTableModel::RowKind::Place: {
                // The controller holds its own copy of the place, so a later change in the model
                // does not alter what a tap on this row selects.
                auto place = std::make_shared<LocationCellController>(row.place);
                QPointer<YAVLocationTableViewController> self(this);
                place->onSelect = [self](LocationCellController& chosen) {
                    if (self) {
                        // Stored before the callback, which receives only the screen and has to
                        // find the place in selectedLocation().
                        self->selected_ = chosen.location();
                        if (self->onSelect) {
                            self->onSelect(*self);
                        }
                    }
                };
                rows.append(place);
                break;
            }
            case YAVLocationTableModel::RowKind::LoadMore:
                rows.append(loadMoreRow_);
                break;
            case YAVLocationTableModel::RowKind::Search:
                rows.append(searchRow_);
                break;
            case YAVLocationTableModel::RowKind::AddLocation:
                rows.append(addLocationRow_);
                break;
            }
        }
        table.append(rows);
    }
    return table;
}

void YAVLocationTableViewController::didFilterContent(uikit::TableGroups& filtered) {
    // The search and add rows follow the matching places, even when no place matched (an answer
    // without places leaves no group for them to join).
    while (filtered.size() < 2) {
        // With no group left, two passes add sections 0 and 1, which keeps `filtered[1]` below in
        // range; with one group left, a single pass adds section 1.
        filtered.append(QList<uikit::CellControllerPtr>());
    }
    if (model_.insertSearch()) {
        filtered[1].append(searchRow_);
    }
    if (model_.insertAddLocation()) {
        filtered[1].append(addLocationRow_);
    }
}

// Call this after a change to the model. The spinner shows only while there are neither places nor
// the add row; as soon as the model offers the add row, an empty result counts as content and the
// search bar appears.
void YAVLocationTableViewController::rebuild() {
    updateAndReload();
    const bool hasRows = !model_.shownPlaces().isEmpty() || model_.insertAddLocation();
    if (hasRows) {
        loading_->stopAnimating();
        loading_->hide();
        searchBar_->show();
    } else {
        searchBar_->hide();
        loading_->startAnimating();
    }
    // Comes last because the layout depends on whether the search bar has just been shown or
    // hidden.
    place();
}

// The normal table and the search results table get the same rectangle, so one can replace the
// other without a jump. With the search bar hidden they start at the top edge; otherwise they
// start right below it.
void YAVLocationTableViewController::place() {
    const int top = searchBar_->isVisible() ? platform::ui::SearchBar::kHeight : 0;
    searchBar_->setGeometry(0, 0, width(), platform::ui::SearchBar::kHeight);
    loading_->setGeometry(0, 0, width(), 120);
    // A screen lower than the search bar gives the tables height 0 instead of a negative one.
    const QRect below(0, top, width(), std::max(0, height() - top));
    tableView()->setGeometry(below);
    searchResultsTable()->setGeometry(below);
    searchBar_->raise();
}

void YAVLocationTableViewController::resizeEvent(QResizeEvent* event) {
    JEQWrappedGenericTableViewController::resizeEvent(event);
    place();
}

// The fetcher is made before the screen registers as a listener, because a position that arrives
// without a fetcher is dropped by findPlacesForLocation().
void YAVLocationTableViewController::viewWillAppear(bool animated) {
    JEQWrappedGenericTableViewController::viewWillAppear(animated);
    QPointer<YAVLocationTableViewController> self(this);
    // The fetcher works directly on `model_`, which is declared before it in the class and is
    // therefore destroyed after it. Whether the add row is offered is read when the answer
    // arrives, not when the fetcher is made.
    fetcher_ = std::make_unique<PlacesListFetcher>(model_, [self](const std::optional<QString>& alert) {
        if (self) {
            self->onAnswer(alert, self->model_.insertAddLocation());
        }
    });
    model_.willAppear();
    controller_.registerDelegate(this);
    rebuild();
}

void YAVLocationTableViewController::viewDidAppear(bool animated) {
    JEQWrappedGenericTableViewController::viewDidAppear(animated);
    // Coming back from the add-location form must not start the search over: onFindMe() is
    // skipped, so the model keeps its state and no new timeout runs. Updates are still restarted,
    // since viewWillDisappear() stopped them.
    if (addLocationViewPushed_) {
        addLocationViewPushed_ = false;
        controller_.startUpdatingWithDelegate(this);
        return;
    }
    onFindMe();
}

// Undoes viewWillAppear() and also cancels the timeout, so no failure alert comes up for a screen
// that is no longer shown.
void YAVLocationTableViewController::viewWillDisappear(bool animated) {
    JEQWrappedGenericTableViewController::viewWillDisappear(animated);
    fetcher_.reset();
    timeout_.cancel();
    controller_.stopUpdatingWithDelegate(this);
    controller_.removeDelegate(this);
}

// Starts the search afresh, on appearing and from the refresh button. The model is reset first so
// that rebuild() already shows the new state while the position is being looked for.
void YAVLocationTableViewController::onFindMe() {
    model_.onFindMe();
    addLocationViewPushed_ = false;
    rebuild();
    controller_.startUpdatingWithDelegate(this);
    const bool wifi = platform::NetworkState::instance().kind() == platform::NetworkKind::WiFi;
    QPointer<YAVLocationTableViewController> self(this);
    // Waits 5 seconds on Wi-Fi and 15 on any other kind of network before currentLocationTimeout()
    // makes do with what there is.
    timeout_ = platform::Clock::instance().callAfter(wifi ? 5000 : 15000, this, [self] {
        if (self) {
            self->currentLocationTimeout();
        }
    });
}

// An unsuitable fix is ignored and updates go on, so a better one can follow. The first valid fix
// ends both the timeout and the updates, so one search for the position leads to one request for
// places.
void YAVLocationTableViewController::didUpdateToLocation(const DeviceLocation& location,
                                                         const std::optional<DeviceLocation>&) {
    if (!YAVLocationTableModel::isLocationValid(location, platform::Clock::instance().now())) {
        return;
    }
    timeout_.cancel();
    controller_.stopUpdatingWithDelegate(this);
    findPlacesForLocation(location);
}

// The timeout is cancelled too; otherwise it would fire later and raise a second alert for the
// same failure.
void YAVLocationTableViewController::didFailWithError(const LocationError&) {
    controller_.stopUpdatingWithDelegate(this);
    timeout_.cancel();
    showFailure();
}

// Accepts the controller's last position on looser terms than didUpdateToLocation(): only the
// accuracy counts here, not the time of the fix. An accuracy of 2500 passes, while 3500 or a
// negative value, which marks an invalid position, leads to the alert.
void YAVLocationTableViewController::currentLocationTimeout() {
    const std::optional<DeviceLocation> location = controller_.location();
    if (location && location->horizontalAccuracy >= 0 && location->horizontalAccuracy <= 3000) {
        controller_.stopUpdatingWithDelegate(this);
        findPlacesForLocation(location);
        return;
    }
    // Updates keep running: a later fix still fills the list.
    showFailure();
}

// Every request for places passes through here: a new fix, "load more" and a submitted search.
// Without a position or a fetcher it does nothing. The search text is read from the bar at this
// moment, so callers must leave the wanted text there.
void YAVLocationTableViewController::findPlacesForLocation(const std::optional<DeviceLocation>& location) {
    if (!location || !fetcher_) {
        return;
    }
    fetcher_->findPlacesForLocation(*location, searchBar_->text());
}

// An alert leaves the rows as they were. Otherwise the table is rebuilt first, and only then is
// the filter applied again, so that it works on the new places; the focus goes back to the field
// so the user can go on typing.
void YAVLocationTableViewController::onAnswer(const std::optional<QString>& alert, bool filtered) {
    if (alert) {
        showAlert(*alert);
        return;
    }
    rebuild();
    if (filtered) {
        filterContentForSearchText(searchBar_->text());
        searchBar_->field()->setFocus();
    }
}

// An alert that is still open is closed first, so the screen shows one at a time. Confirming it
// runs `onFailure`, whether it reports a missing position or a failed request.
void YAVLocationTableViewController::showAlert(const QString& key) {
    if (alert_) {
        alert_->dismiss(-1, false);
    }
    alert_ = new platform::ui::AlertView(QString(), uikit::loc(key), uikit::loc(QStringLiteral("OK")));
    alert_->setObjectName(QStringLiteral("placesListAlert"));
    QPointer<YAVLocationTableViewController> self(this);
    // The handler asks the alert it belongs to for the cancel index, because `alert_` may point to
    // a newer one by then.
    platform::ui::AlertView* shown = alert_;
    connect(shown, &platform::ui::Popup::clicked, this, [self, shown](int index) {
        if (self && index == shown->cancelButtonIndex() && self->onFailure) {
            self->onFailure();
        }
    });
    alert_->show();
}

void YAVLocationTableViewController::showFailure() {
    showAlert(QStringLiteral("_keyLocationFailureAlertMessage"));
}

// The model must move on before the request, since the fetcher takes its state from the model. The
// position is the controller's current one, which may differ from that of the earlier pages.
void YAVLocationTableViewController::onLoadMoreCellSelected() {
    model_.loadMore();
    findPlacesForLocation(controller_.location());
}

void YAVLocationTableViewController::searchRequested() {
    model_.requestUpdate();
    findPlacesForLocation(controller_.location());
}

// The field is emptied before the model and the table are refreshed, so that neither the filter
// nor a following request still sees the old text.
void YAVLocationTableViewController::searchCancelled() {
    searching_ = false;
    searchBar_->setShowsCancel(false);
    searchBar_->setText(QString());
    searchBar_->field()->clearFocus();
    model_.searchCancelled();
    filterContentForSearchText(QString());
    rebuild();
}

// Works in two steps: the first tap scrolls up and puts the cursor into the search field, and a
// tap during a search submits the text.
void YAVLocationTableViewController::onSearchCellSelected() {
    if (searching_) {
        searchRequested();
        return;
    }
    tableView()->scrollToTop(false);
    searching_ = true;
    searchBar_->setShowsCancel(true);
    searchBar_->field()->setFocus();
}

void YAVLocationTableViewController::onAddLocationCellSelected() {
    // Set before the push, so that viewDidAppear() recognises the return from the form.
    addLocationViewPushed_ = true;
    auto* form = new YAVLocationAddLocationTableViewController;
    // The text searched for in vain becomes the suggested name, and the reverse-geocoded address
    // of the position goes along with it.
    form->updateWithName(searchBar_->text(), model_.reverseGeocode());
    QPointer<YAVLocationTableViewController> self(this);
    QPointer<YAVLocationAddLocationTableViewController> formGuard(form);
    // The form can call back after the screen has gone, so both are held by guarded pointers and
    // checked first.
    form->onSave = [self, formGuard](const QVariantMap& output) {
        if (self && formGuard) {
            self->addLocationDidSave(*formGuard, output);
        }
    };
    searching_ = false;
    searchBar_->setShowsCancel(false);
    searchResultsTable()->hide();
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        stack->push(form);
    } else {
        // Without a stack nobody takes the form over, so it is deleted here. The flag is taken
        // back as well, or the next appearance would skip onFindMe().
        delete form;
        addLocationViewPushed_ = false;
    }
}

// A place needs a name and a position. An empty name marks the required fields and leaves the form
// open; without a position nothing is selected.
void YAVLocationTableViewController::addLocationDidSave(YAVLocationAddLocationTableViewController& form,
                                                        const QVariantMap& output) {
    if (output.value(QStringLiteral("name")).toString().isEmpty()) {
        form.setHighlightRequiredFields(true);
        return;
    }
    const std::optional<DeviceLocation> location = controller_.location();
    if (!location) {
        return;
    }
    QVariantMap place = output;
    // The coordinates are stored as text with six decimals, 55.7558 becoming "55.755800", and
    // replace any "lat" and "lon" the form may have delivered.
    place.insert(QStringLiteral("lat"), QString::asprintf("%f", location->coordinate.latitude));
    place.insert(QStringLiteral("lon"), QString::asprintf("%f", location->coordinate.longitude));
    selected_ = place;
    // The new place is the user's choice: Add ends the pick as a tap on a listed place does.
    if (onSelect) {
        onSelect(*this);
    }
}

// On status 200 the new identifier is added to the place already in `selected_`, so that place
// must have been stored beforehand. Any other status goes back one screen; a missing response or
// status code reads as 0 and is treated the same way.
void YAVLocationTableViewController::onAddLocationRequest(const QVariantMap& result) {
    const QVariantMap response = result.value(QStringLiteral("response")).toMap();
    if (response.value(QStringLiteral("statusCode")).toInt() == 200) {
        selected_.insert(QStringLiteral("id"),
                         response.value(QStringLiteral("data")).toMap().value(QStringLiteral("locationId")));
        if (onSelect) {
            onSelect(*this);
        }
        return;
    }
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        stack->pop();
    }
}

// An empty title means no header, and heightForHeader() and viewForHeader() both follow from it.
// Section 0 thus has no header until the model knows an address for the position.
QString YAVLocationTableViewController::titleForHeader(TableView& table, int section) const {
    Q_UNUSED(table);
    if (section == 0) {
        const QVariantMap& reverse = model_.reverseGeocode();
        return reverse.isEmpty() ? QString()
                                 : uikit::loc(QStringLiteral("Near location string"))
                                       .replace(QStringLiteral("%@"), yavlocation::addressString(reverse));
    }
    return section == 1 ? uikit::loc(QStringLiteral("Not in list string")) : QString();
}

// Uses the same test as viewForHeader(), so space is reserved exactly when there is a header to
// fill it.
int YAVLocationTableViewController::heightForHeader(TableView& table, int section) {
    return titleForHeader(table, section).isEmpty() ? 0 : 28;
}

QWidget* YAVLocationTableViewController::viewForHeader(TableView& table, int section) {
    const QString title = titleForHeader(table, section);
    if (title.isEmpty()) {
        return nullptr;
    }
    auto* header = new QLabel;
    header->setObjectName(QStringLiteral("placesListHeader%1").arg(section));
    header->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: white; padding: 0 8px; }")
                              .arg(kHeaderColour.name()));
    header->setTextFormat(Qt::PlainText);
    header->setFont(platform::ui::Style::makeFont(14, QFont::Bold));
    // The 16 are the 8 pixels of padding on either side: a table 320 wide leaves 304 for the text.
    // The tooltip keeps the full title when it is cut.
    header->setText(header->fontMetrics().elidedText(title, Qt::ElideRight, std::max(0, table.width() - 16)));
    header->setToolTip(title);
    return header;
}
