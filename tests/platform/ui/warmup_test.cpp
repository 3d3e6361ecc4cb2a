// The start's warm-up: its tasks run in order on a thread of their own and are done when it is
// destroyed, and text measured on the main thread while the worker loads the same fonts comes out as
// it does once they are loaded, also when the font configuration was read ahead on a thread of its own
// (the thread sanitizer build runs this one against the font database).
#include "platform/ui/style.h"
#include "platform/ui/warmup.h"

#include <QFontMetricsF>
#include <QThread>
#include <gtest/gtest.h>

using platform::ui::FontConfigurationLoad;
using platform::ui::Style;
using platform::ui::Warmup;

TEST(Warmup, RunsItsTasksInOrderOffTheMainThreadAndIsDoneWhenDestroyed) {
    QThread* const mainThread = QThread::currentThread();
    std::vector<int> order;
    bool offMain = true;
    {
        Warmup warmup({
            [&] {
                offMain = QThread::currentThread() != mainThread;
                order.push_back(1);
            },
            {}, // an empty task is skipped
            [&] { order.push_back(2); },
        });
    }
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(offMain);
}

TEST(Warmup, TextMeasuredWhileTheFontsWarmMatchesTheWarmedFonts) {
    const QList<QFont> fonts{Style::makeFont(17), Style::makeFont(14, QFont::DemiBold),
                             Style::makeFont(11, QFont::Medium)};
    const QString text = QStringLiteral("Контакты Чаты 0123 Profile");
    QList<qreal> during;
    const FontConfigurationLoad configuration; // as the app's start reads it
    Warmup warmup({[&fonts, &configuration] {
        configuration.wait();
        platform::ui::warmFonts(fonts);
    }});
    for (const QFont& font : fonts) {
        during.append(QFontMetricsF(font).horizontalAdvance(text));
    }
    warmup.wait();
    warmup.wait(); // a second wait returns at once
    for (int i = 0; i < fonts.size(); ++i) {
        EXPECT_GT(during[i], 0);
        EXPECT_DOUBLE_EQ(during[i], QFontMetricsF(fonts[i]).horizontalAdvance(text)) << i;
    }
}
