/*
 * Turns the per-chat metadata map into XML property list bytes and back through libplist, and
 * moves those bytes to and from disk through AtomicFile. An optional field that is unset has no
 * key in the file, and a key that is absent or has the wrong type reads back as unset, so both
 * directions keep "not known" apart from zero or false. Saving encodes the whole map each time;
 * loading hands the decoder to AtomicFile as the judge of whether the bytes are usable.
 */
#include "Classes/messages/processing/unreadcountsfile.h"

#include "platform/foundation/atomicfile.h"
#include "platform/foundation/propertylist.h"

#include <QLoggingCategory>
#include <cstdlib>
#include <plist/plist.h>

Q_LOGGING_CATEGORY(lcUnread, "tivra.messages.unread")

namespace unreadcounts {

namespace {

// Encoding and decoding share these keys. A renamed key would make that field of existing files
// read as unset, without an error.
const char kCount[] = "count";
const char kVisible[] = "isVisibleInChats";
const char kLastMsg[] = "lastMsgLocalId";

// Frees the tree on every return path. Must not be copied, as both copies would free the same
// node.
struct PlistOwner {
    plist_t node = nullptr;
    ~PlistOwner() {
        if (node) {
            plist_free(node);
        }
    }
};

std::optional<std::uint64_t> uintItem(plist_t dict, const char* key) {
    plist_t item = plist_dict_get_item(dict, key);
    if (!item || plist_get_node_type(item) != PLIST_UINT) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    plist_get_uint_val(item, &value);
    return value;
}

} // namespace

QByteArray encode(const Metadata& metadata) {
    PlistOwner root{plist_new_dict()};
    // QHash has no fixed order, so equal metadata can give different bytes; compare the maps, not
    // the files.
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it) {
        plist_t entry = plist_new_dict();
        // Tests presence, not value: a count of 0 is still written and comes back as 0.
        if (it->count) {
            plist_dict_set_item(entry, kCount, plist_new_uint(*it->count));
        }
        if (it->isVisibleInChats) {
            plist_dict_set_item(entry, kVisible, plist_new_bool(*it->isVisibleInChats ? 1 : 0));
        }
        if (it->lastMsgLocalId) {
            plist_dict_set_item(entry, kLastMsg, plist_new_uint(*it->lastMsgLocalId));
        }
        // The root takes over the entry, so freeing the root frees it too.
        plist_dict_set_item(root.node, it.key().toUtf8().constData(), entry);
    }
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.node, &xml, &length);
    QByteArray bytes(xml, qsizetype(length));
    plist_to_xml_free(xml);
    return bytes;
}

std::optional<Metadata> decode(const QByteArray& bytes) {
    // Nesting or a size that no file of ours has is damage, found before the parse.
    if (bytes.isEmpty() || !platform::propertyListWithinBounds(bytes)) {
        return std::nullopt;
    }
    PlistOwner root;
    plist_from_xml(bytes.constData(), std::uint32_t(bytes.size()), &root.node);
    if (!root.node || plist_get_node_type(root.node) != PLIST_DICT) {
        return std::nullopt;
    }
    Metadata metadata;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(root.node, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.node, iter, &key, &value);
        if (!key) {
            break;
        }
        const QString pid = QString::fromUtf8(key);
        // The library hands out a copy of the key, but the value still belongs to the tree and
        // must not be freed here.
        free(key);
        if (!value || plist_get_node_type(value) != PLIST_DICT) {
            continue; // a foreign entry: skipped, the rest is kept
        }
        ChatMetadata entry;
        if (const auto count = uintItem(value, kCount)) {
            // Clamped before the narrowing: 4294967296 becomes 4294967295, where a bare cast would
            // give 0.
            entry.count = std::uint32_t(std::min<std::uint64_t>(*count, UINT32_MAX));
        }
        if (plist_t visible = plist_dict_get_item(value, kVisible);
            visible && plist_get_node_type(visible) == PLIST_BOOLEAN) {
            std::uint8_t flag = 0;
            plist_get_bool_val(visible, &flag);
            entry.isVisibleInChats = flag != 0;
        }
        entry.lastMsgLocalId = uintItem(value, kLastMsg);
        metadata.insert(pid, entry);
    }
    free(iter);
    return metadata;
}

Metadata load(const QString& path) {
    Metadata metadata;
    // The map is assigned only after a full decode, so refused bytes leave it empty.
    const auto status = platform::AtomicFile::load(path, [&](const QByteArray& bytes) {
        std::optional<Metadata> decoded = decode(bytes);
        if (decoded) {
            metadata = std::move(*decoded);
        }
        return decoded.has_value();
    });
    if (status == platform::AtomicFile::LoadStatus::Damaged) {
        qCWarning(lcUnread) << "damaged chat metadata file set aside";
    }
    return metadata;
}

bool save(const QString& path, const Metadata& metadata) {
    QString error;
    if (!platform::AtomicFile::write(path, encode(metadata), &error)) {
        qCWarning(lcUnread) << "chat metadata not saved:" << error;
        return false;
    }
    return true;
}

} // namespace unreadcounts
