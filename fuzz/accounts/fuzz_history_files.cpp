// History files of the previous version, well-formed or not (document types, entities, deep nesting, long
// texts, cut short): read a piece at a time, they end finished or damaged, every entry is a dictionary,
// and no entry holds more characters than the bound.
#include "Classes/accounts/import/historyreader.h"

#include <QBuffer>
#include <QVariantMap>
#include <cstdint>
#include <cstdlib>

namespace {

qint64 characters(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        qint64 n = 0;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            n += it.key().size() + characters(it.value());
        return n;
    }
    case QMetaType::QVariantList: {
        qint64 n = 0;
        for (const QVariant& v : value.toList())
            n += characters(v);
        return n;
    }
    case QMetaType::QString:
        return value.toString().size();
    default:
        return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    buffer.open(QIODevice::ReadOnly);
    accounts::HistoryReader reader(&buffer);
    // Each call reads at least one entry or ends the reading, so the bytes bound the calls.
    for (std::size_t calls = 0; reader.status() == accounts::HistoryReader::Status::Reading; ++calls) {
        if (calls > size + 1)
            std::abort();
        for (const QVariant& entry : reader.next(3)) {
            if (entry.typeId() != QMetaType::QVariantMap ||
                characters(entry) > 2 * accounts::HistoryReader::kMaxEntryCharacters)
                std::abort();
        }
    }
    return 0;
}
