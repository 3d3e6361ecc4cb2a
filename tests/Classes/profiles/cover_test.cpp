// The cover's age line: zodiac signs on every boundary, the Russian forms of "years", birth dates that
// do not parse, and the split of a long line; and the name split into first name and surname.
#include "Classes/profiles/cover/coverphoto.h"
#include "Classes/uikit/strings/localization.h"

#include <QLabel>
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
}
