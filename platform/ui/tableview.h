// The one recycling table of the app: a scroll area that keeps only the rows in sight as widgets and
// reuses them by identifier. Sections with headers and footers, plain (sticky headers) and grouped
// styles, per-row heights, selection, delete editing, content insets, scroll-to-row, animated
// inserts, deletes and reloads, and a placeholder shown while the table is empty. The data source and
// delegate are interfaces that the owner implements and must outlive the table (or be cleared).
// Main thread only.
#pragma once

#include "platform/ui/tablecell.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <compare>
#include <functional>
#include <optional>
#include <vector>

namespace platform::ui {

struct IndexPath {
    int section = 0;
    int row = 0;
    auto operator<=>(const IndexPath&) const = default;
};

inline size_t qHash(const IndexPath& p, size_t seed = 0) {
    return ::qHash((quint64(quint32(p.section)) << 32) | quint32(p.row), seed);
}

enum class TableStyle { Plain, Grouped };
enum class RowAnimation { None, Fade, Right, Left, Top, Bottom, Middle, Automatic };
enum class ScrollPosition { None, Top, Middle, Bottom };

class TableView;

class TableDataSource {
public:
    virtual ~TableDataSource() = default;
    virtual int numberOfSections(TableView& table) const {
        Q_UNUSED(table);
        return 1;
    }
    virtual int numberOfRows(TableView& table, int section) const = 0;
    // A configured cell: dequeue one with TableView::dequeueReusableCell() or make a new one. A cell
    // that a row keeps for itself (a form row) may be returned every time.
    virtual TableCell* cellForRow(TableView& table, IndexPath index) = 0;
    virtual QString titleForHeader(TableView& table, int section) const {
        Q_UNUSED(table);
        Q_UNUSED(section);
        return {};
    }
    virtual QString titleForFooter(TableView& table, int section) const {
        Q_UNUSED(table);
        Q_UNUSED(section);
        return {};
    }
    virtual bool canEditRow(TableView& table, IndexPath index) const {
        Q_UNUSED(table);
        Q_UNUSED(index);
        return true;
    }
    // The user confirmed a delete (or insert); update the model, then delete the row from the table.
    virtual void commitEditing(TableView& table, EditingStyle style, IndexPath index) {
        Q_UNUSED(table);
        Q_UNUSED(style);
        Q_UNUSED(index);
    }
};

class TableDelegate {
public:
    virtual ~TableDelegate() = default;
    // Heights in logical pixels; a negative answer takes the table's default.
    virtual int heightForRow(TableView& table, IndexPath index);
    virtual int heightForHeader(TableView& table, int section);
    virtual int heightForFooter(TableView& table, int section);
    // Custom header and footer widgets (the table takes ownership and reuses nothing of them).
    virtual QWidget* viewForHeader(TableView& table, int section);
    virtual QWidget* viewForFooter(TableView& table, int section);
    // May redirect or refuse (nullopt) a selection.
    virtual std::optional<IndexPath> willSelectRow(TableView& table, IndexPath index);
    virtual void didSelectRow(TableView& table, IndexPath index);
    virtual void didDeselectRow(TableView& table, IndexPath index);
    virtual void accessoryButtonTapped(TableView& table, IndexPath index);
    // A right click or a long press on a row.
    virtual void didLongPressRow(TableView& table, IndexPath index, QPoint globalPos);
    virtual EditingStyle editingStyleForRow(TableView& table, IndexPath index);
    virtual QString titleForDeleteConfirmation(TableView& table, IndexPath index);
    virtual bool shouldIndentWhileEditing(TableView& table, IndexPath index);
    virtual void willDisplayCell(TableView& table, TableCell* cell, IndexPath index);
    virtual void didEndDisplayingCell(TableView& table, TableCell* cell, IndexPath index);
    virtual void didScroll(TableView& table);
};

class TableView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kDefaultRowHeight = 44;
    static constexpr int kAnimationMs = 300;

    explicit TableView(TableStyle style = TableStyle::Plain, QWidget* parent = nullptr);
    ~TableView() override;

    TableStyle tableStyle() const { return style_; }
    void setDataSource(TableDataSource* source);
    TableDataSource* dataSource() const { return source_; }
    void setDelegate(TableDelegate* delegate);
    TableDelegate* delegate() const { return delegate_; }

    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height);
    int sectionHeaderHeight() const;
    void setSectionHeaderHeight(int height);
    int sectionFooterHeight() const;
    void setSectionFooterHeight(int height);

    // Widgets above the first and below the last section (owned by the table).
    void setTableHeaderWidget(QWidget* widget);
    QWidget* tableHeaderWidget() const { return tableHeader_; }
    // Gives the header back to the caller, hidden and still a child of the table: a screen that swaps
    // headers keeps each one alive this way. Null without a header.
    QWidget* takeTableHeaderWidget();
    void setTableFooterWidget(QWidget* widget);
    QWidget* tableFooterWidget() const { return tableFooter_; }
    // Shown centred while no section has rows (owned by the table).
    void setEmptyPlaceholder(QWidget* widget);
    QWidget* emptyPlaceholder() const { return placeholder_; }
    bool isShowingPlaceholder() const;

    // Space kept around the content: the top inset is scrolled to at the start.
    QMargins contentInsets() const { return insets_; }
    void setContentInsets(const QMargins& insets);
    // The content's point at the viewport's top-left; y is -top inset at the start.
    QPoint contentOffset() const;
    void setContentOffset(QPoint offset, bool animated = false);
    int contentHeight() const;
    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled);

    void reloadData();
    TableCell* dequeueReusableCell(const QString& identifier);

    int numberOfSections() const { return int(sections_.size()); }
    int numberOfRows(int section) const;
    TableCell* cellForRow(IndexPath index) const; // visible rows only
    QList<TableCell*> visibleCells() const;
    QList<IndexPath> indexPathsForVisibleRows() const;
    std::optional<IndexPath> indexPathForCell(const TableCell* cell) const;
    std::optional<IndexPath> indexPathForRowAt(QPoint viewportPos) const;
    // Rectangles in content coordinates.
    QRect rectForRow(IndexPath index) const;
    QRect rectForSection(int section) const;
    QRect rectForHeader(int section) const;
    QRect rectForFooter(int section) const;
    // The header widget shown for a section, if it is in sight.
    QWidget* headerView(int section) const;

    void scrollToRow(IndexPath index, ScrollPosition position, bool animated = false);
    void scrollToTop(bool animated = false);

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows);
    bool allowsSelectionDuringEditing() const { return allowsSelectionEditing_; }
    void setAllowsSelectionDuringEditing(bool allows);
    std::optional<IndexPath> selectedRow() const { return selected_; }
    void selectRow(IndexPath index, bool animated = false, ScrollPosition position = ScrollPosition::None);
    void deselectRow(IndexPath index, bool animated = false);

    bool isEditing() const { return editing_; }
    // Within a layout pass: a reloadData() asked now runs after it.
    bool isLayingOut() const { return layingOut_; }
    void setEditing(bool editing, bool animated = false);

    // Batched updates: deletions name rows as they were, insertions as they will be. Calls outside a
    // batch are a batch of their own.
    void beginUpdates();
    void endUpdates();
    void insertRows(const QList<IndexPath>& rows, RowAnimation animation = RowAnimation::Automatic);
    void deleteRows(const QList<IndexPath>& rows, RowAnimation animation = RowAnimation::Automatic);
    void reloadRows(const QList<IndexPath>& rows, RowAnimation animation = RowAnimation::Automatic);
    void insertSections(const QList<int>& sections, RowAnimation animation = RowAnimation::Automatic);
    void deleteSections(const QList<int>& sections, RowAnimation animation = RowAnimation::Automatic);
    void reloadSections(const QList<int>& sections, RowAnimation animation = RowAnimation::Automatic);
    bool isAnimatingUpdates() const;

    QColor separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const QColor& color);
    bool showsSeparators() const { return separators_; }
    void setShowsSeparators(bool shows);
    void setBackgroundColor(const QColor& color);
    QColor backgroundColor() const;

    // The number of cells made so far, visible and pooled (for tests and benchmarks).
    int cellsCreatedOrPooled() const;

Q_SIGNALS:
    void contentOffsetChanged(QPoint offset);
    void rowActivated(platform::ui::IndexPath index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Rows out of sight have no cells, so their controls are in no focus chain: Tab from a row's last
    // control goes to the next row that has one, bringing it into sight (Shift+Tab likewise upwards).
    bool focusNextPrevChild(bool next) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Section {
        int headerHeight = 0;
        int footerHeight = 0;
        QString headerTitle;
        QString footerTitle;
        std::vector<int> rowHeights;
        std::vector<int> rowTops; // relative to the section's top
        int top = 0;              // content y of the section's top (its header)
        int height = 0;
    };
    struct Update {
        enum class Kind {
            InsertRows,
            DeleteRows,
            ReloadRows,
            InsertSections,
            DeleteSections,
            ReloadSections
        };
        Kind kind;
        QList<IndexPath> rows;
        QList<int> sections;
        RowAnimation animation;
    };
    struct Live {
        QPointer<TableCell> cell;
        int fromY = 0; // where it stood before an animated update
        int fromX = 0;
    };

    void adoptDecoration(QPointer<QWidget>& slot, QWidget* widget);
    static int decorationHeight(const QWidget* widget);
    void rebuildLayout();
    // Deletes the section header and footer views; the next layout makes them anew.
    void dropSectionViews();
    Section buildSection(int s);
    void relayoutTops();
    void updateScrollRange();
    void layoutVisible();
    void placeHeaders(int top, int bottom);
    void placeDecorations();
    void enqueue(TableCell* cell);
    TableCell* makeCell(IndexPath index);
    QWidget* makeHeader(int section, bool footer);
    int groupedMargin() const;
    QRect rowRectInViewport(IndexPath index) const;
    int viewportTopInContent() const;
    std::optional<IndexPath> rowAtContentY(int y) const;
    void queueUpdate(Update update);
    void applyUpdates(QList<Update> updates);
    void tapRow(IndexPath index);
    void configureCell(TableCell* cell, IndexPath index);
    void moveSelection(int delta);
    TableCell::GroupPosition groupPositionFor(IndexPath index) const;

    TableStyle style_;
    TableDataSource* source_ = nullptr;
    TableDelegate* delegate_ = nullptr;
    int rowHeight_ = kDefaultRowHeight;
    int headerHeight_ = -1;
    int footerHeight_ = -1;
    QPointer<QWidget> tableHeader_;
    QPointer<QWidget> tableFooter_;
    QPointer<QWidget> placeholder_;
    QMargins insets_;
    bool scrollEnabled_ = true;
    std::vector<Section> sections_;
    int contentHeight_ = 0;
    QHash<IndexPath, Live> visible_;
    QHash<QString, QList<TableCell*>> pool_;
    QHash<int, QPointer<QWidget>> headers_;
    QHash<int, QPointer<QWidget>> footers_;
    std::optional<IndexPath> selected_;
    std::optional<IndexPath> pressed_;
    bool allowsSelection_ = true;
    bool allowsSelectionEditing_ = false;
    bool editing_ = false;
    int batchDepth_ = 0;
    QList<Update> pending_;
    qreal updateProgress_ = 1.0;
    QList<QPointer<TableCell>> leaving_;
    QColor separatorColor_;
    bool separators_ = true;
    QColor background_;
    bool layingOut_ = false;
    QPoint pressPos_;
    std::optional<IndexPath> swiping_;
};

} // namespace platform::ui
