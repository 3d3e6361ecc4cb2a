// Further single cells and the two views of message rows: the cells that bring up a picker in the
// input slot instead of the keyboard (a plain row and a search-form row), the name-and-text cell that moves a
// long text under the name, the cell with one centred view, the message table that hands horizontal drags to
// its container and clicks to its message rows, and the paging horizontal scroll view. Main thread only.
#pragma once

#include "Classes/uikit/cells/cells.h"
#include "Classes/uikit/cells/pickerinput.h"
#include "platform/ui/tablecell.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <QScrollArea>

class QLabel;

namespace uikit {

// A focusable row: while it has the keyboard focus its input view (a picker) and accessory stand in the
// window's input slot. A click or Return gives it the focus; Return or Space on the focused row also
// tells keyActivated(), as a click tells the table its row was chosen.
class KVPickerCell : public platform::ui::TableCell, public PickerInput {
    Q_OBJECT
public:
    explicit KVPickerCell(QWidget* parent = nullptr);

Q_SIGNALS:
    void keyActivated();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A search-form row: the label, the chosen value and a drop-down mark at the right; like KVPickerCell it
// brings up its picker in the input slot when it gets the focus. A row given no picker (one that leads to
// a list) leaves its clicks and keys to its table. The label turns white while the row is selected or
// highlighted.
class KVSearchPickerCell : public KVSearchDisplayCell, public PickerInput {
    Q_OBJECT
public:
    static constexpr const char* kIndicatorImage = "dropdown_grey";
    explicit KVSearchPickerCell(QWidget* parent = nullptr, const QString& reuseIdentifier = {});
    QLabel* indicator() const { return indicator_; }
    // A hidden mark leaves its room to the value, as in a plain search-display row.
    void setIndicatorHidden(bool hidden);
    // The chosen value, or the prompt that stands for none (drawn in the lighter empty-value colour).
    // A value longer than its room ends in an ellipsis; its tool tip has it whole.
    void setValueText(const QString& text, bool empty);
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;

protected:
    void layoutContent() override;
    void showEvent(QShowEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool hasPicker() const;
    void configureWithSelection(bool selected);
    void updateIndicator();
    QLabel* indicator_;
    bool indicatorHidden_ = false;
    QString valueText_;
};

// A UICell whose view is a label: a text that fits beside the name stays there, a longer one goes under
// it over the full width.
class TallCell : public UICell {
    Q_OBJECT
public:
    explicit TallCell(QWidget* parent = nullptr);
    QLabel* textView() const { return text_; }
    // The row height that fits the text: 0 without text, 46 when it fits beside the name.
    int idealHeight() const;

protected:
    void layoutContent() override;

private:
    int workingWidth() const;
    QLabel* text_;
};

// One view kept at the centre of the row.
class CenteredCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit CenteredCell(QWidget* parent = nullptr);
    QWidget* centeredView() const { return view_; }
    // The cell takes the view.
    void setCenteredView(QWidget* view);

protected:
    void layoutContent() override;

private:
    QPointer<QWidget> view_;
};

// The message table: a drag that starts sideways (8 points across, at most 4 down) is a swipe for the
// container and is reported instead of scrolling; one that starts downwards scrolls the table; a click
// reaches the message row under it.
class HistoryTableView : public platform::ui::TableView {
    Q_OBJECT
public:
    explicit HistoryTableView(QWidget* parent = nullptr);
    // The first visible widget of type T under `root` (depth first, in child order) that contains
    // `point` (in root's coordinates).
    template <typename T>
    static T* descendantView(QWidget* root, QPoint point) {
        return qobject_cast<T*>(descendantWidget(root, point, &T::staticMetaObject));
    }
    static QWidget* descendantWidget(QWidget* root, QPoint point, const QMetaObject* type);
    bool isSwiping() const { return swiping_; }

Q_SIGNALS:
    void swipeBegan(QPoint start);
    void swipeMoved(QPoint delta);
    void swipeEnded(QPoint delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPoint start_;
    bool pressed_ = false;
    bool swiping_ = false;
    bool scrolling_ = false;
};

// A horizontal scroll view that moves a page (its width) at a time and snaps to pages; its content
// keeps the view's height.
class PageableScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit PageableScrollView(QWidget* parent = nullptr);
    int pageCount() const;
    int currentPage() const;
    void scrollToPage(int page);

Q_SIGNALS:
    void pageChanged(int page);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int page_ = 0;
};

} // namespace uikit
