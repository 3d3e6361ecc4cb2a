// The rest of the navigation kit: screens with the image back button (and the scrolling shadow under
// the bar), navigation stacks that share one tint colour, the root stack of a tab with an optional
// substitute root, the portrait-only screen, the rotation mask that a container answers for its child,
// and the styled buttons made by type with their common title look. Main thread only.
#pragma once

#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/orientation.h"
#include "platform/ui/screen.h"

#include <QColor>
#include <QPointer>

class QAbstractScrollArea;
class QLabel;

namespace uikit {

// A screen whose left item is the 42-point picture button "back_icon" that pops it.
class CustomBackButtonViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    explicit CustomBackButtonViewController(QWidget* parent = nullptr);
    void onBack();
    bool shouldRotateTo(platform::ui::Orientation orientation) const override;

protected:
    void viewDidLoad() override;
};

// A screen with the shadow "hiding_shadow" under the bar, invisible at the top of its content and fading
// in over the first 50 points of scrolling.
class ShadowScrollViewController : public CustomBackButtonViewController {
    Q_OBJECT
public:
    explicit ShadowScrollViewController(QWidget* parent = nullptr);
    QLabel* shadowView() const { return shadow_; }
    double shadowOpacity() const { return opacity_; }
    // Follow the vertical scrolling of `area` (the screen's table or form).
    void followScrollArea(QAbstractScrollArea* area);
    void scrollViewDidScroll(double contentOffsetY);

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLabel* shadow_ = nullptr;
    double opacity_ = 0;
};

// A navigation stack whose bar takes the one tint colour shared by all of them.
class TintedNavigationController : public platform::ui::NavigationStack {
    Q_OBJECT
public:
    explicit TintedNavigationController(platform::ui::Screen* root = nullptr, QWidget* parent = nullptr);
    static QColor color();
    // The shell sets it to the scheme's bar colour at start-up.
    static void setColor(const QColor& colour);
};

// The root stack of a tab: it gives every screen it shows the prompt of its first screen, and may keep a
// substitute root that pop-to-root goes to instead.
class CustomRootNavigationController : public TintedNavigationController {
    Q_OBJECT
public:
    static constexpr int kNotFound = -1;
    explicit CustomRootNavigationController(platform::ui::Screen* root = nullptr, QWidget* parent = nullptr);

    platform::ui::Screen* fakeRootViewController() const { return fakeRoot_; }
    // The stack keeps the screen from now on; its index is remembered while it is in the stack.
    void setFakeRootViewController(platform::ui::Screen* screen);
    int fakeRootIndex() const { return fakeRootIndex_; }
    // Without a substitute, pops to the first screen. With one below the top, pops to it; with it on top,
    // does nothing; otherwise pushes it. False when nothing moved.
    bool popToRootViewControllerAnimated(bool animated = true);
    void pushViewController(platform::ui::Screen* screen, bool animated, bool asPortrait);
    // A desktop window is never turned by the app; its shape decides. Forcing portrait asks the window's
    // orientation service again for the window's present shape, with the pushed screen's refusal of
    // landscape among the policies, so only a window that is really wide shows landscape.
    void forcePortraitMode();

private:
    void willShowScreen(platform::ui::Screen* screen);
    QPointer<platform::ui::Screen> fakeRoot_;
    int fakeRootIndex_ = kNotFound;
};

// A screen that allows portrait only.
class KVNoRotateViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    using Screen::Screen;
    bool shouldRotateTo(platform::ui::Orientation orientation) const override {
        return orientation == platform::ui::Orientation::Portrait;
    }
};

// The orientations `child` accepts, asked portrait, upside down, landscape left, landscape right, as a
// mask of 1 << value. A phone never turns upside down, whatever a screen answers (a screen that keeps
// the base answer accepts everything); without a child: all but upside down on a phone, all four on a pad.
platform::ui::OrientationMask supportedInterfaceOrientations(const platform::ui::Screen* child, bool pad);

// Styled buttons by type (StyledButton's bit mask) at a frame; the second form also gives the title the
// scheme's button font and its shadow.
StyledButton* kvButtonWithFrame(const QRect& frame, int type, QWidget* parent = nullptr);
StyledButton* kvButtonWithCommonAttributesWithFrame(const QRect& frame, int type, QWidget* parent = nullptr);
void setupCommonAttributes(StyledButton* button);

// The value when it holds a string, else the empty string.
QString stringOrEmpty(const QVariant& value);

} // namespace uikit
