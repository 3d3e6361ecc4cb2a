// "Street View": the street view picture at one coordinate, turned left and right, tilted and zoomed
// by buttons, by dragging (a swipe), by the wheel (a pinch) and by the arrow keys; a double click goes
// back to the first view. While a picture is being fetched the controls change nothing. Main thread.
#pragma once

#include "Classes/location/mapsservice.h"
#include "platform/ui/screen.h"

#include <memory>

class QLabel;
class QToolButton;
namespace uikit {
class RotatingImageView;
}

class MCLocationMapStreetViewController : public platform::ui::Screen, public MILocationGMResponseDelegate {
    Q_OBJECT
public:
    explicit MCLocationMapStreetViewController(QWidget* parent = nullptr);
    ~MCLocationMapStreetViewController() override;

    LocStatus showStreetViewImage(LocationCoordinate c) { return showStreetViewImage(c, 0); }
    LocStatus showStreetViewImage(LocationCoordinate c, int course);
    int heading() const { return heading_; }
    int pitch() const { return pitch_; }
    int fov() const { return fov_; }
    bool isFetching() const { return service_ && service_->isQuerying(); }
    QImage shownImage() const { return shown_; }
    // The parameters the picture on show was drawn for.
    QString shownQuery() const { return shown_.text(QStringLiteral("tivra-query")); }

    void changeHeading(bool up);
    void changePitch(bool up);
    void changePov(bool up);
    void restoreFirstView();
    // The picture of a fixed test place (kTestCoordinate), looking north with the current field of view
    // and pitch; a developer's check of the street view service, on no control of the screen.
    LocStatus onDummyLocationClicked();
    static constexpr LocationCoordinate kTestCoordinate{55.753930, 37.620795};
    QToolButton* headingLeftButton() const { return left_; }
    QToolButton* headingRightButton() const { return right_; }

    void onGMResponse(const QString& fileName) override;
    void onGMError(const LocationError& error) override;
    bool answersImage() const override { return true; }
    void onGMResponseImage(const QImage& image) override;

protected:
    void loadView() override;
    void viewWillDisappear(bool animated) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    LocStatus getPreviewImage();
    void show(const QImage& image);
    void layoutViews();

    std::unique_ptr<MCLocationGoogleMapsService> service_;
    LocationCoordinate coord_;
    int heading_ = 0;
    int pitch_ = 0;
    int fov_ = 90;
    int headingOrg_ = 0;
    int pitchOrg_ = 0;
    int fovOrg_ = 90;
    QSizeF previewSize_;
    QImage shown_;
    QLabel* image_ = nullptr;
    uikit::RotatingImageView* spinner_ = nullptr;
    QToolButton* left_ = nullptr;
    QToolButton* right_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    QPointF pressAt_;
};
