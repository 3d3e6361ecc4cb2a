/*
 * Defines the strings under which the bridge posts its notifications, the keys and values that go
 * into their user info, and the names of its saved settings. The include must stay: a const at
 * namespace scope is private to its source file unless an extern declaration comes before it, so
 * without the header other files would fail to link against these names.
 */
#include "Classes/bridge/bridgenotifications.h"

// The header's named constants, made once for the whole program rather than in every file that
// includes it.
const QString kNotificationShouldUpdateContactList = QStringLiteral("kNotificationShouldUpdateContactList");
// The text need not match the constant's name, as here and in "buddy.nickNameChanged" below, so
// post and observe through the constant, not through its name spelled out.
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
const QString kBridgeAlertNotification = QStringLiteral("KVNotification: Alert");
const QString kBridgeAlertUidKey = QStringLiteral("uid");
const QString kBridgeAlertCauseKey = QStringLiteral("cause");
const QString kBridgeAlertLoginRefused = QStringLiteral("login-refused");
const QString kBridgeAlertLoginRateLimit = QStringLiteral("login-rate-limit");
// The same word is the user info key of kBridgeSoundNotification, so one sound name fits either
// notification.
const QString kBridgeAlertSoundKey = QStringLiteral("sound");
const QString kBridgeSoundNotification = QStringLiteral("KVNotification: Play sound");
const QString kBridgeSoundLetter = QStringLiteral("letter");
const QString kBridgeSoundError = QStringLiteral("error");
// From here on the texts name saved settings: change one and a value stored under the old text is
// no longer found.
const QString kAccountsKey = QStringLiteral("accounts");
const QString kAccountsToDelKey = QStringLiteral("accountsToDel");
const QString kPrefHostKey = QStringLiteral("kPrefHostKey");
const QString kPrefTypingKey = QStringLiteral("kPrefTypingKey");
const QString kAppShortVersionKey = QStringLiteral("kAppShortVersion");
const QString kAppBuildNumberKey = QStringLiteral("kAppBuildNumber");
