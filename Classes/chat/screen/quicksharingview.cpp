/*
 * Draws and animates the fan menu. showAnimated creates the buttons on first use, places them and
 * runs a progress from 0 to 1; applyProgress turns that number into button transforms, and
 * paintEvent reads it for the panels. hideAnimated fades the whole widget while the close button
 * turns on. The flags animating_ and visible_ decide whether a show or hide is accepted, so every
 * path that starts an animation must end by clearing animating_.
 */
#include "Classes/chat/screen/quicksharingview.h"

#include "Classes/chat/screen/chatinputpanel.h"
#include "Classes/chat/screen/inputpanellayout.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/animation.h"

#include <QPainter>

using platform::ui::AnimationOptions;
using platform::ui::Animator;

namespace chatscreen {

QuickSharingView::QuickSharingView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("quickSharingView"));
    resize(uikit::Artwork::pointSize(QStringLiteral("quick_sharing_main_panel.png")));
    close_ = new PictureButton(this);
    close_->setObjectName(QStringLiteral("quickSharingClose"));
    close_->setAccessibleName(uikit::loc(QStringLiteral("Close")));
    close_->setPictures(QStringLiteral("quick_share_close.png"));
    close_->resize(uikit::Artwork::pointSize(QStringLiteral("quick_share_close.png")));
    connect(close_, &QAbstractButton::clicked, this, &QuickSharingView::hideAnimated);
    QWidget::hide();
}

void QuickSharingView::setButtonPictures(const QStringList& pictures) {
    pictures_ = pictures;
}

void QuickSharingView::createButtons() {
    // The buttons are built once, so pictures set after the first show do not reach them.
    if (created_) {
        return;
    }
    created_ = true;
    for (int i = 0; i < pictures_.size(); ++i) {
        auto* b = new PictureButton(this);
        b->setObjectName(QStringLiteral("quickSharingButton%1").arg(i));
        b->setPictures(pictures_[i]);
        b->resize(uikit::Artwork::pointSize(pictures_[i]));
        connect(b, &QAbstractButton::clicked, this, [this, i] { Q_EMIT buttonClicked(i); });
        buttons_.append(b);
        b->show();
    }
    // Children created later stack above earlier ones, so the close button is brought back on top.
    close_->raise();
}

void QuickSharingView::layoutButtons() {
    const QPoint corner = closeButtonCenter();
    close_->move(corner - QPoint(close_->width() / 2, close_->height() / 2));
    for (int i = 0; i < buttons_.size(); ++i) {
        const FanPlace place = fanButtonPlace(i, int(buttons_.size()));
        PictureButton* b = buttons_[i];
        // In a 200 x 200 menu the corner is (177, 178); the first button's offset of about (-131,
        // -16) puts its centre near (46, 162).
        const QPointF c = QPointF(corner) + place.offset;
        b->move(int(c.x() - b->width() / 2.0), int(c.y() - b->height() / 2.0));
    }
}

void QuickSharingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutButtons();
}

void QuickSharingView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const qreal scale = devicePixelRatioF();
    // Closing needs no transform here, because the widget's own opacity fades it. The opacity set
    // below covers panels and borders but not the buttons, which are child widgets.
    if (opening_ && progress_ < 1) {
        // The panels grow from 0.7 of their size out of the corner, fading in.
        const qreal left = 1 - progress_;
        // Halfway through, the scale is 0.7 + 0.3 * 0.5 = 0.85 and the shift below is 0.35 of the
        // width.
        const qreal panelScale = kPanelStartScale + (1 - kPanelStartScale) * progress_;
        p.setOpacity(progress_);
        // Moving the origin to the middle and back around the scaling makes the panels grow about
        // their centre. Width is used for both shifts, so the path is an exact diagonal.
        p.translate(width() / 2.0, height() / 2.0);
        p.translate(kPanelStartScale * width() * left, kPanelStartScale * width() * left);
        p.scale(panelScale, panelScale);
        p.translate(-width() / 2.0, -height() / 2.0);
    }
    p.drawImage(rect(), uikit::Artwork::image(QStringLiteral("quick_sharing_main_panel.png"), scale));
    p.drawImage(rect(), uikit::Artwork::image(QStringLiteral("quick_sharing_second_panel.png"), scale));
    const QImage border = uikit::Artwork::image(QStringLiteral("quick_sharing_sector_border.png"), scale);
    const QSize bs = uikit::Artwork::pointSize(QStringLiteral("quick_sharing_sector_border.png"));
    const int n = int(buttons_.size());
    // The borders lie between the buttons, half a step further round.
    for (int i = 0; i + 1 < n; ++i) {
        const FanPlace a = fanBorderPlace(i, n);
        const FanPlace b = fanBorderPlace(i + 1, n);
        // With five buttons the first border lies between 7 and 28.4 degrees, at 17.7.
        const double degrees = (a.degrees + b.degrees) / 2;
        p.save();
        p.translate(closeButtonCenter());
        // The picture extends along the painter's downward axis. Turning that by the fan angle
        // plus 90 points it along the spoke, starting 40 points from the close button's centre.
        p.rotate(degrees + 90);
        p.drawImage(QRectF(-bs.width() / 2.0, 40, bs.width(), bs.height()), border);
        p.restore();
    }
}

// Button 1 has start 2: it is hidden until 0.375, small until 0.5, large until 0.625 and then full
// size. Buttons from index 4 on have start 0 and show at once.
QuickSharingView::Pop QuickSharingView::popAt(int index, qreal progress) {
    static constexpr qreal kKeyTimes[] = {0, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1};
    const int start = index < 4 ? index + 1 : 0;
    // The key frame the progress has reached: before `start` hidden, then shown small, then large, then
    // its own size.
    int reached = 0;
    for (int k = 0; k < 8; ++k) {
        if (progress >= kKeyTimes[k]) {
            reached = k;
        }
    }
    if (reached < start) {
        return {0, 0.87};
    }
    if (reached == start) {
        return {1, 0.87};
    }
    if (reached == start + 1) {
        return {1, 1.13};
    }
    return {1, 1};
}

void QuickSharingView::applyProgress(qreal progress, bool opening) {
    progress_ = progress;
    opening_ = opening;
    if (opening) {
        close_->setPictureTransform(kCloseStartTurn * (1 - progress), 1);
        for (int i = 0; i < buttons_.size(); ++i) {
            const Pop pop = popAt(i, progress);
            buttons_[i]->setPictureTransform(0, pop.zoom);
            buttons_[i]->setVisible(pop.opacity > 0);
        }
    } else {
        close_->setPictureTransform(kCloseEndTurn * progress, 1);
    }
    update();
}

void QuickSharingView::showAnimated() {
    if (animating_ || visible_) {
        return;
    }
    animating_ = true;
    createButtons();
    layoutButtons();
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // The opening state is set before the widget is shown, so the finished menu does not flash up
    // first.
    applyProgress(0, true);
    QWidget::show();
    raise();
    AnimationOptions options;
    options.durationMs = kAnimationMs;
    // A linear run keeps popAt's key times true to the clock: 0.25 of 250 ms is 62.5 ms.
    options.easing = QEasingCurve::Linear;
    Animator::run(
        this, "appear_animation", options, [this](qreal progress) { applyProgress(progress, true); },
        [this](bool) {
            applyProgress(1, true);
            setAttribute(Qt::WA_TransparentForMouseEvents, false);
            finished();
        });
}

// visible_ stays true until the fade has ended, so it is animating_ that turns away a second hide
// meanwhile.
void QuickSharingView::hideAnimated() {
    if (animating_ || !visible_) {
        return;
    }
    animating_ = true;
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    AnimationOptions options;
    options.durationMs = kAnimationMs;
    Animator::opacity(this, 0, options, [this](bool) {
        QWidget::hide();
        // Restored once hidden, so the next opening starts opaque; finished also reads this
        // opacity to decide whether the menu counts as visible.
        Animator::setOpacity(this, 1);
        // Brings the close button and the stored progress back to rest.
        applyProgress(1, true);
        visible_ = false;
        animating_ = false;
    });
    Animator::run(this, "hide_animation", options,
                  [this](qreal progress) { applyProgress(progress, false); });
}

void QuickSharingView::finished() {
    // An interrupted animation ends the same way, so the menu never stays locked.
    animating_ = false;
    visible_ = isVisibleTo(parentWidget()) && Animator::opacityOf(this) > 0.1;
}

} // namespace chatscreen
