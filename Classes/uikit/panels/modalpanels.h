// Modal panels: a small rounded box that slides in over the dimmed window, with its content above a bar
// of Cancel and Done. The base panel; the table panel that chooses from a grouped list; the text input
// panel with its "%d / %d" character limit; and the read-only text panel with a date line. A panel
// lives from present() to the end of its dismissal and then deletes itself; dismissing twice is
// harmless. Main thread only.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace platform::ui {
class TableView;
class TableDataSource;
class TableDelegate;
class Window;
struct KeyboardTransition;
} // namespace platform::ui

namespace uikit {

class KVModalBaseViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 200;
    static constexpr int kLandscapeWidth = 360;
    static constexpr int kLandscapeHeight = 110;
    static constexpr int kTopDistance = 45;
    static constexpr int kBarHeight = 56;
    static constexpr int kMargin = 12;
    static constexpr int kButtonWidth = 95;
    static constexpr int kDurationMs = 500;
    enum class Position { Top = 1, Centre = 2 };
    enum class DoneColour { Blue = 0, Green = 1 };

    explicit KVModalBaseViewController(int height = 0, QWidget* parent = nullptr);
    ~KVModalBaseViewController() override;

    void present() { presentAt(Position::Top); }
    void presentAt(Position position, platform::ui::Window* window = nullptr);
    // Slides the panel out and deletes it afterwards; a second call does nothing.
    void dismiss();

    void setDoneButtonTitle(const QString& title, int colour);
    void setCancelButtonTitle(const QString& title);
    void setDoneButtonEnabled(bool enabled);

    bool isPresented() const { return presented_; }
    bool isDismissing() const { return dismissing_; }
    Position position() const { return position_; }
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    QVariantMap& options() { return options_; }
    bool optionBoolForKey(const QString& key) const { return options_.value(key).toBool(); }
    qreal bottomMargin() const { return bottomMargin_; }
    void setBottomMargin(qreal margin) { bottomMargin_ = margin; }
    bool landscapeWide() const { return landscapeWide_; }
    void setLandscapeWide(bool wide) { landscapeWide_ = wide; }

    QWidget* darkenView() const { return darken_; }
    QWidget* containerView() const { return container_; }
    QWidget* bottomBar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* doneButton() const { return done_; }

    // The panel's frame in the window for the current state.
    QRect panelFrame() const;

Q_SIGNALS:
    void didCancel();
    void didDone();
    void appeared();
    void disappeared();

protected:
    virtual void modalViewWillAppear() {}
    virtual void modalViewDidAppear() {}
    virtual void modalViewWillDisappear() {}
    virtual void modalViewDidDisappear() {}
    // Places the box; the presentation animation calls `baseLayout`, which text panels skip since they
    // enter with the keyboard.
    virtual void layoutPanel();
    virtual bool movesInWithPresentation() const { return true; }
    virtual void layoutContent() {}
    void moveTo(const QRect& frame, int durationMs);
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    virtual void onDoneButtonClicked();
    void onCancelButtonClicked();

    bool presented_ = false;

private:
    QSize panelSize() const;
    bool isLandscapePhone() const;
    // A new title may need a wider button.
    void relayoutForTitles();

    int requestedHeight_;
    Position position_ = Position::Centre;
    qreal bottomMargin_ = 0;
    bool landscapeWide_ = false;
    bool dismissing_ = false;
    int tag_ = 0;
    QVariantMap options_;
    QWidget* darken_;
    QWidget* shadow_;
    QWidget* container_;
    QWidget* bar_;
    QPushButton* cancel_;
    QPushButton* done_;
    QPointer<platform::ui::Window> window_;
};

class KVModalTableController : public KVModalBaseViewController {
    Q_OBJECT
public:
    KVModalTableController(platform::ui::TableDataSource* source, platform::ui::TableDelegate* delegate,
                           int height, QWidget* parent = nullptr);
    platform::ui::TableView* tableView() const { return table_; }

protected:
    void layoutContent() override;

private:
    platform::ui::TableView* table_;
};

class KVModalTextInputController : public KVModalBaseViewController {
    Q_OBJECT
public:
    explicit KVModalTextInputController(QWidget* parent = nullptr);

    QPlainTextEdit* textView() const { return text_; }
    QLabel* lengthLabel() const { return length_; }
    QString text() const;
    void setText(const QString& text);
    void setIcon(const QImage& icon);
    // A line above the text saying where it goes; empty hides it.
    void setSubject(const QString& subject);
    QLabel* subjectLabel() const { return subject_; }
    int maxLength() const { return maxLength_; }
    void setMaxLength(int limit) { setMaxLength(limit, true); }
    // A text longer than a new limit is cut: keeping its beginning with `removeTail`, else its end.
    void setMaxLength(int limit, bool removeTail);
    // The delegate's limit for a proposed text; the current limit when none is set.
    std::function<int(const QString& text)> maxLengthForText;
    bool animateLimitOfText() const { return animateLimit_; }
    void setAnimateLimitOfText(bool on) { animateLimit_ = on; }

    // Applies an edit as the text view would: returns whether the proposed text was taken.
    bool proposeText(const QString& proposed);
    void showAnimationOfTextLimit();
    void onKeyboardWillShow(const platform::ui::KeyboardTransition& transition);

Q_SIGNALS:
    void doneWithText(const QString& text);
    void limitReached();

protected:
    void modalViewWillAppear() override;
    void modalViewWillDisappear() override;
    bool movesInWithPresentation() const override { return false; }
    void layoutContent() override;
    void onDoneButtonClicked() override;
    void updateLengthLabel();

    QPlainTextEdit* text_;
    QLabel* icon_;
    QLabel* subject_;
    QLabel* length_;
    int maxLength_ = 0;
    bool animateLimit_ = true;
    bool applying_ = false;
    QString accepted_;
};

class KVModalTextViewController : public KVModalTextInputController {
    Q_OBJECT
public:
    explicit KVModalTextViewController(QWidget* parent = nullptr);
    QDateTime time() const { return time_; }
    // A null date leaves the date line as it is.
    void setTime(const QDateTime& time);
    QLabel* timeLabel() const { return timeLabel_; }

protected:
    void modalViewDidAppear() override;
    void layoutContent() override;

private:
    QDateTime time_;
    QLabel* timeLabel_;
};

} // namespace uikit
