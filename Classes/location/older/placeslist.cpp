/*
 * Keeps the state behind the places table and turns session answers into rows. A find sets
 * update_, the next accepted position turns that into one request, and the answer comes back
 * through a notification that PlacesListFetcher hands to the model before it calls its changed
 * callback. Unfiltered answers fill both places_ and shown_, filtered ones only shown_, and the
 * table is built from shown_ and the three row flags. The append flag and the offset must be set
 * before the request goes out, because the answer is merged by them.
 */
#include "Classes/location/older/placeslist.h"

#include "Classes/websession/vavsession.h"
#include "platform/foundation/notificationcenter.h"

#include "Classes/location/older/addlocationform.h"

namespace {

// Walks nested maps along a dotted path. A missing key gives an invalid value, which is not a map,
// so the next step ends the walk with an invalid result instead of failing.
QVariant valueAt(const QVariantMap& map, const QString& path) {
    QVariant value = map;
    for (const QString& key : path.split(QLatin1Char('.'))) {
        if (value.typeId() != QMetaType::QVariantMap) {
            return {};
        }
        value = value.toMap().value(key);
    }
    return value;
}

} // namespace

QString YAVLocationTableModel::Row::searchString() const {
    return QStringLiteral("%1 %2").arg(place.value(QStringLiteral("name")).toString(),
                                       yavlocation::addressString(place));
}

// A negative accuracy marks a position without a usable coordinate. Up to 100 m the age is not
// looked at; a 500 m fix passes when it is 10 s old, but not at exactly 8 s or 600 s.
bool YAVLocationTableModel::isLocationValid(const DeviceLocation& fix, const QDateTime& now) {
    if (fix.horizontalAccuracy < 0) {
        return false;
    }
    if (fix.horizontalAccuracy <= 100) {
        return true;
    }
    // Without a timestamp the age counts as 0, so a coarse fix of unknown age is refused by the
    // lower bound below.
    const qint64 age = fix.timestamp.isValid() ? fix.timestamp.secsTo(now) : 0;
    return fix.horizontalAccuracy <= 1000 && age > 8 && age < 600;
}

void YAVLocationTableModel::willAppear() {
    loadMore_ = false;
    search_ = true;
    addLocation_ = false;
    append_ = false;
    offset_ = 0;
}

// Only shown_ is emptied, so the table has no place rows while the answer is awaited; places_
// keeps the old list until an answer replaces it.
void YAVLocationTableModel::onFindMe() {
    update_ = true;
    append_ = false;
    offset_ = 0;
    shown_.clear();
}

std::optional<YAVLocationTableModel::FindRequest>
YAVLocationTableModel::findPlacesForLocation(const DeviceLocation& fix, bool sessionOnline,
                                             const QString& searchText) {
    // Returning before update_ is cleared keeps the find pending while the session is offline, so
    // a later position can still send it.
    if (!update_ || !sessionOnline) {
        return std::nullopt;
    }
    update_ = false;
    // Coordinates go out as text with six decimals and a point whatever the locale, so 37.5
    // becomes "37.500000".
    return FindRequest{QString::asprintf("%f", fix.coordinate.latitude),
                       QString::asprintf("%f", fix.coordinate.longitude), searchText, kPageSize, offset_};
}

std::optional<QString> YAVLocationTableModel::onFindLocations(const QVariantMap& response) {
    addLocation_ = false;
    const QVariant reverse = valueAt(response, QStringLiteral("response.data.reverseGeo"));
    // A JSON null arrives as a valid but null variant, so both tests are needed.
    if (!reverse.isValid() || reverse.isNull()) {
        reverseGeo_.clear();
        return QStringLiteral("_keyNoLocationsAlertMessage");
    }
    // An address without a country reads as empty text here and therefore gets the "not supported"
    // alert as well.
    if (reverse.toMap()
            .value(QStringLiteral("country"))
            .toString()
            .compare(QLatin1String("US"), Qt::CaseInsensitive) != 0) {
        reverseGeo_.clear();
        return QStringLiteral("_keyLocationNotSupportedAlertMessage");
    }
    reverseGeo_ = reverse.toMap();
    const QVariantList found = valueAt(response, QStringLiteral("response.data.locations")).toList();
    // The address is already stored at this point, while both place lists and loadMore_ stay as
    // they were.
    if (found.isEmpty()) {
        return QStringLiteral("_keyNoLocationsAlertMessage");
    }
    // After loadMore() the new page goes behind the earlier ones; after onFindMe() it replaces
    // them.
    if (append_) {
        places_ += found;
    } else {
        places_ = found;
    }
    shown_ = places_;
    loadMore_ = valueAt(response, QStringLiteral("response.data.isMore")).toBool();
    return std::nullopt;
}

// Leaves places_ alone, so that searchCancelled() can bring the unfiltered list back without
// another request.
void YAVLocationTableModel::onFindLocationsFiltered(const QVariantMap& response) {
    addLocation_ = true;
    search_ = false;
    loadMore_ = false;
    shown_ = valueAt(response, QStringLiteral("response.data.locations")).toList();
    reverseGeo_ = valueAt(response, QStringLiteral("response.data.reverseGeo")).toMap();
}

// Sends nothing itself: it moves the offset on, from 0 to 25 to 50, and lets the next
// findPlacesForLocation() call ask for that page.
void YAVLocationTableModel::loadMore() {
    update_ = true;
    append_ = true;
    offset_ += kPageSize;
}

void YAVLocationTableModel::searchCancelled() {
    addLocation_ = false;
    search_ = true;
    loadMore_ = true;
    shown_ = places_;
}

QList<YAVLocationTableModel::Group> YAVLocationTableModel::constructTableGroups() const {
    if (shown_.isEmpty() && !addLocation_) {
        return {};
    }
    Group placesGroup;
    for (const QVariant& place : shown_) {
        placesGroup.append({RowKind::Place, place.toMap()});
    }
    Group extras;
    if (loadMore_) {
        extras.append({RowKind::LoadMore, {}});
    }
    if (search_) {
        extras.append({RowKind::Search, {}});
    }
    if (addLocation_) {
        extras.append({RowKind::AddLocation, {}});
    }
    return {placesGroup, extras};
}

// Group 0 holds the places and group 1 the extra rows. Only place rows are matched, so the
// load-more row drops out while filtering, and the other two are put back below whatever the text
// is. An empty text keeps every place.
QList<YAVLocationTableModel::Group> YAVLocationTableModel::filteredGroups(const QString& text) const {
    QList<Group> filtered;
    for (const Group& group : constructTableGroups()) {
        Group kept;
        for (const Row& row : group) {
            if (row.kind == RowKind::Place && row.searchString().contains(text, Qt::CaseInsensitive)) {
                kept.append(row);
            }
        }
        filtered.append(kept);
    }
    // A filtered answer without places has no groups; the rows that let the user search again or add
    // the place still need one to stand in.
    while (filtered.size() < 2) {
        filtered.append(Group());
    }
    if (search_) {
        filtered[1].append({RowKind::Search, {}});
    }
    if (addLocation_) {
        filtered[1].append({RowKind::AddLocation, {}});
    }
    return filtered;
}

PlacesListFetcher::PlacesListFetcher(YAVLocationTableModel& model,
                                     std::function<void(const std::optional<QString>&)> changed)
    : model_(model), changed_(std::move(changed)), context_(std::make_unique<QObject>()) {
    auto& center = platform::NotificationCenter::instance();
    center.observe(QStringLiteral("VavSessionNotificationFindLocations"), context_.get(),
                   [this](const platform::Notification& n) {
                       const std::optional<QString> alert = model_.onFindLocations(n.userInfo);
                       if (changed_) {
                           changed_(alert);
                       }
                   });
    center.observe(QStringLiteral("VavSessionNotificationFindLocationsFiltered"), context_.get(),
                   [this](const platform::Notification& n) {
                       model_.onFindLocationsFiltered(n.userInfo);
                       if (changed_) {
                           changed_(std::nullopt);
                       }
                   });
}

// Defined here because the header only declares QObject, and the unique_ptr needs the complete
// type to delete it.
PlacesListFetcher::~PlacesListFetcher() = default;

bool PlacesListFetcher::findPlacesForLocation(const DeviceLocation& fix, const QString& searchText) {
    VavSession* session = VavSession::defaultSession();
    // A missing session counts as offline, so the model keeps its pending find.
    const auto request =
        model_.findPlacesForLocation(fix, session && session->connectionState() == 4, searchText);
    if (!request || !session) {
        return false;
    }
    session->findLocations(request->lat, request->lon, QString(), QString(), request->filter,
                           request->maxMatches, request->startOffset);
    return true;
}
