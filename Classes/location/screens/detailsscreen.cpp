/*
 * Shows one place and carries out the actions the user picks for it. loadView fills the labels
 * from a private copy of the record, notes in flags_ what that copy lacks and asks a location
 * service for it; the reply is written back to the copy and to the labels. Directions need a
 * starting position, taken from the map screen or asked of the position provider, and each of
 * those paths ends in openDirections. Sending does not answer anybody from here: it hands the
 * record to the map screen in a queued call and pops back to it.
 */
#include "Classes/location/screens/detailsscreen.h"

#include "Classes/location/locationsettings.h"
#include "Classes/location/screens/mapscreen.h"
#include "Classes/location/screens/streetviewscreen.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imageviews.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/style.h"

#include <QLabel>
#include <QPixmap>
#include <QTimer>

using platform::ui::IndexPath;
using platform::ui::TableCell;
using platform::ui::TableView;

namespace {

// The order is the contract with didSelectRow, which switches on the same row numbers, and the
// count must equal what numberOfRows returns, because cellForRow indexes this array without a
// check. The texts are translated when a cell is filled, not here.
const QString kRowTexts[] = {QStringLiteral("Google Street View"), QStringLiteral("Directions from here"),
                             QStringLiteral("Open in Maps"), QStringLiteral("Search Web Info")};

// Word wrap matters to layoutViews, which asks these labels for heightForWidth to stack them.
// Plain text format keeps a name or address that contains markup characters from being rendered as
// rich text.
QLabel* textLabel(QWidget* parent, int size, QFont::Weight weight, platform::ui::StyleColor colour,
                  const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setFont(platform::ui::Style::makeFont(size, weight));
    platform::ui::Style::setTextColor(label, platform::ui::Style::current().color(colour));
    return label;
}

} // namespace

// The record is copied, so an address or map path fetched here does not change the opener's
// record. A null `data` becomes a copy of an empty record, which lets the other methods use data_
// without a null test.
MCLocationMapDetailsViewController::MCLocationMapDetailsViewController(const LocationDataPtr& data,
                                                                       MCLocationMapViewController* map,
                                                                       QWidget* parent)
    : Screen(parent), data_(MCLocationData::createWithLocationData(data ? *data : MCLocationData())),
      mapScreen_(map) {
    setObjectName(QStringLiteral("locationDetailsScreen"));
    setHidesTabBar(true);
}

// The service and the position manager go first, while this object can still be named as their
// delegate. The table is a child widget that the base destructor deletes only after the data
// source and delegate bases are gone, so its pointers are cleared here. It is null if loadView
// never ran.
MCLocationMapDetailsViewController::~MCLocationMapDetailsViewController() {
    service_.reset();
    positions_.reset();
    if (actions_) {
        actions_->setDataSource(nullptr);
        actions_->setDelegate(nullptr);
    }
}

void MCLocationMapDetailsViewController::loadView() {
    setTitle(uikit::loc(QStringLiteral("Info")));
    auto* background = this;
    background->setAutoFillBackground(true);
    QPalette palette = background->palette();
    palette.setColor(QPalette::Window,
                     platform::ui::Style::current().color(platform::ui::StyleColor::GroupedBackground));
    background->setPalette(palette);

    map_ = new QLabel(this);
    map_->setObjectName(QStringLiteral("staticMapImage"));
    map_->setAlignment(Qt::AlignCenter);
    map_->setStyleSheet(
        QStringLiteral("QLabel { border: 2px solid #BFBFBF; border-radius: 5px; background: white; }"));
    name_ = textLabel(this, 16, QFont::Bold, platform::ui::StyleColor::PrimaryText,
                      QStringLiteral("locationName"));
    address_ = textLabel(this, 13, QFont::Normal, platform::ui::StyleColor::PrimaryText,
                         QStringLiteral("locationAddress"));
    info_ = textLabel(this, 13, QFont::Normal, platform::ui::StyleColor::Link,
                      QStringLiteral("locationDistance"));
    rating_ = textLabel(this, 13, QFont::Normal, platform::ui::StyleColor::SecondaryText,
                        QStringLiteral("locationRating"));
    spinner_ = new uikit::RotatingImageView(
        uikit::Artwork::image(QStringLiteral("connecting_spinner"), devicePixelRatioF()), 0.8, this);
    spinner_->setObjectName(QStringLiteral("detailsSpinner"));
    spinner_->hide();

    actions_ = new TableView(platform::ui::TableStyle::Grouped, this);
    actions_->setObjectName(QStringLiteral("detailsActions"));
    actions_->setDataSource(this);
    actions_->setDelegate(this);
    actions_->setScrollEnabled(false);

    send_ = new uikit::StyledButton(uikit::StyledButton::Green | uikit::StyledButton::Big, QString(), this);
    send_->setObjectName(QStringLiteral("sendThisLocationButton"));
    send_->setText(uikit::loc(QStringLiteral("Send This Location")));
    send_->setAccessibleName(send_->text());
    // Read once, when the view loads: the button works only if the map screen still exists and is
    // in sender mode. A later change of that mode does not reach the button.
    send_->setEnabled(mapScreen_ && mapScreen_->isSender());
    connect(send_, &QAbstractButton::clicked, this, [this] { onSendPlaceClicked(); });

    name_->setText(data_->getProperty(QStringLiteral("name")));
    address_->setText(data_->getProperty(QStringLiteral("formatted_address")));
    showStaticMapImage(data_->staticMapFilePathFull());
    // A path alone is not enough, since the file it names may no longer be there; an empty path
    // and a missing file are treated alike.
    if (data_->staticMapFilePathFull().isEmpty() ||
        !MLocationUtils::isFileExists(data_->staticMapFilePathFull())) {
        flags_ |= infobits::DisplayOnlyMarker;
    }
    if (data_->getProperty(QStringLiteral("formatted_address")).isEmpty()) {
        flags_ |= infobits::Address;
    }
    // A record that already has its map file and address leaves flags_ at 0, and then no service
    // is created and no spinner appears. The spinner starts only for a request the service
    // accepted.
    if (flags_ != 0) {
        service_ = std::make_unique<MCLocationService>();
        if (service_->detectInfoByLocation(data_, flags_, this) == LocStatus::Done && service_) {
            spinner_->show();
            spinner_->startAnimating();
        }
    }
    if (const PlaceItemPtr item = data_->placesItem()) {
        const QString dist = item->getString(QStringLiteral("distText"));
        const QString dur = item->getString(QStringLiteral("durText"));
        // Both values go in with one arg() call, so a percent sign inside the first is not taken
        // for a placeholder. "1.2 km" and "15 min" give "1.2 km, 15 min"; with both empty the
        // label stays blank and layoutViews gives it no height.
        info_->setText(dist.isEmpty() && dur.isEmpty() ? QString() : QStringLiteral("%1, %2").arg(dist, dur));
        const double rating = item->getProperty(QStringLiteral("rating")).toDouble();
        // A missing rating converts to 0 and so counts as none. A rating of 4 is shown with one
        // decimal, as 4.0.
        if (rating != 0) {
            rating_->setText(
                QStringLiteral("%1 %2").arg(uikit::loc(QStringLiteral("Rating"))).arg(rating, 0, 'f', 1));
        }
    }
    layoutViews();
}

// Places everything by hand from the top down, each label starting where the one above ends, so it
// must run again whenever a text or the size changes. A resize can come before loadView, when
// there is nothing to place yet.
void MCLocationMapDetailsViewController::layoutViews() {
    if (!map_) {
        return;
    }
    const int w = width();
    const QSize mapSize(120, 112);
    map_->setGeometry(12, 12, mapSize.width(), mapSize.height());
    spinner_->setGeometry(12 + mapSize.width() / 2 - 10, 12 + mapSize.height() / 2 - 10, 20, 20);
    const int left = 12 + mapSize.width() + 12;
    // For a width of 320 the text starts at 144 and gets 320 - 144 - 12 = 164 pixels. The minimum
    // of 80 keeps heightForWidth meaningful on a very narrow screen.
    const int textWidth = std::max(80, w - left - 12);
    name_->setGeometry(left, 12, textWidth, name_->heightForWidth(textWidth));
    int y = name_->geometry().bottom() + 4;
    address_->setGeometry(left, y, textWidth, address_->heightForWidth(textWidth));
    y = address_->geometry().bottom() + 4;
    info_->setGeometry(left, y, textWidth, info_->text().isEmpty() ? 0 : info_->heightForWidth(textWidth));
    y = info_->geometry().bottom() + 2;
    rating_->setGeometry(left, y, textWidth,
                         rating_->text().isEmpty() ? 0 : rating_->heightForWidth(textWidth));
    // The table starts below whichever column is taller. The map ends at 124, so with short texts
    // the table begins at 134; a rating line that ends at 150 pushes it to 160.
    const int top = std::max(12 + mapSize.height(), rating_->geometry().bottom()) + 10;
    const int sendHeight = 44;
    // Room for the four rows, 20 of padding and the 30 that heightForFooter returns; a change to
    // the rows or the footer has to be repeated here, because the table does not scroll.
    const int tableHeight = 4 * TableView::kDefaultRowHeight + 20 + 30;
    // On a low screen the table gives way to the button: with a height of 480 and a top of 134 it
    // gets at most 480 - 134 - 44 - 20 = 282, and never less than 0. The button then follows the
    // table or stays 10 above the bottom edge, whichever is higher.
    actions_->setGeometry(0, top, w, std::min(tableHeight, std::max(0, height() - top - sendHeight - 20)));
    send_->setGeometry(12, std::min(actions_->geometry().bottom() + 6, height() - sendHeight - 10), w - 24,
                       sendHeight);
}

void MCLocationMapDetailsViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layoutViews();
}

// An empty path, a missing file and an unreadable one all load as a null image and end in the
// placeholder. The target of 116 by 108 is the 120 by 112 label less its 2 pixel border on each
// side; an image with a pixel ratio of 2 is scaled to fit 232 by 216.
void MCLocationMapDetailsViewController::showStaticMapImage(const QString& path) {
    QImage image(path);
    if (image.isNull()) {
        image = uikit::Artwork::image(QStringLiteral("locationInfoPlaceholder"), devicePixelRatioF());
    }
    map_->setPixmap(QPixmap::fromImage(image.scaled(QSize(116, 108) * image.devicePixelRatio(),
                                                    Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// isVisible is true only while the screen itself is visible too, so this returns false behind
// another screen even if a request is still running. It also covers the wait for a position, which
// uses the same spinner.
bool MCLocationMapDetailsViewController::isFetching() const {
    return spinner_ && spinner_->isVisible();
}

void MCLocationMapDetailsViewController::stopSpinner() {
    if (spinner_) {
        spinner_->stopAnimating();
        spinner_->hide();
    }
}

// Each part is copied only if its bit is in flags_, so what was not asked for keeps the value the
// record came with. A null reply just ends the wait. The new address may wrap to more lines, hence
// the fresh layout.
void MCLocationMapDetailsViewController::onLocationInfoResponse(const LocationDataPtr& reply) {
    stopSpinner();
    if (reply && (flags_ & infobits::StaticMap)) {
        data_->setStaticMapFilePath(reply->staticMapFilePath());
        showStaticMapImage(reply->staticMapFilePathFull());
    }
    if (reply && (flags_ & infobits::Address)) {
        data_->setPlacemark(reply->placemark());
        address_->setText(reply->getProperty(QStringLiteral("formatted_address")));
        layoutViews();
    }
}

// The screen stays usable with what it has; the request is made only in loadView, so it is not
// repeated while the screen lives.
void MCLocationMapDetailsViewController::onLocationInfoError(const LocationError&) {
    stopSpinner();
}

int MCLocationMapDetailsViewController::numberOfRows(TableView&, int) const {
    return 4;
}

// Row 0 has a reuse identifier of its own because it alone sets an image and nothing clears it:
// with a shared identifier a recycled cell could bring the icon to a text row. Name and text are
// set on reused cells as well.
TableCell* MCLocationMapDetailsViewController::cellForRow(TableView& table, IndexPath index) {
    const QString id = index.row == 0 ? QStringLiteral("GSTCellId") : QStringLiteral("GActCellId");
    TableCell* cell = table.dequeueReusableCell(id);
    if (!cell) {
        cell = new TableCell(platform::ui::CellStyle::Default, id);
        cell->setAccessory(platform::ui::CellAccessory::DisclosureIndicator);
    }
    cell->setObjectName(QStringLiteral("detailsAction%1").arg(index.row));
    cell->textLabel()->setText(uikit::loc(kRowTexts[index.row]));
    if (index.row == 0) {
        cell->imageView()->setPixmap(QPixmap::fromImage(
            uikit::Artwork::image(uikit::Artwork::baseName(MCLocationSettings::instance().MVLocationInfoIcon),
                                  devicePixelRatioF())));
    }
    return cell;
}

int MCLocationMapDetailsViewController::heightForFooter(TableView&, int) {
    return 30;
}

void MCLocationMapDetailsViewController::didSelectRow(TableView& table, IndexPath index) {
    switch (index.row) {
    case 0:
        onOpenStreetViewClicked();
        break;
    case 1:
        onShowDirectionsClicked();
        break;
    case 2:
        onOpenMapsClicked();
        break;
    default:
        onSearchThisPlace();
        break;
    }
    table.deselectRow(index, true);
}

void MCLocationMapDetailsViewController::onOpenStreetViewClicked() {
    MCLocationGANHelper::sendGANData(QStringLiteral("location open street view"));
    // The stack is tested before the screen is created, so none is made that could not be pushed.
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        auto* street = new MCLocationMapStreetViewController();
        stack->push(street, true);
        street->showStreetViewImage(data_->coordinate());
    }
}

// Uses the map's known position if there is one. Otherwise it asks the provider and returns, and
// onLocationResponse or onLocationError opens the directions later. If the query cannot start,
// they open at once without a starting point.
void MCLocationMapDetailsViewController::onShowDirectionsClicked() {
    MCLocationGANHelper::sendGANData(QStringLiteral("location open directions from here"));
    if (mapScreen_ && mapScreen_->userLocation()) {
        openDirections(mapScreen_->userLocation());
        return;
    }
    if (!positions_) {
        positions_ = std::make_unique<MCLocationProviderManager>();
    }
    if (positions_->createProvider() == LocStatus::Done &&
        positions_->detectLocation(this) == LocStatus::Done) {
        spinner_->show();
        spinner_->startAnimating();
        return;
    }
    openDirections(std::nullopt);
}

void MCLocationMapDetailsViewController::onLocationResponse(const LocationDataPtr& fix) {
    openDirections(fix && fix->hasLocationCoordinates() ? std::optional(fix->coordinate()) : std::nullopt);
}

void MCLocationMapDetailsViewController::onLocationError(const LocationError&) {
    // Without a position the directions start wherever the maps site puts them, never at 0,0.
    openDirections(std::nullopt);
}

// A start of 40.7, -74 becomes "saddr=40.700000,-74.000000"; without a start the parameter is left
// out altogether. The spinner is stopped here because the answers of the position query end here
// too.
void MCLocationMapDetailsViewController::openDirections(const std::optional<LocationCoordinate>& start) {
    stopSpinner();
    const LocationCoordinate to = data_->coordinate();
    const QString site = MCLocationSettings::instance().GMMapUrl;
    const QString url =
        start ? QString::asprintf("%s?saddr=%f,%f&daddr=%f,%f&t=m", site.toUtf8().constData(),
                                  start->latitude, start->longitude, to.latitude, to.longitude)
              : QString::asprintf("%s?daddr=%f,%f&t=m", site.toUtf8().constData(), to.latitude, to.longitude);
    MLocationUtils::openApplication(url);
}

void MCLocationMapDetailsViewController::onOpenMapsClicked() {
    MCLocationGANHelper::sendGANData(QStringLiteral("location open Google Maps"));
    const LocationCoordinate c = data_->coordinate();
    MLocationUtils::openApplication(
        QString::asprintf("%s?ll=%f,%f&t=m", MCLocationSettings::instance().GMMapUrl.toUtf8().constData(),
                          c.latitude, c.longitude));
}

void MCLocationMapDetailsViewController::onSearchThisPlace() {
    MCLocationGANHelper::sendGANData(QStringLiteral("location open search for place"));
    const QString text = data_->getProperty(QStringLiteral("placeNameAddress"));
    MLocationUtils::openSearchWEBPage(text, text, this);
}

void MCLocationMapDetailsViewController::onSendPlaceClicked() {
    MCLocationGANHelper::sendGANData(QStringLiteral("location send place from details"));
    // Dropped before leaving, so that a pending answer does not arrive at a screen that is on its
    // way out.
    service_.reset();
    // The map and the record are copied to locals because the queued call may run after this
    // screen is gone.
    QPointer<MCLocationMapViewController> map = mapScreen_;
    const LocationDataPtr data = data_;
    if (!map) {
        return;
    }
    // The map's own send pops the stack again, so it has to wait until the pop below has finished.
    // The map is the timer's context, so the call is dropped if the map is destroyed first.
    QTimer::singleShot(0, map, [map, data] {
        if (map) {
            map->sendLocationDataToDelegate(data);
        }
    });
    // Popping may delete this screen: nothing of it is touched afterwards.
    if (platform::ui::NavigationStack* stack = navigationStack()) {
        stack->popTo(map, false);
    }
}
