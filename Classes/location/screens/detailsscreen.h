// "Info": one location picked on the map screen, with its static map, name, address, distance, travel
// time and rating, and four actions: street view, directions from the device's position, the maps web
// site, and a web search for the place. Opened from a sender-mode map it also offers "Send This
// Location". It fetches a missing map or address itself. Main thread.
#pragma once

#include "Classes/location/locationservice.h"
#include "platform/ui/screen.h"
#include "platform/ui/tableview.h"

#include <QPointer>
#include <memory>

class QLabel;
class MCLocationMapViewController;
namespace uikit {
class RotatingImageView;
class StyledButton;
} // namespace uikit

class MCLocationMapDetailsViewController : public platform::ui::Screen,
                                           public MILocationResponseDelegate,
                                           public MILocationInfoResponseDelegate,
                                           public platform::ui::TableDataSource,
                                           public platform::ui::TableDelegate {
    Q_OBJECT
public:
    MCLocationMapDetailsViewController(const LocationDataPtr& data, MCLocationMapViewController* map,
                                       QWidget* parent = nullptr);
    ~MCLocationMapDetailsViewController() override;

    LocationDataPtr locationData() const { return data_; }
    quint32 requestedFlags() const { return flags_; }
    QLabel* addressLabel() const { return address_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* additionalInfoLabel() const { return info_; }
    QLabel* ratingLabel() const { return rating_; }
    QLabel* staticMapImageView() const { return map_; }
    uikit::StyledButton* sendPlaceButton() const { return send_; }
    bool isFetching() const;
    platform::ui::TableView* actionsTable() const { return actions_; }

    void onOpenStreetViewClicked();
    void onShowDirectionsClicked();
    void onOpenMapsClicked();
    void onSearchThisPlace();
    void onSendPlaceClicked();
    // Opens directions to the location, from `start` when the device's position is known.
    void openDirections(const std::optional<LocationCoordinate>& start);

    void onLocationResponse(const LocationDataPtr& data) override;
    void onLocationError(const LocationError& error) override;
    void onLocationInfoResponse(const LocationDataPtr& data) override;
    void onLocationInfoError(const LocationError& error) override;

    int numberOfRows(platform::ui::TableView& table, int section) const override;
    platform::ui::TableCell* cellForRow(platform::ui::TableView& table,
                                        platform::ui::IndexPath index) override;
    int heightForFooter(platform::ui::TableView& table, int section) override;
    void didSelectRow(platform::ui::TableView& table, platform::ui::IndexPath index) override;

protected:
    void loadView() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showStaticMapImage(const QString& path);
    void stopSpinner();
    void layoutViews();

    LocationDataPtr data_;
    QPointer<MCLocationMapViewController> mapScreen_;
    std::unique_ptr<MCLocationProviderManager> positions_;
    std::unique_ptr<MCLocationService> service_;
    quint32 flags_ = 0;
    QLabel* map_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* address_ = nullptr;
    QLabel* info_ = nullptr;
    QLabel* rating_ = nullptr;
    uikit::RotatingImageView* spinner_ = nullptr;
    platform::ui::TableView* actions_ = nullptr;
    uikit::StyledButton* send_ = nullptr;
};
