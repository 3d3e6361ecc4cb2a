// The file form of the chats' metadata ("UnreadCounts.plist"): an XML property list whose root maps each
// chat pid to its unread count, its visibility in the chat list and the local id of its last message. A
// save replaces the whole file atomically, so a kill leaves the old file or the new one, never neither.
// Stateless; any thread.
#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>

struct ChatMetadata {
    std::optional<std::uint32_t> count;
    std::optional<bool> isVisibleInChats;
    std::optional<std::uint64_t> lastMsgLocalId;

    bool operator==(const ChatMetadata&) const = default;
};

namespace unreadcounts {

using Metadata = QHash<QString, ChatMetadata>;

QByteArray encode(const Metadata& metadata);
// Nothing when the bytes are not a property list of that form.
std::optional<Metadata> decode(const QByteArray& bytes);

// A missing file is empty metadata; a damaged one is set aside and read as empty.
Metadata load(const QString& path);
bool save(const QString& path, const Metadata& metadata);

} // namespace unreadcounts
