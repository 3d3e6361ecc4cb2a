/*
 * Checks an upload reply's type and size before parsing, then reduces it to two numbers and a
 * success flag.
 */
#include "Classes/contacts/addressbook/phonebookanswer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

PhoneBookAnswer readPhoneBookAnswer(const QString& mimeType, const QByteArray& bytes) {
    if ((!mimeType.isEmpty() && !mimeType.contains(QLatin1String("json"), Qt::CaseInsensitive)) ||
        bytes.isEmpty() || bytes.size() > kMaxPhoneBookAnswerBytes) {
        return {0, 204, false};
    }
    // Malformed JSON or a missing "response" gives an empty object, hence (0, 0, false).
    const QJsonObject response =
        QJsonDocument::fromJson(bytes).object().value(QStringLiteral("response")).toObject();
    PhoneBookAnswer answer;
    // Through QVariant a number sent as text counts too: "200" gives 200.
    answer.status = response.value(QStringLiteral("statusCode")).toVariant().toInt();
    answer.detail = response.value(QStringLiteral("statusDetailCode")).toVariant().toInt();
    answer.done = answer.status == 200;
    return answer;
}
