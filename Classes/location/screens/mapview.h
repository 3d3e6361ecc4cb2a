// The map of the map screens: the maps service's static picture of the shown region with our own pins,
// the device's position and a callout for the selected pin. Dragging, the wheel, the arrow keys and
// "+"/"-" pan and zoom it by fetching a new picture; a picture that comes too late for the view is
// dropped. Main thread.
#pragma once

#include "Classes/location/locationdata.h"
#include "Classes/location/mapsservice.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

enum class MapType : int { Standard = 0, Satellite = 1, Hybrid = 2 };

class MCMapView : public QWidget, public MILocationGMResponseDelegate {
    Q_OBJECT
public:
    static constexpr int kMinZoom = 3;
    static constexpr int kMaxZoom = 19;

    explicit MCMapView(QWidget* parent = nullptr);
    ~MCMapView() override;

    LocationCoordinate center() const { return center_; }
    int zoom() const { return zoom_; }
    void setCenter(LocationCoordinate center, int zoom);
    // A region of about `metres` across the view's shorter side.
    void showRegion(LocationCoordinate center, double metres);
    MapType mapType() const { return type_; }
    void setMapType(MapType type);

    void setAnnotations(const QList<MCLocationAnnotation>& annotations);
    const QList<MCLocationAnnotation>& annotations() const { return annotations_; }
    void selectAnnotation(int index);
    std::optional<int> selectedAnnotation() const { return selected_; }
    void setUserLocation(const std::optional<LocationCoordinate>& location);
    std::optional<LocationCoordinate> userLocation() const { return user_; }
    bool showsUserLocation() const { return showsUser_; }
    void setShowsUserLocation(bool on);
    // Whether the left button of a callout (street view) is offered.
    void setCalloutLeftIcon(const QString& artworkName) { leftIcon_ = artworkName; }

    // The picture on show and the parameters it was fetched for (tests).
    QImage picture() const { return picture_; }
    QString pictureQuery() const { return pictureQuery_; }
    bool isLoading() const;

    std::function<void(int index)> onSelected;
    std::function<void()> onDeselected;
    std::function<void(int index)> onCalloutLeft;
    std::function<void(int index)> onCalloutRight;

    // Pixel position of a coordinate in the view, for the current picture.
    QPointF pointFor(LocationCoordinate c) const;
    LocationCoordinate coordinateAt(QPointF point) const;
    // The callout's rectangle and its two buttons, in view coordinates (empty without a selection).
    QRect calloutRect() const;
    QRect calloutLeftButton() const;
    QRect calloutRightButton() const;

    void onGMResponse(const QString&) override {}
    void onGMError(const LocationError& error) override;
    bool answersImage() const override { return true; }
    void onGMResponseImage(const QImage& image) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void fetch();
    void pan(QPointF delta);
    void click(QPointF point);
    // The zoom levels the picture is asked for below the view's own, and the size it is asked at.
    int requestHalvings() const;
    QSize requestSize() const;
    static constexpr int kMaxPictureSide = 640;

    std::unique_ptr<MCLocationGoogleMapsService> service_;
    LocationCoordinate center_{55.7558, 37.6176};
    int zoom_ = 15;
    MapType type_ = MapType::Standard;
    // What the picture on show was fetched for.
    LocationCoordinate pictureCenter_;
    int pictureZoom_ = 0;
    QImage picture_;
    QString pictureQuery_;
    bool pendingFetch_ = false;
    bool failed_ = false;
    LocationCoordinate requestedCenter_;
    int requestedZoom_ = 0;
    int requestedPictureZoom_ = 0;
    QList<MCLocationAnnotation> annotations_;
    std::optional<int> selected_;
    std::optional<LocationCoordinate> user_;
    bool showsUser_ = false;
    QString leftIcon_;
    QPointF pressAt_;
    QPointF drag_;
    bool dragging_ = false;
};
