// The green bar that says a call goes on and brings its screen back: while a call runs and its screen
// is not in front, each tab shows one at its top, above the tab's screens, and it blinks softly. It
// slides in 2 s after a call starts or rings (unless the call is over by then) and slides out when the
// call ends. A click, or Return or Space once Tab brought the focus to it, shows the call screen again.
// Main thread only.
#pragma once

#include "Classes/uikit/screens/navigation.h"
#include "platform/foundation/clock.h"

#include <QAbstractButton>
#include <QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace platform::ui {
class Screen;
}

namespace calls {

class CallControl;

class ReturnToCallView : public QAbstractButton {
    Q_OBJECT
public:
    explicit ReturnToCallView(QWidget* parent = nullptr);
    void startBlinking();
    void stopBlinking();
    bool isBlinking() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double blink_ = 0; // the light over the bar, 0 to 1
    QPointer<QVariantAnimation> animation_;
};

// The navigation controller of each tab: its own screens under a bar back to the call, which slides in
// above them 2 s after a call starts or rings (unless the call is over by then) and out when it ends.
class VOIPBarViewController : public uikit::CustomRootNavigationController {
    Q_OBJECT
public:
    static constexpr int kHeight = 54;
    static constexpr int kShowDelayMs = 2000;
    static constexpr int kShowMs = 500;
    static constexpr int kHideMs = 300;

    explicit VOIPBarViewController(CallControl& control, platform::ui::Screen* root = nullptr,
                                   QWidget* parent = nullptr);
    ~VOIPBarViewController() override;

    void sessionStateChange(int newState);
    void addCallControlOnTabBar();
    void hideCallControlOnTabBar();
    // Shown, or sliding in.
    bool isBarShown() const { return shown_; }
    // The bar, made on first use.
    ReturnToCallView* callView();
    void onReturnToCall();
    void startBlinking();
    void stopBlinking();
    // Does nothing when the navigation bar is already so.
    void setNavigationBarHidden(bool hidden, bool animated);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void animateTo(int inset, int ms);

    CallControl& control_;
    QPointer<ReturnToCallView> view_;
    QPointer<QVariantAnimation> slide_;
    bool shown_ = false;
    platform::ScopedDelayedCall showLater_;
};

} // namespace calls
