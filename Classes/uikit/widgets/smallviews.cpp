/*
 * Lays out and paints a spinner with a caption, a table cell that holds them, a row of page dots
 * and a cell that lines up widgets given to it. The overlay recomputes its layout whenever its
 * text, size or animation changes, because the spinner and caption are centred as one group. In
 * the page control, clicks, arrow keys and callers all go through setCurrentPage, which keeps the
 * page in range and reports changes. The cells extend the base layout, running it first and then
 * placing their own content.
 */
#include "Classes/uikit/widgets/smallviews.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace uikit {

ProgressOverlayView::ProgressOverlayView(QWidget* parent) : QWidget(parent) {
    spinner_ = new RotatingImageView(Artwork::image(QStringLiteral("connecting_spinner.png"), 2), 0.8, this);
    spinner_->setImage(Artwork::image(QStringLiteral("connecting_spinner.png"), 2));
    spinner_->hide();
    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(schemeFont(QStringLiteral("HelveticaNeue"), 16));
    label_->setAlignment(Qt::AlignCenter);
    // Starts hidden: startAnimating shows it, and an owner that wants the caption alone has to
    // show it itself.
    hide();
}

QString ProgressOverlayView::labelText() const {
    return label_->text();
}

void ProgressOverlayView::setLabelText(const QString& text) {
    label_->setText(text);
    relayout();
}

void ProgressOverlayView::startAnimating() {
    show();
    spinner_->show();
    spinner_->startAnimating();
    relayout();
}

// Only the spinner goes away; the overlay stays up and the caption is centred again without it.
void ProgressOverlayView::stopAnimating() {
    spinner_->stopAnimating();
    spinner_->hide();
    relayout();
}

void ProgressOverlayView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ProgressOverlayView::relayout() {
    const int labelWidth = label_->sizeHint().width();
    const int spinnerSide = spinner_->height();
    // isHidden looks at the spinner's own flag, so the gap is right even before the parent window
    // is shown. At width 200 with a spinner of 20 and a caption of 80, the gap is 26, the spinner
    // starts at 47 and the caption at 73; with the spinner hidden, the caption starts at 60.
    const int gap = spinner_->isHidden() ? 0 : spinnerSide + 6;
    const int x = qCeil((width() - (gap + labelWidth)) / 2.0);
    spinner_->move(x, (height() - spinnerSide) / 2);
    label_->setGeometry(x + gap, 0, labelWidth, height());
}

ProgressViewCell::ProgressViewCell(const QString& reuseIdentifier, QWidget* parent)
    : TableCell(platform::ui::CellStyle::Default, reuseIdentifier, parent) {
    overlay_ = new ProgressOverlayView(contentView());
    // Needed because the overlay hides itself in its constructor.
    overlay_->show();
}

void ProgressViewCell::layoutContent() {
    TableCell::layoutContent();
    overlay_->setGeometry(contentView()->rect().adjusted(2, 2, -2, -2));
}

HighlightablePageControl::HighlightablePageControl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

void HighlightablePageControl::setNumberOfPages(int pages) {
    pages_ = std::max(0, pages);
    // Cutting 5 pages to 3 while on page 4 moves to page 2, without emitting currentPageChanged.
    // The inner max keeps the upper bound at 0 when there are no pages.
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    updateGeometry();
    update();
}

void HighlightablePageControl::setCurrentPage(int page) {
    // Callers may step past either end: -1 becomes 0, which on the first page is no change and
    // emits nothing.
    page = std::clamp(page, 0, std::max(0, pages_ - 1));
    if (page != current_) {
        current_ = page;
        update();
        Q_EMIT currentPageChanged(page);
    }
}

// The page is not checked against the count. A highlight beyond the last page is just not painted,
// and appears if the count grows to include it.
void HighlightablePageControl::setHighlighted(bool on, int page) {
    if (on) {
        highlighted_.insert(page);
    } else {
        highlighted_.remove(page);
    }
    update();
}

void HighlightablePageControl::removeAllHighlights() {
    highlighted_.clear();
    update();
}

QSize HighlightablePageControl::sizeHint() const {
    return {std::max(20, pages_ * 16), 24};
}

void HighlightablePageControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int total = pages_ * 16;
    // Each dot has a slot 16 wide. Five pages in a width of 100 start at 10, with centres at 18,
    // 34, 50, 66 and 82.
    const int x0 = (width() - total) / 2;
    for (int i = 0; i < pages_; ++i) {
        QColor c = highlighted_.contains(i) ? highlightedPageColor : QColor(0x94, 0x94, 0x94);
        if (i != current_) {
            c.setAlphaF(0.45f);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(x0 + i * 16 + 8, height() / 2.0), 3.5, 3.5);
    }
}

void HighlightablePageControl::mousePressEvent(QMouseEvent* event) {
    // A click moves one page towards its side of the control, whichever dot it lands on.
    setCurrentPage(event->position().x() < width() / 2.0 ? current_ - 1 : current_ + 1);
}

void HighlightablePageControl::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left) {
        setCurrentPage(current_ - 1);
    } else if (event->key() == Qt::Key_Right) {
        setCurrentPage(current_ + 1);
    } else {
        QWidget::keyPressEvent(event);
    }
}

CustomViewTableCell::CustomViewTableCell(QWidget* parent)
    : TableCell(platform::ui::CellStyle::Default, {}, parent) {}

// The cell owns the views it is given. The previous ones are deleted first, so the new list must
// not contain any of them.
void CustomViewTableCell::setViews(const QList<QWidget*>& views) {
    removeAllViews();
    views_ = views;
    for (QWidget* v : views_) {
        v->setParent(contentView());
        v->show();
    }
    layoutContent();
}

void CustomViewTableCell::removeAllViews() {
    // Deletes at once, not through the event loop, so it must not be called from a signal handler
    // of one of these views.
    qDeleteAll(views_);
    views_.clear();
}

// In a row, views keep their hinted width and are centred vertically; in a column they take the
// full width and their hinted height. With a left edge of 10, a spacing of 8 and a first view 40
// wide, the second starts at 58.
void CustomViewTableCell::layoutContent() {
    TableCell::layoutContent();
    const QRect room = contentView()->rect().marginsRemoved(padding);
    int pos = horizontal ? room.left() : room.top();
    for (QWidget* v : views_) {
        const QSize s = v->sizeHint();
        if (horizontal) {
            v->setGeometry(pos, room.top() + (room.height() - s.height()) / 2, s.width(), s.height());
            pos += s.width() + horizontalSpacing;
        } else {
            v->setGeometry(room.left(), pos, room.width(), s.height());
            pos += s.height() + verticalSpacing;
        }
    }
}

} // namespace uikit
