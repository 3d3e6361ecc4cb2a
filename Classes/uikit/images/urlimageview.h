// A picture view that downloads its picture: a placeholder and a spinner meanwhile, an optional centred
// crop, and a report when done. A reply that is not a picture, or not status 200, is a failure, and so is
// a body over the size cap. Main thread only.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

class QMHttpRequestsManager;
class QMHttpRequest;

namespace uikit {

class URLImageView : public QWidget {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxBody = 20 * 1024 * 1024;
    explicit URLImageView(QWidget* parent = nullptr);
    ~URLImageView() override;

    QString urlString() const { return url_; }
    // The same address twice loads once; an empty one cancels and shows the placeholder.
    void setURLString(const QString& url);
    void setPlaceholder(const QImage& image);
    QImage urlImage() const { return image_; }
    QImage shownImage() const { return image_.isNull() ? placeholder_ : image_; }
    bool isLoading() const { return loading_; }
    void setCropSize(QSize size) { crop_ = size; }
    QSize cropSize() const { return crop_; }
    bool loadImageFromURL();
    // Whether the spinner shows while loading (default yes).
    bool showsLoadingIndicator() const { return showsIndicator_; }
    void setShowsLoadingIndicator(bool shows);
    // With it (the default) a loaded picture sizes the view to the picture, keeping its origin.
    bool resizeFrameToImage() const { return resizeToImage_; }
    void setResizeFrameToImage(bool resize) { resizeToImage_ = resize; }
    // 0 large white, 1 white, 2 grey: which spinner picture is drawn.
    int activityIndicatorViewStyle() const { return indicatorStyle_; }
    void setActivityIndicatorViewStyle(int style);
    // Forgets the downloaded picture; the placeholder shows again.
    void clearURLImage();

Q_SIGNALS:
    void completed();
    void failed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Observer;
    void finished(int status, const QByteArray& body);
    void show(QImage image);
    QString url_;
    QImage placeholder_;
    QImage image_;
    QSize crop_;
    bool loading_ = false;
    bool showsIndicator_ = true;
    bool resizeToImage_ = true;
    int indicatorStyle_ = 1;
    std::unique_ptr<QMHttpRequestsManager> http_;
    std::unique_ptr<Observer> observer_;
    QMHttpRequest* request_ = nullptr;
};

} // namespace uikit
