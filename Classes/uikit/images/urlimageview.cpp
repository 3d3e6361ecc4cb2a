/*
 * Setting an address drops the old picture and request, then starts a download whose reply comes
 * back through the Observer. A good reply is decoded on a worker and returns to show(), which
 * crops, stores and sizes, then emits completed(); a bad one goes to show() as a null image and
 * emits failed(). The painter draws the picture or placeholder, with the spinner on top while
 * loading_ is set.
 */
#include "Classes/uikit/images/urlimageview.h"

#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/images/networkimage.h"
#include "qmlib/combaselib/net/qmhttprequest.h"

#include <QPainter>
#include <QUrl>

namespace uikit {

// Passes the reply to the view. The status is read before the request is destroyed, and request_
// is cleared before finished(), whose signals may lead a listener to set a new address.
struct URLImageView::Observer : QMHttpRequestObserver {
    URLImageView* view = nullptr;
    void requestFinished(QMHttpRequest* request, QByteArray body) override {
        const int status = request->statusCode;
        view->request_ = nullptr;
        request->destroy();
        view->finished(status, body);
    }
};

URLImageView::URLImageView(QWidget* parent)
    : QWidget(parent), http_(std::make_unique<QMHttpRequestsManager>()),
      observer_(std::make_unique<Observer>()) {
    observer_->view = this;
}

URLImageView::~URLImageView() {
    // Requests hold a raw pointer to observer_, which member order would destroy before http_, so
    // the manager goes first.
    http_.reset();
}

void URLImageView::setPlaceholder(const QImage& image) {
    placeholder_ = image;
    update();
}

void URLImageView::setURLString(const QString& url) {
    // The same address is ignored even after a failure or clearURLImage(); setting an empty one
    // first makes it load again.
    if (!url.isEmpty() && url == url_) {
        return;
    }
    url_ = url;
    image_ = QImage();
    if (request_) {
        request_->destroy();
        request_ = nullptr;
    }
    loading_ = false;
    update();
    if (!url.isEmpty()) {
        loadImageFromURL();
    }
}

void URLImageView::setShowsLoadingIndicator(bool shows) {
    showsIndicator_ = shows;
    update();
}

void URLImageView::setActivityIndicatorViewStyle(int style) {
    indicatorStyle_ = style;
    update();
}

void URLImageView::clearURLImage() {
    // The address and any running load stay, so a download under way still shows its picture when
    // it arrives.
    image_ = QImage();
    update();
}

bool URLImageView::loadImageFromURL() {
    if (url_.isEmpty() || !QUrl(url_).isValid()) {
        // Nothing starts here and neither signal is emitted; the return value alone tells the
        // caller.
        return false;
    }
    loading_ = true;
    request_ = http_->createRequest();
    request_->observer = observer_.get();
    request_->maxBodyBytes = kMaxBody;
    request_->get(url_);
    update();
    return true;
}

void URLImageView::finished(int status, const QByteArray& body) {
    if (status != 200 || body.size() > kMaxBody) {
        show(QImage());
        return;
    }
    // Copied because url_ may change during decoding. A late result for another address then emits
    // no signal and leaves loading_ to the newer load.
    const QString url = url_;
    decodeNetworkPictureLater(body, NetworkPictureLimits(), this, [this, url](const NetworkPicture& picture) {
        // A picture of an address since replaced is not shown.
        if (url == url_) {
            show(picture.image);
        }
    });
}

void URLImageView::show(QImage image) {
    loading_ = false;
    // Only a decoded picture is a success: an error page or a broken body is reported as a failure.
    if (image.isNull()) {
        update();
        Q_EMIT failed();
        return;
    }
    if (!crop_.isEmpty()) {
        // In pixels: a 300 x 200 picture with a 100 x 100 crop is cut from (100, 50). A crop
        // larger than the picture gives a negative corner, and copy() fills the outside with zero
        // pixels.
        const QRect centre((image.width() - crop_.width()) / 2, (image.height() - crop_.height()) / 2,
                           crop_.width(), crop_.height());
        image = image.copy(centre);
    }
    image_ = image;
    if (resizeToImage_) {
        resize(image.deviceIndependentSize().toSize());
    }
    update();
    // Emitted last, so a listener finds the picture, size and loading state settled and may set
    // another address.
    Q_EMIT completed();
}

void URLImageView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage shown = shownImage();
    if (!shown.isNull()) {
        const QSizeF fit = sizeToFit(shown.deviceIndependentSize(), QSizeF(size()), true);
        p.drawImage(QRectF(QPointF((width() - fit.width()) / 2, (height() - fit.height()) / 2), fit), shown);
    }
    if (loading_ && showsIndicator_) {
        QImage spinner = Artwork::image(QStringLiteral("connecting_spinner.png"), devicePixelRatioF());
        if (indicatorStyle_ == 2) {
            // The grey spinner for light backgrounds: the same drawing, darkened.
            QPainter tint(&spinner);
            // SourceIn keeps the spinner's alpha and replaces its colour, so only the drawn shape
            // turns grey.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(spinner.rect(), QColor(0x94, 0x94, 0x94));
        }
        p.drawImage(QPointF((width() - 20) / 2.0, (height() - 20) / 2.0), spinner);
    }
}

} // namespace uikit
