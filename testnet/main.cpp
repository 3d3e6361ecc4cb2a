// tivra-testnet: starts the loopback servers, writes the client's configuration file and prints "ready".
// Runs until interrupted. SIGUSR1 stops the KVIM servers, or starts them again on the same ports, and
// SIGUSR2 does the same with the UVO server, which comes back knowing no session or token of before, as
// a server started anew: the outages of the tests.
#include "testnet/testnet.h"
#include "testnet/uvo/uvoserver.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSet>
#include <QSocketNotifier>
#include <QTextStream>
#include <csignal>
#include <unistd.h>

namespace {
void quitOnSignal(int) {
    QCoreApplication::quit();
}

// The outage signals reach the event loop through a pipe: a handler may do no more than write.
int outagePipe[2] = {-1, -1};
void noteOutageSignal(int signal) {
    const char which = signal == SIGUSR1 ? 'k' : 'u';
    [[maybe_unused]] const ssize_t n = ::write(outagePipe[1], &which, 1);
}

// Stops a running service, or starts a stopped one again.
void toggle(testnet::Service* service, QSet<testnet::Service*>& down) {
    if (!service) {
        return;
    }
    QTextStream out(stdout);
    if (down.remove(service)) {
        if (auto* uvo = qobject_cast<testnet::uvo::UvoServer*>(service)) {
            uvo->forgetSessionsAndTokens();
        }
        QString error;
        if (service->start(&error)) {
            out << service->name() << " up" << Qt::endl;
        } else {
            out << service->name() << " could not start: " << error << Qt::endl;
        }
        return;
    }
    service->stop();
    down.insert(service);
    out << service->name() << " down" << Qt::endl;
}

testnet::Fault faultFromName(const QString& name) {
    if (name == QLatin1String("silence")) {
        return testnet::Fault::Silence;
    }
    if (name == QLatin1String("cut")) {
        return testnet::Fault::Cut;
    }
    if (name == QLatin1String("one-byte")) {
        return testnet::Fault::OneByteWrites;
    }
    if (name == QLatin1String("garbage")) {
        return testnet::Fault::Garbage;
    }
    return testnet::Fault::None;
}
} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tivra-testnet"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loopback servers for Tivra's tests and demo."));
    parser.addHelpOption();
    const QCommandLineOption writeConfig(QStringLiteral("write-config"),
                                         QStringLiteral("Write the client configuration to FILE."),
                                         QStringLiteral("FILE"));
    const QCommandLineOption printLogins(QStringLiteral("print-logins"),
                                         QStringLiteral("Print the demo logins."));
    const QCommandLineOption fault(
        QStringLiteral("fault"),
        QStringLiteral("Start SERVICE with a fault: silence, cut, one-byte, garbage."),
        QStringLiteral("SERVICE=FAULT"));
    parser.addOption(writeConfig);
    parser.addOption(printLogins);
    parser.addOption(fault);
    parser.process(app);

    testnet::TestNet net;
    QString error;
    if (!net.start(&error)) {
        QTextStream(stderr) << "tivra-testnet: " << error << '\n';
        return 1;
    }
    for (const QString& spec : parser.values(fault)) {
        const QStringList parts = spec.split(QLatin1Char('='));
        if (parts.size() == 2 && net.service(parts[0])) {
            net.service(parts[0])->setFault(faultFromName(parts[1]));
        }
    }
    if (parser.isSet(writeConfig) && !net.writeConfig(parser.value(writeConfig), &error)) {
        QTextStream(stderr) << "tivra-testnet: " << error << '\n';
        return 1;
    }
    QTextStream out(stdout);
    if (parser.isSet(printLogins)) {
        for (const QString& login : net.demoLogins()) {
            out << "login: " << login << '\n';
        }
    }
    out << "ready" << Qt::endl;
    std::signal(SIGINT, quitOnSignal);
    std::signal(SIGTERM, quitOnSignal);
    QSet<testnet::Service*> down;
    if (::pipe(outagePipe) == 0) {
        auto* notifier = new QSocketNotifier(outagePipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&net, &down] {
            char which = 0;
            if (::read(outagePipe[0], &which, 1) == 1) {
                toggle(net.service(which == 'k' ? QStringLiteral("kvim") : QStringLiteral("uvo")), down);
            }
        });
        std::signal(SIGUSR1, noteOutageSignal);
        std::signal(SIGUSR2, noteOutageSignal);
    }
    return app.exec();
}
