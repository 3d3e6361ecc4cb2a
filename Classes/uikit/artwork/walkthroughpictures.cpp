/*
 * Registers pictures with the catalogue, each as a name, a size in points and a function that
 * paints it into the rectangle it is given. Apart from the tour this covers the tab of a dropped
 * sheet, the about picture and the rating picture, and the last two share one badge painter. The
 * tour pages are built in two layers: a common patch is painted first, then the page's own drawing
 * on top, from small shape helpers. The helpers leave their pen and brush set on the painter, so
 * code that follows one sets its own before it draws, or relies on what was left.
 */
#include "Classes/uikit/artwork/artworkcatalogue.h"

#include "Classes/uikit/artwork/artworkpainting.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cmath>
#include <functional>

namespace uikit::art {

namespace {

// The app's badge: a stitched denim tile with a green speech bubble and three dots, its shadow below.
void paintAppBadge(QPainter& p, const QRectF& badge) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The shadow is the tile's own shape moved 3 down, so once the tile covers it a thin dark rim
    // shows only along the lower edge.
    p.setBrush(withAlpha(Qt::black, 0.18));
    p.drawRoundedRect(badge.translated(0, 3), 26, 26);
    QPainterPath clip;
    clip.addRoundedRect(badge, 26, 26);
    // The clip rounds off the corners of the denim, which is painted over the whole rectangle. The
    // restore below drops the clip and also brings back the empty pen, so the bubble and the dots
    // get no outline.
    p.save();
    p.setClipPath(clip);
    paintDenim(p, badge, pal::denimLight, pal::denimDark, -1);
    QPen seam(withAlpha(pal::thread, 0.9), 1.6);
    seam.setDashPattern({3.5, 2.5});
    p.setPen(seam);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(badge.adjusted(7, 7, -7, -7), 20, 20);
    p.restore();
    QPainterPath bubble;
    // These insets, like the corner radii, are fixed numbers that suit a badge of 112: the bubble
    // is then 112 - 48 = 64 wide and 112 - 64 = 48 high. For another size scale the painter, as
    // the rating picture does, and do not pass a smaller rectangle.
    const QRectF b = badge.adjusted(24, 28, -24, -36);
    bubble.addRoundedRect(b, 16, 16);
    QPainterPath tail;
    tail.moveTo(b.left() + 14, b.bottom() - 4);
    tail.lineTo(b.left() + 8, b.bottom() + 14);
    tail.lineTo(b.left() + 30, b.bottom() - 2);
    tail.closeSubpath();
    p.setBrush(vertical(b, pal::greenLight, pal::green));
    // The tail overlaps the bubble by a few points. Uniting the two gives one filled shape,
    // whereas simply adding the tail to the same path would leave a hole at the overlap under the
    // default odd-even fill.
    p.drawPath(bubble.united(tail));
    p.setBrush(Qt::white);
    for (int i = -1; i <= 1; ++i) {
        // Centres 15 apart with a radius of 4.5 leave a gap of 6 between the dots.
        p.drawEllipse(QPointF(b.center().x() + i * 15, b.center().y()), 4.5, 4.5);
    }
}

} // namespace

// The first-run tour: a dark denim ground, page dots, a close cross and one picture a page. A page's
// picture leaves its top for the title and text and its foot for the start button; the drawing sits on a
// stitched denim patch in between.
void Catalogue::addWalkthrough() {
    add(QStringLiteral("wt_background"), {400, 720}, [](QPainter& p, const QRectF& r) {
        paintDenim(p, r, QColor(0x1F, 0x45, 0x6E), QColor(0x0B, 0x1E, 0x33), -1);
        // For the 400 by 720 picture the glow is centred at (200, 302.4) with a radius of 280. Its
        // last stop is fully transparent and a gradient keeps its last colour beyond the radius,
        // so the corners show plain denim.
        QRadialGradient glow(QPointF(r.center().x(), r.height() * 0.42), r.width() * 0.7);
        glow.setColorAt(0, withAlpha(pal::denimLight, 0.35));
        glow.setColorAt(1, withAlpha(pal::denimLight, 0));
        p.fillRect(r, glow);
    });
    for (const bool active : {true, false}) {
        // The flag is captured by value, so each of the two drawings keeps its own state after the
        // loop has moved on.
        add(active ? QStringLiteral("page_dot_active") : QStringLiteral("page_dot_inactive"), {8, 8},
            [active](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(active ? pal::greenLight : withAlpha(Qt::white, 0.3));
                // Half a point is left free on each side so that the smoothed edge of the circle
                // is not cut off by the 8 by 8 picture.
                p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            });
    }
    for (const bool pressed : {false, true}) {
        add(pressed ? QStringLiteral("wt_close_button_pressed") : QStringLiteral("wt_close_button_normal"),
            {44, 44}, [pressed](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                // The visible disc is only 26 across in a picture of 44, running from 9 to 35 both
                // ways; the rest is an empty margin around it.
                const QRectF disc(r.center() - QPointF(13, 13), QSizeF(26, 26));
                p.setPen(QPen(withAlpha(Qt::white, 0.45), 1.2));
                // Pressing turns the disc from a faint dark tint to a stronger light one, while
                // the ring and the cross stay the same.
                p.setBrush(withAlpha(pressed ? Qt::white : Qt::black, pressed ? 0.3 : 0.2));
                p.drawEllipse(disc);
                drawGlyph(p, QStringLiteral("cancel"), disc.adjusted(4, 4, -4, -4), QBrush(Qt::white), 2.2);
            });
    }

    // The tab hanging under a dropped sheet that closes it.
    add(QStringLiteral("ribbon_close"), {64, 26}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tab;
        // The tab is full width at the top, where it meets the sheet, and narrows by 6 on each
        // side towards the bottom. In the 64 by 26 picture the right side runs from (64, 0) to
        // (58, 20), then curves round to (50, 26).
        tab.moveTo(r.topLeft());
        tab.lineTo(r.topRight());
        tab.lineTo(r.right() - 6, r.bottom() - 6);
        tab.quadTo(r.right() - 8, r.bottom(), r.right() - 14, r.bottom());
        tab.lineTo(r.left() + 14, r.bottom());
        tab.quadTo(r.left() + 8, r.bottom(), r.left() + 6, r.bottom() - 6);
        tab.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(r, pal::denimLight, pal::denim));
        p.drawPath(tab);
        QPen seam(withAlpha(pal::thread, 0.9), 1);
        seam.setDashPattern({3, 2});
        p.setPen(seam);
        p.drawLine(QPointF(r.left() + 9, r.bottom() - 3), QPointF(r.right() - 9, r.bottom() - 3));
        QPainterPath up; // the sheet goes back up
        up.moveTo(r.center().x() - 7, r.top() + 14);
        up.lineTo(r.center().x(), r.top() + 7);
        up.lineTo(r.center().x() + 7, r.top() + 14);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The arrow is an open path, and drawPath would fill it as a triangle with the brush still
        // set from the tab.
        p.setBrush(Qt::NoBrush);
        p.drawPath(up);
    });

    // The about screen's picture: the app's badge and name above the version line.
    add(QStringLiteral("about_pict"), {320, 222}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        // The heights here are counted from 0 and not from the top of the rectangle. The badge
        // takes 24 to 136 and the name is centred in 146 to 186, which leaves the last 36 points
        // of the picture empty.
        paintAppBadge(p, QRectF(r.center().x() - 56, 24, 112, 112));
        QFont f;
        // A pixel size keeps the name in proportion to the badge whatever the screen's logical
        // resolution, which a point size would follow.
        f.setPixelSize(30);
        f.setBold(true);
        p.setFont(f);
        p.setPen(pal::denimDark);
        p.drawText(QRectF(r.left(), 146, r.width(), 40), Qt::AlignCenter, QStringLiteral("Тивра"));
    });

    // The rating screen's picture: five gold stars under the app's badge.
    add(QStringLiteral("RateUs"), {280, 150}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        p.save();
        p.translate(r.center().x(), 4);
        // Scaling shrinks the badge's fixed insets, radii and stitches along with its outline.
        // With the origin moved to the middle at height 4, the 112 tile becomes 96 wide and ends
        // at height 100, clear of the stars below.
        p.scale(96.0 / 112, 96.0 / 112);
        paintAppBadge(p, QRectF(-56, 0, 112, 112));
        p.restore();
        // The stars in a row under the badge, the middle one largest.
        const auto star = [](const QPointF& c, qreal outer) {
            QPainterPath path;
            // Ten points, 36 degrees apart, alternate between the tips at the full radius and the
            // notches at 0.45 of it. The start at -90 degrees puts the first tip straight up,
            // because y grows downwards.
            for (int i = 0; i < 10; ++i) {
                const qreal radius = i % 2 ? outer * 0.45 : outer;
                const qreal angle = -M_PI / 2 + i * M_PI / 5;
                const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
                i ? path.lineTo(point) : path.moveTo(point);
            }
            path.closeSubpath();
            return path;
        };
        const qreal sizes[] = {13, 15, 18, 15, 13};
        for (int i = 0; i < 5; ++i) {
            // The centres are 40 apart around the middle, so at a width of 280 they fall at 60,
            // 100, 140, 180 and 220. A larger star is also raised slightly: the middle one sits at
            // 126 - 1.8 = 124.2, the outer ones at 124.7.
            const QPointF c(r.center().x() + (i - 2) * 40, 126 - sizes[i] * 0.1);
            const QPainterPath s = star(c, sizes[i]);
            p.setPen(QPen(QColor(190, 130, 20), 1.2));
            p.setBrush(vertical(s.boundingRect(), QColor(255, 222, 89), QColor(245, 170, 30)));
            p.drawPath(s);
        }
    });

    // The patch every picture stands on, and the shapes they share.
    const auto patch = [](QPainter& p, const QPointF& c, qreal radius) {
        p.setRenderHint(QPainter::Antialiasing);
        // The light comes from the upper left. For a radius of 92 the gradient reaches 119.6 from
        // its shifted centre, while the far edge at the lower right is about 134 away, so that rim
        // is evenly dark.
        QRadialGradient g(c - QPointF(radius * 0.3, radius * 0.35), radius * 1.3);
        g.setColorAt(0, pal::denimLight);
        g.setColorAt(1, pal::denimDark);
        p.setPen(QPen(withAlpha(Qt::black, 0.35), 2));
        p.setBrush(g);
        p.drawEllipse(c, radius, radius);
        QPen seam(withAlpha(pal::thread, 0.9), 1.6);
        seam.setDashPattern({3.5, 2.5});
        p.setPen(seam);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, radius - 7, radius - 7);
    };
    const auto bubble = [](QPainter& p, const QRectF& box, const QColor& fill, bool tailLeft) {
        QPainterPath path;
        // The corners follow the height, so bubbles of different sizes look alike: a height of 58
        // gives a radius of 17.4.
        path.addRoundedRect(box, box.height() * 0.3, box.height() * 0.3);
        QPainterPath tail;
        const qreal x = tailLeft ? box.left() + box.width() * 0.22 : box.right() - box.width() * 0.22;
        const qreal dir = tailLeft ? -1 : 1;
        // The foot of the tail is 20 wide and starts 2 inside the box so that the shapes overlap.
        // The tip lies 14 towards the chosen side and 16 below the box, so a caller must leave
        // that room under the rectangle it passes.
        tail.moveTo(x - 10, box.bottom() - 2);
        tail.lineTo(x + dir * 14, box.bottom() + 16);
        tail.lineTo(x + 10, box.bottom() - 2);
        tail.closeSubpath();
        // The union gives a single outline. Drawn separately, the border would run across the
        // joint between bubble and tail.
        path = path.united(tail);
        p.setPen(QPen(withAlpha(Qt::black, 0.25), 1.5));
        p.setBrush(vertical(box, fill.lighter(120), fill.darker(108)));
        p.drawPath(path);
    };
    const auto face = [](QPainter& p, const QPointF& c, qreal r, const QColor& ink) {
        p.setPen(QPen(ink, r * 0.16, Qt::SolidLine, Qt::RoundCap));
        // With round caps a single point is drawn as a dot as wide as the pen, so these are the
        // eyes: for r = 20 they are 3.2 across and 7 to either side of the middle.
        p.drawPoint(c + QPointF(-r * 0.35, -r * 0.2));
        p.drawPoint(c + QPointF(r * 0.35, -r * 0.2));
        p.setPen(QPen(ink, r * 0.1, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree and negative ones run clockwise from three o'clock.
        // The arc goes from -20 to -160 degrees through the bottom, which makes a smile.
        p.drawArc(QRectF(c.x() - r * 0.5, c.y() - r * 0.35, r, r * 0.8), -20 * 16, -140 * 16);
    };
    const auto person = [](QPainter& p, const QPointF& c, qreal s, const QColor& fill) {
        p.setPen(QPen(withAlpha(Qt::white, 0.9), 2.5));
        // One gradient box covers both head and body, so the shading runs on from one to the
        // other.
        p.setBrush(vertical(QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s), fill.lighter(125), fill.darker(110)));
        p.drawEllipse(c + QPointF(0, -s * 0.55), s * 0.5, s * 0.5);
        QPainterPath body;
        body.moveTo(c + QPointF(-s * 0.85, s * 0.95));
        // The control points pull the shoulders up to about 0.28 s below c, while the head ends
        // 0.05 s above it, so a gap remains between the two.
        body.cubicTo(c + QPointF(-s * 0.85, s * 0.05), c + QPointF(s * 0.85, s * 0.05),
                     c + QPointF(s * 0.85, s * 0.95));
        body.closeSubpath();
        p.drawPath(body);
    };
    const QSize size(300, 410);
    // Page drawings use these coordinates directly. With the radius of 92 the patch covers 148 to
    // 332 of the 410 points in height.
    const QPointF centre(150, 240); // between the texts above and the button below
    const qreal radius = 92;
    using Picture = std::function<void(QPainter&)>;
    // The order of the list decides the picture names: the first entry becomes walkthroughs_1 and
    // the seventh walkthroughs_7, so inserting a page renames the ones after it. The entries
    // capture by value and hold their own copies of the helpers and the centre.
    const QList<Picture> pages{
        // Welcome: two chatting bubbles.
        [=](QPainter& p) {
            bubble(p, QRectF(centre.x() - 66, centre.y() - 52, 92, 58), pal::blue, true);
            // Painted second, the green bubble covers the lower right corner of the blue one. Its
            // middle is at (176, 265), which is where the second of the three dots goes.
            bubble(p, QRectF(centre.x() - 18, centre.y() - 2, 88, 54), pal::green, false);
            face(p, QPointF(centre.x() - 20, centre.y() - 24), 20, Qt::white);
            // The face leaves a white pen and no brush, the reverse of what the filled dots need.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            for (int i = 0; i < 3; ++i) {
                p.drawEllipse(QPointF(centre.x() + 8 + i * 18, centre.y() + 25), 5, 5);
            }
        },
        // Calls: a handset with sound waves.
        [=](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(
                vertical(QRectF(centre - QPointF(40, 40), QSizeF(80, 80)), pal::greenLight, pal::greenDark));
            p.drawEllipse(centre, 44, 44);
            QPainterPath handset;
            handset.moveTo(centre + QPointF(-24, -20));
            handset.cubicTo(centre + QPointF(-30, 10), centre + QPointF(-8, 30), centre + QPointF(22, 24));
            handset.lineTo(centre + QPointF(24, 12));
            handset.lineTo(centre + QPointF(10, 6));
            handset.lineTo(centre + QPointF(2, 12));
            handset.cubicTo(centre + QPointF(-6, 8), centre + QPointF(-12, 0), centre + QPointF(-14, -8));
            handset.lineTo(centre + QPointF(-8, -16));
            handset.lineTo(centre + QPointF(-14, -28));
            handset.closeSubpath();
            p.setBrush(Qt::white);
            p.drawPath(handset);
            p.setBrush(Qt::NoBrush);
            for (int i = 0; i < 3; ++i) {
                p.setPen(QPen(withAlpha(Qt::white, 0.85 - i * 0.22), 4, Qt::SolidLine, Qt::RoundCap));
                // The waves have radii of 56, 70 and 84, outside the disc of 44 and within the
                // patch of 92, and they fade from 0.85 to 0.63 to 0.41. Each spans 20 to 70
                // degrees, the upper right.
                const qreal d = 56 + i * 14;
                p.drawArc(QRectF(centre.x() - d, centre.y() - d, 2 * d, 2 * d), 20 * 16, 50 * 16);
            }
        },
        // Emotions: a tilted snapshot with a heart.
        [=](QPainter& p) {
            p.save();
            // The origin moves to the centre first so that the snapshot turns about its own
            // middle. The restore further down undoes the tilt, and the heart is drawn upright.
            p.translate(centre);
            p.rotate(-8);
            const QRectF frame(-62, -50, 124, 100);
            p.setPen(QPen(withAlpha(Qt::black, 0.3), 1.5));
            p.setBrush(Qt::white);
            p.drawRoundedRect(frame, 4, 4);
            // The lower border is 22 against 8 on the other sides, like an instant print.
            const QRectF photo = frame.adjusted(8, 8, -8, -22);
            p.fillRect(photo, vertical(photo, pal::paleTeal, pal::blue));
            QPainterPath hills;
            hills.moveTo(photo.bottomLeft());
            hills.lineTo(photo.left() + 34, photo.top() + 30);
            hills.lineTo(photo.left() + 58, photo.bottom() - 18);
            hills.lineTo(photo.left() + 78, photo.top() + 38);
            hills.lineTo(photo.bottomRight());
            hills.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(pal::green);
            p.drawPath(hills);
            p.setBrush(QColor(0xFF, 0xD5, 0x4F));
            p.drawEllipse(QPointF(photo.right() - 18, photo.top() + 14), 8, 8);
            p.restore();
            QPainterPath heart;
            const QPointF h = centre + QPointF(48, 40);
            heart.moveTo(h + QPointF(0, 20));
            // Two mirrored curves run from the bottom tip to the notch and back, so the outline
            // ends where it began and needs no closing line.
            heart.cubicTo(h + QPointF(-34, -2), h + QPointF(-16, -26), h + QPointF(0, -10));
            heart.cubicTo(h + QPointF(16, -26), h + QPointF(34, -2), h + QPointF(0, 20));
            p.setPen(QPen(Qt::white, 2.5));
            p.setBrush(
                vertical(QRectF(h - QPointF(20, 20), QSizeF(40, 40)), pal::red.lighter(125), pal::redDark));
            p.drawPath(heart);
        },
        // SMS: a phone with a message on its screen.
        [=](QPainter& p) {
            const QRectF phone(centre.x() - 36, centre.y() - 64, 72, 128);
            p.setPen(QPen(withAlpha(Qt::black, 0.4), 1.5));
            p.setBrush(vertical(phone, QColor(0x44, 0x4B, 0x54), QColor(0x1C, 0x20, 0x25)));
            p.drawRoundedRect(phone, 12, 12);
            const QRectF screen = phone.adjusted(6, 16, -6, -20);
            p.fillRect(screen, vertical(screen, pal::paleTeal, Qt::white));
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, 0.5));
            p.drawEllipse(QPointF(phone.center().x(), phone.bottom() - 10), 5, 5);
            // The message starts on the screen but reaches 30 past the phone's right edge. The
            // text below uses the same rectangle and so is centred in the bubble without its tail.
            bubble(p, QRectF(centre.x() - 8, centre.y() - 38, 74, 42), pal::green, true);
            QFont f;
            f.setBold(true);
            f.setPixelSize(17);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(centre.x() - 8, centre.y() - 38, 74, 42), Qt::AlignCenter,
                       QStringLiteral("SMS"));
        },
        // Mail: an envelope with an unread count.
        [=](QPainter& p) {
            const QRectF env(centre.x() - 62, centre.y() - 40, 124, 82);
            p.setPen(QPen(withAlpha(Qt::black, 0.3), 1.5));
            p.setBrush(vertical(env, Qt::white, pal::grey));
            p.drawRoundedRect(env, 6, 6);
            p.setPen(QPen(pal::greyDark, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPainterPath flap;
            flap.moveTo(env.topLeft() + QPointF(6, 6));
            flap.lineTo(env.center() + QPointF(0, 6));
            flap.lineTo(env.topRight() + QPointF(-6, 6));
            p.drawPath(flap);
            // The count sits on the envelope's top right corner and is drawn after the flap lines
            // so that it covers them. The digit takes its white from the pen of the ring.
            const QPointF b = env.topRight() + QPointF(-4, 2);
            p.setPen(QPen(Qt::white, 2.5));
            p.setBrush(
                vertical(QRectF(b - QPointF(18, 18), QSizeF(36, 36)), pal::red.lighter(120), pal::redDark));
            p.drawEllipse(b, 18, 18);
            QFont f;
            f.setBold(true);
            f.setPixelSize(20);
            p.setFont(f);
            p.drawText(QRectF(b - QPointF(18, 18), QSizeF(36, 36)), Qt::AlignCenter, QStringLiteral("1"));
        },
        // Both networks: two linked bubbles.
        [=](QPainter& p) {
            bubble(p, QRectF(centre.x() - 78, centre.y() - 46, 84, 56), pal::green, true);
            // The boxes overlap by 10 across and 16 down, which makes the two bubbles look joined.
            bubble(p, QRectF(centre.x() - 4, centre.y() - 6, 84, 56), QColor(0xF0, 0x8A, 0x24), false);
            face(p, QPointF(centre.x() - 36, centre.y() - 18), 18, Qt::white);
            QFont f;
            f.setBold(true);
            f.setPixelSize(20);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(QRectF(centre.x() - 4, centre.y() - 6, 84, 56), Qt::AlignCenter,
                       QStringLiteral("UVO"));
        },
        // Friends: three people waiting.
        [=](QPainter& p) {
            person(p, centre + QPointF(-46, 10), 30, pal::blue);
            person(p, centre + QPointF(46, 10), 30, QColor(0xF0, 0x8A, 0x24));
            // The middle person comes last and is larger, so it stands in front. Its body reaches
            // about 12 over each neighbour, and the white outline keeps the figures apart.
            person(p, centre + QPointF(0, -2), 38, pal::green);
        },
    };
    for (int i = 0; i < pages.size(); ++i) {
        const Picture paint = pages[i];
        add(QStringLiteral("walkthroughs_%1").arg(i + 1), size, [=](QPainter& p, const QRectF& r) {
            p.save();
            // Pages are drawn in coordinates that start at zero, so the origin is moved to
            // wherever the rectangle begins.
            p.translate(r.topLeft());
            // The patch has to come first: it would otherwise cover the drawing, and it also turns
            // on the antialiasing that the page drawings do not set themselves.
            patch(p, centre, radius);
            paint(p);
            p.restore();
        });
    }
}

} // namespace uikit::art
