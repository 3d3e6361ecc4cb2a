// The cover's age line: zodiac signs on every boundary, the Russian forms of "years", birth dates that
// do not parse, and the split of a long line; the name split into first name and surname; the blurred
// picture and its fades; the cover over a table.
#include "Classes/contactlist/cells/contactcell.h"
#include "Classes/profiles/cover/coverphoto.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/tableview.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace profiles;

TEST(Cover, ZodiacSignsCoverEveryDay) {
    struct Case {
        int month, day;
        const char* sign;
    };
    const Case cases[] = {
        {2, 19, "Aquarius"},  {2, 20, "Pisces"},       {2, 21, "Pisces"},     {3, 20, "Pisces"},
        {3, 21, "Aries"},     {12, 21, "Sagittarius"}, {12, 22, "Capricorn"}, {1, 1, "Capricorn"},
        {1, 20, "Capricorn"}, {1, 21, "Aquarius"},     {7, 23, "Leo"},        {10, 24, "Scorpio"},
        {6, 21, "Gemini"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(zodiacSign(c.month, c.day), uikit::loc(QString::fromLatin1(c.sign)))
            << c.month << "/" << c.day;
    }
    for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1)) {
        EXPECT_FALSE(zodiacSign(d.month(), d.day()).isEmpty()) << d.toString().toStdString();
    }
}

TEST(Cover, AgeYearsAndBirthDates) {
    EXPECT_EQ(ageInYears(QDate(1990, 4, 12), QDate(2026, 4, 11)), 35);
    EXPECT_EQ(ageInYears(QDate(1990, 4, 12), QDate(2026, 4, 12)), 36);
    const std::pair<int, const char*> forms[] = {{0, "years_zero"},  {21, "years_one"},  {22, "years_few"},
                                                 {25, "years_many"}, {11, "years_many"}, {14, "years_many"}};
    for (const auto& [age, key] : forms) {
        EXPECT_EQ(yearsWord(age), uikit::loc(QString::fromLatin1(key))) << age;
    }
    // A plain date: the day stays the day whatever the time zone.
    ASSERT_TRUE(parseBirthDate(QStringLiteral("1990-02-20")));
    EXPECT_EQ(*parseBirthDate(QStringLiteral("1990-02-20")), QDate(1990, 2, 20));
    EXPECT_FALSE(parseBirthDate(QStringLiteral("1990-13-01")));
    EXPECT_FALSE(parseBirthDate(QStringLiteral("")));
}

TEST(Cover, NamesAgeLineAndItsSplit) {
    KVCoverPhotoTitle title;
    title.resize(900, KVCoverPhotoTitle::kHeight);
    title.setName(QStringLiteral("Иван Сергеевич Петров"), QStringLiteral("Москва"),
                  QStringLiteral("1990-13-01"));
    EXPECT_EQ(title.nameLabel()->text(), QStringLiteral("Иван"));
    EXPECT_EQ(title.surnameLabel()->text(), QStringLiteral("Сергеевич"));
    EXPECT_TRUE(title.ageLabel()->text().isEmpty()); // a date that does not parse leaves the line as it was

    title.setName(QString(), QString(), QDate(1990, 2, 20));
    EXPECT_TRUE(title.ageLabel()->text().endsWith(uikit::loc(QStringLiteral("Pisces"))));
    EXPECT_TRUE(title.zodiacLabel()->text().isEmpty()); // wide enough for one line

    const QString oneLine = title.ageLabel()->text();
    title.resize(240, KVCoverPhotoTitle::kHeight);
    title.splitAgeAndZodiacIfNeeded();
    EXPECT_TRUE(title.ageLabel()->text().endsWith(u','));
    EXPECT_EQ(title.zodiacLabel()->text(), uikit::loc(QStringLiteral("Pisces")));
    // Split again, then joined on a wide cover: one comma between age and sign, never two.
    title.splitAgeAndZodiacIfNeeded();
    EXPECT_EQ(title.zodiacLabel()->text(), uikit::loc(QStringLiteral("Pisces")));
    title.resize(900, KVCoverPhotoTitle::kHeight);
    title.splitAgeAndZodiacIfNeeded();
    EXPECT_EQ(title.ageLabel()->text(), oneLine);

    // A name without blanks, such as an address, too long for a narrow cover ends with an ellipsis
    // inside the cover instead of being cut off.
    title.resize(360, KVCoverPhotoTitle::kHeight);
    title.show();
    title.setName(QStringLiteral("noavatar1@example.test"), QString());
    QCoreApplication::processEvents();
    auto* name = qobject_cast<ElidingLabel*>(title.nameLabel());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("noavatar1@example.test"));
    EXPECT_TRUE(name->isElided());
    EXPECT_LE(name->geometry().right(), title.width());
}

namespace {

// A photo with a hard edge: the left half black, the right half white.
QImage edgePhoto(int size) {
    QImage photo(size, size, QImage::Format_ARGB32_Premultiplied);
    photo.fill(Qt::white);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size / 2; ++x) {
            photo.setPixelColor(x, y, Qt::black);
        }
    }
    return photo;
}

class Rows : public platform::ui::TableDataSource {
public:
    int numberOfRows(platform::ui::TableView&, int) const override { return 40; }
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override {
        platform::ui::TableCell* cell = table.dequeueReusableCell(QStringLiteral("row"));
        if (!cell) {
            cell = new platform::ui::TableCell(platform::ui::CellStyle::Default, QStringLiteral("row"));
        }
        cell->textLabel()->setText(QString::number(index.row));
        return cell;
    }
};

} // namespace

// The cover is the photo scaled to the width and stack-blurred by the scale: the hard edge becomes a
// soft one, made off the main thread while the title is on screen and faded in; the same photo again
// rebuilds it at once. A photo set to fade comes in over a moment.
TEST(Cover, TheBlurredCoverIsMadeOffTheMainThreadAndFadesIn) {
    const QImage photo = edgePhoto(90);
    const QImage cover = KVCoverPhotoTitle::genBlurredFitImage(photo, 360);
    ASSERT_EQ(cover.size(), QSize(360, 360));
    // Beside the edge (at x = 180) the blur mixes both halves; far from it each keeps its colour.
    const int mixed = qGray(cover.pixel(178, 180));
    EXPECT_GT(mixed, 10);
    EXPECT_LT(mixed, 245);
    EXPECT_LT(qGray(cover.pixel(20, 180)), 10);
    EXPECT_GT(qGray(cover.pixel(340, 180)), 245);
    EXPECT_TRUE(KVCoverPhotoTitle::genBlurredFitImage(QImage(), 360).isNull());

    QWidget host;
    host.resize(360, 640);
    auto* title = new KVCoverPhotoTitle(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    title->setPhoto(photo);
    EXPECT_EQ(title->blursRunning(), 1);
    EXPECT_FALSE(title->hasCover());
    EXPECT_EQ(title->coverOpacity(), 0.0);
    ASSERT_TRUE(tivra::test::waitUntil([&] { return title->coverOpacity() == 1.0; }, 5000));
    EXPECT_TRUE(title->hasCover());

    title->setPhoto(photo);
    EXPECT_EQ(title->blursRunning(), 0);
    EXPECT_EQ(title->coverOpacity(), 1.0);

    auto* fading = new KVCoverPhotoTitle(&host);
    fading->show();
    fading->setAnimatedFade(true);
    fading->setPhoto(photo);
    EXPECT_EQ(fading->photoOpacity(), 0.0);
    const int startY = fading->photoImageView()->y();
    ASSERT_TRUE(
        tivra::test::waitUntil([&] { return fading->photoOpacity() > 0 && fading->photoOpacity() < 1; }));
    ASSERT_TRUE(tivra::test::waitUntil([&] { return fading->photoOpacity() == 1.0; }, 3000));
    EXPECT_EQ(fading->photoImageView()->y(), startY + 10); // it came down as it faded in
    EXPECT_TRUE(tivra::test::waitUntil([&] { return fading->coverOpacity() == 1.0; }, 5000));
}

// Over a table the cover follows it: the table's header is the clear overlay of the cover's height, the
// cover spans the rows (not the scroll bar), scrolling up carries it along, and a click on its photo
// reaches it.
TEST(Cover, OverATableTheCoverScrollsWithItAndTakesItsClicks) {
    QWidget host;
    host.resize(360, 640);
    auto* table = new platform::ui::TableView(platform::ui::TableStyle::Grouped, &host);
    table->setGeometry(0, 40, 360, 600);
    Rows rows;
    table->setDataSource(&rows);
    auto* title = new KVCoverPhotoTitle(&host);
    title->placeOver(table);
    title->setPhoto(edgePhoto(90));
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    table->reloadData();
    QCoreApplication::processEvents();
    QWidget* overlay = table->findChild<QWidget*>(QStringLiteral("coverTouchView"));
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay->height(), title->fullHeight());
    const QRect rowsArea(table->viewport()->mapTo(&host, QPoint()), table->viewport()->size());
    EXPECT_EQ(title->geometry(),
              QRect(rowsArea.x(), rowsArea.y(), rowsArea.width(), KVCoverPhotoTitle::kHeight));
    EXPECT_FALSE(title->visibleRegion().isEmpty());
    table->setContentOffset(QPoint(0, 50));
    QCoreApplication::processEvents();
    EXPECT_EQ(title->y(), rowsArea.y() - 50);
    table->setContentOffset(QPoint(0, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(title->y(), rowsArea.y());
    table->setGeometry(0, 60, 300, 580);
    QCoreApplication::processEvents();
    EXPECT_EQ(title->width(), table->viewport()->width());
    EXPECT_EQ(title->y(), table->viewport()->mapTo(&host, QPoint()).y());

    int clicks = 0;
    QObject::connect(title, &KVCoverPhotoTitle::photoClicked, [&] { ++clicks; });
    QTest::mouseClick(title->photoImageView(), Qt::LeftButton, {}, title->photoImageView()->rect().center());
    EXPECT_EQ(clicks, 1);
}
