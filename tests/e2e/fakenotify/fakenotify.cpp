// A notification server for the end-to-end tests: it owns org.freedesktop.Notifications on the session
// bus, appends each notification's summary and body as one line to the file given as its first argument
// (and, to a second file when one is given, "milliseconds-since-1970 sound|silent summary|body", sound
// when the notification asks for a sound), and on SIGUSR1 reports a click (the default action) on the last
// one shown.
#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QFile>
#include <QSocketNotifier>
#include <QVariantMap>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2];

class Server : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    Server(QString log, QString timedLog) : log_(std::move(log)), timedLog_(std::move(timedLog)) {}

public Q_SLOTS:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList&, const QVariantMap& hints, int) {
        const QString line = summary + QLatin1Char('|') + body + QLatin1Char('\n');
        QFile file(log_);
        if (file.open(QIODevice::Append)) {
            file.write(line.toUtf8());
        }
        if (!timedLog_.isEmpty()) {
            QFile timed(timedLog_);
            const bool sound =
                hints.contains(QStringLiteral("sound-name")) || hints.contains(QStringLiteral("sound-file"));
            if (timed.open(QIODevice::Append)) {
                timed.write((QString::number(QDateTime::currentMSecsSinceEpoch()) +
                             (sound ? QStringLiteral(" sound ") : QStringLiteral(" silent ")) + line)
                                .toUtf8());
            }
        }
        return last_ = ++next_;
    }
    void CloseNotification(uint) {}
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }

public:
    void click() {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << last_ << QStringLiteral("default");
        QDBusConnection::sessionBus().send(signal);
    }

private:
    QString log_;
    QString timedLog_;
    uint next_ = 0;
    uint last_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        return 2;
    }
    Server server(QString::fromLocal8Bit(argv[1]), argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications")) ||
        !bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                            QDBusConnection::ExportAllSlots)) {
        return 1;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return 1;
    }
    std::signal(SIGUSR1, [](int) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(signalPipe[0], &c, 1);
    });
    QSocketNotifier notifier(signalPipe[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &server, [&server] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[1], &c, 1);
        server.click();
    });
    return QCoreApplication::exec();
}

#include "fakenotify.moc"
