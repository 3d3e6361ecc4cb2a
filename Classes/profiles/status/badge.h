// The badge at the head of a web IM profile screen: a contact's picture, display name and screen name,
// its state icon and the status line with idle and online times, a divider under it all. It follows the
// contact's presence and icon as they arrive. In edit mode a click on the picture replaces the user's
// own picture, taken with the camera or chosen from the Pictures folder; the new picture flies into
// place. Main thread.
#pragma once

#include "platform/foundation/clock.h"

#include <QImage>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <memory>

class Buddy;
class QLabel;
class QPushButton;

namespace profiles {

class BuddyProfileBadgeController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kIconSize = 64;
    static constexpr int kStatusIconSize = 16;
    static constexpr int kFlyInMs = 500;
    static constexpr std::int64_t kStatusImageDelayMs = 100;
    // Where a picked picture starts its flight, in badge coordinates.
    static constexpr QRect kFlyInStart{0, 23, 320, 320};

    explicit BuddyProfileBadgeController(QWidget* parent = nullptr);
    ~BuddyProfileBadgeController() override;

    // Shows the contact of a web IM contact dictionary.
    void setBuddy(const QVariantMap& buddyInfo, bool animated = false);
    QVariantMap buddy() const { return buddy_; }
    bool edit() const { return edit_; }
    void setEdit(bool edit);
    int measuredHeight() const { return height(); }
    QLabel* displayNameLabel() const { return displayName_; }
    QLabel* userIdLabel() const { return userId_; }
    QLabel* statusMessage() const { return status_; }
    QLabel* statusIcon() const { return statusIcon_; }
    QLabel* favoriteIcon() const { return favoriteIcon_; }
    QLabel* buddyIconReflection() const { return reflection_; }
    QWidget* dividerView() const { return divider_; }
    QPushButton* buddyIcon() const { return icon_; }
    bool isPickingImage() const { return picking_; }
    // Never set: the badge marks no favourites.
    bool isFavoriteContact() const { return false; }
    // The picked picture on its way to the icon; null when none flies.
    QLabel* animatedView() const { return animated_; }
    // The size of "Edit" on the picture: the largest up to 12 that fits the picture's width.
    qreal editLabelFontSize() const { return editFontSize_; }

    // The status line: the state's text with the times, joined with the message where there is one.
    static QString statusStringForBuddy(const QVariantMap& buddyInfo, bool fullMessage, bool withTime);
    // " 1d 1h 1m" for a time in the past (negative seconds); empty for the future and under a minute.
    static QString formatTimeInterval(qint64 seconds);
    // The display name: "friendly", else "displayId" (the label shown for the same contact when it is
    // only the id), else "yavId".
    static QString getBuddyLabel(const QVariantMap& buddyInfo, const QString& oldLabel);

    // The picture's click: in edit mode, the camera or the Pictures folder (a choice when there is a
    // camera).
    void onEditPicture();
    // A picture chosen for the user's own picture: made 64 by 64, sent to the session, and flown in.
    void pickedImage(const QImage& image);
    // Refreshes the state icon.
    void updateStatusImage();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onPresenceUpdated(const QVariantMap& info);
    void pickFromFile();
    void pickFromCamera();
    void finishFlyIn(const QImage& thumbnail);
    void layoutBadge();
    QPixmap framed(const QImage& picture) const;
    std::shared_ptr<Buddy> contactFor(const QVariantMap& info);
    QVariantMap buddy_;
    std::shared_ptr<Buddy> contact_;
    bool edit_ = false;
    bool picking_ = false;
    qreal editFontSize_ = 12;
    QPushButton* icon_;
    QLabel* reflection_;
    QLabel* statusIcon_;
    QLabel* favoriteIcon_;
    QLabel* displayName_;
    QLabel* userId_;
    QLabel* status_;
    QWidget* divider_;
    QPointer<QLabel> animated_;
    platform::ScopedDelayedCall statusImageRefresh_;
};

} // namespace profiles
