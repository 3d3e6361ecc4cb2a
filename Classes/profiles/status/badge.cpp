/*
 * Shows one person as a picture, a name, an id and a state line, and lets the picture be changed
 * while editing is on. setBuddy stores the person's dictionary in buddy_, rebuilds texts, picture
 * and state icon from it and lays them out; setEdit and the notifications about the same yavId
 * come back through it. A press on the picture leads from onEditPicture to a file or the camera;
 * pickedImage stores and sends the result and starts its flight, and finishFlyIn puts it in place.
 * picking_ allows one pick at a time.
 */
#include "Classes/profiles/status/badge.h"

#include "Classes/contacts/buddy.h"
#include "Classes/contacts/images/buddyimage.h"
#include "Classes/profiles/photos/photosource.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/alerts.h"
#include "Classes/websession/buddyinfo.h"
#include "Classes/websession/sessiondelegate.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"
#include "platform/ui/animation.h"
#include "platform/ui/screen.h"

#include <QBuffer>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>

namespace profiles {

namespace {

// A missing key gives a null string, which statusStringForBuddy tells from an empty one.
QString text(const QVariantMap& info, const char* key) {
    return info.value(QLatin1String(key)).toString();
}

// Removes each run from a "<" to the next ">"; a "<" that is never closed stays.
QString stripHtml(QString s) {
    return s.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

constexpr int kIconSize = BuddyProfileBadgeController::kIconSize;
constexpr int kEditStrip = 16;

// The user default whose change redraws the state icon.
const QString kClassicIconsKey = QStringLiteral("classicicons");

// Serves both to measure and to draw "Edit", so the size found in the constructor also holds in
// framed.
QFont editFont(qreal size) {
    QFont font;
    font.setBold(true);
    font.setPointSizeF(size);
    return font;
}

} // namespace

BuddyProfileBadgeController::BuddyProfileBadgeController(QWidget* parent)
    : QWidget(parent), icon_(new QPushButton(this)), reflection_(new QLabel(this)),
      statusIcon_(new QLabel(this)), favoriteIcon_(new QLabel(this)), displayName_(new QLabel(this)),
      userId_(new QLabel(this)), status_(new QLabel(this)), divider_(new QWidget(this)) {
    setObjectName(QStringLiteral("buddyBadge"));
    // Leaves 10 pixels above and 10 below the picture, where layoutBadge puts it.
    setMinimumHeight(kIconSize + 20);
    icon_->setObjectName(QStringLiteral("badgePicture"));
    icon_->setFlat(true);
    icon_->setIconSize(QSize(kIconSize, kIconSize));
    icon_->setAccessibleName(uikit::loc(QStringLiteral("Pictures")));
    connect(icon_, &QPushButton::clicked, this, &BuddyProfileBadgeController::onEditPicture);
    reflection_->setObjectName(QStringLiteral("badgeReflection"));
    statusIcon_->setObjectName(QStringLiteral("badgeStatusIcon"));
    statusIcon_->setFixedSize(kStatusIconSize, kStatusIconSize);
    statusIcon_->setScaledContents(true);
    // The badge marks no favourites: the icon's place stays empty.
    favoriteIcon_->setObjectName(QStringLiteral("badgeFavoriteIcon"));
    favoriteIcon_->setVisible(isFavoriteContact());
    divider_->setObjectName(QStringLiteral("badgeDivider"));
    divider_->setAutoFillBackground(true);
    QPalette line = divider_->palette();
    line.setColor(QPalette::Window, QColor(221, 221, 221));
    divider_->setPalette(line);
    for (QLabel* l : {displayName_, userId_, status_}) {
        l->setTextFormat(Qt::PlainText);
    }
    displayName_->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 17px;"));
    userId_->setStyleSheet(QStringLiteral("color: rgb(116, 117, 109); font-size: 13px;"));
    status_->setStyleSheet(QStringLiteral("font-size: 12px;"));
    // "Edit" in the picture's bottom strip: bold 12, smaller down to 8 until it fits.
    const QString editText = uikit::loc(QStringLiteral("Edit"));
    // The 8 pixels taken off leave 4 on each side of the centred word. A translation still too
    // wide at size 8 is drawn at that size.
    while (editFontSize_ > 8 &&
           QFontMetricsF(editFont(editFontSize_)).horizontalAdvance(editText) > kIconSize - 8) {
        editFontSize_ -= 0.5;
    }
    auto& center = platform::NotificationCenter::instance();
    center.observe(kVavEventPresenceNotification, this,
                   [this](const platform::Notification& n) { onPresenceUpdated(n.userInfo); });
    // The contact's dictionary takes the path of a presence update, so a changed icon of anyone
    // but the person shown is dropped there by the yavId check.
    center.observe(kBuddyIconChangedNotification, this, [this](const platform::Notification& n) {
        const auto contact = n.userInfo.value(QStringLiteral("buddy")).value<std::shared_ptr<Buddy>>();
        if (contact) {
            onPresenceUpdated(contact->buddyInfo());
        }
    });
    connect(&platform::UserDefaults::standard(), &platform::UserDefaults::changed, this,
            [this](const QString& key) {
                if (key == kClassicIconsKey) {
                    statusImageRefresh_ = platform::Clock::instance().callAfter(
                        kStatusImageDelayMs, this, [this] { updateStatusImage(); });
                }
            });
}

// The observers hold a bare pointer to the badge, so they must go with it.
BuddyProfileBadgeController::~BuddyProfileBadgeController() {
    platform::NotificationCenter::instance().removeObserver(this);
}

QPixmap BuddyProfileBadgeController::framed(const QImage& picture) const {
    QPixmap out(kIconSize, kIconSize);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kIconSize, kIconSize), 8, 8);
    p.setClipPath(clip);
    // Without a picture of its own the contact shows the default userpic.
    p.drawImage(QRect(0, 0, kIconSize, kIconSize),
                picture.isNull() ? uikit::Artwork::image(QStringLiteral("blue_userpic"), 2) : picture);
    if (edit_) {
        p.fillRect(QRectF(0, kIconSize - kEditStrip, kIconSize, kEditStrip), QColor(0, 0, 0, 140));
        p.setPen(Qt::white);
        p.setFont(editFont(editFontSize_));
        p.drawText(QRectF(0, kIconSize - kEditStrip, kIconSize, kEditStrip), Qt::AlignCenter,
                   uikit::loc(QStringLiteral("Edit")));
    }
    // The clip rounds the corners of the picture and the strip; it is lifted here so that it can't
    // shave the frame's line at the corners.
    p.setClipping(false);
    p.setPen(QPen(edit_ ? QColor(47, 111, 179) : QColor(180, 180, 180), edit_ ? 2 : 1));
    // The half-pixel inset puts a line of width 1 on whole pixels: centred at 0.5, it covers 0 to
    // 1.
    p.drawRoundedRect(QRectF(0.5, 0.5, kIconSize - 1, kIconSize - 1), 8, 8);
    return out;
}

// Takes the time as a negative number of seconds; zero or more gives an empty string. Each part
// starts with a space, which patterns such as "Online%@" rely on. For -93780: 1 day leaves 7380, 2
// hours leave 180, and that is 3 minutes, so " 1d 2h 3m" before translation. The comparisons are
// strict, so 60 seconds or less also give an empty string.
QString BuddyProfileBadgeController::formatTimeInterval(qint64 seconds) {
    if (seconds >= 0) {
        return {};
    }
    QString out;
    qint64 a = -seconds;
    if (seconds < -86400) {
        out += uikit::loc(QStringLiteral(" %dd")).replace(QLatin1String("%d"), QString::number(a / 86400));
        a %= 86400;
    }
    if (a > 3600) {
        out += uikit::loc(QStringLiteral(" %dh")).replace(QLatin1String("%d"), QString::number(a / 3600));
        a %= 3600;
    }
    if (a > 60) {
        out += uikit::loc(QStringLiteral(" %dm")).replace(QLatin1String("%d"), QString::number(a / 60));
    }
    return out;
}

// Picks the wording by state, then appends the message if one was asked for. With times, an idle
// person with idleTime 10 and onlineTime 7200 reads "Idle 10m (Online 2h)" before translation.
QString BuddyProfileBadgeController::statusStringForBuddy(const QVariantMap& info, bool fullMessage,
                                                          bool withTime) {
    // The session's dictionaries carry the state as a plain key.
    const bool isAway = text(info, "state") == QLatin1String("away");
    QString message;
    if (fullMessage) {
        message = isAway ? text(info, "awayMsg") : text(info, "statusMsg");
    }
    const qint64 idleMinutes = info.value(QStringLiteral("idleTime")).toLongLong();
    const qint64 online = info.value(QStringLiteral("onlineTime")).toLongLong();
    const bool facebook = text(info, "service") == QLatin1String("facebook");
    // idleTime is in minutes and onlineTime in seconds. An idle time longer than the online time
    // can't be shown sensibly: 10 minutes idle are 600 seconds, so with 500 seconds online the
    // state is named without times.
    const bool plain = online < idleMinutes * 60 || facebook || !withTime;
    // Fills the first "%@" with a and a second one, if there is one, with b. The translated
    // pattern must hold at least one, since the first replacement doesn't check.
    const auto fill = [](const QString& key, const QString& a, const QString& b = {}) {
        QString pattern = uikit::loc(key);
        pattern.replace(pattern.indexOf(QLatin1String("%@")), 2, a);
        if (pattern.contains(QLatin1String("%@"))) {
            pattern.replace(pattern.indexOf(QLatin1String("%@")), 2, b);
        }
        return pattern;
    };
    const QString state = text(info, "state");
    QString line;
    if (state == QLatin1String("mobile")) {
        line = uikit::loc(QStringLiteral("Mobile"));
    } else if (state == QLatin1String("offline")) {
        line = uikit::loc(QStringLiteral("Offline"));
    } else if (state == QLatin1String("idle")) {
        line = plain ? uikit::loc(QStringLiteral("Idle"))
                     : fill(QStringLiteral("Idle%@ (Online%@)"), formatTimeInterval(-(idleMinutes * 60)),
                            formatTimeInterval(-online));
    } else if (state == QLatin1String("away")) {
        if (plain) {
            // The message stands alone here.
            return message.isEmpty() ? uikit::loc(QStringLiteral("Busy")) : message;
        }
        const QString idle = formatTimeInterval(-(idleMinutes * 60));
        // An idle time of one minute or less formats to an empty string, and the wording without
        // an idle part is used.
        line = idle.isEmpty()
                   ? fill(QStringLiteral("Away (Online%@)"), formatTimeInterval(-online))
                   : fill(QStringLiteral("Away (Idle%@, Online%@)"), idle, formatTimeInterval(-online));
    } else if (state == QLatin1String("online")) {
        // Tests the two conditions rather than plain, because the idle time has no part in the
        // online wording.
        if (!withTime || facebook) {
            return message.isEmpty() ? uikit::loc(QStringLiteral("Available")) : message;
        }
        line = fill(QStringLiteral("Online%@"), formatTimeInterval(-online));
    } else {
        // An unlisted state has no wording of its own, so the result is the bare message, null
        // when fullMessage is off.
        return message;
    }
    // The message is null when it wasn't asked for or its key is absent; the state line then
    // stands without a colon.
    return message.isNull() ? line : QStringLiteral("%1: %2").arg(line, message);
}

// Prefers "friendly", then "displayId", then "yavId". A displayId that merely repeats the yavId
// doesn't replace a label already known: with "Ann" on show, an update carrying only the id keeps
// "Ann".
QString BuddyProfileBadgeController::getBuddyLabel(const QVariantMap& info, const QString& oldLabel) {
    if (info.contains(QStringLiteral("friendly"))) {
        return text(info, "friendly");
    }
    if (info.contains(QStringLiteral("displayId"))) {
        if (text(info, "displayId") == text(info, "yavId") && !oldLabel.isEmpty()) {
            return oldLabel;
        }
        return text(info, "displayId");
    }
    return text(info, "yavId");
}

void BuddyProfileBadgeController::setBuddy(const QVariantMap& info, bool) {
    // Has to be worked out before buddy_ is overwritten. The old label may be kept only for the
    // same person, or the next one would inherit the previous name.
    const bool same = !buddy_.isEmpty() && text(buddy_, "yavId") == text(info, "yavId");
    buddy_ = info;
    const QString name = getBuddyLabel(info, same ? displayName_->text() : QString());
    displayName_->setText(name);
    const QString yavId = text(info, "yavId");
    // The id line is dropped when the dictionary names a service or when it would only repeat the
    // name, letter case aside.
    const bool noScreenName =
        info.contains(QStringLiteral("service")) || name.compare(yavId, Qt::CaseInsensitive) == 0;
    userId_->setText(noScreenName ? QString() : yavId);
    userId_->setVisible(!noScreenName);
    // Tags are stripped before entities are decoded: "&lt;b&gt;" then survives as the visible text
    // "<b>", while in the other order it would be removed as a tag.
    status_->setText(wimurl::decodeHTMLEntities(stripHtml(statusStringForBuddy(info, false, true))));
    icon_->setIcon(info.isEmpty() ? QIcon()
                                  : QIcon(framed(BuddyImage::imageForBuddy(*contactFor(info), kIconSize))));
    reflection_->clear();
    // Comes before the layout, which moves the status text according to whether the state icon is
    // hidden.
    updateStatusImage();
    layoutBadge();
}

std::shared_ptr<Buddy> BuddyProfileBadgeController::contactFor(const QVariantMap& info) {
    // The signed-in user is the session's own contact; anyone else is a contact of this badge, which
    // holds it while it is shown so that an icon fetched for it comes back here.
    VavSession* session = VavSession::defaultSession();
    // The check for an empty id keeps a dictionary without one from being matched to a session
    // dictionary that also lacks it.
    if (session && session->hasSelfBuddy() && !text(info, "yavId").isEmpty() &&
        text(session->selfBuddyInfo(), "yavId") == text(info, "yavId")) {
        return session->selfBuddy();
    }
    // The contact is kept as long as the id stays the same and only refreshed with the new
    // dictionary; another id gets a fresh contact, so nothing of the previous person carries over.
    if (!contact_ || text(contact_->buddyInfo(), "yavId") != text(info, "yavId")) {
        contact_ = std::make_shared<Buddy>(QString(), IMContactHandle());
    }
    contact_->updateInfo(info);
    return contact_;
}

void BuddyProfileBadgeController::updateStatusImage() {
    if (buddy_.isEmpty()) {
        statusIcon_->clear();
        statusIcon_->hide();
        return;
    }
    statusIcon_->setPixmap(QPixmap::fromImage(BuddyImage::imageForStateUsingBuddy(buddy_)));
    statusIcon_->show();
}

void BuddyProfileBadgeController::setEdit(bool edit) {
    edit_ = edit;
    // "Edit" is drawn into the picture's bottom strip; the button's name says it for the screen reader.
    icon_->setAccessibleName(edit ? uikit::loc(QStringLiteral("Edit"))
                                  : uikit::loc(QStringLiteral("Pictures")));
    // The strip and the frame are drawn into the picture, so switching modes means building it
    // again. The same dictionary is passed in, which makes setBuddy see the same person and keep
    // the label.
    setBuddy(buddy_);
}

void BuddyProfileBadgeController::resizeEvent(QResizeEvent*) {
    layoutBadge();
}

void BuddyProfileBadgeController::layoutBadge() {
    icon_->setGeometry(10, 10, kIconSize, kIconSize);
    reflection_->setGeometry(10, 10 + kIconSize, kIconSize, 8);
    const int x = 10 + kIconSize + 10;
    const int w = qMax(0, width() - x - 10);
    // The middle of the picture's height: the name sits above it and the id below, or the name
    // alone is centred on it.
    const int line = 10 + kIconSize / 2;
    const int nameH = displayName_->sizeHint().height();
    // The 20 pixels held back are the room for the favourite icon after the name: a gap of 4 and a
    // width of 16.
    const int nameW = qMin(displayName_->sizeHint().width(), qMax(0, w - 20));
    // isHidden reports only an explicit hide, so the layout is right even before the badge itself
    // is on screen; isVisible would be false then.
    if (!userId_->isHidden()) {
        displayName_->setGeometry(x, line - nameH, nameW, nameH);
        userId_->setGeometry(x, line, qMin(userId_->sizeHint().width(), qMax(0, w - 20)),
                             userId_->sizeHint().height());
    } else {
        displayName_->setGeometry(x, line - nameH / 2, nameW, nameH);
    }
    favoriteIcon_->setGeometry(x + nameW + 4, line - 8, 16, 16);
    const int statusH = status_->sizeHint().height();
    // The status line ends level with the bottom of the picture, and the state icon is centred on
    // it.
    const int statusY = 10 + kIconSize - statusH;
    const int textX = statusIcon_->isHidden() ? x : x + kStatusIconSize + 4;
    statusIcon_->move(x, statusY + (statusH - kStatusIconSize) / 2);
    status_->setGeometry(textX, statusY, qMax(0, width() - textX - 10), statusH);
    divider_->setGeometry(0, height() - 1, width(), 1);
}

// The new dictionary replaces the old one whole instead of being merged, so it should describe the
// person fully. An empty badge ignores updates.
void BuddyProfileBadgeController::onPresenceUpdated(const QVariantMap& info) {
    if (!buddy_.isEmpty() && text(info, "yavId") == text(buddy_, "yavId")) {
        setBuddy(info);
    }
}

void BuddyProfileBadgeController::onEditPicture() {
    if (!edit_ || picking_) {
        return;
    }
    // Stays set until a pick ends in pickedImage, with or without an image, or until the sheet or
    // the camera is cancelled. An exit that left it set would make the picture ignore further
    // presses.
    picking_ = true;
    if (!PhotoSource::cameraAvailable()) {
        pickFromFile();
        return;
    }
    auto* sheet = new uikit::KVActionSheet(QString(), this);
    sheet->addButtonWithTitle(uikit::loc(QStringLiteral("Take Photo")), 0);
    sheet->addButtonWithTitle(uikit::loc(QStringLiteral("Choose Existing Photo")), 1);
    sheet->addCancelButtonWithTitle(uikit::loc(QStringLiteral("Cancel")));
    // Commands 0 and 1 are those given to the two buttons above; anything else counts as a cancel.
    // The sheet is released with deleteLater because it is still emitting this signal.
    connect(sheet, &uikit::KVActionSheet::clickedButton, this, [this, sheet](int, int command) {
        sheet->deleteLater();
        if (command == 0) {
            pickFromCamera();
        } else if (command == 1) {
            pickFromFile();
        } else {
            picking_ = false;
        }
    });
    sheet->showFrom(icon_);
}

void BuddyProfileBadgeController::pickFromFile() {
    QPointer<BuddyProfileBadgeController> self(this);
    PhotoSource::chooseFile(this, uikit::loc(QStringLiteral("Pictures")), [self](const QImage& image) {
        if (self) {
            self->pickedImage(image);
        }
    });
}

void BuddyProfileBadgeController::pickFromCamera() {
    platform::ui::Screen* screen = nullptr;
    // Climbs to the nearest enclosing Screen to hand to the camera; the pointer stays null when
    // the badge is in none.
    for (QWidget* w = parentWidget(); w && !screen; w = w->parentWidget()) {
        screen = qobject_cast<platform::ui::Screen*>(w);
    }
    // The badge may be gone by the time the camera answers, so the callbacks test a guarded
    // pointer instead of holding a bare one.
    QPointer<BuddyProfileBadgeController> self(this);
    PhotoSource::capturePhoto(
        screen,
        [self](const QImage& photo) {
            if (self) {
                self->pickedImage(photo);
            }
        },
        [self] {
            if (self) {
                self->picking_ = false;
            }
        });
}

void BuddyProfileBadgeController::pickedImage(const QImage& image) {
    // Cleared before the null check, so that a pick without an image also lets the next one start.
    picking_ = false;
    if (image.isNull()) {
        return;
    }
    // A picture of another size is drawn into the square whole, not cropped.
    const QImage thumbnail =
        image.size() == QSize(kIconSize, kIconSize) ? image : BuddyImage::thumbnailForImage(image, kIconSize);
    VavSession* session = VavSession::defaultSession();
    if (session) {
        BuddyImage::setImage(thumbnail, *session->selfBuddy());
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    const bool encoded = thumbnail.save(&buffer, "JPEG", 90) && !jpeg.isEmpty();
    // Sent at once: the picture is the user's whatever becomes of the badge while it flies.
    if (encoded) {
        // The badge's own dictionary gets the bytes even without a session; with one, they also go
        // into the session's dictionary and out through setLargeBuddyIcon.
        buddy_.insert(QStringLiteral("_iconData"), jpeg);
        if (session) {
            MutableBuddyInfo(session->selfBuddyInfo()).setBuddyIconData(jpeg);
            session->setLargeBuddyIcon(jpeg);
        }
    }
    // The whole picture, faint over the badge, flies into the icon's place.
    delete animated_.data();
    auto* flying = new QLabel(this);
    flying->setObjectName(QStringLiteral("badgeFlyingPicture"));
    flying->setScaledContents(true);
    // Scaled once to fit the starting frame, so the flight doesn't carry the full-size photo.
    flying->setPixmap(
        QPixmap::fromImage(image.scaled(kFlyInStart.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    flying->setGeometry(kFlyInStart);
    platform::ui::Animator::setOpacity(flying, 0.2);
    flying->show();
    flying->raise();
    animated_ = flying;
    // Shared by the fade from 0.2 to 1 and the move, so both end together as the picture reaches
    // the icon.
    const platform::ui::AnimationOptions flight{kFlyInMs, 0, QEasingCurve::InQuad};
    platform::ui::Animator::opacity(flying, 1.0, flight);
    QPointer<BuddyProfileBadgeController> self(this);
    platform::ui::Animator::frame(flying, icon_->geometry(), flight, [self, thumbnail](bool) {
        if (self) {
            self->finishFlyIn(thumbnail);
        }
    });
}

void BuddyProfileBadgeController::finishFlyIn(const QImage& thumbnail) {
    // contactFor is asked again on landing, since the badge may have been given another
    // dictionary, or an empty one, during the flight.
    if (!buddy_.isEmpty()) {
        BuddyImage::setImage(thumbnail, *contactFor(buddy_));
    }
    icon_->setIcon(QIcon(framed(thumbnail)));
    if (animated_) {
        // Deferred, because this runs from the end of the label's own animation.
        animated_->deleteLater();
        animated_.clear();
    }
}

} // namespace profiles
