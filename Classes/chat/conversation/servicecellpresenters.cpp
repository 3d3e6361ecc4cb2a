/*
 * Lays out the service rows of a chat, which put a sentence and often a small icon into a coloured
 * bubble, on top of what the ordinary text presenter does. A row is measured first, then filled by
 * adjustCellForItem() and placed by prepareCellForDisplay(), and measuring and drawing must
 * reserve the same room for the icon or the text would wrap differently. The typing row reuses
 * this path but puts an animated view in the icon's place and marks its row dirty again each time.
 * Bubbles have a minimum height, which both the measured row and the placed bubble respect.
 */
#include "Classes/chat/conversation/cellpresenters.h"

#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/contacts/buddy.h"
#include "Classes/uikit/artwork/artwork.h"

#include <QLabel>
#include <cmath>

// ---- Service rows ----

namespace {

// The room kept beside the text for an icon; 0 means the text gets the full width.
double iconPlaceholderForPresenterType(int type) {
    return type == 20 || type == 23 || type == 24 ? 22 : 0;
}

// Measures the text in the width left after the icon: with 22 taken, a content width of 300 leaves
// 278. The width is clamped at 0 for very narrow rows.
double serviceHeight(RowItemData& row, double contentWidth) {
    const int type = MCChatCellFactory::presenterTypeForItem(row);
    const double real = std::max(0.0, contentWidth - iconPlaceholderForPresenterType(type));
    const double text = MCTextIMChatCellPresenter::heightOfCellItem(row, real);
    // The bubble is at least 30 high below its time label, so the row is too.
    const double time = MCChatCellUICache::shouldDisplayTimeForItemData(row)
                            ? MCChatTimedItemCellPresenter::requiredHeightForTimeLabel()
                            : 0;
    return std::max(MCChatServiceMessagePresenter::kMinBubbleHeight + time, text);
}

} // namespace

double MCChatServiceMessagePresenter::heightOfCellItem(RowItemData& row, double contentWidth) {
    return serviceHeight(row, contentWidth);
}

QString MCChatServiceMessagePresenter::iconImageNameForMessage(const MCMsg& message) {
    switch (MCMsgType(message.type())) {
    case MCMsgType::WakeUp:
        return QStringLiteral("msg_service_alarm.png");
    case MCMsgType::ParticipantAdd:
        return QStringLiteral("msg_service_user_added.png");
    case MCMsgType::ParticipantDelete:
    case MCMsgType::ParticipantLeft:
        return QStringLiteral("msg_service_user_removed.png");
    default:
        return {};
    }
}

// Incoming rows use 110 with a time label and 111 without one, outgoing rows 112 and 113. Without
// row data the answer is 111.
int MCChatServiceMessagePresenter::bubbleImageType() const {
    const bool time = itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_);
    const bool out = itemData_ && itemData_->isOutgoing();
    if (time) {
        return out ? 112 : 110;
    }
    return out ? 113 : 111;
}

double MCChatServiceMessagePresenter::realContentWidth(double width) const {
    return std::max(0.0, width - iconPlaceholderWidth());
}

// Moves the text past the icon. With 22 reserved the shift is 22 for an incoming row and 18 for an
// outgoing one.
QPointF MCChatServiceMessagePresenter::styledTextOrigin() const {
    QPointF origin = MCTextIMChatCellPresenter::styledTextOrigin();
    origin.rx() += iconPlaceholderWidth() - (itemData_ && itemData_->isOutgoing() ? 4 : 0);
    return origin;
}

// The bubble has to cover the icon as well as the text. With 22 reserved it grows by 17; without
// an icon it is 5 narrower than a plain text bubble.
QSizeF MCChatServiceMessagePresenter::bubbleSizeForStyledTextSize(QSizeF size) const {
    QSizeF s = MCTextIMChatCellPresenter::bubbleSizeForStyledTextSize(size);
    s.rwidth() += iconPlaceholderWidth() - 5;
    return s;
}

void MCChatServiceMessagePresenter::adjustCellForItem() {
    MCTextIMChatCellPresenter::adjustCellForItem();
    if (ChatMsgView* text = textView()) {
        text->setTextColor(Qt::white);
    }
    if (hasIcon()) {
        adjustImageView();
    }
}

// The label is made once and reused for later messages in the same cell. A message type without a
// picture gives an empty image and so an icon of size zero, which prepareImageViewForDisplay()
// then hides.
void MCChatServiceMessagePresenter::adjustImageView() {
    if (!container() || !message_) {
        return;
    }
    if (!icon_) {
        icon_ = new QLabel(container());
        icon_->setObjectName(QStringLiteral("serviceIcon"));
        // Lets a tap on the icon reach what lies beneath it.
        icon_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    const QString name = iconImageNameForMessage(*message_);
    const QImage image = name.isEmpty() ? QImage() : chatPicture(name, icon_);
    icon_->setPixmap(QPixmap::fromImage(image));
    icon_->resize(image.deviceIndependentSize().toSize());
}

void MCChatServiceMessagePresenter::prepareCellForDisplay() {
    MCTextIMChatCellPresenter::prepareCellForDisplay();
    CustomImageView* bubble = cell_ ? cell_->bubbleImageView() : nullptr;
    if (!bubble || !itemData_) {
        return;
    }
    // A low bubble is raised to the minimum and its text moved down by half the growth to stay
    // centred: a bubble 24 high grows by 6, so the text goes 3 below its top inset. The icon is
    // placed afterwards because its position depends on the final bubble height.
    if (bubble->height() < kMinBubbleHeight) {
        const int grow = int(kMinBubbleHeight) - bubble->height();
        bubble->resize(bubble->width(), int(kMinBubbleHeight));
        if (ChatMsgView* text = textView()) {
            text->move(text->x(), bubble->y() + int(edgeInsetsForContent().top) + grow / 2);
        }
    }
    if (hasIcon()) {
        prepareImageViewForDisplay();
    }
}

// Relies on prepareCellForDisplay() having checked the cell, its bubble and the row data.
void MCChatServiceMessagePresenter::prepareImageViewForDisplay() {
    if (!icon_) {
        return;
    }
    CustomImageView* bubble = cell_->bubbleImageView();
    const int x = bubble->x() + (itemData_->isOutgoing() ? 8 : 13);
    const QSize size = icon_->size();
    // Centred in a low bubble, but never more than 6 below the top, so that beside a long text it
    // stays at the first line. An icon 22 high sits at 4 in a bubble of 30, and at 6 rather than
    // 19 in one of 60.
    const int y = bubble->y() + std::min(6, int(std::lround((bubble->height() - size.height()) / 2.0)));
    icon_->move(x, y);
    icon_->raise();
    icon_->setHidden(size.isEmpty());
}

void MCChatServiceMessagePresenter::cleanupCell() {
    delete icon_;
    MCTextIMChatCellPresenter::cleanupCell();
}

// An incoming row of this kind keeps the same bubble whether or not it shows a time label.
int MCChatSystemServiceMessageCellPresenter::bubbleImageType() const {
    return itemData_ && itemData_->isOutgoing() ? MCChatServiceMessagePresenter::bubbleImageType() : 111;
}

double KVChatTypingCellPresenter::heightOfCellItem(RowItemData& row, double contentWidth) {
    // Who is typing changes while the row stands: measured anew each time.
    row.contentDataDirty = true;
    return serviceHeight(row, contentWidth);
}

int KVChatTypingCellPresenter::bubbleImageType() const {
    return itemData_ && itemData_->isOutgoing() ? MCChatServiceMessagePresenter::bubbleImageType() : 110;
}

QSizeF KVChatTypingCellPresenter::bubbleSizeForStyledTextSize(QSizeF size) const {
    QSizeF s = MCChatServiceMessagePresenter::bubbleSizeForStyledTextSize(size);
    const std::shared_ptr<Buddy> peer = message_ ? message_->peerBuddy() : nullptr;
    if (peer && peer->isKVIMConference()) {
        s.rwidth() += 2;
    }
    return s;
}

// Both flags are set again once the row has been filled, so the next pass builds text and layout
// anew and does not keep a list of people who have since stopped typing.
void KVChatTypingCellPresenter::adjustCellForItem() {
    MCChatServiceMessagePresenter::adjustCellForItem();
    if (itemData_) {
        itemData_->contentDataDirty = true;
        itemData_->contentUIDirty = true;
    }
}

// Takes the place of the still icon. Since icon_ points to the same view, the base class also
// positions and deletes it.
void KVChatTypingCellPresenter::adjustImageView() {
    if (typing_ || !container()) {
        return;
    }
    typing_ = new MCAnimatableImageView(container());
    typing_->setObjectName(QStringLiteral("typingAnimation"));
    typing_->assignName(QStringLiteral("typing"), 4);
    icon_ = typing_;
}

void KVChatTypingCellPresenter::prepareImageViewForDisplay() {
    if (!typing_) {
        return;
    }
    // A row shown again while its animation runs is left alone, so the animation does not jump
    // back. The size is set before the base class is called, which centres the view by it and
    // would hide an empty one.
    if (!typing_->isAnimating()) {
        const QSize size = uikit::Artwork::pointSize(QStringLiteral("typing_1"));
        typing_->resize(size);
        typing_->animateInfiniteLoopDuration(0.68);
    }
    MCChatServiceMessagePresenter::prepareImageViewForDisplay();
}

// The animation is stopped first, because the base class deletes the view through icon_.
void KVChatTypingCellPresenter::cleanupCell() {
    if (typing_) {
        typing_->stop();
    }
    MCChatServiceMessagePresenter::cleanupCell();
}
