// Modal panels over the dimmed window: placement, the text limit, and dismissal.
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/panels/modalpanels.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextCursor>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

namespace {

// Each test gets a shown 320 by 480 window, and the panels take their place from that size. The
// window is made in SetUp(), after the style is installed, and is destroyed before the
// InstantAnimations object declared above it. Text panels come from presentTextPanel(), which
// hands them over once they have come in.
class Panels : public ::testing::Test {
protected:
    void SetUp() override {
        JeansStyle::install();
        window = std::make_unique<Window>();
        window->resize(320, 480);
        window->show();
        QApplication::processEvents();
    }
    // Handling one event can post others, so a single round may leave work behind; three rounds
    // let such short chains finish.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
        }
    }
    KVModalTextInputController* presentTextPanel(int limit) {
        auto* panel = new KVModalTextInputController;
        // The limit is set before the panel is presented, so the panel comes in with it.
        panel->setMaxLength(limit);
        panel->present();
        settle();
        return panel;
    }
    InstantAnimations instant;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(Panels, APanelComesInFromAboveAndSettlesBelowTheTop) {
    auto* panel = new KVModalBaseViewController;
    EXPECT_FALSE(panel->isPresented());
    panel->present();
    EXPECT_TRUE(panel->isPresented());
    // QRect::center() rounds down for even sizes. A 300 by 200 panel at (10, 45) spans x 10 to 309
    // and y 45 to 244, so its centre reads (159, 144), and the added point gives (160, 145).
    EXPECT_EQ(panel->containerView()->geometry().center() + QPoint(1, 1), QPoint(160, 145));
    EXPECT_EQ(panel->containerView()->size(), QSize(300, 200));
    // The button starts at x = 193 and is 95 wide, so it ends at 288 and leaves 12 pixels to the
    // panel's right edge, the same as its distance from the top.
    EXPECT_EQ(panel->doneButton()->geometry(), QRect(300 - 107, 12, 95, 32));

    // Done without anyone listening leaves it; Cancel always dismisses.
    panel->doneButton()->click();
    EXPECT_TRUE(panel->isPresented());
    // The QPointer turns null when the panel is destroyed, so the deletion can be checked without
    // touching a dead object.
    QPointer<KVModalBaseViewController> alive(panel);
    int cancels = 0;
    QObject::connect(panel, &KVModalBaseViewController::didCancel, [&] { ++cancels; });
    panel->cancelButton()->click();
    panel->dismiss(); // a second dismissal in the same turn is harmless
    // The panel still exists here, as its deletion is only queued, but a second click must not
    // send didCancel again.
    panel->cancelButton()->click();
    EXPECT_EQ(cancels, 1);
    // processEvents() does not carry out deleteLater() requests, so the deferred deletion is
    // delivered by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

TEST_F(Panels, DoneColourTwoChangesOnlyTheTitle) {
    auto* panel = new KVModalBaseViewController;
    panel->setDoneButtonTitle(QStringLiteral("Отправить"), 2);
    EXPECT_EQ(panel->doneButton()->text(), QStringLiteral("Отправить"));
    // This panel was never presented, so no window has taken it and dismiss() plays no part; the
    // test deletes it directly.
    delete panel;
}

TEST_F(Panels, TheTextPanelEntersWithTheKeyboardAndKeepsItsLimit) {
    auto* panel = presentTextPanel(5);
    // Focus went to the text, the input slot announced itself, and the panel came in.
    EXPECT_TRUE(panel->textView()->hasFocus());
    EXPECT_GT(panel->containerView()->y(), 0);
    int pulses = 0;
    // Connected before the first key, so the final count of one also proves that reaching the
    // limit exactly, with the fifth letter, sends nothing. Only the refused sixth does.
    QObject::connect(panel, &KVModalTextInputController::limitReached, [&] { ++pulses; });
    QTest::keyClicks(panel->textView(), QStringLiteral("abcde"));
    EXPECT_EQ(panel->lengthLabel()->text(), QStringLiteral("5 / 5"));
    EXPECT_TRUE(panel->doneButton()->isEnabled());
    QTest::keyClicks(panel->textView(), QStringLiteral("f"));
    EXPECT_EQ(panel->text(), QStringLiteral("abcde"));
    EXPECT_EQ(panel->lengthLabel()->text(), QStringLiteral("5 / 5"));
    EXPECT_EQ(pulses, 1);

    QString sent;
    QObject::connect(panel, &KVModalTextInputController::doneWithText, [&](const QString& t) { sent = t; });
    // click() runs the connected slots before it returns, so sent is filled by the next line.
    panel->doneButton()->click();
    EXPECT_EQ(sent, QStringLiteral("abcde"));
    panel->dismiss();
}

TEST_F(Panels, PastingTooMuchIsRefusedWhole) {
    auto* panel = presentTextPanel(5);
    QApplication::clipboard()->setText(QStringLiteral("0123456789"));
    // Ten characters against a limit of five: the first five are not kept either, so the text
    // stays empty and Done stays disabled.
    panel->textView()->paste();
    EXPECT_EQ(panel->text(), QString());
    EXPECT_FALSE(panel->doneButton()->isEnabled());
    panel->dismiss();
}

TEST_F(Panels, ALowerLimitFromTheDelegateKeepsTheEndOfTheText) {
    auto* panel = presentTextPanel(160);
    panel->setText(QString(100, u'a') + QString(1, u'z'));
    // The callback is asked about the proposed text and its answer replaces the limit of 160. The
    // proposal has 100 + 1 + 1 = 102 characters, so 32 are cut from the front, which leaves 68
    // letters a and then "z!".
    panel->maxLengthForText = [](const QString&) { return 70; };
    EXPECT_TRUE(panel->proposeText(panel->text() + QStringLiteral("!")));
    EXPECT_EQ(panel->maxLength(), 70);
    EXPECT_EQ(panel->text().size(), 70);
    EXPECT_TRUE(panel->text().endsWith(QLatin1String("az!")));
    panel->dismiss();
}

// A first Cyrillic letter lowers an SMS's limit; the typing goes on where it was, not at the start.
TEST_F(Panels, TypingOnWhenALetterLowersTheLimitKeepsTheCursorAtTheEnd) {
    // Keys as a keyboard layout sends them: the text of the key, whatever its code.
    const auto type = [](QWidget* target, const QString& text) {
        for (const QChar c : text) {
            // The editor inserts the text carried by the event, so Cyrillic letters need no key
            // code. sendEvent() handles each press at once, and the results can be read without
            // settling.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
        }
    };
    auto* panel = presentTextPanel(120);
    panel->maxLengthForText = [](const QString& text) {
        // The letter ё lies outside the range а-я in Unicode, so it is listed on its own. The
        // limit drops to 50 at "п", while the whole text has only 9 characters and nothing needs
        // cutting.
        return text.contains(QRegularExpression(QStringLiteral("[а-яё]"))) ? 50 : 120;
    };
    type(panel->textView(), QStringLiteral("ok привет"));
    // If the cursor jumped to the start when the limit changed, the letters after "п" would land
    // in front and give "риветok п".
    EXPECT_EQ(panel->text(), QStringLiteral("ok привет"));
    EXPECT_EQ(panel->maxLength(), 50);
    EXPECT_EQ(panel->textView()->textCursor().position(), panel->text().size());
    // An edit in the middle stays in the middle.
    QTextCursor c = panel->textView()->textCursor();
    c.setPosition(2);
    // textCursor() returns a copy, so the moved cursor has to be set back. Position 2 lies between
    // "ok" and the space.
    panel->textView()->setTextCursor(c);
    type(panel->textView(), QStringLiteral(", да"));
    EXPECT_EQ(panel->text(), QStringLiteral("ok, да привет"));
    panel->dismiss();
}

TEST_F(Panels, TheTextViewPanelShowsItsDateAndIgnoresNone) {
    auto* panel = new KVModalTextViewController;
    panel->setText(QStringLiteral("Статус"));
    panel->setTime(QDateTime(QDate(2026, 12, 28), QTime(17, 5, 9)));
    // An invalid date must leave the label as it was, so the check below still finds the first
    // one, with the second 9 padded to 09.
    panel->setTime(QDateTime());
    EXPECT_EQ(panel->timeLabel()->text(), QStringLiteral("28-12-2026 17:05:09"));
    EXPECT_TRUE(panel->textView()->isReadOnly());
    panel->present();
    settle();
    EXPECT_GT(panel->containerView()->y(), 0);
    panel->dismiss();
}

// A wide panel at the top of a low, wide window (no keyboard) ends inside it, with its buttons.
TEST_F(Panels, AWidePanelAtTheTopOfAWideWindowKeepsItsButtonsInside) {
    window->resize(900, 600);
    settle();
    auto* panel = new KVModalBaseViewController;
    panel->setLandscapeWide(true);
    panel->presentAt(KVModalBaseViewController::Position::Top, window.get());
    settle();
    const QRect frame = panel->containerView()->geometry();
    EXPECT_EQ(frame.width(), 900);
    EXPECT_GE(frame.top(), KVModalBaseViewController::kTopDistance);
    // QRect::bottom() is the last row inside the rectangle, so 599 is the limit for a window 600
    // high.
    EXPECT_LE(frame.bottom(), 599);
    // A button's geometry is relative to its parent. Mapping its origin to the panel gives a
    // rectangle that can be compared with panel->rect().
    const QRect done(panel->doneButton()->mapTo(panel, QPoint()), panel->doneButton()->size());
    EXPECT_TRUE(panel->rect().contains(done));
    panel->dismiss();
}

// A long title (the micropost's «Опубликовать») widens its button to fit, also when set after the panel
// came in; the length count stays whole between the two buttons.
TEST_F(Panels, ALongButtonTitleIsWholeAndTheCountStaysBetweenTheButtons) {
    auto* panel = presentTextPanel(140);
    panel->setDoneButtonTitle(QStringLiteral("Опубликовать"), 0);
    panel->setCancelButtonTitle(QStringLiteral("Отмена"));
    settle();
    // Measures a title apart from the button's own layout: size 14, bold for Done and regular for
    // Cancel. If the buttons change their font, this must change with them, or the widths below
    // compare the wrong thing.
    const auto needs = [](QPushButton* button, bool isBold) {
        QFont f =
            uikit::schemeFont(isBold ? QStringLiteral("Helvetica-Bold") : QStringLiteral("Helvetica"), 14);
        return QFontMetrics(f).horizontalAdvance(button->text());
    };
    // These rectangles are compared directly, which has a meaning only while the three widgets
    // share one parent.
    const QRect done = panel->doneButton()->geometry();
    const QRect cancel = panel->cancelButton()->geometry();
    const QRect count = panel->lengthLabel()->geometry();
    EXPECT_GE(done.width(), needs(panel->doneButton(), true) + 12);
    EXPECT_GE(cancel.width(), needs(panel->cancelButton(), false) + 12);
    EXPECT_LE(done.right(), panel->bottomBar()->width() - KVModalBaseViewController::kMargin);
    EXPECT_LT(cancel.right(), done.left());
    EXPECT_FALSE(count.intersects(done));
    EXPECT_FALSE(count.intersects(cancel));
    // The count is whole too.
    EXPECT_GE(count.width(),
              panel->lengthLabel()->fontMetrics().horizontalAdvance(panel->lengthLabel()->text()));
    // A short title keeps the usual width.
    panel->setDoneButtonTitle(QStringLiteral("OK"), 0);
    // There is no settle() before this check, so the setter itself must bring the widened button
    // back to its usual width.
    EXPECT_EQ(panel->doneButton()->width(), KVModalBaseViewController::kButtonWidth);
    panel->dismiss();
}
