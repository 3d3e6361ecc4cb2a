// A stack of screens under a painted navigation bar: push, pop, pop-to and pop-to-root, sliding from
// the right. Pushed screens without a left item get a back button; the first screen gets none.
// Main thread only.
#pragma once

#include "platform/ui/screen.h"

#include <QAbstractButton>
#include <QPointer>

class QStackedWidget;

namespace platform::ui {

class BarItem;

// A bar button painted in the style of the bar; shows a BarItem.
class BarButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BarButton(BarItem* item, QWidget* parent = nullptr);
    BarItem* item() const { return item_; }
    void setLandscape(bool landscape);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void sync();

    QPointer<BarItem> item_;
    bool landscape_ = false;
};

class NavigationBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 44;
    static constexpr int kLandscapeHeight = 32;
    static constexpr int kPromptHeight = 30;

    explicit NavigationBar(QWidget* parent = nullptr);

    // Shows what `screen` asks for; `showBack` adds the back button when it has no left item.
    void showScreen(Screen* screen, bool showBack);
    void setLandscape(bool landscape);
    bool isLandscape() const { return landscape_; }
    int barHeight() const;

    BarButton* backButton() const { return back_; }
    BarButton* leftButton() const { return left_; }
    BarButton* rightButton() const { return right_; }
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    QString prompt() const { return prompt_; }
    // The rectangle of the painted title (or the title widget), in bar coordinates.
    QRect titleRect() const;

Q_SIGNALS:
    void backRequested();
    // The prompt or the orientation changed the bar's height.
    void heightChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void rebuild();

    QPointer<Screen> screen_;
    bool showBack_ = false;
    bool landscape_ = false;
    QString title_;
    QString subtitle_;
    QString prompt_;
    BarItem* backItem_;
    BarButton* back_;
    BarButton* left_ = nullptr;
    BarButton* right_ = nullptr;
    QPointer<QWidget> leftWidget_;
    QPointer<QWidget> rightWidget_;
    QPointer<QWidget> titleWidget_;
};

class NavigationStack : public Screen {
    Q_OBJECT
public:
    static constexpr int kDurationMs = 300;
    // A landscape window lower than this shows the low bar (NavigationBar::kLandscapeHeight).
    static constexpr int kCompactBarBelowHeight = 560;

    explicit NavigationStack(Screen* root = nullptr, QWidget* parent = nullptr);
    ~NavigationStack() override;

    // The stack owns its screens; popped screens are deleted when their transition is over.
    void push(Screen* screen, bool animated = true);
    bool pop(bool animated = true);
    bool popTo(Screen* screen, bool animated = true);
    bool popToRoot(bool animated = true);
    void setScreens(const QList<Screen*>& screens, bool animated = false);

    QList<Screen*> screens() const;
    Screen* top() const;
    Screen* root() const;
    int depth() const;
    bool isTransitioning() const { return transitioning_; }

    NavigationBar* navigationBar() const { return bar_; }
    bool isBarHidden() const { return barHidden_; }
    void setBarHidden(bool hidden);
    // Room kept free above the bar and the screens, where a subclass puts a strip of its own (0 at
    // first).
    void setTopInset(int inset);
    int topInset() const { return topInset_; }

    bool shouldRotateTo(Orientation orientation) const override;
    // Asks the top screen first, then pops.
    bool goBack() override;

Q_SIGNALS:
    void willShow(platform::ui::Screen* screen);
    void didShow(platform::ui::Screen* screen);
    void topChanged(platform::ui::Screen* screen);

protected:
    QList<Screen*> appearingChildren() const override;
    void resizeEvent(QResizeEvent* event) override;
    void didRotate(Orientation from) override;

private:
    enum class Direction { None, Forward, Backward };
    void transition(Screen* from, Screen* to, Direction direction, bool animated, QList<Screen*> removed);
    void adopt(Screen* screen);
    void relayout();
    void updateBar();
    bool wantsCompactBar() const;

    QList<QPointer<Screen>> screens_;
    NavigationBar* bar_;
    QStackedWidget* content_;
    QWidget* slide_ = nullptr;
    bool barHidden_ = false;
    bool transitioning_ = false;
    int topInset_ = 0;
};

} // namespace platform::ui
