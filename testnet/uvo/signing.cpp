/*
 * Rebuilds the signature a client should have sent and compares it with the one received.
 * checkSignature picks out sig_sha256 and calls signatureOf, which joins method, URL and the text
 * from signedText and signs them with hmacBase64.
 */
#include "testnet/uvo/signing.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUrl>
#include <algorithm>

namespace testnet::uvo {

QByteArray pct(const QByteArray& text) {
    return QUrl::toPercentEncoding(QString::fromUtf8(text));
}

QByteArray hmacBase64(const QByteArray& key, const QByteArray& message) {
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toBase64();
}

// The Base64 text itself, not the bytes it encodes, later serves as the HMAC key.
QByteArray sessionKeyFor(const QString& password, const QString& sessionSecret) {
    return hmacBase64(password.toUtf8(), sessionSecret.toUtf8());
}

QByteArray signedText(const http::Pairs& pairs) {
    http::Pairs distinct;
    for (const auto& pair : pairs) {
        if (pair.first == QLatin1String("sig_sha256")) {
            continue;
        }
        const bool seen = std::any_of(distinct.cbegin(), distinct.cend(),
                                      [&](const auto& other) { return other.first == pair.first; });
        if (!seen) {
            distinct.append(pair);
        }
    }
    // Compares UTF-16 code units, so "B" sorts before "a".
    std::stable_sort(distinct.begin(), distinct.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QByteArray text;
    for (const auto& [key, value] : distinct) {
        if (!text.isEmpty()) {
            text += '&';
        }
        text += key.toUtf8() + '=' + value.toUtf8();
    }
    return text;
}

// For GET, "/p" and a=1 the base string is "GET&%2Fp&a%3D1".
QByteArray signatureOf(const QByteArray& method, const QString& url, const http::Pairs& pairs,
                       const QByteArray& sessionKey) {
    const QByteArray base = method + '&' + pct(url.toUtf8()) + '&' + pct(signedText(pairs));
    return hmacBase64(sessionKey, base);
}

SignatureCheck checkSignature(const QByteArray& method, const QString& url, const http::Pairs& pairs,
                              const QByteArray& sessionKey) {
    QByteArray received;
    bool found = false;
    for (const auto& [key, value] : pairs) {
        if (key == QLatin1String("sig_sha256")) {
            if (!found) {
                received = value.toUtf8();
                found = true;
            }
        } else if (value.contains(QLatin1Char('&')) || value.contains(QLatin1Char('='))) {
            // The value "1&b=2" for a would give the same signed text as a=1 with b=2.
            return SignatureCheck::Unsafe;
        }
    }
    if (!found || received.isEmpty()) {
        return SignatureCheck::Missing;
    }
    // At most four rounds: "%253D" becomes "%3D", then "=". Base64 has no "%", so a plain
    // signature passes unchanged.
    for (int i = 0; i < 4 && received.contains('%'); ++i) {
        received = QByteArray::fromPercentEncoding(received);
    }
    return received == signatureOf(method, url, pairs, sessionKey) ? SignatureCheck::Good
                                                                   : SignatureCheck::Bad;
}

} // namespace testnet::uvo
