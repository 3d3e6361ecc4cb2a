// Alerts, action sheets and the animation helper they hang on.
#include "platform/ui/alert.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"
#include "platform/ui/window.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace platform::ui;

namespace {

class PopupTest : public ::testing::Test {
protected:
    InstantAnimations instant;
    Window window;
    void SetUp() override {
        window.setRootScreen(new Screen);
        window.show();
        QApplication::setActiveWindow(&window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }
};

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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(PopupTest, ShowReturnsAtOnceAndKeysAnswer) {
    auto* alert = new AlertView("Выйти?", "", "Отмена", {"Выйти"});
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
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_EQ(answer, 0) << "Esc is the cancel button";
}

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

TEST_F(PopupTest, TabStaysInsideTheAlert) {
    auto* alert = new AlertView("?", "", "Нет", {"Да"});
    alert->show(&window);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), alert->button(0));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), alert->button(1));
    alert->dismiss(-1, false);
}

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
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(answer, -2) << "a tap beside a sheet is no button";
    EXPECT_EQ(ActionSheet::active(), nullptr);
}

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
    alert->deleteLater();
}

// A painted dial; its rotation is a property as the helper expects.
class Dial : public QObject {
public:
    Dial() { setProperty("rotation", 0.0); }
    qreal rotation() const { return property("rotation").toDouble(); }
};

TEST(Animator, InstantModeLandsAndCompletesInsideTheCall) {
    InstantAnimations instant;
    QWidget w;
    w.setGeometry(0, 0, 10, 10);
    bool done = false;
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
    ASSERT_TRUE(tivra::test::waitUntil([&] { return dial.rotation() > 20; }));
    const qreal reached = dial.rotation();
    AnimationOptions quick;
    quick.durationMs = 40;
    Animator::rotation(&dial, 0.0, quick, [&](bool f) { completions << f; });
    EXPECT_EQ(completions, QList<bool>{false});
    EXPECT_GE(dial.rotation(), reached) << "restarts from the current state, not from the start value";
    ASSERT_TRUE(tivra::test::waitUntil([&] { return completions.size() == 2; }));
    EXPECT_EQ(completions, (QList<bool>{false, true}));
    EXPECT_DOUBLE_EQ(dial.rotation(), 0);
}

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
    EXPECT_EQ(Animator::interpolate(QRect(0, 0, 10, 10), QRect(10, 20, 30, 40), 0.5),
              QVariant(QRect(5, 10, 20, 25)));
    EXPECT_EQ(Animator::interpolate(QPoint(0, 0), QPoint(10, -10), 0.5), QVariant(QPoint(5, -5)));
    EXPECT_DOUBLE_EQ(Animator::interpolate(1.0, 3.0, 0.25).toDouble(), 1.5);
    EXPECT_EQ(Animator::interpolate(QColor(0, 0, 0), QColor(200, 100, 50), 0.5).value<QColor>(),
              QColor(100, 50, 25));
}

} // namespace
