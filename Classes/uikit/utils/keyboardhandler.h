// Keeps the field being edited in a form above the desktop's on-screen keyboard, as the input method
// reports it (QInputMethod's keyboard rectangle; on most desktops there is none, and nothing moves): the
// managed table's bottom inset grows by the part of the keyboard that covers it when the keyboard shows,
// and shrinks by as much when it hides. A keyboard change that comes before any field of the owner began
// editing is kept and applied when one does; a second show while the keyboard is up adds nothing. The
// owner hears of each change. Main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <functional>
#include <optional>

class QWidget;

namespace platform::ui {
class TableView;
} // namespace platform::ui

namespace uikit {

// Where the keyboard's state comes from: the application's input method, or a test's.
class KeyboardSource : public QObject {
    Q_OBJECT
public:
    static KeyboardSource& inputMethod();
    virtual bool isVisible() const = 0;
    // In global coordinates; empty while hidden.
    virtual QRectF rectangle() const = 0;

Q_SIGNALS:
    void changed();
};

class KeyboardHandler : public QObject {
    Q_OBJECT
public:
    enum class Note { WillShow, DidShow, WillHide, DidHide };
    struct Callbacks {
        std::function<void(KeyboardHandler&)> willShow, didShow, willHide, didHide;
    };

    KeyboardHandler(QWidget* owner, platform::ui::TableView* managed, Callbacks callbacks = {},
                    KeyboardSource* source = nullptr);
    ~KeyboardHandler() override;

    // The keyboard's frame of the last change, in global coordinates.
    QRectF keyboardFrame() const { return keyboardFrame_; }
    bool isKeyboardVisible() const { return visible_; }
    bool canLayout() const { return canLayout_; }
    void setCanLayout(bool can) { canLayout_ = can; }
    // The field that began editing last, inside the owner.
    QWidget* firstResponder() const { return firstResponder_; }
    // The field gives up the keyboard.
    void resignFirstResponder();
    // What the managed table's bottom inset has been given so far.
    int addedInset() const { return added_; }

    // A field began editing (focus came to it): kept when it lies inside the owner, and a show that
    // came first is applied now.
    void onBeginEditing(QWidget* field);
    // The input method's keyboard changed.
    void onKeyboardActivity();

private:
    void process(Note note, const QRectF& frame);
    void changeContentInsetBy(int delta);

    QPointer<QWidget> owner_;
    QPointer<platform::ui::TableView> managed_;
    Callbacks callbacks_;
    KeyboardSource* source_;
    QPointer<QWidget> firstResponder_;
    QRectF keyboardFrame_;
    bool visible_ = false;
    bool canLayout_ = true;
    int added_ = 0;
    std::optional<std::pair<Note, QRectF>> lastNote_;
};

} // namespace uikit
