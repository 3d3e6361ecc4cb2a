/*
 * Reads the bundled places JSON once, keeps it as nested arrays and answers lookups by walking a
 * path of positions down them. The constructor also flattens the three levels into one map from id
 * to name, so a name can be found without its path. The path lookups share entryAt, which gives an
 * empty array for a position out of range.
 */
#include "Classes/profiles/search/placesholder.h"

#include <QFile>
#include <QJsonDocument>

namespace profiles {

namespace {

constexpr int kMaxDepth = 3;

// An entry with no third element counts as having no children.
QJsonArray childrenOf(const QJsonArray& entry) {
    return entry.size() > 2 ? entry.at(2).toArray() : QJsonArray();
}

} // namespace

const PlacesHolder& PlacesHolder::sharedInstance() {
    // If the file does not open, empty bytes are parsed and the table is empty.
    static const PlacesHolder holder([] {
        QFile file(QStringLiteral(":/places/countries_kvim.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    return holder;
}

PlacesHolder::PlacesHolder(const QByteArray& json) {
    places_ = QJsonDocument::fromJson(json).array();
    // One map over every level: an id names one place (a later duplicate wins).
    auto store = [this](const QJsonArray& entry) {
        if (entry.size() > 1 && entry.at(0).isDouble()) {
            map_.insert(entry.at(0).toInt(), entry.at(1).toString());
        }
    };
    for (const QJsonValue& country : places_) {
        store(country.toArray());
        for (const QJsonValue& region : childrenOf(country.toArray())) {
            store(region.toArray());
            for (const QJsonValue& city : childrenOf(region.toArray())) {
                store(city.toArray());
            }
        }
    }
}

QJsonArray PlacesHolder::entryAt(const PlacePath& path) const {
    QJsonArray level = places_;
    QJsonArray entry;
    // Each position picks from the children of the entry before it: {2, 0} is the third country's
    // first region.
    for (int position : path) {
        if (position < 0 || position >= level.size()) {
            return {};
        }
        entry = level.at(position).toArray();
        level = childrenOf(entry);
    }
    return entry;
}

QString PlacesHolder::placeForIndexPath(const PlacePath& path) const {
    if (path.isEmpty() || path.size() > kMaxDepth) {
        return {};
    }
    const QJsonArray entry = entryAt(path);
    return entry.size() > 1 ? entry.at(1).toString() : QString();
}

std::optional<int> PlacesHolder::placeIndexForIndexPath(const PlacePath& path) const {
    if (path.isEmpty() || path.size() > kMaxDepth) {
        return std::nullopt;
    }
    const QJsonArray entry = entryAt(path);
    if (entry.isEmpty() || !entry.at(0).isDouble()) {
        return std::nullopt;
    }
    return entry.at(0).toInt();
}

int PlacesHolder::countForIndexPath(const PlacePath& path) const {
    if (path.isEmpty()) {
        return int(places_.size());
    }
    // Cities are the last level, so a full path has nothing below it.
    if (path.size() >= kMaxDepth) {
        return 0;
    }
    return int(childrenOf(entryAt(path)).size());
}

} // namespace profiles
