// The older places list as a screen: it finds the own position through the shared location controller,
// lists the places that the web IM service's place directory returns near it (25 a page, "load more"),
// searches them by text and offers a new place through the add-location form. The chosen place goes to
// `onSelect`; a position that cannot be found goes to `onFailure`. Nothing in the app opens it, and the
// session's requests are not sent in this version. Main thread.
#pragma once

#include "Classes/location/older/locationcontroller.h"
#include "Classes/location/older/placeslist.h"
#include "Classes/uikit/tables/generictable.h"
#include "platform/foundation/clock.h"
#include "platform/ui/alert.h"

#include <QPointer>
#include <functional>
#include <memory>

class QLabel;
class YAVLocationAddLocationTableViewController;

namespace platform::ui {
class BarItem;
class SearchBar;
} // namespace platform::ui
namespace uikit {
class ProgressOverlayView;
}

// One place: its name over its one-line address.
class LocationCell : public platform::ui::TableCell {
    Q_OBJECT
public:
    explicit LocationCell(const QString& reuseIdentifier = {});
    QLabel* locationName() const { return name_; }
    QLabel* locationAddress() const { return address_; }

protected:
    void layoutContent() override;

private:
    QLabel* name_;
    QLabel* address_;
};

class LocationCellController : public uikit::CellController {
public:
    explicit LocationCellController(const QVariantMap& location) : location_(location) {}
    const QVariantMap& location() const { return location_; }
    void setLocation(const QVariantMap& location) { location_ = location; }
    // 0: the table's row height.
    int rowHeight() const { return rowHeight_; }
    void setRowHeight(int height) { rowHeight_ = height; }
    std::function<void(LocationCellController&)> onSelect;

    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int tag() const override { return 0; }
    std::optional<QString> searchString() const override;
    bool didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;
    std::optional<int> heightForRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

private:
    QVariantMap location_;
    int rowHeight_ = 0;
};

class YAVLocationTableViewController : public uikit::JEQWrappedGenericTableViewController,
                                       public MILocationControllerListener {
    Q_OBJECT
public:
    // Uses the shared location controller unless given one.
    explicit YAVLocationTableViewController(LocationController* controller = nullptr);
    ~YAVLocationTableViewController() override;

    std::function<void(YAVLocationTableViewController&)> onSelect;
    std::function<void()> onFailure;

    const YAVLocationTableModel& model() const { return model_; }
    const QVariantMap& selectedLocation() const { return selected_; }
    platform::ui::SearchBar* searchBar() const { return searchBar_; }
    QWidget* loadingView() const;
    platform::ui::BarItem* refreshButton() const { return refresh_; }
    // The open alert, if any.
    platform::ui::AlertView* alert() const { return alert_; }
    bool isWaitingForPosition() const { return timeout_.isPending(); }

    void onFindMe();
    void onLoadMoreCellSelected();
    void onSearchCellSelected();
    void onAddLocationCellSelected();
    void findPlacesForLocation(const std::optional<DeviceLocation>& location);
    void currentLocationTimeout();
    // The answer of an add-place request (none is made in this version).
    void onAddLocationRequest(const QVariantMap& result);

    void didUpdateToLocation(const DeviceLocation& location,
                             const std::optional<DeviceLocation>& from) override;
    void didFailWithError(const LocationError& error) override;

    QString titleForHeader(platform::ui::TableView& table, int section) const override;
    int heightForHeader(platform::ui::TableView& table, int section) override;
    QWidget* viewForHeader(platform::ui::TableView& table, int section) override;

protected:
    uikit::TableGroups constructTableGroups() override;
    void didFilterContent(uikit::TableGroups& filtered) override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::shared_ptr<uikit::GenericCellController> extraRow(const QString& name, const QString& text,
                                                           const QString& detail,
                                                           void (YAVLocationTableViewController::*action)());
    void rebuild();
    void place();
    void showAlert(const QString& key);
    void showFailure();
    void onAnswer(const std::optional<QString>& alert, bool filtered);
    void searchRequested();
    void searchCancelled();
    void addLocationDidSave(YAVLocationAddLocationTableViewController& form, const QVariantMap& output);

    LocationController& controller_;
    YAVLocationTableModel model_;
    std::unique_ptr<PlacesListFetcher> fetcher_;
    platform::ui::BarItem* refresh_ = nullptr;
    platform::ui::SearchBar* searchBar_ = nullptr;
    uikit::ProgressOverlayView* loading_ = nullptr;
    std::shared_ptr<uikit::GenericCellController> loadMoreRow_;
    std::shared_ptr<uikit::GenericCellController> searchRow_;
    std::shared_ptr<uikit::GenericCellController> addLocationRow_;
    QVariantMap selected_;
    platform::ScopedDelayedCall timeout_;
    QPointer<platform::ui::AlertView> alert_;
    bool addLocationViewPushed_ = false;
    bool searching_ = false;
};
