// The one record of a location: the device fix or received coordinates, the address found for it, the
// chosen place, the static map and street view image files, nearby places, a custom title and image,
// and whether it is the user's own. It is the body of a location message, the argument and result of
// every detection and info request and what the map screens show. Also the address object made from a
// geocode reply and the pin object of the map screen. Main thread.
#pragma once

#include "Classes/location/placeitem.h"

#include <QDateTime>
#include <QImage>
#include <QMetaType>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

// A device fix, or coordinates received or picked.
struct DeviceLocation {
    LocationCoordinate coordinate;
    double altitude = 0;
    double horizontalAccuracy = 0;
    double verticalAccuracy = 0;
    std::optional<double> course;
    std::optional<double> speed;
    QDateTime timestamp;
};
Q_DECLARE_METATYPE(DeviceLocation)

// Use counts of files that several messages share, kept by the account signed in now.
struct LocationResourceCounts {
    std::function<int(const QString& name)> add;
    // The uses left after removing one; nothing when no count of the name exists.
    std::function<std::optional<int>(const QString& name)> remove;
    static LocationResourceCounts& shared();
};

class MCPlacemark {
public:
    // Fills the address from a reverse geocode reply; Done, or MissingArgument when the reply has no
    // results (the address stays empty).
    LocStatus initWithJsonData(const QByteArray& reply);
    // The same from the reply's JSON object, read already (off the main thread).
    LocStatus initWithJson(const QVariantMap& root);
    // The same from the address read from a reply (placesanswer::addressOf), nullopt for one without
    // results.
    LocStatus initWithAddress(const std::optional<QVariantMap>& address);
    const QVariantMap& addressDict() const { return address_; }
    void setAddressDict(const QVariantMap& address) { address_ = address; }

private:
    QVariantMap address_;
};

class MCLocationData;
using LocationDataPtr = std::shared_ptr<MCLocationData>;

class MCLocationData {
public:
    MCLocationData() = default;
    static LocationDataPtr create() { return std::make_shared<MCLocationData>(); }
    // From a received location dictionary ("latitude", "longitude", "accuracy", "course", "id").
    static LocationDataPtr initWithDictionary(const QVariantMap& dictionary);
    static LocationDataPtr initWithCoordinates(LocationCoordinate coordinate);
    static LocationDataPtr initWithLocation(const DeviceLocation& location);
    static LocationDataPtr initWithPlaceItem(const PlaceItemPtr& item);
    static LocationDataPtr createWithLocationData(const MCLocationData& other);

    const std::optional<DeviceLocation>& location() const { return location_; }
    void setLocation(const std::optional<DeviceLocation>& location) { location_ = location; }
    LocationCoordinate coordinate() const { return location_ ? location_->coordinate : LocationCoordinate{}; }
    const std::optional<MCPlacemark>& placemark() const { return placemark_; }
    void setPlacemark(const std::optional<MCPlacemark>& placemark) { placemark_ = placemark; }
    PlaceItemPtr placesItem() const { return placesItem_; }
    void setPlacesItem(const PlaceItemPtr& item) { placesItem_ = item; }
    void setPlacesItemDetails(const QVariantMap& details);
    QString staticMapFilePath() const { return staticMapFilePath_; }
    void setStaticMapFilePath(const QString& name);
    // Adds one use of the file to the account's counts first.
    void setStaticMapFilePathUnique(const QString& name);
    QString staticMapFilePathFull() const;
    QString streetViewFilePath() const { return streetViewFilePath_; }
    void setStreetViewFilePath(const QString& name) { streetViewFilePath_ = name; }
    const PlaceList& places() const { return places_; }
    void setPlaces(const PlaceList& places) { places_ = places; }
    const PlaceList& placesSearch() const { return placesSearch_; }
    void setPlacesSearch(const PlaceList& places) { placesSearch_ = places; }
    bool bSender() const { return sender_; }
    void setSender(bool sender) { sender_ = sender; }
    QImage customImage() const { return customImage_; }
    void setCustomImage(const QImage& image) { customImage_ = image; }
    QString customImagePath() const { return customImagePath_; }
    void setCustomImagePath(const QString& path) { customImagePath_ = path; }
    QString customTitle() const { return customTitle_; }
    void setCustomTitle(const QString& title) { customTitle_ = title; }
    QString title() const;

    // The place's name; else the custom title; else "My location" unless `noDefault`.
    QString getName(bool noDefault) const;
    QString getFormattedAddress() const;
    // "placeNameAddress", "name", "formatted_address", or a key of the address or the place.
    QString getProperty(const QString& key) const;
    bool hasLocationCoordinates() const;
    // Bits 1 address, 2 static map, 4 street view; 0 is always present, other bits never.
    bool hasRequestedInfo(quint32 flags) const;
    // What a sent location still lacks (1, 2 or 3); 0xFFFFFFFF when nothing is missing.
    quint32 getMinimalRequiredFlagsForSending() const;
    // Removes one use of the static map; deletes the file when none is left.
    bool deleteLocalData();

    // The message body: JSON of the record (see the .cpp for the keys).
    QVariantMap archive() const;
    static LocationDataPtr fromArchive(const QVariantMap& archive);
    QByteArray toJson() const;
    static LocationDataPtr fromJson(const QByteArray& json);

private:
    std::optional<DeviceLocation> location_;
    std::optional<MCPlacemark> placemark_;
    PlaceItemPtr placesItem_;
    QString staticMapFilePath_;
    QString streetViewFilePath_;
    PlaceList places_;
    PlaceList placesSearch_;
    bool sender_ = false;
    QImage customImage_;
    QString customImagePath_;
    QString customTitle_;
};

// A pin of the map screen.
struct MCLocationAnnotation {
    LocationCoordinate coordinate;
    QString title;
    QString subtitle;
    QString pinColor;
    bool isMainPin = false;
    PlaceItemPtr placesItem;
    bool isEqualCoord(LocationCoordinate c) const {
        return c.latitude == coordinate.latitude && c.longitude == coordinate.longitude;
    }
};
