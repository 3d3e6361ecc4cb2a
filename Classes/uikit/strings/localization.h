// The string table behind every user-visible text: `loc(key)` gives the Russian text of a key, or the key
// itself when the table lacks it. The table is read once from the bundled resources (every
// ":/strings/*.json", one file an area of the app); read-only after that, so any thread may ask.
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
    bool contains(const QString& key) const { return table_.contains(key); }
    QStringList keys() const { return table_.keys(); }

    // Builds a table from JSON of the form {"key": "text", ...}; used by instance() and by tests.
    static QHash<QString, QString> parse(const QByteArray& json, QString* error = nullptr);

private:
    Localization();
    QHash<QString, QString> table_;
};

inline QString loc(const QString& key) {
    return Localization::instance().text(key);
}

} // namespace uikit
