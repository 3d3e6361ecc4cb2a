#include "Classes/profiles/status/badge.h"

#include "Classes/contacts/images/userpics.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/networkimage.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/websession/sessiondelegate.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/notificationcenter.h"

#include <QBuffer>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>

namespace profiles {

namespace {

constexpr int kIconSize = 64;

QString text(const QVariantMap& info, const char* key) {
    return info.value(QLatin1String(key)).toString();
}

QString stripHtml(QString s) {
    return s.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
}

QPixmap framed(const QImage& picture, bool edit) {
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
    p.setClipping(false);
    p.setPen(QPen(edit ? QColor(47, 111, 179) : QColor(180, 180, 180), edit ? 2 : 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, kIconSize - 1, kIconSize - 1), 8, 8);
    return out;
}

} // namespace

BuddyProfileBadgeController::BuddyProfileBadgeController(QWidget* parent)
    : QWidget(parent), icon_(new QPushButton(this)), statusIcon_(new QLabel(this)),
      displayName_(new QLabel(this)), userId_(new QLabel(this)), status_(new QLabel(this)) {
    setObjectName(QStringLiteral("buddyBadge"));
    setMinimumHeight(kIconSize + 20);
    icon_->setObjectName(QStringLiteral("badgePicture"));
    icon_->setFlat(true);
    icon_->setIconSize(QSize(kIconSize, kIconSize));
    icon_->setAccessibleName(uikit::loc(QStringLiteral("Pictures")));
    connect(icon_, &QPushButton::clicked, this, &BuddyProfileBadgeController::onEditPicture);
    for (QLabel* l : {displayName_, userId_, status_}) {
        l->setTextFormat(Qt::PlainText);
    }
    displayName_->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 17px;"));
    userId_->setStyleSheet(QStringLiteral("color: rgb(116, 117, 109); font-size: 13px;"));
    status_->setStyleSheet(QStringLiteral("font-size: 12px;"));
    auto& center = platform::NotificationCenter::instance();
    center.observe(kVavEventPresenceNotification, this,
                   [this](const platform::Notification& n) { onPresenceUpdated(n.userInfo); });
}

BuddyProfileBadgeController::~BuddyProfileBadgeController() {
    platform::NotificationCenter::instance().removeObserver(this);
}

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
    const bool plain = online < idleMinutes * 60 || facebook || !withTime;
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
        line = idle.isEmpty()
                   ? fill(QStringLiteral("Away (Online%@)"), formatTimeInterval(-online))
                   : fill(QStringLiteral("Away (Idle%@, Online%@)"), idle, formatTimeInterval(-online));
    } else if (state == QLatin1String("online")) {
        if (!withTime || facebook) {
            return message.isEmpty() ? uikit::loc(QStringLiteral("Available")) : message;
        }
        line = fill(QStringLiteral("Online%@"), formatTimeInterval(-online));
    } else {
        return message;
    }
    return message.isNull() ? line : QStringLiteral("%1: %2").arg(line, message);
}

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
    const bool same = !buddy_.isEmpty() && text(buddy_, "yavId") == text(info, "yavId");
    buddy_ = info;
    const QString name = getBuddyLabel(info, same ? displayName_->text() : QString());
    displayName_->setText(name);
    const QString yavId = text(info, "yavId");
    const bool noScreenName =
        info.contains(QStringLiteral("service")) || name.compare(yavId, Qt::CaseInsensitive) == 0;
    userId_->setText(noScreenName ? QString() : yavId);
    userId_->setVisible(!noScreenName);
    status_->setText(wimurl::decodeHTMLEntities(stripHtml(statusStringForBuddy(info, false, true))));
    const QByteArray iconData = info.value(QStringLiteral("buddyIconData")).toByteArray();
    icon_->setIcon(
        info.isEmpty()
            ? QIcon()
            : QIcon(framed(uikit::decodeNetworkPicture(iconData, KVUserpicsController::pictureLimits()).image,
                           edit_)));
    resizeEvent(nullptr);
}

void BuddyProfileBadgeController::setEdit(bool edit) {
    edit_ = edit;
    icon_->setText(edit ? uikit::loc(QStringLiteral("Edit")) : QString());
    setBuddy(buddy_);
}

void BuddyProfileBadgeController::resizeEvent(QResizeEvent*) {
    icon_->setGeometry(10, 10, kIconSize, kIconSize);
    const int x = 10 + kIconSize + 10;
    const int w = qMax(0, width() - x - 10);
    const int line = 10 + kIconSize / 2;
    const int nameH = displayName_->sizeHint().height();
    if (!userId_->isHidden()) {
        displayName_->setGeometry(x, line - nameH, w, nameH);
        userId_->setGeometry(x, line, w, userId_->sizeHint().height());
    } else {
        displayName_->setGeometry(x, line - nameH / 2, w, nameH);
    }
    status_->setGeometry(x, 10 + kIconSize - status_->sizeHint().height(), w, status_->sizeHint().height());
}

void BuddyProfileBadgeController::onPresenceUpdated(const QVariantMap& info) {
    if (!buddy_.isEmpty() && text(info, "yavId") == text(buddy_, "yavId")) {
        setBuddy(info);
    }
}

void BuddyProfileBadgeController::onEditPicture() {
    if (!edit_ || dialog_) {
        return;
    }
    picking_ = true;
    auto* dialog =
        new QFileDialog(window(), uikit::loc(QStringLiteral("Pictures")), platform::AppFolders::pictures(),
                        QStringLiteral("*.png *.jpg *.jpeg *.gif *.bmp"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog_ = dialog;
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& file) { pickedImage(QImage(file)); });
    connect(dialog, &QFileDialog::rejected, this, [this] { picking_ = false; });
    dialog->open();
}

void BuddyProfileBadgeController::pickedImage(const QImage& image) {
    picking_ = false;
    if (image.isNull()) {
        return;
    }
    const QImage thumbnail =
        image.size() == QSize(kIconSize, kIconSize)
            ? image
            : image.scaled(kIconSize, kIconSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation)
                  .copy(0, 0, kIconSize, kIconSize);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!thumbnail.save(&buffer, "JPEG", 90) || jpeg.isEmpty()) {
        return;
    }
    buddy_.insert(QStringLiteral("buddyIconData"), jpeg);
    icon_->setIcon(QIcon(framed(thumbnail, edit_)));
    if (VavSession* session = VavSession::defaultSession()) {
        session->selfBuddyInfo().insert(QStringLiteral("buddyIconData"), jpeg);
        session->setLargeBuddyIcon(jpeg);
    }
}

} // namespace profiles
