/*
 * Builds location records from received dictionaries, coordinates, fixes, place items or stored
 * JSON, answers questions about them and turns them back into a message body. Names and addresses
 * are worked out on each call from the place item, the placemark and the custom title, so nothing
 * has to be kept in step when one of them changes. The static map is held as a bare file name and
 * joined to the cache folder on demand. Its file can be shared by several messages, so adding and
 * deleting go through the use counts in LocationResourceCounts. archive() and fromArchive() are a
 * pair: a key to be restored must be handled in both.
 */
#include "Classes/location/locationdata.h"

#include "Classes/location/locationsettings.h"
#include "Classes/location/placesanswer.h"
#include "Classes/uikit/strings/localization.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A file name of the location folder is one plain component, whatever a stored or received body says.
bool isPlainFileName(const QString& name) {
    // "../a.png" and "a/b.png" fail, "a..b.png" passes. Without this test QDir::filePath() would
    // follow "..", and would return an absolute name as it is, outside the folder.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

QVariantMap locationToMap(const DeviceLocation& l) {
    QVariantMap map{{QStringLiteral("latitude"), l.coordinate.latitude},
                    {QStringLiteral("longitude"), l.coordinate.longitude},
                    {QStringLiteral("altitude"), l.altitude},
                    {QStringLiteral("horizontalAccuracy"), l.horizontalAccuracy},
                    {QStringLiteral("verticalAccuracy"), l.verticalAccuracy}};
    // Unset values are left out and not written as 0, so locationFromMap() can tell "unknown" from
    // a real 0 by whether the key is present.
    if (l.course) {
        map.insert(QStringLiteral("course"), *l.course);
    }
    if (l.speed) {
        map.insert(QStringLiteral("speed"), *l.speed);
    }
    if (l.timestamp.isValid()) {
        map.insert(QStringLiteral("timestamp"), l.timestamp.toMSecsSinceEpoch());
    }
    return map;
}

DeviceLocation locationFromMap(const QVariantMap& map) {
    DeviceLocation l;
    l.coordinate = {map.value(QStringLiteral("latitude")).toDouble(),
                    map.value(QStringLiteral("longitude")).toDouble()};
    l.altitude = map.value(QStringLiteral("altitude")).toDouble();
    l.horizontalAccuracy = map.value(QStringLiteral("horizontalAccuracy")).toDouble();
    l.verticalAccuracy = map.value(QStringLiteral("verticalAccuracy")).toDouble();
    if (map.contains(QStringLiteral("course"))) {
        l.course = map.value(QStringLiteral("course")).toDouble();
    }
    if (map.contains(QStringLiteral("speed"))) {
        l.speed = map.value(QStringLiteral("speed")).toDouble();
    }
    if (map.contains(QStringLiteral("timestamp"))) {
        // Stored as milliseconds since the epoch, so the same instant comes back whatever the time
        // zone of the reading device; the result is expressed in UTC.
        l.timestamp =
            QDateTime::fromMSecsSinceEpoch(map.value(QStringLiteral("timestamp")).toLongLong(), Qt::UTC);
    }
    return l;
}

} // namespace

// Both functions are empty until someone sets them, so callers test each one before calling it.
LocationResourceCounts& LocationResourceCounts::shared() {
    static LocationResourceCounts counts;
    return counts;
}

// A reply that is not valid JSON becomes an empty map and takes the same way through addressOf()
// as a readable one.
LocStatus MCPlacemark::initWithJsonData(const QByteArray& reply) {
    return initWithJson(QJsonDocument::fromJson(reply).object().toVariantMap());
}

LocStatus MCPlacemark::initWithJson(const QVariantMap& root) {
    return initWithAddress(placesanswer::addressOf(root));
}

LocStatus MCPlacemark::initWithAddress(const std::optional<QVariantMap>& address) {
    if (!address) {
        MCLocationGANHelper::sendGANData(QStringLiteral("location device error of address"));
        return LocStatus::MissingArgument;
    }
    // Merges into what is already there: new values replace those under the same key, other keys
    // stay. {city: A, zip: 1} followed by {city: B} leaves {city: B, zip: 1}.
    for (auto it = address->cbegin(); it != address->cend(); ++it) {
        address_.insert(it.key(), it.value());
    }
    return LocStatus::Done;
}

// An empty dictionary gives a record with no location. One that has entries but lacks the
// coordinates gives a location at 0, 0, which hasLocationCoordinates() reports as none.
LocationDataPtr MCLocationData::initWithDictionary(const QVariantMap& dictionary) {
    auto data = create();
    if (dictionary.isEmpty()) {
        return data;
    }
    DeviceLocation l;
    l.coordinate = {dictionary.value(QStringLiteral("latitude")).toDouble(),
                    dictionary.value(QStringLiteral("longitude")).toDouble()};
    l.horizontalAccuracy = dictionary.value(QStringLiteral("accuracy")).toInt();
    l.course = dictionary.value(QStringLiteral("course")).toInt();
    l.speed = -1;
    data->location_ = l;
    const QString id = dictionary.value(QStringLiteral("id")).toString();
    // The id is split at its first colon only, so the reference may contain colons: "p:a:b" is
    // provider "p" with reference "a:b". An id without a colon, with nothing before it or with an
    // unsupported provider adds no place, and the coordinates are still kept.
    const qsizetype colon = id.indexOf(QLatin1Char(':'));
    if (colon > 0 && MCLocationSettings::isSupportedPlacesServiceProviderId(id.left(colon))) {
        data->placesItem_ = MCLocationPlaceItem::initWithReferenceId(id.mid(colon + 1));
    }
    return data;
}

LocationDataPtr MCLocationData::initWithCoordinates(LocationCoordinate coordinate) {
    auto data = create();
    DeviceLocation l;
    l.coordinate = coordinate;
    data->location_ = l;
    return data;
}

LocationDataPtr MCLocationData::initWithLocation(const DeviceLocation& location) {
    auto data = create();
    data->location_ = location;
    return data;
}

// A null item is accepted and gives a record at 0, 0 without a place.
LocationDataPtr MCLocationData::initWithPlaceItem(const PlaceItemPtr& item) {
    auto data = initWithCoordinates(item ? item->getCoordinates() : LocationCoordinate{});
    data->placesItem_ = item;
    return data;
}

// Copies member by member. The place item is copied as its pointer and not cloned here, and the
// copy adds no use of the static map file to the counts.
LocationDataPtr MCLocationData::createWithLocationData(const MCLocationData& other) {
    return std::make_shared<MCLocationData>(other);
}

// An existing item is updated in place, so others holding that same item see the new details;
// without one, an item is made from the details.
void MCLocationData::setPlacesItemDetails(const QVariantMap& details) {
    if (placesItem_) {
        placesItem_->setItemDetails(details);
    } else {
        placesItem_ = MCLocationPlaceItem::initWithDetailsDictionary(details);
    }
}

void MCLocationData::setStaticMapFilePath(const QString& name) {
    staticMapFilePath_ = name;
}

// The counterpart of deleteLocalData(), which takes the use away again. The plain setter leaves
// the counts alone.
void MCLocationData::setStaticMapFilePathUnique(const QString& name) {
    if (LocationResourceCounts::shared().add) {
        LocationResourceCounts::shared().add(name);
    }
    setStaticMapFilePath(name);
}

// The folder is asked for on each call, so a stored record still finds its map after the cache
// folder has moved. A name that is not one plain component gives an empty path.
QString MCLocationData::staticMapFilePathFull() const {
    if (!isPlainFileName(staticMapFilePath_)) {
        return {};
    }
    return QDir(MCLocationSettings::instance().GMLocalCachePath()).filePath(staticMapFilePath_);
}

// Here the custom title wins over the place's name; getName() prefers them the other way round.
QString MCLocationData::title() const {
    if (!customTitle_.isEmpty()) {
        return customTitle_;
    }
    return placesItem_ ? placesItem_->getString(QStringLiteral("name")) : QString();
}

QString MCLocationData::getName(bool noDefault) const {
    const QString name = placesItem_ ? placesItem_->getString(QStringLiteral("name")) : QString();
    if (!name.isEmpty()) {
        return name;
    }
    if (!customTitle_.isEmpty()) {
        return customTitle_;
    }
    return noDefault ? QString() : uikit::loc(QStringLiteral("My location"));
}

// The place's "vicinity" comes first, and the geocoded address is used only when that is empty.
QString MCLocationData::getFormattedAddress() const {
    const QString vicinity = placesItem_ ? placesItem_->getString(QStringLiteral("vicinity")) : QString();
    if (!vicinity.isEmpty()) {
        return vicinity;
    }
    return placemark_ ? placemark_->addressDict().value(QStringLiteral("formatted_address")).toString()
                      : QString();
}

// Three keys are computed; other keys are read from the placemark when there is one, and from the
// place only without one.
QString MCLocationData::getProperty(const QString& key) const {
    if (key == QLatin1String("placeNameAddress")) {
        // Asks without the default, so "My location" is never joined to an address. Name "Cafe"
        // and address "Main St 1" give "Cafe, Main St 1"; without a name the address stands alone,
        // and without an address the result is empty.
        const QString name = getName(true);
        const QString address = getFormattedAddress();
        return !name.isEmpty() && !address.isEmpty() ? QStringLiteral("%1, %2").arg(name, address) : address;
    }
    if (key == QLatin1String("name")) {
        return getName(false);
    }
    if (key == QLatin1String("formatted_address")) {
        return getFormattedAddress();
    }
    if (placemark_) {
        return placemark_->addressDict().value(key).toString();
    }
    return placesItem_ ? placesItem_->getString(key) : QString();
}

bool MCLocationData::hasLocationCoordinates() const {
    return location_ && location_->coordinate.latitude != 0 && location_->coordinate.longitude != 0;
}

// Each requested bit must be satisfied: 3 needs both an address and a map name, while 8 fails at
// once. The map and street view tests look at the stored name, not at whether the file exists.
bool MCLocationData::hasRequestedInfo(quint32 flags) const {
    if (flags & ~quint32(7)) {
        return false;
    }
    if ((flags & 1) && getProperty(QStringLiteral("formatted_address")).isEmpty()) {
        return false;
    }
    if ((flags & 2) && staticMapFilePath_.isEmpty()) {
        return false;
    }
    return !((flags & 4) && streetViewFilePath_.isEmpty());
}

quint32 MCLocationData::getMinimalRequiredFlagsForSending() const {
    quint32 flags = 0;
    if (getFormattedAddress().isEmpty()) {
        flags |= 1;
    }
    if (staticMapFilePath_.isEmpty()) {
        flags |= 2;
    }
    // The result is never 0. All bits set means that nothing is missing, so compare with the whole
    // value before testing single bits: 0xFFFFFFFF & 2 is nonzero although the map is there.
    return flags == 0 ? 0xFFFFFFFFu : flags;
}

bool MCLocationData::deleteLocalData() {
    if (staticMapFilePath_.isEmpty()) {
        return false;
    }
    // Without a count of the file's uses another message may still show it: keep it.
    const auto& counts = LocationResourceCounts::shared();
    // Takes the use away before deciding. With two uses, one is left, the file and the name stay
    // and the result is false; with one use, 0 is left and the file is deleted.
    const std::optional<int> left = counts.remove ? counts.remove(staticMapFilePath_) : std::nullopt;
    if (!left || *left > 0) {
        return false;
    }
    // The path is built from the stored name, so it must be read before the name is cleared. The
    // name is cleared even if the deletion fails; only the result tells the difference.
    const QString full = staticMapFilePathFull();
    const bool removed = !full.isEmpty() && QFile::remove(full);
    staticMapFilePath_.clear();
    return removed;
}

// Street view, nearby places, search results and the custom image are not part of the body and are
// gone after a round trip.
QVariantMap MCLocationData::archive() const {
    QVariantMap archive;
    if (location_) {
        archive.insert(QStringLiteral("location"), locationToMap(*location_));
    }
    if (placemark_) {
        archive.insert(QStringLiteral("placemark"), placemark_->addressDict());
    }
    if (placesItem_) {
        const QVariantMap item = placesItem_->archive();
        // The place's entries lie flat beside the record's own keys. They go in first, so on an
        // equal key, such as "name", the value inserted below wins.
        for (auto it = item.cbegin(); it != item.cend(); ++it) {
            archive.insert(it.key(), it.value());
        }
    }
    archive.insert(QStringLiteral("staticMapFilePath"), staticMapFilePath_);
    archive.insert(QStringLiteral("bSender"), sender_);
    // The custom title is written only for a location that is not the user's own, and
    // fromArchive() reads it under the same condition.
    if (!sender_) {
        archive.insert(QStringLiteral("locCustomTitle"), customTitle_);
    }
    // What the conversation rows read without a record of their own.
    archive.insert(QStringLiteral("formatted_address"), getFormattedAddress());
    archive.insert(QStringLiteral("name"), getName(false));
    archive.insert(QStringLiteral("staticMapFilePathFull"), staticMapFilePathFull());
    return archive;
}

LocationDataPtr MCLocationData::fromArchive(const QVariantMap& archive) {
    auto data = create();
    if (archive.contains(QStringLiteral("location"))) {
        data->location_ = locationFromMap(archive.value(QStringLiteral("location")).toMap());
    }
    if (archive.contains(QStringLiteral("placemark"))) {
        MCPlacemark placemark;
        placemark.setAddressDict(archive.value(QStringLiteral("placemark")).toMap());
        data->placemark_ = placemark;
    }
    // Either key shows that a place was stored. The whole archive is handed over because archive()
    // mixed the place's entries into the top level.
    if (archive.contains(QStringLiteral("placesItemDict")) ||
        archive.contains(QStringLiteral("placesDetails"))) {
        data->placesItem_ = MCLocationPlaceItem::fromArchive(archive);
    }
    data->staticMapFilePath_ = archive.value(QStringLiteral("staticMapFilePath")).toString();
    // Must be read before the title, which depends on it. A missing key counts as false, so the
    // title is then looked up.
    data->sender_ = archive.value(QStringLiteral("bSender")).toBool();
    if (!data->sender_) {
        data->customTitle_ = archive.value(QStringLiteral("locCustomTitle")).toString();
    }
    return data;
}

QByteArray MCLocationData::toJson() const {
    return QJsonDocument(QJsonObject::fromVariantMap(archive())).toJson(QJsonDocument::Compact);
}

// Unreadable JSON becomes an empty archive and so an empty record; the pointer returned is never
// null.
LocationDataPtr MCLocationData::fromJson(const QByteArray& json) {
    return fromArchive(QJsonDocument::fromJson(json).object().toVariantMap());
}
