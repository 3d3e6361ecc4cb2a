/*
 * Exercises the older location code, from phone and address texts and the add-location form to the
 * controller that shares one position source among its listeners. The form, list and dialog tests
 * feed in values and read back texts, rows and result words, with no position source involved. The
 * controller tests install a fake source whose static pointer lets them push fixes into the
 * instance the controller obtained from the factory. They run inside a temporary app folder
 * because the last position is stored and loaded again, and they undo the factory and the folder
 * at their end.
 */
#include "Classes/location/chatlocations.h"
#include "Classes/location/older/addlocationform.h"
#include "Classes/location/older/locationcontroller.h"
#include "Classes/location/older/locationmanager.h"
#include "Classes/location/older/placeslist.h"
#include "Classes/location/older/sharingdialog.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "tests/Classes/bridge/support/appsandbox.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(PhoneNumberFormatterTest, NumbersAreShownInTheirPatternAndNoDigitIsHidden) {
    struct Case {
        const char* digits;
        const char* shown;
    };
    // The first digit picks the pattern: a leading 1 allows 11 digits, a leading 2 allows 10.
    // Brackets appear only once a digit follows the area code, so 1234 becomes "1 234" but 123456
    // becomes "1 (234) 56". Input that starts with 0 or + is left as it is.
    const Case cases[] = {{"12345678901", "1 (234) 567-8901"},
                          {"2345678901", "(234) 567-8901"},
                          {"1234", "1 234"},
                          {"123456", "1 (234) 56"},
                          {"23456", "(234) 56"},
                          {"234", "234"},
                          {"0123456789", "0123456789"},
                          {"+74951234567", "+74951234567"},
                          // Longer than the pattern: shown as typed rather than cut.
                          {"123456789012", "123456789012"},
                          {"23456789012345", "23456789012345"}};
    for (const Case& c : cases) {
        EXPECT_EQ(PhoneNumberFormatter::stringForObjectValue(QString::fromLatin1(c.digits)),
                  QString::fromLatin1(c.shown))
            << c.digits;
    }
    // A value that is not a string gives an empty text, not the digits of the number.
    EXPECT_EQ(PhoneNumberFormatter::stringForObjectValue(QVariant(5)), QString());
    // The way back drops brackets, spaces and the dash, leaving the 11 digits.
    EXPECT_EQ(PhoneNumberFormatter::getObjectValue(QStringLiteral("1 (234) 567-8901")),
              QStringLiteral("12345678901"));
}

TEST(AddLocationFormTest, FieldsLimitsAndTheCleanedOutput) {
    YAVLocationAddLocationForm form;
    // Prefilled values go through the same cleaning as the fields: 60 letters of name are cut to
    // 50, each word of the city is capitalised and the state is put in upper case.
    form.updateWithName(QString(), {{QStringLiteral("name"), QString(60, QLatin1Char('n'))},
                                    {QStringLiteral("city"), QStringLiteral("new york")},
                                    {QStringLiteral("state"), QStringLiteral("ny")},
                                    {QStringLiteral("zip"), QStringLiteral("209")}});
    EXPECT_EQ(form.text(YAVLocationAddLocationForm::Field::Name).size(), 50);
    EXPECT_EQ(form.text(YAVLocationAddLocationForm::Field::City), QStringLiteral("New York"));
    EXPECT_EQ(form.text(YAVLocationAddLocationForm::Field::State), QStringLiteral("NY"));
    // At its limit a field takes only replacements.
    EXPECT_FALSE(
        form.shouldChangeCharacters(YAVLocationAddLocationForm::Field::Name, 50, 0, QStringLiteral("x")));
    // Replacing one character keeps the length at 50 - 1 + 1 = 50, whereas the insertion above
    // would have made 51.
    EXPECT_TRUE(
        form.shouldChangeCharacters(YAVLocationAddLocationForm::Field::Name, 0, 1, QStringLiteral("x")));
    // The zip is judged when editing ends, not while it is filled in; 209 is then rejected by
    // clearing the field.
    form.didEndEditing(YAVLocationAddLocationForm::Field::Zip);
    EXPECT_EQ(form.text(YAVLocationAddLocationForm::Field::Zip), QString());
    // 210 is the direct neighbour of the rejected 209, so together they pin the lower bound; 99901
    // shows that the accepted range reaches at least that far.
    for (const char* zip : {"210", "99901"}) {
        form.updateWithName(QStringLiteral("Cafe"), {{QStringLiteral("zip"), QString::fromLatin1(zip)}});
        form.didEndEditing(YAVLocationAddLocationForm::Field::Zip);
        EXPECT_EQ(form.text(YAVLocationAddLocationForm::Field::Zip), QString::fromLatin1(zip));
    }
    // The phone field formats what is typed and refuses a 15th digit.
    form.updateWithName(QStringLiteral(" Cafe "), {});
    QString typed;
    for (const char d : QByteArray("12345678901234")) {
        // The insert position is the length of the formatted text, not the number of digits,
        // because brackets, spaces and the dash count as characters of the field.
        form.shouldChangeCharacters(YAVLocationAddLocationForm::Field::Phone,
                                    int(form.text(YAVLocationAddLocationForm::Field::Phone).size()), 0,
                                    QString(QLatin1Char(d)));
        // typed does not yet hold the digit just inserted, so a size of 10 means the field has 11
        // digits, which is exactly a full pattern.
        if (typed.size() == 10) {
            EXPECT_EQ(form.text(YAVLocationAddLocationForm::Field::Phone),
                      QStringLiteral("1 (234) 567-8901"));
        }
        typed += QLatin1Char(d);
    }
    // This would be the 15th digit. Position 99 also lies past the end of the text, and the output
    // below still has 14 digits.
    form.shouldChangeCharacters(YAVLocationAddLocationForm::Field::Phone, 99, 0, QStringLiteral("5"));
    const QVariantMap out = form.outputLocationInfo();
    // The output carries bare digits whatever the field shows, and the name loses its surrounding
    // blanks.
    EXPECT_EQ(out.value(QStringLiteral("phone")).toString(), QStringLiteral("12345678901234"));
    EXPECT_EQ(out.value(QStringLiteral("name")).toString(), QStringLiteral("Cafe"));
    EXPECT_TRUE(form.isAddEnabled());
}

TEST(AddLocationFormTest, AddressTexts) {
    EXPECT_EQ(yavlocation::addressString({{QStringLiteral("city"), QStringLiteral("Austin")},
                                          {QStringLiteral("zip"), QStringLiteral("73301")}}),
              QStringLiteral("Austin 73301"));
    // The comma comes with the state, not with the city, so a state on its own still starts with
    // ", ".
    EXPECT_EQ(yavlocation::addressString({{QStringLiteral("state"), QStringLiteral("TX")}}),
              QStringLiteral(", TX"));
    // The last argument asks for several lines: the street is then separated from the city by a
    // line break.
    EXPECT_EQ(
        yavlocation::addressStringWithMultiline({{QStringLiteral("address"), QStringLiteral("1 Main St")},
                                                 {QStringLiteral("city"), QStringLiteral("Austin")}},
                                                true),
        QStringLiteral("1 Main St\nAustin"));
    // The sign of the latitude becomes a letter and the number gets six decimals, so -12.5 reads
    // "12.500000 S"; the longitude keeps the decimals it was given.
    EXPECT_EQ(stringWithLocationDictionary({{QStringLiteral("lat"), QStringLiteral("-12.5")},
                                            {QStringLiteral("lon"), QStringLiteral("4.2")}}),
              QStringLiteral("12.500000 S, 4.2 E"));
    EXPECT_EQ(stringWithLocationDictionary({{QStringLiteral("city"), QStringLiteral("Austin")},
                                            {QStringLiteral("state"), QStringLiteral("TX")},
                                            {QStringLiteral("country"), QStringLiteral("US")}}),
              QStringLiteral("Austin, TX US"));
}

TEST(PlacesListTest, PagesAppendAndAFilteredAnswerWithoutPlacesKeepsItsRows) {
    YAVLocationTableModel model;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DeviceLocation coarse;
    coarse.horizontalAccuracy = 150;
    coarse.timestamp = now.addSecs(-2);
    // The same 150 m fix is refused at 2 seconds old and accepted at 20. The current time is
    // passed in, so both ages are exact.
    EXPECT_FALSE(YAVLocationTableModel::isLocationValid(coarse, now));
    coarse.timestamp = now.addSecs(-20);
    EXPECT_TRUE(YAVLocationTableModel::isLocationValid(coarse, now));

    model.onFindMe();
    ASSERT_TRUE(model.findPlacesForLocation(coarse, true, QString()));
    // While the first request is unanswered a second one is turned down, so a repeated call cannot
    // fetch the same page twice.
    EXPECT_FALSE(model.findPlacesForLocation(coarse, true, QString()));
    // Builds an answer with the nesting the model reads: response, data, then the country, the
    // places and isMore. isMore is true in each page, so another one may follow.
    const auto page = [](int count) {
        QVariantList places;
        for (int i = 0; i < count; ++i) {
            places << QVariantMap{{QStringLiteral("name"), QStringLiteral("Place %1").arg(i)}};
        }
        return QVariantMap{
            {QStringLiteral("response"),
             QVariantMap{{QStringLiteral("data"),
                          QVariantMap{{QStringLiteral("reverseGeo"),
                                       QVariantMap{{QStringLiteral("country"), QStringLiteral("us")}}},
                                      {QStringLiteral("locations"), places},
                                      {QStringLiteral("isMore"), true}}}}}};
    };
    // The return value is an optional alert key; for the country "us" there is none.
    EXPECT_FALSE(model.onFindLocations(page(25)));
    model.loadMore();
    // The offset moves on by the page just received, 0 + 25 = 25, and by the second page to 50,
    // while the rows of both pages stay in the list.
    EXPECT_EQ(model.resultsOffset(), 25);
    ASSERT_TRUE(model.findPlacesForLocation(coarse, true, QString()));
    EXPECT_EQ(model.findPlacesForLocation(coarse, true, QString()), std::nullopt);
    model.onFindLocations(page(25));
    model.loadMore();
    EXPECT_EQ(model.resultsOffset(), 50);
    EXPECT_EQ(model.places().size(), 50);
    ASSERT_EQ(model.constructTableGroups().size(), 2);

    // A search that finds nothing: no places, but the add-location row still has its group.
    model.onFindLocationsFiltered({});
    const QList<YAVLocationTableModel::Group> filtered = model.filteredGroups(QStringLiteral("   "));
    // The empty group of places is kept, so the add-location row stays in group 1 whether or not
    // places were found.
    ASSERT_EQ(filtered.size(), 2);
    EXPECT_TRUE(filtered[0].isEmpty());
    ASSERT_EQ(filtered[1].size(), 1);
    EXPECT_EQ(filtered[1][0].kind, YAVLocationTableModel::RowKind::AddLocation);

    // Assigning to the response key replaces the whole nested map, so the place built by page(1)
    // is gone and the country alone decides the result.
    QVariantMap abroad = page(1);
    abroad[QStringLiteral("response")] =
        QVariantMap{{QStringLiteral("data"),
                     QVariantMap{{QStringLiteral("reverseGeo"),
                                  QVariantMap{{QStringLiteral("country"), QStringLiteral("RU")}}}}}};
    EXPECT_EQ(model.onFindLocations(abroad), QStringLiteral("_keyLocationNotSupportedAlertMessage"));
}

TEST(LocationDialogTest, OneCheckmarkAndTheModeWordItAnnounces) {
    LocationDialogModel dialog;
    EXPECT_EQ(dialog.convertSelectedCellToVavSessionString(), QStringLiteral("denyAll"));
    // Rows behave like radio buttons: choosing row 2 takes the checkmark from row 1, and row 2 is
    // the one that reads permitAll below.
    dialog.select(1);
    dialog.select(2);
    EXPECT_FALSE(dialog.isChecked(1));
    QStringList results;
    QObject context;
    platform::NotificationCenter::instance().observe(
        QString(), &context, [&](const platform::Notification& n) {
            // Matching on the prefix collects the results of differently named dialog
            // notifications in one list.
            if (n.name.startsWith(QLatin1String("kNotificationLocationDialog"))) {
                results << n.userInfo.value(QStringLiteral("result")).toString();
            }
        });
    // Done and disappearing each announce the current choice, so the same word arrives twice.
    dialog.onDone(&dialog);
    dialog.didDisappear();
    EXPECT_EQ(results, (QStringList{QStringLiteral("permitAll"), QStringLiteral("permitAll")}));
}

namespace {

// A position source driven by the test. The factory hands ownership to the controller, so the
// static pointer to the newest instance is the way back to it; it is not reset on destruction and
// is valid only while that instance lives.
class Source : public PositionSource {
public:
    static inline Source* last = nullptr;
    Source() { last = this; }
    void startUpdates() override {
        // Counting starts apart from the running flag makes a needless second start visible, which
        // the flag alone would hide.
        ++starts;
        running = true;
    }
    void stopUpdates() override { running = false; }
    void fix(double lat, double lng) {
        DeviceLocation l;
        l.coordinate = {lat, lng};
        l.horizontalAccuracy = 10;
        // The fix is delivered inside this call, so its effects can be checked on the next line.
        onFix(l);
    }
    int starts = 0;
    bool running = false;
};

// Counts what reaches a listener, so that updates and failures can be compared between two of
// them.
struct Listener : MILocationControllerListener {
    int updates = 0;
    int failures = 0;
    void didUpdateToLocation(const DeviceLocation&, const std::optional<DeviceLocation>&) override {
        ++updates;
    }
    void didFailWithError(const LocationError&) override { ++failures; }
};

} // namespace

TEST(LocationControllerTest, ListenersShareOneSourceAndMovesAboveTenMetresAreAnnounced) {
    QTemporaryDir dir;
    apptest::enterAppFolder(dir);
    PositionSources::setFactoryForTesting([] { return std::make_unique<Source>(); });
    {
        // The inner scope ends the controller before the stored position is loaded again, as a
        // restart of the app would.
        LocationController controller;
        Listener a;
        Listener b;
        // Registering alone does not start the source; that takes startUpdatingWithDelegate(). It
        // does entitle a listener to failures, as the error further down shows.
        controller.registerDelegate(&a);
        controller.registerDelegate(&b);
        controller.startUpdatingWithDelegate(&a);
        ASSERT_TRUE(Source::last && Source::last->running);
        Source::last->fix(55.0, 37.0);
        controller.startUpdatingWithDelegate(&b);
        EXPECT_EQ(Source::last->starts, 1);
        EXPECT_EQ(b.updates, 1); // the cached position at once
        int moves = 0;
        QObject context;
        platform::NotificationCenter::instance().observe(kOwnLocationChangedNotification, &context,
                                                         [&](const platform::Notification&) { ++moves; });
        // 10 m north is about 0.0000899 degrees: exactly 10 m posts nothing, 10.5 m does.
        Source::last->fix(55.0 + 10.0 / 111194.93, 37.0);
        EXPECT_EQ(moves, 0);
        // A degree of latitude is taken as 111194.93 m. 20.5 m from the start is 20.5 - 10 = 10.5
        // m from the previous fix, just over the limit.
        Source::last->fix(55.0 + 20.5 / 111194.93, 37.0);
        EXPECT_EQ(moves, 1);
        // All three fixes reach the listener, including the 10 m step that posted no notification:
        // the limit applies to the announcement, not to the updates.
        EXPECT_EQ(a.updates, 3);
        // The source stops with its last listener: b still listens after this call, so it keeps
        // running until b stops as well.
        controller.stopUpdatingWithDelegate(&a);
        EXPECT_TRUE(Source::last->running);
        Source::last->onError({kSystemLocationProviderDomain, 1, QString()});
        EXPECT_EQ(a.failures, 1); // registered, not listening
        controller.stopUpdatingWithDelegate(&b);
        EXPECT_FALSE(Source::last->running);
    }
    // The next launch knows the last position.
    LocationController::loadCachedLocation();
    ASSERT_TRUE(LocationController::cachedLocation());
    // The tolerance of 1e-9 degrees is about 0.1 mm, so the position has to survive storing and
    // loading almost unchanged.
    EXPECT_NEAR(LocationController::cachedLocation()->coordinate.latitude, 55.0 + 20.5 / 111194.93, 1e-9);
    PositionSources::setFactoryForTesting(nullptr);
    apptest::leaveAppFolder();
}

TEST(LocationControllerTest, TheAppsStartMakesTheSharingManagerAndAControllerThatKnowsTheLastPosition) {
    QTemporaryDir dir;
    apptest::enterAppFolder(dir);
    // The last run left a position, and the contact list sorts by distance.
    DeviceLocation last;
    last.coordinate = {55.0, 37.0};
    // The position and the sorting setting have to be in place before sharing starts, because the
    // checks below expect the controller to know the one and to listen because of the other.
    LocationController::setCachedLocation(last);
    platform::UserDefaults::standard().setValue(QStringLiteral("sortgeodist"), true);
    LocationController::loadCachedLocation();
    PositionSources::setFactoryForTesting([] { return std::make_unique<Source>(); });
    // Clears the pointer an earlier test may have left, so the check below can pass only with a
    // source made by this start.
    Source::last = nullptr;

    location::startLocationSharing();
    LocationController& shared = LocationController::sharedInstance();
    EXPECT_TRUE(shared.isRegistered(&YAVLocationManager::sharedManager()));
    ASSERT_TRUE(shared.location());
    // Known before the source has delivered a fix, so it can only be the stored position.
    EXPECT_EQ(shared.location()->coordinate.latitude, 55.0);
    EXPECT_TRUE(shared.isListening());
    ASSERT_TRUE(Source::last && Source::last->running);
    int moves = 0;
    QObject context;
    platform::NotificationCenter::instance().observe(kOwnLocationChangedNotification, &context,
                                                     [&](const platform::Notification&) { ++moves; });
    Source::last->fix(55.0 + 20.5 / 111194.93, 37.0);
    EXPECT_EQ(moves, 1); // moved from the last run's position
    // Starting again must be harmless: the count of starts stays at 1.
    location::startLocationSharing();
    EXPECT_EQ(Source::last->starts, 1); // one manager, one controller
    PositionSources::setFactoryForTesting(nullptr);
    apptest::leaveAppFolder();
}
