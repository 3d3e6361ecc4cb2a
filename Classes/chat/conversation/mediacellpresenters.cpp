/*
 * Lays out photo and video rows and shows the progress of their transfers. The frame is placed
 * first, because the thumbnail, the bubble picture laid over it and the progress panel all take
 * their position or size from it. The height methods work from a row before any of that happens,
 * so their sums have to agree with what placeFrame does later. Progress changes arrive through
 * updateMessageProgress, which refreshes the panel and the controls it replaces but not the
 * thumbnail. Subviews are found by numeric tag, and a missing one ends or skips the step that
 * needs it.
 */
#include "Classes/chat/conversation/cellpresenters.h"

#include "Classes/chat/conversation/cellpresenterhelpers.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/chat/conversation/mcmessagepresentationutils.h"
#include "Classes/uikit/utils/utils.h"
#include "Classes/uikit/widgets/alerts.h"

#include <QFontMetrics>
#include <QLabel>
#include <cmath>

using chatcells::setFrame;
using uikit::MCAnimatedProgressBar;

// ---- Photo and video rows ----

void MCChatMediaCellPresenter::placeFrame(QWidget* frame, const EdgeInsets& gap) {
    // An outgoing frame is measured from the right edge, an incoming one from the left. With a
    // content width of 320, a frame of 180, an origin x of 0 and side gaps of 10, outgoing gives x
    // = 130 and incoming x = 10. The top gap counts only when the row shows its time, just as the
    // height methods add it only together with the time label.
    const QPointF o = currentContentOrigin();
    const double w = contentWidth();
    const double fw = frame->width();
    double y = o.y();
    if (currentMask_ & CellElement::Time) {
        y += gap.top;
    }
    // The minimum keeps a negative origin or gap from pushing the frame past the right edge. A
    // frame wider than the content gives a negative x, which the move below raises to 0.
    const double x =
        itemData_->isOutgoing() ? std::min(w - fw, w - fw - o.x() - gap.right) : o.x() + gap.left;
    frame->move(int(std::lround(std::max(0.0, x))), int(std::lround(y)));
}

void MCChatMediaCellPresenter::showProgressPanel(QWidget* panel, MCAnimatedProgressBar* bar, bool animated) {
    if (QWidget* dim = viewWithTag(panel, 22)) {
        dim->hide();
    }
    // The value is a fraction from 0 to 1 despite the method's name, and the bar takes it
    // unscaled.
    bar->setProgressValue(MCMessagePresentationUtils::messageProgressPercents(*message_), animated);
    bar->startAnimation();
    if (auto* label = qobject_cast<QLabel*>(viewWithTag(panel, 23))) {
        label->setText(
            MCMessagePresentationUtils::progressLabelTextForAmount(message_->amount(), message_->total()));
    }
    panel->raise();
}

// The outgoing gap is used for both directions, so the height does not depend on who sent the
// photo. With a time label of 20 and a gap of 5 the row is 167 + 20 + 5 = 192 high.
double MCChatPhotoCellPresenter::heightOfCellItem(RowItemData& row, double) {
    if (!MCChatCellUICache::shouldDisplayTimeForItemData(row)) {
        return 167;
    }
    return 167 + requiredHeightForTimeLabel() + placeholderOutgoingGap().top;
}

void MCChatPhotoCellPresenter::prepareCellForDisplay() {
    MCChatTimedItemCellPresenter::prepareCellForDisplay();
    if (!cell_ || !container()) {
        return;
    }
    cell_->bubbleImageView()->setBubbleImageType(100);
    updateThumbnailImageView();
}

void MCChatPhotoCellPresenter::updateMessageProgress() {
    if (itemData_) {
        updateProgressBar(MCChatCellUICache::shouldDisplayProgressBarForItemData(*itemData_), true);
    }
}

void MCChatPhotoCellPresenter::updateThumbnailImageView() {
    QWidget* c = container();
    QWidget* frame = viewWithTag(c, 11);
    auto* thumb = qobject_cast<QLabel*>(viewWithTag(c, 12));
    QWidget* over = viewWithTag(c, 13);
    if (!frame || !thumb || !over || !itemData_ || !message_) {
        return;
    }
    over->show();
    placeFrame(frame, itemData_->isOutgoing() ? placeholderOutgoingGap() : placeholderIncomingGap());
    const EdgeInsets t = thumbnailGap();
    const double fw = frame->width();
    const double fh = frame->height();
    over->setGeometry(frame->geometry());
    auto* data = dynamic_cast<MCSharingItemData*>(MCChatCellFactory::customDataForItemData(*itemData_));
    // Without sharing data or a thumbnail the image stays null and the label is hidden below, so a
    // reused cell does not keep the picture of an earlier row.
    const QImage image = data ? data->prepareThumbnailImageOfMessage(*message_) : QImage();
    if (!image.isNull()) {
        const QSizeF box(fw - t.left - t.right, fh - t.top - t.bottom);
        const QSizeF size = MCMessagePresentationUtils::compatibleImageViewSizeForImageSize(
            image.deviceIndependentSize(), box);
        // The free space is divided in the ratio of the two gaps, whose sum must not be 0. With
        // gaps of 6 and 12, a frame of 190 and a picture of 160, the 30 left over become 10 before
        // and 20 after it. A picture that fills the box starts exactly at the gap.
        const double tx = std::round(frame->x() + t.left * (fw - size.width()) / (t.left + t.right));
        const double ty = std::round(frame->y() + t.top * (fh - size.height()) / (t.top + t.bottom));
        thumb->setPixmap(QPixmap::fromImage(image));
        setFrame(thumb, QRectF(tx, ty, size.width(), size.height()));
        thumb->show();
    } else {
        thumb->hide();
    }
    cell_->bubbleImageView()->setGeometry(frame->geometry());
    cell_->bubbleImageView()->raise();
    updateProgressBar(MCChatCellUICache::shouldDisplayProgressBarForItemData(*itemData_), false);
}

void MCChatPhotoCellPresenter::updateProgressBar(bool show, bool animated) {
    QWidget* c = container();
    QWidget* panel = viewWithTag(c, 20);
    QWidget* over = viewWithTag(c, 13);
    QWidget* frame = viewWithTag(c, 11);
    auto* bar = qobject_cast<MCAnimatedProgressBar*>(viewWithTag(c, 21));
    if (!panel || !over || !frame || !bar) {
        return;
    }
    // The overlay and the progress panel exclude each other: one is shown exactly when the other
    // is hidden.
    panel->setHidden(!show);
    over->setHidden(show);
    if (!show) {
        bar->stopAnimation();
        bar->resetProgress();
        return;
    }
    const EdgeInsets t = thumbnailGap();
    const double fw = frame->width();
    const double fh = frame->height();
    panel->move(int(std::round(frame->x() + t.left * (fw - panel->width()) / (t.left + t.right))),
                int(std::round(frame->y() + t.top * (fh - panel->height()) / (t.top + t.bottom))));
    showProgressPanel(panel, bar, animated);
}

double MCChatVideoCellPresenter::heightOfCellItem(RowItemData& row, double) {
    if (!MCChatCellUICache::shouldDisplayTimeForItemData(row)) {
        return 170;
    }
    return requiredHeightForTimeLabel() + 170 + placeholderGap().top;
}

QRectF MCChatVideoCellPresenter::thumbnailFrame(QSizeF image, QSizeF frame) {
    // The picture keeps inside the bubble's border: a wide clip is scaled down to the bubble's inner
    // width rather than drawn over its edges.
    const QSizeF room(std::min<double>(MCMessagePresentationUtils::kChatThumbnailSize.width(),
                                       frame.width() - 2 * kThumbnailInset),
                      std::min<double>(MCMessagePresentationUtils::kChatThumbnailSize.height(),
                                       frame.height() - 2 * kThumbnailInset));
    const QSizeF size = MCMessagePresentationUtils::compatibleImageViewSizeForImageSize(image, room);
    const EdgeInsets t = thumbnailGap();
    // Here the gap moves the centre instead of acting as a margin. In a frame of 190 by 150 with
    // gaps of 1, a 160 by 90 picture is centred on (96, 76) and so starts at (16, 31), in the
    // frame's own coordinates.
    const QPointF centre(frame.width() / 2 + t.left, frame.height() / 2 + t.top);
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void MCChatVideoCellPresenter::prepareCellForDisplay() {
    MCChatTimedItemCellPresenter::prepareCellForDisplay();
    QWidget* c = container();
    QWidget* frame = viewWithTag(c, 10);
    if (!cell_ || !frame || !itemData_ || !message_) {
        return;
    }
    cell_->bubbleImageView()->setBubbleImageType(100);
    placeFrame(frame, placeholderGap());
    const double fw = frame->width();
    const double fh = frame->height();
    auto* thumb = qobject_cast<QLabel*>(viewWithTag(frame, 15));
    auto* data = dynamic_cast<MCSharingItemData*>(MCChatCellFactory::customDataForItemData(*itemData_));
    const QImage image = data ? data->prepareThumbnailImageOfMessage(*message_) : QImage();
    if (thumb) {
        if (!image.isNull()) {
            thumb->setPixmap(QPixmap::fromImage(image));
            setFrame(thumb, thumbnailFrame(image.deviceIndependentSize(), QSizeF(fw, fh)));
            thumb->show();
        } else {
            thumb->hide();
        }
    }
    cell_->bubbleImageView()->setGeometry(frame->geometry());
    cell_->bubbleImageView()->raise();
    auto* label = qobject_cast<QLabel*>(viewWithTag(frame, 14));
    QWidget* bg = viewWithTag(frame, 16);
    if (label && bg) {
        const QString text = MCMessagePresentationUtils::messageClipLengthString(*message_);
        label->setText(text);
        label->setHidden(text.isEmpty());
        bg->setHidden(text.isEmpty());
        if (!text.isEmpty()) {
            const EdgeInsets g = movieLengthGap();
            const QSize ts = QFontMetrics(label->font()).size(0, text);
            // The background grows with the text, and the label is placed inside it by the same
            // gaps. A text of 28 by 14 with gaps of 4 at the sides and 2 above and below gives 36
            // by 18; in a frame 150 high that sits at (12, 120), with the label at (16, 122).
            bg->resize(int(ts.width() + g.left + g.right), int(ts.height() + g.top + g.bottom));
            bg->move(12, int(fh - bg->height() - 12));
            label->setGeometry(int(bg->x() + g.left), int(bg->y() + g.top), ts.width(), ts.height());
            bg->setAutoFillBackground(true);
            QPalette pal = bg->palette();
            pal.setColor(QPalette::Window, QColor(0, 0, 0, 150));
            bg->setPalette(pal);
            label->raise();
        }
    }
    // This has to come after the clip length is laid out: during a transfer it hides the label and
    // background that the block above may just have shown.
    updateProgressBar(message_->state() == MCMsgState::InProgress);
}

void MCChatVideoCellPresenter::updateMessageProgress() {
    if (message_) {
        updateProgressBar(message_->state() == MCMsgState::InProgress);
    }
}

void MCChatVideoCellPresenter::updateProgressBar(bool show) {
    QWidget* frame = viewWithTag(container(), 10);
    QWidget* panel = viewWithTag(frame, 20);
    auto* bar = qobject_cast<MCAnimatedProgressBar*>(viewWithTag(panel, 21));
    if (!frame || !panel || !bar) {
        return;
    }
    panel->setHidden(!show);
    if (show) {
        for (int tag : {14, 16, 13}) {
            if (QWidget* v = viewWithTag(frame, tag)) {
                v->hide();
            }
        }
    } else if (QWidget* play = viewWithTag(frame, 13)) {
        play->show();
    }
    if (!show) {
        bar->stopAnimation();
        return;
    }
    const int fw = frame->width();
    const int fh = frame->height();
    // The panel's centre lies one pixel right of and one above the frame's centre: a frame of 190
    // by 150 gives (96, 74), so a panel 100 wide starts at x = 46.
    panel->move(int(std::round(fw / 2.0 + 1)) - panel->width() / 2,
                int(std::round(fh / 2.0 - 1)) - panel->height() / 2);
    showProgressPanel(panel, bar, true);
}
