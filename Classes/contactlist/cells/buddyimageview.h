// Shows a contact's avatar: its downloaded icon, for a phone contact without one its address-book
// picture, else the default avatar; when the shown contact's icon changes it cross-fades to the new one
// in 0.3 s. Main thread.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

class Buddy;

class BuddyImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 300;
    explicit BuddyImageView(QWidget* parent = nullptr);

    std::shared_ptr<Buddy> buddy() const { return buddy_; }
    void setBuddy(const std::shared_ptr<Buddy>& buddy);
    // The icon address shown; the default avatar's name for the default, empty before any contact and
    // for an address-book picture.
    QString currentIconURI() const { return currentIconURI_; }
    double corneredRadius() const { return radius_; }
    void setCorneredRadius(double radius);
    QImage shownImage() const { return image_; }
    bool isFading() const { return !previous_.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showAddressBookPicture(const std::shared_ptr<Buddy>& buddy);

    std::shared_ptr<Buddy> buddy_;
    QString currentIconURI_;
    double radius_ = 0;
    QImage image_;
    QImage previous_;
    double fade_ = 1;
};
