// Screens, navigation, tabs, modal presentation and the keyboard rules of the window.
#include "platform/ui/animation.h"
#include "platform/ui/modallayer.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/tabcontainer.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// A screen that writes its life into a shared log.
class LoggingScreen : public Screen {
public:
    // The title is read from the member, because the parameter has been moved from by the time the
    // body runs.
    LoggingScreen(QString name, QStringList* log) : name_(std::move(name)), log_(log) { setTitle(name_); }
    // Counts runs of loadView, so a test can tell a single build from a repeated one even after
    // the log has been cleared.
    int loads = 0;

protected:
    void loadView() override {
        ++loads;
        log_->append(name_ + ":load");
    }
    void viewWillAppear(bool) override { log_->append(name_ + ":willAppear"); }
    void viewDidAppear(bool) override { log_->append(name_ + ":didAppear"); }
    void viewWillDisappear(bool) override { log_->append(name_ + ":willDisappear"); }
    void viewDidDisappear(bool) override { log_->append(name_ + ":didDisappear"); }

private:
    QString name_;
    // Not owned. The log belongs to the fixture and must outlive the screen, since every hook
    // writes through this pointer without a null check.
    QStringList* log_;
};

// Turns the log into one space-separated line, so that a single comparison checks both which hooks
// ran and their order, and a failure prints the whole sequence.
std::string joined(const QStringList& list) {
    return list.join(' ').toStdString();
}

// Members are destroyed in reverse order: the window goes first, while the log still exists.
// Screens that go down with the window can therefore still write to the log. Keep the window
// declared last.
class ScreensTest : public ::testing::Test {
protected:
    // Lives as long as the test. A test that has to catch a transition halfway turns instant mode
    // off through Animator and puts it back itself.
    InstantAnimations instant;
    QStringList log;
    std::unique_ptr<Window> window = std::make_unique<Window>();

    // Each call makes a new, parentless screen, so two calls with the same name give two distinct
    // objects. The test hands the result on to a stack, a tab, the window or a present call.
    LoggingScreen* screen(const QString& name) { return new LoggingScreen(name, &log); }
    // Shortcuts work in the active window only.
    void showActive() {
        window->show();
        QApplication::setActiveWindow(window.get());
        // Activation is granted by the window system some time after the request, so key events
        // must wait for it. A fatal assertion leaves only this helper; the calling test runs on
        // with the failure recorded.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

TEST_F(ScreensTest, ScreenLoadsLazilyOnceBeforeItFirstAppears) {
    auto* a = screen("a");
    auto* stack = new NavigationStack(a);
    // Being the root of a stack is not enough to build the screen: the stack is not in a window
    // yet.
    EXPECT_EQ(a->loads, 0) << "nothing is built before the screen is shown";
    window->setRootScreen(stack);
    window->show();
    auto* b = screen("b");
    // The push covers the first screen and the pop uncovers it. If the view were rebuilt on each
    // appearance, the count below would be 2.
    stack->push(b, false);
    stack->pop(false);
    EXPECT_EQ(a->loads, 1);
    EXPECT_EQ(log.first(), "a:load");
}

TEST_F(ScreensTest, PushAndPopTellBothScreensInOrder) {
    auto* a = screen("a");
    auto* stack = new NavigationStack(a);
    window->setRootScreen(stack);
    window->show();
    // Drops the root's own load and appearance, so the next comparison holds the push alone.
    log.clear();

    auto* b = screen("b");
    stack->push(b, true);
    // The new screen is built only inside the push, after the old one has heard that it will
    // disappear. Both "will" calls come before both "did" calls.
    EXPECT_EQ(joined(log), "a:willDisappear b:load b:willAppear a:didDisappear b:didAppear");
    log.clear();

    // A QPointer turns null when its object is destroyed, which a raw pointer cannot show.
    QPointer<Screen> gone(b);
    EXPECT_TRUE(stack->pop(true));
    EXPECT_EQ(joined(log), "b:willDisappear a:willAppear b:didDisappear a:didAppear");
    // Objects given to deleteLater are destroyed when their deferred delete event is delivered. No
    // event loop runs here, so the test delivers those events by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull()) << "a popped screen is deleted after its transition";
    // With one screen left there is nothing to go back to, and pop reports that by returning
    // false.
    EXPECT_FALSE(stack->pop(true)) << "the root stays";
}

TEST_F(ScreensTest, PopToSkipsTheScreensInBetween) {
    auto* a = screen("a");
    auto* stack = new NavigationStack(a);
    window->setRootScreen(stack);
    window->show();
    stack->push(screen("b"), false);
    stack->push(screen("c"), false);
    log.clear();
    // From a, b, c straight to a: the depth falls from 3 to 1 in one transition, and the log has
    // entries for c and a but none for b.
    EXPECT_TRUE(stack->popTo(a, false));
    EXPECT_EQ(stack->depth(), 1);
    EXPECT_EQ(joined(log), "c:willDisappear a:willAppear c:didDisappear a:didAppear")
        << "the screen in between never appears";
}

TEST_F(ScreensTest, BackButtonOnlyOnPushedScreensWithoutALeftItem) {
    auto* stack = new NavigationStack(screen("root"));
    window->setRootScreen(stack);
    window->show();
    NavigationBar* bar = stack->navigationBar();
    // isVisibleTo asks whether the button would show if the bar did, so the answer does not depend
    // on the state of the windows above the bar.
    EXPECT_FALSE(bar->backButton()->isVisibleTo(bar));

    auto* pushed = screen("pushed");
    stack->push(pushed, false);
    EXPECT_TRUE(bar->backButton()->isVisibleTo(bar));
    EXPECT_EQ(bar->title(), "pushed");

    // The item is set while the screen is already on top, so the bar has to follow changes to the
    // current screen and not just pushes and pops.
    pushed->setLeftItem(new BarItem("Edit"));
    EXPECT_FALSE(bar->backButton()->isVisibleTo(bar)) << "a screen's own left item replaces the back button";
    // Fatal, because the next line dereferences the button.
    ASSERT_NE(bar->leftButton(), nullptr);
    EXPECT_EQ(bar->leftButton()->accessibleName(), "Edit");

    // Removing the item brings the back button back, and the click then takes the depth from 2 to
    // 1.
    pushed->setLeftItem(nullptr);
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(stack->depth(), 1);

    stack->push(screen("again"), false);
    QTest::keyClick(bar->backButton(), Qt::Key_Return);
    // The depth is polled because the pop may come after keyClick has returned.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return stack->depth() == 1; })) << "bar buttons answer Return";
}

TEST_F(ScreensTest, EscapeAndAltLeftGoBackThenDismissAModalAtItsRoot) {
    auto* stack = new NavigationStack(screen("root"));
    window->setRootScreen(stack);
    showActive();
    stack->push(screen("detail"), false);

    // The key goes to the window and not to a focused widget, so the window itself has to find the
    // stack in front.
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(stack->depth(), 1);
    stack->push(screen("detail"), false);
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(stack->depth(), 1);

    auto* modalStack = new NavigationStack(screen("modalRoot"));
    // The modal gets a stack of its own, so Escape has two possible meanings here: go back inside
    // the modal, or dismiss it. The modal stack's depth decides. At 2 it pops to 1, and at 1 the
    // modal goes away.
    stack->root()->present(modalStack, false);
    ASSERT_EQ(window->modalLayer()->top(), modalStack);
    modalStack->push(screen("modalDetail"), false);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(modalStack->depth(), 1) << "inside a modal stack Esc pops first";
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(window->modalLayer()->top(), nullptr) << "then it dismisses the modal";
    EXPECT_EQ(stack->depth(), 1) << "and leaves the stack under it alone";
}

// A screen with one text field, for keyboard walks.
class FieldScreen : public Screen {
public:
    // Null until loadView has run, so tests read it only after the screen has been shown.
    QLineEdit* field = nullptr;

protected:
    void loadView() override {
        // The screen is the field's parent and deletes it. It is the one widget made here, so
        // focus on it shows which screen has the keyboard.
        field = new QLineEdit(this);
        field->setGeometry(10, 10, 200, 30);
    }
};

TEST_F(ScreensTest, TheKeyboardFollowsTheScreenInFront) {
    auto* first = new FieldScreen;
    auto* stack = new NavigationStack(first);
    window->setRootScreen(stack);
    showActive();
    // Focus is asked for by hand only for the first screen. After this the push, the pop, the
    // presentation and the dismissal each have to move it themselves.
    first->takeFocus();
    EXPECT_TRUE(first->field->hasFocus());

    auto* second = new FieldScreen;
    stack->push(second, false);
    EXPECT_TRUE(second->field->hasFocus()) << "a pushed screen gets the keyboard";
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_TRUE(first->field->hasFocus()) << "and it comes back after going back";

    auto* modal = new FieldScreen;
    first->present(modal, false);
    EXPECT_TRUE(modal->field->hasFocus());
    modal->dismiss(false);
    EXPECT_TRUE(first->field->hasFocus());
}

TEST_F(ScreensTest, NothingGoesBackUnderAPanel) {
    auto* stack = new NavigationStack(screen("root"));
    window->setRootScreen(stack);
    showActive();
    stack->push(screen("detail"), false);
    auto* panel = new QWidget;
    window->addToLayer(panel, Window::Layer::Panel, true);
    panel->show();
    // The depth stays at 2, root and detail, because a visible panel lies over the stack and the
    // key must not act on what is under it.
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(stack->depth(), 2);
    // Hiding is enough to free the key again; the panel is still in its layer.
    panel->hide();
    QTest::keyClick(window.get(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(stack->depth(), 1);
}

TEST_F(ScreensTest, EscapeHandlersComeFirstNewestFirst) {
    window->setRootScreen(new NavigationStack(screen("root")));
    showActive();
    QStringList asked;
    // The addresses identify who registered each handler. Both objects are locals, so they are
    // destroyed before the fixture's window.
    QObject older, newer;
    window->pushEscapeHandler(&older, [&] {
        asked << "older";
        // True means the key is used up.
        return true;
    });
    window->pushEscapeHandler(&newer, [&] {
        asked << "newer";
        // False passes the key on to the handler registered before this one. That is why both
        // names are logged, the newer first.
        return false;
    });
    QTest::keyClick(window.get(), Qt::Key_Escape);
    EXPECT_EQ(asked.join(" ").toStdString(), "newer older");
}

TEST_F(ScreensTest, ModalPresentationHidesAndRestoresTheScreenBelow) {
    auto* root = screen("root");
    window->setRootScreen(root);
    window->show();
    log.clear();
    auto* modal = screen("modal");
    root->present(modal, true);
    EXPECT_EQ(root->presentedScreen(), modal);
    EXPECT_EQ(modal->presentingScreen(), root);
    EXPECT_EQ(modal->geometry(), window->rect());
    // Unlike a push, a presentation builds the new screen before the one below hears that it will
    // disappear.
    EXPECT_EQ(joined(log),
              "modal:load root:willDisappear modal:willAppear root:didDisappear modal:didAppear");
    log.clear();
    QPointer<Screen> guard(modal);
    modal->dismiss(true);
    modal->dismiss(true); // a second dismissal during the first does nothing
    // Dismissal also differs from a pop: the screen below is told first that it will appear, and
    // only then does the modal hear that it will disappear. Each hook is logged once although
    // dismiss was called twice.
    EXPECT_EQ(joined(log), "root:willAppear modal:willDisappear modal:didDisappear root:didAppear");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_TRUE(root->isVisible());
}

// A modal dismissed while it still slides in (Esc right after a call screen came up) leaves the screen
// below it shown, not hidden by the end of the slide it cut short.
TEST_F(ScreensTest, AModalDismissedWhileItSlidesInLeavesTheScreenBelowShown) {
    auto* root = screen("root");
    window->setRootScreen(root);
    window->show();
    // In instant mode the slide would be over before dismiss is called, and there would be nothing
    // to cut short.
    Animator::setInstant(false);
    auto* modal = screen("modal");
    QPointer<Screen> guard(modal);
    root->present(modal, true);
    modal->dismiss(true);
    // The modal may be hidden or already deleted when the slide ends. The guard is tested first,
    // so a deleted screen is not dereferenced. The wait gives up after 5000 ms.
    EXPECT_TRUE(tivra::test::waitUntil([&] { return !guard || guard->isHidden(); }, 5000));
    Animator::setInstant(true);
    EXPECT_TRUE(root->isVisible());
    EXPECT_EQ(window->modalLayer()->top(), nullptr);
}

TEST_F(ScreensTest, DismissingAModalAlsoDismissesThoseAboveIt) {
    auto* root = screen("root");
    window->setRootScreen(root);
    window->show();
    auto* first = screen("first");
    root->present(first, false);
    auto* second = screen("second");
    first->present(second, false);
    EXPECT_EQ(window->modalLayer()->count(), 2);
    // The call is made on the screen that presents, not on a modal. It closes what lies above that
    // screen, so the count drops from 2 to 0 in one call, and the root stays and counts as
    // appeared.
    root->dismiss(false);
    EXPECT_EQ(window->modalLayer()->count(), 0);
    EXPECT_TRUE(root->isAppeared());
}

TEST_F(ScreensTest, TabsSwitchAppearanceAndShowBadges) {
    auto* tabs = new TabContainer;
    auto* contacts = screen("contacts");
    auto* chats = screen("chats");
    // Each tab has its own navigation stack, and the appearance of the tab has to reach the screen
    // inside it.
    tabs->addTab(new NavigationStack(contacts), "Контакты", QIcon());
    tabs->addTab(new NavigationStack(chats), "Чаты", QIcon());
    window->setRootScreen(tabs);
    showActive();
    EXPECT_TRUE(contacts->isAppeared());
    // A tab that was never selected has not built its screen.
    EXPECT_FALSE(chats->isViewLoaded());

    QTest::mouseClick(tabs->buttonAt(1), Qt::LeftButton);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_TRUE(chats->isAppeared());
    EXPECT_FALSE(contacts->isAppeared());

    // The keys count from one and the indexes from zero: Ctrl+1 selects index 0, Ctrl+2 index 1.
    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    tabs->present(screen("modal"), false);
    QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(tabs->selectedIndex(), 0) << "no switching under a modal screen";
    // Clears the modal away, so that the focus checks below act on tabs that are in front again.
    window->modalLayer()->top()->dismiss(false);

    // Only focus that the keyboard brought is framed.
    tabs->buttonAt(1)->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(tabs->buttonAt(1)->hasFocus());
    EXPECT_FALSE(tabs->buttonAt(1)->showsFocusRing());
    // The same call with the Tab reason does bring the frame; the reason alone makes the
    // difference.
    tabs->buttonAt(0)->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(tabs->buttonAt(0)->showsFocusRing());

    tabs->setBadge(1, TabContainer::badgeText(150));
    EXPECT_EQ(tabs->badge(1), "99+");
    // A badge takes up room on the button only when it has text, so a non-empty rectangle shows
    // that the text arrived there.
    EXPECT_FALSE(tabs->buttonAt(1)->badgeRect().isEmpty());
}

// A plain test without the fixture, because badgeText is static and needs no window. Zero and
// negative counts give no badge, 99 is the last exact number and 100 the first capped one.
TEST(TabBadgeText, CountsBecomeBadgeTexts) {
    const std::pair<int, QString> cases[] = {{-3, ""},   {0, ""},      {1, "1"},
                                             {99, "99"}, {100, "99+"}, {12345, "99+"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(TabContainer::badgeText(count), text) << count;
    }
}

TEST_F(ScreensTest, PushedScreenThatHidesTheTabBarHidesItAndTheContentTakesTheRoom) {
    auto* tabs = new TabContainer;
    auto* stack = new NavigationStack(screen("list"));
    tabs->addTab(stack, "Чаты", QIcon());
    window->setRootScreen(tabs);
    window->show();
    EXPECT_FALSE(tabs->isTabBarHidden());
    auto* chat = screen("chat");
    // Set before the push, so the tab container finds the flag when the screen comes to the top.
    chat->setHidesTabBar(true);
    stack->push(chat, false);
    EXPECT_TRUE(tabs->isTabBarHidden());
    // The stack takes over the strip the tab bar stood in. After the pop it is shorter again by
    // exactly kBarHeight.
    EXPECT_EQ(stack->height(), window->height());
    stack->pop(false);
    EXPECT_FALSE(tabs->isTabBarHidden());
    EXPECT_EQ(stack->height(), window->height() - TabContainer::kBarHeight);
}

TEST_F(ScreensTest, ScreensFollowTheWindowSize) {
    auto* tabs = new TabContainer;
    auto* stack = new NavigationStack(screen("list"));
    tabs->addTab(stack, "Чаты", QIcon());
    window->setRootScreen(tabs);
    window->show();
    window->resize(700, 500);
    EXPECT_EQ(tabs->size(), QSize(700, 500));
    EXPECT_EQ(stack->navigationBar()->width(), 700);
    EXPECT_EQ(tabs->tabBar()->geometry(),
              QRect(0, 500 - TabContainer::kBarHeight, 700, TabContainer::kBarHeight));
    EXPECT_EQ(window->interfaceOrientation(), Orientation::LandscapeLeft);
    // 700 x 500 is wider than high but too low for the full bar, so the compact one is used.
    EXPECT_EQ(stack->navigationBar()->height(), NavigationBar::kLandscapeHeight);
    // A desktop's window is wider than high too, but tall enough for the full bar; a resize within
    // landscape takes it back.
    for (const auto& [size, bar] : {std::pair{QSize(1200, 800), NavigationBar::kHeight},
                                    std::pair{QSize(800, 400), NavigationBar::kLandscapeHeight},
                                    std::pair{QSize(1200, 800), NavigationBar::kHeight},
                                    std::pair{QSize(360, 640), NavigationBar::kHeight}}) {
        window->resize(size);
        EXPECT_EQ(stack->navigationBar()->height(), bar) << size.width() << "x" << size.height();
        // The root screen's origin, mapped into the stack, must lie exactly one bar height down.
        // This catches a bar that changes its height without moving the content.
        EXPECT_EQ(stack->screens().first()->mapTo(stack, QPoint()).y(), bar);
    }
}

TEST_F(ScreensTest, PromptMakesTheBarTaller) {
    auto* root = screen("root");
    auto* stack = new NavigationStack(root);
    window->setRootScreen(stack);
    window->show();
    // Set after the window is shown, so the bar must grow and the content shrink without a new
    // push.
    root->setPrompt("Выберите контакт");
    EXPECT_EQ(stack->navigationBar()->height(), NavigationBar::kHeight + NavigationBar::kPromptHeight);
    // This position is relative to the screen's parent, not to the stack. The height below shows
    // that the room for the taller bar was taken from the screen.
    EXPECT_EQ(root->y(), 0);
    EXPECT_EQ(root->height(), window->height() - stack->navigationBar()->height());
}

TEST_F(ScreensTest, WindowTitleCarriesTheUnreadCountAndCloseIsTheAppsToDecide) {
    window->setBadgeCount(3);
    // The count goes first: the window system adds the app's name to a title that does not end in it.
    EXPECT_EQ(window->windowTitle(), "(3) Тивра");
    // Zero removes the whole prefix instead of showing "(0)".
    window->setBadgeCount(0);
    EXPECT_EQ(window->windowTitle(), "Тивра");
    showActive();
    int asked = 0;
    QObject::connect(window.get(), &Window::closeRequested, [&] { ++asked; });
    // Closing only emits the request. The window stays up until the receiver of the signal acts on
    // it.
    window->close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(window->isVisible()) << "the app shuts down first, then closes the window";
}

class RotationLockedScreen : public Screen {
public:
    // Refuses both landscape directions and accepts every other orientation.
    bool shouldRotateTo(Orientation o) const override { return !isLandscape(o); }
};

TEST_F(ScreensTest, OrientationFollowsTheShapeUnlessTheVisibleScreenRefuses) {
    auto* stack = new NavigationStack(new Screen);
    window->setRootScreen(stack);
    window->show();
    QList<Orientation> turns;
    QObject::connect(window->orientation(), &OrientationService::willRotate,
                     [&](Orientation o) { turns.append(o); });
    // Wide, then high again: two turns, which is the count checked further down.
    window->resize(640, 360);
    EXPECT_EQ(window->interfaceOrientation(), Orientation::LandscapeLeft);
    window->resize(360, 640);
    EXPECT_EQ(window->interfaceOrientation(), Orientation::Portrait);

    stack->push(new RotationLockedScreen, false);
    // The window does take the new size; only the reported orientation stays. No third willRotate
    // is sent, so the list of turns still holds 2.
    window->resize(640, 360);
    EXPECT_EQ(window->interfaceOrientation(), Orientation::Portrait) << "the locked screen stays upright";
    EXPECT_EQ(turns.size(), 2);

    // An override counts for more than the shape: the window is still 640 x 360 here, yet it
    // reports a portrait orientation.
    window->orientation()->setOverride(Orientation::PortraitUpsideDown);
    EXPECT_EQ(window->interfaceOrientation(), Orientation::PortraitUpsideDown);
}

} // namespace
