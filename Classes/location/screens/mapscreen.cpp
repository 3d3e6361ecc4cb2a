/*
 * Runs the map on which the user chooses a place to send, or looks at a location that was handed
 * in. detectLocationWithPlaces waits for the device's position and then asks for nearby places;
 * showLocation pins a given record and puts that request off until the places panel opens. Both
 * work on data_, the main location, from which the pins and the panels' lists are drawn. Nearby
 * and keyword requests share one service and one pair of callbacks, which route the answer by the
 * panel that is open. sendLocationDataToDelegate ends the visit and answers the delegate at most
 * once.
 */
#include "Classes/location/screens/mapscreen.h"

#include "Classes/location/locationsettings.h"
#include "Classes/location/screens/detailsscreen.h"
#include "Classes/location/screens/mapview.h"
#include "Classes/location/screens/segmentedcontrol.h"
#include "Classes/location/screens/streetviewscreen.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/systeminfo.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/alert.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/style.h"

#include <QPushButton>
#include <QTimer>
#include <QToolButton>

namespace {

// The map type the user chose last, kept between screens and launches.
const QString kMapTypeKey = QStringLiteral("location.mapType");
// Metres across the region shown around a location.
constexpr double kRegionMetres = 250.0;

// The button shows only an icon, so the text goes into the accessible name and the tooltip. The
// icon is taken for the parent's pixel ratio.
QToolButton* roundButton(QWidget* parent, const QString& icon, const QString& name,
                         const QString& accessible) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessible);
    button->setToolTip(accessible);
    button->setIcon(uikit::Artwork::icon(icon, parent->devicePixelRatioF()));
    button->setIconSize(QSize(24, 24));
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(255,255,255,235); border: 1px solid #9CA7AE;"
                       " border-radius: 6px; } QToolButton:pressed { background: #D9DEE0; }"));
    return button;
}

// Only the top corners are rounded, because layoutViews sets these buttons flush with the lower
// edge of the map, like a tab.
QPushButton* tabButton(QWidget* parent, const QString& text, const QString& name) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAccessibleName(text);
    button->setFont(platform::ui::Style::makeFont(13, QFont::Bold));
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: #3D6E9E; color: white; border: none;"
                       " border-top-left-radius: 6px; border-top-right-radius: 6px; padding: 0 10px; }"
                       " QPushButton:pressed { background: #2C5378; }"));
    return button;
}

} // namespace

// The child widgets do not exist until loadView has run, which is why detectLocationWithPlaces,
// showLocation and the two methods that open panels call loadViewIfNeeded first.
MCLocationMapViewController::MCLocationMapViewController(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("mapScreen"));
    setHidesTabBar(true);
}

MCLocationMapViewController::~MCLocationMapViewController() {
    // Going away answers nobody: the service and the detection forget this screen without a callback.
    service_.reset();
    positions_.reset();
    // Both panels were given a pointer to this screen and, as child widgets, are deleted only by
    // the base destructor, so they are told to let go of their data now.
    if (panel_) {
        panel_->freeDataBeforeDestroy();
    }
    if (search_) {
        search_->freeDataBeforeDestroy();
    }
}

void MCLocationMapViewController::loadView() {
    setTitle(uikit::loc(QStringLiteral("Share Location")));
    map_ = new MCMapView(this);
    map_->setCalloutLeftIcon(
        MCLocationSettings::instance().MVLocationInfoIcon.isEmpty()
            ? QString()
            : uikit::Artwork::baseName(MCLocationSettings::instance().MVLocationInfoIcon));
    // Passes a tap on a pin to the list. The main pin has a null placesItem, and that null is what
    // the panel receives for it. The index is checked against the current pins before it is used.
    map_->onSelected = [this](int index) {
        MCLocationGANHelper::sendGANData(QStringLiteral("location map view annotation selected"));
        if (panel_ && index >= 0 && index < map_->annotations().size()) {
            panel_->selectItemByPlace(map_->annotations()[index].placesItem);
        }
    };
    map_->onDeselected = [] {
        MCLocationGANHelper::sendGANData(QStringLiteral("location map view annotation deselected"));
    };
    map_->onCalloutLeft = [this](int index) { showStreetView(index); };
    map_->onCalloutRight = [this](int index) { showInfoDetails(index); };

    mapType_ = new MCSegmentedControl({uikit::loc(QStringLiteral("Standard")),
                                       uikit::loc(QStringLiteral("Satellite")),
                                       uikit::loc(QStringLiteral("Hybrid"))},
                                      this);
    mapType_->setObjectName(QStringLiteral("mapTypeControl"));
    mapType_->setTint(QColor(195, 191, 182));
    // A stored number outside the three segments is pulled back into range: 7 becomes 2 and -1
    // becomes 0. The cast below relies on MapType having the same order as the segments.
    const int stored = platform::UserDefaults::standard().integer(kMapTypeKey, 0);
    mapType_->setSelectedSegment(std::clamp(stored, 0, 2));
    map_->setMapType(MapType(mapType_->selectedSegment()));
    // Attached after the stored type was restored, so the restoring itself does not run this
    // handler and write the setting again.
    mapType_->onValueChanged = [this](int index) {
        platform::UserDefaults::standard().setValue(kMapTypeKey, index);
        const MapType type = index == 1   ? MapType::Satellite
                             : index == 2 ? MapType::Hybrid
                                          : MapType::Standard;
        if (map_->mapType() != type) {
            map_->setMapType(type);
        }
    };

    showUser_ = roundButton(this, QStringLiteral("my-location-icon"), QStringLiteral("showMyLocationButton"),
                            uikit::loc(QStringLiteral("My location")));
    connect(showUser_, &QToolButton::clicked, this, [this] { onShowMyLocation(); });
    showDestination_ = roundButton(this, QStringLiteral("pin-icon"), QStringLiteral("showDestinationButton"),
                                   uikit::loc(QStringLiteral("Back to the location")));
    connect(showDestination_, &QToolButton::clicked, this, [this] { onShowDestination(); });
    // Stays disabled until showLocation receives a record that has a location.
    showDestination_->setEnabled(false);
    openPlaces_ =
        tabButton(this, uikit::loc(QStringLiteral("Nearby places")), QStringLiteral("openPlacesButton"));
    connect(openPlaces_, &QPushButton::clicked, this, [this] { showPlacesView(true); });
    closePlaces_ =
        tabButton(this, uikit::loc(QStringLiteral("Hide places")), QStringLiteral("closePlacesButton"));
    connect(closePlaces_, &QPushButton::clicked, this, [this] { showPlacesView(false); });
    manageControlsOnShowPlaces(false);
    layoutViews();
}

// Decided by the screen's own shape, not by the device's orientation; a square counts as portrait.
bool MCLocationMapViewController::isLandscape() const {
    return width() > height();
}

// isHidden tells whether the panel itself was hidden. Unlike isVisible it does not turn false when
// a details screen covers the map, so an answer that arrives meanwhile still reaches the panel.
bool MCLocationMapViewController::isPlacesPanelVisible() const {
    return panel_ && !panel_->isHidden();
}

bool MCLocationMapViewController::isPlacesSearchViewVisible() const {
    return search_ && !search_->isHidden();
}

void MCLocationMapViewController::showPlacesSearchView(bool show) {
    loadViewIfNeeded();
    if (show) {
        // The two panels use the same part of the screen, so the places panel is closed before the
        // search panel opens.
        if (isPlacesPanelVisible()) {
            showPlacesView(false);
        }
        if (!search_) {
            search_ = new MCLocationMapPlacesSearchView(this, QRect(), this);
        }
    }
    if (search_) {
        search_->showView(show);
    }
    // The places tab waits while the search panel takes its place.
    manageControlsOnShowPlaces(false);
    // Has to follow manageControlsOnShowPlaces, which has just shown this tab again for a sender.
    if (show) {
        openPlaces_->hide();
    }
    layoutViews();
}

std::optional<LocationCoordinate> MCLocationMapViewController::userLocation() const {
    return map_ ? map_->userLocation() : std::nullopt;
}

// Only starts the work: Done means the delegate was accepted, and the chosen place comes later
// through sendLocationDataToDelegate. A null delegate is refused before anything changes.
LocStatus MCLocationMapViewController::detectLocationWithPlaces(MILocationResponseDelegate* delegate) {
    if (!delegate) {
        return LocStatus::NoDelegate;
    }
    loadViewIfNeeded();
    delegate_ = delegate;
    // A delegate that is also a QObject is tracked, so its destruction is noticed. guarded_ is
    // needed besides the pointer because a null guard alone could mean either "destroyed" or "not
    // a QObject". A delegate of the second kind must outlive the request.
    if (auto* object = dynamic_cast<QObject*>(delegate)) {
        delegateGuard_ = object;
        guarded_ = true;
    }
    showDestination_->hide();
    // Set before the position query starts, because userLocationUpdated reads it to tell the first
    // fix, which triggers the places request, from later ones.
    needToRequestPlaces_ = true;
    startUserLocation();
    return LocStatus::Done;
}

// Works on a copy, so places found later do not end up in the caller's record; null gives an empty
// one.
LocStatus MCLocationMapViewController::showLocation(const LocationDataPtr& data) {
    loadViewIfNeeded();
    if (data && data->location()) {
        showDestination_->setEnabled(true);
    }
    data_ = data ? MCLocationData::createWithLocationData(*data) : MCLocationData::create();
    putAnnotation();
    // Nothing is requested yet: showPlacesView uses up this flag the first time the panel opens.
    canRequestPlaces_ = true;
    openPlaces_->hide();
    return LocStatus::Done;
}

void MCLocationMapViewController::startUserLocation() {
    // Comes first because userLocationUpdated ignores fixes while this is false.
    showsUser_ = true;
    map_->setShowsUserLocation(true);
    if (!positions_) {
        positions_ = std::make_unique<MCLocationProviderManager>();
        if (positions_->createProvider() != LocStatus::Done) {
            return;
        }
    }
    // A query that is already running will answer this screen anyway, so no second one is started.
    if (!positions_->isQuerying()) {
        positions_->detectLocation(this);
    }
}

// Does not cancel a running position query; a fix that still arrives is dropped by
// userLocationUpdated because showsUser_ is false. The map may not exist yet when a screen that
// never loaded goes away.
void MCLocationMapViewController::stopUserLocation() {
    showsUser_ = false;
    if (map_) {
        map_->setShowsUserLocation(false);
    }
}

void MCLocationMapViewController::onLocationResponse(const LocationDataPtr& fix) {
    if (!fix || !fix->location()) {
        return;
    }
    userLocationUpdated(fix->coordinate(), fix);
}

void MCLocationMapViewController::onLocationError(const LocationError&) {
    // Without a position the own location stays unknown; the places panel says so.
    if (needToRequestPlaces_ && sender_) {
        showPlacesView(true);
        if (panel_) {
            panel_->onErrorOccured();
        }
    }
}

// The first fix after detectLocationWithPlaces also fetches the places and opens the panel; later
// fixes only move the dot and the map. A fix is ignored while the own location is switched off,
// and a coordinate of exactly 0 counts as no position.
void MCLocationMapViewController::userLocationUpdated(LocationCoordinate c, const LocationDataPtr& fix) {
    if (!showsUser_ || c.latitude == 0 || c.longitude == 0) {
        return;
    }
    map_->setUserLocation(c);
    if (!needToRequestPlaces_) {
        showLocationByCoord(c);
        return;
    }
    needToRequestPlaces_ = false;
    showLocationByCoord(c);
    // A location set by showLocation stays the main one; the fix takes its place only if there is
    // none. requestPlacesData needs data_, so this must come before it.
    if (!data_) {
        data_ = fix ? fix : MCLocationData::initWithCoordinates(c);
    }
    requestPlacesData();
    showPlacesView(true);
}

// The two masks differ only in bit 1, which is left out when the record reports that bit as
// requested already. The service is created on demand and lives until an answer or an error drops
// it.
LocStatus MCLocationMapViewController::requestPlacesData() {
    if (!data_) {
        return LocStatus::MissingArgument;
    }
    if (!service_) {
        service_ = std::make_unique<MCLocationService>();
    }
    return service_->detectInfoByLocation(data_, data_->hasRequestedInfo(1) ? 40 : 41, this);
}

void MCLocationMapViewController::searchForPlaces(const QString& text) {
    if (!data_) {
        return;
    }
    if (!service_) {
        service_ = std::make_unique<MCLocationService>();
    }
    // The search starts from the main location without the places found before: a search that finds
    // nothing answers the record as it was given, and must not list the last search's places again.
    const LocationDataPtr query = MCLocationData::createWithLocationData(*data_);
    query->setPlaces({});
    // A search that cannot start (another request of the screen runs, or no keywords) says so in the
    // panel.
    if (service_->searchPlacesByKeywords(query, text, this) != LocStatus::Done && search_) {
        search_->onErrorOccured();
    }
}

// The answer does not say which request it belongs to, so the open panel decides, the places panel
// first. With neither open the record is not taken over, and the pins are redrawn from the old
// one.
void MCLocationMapViewController::onLocationInfoResponse(const LocationDataPtr& data) {
    if (isPlacesPanelVisible() && data) {
        data_ = data;
        panel_->setPlacesData(data->places(), this);
    } else if (isPlacesSearchViewVisible() && data) {
        data_ = data;
        // A keyword search answers its places as the places request does (the record's list of
        // searched places is never filled).
        search_->setPlacesData(data->places(), this);
    }
    // The service is still running the call that led here, so it must not be destroyed now; the
    // timer drops it once control is back in the event loop. Should the screen go first, the timer
    // goes with it.
    QTimer::singleShot(0, this, [this] { service_.reset(); });
    // Later fixes would centre the map on the user again and pull it away from the pins drawn
    // next.
    stopUserLocation();
    putAnnotation();
}

// An open search panel gets the error first; otherwise the places panel gets it, even while
// hidden. The pins are redrawn so that the main location is centred and selected again.
void MCLocationMapViewController::onLocationInfoError(const LocationError&) {
    if (isPlacesSearchViewVisible()) {
        search_->onErrorOccured();
    } else if (panel_) {
        panel_->onErrorOccured();
    }
    QTimer::singleShot(0, this, [this] { service_.reset(); });
    stopUserLocation();
    putAnnotation();
}

// Rebuilds the whole list, with the main pin at index 0 and the places after it in the order of
// the record. Three places in an open panel give four pins, 1 to 3 being the places; with no panel
// open only the main pin remains. The final selection relies on that order.
void MCLocationMapViewController::putAnnotation() {
    if (!data_ || !map_) {
        return;
    }
    const MCLocationSettings& settings = MCLocationSettings::instance();
    QList<MCLocationAnnotation> annotations;
    MCLocationAnnotation main{data_->coordinate(),
                              data_->getProperty(QStringLiteral("name")),
                              data_->getProperty(QStringLiteral("formatted_address")),
                              settings.MVPinColor,
                              true,
                              nullptr};
    annotations.append(main);
    // The pins of the places listed in the panel on show.
    if (isPlacesPanelVisible() || isPlacesSearchViewVisible()) {
        for (const PlaceItemPtr& item : data_->places()) {
            annotations.append({item->getCoordinates(), item->getString(QStringLiteral("name")),
                                item->getString(QStringLiteral("vicinity")), settings.GPPinColor, false,
                                item});
        }
    }
    map_->setAnnotations(annotations);
    showLocationByCoord(data_->coordinate());
    map_->selectAnnotation(0);
}

void MCLocationMapViewController::showLocationByCoord(LocationCoordinate c) {
    map_->showRegion(c, kRegionMetres);
}

// Turns a pin's index into a record. The main pin answers data_ itself, not a copy, while a place
// pin gets a new record built from its item. An index outside the current pins gives null, on
// which the callers do nothing.
LocationDataPtr MCLocationMapViewController::dataForAnnotation(int annotation) const {
    if (!map_ || annotation < 0 || annotation >= map_->annotations().size()) {
        return nullptr;
    }
    const MCLocationAnnotation& a = map_->annotations()[annotation];
    if (a.isMainPin) {
        return data_;
    }
    return MCLocationData::initWithPlaceItem(a.placesItem);
}

void MCLocationMapViewController::showInfoDetails(int annotation) {
    const LocationDataPtr data = dataForAnnotation(annotation);
    platform::ui::NavigationStack* stack = navigationStack();
    if (!data || !stack) {
        return;
    }
    MCLocationGANHelper::sendGANData(QStringLiteral("location open details view"));
    // The details screen gets this screen as well, since it reads the sender mode and the user's
    // position from it and sends the place through it.
    stack->push(new MCLocationMapDetailsViewController(data, this), true);
}

void MCLocationMapViewController::showStreetView(int annotation) {
    const LocationDataPtr data = dataForAnnotation(annotation);
    platform::ui::NavigationStack* stack = navigationStack();
    if (!data || !stack) {
        return;
    }
    MCLocationGANHelper::sendGANData(QStringLiteral("location open street view"));
    auto* street = new MCLocationMapStreetViewController();
    stack->push(street, true);
    street->showStreetViewImage(data->coordinate());
}

void MCLocationMapViewController::onPlaceSelected(const PlaceItemPtr& item) {
    MCLocationGANHelper::sendGANData(QStringLiteral("location select place in places table"));
    if (!map_ || !data_) {
        return;
    }
    // A null item stands for the main location, which is not a place from the list.
    showLocationByCoord(item ? item->getCoordinates() : data_->coordinate());
    const QList<MCLocationAnnotation>& annotations = map_->annotations();
    for (int i = 0; i < annotations.size(); ++i) {
        // Compared by pointer, so the item must come from the list the pins were built from. A
        // null item finds the main pin, whose placesItem is null too.
        if (annotations[i].placesItem == item) {
            map_->selectAnnotation(i);
            return;
        }
    }
}

// A null item sends the main location. The event is logged only after the record was accepted.
void MCLocationMapViewController::onSendLocation(const PlaceItemPtr& item) {
    const LocationDataPtr data = item ? MCLocationData::initWithPlaceItem(item) : data_;
    if (sendLocationDataToDelegate(data)) {
        MCLocationGANHelper::sendGANData(item
                                             ? QStringLiteral("location send place from places table")
                                             : QStringLiteral("location send my location from places table"));
    }
}

// A record without coordinates is refused and the screen stays open. True means the record was
// accepted, even if there is no delegate to receive it, as after showLocation alone.
bool MCLocationMapViewController::sendLocationDataToDelegate(const LocationDataPtr& data) {
    if (!data || !data->hasLocationCoordinates()) {
        return false;
    }
    // Taken out and cleared before anything else happens, so a second send cannot answer the same
    // delegate again.
    MILocationResponseDelegate* delegate = delegate_;
    const bool alive = !guarded_ || delegateGuard_;
    delegate_ = nullptr;
    if (platform::ui::NavigationStack* stack = navigationStack(); stack && stack->screens().contains(this)) {
        // Screens above the map, such as the details, are removed first without animation, so that
        // the animated pop removes the map itself. The delegate is called afterwards and finds the
        // stack already settled.
        stack->popTo(this, false);
        stack->pop(true);
    }
    if (delegate && alive) {
        delegate->onLocationResponse(data);
    }
    stopUserLocation();
    positions_.reset();
    service_.reset();
    return true;
}

// Works as a switch: a press while the location is shown turns it off and leaves the map where it
// is. When it is turned on, the last known position is shown at once, before a new fix arrives.
void MCLocationMapViewController::onShowMyLocation() {
    MCLocationGANHelper::sendGANData(QStringLiteral("location press on my location"));
    if (showsUser_) {
        stopUserLocation();
        return;
    }
    startUserLocation();
    if (map_->userLocation()) {
        showLocationByCoord(*map_->userLocation());
    }
}

void MCLocationMapViewController::onShowDestination() {
    MCLocationGANHelper::sendGANData(QStringLiteral("location press on contact location"));
    if (!data_) {
        return;
    }
    showLocationByCoord(data_->coordinate());
    const QList<MCLocationAnnotation>& annotations = map_->annotations();
    for (int i = 0; i < annotations.size(); ++i) {
        // The main pin comes first in the list, so it wins over a place with the same coordinates.
        if (annotations[i].isEqualCoord(data_->coordinate())) {
            map_->selectAnnotation(i);
            return;
        }
    }
}

void MCLocationMapViewController::showPlacesView(bool show) {
    loadViewIfNeeded();
    if (show) {
        // Created on first use with the places known so far; closing only hides it, so the same
        // panel and its list come back next time.
        if (!panel_) {
            panel_ = new MCLocationMapPlacesTableViewContainer(data_ ? data_->places() : PlaceList(), this,
                                                               QRect(), this);
        }
        panel_->show();
    } else if (panel_) {
        panel_->hide();
    }
    // The panel's visibility and the buttons must be settled before layoutViews, which reads that
    // visibility to divide the screen.
    manageControlsOnShowPlaces(show);
    layoutViews();
    // Runs the request that showLocation put off, once, on the first opening. Both flags are
    // cleared beforehand, so neither a reopening nor a later fix asks for the places again.
    if (canRequestPlaces_ && show) {
        canRequestPlaces_ = false;
        needToRequestPlaces_ = false;
        requestPlacesData();
    }
}

// Passing false also hides the places panel, not just its button. The two tabs take turns and
// appear only for a sender; the button for the own location gives way while the panel is open.
void MCLocationMapViewController::manageControlsOnShowPlaces(bool show) {
    if (panel_ && !show) {
        panel_->hide();
    }
    closePlaces_->setVisible(show && sender_);
    openPlaces_->setVisible(!show && sender_);
    showUser_->setVisible(!show);
}

// Divides the screen between the map and the open panel. In landscape the panel takes the left
// half, and the map gets the odd pixel: a width of 801 gives 400 and 401. In portrait the map
// keeps nine twentieths, so a height of 480 gives it 216 and the panel 264.
void MCLocationMapViewController::layoutViews() {
    if (!map_) {
        return;
    }
    const int w = width();
    const int h = height();
    const bool open = isPlacesPanelVisible() || isPlacesSearchViewVisible();
    QRect mapRect(0, 0, w, h);
    QRect panelRect;
    if (isLandscape()) {
        if (open) {
            panelRect = QRect(0, 0, w / 2, h);
            mapRect = QRect(w / 2, 0, w - w / 2, h);
        }
    } else if (open) {
        const int panelTop = h * 9 / 20;
        panelRect = QRect(0, panelTop, w, h - panelTop);
        mapRect = QRect(0, 0, w, panelTop);
    }
    map_->setGeometry(mapRect);
    if (panel_) {
        // A closed panel is parked below the lower edge with no height.
        panel_->setNewFrame(panelRect.isEmpty() || !isPlacesPanelVisible() ? QRect(0, h, w, 0) : panelRect);
    }
    if (isPlacesSearchViewVisible()) {
        search_->setGeometry(panelRect);
    }
    // Buttons at the top corners, the map type and the places tab along the bottom, so that a callout
    // over the centre covers none of them.
    showUser_->setGeometry(mapRect.left() + 10, 10, 36, 36);
    showDestination_->setGeometry(mapRect.right() - 45, 10, 36, 36);
    // Both tabs get the width of the wider text, so the tab keeps its place and size when one
    // replaces the other.
    const int tabWidth = std::max(openPlaces_->sizeHint().width(), closePlaces_->sizeHint().width()) + 8;
    openPlaces_->setGeometry(mapRect.right() - tabWidth - 9, mapRect.bottom() - 29, tabWidth, 30);
    closePlaces_->setGeometry(mapRect.right() - tabWidth - 9, mapRect.bottom() - 29, tabWidth, 30);
    const bool tabShown = sender_;
    // The 30 is made of three gaps of 10: left, between and right. On a map 320 wide with a tab of
    // 110 the control gets 180, from 10 to 190, and the tab starts at 200. Without a tab it
    // reaches its limit of 240.
    const int typeWidth = std::min(240, mapRect.width() - (tabShown ? tabWidth + 30 : 20));
    mapType_->setGeometry(mapRect.left() + 10, mapRect.bottom() - 39, typeWidth, 30);
    // The panels are created later than these controls and would lie above them, so the controls
    // are raised on each layout.
    mapType_->raise();
    showUser_->raise();
    showDestination_->raise();
    openPlaces_->raise();
    closePlaces_->raise();
}

void MCLocationMapViewController::resizeEvent(QResizeEvent* event) {
    Screen::resizeEvent(event);
    layoutViews();
}

void MCLocationMapViewController::didRotate(platform::ui::Orientation) {
    layoutViews();
}

void MCLocationMapViewController::viewWillDisappear(bool) {
    platform::ui::NavigationStack* stack = navigationStack();
    // Leaving for the details or street view keeps the request; leaving the map ends it.
    if (stack && stack->screens().contains(this)) {
        return;
    }
    // Also reached when the screen was shown without a stack. A running request is cancelled,
    // since its answer would no longer be of use.
    stopUserLocation();
    if (service_) {
        service_->cancelDetectInfoByLocation();
    }
}

// For a sender the first step back only closes the places panel, and true reports that the step
// was used up. In other cases false leaves the going back to the caller.
bool MCLocationMapViewController::goBack() {
    if (isPlacesPanelVisible() && sender_) {
        showPlacesView(false);
        return true;
    }
    return false;
}
