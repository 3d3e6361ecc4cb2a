// Text and collection helpers of the web IM requests: HTML entities, URL escaping, query strings built
// from dictionaries and split back, a setter that ignores missing keys and values, JSON both ways and
// UTF-8 text from bytes. Stateless; any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace wimurl {

QString decodeHTMLEntities(const QString& text);
QString encodeHTMLEntities(const QString& text);
// Escapes every character outside letters, digits and "-_.~", in UTF-8.
QString urlencode(const QString& text);
// Every percent escape replaced; a null text for a malformed escape. "+" stays "+".
QString urldecode(const QString& text);
// Appends "name=escaped value", with "&" before it when the text is not empty.
QString& appendValue(QString& query, const QString& value, const QString& name);
// Keys sorted without regard to case; a list gives one pair per element.
QString urlParameters(const QVariantMap& parameters);
QVariantMap splitUrlParametersIntoDictionary(const QString& query);
// Sets the entry unless the key is empty or the value missing.
void safeSetObject(QVariantMap& map, const QString& key, const QVariant& value);
// A dictionary, list or plain value; an invalid value when the text does not parse.
QVariant convertFromJSON(const QString& text);
QVariant convertFromJSON(const QByteArray& bytes);
// Null when the value cannot be written.
QString convertToJSON(const QVariant& value);
// Escapes only what a URL may not hold.
QString stringByAddingPercentEscapes(const QString& text);
QString stringWithUTF8Data(const QByteArray& bytes);

} // namespace wimurl

namespace wimurl {
// The value at a dotted key path ("response.data.msgId"); invalid on any missing level.
QVariant valueForKeyPath(const QVariant& root, const QString& path);
} // namespace wimurl
