/*
 * Parses INI text into a map of sections, keys and strings, and converts the strings to typed
 * values on each read. load() checks and reads the file, parse() gathers the lines in a local map
 * and merges it into values_ only when the whole text is accepted, and loadGlobal() does both on a
 * scratch object before replacing the content of instance(). Known address keys are checked while
 * parsing, by valueProblem(). The typed readers get their text through string(), and values_ is
 * touched only under globalMutex.
 */
#include "platform/foundation/config.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <mutex>
#include <shared_mutex>

namespace platform {

QString HostPort::toString() const {
    // An IPv6 address needs brackets so that its own colons are not taken for the port separator:
    // host "::1" with port 443 gives "[::1]:443", which parse() reads back.
    const QString shown = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shown + QLatin1Char(':') + QString::number(port);
}

std::optional<HostPort> HostPort::parse(const QString& input, quint16 defaultPort) {
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    QString host;
    // Stays null when no port is written, which is how the code below knows to keep defaultPort.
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
        // A single colon cannot belong to an IPv6 address, which has at least two, so it separates
        // host and port.
        host = text.section(QLatin1Char(':'), 0, 0);
        portText = text.section(QLatin1Char(':'), 1);
    } else {
        host = text; // a name, or a bare IPv6 address without a port
    }
    if (!isValidHost(host))
        return std::nullopt;
    HostPort result{host, defaultPort};
    if (!portText.isNull()) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        // The range is checked before the cast to 16 bits: 70000 would otherwise become 4464.
        if (!ok || port == 0 || port > 65535)
            return std::nullopt;
        result.port = static_cast<quint16>(port);
    }
    // Reached with 0 only when no port was written and the caller gave no default.
    if (result.port == 0)
        return std::nullopt;
    return result;
}

bool HostPort::isValidHost(const QString& host) {
    if (host.isEmpty() || host.size() > 253)
        return false;
    // Only an IPv6 address may hold a colon, so "example.org:80" is refused here: the port must be
    // split off first. An IPv4 address takes the path below, as four labels of digits.
    if (host.contains(QLatin1Char(':')))
        return QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    const QStringList labels = host.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QString& label = labels.at(i);
        // A trailing dot names the root: "host.example." is fully qualified.
        if (label.isEmpty() && i == labels.size() - 1 && i > 0)
            continue;
        // An empty label elsewhere than at the end is refused: "a..b" fails, and so does a lone
        // ".", whose first label is already empty.
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) ||
            label.endsWith(QLatin1Char('-')))
            return false;
        // The ranges are spelled out because QChar's own letter and digit tests also accept other
        // scripts; a non-ASCII name is refused.
        for (const QChar c : label) {
            const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                            (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                            c == QLatin1Char('_');
            if (!ok)
                return false;
        }
    }
    return true;
}

namespace {
// One lock for the values_ of all Config objects, scratch ones included: shared for reading,
// exclusive for writing. It is not recursive, so no method may call another locking method while
// it holds it.
std::shared_mutex globalMutex;

// The address keys of docs/config.md, by what their value must be.
// HostOrUrl: a bare host, or an http or https URL when the value names its scheme.
enum class ValueKind { HostPort, Host, Url, HostOrUrl };
struct KnownKey {
    const char* section;
    const char* key;
    ValueKind kind;
};
// parse() compares section and key with case. A key that is not listed here is stored unchecked,
// so a new address key needs its line in this table to be refused at load time.
constexpr KnownKey kKnownKeys[] = {
    {"kvim", "server", ValueKind::HostPort},
    {"kvim", "direct", ValueKind::HostPort},
    {"kvim", "push", ValueKind::Url},
    {"kvim", "photo", ValueKind::Url},
    {"avatars", "kvim", ValueKind::Url},
    {"uvo", "api", ValueKind::Url},
    {"uvo", "auth", ValueKind::Url},
    {"uvo", "web", ValueKind::Url},
    {"uvo", "srp", ValueKind::Url},
    {"websession", "auth", ValueKind::Url},
    {"websession", "token", ValueKind::Url},
    {"websession", "tokenauth", ValueKind::Url},
    {"websession", "mail", ValueKind::Url},
    {"websession", "portal", ValueKind::Url},
    {"accounts", "passremind", ValueKind::Url},
    {"accounts", "uvopassword", ValueKind::Url},
    {"profiles", "apps", ValueKind::Url},
    {"profiles", "zelvo", ValueKind::HostOrUrl},
    {"app", "feedback", ValueKind::HostOrUrl},
    {"app", "rate", ValueKind::Url},
};

// Why `value` does not fit `kind`; empty when it does.
QString valueProblem(ValueKind kind, const QString& value) {
    switch (kind) {
    case ValueKind::HostPort: {
        if (HostPort::parse(value))
            return {};
        // Tell a bad port from a bad host.
        const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return QStringLiteral("\"%1\" has no port (host:port)").arg(value);
        const QString port = value.mid(colon + 1);
        bool ok = false;
        // Read as 64 bits so that a port out of range can still be quoted: "example.org:70000" is
        // reported as port 70000 outside the range, not as something that is no number.
        const qint64 number = port.toLongLong(&ok);
        if (!ok)
            return QStringLiteral("port \"%1\" is not a number").arg(port);
        if (number < 1 || number > 65535)
            return QStringLiteral("port %1 is outside 1-65535").arg(number);
        return QStringLiteral("host \"%1\" does not parse").arg(value.left(colon));
    }
    case ValueKind::Host:
        return HostPort::isValidHost(value) ? QString()
                                            : QStringLiteral("host \"%1\" does not parse").arg(value);
    case ValueKind::HostOrUrl:
        return valueProblem(value.contains(QLatin1String("://")) ? ValueKind::Url : ValueKind::Host, value);
    case ValueKind::Url: {
        // Strict mode makes QUrl reject malformed text instead of repairing it, so the user learns
        // of the typing error.
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            return QStringLiteral("\"%1\" is not an http or https URL").arg(value);
        if (!HostPort::isValidHost(url.host()))
            return QStringLiteral("the host of \"%1\" does not parse").arg(value);
        // port() is -1 when the URL names none, which is fine; a port above 65535 has already made
        // the URL invalid.
        if (url.port() == 0)
            return QStringLiteral("port 0 of \"%1\" is outside 1-65535").arg(value);
        return {};
    }
    }
    return {};
}

} // namespace

Config& Config::instance() {
    static Config config;
    return config;
}

bool Config::loadGlobal(const QString& path, QString* error) {
    // Loading into a scratch object leaves the configuration in force untouched on failure. On
    // success it is replaced as a whole: keys of an earlier load that the new file lacks are gone.
    Config loaded;
    if (!loaded.load(path, error))
        return false;
    // Taken only after load() has returned, because parse() locks the same mutex and would
    // deadlock.
    std::unique_lock lock(globalMutex);
    instance().values_ = std::move(loaded.values_);
    return true;
}

bool Config::load(const QString& path, QString* error) {
    const auto refuse = [&](const QString& why) {
        if (error)
            *error = path + QStringLiteral(": ") + why;
        return false;
    };
    if (path.isEmpty())
        return refuse(QStringLiteral("no file named"));
    // A device or a pipe would be read without end (or block): only a regular file is a configuration.
    const QFileInfo info(path);
    if (!info.exists())
        return refuse(QStringLiteral("no such file"));
    if (!info.isFile())
        return refuse(QStringLiteral("not a regular file"));
    if (info.size() > kMaxFileSize)
        return refuse(QStringLiteral("larger than %1 bytes").arg(kMaxFileSize));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot read: %1").arg(file.errorString()));
    // The size is checked again on what is read: the file may grow after the look above.
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    if (bytes.size() > kMaxFileSize)
        return refuse(QStringLiteral("larger than %1 bytes").arg(kMaxFileSize));
    QString parseError;
    if (!parse(QString::fromUtf8(bytes), &parseError)) {
        // "FILE:LINE: reason", as compilers write it.
        if (parseError.startsWith(QLatin1String("line "))) {
            const qsizetype colon = parseError.indexOf(QLatin1Char(':'));
            if (colon > 0) {
                if (error)
                    *error = path + QLatin1Char(':') + parseError.mid(5, colon - 5).trimmed() +
                             parseError.mid(colon);
                return false;
            }
        }
        return refuse(parseError);
    }
    return true;
}

bool Config::parse(const QString& text, QString* error) {
    // Filled without the lock and merged at the end, so a text with one bad line changes nothing.
    std::map<QString, std::map<QString, QString>> values;
    // Keys above the first section header are stored under the empty section name.
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        // Trimming also drops the carriage return of a CRLF file. A comment must have its own
        // line: "key=a # b" stores "a # b".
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
        // Refuses a line without '=' and one with an empty key, such as "=x". The first '='
        // splits, so a value may contain more of them, as a URL query does.
        if (equals <= 0) {
            if (error)
                *error = QStringLiteral("line %1: expected key=value").arg(i + 1);
            return false;
        }
        // One pair of quotes is removed after trimming, so quotes preserve blanks at the ends of a
        // value. The length test keeps a lone quote from counting as both ends.
        QString value = line.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        const QString key = line.left(equals).trimmed();
        // An address that is there but wrong is refused, rather than replaced by a built-in one.
        for (const KnownKey& known : kKnownKeys) {
            // An empty value leaves the key unset, as an absent one does.
            if (value.isEmpty() || section != QLatin1String(known.section) || key != QLatin1String(known.key))
                continue;
            if (const QString problem = valueProblem(known.kind, value); !problem.isEmpty()) {
                if (error)
                    *error = QStringLiteral("line %1: [%2] %3: %4").arg(i + 1).arg(section, key, problem);
                return false;
            }
        }
        // Within one text the last line for a key wins.
        values[section][key] = value;
    }
    // Merges into what is there: keys the text does not name keep their values.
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

// Returns a copy made under the lock, so a later set() or clear() cannot affect it. A key stored
// with an empty value counts as found and gives the empty string, not the fallback.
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
    // An absent key reads as an empty string, which does not convert and so gives the fallback, as
    // do "12x" and a number beyond 64 bits.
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
    // Asked first to tell an absent key from an empty one: "key=" gives an empty list, not the
    // fallback.
    if (!contains(section, key))
        return fallback;
    QStringList items;
    for (const QString& item : string(section, key).split(QLatin1Char(',')))
        if (const QString trimmed = item.trimmed(); !trimmed.isEmpty())
            items.append(trimmed);
    return items;
}

HostPort Config::hostPort(const QString& section, const QString& key, const HostPort& fallback) const {
    // No default port is passed, so a value without a port gives the whole fallback, not its own
    // host with the fallback's port.
    return HostPort::parse(string(section, key)).value_or(fallback);
}

QUrl Config::url(const QString& section, const QString& key, const QUrl& fallback) const {
    // The scheme is not checked here; parse() does that for the listed keys, while a value from
    // set() is stored unchecked.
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
    // The dot in ".localhost" matters: "notlocalhost" must not match.
    if (host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool mayCarryCredentials(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    // Any other scheme is refused, even to a loopback host.
    return scheme == QLatin1String("http") && isLoopbackHost(url.host());
}

} // namespace platform
