/*
 * Answers property lookups for one place from up to four maps: the places entry, the distance
 * element, the details and the local values. Each factory fills just one source, and the setters
 * add the others later, so a lookup falls through from one map to the next until something is
 * found. The numeric and coordinate getters build on the same data, and archive() and
 * fromArchive() carry three of the maps across a save.
 */
#include "Classes/location/placeitem.h"

namespace {
const QString kEmpty = QStringLiteral("");

// A JSON null is a valid variant that is null, and it must count as missing so that the next
// source is tried.
bool found(const QVariant& value) {
    return value.isValid() && !value.isNull();
}
} // namespace

PlaceItemPtr MCLocationPlaceItem::initWithDictionary(const QVariantMap& entry) {
    auto item = std::make_shared<MCLocationPlaceItem>();
    item->data_ = entry;
    return item;
}

PlaceItemPtr MCLocationPlaceItem::initWithDetailsDictionary(const QVariantMap& details) {
    auto item = std::make_shared<MCLocationPlaceItem>();
    item->details_ = details;
    return item;
}

PlaceItemPtr MCLocationPlaceItem::initWithReferenceId(const QString& reference) {
    auto item = std::make_shared<MCLocationPlaceItem>();
    item->referenceId_ = reference;
    return item;
}

QVariant MCLocationPlaceItem::getProperty(const QString& name) const {
    // Distance and local values do not count here: an item made from a reference alone answers
    // with the empty text for every name, even after an icon path was set.
    if (data_.isEmpty() && details_.isEmpty()) {
        return kEmpty;
    }
    QVariant value;
    // Coordinates sit two levels down in the entry, under geometry and location, unlike the plain
    // names in the last branch.
    if (name == QLatin1String("lat") || name == QLatin1String("lng")) {
        value = data_.value(QStringLiteral("geometry"))
                    .toMap()
                    .value(QStringLiteral("location"))
                    .toMap()
                    .value(name);
    } else if (name == QLatin1String("distText") || name == QLatin1String("distValue")) {
        // Distance and duration are separate maps with the same two keys, so "distText" reads
        // distance.text and "durValue" reads duration.value.
        value =
            distance_.value(QStringLiteral("distance"))
                .toMap()
                .value(name == QLatin1String("distText") ? QStringLiteral("text") : QStringLiteral("value"));
    } else if (name == QLatin1String("durText") || name == QLatin1String("durValue")) {
        value =
            distance_.value(QStringLiteral("duration"))
                .toMap()
                .value(name == QLatin1String("durText") ? QStringLiteral("text") : QStringLiteral("value"));
    } else if (name == QLatin1String("types")) {
        // This property is a list in the reply; callers get the empty text for it whatever the
        // entry holds.
        return kEmpty;
    } else {
        value = data_.value(name);
    }
    if (!found(value)) {
        value = details_.value(name);
    }
    if (!found(value)) {
        value = local_.value(name);
    }
    return found(value) ? value : QVariant(kEmpty);
}

// Reads the places entry only, with no fallback to details or local values; a missing or
// non-numeric value gives 0.
double MCLocationPlaceItem::getPropertyAsFloat(const QString& name) const {
    if (name == QLatin1String("lat") || name == QLatin1String("lng")) {
        return data_.value(QStringLiteral("geometry"))
            .toMap()
            .value(QStringLiteral("location"))
            .toMap()
            .value(name)
            .toDouble();
    }
    return data_.value(name).toDouble();
}

// Takes numbers only: 850 gives 850, but the text "850" gives 0, as does the empty text that
// stands for a missing property. Sorting by distance relies on this.
qint64 MCLocationPlaceItem::getPropertyAsInt(const QString& name) const {
    const QVariant value = getProperty(name);
    const int type = value.typeId();
    const bool number = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Double ||
                        type == QMetaType::UInt || type == QMetaType::ULongLong;
    return number ? value.toLongLong() : 0;
}

LocationCoordinate MCLocationPlaceItem::getCoordinates() const {
    return {getPropertyAsFloat(QStringLiteral("lat")), getPropertyAsFloat(QStringLiteral("lng"))};
}

QString MCLocationPlaceItem::getCoordinatesAsString() const {
    const LocationCoordinate c = getCoordinates();
    // Latitude comes first, with six decimals and no space, as in "37.500000,-122.250000".
    return QString::asprintf("%f,%f", c.latitude, c.longitude);
}

// Empty maps are left out, and fromArchive() reads a missing key as an empty map, so the three
// maps survive the round trip.
QVariantMap MCLocationPlaceItem::archive() const {
    QVariantMap archive;
    if (!data_.isEmpty()) {
        archive.insert(QStringLiteral("placesItemDict"), data_);
    }
    if (!details_.isEmpty()) {
        archive.insert(QStringLiteral("placesDetails"), details_);
    }
    if (!distance_.isEmpty()) {
        archive.insert(QStringLiteral("placesDistanceDict"), distance_);
    }
    return archive;
}

PlaceItemPtr MCLocationPlaceItem::fromArchive(const QVariantMap& archive) {
    auto item = std::make_shared<MCLocationPlaceItem>();
    item->data_ = archive.value(QStringLiteral("placesItemDict")).toMap();
    item->details_ = archive.value(QStringLiteral("placesDetails")).toMap();
    item->distance_ = archive.value(QStringLiteral("placesDistanceDict")).toMap();
    return item;
}
