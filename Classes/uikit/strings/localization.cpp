#include "Classes/uikit/strings/localization.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace uikit {

namespace {
const char* const kTablePath = ":/strings/ru.json";
}

const Localization& Localization::instance() {
    static const Localization table;
    return table;
}

Localization::Localization() {
    QFile file(QString::fromLatin1(kTablePath));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("string table %s is missing", kTablePath);
        return;
    }
    QString error;
    table_ = parse(file.readAll(), &error);
    if (!error.isEmpty()) {
        qWarning("string table %s: %s", kTablePath, qPrintable(error));
    }
}

QHash<QString, QString> Localization::parse(const QByteArray& json, QString* error) {
    QHash<QString, QString> table;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        if (error) {
            *error = parseError.errorString();
        }
        return table;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (it.value().isString()) {
            table.insert(it.key(), it.value().toString());
        }
    }
    return table;
}

QString Localization::text(const QString& key) const {
    const auto it = table_.constFind(key);
    return it == table_.constEnd() ? key : it.value();
}

} // namespace uikit
