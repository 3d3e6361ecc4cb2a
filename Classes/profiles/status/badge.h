// The badge at the head of a web IM profile screen: a contact's picture, display name and screen name,
// a status icon and the status line with idle and online times. In edit mode a click on the picture
// replaces the user's own picture with one chosen from the Pictures folder. Main thread.
#pragma once

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QPushButton;
class QFileDialog;

namespace profiles {

class BuddyProfileBadgeController : public QWidget {
    Q_OBJECT
public:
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
    QPushButton* buddyIcon() const { return icon_; }
    bool isPickingImage() const { return picking_; }

    // The status line: the state's text with the times, joined with the message where there is one.
    static QString statusStringForBuddy(const QVariantMap& buddyInfo, bool fullMessage, bool withTime);
    // " 1d 1h 1m" for a time in the past (negative seconds); empty for the future and under a minute.
    static QString formatTimeInterval(qint64 seconds);
    // The display name: "friendly", else "displayId" (the label shown for the same contact when it is
    // only the id), else "yavId".
    static QString getBuddyLabel(const QVariantMap& buddyInfo, const QString& oldLabel);

    void onEditPicture();
    // A picture chosen for the user's own picture: made 64 by 64, shown, and sent to the session.
    void pickedImage(const QImage& image);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onPresenceUpdated(const QVariantMap& info);
    QVariantMap buddy_;
    bool edit_ = false;
    bool picking_ = false;
    QPushButton* icon_;
    QLabel* statusIcon_;
    QLabel* displayName_;
    QLabel* userId_;
    QLabel* status_;
    QPointer<QFileDialog> dialog_;
};

} // namespace profiles
