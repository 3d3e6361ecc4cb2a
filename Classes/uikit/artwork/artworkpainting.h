// What the picture families of the artwork paint with: the scheme's palette, gradients, the denim weave,
// the glyphs, glossy button faces and the back button's face, and emoji. Any thread (each call paints
// with the painter it is given).
#pragma once

#include <QBrush>
#include <QColor>
#include <QLinearGradient>
#include <QRectF>
#include <QString>

class QPainter;

namespace uikit::art {

// The scheme's palette.
namespace pal {
inline constexpr QColor denimDark(0x1B, 0x3A, 0x5C);
inline constexpr QColor denim(0x2E, 0x5E, 0x8E);
inline constexpr QColor denimLight(0x4C, 0x83, 0xB8);
inline constexpr QColor navy(0x00, 0x2B, 0x47);
inline constexpr QColor thread(0xE9, 0xB9, 0x6E);
inline constexpr QColor green(0x5E, 0xA6, 0x37);
inline constexpr QColor greenLight(0x86, 0xC6, 0x55);
inline constexpr QColor greenDark(0x3B, 0x77, 0x1E);
inline constexpr QColor red(0xD8, 0x43, 0x2E);
inline constexpr QColor redDark(0xA8, 0x22, 0x14);
inline constexpr QColor blue(0x4A, 0x8F, 0xD8);
inline constexpr QColor blueDark(0x27, 0x62, 0xA8);
inline constexpr QColor grey(0xE4, 0xE7, 0xEA);
inline constexpr QColor greyDark(0xB7, 0xBE, 0xC4);
inline constexpr QColor ink(0x35, 0x35, 0x35);
inline constexpr QColor paleTeal(0xC7, 0xEB, 0xF1);
} // namespace pal

QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom);

QColor withAlpha(QColor c, double a);

// The denim weave: fine diagonal threads over a gradient, with a stitched seam `seamY` below the top
// (none when negative).
void paintDenim(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom, qreal seamY);

// A glyph drawn in a square box, stroked or filled as the glyph is, with a shadow one point below when
// `shadow` is valid.
void drawGlyph(QPainter& p, const QString& name, const QRectF& box, const QBrush& brush, qreal stroke,
               const QColor& shadow = QColor());

struct ButtonColours {
    QColor top, bottom, border;
};

// "green", "red", "blue", "denim", else grey; darker when pressed.
ButtonColours buttonColours(const QString& colour, bool pressed);

// A back button's face, pointing left with its other corners rounded, in `c`, lit one point below by
// white of `highlight` opacity.
void paintBackButton(QPainter& p, const QRectF& face, const ButtonColours& c, double highlight = 0.2);

// A glossy rounded button face.
void paintButton(QPainter& p, const QRectF& r, const ButtonColours& c, qreal radius, bool darkBack = false,
                 bool pressed = false);

void paintEmoji(QPainter& p, const QRectF& r, const QString& emoji);

} // namespace uikit::art
