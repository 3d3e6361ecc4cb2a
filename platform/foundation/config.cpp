#include "platform/foundation/config.h"

#include <QFile>
#include <QHostAddress>
#include <mutex>
#include <shared_mutex>

namespace platform {

QString HostPort::toString() const {
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

std::optional<HostPort> HostPort::parse(const QString& input, quint16 defaultPort) {
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString host;
    QString portText;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                return std::nullopt;
            portText = rest.mid(1);
        }
    } else if (text.count(QLatin1Char(':')) == 1) {
        host = text.section(QLatin1Char(':'), 0, 0);
        portText = text.section(QLatin1Char(':'), 1);
    } else {
        host = text; // a name, or a bare IPv6 address without a port
    }
    if (host.isEmpty())
        return std::nullopt;
    HostPort result{host, defaultPort};
    if (!portText.isNull()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return std::nullopt;
        result.port = static_cast<quint16>(port);
    }
    if (result.port == 0)
        return std::nullopt;
    return result;
}

namespace {
std::shared_mutex globalMutex;
} // namespace

Config& Config::instance() {
    static Config config;
    return config;
}

bool Config::loadGlobal(const QString& path, QString* error) {
    Config loaded;
    if (!loaded.load(path, error))
        return false;
    std::unique_lock lock(globalMutex);
    instance().values_ = std::move(loaded.values_);
    return true;
}

bool Config::load(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QString parseError;
    if (!parse(QString::fromUtf8(file.readAll()), &parseError)) {
        if (error)
            *error = path + QStringLiteral(": ") + parseError;
        return false;
    }
    return true;
}

bool Config::parse(const QString& text, QString* error) {
    std::map<QString, std::map<QString, QString>> values;
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']'))) {
                if (error)
                    *error = QStringLiteral("line %1: unclosed section name").arg(i + 1);
                return false;
            }
            section = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            if (error)
                *error = QStringLiteral("line %1: expected key=value").arg(i + 1);
            return false;
        }
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        values[section][line.left(equals).trimmed()] = value;
    }
    std::unique_lock lock(globalMutex);
    for (auto& [name, keys] : values)
        for (auto& [key, value] : keys)
            values_[name][key] = value;
    return true;
}

bool Config::contains(const QString& section, const QString& key) const {
    std::shared_lock lock(globalMutex);
    const auto s = values_.find(section);
    return s != values_.end() && s->second.contains(key);
}

QString Config::string(const QString& section, const QString& key, const QString& fallback) const {
    std::shared_lock lock(globalMutex);
    const auto s = values_.find(section);
    if (s == values_.end())
        return fallback;
    const auto k = s->second.find(key);
    return k == s->second.end() ? fallback : k->second;
}

qint64 Config::integer(const QString& section, const QString& key, qint64 fallback) const {
    bool ok = false;
    const qint64 value = string(section, key).toLongLong(&ok);
    return ok ? value : fallback;
}

bool Config::boolean(const QString& section, const QString& key, bool fallback) const {
    const QString value = string(section, key).toLower();
    if (value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes") ||
        value == QLatin1String("on"))
        return true;
    if (value == QLatin1String("0") || value == QLatin1String("false") || value == QLatin1String("no") ||
        value == QLatin1String("off"))
        return false;
    return fallback;
}

QStringList Config::list(const QString& section, const QString& key, const QStringList& fallback) const {
    if (!contains(section, key))
        return fallback;
    QStringList items;
    for (const QString& item : string(section, key).split(QLatin1Char(',')))
        if (const QString trimmed = item.trimmed(); !trimmed.isEmpty())
            items.append(trimmed);
    return items;
}

HostPort Config::hostPort(const QString& section, const QString& key, const HostPort& fallback) const {
    return HostPort::parse(string(section, key)).value_or(fallback);
}

QUrl Config::url(const QString& section, const QString& key, const QUrl& fallback) const {
    const QUrl url(string(section, key), QUrl::StrictMode);
    return url.isValid() && !url.isEmpty() ? url : fallback;
}

void Config::set(const QString& section, const QString& key, const QString& value) {
    std::unique_lock lock(globalMutex);
    values_[section][key] = value;
}

void Config::clear() {
    std::unique_lock lock(globalMutex);
    values_.clear();
}

bool isLoopbackHost(const QString& input) {
    QString host = input.trimmed().toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.endsWith(QLatin1Char('.')))
        host.chop(1);
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool mayCarryCredentials(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

} // namespace platform
