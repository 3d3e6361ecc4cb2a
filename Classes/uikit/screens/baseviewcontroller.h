// The base of the app's screens: a two-line gradient title, the typed back button on pushed screens,
// bar buttons whose pictures follow the orientation, and room at the bottom of a list for a picker.
// Screens whose content scrolls under the bar fade a shadow in as it scrolls. Main thread only.
#pragma once

#include "Classes/uikit/widgets/controls.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <functional>

namespace platform::ui {
class TableView;
}

namespace uikit {

class BaseNavigationTitleView : public QWidget {
    Q_OBJECT
public:
    explicit BaseNavigationTitleView(QWidget* parent = nullptr);
    QString mainTitle() const { return main_->text(); }
    QString subTitle() const { return sub_->text(); }
    // A null argument leaves that line as it is.
    void setTitle(const QString& title, const QString& subTitle = QString());
    GradLabel* mainLabel() const { return main_; }
    GradLabel* subLabel() const { return sub_; }
    bool landscape = false;
    // The height the title asks of its bar; a lower bar (landscape) gets smaller lines.
    static constexpr int kHeight = 34;
    QSize sizeHint() const override { return {width(), kHeight}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void stackInLowBar();
    GradLabel* main_;
    GradLabel* sub_;
    QFont mainFont_;
    QFont subFont_;
};

class BaseViewController : public platform::ui::Screen {
    Q_OBJECT
public:
    explicit BaseViewController(QWidget* parent = nullptr);
    void setNavbarTitle(const QString& title, const QString& subTitle = QString());
    BaseNavigationTitleView* gradTitleView() const { return titleView_; }
    // The title view's size in a bar of `barWidth`: 112 points narrower with a left or right button.
    QSize titleViewSize(int barWidth) const;
    void setAppropriateNavBarButtonImages(bool landscape);
    // Frees `height` points at the bottom of the table for a picker, and gives them back.
    void slideUpTableView(platform::ui::TableView* table, int height);
    void slideDownTableView(platform::ui::TableView* table);
    // The same, then scrolls without animation so that the row of `index` sits at the bottom.
    void slideUpTableView(platform::ui::TableView* table, int height, platform::ui::IndexPath index);
    // Leaves the screen as its back button does: willGoBack(), then the stack pops it. A screen with a
    // back step of its own replaces it.
    virtual void onBack();
    // Sizes and centres the title view in the bar.
    void configureTitleViewFrame();

    // The connection banner at the top of the screen, made by the factory the app installs; without a
    // factory the flag is kept and nothing is shown.
    bool showConnectionStatusView() const { return showStatus_; }
    void setShowConnectionStatusView(bool show);
    void setAppropriateConnectionStatusView();
    QWidget* connectionStatusView() const { return statusView_; }
    static void setConnectionStatusViewFactory(std::function<QWidget*(QWidget* parent)> factory);

    // The shadow under the bar of a scrolling screen: 0 up to 10 points, 1 from 50, linear between.
    static double shadowOpacityForOffset(double y);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void didRotate(platform::ui::Orientation from) override;
    // Called by onBack() before the screen leaves; nothing by default.
    virtual void willGoBack() {}

    void resizeEvent(QResizeEvent* event) override;

private:
    BaseNavigationTitleView* titleView_ = nullptr;
    bool showStatus_ = false;
    QPointer<QWidget> statusView_;
};

} // namespace uikit
