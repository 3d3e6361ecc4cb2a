#include "Classes/contactlist/list/contactlisttableview.h"

#include <QResizeEvent>
#include <algorithm>

ContactListTableView::ContactListTableView(QWidget* parent)
    : platform::ui::TableView(platform::ui::TableStyle::Plain, parent) {
    connect(this, &TableView::contentOffsetChanged, this, [this] { updateSearchBar(); });
}

void ContactListTableView::setSearchBar(QWidget* bar) {
    if (bar_ == bar)
        return;
    delete bar_;
    bar_ = bar;
    if (!bar_)
        return;
    // A child of the table beside its viewport, so the rows' own handling never meets it.
    bar_->setParent(this);
    bar_->show();
    insetInited_ = false;
    prevOffsetY_ = contentOffset().y();
    barY_ = prevOffsetY_;
    tail_ = 0;
    updateInsets(true);
    updateSearchBar();
}

int ContactListTableView::barHeight() const {
    return bar_ ? std::max(bar_->height(), bar_->sizeHint().height()) : 0;
}

void ContactListTableView::revealSearchBar() {
    const int offsetY = contentOffset().y();
    prevOffsetY_ = offsetY;
    barY_ = offsetY;
    tail_ = 0;
    updateSearchBar();
}

int ContactListTableView::frameForSearchBar(int offsetY) {
    const int h = barHeight();
    int y = barY_;
    tail_ = y - offsetY;
    const int delta = offsetY - prevOffsetY_;
    prevOffsetY_ = offsetY;
    if (delta > 0 && tail_ < -h) {
        // Toward the end: the bar waits just above the visible top.
        tail_ = -h;
        y = offsetY - h;
    } else if (delta < 0 && tail_ > 0) {
        // Toward the start: the bar sticks to the visible top.
        tail_ = 0;
        y = offsetY;
    }
    const int viewportHeight = viewport()->height();
    if (offsetY < 0) {
        // Within the top inset (the start of the list, or pulled past it): whole at the top.
        tail_ = 0;
        return offsetY;
    }
    if (contentHeight() < viewportHeight + h) {
        tail_ = 0;
        return std::max(offsetY, 0);
    }
    // Otherwise it keeps its place in the content and scrolls with it, never below the end.
    y = std::min(y, contentHeight() - viewportHeight - h);
    tail_ = std::clamp(y - offsetY, -h, 0);
    return y;
}

void ContactListTableView::updateSearchBar() {
    if (!bar_)
        return;
    barY_ = frameForSearchBar(contentOffset().y());
    const QRect area = viewport()->geometry();
    const QRect frame(area.left(), area.top() + tail_, area.width(), barHeight());
    if (bar_->geometry() != frame)
        bar_->setGeometry(frame);
    bar_->raise();
}

void ContactListTableView::updateInsets(bool force) {
    const QMargins insets(0, barHeight(), 0, 0);
    if (!force && insets == contentInsets())
        return;
    setContentInsets(insets);
}

void ContactListTableView::resizeEvent(QResizeEvent* event) {
    TableView::resizeEvent(event);
    if (!bar_)
        return;
    updateInsets(!insetInited_);
    insetInited_ = true;
    updateSearchBar();
}
