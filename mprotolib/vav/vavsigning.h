// Request signing of the UVO services: percent-encoding, the HMAC-SHA256 signature over the base string
// "METHOD&pct(URL)&pct(signed text)", and the session key of a password login. The session, the phone
// registration and the account replacement all sign through here. Pure functions, any thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace MPL {

using VAVParams = QList<QPair<QString, QString>>;

// RFC 3986: letters, digits and "-._~" stay; everything else as %XX of its UTF-8 bytes.
QByteArray percentEncode(const QByteArray& text);
QByteArray percentEncode(const QString& text);

// Base64(HMAC-SHA256(key, message)), standard alphabet with padding.
QByteArray hmacSha256Base64(const QByteArray& key, const QByteArray& message);

// The session key of a password login: Base64(HMAC-SHA256(password, sessionSecret)).
QByteArray sessionKeyFor(const QString& password, const QString& sessionSecret);

// query + "&sig_sha256=" + pct(Base64(HMAC-SHA256(key, method "&" pct(url) "&" pct(query)))).
QByteArray signQueryHmacSha256(const QByteArray& method, const QByteArray& url, const QByteArray& query,
                               const QByteArray& key);

// The pairs in ascending key order, values percent-encoded, joined by "&".
QByteArray encodeParams(VAVParams params);

// A signed query: the pairs in ascending key order with encoded values, then "&sig_sha256=" and the
// signature over the same pairs with raw values. Nullopt when a value holds "&" or "=", which the
// raw signed text could not tell apart from a separator.
std::optional<QByteArray> signedQuery(const QByteArray& method, const QString& url, VAVParams params,
                                      const QByteArray& sessionKey);

} // namespace MPL
