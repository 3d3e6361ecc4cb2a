// Alerts, action sheets and the animation helper they hang on.
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/layoutaudit.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

// Gives each popup test a shown, active window with animations made instant, so the result of a
// show, tap or dismiss can be checked on the next line. The window has to be active because many
// tests read hasFocus or QApplication::focusWidget. Members are built in declaration order and
// destroyed in reverse, so instant is in force before the window exists and outlasts it.
class PopupTest : public ::testing::Test {
protected:
    InstantAnimations instant;
    Window window;
    void SetUp() override {
        window.setRootScreen(new Screen);
        window.show();
        QApplication::setActiveWindow(&window);
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to check
        // focus in an inactive window.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

// Buttons are numbered with cancel first: "Закрыть" is 0, "Повторить" 1 and "Настройки" 2. A tap
// on the last one must therefore send 2 through both clicked and didDismiss, once each.
TEST_F(PopupTest, AlertAnswersWithTheTappedButtonsIndexAndGoes) {
    auto* alert = new AlertView("Ошибка", "Нет связи", "Закрыть", {"Повторить", "Настройки"});
    alert->setTag(7);
    QList<int> clicked, dismissed;
    QObject::connect(alert, &Popup::clicked, [&](int i) { clicked << i; });
    QObject::connect(alert, &Popup::didDismiss, [&](int i) { dismissed << i; });
    QPointer<AlertView> guard(alert);
    alert->show(&window);
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_EQ(alert->buttonTitle(2), "Настройки");
    EXPECT_EQ(alert->tag(), 7);
    QTest::mouseClick(alert->button(2), Qt::LeftButton);
    EXPECT_EQ(clicked, QList<int>{2});
    EXPECT_EQ(dismissed, QList<int>{2});
    // The alert leaves through a deferred delete, which waits for an event loop. Flushing that
    // event type by hand lets the QPointer show that nobody has to delete an answered alert.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

// A confirmation that destroys something shows its button in the destructive red, as a sheet does; the
// other buttons keep their colours.
TEST_F(PopupTest, AnAlertsDestructiveButtonIsRed) {
    // Grabs the rendered button and reads the pixel six in from the left edge at mid height, so
    // the test judges what is painted and not a property or a style string.
    const auto fillOf = [](QPushButton* b) { return b->grab().toImage().pixelColor(6, b->height() / 2); };
    // Red has to lead both other channels by a margin. For example (220, 60, 50) leads blue by 170
    // and green by 160 and passes; (255, 230, 0) leads green by 25 and fails, and any grey fails
    // because its channels are equal.
    const auto reddish = [](QColor c) { return c.red() > c.blue() + 60 && c.red() > c.green() + 40; };
    auto* alert = new AlertView("Удалить контакт?", "Иван исчезнет из списка", "Отмена", {"Удалить"});
    alert->setDestructiveButtonIndex(1);
    alert->show(&window);
    EXPECT_EQ(alert->destructiveButtonIndex(), 1);
    EXPECT_TRUE(reddish(fillOf(alert->button(1)))) << fillOf(alert->button(1)).name().toStdString();
    EXPECT_FALSE(reddish(fillOf(alert->button(0))));
    // Marking a button destructive also moves the first focus. Without the mark, the first other
    // button would have it, as ShowReturnsAtOnceAndKeysAnswer checks.
    EXPECT_TRUE(alert->button(0)->hasFocus()) << "a Return pressed by habit cancels";
    alert->dismiss(0, false);
    // Without the mark an alert's buttons stay as they were.
    auto* plain = new AlertView("Ошибка", "Нет связи", "Закрыть", {"Повторить"});
    plain->show(&window);
    EXPECT_FALSE(reddish(fillOf(plain->button(1))));
    plain->dismiss(0, false);
}

// Alerts over alerts dim the window once: the corner outside the boxes is as dark with two as with one,
// and stays dimmed by the upper one when the lower one goes.
TEST_F(PopupTest, StackedAlertsDimTheWindowOnce) {
    window.resize(360, 640);
    InstantAnimations instant;
    // Pending events run before the grab, so work posted by a show or dismiss is done when the
    // corner is read. The point (4, 4) must stay outside the alert boxes, or the comparison would
    // read a box and not the dimming.
    const auto corner = [&] {
        QCoreApplication::processEvents();
        return window.grab().toImage().pixelColor(4, 4);
    };
    const QColor bare = corner();
    auto* first = new AlertView("Нет связи", "", "OK");
    first->show(&window);
    const QColor one = corner();
    EXPECT_LT(one.lightness(), bare.lightness());
    auto* second = new AlertView("Нет связи с сервером", "", "OK");
    second->show(&window);
    EXPECT_TRUE(second->hasShownPopupBelow());
    EXPECT_EQ(corner(), one);
    // The lower alert goes first on purpose. The second then has nothing shown below it, so the
    // dimming must now come with it; otherwise the corner would jump back to the bare colour while
    // an alert is still open.
    first->dismiss(0, false);
    EXPECT_FALSE(second->hasShownPopupBelow());
    EXPECT_EQ(corner(), one);
    second->dismiss(0, false);
    EXPECT_EQ(corner(), bare);
}

TEST_F(PopupTest, ShowReturnsAtOnceAndKeysAnswer) {
    auto* alert = new AlertView("Выйти?", "", "Отмена", {"Выйти"});
    // -2 means no answer yet: 0 and up are button indexes, and -1 is what these tests pass to
    // dismiss when no button is meant.
    int answer = -2;
    QObject::connect(alert, &Popup::clicked, [&](int i) { answer = i; });
    alert->show(&window);
    EXPECT_EQ(answer, -2) << "no nested loop: nothing is answered yet";
    EXPECT_TRUE(alert->button(1)->hasFocus()) << "the first other button takes the keyboard";
    QTest::keyClick(alert->button(1), Qt::Key_Return);
    EXPECT_EQ(answer, 1);

    auto* second = new AlertView("Выйти?", "", "Отмена", {"Выйти"});
    QObject::connect(second, &Popup::clicked, [&](int i) { answer = i; });
    second->show(&window);
    // The key goes to the window and not to a button, so the window has to pass it on to the open
    // alert. The answer changes from the first alert's 1 to 0, which shows that the alert already
    // answered takes no part.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(answer, 0) << "Esc is the cancel button";
}

// The alert takes the focus when shown and must hand it back to the widget that had it. Return
// goes to whatever holds the focus at that moment, here the alert's single button, and that press
// closes the alert.
TEST_F(PopupTest, TheKeyboardComesBackAfterTheAlert) {
    auto* field = new QLineEdit(window.rootScreen());
    field->show();
    field->setFocus();
    auto* alert = new AlertView("?", "", "OK");
    alert->show(&window);
    EXPECT_FALSE(field->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(field->hasFocus());
}

// Focus starts on button 1, the first other button. One Tab wraps round to cancel at 0 and the
// next returns to 1, so the two steps go full circle without reaching the window underneath.
TEST_F(PopupTest, TabStaysInsideTheAlert) {
    auto* alert = new AlertView("?", "", "Нет", {"Да"});
    alert->show(&window);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), alert->button(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), alert->button(1));
    alert->dismiss(-1, false);
}

// An alert may have no buttons at all, and then code closes it. The first dismiss settles the
// index: if the second call counted too, the list would be {-1, 3}. That second call is valid
// because deletion waits for the event loop, which does not run between the two lines.
TEST_F(PopupTest, DismissIsIdempotentAndProgrammatic) {
    auto* alert = new AlertView("Подождите", "");
    alert->setShowsSpinner(true);
    QList<int> dismissed;
    QObject::connect(alert, &Popup::didDismiss, [&](int i) { dismissed << i; });
    alert->show(&window);
    alert->dismiss(-1, true);
    alert->dismiss(3, true);
    EXPECT_EQ(dismissed, QList<int>{-1});
}

TEST_F(PopupTest, OnlyOneSheetIsOpenAtATime) {
    auto* first = new ActionSheet("Первый");
    first->addButton("A");
    // addButton returns the new button's index, which feeds straight into the setter. "A" is 0 and
    // "Отмена" is 1, so 1 is the index reported when the second sheet pushes this one out.
    first->setCancelButtonIndex(first->addButton("Отмена"));
    QList<int> firstDismissed;
    QObject::connect(first, &Popup::didDismiss, [&](int i) { firstDismissed << i; });
    first->show(&window);
    EXPECT_EQ(ActionSheet::active(), first);

    auto* second = new ActionSheet("Второй");
    second->setDestructiveButtonIndex(second->addButton("Удалить"));
    second->show(&window);
    EXPECT_EQ(firstDismissed, QList<int>{1}) << "the open sheet closes with its cancel index";
    EXPECT_EQ(ActionSheet::active(), second);
    EXPECT_EQ(second->destructiveButtonIndex(), 0);

    int answer = -2;
    QObject::connect(second, &Popup::clicked, [&](int i) { answer = i; });
    // The click is sent to the sheet widget itself, near its corner and away from the buttons. It
    // closes the sheet without sending clicked, so answer keeps its starting value while active()
    // becomes null.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(answer, -2) << "a tap beside a sheet is no button";
    EXPECT_EQ(ActionSheet::active(), nullptr);
}

TEST_F(PopupTest, ASheetTallerThanTheWindowScrollsItsRowsAndKeepsCancel) {
    window.resize(360, 480);
    auto* sheet = new ActionSheet("Кого удалить?");
    for (int i = 0; i < 20; ++i) {
        sheet->addButton(QString("Контакт %1").arg(i));
    }
    // The rows take indexes 0 to 19, so cancel is 20. It is not one of the scrolling rows and does
    // not count in the 20 used for the limits below.
    sheet->setCancelButtonIndex(sheet->addButton("Отмена"));
    int answer = -2;
    QObject::connect(sheet, &Popup::clicked, [&](int i) { answer = i; });
    sheet->show(&window);
    const int shown = sheet->shownRowCount();
    ASSERT_GT(shown, 0);
    // Both bounds matter to what follows. If all 20 rows fitted there would be nothing to scroll,
    // and button(shown) would be the cancel button, which is visible.
    ASSERT_LT(shown, 20);
    // Maps the widget's corner into sheet coordinates first, because geometry() is relative to the
    // direct parent. The whole rectangle has to fit, so a row cut off at the edge does not count
    // as inside.
    auto inside = [&](QWidget* w) {
        const QRect r(w->mapTo(sheet, QPoint(0, 0)), w->size());
        return w->isVisible() && sheet->rect().contains(r);
    };
    EXPECT_TRUE(inside(sheet->button(20))) << "cancel stays in the window";
    EXPECT_TRUE(inside(sheet->button(0)));
    EXPECT_FALSE(sheet->button(shown)->isVisible());

    // Three notches down, then past the end: the last rows, and never further.
    QWheelEvent wheel(QPointF(180, 300), sheet->mapToGlobal(QPointF(180, 300)), {}, QPoint(0, -360),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    QApplication::sendEvent(sheet, &wheel);
    EXPECT_EQ(sheet->firstShownRow(), 3);
    EXPECT_TRUE(inside(sheet->button(3)));
    EXPECT_FALSE(sheet->button(2)->isVisible());
    // Ten more events ask for 30 further rows, so the position has to be clamped. If 7 rows fit,
    // the first one shown stops at 20 - 7 = 13 and rows 13 to 19 are in sight.
    for (int i = 0; i < 10; ++i) {
        QApplication::sendEvent(sheet, &wheel);
    }
    EXPECT_EQ(sheet->firstShownRow(), 20 - shown);
    EXPECT_TRUE(inside(sheet->button(19)));

    // Up from the first row in sight brings the one above into sight with the keyboard.
    const int top = sheet->firstShownRow();
    sheet->button(top)->setFocus();
    QTest::keyClick(sheet->button(top), Qt::Key_Up);
    EXPECT_EQ(sheet->firstShownRow(), top - 1);
    EXPECT_TRUE(sheet->button(top - 1)->hasFocus());

    // After scrolling, this row's place on screen differs from its index, so an answer worked out
    // from the position would be wrong here.
    QTest::mouseClick(sheet->button(top - 1), Qt::LeftButton);
    EXPECT_EQ(answer, top - 1) << "a row answers with its own index wherever it was scrolled";
}

TEST_F(PopupTest, AMessageTallerThanTheWindowScrollsAndKeepsTheButtons) {
    window.resize(360, 480);
    QStringList paragraphs;
    for (int i = 0; i < 12; ++i) {
        paragraphs << QString("Повреждён файл номер %1. Он сохранён рядом; эти данные начаты заново.").arg(i);
    }
    auto* alert = new AlertView("Данные", paragraphs.join("\n\n"), "OK");
    int answer = -2;
    QObject::connect(alert, &Popup::clicked, [&](int i) { answer = i; });
    alert->show(&window);
    // The parts are found by object name, so these three names are a contract between AlertView
    // and the test. The assertion after them stops the test before a missing part is dereferenced.
    auto* box = alert->findChild<QWidget*>("popupBox");
    auto* area = alert->findChild<QScrollArea*>("alertMessageArea");
    auto* message = alert->findChild<QLabel*>("alertMessage");
    ASSERT_TRUE(box && area && message);
    EXPECT_TRUE(alert->rect().contains(box->geometry())) << "the box stays in the window";
    EXPECT_LT(area->height(), message->height()) << "the message scrolls";
    // However tall the text is, the message keeps at least 60 pixels of height to scroll in.
    EXPECT_GE(area->height(), 60);
    EXPECT_LE(message->width(), area->viewport()->width()) << "no line runs under the scroll bar";
    QScrollBar* bar = area->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    QWheelEvent wheel(QPointF(10, 10), area->viewport()->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120),
                      Qt::NoButton, {}, Qt::NoScrollPhase, false);
    // The event goes to the viewport, since that is the widget of a scroll area which receives
    // wheel input. One notch down must move the bar off 0.
    QApplication::sendEvent(area->viewport(), &wheel);
    EXPECT_GT(bar->value(), 0);

    // A short message again shows whole, without a scroll bar.
    alert->setMessage("Нет связи");
    EXPECT_EQ(area->height(), message->height());
    EXPECT_FALSE(bar->isVisible());
    QTest::mouseClick(alert->button(0), Qt::LeftButton);
    EXPECT_EQ(answer, 0);
}

// Does without the fixture because the window has to die in the middle of the test. No events run
// between reset and the check, so the alert must be destroyed together with the window and not by
// a deferred delete.
TEST(PopupLifetime, AnOpenAlertGoesWithItsWindow) {
    InstantAnimations instant;
    auto window = std::make_unique<Window>();
    window->setRootScreen(new Screen);
    window->show();
    auto* alert = new AlertView("Ошибка", "", "Закрыть");
    alert->show(window.get());
    QPointer<AlertView> guard(alert);
    window.reset();
    EXPECT_TRUE(guard.isNull());
}

// Deleting an open alert skips dismiss, so its destruction alone has to take it out of the
// window's account. A window that still counted it would try to close a popup that no longer
// exists instead of returning false.
TEST_F(PopupTest, ADeletedAlertLeavesEscToTheWindow) {
    auto* alert = new AlertView("?", "", "Нет");
    alert->show(&window);
    delete alert;
    EXPECT_FALSE(window.handleEscape()) << "nothing left to close at the root";
}

TEST_F(PopupTest, TitlesAreNeverMarkup) {
    auto* alert = new AlertView("<b>peer</b>", "<img src=x>");
    auto* title = alert->findChild<QLabel*>("alertTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    // This alert was not shown, so it has neither a window to own it nor a dismissal to end it,
    // and the test disposes of it.
    alert->deleteLater();
}

// A painted dial; its rotation is a property as the helper expects.
class Dial : public QObject {
public:
    // The class declares no such property, so Qt creates a dynamic one. Setting it to a double up
    // front gives the animation a number to start from instead of an invalid QVariant.
    Dial() { setProperty("rotation", 0.0); }
    qreal rotation() const { return property("rotation").toDouble(); }
};

TEST(Animator, InstantModeLandsAndCompletesInsideTheCall) {
    InstantAnimations instant;
    QWidget w;
    w.setGeometry(0, 0, 10, 10);
    bool done = false;
    // The completion has to run before frame returns: done is read on the next line and no events
    // are processed in between.
    Animator::frame(&w, QRect(50, 60, 70, 80), {}, [&](bool finished) { done = finished; });
    EXPECT_TRUE(done);
    EXPECT_EQ(w.geometry(), QRect(50, 60, 70, 80));
    Animator::opacity(&w, 0.25);
    EXPECT_DOUBLE_EQ(Animator::opacityOf(&w), 0.25);
    Animator::opacity(&w, 1.0);
    EXPECT_EQ(w.graphicsEffect(), nullptr) << "fully opaque widgets carry no effect";
}

TEST(Animator, ANewAnimationReplacesTheRunningOneFromWhereItStands) {
    Dial dial;
    QList<bool> completions;
    AnimationOptions slow;
    slow.durationMs = 400;
    slow.easing = QEasingCurve::Linear;
    Animator::rotation(&dial, 180.0, slow, [&](bool f) { completions << f; });
    // No InstantAnimations here, so real time passes. At a linear 180 degrees in 400 ms, 20
    // degrees are reached after about 44 ms, which leaves the first animation well short of its
    // end when the second starts.
    ASSERT_TRUE(tivra::test::waitUntil([&] { return dial.rotation() > 20; }));
    const qreal reached = dial.rotation();
    AnimationOptions quick;
    quick.durationMs = 40;
    Animator::rotation(&dial, 0.0, quick, [&](bool f) { completions << f; });
    // The replaced animation reports false during the second call, before the new one has
    // finished. Each completion thus runs once, the old one with false and the new one with true.
    EXPECT_EQ(completions, QList<bool>{false});
    EXPECT_GE(dial.rotation(), reached) << "restarts from the current state, not from the start value";
    ASSERT_TRUE(tivra::test::waitUntil([&] { return completions.size() == 2; }));
    EXPECT_EQ(completions, (QList<bool>{false, true}));
    EXPECT_DOUBLE_EQ(dial.rotation(), 0);
}

// The dial leaves scope at once, long before its 200 ms are up. The animation must end with its
// target and drop the completion, since the lambda may refer to things that went with it.
TEST(Animator, NoCompletionForADestroyedTarget) {
    bool called = false;
    {
        Dial dial;
        AnimationOptions o;
        o.durationMs = 200;
        Animator::rotation(&dial, 90, o, [&](bool) { called = true; });
    }
    QTest::qWait(0);
    EXPECT_FALSE(called);
    EXPECT_FALSE(Animator::isAnimating(nullptr, "rotation"));
}

TEST(Animator, InterpolatesTheTypesWidgetsUse) {
    // Position and size each go half way: x from 0 to 10 gives 5, y from 0 to 20 gives 10, width
    // from 10 to 30 gives 20 and height from 10 to 40 gives 25.
    EXPECT_EQ(Animator::interpolate(QRect(0, 0, 10, 10), QRect(10, 20, 30, 40), 0.5),
              QVariant(QRect(5, 10, 20, 25)));
    EXPECT_EQ(Animator::interpolate(QPoint(0, 0), QPoint(10, -10), 0.5), QVariant(QPoint(5, -5)));
    EXPECT_DOUBLE_EQ(Animator::interpolate(1.0, 3.0, 0.25).toDouble(), 1.5);
    EXPECT_EQ(Animator::interpolate(QColor(0, 0, 0), QColor(200, 100, 50), 0.5).value<QColor>(),
              QColor(100, 50, 25));
}

} // namespace

// On this sheet the destructive button is 0 and cancel is 1, the reverse of an alert's numbering.
// Focus must therefore follow the cancel index that was set, and not a fixed position.
TEST_F(PopupTest, ASheetThatDestroysSomethingGivesTheKeyboardToCancel) {
    auto* sheet = new ActionSheet("Удалить учётную запись?");
    sheet->setDestructiveButtonIndex(sheet->addButton("Удалить"));
    sheet->setCancelButtonIndex(sheet->addButton("Отмена"));
    int answer = -2;
    QObject::connect(sheet, &Popup::clicked, [&](int i) { answer = i; });
    sheet->show(&window);
    EXPECT_TRUE(sheet->button(1)->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(answer, 1) << "Return by habit cancels";
}

TEST(WindowKeys, ReturnPressesTheFocusedButtonAndEscWorksBeforeTheWindowIsActive) {
    InstantAnimations instant;
    Window window;
    auto* root = new Screen;
    window.setRootScreen(root);
    auto* button = new QPushButton("Подключиться", root);
    // Takes the button's own auto-default handling of Return out of play, so that the presses
    // counted below do not depend on it.
    button->setAutoDefault(false);
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    // The keypad's Enter carries KeypadModifier, so a plain test for no modifiers would lose it.
    // It has to count, while Ctrl+Return must not, which makes two presses out of three keys.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(button, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(pressed, 2) << "Return and Enter press it, Ctrl+Return does not";

    // Without the window active its shortcuts are asleep; Esc reaches it as a key press instead.
    QApplication::setActiveWindow(nullptr);
    auto* alert = new AlertView("Выйти?", "", "Отмена", {"Выйти"});
    int answer = -2;
    QObject::connect(alert, &Popup::clicked, [&](int i) { answer = i; });
    alert->show(&window);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sends the key press straight to the window, without the shortcut step that QTest::keyClick
    // tries first. The window's own key handling therefore has to find the alert and answer with
    // cancel.
    QApplication::sendEvent(&window, &esc);
    EXPECT_EQ(answer, 0);
}

// Equal y values mean one row, and a larger y for button 1 means it stands below cancel. The short
// titles share a row; "Подключиться" needs more room, so the buttons are stacked, and the layout
// audit must then find nothing to report on either.
TEST_F(PopupTest, TwoButtonsStandSideBySideOnlyWhileTheirTitlesHaveRoom) {
    auto* yesNo = new AlertView("Выйти?", "", "Нет", {"Да"});
    yesNo->show(&window);
    EXPECT_EQ(yesNo->button(0)->y(), yesNo->button(1)->y());
    yesNo->dismiss(-1, false);

    auto* connect = new AlertView("Нет подключения к сети", "", "Отмена", {"Подключиться"});
    connect->show(&window);
    EXPECT_GT(connect->button(1)->y(), connect->button(0)->y()) << "one above the other";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(LayoutAudit::problemsOf(connect->button(i)), QStringList()) << i;
    }
    connect->dismiss(-1, false);
}
