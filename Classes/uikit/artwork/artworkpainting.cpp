/*
 * Paints the shared parts that the picture families are built from, keeping nothing between calls.
 * Glyphs are made as paths in fractions of a box, then filled or stroked, over a shadow if one is
 * asked for. Buttons are layered: a copy one unit lower for the edge, then a gradient face with
 * its border. Denim is tiled from one small strip where the painter's units match the device's
 * pixels, and otherwise woven in place. paintDenim and drawGlyph put the painter's state back,
 * while the button and emoji calls leave their pen, brush, font or hints set on it.
 */
#include "Classes/uikit/artwork/artworkpainting.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cmath>

namespace uikit::art {

namespace {

// Has to stay a whole number. paintDenim takes it as an int for the strip's width, 16 * 3 = 48
// pixels, and the threads meet where two strips join only because that width is a multiple of the
// gap.
constexpr qreal kThreadGap = 3; // between two threads of the weave, along either axis
// The weave is laid as strips of this many thread gaps, side by side.
constexpr int kStripGaps = 16;
// Cloth taller than this on the screen is woven thread by thread rather than made into one strip.
constexpr int kTallestStrip = 4096;

// The weave's threads, light ones and the shadows between them, at 45 degrees over `area`: a light
// thread runs where x + y = origin.x() + origin.y() + a multiple of the gap.
void paintThreads(QPainter& p, const QRectF& area, QPointF origin) {
    // How far the area's corner lies past the last light thread. With left 10, top 0 and the
    // origin at 0, 0 the phase is 1, and for a height of 20 the first thread starts at x = 10 - 20
    // - 1 - 3 = -14 on the bottom edge, where x + y = 6, a multiple of 3.
    const qreal phase = std::fmod(area.left() + area.top() - origin.x() - origin.y(), kThreadGap);
    // A thread moves right by the area's height as it climbs, so the first must start that far
    // left to cover the top left corner. The extra gap is for a negative phase, which fmod gives
    // when the corner lies before the origin.
    const qreal first = area.left() - area.height() - phase - kThreadGap;
    const QColor colours[] = {withAlpha(Qt::white, 0.05), withAlpha(Qt::black, 0.06)};
    for (int shade = 0; shade < 2; ++shade) {
        p.setPen(QPen(colours[shade], 1));
        // The second pass starts half a gap later, 1.5 units, which puts each shadow midway
        // between two light threads.
        for (qreal x = first + shade * kThreadGap / 2; x < area.right() + kThreadGap; x += kThreadGap) {
            // Threads near the sides run out of the area, so the caller has to set the clip.
            p.drawLine(QPointF(x, area.bottom()), QPointF(x + area.height(), area.top()));
        }
    }
}

// Glyphs, drawn in a square box.
QPainterPath glyph(const QString& name, const QRectF& box) {
    // Stays empty for a name not listed below, and drawing it then paints nothing.
    QPainterPath path;
    const qreal x = box.x(), y = box.y(), w = box.width(), h = box.height();
    // Maps fractions of the box to points: 0, 0 is the top left and 1, 1 the bottom right. Radii
    // below are taken from the width alone, so a box that is not square would bend the
    // proportions.
    const auto pt = [&](qreal fx, qreal fy) { return QPointF(x + fx * w, y + fy * h); };
    if (name == QLatin1String("back") || name == QLatin1String("left")) {
        path.moveTo(pt(0.62, 0.18));
        path.lineTo(pt(0.3, 0.5));
        path.lineTo(pt(0.62, 0.82));
    } else if (name == QLatin1String("right")) {
        path.moveTo(pt(0.38, 0.18));
        path.lineTo(pt(0.7, 0.5));
        path.lineTo(pt(0.38, 0.82));
    } else if (name == QLatin1String("cancel")) {
        path.moveTo(pt(0.28, 0.28));
        path.lineTo(pt(0.72, 0.72));
        path.moveTo(pt(0.72, 0.28));
        path.lineTo(pt(0.28, 0.72));
    } else if (name == QLatin1String("check")) {
        path.moveTo(pt(0.22, 0.52));
        path.lineTo(pt(0.42, 0.72));
        path.lineTo(pt(0.78, 0.3));
    } else if (name == QLatin1String("plus")) {
        path.moveTo(pt(0.5, 0.22));
        path.lineTo(pt(0.5, 0.78));
        path.moveTo(pt(0.22, 0.5));
        path.lineTo(pt(0.78, 0.5));
    } else if (name == QLatin1String("side")) {
        for (qreal fy : {0.3, 0.5, 0.7}) {
            path.moveTo(pt(0.24, fy));
            path.lineTo(pt(0.76, fy));
        }
    } else if (name == QLatin1String("trash")) {
        path.moveTo(pt(0.24, 0.3));
        path.lineTo(pt(0.76, 0.3));
        path.moveTo(pt(0.42, 0.3));
        path.lineTo(pt(0.44, 0.2));
        path.lineTo(pt(0.56, 0.2));
        path.lineTo(pt(0.58, 0.3));
        path.moveTo(pt(0.3, 0.36));
        path.lineTo(pt(0.34, 0.8));
        path.lineTo(pt(0.66, 0.8));
        path.lineTo(pt(0.7, 0.36));
        path.moveTo(pt(0.45, 0.44));
        path.lineTo(pt(0.46, 0.7));
        path.moveTo(pt(0.55, 0.44));
        path.lineTo(pt(0.54, 0.7));
    } else if (name == QLatin1String("gear")) {
        const QPointF c = pt(0.5, 0.5);
        // Sixteen points, 22.5 degrees apart, alternate between the two radii, which gives eight
        // teeth.
        const qreal outer = w * 0.3, inner = w * 0.22;
        for (int i = 0; i < 16; ++i) {
            const qreal a = i * M_PI / 8;
            const qreal radius = (i % 2 == 0) ? outer : inner;
            const QPointF q(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
            i == 0 ? path.moveTo(q) : path.lineTo(q);
        }
        path.closeSubpath();
        // The path keeps the default odd-even fill, so this circle inside the outline becomes a
        // hole when the gear is filled.
        path.addEllipse(c, w * 0.09, w * 0.09);
    } else if (name == QLatin1String("newmessage")) {
        path.moveTo(pt(0.2, 0.78));
        path.lineTo(pt(0.28, 0.58));
        path.lineTo(pt(0.66, 0.2));
        path.lineTo(pt(0.8, 0.34));
        path.lineTo(pt(0.42, 0.72));
        path.closeSubpath();
        path.moveTo(pt(0.58, 0.28));
        path.lineTo(pt(0.72, 0.42));
    } else if (name == QLatin1String("bubble") || name == QLatin1String("chatmenu")) {
        path.addRoundedRect(QRectF(pt(0.16, 0.2), pt(0.84, 0.68)), w * 0.12, w * 0.12);
        path.moveTo(pt(0.3, 0.68));
        path.lineTo(pt(0.26, 0.84));
        path.lineTo(pt(0.46, 0.68));
        // The menu variant is the same bubble with three dots in it.
        if (name == QLatin1String("chatmenu")) {
            for (qreal fx : {0.35, 0.5, 0.65}) {
                path.addEllipse(pt(fx, 0.44), w * 0.035, w * 0.035);
            }
        }
    } else if (name == QLatin1String("confmenu") || name == QLatin1String("contacts")) {
        path.addEllipse(pt(0.38, 0.34), w * 0.11, w * 0.11);
        path.moveTo(pt(0.16, 0.8));
        path.cubicTo(pt(0.16, 0.54), pt(0.6, 0.54), pt(0.6, 0.8));
        path.addEllipse(pt(0.66, 0.3), w * 0.09, w * 0.09);
        path.moveTo(pt(0.64, 0.5));
        path.cubicTo(pt(0.78, 0.48), pt(0.86, 0.6), pt(0.86, 0.74));
    } else if (name == QLatin1String("chats")) {
        path.addRoundedRect(QRectF(pt(0.12, 0.16), pt(0.7, 0.56)), w * 0.1, w * 0.1);
        path.moveTo(pt(0.24, 0.56));
        path.lineTo(pt(0.2, 0.7));
        path.lineTo(pt(0.38, 0.56));
        path.moveTo(pt(0.76, 0.34));
        path.lineTo(pt(0.88, 0.34));
        path.lineTo(pt(0.88, 0.72));
        path.lineTo(pt(0.8, 0.72));
        path.lineTo(pt(0.82, 0.84));
        path.lineTo(pt(0.68, 0.72));
        path.lineTo(pt(0.4, 0.72));
        path.lineTo(pt(0.4, 0.62));
    } else if (name == QLatin1String("calls")) {
        path.moveTo(pt(0.3, 0.16));
        path.cubicTo(pt(0.18, 0.22), pt(0.14, 0.34), pt(0.2, 0.48));
        path.cubicTo(pt(0.32, 0.7), pt(0.46, 0.8), pt(0.62, 0.86));
        path.cubicTo(pt(0.74, 0.9), pt(0.84, 0.84), pt(0.86, 0.74));
        path.lineTo(pt(0.7, 0.62));
        path.lineTo(pt(0.6, 0.7));
        path.cubicTo(pt(0.46, 0.62), pt(0.38, 0.54), pt(0.32, 0.42));
        path.lineTo(pt(0.4, 0.32));
        path.closeSubpath();
    } else if (name == QLatin1String("profile")) {
        path.addEllipse(QRectF(pt(0.12, 0.12), pt(0.88, 0.88)));
        path.addEllipse(pt(0.5, 0.42), w * 0.13, w * 0.13);
        path.moveTo(pt(0.26, 0.78));
        path.cubicTo(pt(0.3, 0.58), pt(0.7, 0.58), pt(0.74, 0.78));
    } else if (name == QLatin1String("search")) {
        path.addEllipse(pt(0.44, 0.44), w * 0.24, w * 0.24);
        path.moveTo(pt(0.62, 0.62));
        path.lineTo(pt(0.84, 0.84));
    } else if (name == QLatin1String("send")) {
        path.moveTo(pt(0.14, 0.46));
        path.lineTo(pt(0.86, 0.18));
        path.lineTo(pt(0.62, 0.84));
        path.lineTo(pt(0.48, 0.56));
        path.closeSubpath();
        // The outline is already closed; this adds the fold from the notch to the tip. It shows
        // because this glyph is stroked.
        path.moveTo(pt(0.48, 0.56));
        path.lineTo(pt(0.86, 0.18));
    } else if (name == QLatin1String("grid")) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Cells start at 0.18, 0.41 and 0.64 and are 0.18 wide, so the gaps are 0.05 and
                // the grid ends at 0.82, as far from the edge as it began.
                path.addRect(QRectF(pt(0.18 + i * 0.23, 0.18 + j * 0.23), QSizeF(w * 0.18, h * 0.18)));
            }
        }
    }
    return path;
}

bool glyphIsFilled(const QString& name) {
    // These are solid shapes. The other glyphs have open lines, which a fill would close into
    // blobs, so a new glyph made of closed shapes has to be listed here to be filled.
    return name == QLatin1String("calls") || name == QLatin1String("grid") || name == QLatin1String("gear");
}

// The outline of a back button: pointing left, its other corners rounded.
QPainterPath backButtonFace(const QRectF& face) {
    QPainterPath arrow;
    // The point takes 0.42 of the height: a face 27 tall has its slanted edges end 11.34 from the
    // left. The face must be wider than this plus the 4 units of the rounded corners, or the
    // outline crosses itself.
    const qreal tip = face.height() * 0.42;
    arrow.moveTo(face.left(), face.center().y());
    arrow.lineTo(face.left() + tip, face.top());
    arrow.lineTo(face.right() - 4, face.top());
    // The curve's control point is the corner itself, which rounds it over 4 units each way.
    arrow.quadTo(face.topRight(), QPointF(face.right(), face.top() + 4));
    arrow.lineTo(face.right(), face.bottom() - 4);
    arrow.quadTo(face.bottomRight(), QPointF(face.right() - 4, face.bottom()));
    arrow.lineTo(face.left() + tip, face.bottom());
    arrow.closeSubpath();
    return arrow;
}

} // namespace

QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
    // The gradient is tied to the rectangle, not to the shape it later fills. Parts of a shape
    // above or below the rectangle get the plain end colour.
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

QColor withAlpha(QColor c, double a) {
    // Replaces the opacity the colour had rather than multiplying it; the range is 0 to 1.
    c.setAlphaF(static_cast<float>(a));
    return c;
}

// The denim weave: fine diagonal threads over a gradient, with a stitched seam.
void paintDenim(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom, qreal seamY) {
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    const QTransform& transform = p.transform();
    // The painter's transform leaves out the device's pixel ratio. On a device with a ratio of 2 a
    // strip made from the transformed size would have too few pixels and be enlarged, so only a
    // ratio of 1 takes the strip.
    const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    const QRectF onScreen = transform.mapRect(r);
    // A rotated or sheared painter is left out as well, since the strip can only be laid upright,
    // and so is an empty area, which would give an image without pixels.
    if (transform.type() <= QTransform::TxScale && ratio == 1.0 && onScreen.width() > 0 &&
        onScreen.height() > 0 && onScreen.height() <= kTallestStrip) {
        // The cloth repeats every few pixels across: one strip of it, gradient and threads, is made and
        // laid side by side, which costs a tenth of drawing every thread over the whole area. Its
        // threads lie that far apart on the screen, whatever the drawing's scale.
        const int stripWidth = kStripGaps * int(kThreadGap);
        // Rounded up so that a fractional height keeps its last row: 44.4 needs 45 rows. With 44
        // the brush would start over and show the top colour along the bottom edge.
        const int height = qCeil(onScreen.height());
        QImage strip(stripWidth, height, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, and the gradient is blended over them, so they have
        // to be cleared first.
        strip.fill(Qt::transparent);
        {
            // Lives in its own block so that painting on the strip has ended before the brush
            // takes the image.
            QPainter sp(&strip);
            // Keeps the threads as smooth or as hard as the caller's painter would draw them
            // directly.
            sp.setRenderHints(p.renderHints());
            // Uses the exact height, not the rounded one, so the gradient reaches its bottom
            // colour where the cloth ends.
            const QRectF whole(0, 0, stripWidth, onScreen.height());
            sp.fillRect(strip.rect(), vertical(whole, top, bottom));
            sp.setClipRect(strip.rect());
            // A thread that leaves the strip on one side comes back on the other.
            paintThreads(sp, whole.adjusted(-kThreadGap, 0, kThreadGap, 0), QPointF(0, 0));
        }
        QBrush cloth(strip);
        // A texture brush repeats from the coordinate origin in both directions. Without this
        // shift, cloth lower down would begin partway through its gradient and wrap round.
        cloth.setTransform(QTransform::fromTranslate(onScreen.left(), onScreen.top()));
        // With no transform one strip pixel lands on one device pixel. The clip set above stays
        // where it was.
        p.setWorldTransform(QTransform());
        p.fillRect(onScreen, cloth);
        p.setWorldTransform(transform);
    } else {
        // Here the threads are spaced in the drawing's own units and counted from the area's
        // corner, so they grow with the painter's scale, unlike those of the strip.
        p.fillRect(r, vertical(r, top, bottom));
        paintThreads(p, r, r.topLeft());
    }
    if (seamY >= 0) {
        QPen seam(withAlpha(pal::thread, 0.85), 1.2);
        // Dash lengths count in pen widths: stitches of 3 * 1.2 = 3.6 with gaps of 2.5 * 1.2 = 3.
        seam.setDashPattern({3, 2.5});
        p.setPen(seam);
        p.drawLine(QPointF(r.left(), r.top() + seamY), QPointF(r.right(), r.top() + seamY));
    }
    p.restore();
}

void drawGlyph(QPainter& p, const QString& name, const QRectF& box, const QBrush& brush, qreal stroke,
               const QColor& shadow) {
    const QPainterPath path = glyph(name, box);
    const auto draw = [&](const QBrush& b, const QPointF& offset) {
        p.save();
        p.translate(offset);
        // The stroke width matters only to outlined glyphs; a filled one ignores it.
        if (glyphIsFilled(name)) {
            p.setPen(Qt::NoPen);
            p.setBrush(b);
            p.drawPath(path);
        } else {
            // The pen takes the whole brush, so a gradient runs across the strokes as one picture.
            p.setPen(QPen(b, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
        p.restore();
    };
    // Drawn first so that the glyph covers all but its lower edge. The default colour is invalid
    // and means no shadow.
    if (shadow.isValid()) {
        draw(shadow, QPointF(0, 1));
    }
    draw(brush, QPointF(0, 0));
}

ButtonColours buttonColours(const QString& colour, bool pressed) {
    ButtonColours c;
    if (colour == QLatin1String("green")) {
        c = {pal::greenLight, pal::green, pal::greenDark};
    } else if (colour == QLatin1String("red")) {
        c = {QColor(0xEE, 0x6A, 0x52), pal::red, pal::redDark};
    } else if (colour == QLatin1String("blue")) {
        c = {QColor(0x6F, 0xAA, 0xE6), pal::blue, pal::blueDark};
    } else if (colour == QLatin1String("denim")) {
        // Translucent whites, so the cloth underneath shows through the button.
        c = {withAlpha(Qt::white, 0.22), withAlpha(Qt::white, 0.06), withAlpha(pal::navy, 0.7)};
    } else { // grey
        c = {QColor(0xFA, 0xFB, 0xFC), pal::grey, pal::greyDark};
    }
    if (pressed) {
        // Divides the brightness by 1.18 and keeps the opacity: the translucent white of a denim
        // button turns from 255 to about 216. The border stays the same when pressed.
        c.top = c.top.darker(118);
        c.bottom = c.bottom.darker(112);
    }
    return c;
}

void paintBackButton(QPainter& p, const QRectF& face, const ButtonColours& c, double highlight) {
    const QPainterPath arrow = backButtonFace(face);
    // Unlike paintButton this does not turn antialiasing on, so the caller has to, or the slanted
    // edges come out jagged.
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::white, highlight));
    // An opaque face hides all of this but a line along the bottom; a denim face lets it shine
    // through.
    p.drawPath(arrow.translated(0, 1));
    p.setBrush(vertical(face, c.top, c.bottom));
    p.setPen(QPen(c.border, 1));
    p.drawPath(arrow);
}

// A glossy rounded button face.
void paintButton(QPainter& p, const QRectF& r, const ButtonColours& c, qreal radius, bool darkBack,
                 bool pressed) {
    p.setRenderHint(QPainter::Antialiasing);
    // The half units put the border's middle on pixel centres at scale 1. The bottom keeps room
    // for the copy moved down: in a button 30 tall the face ends at 28.5 on a dark background and
    // its shadow at 29.5, or at 29 and 30 on a light one.
    const QRectF face = r.adjusted(0.5, 0.5, -0.5, darkBack ? -1.5 : -1.0);
    // Bottom highlight (light background) or deep shadow (dark background).
    p.setPen(Qt::NoPen);
    p.setBrush(darkBack ? withAlpha(Qt::black, 0.35) : withAlpha(Qt::white, 0.8));
    p.drawRoundedRect(face.translated(0, 1), radius, radius);
    p.setBrush(vertical(face, c.top, c.bottom));
    p.setPen(QPen(c.border, 1));
    p.drawRoundedRect(face, radius, radius);
    if (!pressed) {
        p.setPen(QPen(withAlpha(Qt::white, 0.35), 1));
        p.setBrush(Qt::NoBrush);
        // One unit further in with a radius one smaller, so this line runs parallel to the border.
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    } else {
        p.setPen(QPen(withAlpha(Qt::black, 0.15), 1));
        p.setBrush(Qt::NoBrush);
        // A dark line set slightly lower at the top replaces the light one, so the face looks
        // pushed in.
        p.drawRoundedRect(face.adjusted(1, 1.5, -1, -1), radius - 1, radius - 1);
    }
}

void paintEmoji(QPainter& p, const QRectF& r, const QString& emoji) {
    QFont font(QStringLiteral("Noto Color Emoji"));
    // A box 30 tall gives 25 pixels, leaving some room around the emoji. The result must not round
    // to 0, which QFont refuses, so the box has to be at least about 0.6 tall.
    font.setPixelSize(qRound(r.height() * 0.84));
    p.setFont(font);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawText(r, Qt::AlignCenter, emoji);
}

} // namespace uikit::art
