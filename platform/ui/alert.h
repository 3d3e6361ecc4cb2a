// Alerts and action sheets drawn inside the window over a dimmed background. Both are asynchronous:
// show() returns at once and the answer comes later as the index of the tapped button, so no nested
// event loop ever runs. Each deletes itself after it has been dismissed. At most one action sheet is
// open: showing another dismisses the first with its cancel index. Esc answers with the cancel button.
// Main thread only.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace platform::ui {

class Window;

// The common part: buttons by index, tag, dismissal and the dimmed layer.
class Popup : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 200;

    // The index of the added button.
    int addButton(const QString& title);
    int buttonCount() const { return int(titles_.size()); }
    QString buttonTitle(int index) const;
    QPushButton* button(int index) const;
    int cancelButtonIndex() const { return cancel_; }
    void setCancelButtonIndex(int index);
    // The button that destroys something (deletes, removes, ignores) is red, in alerts as in sheets.
    int destructiveButtonIndex() const { return destructive_; }
    void setDestructiveButtonIndex(int index);

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // Shows it over `window` (the current window when null).
    virtual void show(Window* window = nullptr);
    // Closes it as if button `index` had been tapped (-1 for none); idempotent.
    void dismiss(int index, bool animated = true);
    bool isShown() const { return shown_; }
    // Another popup that is shown lies under this one, and has dimmed the window already.
    bool hasShownPopupBelow() const;

Q_SIGNALS:
    void clicked(int index);
    void willDismiss(int index);
    void didDismiss(int index);

protected:
    explicit Popup(QWidget* parent = nullptr);
    ~Popup() override;
    virtual void layoutBox() = 0;
    virtual QPushButton* makeButton(const QString& title, int index) = 0;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Tapping outside the box: sheets answer with cancel, alerts ignore it.
    virtual void outsideTapped() {}

    QWidget* box_;
    QStringList titles_;
    QList<QPushButton*> buttons_;
    int cancel_ = -1;
    int destructive_ = -1;
    // Gives each button the look of its kind: cancel, destructive or plain.
    void applyButtonKinds();

private:
    void tapped(int index);

    int tag_ = 0;
    QPointer<QWidget> focusBefore_;
    bool shown_ = false;
    bool dismissed_ = false;
    QPointer<Window> window_;
};

class AlertView : public Popup {
    Q_OBJECT
public:
    // With a cancel title, the cancel button comes first (index 0), then `others` in order.
    AlertView(const QString& title, const QString& message, const QString& cancelTitle = {},
              const QStringList& others = {}, QWidget* parent = nullptr);

    QString title() const;
    void setTitle(const QString& title);
    QString message() const;
    void setMessage(const QString& message);
    // A spinner under the message, for "please wait" alerts; such an alert may have no buttons.
    void setShowsSpinner(bool shows);
    bool showsSpinner() const { return spinner_ != nullptr; }

    // The one-button alert used across the app; the button reads `closeTitle`.
    static AlertView* showMessage(const QString& message, const QString& title, const QString& closeTitle);

protected:
    void layoutBox() override;
    QPushButton* makeButton(const QString& title, int index) override;

private:
    QLabel* title_;
    QScrollArea* messageArea_;
    QLabel* message_;
    QWidget* spinner_ = nullptr;
};

class ActionSheet : public Popup {
    Q_OBJECT
public:
    explicit ActionSheet(const QString& title = {}, QWidget* parent = nullptr);
    ~ActionSheet() override;

    QString title() const;

    void show(Window* window = nullptr) override;
    // The sheet open now, if any.
    static ActionSheet* active();

    // A sheet with more buttons than the window holds shows a run of whole rows that the wheel, the
    // arrows and Tab move; the title and the cancel button stay. The first row shown, and how many.
    int firstShownRow() const { return first_; }
    int shownRowCount() const { return shown_; }

protected:
    void layoutBox() override;
    QPushButton* makeButton(const QString& title, int index) override;
    void outsideTapped() override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The keys that walk the rows reach the buttons first, so the sheet watches them there.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The buttons that scroll (all but cancel), in order.
    QList<QPushButton*> rows() const;
    void scrollRows(int by);

    QLabel* title_;
    int first_ = 0;
    int shown_ = 0;
    int wheel_ = 0;
};

} // namespace platform::ui
