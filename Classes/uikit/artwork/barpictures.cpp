/*
 * Enters the bar, tab and bar button pictures in the catalogue under the names they are looked up
 * by. Nothing is painted here: each entry stores a size in points, a closure that later paints
 * into the rectangle it is handed, and for some the caps that do not stretch. The closures outlive
 * the loops that make them, so they capture names and flags by value. Button variants come from
 * counting through bit flags, which fix both the name's suffixes and the look.
 */
#include "Classes/uikit/artwork/artworkcatalogue.h"

#include "Classes/uikit/artwork/artworkpainting.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace uikit::art {

void Catalogue::addBars() {
    add(QStringLiteral("jeans.navbar"), {320, 44},
        [](QPainter& p, const QRectF& r) {
            // The seam lies 4 above the bottom, at 40 in a bar 44 tall. The edge lines come after
            // the cloth because its gradient covers the whole rectangle.
            paintDenim(p, r, QColor(0x3B, 0x6F, 0xA2), QColor(0x22, 0x4C, 0x78), r.height() - 4);
            p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), withAlpha(Qt::white, 0.25));
            p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), withAlpha(pal::navy, 0.9));
        },
        {2, 2, 2, 2});
    add(QStringLiteral("jeans.navbar.landscape"), {480, 32},
        [](QPainter& p, const QRectF& r) {
            paintDenim(p, r, QColor(0x3B, 0x6F, 0xA2), QColor(0x22, 0x4C, 0x78), r.height() - 3);
            p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), withAlpha(Qt::white, 0.25));
            p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), withAlpha(pal::navy, 0.9));
        },
        {2, 2, 2, 2});
    add(QStringLiteral("jeans.tabbar"), {320, 49},
        [](QPainter& p, const QRectF& r) {
            // The stitches run near the top here, 3 below the edge.
            paintDenim(p, r, QColor(0x25, 0x48, 0x6E), QColor(0x12, 0x28, 0x40), 3);
            p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), withAlpha(Qt::black, 0.5));
        },
        {2, 2, 2, 2});
    add(QStringLiteral("jeans.tabbar.selection"), {80, 49},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            // In the 80 by 49 picture the box spans 3 to 77 across and 5 to 47 down. Its rounded
            // corners end 8 from either side, just inside the side caps, so stretching the picture
            // wider leaves them round.
            const QRectF box = r.adjusted(3, 5, -3, -2);
            p.setPen(QPen(withAlpha(Qt::white, 0.12), 1));
            p.setBrush(vertical(box, withAlpha(Qt::white, 0.16), withAlpha(Qt::white, 0.04)));
            p.drawRoundedRect(box, 5, 5);
            // The green mark runs along the very bottom, clear of the tab's title above it.
            p.fillRect(QRectF(box.left() + 12, r.bottom() - 2, box.width() - 24, 2), pal::greenLight);
        },
        {8, 8, 8, 8});
    // One point is wide enough, as the colour changes only downwards.
    add(QStringLiteral("jeans.tabbar.textGrad"), {1, 16}, [](QPainter& p, const QRectF& r) {
        p.fillRect(r, vertical(r, QColor(0xA9, 0xC1, 0xD8), QColor(0x80, 0x9D, 0xBA)));
    });
    add(QStringLiteral("jeans.tabbar.textSelectedGrad"), {1, 16},
        [](QPainter& p, const QRectF& r) { p.fillRect(r, vertical(r, Qt::white, pal::paleTeal)); });
    for (const QString& tab : {QStringLiteral("contacts"), QStringLiteral("chats"), QStringLiteral("calls"),
                               QStringLiteral("profile")}) {
        // The tab's name is also the glyph's name in drawGlyph; one that is unknown there would
        // give an empty picture.
        add(QStringLiteral("jeans.tabbar.") + tab, {30, 30}, [tab](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            drawGlyph(p, tab, r, QColor(0x8F, 0xA9, 0xC3), 2.2, withAlpha(Qt::black, 0.5));
        });
        add(QStringLiteral("jeans.tabbar.") + tab + QStringLiteral(".selected"), {30, 30},
            [tab](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                // The gradient spans the whole picture, so the glyph is lightest at its top. The
                // wider stroke makes the selected tab bolder, except for the calls glyph, which is
                // filled and changes in colour alone.
                drawGlyph(p, tab, r, vertical(r, QColor(0xD9, 0xF5, 0xB8), pal::greenLight), 2.4,
                          withAlpha(Qt::black, 0.6));
            });
    }
    add(QStringLiteral("hiding_shadow"), {320, 6}, [](QPainter& p, const QRectF& r) {
        p.fillRect(r, vertical(r, withAlpha(pal::navy, 0.35), withAlpha(pal::navy, 0)));
    });
    add(QStringLiteral("bgPattern"), {24, 24}, [](QPainter& p, const QRectF& r) {
        p.fillRect(r, QColor(0xEC, 0xEC, 0xEC));
        p.setPen(QPen(withAlpha(pal::denim, 0.05), 1));
        // Starts one height to the left so that the slanted lines also cover the top left corner.
        // The tile's 24 points are a multiple of the step of 4, so the lines meet when tiles are
        // laid side by side or stacked.
        for (qreal x = -r.height(); x < r.width(); x += 4) {
            p.drawLine(QPointF(x, r.height()), QPointF(x + r.height(), 0));
        }
    });
    add(QStringLiteral("greyStrip"), {1, 22}, [](QPainter& p, const QRectF& r) {
        p.fillRect(r, vertical(r, QColor(0x9C, 0xA8, 0xB2), QColor(0x7D, 0x8A, 0x95)));
    });
    add(QStringLiteral("searchHeaderBottom_pattern"), {4, 2}, [](QPainter& p, const QRectF& r) {
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), withAlpha(pal::navy, 0.4));
        p.fillRect(QRectF(r.left(), r.top() + 1, r.width(), 1), withAlpha(Qt::white, 0.5));
    });
}

void Catalogue::addBarButtons() {
    // Each of these has to be a name drawGlyph knows, as it picks the drawing and forms part of
    // the picture's name.
    static const char* const kTails[] = {"back", "cancel", "check", "gear",     "newmessage",
                                         "plus", "side",   "trash", "chatmenu", "confmenu"};
    for (const char* tail : kTails) {
        const QString glyphName = QString::fromLatin1(tail);
        for (int variant = 0; variant < 8; ++variant) {
            // Bit 1 is green, 2 pressed and 4 landscape. Variant 5 of the back button is therefore
            // "jeans.back.green.landscape", 36 by 24. The suffixes keep this order, and a lookup
            // has to spell them the same way.
            const bool green = variant & 1, pressed = variant & 2, landscape = variant & 4;
            QString name = QStringLiteral("jeans.") + glyphName;
            name += green ? QStringLiteral(".green") : QString();
            name += pressed ? QStringLiteral(".pressed") : QString();
            name += landscape ? QStringLiteral(".landscape") : QString();
            const QSize size(36, landscape ? 24 : 30);
            add(name, size, [glyphName, green, pressed](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                const ButtonColours c =
                    buttonColours(green ? QStringLiteral("green") : QStringLiteral("denim"), pressed);
                // Leaves 2 clear at the bottom, one of them for the highlight drawn a unit lower.
                // The face is 34 by 27 upright and 34 by 21 in landscape.
                const QRectF face = r.adjusted(1, 1, -1, -2);
                if (glyphName == QLatin1String("back")) {
                    // The back button points left.
                    paintBackButton(p, face, c);
                    drawGlyph(p, QStringLiteral("back"),
                              QRectF(face.center().x() - 7, face.center().y() - 7, 14, 14), Qt::white, 2.2,
                              withAlpha(pal::navy, 0.6));
                    // The arrow has its own outline, so the rounded face below must not be painted
                    // over it.
                    return;
                }
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(Qt::white, 0.2));
                p.drawRoundedRect(face.translated(0, 1), 5, 5);
                p.setBrush(vertical(face, c.top, c.bottom));
                p.setPen(QPen(c.border, 1));
                p.drawRoundedRect(face, 5, 5);
                // The box follows the shorter side, so the glyph shrinks in landscape: 27 * 0.78 =
                // 21.06 against 21 * 0.78 = 16.38.
                const qreal g = std::min(face.width(), face.height()) * 0.78;
                drawGlyph(p, glyphName, QRectF(face.center().x() - g / 2, face.center().y() - g / 2, g, g),
                          Qt::white, 2.2, withAlpha(pal::navy, 0.6));
            });
        }
    }
    for (int variant = 0; variant < 4; ++variant) {
        // The bits differ from the loop above: 1 is landscape and 2 pressed, so variant 3 is
        // "send_button_land_pressed".
        const bool landscape = variant & 1, pressed = variant & 2;
        const QString name = QStringLiteral("send_button") +
                             (landscape ? QStringLiteral("_land") : QString()) +
                             (pressed ? QStringLiteral("_pressed") : QString());
        add(name, {58, landscape ? 26 : 30},
            [pressed](QPainter& p, const QRectF& r) {
                // The flag goes in twice: buttonColours darkens the face, and paintButton swaps
                // the inner light line for a dark one.
                paintButton(p, r, buttonColours(QStringLiteral("green"), pressed), 6, false, pressed);
                const qreal g = r.height() * 0.7;
                // Raised by half a unit because the face sits above the picture's middle: it runs
                // from 0.5 to 29 of 30, with its centre at 14.75.
                drawGlyph(p, QStringLiteral("send"),
                          QRectF(r.center().x() - g / 2, r.center().y() - g / 2 - 0.5, g, g), Qt::white, 1.8,
                          withAlpha(pal::greenDark, 0.8));
            },
            {8, 8, 8, 8});
    }
}

} // namespace uikit::art
