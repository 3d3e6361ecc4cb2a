// The row that shows one person in the app's lists (contacts, chats, calls, search results): an avatar
// at the left, a name line of a bold, a regular and a trailing part, a second line, small picture slots,
// the unread badge of the contact's chat, search marks and a one-point separator. One number, the
// compactness, morphs it between the full row (65 points) and the compact row (45 points). What fills
// which slot is the using screen's choice; the cell reads only the contact's pid, for the badge. Peer
// text is shown as plain text. Main thread.
#pragma once

#include "Classes/uikit/images/imageviews.h"
#include "platform/ui/tablecell.h"

#include <QColor>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <memory>

class Buddy;
class KVContactCell;

// A one-line label that ends a text too long for it with an ellipsis instead of cutting it off. The
// whole text stays its text().
class ElidingLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    bool isElided() const;
    // The width of the whole text in the label's font. Measuring shapes the text, which costs more
    // than anything else of a row's layout: the width is kept until the text or the font changes.
    int textAdvance() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable QString measuredText_;
    mutable QFont measuredFont_;
    mutable int advance_ = -1;
};

class KVContactCellDelegate {
public:
    virtual ~KVContactCellDelegate() = default;
    virtual void contactCellWillBecomeSwiped(KVContactCell* cell, bool swiped) = 0;
    virtual QList<QVariantMap> contactCellInfoForSwipedButtons(KVContactCell* cell) = 0;
};

class KVContactCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    using ImageSlot = uikit::ImageViewForTableCell;

    explicit KVContactCell(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);
    ~KVContactCell() override;

    // 65 at compactness 0, 45 at 1, linear between; the argument is clamped to 0..1.
    static int heightForCompactness(double compactness);

    // Picture slots, made on first use.
    ImageSlot* mainImage();
    ImageSlot* leftMarker();
    ImageSlot* cornerMarker();
    ImageSlot* rightOuterMarker();
    ImageSlot* rightInnerMarker();
    ImageSlot* capabilityImage();
    ImageSlot* regularImage();
    ImageSlot* rightUnreadMarker() const { return unread_; }
    // Text slots, made on first use; plain text only.
    QLabel* boldLabel();
    QLabel* regularLabel();
    QLabel* bracketsLabel();
    QLabel* additionalLabel();
    bool hasSlot(const QWidget* slot) const { return slot != nullptr; }

    std::shared_ptr<Buddy> relatedBuddy() const { return buddy_; }
    void setRelatedBuddy(const std::shared_ptr<Buddy>& buddy);
    bool needBuddy() const { return needBuddy_; }
    void setNeedBuddy(bool need) { needBuddy_ = need; }
    double compactness() const { return compactness_; }
    void setCompactness(double compactness);
    bool showUnreadCount() const { return showUnread_; }
    void setShowUnreadCount(bool show);
    bool capabilityImageAtRightEdge() const { return capabilityAtEdge_; }
    void setCapabilityImageAtRightEdge(bool atEdge);
    double relatedLabelsDistance() const { return labelsDistance_; }
    void setRelatedLabelsDistance(double distance);
    QString stringToHighlight() const { return highlight_; }
    void setStringToHighlight(const QString& text);
    QColor highlightColor() const { return highlightColor_; }
    void setHighlightColor(const QColor& color) { highlightColor_ = color; }
    bool hideSeparator() const { return hideSeparator_; }
    void setHideSeparator(bool hide);
    QColor separatorColor() const { return separatorColor_; }
    void setSeparatorColor(const QColor& color);
    QColor swipeColor() const { return swipeColor_; }
    void setSwipeColor(const QColor& color) { swipeColor_ = color; }
    bool isSwiped() const { return false; }
    void resetSwipe() {}
    KVContactCellDelegate* delegate() const { return delegate_; }
    void setDelegate(KVContactCellDelegate* delegate) { delegate_ = delegate; }

    // The unread count the badge shows (the chat's counter; tests may set their own source).
    static void setUnreadCountSource(std::function<int(const QString& pid)> source);
    // The search marks now drawn, in cell coordinates.
    QList<QRect> highlightRects() const { return marks_; }
    // Lays the slots out now (also done on every resize and change).
    void layoutNow();

    void prepareForReuse() override;
    // A selected or pressed row draws its names, its status line and its search marks in the
    // selected row's text colour.
    void setSelected(bool selected, bool animated = false) override;
    void setHighlighted(bool highlighted, bool animated = false) override;

protected:
    void layoutContent() override;
    void paintEvent(QPaintEvent* event) override;

private:
    ImageSlot* slot(QPointer<ImageSlot>& slot, int size = 0);
    QLabel* label(QPointer<QLabel>& label);
    static bool shown(const QWidget* w);
    void updateHighlights();
    void markIn(QLabel* label);
    bool isLit() const;
    void updateLitLabels();
    void scheduleLayout();

    std::shared_ptr<Buddy> buddy_;
    QPointer<ImageSlot> main_, left_, corner_, rightOuter_, rightInner_, capability_, regular_;
    QPointer<ImageSlot> unread_;
    QPointer<QLabel> unreadText_;
    QPointer<QLabel> bold_, regularText_, brackets_, additional_;
    bool needBuddy_ = false;
    double compactness_ = 0;
    bool showUnread_ = false;
    bool capabilityAtEdge_ = false;
    double labelsDistance_ = 0;
    QString highlight_;
    QColor highlightColor_ = QColor(0xFF, 0xE8, 0x8C);
    bool hideSeparator_ = true;
    QColor separatorColor_ = QColor(0xD8, 0xE1, 0xEA);
    QColor swipeColor_;
    KVContactCellDelegate* delegate_ = nullptr;
    QList<QRect> marks_;
    bool layoutQueued_ = false;
};

// The header of one group section: the group's title at the left, its online count at the right
// (shown only while folded) and a folder arrow that turns when the section folds.
class KVContactsSectionHeader : public QWidget {
    Q_OBJECT
public:
    explicit KVContactsSectionHeader(QWidget* parent = nullptr);
    QLabel* title() const { return title_; }
    QLabel* onlineNumber() const { return online_; }
    int sectionIndex() const { return section_; }
    void setSectionIndex(int index) { section_ = index; }
    bool isFolded() const { return folded_; }
    void setFolded(bool folded);
    void setTitleText(const QString& text);
    void setOnlineText(const QString& text);

Q_SIGNALS:
    void tapped(KVContactsSectionHeader* header);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void relayout();
    QLabel* title_;
    QLabel* online_;
    int section_ = 0;
    bool folded_ = false;
};
