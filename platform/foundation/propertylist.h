// Property lists (XML or binary) read into QVariant values. What is read may come from outside (the
// previous version's folders, a planted file), so the bytes are checked before the parse: an XML list
// nested deeper than the values can be, or a binary one whose objects refer to one another so that the
// parsed tree would be far larger than the file (or would never end), is damaged and never parsed.
#pragma once

#include <QByteArray>
#include <QVariant>
#include <optional>

namespace platform {

// Deepest nesting of values that is read; anything deeper is no property list of ours.
inline constexpr int kMaxPropertyListDepth = 32;
// Most values (dictionary keys counted) that a parse may make, and most memory that its values, texts
// and data may take; a binary list's objects count as often as they are referred to.
inline constexpr qint64 kMaxPropertyListNodes = 500'000;
inline constexpr qint64 kMaxPropertyListBytes = 128 * 1024 * 1024;

// Whether the parse of `bytes` stays within the depth, the number of values and the memory above (before any
// parse: a scan of the XML's nesting, or of the binary list's object references). False for bytes that are
// damaged in a way that the scan sees.
bool propertyListWithinBounds(const QByteArray& bytes);

// The property list in `bytes` (XML or binary) as QVariant values: dictionaries as QVariantMap, arrays
// as QVariantList, texts, numbers, booleans, dates and data; nothing for bytes that are no property list
// or that pass the bounds above.
std::optional<QVariant> propertyListValue(const QByteArray& bytes);

// `value` as an XML property list: maps (their values), lists, texts (up to a NUL character, which the
// format's writer ends them at), booleans, whole and real numbers, dates (to the second) and data;
// any other value becomes its text.
QByteArray propertyListXml(const QVariant& value);

} // namespace platform
