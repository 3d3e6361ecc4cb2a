// The one table cell of the conversation: it hosts the cell presenter chosen for its row, lays out the
// content area, the edit-mode check mark and borders and the grey background of a checked row, and
// routes clicks to the presenter. The cell keeps its presenter while rows of the same presenter type
// pass through it. Main thread only.
#pragma once

#include "Classes/chat/conversation/mipresentation.h"
#include "platform/ui/tablecell.h"

#include <QPointer>
#include <memory>

class CustomImageView;
class CustomImageViewDelegate;
class MCChatItemCellPresenter;
class RowItemData;
class QLabel;

// Switches view animations off for one scope and restores the previous setting when it ends.
class AnimationsEnabledGuard {
public:
    explicit AnimationsEnabledGuard(bool enabled);
    ~AnimationsEnabledGuard();
    AnimationsEnabledGuard(const AnimationsEnabledGuard&) = delete;
    AnimationsEnabledGuard& operator=(const AnimationsEnabledGuard&) = delete;

    static bool areAnimationsEnabled();

private:
    bool saved_;
};

// Neighbour kinds of a row in edit mode: -1 outside edit mode, 0 none, 1 a date row, 2 a message row.
enum class RowNeighbourType : int { OutsideEdit = -1, None = 0, Date = 1, Message = 2 };

class MCChatConversationTableCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    static constexpr const char* kReuseIdentifier = "ChatConversationTableCell";
    static constexpr int kEditColumnWidth = 36;

    explicit MCChatConversationTableCell(QWidget* parent = nullptr);
    ~MCChatConversationTableCell() override;

    void assignCollectionPresenterDelegate(MIMessageCollectionPresenterDelegate* delegate,
                                           MIMessageCollectionPresenterContext* context,
                                           CustomImageViewDelegate* imageViewDelegate);
    MIMessageCollectionPresenterDelegate* collectionPresenterDelegate() const { return delegate_; }
    MIMessageCollectionPresenterContext* sectionPresenterContext() const { return context_; }
    CustomImageViewDelegate* customImageViewDelegate() const { return imageViewDelegate_; }

    // The row's height: its presenter's content height plus its spacing against the row above.
    static double rowHeightForItem(RowItemData& row, double contentWidth);

    void adjustAfterGetForItem(RowItemData* row, int rowIndex, RowNeighbourType top, RowNeighbourType bottom);
    void adjustBeforeDisplayForItem(RowItemData* row);
    void adjustForUpdate(MCRowUpdateReason reason, RowItemData* row);
    void reinitPresenterIfNeeded(RowItemData* row);

    void handleEditCheckedStateChanged(bool checked);
    void setBackgroundGrayed(bool grayed);
    void setEditIconChecked(bool checked);
    // A click on the row outside its controls: a link under it opens, else the row's message is tapped.
    void handleTapOnBackground(QPoint posInCell);

    bool inEdit() const { return lastDrawEditState_ != 0; }
    bool inImmediateRefresh() const { return adjustReason_ != 0 && adjustReason_ != 1; }
    int rowIndex() const { return rowIndex_; }
    int adjustReason() const { return adjustReason_; }
    int currentPresenterType() const { return currentPresenterType_; }
    MCChatItemCellPresenter* currentPresenter() const { return presenter_.get(); }

    QWidget* contentSubview() const { return contentSubview_; }
    QWidget* backgroundSubview() const { return backgroundSubview_; }
    QWidget* contentContainer() const { return contentContainer_; }
    void setContentContainer(QWidget* container);
    CustomImageView* bubbleImageView();
    QLabel* editCheckIcon() const { return editCheckIcon_; }
    QWidget* editCheckTopBorder() const { return topBorder_; }
    QWidget* editCheckBottomBorder() const { return bottomBorder_; }

    // The widget that takes a click at a point of the cell (the presenter decides outside edit mode).
    QWidget* hitTest(QPoint posInCell);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void layoutContent() override;

private:
    void layoutAreas();
    CustomImageView* bubbleAt(QPoint posInCell) const;

    int currentPresenterType_ = 0;
    int adjustReason_ = 0;
    int rowIndex_ = 0;
    int lastDrawEditState_ = 0;
    std::unique_ptr<MCChatItemCellPresenter> presenter_;
    MIMessageCollectionPresenterDelegate* delegate_ = nullptr;
    CustomImageViewDelegate* imageViewDelegate_ = nullptr;
    MIMessageCollectionPresenterContext* context_ = nullptr;
    QPointer<QWidget> contentContainer_;
    QWidget* backgroundSubview_;
    QWidget* contentSubview_;
    QLabel* editCheckIcon_;
    QWidget* topBorder_;
    QWidget* bottomBorder_;
    CustomImageView* bubbleImageView_ = nullptr;
    QRect contentRect_;
    QPoint pressPos_;
    bool pressed_ = false;
    int contentWidthLaidOut_ = -1;
    QPointer<CustomImageView> pressedBubble_;
};
