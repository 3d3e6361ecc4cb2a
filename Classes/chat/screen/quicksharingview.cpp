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
    close_->raise();
}

void QuickSharingView::layoutButtons() {
    const QPoint corner = closeButtonCenter();
    close_->move(corner - QPoint(close_->width() / 2, close_->height() / 2));
    for (int i = 0; i < buttons_.size(); ++i) {
        const FanPlace place = fanButtonPlace(i, int(buttons_.size()));
        PictureButton* b = buttons_[i];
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
    p.drawImage(rect(), uikit::Artwork::image(QStringLiteral("quick_sharing_main_panel.png"), scale));
    p.drawImage(rect(), uikit::Artwork::image(QStringLiteral("quick_sharing_second_panel.png"), scale));
    const QImage border = uikit::Artwork::image(QStringLiteral("quick_sharing_sector_border.png"), scale);
    const QSize bs = uikit::Artwork::pointSize(QStringLiteral("quick_sharing_sector_border.png"));
    const int n = int(buttons_.size());
    // The borders lie between the buttons, half a step further round.
    for (int i = 0; i + 1 < n; ++i) {
        const FanPlace a = fanBorderPlace(i, n);
        const FanPlace b = fanBorderPlace(i + 1, n);
        const double degrees = (a.degrees + b.degrees) / 2;
        p.save();
        p.translate(closeButtonCenter());
        p.rotate(degrees + 90);
        p.drawImage(QRectF(-bs.width() / 2.0, 40, bs.width(), bs.height()), border);
        p.restore();
    }
}

void QuickSharingView::showAnimated() {
    if (animating_ || visible_) {
        return;
    }
    animating_ = true;
    createButtons();
    layoutButtons();
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    Animator::setOpacity(this, 0);
    QWidget::show();
    raise();
    AnimationOptions options;
    options.durationMs = kAnimationMs;
    Animator::opacity(this, 1, options, [this](bool) {
        setAttribute(Qt::WA_TransparentForMouseEvents, false);
        finished();
    });
}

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
        finished();
    });
}

void QuickSharingView::finished() {
    // An interrupted animation ends the same way, so the menu never stays locked.
    animating_ = false;
    visible_ = isVisibleTo(parentWidget()) && Animator::opacityOf(this) > 0.1;
}

} // namespace chatscreen
