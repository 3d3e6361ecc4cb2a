/*
 * Lays out a sectioned, scrolling list and keeps cell widgets only for the rows in sight, taking
 * them back into a pool as they leave. The data source and delegate are asked for counts, titles
 * and heights while the layout is built, and for cells and views while it is shown. The order is
 * fixed: section tops first, then the scroll range, then the visible rows, since each step reads
 * the result of the one before. Content coordinates start at the top of the table header widget;
 * subtracting the scroll bar value less the top inset gives viewport coordinates. A layout pass
 * cannot nest inside another, so a reload asked for during one is queued.
 */
#include "platform/ui/tableview.h"

#include "platform/ui/animation.h"
#include "platform/ui/style.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QScroller>
#include <QSet>
#include <algorithm>

namespace platform::ui {

// Default answers of the delegate.
int TableDelegate::heightForRow(TableView&, IndexPath) {
    // A negative height means "no opinion": buildSection then falls back to the table's own row
    // height. Zero is a real answer and gives a row of no height.
    return -1;
}
int TableDelegate::heightForHeader(TableView&, int) {
    return -1;
}
int TableDelegate::heightForFooter(TableView&, int) {
    return -1;
}
QWidget* TableDelegate::viewForHeader(TableView&, int) {
    return nullptr;
}
QWidget* TableDelegate::viewForFooter(TableView&, int) {
    return nullptr;
}
std::optional<IndexPath> TableDelegate::willSelectRow(TableView&, IndexPath index) {
    return index;
}
void TableDelegate::didSelectRow(TableView&, IndexPath) {}
void TableDelegate::didDeselectRow(TableView&, IndexPath) {}
void TableDelegate::accessoryButtonTapped(TableView&, IndexPath) {}
void TableDelegate::didLongPressRow(TableView&, IndexPath, QPoint) {}
// The same style configureCell assumes when there is no delegate. It matters only for rows the
// data source lets be edited.
EditingStyle TableDelegate::editingStyleForRow(TableView&, IndexPath) {
    return EditingStyle::Delete;
}
QString TableDelegate::titleForDeleteConfirmation(TableView&, IndexPath) {
    return {};
}
bool TableDelegate::shouldIndentWhileEditing(TableView&, IndexPath) {
    return true;
}
void TableDelegate::willDisplayCell(TableView&, TableCell*, IndexPath) {}
void TableDelegate::didEndDisplayingCell(TableView&, TableCell*, IndexPath) {}
void TableDelegate::didScroll(TableView&) {}

namespace {

// Pixels left free on each side of a row in grouped tables; in a 320 wide viewport the rows are
// 300 wide.
constexpr int kGroupedMargin = 10;

// The default header and footer: the section's title, painted.
class SectionLabel : public QWidget {
public:
    SectionLabel(QWidget* parent, const QString& text, bool plain, bool footer)
        : QWidget(parent), text_(text), plain_(plain), footer_(footer) {
        setAccessibleName(text);
        // Clicks and touches pass through the label to the widgets beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const Style& style = Style::current();
        if (plain_ && !footer_) {
            p.fillRect(rect(), style.color(StyleColor::SectionHeader));
            p.setPen(style.color(StyleColor::SeparatorLight));
            p.drawLine(0, 0, width(), 0);
            p.setPen(style.color(StyleColor::Separator));
            p.drawLine(0, height() - 1, width(), height() - 1);
        }
        p.setFont(style.font(footer_ ? StyleFont::SectionFooter : StyleFont::SectionHeader));
        // The grouped side margins of 20 belong with the 40 that buildSection takes off the width
        // when it measures a footer title; change both together, or the wrapped text no longer
        // fits the measured height.
        const QRect box = plain_ ? rect().adjusted(12, 0, -12, 0) : rect().adjusted(20, 6, -20, -4);
        const int flags =
            (plain_ ? Qt::AlignVCenter : (footer_ ? Qt::AlignTop | Qt::AlignHCenter : Qt::AlignBottom)) |
            Qt::TextWordWrap | (footer_ ? 0 : Qt::AlignLeft);
        // Headers are drawn twice: a translucent white copy one pixel lower, then the real text
        // over it. The copy has to come first or it would cover the text.
        if (!footer_) {
            p.setPen(QColor(255, 255, 255, 200));
            p.drawText(box.translated(0, 1), flags, text_);
        }
        p.setPen(footer_ ? style.color(StyleColor::SecondaryText)
                         : style.color(StyleColor::SectionHeaderText));
        p.drawText(box, flags, text_);
    }

private:
    QString text_;
    bool plain_;
    bool footer_;
};

} // namespace

TableView::TableView(TableStyle style, QWidget* parent) : QAbstractScrollArea(parent), style_(style) {
    setObjectName(QStringLiteral("tableView"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    separatorColor_ = Style::current().color(StyleColor::Separator);
    background_ = style == TableStyle::Grouped ? Style::current().color(StyleColor::GroupedBackground)
                                               : Style::current().color(StyleColor::CellBackground);
    // Qt is told not to clear the viewport before painting, so paintEvent must fill the whole
    // exposed area itself or old pixels stay on screen.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(rowHeight_);
    // A thin indicator rather than a desktop scroll bar, as lists on a phone have.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 7px; margin: 2px 1px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(0, 0, 0, 70); border-radius: 3px; min-height: 36px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(0, 0, 0, 110); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // Kinetic scrolling answers to touch only; a mouse drag is not taken as a scroll.
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    QScrollerProperties props = QScroller::scroller(viewport())->scrollerProperties();
    props.setScrollMetric(QScrollerProperties::OvershootDragResistanceFactor, 0.5);
    props.setScrollMetric(QScrollerProperties::VerticalOvershootPolicy,
                          QVariant::fromValue(QScrollerProperties::OvershootWhenScrollable));
    QScroller::scroller(viewport())->setScrollerProperties(props);
}

TableView::~TableView() {
    // Cells and headers are children of the viewport and go with it; nothing is told.
    source_ = nullptr;
    delegate_ = nullptr;
}

void TableView::setDataSource(TableDataSource* source) {
    source_ = source;
    reloadData();
}

void TableView::setDelegate(TableDelegate* delegate) {
    delegate_ = delegate;
    reloadData();
}

void TableView::setRowHeight(int height) {
    // At least 1, which also keeps the scroll bar's single step from being zero.
    rowHeight_ = qMax(1, height);
    verticalScrollBar()->setSingleStep(rowHeight_);
    reloadData();
}

int TableView::sectionHeaderHeight() const {
    return headerHeight_;
}

// A negative value gives the choice back to buildSection, which then picks a height by style and
// title. A height from the delegate goes before this one.
void TableView::setSectionHeaderHeight(int height) {
    headerHeight_ = height;
    reloadData();
}

int TableView::sectionFooterHeight() const {
    return footerHeight_;
}

void TableView::setSectionFooterHeight(int height) {
    footerHeight_ = height;
    reloadData();
}

// Shared by the table header and footer. The table owns what it is given: a widget replaced by
// another is deleted later, while setting the same one again keeps it. Passing null just empties
// the slot.
void TableView::adoptDecoration(QPointer<QWidget>& slot, QWidget* widget) {
    if (slot && slot != widget) {
        slot->deleteLater();
    }
    slot = widget;
    if (widget) {
        widget->setParent(viewport());
        widget->installEventFilter(this);
        // Changing the parent hides a widget, so it has to be shown again.
        widget->show();
    }
    relayoutTops();
    updateScrollRange();
    layoutVisible();
}

// A widget that was given a size keeps it; otherwise its size hint counts. placeDecorations sets
// the geometry, which marks the widget as sized, so a hint of 60 used at the first placement is
// afterwards read back as its height of 60.
int TableView::decorationHeight(const QWidget* widget) {
    if (!widget) {
        return 0;
    }
    return widget->testAttribute(Qt::WA_Resized) && widget->height() > 0
               ? widget->height()
               : qMax(0, widget->sizeHint().height());
}

void TableView::setTableHeaderWidget(QWidget* widget) {
    adoptDecoration(tableHeader_, widget);
}

// Hands the widget back to the caller instead of deleting it. It remains a hidden child of the
// viewport, and would be destroyed with it, until the caller gives it another parent.
QWidget* TableView::takeTableHeaderWidget() {
    QWidget* header = tableHeader_;
    if (!header) {
        return nullptr;
    }
    header->removeEventFilter(this);
    header->hide();
    tableHeader_ = nullptr;
    relayoutTops();
    updateScrollRange();
    layoutVisible();
    return header;
}

void TableView::setTableFooterWidget(QWidget* widget) {
    adoptDecoration(tableFooter_, widget);
}

// Owned like the decorations, but it takes no part in the content height. Whether it shows is
// settled in placeDecorations by the row count, so it is not shown here.
void TableView::setEmptyPlaceholder(QWidget* widget) {
    if (placeholder_ && placeholder_ != widget) {
        placeholder_->deleteLater();
    }
    placeholder_ = widget;
    if (widget) {
        widget->setParent(viewport());
    }
    placeDecorations();
}

bool TableView::isShowingPlaceholder() const {
    // Visibility is judged relative to the viewport, so the answer is right even while the window
    // itself is not shown.
    return placeholder_ && placeholder_->isVisibleTo(viewport());
}

void TableView::setContentInsets(const QMargins& insets) {
    const QPoint offset = contentOffset();
    // An offset of minus the top inset is scroll bar value 0. This has to be noted before the
    // insets change, so that a table resting at its top still rests there with the new ones.
    const bool atTop = offset.y() <= -insets_.top();
    insets_ = insets;
    updateScrollRange();
    if (atTop) {
        verticalScrollBar()->setValue(0);
    }
    layoutVisible();
}

QPoint TableView::contentOffset() const {
    return QPoint(0, verticalScrollBar()->value() - insets_.top());
}

void TableView::setContentOffset(QPoint offset, bool animated) {
    // Turns an offset back into a scroll bar value and holds it in range: with a top inset of 20,
    // an offset of -20 gives 0 and one of 100 gives 120. The x part is ignored.
    const int value = qBound(0, offset.y() + insets_.top(), verticalScrollBar()->maximum());
    if (animated && !Animator::isInstant()) {
        QScrollBar* bar = verticalScrollBar();
        AnimationOptions o;
        o.durationMs = 250;
        o.easing = QEasingCurve::OutCubic;
        Animator::animate(bar, "value", value, o, {}, "tableScroll");
        return;
    }
    // A scroll animation still running would overwrite the value set below.
    Animator::stop(verticalScrollBar(), "tableScroll");
    verticalScrollBar()->setValue(value);
}

int TableView::contentHeight() const {
    return contentHeight_;
}

// Here only the bar's visibility changes; its range stays, so setContentOffset goes on working
// while scrolling is off.
void TableView::setScrollEnabled(bool enabled) {
    scrollEnabled_ = enabled;
    setVerticalScrollBarPolicy(enabled ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

int TableView::groupedMargin() const {
    return style_ == TableStyle::Grouped ? kGroupedMargin : 0;
}

// Asks the source and delegate for everything about one section and turns it into heights. Row
// tops are relative to the section, so a section can move without touching its rows. With a header
// of 23, two rows of 44 and no footer, the row tops are 23 and 67 and the height is 111.
TableView::Section TableView::buildSection(int s) {
    Section sec;
    const int rows = source_ ? qMax(0, source_->numberOfRows(*this, s)) : 0;
    if (source_) {
        sec.headerTitle = source_->titleForHeader(*this, s);
        sec.footerTitle = source_->titleForFooter(*this, s);
    }
    // Three sources in order: the delegate, the table-wide height, then a default by style. Only a
    // negative value passes on to the next; 0 stops the search and leaves no header.
    int h = delegate_ ? delegate_->heightForHeader(*this, s) : -1;
    if (h < 0) {
        h = headerHeight_;
    }
    if (h < 0) {
        if (style_ == TableStyle::Plain) {
            h = sec.headerTitle.isEmpty() ? 0 : 23;
        } else {
            // Without a title only a gap remains, 20 above the first section and 10 above later
            // ones. With a title the first section also gets 10 more than the rest, 46 against 36.
            h = sec.headerTitle.isEmpty() ? (s == 0 ? 20 : 10) : (s == 0 ? 46 : 36);
        }
    }
    sec.headerHeight = h;
    int f = delegate_ ? delegate_->heightForFooter(*this, s) : -1;
    if (f < 0) {
        f = footerHeight_;
    }
    if (f < 0) {
        if (sec.footerTitle.isEmpty()) {
            f = style_ == TableStyle::Plain ? 0 : 10;
        } else {
            const QFontMetrics fm(Style::current().font(StyleFont::SectionFooter));
            // The footer is measured as wrapped text, so its height depends on the viewport width;
            // resizeEvent rebuilds the layout for this reason. A 320 wide viewport leaves 280 for
            // the text, and two lines of 15 pixels would give 30 + 16 = 46. The floor of 100 keeps
            // a very narrow viewport from producing an extremely tall footer.
            const int w = qMax(100, viewport()->width() - 40);
            f = fm.boundingRect(QRect(0, 0, w, 10000), Qt::TextWordWrap, sec.footerTitle).height() + 16;
        }
    }
    sec.footerHeight = f;
    sec.rowHeights.resize(size_t(rows));
    sec.rowTops.resize(size_t(rows));
    int y = sec.headerHeight;
    for (int r = 0; r < rows; ++r) {
        int rh = delegate_ ? delegate_->heightForRow(*this, IndexPath{s, r}) : -1;
        if (rh < 0) {
            rh = rowHeight_;
        }
        sec.rowHeights[size_t(r)] = rh;
        sec.rowTops[size_t(r)] = y;
        y += rh;
    }
    sec.height = y + sec.footerHeight;
    return sec;
}

// Stacks the sections below the header widget: with a 60 pixel header and sections of 111 and 200,
// the tops are 60 and 171 and the footer widget starts at 371. It must run after any change to a
// section or decoration height. The tops never decrease as long as section heights are not
// negative, and the binary searches rely on that.
void TableView::relayoutTops() {
    int y = decorationHeight(tableHeader_);
    for (Section& sec : sections_) {
        sec.top = y;
        y += sec.height;
    }
    contentHeight_ = y + decorationHeight(tableFooter_);
}

// Asks for every section and row height, so its cost grows with the table. While it runs,
// numberOfRows answers 0 for the sections not yet built.
void TableView::rebuildLayout() {
    sections_.clear();
    const int n = source_ ? qMax(0, source_->numberOfSections(*this)) : 0;
    sections_.reserve(size_t(n));
    for (int s = 0; s < n; ++s) {
        sections_.push_back(buildSection(s));
    }
    relayoutTops();
}

// Content of 1000 with insets of 20 and 10 in a 480 high viewport gives a range of 0 to 550.
// Content that fits gives 0 to 0. A shrinking range may pull the current value down, which scrolls
// the table, so the section tops must be up to date by now.
void TableView::updateScrollRange() {
    const int total = contentHeight_ + insets_.top() + insets_.bottom();
    const int max = qMax(0, total - viewport()->height());
    QScrollBar* bar = verticalScrollBar();
    // A page is one row short of the viewport, so a row of context stays in sight after paging.
    bar->setPageStep(qMax(1, viewport()->height() - rowHeight_));
    bar->setRange(0, max);
}

int TableView::viewportTopInContent() const {
    return verticalScrollBar()->value() - insets_.top();
}

int TableView::numberOfRows(int section) const {
    return section >= 0 && section < int(sections_.size()) ? int(sections_[size_t(section)].rowHeights.size())
                                                           : 0;
}

// In content coordinates, whether or not the row is in sight. An index outside the table gives a
// null rectangle, which reloadData and scrollToRow use as the test for a row that does not exist.
QRect TableView::rectForRow(IndexPath index) const {
    if (index.section < 0 || index.section >= int(sections_.size())) {
        return {};
    }
    const Section& sec = sections_[size_t(index.section)];
    if (index.row < 0 || index.row >= int(sec.rowHeights.size())) {
        return {};
    }
    const int m = groupedMargin();
    return QRect(m, sec.top + sec.rowTops[size_t(index.row)], viewport()->width() - 2 * m,
                 sec.rowHeights[size_t(index.row)]);
}

QRect TableView::rectForSection(int section) const {
    if (section < 0 || section >= int(sections_.size())) {
        return {};
    }
    const Section& sec = sections_[size_t(section)];
    return QRect(0, sec.top, viewport()->width(), sec.height);
}

QRect TableView::rectForHeader(int section) const {
    const QRect r = rectForSection(section);
    return r.isNull() ? r : QRect(r.left(), r.top(), r.width(), sections_[size_t(section)].headerHeight);
}

QRect TableView::rectForFooter(int section) const {
    const QRect r = rectForSection(section);
    if (r.isNull()) {
        return r;
    }
    const int fh = sections_[size_t(section)].footerHeight;
    // QRect's bottom is the last pixel inside, hence the + 1: a section at 100 with height 200
    // ends at 299, and its footer of 20 starts at 280.
    return QRect(r.left(), r.bottom() + 1 - fh, r.width(), fh);
}

QRect TableView::rowRectInViewport(IndexPath index) const {
    return rectForRow(index).translated(0, -viewportTopInContent());
}

// Finds the last section starting at or above y, then the last such row within it. With row tops
// 23 and 67 and heights of 44, a local y of 70 is row 1, while 10 falls on the header and gives
// nothing. Headers, footers and the space outside the sections give no row.
std::optional<IndexPath> TableView::rowAtContentY(int y) const {
    if (sections_.empty()) {
        return std::nullopt;
    }
    auto it = std::upper_bound(sections_.begin(), sections_.end(), y,
                               [](int value, const Section& s) { return value < s.top; });
    // Every section starts below y, so the point lies above them, for instance on the table header
    // widget.
    if (it == sections_.begin()) {
        return std::nullopt;
    }
    --it;
    const int s = int(it - sections_.begin());
    const int local = y - it->top;
    if (it->rowTops.empty() || local < it->rowTops.front()) {
        return std::nullopt;
    }
    auto rit = std::upper_bound(it->rowTops.begin(), it->rowTops.end(), local);
    const int r = int(rit - it->rowTops.begin()) - 1;
    if (local >= it->rowTops[size_t(r)] + it->rowHeights[size_t(r)]) {
        return std::nullopt;
    }
    return IndexPath{s, r};
}

std::optional<IndexPath> TableView::indexPathForRowAt(QPoint viewportPos) const {
    const auto index = rowAtContentY(viewportPos.y() + viewportTopInContent());
    // The vertical search ignores x. This check turns down points in the side margins of a grouped
    // table, such as x = 4 when rows start at 10.
    if (index && !rowRectInViewport(*index).contains(viewportPos)) {
        return std::nullopt;
    }
    return index;
}

// Knows only rows that are laid out now; for one out of sight it gives null and creates nothing.
TableCell* TableView::cellForRow(IndexPath index) const {
    auto it = visible_.constFind(index);
    return it == visible_.constEnd() ? nullptr : it->cell.data();
}

QList<TableCell*> TableView::visibleCells() const {
    QList<IndexPath> keys = visible_.keys();
    // Sorted so that callers get the rows in index order, whatever order the container keeps its
    // keys in.
    std::sort(keys.begin(), keys.end());
    QList<TableCell*> cells;
    for (const IndexPath& k : keys) {
        if (TableCell* c = visible_.value(k).cell) {
            cells.append(c);
        }
    }
    return cells;
}

QList<IndexPath> TableView::indexPathsForVisibleRows() const {
    QList<IndexPath> keys = visible_.keys();
    std::sort(keys.begin(), keys.end());
    return keys;
}

// A cell that has gone back to the pool is not found. The signal handlers in makeCell rely on this
// to ignore a tap from a cell that no longer stands for a row.
std::optional<IndexPath> TableView::indexPathForCell(const TableCell* cell) const {
    for (auto it = visible_.cbegin(); it != visible_.cend(); ++it) {
        if (it->cell == cell) {
            return it.key();
        }
    }
    return std::nullopt;
}

QWidget* TableView::headerView(int section) const {
    return headers_.value(section).data();
}

// Takes the cell out of the pool, so the data source holds it until it returns it from cellForRow.
// Null means that none is free and the source has to make one.
TableCell* TableView::dequeueReusableCell(const QString& identifier) {
    auto it = pool_.find(identifier);
    if (it == pool_.end() || it->isEmpty()) {
        return nullptr;
    }
    TableCell* cell = it->takeLast();
    cell->prepareForReuse();
    return cell;
}

int TableView::cellsCreatedOrPooled() const {
    int n = 0;
    for (const auto& list : pool_) {
        n += int(list.size());
    }
    for (const Live& l : visible_) {
        n += l.cell ? 1 : 0;
    }
    return n;
}

// The cell stays a hidden child of the viewport, so its connections from makeCell stay valid for
// the next use.
void TableView::enqueue(TableCell* cell) {
    if (!cell) {
        return;
    }
    cell->hide();
    // A cell that was fading when it left would otherwise come back partly transparent.
    Animator::setOpacity(cell, 1.0);
    if (cell->reuseIdentifier().isEmpty()) {
        // A cell without identifier belongs to its row (form rows keep theirs); it just leaves sight.
        return;
    }
    QList<TableCell*>& list = pool_[cell->reuseIdentifier()];
    // A cell listed twice could be handed out for two rows at once.
    if (!list.contains(cell)) {
        list.append(cell);
    }
}

// Tells a cell which end of its group it forms: of three rows the first is Top, the second Middle
// and the last Bottom, while a lone row is Single. The single case must be tested first, since
// such a row is both first and last.
TableCell::GroupPosition TableView::groupPositionFor(IndexPath index) const {
    if (style_ != TableStyle::Grouped) {
        return TableCell::GroupPosition::None;
    }
    const int rows = numberOfRows(index.section);
    if (rows == 1) {
        return TableCell::GroupPosition::Single;
    }
    if (index.row == 0) {
        return TableCell::GroupPosition::Top;
    }
    return index.row == rows - 1 ? TableCell::GroupPosition::Bottom : TableCell::GroupPosition::Middle;
}

// Sets the row-dependent state again each time a cell is made or reused, so that nothing lingers
// from the row it showed before. A row that the source does not let be edited gets the style None
// without the delegate being asked.
void TableView::configureCell(TableCell* cell, IndexPath index) {
    cell->setGroupPosition(groupPositionFor(index));
    cell->setSeparatorVisible(separators_);
    const bool editable = source_ && source_->canEditRow(*this, index);
    EditingStyle es = editable
                          ? (delegate_ ? delegate_->editingStyleForRow(*this, index) : EditingStyle::Delete)
                          : EditingStyle::None;
    cell->setEditingStyle(es);
    cell->setShouldIndentWhileEditing(delegate_ ? delegate_->shouldIndentWhileEditing(*this, index) : true);
    if (delegate_) {
        const QString title = delegate_->titleForDeleteConfirmation(*this, index);
        cell->setDeleteTitle(title);
    }
    cell->setEditing(editing_);
    cell->setSelected(selected_ && *selected_ == index);
}

// Gets a cell from the data source and makes it ready for its row. A plain empty cell stands in
// when the source gives none, so the row still has a widget to place.
TableCell* TableView::makeCell(IndexPath index) {
    if (!source_) {
        return nullptr;
    }
    TableCell* cell = source_->cellForRow(*this, index);
    if (!cell) {
        qWarning("TableView: the data source gave no cell for row %d of section %d", index.row,
                 index.section);
        cell = new TableCell(CellStyle::Default, QString());
    }
    // The cell may still sit in the pool when the source made a new one that replaced it.
    for (auto& list : pool_) {
        list.removeAll(cell);
    }
    // The parent doubles as the mark of a connected cell: one from the pool is already a child of
    // the viewport and must not be connected again, or each tap would count twice. A data source
    // should therefore not parent new cells to the viewport itself.
    if (cell->parentWidget() != viewport()) {
        cell->setParent(viewport());
        connect(cell, &TableCell::accessoryTapped, this, [this, cell] {
            // The row is looked up at the moment of the tap. A reused cell stands for another row
            // than when it was connected, so an index captured here would go stale.
            if (auto ip = indexPathForCell(cell); ip && delegate_) {
                delegate_->accessoryButtonTapped(*this, *ip);
            }
        });
        connect(cell, &TableCell::deleteControlTapped, this, [this, cell] {
            if (indexPathForCell(cell)) {
                cell->setShowingDeleteConfirmation(!cell->isShowingDeleteConfirmation());
            }
        });
        connect(cell, &TableCell::deleteConfirmed, this, [this, cell] {
            if (auto ip = indexPathForCell(cell); ip && source_) {
                // The confirmation is closed before the source acts, since committing may take the
                // row away and send the cell elsewhere.
                cell->setShowingDeleteConfirmation(false);
                source_->commitEditing(*this,
                                       cell->editingStyle() == EditingStyle::Insert ? EditingStyle::Insert
                                                                                    : EditingStyle::Delete,
                                       *ip);
            }
        });
    }
    configureCell(cell, index);
    // Screen readers name a row by its title unless the cell named itself.
    if (cell->hasTextLabel() &&
        (cell->accessibleName().isEmpty() || cell->property("tivraAutoName").toBool())) {
        cell->setAccessibleName(cell->textLabel()->text());
        // Marks the name as set by the table, so a reused cell takes the title of its new row,
        // while a name the cell chose itself is left alone.
        cell->setProperty("tivraAutoName", true);
    }
    return cell;
}

// A view from the delegate goes before the section title. The table owns the result and deletes it
// once the section leaves sight or the data is reloaded, so the delegate has to supply a new
// widget each time rather than one it keeps.
QWidget* TableView::makeHeader(int section, bool footer) {
    QWidget* w = nullptr;
    if (delegate_) {
        w = footer ? delegate_->viewForFooter(*this, section) : delegate_->viewForHeader(*this, section);
    }
    const Section& sec = sections_[size_t(section)];
    const QString title = footer ? sec.footerTitle : sec.headerTitle;
    if (!w && !title.isEmpty()) {
        w = new SectionLabel(viewport(), title, style_ == TableStyle::Plain, footer);
    }
    if (w) {
        w->setParent(viewport());
        w->setObjectName(QStringLiteral("%1%2").arg(footer ? "sectionFooter" : "sectionHeader").arg(section));
        w->show();
    }
    return w;
}

// Creates, drops and positions the section views for the content range from top to bottom. Views
// still wanted are kept and only moved.
void TableView::placeHeaders(int top, int bottom) {
    QSet<int> wanted;
    QSet<int> wantedFooters;
    auto first = std::upper_bound(sections_.begin(), sections_.end(), top,
                                  [](int value, const Section& s) { return value < s.top; });
    if (first != sections_.begin()) {
        // The section before the first one starting below top may still reach into sight; its
        // header is needed even when scrolled past, because plain tables pin it.
        --first;
    }
    const bool sticky = style_ == TableStyle::Plain;
    for (auto it = first; it != sections_.end() && it->top < bottom; ++it) {
        const int s = int(it - sections_.begin());
        if (it->headerHeight > 0) {
            wanted.insert(s);
        }
        if (it->footerHeight > 0 && it->top + it->height > top) {
            wantedFooters.insert(s);
        }
    }
    auto sync = [this](QHash<int, QPointer<QWidget>>& map, const QSet<int>& keep, bool footer) {
        for (auto it = map.begin(); it != map.end();) {
            if (!keep.contains(it.key()) || !it.value()) {
                if (it.value()) {
                    it.value()->deleteLater();
                    it.value()->hide();
                }
                it = map.erase(it);
            } else {
                ++it;
            }
        }
        for (int s : keep) {
            // A section with height but neither view nor title adds nothing to the map, so the
            // delegate is asked again at each layout pass.
            if (!map.contains(s)) {
                QWidget* w = makeHeader(s, footer);
                if (w) {
                    map.insert(s, w);
                }
            }
        }
    };
    sync(headers_, wanted, false);
    sync(footers_, wantedFooters, true);
    const int offsetY = viewportTopInContent();
    const int width = viewport()->width();
    for (auto it = headers_.begin(); it != headers_.end(); ++it) {
        const Section& sec = sections_[size_t(it.key())];
        int y = sec.top;
        if (sticky) {
            // Pinned to the top while its section is in sight, pushed away by the next header.
            const int pinTop = qMax(top, 0);
            y = qMax(y, pinTop);
            // For a section at 100 with height 300 and a header of 23: scrolled to 150, the header
            // sits at 150, the viewport's top edge. Scrolled to 390, it is held at 377 and so
            // stands 13 pixels above the edge, sliding out with the end of its section.
            y = qMin(y, sec.top + sec.height - sec.headerHeight);
        }
        it.value()->setGeometry(0, y - offsetY, width, sec.headerHeight);
        // Rows may have been created after the header; raising it keeps them from covering it.
        it.value()->raise();
    }
    for (auto it = footers_.begin(); it != footers_.end(); ++it) {
        const Section& sec = sections_[size_t(it.key())];
        it.value()->setGeometry(0, sec.top + sec.height - sec.footerHeight - offsetY, width,
                                sec.footerHeight);
    }
}

void TableView::placeDecorations() {
    const int offsetY = viewportTopInContent();
    const int headerH = decorationHeight(tableHeader_);
    if (tableHeader_) {
        tableHeader_->setGeometry(0, -offsetY, viewport()->width(), headerH);
    }
    if (tableFooter_) {
        // Must agree with relayoutTops, which counts the footer widget directly after the last
        // section.
        const int top = sections_.empty() ? headerH : sections_.back().top + sections_.back().height;
        tableFooter_->setGeometry(0, top - offsetY, viewport()->width(), decorationHeight(tableFooter_));
    }
    if (placeholder_) {
        // Sections without rows count as empty too, so the placeholder can show beneath their
        // headers.
        bool empty = true;
        for (const Section& s : sections_) {
            if (!s.rowHeights.empty()) {
                empty = false;
                break;
            }
        }
        placeholder_->setVisible(empty);
        if (empty) {
            // Set in viewport coordinates: the placeholder fills the space below the inset and
            // header widget and does not move with the offset.
            const int top = insets_.top() + headerH;
            placeholder_->setGeometry(0, top, viewport()->width(),
                                      qMax(0, viewport()->height() - top - insets_.bottom()));
            placeholder_->raise();
        }
    }
}

// Brings the widgets in line with the scroll position: finds the rows in sight, releases the
// others, creates the missing ones, then places them all. Callbacks to the source and delegate run
// in the middle, and the flag stops a scroll from one of them from starting a second pass. The
// flag is cleared only at the end, so an early return added below would block later layouts.
void TableView::layoutVisible() {
    if (layingOut_) {
        return;
    }
    layingOut_ = true;
    const int top = viewportTopInContent();
    const int bottom = top + viewport()->height();

    // Rows in sight, found by binary search: the cost does not grow with the table.
    QList<IndexPath> wanted;
    auto sit = std::upper_bound(sections_.begin(), sections_.end(), top,
                                [](int value, const Section& s) { return value < s.top; });
    if (sit != sections_.begin()) {
        --sit;
    }
    for (; sit != sections_.end() && sit->top < bottom; ++sit) {
        const int s = int(sit - sections_.begin());
        const int local = top - sit->top;
        auto rit = std::upper_bound(sit->rowTops.begin(), sit->rowTops.end(), local);
        int r = rit == sit->rowTops.begin() ? 0 : int(rit - sit->rowTops.begin()) - 1;
        for (; r < int(sit->rowTops.size()) && sit->top + sit->rowTops[size_t(r)] < bottom; ++r) {
            // The search can land on a row that ends exactly at the top edge or above it, or has
            // no height; such a row is not in sight.
            if (sit->top + sit->rowTops[size_t(r)] + sit->rowHeights[size_t(r)] > top) {
                wanted.append(IndexPath{s, r});
            }
        }
    }
    const bool animating = updateProgress_ < 1.0;
    // Rows that left sight go back to the pool (during an animated update, only those that also
    // stood out of sight before it).
    const QSet<IndexPath> keep(wanted.begin(), wanted.end());
    // Leaving cells are released before new ones are made, so rows coming into sight can reuse
    // them in the same pass.
    for (auto it = visible_.begin(); it != visible_.end();) {
        bool stays = keep.contains(it.key());
        if (!stays && animating && it->cell) {
            const int fromTop = it->fromY - top;
            stays = fromTop + it->cell->height() > 0 && fromTop < viewport()->height();
        }
        // The cell pointer turns null when something else destroys the cell; the entry is then
        // dropped and, if the row is in sight, made anew below.
        if (!stays || !it->cell) {
            TableCell* cell = it->cell;
            const IndexPath ip = it.key();
            it = visible_.erase(it);
            if (cell) {
                enqueue(cell);
                if (delegate_) {
                    delegate_->didEndDisplayingCell(*this, cell, ip);
                }
            }
        } else {
            ++it;
        }
    }
    for (const IndexPath& ip : wanted) {
        auto it = visible_.find(ip);
        if (it == visible_.end()) {
            TableCell* cell = makeCell(ip);
            if (!cell) {
                continue;
            }
            Live live;
            live.cell = cell;
            // A new row starts at its final place, so it does not slide during an animated update.
            live.fromY = rectForRow(ip).top();
            live.fromX = rectForRow(ip).left();
            it = visible_.insert(ip, live);
            if (delegate_) {
                delegate_->willDisplayCell(*this, cell, ip);
            }
            cell->show();
        }
    }
    for (auto it = visible_.begin(); it != visible_.end(); ++it) {
        const QRect r = rectForRow(it.key());
        int x = r.left();
        int y = r.top();
        if (animating) {
            // Straight-line movement between the old and new place: from 100 to 200 at a progress
            // of 0.25 gives 125.
            x = qRound(it->fromX + (r.left() - it->fromX) * updateProgress_);
            y = qRound(it->fromY + (r.top() - it->fromY) * updateProgress_);
        }
        it->cell->setGeometry(x, y - top, r.width(), r.height());
    }
    // Cells in leaving_ are lifted above the rows moving past them. Headers are raised after this
    // and so stay on top.
    for (const QPointer<TableCell>& leaving : leaving_) {
        if (leaving) {
            leaving->raise();
        }
    }
    placeHeaders(top, bottom);
    placeDecorations();
    layingOut_ = false;
}

// Deletes at once instead of later, so that the following layout pass creates all views from the
// new titles.
void TableView::dropSectionViews() {
    for (QHash<int, QPointer<QWidget>>* views : {&headers_, &footers_}) {
        for (auto& view : *views) {
            delete view.data();
        }
        views->clear();
    }
}

// Drops the layout and builds it again from the source. The scroll position is kept as far as the
// new range allows. Visible cells go to the pool first, so the source can reuse them in the layout
// that follows; the delegate gets no didEndDisplayingCell for them.
void TableView::reloadData() {
    if (layingOut_) {
        // Asked from a callback of the layout under way: after it, not inside it.
        QMetaObject::invokeMethod(
            this, [this] { reloadData(); }, Qt::QueuedConnection);
        return;
    }
    Animator::stop(this, "tableUpdate");
    for (auto it = visible_.begin(); it != visible_.end(); ++it) {
        if (it->cell) {
            enqueue(it->cell);
        }
    }
    visible_.clear();
    dropSectionViews();
    rebuildLayout();
    // The selection is kept by index, not by content: it survives as long as a row with that index
    // exists.
    if (selected_ && rectForRow(*selected_).isNull()) {
        selected_.reset();
    }
    updateScrollRange();
    layoutVisible();
    viewport()->update();
}

void TableView::scrollToRow(IndexPath index, ScrollPosition position, bool animated) {
    const QRect r = rectForRow(index);
    if (r.isNull()) {
        return;
    }
    const int vh = viewport()->height();
    const int top = viewportTopInContent();
    // Sticky headers cover the top of the list in plain tables.
    const int cover = style_ == TableStyle::Plain ? sections_[size_t(index.section)].headerHeight : 0;
    // For a row at 440 with height 44 in a 480 high viewport without insets, Bottom gives 484 -
    // 480 = 4 and Middle gives 461 - 240 = 221. None moves only if the row is partly hidden, and
    // then just far enough; from the top this row also ends at 4. setContentOffset clamps the
    // result at both ends.
    int y = top;
    switch (position) {
    case ScrollPosition::Top:
        y = r.top() - cover;
        break;
    case ScrollPosition::Middle:
        y = r.center().y() - vh / 2;
        break;
    case ScrollPosition::Bottom:
        y = r.bottom() + 1 - vh + insets_.bottom();
        break;
    case ScrollPosition::None:
        if (r.top() - cover < top) {
            y = r.top() - cover;
        } else if (r.bottom() + 1 > top + vh - insets_.bottom()) {
            y = r.bottom() + 1 - vh + insets_.bottom();
        }
        break;
    }
    setContentOffset(QPoint(0, y), animated);
}

void TableView::scrollToTop(bool animated) {
    setContentOffset(QPoint(0, -insets_.top()), animated);
}

void TableView::setSeparatorColor(const QColor& color) {
    separatorColor_ = color;
    viewport()->update();
}

void TableView::setShowsSeparators(bool shows) {
    separators_ = shows;
    // Only cells in sight need telling; the others take the setting from configureCell when they
    // come back.
    for (const Live& l : visible_) {
        if (l.cell) {
            l.cell->setSeparatorVisible(shows);
        }
    }
}

void TableView::setBackgroundColor(const QColor& color) {
    background_ = color;
    viewport()->update();
}

QColor TableView::backgroundColor() const {
    return background_;
}

void TableView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Footer text wraps with the width; heights that depend on it are asked again.
    const int value = verticalScrollBar()->value();
    for (size_t s = 0; s < sections_.size(); ++s) {
        // One titled footer is enough to make heights depend on the width. Without any, the costly
        // rebuild is skipped and only the range and positions are refreshed.
        if (!sections_[s].footerTitle.isEmpty()) {
            rebuildLayout();
            break;
        }
    }
    updateScrollRange();
    verticalScrollBar()->setValue(value);
    layoutVisible();
}

// Changes of the vertical scroll bar arrive here, including the steps of an animated scroll. The
// rows are laid out before the signal and the delegate call, so listeners find the cells that
// match the new offset.
void TableView::scrollContentsBy(int dx, int dy) {
    Q_UNUSED(dx);
    if (dy == 0) {
        return;
    }
    // Moves the pixels and the children; only the rows coming into sight are laid out and painted.
    viewport()->scroll(0, dy);
    layoutVisible();
    Q_EMIT contentOffsetChanged(contentOffset());
    if (delegate_) {
        delegate_->didScroll(*this);
    }
}

// Only the background is painted here; cells, headers and decorations are child widgets that paint
// themselves.
void TableView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.fillRect(event->rect(), background_);
}

} // namespace platform::ui
