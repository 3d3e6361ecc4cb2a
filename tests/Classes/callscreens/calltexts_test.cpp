// The times and lengths the call screens write.
#include "Classes/calls/screens/calltexts.h"

#include <gtest/gtest.h>

namespace {

// Times are built in local time because the texts show wall-clock hours, so the expected strings
// hold in whatever time zone the tests run.
QDateTime local(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

// The weekday form belongs to the current Monday-based week, not to the last seven days: Monday
// the 28th gets its weekday, while Sunday the 27th, only three days back, already gets a date. The
// minutes form includes its limit: 15 minutes back is still counted, 16 gives "Сегодня, 14:14".
TEST(CallTexts, LogTimesGoFromMinutesToTodayToTheWeekdayToTheDate) {
    // Wednesday, 30 December 2026 (ISO week 53 of 2026).
    const QDateTime now = local(2026, 12, 30, 14, 30);
    struct Case {
        QDateTime date;
        const char* text;
    } cases[] = {
        {now, "только что"},
        {now.addSecs(59), "только что"}, // a clock set back
        {now.addSecs(-60), "1 минуту назад"},
        {now.addSecs(-3 * 60), "3 минуты назад"},
        {now.addSecs(-10 * 60), "10 минут назад"},
        {now.addSecs(-15 * 60), "15 минут назад"},
        {now.addSecs(-16 * 60), "Сегодня, 14:14"},
        {local(2026, 12, 30, 0, 5), "Сегодня, 00:05"},
        {local(2026, 12, 29, 23, 59), "вторник, 23:59"},
        {local(2026, 12, 28, 9, 0), "понедельник, 09:00"},
        {now.addDays(-7).addSecs(-10 * 60), "23 декабря, 14:20"},
        {local(2026, 12, 27, 9, 0), "27 декабря, 09:00"}, // Sunday: the week before
    };
    for (const Case& c : cases) {
        EXPECT_EQ(calls::callLogTimeText(c.date, now), QString::fromUtf8(c.text))
            << c.date.toString().toStdString();
    }
}

TEST(CallTexts, TheSameWeekNumberOfAnotherYearIsNotThisWeek) {
    // Both dates lie in ISO week 2, of 2027 and of 2026.
    const QDateTime now = local(2027, 1, 13, 12, 0);
    const QDateTime yearAgo = local(2026, 1, 7, 12, 0);
    // Guards the premise: if the two week numbers differed, the next check would pass even for
    // code that compares week numbers without the year.
    ASSERT_EQ(now.date().weekNumber(), yearAgo.date().weekNumber());
    EXPECT_EQ(calls::callLogTimeText(yearAgo, now), QStringLiteral("7 января, 12:00"));
    EXPECT_EQ(calls::callLogTimeText(local(2027, 1, 11, 8, 0), now), QStringLiteral("понедельник, 08:00"));
}

TEST(CallTexts, DurationsCountWholeMinutesPastAnHour) {
    EXPECT_EQ(calls::callDurationText(0), QStringLiteral("00:00"));
    EXPECT_EQ(calls::callDurationText(-3), QStringLiteral("00:00"));
    // Fractions are cut, not rounded; rounding 59.9 would give 01:00.
    EXPECT_EQ(calls::callDurationText(59.9), QStringLiteral("00:59"));
    // 4503 seconds stay 75 minutes and 3 seconds, with no hours field.
    EXPECT_EQ(calls::callDurationText(75 * 60 + 3), QStringLiteral("75:03"));
}

TEST(CallTexts, OnlyCallsOfTheLastFifteenMinutesAreRecent) {
    const QDateTime now = local(2026, 12, 30, 14, 30);
    // The limit is inclusive: 900 seconds back is recent, 901 is not, and a null date never is.
    EXPECT_TRUE(calls::isRecentCall(now.addSecs(-15 * 60), now));
    EXPECT_FALSE(calls::isRecentCall(now.addSecs(-15 * 60 - 1), now));
    EXPECT_FALSE(calls::isRecentCall(QDateTime(), now));
}

} // namespace
