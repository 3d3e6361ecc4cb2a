/*
 * Reads and writes the on/off settings in the standard user defaults and announces each change
 * that setBool makes. Registered values answer while nothing is stored.
 */
#include "Classes/services/settings/settings.h"

#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QVariantMap>

namespace services {

namespace {

platform::UserDefaults& defaults() {
    return platform::UserDefaults::standard();
}

} // namespace

void registerPreferenceDefaults() {
    QVariantMap registered;
    // Keys left out here, such as kPrefEnterToSendKey, get no registered value from this function.
    for (const QString& key :
         {kPrefTypingKey, kPrefBackgroundUserpicKey, kPrefAutoacceptFileKey, kPrefPushKey,
          kPrefNotifyAboutMicroblogsKey, kPrefSoundsKey, kPrefSoundIncomingKey, kPrefSoundOutgoingKey,
          kPrefSoundConferenceKey, kPrefSoundNewMailKey, kPrefVibroKey}) {
        registered.insert(key, true);
    }
    defaults().registerDefaults(registered);
}

// --- PreferencesHelper ---

bool PreferencesHelper::boolForKey(const QString& key) {
    if (key.trimmed().isEmpty()) {
        return false;
    }
    return defaults().boolean(key);
}

void PreferencesHelper::setBool(bool value, const QString& key) {
    // The comparison sees registered values too: setting true on an untouched kPrefSoundsKey
    // stores and posts nothing.
    if (defaults().boolean(key) == value) {
        return;
    }
    // Stored before posting, so that observers read the new value.
    defaults().setValue(key, value);
    platform::NotificationCenter::instance().post(kPreferenceChangedNotification, nullptr,
                                                  {{kPreferenceChangedKeyInfo, key}});
}

bool PreferencesHelper::isPushNotificationOptionEnabled() {
    return boolForKey(kPrefPushKey);
}

} // namespace services
