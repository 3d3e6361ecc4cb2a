// The launch picture over the app's content, and the tab bar that can carry it: the picture the app
// shows while it starts, for a phone in portrait or a tablet in either orientation. Start-up shows none
// today; the tab bar at the root is the plain one (tabbar.h), so these wait for a caller. Main thread.
#pragma once

#include "platform/ui/orientation.h"
#include "platform/ui/screen.h"
#include "platform/ui/tabcontainer.h"

#include <QPointer>
#include <QWidget>

namespace shell {

// Paints the launch picture of its orientation over the whole view.
class MCLaunchView : public QWidget {
    Q_OBJECT
public:
    explicit MCLaunchView(QWidget* parent = nullptr);

    platform::ui::Orientation interfaceOrientation() const { return orientation_; }
    void setInterfaceOrientation(platform::ui::Orientation orientation);
    // The picture for a tablet (`pad`) or a phone in `orientation`; a phone's is always the portrait one.
    static QString launchImageName(bool pad, platform::ui::Orientation orientation);
    QString launchImageName() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    platform::ui::Orientation orientation_ = platform::ui::Orientation::Portrait;
};

// A screen that is only the launch picture, over its whole area. It turns to every supported orientation
// on a tablet and stays in portrait on a phone.
class MCLaunchViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    MCLaunchViewController();
    MCLaunchView* launchView() const { return view_; }
    bool shouldRotateTo(platform::ui::Orientation orientation) const override;

protected:
    void loadView() override;
    void didRotate(platform::ui::Orientation from) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<MCLaunchView> view_;
};

// The tab bar with a launch picture laid over all of it (its bar included) while one is set.
class MCTabBarController : public platform::ui::TabContainer {
    Q_OBJECT
public:
    explicit MCTabBarController(QWidget* parent = nullptr);
    // Takes `view` over, gives it the bar's orientation and size and shows it on top; null removes and
    // deletes the one shown.
    void setLaunchView(MCLaunchView* view);
    MCLaunchView* launchView() const { return launchView_; }

protected:
    void didRotate(platform::ui::Orientation from) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPointer<MCLaunchView> launchView_;
};

// The moments of a start that a launch picture could follow. Start-up shows no launch picture, so
// there is nothing for them to do yet.
class MCLaunchScreenHandler {
public:
    static void onAppLaunch() {}
    static void onAppTabBarCreated() {}
    static void onAppLaunchEnd() {}
};

} // namespace shell
