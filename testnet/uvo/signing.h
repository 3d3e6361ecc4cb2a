// The server's own check of signed UVO requests: the signed text of the received pairs, the base
// string and the HMAC-SHA256 signature, as the protocol note describes them. Pure functions.
#pragma once

#include "testnet/uvo/http.h"

#include <QByteArray>
#include <QString>

namespace testnet::uvo {

// RFC 3986: letters, digits and "-._~" stay.
QByteArray pct(const QByteArray& text);
// Base64(HMAC-SHA256(key, message)).
QByteArray hmacBase64(const QByteArray& key, const QByteArray& message);
// The session key of a password login: Base64(HMAC-SHA256(password, sessionSecret)).
QByteArray sessionKeyFor(const QString& password, const QString& sessionSecret);
// The pairs other than sig_sha256, first value of each key, ascending keys, values raw.
QByteArray signedText(const http::Pairs& pairs);
QByteArray signatureOf(const QByteArray& method, const QString& url, const http::Pairs& pairs,
                       const QByteArray& sessionKey);

enum class SignatureCheck { Good, Missing, Bad, Unsafe };
// Compares the received "sig_sha256" (decoded until it holds no "%") with the expected one. A value
// that holds "&" or "=" cannot be signed unambiguously and is refused.
SignatureCheck checkSignature(const QByteArray& method, const QString& url, const http::Pairs& pairs,
                              const QByteArray& sessionKey);

} // namespace testnet::uvo
