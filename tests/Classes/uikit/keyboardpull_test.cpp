// Pulling the input slot down: a short pull springs back, a long one gives the focus up.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/widgets/keyboardpull.h"
#include "platform/ui/animation.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;
using Step = KVSlowKeyboardDownRecognizer::Step;

// Checks the arithmetic of a pull first, then whole mouse drags on a screen whose list ends at y
// 400, and last the picker's toolbar. The recognizer watches the screen and the window's bottom
// slot and reports steps by signal; the test gathers those steps and compares their order for a
// short, a long and an untouching drag.
TEST(KeyboardPull, PullDistanceSnapsAtAFifth) {
    EXPECT_EQ(KVSlowKeyboardDownRecognizer::pullDistance(500, 0, 256, false), 0);
    // The distance is the pointer's y less the second argument, 500 - 400 = 100, and is held at
    // the height: 900 - 400 = 500 becomes 256.
    EXPECT_EQ(KVSlowKeyboardDownRecognizer::pullDistance(500, 400, 256, false), 100);
    EXPECT_EQ(KVSlowKeyboardDownRecognizer::pullDistance(900, 400, 256, false), 256);
    // With the last argument true the result is all or nothing. A fifth of 256 is 51.2, so 40 goes
    // back to 0 and 60 goes on to 256.
    EXPECT_EQ(KVSlowKeyboardDownRecognizer::pullDistance(440, 400, 256, true), 0);
    EXPECT_EQ(KVSlowKeyboardDownRecognizer::pullDistance(460, 400, 256, true), 256);
}

TEST(KeyboardPull, ShortPullsSpringBackLongOnesResign) {
    JeansStyle::install();
    InstantAnimations instant;
    Window window;
    window.resize(320, 640);
    window.show();
    QWidget screen(&window);
    screen.setGeometry(window.rect());
    screen.show();
    auto* list = new QListWidget(&screen);
    list->setGeometry(0, 0, 320, 400);
    list->show();
    KVSlowKeyboardDownRecognizer pull(&screen, window.bottomSlot());
    pull.setScrollView(list);
    // The two pulls below lie on either side of 40, a fifth of this height: 430 - 410 = 20 and 520
    // - 410 = 110.
    pull.setUseInsteadOfKeyboardHeight(200);
    QList<Step> steps;
    bool resigned = false;
    QObject::connect(&pull, &KVSlowKeyboardDownRecognizer::reported, [&](Step s) {
        // Repeats in a row are folded into one, so the expected lists hold however many moves are
        // reported.
        if (steps.isEmpty() || steps.last() != s) {
            steps.append(s);
        }
        // The answer is read inside each report and latched, so a true in mid-gesture is kept
        // whatever the recognizer says at the end.
        resigned = resigned || pull.shouldResign();
    });

    QTest::mousePress(&screen, Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(&screen, QPoint(100, 410));
    QTest::mouseMove(&screen, QPoint(100, 430));
    // Counted from the first move past the list's edge, at 410, not from the press at 300.
    EXPECT_EQ(pull.deltaY(), 20);
    QTest::mouseRelease(&screen, Qt::LeftButton, {}, QPoint(100, 430));
    EXPECT_EQ(steps, (QList<Step>{Step::Began, Step::Moved, Step::Over}));
    EXPECT_FALSE(resigned);

    steps.clear();
    QTest::mousePress(&screen, Qt::LeftButton, {}, QPoint(100, 300));
    QTest::mouseMove(&screen, QPoint(100, 410));
    QTest::mouseMove(&screen, QPoint(100, 520));
    QTest::mouseRelease(&screen, Qt::LeftButton, {}, QPoint(100, 520));
    EXPECT_EQ(steps, (QList<Step>{Step::Began, Step::Moved, Step::Sliding, Step::Resign, Step::Over}));
    EXPECT_TRUE(resigned);

    // A drag that stays above the slot never moves it.
    steps.clear();
    QTest::mousePress(&screen, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(&screen, QPoint(100, 200));
    EXPECT_EQ(pull.deltaY(), 0);
    QTest::mouseRelease(&screen, Qt::LeftButton, {}, QPoint(100, 200));
    EXPECT_EQ(steps.last(), Step::Over);
}

TEST(KeyboardPull, PickerHasItsToolbar) {
    KVPickerView picker;
    int done = 0;
    QObject::connect(&picker, &KVPickerView::doneSelected, [&](KVPickerView*) { ++done; });
    // The panel's own signal is emitted by hand, so this checks that the picker passes it on once.
    Q_EMIT picker.panel()->done();
    EXPECT_EQ(done, 1);
    EXPECT_EQ(picker.height(), 256);
}
