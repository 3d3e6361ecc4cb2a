// Work put off until the window shows something: it runs once, after a frame that painted the window
// while the window system showed it, and not for frames asked for before that.
#include "Classes/shell/app/whenpainted.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

// A window with a child, so that the first widget to paint need not be the window itself.
struct TestWindow {
    TestWindow() {
        auto* layout = new QVBoxLayout(&window);
        label = new QLabel(QStringLiteral("Контакты"), &window);
        label->setAutoFillBackground(true);
        layout->addWidget(label);
        window.resize(200, 120);
    }
    QWidget window;
    QLabel* label = nullptr;
};

TEST(WhenPainted, RunsOnceAfterTheFirstShownFrameAndNotForFramesAskedForBefore) {
    TestWindow w;
    int runs = 0;
    bool exposedWhenRun = false;
    shell::whenPainted(
        &w.window, [] { return true; },
        [&] {
            ++runs;
            exposedWhenRun = w.window.windowHandle() && w.window.windowHandle()->isExposed();
        });
    // A frame asked for while the window is hidden draws nothing.
    w.window.update();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);

    w.window.show();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return runs > 0; }));
    EXPECT_TRUE(exposedWhenRun);
    // Later frames do not run it again.
    for (int i = 0; i < 3; ++i) {
        w.label->repaint();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(runs, 1);
}

TEST(WhenPainted, AShownWindowThatTheWindowSystemDoesNotShowDrawsNoFrame) {
    TestWindow w;
    w.window.setAttribute(Qt::WA_DontShowOnScreen);
    int runs = 0;
    shell::whenPainted(
        &w.window, [] { return true; }, [&] { ++runs; });
    w.window.show();
    // Frames are asked for, yet nothing reaches the screen.
    for (int i = 0; i < 3; ++i) {
        w.label->update();
        w.window.update();
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(w.window.windowHandle() && w.window.windowHandle()->isExposed());
    EXPECT_EQ(runs, 0);
}

TEST(WhenPainted, WaitsForAFrameThatDrewWhatItLooksFor) {
    TestWindow w;
    bool listReady = false;
    int paintsBefore = 0;
    int runs = 0;
    shell::whenPainted(
        &w.window,
        [&] {
            if (!listReady)
                ++paintsBefore;
            return listReady;
        },
        [&] { ++runs; });
    w.window.show();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return paintsBefore > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);

    listReady = true;
    w.label->update();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return runs == 1; }));
}

TEST(WhenPainted, APaintOfAnotherWindowDoesNotCountAndTheLatestTimeStillRunsIt) {
    TestWindow watched;
    TestWindow other;
    int runs = 0;
    shell::whenPainted(
        &watched.window, [] { return true; }, [&] { ++runs; }, 50);
    other.window.show();
    other.label->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 0);
    // The watched window never shows: the work still runs once, at the latest time.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return runs == 1; }));
    watched.window.show();
    watched.label->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1);
}

} // namespace
