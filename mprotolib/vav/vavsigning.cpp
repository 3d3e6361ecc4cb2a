/*
 * Builds a query whose signature covers one text while another text is sent. signedQuery joins the
 * sorted pairs with raw values, lets signQueryHmacSha256 sign that text, and appends only the
 * signature to the percent-encoded form made by encodeParams. Both forms must list the pairs in
 * the same order, so both go through the same sort. No state is kept between calls.
 */
#include "mprotolib/vav/vavsigning.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <algorithm>

namespace MPL {

namespace {
void sortParams(VAVParams& params) {
    // Stable, so pairs with equal keys keep the caller's order and the signed and sent texts agree
    // on them.
    std::stable_sort(params.begin(), params.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}
} // namespace

QByteArray percentEncode(const QByteArray& text) {
    return text.toPercentEncoding();
}

QByteArray percentEncode(const QString& text) {
    return text.toUtf8().toPercentEncoding();
}

QByteArray hmacSha256Base64(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toBase64();
}

QByteArray sessionKeyFor(const QString& password, const QString& sessionSecret) {
    return hmacSha256Base64(password.toUtf8(), sessionSecret.toUtf8());
}

QByteArray signQueryHmacSha256(const QByteArray& method, const QByteArray& url, const QByteArray& query,
                               const QByteArray& key) {
    // Encoding keeps the two joining "&" unambiguous: GET, "a/b" and "k=1" give "GET&a%2Fb&k%3D1".
    const QByteArray base = method + '&' + percentEncode(url) + '&' + percentEncode(query);
    return query + "&sig_sha256=" + percentEncode(hmacSha256Base64(key, base));
}

QByteArray encodeParams(VAVParams params) {
    sortParams(params);
    QByteArray out;
    for (const auto& [key, value] : params) {
        if (!out.isEmpty()) {
            out += '&';
        }
        // The key goes in unencoded, so it must need no encoding itself.
        out += key.toUtf8() + '=' + percentEncode(value);
    }
    return out;
}

std::optional<QByteArray> signedQuery(const QByteArray& method, const QString& url, VAVParams params,
                                      const QByteArray& sessionKey) {
    sortParams(params);
    QByteArray raw;
    for (const auto& [key, value] : params) {
        if (value.contains(QLatin1Char('&')) || value.contains(QLatin1Char('='))) {
            return std::nullopt;
        }
        if (!raw.isEmpty()) {
            raw += '&';
        }
        raw += key.toUtf8() + '=' + value.toUtf8();
    }
    // The signer returns the raw query plus the signature; cutting raw.size() bytes leaves just
    // "&sig_sha256=...".
    const QByteArray signature = signQueryHmacSha256(method, url.toUtf8(), raw, sessionKey).mid(raw.size());
    return encodeParams(params) + signature;
}

} // namespace MPL
