// The model of the older places list: places near the position from the web IM service's place directory,
// paged 25 at a time, searched by text, with the extra rows "load more", "search" and "add location"; it
// decides which positions are good enough, which request to send, what an answer shows and which alert
// it raises. Requests go through the session, which sends nothing in this version. Main thread.
#pragma once

#include "Classes/location/locationdata.h"

#include <QDateTime>
#include <QList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

class QObject;

class YAVLocationTableModel {
public:
    enum class RowKind { Place, LoadMore, Search, AddLocation };
    struct Row {
        RowKind kind = RowKind::Place;
        QVariantMap place;
        // What the search matches: the name and the one-line address.
        QString searchString() const;
    };
    using Group = QList<Row>;
    struct FindRequest {
        QString lat;
        QString lon;
        QString filter;
        int maxMatches = 25;
        int startOffset = 0;
    };

    static constexpr int kPageSize = 25;

    // A fix of at most 100 m, or of at most 1000 m between 8 and 600 seconds old.
    static bool isLocationValid(const DeviceLocation& fix, const QDateTime& now);

    // The screen is about to show: only the search row among the extras, and the next answer replaces
    // the list from its start.
    void willAppear();
    // Start of a search near the position: the list will be replaced.
    void onFindMe();
    // The next position or search may send a request (the search button).
    void requestUpdate() { update_ = true; }
    // The request for `fix` when one may go now (once per find; the session must be online).
    std::optional<FindRequest> findPlacesForLocation(const DeviceLocation& fix, bool sessionOnline,
                                                     const QString& searchText);
    // The answer without a filter; the alert key it raises, if any.
    std::optional<QString> onFindLocations(const QVariantMap& response);
    // The answer with a filter.
    void onFindLocationsFiltered(const QVariantMap& response);
    void loadMore();
    void searchCancelled();

    // The table: the places, then the extra rows shown; no group at all without places (unless the
    // add-location row is shown).
    QList<Group> constructTableGroups() const;
    // The groups whose rows match `text` (any case), with the search and add-location rows after them.
    // A filtered answer without places still gets a group for those rows.
    QList<Group> filteredGroups(const QString& text) const;

    bool insertLoadMore() const { return loadMore_; }
    bool insertSearch() const { return search_; }
    bool insertAddLocation() const { return addLocation_; }
    int resultsOffset() const { return offset_; }
    const QVariantList& shownPlaces() const { return shown_; }
    const QVariantList& places() const { return places_; }
    const QVariantMap& reverseGeocode() const { return reverseGeo_; }

private:
    QVariantList places_;
    QVariantList shown_;
    QVariantMap reverseGeo_;
    bool loadMore_ = false;
    bool search_ = true;
    bool addLocation_ = false;
    bool append_ = false;
    bool update_ = false;
    int offset_ = 0;
};

// Sends the model's place searches through the default web IM session and feeds it the answers; `changed`
// runs after each answer with the alert key it raised, if any. Main thread.
class PlacesListFetcher {
public:
    explicit PlacesListFetcher(YAVLocationTableModel& model,
                               std::function<void(const std::optional<QString>& alert)> changed = {});
    ~PlacesListFetcher();
    // False when no request may go now (one per find, and only with the session online).
    bool findPlacesForLocation(const DeviceLocation& fix, const QString& searchText);

private:
    YAVLocationTableModel& model_;
    std::function<void(const std::optional<QString>&)> changed_;
    std::unique_ptr<QObject> context_;
};
