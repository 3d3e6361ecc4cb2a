/*
 * Registers the pictures of list screens: group headers, row selection, the search bar, badges,
 * the connection banner, and a few icons and backgrounds. Pictures that differ in colour alone
 * share a small factory lambda or a loop, so their shapes can't drift apart. Painters work from
 * the rectangle they are given and inset it step by step, drawing from the back to the front:
 * shadow, body, then gloss or glyph. Pictures meant to stretch also pass margins, which keep their
 * edge lines and round ends out of the stretched middle.
 */
#include "Classes/uikit/artwork/artworkcatalogue.h"

#include "Classes/uikit/artwork/artworkpainting.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace uikit::art {

void Catalogue::addLists() {
    // The margins of 2 points hold the light line at the top and the dark line at the bottom, each
    // one point thick, so stretching changes the gradient between them and not the lines.
    add(QStringLiteral("jeans.contacts.header"), {320, 24},
        [](QPainter& p, const QRectF& r) {
            p.fillRect(r, vertical(r, QColor(0x6A, 0x9E, 0xC6), QColor(0x46, 0x7C, 0xA8)));
            p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), withAlpha(Qt::white, 0.35));
            p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), QColor(0x36, 0x70, 0x8E));
        },
        {2, 2, 2, 2});
    for (const bool turned : {false, true}) {
        add(turned ? QStringLiteral("jeans.contacts.header.folder.turned")
                   : QStringLiteral("jeans.contacts.header.folder"),
            {12, 12}, [turned](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                // An open group's triangle points down at its rows; a folded one's is turned to the side.
                QPainterPath tri;
                if (!turned) {
                    // In 12 by 12 points the corners are (2, 4), (10, 4) and (6, 9), pointing
                    // down; the turned form has (4, 2), (9, 6) and (4, 10), pointing right.
                    tri.moveTo(r.left() + 2, r.top() + 4);
                    tri.lineTo(r.right() - 2, r.top() + 4);
                    tri.lineTo(r.center().x(), r.bottom() - 3);
                } else {
                    tri.moveTo(r.left() + 4, r.top() + 2);
                    tri.lineTo(r.right() - 3, r.center().y());
                    tri.lineTo(r.left() + 4, r.bottom() - 2);
                }
                tri.closeSubpath();
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0x36, 0x70, 0x8E));
                // The dark copy one point lower has to come first, so that just its lower edge
                // shows under the light triangle.
                p.drawPath(tri.translated(0, 1));
                p.setBrush(QColor(0xF2, 0xFA, 0xFC));
                p.drawPath(tri);
            });
    }
    add(QStringLiteral("jeans.contacts.selection"), {320, 60},
        [](QPainter& p, const QRectF& r) {
            p.fillRect(r, vertical(r, QColor(0x64, 0x9C, 0xCE), QColor(0x3C, 0x76, 0xAD)));
            p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), QColor(0x2F, 0x63, 0x94));
        },
        {2, 2, 2, 2});
    for (const QString& groups : {QStringLiteral("withGroups"), QStringLiteral("withoutGroups")}) {
        // Both names get the same picture: the painter captures nothing, and the loop serves to
        // register it twice.
        add(QStringLiteral("jeans.searchbar.background.") + groups, {320, 44},
            [](QPainter& p, const QRectF& r) {
                paintDenim(p, r, QColor(0x4E, 0x82, 0xB2), QColor(0x35, 0x66, 0x95), -1);
                p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), withAlpha(pal::navy, 0.7));
            },
            {2, 2, 2, 2});
    }
    add(QStringLiteral("jeans.searchbar.textField.background"), {40, 30},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            // The field is 28 points high, so the radius of 14 makes full round ends; the bottom
            // inset is one point larger to leave room for the light copy below.
            const QRectF field = r.adjusted(0.5, 0.5, -0.5, -1.5);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, 0.3));
            p.drawRoundedRect(field.translated(0, 1), 14, 14);
            p.setBrush(Qt::white);
            p.setPen(QPen(withAlpha(pal::navy, 0.6), 1));
            p.drawRoundedRect(field, 14, 14);
            p.setPen(QPen(withAlpha(Qt::black, 0.12), 1));
            // From 30 to 150 degrees in Qt's sixteenths, which is across the top: a faint inner
            // shade below the upper edge.
            p.drawArc(field.adjusted(1, 1, -1, -1), 30 * 16, 120 * 16);
        },
        {15, 14, 15, 14});
    // Makes the magnifier in a given colour, so the search bar's bluish icon and the neutral grey
    // one keep the same shape and stroke. The colour is copied because the argument is a
    // temporary.
    const auto searchIcon = [](const QColor& colour) {
        return [colour](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            drawGlyph(p, QStringLiteral("search"), r, colour, 1.8);
        };
    };
    add(QStringLiteral("jeans.searchbar.searchIcon"), {16, 16}, searchIcon(QColor(0x7C, 0x8B, 0x99)));
    add(QStringLiteral("jeans.search_icon_monochrome"), {16, 16}, searchIcon(QColor(0x94, 0x94, 0x94)));
    const auto clearIcon = [](const QColor& disc) {
        return [disc](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(disc);
            // The disc is 17 of the 19 points, and the cross drawn after it gets a box of 13,
            // which leaves a coloured ring around it.
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            drawGlyph(p, QStringLiteral("cancel"), r.adjusted(3, 3, -3, -3), Qt::white, 1.8);
        };
    };
    add(QStringLiteral("jeans.searchbar.clearIcon"), {19, 19}, clearIcon(QColor(0xA9, 0xB4, 0xBE)));
    add(QStringLiteral("jeans.clear_icon_monochrome"), {19, 19}, clearIcon(QColor(0xB3, 0xB3, 0xB3)));
    // Margins of 13 and 12 leave a middle of 3 by 3 points, so the badge can widen for longer text
    // while its round ends keep their shape.
    add(QStringLiteral("jeans.badge_button_background"), {29, 27},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            // 25 by 22 points, placed high in the picture: the body ends at 23.5 of 27 and the
            // shadow, 1.5 lower, at 25.
            const QRectF pill = r.adjusted(2, 1.5, -2, -3.5);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::black, 0.35));
            p.drawRoundedRect(pill.translated(0, 1.5), pill.height() / 2, pill.height() / 2);
            p.setBrush(Qt::white);
            p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
            // The white pill shows as a rim 2 points wide around this red one, which is 21 by 18.
            // Its radius comes from its own height, 9 against 11, so both curves run parallel.
            const QRectF inner = pill.adjusted(2, 2, -2, -2);
            p.setBrush(vertical(inner, QColor(0xF2, 0x6B, 0x55), QColor(0xC8, 0x2A, 0x1A)));
            p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);
            QPainterPath gloss;
            gloss.addRoundedRect(
                QRectF(inner.left() + 2, inner.top() + 1, inner.width() - 4, inner.height() * 0.45),
                inner.height() / 4, inner.height() / 4);
            p.setBrush(withAlpha(Qt::white, 0.25));
            p.drawPath(gloss);
        },
        {13, 12, 13, 12});
    add(QStringLiteral("checkmark"), {16, 16}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        drawGlyph(p, QStringLiteral("check"), r, pal::green, 2.4);
    });
    add(QStringLiteral("check_online_image"), {14, 14}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF d = r.adjusted(1.5, 1.5, -1.5, -1.5);
        // The light spot lies 1.5 points up and left of the middle. With a radius of 7.7 on an
        // 11-point disc, the darkest green is reached about at the lower right edge.
        QRadialGradient g(d.center() - QPointF(1.5, 1.5), d.width() * 0.7);
        g.setColorAt(0, pal::greenLight.lighter(120));
        g.setColorAt(1, pal::greenDark);
        p.setPen(QPen(Qt::white, 1.2));
        p.setBrush(g);
        p.drawEllipse(d);
    });
    // The connection banner: its background and the shade under its text, blue while the accounts are
    // connecting or a search runs, red while they are offline.
    for (const bool online : {true, false}) {
        // The darker shade of the tone ends the background's gradient and also colours the text
        // shade, so the two blend where the text shade lies over the background.
        const QColor main = online ? pal::blueDark : pal::redDark;
        const QColor light = online ? pal::blue : pal::red;
        const QString tone = online ? QStringLiteral("blue") : QStringLiteral("red");
        add(tone + QStringLiteral("_gradient"), {40, 44}, [main, light](QPainter& p, const QRectF& r) {
            p.fillRect(r, vertical(r, light, main));
            p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), withAlpha(Qt::black, 0.25));
        });
        // The shade that keeps the white text readable where the background is low: the tone, fading out
        // below the text.
        add(tone + QStringLiteral("_textshadow"), {40, 44}, [main](QPainter& p, const QRectF& r) {
            // Nearly solid down to 72 percent of the height, about 32 of 44 points, then faded to
            // nothing over the last 12.
            QLinearGradient g(r.topLeft(), r.bottomLeft());
            g.setColorAt(0, withAlpha(main, 0.92));
            g.setColorAt(0.72, withAlpha(main, 0.8));
            g.setColorAt(1, withAlpha(main, 0.0));
            p.fillRect(r, g);
        });
    }
    // The banner's blink strip while connecting (an offline banner blinks with the call screen's error
    // light, "error.blink", drawn across it).
    add(QStringLiteral("videocall.blink"), {40, 3}, [](QPainter& p, const QRectF& r) {
        p.fillRect(r, vertical(r, pal::greenLight.lighter(115), pal::greenLight));
    });
    add(QStringLiteral("connecting_spinner"), {20, 20}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        for (int i = 0; i < 12; ++i) {
            // Moving and turning the painter add up, so each spoke is drawn between save and
            // restore; otherwise the next one would start from the last one's place and angle.
            p.save();
            p.translate(r.center());
            p.rotate(i * 30);
            // Opacity climbs from 0.2 at the first spoke to 1.0 at the twelfth. Since rotate turns
            // clockwise on screen, the brightest spoke is at 330 degrees with the fading tail
            // behind it.
            p.setPen(QPen(withAlpha(Qt::white, 0.2 + 0.8 * i / 11.0), 2, Qt::SolidLine, Qt::RoundCap));
            // Each spoke runs from 4.4 to 8.4 points from the centre; the round cap adds 1, which
            // still fits in the half width of 10.
            p.drawLine(QPointF(0, -r.height() * 0.22), QPointF(0, -r.height() * 0.42));
            p.restore();
        }
    });
    add(QStringLiteral("moodline_photo_placeholder"), {50, 50}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0xC9, 0xD3, 0xDC), 1));
        p.setBrush(vertical(r, QColor(0xE9, 0xEF, 0xF4), QColor(0xD5, 0xDF, 0xE8)));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        drawGlyph(p, QStringLiteral("profile"), r.adjusted(9, 9, -9, -9), QColor(0x9F, 0xB2, 0xC4), 2.2);
    });
    add(QStringLiteral("mail_app_icon"), {57, 57}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(vertical(r, pal::denimLight, pal::denimDark));
        p.drawRoundedRect(r, 12, 12);
        // The envelope is 35 by 25 points in the middle of the 57-point icon; the flap's fold
        // comes down to 2 points below its centre.
        const QRectF env = r.adjusted(11, 16, -11, -16);
        p.setBrush(Qt::white);
        p.drawRoundedRect(env, 3, 3);
        QPainterPath flap;
        flap.moveTo(env.topLeft());
        flap.lineTo(env.center().x(), env.center().y() + 2);
        flap.lineTo(env.topRight());
        p.setPen(QPen(pal::denim, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The flap is an open path of two lines; a brush would fill the triangle between them.
        p.setBrush(Qt::NoBrush);
        p.drawPath(flap);
    });
    add(QStringLiteral("mail_app_promo_background"), {320, 416}, [](QPainter& p, const QRectF& r) {
        paintDenim(p, r, QColor(0x3B, 0x6F, 0xA2), QColor(0x17, 0x33, 0x52), r.height() - 12);
    });
    add(QStringLiteral("lightbox_button_off"), {44, 44}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(Qt::white, 0.6), 1.5));
        p.setBrush(withAlpha(Qt::black, 0.45));
        // A disc of 32 points in a picture of 44, with a glyph box of 18. The grid button below
        // repeats these insets and colours, so change both to keep them a pair.
        p.drawEllipse(r.adjusted(6, 6, -6, -6));
        drawGlyph(p, QStringLiteral("cancel"), r.adjusted(13, 13, -13, -13), Qt::white, 2.4);
    });
    add(QStringLiteral("lightbox_gridview"), {44, 44}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(withAlpha(Qt::white, 0.6), 1.5));
        p.setBrush(withAlpha(Qt::black, 0.45));
        p.drawEllipse(r.adjusted(6, 6, -6, -6));
        drawGlyph(p, QStringLiteral("grid"), r.adjusted(13, 13, -13, -13), Qt::white, 1);
    });
}

} // namespace uikit::art
