/*
 * Lays out and drives several table rows, the message table and a paging scroll view. The two
 * picker rows turn clicks and keys into a focus request through PickerInput, which puts their
 * picker in the window's input slot. Rows that override layoutContent() let the base class place
 * its parts first and then adjust them by measured text or view size. The message table filters
 * the whole application's mouse events and sorts its own drags into swipes and scrolls, while the
 * scroll view sends keys, wheel and resizes through scrollToPage().
 */
#include "Classes/uikit/cells/morecells.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "platform/ui/style.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <cmath>

namespace uikit {

using platform::ui::TableCell;

// The TableCell base is built before PickerInput, whose constructor already sets the focus policy
// on the row, and destroyed after it, so the row is still a widget when PickerInput empties the
// input slot. Keep the bases in this order.
KVPickerCell::KVPickerCell(QWidget* parent)
    : TableCell(platform::ui::CellStyle::Value1, {}, parent), PickerInput(this) {}

void KVPickerCell::mouseReleaseEvent(QMouseEvent* event) {
    TableCell::mouseReleaseEvent(event);
    becomeFirstResponder();
}

void KVPickerCell::keyPressEvent(QKeyEvent* event) {
    // When takeKey() returns true it has already asked for the focus, so listeners of
    // keyActivated() run after that request.
    if (!takeKey(*event)) {
        TableCell::keyPressEvent(event);
        return;
    }
    Q_EMIT keyActivated();
}

KVSearchPickerCell::KVSearchPickerCell(QWidget* parent, const QString& reuseIdentifier)
    : KVSearchDisplayCell(parent, reuseIdentifier), PickerInput(this) {
    indicator_ = new QLabel(contentView());
    indicator_->setObjectName(QStringLiteral("dropdownIndicator"));
    // Without this the mark would take the clicks on it, and the row would not see them.
    indicator_->setAttribute(Qt::WA_TransparentForMouseEvents);
    updateIndicator();
    configureWithSelection(false);
}

void KVSearchPickerCell::setIndicatorHidden(bool hidden) {
    indicatorHidden_ = hidden;
    indicator_->setVisible(!hidden);
    layoutContent();
}

void KVSearchPickerCell::setValueText(const QString& text, bool empty) {
    // The whole text is kept here because layoutContent() may write a shortened form into the
    // label; each layout shortens from this copy, so a widened row gets its text back.
    valueText_ = text;
    value()->setText(text);
    platform::ui::Style::setTextColor(value(),
                                      AppearanceManager::sharedManager().colorForKey(
                                          empty ? QStringLiteral("kAppearance_Scheme_FormValueEmptyColor")
                                                : QStringLiteral("kAppearance_Scheme_FormValueColor")));
    layoutContent();
}

void KVSearchPickerCell::setSelected(bool selected, bool animated) {
    KVSearchDisplayCell::setSelected(selected, animated);
    // Both states are read back after the base class changed its own, so a row that loses its
    // selection while still highlighted keeps the white label.
    configureWithSelection(isSelected() || isHighlighted());
}

void KVSearchPickerCell::setHighlighted(bool highlighted, bool animated) {
    KVSearchDisplayCell::setHighlighted(highlighted, animated);
    configureWithSelection(isSelected() || isHighlighted());
}

void KVSearchPickerCell::configureWithSelection(bool selected) {
    platform::ui::Style::setTextColor(label(),
                                      selected ? QColor(Qt::white)
                                               : AppearanceManager::sharedManager().colorForKey(
                                                     QStringLiteral("kAppearance_Scheme_FormLabelColor")));
}

void KVSearchPickerCell::updateIndicator() {
    // A fresh label has a null pixmap and must be drawn even if the ratios happen to match.
    if (indicator_->pixmap().devicePixelRatio() == devicePixelRatioF() && !indicator_->pixmap().isNull()) {
        return;
    }
    const QImage image = Artwork::image(QString::fromLatin1(kIndicatorImage), devicePixelRatioF());
    indicator_->setPixmap(QPixmap::fromImage(image));
    // The size is in points, so the layout stays the same whatever the pixel ratio of the image.
    indicator_->resize(Artwork::pointSize(QString::fromLatin1(kIndicatorImage)));
}

void KVSearchPickerCell::layoutContent() {
    KVSearchDisplayCell::layoutContent();
    updateIndicator(); // drawn again when the row moved to a screen of another scale
    const int W = contentView()->width(), H = contentView()->height();
    const int P = kPaddingX;
    const QSize mark = indicator_->size();
    int right = W - P;
    // From here on `right` is the edge that the next part to the left must not cross: first the
    // padding, then the mark, then the value.
    if (!indicatorHidden_) {
        indicator_->move(right - mark.width(), (H - mark.height()) / 2);
        right = indicator_->x();
    }
    if (!onlyLabel) {
        const QRect v = value()->geometry();
        // A label longer than its half of the row moves the value along rather than being cut, while
        // the value keeps room of its own.
        const int labelEnd = P + label()->fontMetrics().horizontalAdvance(label()->text());
        // With the value at 100, the right edge at 300 and a label ending at 130, the value moves
        // to 130 and is 170 wide. A label that would reach the right edge or pass it leaves the
        // value in place and is cut instead.
        const int x = labelEnd > v.x() && labelEnd < right ? labelEnd : v.x();
        value()->setGeometry(x, v.y(), std::max(0, right - x), v.height());
        right = x;
        // Shortened only at a size the row is shown at: a hidden row keeps the default size.
        if (!valueText_.isNull()) {
            const QString shown =
                isVisible() ? value()->fontMetrics().elidedText(valueText_, Qt::ElideRight, value()->width())
                            : valueText_;
            value()->setText(shown);
            value()->setToolTip(shown == valueText_ ? QString() : valueText_);
        }
    }
    const QRect l = label()->geometry();
    label()->setGeometry(P, l.y(), std::max(0, right - P), l.height());
}

void KVSearchPickerCell::showEvent(QShowEvent* event) {
    KVSearchDisplayCell::showEvent(event);
    // Layouts made while the row was hidden put in the unshortened value; now that the row is
    // visible the value is measured against its real width.
    layoutContent();
}

void KVSearchPickerCell::mouseReleaseEvent(QMouseEvent* event) {
    KVSearchDisplayCell::mouseReleaseEvent(event);
    if (hasPicker()) {
        becomeFirstResponder();
    }
}

bool KVSearchPickerCell::hasPicker() const {
    // Either view is enough: a row with just a toolbar still takes the focus.
    return inputView() || inputAccessoryView();
}

void KVSearchPickerCell::keyPressEvent(QKeyEvent* event) {
    // A row without a picker (one that leads to a list) leaves its keys to the table.
    if (!hasPicker() || !takeKey(*event)) {
        KVSearchDisplayCell::keyPressEvent(event);
    }
}

namespace {

// Height of the label's text wrapped to `width`, or 0 for no text. The width is raised to at least
// 1 because callers subtract margins and can arrive at zero or less on a narrow row.
int textHeight(const QLabel* label, int width) {
    if (label->text().isEmpty()) {
        return 0;
    }
    return QFontMetrics(label->font())
        .boundingRect(QRect(0, 0, std::max(1, width), 1000), Qt::TextWordWrap, label->text())
        .height();
}

} // namespace

TallCell::TallCell(QWidget* parent) : UICell(parent) {
    labelWidth = 150;
    text_ = new QLabel;
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(schemeFont(QStringLiteral("HelveticaNeue"), 15));
    setView(text_);
}

int TallCell::workingWidth() const {
    // A row without an accessory gives up 20 at the right: a content width of 320 works out as
    // 300, with an accessory as 320.
    return contentView()->width() - (accessory() == platform::ui::CellAccessory::None ? 20 : 0);
}

int TallCell::idealHeight() const {
    if (text_->text().isEmpty()) {
        return 0;
    }
    const int w = workingWidth();
    if (textHeight(text_, w - 20 - labelWidth - 10) < 30) {
        return 46;
    }
    // The 52 is what layoutContent() keeps around a text under the name: 40 above it and 12 below.
    return textHeight(text_, w - 20) + 52;
}

void TallCell::layoutContent() {
    TableCell::layoutContent();
    const int w = workingWidth();
    const int H = contentView()->height();
    // An empty text measures 0 and so takes the side-by-side branch.
    if (textHeight(text_, w - labelWidth - 10) >= 30) {
        nameLabel()->setGeometry(12, 12, labelWidth - 12, 22);
        text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        text_->setGeometry(12, 40, w - 12, H - 52);
    } else {
        nameLabel()->setGeometry(12, 12, labelWidth - 12, H - 24);
        text_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The text begins 22 past the name column and ends 12 before the working width: at 300
        // with a name column of 150 it runs from 172 to 288.
        text_->setGeometry(labelWidth + 22, 12, w - labelWidth - 34, H - 24);
    }
}

CenteredCell::CenteredCell(QWidget* parent) : TableCell(platform::ui::CellStyle::Default, {}, parent) {}

void CenteredCell::setCenteredView(QWidget* view) {
    if (view_ && view_ != view) {
        // Deletion waits for the event loop, so the old view may be replaced from inside one of
        // its own handlers. Passing the same view again deletes nothing, and null just removes the
        // old one.
        view_->deleteLater();
    }
    view_ = view;
    if (view_) {
        view_->setParent(contentView());
        // Changing a widget's parent hides it.
        view_->show();
    }
    layoutContent();
}

void CenteredCell::layoutContent() {
    TableCell::layoutContent();
    // The pointer also turns null by itself when the view is deleted elsewhere.
    if (!view_) {
        return;
    }
    const QRect c = contentView()->rect();
    const QSize s = view_->size();
    // The view keeps its own size and is merely moved. Half points are rounded: 40 wide in a row
    // of 101 gives 30.5, so x is 31.
    view_->move(int(std::lround((c.width() - s.width()) / 2.0)),
                int(std::lround(c.y() + c.height() / 2.0 - s.height() / 2.0)));
}

HistoryTableView::HistoryTableView(QWidget* parent) : TableView(platform::ui::TableStyle::Plain, parent) {
    QPalette p = palette();
    p.setColor(QPalette::Base, AppearanceManager::sharedManager().colorForKey(
                                   QStringLiteral("kAppearance_HistoryViewBackgroundColor")));
    setPalette(p);
    // Rows take the mouse before the viewport does, so the drags are watched on the way in.
    qApp->installEventFilter(this);
}

// `root` itself is not tested. A matching widget is returned before its children are looked at, so
// the outermost match on a branch wins; a branch without a match passes the search on to the next
// sibling.
QWidget* HistoryTableView::descendantWidget(QWidget* root, QPoint point, const QMetaObject* type) {
    if (!root) {
        return nullptr;
    }
    for (QObject* child : root->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || !w->isVisible() || !w->geometry().contains(point)) {
            continue;
        }
        if (type->cast(w)) {
            return w;
        }
        // A child's geometry is in its parent's coordinates, so the point is shifted on the way
        // down: (50, 40) in a child at (30, 10) becomes (20, 30).
        if (QWidget* inner = descendantWidget(w, point - w->pos(), type)) {
            return inner;
        }
    }
    return nullptr;
}

bool HistoryTableView::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    const QEvent::Type type = event->type();
    const bool mouse =
        type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    // The filter sits on the application, so events of every widget pass here; all but mouse
    // events in this table's viewport or below it go straight to the base class.
    if (!mouse || !widget || (widget != viewport() && !viewport()->isAncestorOf(widget))) {
        return TableView::eventFilter(watched, event);
    }
    auto* m = static_cast<QMouseEvent*>(event);
    // The events arrive at different row widgets, each with local coordinates of its own; the
    // viewport gives the whole drag one origin.
    const QPoint at = viewport()->mapFromGlobal(m->globalPosition().toPoint());
    if (type == QEvent::MouseButtonPress && m->button() == Qt::LeftButton) {
        start_ = at;
        pressed_ = true;
        swiping_ = scrolling_ = false;
        // The press is let through, since it is not yet known whether this will be a click, a
        // scroll or a swipe.
        return false;
    }
    if (!pressed_) {
        return false;
    }
    const QPoint delta = at - start_;
    if (type == QEvent::MouseMove) {
        if (!swiping_ && !scrolling_) {
            // A move of (9, 3) makes a swipe, (5, 6) a scroll, and (6, 2) leaves it open for the
            // next move. Once made, the choice holds until the next left press.
            if (std::abs(delta.x()) >= 8 && std::abs(delta.y()) <= 4) {
                swiping_ = true;
                Q_EMIT swipeBegan(start_);
            } else if (std::abs(delta.y()) > 4) {
                scrolling_ = true;
            }
        }
        if (swiping_) {
            // The move that decides the swipe is reported too, right after swipeBegan(). Taking
            // the event keeps the rows and the table from acting on it.
            Q_EMIT swipeMoved(delta);
            return true;
        }
        return false;
    }
    pressed_ = false;
    if (swiping_) {
        // Cleared before the signal, so isSwiping() is already false for the receivers of
        // swipeEnded().
        swiping_ = false;
        Q_EMIT swipeEnded(delta);
        // The row under the finger gets no click from a swipe.
        return true;
    }
    return false;
}

PageableScrollView::PageableScrollView(QWidget* parent) : QScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    QPalette p = palette();
    p.setColor(QPalette::Window, AppearanceManager::sharedManager().colorForKey(
                                     QStringLiteral("kAppearance_UIScrollViewBackgroundColor")));
    setPalette(p);
}

int PageableScrollView::pageCount() const {
    const int w = viewport()->width();
    // Rounded up: content 650 wide in a view of 320 makes 3 pages. The result is at least 1, which
    // keeps the range for the clamp in scrollToPage() valid.
    return w > 0 && widget() ? std::max(1, (widget()->width() + w - 1) / w) : 1;
}

int PageableScrollView::currentPage() const {
    return page_;
}

void PageableScrollView::scrollToPage(int page) {
    page = std::clamp(page, 0, pageCount() - 1);
    // Set even when the page is unchanged, because a resize moves the offset of the same page. The
    // scroll bar stops at its maximum, so a last page that is not full shows the end of the
    // content.
    horizontalScrollBar()->setValue(page * viewport()->width());
    if (page != page_) {
        page_ = page;
        Q_EMIT pageChanged(page);
    }
}

void PageableScrollView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right) {
        // At the first or last page the clamp leaves the page as it is, and the key is still
        // taken.
        scrollToPage(page_ + (event->key() == Qt::Key_Right ? 1 : -1));
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void PageableScrollView::wheelEvent(QWheelEvent* event) {
    const QPoint d = event->angleDelta();
    // The larger axis decides, the vertical one on a tie, and each event with a movement turns one
    // page whatever its size.
    const int step = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
    if (step != 0) {
        scrollToPage(page_ + (step < 0 ? 1 : -1));
    }
    event->accept();
}

void PageableScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (widget()) {
        widget()->resize(widget()->width(), viewport()->height());
    }
    // Page 1 starts at 320 in a view 320 wide but at 400 in one 400 wide. A wider view can also
    // have fewer pages, and then pageChanged() is sent.
    scrollToPage(page_);
}

} // namespace uikit
