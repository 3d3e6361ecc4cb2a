#include "platform/foundation/propertylist.h"

#include <QDateTime>
#include <QList>
#include <QVariantMap>
#include <algorithm>
#include <cstdlib>
#include <plist/plist.h>
#include <string_view>
#include <vector>

namespace platform {

namespace {

// Nesting that a scan lets through to the parse. Values deeper than kMaxPropertyListDepth are left out
// of what is read; nesting far deeper than that is damage (and would exhaust the parser's stack).
constexpr int kMaxNesting = 2 * kMaxPropertyListDepth;
// What one value takes in memory, parsed and read, as the scan counts it.
constexpr qint64 kValueBytes = kMaxPropertyListBytes / kMaxPropertyListNodes;

// The XML's elements and their nesting, counted without parsing. A tag that the scan cannot tell apart
// from an opening one is counted as one, so that the nesting is never seen shallower than it is.
bool xmlWithinBounds(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    const std::string_view view(bytes.constData(), size_t(size));
    const auto at = [&](qsizetype i, std::string_view text) {
        return view.substr(size_t(i)).starts_with(text);
    };
    int depth = 0;
    qint64 elements = 0;
    qsizetype i = 0;
    while ((i = bytes.indexOf('<', i)) >= 0) {
        qsizetype end = -1;
        if (at(i, "<!--")) {
            end = bytes.indexOf("-->", i + 4);
            i = end < 0 ? size : end + 3;
            continue;
        }
        if (at(i, "<![CDATA[")) {
            end = bytes.indexOf("]]>", i + 9);
            i = end < 0 ? size : end + 3;
            continue;
        }
        end = bytes.indexOf('>', i + 1);
        if (end < 0) {
            return true; // no tag ends here: the parse refuses it
        }
        const char second = i + 1 < size ? bytes.at(i + 1) : '\0';
        if (second == '?' || second == '!') {
            // a declaration or a document type
        } else if (second == '/') {
            depth = std::max(0, depth - 1);
        } else {
            if (++elements > kMaxPropertyListNodes) {
                return false;
            }
            const std::string_view tag = view.substr(size_t(i), size_t(end - i));
            const bool empty = tag.ends_with('/') && tag.find_first_of("\"'") == std::string_view::npos;
            if (!empty && ++depth > kMaxNesting) {
                return false;
            }
        }
        i = end + 1;
    }
    return true;
}

// A big-endian unsigned number of `width` bytes at `at`.
std::optional<quint64> bigEndian(const QByteArray& bytes, qsizetype at, int width) {
    if (width < 1 || width > 8 || at < 0 || at + width > bytes.size()) {
        return std::nullopt;
    }
    quint64 value = 0;
    for (int k = 0; k < width; ++k) {
        value = (value << 8) | quint8(bytes.at(at + k));
    }
    return value;
}

// The binary list's objects and the references between them, walked as the parse would walk them: once
// for every reference, so that objects referred to many times count as many times. A reference cycle,
// a reference or offset outside the file, a tree deeper than the nesting allowed or larger than the
// values allowed fails it.
bool binaryWithinBounds(const QByteArray& bytes) {
    constexpr qsizetype kHeader = 8;
    constexpr qsizetype kTrailer = 32;
    const qsizetype size = bytes.size();
    if (size < kHeader + kTrailer) {
        return false;
    }
    const qsizetype trailer = size - kTrailer;
    const int offsetWidth = quint8(bytes.at(trailer + 6));
    const int refWidth = quint8(bytes.at(trailer + 7));
    const quint64 count = bigEndian(bytes, trailer + 8, 8).value_or(0);
    const quint64 root = bigEndian(bytes, trailer + 16, 8).value_or(0);
    const quint64 table = bigEndian(bytes, trailer + 24, 8).value_or(0);
    if (offsetWidth < 1 || offsetWidth > 8 || refWidth < 1 || refWidth > 8 || count == 0 ||
        count > quint64(kMaxPropertyListNodes) || root >= count || table < quint64(kHeader) ||
        table > quint64(trailer) || count * quint64(offsetWidth) > quint64(trailer) - table) {
        return false;
    }
    // An object's type (the marker's high four bits), its count (of bytes, characters or references)
    // and where what it holds starts.
    struct Object {
        int type = 0;
        quint64 length = 0;
        qsizetype start = 0;
    };
    const auto objectAt = [&](quint64 object) -> std::optional<Object> {
        const std::optional<quint64> offset =
            bigEndian(bytes, qsizetype(table + object * quint64(offsetWidth)), offsetWidth);
        if (!offset || *offset < quint64(kHeader) || *offset >= table) {
            return std::nullopt;
        }
        const qsizetype at = qsizetype(*offset);
        const quint8 marker = quint8(bytes.at(at));
        Object o{marker >> 4, quint64(marker & 0x0F), at + 1};
        const bool counted = o.type == 0x4 || o.type == 0x5 || o.type == 0x6 || o.type == 0xA ||
                             o.type == 0xC || o.type == 0xD;
        if (counted && o.length == 0x0F) {
            if (o.start >= trailer || (quint8(bytes.at(o.start)) >> 4) != 0x1) {
                return std::nullopt;
            }
            const int width = 1 << (quint8(bytes.at(o.start)) & 0x0F);
            const std::optional<quint64> n = bigEndian(bytes, o.start + 1, width);
            if (!n || *n > quint64(trailer)) {
                return std::nullopt;
            }
            o.length = *n;
            o.start += 1 + width;
        }
        return o;
    };
    // Where an object's references start and how many it has (keys and values of a dictionary both,
    // the keys first).
    struct Refs {
        qsizetype start = 0;
        quint64 count = 0;
        quint64 keys = 0;
        qint64 payload = 0; // bytes of its own text or data
    };
    const auto refsOf = [&](quint64 object) -> std::optional<Refs> {
        const std::optional<Object> o = objectAt(object);
        if (!o) {
            return std::nullopt;
        }
        if (o->type == 0x4 || o->type == 0x5 || o->type == 0x6) {
            // A UTF-16 text becomes up to three bytes of UTF-8 a character.
            const quint64 bytesOfText = o->length * (o->type == 0x6 ? 3 : 1);
            return Refs{0, 0, 0, qint64(std::min<quint64>(bytesOfText, quint64(kMaxPropertyListBytes) + 1))};
        }
        if (o->type != 0xA && o->type != 0xC && o->type != 0xD) {
            return Refs{}; // no references
        }
        const quint64 keys = o->type == 0xD ? o->length : 0;
        const quint64 refs = o->length + keys;
        if (refs * quint64(refWidth) > quint64(table) - quint64(o->start)) {
            return std::nullopt;
        }
        return Refs{o->start, refs, keys};
    };
    // A dictionary's key is a text without a NUL character: the parser cannot hand out any other.
    const auto plainKey = [&](quint64 object) {
        const std::optional<Object> o = objectAt(object);
        if (!o || (o->type != 0x5 && o->type != 0x6)) {
            return false;
        }
        const quint64 width = o->type == 0x6 ? 2 : 1;
        if (o->length * width > quint64(table) - quint64(o->start)) {
            return false;
        }
        const std::string_view text(bytes.constData() + o->start, size_t(o->length * width));
        for (size_t k = 0; k < text.size(); k += width) {
            if (text[k] == '\0' && (width == 1 || text[k + 1] == '\0')) {
                return false;
            }
        }
        return true;
    };

    // The objects whose subtree is known, with what it costs parsed: each value its share of memory,
    // each text and data its bytes, once for every time it is referred to.
    enum : quint8 { kUnseen, kOpen, kDone };
    std::vector<quint8> seen(count, kUnseen);
    std::vector<qint64> subtree(count, 0);
    std::vector<int> height(count, 0);
    struct Frame {
        quint64 object;
        Refs refs;
        quint64 next = 0;
        qint64 total = 0;
        int height = 1;
    };
    std::vector<Frame> path;
    const auto open = [&](quint64 object) {
        const std::optional<Refs> refs = refsOf(object);
        if (!refs || path.size() >= size_t(kMaxNesting)) {
            return false;
        }
        seen[object] = kOpen;
        path.push_back({object, *refs, 0, kValueBytes + refs->payload});
        return true;
    };
    if (!open(root)) {
        return false;
    }
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next == frame.refs.count) {
            const qint64 total = frame.total;
            const int below = frame.height;
            seen[frame.object] = kDone;
            subtree[frame.object] = total;
            height[frame.object] = below;
            path.pop_back();
            if (path.empty()) {
                return total <= kMaxPropertyListBytes;
            }
            path.back().total += total;
            path.back().height = std::max(path.back().height, below + 1);
            if (path.back().total > kMaxPropertyListBytes) {
                return false;
            }
            continue;
        }
        const std::optional<quint64> child =
            bigEndian(bytes, frame.refs.start + qsizetype(frame.next * quint64(refWidth)), refWidth);
        const bool key = frame.next < frame.refs.keys;
        ++frame.next;
        if (!child || *child >= count || seen[*child] == kOpen) {
            return false; // outside the table, or a cycle
        }
        if (key && !plainKey(*child)) {
            return false;
        }
        if (seen[*child] == kDone) {
            // Known already: its subtree counts again, as deep as it is from here.
            frame.total += subtree[*child];
            frame.height = std::max(frame.height, height[*child] + 1);
            if (frame.total > kMaxPropertyListBytes ||
                path.size() + size_t(height[*child]) > size_t(kMaxNesting)) {
                return false;
            }
            continue;
        }
        if (!open(*child)) {
            return false;
        }
    }
    return false;
}

plist_t toNode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
        }
        return dict;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList()) {
            plist_array_append_item(array, toNode(item));
        }
        return array;
    }
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QDateTime: {
        // Property-list dates count from 2001-01-01; the XML form holds whole seconds.
        return plist_new_date(int32_t(value.toDateTime().toSecsSinceEpoch() - 978307200LL), 0);
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return plist_new_data(bytes.constData(), uint64_t(bytes.size()));
    }
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

QVariant fromNode(plist_t node, int depth) {

    if (!node || depth > 32) {
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key) {
                break;
            }
            map.insert(QString::fromUtf8(key), fromNode(value, depth + 1));
            free(key);
        }
        free(it);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        for (uint32_t i = 0; i < n; ++i) {
            list << fromNode(plist_array_get_item(node, i), depth + 1);
        }
        return list;
    }
    case PLIST_STRING: {
        // By pointer and length: a text may hold a NUL character.
        uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, qsizetype(length));
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant::fromValue<qulonglong>(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_DATA: {
        char* data = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        const QByteArray bytes(data, qsizetype(length));
        free(data);
        return bytes;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Property-list dates count from 2001-01-01.
        return QDateTime::fromSecsSinceEpoch(qint64(sec) + 978307200, Qt::UTC).addMSecs(usec / 1000);
    }
    default:
        return {};
    }
}

} // namespace

bool propertyListWithinBounds(const QByteArray& bytes) {
    if (bytes.size() > qsizetype(UINT32_MAX)) {
        return false;
    }
    const bool binary = plist_is_binary(bytes.constData(), uint32_t(bytes.size())) != 0;
    return binary ? binaryWithinBounds(bytes) : xmlWithinBounds(bytes);
}

std::optional<QVariant> propertyListValue(const QByteArray& bytes) {
    if (bytes.isEmpty() || !propertyListWithinBounds(bytes)) {
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.constData(), uint32_t(bytes.size()), &root);
    if (!root) {
        return std::nullopt;
    }
    QVariant value = fromNode(root, 0);
    plist_free(root);
    return value;
}

QByteArray propertyListXml(const QVariant& value) {
    plist_t root = toNode(value);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    const QByteArray out(xml, qsizetype(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

} // namespace platform
