/*
 * Runs a set of registered services as one unit and collects their settings into one configuration
 * text. Factories gather in a registry; TestNet::start() builds and starts the chosen ones in
 * registration order and owns them until stop(). The configuration is written from the services
 * held at that moment, so it has to be asked for after a start.
 */
#include "testnet/testnet.h"

#include <QSaveFile>
#include <QTextStream>

namespace testnet {

namespace {
// A local static is built on first use, so registrations made during static initialisation work
// whatever order the source files are initialised in.
std::vector<std::pair<QString, ServiceFactory>>& registry() {
    static std::vector<std::pair<QString, ServiceFactory>> factories;
    return factories;
}
} // namespace

void ConfigWriter::set(const QString& section, const QString& key, const QString& value) {
    sections_[section][key] = value;
}

QString ConfigWriter::value(const QString& section, const QString& key) const {
    return sections_.value(section).value(key);
}

QString ConfigWriter::text() const {
    QString out;
    QTextStream stream(&out);
    stream << "# Written by tivra-testnet: every host is on this machine.\n";
    for (auto s = sections_.cbegin(); s != sections_.cend(); ++s) {
        stream << "\n[" << s.key() << "]\n";
        for (auto k = s.value().cbegin(); k != s.value().cend(); ++k) {
            stream << k.key() << '=' << k.value() << '\n';
        }
    }
    return out;
}

// The constant result lets a registration be the initialiser of a static variable.
bool registerService(const char* name, ServiceFactory factory) {
    registry().emplace_back(QString::fromLatin1(name), std::move(factory));
    return true;
}

TestNet::TestNet(QObject* parent) : QObject(parent) {}

TestNet::~TestNet() {
    stop();
}

bool TestNet::start(QString* error, const QStringList& only) {
    for (const auto& [name, factory] : registry()) {
        if (!only.isEmpty() && !only.contains(name)) {
            continue;
        }
        auto service = factory();
        QString why;
        if (!service->start(&why)) {
            if (error) {
                *error = name + QStringLiteral(": ") + why;
            }
            // The failed service is not in services_ yet, so this stops only those started before
            // it.
            stop();
            return false;
        }
        services_.push_back(std::move(service));
    }
    return true;
}

void TestNet::stop() {
    for (auto& service : services_) {
        service->stop();
    }
    // Cleared after all have stopped, so a second stop(), such as the destructor's, finds nothing
    // to do.
    services_.clear();
}

QString TestNet::configText() const {
    ConfigWriter config;
    for (const auto& service : services_) {
        service->writeConfig(config);
    }
    return config.text();
}

bool TestNet::writeConfig(const QString& path, QString* error) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    // Set before any content is written, so the settings are never in a file with wider
    // permissions.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = configText().toUtf8();
    // QSaveFile replaces the target only in commit(); on a failure an existing file stays as it
    // was.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        if (error) {
            *error = file.errorString();
        }
        return false;
    }
    return true;
}

QStringList TestNet::demoLogins() const {
    QStringList logins;
    for (const auto& service : services_) {
        logins += service->demoLogins();
    }
    return logins;
}

// The pointer remains owned by TestNet and is invalid after stop(); it is null for a service that
// is not running.
Service* TestNet::service(const QString& name) const {
    for (const auto& service : services_) {
        if (service->name() == name) {
            return service.get();
        }
    }
    return nullptr;
}

} // namespace testnet
