// The map screen of location sharing, "Share Location". In sender mode it finds the device's position,
// asks for the places around it, shows them as pins and in the places panel, and hands the location the
// user picks (the own one or a place) to its delegate, then closes. In receiver mode it shows one given
// location and opens the details and street view screens from the pin's callout. Main thread.
#pragma once

#include "Classes/location/locationservice.h"
#include "Classes/location/screens/placespanel.h"
#include "platform/ui/screen.h"

#include <QPointer>
#include <memory>

class MCMapView;
class MCSegmentedControl;
class QToolButton;
class QPushButton;

class MCLocationMapViewController : public platform::ui::Screen,
                                    public MILocationInfoResponseDelegate,
                                    public MILocationResponseDelegate,
                                    public MCLocationPlacesCallbacks {
    Q_OBJECT
public:
    explicit MCLocationMapViewController(QWidget* parent = nullptr);
    ~MCLocationMapViewController() override;

    void setParentController(platform::ui::Screen* screen) { parent_ = screen; }
    platform::ui::Screen* parentController() const { return parent_; }
    bool isSender() const { return sender_; }
    void setIsSender(bool sender) { sender_ = sender; }
    // Sender mode: finds the position for `delegate`. A QObject delegate is guarded: once it is gone
    // nothing reaches it.
    LocStatus detectLocationWithPlaces(MILocationResponseDelegate* delegate);
    // Receiver mode: shows a copy of `data`.
    LocStatus showLocation(const LocationDataPtr& data);
    bool sendLocationDataToDelegate(const LocationDataPtr& data);
    // The device's position as the map knows it.
    std::optional<LocationCoordinate> userLocation() const;

    MCMapView* mapView() const { return map_; }
    MCLocationMapPlacesTableViewContainer* placesPanel() const { return panel_; }
    bool isPlacesPanelVisible() const;
    LocationDataPtr locationData() const { return data_; }
    void showPlacesView(bool show);
    // The keyword search panel, made on first use, over the part of the screen the places panel takes
    // (which it hides); no control of the screen opens it.
    void showPlacesSearchView(bool show);
    MCLocationMapPlacesSearchView* placesSearchView() const { return search_; }
    bool isPlacesSearchViewVisible() const;
    void onShowMyLocation();
    void onShowDestination();
    void showInfoDetails(int annotation);
    void showStreetView(int annotation);
    QToolButton* showUserLocationButton() const { return showUser_; }
    QToolButton* showDestinationButton() const { return showDestination_; }
    QPushButton* openPlacesButton() const { return openPlaces_; }
    QPushButton* closePlacesButton() const { return closePlaces_; }
    MCSegmentedControl* mapTypeControl() const { return mapType_; }

    // MCLocationPlacesCallbacks
    void onSendLocation(const PlaceItemPtr& item) override;
    void onPlaceSelected(const PlaceItemPtr& item) override;
    void onPlacesTypesChanged() override { requestPlacesData(); }
    // Keyword search around the main location; its places go to the search panel.
    void searchForPlaces(const QString& text) override;
    void onSearchViewClosed() override { showPlacesSearchView(false); }
    // MILocationInfoResponseDelegate
    void onLocationInfoResponse(const LocationDataPtr& data) override;
    void onLocationInfoError(const LocationError& error) override;
    // MILocationResponseDelegate: the device's position.
    void onLocationResponse(const LocationDataPtr& data) override;
    void onLocationError(const LocationError& error) override;

    bool goBack() override;

protected:
    void loadView() override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    void didRotate(platform::ui::Orientation from) override;

private:
    LocStatus requestPlacesData();
    void putAnnotation();
    void showLocationByCoord(LocationCoordinate c);
    void layoutViews();
    void manageControlsOnShowPlaces(bool show);
    LocationDataPtr dataForAnnotation(int annotation) const;
    void userLocationUpdated(LocationCoordinate c, const LocationDataPtr& fix);
    void startUserLocation();
    void stopUserLocation();
    bool isLandscape() const;

    MILocationResponseDelegate* delegate_ = nullptr;
    QPointer<QObject> delegateGuard_;
    bool guarded_ = false;
    LocationDataPtr data_;
    std::unique_ptr<MCLocationService> service_;
    std::unique_ptr<MCLocationProviderManager> positions_;
    bool needToRequestPlaces_ = false;
    bool canRequestPlaces_ = false;
    bool sender_ = false;
    bool showsUser_ = false;
    QPointer<platform::ui::Screen> parent_;
    MCMapView* map_ = nullptr;
    MCLocationMapPlacesTableViewContainer* panel_ = nullptr;
    MCLocationMapPlacesSearchView* search_ = nullptr;
    MCSegmentedControl* mapType_ = nullptr;
    QToolButton* showUser_ = nullptr;
    QToolButton* showDestination_ = nullptr;
    QPushButton* openPlaces_ = nullptr;
    QPushButton* closePlaces_ = nullptr;
};
