// The steps of start-up that need no window: the user defaults that every launch registers, the push
// values that follow the packaged settings, the pruning of empty stored accounts, the analytics user id,
// and the crash handling (a saved message queue and a local report; nothing is uploaded). Main thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

namespace platform {
class UserDefaults;
}

namespace shell {

inline const QString kAppleLanguagesKey = QStringLiteral("AppleLanguages");
inline const QString kAppFullVersionKey = QStringLiteral("kAppFullVersion");
inline const QString kPushSoundKey = QStringLiteral("pushSound");
inline const QString kPushSoundSettingKey = QStringLiteral("pushSoundKey");
inline const QString kPushMessagesSettingKey = QStringLiteral("pushMessagesKey");
inline const QString kApiUrlKey = QStringLiteral("apiurl");
inline const QString kAuthUrlKey = QStringLiteral("authurl");

// The first group of registered values, placed before anything reads them: account and sign-off
// values, the old switches, the chat closing choice, the hint flags, the web IM base URLs.
void registerFirstDefaults(platform::UserDefaults& defaults, const QString& apiUrl, const QString& authUrl);
// The packaged settings' push values (both on: this desktop has no settings of its own for them), stored,
// and "push" and "pushSound" made to follow them.
void applyPackagedSettings(platform::UserDefaults& defaults);
// The second group: every settings switch, registered on.
void registerSecondDefaults(platform::UserDefaults& defaults);
// Writes the short version, build and "version (build)".
void writeVersions(platform::UserDefaults& defaults, const QString& version, const QString& build);
// Drops stored account entries that hold nothing.
void pruneEmptyAccounts(platform::UserDefaults& defaults);

// SHA-256 of the uid followed by the salt, each byte in lower-case hex without its leading zero; empty
// without a uid.
QString analyticsUserId(const QString& uid, const QByteArray& salt);

// On an uncaught exception the message queue is saved and a report with `callEngineVersion` is written
// to `reportPath`; a fatal signal writes a prepared note to the same file. Nothing leaves the machine.
void installCrashHandlers(const QString& reportPath, const QString& callEngineVersion,
                          std::function<void()> saveMessageQueue);
// The report text of an uncaught exception.
QByteArray crashReportText(const QString& callEngineVersion, const QString& what);

} // namespace shell
