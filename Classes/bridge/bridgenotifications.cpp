#include "Classes/bridge/bridgenotifications.h"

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
const QString kNotificationShouldUpdateContactList = QStringLiteral("kNotificationShouldUpdateContactList");
const QString kBuddyLocationChangedNotification = QStringLiteral("buddyLocationChanged");
const QString kNotifyBuddyInfoUpdated = QStringLiteral("kNotifyBuddyInfoUpdated");
const QString kNotifyAuthRequestReceived = QStringLiteral("kNotifyAuthRequestReceived");
const QString kNotificationContactMicroblog = QStringLiteral("kNotificationContactMicroblog");
const QString kNotifyBuddyAdded = QStringLiteral("kNotifyBuddyAdded");
const QString kNotifyAuthRequestAccepted = QStringLiteral("kNotifyAuthRequestAccepted");
const QString kNotifyAuthRequestRemoved = QStringLiteral("kNotifyAuthRequestRemoved");
const QString kNotifySearchResultsArrived = QStringLiteral("kNotifySearchResultsArrived");
const QString kMPLContactCreatedNotification = QStringLiteral("kMPLContactCreatedNotification");
const QString kBuddyNickNameChangedNotification = QStringLiteral("buddy.nickNameChanged");
const QString kNotifyBuddyRemoved = QStringLiteral("notifyBuddyRemoved");
const QString kMpopCookieUpdateCompleted = QStringLiteral("mpop_cookie_update_completed");
const QString kMpopCookieUpdateFailed = QStringLiteral("mpop_cookie_update_failed");
const QString kNewAvatarNotification = QStringLiteral("kNewAvatarNotification");
const QString kNotificationSomeAvatarsAreObsoleted = QStringLiteral("kNotificationSomeAvatarsAreObsoleted");
const QString kNotificationUserpicPrepared = QStringLiteral("kNotificationUserpicPrepared");
const QString kBridgeAlertNotification = QStringLiteral("KVNotification: Alert");
const QString kBridgeAlertUidKey = QStringLiteral("uid");
const QString kBridgeAlertCauseKey = QStringLiteral("cause");
const QString kBridgeAlertLoginRefused = QStringLiteral("login-refused");
const QString kBridgeAlertLoginRateLimit = QStringLiteral("login-rate-limit");
const QString kBridgeAlertSoundKey = QStringLiteral("sound");
const QString kBridgeSoundNotification = QStringLiteral("KVNotification: Play sound");
const QString kBridgeSoundLetter = QStringLiteral("letter");
const QString kBridgeSoundError = QStringLiteral("error");
const QString kAppDidBecomeActiveNotification = QStringLiteral("AppDelegateEventApplicationDidBecomeActive");
const QString kAppWillResignActiveNotification =
    QStringLiteral("AppDelegateEventApplicationWillResignActive");
const QString kAppWillEnterForegroundNotification =
    QStringLiteral("AppDelegateEventApplicationWillEnterForeground");
const QString kAccountsKey = QStringLiteral("accounts");
const QString kAccountsToDelKey = QStringLiteral("accountsToDel");
const QString kPrefHostKey = QStringLiteral("kPrefHostKey");
const QString kPrefTypingKey = QStringLiteral("kPrefTypingKey");
const QString kPrefPushKey = QStringLiteral("kPrefPushKey");
const QString kAppShortVersionKey = QStringLiteral("kAppShortVersion");
const QString kAppBuildNumberKey = QStringLiteral("kAppBuildNumber");
