// The own profile details: the zodiac table's edges, the international phone form, which rows a record
// shows, that "Feeds" stays reachable whatever lists are empty, and that the screen reads the record the
// app's default session holds.
#include "Classes/accounts/websession/defaultsessionclient.h"
#include "Classes/profiles/details/myprofiledetails.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/utils/sessionhooks.h"
#include "Classes/websession/vavsession.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <gtest/gtest.h>

using namespace profiles;
using tivra::test::waitUntil;

namespace {

// Wraps a flat profile map in the nesting that the details code reads: response, then data, then
// the first entry of infoArray, then profile. The tests name just the profile fields, and a change
// of that nesting has to be made here once.
QVariantMap record(const QVariantMap& profile) {
    return {{QStringLiteral("response"),
             QVariantMap{{QStringLiteral("data"),
                          QVariantMap{{QStringLiteral("infoArray"),
                                       QVariantList{QVariantMap{{QStringLiteral("profile"), profile}}}}}}}}};
}

// The dates come in pairs around a sign's first day: 19 April is still Aries and 20 April is
// already Taurus. Capricorn runs over the end of the year, so both 22 December and 19 January must
// give it.
TEST(OwnDetails, ZodiacSignsChangeOnTheirFirstDay) {
    const struct {
        int month, day;
        const char* sign;
    } cases[] = {{4, 19, "Aries"},      {4, 20, "Taurus"},    {12, 21, "Sagittarius"},
                 {12, 22, "Capricorn"}, {1, 19, "Capricorn"}, {1, 20, "Aquarius"},
                 {3, 20, "Pisces"},     {3, 21, "Aries"},     {10, 23, "Scorpio"}};
    for (const auto& c : cases) {
        EXPECT_EQ(ZodiacFromDate::checkMyZodiacWithMonth(c.month, c.day), QString::fromLatin1(c.sign))
            << c.month << "." << c.day;
    }
}

TEST(OwnDetails, APhoneGainsAPlusAndLosesTheTrunkPrefixAfterItsCode) {
    const QVariantList table{QVariantMap{{QStringLiteral("itucode"), QStringLiteral("7")},
                                         {QStringLiteral("natlprefix"), QStringLiteral("8")}}};
    // After the code 7 comes the listed prefix 8, which is dropped: 7, 8, 9123456789 becomes +7
    // and 9123456789.
    EXPECT_EQ(BuddyDetails::parsePhoneNumber(QStringLiteral("789123456789"), table),
              QStringLiteral("+79123456789"));
    // A number that has its plus already gets no second one, and the digit after its 7 is a 9, so
    // nothing is removed.
    EXPECT_EQ(BuddyDetails::parsePhoneNumber(QStringLiteral("+79123456789"), table),
              QStringLiteral("+79123456789"));
    // No digit follows the 8 here, so it stays although the table lists it as a prefix: the result
    // is +78, not +7.
    EXPECT_EQ(BuddyDetails::parsePhoneNumber(QStringLiteral("78"), table), QStringLiteral("+78"));
    // With an empty table no code is known, so the digits stay as they are and only the plus is
    // put in front.
    EXPECT_EQ(BuddyDetails::parsePhoneNumber(QStringLiteral("12025550100"), {}),
              QStringLiteral("+12025550100"));
    // The app's own table knows the Russian trunk prefix.
    EXPECT_EQ(BuddyDetails::parsePhoneNumber(QStringLiteral("789161234567")), QStringLiteral("+79161234567"));
}

TEST(OwnDetails, TheRecordDecidesWhichRowsShow) {
    // An empty map has none of the nested levels; reading it must still give details, with the
    // name row off.
    EXPECT_FALSE(BuddyDetails::initBuddyWithDic({}).isFullName);
    const BuddyDetails d = BuddyDetails::initBuddyWithDic(record({
        {QStringLiteral("firstName"), QStringLiteral("Анна")},
        {QStringLiteral("gender"), QStringLiteral("unknown")},
        {QStringLiteral("homeAddress"),
         QVariantList{QVariantMap{{QStringLiteral("country"), QStringLiteral("XX")}}}},
        {QStringLiteral("aboutMe"), QStringLiteral("   ")},
        {QStringLiteral("friendlyName"), QString()},
        {QStringLiteral("birthDate"),
         QDateTime(QDate(1990, 4, 20), QTime(12, 0), Qt::UTC).toSecsSinceEpoch()},
    }));
    EXPECT_TRUE(d.isFullName);
    // The space after the first name stays when there is no last name, so the expected text ends
    // in one.
    EXPECT_EQ(d.fullName, QStringLiteral("Анна "));
    EXPECT_FALSE(d.isGander);
    // An unknown country code hides the row, yet the code itself is kept in the field.
    EXPECT_FALSE(d.isCountry);
    EXPECT_EQ(d.country, QStringLiteral("XX"));
    // Text of nothing but spaces counts as empty, as the null nickname does below.
    EXPECT_FALSE(d.isAboutMeText);
    EXPECT_FALSE(d.isNickname);
    // The birth date travels as seconds since the epoch. Noon UTC leaves half a day on either
    // side, so a moderate local offset does not move the day; one day earlier would already turn
    // Taurus into Aries.
    EXPECT_TRUE(d.isBirthday && d.isZodiac);
    EXPECT_EQ(d.zodiac, QStringLiteral("Taurus"));
    EXPECT_TRUE(d.birthday.contains(QStringLiteral("1990")));
}

TEST(OwnDetails, FeedsShowsAlsoWhenTheFirstListIsEmpty) {
    uikit::JeansStyle::install(); // the app's look, whose own header titles are light
    platform::ui::Window window;
    window.resize(360, 640);
    auto* stack = new platform::ui::NavigationStack(new platform::ui::Screen);
    window.setRootScreen(stack);
    window.show();
    auto* details = new MyProfileDetailsViewController(record({
        {QStringLiteral("validatedEmail"), QStringLiteral("anna@example.test")},
        {QStringLiteral("aboutMe"),
         QStringLiteral("Люблю горы и длинные тексты о себе, которые не помещаются в одну строку.")},
    }));
    stack->push(details, false);
    // The table may be null until the screen has loaded its view, so it is dereferenced only after
    // this wait has succeeded.
    ASSERT_TRUE(waitUntil([&] { return details->tableView() && details->isVisible(); }));
    platform::ui::TableView& table = *details->tableView();
    ASSERT_EQ(table.numberOfSections(), 2);
    // The record has no name, birthday or phone, so the first section holds the email row and,
    // after it, the feeds row; the about text has a section of its own.
    ASSERT_EQ(table.numberOfRows(0), 2);
    EXPECT_EQ(details->cellForRow(table, {0, 0})->objectName(), QStringLiteral("EmailCell"));
    EXPECT_EQ(details->cellForRow(table, {0, 1})->objectName(), QStringLiteral("MyFeedsCell"));
    EXPECT_EQ(details->titleForHeader(table, 1), uikit::loc(QStringLiteral("About Me")));
    EXPECT_TRUE(details->titleForHeader(table, 0).isEmpty());
    // The about text is too long for one line at a width of 360, so its row must grow with the
    // wrapped text.
    EXPECT_GT(details->heightForRow(table, {1, 0}), 40);
    // The header's title reads on the table's grey: somewhere in its band a dark letter.
    QCoreApplication::processEvents();
    const QImage shot = table.viewport()->grab().toImage();
    // The band reaches from the top of the second section to the top of its first row. It covers
    // the header alone, so the dark letters of the rows cannot make the check pass.
    const QRect band(0, table.rectForSection(1).top(), shot.width(),
                     table.rectForRow({1, 0}).top() - table.rectForSection(1).top());
    // qGray gives 0 for black and 255 for white. Starting at 255, the loop ends with the darkest
    // pixel of the band, and one stroke of a letter below 128 is enough.
    int darkest = 255;
    for (int y = band.top(); y < band.bottom(); ++y) {
        for (int x = 0; x < band.width(); ++x) {
            darkest = qMin(darkest, qGray(shot.pixel(x, y)));
        }
    }
    EXPECT_LT(darkest, 128) << "the about-me header is not legible";

    // Nothing at all: the "Feeds" row alone.
    auto* empty = new MyProfileDetailsViewController(QVariantMap());
    stack->push(empty, false);
    ASSERT_TRUE(waitUntil([&] { return empty->tableView() && empty->isVisible(); }));
    EXPECT_EQ(empty->tableView()->numberOfSections(), 1);
    EXPECT_EQ(empty->tableView()->numberOfRows(0), 1);
}

TEST(OwnDetails, AFullRecordFitsInSmallAndWideWindows) {
    platform::ui::Window window;
    auto* stack = new platform::ui::NavigationStack(new platform::ui::Screen);
    window.setRootScreen(stack);
    window.show();
    const QVariantMap full = record({
        {QStringLiteral("friendlyName"), QStringLiteral("Аннушка")},
        {QStringLiteral("firstName"), QStringLiteral("Анна")},
        {QStringLiteral("lastName"), QStringLiteral("Смирнова")},
        {QStringLiteral("gender"), QStringLiteral("female")},
        {QStringLiteral("birthDate"),
         QDateTime(QDate(1990, 11, 25), QTime(12, 0), Qt::UTC).toSecsSinceEpoch()},
        {QStringLiteral("homeAddress"),
         QVariantList{QVariantMap{{QStringLiteral("country"), QStringLiteral("RU")}}}},
        {QStringLiteral("yavId"), QStringLiteral("123456789")},
        {QStringLiteral("validatedEmail"), QStringLiteral("anna@example.test")},
        {QStringLiteral("validatedCellular"), QStringLiteral("789161234567")},
        {QStringLiteral("aboutMe"), QStringLiteral("Люблю горы.")},
    });
    // A new screen is made for each size, after the window has taken that size, and popped at the
    // end of the round, so no layout is carried over from one size to the next.
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
        window.resize(size);
        auto* details = new MyProfileDetailsViewController(full);
        stack->push(details, false);
        ASSERT_TRUE(waitUntil([&] { return details->tableView() && details->isVisible(); }));
        QCoreApplication::processEvents();
        // When the variable names a directory, a picture such as owndetails-320x480.png is saved
        // there. The checks below do not depend on it.
        if (const QString dir = qEnvironmentVariable("TIVRA_SHOTS"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            window.grab().save(QDir(dir).filePath(
                QStringLiteral("owndetails-%1x%2.png").arg(size.width()).arg(size.height())));
        }
        QStringList problems;
        for (const QWidget* w : window.findChildren<QWidget*>()) {
            if (w->isVisible()) {
                problems << platform::ui::LayoutAudit::problemsOf(w);
            }
        }
        // Comparing the joined text with an empty string makes a failure print each problem found,
        // not just that there was one.
        EXPECT_EQ(problems.join(u'\n'), QString()) << size.width();
        stack->popToRoot(false);
    }
}

// The default session and the session hook are shared by the whole process. Both are set before
// the first screen is made and cleared at the end, or tests that run later would read this record.
TEST(OwnDetails, TheScreenShowsTheRecordTheDefaultSessionHolds) {
    auto session = std::make_shared<VavSession>();
    VavSession::setDefaultSession(session);
    uikit::SessionHooks::shared().session = std::make_shared<accounts::DefaultSessionClient>();
    platform::ui::Window window;
    window.resize(360, 640);
    auto* stack = new platform::ui::NavigationStack(new platform::ui::Screen);
    window.setRootScreen(stack);
    window.show();
    // Makes the screen without a record, so that it has to take the one the session holds, and
    // returns the cells' object names from top to bottom. The lambda returns a value, so it can
    // use EXPECT but not ASSERT, which needs a void function.
    auto rowsOf = [&] {
        auto* details = new MyProfileDetailsViewController;
        stack->push(details, false);
        EXPECT_TRUE(waitUntil([&] { return details->tableView() && details->isVisible(); }));
        QStringList ids;
        platform::ui::TableView& table = *details->tableView();
        for (int s = 0; s < table.numberOfSections(); ++s) {
            for (int r = 0; r < table.numberOfRows(s); ++r) {
                ids << details->cellForRow(table, {s, r})->objectName();
            }
        }
        stack->popToRoot(false);
        return ids;
    };
    // Holding none, the screen has its "Feeds" row alone.
    EXPECT_EQ(rowsOf(), QStringList{QStringLiteral("MyFeedsCell")});
    // The session gets its record only after the first screen was read; the next screen must pick
    // it up without the hook being set again.
    session->setGetMemberDir(
        record({{QStringLiteral("firstName"), QStringLiteral("Анна")},
                {QStringLiteral("validatedEmail"), QStringLiteral("anna@example.test")}}));
    EXPECT_EQ(rowsOf(), (QStringList{QStringLiteral("FullNameCell"), QStringLiteral("EmailCell"),
                                     QStringLiteral("MyFeedsCell")}));
    // The owner's profile comes back without the outer levels: firstName is looked up directly in
    // the map.
    EXPECT_EQ(uikit::WebPages::getOwnerProfile().toMap().value(QStringLiteral("firstName")),
              QStringLiteral("Анна"));
    // No ASSERT stands in this test's body, so a failed check above still reaches this cleanup.
    uikit::SessionHooks::shared().session.reset();
    VavSession::setDefaultSession(nullptr);
}

} // namespace
