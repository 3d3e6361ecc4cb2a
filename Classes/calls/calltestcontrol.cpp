/*
 * Drives the call manager by text commands and records what it does, both through files in one
 * folder named by an environment variable. A timer owned by the application object polls for a
 * command file and hands its text to runCommand, which turns it into calls on the shared
 * VoipManager. In the other direction a notification subscription appends state changes, and a
 * function made for the sounds appends tone starts and stops. Starting the control needs an
 * existing application object; without it, or with the variable empty, nothing is set up.
 */
#include "Classes/calls/calltestcontrol.h"

#include "Classes/bridge/accounts/objcimprofile.h"
#include "Classes/bridge/profilesmanager.h"
#include "Classes/calls/voipmanager.h"
#include "Classes/contacts/buddy.h"
#include "Classes/contacts/compositebuddylist.h"
#include "platform/foundation/notificationcenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <mutex>

namespace calls {
namespace {

// Empty parts are dropped, so extra spaces between "call" and its uid do no harm. An unknown verb
// or a wrong number of words for "call" or "wait" matches no branch and is ignored.
void runCommand(const QString& line) {
    const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return;
    VoipManager& manager = VoipManager::sharedInstance();
    const QString& verb = words.first();
    if (verb == QLatin1String("call") && words.size() == 2 && ProfilesManager::exists()) {
        // A uid does not tell which account has the contact, so each account builds its own pid
        // from it and the first one found in the list is called.
        for (const auto& account : ProfilesManager::shared()->profilesList()) {
            const BuddyPtr buddy =
                ProfilesManager::shared()->compositeList()->getBuddyByPid(account->pidWithUid(words[1]));
            if (buddy) {
                manager.startCall(buddy.get());
                return;
            }
        }
        qWarning("tivra: call control: no contact %s", qPrintable(words[1]));
    } else if (verb == QLatin1String("accept")) {
        manager.acceptCall();
    } else if (verb == QLatin1String("stop")) {
        manager.stopCall();
    } else if (verb == QLatin1String("mute")) {
        manager.mute();
    } else if (verb == QLatin1String("speak")) {
        manager.speak();
    } else if (verb == QLatin1String("wait") && words.size() == 2 && words[1].toLongLong() > 0) {
        // toLongLong gives 0 for text that is not a number, so the test above drops "wait abc" as
        // well as zero and negative times.
        manager.setWaitTime(words[1].toLongLong());
    }
}

} // namespace

void startTestControlFromEnvironment() {
    const QString folder = qEnvironmentVariable("TIVRA_CALL_CONTROL");
    if (folder.isEmpty() || !QCoreApplication::instance())
        return;
    QDir().mkpath(folder);
    const QString states = folder + QStringLiteral("/states.txt");
    const QString command = folder + QStringLiteral("/command");
    // Static because the handler below runs long after this function has returned and uses the
    // mutex without capturing it.
    static std::mutex mutex;
    // Posted on the thread that changed the state: written there, under one lock.
    static platform::Subscription trace = platform::NotificationCenter::instance().subscribe(
        kVoipManagerStateChangedNotification, nullptr, [states](const platform::Notification& n) {
            std::lock_guard lock(mutex);
            QFile file(states);
            if (!file.open(QIODevice::Append | QIODevice::Text))
                return;
            const double duration = VoipManager::sharedInstance().callDuration();
            file.write(QStringLiteral("STATE %1 %2 %3\n")
                           .arg(n.userInfo.value(kVoipOldStateKey).toInt())
                           .arg(n.userInfo.value(kVoipNewStateKey).toInt())
                           .arg(duration, 0, 'f', 1)
                           .toUtf8());
        });
    // A poll, not a watch: the command file is written by another process at any moment.
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [command] {
        QFile file(command);
        if (!file.exists() || !file.open(QIODevice::ReadOnly))
            return;
        const QString line = QString::fromUtf8(file.readAll()).trimmed();
        file.close();
        // Removed before the command runs, so that the next tick does not take the same command
        // again.
        file.remove();
        qInfo("tivra: call control: %s", qPrintable(line));
        runCommand(line);
    });
    timer->start(100);
}

std::function<void(const QString& sound, bool playing)> testControlSoundTrace() {
    const QString folder = qEnvironmentVariable("TIVRA_CALL_CONTROL");
    if (folder.isEmpty())
        return {};
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/sounds.txt");
    return [path](const QString& sound, bool playing) {
        QFile file(path);
        if (!file.open(QIODevice::Append | QIODevice::Text))
            return;
        file.write(((playing ? QStringLiteral("START ") : QStringLiteral("STOP ")) + sound + u'\n').toUtf8());
    };
}

} // namespace calls
