// The file form of message-info dictionaries: a versioned list of typed records. Only plain values are
// written (booleans, integers, numbers, texts, times, bytes, text lists, lists and nested dictionaries);
// reading builds nothing but those, so a damaged or foreign file can never make other objects. Stateless.
#pragma once

#include <QByteArray>
#include <QList>
#include <QVariantMap>
#include <optional>

namespace msginfo {

using Info = QVariantMap;

// The bytes of `infos`. Values of any other type (such as a contact object) are left out.
QByteArray encode(const QList<Info>& infos);
// The infos of `bytes`, or nothing when the bytes are not a complete file of this format.
std::optional<QList<Info>> decode(const QByteArray& bytes);

} // namespace msginfo
