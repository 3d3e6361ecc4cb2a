// Small shared widgets: the action sheet whose buttons carry command numbers (one open in the app; tapping
// the same control again closes it), the waiting alert with a spinner, the count badge that fades in and
// out, and the progress bar with its moving stripes. Main thread, except that a progress value may be
// set from any thread; the view work is then posted to the main thread.
#pragma once

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "platform/ui/alert.h"

class QLineEdit;

namespace platform::ui {
class Window;
} // namespace platform::ui

namespace uikit {

class KVActionSheet : public QObject {
    Q_OBJECT
public:
    explicit KVActionSheet(const QString& title = {}, QObject* parent = nullptr);
    ~KVActionSheet() override;

    // Ignored for an empty title.
    void addButtonWithTitle(const QString& title, int command);
    void addDestructiveButtonWithTitle(const QString& title);
    void addCancelButtonWithTitle(const QString& title);
    void addCancelButton();
    // The command of a button; -1 for buttons added without one (cancel, destructive).
    int commandAt(int buttonIndex) const { return commands_.value(buttonIndex, -1); }
    int buttonCount() const;
    int userData() const { return userData_; }
    void setUserData(int data) { userData_ = data; }

    // Shows the sheet for `control`. Another sheet open for the same control is closed and this one is
    // not shown; one open for another control is replaced.
    void showFrom(QObject* control, int tag = 0, platform::ui::Window* window = nullptr);
    bool isShown() const;
    platform::ui::ActionSheet* sheet() const { return sheet_; }
    static KVActionSheet* active();

Q_SIGNALS:
    void clickedButton(int buttonIndex, int command);

private:
    QPointer<platform::ui::ActionSheet> sheet_;
    QHash<int, int> commands_;
    int userData_ = 0;
};

// A blocking alert with a spinner while something runs; with canCancel it offers "Cancel".
class WaitingIndicator : public QObject {
    Q_OBJECT
public:
    WaitingIndicator(const QString& title, const QString& message, QObject* parent = nullptr);
    bool canCancel() const { return canCancel_; }
    void setCanCancel(bool on) { canCancel_ = on; }
    bool start();
    bool stop();
    platform::ui::AlertView* alertView() const { return alert_; }

Q_SIGNALS:
    void cancelled();

private:
    QString title_;
    QString message_;
    bool canCancel_ = false;
    QPointer<platform::ui::AlertView> alert_;
};

// An alert that asks for one short text (a name, an address): a plain-text field above its buttons. The
// field takes the keyboard when the alert shows, and Return in it answers the first button that is not
// cancel. Deletes itself once answered, as every alert does.
class KVTextInputAlert : public platform::ui::AlertView {
    Q_OBJECT
public:
    KVTextInputAlert(const QString& title, const QString& message, const QStringList& buttons,
                     QWidget* parent = nullptr);
    QLineEdit* textField() const { return field_; }
    QString text() const;
    void show(platform::ui::Window* window = nullptr) override;

protected:
    void layoutBox() override;

private:
    QLineEdit* field_ = nullptr;
};

// One-button alerts with localised texts.
void alertMessage(const QString& message, const QString& title = {});

class KVBadgeButton : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAnimationMs = 250;
    explicit KVBadgeButton(QWidget* parent = nullptr);
    // Shows the count ("99+" from 100), or fades out at 0 keeping the last text.
    void setBadgeValue(int value);
    int badgeValue() const { return value_; }
    QString title() const { return title_; }
    virtual void updateBadge() {}
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void fit();
    int value_ = 0;
    QString title_;
};

// A badge that follows a count: it shows the count when made and again after each of its notifications.
// Where the count comes from is the app's business, so the notification names and the count are given.
class KVObservingBadge : public KVBadgeButton {
    Q_OBJECT
public:
    struct Source {
        QStringList notifications;
        std::function<int()> count;
    };
    explicit KVObservingBadge(Source source, QWidget* parent = nullptr);
    void updateBadge() override;

private:
    Source source_;
};

// The unread count of all chats, on the chat screen's back button. The app installs its source (the
// unread-counts notification and the total) once at start-up.
class KVUnreadMessageBadge : public KVObservingBadge {
    Q_OBJECT
public:
    explicit KVUnreadMessageBadge(QWidget* parent = nullptr) : KVObservingBadge(source(), parent) {}
    static void setSource(Source installed) { source() = std::move(installed); }

private:
    static Source& source();
};

// The pending authorization requests, on the contact list's bar (received, accepted and removed
// requests change it).
class KVUnreadAuthorizationRequestBadge : public KVObservingBadge {
    Q_OBJECT
public:
    explicit KVUnreadAuthorizationRequestBadge(QWidget* parent = nullptr)
        : KVObservingBadge(source(), parent) {}
    static void setSource(Source installed) { source() = std::move(installed); }

private:
    static Source& source();
};

class MCAnimatedProgressBar : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinimumStep = 0.03;
    explicit MCAnimatedProgressBar(QWidget* parent = nullptr);
    ~MCAnimatedProgressBar() override;

    // Thread-safe; values above 1 count as 1; the same value twice does nothing.
    void setProgressValue(double value, bool animated, bool slow = false);
    double progressValue() const;
    bool isAnimating() const;
    void resetProgress();
    void startAnimation();
    void stopAnimation();
    bool isStripeAnimating() const { return stripes_; }
    int progressBarHeight() const;
    // The width the bar shows for a value: the track's width times the value, at least the cap width.
    int progressWidthFor(double value) const;
    int shownProgressWidth() const { return shownWidth_; }
    static double timeForProgressAnimation(double from, double to, bool slow);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void apply(double from, double to, bool animated, bool slow);
    void layoutBars();

    mutable QMutex mutex_;
    double value_ = 0;
    bool animating_ = false;
    bool stripes_ = false;
    int shownWidth_ = 0;
    qreal stripeOffset_ = 0;
};

// Covers an empty list: a picture, a text, an optional button and an optional pointer to a control.
class EmptyPlaceholderView : public QWidget {
    Q_OBJECT
public:
    enum class Pointer { None = 0, Right = 1, RightLandscape = 2, CentreLandscape = 3, Centre = 4 };
    explicit EmptyPlaceholderView(QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    QString imageName() const { return image_; }
    void setImageName(const QString& name);
    QString buttonTitle() const;
    void setButtonTitle(const QString& title);
    bool isButtonHidden() const { return buttonHidden_; }
    void setButtonHidden(bool hidden);
    int pointerType() const { return int(pointer_); }
    void setPointerType(int type);
    void setFrameAlreadySet(bool set) { frameSet_ = set; }
    void setContentInUpperSide(bool upper) { upper_ = upper; }
    QWidget* actionButton() const { return button_; }
    static QString imageForPointerType(int type);
    // Geometry of the parts after layout, for checks.
    QRect imageRect() const { return imageRect_; }
    QRect textRect() const { return textRect_; }
    QRect buttonRect() const { return buttonRect_; }
    int layoutCount() const { return layouts_; }

Q_SIGNALS:
    void buttonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void relayout();
    QString text_;
    QString image_;
    bool buttonHidden_ = true;
    Pointer pointer_ = Pointer::None;
    bool frameSet_ = false;
    bool upper_ = false;
    QWidget* button_;
    QRect imageRect_, textRect_, buttonRect_, pointerRect_;
    int layouts_ = 0;
};

} // namespace uikit
