// tivra-testnet: starts the loopback servers, writes the client's configuration file and prints "ready".
// Runs until interrupted.
#include "testnet/testnet.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <csignal>

namespace {
void quitOnSignal(int) {
    QCoreApplication::quit();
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
    return app.exec();
}
