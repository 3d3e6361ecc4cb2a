/*
 * Registers the parts of three controls: the progress bar, the slider and the switch. Each control
 * is split into layers with matching geometry, such as a track, a fill and a knob, so a change to
 * one layer's insets or size has to be carried over to the others. Within a picture the order of
 * drawing matters: the shadow or highlight comes first, one point lower, and the body then covers
 * all of it but its lower edge.
 */
#include "Classes/uikit/artwork/artworkcatalogue.h"

#include "Classes/uikit/artwork/artworkpainting.h"

#include <QPainter>
#include <QPainterPath>

namespace uikit::art {

void Catalogue::addControls() {
    add(QStringLiteral("progress_bar_bg"), {24, 18},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            // The half-point insets centre the one-point outline on whole points. The extra point
            // at the bottom is room for the highlight: the track ends at 16.5 of 18 and its
            // shifted copy at 17.5.
            const QRectF track = r.adjusted(0.5, 0.5, -0.5, -1.5);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, 0.7));
            p.drawRoundedRect(track.translated(0, 1), 7, 7);
            p.setBrush(vertical(track, QColor(0xB8, 0xC3, 0xCC), QColor(0xDA, 0xE1, 0xE7)));
            p.setPen(QPen(QColor(0x98, 0xA5, 0xB1), 1));
            p.drawRoundedRect(track, 7, 7);
        },
        {9, 8, 9, 8});
    add(QStringLiteral("progress_bar_progress"), {20, 18},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            // One point further in on each side than the track of the background, with a radius of
            // 6 against 7, so that over a background of the same size the track's edge stays in
            // view around it.
            const QRectF bar = r.adjusted(1.5, 1.5, -1.5, -2.5);
            p.setPen(QPen(pal::greenDark, 1));
            p.setBrush(vertical(bar, pal::greenLight, pal::green));
            p.drawRoundedRect(bar, 6, 6);
        },
        {8, 8, 8, 8});
    add(QStringLiteral("progress_bar_overlay"), {16, 16}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::white, 0.22));
        QPainterPath stripe;
        // In 16 by 16 points the stripe runs from 0 to 8 at the bottom and from 8 to 16 at the
        // top. It is 8 points wide at every height, so copies set side by side give even stripes
        // and gaps.
        stripe.moveTo(r.left(), r.bottom());
        stripe.lineTo(r.left() + r.width() / 2, r.bottom());
        stripe.lineTo(r.right(), r.top());
        stripe.lineTo(r.left() + r.width() / 2, r.top());
        stripe.closeSubpath();
        p.drawPath(stripe);
    });
    add(QStringLiteral("slider_road"), {40, 40},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            // The road is 38 points high, so a radius of half that, 19, makes full round ends. The
            // margins of 20 and 19 at the sides leave a single column to stretch.
            const QRectF road = r.adjusted(0.5, 0.5, -0.5, -1.5);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, 0.5));
            p.drawRoundedRect(road.translated(0, 1), road.height() / 2, road.height() / 2);
            p.setPen(QPen(pal::navy, 1));
            p.setBrush(vertical(road, pal::denimDark, pal::denim));
            p.drawRoundedRect(road, road.height() / 2, road.height() / 2);
        },
        {20, 19, 19, 19});
    add(QStringLiteral("slider_rider"), {36, 36}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        // The insets differ but take 4 points from both width and height, so the knob stays a
        // circle of 32; the larger one at the bottom makes room for the shadow.
        const QRectF knob = r.adjusted(2, 1.5, -2, -2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, 0.25));
        p.drawEllipse(knob.translated(0, 1));
        p.setPen(QPen(QColor(0x9A, 0xA6, 0xB1), 1));
        p.setBrush(vertical(knob, Qt::white, QColor(0xDD, 0xE3, 0xE8)));
        p.drawEllipse(knob);
    });
    // Makes a painter for a track of the given colours. The inner lambda must copy them, since the
    // arguments are references to temporaries that end with the add call.
    const auto switcherBackground = [](const QColor& top, const QColor& bottom) {
        return [top, bottom](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF track = r.adjusted(0.5, 0.5, -0.5, -0.5);
            p.setPen(Qt::NoPen);
            p.setBrush(vertical(track, top, bottom));
            p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        };
    };
    add(QStringLiteral("switcher_background_green"), {77, 27},
        switcherBackground(pal::green.darker(110), pal::greenLight));
    add(QStringLiteral("switcher_background_grey"), {77, 27},
        switcherBackground(QColor(0xC4, 0xCB, 0xD1), QColor(0xE8, 0xEC, 0xEF)));
    add(QStringLiteral("switcher_background_shadow"), {77, 27}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        // The same size and insets as the coloured tracks, and no fill, so it fits over either of
        // them and lets its colour through.
        const QRectF track = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(withAlpha(Qt::black, 0.35), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        p.setPen(QPen(withAlpha(Qt::black, 0.12), 2));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this
        // one goes from 20 to 160 degrees, across the top, as a shade inside the upper edge.
        p.drawArc(track.adjusted(1.5, 1.5, -1.5, -1.5), 20 * 16, 140 * 16);
    });
    for (const bool on : {false, true}) {
        add(on ? QStringLiteral("switcher_on") : QStringLiteral("switcher_off"), {27, 27},
            [on](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                const QRectF knob = r.adjusted(1, 1, -1, -1);
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(Qt::black, 0.25));
                p.drawEllipse(knob.translated(0, 1));
                // The rim is all that differs between the two knobs; both are 27 points, the
                // height of the track.
                p.setPen(QPen(on ? pal::greenDark : QColor(0xA4, 0xAE, 0xB7), 1));
                p.setBrush(vertical(knob, Qt::white, QColor(0xE2, 0xE7, 0xEB)));
                p.drawEllipse(knob);
            });
    }
}

} // namespace uikit::art
