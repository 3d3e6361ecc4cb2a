// The string table behind every user-visible text: `loc(key)` gives the Russian text of a key, or the key
// itself when the table lacks it. The table is made from resources/strings (one file an area of the app)
// when the program is built and read in place; read-only, so any thread may ask.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace uikit {

class Localization {
public:
    static const Localization& instance();

    // The table's text for the key; the key itself when it is missing (an empty key gives an empty text).
    QString text(const QString& key) const;
    bool contains(const QString& key) const;
    QStringList keys() const;

    // Builds a table from JSON of the form {"key": "text", ...}; used by the build's table maker and by
    // tests.
    static QHash<QString, QString> parse(const QByteArray& json, QString* error = nullptr);
    // The table of these files read in turn: a key that a later file gives another text keeps the
    // first. False (with a warning) when a file cannot be read or parsed.
    static bool merge(const QStringList& files, QHash<QString, QString>& table);

private:
    Localization() = default;
};

inline QString loc(const QString& key) {
    return Localization::instance().text(key);
}

} // namespace uikit
