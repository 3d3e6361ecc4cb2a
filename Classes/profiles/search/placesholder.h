// The app-wide table of countries, their regions and the regions' cities, each with a numeric id, read
// once from the bundled places file. A place is addressed by a path of positions: [country],
// [country, region] or [country, region, city]; the empty path is the list of countries. Made once on
// first use from any thread; read-only afterwards.
#pragma once

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

namespace profiles {

using PlacePath = QList<int>;

class PlacesHolder {
public:
    static const PlacesHolder& sharedInstance();
    // Parses a places file: an array of [id, name, children] entries, three levels deep. Unparsable text
    // gives an empty table.
    explicit PlacesHolder(const QByteArray& json);

    const QJsonArray& places() const { return places_; }
    const QHash<int, QString>& placesMap() const { return map_; }
    // Display name at a path of 1 to 3 positions; a null string for other lengths or a missing entry.
    QString placeForIndexPath(const PlacePath& path) const;
    // Id of the place at a path of 1 to 3 positions.
    std::optional<int> placeIndexForIndexPath(const PlacePath& path) const;
    // Children of the place at a path of 0 to 2 positions; 0 for a place without children.
    int countForIndexPath(const PlacePath& path) const;
    QString placeForId(int id) const { return map_.value(id); }

private:
    // The entry at `path`, or an empty array.
    QJsonArray entryAt(const PlacePath& path) const;

    QJsonArray places_;
    QHash<int, QString> map_;
};

} // namespace profiles
