// The green bar that says a call goes on and brings its screen back: while a call runs and its screen
// is not in front, it shows at the top of every tab, above the tab's screens, and blinks softly. It
// slides in 2 s after a call starts or rings (unless the call is over by then) and slides out when the
// call ends. A click, or Return or Space once Tab brought the focus to it, shows the call screen again.
// Main thread only.
#pragma once

#include "platform/foundation/clock.h"

#include <QAbstractButton>
#include <QPointer>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace platform::ui {
class TabContainer;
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

class VOIPBarController : public QObject {
    Q_OBJECT
public:
    static constexpr int kHeight = 54;
    static constexpr int kShowDelayMs = 2000;
    static constexpr int kShowMs = 500;
    static constexpr int kHideMs = 300;

    // Puts the bar into `tabs` (which owns it) and follows the call.
    VOIPBarController(CallControl& control, platform::ui::TabContainer* tabs);
    ~VOIPBarController() override;

    void sessionStateChange(int newState);
    void addCallControlOnTabBar();
    void hideCallControlOnTabBar();
    // Shown, or sliding in.
    bool isBarShown() const { return shown_; }
    ReturnToCallView* callView() const { return view_; }
    void onReturnToCall();

private:
    void animateTo(int height, int ms);

    CallControl& control_;
    QPointer<platform::ui::TabContainer> tabs_;
    QPointer<ReturnToCallView> view_;
    QPointer<QVariantAnimation> slide_;
    bool shown_ = false;
    platform::ScopedDelayedCall showLater_;
};

} // namespace calls
