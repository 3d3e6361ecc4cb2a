/*
 * Draws a button that sizes itself, switches a text editor between a painted label and live
 * editing as the focus comes and goes, and hands delayed calls to the platform clock. The button's
 * sizing and painting share one left inset, so sizeToFit has to run again after a title or icon
 * change for the two to agree. The text view holds its text twice, in the editor's document and in
 * a stored copy, and the copy is what is painted while covered.
 */
#include "Classes/uikit/widgets/inputs.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "platform/foundation/clock.h"

#include <QPainter>

namespace uikit {

MCButton::MCButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setFont(schemeFont(QStringLiteral("HelveticaNeue-Bold"), 13));
}

void MCButton::setIconImage(const QImage& icon) {
    icon_ = icon;
    update();
}

// A title 60 wide with an icon 16 wide gives 60 + 20 + 16 + 12 = 108 and an inset of 22. The same
// icon with no title gives 28, which the minimum raises to 45.
void MCButton::sizeToFit() {
    int w = 0;
    if (!text().isEmpty()) {
        w = std::min(140, fontMetrics().horizontalAdvance(text()));
        if (w > 0) {
            w += 20;
        }
    }
    inset_ = 0;
    if (!icon_.isNull()) {
        const int iconWidth = static_cast<int>(icon_.deviceIndependentSize().width());
        w += iconWidth + 12;
        inset_ = iconWidth + 6;
    }
    resize(std::max(w, 45), height());
    update();
}

void MCButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x1B, 0x3A, 0x5C), 1));
    p.setBrush(isDown() ? QColor(0x22, 0x4C, 0x78) : QColor(0x2E, 0x5E, 0x8E));
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
    if (!icon_.isNull()) {
        const QSizeF s = icon_.deviceIndependentSize();
        p.drawImage(QPointF(12, (height() - s.height()) / 2 + 1), icon_);
    }
    p.setPen(Qt::white);
    p.drawText(rect().adjusted(inset_, 0, 0, 0), Qt::AlignCenter, text());
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x86, 0xC6, 0x55), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
    }
}

MCCoveredTextView::MCCoveredTextView(QWidget* parent) : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
}

void MCCoveredTextView::setText(const QString& text) {
    assigned_ = text;
    setPlainText(text);
    // Dropping the focus runs focusOutEvent, which copies the document back into assigned_. The
    // document therefore has to hold the new text already, or the old one would be stored again.
    if (hasFocus()) {
        clearFocus();
    }
    covered_ = true;
    viewport()->update();
}

void MCCoveredTextView::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    covered_ = false;
    viewport()->update();
}

void MCCoveredTextView::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    // Edits reach text() and hasText() only here; while the user is typing, both still answer from
    // the text before editing.
    assigned_ = toPlainText();
    covered_ = true;
    viewport()->update();
}

void MCCoveredTextView::paintEvent(QPaintEvent* event) {
    if (!covered_) {
        QPlainTextEdit::paintEvent(event);
        return;
    }
    // Covered: the text as a label at the top, as it reads before editing.
    QPainter p(viewport());
    p.fillRect(viewport()->rect(), Qt::white);
    p.setPen(palette().color(QPalette::Text));
    p.drawText(viewport()->rect().adjusted(1, -1, -15, 0), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
               assigned_);
}

MCSelectableLabel::MCSelectableLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
}

void performAfterDelay(QObject* context, double seconds, std::function<void()> fn) {
    // The cast cuts fractions of a millisecond, so 0.0015 seconds becomes 1 ms.
    platform::Clock::instance().callAfter(static_cast<std::int64_t>(seconds * 1000), context, std::move(fn));
}

} // namespace uikit
