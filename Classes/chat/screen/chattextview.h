// The growing text field of the conversation's input panel: plain text only, one to six lines (two in
// landscape), Return that sends when the user asked for it (never while an input method composes), a
// report of every non-empty insertion for the typing notice, and the relay of a message menu's actions
// while a bubble menu owns the keyboard's edit actions. Main thread.
#pragma once

#include <QPlainTextEdit>
#include <QPointer>

class CustomImageViewDelegate;

namespace chatscreen {

class ChatTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ChatTextView(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    void setText(const QString& text);

    // With it on, Return reports returnPressed() and inserts nothing; Shift+Return always breaks the line.
    // The empty field says which key sends: Return with the setting on, Ctrl+Return always.
    void setReturnSends(bool sends);
    bool returnSends() const { return returnSends_; }
    // The hint the empty field shows: the whole one where it fits the field's width, else the short one
    // that names only the sending key.
    static QString hintFor(bool returnSends, int width, const QFontMetrics& metrics);

    void setMaxNumberOfLines(int lines) { maxLines_ = lines; }
    int maxNumberOfLines() const { return maxLines_; }
    // The height the text needs, in points (lines times line height, plus the margins).
    double contentHeight() const;
    bool canScrollItsText() const;

    // YES: the field's own edit menu; NO: message actions are relayed to the menu delegate.
    bool editActionOwner() const { return editActionOwner_; }
    void setEditActionOwner(bool owner) { editActionOwner_ = owner; }
    void setMenuDelegate(CustomImageViewDelegate* delegate) { menuDelegate_ = delegate; }
    CustomImageViewDelegate* menuDelegate() const { return menuDelegate_; }
    // The message actions the field relays while it does not own them ("copy", "quote", "delete",
    // "forward", "search"); false for anything else or while it owns its menu.
    bool canPerformMessageAction(const QString& action) const;
    bool performMessageAction(const QString& action);

Q_SIGNALS:
    void returnPressed();
    // Text is about to be inserted (for the typing notice).
    void insertingText(const QString& text);
    void focusGained();
    void focusLost();
    // A picture pasted (or dropped) with no text: the chat offers to send it as a photo.
    void imagePasted(const QImage& image);
    // Local files pasted or dropped: the chat sends the photos and videos among them.
    void filesPasted(const QList<QUrl>& files);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;

private:
    void updateHint();

    bool returnSends_ = false;
    bool composing_ = false;
    int maxLines_ = 6;
    bool editActionOwner_ = true;
    CustomImageViewDelegate* menuDelegate_ = nullptr;
};

} // namespace chatscreen
