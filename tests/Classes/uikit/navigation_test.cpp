// The image back button, the scrolling shadow, the tab root stack with a substitute root, the rotation
// mask of containers, the connection banner slot and styled buttons by frame.
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/screens/navigation.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

// A window holding a navigation stack with one root screen, rebuilt for each test. Members are
// destroyed in reverse order, so the window goes before the InstantAnimations object, which is
// there for the window's whole life.
class Navigation : public ::testing::Test {
protected:
    void SetUp() override {
        JeansStyle::install();
        // The assignments run from the inside out: root is set before the stack is built on it,
        // and stack is set before the window receives it.
        window.setRootScreen(stack = new CustomRootNavigationController(root = new Screen));
        window.show();
        QApplication::processEvents();
    }
    // No events are processed after the push, so a caller sees just what push() does by itself.
    Screen* pushed() {
        auto* s = new Screen;
        stack->push(s, false);
        return s;
    }
    InstantAnimations instant;
    Window window;
    CustomRootNavigationController* stack = nullptr;
    Screen* root = nullptr;
};

} // namespace

TEST_F(Navigation, ThePictureBackButtonPopsAndTheShadowFollowsTheScrolling) {
    // With the root and the next screen this makes a depth of three, so the one pop at the end
    // must leave two.
    stack->push(new Screen, false);
    auto* screen = new ShadowScrollViewController;
    stack->push(screen, false);
    QApplication::processEvents();
    // The cast gives null for a widget of another class, and the assertion then ends the test
    // before back is used.
    auto* back = qobject_cast<QToolButton*>(screen->leftItem()->widget());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->size(), QSize(42, 42));
    EXPECT_TRUE(screen->hidesBackButton());

    auto* area = new QScrollArea(screen);
    auto* content = new QWidget;
    // A scroll bar clamps setValue() to its range, so the content must be far taller than the
    // 400-pixel area for the offsets below to be reached.
    content->resize(300, 2000);
    area->setWidget(content);
    area->resize(300, 400);
    screen->followScrollArea(area);
    // The opacities fit a ramp from 10 to 50: at 30 it is (30 - 10) / 40 = 0.5. The last pair
    // returns to 0, which shows that the shadow also fades again and does not go negative.
    for (auto [offset, opacity] : {std::pair{10, 0.0}, {30, 0.5}, {50, 1.0}, {0, 0.0}}) {
        area->verticalScrollBar()->setValue(offset);
        EXPECT_DOUBLE_EQ(screen->shadowOpacity(), opacity) << offset;
    }
    EXPECT_EQ(screen->shadowView()->height(), 6);

    back->click();
    QApplication::processEvents();
    EXPECT_EQ(stack->depth(), 2);
}

TEST_F(Navigation, PopToRootGoesToTheSubstituteRootWhenThereIsOne) {
    pushed();
    pushed();
    EXPECT_TRUE(stack->popToRootViewControllerAnimated(false));
    EXPECT_EQ(stack->top(), root) << "without a substitute it is the platform's pop";

    // A substitute that is not in the stack is pushed and its index kept; on top nothing moves.
    auto* substitute = new Screen;
    stack->setFakeRootViewController(substitute);
    // Setting the substitute does not push it; that waits for the next pop to root. It then lands
    // on the root, at index 1.
    EXPECT_EQ(stack->fakeRootIndex(), CustomRootNavigationController::kNotFound);
    EXPECT_TRUE(stack->popToRootViewControllerAnimated(false));
    EXPECT_EQ(stack->top(), substitute);
    EXPECT_EQ(stack->fakeRootIndex(), 1);
    EXPECT_FALSE(stack->popToRootViewControllerAnimated(false));

    // Below the top, pop-to-root stops at the substitute.
    pushed();
    pushed();
    // Four screens are stacked here: root, substitute and two more. The two above the substitute
    // go, which leaves a depth of 2.
    EXPECT_TRUE(stack->popToRootViewControllerAnimated(false));
    EXPECT_EQ(stack->top(), substitute);
    EXPECT_EQ(stack->depth(), 2);
}

TEST_F(Navigation, ScreensShownTakeThePromptOfTheFirstScreen) {
    // The prompt has to be set before the push, because the new screen takes it over during the
    // push.
    root->setPrompt(QStringLiteral("Выберите контакт"));
    Screen* next = pushed();
    EXPECT_EQ(next->prompt(), QStringLiteral("Выберите контакт"));
}

TEST(RotationMask, ContainersAnswerWithTheirChildsOrientations) {
    Screen plain;
    KVNoRotateViewController portraitOnly;
    const OrientationMask portrait = maskOf(Orientation::Portrait);
    const OrientationMask landscape =
        maskOf(Orientation::LandscapeLeft) | maskOf(Orientation::LandscapeRight);
    const OrientationMask upsideDown = maskOf(Orientation::PortraitUpsideDown);
    EXPECT_EQ(supportedInterfaceOrientations(&plain, false), portrait | landscape);
    // 26 is 2 + 8 + 16, one bit for each of the three orientations in the line above. A null
    // screen gets the same default, and the true flag adds the bit 4 to make 30.
    EXPECT_EQ(supportedInterfaceOrientations(&plain, false), 26u);
    EXPECT_EQ(supportedInterfaceOrientations(&plain, true), portrait | landscape | upsideDown);
    // The flag widens the mask of a plain screen only; a screen that allows just portrait keeps
    // its own answer.
    EXPECT_EQ(supportedInterfaceOrientations(&portraitOnly, true), portrait);
    EXPECT_EQ(supportedInterfaceOrientations(nullptr, false), 26u);
    EXPECT_EQ(supportedInterfaceOrientations(nullptr, true), 30u);
}

TEST(ConnectionBanner, TheFlagAddsAndRemovesTheBannerMadeByTheAppsFactory) {
    BaseViewController screen;
    screen.resize(320, 480);
    screen.loadViewIfNeeded();
    screen.setShowConnectionStatusView(true);
    EXPECT_EQ(screen.connectionStatusView(), nullptr) << "no factory installed: nothing to show";

    int made = 0;
    // The factory is static, so it serves every BaseViewController, and it holds a reference to
    // the local counter.
    BaseViewController::setConnectionStatusViewFactory([&made](QWidget* parent) {
        ++made;
        auto* banner = new QLabel(QStringLiteral("Соединение…"), parent);
        banner->setObjectName(QStringLiteral("banner"));
        return banner;
    });
    // The flag was already on when the factory arrived, so this call alone is enough to make the
    // banner.
    screen.setAppropriateConnectionStatusView();
    ASSERT_NE(screen.connectionStatusView(), nullptr);
    EXPECT_EQ(screen.connectionStatusView()->width(), 320);
    screen.setShowConnectionStatusView(true);
    screen.setAppropriateConnectionStatusView();
    EXPECT_EQ(made, 1) << "a present banner is kept";
    screen.setShowConnectionStatusView(false);
    EXPECT_EQ(screen.connectionStatusView(), nullptr);
    // Without this reset the shared factory would outlive the counter it refers to, and a screen
    // in a later test could call it.
    BaseViewController::setConnectionStatusViewFactory({});
}

TEST(StyledButtons, MadeByFrameAndTypeWithTheSchemesTitleFont) {
    JeansStyle::install();
    // The button has no parent to delete it, so the test owns it.
    std::unique_ptr<StyledButton> plain(kvButtonWithFrame(QRect(10, 308, 300, 60), 276));
    EXPECT_EQ(plain->geometry(), QRect(10, 308, 300, 60));
    EXPECT_EQ(plain->buttonType(), 276);
    EXPECT_EQ(plain->graphicsEffect(), nullptr);
    std::unique_ptr<StyledButton> common(kvButtonWithCommonAttributesWithFrame(QRect(0, 0, 100, 44), 273));
    EXPECT_NE(common->graphicsEffect(), nullptr);
    EXPECT_EQ(stringOrEmpty(QVariant(5)), QString(QLatin1String("")));
    EXPECT_EQ(stringOrEmpty(QVariant(QStringLiteral("a"))), QStringLiteral("a"));
}
