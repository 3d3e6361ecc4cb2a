#include "Classes/uikit/strings/localization.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace uikit {

namespace {
// Every area of the app keeps its texts in a file of its own there ("ru.json", "ru-chat.json", ...).
const char* const kTableFolder = ":/strings";
} // namespace

const Localization& Localization::instance() {
    static const Localization table;
    return table;
}

Localization::Localization() {
    const QDir folder(QString::fromLatin1(kTableFolder));
    // The suffix is checked here rather than by a name filter: QDir turns a filter into a regular
    // expression, and compiling the start's only one costs half a MiB of the expression library's code.
    QStringList files = folder.entryList(QDir::Files, QDir::Name);
    files.removeIf(
        [](const QString& name) { return !name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive); });
    if (files.isEmpty()) {
        qWarning("the string tables in %s are missing", kTableFolder);
    }
    for (const QString& name : files) {
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("string table %s cannot be read", qPrintable(name));
            continue;
        }
        QString error;
        const QHash<QString, QString> part = parse(file.readAll(), &error);
        if (!error.isEmpty()) {
            qWarning("string table %s: %s", qPrintable(name), qPrintable(error));
        }
        for (auto it = part.begin(); it != part.end(); ++it) {
            if (table_.contains(it.key()) && table_.value(it.key()) != it.value()) {
                qWarning("string table %s gives \"%s\" a second text; the first stays", qPrintable(name),
                         qPrintable(it.key()));
                continue;
            }
            table_.insert(it.key(), it.value());
        }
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
