// A self-standing kit for chat rows: the row record of one chat (its contact, last message and the
// message as styled text, made on demand), a label that draws a styled text cut at its bottom edge, and
// a cell of a picture, presence, name, time, message and kind icon. The chats tab fills contact cells
// instead; the kit is kept for rows that want the message's own formatting. Main thread.
#pragma once

#include "Classes/messages/message/mcmsg.h"
#include "platform/ui/tablecell.h"

#include <QColor>
#include <QDateTime>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <memory>
#include <optional>

class Buddy;

class ChatBuddyStruct {
public:
    std::shared_ptr<Buddy> buddy;
    QString unsentText;
    bool displayStateUpdated = false;
    int lastIsErrorDisplayState = 0; // 0..3
    int lastIsFinalDisplayState = 0; // 0..3

    const MCMsgPtr& lastMessage() const { return lastMessage_; }
    // The same message keeps the cached time and styled text; another drops them.
    void setLastMessage(const MCMsgPtr& message);
    // The last message as styled text: only for a text message (type 100), from its XHTML; null
    // otherwise.
    QTextDocument* styledText();
    // The last message's time; nothing without a message.
    std::optional<QDateTime> msgTimestamp();

private:
    MCMsgPtr lastMessage_;
    std::unique_ptr<QTextDocument> styledText_;
    std::optional<QDateTime> timestamp_;
};

// A label that draws a styled text in place of its own text, cut at the bottom: the first line that
// would pass the bottom is drawn as plain text wrapped into what is left.
class ChatsRootCellMsgView : public QLabel {
    Q_OBJECT
public:
    explicit ChatsRootCellMsgView(QWidget* parent = nullptr);

    QTextDocument* styledText() const { return styledText_; }
    void setStyledText(QTextDocument* text); // not owned
    QColor textColor() const { return textColor_; }
    void setTextColor(const QColor& color) { textColor_ = color; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

    // What the last drawing did with the line that passed the bottom.
    struct CutLine {
        QString text;
        bool characterWrap = false;
    };
    // Draws the styled text from `point` within `clip`; returns the cut line, when there was one.
    std::optional<CutLine> drawStyledTextAtPoint(QPainter& painter, QPointF point, QSizeF clip);
    // Whether a cut line of this text, starting at `x` of a clip `clipWidth` wide, wraps by characters.
    bool wrapsByCharacters(const QString& text, qreal x, qreal clipWidth) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QTextDocument> styledText_;
    QColor textColor_ = Qt::black;
    bool highlighted_ = false;
};

class ChatsRootCustomCells : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit ChatsRootCustomCells(const QString& reuseIdentifier = {}, QWidget* parent = nullptr);

    QLabel* buddyImageView() const { return buddyImage_; }
    QLabel* presenceImageView() const { return presenceImage_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* timestampLabel() const { return timestamp_; }
    ChatsRootCellMsgView* msgView() const { return msg_; }
    QLabel* messageTypeImageView() const { return typeImage_; }
    QString buddyPid() const { return buddyPid_; }
    void setBuddyPid(const QString& pid) { buddyPid_ = pid; }
    bool deletingOnlyMe() const { return deletingOnlyMe_; }
    void setDeletingOnlyMe(bool only) { deletingOnlyMe_ = only; }

protected:
    void layoutContent() override;

private:
    QLabel* buddyImage_;
    QLabel* presenceImage_;
    QLabel* name_;
    QLabel* timestamp_;
    ChatsRootCellMsgView* msg_;
    QLabel* typeImage_;
    QString buddyPid_;
    bool deletingOnlyMe_ = false;
};
