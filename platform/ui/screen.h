// The base of every screen: built lazily before it first appears, told will/did appear and disappear
// in order, and carrying what its container shows for it (title, sub-title, prompt, left and right
// bar items, whether the tab bar hides). Containers (navigation stack, tab container) are screens
// too and pass appearance on to the child they show. Main thread only.
#pragma once

#include "platform/ui/baritem.h"
#include "platform/ui/orientation.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace platform::ui {

class BarItem;
class NavigationStack;
class TabContainer;
class Window;

class Screen : public QWidget {
    Q_OBJECT
public:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };

    explicit Screen(QWidget* parent = nullptr);
    ~Screen() override;

    // Lazy building: loadView() and viewDidLoad() run once, before the first appearance.
    bool isViewLoaded() const { return loaded_; }
    void loadViewIfNeeded();

    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString subtitle() const { return subtitle_; }
    void setSubtitle(const QString& subtitle);
    // A line shown above the navigation bar; empty shows none.
    QString prompt() const { return prompt_; }
    void setPrompt(const QString& prompt);

    // Bar items; the screen takes ownership of an item without a parent. Null removes it.
    BarItem* leftItem() const { return left_; }
    void setLeftItem(BarItem* item);
    BarItem* rightItem() const { return right_; }
    void setRightItem(BarItem* item);
    // A widget shown in place of the painted title (owned by the screen).
    QWidget* titleWidget() const { return titleWidget_; }
    void setTitleWidget(QWidget* widget);
    // Without a left item, a pushed screen shows the stack's back button unless this is set.
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool hides);
    // While this screen is on top of a stack inside a tab container, the tab bar is hidden.
    bool hidesTabBar() const { return hidesTabBar_; }
    void setHidesTabBar(bool hides);

    // The containers around the screen, nearest first; null when there is none, also while a container
    // is being destroyed around a screen that still answers an event.
    Screen* parentScreen() const { return qobject_cast<Screen*>(parent_.data()); }
    NavigationStack* navigationStack() const;
    TabContainer* tabContainer() const;
    Window* hostWindow() const;

    // Modal presentation over the whole window. The window's modal layer owns a presented screen
    // and deletes it after it has been dismissed.
    void present(Screen* screen, bool animated = true, std::function<void()> done = {});
    // Dismisses what this screen presented; with nothing presented, dismisses this screen (or the
    // container that was presented with it).
    void dismiss(bool animated = true, std::function<void()> done = {});
    Screen* presentedScreen() const;
    Screen* presentingScreen() const;

    Appearance appearance() const { return appearance_; }
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }

    // Rotation questions; containers ask the child they show.
    virtual bool shouldRotateTo(Orientation orientation) const;
    // Esc and Alt+Left: the screen's own step back. Containers pop; true when something happened.
    virtual bool goBack();

    // For containers: start and end an appearance change of this screen (and what it shows).
    void beginAppearance(bool appearing, bool animated);
    void endAppearance();
    // For containers: the screen this one is shown in.
    void setParentScreen(Screen* parent) { parent_ = parent; }

    // The orientation of the window the screen is in; portrait outside a window.
    Orientation interfaceOrientation() const;

    // Gives the keyboard to the screen that just came to the front: its first field or control, else
    // the screen itself. Does nothing while the window is not active or when focus is already inside.
    void takeFocus();

Q_SIGNALS:
    void titleChanged(const QString& title);
    void subtitleChanged(const QString& subtitle);
    void promptChanged(const QString& prompt);
    void barItemsChanged();
    void hidesTabBarChanged(bool hides);
    void appeared();
    void disappeared();

protected:
    // Build child widgets here.
    virtual void loadView() {}
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidAppear(bool animated) { Q_UNUSED(animated); }
    virtual void viewWillDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void viewDidDisappear(bool animated) { Q_UNUSED(animated); }
    virtual void willRotate(Orientation to) { Q_UNUSED(to); }
    virtual void didRotate(Orientation from) { Q_UNUSED(from); }
    // Containers: the child screens that appear and disappear with this one.
    virtual QList<Screen*> appearingChildren() const { return {}; }

    void showEvent(QShowEvent* event) override;

private:
    friend class Window;
    void deliverRotation(Orientation to, bool before);

    bool loaded_ = false;
    bool animatedTransition_ = false;
    Appearance appearance_ = Appearance::Disappeared;
    QString title_;
    QString subtitle_;
    QString prompt_;
    QPointer<BarItem> left_;
    QPointer<BarItem> right_;
    QPointer<QWidget> titleWidget_;
    bool hidesBack_ = false;
    bool hidesTabBar_ = false;
    // Kept as a plain object: a container half destroyed is no Screen any more.
    QPointer<QObject> parent_;
};

} // namespace platform::ui
