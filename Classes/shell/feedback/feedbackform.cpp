/*
 * Holds the rules and formats of the feedback form as functions that keep no state. The texts are
 * checked and limited first, makeForm puts them into named fields, and multipartBody turns the
 * form into bytes together with the boundary that the request header must name.
 */
#include "Classes/shell/feedback/feedbackform.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace shell::feedback {

QUrl postUrl(const QString& configured) {
    const QString value = configured.trimmed();
    if (value.isEmpty()) {
        return {};
    }
    // Without the added scheme, a value such as "host:8443" would be parsed with "host" as its
    // scheme.
    QUrl url(value.contains(QLatin1String("://")) ? value : QStringLiteral("https://") + value);
    if (!url.isValid() || url.host().isEmpty()) {
        return {};
    }
    // From here on only the scheme, host and port of the configured value are left.
    url.setPath(kFeedbackPath);
    url.setQuery(QString());
    url.setFragment(QString());
    url.setUserInfo(QString());
    return url;
}

bool isEmail(const QString& text) {
    // Anchored, so the whole text must match and a space at either end fails. The last part of the
    // domain has two to four letters: ".info" passes, ".museum" does not.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}")));
    return pattern.match(text).hasMatch();
}

bool canSend(const QString& email, const QString& message, const QString& placeholder) {
    return isEmail(email) && !message.isEmpty() && message != placeholder;
}

QString limitMessage(const QString& text) {
    // A text of 2049 characters is cut to 2047, but one of exactly 2048 comes back unchanged: the
    // caller takes that as one character typed at the limit and removes it where the cursor
    // stands.
    return text.size() > kMessageLimit + 1 ? text.left(kMessageLimit) : text;
}

QString firstEmailLogin(const QStringList& logins) {
    for (const QString& login : logins) {
        if (isEmail(login)) {
            return login;
        }
    }
    return {};
}

QString accountsLine(const QStringList& logins) {
    QString line;
    for (const QString& login : logins) {
        line += login + QStringLiteral(", ");
    }
    return line;
}

// `withPicture` sets only the count field. The caller fills `jpeg` itself, and the two must agree.
Form makeForm(const QString& screenResolution, const QString& message, const QString& email,
              const QString& deviceLine, bool withPicture) {
    Form form;
    form.fields = {
        {QStringLiteral("fb.screen_resolution"), screenResolution},
        {QStringLiteral("fb.referrer"), QStringLiteral("TIVRA_IOS")},
        {QStringLiteral("fb.message"), message},
        {QStringLiteral("fb.question.151"), email},
        {QStringLiteral("fb.question.152"), deviceLine},
        {QStringLiteral("fb.communication_email"), email},
        {QStringLiteral("attachements_count"), withPicture ? QStringLiteral("1") : QStringLiteral("0")},
    };
    return form;
}

QByteArray multipartBody(const Form& form, QByteArray* boundaryOut) {
    // The user writes the message: a boundary that occurs in it would end a part early.
    QByteArray boundary = kBoundary;
    // Looks through the picture and the values, not the field names, which makeForm takes from
    // fixed strings.
    const auto occurs = [&form](const QByteArray& b) {
        if (form.jpeg.contains(b)) {
            return true;
        }
        for (const auto& field : form.fields) {
            if (field.second.toUtf8().contains(b)) {
                return true;
            }
        }
        return false;
    };
    while (occurs(boundary)) {
        // Ten dashes and a random 64-bit number in base 36, drawn again until it occurs nowhere.
        boundary = "----------" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    }
    QByteArray body;
    for (const auto& [name, value] : form.fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    }
    if (!form.jpeg.isEmpty()) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"fb.attachement\"; filename=\"screenshot.jpg\"\r\n";
        body += "Content-Type: image/jpeg\r\n\r\n";
        body += form.jpeg + "\r\n";
    }
    // The two dashes at the end mark the last boundary of the body.
    body += "--" + boundary + "--\r\n";
    if (boundaryOut) {
        *boundaryOut = boundary;
    }
    return body;
}

// 1536 bytes give 1536 / 1024 = 1.5, shown as "1,5 КБ". QString::number writes a point whatever
// the locale, so replacing it is enough.
QString byteCountText(qint64 bytes) {
    if (bytes < 1024) {
        return QStringLiteral("%1 Б").arg(bytes);
    }
    if (bytes < 1024 * 1024) {
        return QStringLiteral("%1 КБ").arg(
            QString::number(double(bytes) / 1024.0, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')));
    }
    return QStringLiteral("%1 МБ").arg(QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1)
                                           .replace(QLatin1Char('.'), QLatin1Char(',')));
}

} // namespace shell::feedback
