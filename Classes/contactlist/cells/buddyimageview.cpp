/*
 * Picks a picture for a contact and paints it, scaled to the widget and clipped to rounded
 * corners. setBuddy() decides between icon, address-book picture and default avatar, and
 * currentIconURI_ records which one is shown, so that repeated calls can stop early. Icons and
 * address-book pictures may arrive later: an icon notification runs setBuddy() again, while
 * showAddressBookPicture() sets the image itself.
 */
#include "Classes/contactlist/cells/buddyimageview.h"

#include "Classes/contacts/addressbook/abmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/buddyimage.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/ui/animation.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

BuddyImageView::BuddyImageView(QWidget* parent) : QWidget(parent) {
    platform::NotificationCenter::instance().observe(
        kBuddyIconChangedNotification, this, [this](const platform::Notification& n) {
            const auto arrived = n.userInfo.value(QStringLiteral("buddy")).value<std::shared_ptr<Buddy>>();
            // Passing the same contact again makes setBuddy() read its icon address anew and fade
            // to the new picture.
            if (arrived && buddy_ && arrived->isEqualToBuddy(buddy_.get()))
                setBuddy(buddy_);
        });
}

void BuddyImageView::setCorneredRadius(double radius) {
    if (radius == radius_)
        return;
    radius_ = radius;
    update();
}

void BuddyImageView::setBuddy(const std::shared_ptr<Buddy>& buddy) {
    const bool same = buddy && buddy_ && buddy->isEqualToBuddy(buddy_.get());
    buddy_ = buddy;
    const QString url = buddy ? buddy->buddyInfo().value(QStringLiteral("buddyIcon")).toString() : QString();
    // buddy_ is already replaced at this point, so a new object with the same icon is kept
    // although nothing is redrawn.
    if (!url.isEmpty() && url == currentIconURI_)
        return;
    // Only downloaded icon bytes make a picture; anything else shows the default avatar, and an icon
    // not at hand yet is fetched (the view shows it once it is announced).
    QImage next;
    if (buddy && BuddyImage::hasIconData(url))
        next = BuddyImage::imageForBuddy(*buddy, 2 * std::max(1, width()));
    else if (buddy && !url.isEmpty() && url != kDefaultAvatarIcon)
        BuddyImage::queueDownload(buddy, url);
    QString uri = url;
    if (next.isNull() && buddy && url.isEmpty() &&
        buddy->buddyInfo().value(QStringLiteral("userType")).toString() == QLatin1String("sms")) {
        // A phone contact shows its address-book picture: the one shown already, or the one read now.
        if (same && currentIconURI_.isEmpty() && !image_.isNull())
            return;
        showAddressBookPicture(buddy);
    }
    if (next.isNull()) {
        next = BuddyImage::defaultAvatar();
        // The default's name is recorded, not the wanted address. With that address stored, the
        // call made when the download arrives would return at the first check and the icon would
        // never appear.
        uri = kDefaultAvatarIcon;
    }
    if (uri == currentIconURI_ && !image_.isNull())
        return;
    // A different contact, as in a reused row, switches at once; a fade would mix two people's
    // pictures.
    if (same && !image_.isNull() && !platform::ui::Animator::isInstant()) {
        // The same contact got a new picture: fade from the old one.
        previous_ = image_;
        fade_ = 0;
        auto* animation = new QVariantAnimation(this);
        animation->setObjectName(QStringLiteral("updateImageAnimation"));
        animation->setDuration(kFadeMs);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            fade_ = v.toDouble();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, [this] {
            previous_ = QImage();
            fade_ = 1;
            update();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    image_ = next;
    currentIconURI_ = uri;
    update();
}

void BuddyImageView::showAddressBookPicture(const std::shared_ptr<Buddy>& buddy) {
    const QString name = buddy->buddyInfo().value(QStringLiteral("abContactName")).toString();
    if (name.isEmpty())
        return;
    // Held weakly, so that a slow lookup does not keep the contact alive.
    const std::weak_ptr<Buddy> asked = buddy;
    ABManager::personImageLater(name, this, [this, asked](const QImage& picture) {
        // Only while the view still shows that contact without an icon of its own.
        const std::shared_ptr<Buddy> shown = asked.lock();
        if (picture.isNull() || !shown || shown != buddy_ ||
            !shown->buddyInfo().value(QStringLiteral("buddyIcon")).toString().isEmpty())
            return;
        image_ = picture;
        // The empty address marks the picture as coming from the address book, which setBuddy()
        // tests for.
        currentIconURI_.clear();
        update();
    });
}

void BuddyImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    if (radius_ >= 0.001) {
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), radius_, radius_);
        p.setClipPath(clip);
    }
    if (!previous_.isNull()) {
        // At fade_ = 0.25 the old picture is drawn at 0.75 and the new one over it at 0.25.
        p.setOpacity(1 - fade_);
        p.drawImage(rect(), previous_);
        p.setOpacity(fade_);
    }
    if (!image_.isNull())
        p.drawImage(rect(), image_);
}
