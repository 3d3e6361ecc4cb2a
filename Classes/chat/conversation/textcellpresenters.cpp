/*
 * Measures and lays out the text rows of a conversation. The presenter type of a row picks its
 * insets and font size, and these feed both the row height, which needs no cell, and the frames
 * set when a cell is shown, so the two paths must stay in step. For display the text is wrapped to
 * the allowed width, the bubble is sized around it and placed by direction, and the text view is
 * then put inside the bubble. Content width and the dirty flags of the row decide whether that
 * layout runs again. The overrides at the end pick a bubble picture number.
 */
#include "Classes/chat/conversation/cellpresenters.h"

#include "Classes/chat/conversation/cellpresenterhelpers.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcellfactory.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/contacts/buddy.h"
#include "platform/ui/styledtext.h"
using chatcells::preparedTextHeight;
using chatcells::setFrame;
using chatcells::textDataOf;

// ---- Text rows ----

namespace {

// The two bubble groups swap 16 and 12, so the wider side changes with the type while the total
// room taken stays equal. A type not listed gets default insets.
EdgeInsets textInsetsForPresenterType(int type) {
    switch (type) {
    case 2:
    case 5:
        return {6, 16, 6, 12};
    case 3:
    case 4:
    case 6:
    case 7:
        return {6, 12, 6, 16};
    case 20:
    case 21:
    case 22:
    case 23:
    case 24:
        return {4, 14, 6, 12};
    case 25:
        // Taken from the micro post presenter, so a change of its insets reaches this measurement
        // too.
        return KVChatMicroPostCellPresenter::contentInsets();
    default:
        return {};
    }
}

// The range has to match the cases 20 to 24 of the insets: type 24 gives 13, type 25 already gives
// 16.
double textFontSizeForPresenterType(int type) {
    return type >= 20 && type <= 24 ? 13 : 16;
}

} // namespace

double MCTextIMChatCellPresenter::textFontSizeFor(const RowItemData& row) {
    return textFontSizeForPresenterType(MCChatCellFactory::presenterTypeForItem(row));
}

EdgeInsets MCTextIMChatCellPresenter::edgeInsetsForContentOfRow(const RowItemData& row) {
    return textInsetsForPresenterType(MCChatCellFactory::presenterTypeForItem(row));
}

// Text height at the wrapped width, plus the time label if the row shows one, plus the vertical
// insets. A text 20 high with insets of 6 above and below gives 32 before any time label.
double MCTextIMChatCellPresenter::heightOfCellItem(RowItemData& row, double contentWidth) {
    const double maxWidth = MCChatCellUICache::maxStyledTextWidthForContentWidth(contentWidth, row);
    double h = preparedTextHeight(row, maxWidth, textFontSizeFor(row));
    if (MCChatCellUICache::shouldDisplayTimeForItemData(row)) {
        h += requiredHeightForTimeLabel();
    }
    const EdgeInsets insets = edgeInsetsForContentOfRow(row);
    return h + insets.top + insets.bottom;
}

// Service rows offer no menu at all. If the peer is a phone contact, Quote is left out; a row
// without a message or peer still gets both entries.
int MCTextIMChatCellPresenter::menuItemsForItemData(const RowItemData& row) {
    if (MCChatCellFactory::cellItemTypeForItem(row) == CellItemType::Service) {
        return 0;
    }
    const MCMsgPtr m = row.message();
    const std::shared_ptr<Buddy> peer = m ? m->peerBuddy() : nullptr;
    if (peer && peer->phoneContact()) {
        return BubbleMenu::Copy;
    }
    return BubbleMenu::Copy | BubbleMenu::Quote;
}

int MCTextIMChatCellPresenter::menuItems() const {
    return itemData_ ? menuItemsForItemData(*itemData_) : 0;
}

MCTextIMRowItemCustomData* MCTextIMChatCellPresenter::customData() const {
    return itemData_ ? textDataOf(*itemData_) : nullptr;
}

// Prepares the text and returns its size, so it changes state: it clears the data flag and records
// the width. Gives a zero size without custom data or a message.
QSizeF MCTextIMChatCellPresenter::styledTextSizeForContentWidth(double width) {
    MCTextIMRowItemCustomData* data = customData();
    if (!data || !message_) {
        return {0, 0};
    }
    const double maxWidth =
        MCChatCellUICache::maxStyledTextWidthForContentWidth(realContentWidth(width), *itemData_);
    // The data flag is handed over before the next line clears it; in the other order changed
    // content would never be reported as dirty.
    data->prepareStyledTextOfMessage(*message_, maxWidth, textFontSize(), itemData_->contentDataDirty);
    itemData_->contentDataDirty = false;
    prevContentWidth_ = width;
    return data->styledTextSize();
}

// Read from the bubble's current position, so the bubble must have its frame before this is
// called.
QPointF MCTextIMChatCellPresenter::styledTextOrigin() const {
    const EdgeInsets insets = edgeInsetsForContent();
    const QPoint origin = cell_->bubbleImageView()->pos();
    return {origin.x() + insets.left, origin.y() + insets.top};
}

// The inverse step of the text origin: with insets of 16 and 12 at the sides, a text 100 wide
// needs a bubble 128 wide.
QSizeF MCTextIMChatCellPresenter::bubbleSizeForStyledTextSize(QSizeF size) const {
    const EdgeInsets insets = edgeInsetsForContent();
    return {size.width() + insets.left + insets.right, size.height() + insets.top + insets.bottom};
}

ChatMsgView* MCTextIMChatCellPresenter::textView() const {
    return qobject_cast<ChatMsgView*>(viewWithTag(container(), ChatMsgView::kTag));
}

void MCTextIMChatCellPresenter::prepareCellForDisplay() {
    MCChatTimedItemCellPresenter::prepareCellForDisplay();
    if (!itemData_ || !container()) {
        return;
    }
    // Picture, side and visibility are set before the early return below, so a reused cell gets
    // them even when its layout is kept.
    CustomImageView* bubble = cell_->bubbleImageView();
    bubble->setBubbleImageType(bubbleImageType());
    bubble->setIsRightImage(itemData_->isOutgoing());
    bubble->show();
    const double w = contentWidth();
    // Layout is skipped only for the same item at the same width with neither UI flag set. A
    // changed time counts as well, because showing it also selects another bubble picture.
    if (isSameItem() && w == prevContentWidth_ && !itemData_->contentUIDirty && !itemData_->timeUIDirty) {
        return;
    }
    const bool dirty = itemData_->contentUIDirty;
    const QSizeF textSize = styledTextSizeForContentWidth(w);
    const EdgeInsets bubbleInsets = getInsetsForContentBubble();
    const QPointF origin = currentContentOrigin();
    const QSizeF bubbleSize = bubbleSizeForStyledTextSize(textSize);
    // Outgoing bubbles are measured from the right edge, others from the left. With a width of
    // 320, a bubble of 100, an origin of 10 and a right inset of 5, an outgoing bubble starts at
    // 205.
    const double x = itemData_->isOutgoing() ? w - bubbleSize.width() - origin.x() - bubbleInsets.right
                                             : bubbleInsets.left + origin.x();
    setFrame(bubble, QRectF(QPointF(x, origin.y()), bubbleSize));
    if (ChatMsgView* text = textView()) {
        setFrame(text, QRectF(styledTextOrigin(), textSize));
        // The text is handed over again only for another item, a dirty one or a different styled
        // text; otherwise just the frame changes.
        if (!isSameItem() || dirty || text->styledText() != customData()->styledText()) {
            text->setStyledText(customData()->styledText());
        }
        text->raise();
        text->update();
    }
    prevContentWidth_ = w;
    cacheCurrentItem();
}

// Of each pair the lower number is for rows that show a time and the one two higher for rows
// without; with no item the higher one is used.
int MCSimpleTextIMChatCellPresenter::bubbleImageType() const {
    return itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_) ? 101 : 103;
}

int MCSentTextIMWithStateIconChatCellPresenter::bubbleImageType() const {
    return itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_) ? 102 : 104;
}

int MCIncomingSmsChatCellPresenter::bubbleImageType() const {
    return itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_) ? 105 : 107;
}

int MCOutgoingSMSChatCellPresenter::bubbleImageType() const {
    return itemData_ && MCChatCellUICache::shouldDisplayTimeForItemData(*itemData_) ? 106 : 108;
}
