// Reading the string table's files; Qt Core only, so the build's table maker compiles it too.
#include "Classes/uikit/strings/localization.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace uikit {

// Values that are not strings are skipped without an error. Only a document that is not an object
// fails, and it gives an empty table.
QHash<QString, QString> Localization::parse(const QByteArray& json, QString* error) {
    QHash<QString, QString> table;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (!doc.isObject()) {
        // Valid JSON such as an array also lands here. The parser's message then says that no
        // error occurred, but it is not empty, so merge() still counts the file as failed.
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

// A bad file is reported and passed over, so the others still load and the table is filled even
// when the result is false.
bool Localization::merge(const QStringList& files, QHash<QString, QString>& table) {
    bool ok = true;
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("string table %s cannot be read", qPrintable(name));
            ok = false;
            continue;
        }
        QString error;
        const QHash<QString, QString> part = parse(file.readAll(), &error);
        if (!error.isEmpty()) {
            qWarning("string table %s: %s", qPrintable(name), qPrintable(error));
            ok = false;
        }
        for (auto it = part.begin(); it != part.end(); ++it) {
            // Entries already in the table win, including those from before the call. The same
            // text twice is no conflict, and a conflict does not make the result false.
            if (table.contains(it.key()) && table.value(it.key()) != it.value()) {
                qWarning("string table %s gives \"%s\" a second text; the first stays", qPrintable(name),
                         qPrintable(it.key()));
                continue;
            }
            table.insert(it.key(), it.value());
        }
    }
    return ok;
}

} // namespace uikit
