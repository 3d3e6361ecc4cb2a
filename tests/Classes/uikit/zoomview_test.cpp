// The zoom scroll view: double clicks between the minimum and half the maximum, pinches within the real
// limits that settle 0.1 s after the last scroll, zoom only with a view to zoom, and claimed sequences.
#include "Classes/uikit/photos/zoomview.h"
#include "platform/foundation/clock.h"
#include "platform/ui/animation.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace uikit;

namespace {

// Lets a test script the delegate's answers and record the scales reported when zooming ends. The
// tests drive the view through it by double clicks, pinches, keys and mouse events, under a fake
// clock that they advance by hand. An empty optional means the delegate does not answer a touch,
// which differs from answering false. A null view means there is nothing to zoom.
class Delegate : public ZoomScrollViewDelegate {
public:
    QWidget* view = nullptr;
    QList<double> ended;
    std::optional<bool> claimBegan;
    std::optional<bool> claimMoved;
    QWidget* viewForZooming(ZoomScrollView&) override { return view; }
    void didEndZooming(ZoomScrollView&, QWidget*, double scale) override { ended.append(scale); }
    std::optional<bool> touchesBegan(ZoomScrollView&, QMouseEvent*) override { return claimBegan; }
    std::optional<bool> touchesMoved(ZoomScrollView&, QMouseEvent*) override { return claimMoved; }
};

class Zoom : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(320, 480);
        content = new QLabel;
        // The content is as large as the view, so the scales below translate directly into its
        // size.
        view.setContentWidget(content, QSize(320, 480));
        view.setMaximumZoomScale(4.0);
        delegate.view = content;
        view.setZoomDelegate(&delegate);
        view.show();
    }
    void mouse(QEvent::Type type, QPoint at) {
        // Clicks reach a scroll view through its viewport.
        QMouseEvent e(type, QPointF(at), QPointF(view.viewport()->mapToGlobal(at)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &e);
    }
    platform::ui::InstantAnimations instant;
    // Declared before the view, so the fake clock is in place when the view is built and still
    // there when it is destroyed.
    platform::FakeClockScope fake;
    ZoomScrollView view;
    QLabel* content = nullptr;
    Delegate delegate;
};

} // namespace

TEST_F(Zoom, DoubleClicksGoToHalfTheMaximumAndBack) {
    view.zoomInOnDoubleTap = view.zoomOutOnDoubleTap = true;
    // Half the maximum of 4.0 is 2.0, which doubles the 320 by 480 content to 640 by 960.
    EXPECT_TRUE(view.handleDoubleTap(QPointF(100, 100)));
    EXPECT_DOUBLE_EQ(view.zoomScale(), 2.0) << "already at the minimum, so it zooms in first";
    EXPECT_EQ(content->size(), QSize(640, 960));
    EXPECT_TRUE(view.handleDoubleTap(QPointF(100, 100)));
    EXPECT_DOUBLE_EQ(view.zoomScale(), 1.0);
    EXPECT_EQ(delegate.ended, (QList<double>{2.0, 1.0}));
    view.zoomInOnDoubleTap = view.zoomOutOnDoubleTap = false;
    EXPECT_FALSE(view.handleDoubleTap(QPointF(100, 100)));
}

TEST_F(Zoom, PinchesStayWithinTheRealLimitsAndSettleAfterTheLastScroll) {
    view.setZoomScale(2.0);
    // Forgets whatever setting the scale reported, so the list holds just what the pinch brings.
    delegate.ended.clear();
    view.pinchEnded(1.5, QPointF(160, 240));
    EXPECT_DOUBLE_EQ(view.zoomScale(), 3.0);
    // Gesture limits are factors on the current scale: at 3.0, the real limits 1.0 and 4.0 are 1/3
    // and 4/3 away.
    EXPECT_NEAR(view.gestureMinimum(), 1.0 / 3, 1e-9);
    EXPECT_NEAR(view.gestureMaximum(), 4.0 / 3, 1e-9);
    fake.clock.advance(60);
    // The value has to change, since a scroll bar sends no signal when set to the value it has.
    // The scroll restarts the 100 ms wait: after the next 60 ms the pinch is 120 ms old but the
    // scroll only 60, and 50 more bring the scroll to 110 and let the zoom settle.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->value() + 10);
    fake.clock.advance(60);
    EXPECT_TRUE(delegate.ended.isEmpty()) << "the scroll pushed the settling back";
    fake.clock.advance(50);
    EXPECT_EQ(delegate.ended, QList<double>{3.0});

    // 3.0 times 10 would be 30, so the result is held at 4.0.
    view.pinchEnded(10.0, QPointF(0, 0));
    EXPECT_DOUBLE_EQ(view.zoomScale(), 4.0) << "one gesture cannot pass the maximum";
    view.setZoomScale(1.000004);
    EXPECT_DOUBLE_EQ(view.zoomScale(), 1.0) << "snapped to the limit";
}

TEST_F(Zoom, WithoutAViewToZoomNothingZoomsAndClaimedSequencesAreLeftAlone) {
    delegate.view = nullptr;
    view.pinchEnded(2.0, QPointF(10, 10));
    view.setZoomScale(3.0, true);
    EXPECT_DOUBLE_EQ(view.zoomScale(), 1.0);

    delegate.claimMoved = true;
    mouse(QEvent::MouseButtonPress, QPoint(10, 10));
    mouse(QEvent::MouseMove, QPoint(20, 20));
    EXPECT_TRUE(view.ignoresSubsequentTouches());
    delegate.claimMoved.reset();
    // Even false counts as an answer. With the optional empty, the delegate would not have
    // answered the press at all.
    delegate.claimBegan = false;
    mouse(QEvent::MouseButtonPress, QPoint(10, 10));
    EXPECT_FALSE(view.ignoresSubsequentTouches()) << "a delegate that answers the start clears the claim";
}

TEST_F(Zoom, TheKeyboardZoomsLikeAPinch) {
    // One press multiplies the scale by 1.25 and minus undoes it, while 0 goes straight back to
    // 1.0.
    QTest::keyClick(&view, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(view.zoomScale(), 1.25);
    QTest::keyClick(&view, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(view.zoomScale(), 1.0);
    QTest::keyClick(&view, Qt::Key_Plus);
    QTest::keyClick(&view, Qt::Key_0);
    EXPECT_DOUBLE_EQ(view.zoomScale(), 1.0);
}

TEST(TouchableScroll, ReportsEveryMouseSequence) {
    TouchableScrollView view;
    view.resize(200, 200);
    QList<int> clicks;
    QObject::connect(&view, &TouchableScrollView::touchesBegan,
                     [&](QPointF, int count) { clicks.append(count); });
    int ended = 0;
    QObject::connect(&view, &TouchableScrollView::touchesEnded, [&](QPointF) { ++ended; });
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    // Delivered synchronously to the viewport, so both counters can be checked at once.
    QApplication::sendEvent(view.viewport(), &press);
    QApplication::sendEvent(view.viewport(), &release);
    EXPECT_EQ(clicks, QList<int>{1});
    EXPECT_EQ(ended, 1);
}
