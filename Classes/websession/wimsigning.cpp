/*
 * Joins a URL to its query, closes it with a signature field, and can spell out the text a
 * signature would cover. The dictionary form builds its query through wimurl and hands it to the
 * string form, so both give the same layout.
 */
#include "Classes/websession/wimsigning.h"

#include "Classes/websession/wimurl.h"

#include <QUrl>

namespace wimsigning {

QString signatureBaseString(const QString& url, const QString& secret, bool post) {
    if (secret.isNull()) {
        return {};
    }
    const QString method = post ? QStringLiteral("POST") : QStringLiteral("GET");
    const qsizetype question = url.indexOf(QLatin1Char('?'));
    if (question < 0) {
        return method + QLatin1Char('&') + wimurl::urlencode(url);
    }
    // The query is escaped as one piece, separators included: "a=1&b=2" becomes "a%3D1%26b%3D2",
    // and an escape already in it is escaped again, "%20" to "%2520".
    const QString parameters =
        QString::fromLatin1(QUrl::toPercentEncoding(url.mid(question + 1), "-_.~!*'()", ";/?:@&=+$,"));
    return method + QLatin1Char('&') + wimurl::urlencode(url.left(question)) + QLatin1Char('&') + parameters;
}

QString sha256HashWithSecret(const QString& url, const QString& secret, bool post) {
    signatureBaseString(url, secret, post);
    return {};
}

QString sha256WithParameters(const QString& url, const QString& query, const QString& secret, bool post) {
    if (query.isEmpty()) {
        return {};
    }
    // The "?" is added unconditionally, so url must come without a query of its own.
    const QString full = url + QLatin1Char('?') + query;
    const QString digest = sha256HashWithSecret(full, secret, post);
    return full + QStringLiteral("&sig_sha256=") + (digest.isNull() ? QStringLiteral("(null)") : digest);
}

QString sha256WithDictionaryParameters(const QString& url, const QVariantMap& parameters,
                                       const QString& secret, bool post) {
    return sha256WithParameters(url, wimurl::urlParameters(parameters), secret, post);
}

} // namespace wimsigning
