// The bottom slot, form keys, gestures and the floating overlays.
#include "platform/ui/animation.h"
#include "platform/ui/bottomslot.h"
#include "platform/ui/forms.h"
#include "platform/ui/gestures.h"
#include "platform/ui/modallayer.h"
#include "platform/ui/overlay.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Shows a window with two line fields and a button, and records what its bottom slot signals: the
// names of all four signals in order in events, and the transition of each willShow in shows. The
// tests move the focus and read these two lists.
class SlotTest : public ::testing::Test {
protected:
    // Declared before the window, so it is in force when the window is built and is destroyed only
    // after it.
    InstantAnimations instant;
    QStringList events;
    QList<KeyboardTransition> shows;
    Window window;
    // The fields and the button are children of root, which deletes them with itself.
    Screen* root = new Screen;
    QLineEdit* name = new QLineEdit(root);
    QLineEdit* phone = new QLineEdit(root);
    QPushButton* button = new QPushButton("OK", root);

    void SetUp() override {
        name->setGeometry(10, 10, 200, 30);
        phone->setGeometry(10, 50, 200, 30);
        button->setGeometry(10, 90, 100, 30);
        window.setRootScreen(root);
        BottomSlot* slot = window.bottomSlot();
        // The handlers write to members through this. Both lists are declared before the window,
        // so they still exist if the slot signals while the window is being destroyed.
        QObject::connect(slot, &BottomSlot::willShow, [this](const KeyboardTransition& t) {
            events << "willShow";
            shows << t;
        });
        QObject::connect(slot, &BottomSlot::didShow,
                         [this](const KeyboardTransition&) { events << "didShow"; });
        QObject::connect(slot, &BottomSlot::willHide,
                         [this](const KeyboardTransition&) { events << "willHide"; });
        QObject::connect(slot, &BottomSlot::didHide,
                         [this](const KeyboardTransition&) { events << "didHide"; });
        window.show();
        QApplication::setActiveWindow(&window);
        // Focus changes reach widgets only in an active window, so nothing below would hold
        // without this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        button->setFocus();
        // Cleared last, so what activation and the first focus change recorded does not count in
        // the tests. Each test starts from a focused button, which is not a text field.
        events.clear();
        shows.clear();
    }
};

TEST_F(SlotTest, FocusPostsShowAndHideAtOnceEvenAtHeightZero) {
    name->setFocus();
    EXPECT_EQ(events.join(' ').toStdString(), "willShow didShow") << "posted inside the focus change";
    ASSERT_EQ(shows.size(), 1);
    // With no input view the slot has nothing to show, yet the signals still come: the frame is
    // empty and lies along the window's lower edge.
    EXPECT_EQ(shows[0].endFrame.height(), 0);
    EXPECT_EQ(shows[0].endFrame.top(), window.height());
    events.clear();
    // The focus passes straight from one field to the other, so not even a hide followed by a show
    // may be posted.
    phone->setFocus();
    EXPECT_TRUE(events.isEmpty()) << "moving between fields keeps the keyboard";
    button->setFocus();
    EXPECT_EQ(events.join(' ').toStdString(), "willHide didHide");
}

TEST_F(SlotTest, FocusLostToAnotherWindowOrAPopupPostsNothing) {
    name->setFocus();
    events.clear();
    QMenu menu;
    menu.addAction("Копировать");
    // popup() returns at once, unlike exec(), so the test can go on and close the menu itself.
    menu.popup(window.mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(tivra::test::waitUntil([&] { return menu.isVisible(); }));
    menu.close();
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // One check covers both the menu and the second window, as events is not cleared between them.
    EXPECT_TRUE(events.isEmpty()) << events.join(' ').toStdString();
    EXPECT_TRUE(window.bottomSlot()->isShown());
}

TEST_F(SlotTest, AnInputViewStandsInTheSlotWhileItsEditorHasFocus) {
    auto* picker = new PickerPanel(new QWidget);
    // The view is tied to phone only; it has to be set before the focus arrives, since willShow
    // already carries the frame with its height.
    window.bottomSlot()->setInputView(phone, picker);
    phone->setFocus();
    ASSERT_EQ(shows.size(), 1);
    // The frame is in window coordinates and ends at the lower edge: in a window 640 high it would
    // start at 384.
    EXPECT_EQ(shows[0].endFrame, QRect(0, window.height() - 256, window.width(), 256));
    EXPECT_GT(shows[0].durationMs, 0);
    EXPECT_TRUE(picker->isVisible());
    // mapTo gives the place within the window, whatever widget the picker is a child of while it
    // is shown.
    EXPECT_EQ(picker->mapTo(&window, QPoint()).y(), window.height() - 256);

    QTest::mouseClick(picker->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(window.bottomSlot()->isShown()) << "buttons of the picker keep it up";

    // The key goes to the window, not to the field. Putting the picker away also takes the focus
    // from phone, so the slot does not stay tied to it.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.bottomSlot()->isShown()) << "Esc puts the picker away first";
    EXPECT_FALSE(phone->hasFocus());
    delete picker;
}

// A field inside the picker (the calendar's year editor) takes the focus without taking the picker away:
// the year can be typed while the picker stays where it is.
TEST_F(SlotTest, AFieldInsideThePickerKeepsThePickerUp) {
    auto* calendar = new QCalendarWidget;
    calendar->setSelectedDate(QDate(2008, 6, 15));
    auto* picker = new PickerPanel(calendar);
    window.bottomSlot()->setInputView(phone, picker);
    phone->setFocus();
    ASSERT_TRUE(picker->isVisible());
    events.clear();
    // This is the object name Qt gives the button inside its own calendar. findChild returns null
    // if there is none, hence the check before the click.
    auto* year = calendar->findChild<QToolButton*>(QStringLiteral("qt_calendar_yearbutton"));
    ASSERT_TRUE(year);
    QTest::mouseClick(year, Qt::LeftButton);
    auto* editor = calendar->findChild<QSpinBox*>(QStringLiteral("qt_calendar_yearedit"));
    // The click swaps the button for a spin box that takes the focus. The null check comes first,
    // so hasFocus() is not called on a missing editor.
    ASSERT_TRUE(editor && editor->hasFocus());
    // phone has lost the focus by now, but to a widget inside its own input view, which the slot
    // must treat as still editing phone.
    EXPECT_TRUE(events.isEmpty()) << events.join(' ').toStdString();
    EXPECT_EQ(picker->parentWidget(), window.bottomSlot());
    EXPECT_TRUE(picker->isVisible());
    // The digits replace the 2008 that stands there instead of being added to it.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("1985"));
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(calendar->yearShown(), 1985);
    EXPECT_TRUE(window.bottomSlot()->isShown());
    EXPECT_EQ(window.bottomSlot()->editor(), phone) << "the year typed, the date's field has the focus again";
    EXPECT_TRUE(phone->hasFocus());
    EXPECT_TRUE(picker->isVisible());
    // Deleted while the slot still shows it. A QWidget leaves its parent's children when it is
    // destroyed, so the window does not delete it again.
    delete picker;
}

TEST(FormKeys, ReturnSubmitsFromLineFieldsAndCtrlReturnFromTextFields) {
    QWidget form;
    auto* login = new QLineEdit(&form);
    auto* password = new QLineEdit(&form);
    auto* note = new QTextEdit(&form);
    int submits = 0;
    // The kind of each field decides which key submits, and the callback only counts, so every
    // step below can compare the total.
    new FormKeys(&form, {login, password, note}, [&] { ++submits; });
    QTest::keyClick(login, Qt::Key_Return);
    // Key_Enter is the keypad's key and Key_Return the main one; Qt tells them apart, and both
    // must submit.
    QTest::keyClick(password, Qt::Key_Enter);
    EXPECT_EQ(submits, 2);
    QTest::keyClick(note, Qt::Key_Return);
    EXPECT_EQ(submits, 2) << "a new line, not a submit";
    // Shows that the key reached the editor and was not swallowed: a Return in an empty text
    // leaves exactly one line break.
    EXPECT_EQ(note->toPlainText(), "\n");
    QTest::keyClick(note, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(submits, 3);
    // Tab leads from login to password, in the order of the list given to FormKeys.
    EXPECT_EQ(login->nextInFocusChain(), password);
}

// Types text that has letters beyond ASCII, as a keyboard layout would.
void typeText(QWidget* w, const QString& text) {
    // Goes by UTF-16 units, one press and one release for each, so it suits letters that take a
    // single unit, such as Cyrillic.
    for (const QChar c : text) {
        // The letter travels only in the event's text, with Key_unknown as the key, so a receiver
        // that looked at key() alone would miss it.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

TEST(TypeToEdit, APrintableKeyStartsTheMessageAndIsKept) {
    Window window;
    auto* chat = new Screen;
    auto* list = new QWidget(chat);
    list->setFocusPolicy(Qt::StrongFocus);
    list->resize(100, 80);
    auto* message = new QLineEdit(chat);
    message->move(0, 100);
    window.setRootScreen(chat);
    new TypeToEdit(chat, message);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setFocus();
    // Both letters are sent to list, though the first one already moves the focus to message. The
    // second must end up there as well, after the first and without replacing it.
    typeText(list, "Пр");
    EXPECT_TRUE(message->hasFocus());
    EXPECT_EQ(message->text(), "Пр");
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_TRUE(list->hasFocus()) << "shortcuts and navigation keys stay where they are";
}

// Gives each gesture test a bare view of 300 by 300 that is not shown; the QTest calls deliver the
// mouse events to it directly, and the recognizers under test watch it.
class GestureTest : public ::testing::Test {
protected:
    QWidget view;
    void SetUp() override { view.resize(300, 300); }
};

TEST_F(GestureTest, RightClickIsALongPressAndNoTap) {
    LongPressGesture longPress(&view);
    TapGesture tap(&view);
    int presses = 0, taps = 0;
    QObject::connect(&longPress, &GestureRecognizer::recognized, [&] { ++presses; });
    QObject::connect(&tap, &GestureRecognizer::recognized, [&] { ++taps; });
    QTest::mouseClick(&view, Qt::RightButton, {}, QPoint(40, 50));
    EXPECT_EQ(presses, 1);
    // The location is in the view's own coordinates, the same point the click was sent to.
    EXPECT_EQ(longPress.location(), QPoint(40, 50));
    EXPECT_EQ(taps, 0);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(taps, 1);
}

TEST_F(GestureTest, HoldingTheButtonIsALongPress) {
    // A hold of 50 instead of the default keeps the test short.
    LongPressGesture longPress(&view, 50);
    int presses = 0;
    QObject::connect(&longPress, &GestureRecognizer::recognized, [&] { ++presses; });
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(30, 30));
    // The gesture must be recognized while the button is still down, so the release comes only
    // after this wait.
    EXPECT_TRUE(tivra::test::waitUntil([&] { return presses == 1; }, 2000));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(30, 30));
    // After the release the recognizer is back at its starting state and can recognize the next
    // press.
    EXPECT_EQ(longPress.state(), GestureState::Possible);
}

TEST_F(GestureTest, DoubleClickIsADoubleTap) {
    // The second argument is the number of taps needed, so the single click that follows must not
    // count.
    TapGesture doubleTap(&view, 2);
    int taps = 0;
    QObject::connect(&doubleTap, &GestureRecognizer::recognized, [&] { ++taps; });
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 0);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(20, 20));
    // One recognition in all: the earlier click must not join with the double click to make a
    // second one.
    EXPECT_EQ(taps, 1);
}

TEST_F(GestureTest, PanReportsPhasesAndTranslation) {
    PanGesture pan(&view);
    QList<GestureState> states;
    QObject::connect(&pan, &GestureRecognizer::stateChanged, [&](GestureState s) { states << s; });
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 100));
    // A move of 2 and 1 pixels is taken for an unsteady hand and does not start the pan.
    QTest::mouseMove(&view, QPoint(102, 101));
    EXPECT_TRUE(states.isEmpty()) << "below the threshold nothing starts";
    QTest::mouseMove(&view, QPoint(100, 140));
    QTest::mouseMove(&view, QPoint(100, 160));
    // Measured from the press, not from where the pan began: 160 - 100 = 60, whereas counting from
    // the move to 140 would give 20.
    EXPECT_EQ(pan.translation(), QPoint(0, 60));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 160));
    EXPECT_EQ(states, (QList<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));
}

TEST_F(GestureTest, QuickDragIsASwipeInItsDirection) {
    SwipeGesture swipe(&view);
    QList<SwipeGesture::Direction> seen;
    QObject::connect(&swipe, &SwipeGesture::swiped, [&](SwipeGesture::Direction d) { seen << d; });
    // The longer axis decides, and y grows downwards: the first drag goes 100 left and 10 down, so
    // it is Left; the third goes 10 right and 100 up, so it is Up. The last covers only 20.
    const struct {
        QPoint from, to;
    } drags[] = {{{200, 100}, {100, 110}},
                 {{100, 100}, {200, 90}},
                 {{100, 200}, {110, 100}},
                 {{100, 100}, {100, 120}}};
    for (const auto& d : drags) {
        // No move is sent between press and release, so the direction has to come from the two end
        // points.
        QTest::mousePress(&view, Qt::LeftButton, {}, d.from);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, d.to);
    }
    EXPECT_EQ(seen,
              (QList<SwipeGesture::Direction>{SwipeGesture::Direction::Left, SwipeGesture::Direction::Right,
                                              SwipeGesture::Direction::Up}))
        << "20 points is too short for a swipe";
}

TEST_F(GestureTest, CtrlWheelPinchesAndPlainWheelDoesNot) {
    PinchGesture pinch(&view);
    QList<GestureState> states;
    QObject::connect(&pinch, &GestureRecognizer::stateChanged, [&](GestureState s) { states << s; });
    auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
        // An angle delta of 120 is one notch of a common wheel. The pixel delta stays empty, as
        // with a mouse that has no fine scrolling.
        QWheelEvent e(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &e);
    };
    wheel(120, Qt::NoModifier);
    EXPECT_TRUE(states.isEmpty());
    wheel(120, Qt::ControlModifier);
    wheel(120, Qt::ControlModifier);
    // Each notch multiplies the scale by 1.1, so two give 1.1 * 1.1 = 1.21. The comparison allows
    // for floating point rounding.
    EXPECT_NEAR(pinch.scale(), 1.21, 1e-9);
    // A wheel has no release to end the pinch, so it ends by itself after a pause. The return to
    // Possible is seen in state() but is not among the states signalled.
    EXPECT_TRUE(tivra::test::waitUntil([&] { return pinch.state() == GestureState::Possible; }, 2000));
    EXPECT_EQ(states, (QList<GestureState>{GestureState::Began, GestureState::Changed, GestureState::Ended}));
}

TEST(AnchoredOverlay, FollowsItsAnchorOutsideTheParentsBounds) {
    Window window;
    auto* root = new Screen;
    window.setRootScreen(root);
    auto* holder = new QWidget(root);
    holder->setGeometry(100, 100, 60, 40);
    auto* button = new QWidget(holder);
    button->setGeometry(10, 10, 30, 20);
    auto* badge = new QWidget;
    badge->resize(20, 16);
    window.show();
    auto* overlay = new AnchoredOverlay(button, badge, QPoint(-14, -5));
    EXPECT_EQ(badge->parentWidget(), &window) << "drawn over the window, so nothing clips it";
    // The offset counts from the button's top left corner: 100 + 10 - 14 = 96 across and 100 + 10
    // - 5 = 105 down.
    EXPECT_EQ(badge->pos(), QPoint(96, 105));
    // Only the holder moves; the button keeps its place within it. The overlay therefore has to
    // follow the anchor's ancestors too, and the same goes for hiding the holder below.
    holder->move(150, 200);
    EXPECT_EQ(badge->pos(), QPoint(146, 205));
    holder->hide();
    EXPECT_FALSE(badge->isVisible());
    holder->show();
    EXPECT_TRUE(badge->isVisible());
    // A QPointer turns null when its object is destroyed, so the badge can be checked after the
    // button is gone without touching freed memory.
    QPointer<QWidget> guard(badge);
    Q_UNUSED(overlay);
    delete button;
    EXPECT_TRUE(guard.isNull()) << "the badge goes with its anchor";
}

// The screens stand in the middle of a wide window: the badge keeps to its anchor however the window
// is resized, also from wide to narrow in quick steps, and when the anchor goes under a modal screen
// the badge goes under it too.
TEST(AnchoredOverlay, KeepsToItsAnchorAsTheWindowIsResizedAndStaysUnderAModalScreen) {
    Window window;
    auto* root = new Screen;
    window.setRootScreen(root);
    auto* bar = new QWidget(root);
    bar->setGeometry(0, 0, 360, 44);
    auto* button = new QWidget(bar);
    button->setGeometry(4, 7, 40, 30);
    auto* badge = new QWidget;
    badge->resize(20, 16);
    window.resize(360, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    new AnchoredOverlay(button, badge, QPoint(25, -5));
    // Worked out anew at each call, because resizing the window moves the screen inside it. mapTo
    // needs the window to be an ancestor of the button, so this may not be called while the button
    // has no parent.
    const auto expected = [&] { return button->mapTo(&window, QPoint(25, -5)); };
    // A bar hands its buttons back without a parent when its screen's items change, and takes them
    // again: the badge hides meanwhile and follows the button afterwards.
    button->hide();
    // Without a parent the button is no longer inside the window, so the badge has no place to
    // stand.
    button->setParent(nullptr);
    EXPECT_FALSE(badge->isVisible());
    button->setParent(bar);
    // setParent leaves a widget hidden and at the parent's origin, so both the geometry and the
    // visibility have to be restored.
    button->setGeometry(4, 7, 40, 30);
    button->show();
    EXPECT_TRUE(badge->isVisible());
    for (const QSize size : {QSize(1200, 800), QSize(800, 600), QSize(1000, 700), QSize(360, 640)}) {
        window.resize(size);
        QCoreApplication::processEvents();
        // The badge may catch up a few events later, so its place is polled. mapTo is used instead
        // of pos(), which would depend on the badge's parent.
        EXPECT_TRUE(tivra::test::waitUntil([&] { return badge->mapTo(&window, QPoint()) == expected(); }))
            << size.width() << ": badge at " << badge->mapTo(&window, QPoint()).x() << ", anchor wants "
            << expected().x();
    }
    auto* modal = new Screen;
    window.modalLayer()->present(root, modal, false, {});
    QCoreApplication::processEvents();
    // The badge's centre in window coordinates, taken after the modal screen is up.
    const QPoint inside = badge->mapTo(&window, QRect(QPoint(), badge->size()).center());
    // childAt returns the topmost visible widget at a point, so getting the badge here would mean
    // it lies above the modal screen.
    EXPECT_NE(window.childAt(inside), badge) << "the badge shows over the modal screen";
}

TEST(AnyTouchFilter, ReportsEachPressOnce) {
    QWidget top;
    auto* child = new QWidget(&top);
    child->resize(50, 50);
    top.resize(100, 100);
    top.show();
    AnyTouchFilter filter(&top);
    int touches = 0;
    QObject::connect(&filter, &AnyTouchFilter::touched, [&] { ++touches; });
    // The click goes to the child, not to the watched widget. A plain QWidget ignores the press,
    // so Qt passes it on to the parent; the filter must still count it once, and not count the
    // release.
    QTest::mouseClick(child, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(touches, 1);
}

} // namespace
