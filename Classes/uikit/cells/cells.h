// Single table cells that screens fill themselves: the switcher row, the search-form row of a label and
// a value, the contact row with first and last name and status, the name-and-view row, and the message
// row with its header and styled text. Peer text in them is always plain text. Main thread only.
#pragma once

#include "platform/ui/tablecell.h"

class QLabel;

namespace uikit {

class KVSwitcher;
class MessageTextView;

class KVSwitcherCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit KVSwitcherCell(QWidget* parent = nullptr);
    QLabel* label() const { return label_; }
    KVSwitcher* switcher() const { return switcher_; }

protected:
    void layoutContent() override;

private:
    QLabel* label_;
    KVSwitcher* switcher_;
};

class KVSearchDisplayCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    static constexpr int kPaddingX = 10;
    static constexpr int kPaddingY = 10;
    explicit KVSearchDisplayCell(QWidget* parent = nullptr, const QString& reuseIdentifier = {});
    QLabel* label() const { return label_; }
    QLabel* value() const { return value_; }
    bool onlyLabel = false;

protected:
    void layoutContent() override;

private:
    QLabel* label_;
    QLabel* value_;
};

// A contact: first name in bold, last name after it, the status below, the presence picture at the left.
class UVOBuddiesCustomCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    static constexpr const char* kIdentifier = "UVOBuddiesCustomCellIdentifier";
    explicit UVOBuddiesCustomCell(QWidget* parent = nullptr);
    QLabel* firstNameLabel() const { return first_; }
    QLabel* lastNameLabel() const { return last_; }
    QLabel* statusLabel() const { return status_; }
    QLabel* presenceImageView() const { return presence_; }
    void setContact(const QString& firstName, const QString& lastName, const QString& status,
                    const QString& presenceImage);
    // The widths of the two name labels in `available` points: the first name gets at most two thirds
    // when both do not fit.
    static std::pair<int, int> nameWidths(int available, int first, int last);

protected:
    void layoutContent() override;

private:
    QLabel* first_;
    QLabel* last_;
    QLabel* status_;
    QLabel* presence_;
};

// A name of limited width at the left and a custom view beside it.
class UICell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit UICell(QWidget* parent = nullptr, const QString& reuseIdentifier = {});
    QLabel* nameLabel() const { return name_; }
    QWidget* view() const { return view_; }
    void setView(QWidget* view);
    int labelWidth = 100;

protected:
    void layoutContent() override;

private:
    QLabel* name_;
    QWidget* view_ = nullptr;
};

// A message row: sender and time above the message's text with its emoticons and links.
class MessageCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    static constexpr const char* kSingleTouchNotification = "MessageCellSingleTouch";
    explicit MessageCell(QWidget* parent = nullptr);
    bool isFromMe = false;
    // The header colour: grey for own messages, else blue for the other network's, else green.
    bool isFB = false;
    static QColor headerColor(bool fromMe, bool fb);
    void setFromMe(bool fromMe);
    void setFB(bool fb);
    void setHeader(const QString& displayName, const QString& timestamp);
    void setMessageText(const QString& text);
    MessageTextView* textView() const { return text_; }
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void layoutContent() override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void applyHeaderColor();
    QLabel* name_;
    QLabel* time_;
    MessageTextView* text_;
};

} // namespace uikit
