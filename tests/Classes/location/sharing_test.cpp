/*
 * Drives the sharing manager, the places list and the add-place forms against a web session whose
 * requests are recorded instead of sent. A test brings the session online, reads the URL of the
 * newest request, feeds a JSON reply through answer() and then checks the model, the screen or the
 * notification that results. Positions are handed in by direct calls, and the service's waiting
 * periods pass only when the fake clock is advanced. The hooks are process-wide, so SetUp installs
 * them for each test and TearDown lifts them again after the window is gone.
 */
#include "Classes/location/older/locationmanager.h"
#include "Classes/location/older/placeslist.h"
#include "Classes/location/positionsource.h"
#include "Classes/location/screens/addlocationscreen.h"
#include "Classes/location/screens/placeslistscreen.h"
#include "Classes/location/screens/sharingdialogscreen.h"
#include "Classes/uikit/images/urlimageview.h"
#include "Classes/websession/vavrequest.h"
#include "Classes/websession/vavsession.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/baritem.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/search.h"
#include "platform/ui/window.h"
#include "tests/Classes/location/support.h"
#include "tests/support/testsupport.h"

#include <QJsonDocument>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// The default web IM session with its requests recorded, and a fake clock.
class SharingTest : public ::testing::Test {
protected:
    // The data folder is set first, so that the folders made next land in the temporary directory.
    // The session comes last, when the starter is already in place: whatever it asks for is
    // recorded and does not reach the network.
    void SetUp() override {
        platform::AppFolders::setDataDir(dir.path());
        platform::AppFolders::ensureFolders();
        platform::UserDefaults::resetStandard();
        LocationController::loadCachedLocation(); // no position from an earlier test
        platform::Clock::setInstance(&clock);
        // An empty source means that no position arrives by itself. Tests call
        // didUpdateToLocation() when they want one, and a test that calls nothing gets the
        // timeout.
        PositionSources::setFactoryForTesting([] { return std::unique_ptr<PositionSource>(); });
        YAVLocationManager::setDeviceServicesForTesting(true);
        // Recording is all the starter does, so a request stays pending until a test answers it.
        // The lambda holds the fixture's address, which is why TearDown must clear it.
        VavRequest::setStarterForTesting([this](VavRequest* request) { started.append(request); });
        VavSession::setDefaultSession(std::make_shared<VavSession>());
    }
    // The window goes first, while the session, the clock and the hooks its screens use are still
    // there. The session goes before the starter, so a request made while it closes would still
    // only be recorded.
    void TearDown() override {
        window.reset();
        VavSession::setDefaultSession(nullptr);
        VavRequest::setStarterForTesting(nullptr);
        YAVLocationManager::setDeviceServicesForTesting(std::nullopt);
        PositionSources::setFactoryForTesting(nullptr);
        platform::Clock::setInstance(nullptr);
        platform::UserDefaults::resetStandard();
        platform::AppFolders::setDataDir(QString());
    }
    // A window of 360x640 with a navigation stack over an empty screen.
    void showWindow() {
        // The fixture deletes neither root nor stack itself; it only resets the window, so both
        // pointers are for use while the window exists.
        window = std::make_unique<platform::ui::Window>();
        window->resize(360, 640);
        root = new platform::ui::Screen;
        stack = new platform::ui::NavigationStack(root);
        window->setRootScreen(stack);
        window->show();
    }
    // Every visible text fits its place and is Russian.
    QString textProblems() const {
        // Joins the problems of the window's visible descendants, one per line, so a failing
        // comparison with the empty string prints them. Hidden widgets are skipped: call this only
        // after waiting for the screen to show, or it passes without having looked at anything.
        QStringList problems;
        for (const QWidget* widget : window->findChildren<QWidget*>()) {
            if (widget->isVisible()) {
                problems << platform::ui::LayoutAudit::problemsOf(widget);
            }
        }
        return problems.join(QLatin1Char('\n'));
    }
    // Empty when nothing has been asked yet. Otherwise the text is read from the request object
    // itself, so the newest request must still exist.
    QString lastUrl() const {
        return started.isEmpty() ? QString() : started.last()->property("urlText").toString();
    }
    // Plays a whole successful exchange in the order a connection would: headers, body, end. The
    // data is wrapped as {"response": {"statusCode": 200, "data": ...}}, so the 200 appears twice,
    // once for HTTP and once for the service. The reply is handled inside this call and may start
    // a follow-up request, so lastUrl() can differ afterwards.
    static void answer(VavRequest* request, const QVariantMap& data) {
        request->didReceiveResponse(200, {{"Content-Type", "application/json"}});
        request->didReceiveData(
            QJsonDocument::fromVariant(
                QVariantMap{{QStringLiteral("response"), QVariantMap{{QStringLiteral("statusCode"), 200},
                                                                     {QStringLiteral("data"), data}}}})
                .toJson());
        request->didFinishLoading();
    }
    void shot(const QString& name) const { loctest::shot(window.get(), name); }
    // The URL is set before the state changes, so whatever reacts to the session coming online
    // already finds it.
    void goOnline() {
        VavSession::defaultSession()->setFetchUrlForTesting(QStringLiteral("https://api.uvo.test/fetch"));
        VavSession::defaultSession()->setConnectionState(4);
    }
    // One entry of a reply's "locations" list. Only name and address vary; city and state are the
    // same for each place.
    static QVariantMap place(const QString& name, const QString& address) {
        return {{QStringLiteral("name"), name},
                {QStringLiteral("address"), address},
                {QStringLiteral("city"), QStringLiteral("New York")},
                {QStringLiteral("state"), QStringLiteral("NY")}};
    }
    // Sends a real mouse click to the middle of the cell, after scrolling so that the row has a
    // cell to click. ASSERT_TRUE leaves only this helper: the calling test goes on after a failure
    // here.
    static void click(platform::ui::TableView* table, platform::ui::IndexPath index) {
        table->scrollToRow(index, platform::ui::ScrollPosition::Middle);
        QWidget* cell = table->cellForRow(index);
        ASSERT_TRUE(cell);
        QTest::mouseClick(cell, Qt::LeftButton);
    }
    // An accuracy of 30 m is good enough for the places screen at once. The timestamp is left as
    // constructed, so a test that depends on the age must set it.
    static DeviceLocation fix(double lat, double lng) {
        DeviceLocation location;
        location.coordinate = {lat, lng};
        location.horizontalAccuracy = 30;
        return location;
    }

    // Declared first and therefore destroyed last, after the objects that may still use files in
    // it.
    QTemporaryDir dir;
    platform::FakeClock clock;
    // Guarded pointers, since the requests are not owned here: an entry turns null when its
    // request is destroyed, but still counts in size().
    QList<QPointer<VavRequest>> started;
    // Outlives the window, whose screens listen to it.
    LocationController positions;
    std::unique_ptr<platform::ui::Window> window;
    // The bottom screen of the stack, from which the tests present their modal dialogs.
    platform::ui::Screen* root = nullptr;
    platform::ui::NavigationStack* stack = nullptr;
};

} // namespace

// The mode stored on the device wins over the service's. Going online asks for the service's mode
// (permitAll), the difference makes the manager send denyAll, and the mode is then read back. Only
// after that does the test expect location services to run.
TEST_F(SharingTest, TheModeIsMadeTheUsersThenOnePositionIsPublished) {
    // Both settings are written before the manager exists and before the session comes online,
    // since that change sets off the exchange.
    platform::UserDefaults::standard().setValue(QStringLiteral("location_enabled"), true);
    platform::UserDefaults::standard().setValue(QStringLiteral("sharelocation"), QStringLiteral("denyAll"));
    LocationController controller;
    YAVLocationManager manager(controller);
    VavSession::defaultSession()->setConnectionState(4);
    ASSERT_TRUE(lastUrl().contains(QStringLiteral("location/getPd?")));
    // permitAll differs from the stored denyAll, which is what brings about the setPd request. The
    // manager sends it while this reply is being handled, so it is already the last one below.
    answer(started.last(), {{QStringLiteral("locationPd"),
                             QVariantMap{{QStringLiteral("pdMode"), QStringLiteral("permitAll")}}}});
    ASSERT_TRUE(lastUrl().contains(QStringLiteral("location/setPd?")));
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("pdMode=denyAll")));
    // The "ok" alone does not finish the exchange: the manager asks for the mode once more, and
    // the next reply has to show denyAll.
    answer(started.last(), {{QStringLiteral("ok"), true}});
    ASSERT_TRUE(lastUrl().contains(QStringLiteral("location/getPd?")));
    answer(started.last(), {{QStringLiteral("locationPd"),
                             QVariantMap{{QStringLiteral("pdMode"), QStringLiteral("denyAll")}}}});
    EXPECT_TRUE(manager.locationServicesRunning());

    // The first position goes at once, whatever the controller says came before it; the notice carries both.
    QVariantMap notice;
    // The user info is copied out of the notification because it is checked after the delivery is
    // over.
    QObject listener;
    platform::NotificationCenter::instance().observe(
        kMyLocationNotificationUpdate, &listener,
        [&notice](const platform::Notification& n) { notice = n.userInfo; }, &manager);
    // The two positions differ in both coordinates, so mixing up new and old would show: 55.7558
    // can only come from the new one and 37.0 only from the old one. The URL carries six decimals,
    // 55.7558 becoming 55.755800.
    manager.didUpdateToLocation(fix(55.7558, 37.6176), fix(55.0, 37.0));
    EXPECT_DOUBLE_EQ(notice.value(kNewLocationKey).value<DeviceLocation>().coordinate.latitude, 55.7558);
    EXPECT_DOUBLE_EQ(notice.value(kOldLocationKey).value<DeviceLocation>().coordinate.longitude, 37.0);
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("location/set?")));
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("lat=55.755800&lon=37.617600")));
    EXPECT_FALSE(manager.locationServicesRunning()); // one position each time the session comes online
    // The reply gives the manager a stored location. This changes how it publishes: the position
    // above went out at once, the ones below are held back.
    answer(started.last(),
           {{QStringLiteral("location"), QVariantMap{{QStringLiteral("city"), QStringLiteral("Москва")}}}});
    EXPECT_TRUE(manager.locationDictionary());

    // With a stored location, positions 10 s apart or less go once, the newest.
    const qsizetype before = started.size();
    // The first position comes at 0 s and the second at 5 s, which starts the ten seconds again.
    // At 14.999 s nothing has gone out, and at 15 s a single request carries 55.2, 37.2. A wait
    // counted from the first position would have sent at 10 s.
    manager.didUpdateToLocation(fix(55.1, 37.1), fix(55.7558, 37.6176));
    clock.advance(5000);
    manager.didUpdateToLocation(fix(55.2, 37.2), fix(55.1, 37.1));
    clock.advance(9999);
    EXPECT_EQ(started.size(), before);
    clock.advance(1);
    ASSERT_EQ(started.size(), before + 1);
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("lat=55.200000&lon=37.200000")));
}

// The sharing switch is not set here, as SetUp has reset the settings, and start() takes that as
// off. It then sends two requests without waiting for an answer in between: one that clears the
// published location and one that sets the mode to denyAll.
TEST_F(SharingTest, TurnedOffTheStoredLocationIsWithdrawn) {
    // Stored before the manager is made, so that there is something to withdraw.
    platform::UserDefaults::standard().setValue(
        QStringLiteral("location"), QVariantMap{{QStringLiteral("city"), QStringLiteral("Москва")}});
    LocationController controller;
    YAVLocationManager manager(controller);
    manager.start();
    // An assertion, because started[0] below needs the entry to exist.
    ASSERT_EQ(started.size(), 2);
    EXPECT_TRUE(started[0]->property("urlText").toString().contains(
        QStringLiteral("location/set?f=json&r=0&yavsid=")));
    // Publishing and withdrawing use the same location/set call; the lack of coordinates is what
    // makes this one a withdrawal.
    EXPECT_FALSE(started[0]->property("urlText").toString().contains(QStringLiteral("lat=")));
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("pdMode=denyAll")));
    // The stored location is gone already, although neither request has been answered.
    EXPECT_FALSE(manager.locationDictionary());
}

// Runs the model and the fetcher without a screen. The fetcher refuses while the session is
// offline, and once online asks for the first page and puts the reply into the model.
TEST_F(SharingTest, ThePlacesListAsksTheSessionAndShowsItsAnswer) {
    YAVLocationTableModel model;
    // Starts with a text so that the empty value expected at the end proves the callback ran and
    // cleared it. Starting empty, the check would also pass if the callback were not called.
    std::optional<QString> alert = QStringLiteral("none yet");
    PlacesListFetcher fetcher(model, [&](const std::optional<QString>& raised) { alert = raised; });
    model.onFindMe();
    DeviceLocation here = fix(40.7, -74.0);
    here.timestamp = clock.now();
    EXPECT_FALSE(fetcher.findPlacesForLocation(here, QString())); // the session is not online
    VavSession::defaultSession()->setFetchUrlForTesting(QStringLiteral("https://api.uvo.test/fetch"));
    VavSession::defaultSession()->setConnectionState(4);
    model.onFindMe();
    ASSERT_TRUE(fetcher.findPlacesForLocation(here, QString()));
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("moodline/findLocations?f=json")));
    EXPECT_TRUE(
        lastUrl().contains(QStringLiteral("lat=40.700000&lon=-74.000000&maxMatches=25&startOffset=0")));
    // A single place and isMore set: the count of rows does not decide whether more can be loaded,
    // the flag does.
    answer(started.last(),
           {{QStringLiteral("reverseGeo"), QVariantMap{{QStringLiteral("country"), QStringLiteral("us")}}},
            {QStringLiteral("locations"),
             QVariantList{QVariantMap{{QStringLiteral("name"), QStringLiteral("Cafe")}}}},
            {QStringLiteral("isMore"), true}});
    EXPECT_FALSE(alert);
    EXPECT_EQ(model.shownPlaces().size(), 1);
    EXPECT_TRUE(model.insertLoadMore());
}

// Choosing a row moves the one checkmark, and Save announces the chosen mode as a word before the
// dialog goes away.
TEST_F(SharingTest, TheSharingQuestionHasOneCheckmarkAndAnnouncesItsWord) {
    showWindow();
    // Shown modally, as its own navigation stack.
    auto* dialog = new LocationDialogController;
    root->present(new platform::ui::NavigationStack(dialog), false);
    // Layout happens in the event loop, so the text check has to wait until the table has a real
    // width. Before that it would measure an unfinished screen.
    ASSERT_TRUE(tivra::test::waitUntil(
        [&] { return dialog->tableView() && dialog->isVisible() && dialog->tableView()->width() >= 300; }));
    EXPECT_EQ(textProblems(), QString());
    // Row 1 is picked and then row 2, so row 1 must lose its mark again. Row 2 is the one
    // announced as permitAll.
    dialog->didSelectRow(*dialog->tableView(), {0, 1});
    dialog->didSelectRow(*dialog->tableView(), {0, 2});
    EXPECT_FALSE(dialog->model().isChecked(1));
    EXPECT_TRUE(dialog->model().isChecked(2));
    QStringList words;
    QObject context;
    platform::NotificationCenter::instance().observe(
        kNotificationLocationDialogClosing, &context, [&](const platform::Notification& n) {
            words << n.userInfo.value(QStringLiteral("result")).toString();
        });
    // Taken before Save is triggered, because the dialog is destroyed by closing and must not be
    // touched through the plain pointer afterwards. The word arrives during trigger(), the
    // destruction only later in the event loop.
    QPointer<LocationDialogController> guard(dialog);
    dialog->saveButton()->trigger();
    EXPECT_EQ(words, QStringList{QStringLiteral("permitAll")});
    EXPECT_TRUE(tivra::test::waitUntil([&] { return !guard; })); // Save closed it
}

// Checks the form's two directions. Given values are tidied for display ("new york" to "New York",
// "ny" to "NY"), and typed values are cleaned again when they are handed to onSave.
TEST_F(SharingTest, TheAddLocationFormKeepsItsFieldsAndHandsOverTheCleanedPlace) {
    showWindow();
    auto* form = new YAVLocationAddLocationTableViewController;
    QVariantMap saved;
    form->onSave = [&](const QVariantMap& place) { saved = place; };
    stack->push(form, false);
    form->updateWithName(QString(), {{QStringLiteral("city"), QStringLiteral("new york")},
                                     {QStringLiteral("state"), QStringLiteral("ny")}});
    using Field = YAVLocationAddLocationForm::Field;
    QLineEdit* name = form->field(Field::Name);
    // Key events need a field that is on screen, hence the wait before typing.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return name->isVisible() && name->width() > 50; }));
    EXPECT_EQ(form->field(Field::City)->text(), QStringLiteral("New York"));
    EXPECT_EQ(form->field(Field::State)->text(), QStringLiteral("NY"));
    // City and state are filled, yet Add stays off: the name is what it waits for.
    EXPECT_FALSE(form->addButton()->isEnabled());
    QTest::keyClicks(name, QStringLiteral("  Cafe "));
    EXPECT_TRUE(form->addButton()->isEnabled());
    QTest::keyClicks(form->field(Field::Zip), QStringLiteral("1000123"));
    EXPECT_EQ(form->field(Field::Zip)->text(), QStringLiteral("10001")); // five at most
    // The field shows the ten digits in groups, while the saved place further down holds the bare
    // digits, 2345678901.
    QTest::keyClicks(form->field(Field::Phone), QStringLiteral("2345678901"));
    EXPECT_EQ(form->field(Field::Phone)->text(), QStringLiteral("(234) 567-8901"));
    EXPECT_EQ(textProblems(), QString());
    // onSave runs inside trigger(), so the result can be read on the next line. The name typed as
    // "  Cafe " has lost its outer blanks.
    form->addButton()->trigger();
    EXPECT_EQ(saved.value(QStringLiteral("name")).toString(), QStringLiteral("Cafe"));
    EXPECT_EQ(saved.value(QStringLiteral("postcode")).toString(), QStringLiteral("10001"));
    EXPECT_EQ(saved.value(QStringLiteral("phone")).toString(), QStringLiteral("2345678901"));
}

// Follows one screen from waiting for a position through two pages of places to the choice.
// `before` is the base for counting requests, as going online may already have started some.
TEST_F(SharingTest, ThePlacesScreenWaitsForAGoodFixListsPagesAndHandsOverTheChoice) {
    showWindow();
    goOnline();
    auto* screen = new YAVLocationTableViewController(&positions);
    QVariantMap chosen;
    screen->onSelect = [&](YAVLocationTableViewController& s) { chosen = s.selectedLocation(); };
    const qsizetype before = started.size();
    stack->push(screen, false);
    // No source delivers a position, so the screen stays in its waiting state until the test hands
    // one over.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return screen->loadingView()->isVisible(); }));
    EXPECT_TRUE(screen->isWaitingForPosition());
    EXPECT_EQ(textProblems(), QString());
    shot(QStringLiteral("placeslist-finding"));

    // 150 m two seconds old is not good enough; twenty seconds old it is.
    DeviceLocation rough = fix(40.7, -74.0);
    rough.horizontalAccuracy = 150;
    // Only the timestamp changes between the two calls, so the age alone decides. The refused
    // position starts no request and leaves the screen waiting.
    rough.timestamp = clock.now().addSecs(-2);
    screen->didUpdateToLocation(rough, std::nullopt);
    EXPECT_EQ(started.size(), before);
    rough.timestamp = clock.now().addSecs(-20);
    screen->didUpdateToLocation(rough, std::nullopt);
    ASSERT_EQ(started.size(), before + 1);
    EXPECT_FALSE(screen->isWaitingForPosition());
    EXPECT_TRUE(
        lastUrl().contains(QStringLiteral("lat=40.700000&lon=-74.000000&maxMatches=25&startOffset=0")));
    // The address and city of reverseGeo form the header of the first section, and the two places
    // its rows. isMore adds the load-more row to the second section, above the search row.
    answer(started.last(),
           {{QStringLiteral("reverseGeo"),
             QVariantMap{{QStringLiteral("country"), QStringLiteral("US")},
                         {QStringLiteral("address"), QStringLiteral("350 5th Ave")},
                         {QStringLiteral("city"), QStringLiteral("New York")}}},
            {QStringLiteral("locations"),
             QVariantList{place(QStringLiteral("Joe's Coffee"), QStringLiteral("141 Waverly Pl")),
                          place(QStringLiteral("Corner Bookstore"), QStringLiteral("1313 Madison Ave"))}},
            {QStringLiteral("isMore"), true}});
    platform::ui::TableView* table = screen->tableView();
    ASSERT_EQ(table->numberOfSections(), 2);
    EXPECT_EQ(table->numberOfRows(0), 2);
    EXPECT_EQ(table->numberOfRows(1), 2); // load more, search
    EXPECT_TRUE(screen->searchBar()->isVisible());
    EXPECT_FALSE(screen->loadingView()->isVisible());
    EXPECT_EQ(screen->titleForHeader(*table, 0), QStringLiteral("Рядом: 350 5th Ave, New York"));
    EXPECT_EQ(textProblems(), QString());
    shot(QStringLiteral("placeslist-360x640"));
    // The same table is laid out again for a wide window. The wait makes sure the checks see the
    // new width and not the old one.
    window->resize(900, 600);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return table->width() > 700; }));
    EXPECT_EQ(textProblems(), QString());
    shot(QStringLiteral("placeslist-900x600"));

    // The next page is asked from 25 on, near the controller's position, and joins the list.
    LocationController::setCachedLocation(rough);
    click(table, {1, 0});
    ASSERT_EQ(started.size(), before + 2);
    // The offset advances by the page size and not by the rows received: the first page brought
    // two places, and the next still starts at 25.
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("maxMatches=25&startOffset=25")));
    // This reply has no isMore, which counts as no further page. Its one place is added to the two
    // already shown, giving three rows.
    answer(started.last(),
           {{QStringLiteral("reverseGeo"), QVariantMap{{QStringLiteral("country"), QStringLiteral("us")}}},
            {QStringLiteral("locations"),
             QVariantList{place(QStringLiteral("Pier 17"), QStringLiteral("89 South St"))}}});
    EXPECT_EQ(table->numberOfRows(0), 3);
    EXPECT_EQ(table->numberOfRows(1), 1); // no more pages: search only
    // Row 2 is the place from the second page, so this also shows that a selection finds entries
    // that were added later.
    click(table, {0, 2});
    EXPECT_EQ(chosen.value(QStringLiteral("name")).toString(), QStringLiteral("Pier 17"));
}

// Nothing supplies a position here, so the screen's own timeout must end the wait with an alert.
TEST_F(SharingTest, WithoutAPositionThePlacesScreenSaysSoAndReportsTheFailure) {
    showWindow();
    goOnline();
    auto* screen = new YAVLocationTableViewController(&positions);
    int failures = 0;
    screen->onFailure = [&] { ++failures; };
    stack->push(screen, false);
    // The wait has to have begun before the clock is moved, otherwise the time would pass before
    // the timer is set.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return screen->isWaitingForPosition(); }));
    // One millisecond short of the limit and then exactly on it, which pins the timeout to 5000
    // ms.
    clock.advance(4999); // Wi-Fi: five seconds
    EXPECT_FALSE(screen->alert());
    clock.advance(1);
    ASSERT_TRUE(screen->alert());
    // The alert exists at once but fades in. The text check, the picture and the click need it
    // fully opaque.
    ASSERT_TRUE(tivra::test::waitUntil([&] {
        return screen->alert()->isVisible() && platform::ui::Animator::opacityOf(screen->alert()) >= 1.0;
    }));
    EXPECT_EQ(textProblems(), QString());
    shot(QStringLiteral("placeslist-failure"));
    QTest::mouseClick(screen->alert()->button(0), Qt::LeftButton);
    EXPECT_EQ(failures, 1);
}

// An empty search result leads to the add form, and the place made there comes back through the
// same onSelect as a listed one.
TEST_F(SharingTest, ASearchThatFindsNothingStillOffersToAddThePlace) {
    showWindow();
    goOnline();
    DeviceLocation here = fix(40.7, -74.0);
    // The search further down and the finished place rely on this position, so it is cached before
    // the screen is made.
    LocationController::setCachedLocation(here);
    auto* screen = new YAVLocationTableViewController(&positions);
    QVariantMap chosen;
    screen->onSelect = [&](YAVLocationTableViewController& s) { chosen = s.selectedLocation(); };
    stack->push(screen, false);
    screen->didUpdateToLocation(here, std::nullopt);
    // The city and state given here describe the area around the position, as the search reply
    // does later; the form is then filled from such values.
    answer(started.last(),
           {{QStringLiteral("reverseGeo"), QVariantMap{{QStringLiteral("country"), QStringLiteral("US")},
                                                       {QStringLiteral("city"), QStringLiteral("New York")},
                                                       {QStringLiteral("state"), QStringLiteral("NY")}}},
            {QStringLiteral("locations"),
             QVariantList{place(QStringLiteral("Joe's Coffee"), QStringLiteral("141 Waverly Pl"))}}});
    ASSERT_TRUE(tivra::test::waitUntil([&] { return screen->searchBar()->isVisible(); }));

    // Typing filters the list; the search button asks the service with the text as its filter.
    QTest::keyClicks(screen->searchBar()->field(), QStringLiteral("Mo's Deli"));
    // Search results have a table of their own, shown as soon as text is typed and before the
    // service is asked.
    platform::ui::TableView* results = screen->searchResultsTable();
    EXPECT_TRUE(results->isVisible());
    QTest::keyClick(screen->searchBar()->field(), Qt::Key_Return);
    // The text is percent-encoded: the apostrophe becomes %27 and the space %20.
    EXPECT_TRUE(lastUrl().contains(QStringLiteral("filter=Mo%27s%20Deli")));
    // A reply without "locations" counts as an empty list, not as a failure.
    answer(started.last(),
           {{QStringLiteral("reverseGeo"), QVariantMap{{QStringLiteral("city"), QStringLiteral("New York")},
                                                       {QStringLiteral("state"), QStringLiteral("NY")}}}});
    ASSERT_EQ(results->numberOfSections(), 2);
    // The empty places section stays in the table, so the row that opens the form keeps its index
    // {1, 0}.
    EXPECT_EQ(results->numberOfRows(0), 0);
    ASSERT_EQ(results->numberOfRows(1), 1);
    EXPECT_EQ(textProblems(), QString());
    shot(QStringLiteral("placeslist-search"));

    // The form comes filled with the text and the area; Add makes the place the choice.
    click(results, {1, 0});
    // The cast gives null if another kind of screen is on top, so the assertion comes before the
    // first use.
    auto* form = qobject_cast<YAVLocationAddLocationTableViewController*>(stack->top());
    ASSERT_TRUE(form);
    using Field = YAVLocationAddLocationForm::Field;
    EXPECT_EQ(form->field(Field::Name)->text(), QStringLiteral("Mo's Deli"));
    EXPECT_EQ(form->field(Field::City)->text(), QStringLiteral("New York"));
    form->addButton()->trigger();
    EXPECT_EQ(chosen.value(QStringLiteral("name")).toString(), QStringLiteral("Mo's Deli"));
    // The user typed no coordinates; the place gets them from the position, as text with six
    // decimals.
    EXPECT_EQ(chosen.value(QStringLiteral("lat")).toString(), QStringLiteral("40.700000"));
}

// The box refuses a place without a name and posts a named one as a notification. The second half
// checks a like row by itself, outside a table.
TEST_F(SharingTest, TheAddLocationBoxPostsANamedPlaceAndTheLikeRowShowsItsPerson) {
    showWindow();
    auto* box = new MoodlineAddLocation;
    // Name and info are given before the box is presented, and the form shows them once it
    // appears.
    box->setInputLocationName(QStringLiteral("Cafe"));
    box->setInputLocationInfo({{QStringLiteral("city"), QStringLiteral("new york")}});
    QList<QVariantMap> posted;
    QObject context;
    platform::NotificationCenter::instance().observe(
        kNotificationAddLocationWithName, &context,
        [&](const platform::Notification& n) { posted << n.userInfo; }, box);
    root->present(box, false);
    YAVLocationAddLocationTableViewController* form = box->tableViewController();
    using Field = YAVLocationAddLocationForm::Field;
    ASSERT_TRUE(tivra::test::waitUntil([&] { return form->field(Field::Name)->isVisible(); }));
    EXPECT_EQ(form->field(Field::Name)->text(), QStringLiteral("Cafe"));
    EXPECT_EQ(form->field(Field::City)->text(), QStringLiteral("New York"));
    EXPECT_TRUE(box->cancelButton()->isEnabled());
    EXPECT_EQ(textProblems(), QString());
    shot(QStringLiteral("moodlineaddlocation-360x640"));
    // Called directly because the form's Add button would not let a nameless place through. The
    // refusal shows as a footer text, and the next accepted place removes it.
    box->onSave({{QStringLiteral("city"), QStringLiteral("New York")}});
    EXPECT_TRUE(posted.isEmpty());
    EXPECT_EQ(form->titleForFooter(*form->tableView(), 0), QStringLiteral("Укажите название."));
    form->addButton()->trigger();
    ASSERT_EQ(posted.size(), 1);
    EXPECT_EQ(posted[0].value(QStringLiteral("name")).toString(), QStringLiteral("Cafe"));
    EXPECT_TRUE(form->titleForFooter(*form->tableView(), 0).isEmpty());
    // Cancel destroys the box, so only the guarded pointer may be looked at from here on.
    QPointer<MoodlineAddLocation> guard(box);
    box->cancelButton()->trigger();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !guard; }));

    auto* row = new MoodlineLikeTableViewCell;
    // As a child of root the row belongs to the window, so textProblems() finds it. Changing the
    // parent hides a widget in Qt, hence the show() below.
    row->setParent(root);
    row->setGeometry(0, 60, 360, 60);
    row->show();
    row->setupCell(QVariantMap{{QStringLiteral("displayName"), QStringLiteral("Анна Каренина")}});
    // The row is 60 high, and a margin of 5 above and below leaves 50 for the picture. The name
    // starts at 70, which is 5 + 50 and a gap of 15.
    EXPECT_EQ(row->picture()->geometry(), QRect(5, 5, 50, 50));
    EXPECT_EQ(row->nameLabel()->x(), 70);
    EXPECT_EQ(row->nameLabel()->geometry().center().y(), row->picture()->geometry().center().y());
    row->setupCell(std::nullopt); // nothing changes
    EXPECT_EQ(row->nameLabel()->text(), QStringLiteral("Анна Каренина"));
    row->setupCell(
        QVariantMap{{QStringLiteral("displayName"),
                     QStringLiteral("Анна Аркадьевна Каренина, урождённая Облонская, из Петербурга")}});
    EXPECT_EQ(textProblems(), QString()); // a long name ends in an ellipsis
    shot(QStringLiteral("moodlinelike-360x640"));
}
