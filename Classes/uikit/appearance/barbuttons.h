// Navigation-bar buttons made by type from the scheme's pictures (back, cancel, check, gear, new
// message, plus, side, trash, chat and conference menus, send), green or plain, in portrait or landscape
// size, with an optional count badge hanging over a corner. Main thread only.
#pragma once

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/widgets/alerts.h"

#include <QAbstractButton>
#include <QPointer>

namespace platform::ui {
class AnchoredOverlay;
class BarItem;
} // namespace platform::ui

namespace uikit {

class KVBarButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QSize kSize{40, 32};
    KVBarButton(int type, bool green, bool left, bool landscape, QWidget* parent = nullptr);
    ~KVBarButton() override;

    int type() const { return type_; }
    void setType(int type) { type_ = type; }
    bool isGreen() const { return green_; }
    void setGreen(bool green) { green_ = green; }
    bool isLeft() const { return left_; }
    void setLeft(bool left) { left_ = left; }
    bool isLandscape() const { return landscape_; }
    // Lays the badge out again; the pictures follow with reimage().
    void setLandscape(bool landscape);
    // Re-reads the pictures for the given type, colour and orientation (the stored type stays).
    void reimage(int type, bool green, bool landscape);
    void reimage() { reimage(type_, green_, landscape_); }

    KVBadgeButton* badge() const { return badge_; }
    void setBadge(KVBadgeButton* badge);
    // Where the badge hangs, relative to the button.
    QPoint badgeOffset() const;
    // A left button with a badge also claims the room its badge hangs into past its right edge, so
    // that the bar's title starts after the count.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutBadge();
    int type_;
    bool green_;
    bool left_;
    bool landscape_;
    QString normal_;
    QString pressed_;
    QPointer<KVBadgeButton> badge_;
    QPointer<platform::ui::AnchoredOverlay> overlay_;
};

// A bar item showing a typed button; the item owns the button.
platform::ui::BarItem* barButtonItemWithType(int type, bool green, bool left, bool landscape = false,
                                             QObject* parent = nullptr);
KVBarButton* barButtonOf(const platform::ui::BarItem* item);

} // namespace uikit
