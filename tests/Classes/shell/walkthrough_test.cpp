// The first-run tour: offered until it has been built once, page changes that stop at both ends and
// cannot be doubled by a quick second click, the close button that leaves on the last page, and the
// start button's events.
#include "Classes/shell/screens/walkthrough.h"

#include "Classes/services/analytics/eventlog.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/widgets/controls.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/window.h"
#include "tests/Classes/shell/datafolder.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace shell;
using namespace services;
using Direction = platform::ui::SwipeGesture::Direction;

namespace {

// Shows the tour over an empty root screen and drives it by swipes, keys, clicks and direct calls,
// then checks the page, the neighbouring views, the layout and the logged events. SetUp routes the
// event log into a list of "type/sub" strings and opens the window. A test calls present() first,
// because the swipe helper and the assertions work on the tour it remembers, and then waits until
// the view is loaded before turning pages.
class Walkthrough : public shell::test::DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        EventLog::setSink([this](const QString& type, const QString& sub, const QVariantMap&) {
            events_.append(type + u'/' + sub);
        });
        window_ = std::make_unique<platform::ui::Window>();
        window_->setRootScreen(new platform::ui::Screen);
        window_->show();
    }
    void TearDown() override {
        // The window goes first, while the sink and the list it appends to still exist; the sink
        // holds this fixture and is cleared before the fixture ends.
        window_.reset();
        EventLog::setSink({});
        DataFolderTest::TearDown();
    }
    WalkViewController* present() {
        auto* walk = new WalkViewController;
        window_->rootScreen()->present(walk, false);
        walk_ = walk;
        return walk;
    }
    void swipe(Direction d, int times = 1) {
        for (int i = 0; i < times; ++i) {
            walk_->doSwipe(d);
        }
    }

    std::unique_ptr<platform::ui::Window> window_;
    // Does not own the tour: it turns null when the tour is deleted, which the start button's test
    // relies on.
    QPointer<WalkViewController> walk_;
    QStringList events_;
};

TEST_F(Walkthrough, IsOfferedUntilItHasBeenBuiltOnceEvenWhenLeftAtOnce) {
    EXPECT_TRUE(WalkViewController::shouldPresent());
    present();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->isViewLoaded(); }));
    // Stored on disk at once: a reopened defaults file agrees.
    platform::UserDefaults::resetStandard();
    EXPECT_FALSE(WalkViewController::shouldPresent());
    walk_->doClose();
    EXPECT_EQ(events_, QStringList{QStringLiteral("Welcome/Close")});
}

TEST_F(Walkthrough, PagesStopAtBothEndsAndTheCloseButtonLeavesOnTheLast) {
    present();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->isViewLoaded(); }));
    const QList<WalkSlide> slides = WalkViewController::defaultSlides();
    ASSERT_EQ(walk_->pagesCount(), 7);

    // A right swipe goes back, so on page 0 it changes nothing, and the view before it has no
    // image.
    swipe(Direction::Right);
    EXPECT_EQ(walk_->page(), 0);
    EXPECT_TRUE(walk_->previousView()->imageName().isEmpty());
    EXPECT_EQ(walk_->nextView()->title(), slides[1].title);

    swipe(Direction::Left, 6);
    EXPECT_EQ(walk_->page(), 6);
    EXPECT_EQ(walk_->currentView()->title(), slides[6].title);
    // Pages count from 0 but image names from 1, so page 6 shows number 7.
    EXPECT_EQ(walk_->currentView()->imageName(), QStringLiteral("walkthroughs_7.png"));
    EXPECT_NE(walk_->currentView()->startButton(), nullptr);
    EXPECT_TRUE(walk_->nextView()->imageName().isEmpty());
    // The close button is hidden by its opacity, so that is what is read here and after going
    // back.
    EXPECT_DOUBLE_EQ(platform::ui::Animator::opacityOf(walk_->closeButton()), 0.0);

    swipe(Direction::Left);
    EXPECT_EQ(walk_->page(), 6);

    // A tap beside the start button on the last page does nothing; the views rest in place.
    walk_->doTap(QPoint(10, walk_->height() / 2));
    EXPECT_EQ(walk_->page(), 6);
    EXPECT_TRUE(events_.isEmpty());
    EXPECT_EQ(walk_->currentView()->geometry(), walk_->rect());

    swipe(Direction::Right);
    EXPECT_EQ(walk_->page(), 5);
    EXPECT_EQ(walk_->currentView()->startButton(), nullptr);
    // One page back, the last page is the next view, and the start button is found there instead
    // of in the current one.
    EXPECT_NE(walk_->nextView()->startButton(), nullptr);
    EXPECT_DOUBLE_EQ(platform::ui::Animator::opacityOf(walk_->closeButton()), 1.0);
}

TEST_F(Walkthrough, KeysAndClicksTurnPages) {
    present();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->isViewLoaded(); }));
    QTest::keyClick(walk_, Qt::Key_Right);
    QTest::keyClick(walk_, Qt::Key_Right);
    QTest::keyClick(walk_, Qt::Key_Left);
    // Right, right, left goes 0, 1, 2, 1; the click near the top then moves on to 2.
    EXPECT_EQ(walk_->page(), 1);
    QTest::mouseClick(walk_, Qt::LeftButton, {}, QPoint(walk_->width() / 2, 40));
    EXPECT_EQ(walk_->page(), 2);
}

TEST_F(Walkthrough, TheStartButtonLogsCloseThenStartConversationAndLeaves) {
    present();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->isViewLoaded(); }));
    swipe(Direction::Left, 6);
    uikit::StyledButton* start = walk_->currentView()->startButton();
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->text(), QStringLiteral("Начать общаться"));
    QTest::mouseClick(start, Qt::LeftButton);
    // The start button leaves by way of closing, so the close event comes first in the list.
    EXPECT_EQ(events_,
              (QStringList{QStringLiteral("Welcome/Close"), QStringLiteral("Welcome/StartConversation")}));
    EXPECT_TRUE(tivra::test::waitUntil([&] { return window_->rootScreen()->presentedScreen() == nullptr; }));
    // Qt holds back deleteLater() until control returns to the right event loop, so the pending
    // deletions are carried out here before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(walk_.isNull());
}

TEST_F(Walkthrough, AQuickSecondClickDuringAPageChangeIsIgnored) {
    present();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->isViewLoaded(); }));
    swipe(Direction::Left, 5);
    ASSERT_EQ(walk_->page(), 5);
    // Switched only after the five swipes, so those are done and the change begun by the first
    // goNext is still running when the second goNext and the tap arrive.
    platform::ui::Animator::setInstant(false);
    walk_->goNext(true);
    walk_->goNext(true);
    walk_->doTap(QPoint(walk_->width() / 2, 40));
    ASSERT_TRUE(tivra::test::waitUntil([&] { return !walk_->isChangingPage(); }));
    EXPECT_EQ(walk_->page(), 6);
    EXPECT_EQ(walk_->currentView()->title(), walk_->slides().last().title);
}

TEST_F(Walkthrough, DotsAreCentredAboveTheBottomEdge) {
    present();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->isViewLoaded(); }));
    const QSize dot = uikit::Artwork::pointSize(QStringLiteral("page_dot_inactive.png"));
    const WalkProgressIndicator* dots = walk_->progressView();
    // Seven dots have six gaps between them; with a spacing of 10 and dots 8 wide, that is 60 + 56
    // = 116.
    EXPECT_EQ(dots->width(), 6 * WalkProgressIndicator::kSpacing + 7 * dot.width());
    EXPECT_EQ(dots->x(), (walk_->width() - dots->width()) / 2);
    // QRect's bottom() is the last row inside, one less than the edge, hence the + 1; right()
    // below needs the same.
    EXPECT_EQ(dots->geometry().bottom() + 1, walk_->height() - 25);
    // The last dot ends flush with the indicator, so its centre lies half a dot from the right
    // edge.
    EXPECT_DOUBLE_EQ(dots->dotCentre(6).x(), dots->width() - dot.width() / 2.0);
    // The layout follows the window.
    window_->resize(900, 600);
    EXPECT_EQ(walk_->closeButton()->geometry().right() + 1, walk_->width());
    EXPECT_EQ(walk_->progressView()->x(), (walk_->width() - dots->width()) / 2);
}

TEST_F(Walkthrough, TheStartButtonKeepsClearOfTheDotsInAShortWindow) {
    present();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->isViewLoaded(); }));
    swipe(Direction::Left, 6);
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(900, 600)}) {
        window_->resize(size);
        // A wide window keeps its screens to its readable middle.
        ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->size() == window_->contentRect().size(); }));
        const uikit::StyledButton* start = walk_->currentView()->startButton();
        ASSERT_NE(start, nullptr);
        // The button sits inside the page view, so its corner is mapped into the tour's
        // coordinates before it is compared with the dots.
        const QRect button(start->mapTo(walk_.data(), QPoint(0, 0)), start->size());
        // With the dots starting at row 400, the button may reach row 391 at the lowest, which
        // leaves rows 392 to 399 free.
        EXPECT_LT(button.bottom(), walk_->progressView()->geometry().top() - 8)
            << size.width() << "x" << size.height();
        // The button must not be pushed up too far either: it stays 300 or more below the top of
        // the image.
        EXPECT_GE(button.top(), walk_->currentView()->imageRect().top() + 300) << size.height();
    }
}

// Every page's title stands clear of the text below it, at every size.
TEST_F(Walkthrough, TheTitleKeepsClearOfTheText) {
    present();
    ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->isViewLoaded(); }));
    for (const QSize size : {QSize(320, 480), QSize(360, 640), QSize(1200, 800)}) {
        window_->resize(size);
        // The tour takes its new size some time after the resize, so measuring at once could read
        // the old layout.
        ASSERT_TRUE(tivra::test::waitUntil([&] { return walk_->size() == window_->contentRect().size(); }));
        for (int page = 0; page < walk_->slides().size(); ++page) {
            // Looked up again for each page, as the current view changes with every swipe.
            const auto* title = walk_->currentView()->findChild<QLabel*>(QStringLiteral("walkTitle"));
            const auto* text = walk_->currentView()->findChild<QLabel*>(QStringLiteral("walkText"));
            ASSERT_TRUE(title && text);
            // If the title ends on row 100, the text may start on row 104 at the earliest.
            EXPECT_LE(title->geometry().bottom() + 4, text->geometry().top())
                << size.width() << "x" << size.height() << " page " << page;
            swipe(Direction::Left);
        }
        // Seven swipes from page 6 reach page 0 with the sixth, and the seventh does nothing, so
        // the next size starts from the first page again.
        swipe(Direction::Right, int(walk_->slides().size()));
    }
}

TEST(WalkthroughTexts, SevenPagesWithTwoLinesAndTheNameInItsCases) {
    const QList<WalkSlide> slides = WalkViewController::defaultSlides();
    ASSERT_EQ(slides.size(), 7);
    QString all;
    for (const WalkSlide& s : slides) {
        EXPECT_TRUE(uikit::Artwork::contains(s.image)) << s.image.toStdString();
        // One line break means exactly two lines.
        EXPECT_EQ(s.text.count(u'\n'), 1) << s.text.toStdString();
        all += s.text;
    }
    // The genitive and the prepositional replace the name's final letter.
    EXPECT_TRUE(all.contains(QStringLiteral("из Тивры")));
    EXPECT_TRUE(all.contains(QStringLiteral("в Тивре")));
    // The name is feminine.
    EXPECT_TRUE(all.contains(QStringLiteral("установлена Тивра")));
    EXPECT_FALSE(all.contains(QStringLiteral("установлен Тивра")));
    // These are the forms that come out when a case ending is merely added to the whole name.
    EXPECT_FALSE(all.contains(QStringLiteral("Тивраа")) || all.contains(QStringLiteral("Тиврае")));
}

} // namespace
