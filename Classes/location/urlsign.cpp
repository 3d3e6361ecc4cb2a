/*
 * Computes an HMAC-SHA1 signature of a text from a key in URL-safe Base64, using the settings' key
 * when none is given.
 */
#include "Classes/location/urlsign.h"

#include "Classes/location/locationsettings.h"

#include <QByteArray>
#include <QMessageAuthenticationCode>

QString MCLocationGoogleUrlSign::signUrl(const QString& text) {
    return signUrl(text, MCLocationSettings::instance().GPKey);
}

QString MCLocationGoogleUrlSign::signUrl(const QString& text, const QString& key) {
    const QByteArray keyBytes = QByteArray::fromBase64(key.toLatin1(), QByteArray::Base64UrlEncoding);
    const QByteArray mac =
        QMessageAuthenticationCode::hash(text.toLatin1(), keyBytes, QCryptographicHash::Sha1);
    // The 20-byte digest becomes 28 characters, the last one "=" padding.
    return QString::fromLatin1(mac.toBase64(QByteArray::Base64UrlEncoding));
}
