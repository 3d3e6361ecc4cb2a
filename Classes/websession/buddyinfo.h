// Read-only views of a contact's and a group's info dictionary, as the session's contact-list requests
// and its delegate read them. Some answers come from plain keys of the dictionary; the rest come from
// the core contact whose handle the dictionary holds under "pointer" (a boxed IMContactHandle, see
// boxContact). Each accessor that reaches the core contact takes the contact's lock for its own duration
// only. Main thread.
#pragma once

#include "mprotolib/improfileslib/contacthandle.h"

#include <QImage>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class Buddy;
class OBJCIM_Profile;

Q_DECLARE_METATYPE(IMContactHandle)

namespace buddyinfo {
// A dictionary for a contact that is in no list: the id in lower case under "yavId", as given under
// "displayId", and the state "unknown".
QVariantMap tempBuddy(const QString& id);
// The value a dictionary keeps under "pointer" for `contact`.
QVariant boxContact(const IMContactHandle& contact);
// The user's visibility lists as they hold `contact`: its invisible mark, and KVIM the server's
// visible-to and invisible-to flags, UVO the allowed and blocked lists. False for an empty handle.
bool isVisibleTo(const IMContactHandle& contact);
bool isInvisibleTo(const IMContactHandle& contact);
// Whether any element of `array` contains `stroke` (case-sensitive); false for an empty array.
bool matchStrokeInArray(const QStringList& array, const QString& stroke);
} // namespace buddyinfo

// A view of a contact's dictionary; the dictionary must outlive the view. Without a live contact under
// "pointer" the accessors of the core contact answer from the plain keys where one exists ("yavId"),
// else null, false or "offline".
class BuddyInfo {
public:
    explicit BuddyInfo(const QVariantMap& info) : info_(info) {}

    // From the core contact
    IMContactHandle iimContact() const;
    // The contact's address, for identity only; null without one.
    const void* ptr() const;
    Buddy* buddy() const;
    bool isVAV() const;
    bool isKVIM() const;
    std::shared_ptr<OBJCIM_Profile> profile() const;
    QString pid() const;
    QString yavId() const;
    QString contactUid() const { return yavId(); }
    QString displayName() const;
    QString state() const;
    QStringList phones() const;
    // "uvo", "mmp" or "unknown".
    QString serviceName() const;

    // From plain keys
    // Display names, localized and case-insensitive: <0, 0, >0.
    int compare(const BuddyInfo& other) const;
    bool isEqualToBuddy(const BuddyInfo& other) const;
    // "buddyIcon" when set; for a mobile contact without one, the server's default picture of the id.
    QString buddyIcon() const;
    // No picture is laid over a contact's icon; a null image at any size.
    QImage getBuddyIconOverlay(const QSize& size) const {
        Q_UNUSED(size);
        return {};
    }
    QString statusMsg() const { return text("statusMsg"); }
    QString awayMsg() const { return text("awayMsg"); }
    QString statusTitle() const { return text("statusTitle", true); }
    QString statusDesc() const { return text("statusDesc", true); }
    double latitude() const { return info_.value(QStringLiteral("latitude")).toDouble(); }
    double longitude() const { return info_.value(QStringLiteral("longitude")).toDouble(); }
    // Both coordinates above 0.01 degrees.
    bool hasLocation() const { return latitude() > 0.01 && longitude() > 0.01; }
    // The contact's visibility marks (buddyinfo::isVisibleTo); without a contact, the plain keys.
    bool isVisible() const;
    bool isInvisible() const;
    bool supportsVoice() const { return flag("voice"); }
    bool supportsVideo() const { return flag("video"); }
    bool hasProfile() const { return !info_.contains(QStringLiteral("imserv")); }
    bool hasMoodline() const { return hasProfile(); }
    bool canChangeGroups() const;
    bool canChangeNickname() const { return canChangeGroups(); }
    bool isMobile() const { return state() == QLatin1String("mobile"); }
    bool isOnline() const { return state() != QLatin1String("offline"); }
    bool isAvailable() const;
    bool isAway() const { return state() == QLatin1String("away"); }
    QVariant group() const { return info_.value(QStringLiteral("_group")); }
    QString associatedService() const { return text("service"); }
    QByteArray buddyIconData() const { return info_.value(QStringLiteral("_iconData")).toByteArray(); }
    QVariant lastMessage() const { return info_.value(QStringLiteral("_lastMessage")); }
    bool isBlocked() const { return flag("isBlocked"); }

protected:
    QString text(const char* key, bool emptyWhenAbsent = false) const;
    bool flag(const char* key) const { return info_.value(QLatin1String(key)).toBool(); }

private:
    const QVariantMap& info_;
};

// The same view with the writers of a contact's dictionary.
class MutableBuddyInfo : public BuddyInfo {
public:
    explicit MutableBuddyInfo(QVariantMap& info) : BuddyInfo(info), info_(info) {}

    // Replaces every entry with those of `info`, keeping the group, the last message and the associated
    // service.
    void updateBuddy(const QVariantMap& info);
    // Each stores a non-null value and leaves the entry unchanged for a null one.
    void setBuddyIcon(const QString& url) { setIfValid(QStringLiteral("buddyIcon"), url); }
    void setServiceName(const QString& name) { setIfValid(QStringLiteral("serviceName"), name); }
    void setBuddyIconData(const QByteArray& data) { setIfValid(QStringLiteral("_iconData"), data); }
    void setBuddyLastMessage(const QVariant& message);
    void setIsBlocked(bool blocked) { info_.insert(QStringLiteral("isBlocked"), blocked); }

private:
    void setIfValid(const QString& key, const QString& value);
    void setIfValid(const QString& key, const QByteArray& value);
    QVariantMap& info_;
};

// A view of a group's dictionary: "pointer" (the group node), "buddies", "name", "smart".
class GroupInfo {
public:
    explicit GroupInfo(const QVariantMap& info) : info_(info) {}
    const void* ptr() const;
    QVariant buddies() const { return info_.value(QStringLiteral("buddies")); }
    QString name() const { return info_.value(QStringLiteral("name")).toString(); }
    // False for a computed group ("smart") and for the "Online" and "Offline" groups.
    bool writeable() const;
    // The group node's online members; 0 without a node.
    int onlineContactsCount() const;

private:
    const QVariantMap& info_;
};
