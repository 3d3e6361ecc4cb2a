/*
 * Drives the map, details, street view and place choosing screens in a shown window, with clicks,
 * keys and wheel events or by calling their handlers. Results are read from the widgets, from
 * recorders that stand in for the owner, and from the query of the picture shown. The fixture
 * gives every test a fixed position, a navigation stack and an opener that only records addresses;
 * the sending flows then start in openSender. Places and pictures arrive later than the call that
 * asks for them, so a test waits for a visible condition before it asserts.
 */
#include "Classes/location/screens/detailsscreen.h"
#include "Classes/location/screens/mapscreen.h"
#include "Classes/location/screens/mapview.h"
#include "Classes/location/screens/segmentedcontrol.h"
#include "Classes/location/screens/streetviewscreen.h"
#include "Classes/uikit/web/promoscreens.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/search.h"
#include "platform/ui/window.h"
#include "tests/Classes/location/support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

using loctest::kMoscow;
using tivra::test::waitUntil;

namespace {

// The table's own questions, which the data source's answers of the same names hide.
platform::ui::TableView& asTable(platform::ui::TableView* table) {
    // The conversion to the base type is what matters: name lookup then starts in TableView and
    // finds its own overloads.
    return *table;
}

// Returns one text with a problem per line, or an empty one. Tests compare it with QString()
// instead of testing a flag, so that a failure prints the problems. Hidden widgets are passed
// over, and the window itself is not among its children.
QString layoutProblems(const QWidget* window) {
    QStringList problems;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isVisible()) {
            problems << platform::ui::LayoutAudit::problemsOf(widget);
        }
    }
    return problems.join(QLatin1Char('\n'));
}

// The window at each size: every visible text fits and is Russian.
void checkAtBothSizes(platform::ui::Window* window, QWidget* screen) {
    for (const QSize size : {QSize(360, 640), QSize(900, 600)}) {
        window->resize(size);
        // At its size and still: no push is sliding it in.
        auto* stack = qobject_cast<platform::ui::Screen*>(screen)->navigationStack();
        // The expected width is capped at 800: at 360 the screen must reach 360, but at 900 it
        // counts as settled from 800 on. A failed ASSERT leaves only this helper; the calling test
        // goes on.
        ASSERT_TRUE(tivra::test::waitUntil([&] {
            return screen->width() >= std::min(size.width(), 800) && stack && !stack->isTransitioning();
        }));
        EXPECT_EQ(layoutProblems(window), QString()) << size.width();
    }
    // Back to the fixture's size, since the caller's later steps run at that width.
    window->resize(360, 640);
}

// Keeps every answer in order, so a test can require exactly one. Errors are not recorded: a
// detection that fails shows up as a wait that runs out.
struct PickRecorder : MILocationResponseDelegate {
    QList<LocationDataPtr> picked;
    void onLocationResponse(const LocationDataPtr& data) override { picked << data; }
    void onLocationError(const LocationError&) override {}
};

// Each test gets a new window with a plain root screen, which plays the chat that opens the maps.
// The fixture never deletes root or stack itself; tests only borrow them.
class MapScreensTest : public loctest::MapsFixture {
protected:
    void SetUp() override {
        loctest::MapsFixture::SetUp();
        // Used in place of a detected position, with an accuracy of 20. The queries and links
        // expected below contain these coordinates with six decimals.
        MCLocationSettings::instance().fixedPosition = FixedPosition{kMoscow.latitude, kMoscow.longitude, 20};
        // Records the address and reports success, so nothing outside the test is opened.
        MLocationUtils::setOpener([this](const QString& url) {
            opened << url;
            return true;
        });
        window = std::make_unique<platform::ui::Window>();
        window->resize(360, 640);
        root = new platform::ui::Screen;
        stack = new platform::ui::NavigationStack(root);
        window->setRootScreen(stack);
        window->show();
    }
    void TearDown() override {
        // The window goes first, while the opener and the base fixture's set-up are still there
        // for its screens. The opener holds this fixture's pointer, so it is cleared before the
        // fixture ends.
        window.reset();
        MLocationUtils::setOpener(nullptr);
        loctest::MapsFixture::TearDown();
    }
    // Starts the flow for picking a location and returns once the places are listed, so callers
    // can use the rows and pins at once. The service is a local and ends here, while the map
    // screen stays on the stack. Only EXPECT is possible in a function that returns a value, so
    // callers ASSERT the pointer themselves.
    MCLocationMapViewController* openSender(PickRecorder& recorder) {
        MCLocationService service;
        EXPECT_EQ(service.detectLocationWithPlaces(&recorder, root), LocStatus::Done);
        auto* map = qobject_cast<MCLocationMapViewController*>(stack->top());
        EXPECT_TRUE(map);
        EXPECT_TRUE(waitUntil(
            [&] { return map->placesPanel() && map->placesPanel()->table()->hasPlacesData(); }, 20000));
        return map;
    }

    std::unique_ptr<platform::ui::Window> window;
    platform::ui::Screen* root = nullptr;
    platform::ui::NavigationStack* stack = nullptr;
    QStringList opened;
};

} // namespace

TEST_F(MapScreensTest, PickingShowsPlacesNearestFirstAndSendsTheOwnLocation) {
    PickRecorder recorder;
    MCLocationMapViewController* map = openSender(recorder);
    ASSERT_TRUE(map);
    const PlaceList places = map->placesPanel()->table()->places();
    // The order matters as well as the count: the first place must be the nearest.
    ASSERT_EQ(places.size(), 3);
    EXPECT_EQ(places.first()->getString(QStringLiteral("name")), QStringLiteral("Книжный на углу"));
    // The main pin and one pin per place; the map picture arrived for the place's region.
    EXPECT_EQ(map->mapView()->annotations().size(), 4);
    // The list and the picture arrive independently, so a filled list says nothing yet about the
    // picture.
    ASSERT_TRUE(waitUntil([&] { return !map->mapView()->picture().isNull(); }, 20000));
    EXPECT_TRUE(map->mapView()->pictureQuery().startsWith(QStringLiteral("center=55.755800,37.617600")));
    EXPECT_TRUE(map->closePlacesButton()->isVisible());

    platform::ui::TableView* table = map->placesPanel()->table();
    // The own section's row stands for the sender's position. A click on it hands over the answer
    // and then takes the map screen off the stack.
    QTest::mouseClick(table->cellForRow({MCLocationMapPlacesTableView::kOwnSection, 0}), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return recorder.picked.size() == 1; }));
    EXPECT_DOUBLE_EQ(recorder.picked[0]->coordinate().latitude, kMoscow.latitude);
    // The answer carries an address besides the coordinates, although no place was chosen.
    EXPECT_FALSE(recorder.picked[0]->getFormattedAddress().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return stack->top() == root; }));
}

TEST_F(MapScreensTest, APlaceRowSendsThePlaceAndItsPinButtonOnlyMovesTheMap) {
    PickRecorder recorder;
    MCLocationMapViewController* map = openSender(recorder);
    ASSERT_TRUE(map);
    platform::ui::TableView* table = map->placesPanel()->table();
    auto* cell = qobject_cast<MCLocationPlaceCell*>(
        table->cellForRow({MCLocationMapPlacesTableView::kPlacesSection, 1}));
    ASSERT_TRUE(cell);
    // Row 1 of the places section is item 1 of the list. The item is kept to check that the pin
    // and the answer refer to this same place.
    const PlaceItemPtr second = map->placesPanel()->table()->places().at(1);
    // The button inside the row selects the place's pin and centres the map on it. It must not
    // count as a click on the row, which would send the place and close the screen.
    cell->rightClickButton()->click();
    ASSERT_TRUE(waitUntil([&] {
        const auto selected = map->mapView()->selectedAnnotation();
        return selected && map->mapView()->annotations()[*selected].placesItem == second;
    }));
    EXPECT_TRUE(recorder.picked.isEmpty());
    EXPECT_DOUBLE_EQ(map->mapView()->center().latitude, second->getCoordinates().latitude);

    // The same row clicked outside its button does send the place.
    QTest::mouseClick(cell, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return recorder.picked.size() == 1; }));
    EXPECT_EQ(recorder.picked[0]->placesItem(), second);
}

TEST_F(MapScreensTest, TheMapPansZoomsAndClosesItsCalloutFromMouseAndKeys) {
    PickRecorder recorder;
    MCLocationMapViewController* map = openSender(recorder);
    ASSERT_TRUE(map);
    MCMapView* view = map->mapView();
    const LocationCoordinate start = view->center();
    const int zoom = view->zoom();
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    // Built by hand so that it says plainly that the left button is held: a move event has no
    // button of its own, only the set of those pressed.
    QMouseEvent move(QEvent::MouseMove, QPointF(160, 130), view->mapToGlobal(QPointF(160, 130)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(160, 130));
    // The map follows the pointer, which went 60 to the right and 30 down, so the centre moves the
    // other way: west (smaller longitude) and north (greater latitude).
    EXPECT_LT(view->center().longitude, start.longitude);
    EXPECT_GT(view->center().latitude, start.latitude);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Right);
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_EQ(view->zoom(), zoom + 1);
    // An angle delta of -120 is one notch of a usual wheel towards the user. It zooms out by one
    // level and so undoes the Plus key.
    QWheelEvent wheel(QPointF(50, 50), view->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view, &wheel);
    EXPECT_EQ(view->zoom(), zoom);
    // Several changes came in quick succession. Once loading has ended, the picture shown must
    // belong to the last zoom, not to one in between.
    ASSERT_TRUE(waitUntil([&] { return !view->isLoading(); }, 20000));
    EXPECT_TRUE(view->pictureQuery().contains(QStringLiteral("zoom=%1").arg(zoom)));
    view->selectAnnotation(0);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_FALSE(view->selectedAnnotation());
    // Segment 1 is the satellite map. Changing the type asks for a new picture, and the query
    // changes only when that one is shown.
    map->mapTypeControl()->setSelectedSegment(1);
    ASSERT_TRUE(
        waitUntil([&] { return view->pictureQuery().contains(QStringLiteral("maptype=satellite")); }, 20000));
}

TEST_F(MapScreensTest, DetailsShowAddressDistanceRatingAndDirectionsWithoutAPositionOmitTheStart) {
    PickRecorder recorder;
    MCLocationMapViewController* map = openSender(recorder);
    ASSERT_TRUE(map);
    // The last pin belongs to a place, so the details opened here are a place's and not those of
    // the own position.
    const int place = int(map->mapView()->annotations().size()) - 1;
    map->showInfoDetails(place);
    auto* details = qobject_cast<MCLocationMapDetailsViewController*>(stack->top());
    ASSERT_TRUE(details);
    // Has the view built now, so that the labels can be read without waiting for the screen to
    // slide in.
    details->loadViewIfNeeded();
    EXPECT_FALSE(details->addressLabel()->text().isEmpty());
    // The distance in metres comes first, and the comma shows that something follows it.
    EXPECT_TRUE(details->additionalInfoLabel()->text().contains(QStringLiteral(" м, ")));
    EXPECT_TRUE(details->sendPlaceButton()->isEnabled());
    // The place has no map yet: one is fetched for display.
    EXPECT_EQ(details->requestedFlags(), infobits::DisplayOnlyMarker);
    // The layout is checked only after the fetch has ended, so that it includes the result.
    ASSERT_TRUE(waitUntil([&] { return !details->isFetching(); }, 20000));
    checkAtBothSizes(window.get(), details);

    // The map screen has stopped showing the device's position: directions detect it anew.
    details->onShowDirectionsClicked();
    // The link is opened only after the position has been found, not by the click itself, so the
    // test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 20000));
    EXPECT_TRUE(opened.last().contains(QStringLiteral("saddr=55.755800,37.617600&daddr=")));
    // Reports a failed detection directly to the screen. Directions still open, with the
    // destination alone: "daddr" then follows the question mark, and no empty start is left in the
    // link.
    details->onLocationError({kSystemLocationProviderDomain, kLocationNotFoundCode, QString()});
    EXPECT_FALSE(opened.last().contains(QStringLiteral("saddr")));
    EXPECT_TRUE(opened.last().contains(QStringLiteral("?daddr=")));
}

TEST_F(MapScreensTest, ReceivedLocationHasNoSendingAndARatedPlaceShowsItsRating) {
    // The rating and the coordinates come from the place's own dictionary, as nothing is searched
    // for in this flow.
    auto data = MCLocationData::initWithPlaceItem(MCLocationPlaceItem::initWithDictionary(
        {{QStringLiteral("name"), QStringLiteral("Кафе")},
         {QStringLiteral("vicinity"), QStringLiteral("ул. Тверская, 7")},
         {QStringLiteral("rating"), 4.5},
         {QStringLiteral("geometry"),
          QVariantMap{{QStringLiteral("location"),
                       QVariantMap{{QStringLiteral("lat"), 55.7585}, {QStringLiteral("lng"), 37.6176}}}}}}));
    MCLocationService service;
    // Opens given data instead of detecting a position, so there is nobody to receive a pick and
    // no list of places to offer.
    ASSERT_EQ(service.openMapView(data, QStringLiteral("Anna"), root), LocStatus::Done);
    auto* map = qobject_cast<MCLocationMapViewController*>(stack->top());
    ASSERT_TRUE(map);
    EXPECT_FALSE(map->openPlacesButton()->isVisible());
    ASSERT_EQ(map->mapView()->annotations().size(), 1);
    // The selection is optional. Compared with 0, an empty one is unequal, so this tells "the
    // first pin is selected" from "none is".
    EXPECT_EQ(map->mapView()->selectedAnnotation(), 0);
    map->showInfoDetails(0);
    auto* details = qobject_cast<MCLocationMapDetailsViewController*>(stack->top());
    ASSERT_TRUE(details);
    details->loadViewIfNeeded();
    // The same details screen serves both flows; for a received location its send button is
    // disabled.
    EXPECT_FALSE(details->sendPlaceButton()->isEnabled());
    EXPECT_EQ(details->ratingLabel()->text(), QStringLiteral("Рейтинг 4.5"));
    // The line that holds the distance in the picking flow stays empty here.
    EXPECT_EQ(details->additionalInfoLabel()->text(), QString());

    // Its web search opens the page screen on the search address, titled with the place, unsigned.
    details->onSearchThisPlace();
    auto* page = qobject_cast<uikit::PromoViewController*>(stack->top());
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->autoClientToWebWithDestUrl);
    EXPECT_TRUE(page->title().contains(QStringLiteral("Кафе"))) << page->title().toStdString();
    // The encoded URL has Cyrillic letters as percent codes, so it is decoded before the name is
    // looked for.
    const QString address = QUrl::fromPercentEncoding(page->url().toEncoded());
    EXPECT_TRUE(page->url().isValid() && address.contains(QStringLiteral("Кафе"))) << address.toStdString();
}

TEST_F(MapScreensTest, StreetViewTurnsRightBySixtyAndADoubleClickRestoresTheFirstView) {
    auto* street = new MCLocationMapStreetViewController();
    stack->push(street, false);
    // The status says only that the request was started; the picture is null until the reply has
    // come.
    ASSERT_EQ(street->showStreetViewImage(kMoscow), LocStatus::Done);
    ASSERT_TRUE(waitUntil([&] { return !street->shownImage().isNull(); }, 20000));
    EXPECT_TRUE(street->shownQuery().contains(QStringLiteral("heading=0&fov=90&pitch=0")));
    street->headingRightButton()->click();
    // The heading changes with the click, while shownQuery follows only when the new picture is
    // shown. A second click in between is ignored, so the heading stays at 60 and does not reach
    // 120.
    EXPECT_EQ(street->heading(), 60);
    // Controls used while a picture is on its way change nothing.
    street->headingRightButton()->click();
    EXPECT_EQ(street->heading(), 60);
    // The ampersand after the number keeps the match exact; without it a longer number beginning
    // with 60 would pass.
    ASSERT_TRUE(
        waitUntil([&] { return street->shownQuery().contains(QStringLiteral("heading=60&")); }, 20000));
    checkAtBothSizes(window.get(), street);
    street->headingLeftButton()->click();
    // Every further control has to wait for the end of the fetch, or it would be ignored.
    ASSERT_TRUE(waitUntil([&] { return !street->isFetching(); }, 20000));
    // 60 less 60 is 0, which is kept as 360, as MLocationUtils::validateHeading does at that end.
    EXPECT_EQ(street->heading(), 360);
    // The picture is looked up by its object name, so renaming the widget breaks this test.
    QWidget* image = street->findChild<QWidget*>(QStringLiteral("streetViewImage"));
    ASSERT_TRUE(image);
    QTest::mouseDClick(image, Qt::LeftButton);
    // Exactly 0 and not 360: the first view's own values are put back, not reached by turning.
    EXPECT_EQ(street->heading(), 0);
    ASSERT_TRUE(
        waitUntil([&] { return street->shownQuery().contains(QStringLiteral("heading=0&")); }, 20000));
    // The developer's check of the service: the test place, looking north.
    street->changeHeading(true);
    // The view is turned away and left to settle first, so that a heading of 0 afterwards is the
    // work of the next call and not a leftover.
    ASSERT_TRUE(waitUntil([&] { return !street->isFetching(); }, 20000));
    EXPECT_EQ(street->onDummyLocationClicked(), LocStatus::Done);
    EXPECT_EQ(street->heading(), 0);
    ASSERT_TRUE(waitUntil(
        [&] {
            return street->shownQuery().contains(QStringLiteral("location=55.753930,37.620795&heading=0&"));
        },
        20000))
        << street->shownQuery().toStdString();
}

namespace {

// Stands in for the panels' owner. It counts changes of the kinds and closings and keeps each text
// searched for; picks are ignored, as these tests make none.
struct PanelRecorder : MCLocationPlacesCallbacks {
    int typesChanged = 0;
    QStringList searched;
    int closed = 0;
    void onSendLocation(const PlaceItemPtr&) override {}
    void onPlaceSelected(const PlaceItemPtr&) override {}
    void onPlacesTypesChanged() override { ++typesChanged; }
    void searchForPlaces(const QString& text) override { searched << text; }
    void onSearchViewClosed() override { ++closed; }
};

} // namespace

TEST_F(MapScreensTest, TheKindsOfPlacesAreChosenInTheirOwnListAndOnlyANewChoiceAsksAgain) {
    PanelRecorder recorder;
    // Used without a map screen: the panel starts with an empty list and reports only to the
    // recorder, so each request it makes can be counted.
    auto* panel = new MCLocationMapPlacesTableViewContainer(PlaceList(), &recorder, root->rect(), root);
    panel->setTypeSelectionOffered(true);
    panel->show();
    const QString all = MCLocationSettings::instance().GPTypeList;
    const QStringList kinds = all.split(QLatin1Char('|'));
    panel->settingsButton()->click();
    ASSERT_TRUE(panel->isTypeSelectionShown());
    MCLocationMapPlacesSettingsTableView* types = panel->settingsTable();
    // There is one row per kind, in the order of the settings string, which lets the test use an
    // index in that list as a row number further down.
    ASSERT_EQ(asTable(types).numberOfRows(0), kinds.size());
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    for (int i = 0; i < types->manager().numberOfRows(); ++i) {
        // All kinds are checked at first. A Latin letter in a shown name means that it has no
        // Russian text, and the kind is printed to say which one.
        const auto& item = types->manager().getItemByIndex(i);
        EXPECT_TRUE(item.isChecked);
        EXPECT_FALSE(item.itemName.contains(latin)) << item.itemType.toStdString();
    }
    // The list is measured only when it is shown at nearly its full width, as a narrower state on
    // the way there would give other results.
    ASSERT_TRUE(waitUntil([&] { return types->isVisible() && types->width() > 300; }));
    EXPECT_EQ(layoutProblems(window.get()), QString());
    loctest::shot(window.get(), QStringLiteral("placetypes-360x640"));

    // Nothing checked keeps the kinds as they were, and nothing is asked.
    panel->unCheckAllButton()->click();
    EXPECT_EQ(asTable(types).cellForRow({0, 0})->accessory(), platform::ui::CellAccessory::None);
    panel->settingsButton()->click();
    EXPECT_FALSE(panel->isTypeSelectionShown());
    EXPECT_EQ(MCLocationSettings::instance().GPType, all);
    // Lets queued calls run before the count is read. A notification that came late would
    // otherwise be missed and the zero would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(recorder.typesChanged, 0);

    // Two kinds: the list is dropped and the owner asked for places of those kinds.
    panel->settingsButton()->click();
    const int cafe = int(kinds.indexOf(QStringLiteral("cafe")));
    const int museum = int(kinds.indexOf(QStringLiteral("museum")));
    // This relies on the rows still being unchecked from the step above, so two selections check
    // exactly two kinds. They are made in reverse order, yet the stored string follows the order
    // of the list: "cafe|museum".
    types->didSelectRow(*types, {0, museum});
    types->didSelectRow(*types, {0, cafe});
    panel->settingsButton()->click();
    EXPECT_EQ(MCLocationSettings::instance().GPType, QStringLiteral("cafe|museum"));
    ASSERT_TRUE(waitUntil([&] { return recorder.typesChanged == 1; }));
    EXPECT_EQ(asTable(panel->table()).numberOfRows(MCLocationMapPlacesTableView::kPlacesSection),
              1); // "Searching..."

    // Every kind again differs from what the list was searched for, so it asks again.
    panel->settingsButton()->click();
    panel->revertSelectionButton()->click();
    // Whatever the button before it leaves checked, this one ends with every kind.
    panel->checkAllButton()->click();
    panel->settingsButton()->click();
    EXPECT_EQ(MCLocationSettings::instance().GPType, all);
    ASSERT_TRUE(waitUntil([&] { return recorder.typesChanged == 2; }));
}

TEST_F(MapScreensTest, TheKeywordPanelHandsOverItsTextShowsWhatIsFoundAndClosesWithEsc) {
    PanelRecorder recorder;
    auto* search = new MCLocationMapPlacesSearchView(&recorder, root->rect(), root);
    search->showView(true);
    // The bar takes the keyboard (the window's focus goes to it once the window is active).
    EXPECT_EQ(window->focusWidget(), search->searchBar()->field());
    search->searchBar()->field()->insert(QStringLiteral("книжный")); // typed as a keyboard layout would
    QTest::keyClick(search->searchBar()->field(), Qt::Key_Return);
    // The whole list is compared, so a text handed over twice would fail as well.
    ASSERT_TRUE(waitUntil([&] { return recorder.searched == QStringList{QStringLiteral("книжный")}; }));
    // The panel does no searching itself: its owner hands in what was found, here one place with
    // its distance already written out.
    search->setPlacesData(PlaceList{MCLocationPlaceItem::initWithDictionary(
                              {{QStringLiteral("name"), QStringLiteral("Книжный на углу")},
                               {QStringLiteral("vicinity"), QStringLiteral("Тверская ул., 7")},
                               {QStringLiteral("distText"), QStringLiteral("350 м")}})},
                          &recorder);
    ASSERT_TRUE(waitUntil([&] { return search->table()->isVisible() && search->table()->width() > 300; }));
    EXPECT_EQ(asTable(search->table()).numberOfRows(MCLocationMapPlacesTableView::kPlacesSection), 1);
    EXPECT_EQ(layoutProblems(window.get()), QString());
    loctest::shot(window.get(), QStringLiteral("placesearch-360x640"));
    // After an error the table shows it in place of the places found before.
    search->onErrorOccured();
    EXPECT_TRUE(search->table()->isErrorShown());
    // Escape is sent to the search field, which has the keyboard while the panel is open; the
    // panel then tells its owner once that it has closed.
    QTest::keyClick(search->searchBar()->field(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return recorder.closed == 1; }));
}

// On the map screen the keyword panel takes the places panel's part: what the search finds is listed
// there and pinned on the map, a search that finds nothing says so, and closing it gives the map the
// whole screen.
TEST_F(MapScreensTest, TheMapsKeywordSearchListsAndPinsWhatItFinds) {
    PickRecorder recorder;
    MCLocationMapViewController* map = openSender(recorder);
    ASSERT_TRUE(map);
    map->showPlacesSearchView(true);
    ASSERT_TRUE(map->placesSearchView());
    EXPECT_TRUE(map->isPlacesSearchViewVisible());
    EXPECT_FALSE(map->isPlacesPanelVisible());
    EXPECT_FALSE(map->openPlacesButton()->isVisible());
    // The map screen was opened by the chat's screen, the one below it; a screen on no stack has none.
    EXPECT_EQ(MLocationUtils::getCallerViewControllerForView(map), root);
    // The lowest screen of a stack has none below it and counts as its own caller, while a screen
    // without a stack gives null.
    EXPECT_EQ(MLocationUtils::getCallerViewControllerForView(root), root);
    platform::ui::Screen alone;
    EXPECT_EQ(MLocationUtils::getCallerViewControllerForView(&alone), nullptr);
    map->placesSearchView()->searchBar()->field()->insert(QStringLiteral("книжный"));
    QTest::keyClick(map->placesSearchView()->searchBar()->field(), Qt::Key_Return);
    MCLocationMapPlacesTableView* table = map->placesSearchView()->table();
    ASSERT_TRUE(waitUntil([&] { return table->hasPlacesData(); }, 20000));
    ASSERT_EQ(table->places().size(), 1);
    EXPECT_EQ(table->places().first()->getString(QStringLiteral("name")), QStringLiteral("Книжный на углу"));
    // The main pin and the one place found; the pins of the earlier list are gone.
    EXPECT_EQ(map->mapView()->annotations().size(), 2);
    // The map ends where the panel begins, so the panel covers no part of it.
    EXPECT_LE(map->mapView()->geometry().bottom(), map->placesSearchView()->geometry().top());
    ASSERT_TRUE(
        waitUntil([&] { return !stack->isTransitioning() && !map->mapView()->picture().isNull(); }, 20000));
    // Checked after the slide has ended and the picture has come, when nothing moves any more.
    EXPECT_EQ(layoutProblems(window.get()), QString());
    loctest::shot(window.get(), QStringLiteral("mapsearch-360x640"));

    map->searchForPlaces(QStringLiteral("нет такого"));
    ASSERT_TRUE(waitUntil([&] { return table->places().isEmpty(); }, 20000));
    // With nothing found, only the main pin is left.
    EXPECT_EQ(map->mapView()->annotations().size(), 1);
    QTest::keyClick(map->placesSearchView()->searchBar()->field(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !map->isPlacesSearchViewVisible(); }));
    // The places panel does not come back by itself: the map fills the screen, and the button that
    // opens the panel is offered again.
    EXPECT_EQ(map->mapView()->geometry(), map->rect());
    EXPECT_TRUE(map->openPlacesButton()->isVisible());
}

// A map view wider or taller than the service draws (640 a side) asks for its picture one zoom level out
// at half the size, which drawn twice as large covers the whole view; a smaller view asks at its zoom.
TEST_F(MapScreensTest, AMapLargerThanTheServiceDrawsIsStillCoveredWhole) {
    PickRecorder recorder;
    MCLocationMapViewController* map = openSender(recorder);
    ASSERT_TRUE(map);
    MCMapView* view = map->mapView();
    // Taken before the window grows, as the zoom both later queries are measured against.
    const int zoom = view->zoom();
    window->resize(800, 600);
    // The places hidden: the map takes the screen's whole width.
    ASSERT_TRUE(waitUntil([&] { return map->closePlacesButton()->isVisible(); }, 5000));
    map->closePlacesButton()->click();
    ASSERT_TRUE(waitUntil(
        [&] {
            // One zoom level out, a pixel covers twice the ground in each direction. A view 800
            // wide can therefore ask for 400 and draw that twice as large, which stays within the
            // limit of 640.
            return view->width() > 640 && !view->isLoading() &&
                   view->pictureQuery().contains(QStringLiteral("zoom=%1").arg(zoom - 1));
        },
        20000))
        << view->width() << " " << view->pictureQuery().toStdString();
    // Drawn twice as large, the half-size picture covers the view (the loopback map's land has the
    // view's own background colour, so the pixels cannot tell).
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("size=(\\d+)x(\\d+)")).match(view->pictureQuery());
    ASSERT_TRUE(size.hasMatch());
    // At least, not exactly: an odd side has to be rounded up. For a width of 801, 400 would leave
    // one column bare, while 401 covers it.
    EXPECT_GE(2 * size.captured(1).toInt(), view->width());
    EXPECT_GE(2 * size.captured(2).toInt(), view->height());
    EXPECT_LE(size.captured(1).toInt(), 640);
    window->resize(360, 640);
    ASSERT_TRUE(waitUntil(
        [&] {
            // Once the view is within the limit again, its query returns to the zoom noted at the
            // start; the view's own zoom was never changed.
            return !view->isLoading() && view->pictureQuery().contains(QStringLiteral("zoom=%1").arg(zoom));
        },
        20000));
}
