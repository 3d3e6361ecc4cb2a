// The one configuration file of the app, `tivra --config FILE`: INI lines `[section]` and `key=value`,
// with `#` or `;` comments. Every host, port, mail domain and key of the system is read from here, with
// built-in defaults under ".invalid". docs/config.md lists the keys. Loading refuses a file that is not a
// regular file or is larger than kMaxFileSize, a line that does not parse, and a value of a known
// address key (a `host:port`, a host, a URL) that does not parse or names a port outside 1-65535: the
// error names the file, the line and the reason. Load once at start-up; reading is thread-safe
// afterwards.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <map>
#include <optional>

namespace platform {

struct HostPort {
    QString host;
    quint16 port = 0;
    bool isValid() const { return !host.isEmpty() && port != 0; }
    QString toString() const; // "host:port", "[v6]:port"
    // Parses "host:port" or "[v6addr]:port"; a missing port takes `defaultPort` (0: required).
    static std::optional<HostPort> parse(const QString& text, quint16 defaultPort = 0);
    // A DNS name (letters, digits, '-', '_' in dot-separated labels), an IPv4 or an IPv6 address.
    static bool isValidHost(const QString& host);
};

class Config {
public:
    static constexpr qint64 kMaxFileSize = 1024 * 1024;

    Config() = default;
    // The configuration in force (empty until loadGlobal()).
    static Config& instance();
    // Reads `path` into instance(); false with `error` (line number included) on a read or syntax error.
    static bool loadGlobal(const QString& path, QString* error = nullptr);

    bool load(const QString& path, QString* error = nullptr);
    // `error` starts with "line N: ".
    bool parse(const QString& text, QString* error = nullptr);

    bool contains(const QString& section, const QString& key) const;
    QString string(const QString& section, const QString& key, const QString& fallback = {}) const;
    qint64 integer(const QString& section, const QString& key, qint64 fallback = 0) const;
    // "1", "true", "yes", "on" and their opposites; anything else gives the fallback.
    bool boolean(const QString& section, const QString& key, bool fallback = false) const;
    // Comma separated, blanks trimmed, empty items dropped.
    QStringList list(const QString& section, const QString& key, const QStringList& fallback = {}) const;
    HostPort hostPort(const QString& section, const QString& key, const HostPort& fallback = {}) const;
    QUrl url(const QString& section, const QString& key, const QUrl& fallback = {}) const;

    void set(const QString& section, const QString& key, const QString& value);
    void clear();

private:
    std::map<QString, std::map<QString, QString>> values_;
};

// True for "localhost", "*.localhost" and addresses in 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QString& host);
// Whether a password or token may travel to `url`: https always, http only to a loopback host.
bool mayCarryCredentials(const QUrl& url);

} // namespace platform
