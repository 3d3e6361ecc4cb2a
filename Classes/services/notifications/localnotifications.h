// Notifications on the desktop: each one goes to the session's notification server
// (org.freedesktop.Notifications over D-Bus), whose default action brings the window up and reports the
// tap; a recording back end stands in where there is no bus (tests). Bodies are escaped, since servers
// may read them as markup. Main thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace services {

struct LocalNotification {
    quint32 id = 0; // given when shown
    QString title;
    QString body;
    QVariantMap userInfo; // "buddyPid", "localId"
    QString launchImage;  // empty when there is none
    bool withSound = false;
    // The title of the default action (a click); the app's name when empty.
    QString defaultActionTitle;
    // Buttons beside the default click: (key, title) pairs; a chosen one is reported by its key.
    QList<std::pair<QString, QString>> actions;
};

class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;
    // Shows the notification; answers its id (0 when it could not be shown).
    virtual quint32 show(const LocalNotification& notification) = 0;
    virtual void close(quint32 id) = 0;
    // Called with the id of a notification whose default action the user chose.
    void setActivationHandler(std::function<void(quint32)> handler) { activated_ = std::move(handler); }
    // Called with the id of a notification and the key of the button the user chose.
    void setActionHandler(std::function<void(quint32, const QString&)> handler) {
        action_ = std::move(handler);
    }

protected:
    void activated(quint32 id) const {
        if (activated_) {
            activated_(id);
        }
    }
    void actionChosen(quint32 id, const QString& key) const {
        if (action_) {
            action_(id, key);
        }
    }

private:
    std::function<void(quint32)> activated_;
    std::function<void(quint32, const QString&)> action_;
};

// The session bus's notification server; shows nothing when there is none.
class DBusNotificationBackend : public QObject, public NotificationBackend {
    Q_OBJECT
public:
    explicit DBusNotificationBackend(QObject* parent = nullptr);
    quint32 show(const LocalNotification& notification) override;
    void close(quint32 id) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& key);

private:
    // Clicks are listened for from the first notification on: at start the session bus may still be
    // on its way, and nothing can be clicked before a notification shows.
    bool listening_ = false;
};
std::unique_ptr<NotificationBackend> makeDBusNotificationBackend();

// Keeps what would be shown (tests).
class RecordingNotificationBackend : public NotificationBackend {
public:
    quint32 show(const LocalNotification& notification) override;
    void close(quint32 id) override;
    // As if the user clicked notification `id`.
    void click(quint32 id) const { activated(id); }
    // As if the user chose the button `key` of notification `id`.
    void choose(quint32 id, const QString& key) const { actionChosen(id, key); }
    QList<LocalNotification> shown() const { return shown_; }
    QList<quint32> open() const { return open_; }

private:
    QList<LocalNotification> shown_;
    QList<quint32> open_;
    quint32 next_ = 1;
};

// The notifications that the app has on screen.
class LocalNotificationCenter : public QObject {
    Q_OBJECT
public:
    explicit LocalNotificationCenter(std::unique_ptr<NotificationBackend> backend, QObject* parent = nullptr);
    ~LocalNotificationCenter() override;

    quint32 present(LocalNotification notification);
    void cancel(quint32 id);
    void cancelAll();
    int openCount() const { return int(open_.size()); }
    NotificationBackend* backend() const { return backend_.get(); }

Q_SIGNALS:
    void tapped(const services::LocalNotification& notification);
    // One of the notification's own buttons was chosen.
    void actionChosen(const services::LocalNotification& notification, const QString& key);

private:
    std::unique_ptr<NotificationBackend> backend_;
    QHash<quint32, LocalNotification> open_;
};

} // namespace services
