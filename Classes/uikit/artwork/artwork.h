// The app's pictures, painted in code in one set: the "jeans" scheme's denim bars, light lists and green
// accents, the bar buttons, tab icons, styled buttons, badges, switches and sliders, and the emoticons.
// Every picture name the code uses resolves here ("jeans.navbar.png", "back_icon", "smile_big@2x.png").
// Pictures are drawn at the asked scale, so they stay sharp on any screen. Main thread (it caches),
// apart from prepare().
#pragma once

#include <QIcon>
#include <QImage>
#include <QMargins>
#include <QSize>
#include <QString>
#include <QStringList>

class QPainter;
class QRectF;

namespace uikit {

class Artwork {
public:
    // The picture, drawn at `scale` (its devicePixelRatio); a null image for an unknown name.
    static QImage image(const QString& name, qreal scale = 1);
    static bool contains(const QString& name);
    // An icon of the picture drawn at `scale`, the same as one made from image(name, scale), but drawn
    // only when the icon is first painted or asked for a pixmap.
    static QIcon icon(const QString& name, qreal scale = 1);
    // Draws the picture straight into `target`, scaled from its point size, and keeps no image: for a
    // picture as large as the window, which image() would keep for good (a window-sized background
    // costs 1.1 MiB as an image). Nothing is drawn for an unknown name.
    static void paint(QPainter& painter, const QString& name, const QRectF& target);
    // The picture drawn at `scale` like image(), but not kept by the catalogue: the caller keeps it
    // while it shows it (the tour's large page pictures, seen once an install). A picture drawn ahead
    // by prepare() is handed over, once, instead of being drawn again.
    static QImage render(const QString& name, qreal scale = 1);
    // render() without the clear margin around what the picture paints (one clear pixel stays around
    // it): the tour's page pictures paint a disc in the middle of a tall page.
    struct Painted {
        QImage image; // null when nothing is painted
        QRect part;   // where the image lies among the whole picture's pixels
        QSize whole;  // the whole picture's size in pixels, as render() draws it
    };
    static Painted renderPainted(const QString& name, qreal scale);
    // Size in points; empty for an unknown name.
    static QSize pointSize(const QString& name);
    // Where a stretchable picture may stretch: the caps that stay as drawn.
    static QMargins stretchCaps(const QString& name);
    // Every name the catalogue knows, for the gallery and for the tests.
    static QStringList knownNames();
    // Any thread: reads the catalogue and draws these pictures at `scale` ahead, for the main thread's
    // image() or render() to take instead of drawing them itself (a start draws its first screen's pictures
    // while the main thread is busy elsewhere). A picture asked for before it is ready is drawn as usual.
    static void prepare(const QStringList& names, qreal scale);
    // Makes the appearance scheme and the renderers load their pictures from here.
    static void install();

    // "smile_big@2x.png" -> "smile_big"; "jeans.navbar.png" -> "jeans.navbar".
    static QString baseName(const QString& name);
};

} // namespace uikit
