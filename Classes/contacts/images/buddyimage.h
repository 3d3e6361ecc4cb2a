// The pictures of a contact: its status icon (network and presence, mood statuses included), its
// capability icon, the three vocabularies of mood statuses (the KVIM id "status_N", the UVO mood id and
// the status index 6 to 53), and its avatar from downloaded icon bytes with the default avatar in their
// place. Stateless apart from the avatar caches. Main thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

class Buddy;

// Posted when a contact's icon arrived (no sender); userInfo "buddy": the BuddyPtr.
inline const QString kBuddyIconChangedNotification = QStringLiteral("com.jeq.app.buddyIconChanged");
// Posted by a BuddyImage instance when the "classicicons" setting changed.
inline const QString kStateIconPrefChangedNotification = QStringLiteral("com.jeq.yav.stateiconprefdidchange");
// The "buddyIcon" of a contact whose download failed: the bundled default avatar.
inline const QString kDefaultAvatarIcon = QStringLiteral("ava_mono.png");

class BuddyImage {
public:
    // Status ids. Unknown ids give 0 or an empty text.
    static int statusIndexWithStatusId(const QString& kvimId);
    static QString kvimStatusNameWithVavStatusId(int index);
    static QString moodIdWithStatus(int index);
    // The lowest index with that mood id (ids compare exactly: "0uvomood0" is not "0uvomood00").
    static int statusIndexWithMoodId(const QString& moodId);
    static QString kvimStatusIdWithMoodId(const QString& moodId);

    // The name of the status picture of a contact ("status_kvim_online"), or empty when it has none.
    // `exists` decides whether a picture of a name is there (the artwork catalogue by default).
    static QString statusImageNameForBuddy(Buddy& buddy, bool transparent);
    static QImage calculateStatusImageForBuddy(Buddy& buddy, bool transparent);
    // Only a KVIM contact that takes voice calls has one.
    static QString capabilityIconNameForBuddy(const Buddy& buddy, bool transparent);
    static QImage capabilityIconForBuddy(const Buddy& buddy, bool transparent);
    // The large X-status picture of a KVIM contact that shows one ("TivraX07" for "status_7"), or
    // empty; the picture itself is stateImageForBuddy's.
    static QString stateImageNameForBuddy(Buddy& buddy);
    static QImage stateImageForBuddy(Buddy& buddy);
    // The state icon of a web IM contact's info ("state", "service", "yavId"): its network's picture of
    // the state (mobile counts as online, idle as away), the phone icon for a phone number's id.
    static QString stateImageNameUsingBuddyInfo(const QVariantMap& info);
    static QImage imageForStateUsingBuddy(const QVariantMap& info);
    static QImage statusImageForBuddy(Buddy& buddy, bool transparent) {
        return calculateStatusImageForBuddy(buddy, transparent);
    }

    // Avatars. The default avatar is the picture "ava_mono".
    static QImage defaultAvatar(int width = 0);
    // A width x width square of the picture, stretched to fill it; null for a null picture.
    static QImage thumbnailForImage(const QImage& image, int width);
    // The contact's icon of the width: the picture last set for its yavId (`setImage`), else the
    // downloaded bytes of its "buddyIcon" URL, else the icon bytes its info carries (the signed-in user's
    // own), else the default avatar while the icon is fetched. A "buddyIcon" that names a local file is
    // never read: only the bundled default is allowed there.
    static QImage imageForBuddy(const Buddy& buddy, int width);
    // Keeps `image` as the contact's picture under its yavId (a null picture or an empty yavId is
    // ignored). The next icon downloaded for the contact replaces it, as does a memory warning.
    static void setImage(const QImage& image, const Buddy& buddy);
    static QImage cachedImageForBuddyIconURL(const QString& url, int width);
    static void setIconData(const QString& url, const QByteArray& bytes);
    // A contact's own picture (an address-book userpic), kept as bytes under the contact's pid, and
    // its 90-pixel thumbnail, made once from them; null without bytes or for bytes that are no picture.
    static void setUserPic(const QByteArray& bytes, const Buddy& buddy);
    static QImage userPicForBuddy(const Buddy& buddy);
    static bool hasIconData(const QString& url);
    static void onMemoryWarningReceived();

    // Downloads of icons not yet at hand: the newest 8 asked for, started together 3 s after the last
    // ask while the web IM account is connected (`setDownloadsAllowed`). Only https, or http to this
    // machine, is fetched; a local file is never read. A finished download updates the contact's
    // "buddyIcon" (the default avatar's name after a failure) and posts "com.jeq.app.buddyIconChanged".
    static constexpr int kQueueLimit = 8;
    static constexpr int kFetchDelayMs = 3000;
    // A contact's icon: at most this many bytes, in at most this time.
    static constexpr qint64 kMaxIconBytes = 2 * 1024 * 1024;
    static constexpr int kIconTimeoutMs = 20000;
    static void queueDownload(const std::shared_ptr<Buddy>& buddy, const QString& url);
    static QStringList queuedUrls();
    static bool isURLInQueue(const QString& url);
    static void setDownloadsAllowed(std::function<bool()> allowed);
    static void fetchImages();
    // The end of one download (public for tests); empty bytes mean failure.
    static void onIconDownloaded(const std::shared_ptr<Buddy>& buddy, const QString& url,
                                 const QByteArray& bytes, bool failed);

    // A picture by name from the app's artwork; null when there is none.
    static QImage picture(const QString& name);
    static bool hasPicture(const QString& name);

    // The archived form of the avatar side: the icon bytes kept, under "iconDiskCache". Reading one
    // replaces the bytes kept (none when the archive lacks the key). Nothing stores it to a file.
    static QVariantMap encodeIconCache();
    static void decodeIconCache(const QVariantMap& archive);

    // An instance starts with no icon bytes kept and, while it lives, posts
    // kStateIconPrefChangedNotification (sender: the instance) when the "classicicons" setting changes.
    // The app makes none: the class side above is all it uses.
    BuddyImage();
    ~BuddyImage();
    BuddyImage(const BuddyImage&) = delete;
    BuddyImage& operator=(const BuddyImage&) = delete;

private:
    QMetaObject::Connection settingWatch_;
};
