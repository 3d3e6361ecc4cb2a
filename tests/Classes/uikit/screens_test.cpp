// Base screens: the typed back button on pushed screens only, the two-line title and bar buttons.
#include "Classes/uikit/appearance/barbuttons.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/screens/baseviewcontroller.h"
#include "Classes/uikit/screens/uvoscreens.h"
#include "platform/ui/animation.h"
#include "platform/ui/baritem.h"
#include "platform/ui/navigationstack.h"
#include "platform/ui/window.h"
#include <QLabel>

#include <QApplication>
#include <gtest/gtest.h>

using namespace uikit;
using namespace platform::ui;

TEST(BaseScreens, PushedScreensGetTheTypedBackButtonAndTheFirstNone) {
    JeansStyle::install();
    InstantAnimations instant;
    Window window;
    auto* first = new BaseViewController;
    first->setTitle(QStringLiteral("Контакты"));
    auto* stack = new NavigationStack(first);
    window.setRootScreen(stack);
    window.show();
    QApplication::processEvents();
    // The stack's first screen has nothing to go back to, so it gets no left item.
    EXPECT_EQ(first->leftItem(), nullptr);
    EXPECT_EQ(first->gradTitleView()->mainTitle(), QStringLiteral("Контакты"));

    auto* second = new BaseViewController;
    second->setTitle(QStringLiteral("Иван Петров"));
    stack->push(second, false);
    QApplication::processEvents();
    KVBarButton* back = barButtonOf(second->leftItem());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->type(), 0);
    EXPECT_EQ(second->titleViewSize(320), QSize(208, 34));
    // Clicking the typed button has to pop the stack by itself; only the first screen is left.
    back->click();
    QApplication::processEvents();
    EXPECT_EQ(stack->screens().size(), 1);

    second = new BaseViewController;
    stack->push(second, false);
    // Here the title is set after the push. Qt treats null and empty strings as equal, so either
    // one satisfies the check that follows.
    second->setTitle(QString());
    EXPECT_EQ(second->gradTitleView()->mainTitle(), QString());
}

TEST(BaseScreens, TitleLinesKeepWhatANullLeaves) {
    BaseNavigationTitleView title;
    title.resize(208, 34);
    title.setTitle(QStringLiteral("Иван"), QStringLiteral("в сети"));
    // Leaving the second argument out keeps the second line as it was, so the label stays in its
    // two-line layout: half of 34 plus 4 is 21.
    title.setTitle(QStringLiteral("Пётр"));
    EXPECT_EQ(title.subTitle(), QStringLiteral("в сети"));
    EXPECT_EQ(title.mainLabel()->geometry().height(), 34 / 2 + 4);
    // Passing an empty second line, unlike leaving it out, takes that line away, and the main
    // label then gets the full height of 34.
    title.setTitle(QString(), QStringLiteral(""));
    EXPECT_EQ(title.mainLabel()->geometry().height(), 34);
}

namespace {

// The first and last rows of `widget`'s own drawing that hold ink one can see (the faint last edge of a soft
// shadow is not counted); (-1, -1) when it draws nothing.
std::pair<int, int> inkedRows(QWidget* widget) {
    // Starts fully clear, so whatever alpha is found afterwards comes from the widget's drawing.
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Passing only DrawChildren leaves out the window background, which would otherwise fill every
    // row and count as ink.
    widget->render(&image, {}, {}, QWidget::DrawChildren);
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // One such pixel settles the row and the break moves on to the next. `first` is set
            // once and `last` follows each inked row, so ink in rows 4 to 11 gives (4, 11).
            if (qAlpha(image.pixel(x, y)) > 16) {
                first = first < 0 ? y : first;
                last = y;
                break;
            }
        }
    }
    return {first, last};
}

} // namespace

TEST(BaseScreens, TheTwoLineTitleIsWholeInTheLowLandscapeBar) {
    JeansStyle::install();
    InstantAnimations instant;
    Window window;
    auto* chat = new BaseViewController;
    chat->setRightItem(new BarItem(QStringLiteral("Действия"), chat));
    auto* stack = new NavigationStack(new BaseViewController);
    window.setRootScreen(stack);
    // Wider than high, to get the low landscape bar.
    window.resize(900, 500);
    window.show();
    stack->push(chat, false);
    QApplication::processEvents();
    chat->setNavbarTitle(QStringLiteral("Йожеф Урбанчук"), QStringLiteral("печатает…"));
    QApplication::processEvents();

    BaseNavigationTitleView* title = chat->gradTitleView();
    // The checks below say something about the low bar only if it is really in use, hence the
    // ASSERT.
    ASSERT_EQ(stack->navigationBar()->height(), NavigationBar::kLandscapeHeight);
    EXPECT_EQ(title->height(), NavigationBar::kLandscapeHeight);
    // Starting at -1 lets the upper line begin at row 0; after that it holds the last inked row of
    // the line above.
    int previousLast = -1;
    for (GradLabel* line : {title->mainLabel(), title->subLabel()}) {
        const auto [first, last] = inkedRows(line);
        ASSERT_GE(first, 0) << line->text().toStdString();
        // Nothing is cut: neither by the label's own edges nor by the title's.
        EXPECT_GT(first, 0) << line->text().toStdString();
        // Ink on a label's outermost row could be the remains of a cut letter, so a clear row is
        // required at both edges.
        EXPECT_LT(last, line->height() - 1) << line->text().toStdString();
        // Rows are counted within the label; adding its y turns them into rows of the title. Ink
        // in row 3 of a label at y 16 is row 19 of the title.
        EXPECT_GE(line->y() + first, 0) << line->text().toStdString();
        EXPECT_LT(line->y() + last, title->height()) << line->text().toStdString();
        // The lower line starts below the upper one.
        EXPECT_GT(line->y() + first, previousLast) << line->text().toStdString();
        previousLast = line->y() + last;
    }
}

TEST(BaseScreens, BadgesHangOverTheButtonCorner) {
    KVBarButton right(5, false, false, false);
    EXPECT_EQ(right.badgeOffset(), QPoint(-14, -5));
    KVBarButton left(8, true, true, true);
    EXPECT_EQ(left.badgeOffset(), QPoint(25, 0));
    left.setBadge(new KVBadgeButton);
    // Null takes the badge off again; the call has to cope with that, and no result is checked.
    left.setBadge(nullptr);
    for (double y : {0.0, 10.0}) {
        EXPECT_EQ(BaseViewController::shadowOpacityForOffset(y), 0);
    }
    // The values fit a straight rise from 10 to 50: at 30 it is (30 - 10) / 40 = 0.5. At 10 and at
    // 0 there is no shadow.
    EXPECT_EQ(BaseViewController::shadowOpacityForOffset(30), 0.5);
    EXPECT_EQ(BaseViewController::shadowOpacityForOffset(50), 1);
}

TEST(UVOScreens, BackButtonWidthFollowsTheOptions) {
    // Takes the place of real font metrics at 10 per character, so the expected widths can be
    // counted by hand and do not depend on installed fonts.
    const auto width = [](const QString& t) { return int(t.size()) * 10; };
    const QString shortTitle = QStringLiteral("Чаты");                   // 40
    const QString longTitle = QStringLiteral("Очень длинный заголовок"); // 230
    using V = UVOViewController;
    // A short previous title of 40 yields no width at all, while the long one of 230 in the next
    // check is held to 110.
    EXPECT_FALSE(V::backButtonWidth(V::PreviousTitleBack, {}, shortTitle, width).has_value());
    EXPECT_EQ(V::backButtonWidth(V::PreviousTitleBack, {}, longTitle, width), 110);
    EXPECT_EQ(V::backButtonWidth(V::OwnBackText | V::PreviousTitleBack, longTitle, {}, width), 110);
    // Without PreviousTitleBack the screen's own text is not held to 110 and gets its full 230.
    EXPECT_EQ(V::backButtonWidth(V::OwnBackText, longTitle, {}, width), 230);
    EXPECT_FALSE(V::backButtonWidth(V::PreviousTitleBack, {}, QString(), width).has_value());
    EXPECT_EQ(V::backButtonWidth(V::OwnBackText, QStringLiteral("Назад"), QString(), width), 50);
    // Pattern alone gives no width, even with both titles long.
    EXPECT_FALSE(V::backButtonWidth(V::Pattern, longTitle, longTitle, width).has_value());

    NoBuddiesViewController none;
    // Nothing shows this screen, so its view is loaded by hand before the label is read.
    none.loadViewIfNeeded();
    EXPECT_EQ(none.label()->text(), QStringLiteral("Нет контактов"));
    EXPECT_FALSE(none.shouldRotateTo(Orientation::LandscapeLeft));
}

TEST(BaseScreens, ATitleStaysCentredWhenItsScreenComesBackFromAModalScreen) {
    JeansStyle::install();
    InstantAnimations instant;
    Window window;
    auto* chat = new BaseViewController;
    chat->setRightItem(new BarItem(QStringLiteral("Действия"), chat));
    auto* stack = new NavigationStack(new BaseViewController);
    window.setRootScreen(stack);
    window.resize(360, 640);
    window.show();
    stack->push(chat, false);
    chat->setNavbarTitle(QStringLiteral("Мария Смирнова"), QStringLiteral("в сети"));
    QApplication::processEvents();
    // Presenting and dismissing run without animation, and events are processed after each, so
    // that pending layout is done before the title is measured.
    chat->present(new Screen, false);
    QApplication::processEvents();
    chat->dismiss(false);
    QApplication::processEvents();

    // Where the bar places it: clear of the right button.
    const QRect title = chat->gradTitleView()->geometry();
    NavigationBar* bar = stack->navigationBar();
    // Compared with the bar's own rectangle instead of fixed numbers, so the check holds when the
    // bar's measures change.
    EXPECT_EQ(title.x(), bar->titleRect().x());
    EXPECT_EQ(title.width(), bar->titleRect().width());
    // QRect::right() is the last pixel inside, x + width - 1, so a title that ends exactly where
    // the button begins passes.
    EXPECT_LT(title.right(), bar->rightButton()->x());
}

// The count on a back button hangs past the button's right edge: a long title starts after it, not under
// it (a chat titled by a contact's address had its first letter under the count at 360 points).
TEST(BaseScreens, ALongTitleKeepsClearOfTheBackButtonsCount) {
    JeansStyle::install();
    InstantAnimations instant;
    Window window;
    auto* stack = new NavigationStack(new BaseViewController);
    window.setRootScreen(stack);
    window.resize(360, 640);
    window.show();
    auto* chat = new BaseViewController;
    chat->setRightItem(new BarItem(QStringLiteral("Действия"), chat));
    stack->push(chat, false);
    chat->setNavbarTitle(QStringLiteral("olga.popova@example.test"), QStringLiteral("не в сети"));
    QApplication::processEvents();
    KVBarButton* back = barButtonOf(chat->leftItem());
    ASSERT_NE(back, nullptr);
    auto* badge = new KVBadgeButton;
    back->setBadge(badge);
    // The count is set only after the title has been laid out, so the title has to make room for a
    // badge that arrives later.
    badge->setBadgeValue(3);
    QApplication::processEvents();

    // The badge and the title are placed in different parents, so both are mapped to global
    // coordinates before being compared.
    const QRect count(badge->mapToGlobal(QPoint(0, 0)), badge->size());
    const BaseNavigationTitleView* title = chat->gradTitleView();
    const QRect titleBox(title->mapToGlobal(QPoint(0, 0)), title->size());
    // A hidden badge or a title squeezed to nothing would make the comparison below meaningless.
    ASSERT_TRUE(badge->isVisible());
    ASSERT_GT(titleBox.width(), 100);
    EXPECT_GT(titleBox.left(), count.right()) << "the title starts under the count";
    // The button itself stays where it was and still takes the click.
    EXPECT_EQ(back->x(), 6);
    back->click();
    QApplication::processEvents();
    EXPECT_EQ(stack->screens().size(), 1);
}
