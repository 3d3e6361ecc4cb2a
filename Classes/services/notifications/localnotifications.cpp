/*
 * Shows desktop notifications and turns the user's clicks back into the notification they belong
 * to. LocalNotificationCenter passes a notification to its back end and files it in open_ under
 * the id that comes back; a click later arrives as an id, is looked up there and leaves as a
 * signal carrying the whole notification. One back end calls the session bus, the other only keeps
 * lists. An id of 0 means that nothing was shown, and such a notification is not filed.
 */
#include "Classes/services/notifications/localnotifications.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QGuiApplication>

namespace services {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

DBusNotificationBackend::DBusNotificationBackend(QObject* parent) : QObject(parent) {}

quint32 DBusNotificationBackend::show(const LocalNotification& n) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        return 0;
    }
    // The flag takes the result of connect, so a failed attempt is repeated with the next
    // notification.
    if (!listening_) {
        listening_ = bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                                 SLOT(onActionInvoked(uint, QString)));
    }
    QDBusInterface server(kService, kPath, kService, bus);
    QVariantMap hints{{QStringLiteral("category"), QStringLiteral("im.received")},
                      {QStringLiteral("desktop-entry"), QStringLiteral("tivra")}};
    // A sound only when asked, and none of the server's own otherwise: the app decides how often one is
    // heard.
    if (n.withSound) {
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    } else {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }
    // The server takes a flat list in which keys and titles alternate: one button (reply, Reply)
    // gives default, the click's title, reply, Reply.
    QStringList actions{QStringLiteral("default"), n.defaultActionTitle.isEmpty()
                                                       ? QGuiApplication::applicationDisplayName()
                                                       : n.defaultActionTitle};
    for (const auto& [key, title] : n.actions) {
        actions << key << title;
    }
    // The call waits for the answer, since the id is needed to match clicks and to close. The 0
    // replaces no earlier notification, and -1 leaves the display time to the server. A failed
    // call yields 0.
    const QDBusReply<uint> reply =
        server.call(QStringLiteral("Notify"), QGuiApplication::applicationDisplayName(), uint(0),
                    QStringLiteral("tivra"), n.title, n.body, actions, hints, int(-1));
    return reply.isValid() ? reply.value() : 0;
}

void DBusNotificationBackend::close(quint32 id) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Nothing here depends on the answer, so closing does not wait for it.
        QDBusInterface(kService, kPath, kService, bus)
            .asyncCall(QStringLiteral("CloseNotification"), uint(id));
    }
}

void DBusNotificationBackend::onActionInvoked(uint id, const QString& key) {
    if (key == QLatin1String("default")) {
        activated(id);
    } else {
        actionChosen(id, key);
    }
}

std::unique_ptr<NotificationBackend> makeDBusNotificationBackend() {
    return std::make_unique<DBusNotificationBackend>();
}

quint32 RecordingNotificationBackend::show(const LocalNotification& notification) {
    LocalNotification shown = notification;
    // Ids count up from 1, because 0 stands for failure.
    shown.id = next_++;
    shown_.append(shown);
    open_.append(shown.id);
    return shown.id;
}

void RecordingNotificationBackend::close(quint32 id) {
    open_.removeAll(id);
}

LocalNotificationCenter::LocalNotificationCenter(std::unique_ptr<NotificationBackend> backend,
                                                 QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {
    backend_->setActivationHandler([this](quint32 id) {
        const auto found = open_.constFind(id);
        if (found != open_.cend()) {
            // A copy: the handler usually cancels the notification, which drops it from open_.
            const LocalNotification tappedNotification = *found;
            Q_EMIT tapped(tappedNotification);
        }
    });
    backend_->setActionHandler([this](quint32 id, const QString& key) {
        const auto found = open_.constFind(id);
        if (found == open_.cend()) {
            return;
        }
        // Only the notification's own buttons: another client's action names mean nothing here.
        const LocalNotification chosen = *found;
        for (const auto& action : chosen.actions) {
            if (action.first == key) {
                Q_EMIT actionChosen(chosen, key);
                return;
            }
        }
    });
}

LocalNotificationCenter::~LocalNotificationCenter() {
    // Both handlers capture this and read open_, which is destroyed before backend_; clearing them
    // first keeps a late click from reaching a dead map.
    backend_->setActivationHandler({});
    backend_->setActionHandler({});
}

quint32 LocalNotificationCenter::present(LocalNotification notification) {
    notification.id = backend_->show(notification);
    if (notification.id != 0) {
        open_.insert(notification.id, notification);
    }
    return notification.id;
}

void LocalNotificationCenter::cancel(quint32 id) {
    // Removing first makes a repeated or unknown id a no-op that never reaches the back end.
    if (open_.remove(id) > 0) {
        backend_->close(id);
    }
}

void LocalNotificationCenter::cancelAll() {
    // The back end's close must not call back into cancel, which would change open_ during this
    // walk.
    for (auto it = open_.cbegin(); it != open_.cend(); ++it) {
        backend_->close(it.key());
    }
    open_.clear();
}

} // namespace services
