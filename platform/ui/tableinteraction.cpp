/*
 * Turns mouse, key and focus events into selection, delete requests and scrolling. A press is
 * remembered in pressed_, a move may cancel it or turn it into a swipe, and a release over the
 * same row goes to tapRow(), which Return and Enter also use. tapRow() is where the delegate hears
 * of selection changes; selectRow() and deselectRow() change the state and the live cells
 * silently. A delete is offered on the cell first, and the Delete key then passes it to the data
 * source.
 */
#include "platform/ui/tableview.h"

#include "platform/ui/style.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace platform::ui {

namespace {

// Pixels the pointer must go beyond to the left: a move of exactly 40 is not yet a swipe.
constexpr int kSwipeDistance = 40;

} // namespace

// Governs taps and press highlighting. selectRow() does not consult it, and a row already selected
// stays so.
void TableView::setAllowsSelection(bool allows) {
    allowsSelection_ = allows;
}

// Counts while the table is editing, and then setAllowsSelection() must be on as well.
void TableView::setAllowsSelectionDuringEditing(bool allows) {
    allowsSelectionEditing_ = allows;
}

// Selects without telling the delegate. A row without a rectangle is ignored, so a bad index
// leaves the old selection in place. Either cell may be missing when its row has no live cell;
// selected_ is what holds the selection then.
void TableView::selectRow(IndexPath index, bool animated, ScrollPosition position) {
    if (rectForRow(index).isNull()) {
        return;
    }
    if (selected_ && *selected_ != index) {
        if (TableCell* old = cellForRow(*selected_)) {
            old->setSelected(false, animated);
        }
    }
    selected_ = index;
    if (TableCell* cell = cellForRow(index)) {
        cell->setSelected(true, animated);
    }
    if (position != ScrollPosition::None) {
        scrollToRow(index, position, animated);
    }
}

// Does nothing unless index is the selected row, so a late call for another row cannot clear the
// current selection.
void TableView::deselectRow(IndexPath index, bool animated) {
    if (!selected_ || *selected_ != index) {
        return;
    }
    selected_.reset();
    if (TableCell* cell = cellForRow(index)) {
        cell->setSelected(false, animated);
    }
}

void TableView::setEditing(bool editing, bool animated) {
    if (editing == editing_) {
        return;
    }
    editing_ = editing;
    for (const Live& l : visible_) {
        if (l.cell) {
            l.cell->setEditing(editing, animated);
        }
    }
    // Pooled cells switch too, without animation since nobody sees them, so that they match the
    // live ones when handed out again.
    for (const auto& list : pool_) {
        for (TableCell* c : list) {
            c->setEditing(editing, false);
        }
    }
}

// The order the delegate sees is willSelectRow, didDeselectRow for the old row, didSelectRow, and
// then rowActivated goes out. Tapping the row already selected skips the deselect step but still
// reports the rest.
void TableView::tapRow(IndexPath index) {
    if (!allowsSelection_ || (editing_ && !allowsSelectionEditing_)) {
        return;
    }
    // A row showing its Delete button closes it on a tap instead of being selected.
    for (const Live& l : visible_) {
        // An open Delete button on any live row uses up the tap, even when another row was tapped.
        if (l.cell && l.cell->isShowingDeleteConfirmation()) {
            l.cell->setShowingDeleteConfirmation(false);
            return;
        }
    }
    // The delegate may send the selection to another row, or refuse it by returning no value; from
    // here on *target counts, not index.
    std::optional<IndexPath> target = delegate_ ? delegate_->willSelectRow(*this, index) : index;
    if (!target) {
        return;
    }
    if (selected_ && *selected_ != *target) {
        // Copied because deselectRow() empties selected_, and the delegate still has to be told
        // which row it was.
        const IndexPath old = *selected_;
        deselectRow(old, false);
        if (delegate_) {
            delegate_->didDeselectRow(*this, old);
        }
    }
    selectRow(*target, false);
    if (delegate_) {
        delegate_->didSelectRow(*this, *target);
    }
    Q_EMIT rowActivated(*target);
}

// With nothing selected, either direction starts from row -1 of section 0 and steps forward, which
// gives the first row of the table.
void TableView::moveSelection(int delta) {
    // Walks rows across sections.
    auto next = [this](IndexPath p, int d) -> std::optional<IndexPath> {
        p.row += d;
        while (p.section >= 0 && p.section < numberOfSections()) {
            if (p.row >= 0 && p.row < numberOfRows(p.section)) {
                return p;
            }
            p.section += d;
            if (p.section < 0 || p.section >= numberOfSections()) {
                break;
            }
            // With three rows in section 0, going down from {0, 2} makes row 3, which is out of
            // range, so the walk goes on at {1, 0}. An empty section gives row 0 or -1, fails the
            // range test and is passed over.
            p.row = d > 0 ? 0 : numberOfRows(p.section) - 1;
        }
        return std::nullopt;
    };
    std::optional<IndexPath> target = selected_ ? next(*selected_, delta) : next(IndexPath{0, -1}, 1);
    if (!target) {
        return;
    }
    selectRow(*target, false, ScrollPosition::None);
    // selectRow() does not scroll when given None, so the scroll is requested separately.
    scrollToRow(*target, ScrollPosition::None, false);
}

void TableView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Down:
        moveSelection(1);
        return;
    case Qt::Key_Up:
        moveSelection(-1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected_) {
            tapRow(*selected_);
        }
        return;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // As with a finger: the first press offers the Delete button, the second confirms it.
        if (selected_ && source_ && source_->canEditRow(*this, *selected_) &&
            (!delegate_ || delegate_->editingStyleForRow(*this, *selected_) == EditingStyle::Delete)) {
            // Without a delegate an editable row counts as deletable. The button is closed before
            // commitEditing(), while the cell still stands for this row, as the source may change
            // the table in that call.
            if (TableCell* cell = cellForRow(*selected_); cell && !cell->isShowingDeleteConfirmation()) {
                cell->setShowingDeleteConfirmation(true);
            } else {
                if (cell) {
                    cell->setShowingDeleteConfirmation(false);
                }
                source_->commitEditing(*this, EditingStyle::Delete, *selected_);
            }
        }
        return;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
        // A page at a time, gliding, as a flick would.
        const int page = verticalScrollBar()->pageStep();
        // From offset 500 with a page of 400, Page Up aims at 100 and Page Down at 900. The target
        // is not clamped here.
        const int target = contentOffset().y() + (event->key() == Qt::Key_PageDown ? page : -page);
        setContentOffset(QPoint(0, target), true);
        return;
    }
    case Qt::Key_Home:
        scrollToTop(false);
        return;
    case Qt::Key_End:
        setContentOffset(QPoint(0, verticalScrollBar()->maximum()), false);
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

namespace {

// Tests the Tab bit, so strong and wheel focus policies pass as well. isVisible() is also false
// when a parent is hidden.
bool isTabStop(const QWidget* w) {
    return (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible();
}

// The controls of a row that Tab stops at, in focus order: the row itself when it takes the focus, then
// those in it.
QList<QWidget*> tabStopsOf(QWidget* cell) {
    QList<QWidget*> stops;
    if (isTabStop(cell)) {
        stops << cell;
    }
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // cell, and widgets outside the cell are filtered out.
    for (QWidget* w = cell->nextInFocusChain(); w && w != cell; w = w->nextInFocusChain()) {
        if (cell->isAncestorOf(w) && isTabStop(w)) {
            stops << w;
        }
    }
    return stops;
}

} // namespace

// Moves Tab by row order, because the focus chain of recycled cells need not follow the rows. It
// first tries the controls of the current row, then searches neighbouring rows, then leaves the
// table. Focus outside a row gets the default handling.
bool TableView::focusNextPrevChild(bool next) {
    QWidget* focus = QApplication::focusWidget();
    TableCell* cell = nullptr;
    for (QWidget* w = focus; w && w != viewport() && !cell; w = w->parentWidget()) {
        cell = qobject_cast<TableCell*>(w);
    }
    const std::optional<IndexPath> at = cell ? indexPathForCell(cell) : std::nullopt;
    if (!at) {
        return QAbstractScrollArea::focusNextPrevChild(next);
    }
    const QList<QWidget*> here = tabStopsOf(cell);
    const qsizetype i = here.indexOf(focus);
    // With three stops and focus on the second, Tab goes to the third and Backtab to the first. An
    // index of -1, for a focused widget that is no stop itself, goes straight to the neighbouring
    // rows.
    if (i >= 0 && (next ? i + 1 < here.size() : i > 0)) {
        here[next ? i + 1 : i - 1]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // A long run of rows without controls (a list of people) is not scrolled through for ever.
    constexpr int kRowsLookedAt = 30;
    // The search scrolls as it goes; this offset is put back if no control is found.
    const QPoint offset = contentOffset();
    IndexPath index = *at;
    for (int looked = 0; looked < kRowsLookedAt; ++looked) {
        if (next) {
            while (index.section < numberOfSections() && ++index.row >= numberOfRows(index.section)) {
                // Row -1 lets the next pre-increment land on row 0; an empty section fails at once
                // and the loop moves on.
                index = {index.section + 1, -1};
            }
            if (index.section >= numberOfSections()) {
                break;
            }
        } else {
            while (index.section >= 0 && --index.row < 0) {
                if (--index.section >= 0) {
                    // One past the last row, so the next pre-decrement lands on the last one, or
                    // on -1 in an empty section.
                    index.row = numberOfRows(index.section);
                }
            }
            if (index.section < 0) {
                break;
            }
        }
        // Scrolled first, since a row out of sight may have no cell to look into.
        scrollToRow(index, ScrollPosition::None);
        if (TableCell* row = cellForRow(index)) {
            if (const QList<QWidget*> stops = tabStopsOf(row); !stops.isEmpty()) {
                (next ? stops.first() : stops.last())
                    ->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return true;
            }
        }
    }
    setContentOffset(offset);
    // Past the last row: what follows the table; before the first: the table itself.
    if (!next) {
        if (isTabStop(this)) {
            setFocus(Qt::BacktabFocusReason);
            return true;
        }
        return QAbstractScrollArea::focusNextPrevChild(next);
    }
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        // Widgets inside the table are skipped, or Tab would land in one of its cells again.
        if (!isAncestorOf(w) && w->window() == window() && isTabStop(w)) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

bool TableView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint pos = e->position().toPoint();
        pressPos_ = pos;
        swiping_.reset();
        pressed_ = indexPathForRowAt(pos);
        if (e->button() == Qt::RightButton) {
            // A right press stands in for a long press. pressed_ is dropped so that the release
            // does not also tap the row.
            if (pressed_ && delegate_) {
                delegate_->didLongPressRow(*this, *pressed_, e->globalPosition().toPoint());
            }
            pressed_.reset();
            return true;
        }
        // The same condition as in tapRow(), so a row that cannot be selected does not light up.
        if (pressed_ && allowsSelection_ && (!editing_ || allowsSelectionEditing_)) {
            if (TableCell* c = cellForRow(*pressed_)) {
                c->setHighlighted(true);
            }
        }
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        const QPoint d = e->position().toPoint() - pressPos_;
        // Up to 8 pixels of movement still count as a tap. A move to (-50, 5) is a swipe and to
        // (3, 12) cancels the press; (20, 3) just removes the highlight, so a release on the same
        // row still taps.
        if (pressed_ && (qAbs(d.y()) > 8 || qAbs(d.x()) > 8)) {
            if (TableCell* c = cellForRow(*pressed_)) {
                c->setHighlighted(false);
            }
            // A leftward swipe on an editable row offers its Delete button.
            if (d.x() < -kSwipeDistance && qAbs(d.y()) < 20 && !editing_ && source_ &&
                source_->canEditRow(*this, *pressed_) &&
                (!delegate_ || delegate_->editingStyleForRow(*this, *pressed_) == EditingStyle::Delete)) {
                swiping_ = pressed_;
            }
            if (swiping_) {
                if (TableCell* c = cellForRow(*swiping_)) {
                    c->setShowingDeleteConfirmation(true);
                }
                pressed_.reset();
            } else if (qAbs(d.y()) > 8) {
                pressed_.reset();
            }
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        const auto index = indexPathForRowAt(e->position().toPoint());
        if (pressed_) {
            if (TableCell* c = cellForRow(*pressed_)) {
                c->setHighlighted(false);
            }
            if (index && *index == *pressed_) {
                tapRow(*index);
            }
        }
        pressed_.reset();
        return true;
    }
    case QEvent::Wheel:
        if (!scrollEnabled_) {
            return true;
        }
        break;
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

bool TableView::eventFilter(QObject* watched, QEvent* event) {
    // Without the layingOut_ test, a layout pass that resizes the header or footer would start
    // another one from here. layoutVisible() is queued because a filter runs before the widget has
    // handled the event itself.
    if ((watched == tableHeader_ || watched == tableFooter_) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) && !layingOut_) {
        relayoutTops();
        updateScrollRange();
        QMetaObject::invokeMethod(
            this, [this] { layoutVisible(); }, Qt::QueuedConnection);
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace platform::ui
