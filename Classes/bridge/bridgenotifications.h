// Names of the notifications that the bridge posts for the rest of the app, and of the user-default
// keys it owns. Declared once, here; the sender and user info of each are given beside it. Those that the
// models below the bridge follow are declared with them (accountnotifications.h).
#pragma once

#include "Classes/contacts/accountnotifications.h"

#include <QString>

// Contacts
extern const QString kNotificationShouldUpdateContactList;
extern const QString kBuddyLocationChangedNotification;
// sender: the Buddy; userInfo "buddy"
extern const QString kNotifyBuddyInfoUpdated;
// userInfo "buddy", "profile"
extern const QString kNotifyAuthRequestReceived;
// sender: the Buddy
extern const QString kNotificationContactMicroblog;
// userInfo "status", "buddy", "uid"
extern const QString kNotifyBuddyAdded;
// userInfo "buddy"
extern const QString kNotifyAuthRequestAccepted;
extern const QString kNotifyAuthRequestRemoved;
// userInfo "profile", "results", "opid", "protocol"
extern const QString kNotifySearchResultsArrived;
// userInfo "uid", "profile", "buddy"
extern const QString kMPLContactCreatedNotification;
extern const QString kBuddyNickNameChangedNotification;
extern const QString kNotifyBuddyRemoved;

// Web session (sender: the account; userInfo "profile", "cookie")
extern const QString kMpopCookieUpdateCompleted;
extern const QString kMpopCookieUpdateFailed;

// Alerts the bridge asks the screens to show (no sender; userInfo "title", "message", "account").
// The text is plain text: peers' words may appear in it.
extern const QString kBridgeAlertNotification;
// Optional userInfo keys of that alert: the login it is about and what caused it ("connection-error-2").
extern const QString kBridgeAlertUidKey;
extern const QString kBridgeAlertCauseKey;
// The causes of the alerts on a refused login, which name their account: a wrong login or password, and
// the server's limit on attempts.
extern const QString kBridgeAlertLoginRefused;
extern const QString kBridgeAlertLoginRateLimit;
// Optional userInfo key: the sound (kBridgeSound...) that plays when the alert is shown, and only then.
extern const QString kBridgeAlertSoundKey;
// The cause of an alert on a connection's trouble (the connection error's number).
inline QString bridgeConnectionAlertCause(int error) {
    return QStringLiteral("connection-error-%1").arg(error);
}

// A sound the bridge asks the shell to play (no sender; userInfo "sound": one of the names below).
extern const QString kBridgeSoundNotification;
extern const QString kBridgeSoundLetter;
extern const QString kBridgeSoundError;

// User-default keys of the bridge
extern const QString kAccountsKey;
extern const QString kAccountsToDelKey;
extern const QString kPrefHostKey;
extern const QString kPrefTypingKey;
extern const QString kAppShortVersionKey;
extern const QString kAppBuildNumberKey;
