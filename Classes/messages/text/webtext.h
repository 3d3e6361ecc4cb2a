// Small text helpers of the web side and of message texts: HTML entity decoding and encoding, URL
// escaping, query strings to and from dictionaries, JSON to and from values, and UTF-8 text from bytes.
// Stateless; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <optional>

namespace webtext {

// One left-to-right pass: named entities (the five of XML and the Latin-1 ones of HTML 4) and numeric
// references (&#65; &#x41; &#X41;). A reference that is malformed or names no character stays as it is,
// and decoded text is never decoded again.
QString decodeHTMLEntities(const QString& text);
// "&", "<" and ">" escaped.
QString encodeHTMLEntities(const QString& text);

// Percent-escapes everything but letters, digits and "-_.~" (UTF-8).
QString urlencode(const QString& text);
// Every percent escape replaced; nothing when an escape is malformed. "+" stays "+".
std::optional<QString> urldecode(const QString& text);
// "key=value&..." with the keys sorted case-insensitively and the values escaped; a list gives one pair
// per element; keys are written as they are.
QString urlParameters(const QVariantMap& parameters);
// The pairs of a query; a value with a malformed escape is left out, and so is a name without "=".
QVariantMap splitUrlParameters(const QString& query);

// The value of JSON text (maps, lists, texts, numbers, booleans); nothing when it does not parse.
std::optional<QVariant> convertFromJSON(const QString& text);
std::optional<QVariant> convertFromJSON(const QByteArray& bytes);
// Compact JSON of a map or list; nothing for other values.
std::optional<QString> convertToJSON(const QVariant& value);
// The bytes read as UTF-8 up to the first zero byte.
QString stringWithUTF8Data(const QByteArray& bytes);

} // namespace webtext
