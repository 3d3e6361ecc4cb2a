// The settings: the keys that the settings screens store and the rest of the app reads, the notifications
// posted when they change, their registered values, and the helper through which other code reads and
// sets them. Main thread only.
#pragma once

#include "Classes/bridge/bridgenotifications.h"

#include <QString>

namespace services {

// User-default keys of the settings; kPrefTypingKey and kPrefPushKey are the bridge's, which reads them.
inline const QString kPrefOnlineOnlyKey = QStringLiteral("kPrefOnlineOnlyKey");
inline const QString kPrefShowGroupsKey = QStringLiteral("kPrefShowGroupsKey");
inline const QString kPrefCompactModeKey = QStringLiteral("kPrefCompactModeKey");
inline const QString kPrefEnterToSendKey = QStringLiteral("kPrefEnterToSendKey");
inline const QString kPrefBackgroundUserpicKey = QStringLiteral("kPrefBackgroundUserpicKey");
inline const QString kPrefAutoacceptFileKey =
    QStringLiteral("kPrefAutoacceptFileKey"); // 0 never, 1 Wi-Fi, 2 always
inline const QString kPrefNotifyAboutMicroblogsKey = QStringLiteral("kPrefNotifyAboutMicroblogsKey");
inline const QString kPrefVibroKey = QStringLiteral("kPrefVibroKey");
inline const QString kPrefSoundsKey = QStringLiteral("kPrefSoundsKey");
inline const QString kPrefSoundIncomingKey = QStringLiteral("kPrefSoundIncomingKey");
inline const QString kPrefSoundOutgoingKey = QStringLiteral("kPrefSoundOutgoingKey");
inline const QString kPrefSoundConferenceKey = QStringLiteral("kPrefSoundConferenceKey");
inline const QString kPrefSoundContactOnlineKey = QStringLiteral("kPrefSoundContactOnlineKey");
inline const QString kPrefSoundNewMailKey = QStringLiteral("kPrefSoundNewMailKey");

// Posted without sender when the push switch changes: every account resends its token and flag.
inline const QString kPushKeyChangedNotification = QStringLiteral("KVPushKeyChangedNotification");
// Posted without sender when the automatic download choice is made: file sharing re-evaluates.
inline const QString kAutoacceptFileChangedNotification =
    QStringLiteral("KVAutoacceptFileChangedNotification");
// Posted by PreferencesHelper::setBool with userInfo {"prefereceKey": key}.
inline const QString kPreferenceChangedNotification = QStringLiteral("onPreferenceChanged");
inline const QString kPreferenceChangedKeyInfo = QStringLiteral("prefereceKey");

// Places the settings' values in the registered layer (they apply while nothing is stored). The file
// choice is registered as true, which reads as the integer 1.
void registerPreferenceDefaults();

class PreferencesHelper {
public:
    // False for an empty or blank key.
    static bool boolForKey(const QString& key);
    // Stores the value and posts kPreferenceChangedNotification, unless it is stored already. Saved later.
    static void setBool(bool value, const QString& key);
    static bool isPushNotificationOptionEnabled();
    // Desktop notifications always allow alerts.
    static bool isRemotePushAlertAllowedByUserSettings() { return true; }
};

} // namespace services
