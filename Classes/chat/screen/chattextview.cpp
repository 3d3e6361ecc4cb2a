/*
 * Extends a plain text editor into the message field of a chat by looking at typed, composed and
 * pasted input before the base class applies it. Text about to go in is announced through
 * insertingText, a Return that sends becomes returnPressed, and pasted files and images leave as
 * signals without touching the text. The field also reports the height its text needs, picks a
 * placeholder that fits its width and relays message menu actions to a delegate.
 */
#include "Classes/chat/screen/chattextview.h"

#include "Classes/chat/conversation/mcchatconversationpresenter.h"
#include "Classes/uikit/strings/localization.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>

#include <cmath>

namespace chatscreen {

ChatTextView::ChatTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("chatTextView"));
    setAccessibleName(uikit::loc(QStringLiteral("_chat_message_field")));
    // Tab moves on to the next control instead of inserting a tab character.
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont f = font();
    f.setPixelSize(15);
    setFont(f);
    // contentHeight and updateHint read this margin back, so both follow a change made here.
    document()->setDocumentMargin(6);
}

// Emits no insertingText, so text restored by the program is not announced as typing. The cursor
// goes to the end so that typing continues there.
void ChatTextView::setText(const QString& text) {
    setPlainText(text);
    moveCursor(QTextCursor::End);
}

double ChatTextView::contentHeight() const {
    const QFontMetricsF fm(font());
    // Wrapped lines count too. With a line spacing of 18 and a margin of 6, one line gives 30 and
    // three give 66; an empty field is measured as one line.
    const int lines = std::max(1, document()->lineCount());
    return lines * fm.lineSpacing() + 2 * document()->documentMargin();
}

bool ChatTextView::canScrollItsText() const {
    return verticalScrollBar()->maximum() > 0;
}

bool ChatTextView::canPerformMessageAction(const QString& action) const {
    if (editActionOwner_) {
        return false;
    }
    // Has to match the branches of performMessageAction: its last branch runs the search, so a
    // name added only here would start a search.
    static const QStringList relayed = {QStringLiteral("copy"), QStringLiteral("quote"),
                                        QStringLiteral("delete"), QStringLiteral("forward"),
                                        QStringLiteral("search")};
    return relayed.contains(action);
}

bool ChatTextView::performMessageAction(const QString& action) {
    if (!canPerformMessageAction(action) || !menuDelegate_) {
        return false;
    }
    // -1 is the row that was pressed last, which the presenter remembers.
    if (action == QLatin1String("copy")) {
        menuDelegate_->copyClicked(-1);
    } else if (action == QLatin1String("quote")) {
        menuDelegate_->quoteClicked(-1);
    } else if (action == QLatin1String("delete")) {
        menuDelegate_->deleteClicked(-1);
    } else if (action == QLatin1String("forward")) {
        menuDelegate_->forwardClicked(-1);
    } else {
        menuDelegate_->searchClicked(-1);
    }
    return true;
}

void ChatTextView::setReturnSends(bool sends) {
    returnSends_ = sends;
    updateHint();
}

QString ChatTextView::hintFor(bool returnSends, int width, const QFontMetrics& metrics) {
    const QString whole = uikit::loc(returnSends ? QStringLiteral("_chat_return_sends_hint")
                                                 : QStringLiteral("_chat_return_breaks_line_hint"));
    // Text exactly as wide as the room still fits. The short hint is returned without being
    // measured.
    if (metrics.horizontalAdvance(whole) <= width) {
        return whole;
    }
    return uikit::loc(returnSends ? QStringLiteral("_chat_return_sends_short_hint")
                                  : QStringLiteral("_chat_return_breaks_line_short_hint"));
}

void ChatTextView::updateHint() {
    // The hint is drawn inside the document's margins on one line; the field's height has no room for two.
    const int room = viewport()->width() - 2 * int(std::ceil(document()->documentMargin())) - 2;
    setPlaceholderText(hintFor(returnSends_, room, QFontMetrics(font())));
}

void ChatTextView::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    updateHint();
}

void ChatTextView::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Ctrl+Return sends whatever the setting says, so a keyboard alone can always send.
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // During composition Return belongs to the input method, and Shift+Return goes on to the
    // editor as a line break. A Return that sends never reaches the base class, so it adds no
    // line.
    if (isReturn && !composing_ && (returnSends_ || ctrl) && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        Q_EMIT returnPressed();
        return;
    }
    // Backspace and control characters are not printable and announce nothing. Return's own text
    // is a control character too, hence the separate branch that reports it as "\n".
    if (!event->text().isEmpty() && event->text().at(0).isPrint()) {
        Q_EMIT insertingText(event->text());
    } else if (isReturn) {
        Q_EMIT insertingText(QStringLiteral("\n"));
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ChatTextView::inputMethodEvent(QInputMethodEvent* event) {
    // Preedit text means a composition is running; an event without it ends that state, and Return
    // can send again.
    composing_ = !event->preeditString().isEmpty();
    if (!event->commitString().isEmpty()) {
        Q_EMIT insertingText(event->commitString());
    }
    QPlainTextEdit::inputMethodEvent(event);
}

namespace {

QList<QUrl> localFiles(const QMimeData* source) {
    QList<QUrl> files;
    if (source && source->hasUrls()) {
        for (const QUrl& url : source->urls()) {
            // Web links are skipped, so a mix of links and files yields just the files.
            if (url.isLocalFile()) {
                files.append(url);
            }
        }
    }
    return files;
}

} // namespace

bool ChatTextView::canInsertFromMimeData(const QMimeData* source) const {
    // Images and files are accepted as well as text, since insertFromMimeData turns them into
    // signals.
    return source && (source->hasText() || source->hasImage() || !localFiles(source).isEmpty());
}

void ChatTextView::insertFromMimeData(const QMimeData* source) {
    // Files copied in a file manager come as their links (and their paths as text): they are sent.
    if (const QList<QUrl> files = localFiles(source); !files.isEmpty()) {
        Q_EMIT filesPasted(files);
        return;
    }
    // An image that comes with real text is pasted as that text; blank text does not count, and
    // the image is sent on.
    if (source && source->hasImage() && (!source->hasText() || source->text().trimmed().isEmpty())) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            Q_EMIT imagePasted(image);
        }
        return;
    }
    // Pasted text stays plain: what comes from other programs is never taken as markup.
    if (source && source->hasText() && !source->text().isEmpty()) {
        // Announced before the insertion, as with typed text, so listeners hear of the change
        // while the field still holds the old text.
        Q_EMIT insertingText(source->text());
        insertPlainText(source->text());
    }
}

void ChatTextView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT focusGained();
}

void ChatTextView::focusOutEvent(QFocusEvent* event) {
    // The base class handles every loss of focus, including those for which focusLost is held
    // back.
    QPlainTextEdit::focusOutEvent(event);
    // Focus lost to a popup or another window keeps the panel as it is.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) {
        return;
    }
    Q_EMIT focusLost();
}

} // namespace chatscreen
