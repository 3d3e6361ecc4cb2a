// The image toolbox: fit and fill sizes, orientation-aware crop and resize, stretchable pictures drawn
// with fixed caps, the JPEG byte budget, scaling and the stack blur, centred thumbnails and the
// orientation transforms of stored pixels. Pure functions of images; any thread (QImage, not QPixmap).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QMargins>
#include <QRectF>
#include <QSizeF>
#include <QTransform>
#include <memory>

class QPainter;

namespace uikit {

// The stored orientation of a photo's pixels: 0 up, 1 down, 2 left, 3 right, 4-7 their mirrored forms.
enum class ImageOrientation {
    Up = 0,
    Down,
    Left,
    Right,
    UpMirrored,
    DownMirrored,
    LeftMirrored,
    RightMirrored
};

// The size of `source` scaled to fit inside `bound` (or to fill it), keeping its aspect. With `shrinkOnly`
// a source that already fits is kept. A zero size gives a zero size.
QSizeF sizeToFit(QSizeF source, QSizeF bound, bool shrinkOnly);
QSizeF sizeToFill(QSizeF source, QSizeF bound, bool shrinkOnly);

// The crop (in the image's displayed points, top-left origin) scaled into a target of `toSize` pixels.
QImage resizeImage(const QImage& image, ImageOrientation orientation, QSize toSize, QRectF crop);

// JPEG data of at most about `limit` bytes: full quality, then a lower quality, then half size.
QByteArray deflateDataTo(const QImage& image, int limit);
// The picture those JPEG bytes hold; null when there are none.
QImage deflateImageTo(const QImage& image, int limit);

// Draws `image` into `target`, stretching only between the caps (nine slices).
void drawStretched(QPainter& painter, const QRect& target, const QImage& image, const QMargins& caps);
// Caps at half the width and half the height, as stretchable-from-centre pictures use.
QMargins centreCaps(const QImage& image);
// The ring that shows which of our painted buttons has the keyboard, just inside `rect`.
void drawFocusRing(QPainter& painter, const QRect& rect);

// The largest part of the image with the given aspect (width / height).
QSizeF maxSizeConstrainedToAspect(QSizeF size, double aspect);
// A centred crop of the image at `size`; the image itself when it already fits.
QImage cropCenteredThumbnail(const QImage& image, QSize size);

// The picture that `bytes` hold, its format told by its first bytes (PNG, JPEG, GIF, BMP), so that
// only that format's reader is loaded; bytes of another or no known signature are left to Qt to
// recognise, which loads every image format plugin to ask each. Null when nothing reads them.
QImage imageFromData(const QByteArray& bytes);

// A scaled copy in 32-bit premultiplied RGBA; null for a zero size.
QImage scaledImage(const QImage& image, double scale);
// The stack blur of radius `radius` on red, green and blue; alpha stays. Converts other pixel layouts
// first, so any image may be given.
QImage stackBlurred(const QImage& image, int radius);

// The transform that turns an upright drawing of stored pixels of `size` into the displayed image, and
// whether width and height swap. Returns false for ImageOrientation::Up.
bool calcTransform(ImageOrientation orientation, QSizeF size, QTransform* transform, bool* swapWH);
QImage applyRotatingTransform(const QImage& image, const QTransform& transform, bool swapWH);
// A copy at scale 1 in 32-bit premultiplied RGBA, the form the blur expects.
inline QImage normalizedImage(const QImage& image) {
    return scaledImage(image, 1.0);
}

// The phone screen of 320 by 568 points: height / width * 100, truncated, is 177. Never on a pad.
bool isFourInch(QSize screenPoints, bool phone);
// How much taller than 480 points the screen is.
double differenceWithFourInch(QSize screenPoints);
// The file of a picture for this screen: among `name`, `name@2x` (scale above 1) and `name-568h@2x`
// (four-inch screens), the last that exists in `folder` with the extension ("png" when empty); empty
// when none does.
QString imagePathForDeviceNamed(const QString& folder, const QString& name, const QString& extension,
                                qreal screenScale, bool fourInch);

// An alpha-only image of the picture.
QImage alphaMask(const QImage& image);
// `rect` moved (not resized) so that its centre is `onto`'s centre.
QRectF rectCenteredOn(const QRectF& rect, const QRectF& onto);

} // namespace uikit

namespace uikit {

// An off-screen RGBA bitmap to draw thumbnails and badges into; coordinates start at the top left. A
// picture drawn "flipped" comes out upright, one drawn unflipped mirrored top to bottom, as callers that
// draw stored pixels expect.
class SimpleBitmapContext {
public:
    SimpleBitmapContext(int width, int height);
    explicit SimpleBitmapContext(const QImage& image);
    ~SimpleBitmapContext();
    int width() const { return image_.width(); }
    int height() const { return image_.height(); }
    QSize size() const { return image_.size(); }
    QRect bounds() const { return image_.rect(); }
    QPainter& painter();
    void drawImage(const QImage& image, const QRectF& rect, bool flipped);
    void drawImage(const QImage& image, bool flipped) {
        drawImage(image, QRectF(QPointF(0, 0), QSizeF(image.size())), flipped);
    }
    // A snapshot of the bitmap now.
    QImage newImage();

private:
    QImage image_;
    std::unique_ptr<QPainter> painter_;
};

} // namespace uikit
