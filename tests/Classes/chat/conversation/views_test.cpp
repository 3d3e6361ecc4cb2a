// The small views of rows: where a clipped thumbnail draws its picture, the bubble's pictures and menu,
// queued frame animations, the spinning retry button, and the simulated progress of shared items.
#include "Classes/chat/conversation/cellpresenters.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/clock.h"

#include <QLabel>
#include <QMenu>
#include <gtest/gtest.h>

using uikit::loc;

TEST(ChatViews, ClippedThumbnailsKeepTheWholePictureAndStrokeWhatDoesNotFill) {
    struct Case {
        QSizeF size;
        bool right;
        QRectF drawn;
        bool stroke;
    };
    const Case cases[] = {
        {{60, 40}, false, {22, 25, 60, 40}, true},       {{60, 40}, true, {15, 25, 60, 40}, true},
        {{200, 100}, false, {0, 20.75, 97, 48.5}, true}, {{100, 200}, true, {26, 0, 45, 90}, true},
        {{97, 90}, false, {0, 0, 97, 90}, false},
    };
    for (const Case& c : cases) {
        bool stroke = false;
        const QRectF r = MCClippedThumbnailView::destinationRect(c.size, c.right, &stroke);
        EXPECT_NEAR(r.x(), c.drawn.x(), 0.01) << c.size.width();
        EXPECT_NEAR(r.y(), c.drawn.y(), 0.01) << c.size.width();
        EXPECT_NEAR(r.width(), c.drawn.width(), 0.01) << c.size.width();
        EXPECT_NEAR(r.height(), c.drawn.height(), 0.01) << c.size.width();
        EXPECT_EQ(stroke, c.stroke) << c.size.width();
    }
}

TEST(ChatViews, BubblesSetTheirPictureOnceAndOfferTheirMenuInOrder) {
    CustomImageView bubble;
    bubble.setBubbleImageType(101);
    const int updates = bubble.imageUpdateCount();
    bubble.setBubbleImageType(101);
    EXPECT_EQ(bubble.imageUpdateCount(), updates);
    EXPECT_TRUE(CustomImageView::imageNameForType(100).isEmpty());
    EXPECT_TRUE(CustomImageView::imageNameForType(114).isEmpty());
    bubble.setMenuItems(BubbleMenu::Copy | BubbleMenu::Delete);
    EXPECT_EQ(bubble.menuTitles(),
              QStringList({loc(QStringLiteral("_chat_option_copy")), loc(QStringLiteral("Delete"))}));
    // Without entries a hold opens nothing, and a hold that ended opens nothing either.
    bubble.setMenuItems(0);
    bubble.longPressDetected(false, {});
    EXPECT_FALSE(bubble.isImageSelected());
    bubble.setMenuItems(BubbleMenu::Copy);
    bubble.longPressDetected(true, {});
    EXPECT_FALSE(bubble.isImageSelected());
}

TEST(ChatViews, TheBubbleMenuIsAWhiteRoundedPanelWithTheEntryUnderThePointerOnDenim) {
    CustomImageView bubble;
    bubble.setMenuItems(BubbleMenu::Copy | BubbleMenu::Quote);
    bubble.openMenu({40, 40});
    auto* menu = bubble.findChild<QMenu*>(QStringLiteral("bubbleMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    menu->ensurePolished();
    menu->resize(menu->sizeHint());
    EXPECT_TRUE(menu->mask().contains(menu->rect().center()));
    EXPECT_FALSE(menu->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(menu->mask().contains(QPoint(menu->width() - 1, menu->height() - 1)));
    menu->setActiveAction(menu->actions().at(1));
    const QImage shot = menu->grab().toImage();
    const QRect copy = menu->actionGeometry(menu->actions().at(0));
    const QRect quote = menu->actionGeometry(menu->actions().at(1));
    EXPECT_EQ(shot.pixelColor(copy.left() + 10, copy.top() + 2), QColor(Qt::white));
    EXPECT_EQ(shot.pixelColor(quote.left() + 10, quote.center().y()), QColor(0x3B, 0x6F, 0xA2));
    menu->close();
}

TEST(ChatViews, QueuedAnimationsFollowEachOtherAndTheRetryButtonSpinsOnce) {
    platform::FakeClockScope time;
    MCQueueableAnimationImageView view;
    // A task whose length is not positive ends as it starts, so the next one follows at once.
    view.enqueueAnimationTask(AnimationTaskData{QStringLiteral("sending-ani"), 12, 2, 1.0, -1.0}, false);
    view.enqueueAnimationTask(AnimationTaskData{QStringLiteral("typing"), 4, 3, 0.68, 0}, false);
    EXPECT_LE(view.queuedTaskCount(), 1);
    EXPECT_EQ(view.nameBase(), QStringLiteral("typing"));
    EXPECT_EQ(view.animMode(), MCAnimatableImageView::Loop);
    // Stopping the current one replaces the loop at once.
    view.enqueueAnimationTask(AnimationTaskData{QStringLiteral("sending-ani"), 12, 1, 0, 0.5}, true);
    EXPECT_EQ(view.nameBase(), QStringLiteral("sending-ani"));
    EXPECT_EQ(view.animMode(), MCAnimatableImageView::LastFrame);
    view.enqueueAnimationTask(std::nullopt, true);
    EXPECT_EQ(view.nameBase(), QStringLiteral("sending-ani"));

    MCSpinAnimButton button;
    button.resize(28, 28);
    button.setImage(QImage(10, 10, QImage::Format_ARGB32));
    button.showAnimatingSpinDuration(2);
    ASSERT_TRUE(button.inAnimating());
    time.clock.advance(1000);
    button.showAnimatingSpinDuration(2); // changes nothing: the first stop still comes on time
    time.clock.advance(1000);
    EXPECT_FALSE(button.inAnimating());
    EXPECT_FALSE(button.image().isNull());
}

TEST(ChatViews, SimulatedProgressRunsToItsEndAndAResetForgetsIt) {
    platform::FakeClockScope time;
    MCSharingItemDataWithPseudoProgress data;
    data.progress() = {10, 30, 60};
    data.runPseudoProgressForMessage(MCMsg::create(), nullptr);
    EXPECT_TRUE(data.pseudoProgressRunning());
    data.onTick();
    EXPECT_EQ(data.currentPseudoProgress(), 40);
    data.onTick(); // 70 passes the end: finished
    EXPECT_FALSE(data.pseudoProgressRunning());
    data.progress() = {10, 5, 60};
    data.runPseudoProgressForMessage(MCMsg::create(), nullptr);
    data.stopPseudoProgressAndRememberIt();
    EXPECT_EQ(data.currentPseudoProgress(), 10);
    data.stopPseudoProgressAndReset(true);
    EXPECT_EQ(data.currentPseudoProgress(), 0);
}

// The panel of a transfer's progress over a photo or video: a dark rounded plate under the bar and the
// white amount, over whatever the picture shows.
TEST(ChatViews, TheProgressPanelDarkensItsWholePlateAndWritesTheAmountInWhite) {
    MCChatCellUICache cache;
    for (const ContainerType type : {ContainerType::ChatPhoto, ContainerType::ChatVideo}) {
        std::unique_ptr<QWidget> container(cache.loadNibOfType(int(type)));
        ASSERT_TRUE(container);
        QWidget* panel = viewWithTag(container.get(), 20);
        auto* amount = qobject_cast<QLabel*>(viewWithTag(panel, 23));
        ASSERT_TRUE(panel && amount);
        amount->setText(QStringLiteral("3,32 из 5,98 МБ"));
        panel->show();
        QImage backdrop(panel->size(), QImage::Format_ARGB32_Premultiplied);
        backdrop.fill(QColor(20, 40, 220));
        panel->render(&backdrop, {}, {}, QWidget::DrawChildren);
        // The plate's left edge halfway down, outside the bar and the text.
        EXPECT_LT(qBlue(backdrop.pixel(3, panel->height() / 2)), 150) << int(type);
        int brightest = 0;
        const QRect text = amount->geometry();
        for (int y = text.top(); y <= text.bottom(); ++y) {
            for (int x = text.left(); x <= text.right(); ++x) {
                brightest = std::max(brightest, qGray(backdrop.pixel(x, y)));
            }
        }
        EXPECT_GT(brightest, 200) << int(type);
        // The amount lies below the bar.
        EXPECT_GT(text.top(), viewWithTag(panel, 21)->geometry().bottom()) << int(type);
        EXPECT_LE(text.bottom(), panel->height() - 1) << int(type);
    }
}
