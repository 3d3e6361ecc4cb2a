/*
 * Shows one text in a read-only, selectable view under a Back button. The constructor first sends
 * the text through paragraphs(), which cuts over-long lines, and joins the pieces with line
 * breaks, so the view's document holds only paragraphs of bounded length.
 */
#include "Classes/chat/screen/wholetextscreen.h"

#include "Classes/uikit/strings/localization.h"
#include "platform/ui/baritem.h"

#include <QPlainTextEdit>
#include <QTextDocument>
#include <QVBoxLayout>

using uikit::loc;

namespace chatscreen {

QStringList WholeTextScreen::paragraphs(const QString& text) {
    QStringList out;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // A line of exactly 1000 characters stays whole; 2500 characters without a space become
        // pieces of 1000, 1000 and 500.
        while (line.size() > kParagraphLimit) {
            qsizetype end = kParagraphLimit;
            // Looks back over indexes 1000 to 901 for a space. The space stays with the piece it
            // ends, so a piece can reach 1001 characters and no character is dropped.
            for (qsizetype i = kParagraphLimit; i > kParagraphLimit - kParagraphLimit / 10; --i) {
                if (line.at(i).isSpace()) {
                    end = i + 1;
                    break;
                }
            }
            // A cut inside a surrogate pair would leave two broken halves, so the whole pair moves
            // to the next piece.
            if (end == kParagraphLimit && line.at(end).isLowSurrogate() &&
                line.at(end - 1).isHighSurrogate()) {
                --end;
            }
            out.append(line.left(end).toString());
            line = line.mid(end);
        }
        out.append(line.toString());
    }
    return out;
}

WholeTextScreen::WholeTextScreen(const QString& text, const QString& title, QWidget* parent)
    : Screen(parent) {
    setObjectName(QStringLiteral("wholeText"));
    setTitle(title);
    auto* close = new platform::ui::BarItem(loc(QStringLiteral("Back")), this);
    close->setKind(platform::ui::BarItem::Kind::Back);
    connect(close, &platform::ui::BarItem::triggered, this, [this] { dismiss(true); });
    setLeftItem(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new QPlainTextEdit(this);
    view_->setObjectName(QStringLiteral("wholeTextView"));
    view_->setAccessibleName(title);
    view_->setReadOnly(true);
    view_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view_->setFrameShape(QFrame::NoFrame);
    // The size of a chat's text, with room at the edges.
    view_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { font-size: 16px; background: white; color: #1A1A1A; }"));
    view_->document()->setDocumentMargin(12);
    view_->setPlainText(paragraphs(text).join(u'\n'));
    layout->addWidget(view_);
}

} // namespace chatscreen
