// One row widget of the recycling table: a content area with an optional image, title and detail,
// an accessory at the right, the delete control while editing, and selection highlight. Cells are
// reused by identifier: a cell scrolled out of sight goes back to the table's pool, and
// prepareForReuse() clears what the previous row set. Main thread only.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>

namespace platform::ui {

class TableView;

enum class CellStyle {
    Default,  // image, title
    Value1,   // title left, detail right (grey)
    Value2,   // detail label small and blue at the left, value after it
    Subtitle, // title over a grey detail
};

enum class CellAccessory { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class SelectionStyle { None, Highlight, Gray };
enum class EditingStyle { None, Delete, Insert };

class TableCell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAccessoryWidth = 30;
    static constexpr int kEditControlWidth = 38;

    explicit TableCell(CellStyle style = CellStyle::Default, const QString& reuseIdentifier = {},
                       QWidget* parent = nullptr);
    ~TableCell() override;

    CellStyle cellStyle() const { return style_; }
    QString reuseIdentifier() const { return reuseIdentifier_; }

    // Made on first use. Peer text in them is plain text (the labels never guess rich text).
    QLabel* textLabel();
    QLabel* detailTextLabel();
    QLabel* imageView();
    bool hasTextLabel() const { return text_ != nullptr; }
    // Where subclasses put their own widgets; it shrinks for the accessory and the edit control.
    QWidget* contentView() const { return content_; }

    CellAccessory accessory() const { return accessory_; }
    void setAccessory(CellAccessory accessory);
    // A widget standing in the accessory's place (owned by the cell).
    QWidget* accessoryWidget() const { return accessoryWidget_; }
    void setAccessoryWidget(QWidget* widget);
    CellAccessory editingAccessory() const { return editingAccessory_; }
    void setEditingAccessory(CellAccessory accessory);

    SelectionStyle selectionStyle() const { return selectionStyle_; }
    void setSelectionStyle(SelectionStyle style);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    bool isEditing() const { return editing_; }
    virtual void setEditing(bool editing, bool animated = false);
    EditingStyle editingStyle() const { return editingStyle_; }
    void setEditingStyle(EditingStyle style);
    bool shouldIndentWhileEditing() const { return indentWhileEditing_; }
    void setShouldIndentWhileEditing(bool indent);
    // The red Delete button shown after a tap on the delete control or a swipe.
    bool isShowingDeleteConfirmation() const { return confirming_; }
    void setShowingDeleteConfirmation(bool showing);
    QString deleteTitle() const;
    void setDeleteTitle(const QString& title);

    QColor backgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& color);
    // Painted under the content; the table sets it per position in grouped tables.
    enum class GroupPosition { None, Single, Top, Middle, Bottom };
    void setGroupPosition(GroupPosition position);
    GroupPosition groupPosition() const { return groupPosition_; }
    // Left inset of the separator line under the cell.
    int separatorInset() const { return separatorInset_; }
    void setSeparatorInset(int inset);
    void setSeparatorVisible(bool visible);

    // Called before the table hands the cell out again.
    virtual void prepareForReuse();

    TableView* tableView() const;

    // Rectangles in cell coordinates, for layout and tests.
    QRect contentRect() const;
    QRect accessoryRect() const;
    QRect deleteControlRect() const;
    QRect deleteButtonRect() const;

Q_SIGNALS:
    void accessoryTapped();
    void deleteConfirmed();
    void deleteControlTapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Places the standard labels inside the content view; subclasses may override.
    virtual void layoutContent();

private:
    void relayout();
    void updateLabelColors();
    void paintAccessory(QPainter& p, CellAccessory accessory, const QRect& r) const;

    CellStyle style_;
    QString reuseIdentifier_;
    QWidget* content_;
    QLabel* text_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* image_ = nullptr;
    CellAccessory accessory_ = CellAccessory::None;
    CellAccessory editingAccessory_ = CellAccessory::None;
    QPointer<QWidget> accessoryWidget_;
    SelectionStyle selectionStyle_ = SelectionStyle::Highlight;
    bool selected_ = false;
    bool highlighted_ = false;
    bool editing_ = false;
    EditingStyle editingStyle_ = EditingStyle::Delete;
    bool indentWhileEditing_ = true;
    bool confirming_ = false;
    QString deleteTitle_;
    QColor background_;
    GroupPosition groupPosition_ = GroupPosition::None;
    int separatorInset_ = 15;
    bool separatorVisible_ = true;
    QPoint pressAt_;
};

} // namespace platform::ui
