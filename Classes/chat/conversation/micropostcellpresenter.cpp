/*
 * Lays out status posts as a panel holding the post's text, with a quote button above it in
 * outgoing rows, or a caption above and a bar of buttons below in incoming ones. The row height
 * and the panel height come from the same sum, so a change to a margin in the layout methods needs
 * the matching change there. prepareCellForDisplay sizes the panel first, since the button bar is
 * placed from its bottom edge, and repeats the inner layout only when the row, its width or its
 * content changed. Clicks leave through reportButton, together with the message and the button.
 */
#include "Classes/chat/conversation/cellpresenters.h"

#include "Classes/chat/conversation/cellpresenterhelpers.h"
#include "Classes/chat/conversation/chatviews.h"
#include "Classes/chat/conversation/mcchatcelluicache.h"
#include "Classes/chat/conversation/mcchatconversationtablecell.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/ui/styledtext.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <cmath>

using chatcells::pixelFont;
using chatcells::preparedTextHeight;
using chatcells::report;
using chatcells::setFrame;
using uikit::loc;

// ---- Status posts ----

namespace {

double imageHeight(const QString& name) {
    return uikit::Artwork::pointSize(name).height();
}

QLabel* measuringCaption() {
    // Built once, at the first call, and kept for the life of the process, so measuring many rows
    // costs one layout. Being a widget, it needs a running QApplication and the main thread. The
    // caption text is also read only that once.
    static QLabel* label = [] {
        auto* l = new QLabel;
        l->setFont(pixelFont(12));
        l->setText(loc(QStringLiteral("_micropost_label_text")));
        l->adjustSize();
        return l;
    }();
    return label;
}

} // namespace

double KVChatMicroPostCellPresenter::minPostContentHeight(bool outgoing) {
    // The outgoing part covers the quote icon and the 10 below it. The incoming part covers the
    // button bar, measured by the "sent" picture whichever comment picture is shown, so commenting
    // on a post does not change its height.
    return outgoing ? imageHeight(QStringLiteral("micropost_quote_icon.png")) + 10
                    : imageHeight(QStringLiteral("micropost_comment_sent.png")) + 26;
}

double KVChatMicroPostCellPresenter::micropostLabelRequiredHeight() {
    return measuringCaption()->height();
}

double KVChatMicroPostCellPresenter::fullPostHeightForItemData(RowItemData& row) {
    const bool out = row.isOutgoing();
    // The width and the 16 must equal those in styledTextSizeForContentWidth, or the measured
    // height would not fit the text that is drawn. For an incoming post with a comment picture of
    // 20, a text of 40, a caption of 15 and insets of 16 and 15, the sum is 46 + 40 + 25 + 31 =
    // 142.
    double h = minPostContentHeight(out) + preparedTextHeight(row, styledTextMaxWidth(), 16);
    if (!out) {
        h += micropostLabelRequiredHeight() + 10;
    }
    return h + contentInsets().top + contentInsets().bottom;
}

double KVChatMicroPostCellPresenter::heightOfCellItem(RowItemData& row, double) {
    double h = fullPostHeightForItemData(row);
    if (MCChatCellUICache::shouldDisplayTimeForItemData(row)) {
        h += requiredHeightForTimeLabel();
    }
    // The 3 is the distance that prepareCellForDisplay leaves above the panel.
    return h + 3 + 0;
}

QString KVChatMicroPostCellPresenter::commentsButtonTitlte() const {
    const int n = message_ && message_->row().micropost ? message_->row().micropost->commentsCount : 0;
    // A count of 5 shows "5"; with no comments, or no post data, the button invites an answer
    // instead of showing 0.
    return n >= 1 ? QString::number(n) : loc(QStringLiteral("_micropost_answer_to_comment"));
}

QString KVChatMicroPostCellPresenter::commentsButtonImage() const {
    const bool mine = message_ && message_->row().micropost && message_->row().micropost->isCommented;
    return mine ? QStringLiteral("micropost_comment_sent.png") : QStringLiteral("micropost_comment_none.png");
}

QString KVChatMicroPostCellPresenter::likesButtonTitle() const {
    return QString::number(message_ && message_->row().micropost ? message_->row().micropost->likesCount : 0);
}

QString KVChatMicroPostCellPresenter::likesButtonImage() const {
    const bool liked = message_ && message_->row().micropost && message_->row().micropost->isLiked;
    return liked ? QStringLiteral("micropost_liked.png") : QStringLiteral("micropost_unliked.png");
}

QString KVChatMicroPostCellPresenter::quoteButtonTitle() const {
    if (!message_ || !message_->row().micropost) {
        return {};
    }
    const KVMicropostMessage& post = *message_->row().micropost;
    // Both values go into one arg call, which fills the places in a single pass: a nickname that
    // itself contains "%2" stays as written.
    return QStringLiteral("%1: %2").arg(post.replyPostSenderNickName, post.replyPostText);
}

QSizeF KVChatMicroPostCellPresenter::styledTextSizeForContentWidth(double width) {
    MCTextIMRowItemCustomData* data = customData();
    if (!data || !message_) {
        return {0, 0};
    }
    // The text is always prepared for the fixed maximum width; the width passed in is only
    // remembered for the skip test in prepareCellForDisplay. The dirty flag is handed over before
    // it is cleared, so changed content is announced to the preparation once.
    data->prepareStyledTextOfMessage(*message_, styledTextMaxWidth(), 16, itemData_->contentDataDirty);
    itemData_->contentDataDirty = false;
    prevContentWidth_ = width;
    return data->styledTextSize();
}

QPointF KVChatMicroPostCellPresenter::styledTextOrigin() const {
    const QPoint o = cell_->bubbleImageView()->pos();
    return {o.x() + 17.0, o.y() + 16.0};
}

void KVChatMicroPostCellPresenter::containerViewDidLoad() {
    QWidget* panel = viewWithTag(container(), 9);
    if (!panel) {
        return;
    }
    panel->resize(int(kPanelWidth),
                  int(16 + minPostContentHeight(itemData_ && itemData_->isOutgoing()) + 15));
    if (QWidget* bg = viewWithTag(panel, 11)) {
        bg->setGeometry(panel->rect());
        bg->setAutoFillBackground(true);
        bg->setStyleSheet(
            QStringLiteral("background: #F4F7FA; border: 1px solid #C9D3DE; border-radius: 8px;"));
    }
    if (auto* answer = qobject_cast<QPushButton*>(viewWithTag(panel, 15))) {
        // The button is also the context object, so the connection ends with it. The lambda holds
        // this presenter, which must therefore outlive any click. Running this method twice on the
        // same buttons would report each click twice.
        QObject::connect(answer, &QPushButton::clicked, answer, [this] { onAnswerButtonClicked(); });
    }
    if (auto* web = qobject_cast<ImageButton*>(viewWithTag(panel, 17))) {
        QObject::connect(web, &ImageButton::clicked, web, [this] { onZelvoButtonClicked(); });
    }
    if (QWidget* caption = viewWithTag(panel, 10)) {
        caption->hide();
    }
    layoutQuote();
    layoutPostMenu();
}

void KVChatMicroPostCellPresenter::layoutQuote() {
    QWidget* panel = viewWithTag(container(), 9);
    auto* quote = qobject_cast<QPushButton*>(viewWithTag(panel, 16));
    if (!quote || !itemData_) {
        return;
    }
    if (!itemData_->isOutgoing()) {
        quote->hide();
        return;
    }
    // The title is the post this row answers: set for every row, so a reused cell never quotes the
    // post of the row it showed before.
    const QSize icon = uikit::Artwork::pointSize(QStringLiteral("micropost_quote_icon.png"));
    quote->setIcon(QIcon(QPixmap::fromImage(chatPicture(QStringLiteral("micropost_quote_icon.png"), quote))));
    quote->setIconSize(icon);
    quote->setFont(pixelFont(12, true));
    const int maxWidth = int(kPanelWidth - 34);
    // The quote has the height of one line: a longer one ends in an ellipsis within the panel, past the
    // icon and the button's own margins.
    const int margins = icon.width() + 5 + 12;
    // The room for the title is what the icon and margins leave. If the panel is 260 wide and the
    // icon 14, the button may take 226, of which 31 are margins, so the title is cut at 195. A
    // title 100 wide gives a button of 131. The tooltip keeps the uncut text.
    const QString title =
        QFontMetrics(quote->font()).elidedText(quoteButtonTitle(), Qt::ElideRight, maxWidth - margins);
    quote->setText(title);
    quote->setToolTip(quoteButtonTitle());
    quote->setStyleSheet(QStringLiteral("text-align: left; color: #224C78; border: none;"));
    const int fitted = QFontMetrics(quote->font()).horizontalAdvance(title);
    quote->setGeometry(17, 16, std::min(fitted + margins, maxWidth), std::max(icon.height(), 16));
    quote->show();
}

void KVChatMicroPostCellPresenter::layoutMicropostLabel() {
    QWidget* panel = viewWithTag(container(), 9);
    auto* caption = qobject_cast<QLabel*>(viewWithTag(panel, 10));
    if (!caption || !itemData_) {
        return;
    }
    if (itemData_->isOutgoing()) {
        caption->hide();
        return;
    }
    caption->setText(loc(QStringLiteral("_micropost_label_text")));
    caption->adjustSize();
    // The height is the measured one that fullPostHeightForItemData counted, not the label's own,
    // so the text below starts where the sum expects it.
    caption->setGeometry(17, 16, std::min(caption->width(), int(kPanelWidth - 34)),
                         int(micropostLabelRequiredHeight()));
    caption->show();
    caption->raise();
}

void KVChatMicroPostCellPresenter::layoutPostMenu() {
    QWidget* panel = viewWithTag(container(), 9);
    if (!panel || !itemData_) {
        return;
    }
    const bool incoming = !itemData_->isOutgoing();
    // The visibility is set for both directions, because a reused cell may have shown the other
    // kind of row before.
    for (int tag : {17, 13, 15, 12}) {
        if (QWidget* v = viewWithTag(panel, tag)) {
            v->setVisible(incoming);
        }
    }
    if (!incoming) {
        return;
    }
    const int W = panel->width();
    const int H = panel->height();
    if (auto* web = qobject_cast<ImageButton*>(viewWithTag(panel, 17))) {
        web->move(W - 17 - web->width(), H - 15 - web->height());
    }
    // The bar is built upwards from the panel's bottom edge, so the panel must already have its
    // final height. With a height of 142 and a picture of 20, the answer button starts at 142 - 15
    // - 20 = 107 and the dividing line lies 10 higher, at 97.
    const double hc = imageHeight(QStringLiteral("micropost_comment_sent.png"));
    if (auto* answer = qobject_cast<QPushButton*>(viewWithTag(panel, 15))) {
        const QString image = commentsButtonImage();
        const QSize icon = uikit::Artwork::pointSize(image);
        answer->setIcon(QIcon(QPixmap::fromImage(chatPicture(image, answer))));
        answer->setIconSize(icon);
        answer->setFont(pixelFont(12));
        answer->setText(commentsButtonTitlte());
        answer->setStyleSheet(QStringLiteral("text-align: left; color: #3B6FA2; border: none;"));
        const int fitted = QFontMetrics(answer->font()).horizontalAdvance(answer->text());
        // Sized to fit: the title, the icon beside it and the button's own margins.
        answer->setGeometry(17, int(H - 15 - hc), fitted + icon.width() + 16, int(hc));
    }
    if (QWidget* line = viewWithTag(panel, 12)) {
        QPalette pal = line->palette();
        pal.setColor(QPalette::Window, QColor(0xC9, 0xD3, 0xDE));
        line->setPalette(pal);
        line->setGeometry(17, int(H - hc - 15 - 10), W - 34, 1);
        line->raise();
    }
}

void KVChatMicroPostCellPresenter::prepareCellForDisplay() {
    MCChatTimedItemCellPresenter::prepareCellForDisplay();
    QWidget* panel = viewWithTag(container(), 9);
    if (!panel || !itemData_ || !message_) {
        return;
    }
    CustomImageView* bubble = cell_->bubbleImageView();
    bubble->setBubbleImageType(100);
    bubble->show();
    const double full = fullPostHeightForItemData(*itemData_);
    // Outgoing panels keep 8 from the right edge, incoming ones 8 from the left. With a panel of
    // 250, a container of 320 gives x = 62, while one of 200 would give -58 and is held at 0.
    const int x = itemData_->isOutgoing() ? std::max(0, int(container()->width() - kPanelWidth - 8)) : 8;
    panel->setGeometry(x, int(currentContentOrigin().y() + 3), int(kPanelWidth), int(full));
    bubble->setGeometry(panel->geometry());
    // The layout pass runs whenever the row or its content changed (a reused cell always lays out).
    const bool skip = isSameItem() && contentWidth() == prevContentWidth_ && isSameContentType() &&
                      !itemData_->contentUIDirty;
    const bool dirty = itemData_->contentUIDirty;
    auto* text = qobject_cast<ChatMsgView*>(viewWithTag(panel, ChatMsgView::kTag));
    if (!skip) {
        layoutQuote();
        layoutMicropostLabel();
        // Shown or hidden as the row asks, whether or not the cell itself is on screen yet.
        QWidget* top = nullptr;
        if (auto* quote = viewWithTag(panel, 16); quote && !quote->isHidden()) {
            top = quote;
        } else if (auto* caption = viewWithTag(panel, 10); caption && !caption->isHidden()) {
            top = caption;
        }
        // The text starts 10 below whichever heading is shown: a caption at y = 16 that is 15 high
        // puts it at 41. With neither heading it takes the top corner at (17, 16).
        const QPointF origin = top ? QPointF(top->x(), top->y() + top->height() + 10) : QPointF(17, 16);
        const QSizeF size = styledTextSizeForContentWidth(contentWidth());
        if (text) {
            setFrame(text, QRectF(origin, size));
        }
        if (QWidget* bg = viewWithTag(panel, 11)) {
            bg->setGeometry(panel->rect());
            bg->lower();
        }
        layoutPostMenu();
    }
    // This test stands outside the layout pass because the styled text can differ even when the
    // layout was skipped. Setting it only on a difference spares the view needless work.
    if (text && (!isSameItem() || dirty || text->styledText() != customData()->styledText())) {
        text->setStyledText(customData()->styledText());
    }
    if (text) {
        text->raise();
        text->update();
    }
    // The width and the row are remembered last, since the tests above still have to compare with
    // what the cell showed before.
    prevContentWidth_ = contentWidth();
    cacheCurrentItem();
}

QWidget* KVChatMicroPostCellPresenter::hitTestContent(QPoint pos) {
    QWidget* panel = viewWithTag(container(), 9);
    if (panel) {
        // The buttons' geometry is relative to the panel, so the point is moved there first: with
        // the panel at (8, 30), a press at (30, 150) becomes (22, 120) and hits an answer button
        // that starts at (17, 107) and is 20 high. In outgoing rows both buttons are hidden, so
        // the press falls through to the text's own hit test, which gets the unshifted point.
        const QPoint p = pos - panel->pos();
        QWidget* answer = viewWithTag(panel, 15);
        if (answer && answer->isVisible() && answer->geometry().contains(p)) {
            return answer;
        }
        QWidget* web = viewWithTag(panel, 17);
        if (web && web->isVisible() && web->geometry().contains(p)) {
            return web;
        }
    }
    return MCTextIMChatCellPresenter::hitTestContent(pos);
}

void KVChatMicroPostCellPresenter::reportButton(MCUIAction action, QWidget* button) {
    report(cell_, action, message_, button);
}

void KVChatMicroPostCellPresenter::onAnswerButtonClicked() {
    reportButton(MCUIAction::MicropostAnswer, viewWithTag(viewWithTag(container(), 9), 15));
}

void KVChatMicroPostCellPresenter::onZelvoButtonClicked() {
    reportButton(MCUIAction::MicropostWebPage, viewWithTag(viewWithTag(container(), 9), 17));
}

void KVChatMicroPostCellPresenter::cleanupCell() {
    MCTextIMChatCellPresenter::cleanupCell();
}
