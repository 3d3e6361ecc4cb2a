/*
 * Registers stretchable button faces, back buttons, page arrows and hint arrows, each under a text
 * name. An add call hands over the name, the size in points, a painter lambda and, for a picture
 * that stretches, the margins that stay fixed, in the order left, top, right, bottom. Names are
 * built from loop values or read from a table, and the lambdas capture those values by copy, so no
 * painter refers to a loop variable that has gone. The faces themselves come from paintButton and
 * paintBackButton, while the hint arrows are built here as paths.
 */
#include "Classes/uikit/artwork/artworkcatalogue.h"

#include "Classes/uikit/artwork/artworkpainting.h"

#include <QPainter>
#include <QPainterPath>

namespace uikit::art {

void Catalogue::addButtons() {
    // Styled buttons: big and small, four colours, light and dark backgrounds, pressed and inactive.
    for (const QString& size : {QStringLiteral("big"), QStringLiteral("small")}) {
        // The size must leave a middle between the 12-point margins used below: 60 by 44 leaves 36
        // by 20, and 40 by 32 leaves 16 by 8.
        const QSize pt = size == QLatin1String("big") ? QSize(60, 44) : QSize(40, 32);
        // Both radii stay under the 12-point margins, so the round corners lie within the fixed
        // part of the picture.
        const qreal radius = size == QLatin1String("big") ? 8 : 6;
        for (const QString& colour : {QStringLiteral("blue"), QStringLiteral("grey"), QStringLiteral("green"),
                                      QStringLiteral("red")}) {
            for (const QString& back : {QStringLiteral("darkback"), QStringLiteral("lightback")}) {
                // Two sizes, four colours and two backgrounds make 16 names, such as
                // "small_red_button_lightback".
                add(size + u'_' + colour + QStringLiteral("_button_") + back, pt,
                    [colour, back, radius](QPainter& p, const QRectF& r) {
                        paintButton(p, r, buttonColours(colour, false), radius,
                                    back == QLatin1String("darkback"));
                    },
                    {12, 12, 12, 12});
            }
            // Outside the background loop, because one pressed picture serves both backgrounds:
            // its name, such as "big_blue_button_pressed", has no background part.
            add(size + u'_' + colour + QStringLiteral("_button_pressed"), pt,
                [colour, radius](QPainter& p, const QRectF& r) {
                    paintButton(p, r, buttonColours(colour, true), radius, false, true);
                },
                {12, 12, 12, 12});
        }
        // Outside the colour loop, because one inactive face per size stands for every colour; it
        // brings its own three greys in place of a buttonColours result.
        add(size + QStringLiteral("_button_inactive"), pt,
            [radius](QPainter& p, const QRectF& r) {
                paintButton(p, r,
                            {QColor(0xE6, 0xE8, 0xEA), QColor(0xD6, 0xD9, 0xDC), QColor(0xC2, 0xC6, 0xCA)},
                            radius, false, true);
            },
            {12, 12, 12, 12});
    }
    // Panel and plain buttons: normal and pressed of four colours, under several names that screens use.
    const struct {
        const char* normal;
        const char* pressed;
        // A key for buttonColours and no part of the picture's name: "button_normal" takes "grey"
        // and "searchButton" takes "denim".
        const char* colour;
        QSize size;
    } plain[] = {
        {"grey_button_normal", "grey_button_pressed", "grey", {40, 32}},
        {"blue_button_normal", "blue_button_pressed", "blue", {40, 32}},
        {"green_button_normal", "green_button_pressed", "green", {40, 32}},
        {"button_normal", "button_pressed", "grey", {40, 32}},
        {"greyButton", "greyButton_selected", "grey", {40, 36}},
        {"greenButton", "greenButton_selected", "green", {40, 36}},
        {"redButton", "redButton_selected", "red", {40, 36}},
        {"smallGreyButton", "smallGreyButton_selected", "grey", {30, 30}},
        {"smallGreenButton", "smallGreenButton_selected", "green", {30, 30}},
        {"smallRedButton", "smallRedButton_selected", "red", {30, 30}},
        {"searchButton", "searchButton_selected", "denim", {30, 30}},
        {"headerButton", "headerButton_selected", "green", {30, 30}},
        {"jeans.rounded.green.darkback.big.button",
         "jeans.rounded.green.pressed.big.button",
         "green",
         {60, 44}},
    };
    for (const auto& b : plain) {
        // Converted once per row and copied into both painters. The 10-point margins below still
        // leave a middle of 10 by 10 in the smallest size, 30 by 30.
        const QString colour = QString::fromLatin1(b.colour);
        add(QString::fromLatin1(b.normal), b.size,
            [colour](QPainter& p, const QRectF& r) { paintButton(p, r, buttonColours(colour, false), 6); },
            {10, 10, 10, 10});
        add(QString::fromLatin1(b.pressed), b.size,
            [colour](QPainter& p, const QRectF& r) {
                paintButton(p, r, buttonColours(colour, true), 6, false, true);
            },
            {10, 10, 10, 10});
    }
    // The picked-photo preview's Send and Cancel (stretched past a 20-point side and a 10-point top).
    for (const char* colour : {"blue", "grey"}) {
        const QString c = QString::fromLatin1(colour);
        for (const bool pressed : {false, true}) {
            // With %2 empty for the normal state, blue gives "image-viewer-blue-btn" and
            // "image-viewer-blue-btn-press". The margins leave a middle of 4 by 10 points.
            add(QStringLiteral("image-viewer-%1-btn%2")
                    .arg(c, pressed ? QStringLiteral("-press") : QString()),
                {44, 30},
                [c, pressed](QPainter& p, const QRectF& r) {
                    // The face stops one point above the bottom of the picture, so it is 29 points
                    // high out of 30.
                    paintButton(p, r.adjusted(0, 0, 0, -1), buttonColours(c, pressed), 5, false, pressed);
                },
                {20, 10, 20, 10});
        }
    }
    // The photo viewer's close button: a black back-pointing face on a dark bar.
    add(QStringLiteral("blackBackButton"), {50, 30},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            // The face takes 48 by 27 of the 50 by 30 points: one point stays free at the left,
            // top and right, and two at the bottom.
            paintBackButton(p, r.adjusted(1, 1, -1, -2),
                            {QColor(0x4a, 0x4a, 0x4a), QColor(0x0c, 0x0c, 0x0c), QColor(0, 0, 0)}, 0.18);
        },
        {22, 14, 10, 14});
    // The green back button of the UVO screens' bar, stretched past its 13-point point and right end.
    for (const bool pressed : {false, true}) {
        // Margins at the sides alone: 13 and 6 of the 36 points stay fixed, which leaves 17
        // between them, and no rows are set aside at the top or bottom.
        add(pressed ? QStringLiteral("back_headerButton_selected") : QStringLiteral("back_headerButton"),
            {36, 30},
            [pressed](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                paintBackButton(p, r.adjusted(1, 1, -1, -2), buttonColours(QStringLiteral("green"), pressed));
            },
            {13, 0, 6, 0});
    }
    add(QStringLiteral("back_icon"), {42, 42}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        // The insets nest: 42 points less 7 on each side give a disc of 28, and 5 more on each
        // side leave 18 for the glyph.
        const QRectF disc = r.adjusted(7, 7, -7, -7);
        p.setPen(QPen(withAlpha(pal::navy, 0.8), 1));
        p.setBrush(vertical(disc, pal::denimLight, pal::denim));
        p.drawEllipse(disc);
        drawGlyph(p, QStringLiteral("back"), disc.adjusted(5, 5, -5, -5), Qt::white, 2.4,
                  withAlpha(pal::navy, 0.6));
    });
    for (const QString& side : {QStringLiteral("left"), QStringLiteral("right")}) {
        // The side serves as the end of the name and as the glyph to draw, so a value added to
        // this list must also be a glyph that drawGlyph knows.
        add(QStringLiteral("page_arrow_") + side, {24, 24}, [side](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            drawGlyph(p, side, r.adjusted(3, 3, -3, -3), pal::denim, 2.6, withAlpha(Qt::white, 0.9));
        });
    }
    // Hints of an empty screen: an arrow up to the bar button it means, never a button of its own.
    for (const QString& kind :
         {QStringLiteral("arrow_points_center_buttons"), QStringLiteral("arrow_points_right_button")}) {
        for (const QString& suffix : {QString(), QStringLiteral("_landscape")}) {
            const bool center = kind.contains(QLatin1String("center"));
            // The centre arrow is 40 points wide and the right one 24; the landscape form cuts the
            // height from 30 to 24.
            add(kind + suffix, {center ? 40 : 24, suffix.isEmpty() ? 30 : 24},
                [center](QPainter& p, const QRectF& r) {
                    p.setRenderHint(QPainter::Antialiasing);
                    const QRectF box = r.adjusted(3, 3, -3, -3);
                    // The tip sits on the top edge of the box. For the centre arrow at 40 by 30
                    // the box runs from 3 to 37 across, so the tip is at (20, 3).
                    const QPointF tip(center ? box.center().x() : box.right() - 3, box.top());
                    QPainterPath shaft;
                    if (center) {
                        shaft.moveTo(tip.x(), box.bottom());
                        shaft.lineTo(tip);
                    } else {
                        shaft.moveTo(box.left(), box.bottom());
                        // The control point is the corner below the tip, so the curve leaves the
                        // lower left level and reaches the tip going straight up, in line with the
                        // head.
                        shaft.quadTo(tip.x(), box.bottom(), tip.x(), tip.y());
                    }
                    // Taken from the shorter side, so the head shrinks with the landscape form: a
                    // centre box of 34 by 24 gives 9.6 points, and one of 34 by 18 gives 7.2.
                    const qreal head = qMin(box.width(), box.height()) * 0.4;
                    // Head and shaft share one path, so each colour is laid down in a single
                    // stroke and the half-clear white doesn't build up where they meet at the tip.
                    QPainterPath arrow = shaft;
                    arrow.moveTo(tip.x() - head, tip.y() + head);
                    arrow.lineTo(tip);
                    arrow.lineTo(tip.x() + head, tip.y() + head);
                    // The path is open, and a brush would fill it as if it were closed.
                    p.setBrush(Qt::NoBrush);
                    p.setPen(
                        QPen(withAlpha(Qt::white, 0.9), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    // The white copy goes first and one point lower, so that it shows as a light
                    // edge below the denim arrow drawn over it.
                    p.drawPath(arrow.translated(0, 1));
                    p.setPen(QPen(pal::denim, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p.drawPath(arrow);
                });
        }
    }
}

} // namespace uikit::art
