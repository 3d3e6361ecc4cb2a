/*
 * Defines the strings by which notifications are posted and observed, plus one user-default key.
 * The header's extern declarations give these constants external linkage; without that include,
 * const objects would be private to this file and other users would fail to link. They are objects
 * initialized at program start, in no fixed order relative to other source files, so static
 * initializers elsewhere must not read them.
 */
#include "Classes/contacts/accountnotifications.h"

// The header's named constants, made once for the whole program rather than in every file that
// includes it.
const QString kProfileRemovedNotification = QStringLiteral("KVNotification: Profile removed");
const QString kProfileWillBeRemovedNotification = QStringLiteral("KVNotification: Profile will be removed");
const QString kCompositeListChangedNotification = QStringLiteral("KVNotification: Composite list changed");
const QString kBuddyListChangedNotification = QStringLiteral("buddyListChanged");
const QString kProfilesCountChangedNotification = QStringLiteral("profilesCountChanged");
const QString kProfileLoggedOutNotification = QStringLiteral("KVNotification: Profile logged out");
const QString kProfileStatusChangedNotification = QStringLiteral("KVNotification: Profile status changed");
const QString kProfileLoggedInNotification = QStringLiteral("KVNotification: Profile logged in");
const QString kNotificationUserInfoUpdate = QStringLiteral("kNotificationUserInfoUpdate");
const QString kProfileProtocolStatusChangedNotification =
    QStringLiteral("KVNotification: Profile protocol status changed");
const QString kNewAvatarNotification = QStringLiteral("kNewAvatarNotification");
const QString kNotificationSomeAvatarsAreObsoleted = QStringLiteral("kNotificationSomeAvatarsAreObsoleted");
const QString kNotificationUserpicPrepared = QStringLiteral("kNotificationUserpicPrepared");
const QString kAppDidBecomeActiveNotification = QStringLiteral("AppDelegateEventApplicationDidBecomeActive");
const QString kAppWillResignActiveNotification =
    QStringLiteral("AppDelegateEventApplicationWillResignActive");
const QString kAppWillEnterForegroundNotification =
    QStringLiteral("AppDelegateEventApplicationWillEnterForeground");
// Values are stored under this text, so changing it would leave those already saved out of reach.
const QString kPrefPushKey = QStringLiteral("kPrefPushKey");
