// The four-tab container at the root of the window: a painted tab bar with icons, labels and count
// badges, one screen per tab (usually a navigation stack). The bar hides while the selected stack's
// top screen asks for it. Ctrl+1 to Ctrl+9 select a tab. Main thread only.
#pragma once

#include "platform/ui/screen.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPointer>

class QStackedWidget;

namespace platform::ui {

class TabButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TabButton(QWidget* parent = nullptr);
    void setBadge(const QString& badge);
    QString badge() const { return badge_; }
    void setSelectedIcon(const QIcon& icon);
    QIcon selectedIcon() const { return selectedIcon_; }
    // Where the badge is drawn, in button coordinates.
    QRect badgeRect() const;
    // The focus ring shows only where the keyboard brought the focus: after a click, or focus that
    // fell to the bar when a screen went, a second framed tab would look selected.
    bool showsFocusRing() const { return hasFocus() && keyboardFocus_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString badge_;
    QIcon selectedIcon_;
    bool keyboardFocus_ = false;
};

class TabContainer : public Screen {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 49;

    explicit TabContainer(QWidget* parent = nullptr);
    ~TabContainer() override;

    // The container owns the screen. Returns the tab's index.
    int addTab(Screen* screen, const QString& title, const QIcon& icon, const QIcon& selectedIcon = {});
    int count() const { return int(tabs_.size()); }
    Screen* screenAt(int index) const;
    TabButton* buttonAt(int index) const;
    int indexOf(const Screen* screen) const;

    int selectedIndex() const { return selected_; }
    Screen* selectedScreen() const { return screenAt(selected_); }
    void setSelectedIndex(int index);

    // The badge of a tab; empty hides it.
    void setBadge(int index, const QString& badge);
    QString badge(int index) const;
    // The text of a count badge: empty for 0 or less, "99+" above 99.
    static QString badgeText(int count);

    // A strip above the screens of every tab (the bar back to a running call); the container owns it.
    // `height` points of it show, pushing the screens down; 0 hides it.
    void setTopStrip(QWidget* strip);
    QWidget* topStrip() const { return strip_; }
    void setTopStripHeight(int height);
    int topStripHeight() const { return stripHeight_; }

    bool isTabBarHidden() const { return barHidden_; }
    QWidget* tabBar() const { return bar_; }

    bool shouldRotateTo(Orientation orientation) const override;
    bool goBack() override;

Q_SIGNALS:
    void currentChanged(int index);

protected:
    QList<Screen*> appearingChildren() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateBarVisibility();
    void relayout();

    struct Tab {
        QPointer<Screen> screen;
        TabButton* button = nullptr;
    };
    QList<Tab> tabs_;
    QWidget* bar_;
    QStackedWidget* content_;
    int selected_ = -1;
    bool barHidden_ = false;
    QPointer<QWidget> strip_;
    int stripHeight_ = 0;
};

} // namespace platform::ui
