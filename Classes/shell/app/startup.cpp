/*
 * Prepares the stored settings for a launch and leaves a local report when the process dies. The
 * settings functions keep no state: they read and write the UserDefaults they are given. The crash
 * half shares file-level state that installCrashHandlers() fills: Qt values for onTerminate(),
 * which may allocate and format, and plain byte arrays for onFatalSignal(), which may not. Both
 * handlers truncate and write the same path, so the file holds the latest report alone.
 */
#include "Classes/shell/app/startup.h"

#include "Classes/bridge/bridgenotifications.h"
#include "Classes/services/notifications/pushtokens.h"
#include "Classes/uikit/strings/localization.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/userdefaults.h"

#include <QCryptographicHash>
#include <QFile>
#include <csignal>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

namespace shell {

void registerFirstDefaults(platform::UserDefaults& d, const QString& apiUrl, const QString& authUrl) {
    QVariantMap r;
    for (const char* key :
         {"screenname", "password", "displayname", "token_screenname", "token_auth", "token_sessionkey"}) {
        r.insert(QLatin1String(key), QString(QLatin1String("")));
    }
    r.insert(QStringLiteral("token_expiration"), platform::Clock::instance().now());
    r.insert(services::kSignOffOnExitKey, 2592000);
    for (const char* key :
         {"classicicons", "sounds", "vibrte", "push", "pushSound", "addRequest", "contacts_shouldnaghint",
          "moodline_shouldnaghint", "allow_landscape", "bl_showphonecontacts",
          "app_setting_UseAvatarsForChatBackground", "isFirstAppLaunch"}) {
        r.insert(QLatin1String(key), true);
    }
    for (const char* key : {"sortlist", "moodline_showproductinfo", "discover_shouldnaghint"}) {
        r.insert(QLatin1String(key), false);
    }
    r.insert(QStringLiteral("closeInactiveChats"), QVariantList{0, uikit::loc(QStringLiteral("Never")), 0});
    r.insert(QStringLiteral("dismissedPromoBanners"), QVariantMap());
    r.insert(QStringLiteral("moodline_new_notifications"), 0);
    r.insert(QStringLiteral("moodline_user_details"),
             QVariantMap{{QStringLiteral("commentingPrivacy"), QStringLiteral("buddies")},
                         {QStringLiteral("privacySettings"), QStringLiteral("public")},
                         {QStringLiteral("updateCount"), 0}});
    r.insert(kApiUrlKey, apiUrl);
    r.insert(kAuthUrlKey, authUrl);
    d.registerDefaults(r);
}

void applyPackagedSettings(platform::UserDefaults& d) {
    // Nothing writes "versionKey", so the packaged values are read at every launch; without packaged
    // settings both are on.
    if (d.string(QStringLiteral("versionKey")).isEmpty()) {
        d.setValue(kPushSoundSettingKey, true);
        d.setValue(kPushMessagesSettingKey, true);
        d.synchronize();
    }
    // Compared first, so equal values cause no write. The names differ by a suffix: "pushSoundKey"
    // is the setting, "pushSound" the value that follows it. With the setting on and "pushSound"
    // false, "pushSound" becomes true.
    if (d.boolean(kPushSoundKey) != d.boolean(kPushSoundSettingKey)) {
        d.setValue(kPushSoundKey, d.boolean(kPushSoundSettingKey));
    }
    if (d.boolean(services::kPushKey) != d.boolean(kPushMessagesSettingKey)) {
        d.setValue(services::kPushKey, d.boolean(kPushMessagesSettingKey));
    }
}

void registerSecondDefaults(platform::UserDefaults& d) {
    QVariantMap r;
    for (const char* key :
         {"kPrefTypingKey", "kPrefBackgroundUserpicKey", "kPrefAutoacceptFileKey", "kPrefPushKey",
          "kPrefNotifyAboutMicroblogsKey", "kPrefSoundsKey", "kPrefSoundIncomingKey", "kPrefSoundOutgoingKey",
          "kPrefSoundConferenceKey", "kPrefSoundNewMailKey", "kPrefVibroKey"}) {
        r.insert(QLatin1String(key), true);
    }
    d.registerDefaults(r);
    d.synchronize();
}

void writeVersions(platform::UserDefaults& d, const QString& version, const QString& build) {
    d.setValue(kAppShortVersionKey, version);
    d.setValue(kAppBuildNumberKey, build);
    d.setValue(kAppFullVersionKey, QStringLiteral("%1 (%2)").arg(version, build));
    d.synchronize();
}

void pruneEmptyAccounts(platform::UserDefaults& d) {
    // Without this test a missing key would read as an empty list and be stored as one.
    if (!d.contains(kAccountsKey)) {
        return;
    }
    QVariantList kept;
    for (const QVariant& entry : d.value(kAccountsKey).toList()) {
        // An entry that is not a map converts to an empty one, so it is dropped too. The rest keep
        // their order.
        if (!entry.toMap().isEmpty()) {
            kept.append(entry);
        }
    }
    d.setValue(kAccountsKey, kept);
    d.synchronize();
}

QString analyticsUserId(const QString& uid, const QByteArray& salt) {
    // Otherwise everyone without a uid would share the hash of the salt alone.
    if (uid.isEmpty()) {
        return {};
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray(uid.toLatin1() + salt), QCryptographicHash::Sha256);
    QString id;
    for (const char byte : digest) {
        // The cast keeps bytes of 0x80 and above from turning negative where char is signed. Bytes
        // 0x0a 0xf3 give "af3", not "0af3", so the id's length varies between 32 and 64
        // characters.
        id += QString::number(quint8(byte), 16);
    }
    return id;
}

QByteArray crashReportText(const QString& callEngineVersion, const QString& what) {
    // An empty `what` leaves the version line alone; "bad" adds the line "uncaught exception:
    // bad".
    return QStringLiteral("VOIP version: %1\n").arg(callEngineVersion).toUtf8() +
           (what.isEmpty() ? QByteArray() : ("uncaught exception: " + what.toUtf8() + '\n'));
}

namespace {

std::function<void()>& queueSaver() {
    static std::function<void()> saver;
    return saver;
}
QString& reportFile() {
    static QString path;
    return path;
}
QString& engineVersion() {
    static QString version;
    return version;
}
// Prepared before any signal can come: a signal handler may only write bytes.
char notePath[4096];
// Not null-terminated: noteLength alone tells how many bytes the handler writes.
char note[256];
int noteLength = 0;

void onFatalSignal(int signal) {
    // open() and write() are safe inside a signal handler; nothing else is done here.
    const int fd = ::open(notePath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(fd, note, size_t(noteLength));
        ::close(fd);
    }
    // The default action must be back before the raise, or the signal would enter this handler
    // again. The process then ends by the same signal that stopped it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void onTerminate() {
    // The queue is saved before the report is begun, so trouble with the report file cannot cost
    // the messages. An empty function is skipped, as calling it would throw.
    if (queueSaver()) {
        queueSaver()();
    }
    QString what;
    // Null when terminate was called with no exception in flight; `what` then stays empty.
    // Rethrowing is how the exception's type and text are reached.
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = QString::fromUtf8(e.what());
        } catch (...) {
            what = QStringLiteral("unknown");
        }
    }
    QFile file(reportFile());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(crashReportText(engineVersion(), what));
    }
    // A terminate handler must not return. SIGABRT is not among the signals caught below, so the
    // note does not overwrite this report.
    std::abort();
}

} // namespace

void installCrashHandlers(const QString& reportPath, const QString& callEngineVersion,
                          std::function<void()> saveMessageQueue) {
    queueSaver() = std::move(saveMessageQueue);
    reportFile() = reportPath;
    engineVersion() = callEngineVersion;
    std::set_terminate(onTerminate);
    const QByteArray text = crashReportText(callEngineVersion, QStringLiteral("fatal signal"));
    // Cut to the 256 bytes of the buffer, as a long engine version could exceed it.
    noteLength = int(std::min<qsizetype>(text.size(), sizeof(note)));
    std::memcpy(note, text.constData(), size_t(noteLength));
    const QByteArray path = QFile::encodeName(reportPath);
    const size_t pathLength = std::min<size_t>(size_t(path.size()), sizeof(notePath) - 1);
    std::memcpy(notePath, path.constData(), pathLength);
    notePath[pathLength] = '\0';
    // Installed last, once the note and path are complete, so a signal cannot find them half
    // filled.
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        std::signal(s, onFatalSignal);
    }
}

} // namespace shell
