// Names of the notifications that the bridge posts for the rest of the app, and of the user-default
// keys it owns. Declared once, here; the sender and user info of each are given beside it.
#pragma once

#include <QString>

// Accounts (sender: the account object unless said otherwise)
inline const QString kProfileRemovedNotification = QStringLiteral("KVNotification: Profile removed");
// Posted before a removed account leaves its server, while it can still send (a call's decline); userInfo
// "account" (AccountPtr), as in kProfileRemovedNotification.
inline const QString kProfileWillBeRemovedNotification =
    QStringLiteral("KVNotification: Profile will be removed");
// sender: ProfilesManager or the account
inline const QString kCompositeListChangedNotification =
    QStringLiteral("KVNotification: Composite list changed");
inline const QString kBuddyListChangedNotification = QStringLiteral("buddyListChanged");
// no sender
inline const QString kProfilesCountChangedNotification = QStringLiteral("profilesCountChanged");
// userInfo "reason" (int)
inline const QString kProfileLoggedOutNotification = QStringLiteral("KVNotification: Profile logged out");
inline const QString kProfileStatusChangedNotification =
    QStringLiteral("KVNotification: Profile status changed");
inline const QString kProfileLoggedInNotification = QStringLiteral("KVNotification: Profile logged in");
// The account's own values (nickname, new-mail count, own status post) changed.
inline const QString kNotificationUserInfoUpdate = QStringLiteral("kNotificationUserInfoUpdate");
// no sender; userInfo "profile" (AccountPtr)
inline const QString kProfileProtocolStatusChangedNotification =
    QStringLiteral("KVNotification: Profile protocol status changed");

// Contacts
inline const QString kNotificationShouldUpdateContactList =
    QStringLiteral("kNotificationShouldUpdateContactList");
inline const QString kBuddyLocationChangedNotification = QStringLiteral("buddyLocationChanged");
// sender: the Buddy; userInfo "buddy"
inline const QString kNotifyBuddyInfoUpdated = QStringLiteral("kNotifyBuddyInfoUpdated");
// userInfo "buddy", "profile"
inline const QString kNotifyAuthRequestReceived = QStringLiteral("kNotifyAuthRequestReceived");
// sender: the Buddy
inline const QString kNotificationContactMicroblog = QStringLiteral("kNotificationContactMicroblog");
// userInfo "status", "buddy", "uid"
inline const QString kNotifyBuddyAdded = QStringLiteral("kNotifyBuddyAdded");
// userInfo "buddy"
inline const QString kNotifyAuthRequestAccepted = QStringLiteral("kNotifyAuthRequestAccepted");
inline const QString kNotifyAuthRequestRemoved = QStringLiteral("kNotifyAuthRequestRemoved");
// userInfo "profile", "results", "opid", "protocol"
inline const QString kNotifySearchResultsArrived = QStringLiteral("kNotifySearchResultsArrived");
// userInfo "uid", "profile", "buddy"
inline const QString kMPLContactCreatedNotification = QStringLiteral("kMPLContactCreatedNotification");
inline const QString kBuddyNickNameChangedNotification = QStringLiteral("buddy.nickNameChanged");
inline const QString kNotifyBuddyRemoved = QStringLiteral("notifyBuddyRemoved");

// Web session (sender: the account; userInfo "profile", "cookie")
inline const QString kMpopCookieUpdateCompleted = QStringLiteral("mpop_cookie_update_completed");
inline const QString kMpopCookieUpdateFailed = QStringLiteral("mpop_cookie_update_failed");

// Userpics (no sender). A load of a userpic ended, with or without a picture; userInfo "key": the
// userpic key ("90_<pid>", "cornered_90_<pid>"), posted on the main thread.
inline const QString kNewAvatarNotification = QStringLiteral("kNewAvatarNotification");
// Cached pictures of a contact were dropped: every visible picture is to be refreshed.
inline const QString kNotificationSomeAvatarsAreObsoleted =
    QStringLiteral("kNotificationSomeAvatarsAreObsoleted");
// userInfo "pid", "size", "imageWithRoundedCorners"
inline const QString kNotificationUserpicPrepared = QStringLiteral("kNotificationUserpicPrepared");

// Alerts the bridge asks the screens to show (no sender; userInfo "title", "message", "account").
// The text is plain text: peers' words may appear in it.
inline const QString kBridgeAlertNotification = QStringLiteral("KVNotification: Alert");
// Optional userInfo keys of that alert: the login it is about and what caused it ("connection-error-2").
inline const QString kBridgeAlertUidKey = QStringLiteral("uid");
inline const QString kBridgeAlertCauseKey = QStringLiteral("cause");
// The causes of the alerts on a refused login, which name their account: a wrong login or password, and
// the server's limit on attempts.
inline const QString kBridgeAlertLoginRefused = QStringLiteral("login-refused");
inline const QString kBridgeAlertLoginRateLimit = QStringLiteral("login-rate-limit");
// Optional userInfo key: the sound (kBridgeSound...) that plays when the alert is shown, and only then.
inline const QString kBridgeAlertSoundKey = QStringLiteral("sound");
// The cause of an alert on a connection's trouble (the connection error's number).
inline QString bridgeConnectionAlertCause(int error) {
    return QStringLiteral("connection-error-%1").arg(error);
}

// A sound the bridge asks the shell to play (no sender; userInfo "sound": one of the names below).
inline const QString kBridgeSoundNotification = QStringLiteral("KVNotification: Play sound");
inline const QString kBridgeSoundLetter = QStringLiteral("letter");
inline const QString kBridgeSoundError = QStringLiteral("error");

// Life cycle of the app, posted by the shell and followed here.
inline const QString kAppDidBecomeActiveNotification =
    QStringLiteral("AppDelegateEventApplicationDidBecomeActive");
inline const QString kAppWillResignActiveNotification =
    QStringLiteral("AppDelegateEventApplicationWillResignActive");

// User-default keys of the bridge
inline const QString kAccountsKey = QStringLiteral("accounts");
inline const QString kAccountsToDelKey = QStringLiteral("accountsToDel");
inline const QString kPrefHostKey = QStringLiteral("kPrefHostKey");
inline const QString kPrefTypingKey = QStringLiteral("kPrefTypingKey");
inline const QString kPrefPushKey = QStringLiteral("kPrefPushKey");
inline const QString kAppShortVersionKey = QStringLiteral("kAppShortVersion");
inline const QString kAppBuildNumberKey = QStringLiteral("kAppBuildNumber");
