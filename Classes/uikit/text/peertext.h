// Text from peers (names, message texts, status lines) made safe to show beside our own: its explicit
// direction overrides go, since they make one word read as another ("U+202E evil U+202C .exe" reads
// "live.exe"), as do embeddings and isolates left unpaired; paired embeddings and isolates, which mixed
// left-to-right and right-to-left text needs, stay. A short form of a long text is cut between whole
// characters. Stateless; any thread.
#pragma once

#include <QString>

namespace uikit::text {

inline constexpr char16_t kFirstStrongIsolate = u'\u2068';
inline constexpr char16_t kPopDirectionalIsolate = u'\u2069';

// The text without direction overrides and without unpaired embeddings, isolates and their ends.
QString withoutBidiOverrides(const QString& text);
// The same, isolated from what surrounds it (first strong isolate ... pop isolate), so that it cannot
// reorder the text it is put beside.
QString isolatedPeerText(const QString& text);
// At most `maxChars` UTF-16 units (the last one an ellipsis when cut), never splitting a surrogate pair
// or a character from the marks that follow it.
QString cappedText(const QString& text, qsizetype maxChars);

} // namespace uikit::text
