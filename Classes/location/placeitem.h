// One place found around a location: its entry of a places reply, optionally its walking distance and
// travel time and its details, plus what is kept on this machine (the downloaded icon). Screens and
// services read it by property name only, so the reply layouts stay in here. Main thread.
#pragma once

#include "Classes/location/locationbase.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class MCLocationPlaceItem {
public:
    MCLocationPlaceItem() = default;
    static std::shared_ptr<MCLocationPlaceItem> initWithDictionary(const QVariantMap& entry);
    static std::shared_ptr<MCLocationPlaceItem> initWithDetailsDictionary(const QVariantMap& details);
    static std::shared_ptr<MCLocationPlaceItem> initWithReferenceId(const QString& reference);

    QString referenceId() const { return referenceId_; }
    static QString serviceProviderId() { return QStringLiteral("google"); }

    // Never null: the empty text when nothing is found.
    QVariant getProperty(const QString& name) const;
    QString getString(const QString& name) const { return getProperty(name).toString(); }
    double getPropertyAsFloat(const QString& name) const;
    qint64 getPropertyAsInt(const QString& name) const;
    LocationCoordinate getCoordinates() const;
    QString getCoordinatesAsString() const;

    void setDistanceData(const QVariantMap& element) { distance_ = element; }
    void setIconLocalPath(const QString& path) { local_.insert(QStringLiteral("iconFile"), path); }
    bool setItemDetails(const QVariantMap& details) {
        details_ = details;
        return true;
    }

    // "placesItemDict", "placesDetails", "placesDistanceDict"; the reference and local values stay out.
    QVariantMap archive() const;
    static std::shared_ptr<MCLocationPlaceItem> fromArchive(const QVariantMap& archive);

private:
    QString referenceId_;
    QVariantMap data_;
    QVariantMap distance_;
    QVariantMap details_;
    QVariantMap local_;
};

using PlaceItemPtr = std::shared_ptr<MCLocationPlaceItem>;
using PlaceList = QList<PlaceItemPtr>;
