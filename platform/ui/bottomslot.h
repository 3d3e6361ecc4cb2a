// The strip at the bottom of the window where a phone shows its keyboard. A desktop has a real
// keyboard, so its height is normally 0; a text field can name a view (a picker, a panel) that stands
// in the slot instead while it has focus. Focus moving to a text input posts will-show and did-show
// at once, also at height 0, and focus leaving posts will-hide and did-hide; focus lost to another
// window or a popup posts nothing. Main thread only.
#pragma once

#include <QHash>
#include <QPointer>
#include <QRect>
#include <QWidget>

class QToolButton;

namespace platform::ui {

class Window;

struct KeyboardTransition {
    QRect beginFrame; // in window coordinates
    QRect endFrame;
    int durationMs = 0;
};

class BottomSlot : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPickerHeight = 256;
    static constexpr int kDurationMs = 250;

    explicit BottomSlot(Window* window);
    ~BottomSlot() override;

    // The height of the real keyboard: 0 on a desktop.
    int keyboardHeight() const { return 0; }
    bool isShown() const { return shown_; }
    // Where the slot stands now, in window coordinates; zero height while nothing is in it.
    QRect frame() const;

    // While `editor` has focus, `view` stands in the slot (the slot hosts it then; the caller owns it).
    // Null removes the view. Any widget can be an editor this way, text input or not.
    void setInputView(QWidget* editor, QWidget* view);
    QWidget* inputView(const QWidget* editor) const;
    // The editor that holds the slot now; null when hidden.
    QWidget* editor() const { return editor_; }

    // Widgets that take text: line and text edits, spin boxes, editable combo boxes and anything
    // that accepts input methods.
    static bool isTextInput(const QWidget* widget);

    // A drag that pulls the slot down moves it by `dy` (0 up to its height).
    void setTranslation(int dy);
    int translation() const { return translation_; }

    // Takes focus away from the editor, which hides the slot.
    void dismiss();
    // Re-reads the focus widget, for example after its input view changed.
    void refresh();

Q_SIGNALS:
    void willShow(const platform::ui::KeyboardTransition& transition);
    void didShow(const platform::ui::KeyboardTransition& transition);
    void willHide(const platform::ui::KeyboardTransition& transition);
    void didHide(const platform::ui::KeyboardTransition& transition);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void focusChanged(QWidget* old, QWidget* now);
    void showFor(QWidget* editor);
    void hideSlot();
    int heightFor(const QWidget* editor) const;
    QRect frameFor(int height, bool visible) const;
    void place();

    Window* window_;
    bool shown_ = false;
    QPointer<QWidget> editor_;
    QPointer<QWidget> hosted_;
    int height_ = 0;
    int translation_ = 0;
    QHash<const QWidget*, QPointer<QWidget>> views_;
};

// A picker standing in the slot: a toolbar with Cancel and Done over any content, 256 high.
class PickerPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kToolbarHeight = 40;

    explicit PickerPanel(QWidget* content = nullptr, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    void setContent(QWidget* content);
    QToolButton* cancelButton() const { return cancel_; }
    QToolButton* doneButton() const { return done_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void cancelled();
    void done();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> content_;
    QToolButton* cancel_;
    QToolButton* done_;
};

} // namespace platform::ui
