/*
 * Keeps the last message of a chat with its lazily made styled text and time, and paints that text
 * in a label that cuts it at the bottom edge. The record owns the document and the label only
 * watches it, so replacing the message destroys the document and the label stops drawing it.
 * Painting first gives the document the label's font and width, then walks its laid-out lines to
 * find the one that crosses the bottom, draws the whole lines through the document layout and the
 * rest as plain text. The cell groups this label with pictures and other labels.
 */
#include "Classes/chat/list/chatrowkit.h"

#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/uikit/cells/messagetextview.h"
#include "platform/ui/styledtext.h"

#include <QAbstractTextDocumentLayout>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextLayout>

// Row record

void ChatBuddyStruct::setLastMessage(const MCMsgPtr& message) {
    // Compares the message pointer and not its content, so a message altered in place keeps its
    // cached time and text.
    if (message == lastMessage_) {
        return;
    }
    timestamp_.reset();
    styledText_.reset();
    lastMessage_ = message;
}

// The document is built on the first call and reused until another message is set. The caller gets
// a borrowed pointer, which must not be kept beyond that change or the life of this record.
QTextDocument* ChatBuddyStruct::styledText() {
    if (!styledText_ && lastMessage_ && lastMessage_->type() == std::int32_t(MCMsgType::Text)) {
        const std::optional<MCTextImInfo> info = MCTextImInfo::fromData(lastMessage_->relatedData());
        auto document = std::make_unique<platform::ui::BundleTextDocument>();
        // Only our own markup with bundled pictures: a peer's text was escaped when it was stored.
        // A text without markup goes through the chat's own converter, so that its emoticon codes
        // show as the same pictures as in the chat (the converter escapes the text).
        if (info && !info->xhtml.isEmpty()) {
            document->setHtml(info->xhtml);
        } else {
            document->setHtml(uikit::messageXhtml(lastMessage_->text(), false));
        }
        styledText_ = std::move(document);
    }
    return styledText_.get();
}

std::optional<QDateTime> ChatBuddyStruct::msgTimestamp() {
    // Read from the message once, then answered from the cache until another message is set.
    if (!timestamp_ && lastMessage_) {
        timestamp_ = lastMessage_->time();
    }
    return timestamp_;
}

// Styled message view

ChatsRootCellMsgView::ChatsRootCellMsgView(QWidget* parent) : QLabel(parent) {
    // QLabel would otherwise guess the format and could render markup-like text as rich text.
    setTextFormat(Qt::PlainText);
}

void ChatsRootCellMsgView::setStyledText(QTextDocument* text) {
    // Held through a QPointer, which turns null when the owner deletes the document; painting then
    // stops after the label's own part.
    styledText_ = text;
    update();
}

void ChatsRootCellMsgView::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    update();
}

void ChatsRootCellMsgView::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    if (!styledText_) {
        return;
    }
    QPainter painter(this);
    // This pen colour serves both halves of the drawing: the document layout takes it as its
    // palette text colour, and the cut line is drawn with it directly.
    painter.setPen(highlighted_ ? palette().color(QPalette::HighlightedText) : textColor_);
    styledText_->setDefaultFont(font());
    // Font and width must be set before drawing, since the line positions that decide the cut come
    // from this layout.
    styledText_->setTextWidth(width());
    // The text starts one pixel down, and the clip is one shorter to match: a label 33 high leaves
    // 32 for the text.
    drawStyledTextAtPoint(painter, QPointF(0, 1), QSizeF(width(), height() - 1));
}

bool ChatsRootCellMsgView::wrapsByCharacters(const QString& text, qreal x, qreal clipWidth) const {
    // Without a space, breaking at words could not wrap the text, so characters are the only
    // choice.
    const qsizetype space = text.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (space < 0) {
        return true;
    }
    // Asks whether the first word alone overflows. In a clip 100 wide from x 0, a first word of
    // 120 wraps by characters and one of 60 by words. Leading white space makes the measured part
    // empty.
    return x + fontMetrics().horizontalAdvance(text.left(space)) > clipWidth;
}

std::optional<ChatsRootCellMsgView::CutLine>
ChatsRootCellMsgView::drawStyledTextAtPoint(QPainter& painter, QPointF point, QSizeF clip) {
    if (!styledText_) {
        return std::nullopt;
    }
    painter.save();
    painter.translate(point);
    QAbstractTextDocumentLayout* layout = styledText_->documentLayout();
    // Stays at the clip height when every line fits, so the whole area is then drawn by the
    // layout.
    qreal cutTop = clip.height();
    std::optional<CutLine> cut;
    for (QTextBlock block = styledText_->begin(); block.isValid() && !cut; block = block.next()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        QTextLayout* lines = block.layout();
        for (int i = 0; lines && i < lines->lineCount(); ++i) {
            const QTextLine line = lines->lineAt(i);
            const qreal top = blockRect.top() + line.y();
            // This line starts at or below the bottom, so nothing of it shows. The empty cut only
            // ends both loops and is reported as no cut at the end.
            if (top >= clip.height()) {
                cutTop = top;
                cut = CutLine{};
                cut->text.clear();
                break;
            }
            if (top + line.height() > clip.height()) {
                // The line that passes the bottom: its text, and the rest of the block, as plain text.
                cutTop = top;
                CutLine c;
                c.text = block.text().mid(line.textStart());
                c.characterWrap = wrapsByCharacters(c.text, line.x(), clip.width());
                cut = c;
                break;
            }
        }
    }
    // Every whole line in its place, then the cut line in what is left.
    painter.setClipRect(QRectF(QPointF(0, 0), QSizeF(clip.width(), cutTop)));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, painter.pen().color());
    layout->draw(&painter, context);
    // The clip ends at the cut, so it would hide the plain text drawn below it.
    painter.setClipping(false);
    if (cut && !cut->text.isEmpty()) {
        QTextOption option;
        option.setWrapMode(cut->characterWrap ? QTextOption::WrapAnywhere : QTextOption::WordWrap);
        painter.setFont(font());
        painter.drawText(QRectF(QPointF(0, cutTop), QSizeF(clip.width(), clip.height() - cutTop)), cut->text,
                         option);
    }
    painter.restore();
    if (cut && cut->text.isEmpty()) {
        return std::nullopt;
    }
    return cut;
}

// Cell

ChatsRootCustomCells::ChatsRootCustomCells(const QString& reuseIdentifier, QWidget* parent)
    : platform::ui::TableCell(platform::ui::CellStyle::Default, reuseIdentifier, parent) {
    QWidget* content = contentView();
    // The parent content view owns these widgets, as Qt deletes children with their parent.
    buddyImage_ = new QLabel(content);
    presenceImage_ = new QLabel(content);
    name_ = new QLabel(content);
    name_->setTextFormat(Qt::PlainText);
    timestamp_ = new QLabel(content);
    timestamp_->setTextFormat(Qt::PlainText);
    msg_ = new ChatsRootCellMsgView(content);
    typeImage_ = new QLabel(content);
}

void ChatsRootCustomCells::layoutContent() {
    msg_->update();
    platform::ui::TableCell::layoutContent();
    QWidget* content = contentView();
    // The content never indents.
    if (content->x() != 0) {
        // Done after the base layout, which could otherwise place the content view again.
        content->move(0, content->y());
    }
    const QList<QWidget*> children = content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    const auto* effect = children.isEmpty()
                             ? nullptr
                             : qobject_cast<QGraphicsOpacityEffect*>(children.first()->graphicsEffect());
    // The first child stands for the whole row: if it is partly faded, the effects of all direct
    // children are dropped. At full opacity they stay.
    if (effect && effect->opacity() < 1.0) {
        for (QWidget* child : children) {
            // Qt deletes the removed effect, so the pointer tested above must not be used after
            // this loop.
            child->setGraphicsEffect(nullptr);
        }
    }
}
