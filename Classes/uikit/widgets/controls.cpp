/*
 * Draws a label with gradient-filled text and a family of picture-based controls: styled button,
 * switch, slide-to-confirm bar, check box, link texts. The label works in stages, from a font
 * fitted to the width through the cut text and glyph outline to images for gradient, inner shadow
 * and drop shadow. Its setters drop the stages a change spoils, and the const getters rebuild them
 * when next painted or measured. The shadows are computed by hand on planes of alpha values in
 * device pixels. The controls paint from Artwork pictures and scheme colours, and the closing
 * helpers dress existing labels and buttons.
 */
#include "Classes/uikit/widgets/controls.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "platform/ui/animation.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>

namespace uikit {

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// A QFont set in points reports a pixel size of -1, so the point size is returned for it; withSize
// must be told which of the two units this number is in.
qreal sizeOf(const QFont& f) {
    return f.pixelSize() > 0 ? f.pixelSize() : f.pointSizeF();
}

// Pixel sizes are whole numbers in Qt, so a fraction is cut off there, and the floor of 1 keeps
// setPixelSize from being given 0, which it rejects. Point sizes keep their fraction.
QFont withSize(QFont f, qreal size, bool pixels) {
    if (pixels) {
        f.setPixelSize(std::max(1, static_cast<int>(size)));
    } else {
        f.setPointSizeF(size);
    }
    return f;
}

// The whole-pixel point the text's images stand at: both coordinates cut to whole numbers towards zero.
QPoint wholeOrigin(QPointF origin) {
    // For example (3.7, -0.5) gives (3, 0), where rounding down would give (3, -1).
    return {static_cast<int>(origin.x()), static_cast<int>(origin.y())};
}

qreal textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

QImage transparentImage(QSize logical, qreal ratio) {
    // Device pixels are rounded up so that a part pixel at the right or bottom is kept: 11 points
    // at a ratio of 1.5 take 17 pixels, not 16.
    QImage image(QSize(qCeil(logical.width() * ratio), qCeil(logical.height() * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    // From here on a QPainter on this image works in points, while scan lines, width() and
    // height() still count device pixels.
    image.setDevicePixelRatio(ratio);
    // A new QImage holds whatever was in its memory, so it has to be cleared before glyphs are
    // blended into it.
    image.fill(Qt::transparent);
    return image;
}

// A plane of coverage values, one a device pixel, with a value for everything beyond its edges.
struct Plane {
    // The order of these fields matters: members are initialised as declared, and v takes its
    // length from w and h.
    int w = 0, h = 0;
    float outside = 0;
    std::vector<float> v;
    Plane(int width, int height, float beyond)
        : w(width), h(height), outside(beyond), v(size_t(w) * h, beyond) {}
    // Takes coordinates outside the plane and answers `outside` for them, which lets the blur and
    // the shift run over the edges without checks of their own. The writing operator below has no
    // such check and needs x and y within the plane.
    float at(int x, int y) const {
        return x < 0 || y < 0 || x >= w || y >= h ? outside : v[size_t(y) * w + x];
    }
    float& operator()(int x, int y) { return v[size_t(y) * w + x]; }
};

// Needs an image of 32 bits a pixel, as transparentImage makes. The plane is measured in device
// pixels, and a null image gives a plane of no size.
Plane alphaPlane(const QImage& image, float beyond) {
    Plane p(image.width(), image.height(), beyond);
    for (int y = 0; y < p.h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < p.w; ++x) {
            p(x, y) = qAlpha(line[x]) / 255.0f;
        }
    }
    return p;
}

// Moved by (dx, dy) device pixels, fractions sampled between neighbours.
Plane shifted(const Plane& in, qreal dx, qreal dy) {
    Plane out(in.w, in.h, in.outside);
    // Rounding down, not towards zero, keeps the fractions between 0 and 1 for moves to the left
    // and up as well. A dx of -0.25 gives ix = -1 and fx = 0.75, so a pixel becomes 0.75 of itself
    // and 0.25 of its right neighbour.
    const int ix = static_cast<int>(std::floor(dx)), iy = static_cast<int>(std::floor(dy));
    const float fx = float(dx - ix), fy = float(dy - iy);
    for (int y = 0; y < in.h; ++y) {
        for (int x = 0; x < in.w; ++x) {
            const int sx = x - ix, sy = y - iy;
            const float top = in.at(sx, sy) * (1 - fx) + in.at(sx - 1, sy) * fx;
            const float bottom = in.at(sx, sy - 1) * (1 - fx) + in.at(sx - 1, sy - 1) * fx;
            out(x, y) = top * (1 - fy) + bottom * fy;
        }
    }
    return out;
}

// A Gaussian blur whose standard deviation is half the blur radius, as shadows are blurred.
Plane blurred(const Plane& in, qreal radius) {
    const qreal sigma = radius / 2;
    // With so small a spread the neighbours' weights are next to nothing, and a radius of 0 would
    // divide by zero in the kernel.
    if (sigma < 0.1) {
        return in;
    }
    // Three standard deviations hold nearly the whole curve. A radius of 4 gives sigma 2, a reach
    // of 6 and 13 weights.
    const int reach = qCeil(sigma * 3);
    std::vector<float> kernel(size_t(2 * reach + 1));
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) {
        kernel[size_t(i + reach)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        sum += kernel[size_t(i + reach)];
    }
    // The weights are made to add up to 1, so an evenly filled area keeps its value; without this
    // the cut-off tails would make the blur slightly wrong in strength.
    for (float& k : kernel) {
        k /= sum;
    }
    // A Gaussian can be split into a pass along the rows and one down the columns, which costs two
    // kernels a pixel instead of a kernel squared. The second pass must read the result of the
    // first.
    Plane across(in.w, in.h, in.outside), out(in.w, in.h, in.outside);
    for (int y = 0; y < in.h; ++y) {
        for (int x = 0; x < in.w; ++x) {
            float acc = 0;
            for (int i = -reach; i <= reach; ++i) {
                acc += kernel[size_t(i + reach)] * in.at(x + i, y);
            }
            across(x, y) = acc;
        }
    }
    for (int y = 0; y < in.h; ++y) {
        for (int x = 0; x < in.w; ++x) {
            float acc = 0;
            for (int i = -reach; i <= reach; ++i) {
                acc += kernel[size_t(i + reach)] * across.at(x, y + i);
            }
            out(x, y) = acc;
        }
    }
    return out;
}

} // namespace

GradLabel::GradLabel(QWidget* parent) : QWidget(parent) {
    // The app's system face (the scheme's plain text face) at the label's first height: 30 pixels for a
    // new widget, 480 for a new window.
    font_ = schemeFont(QStringLiteral("HelveticaNeue"), height());
    setAttribute(Qt::WA_TranslucentBackground);
}

// The const getters fill these caches on demand, so dropping one is enough to have it made anew.
// The drop shadow goes with the text image because it is made from that image's alpha, and the
// fitted font goes with the line because it was chosen for that text. Layouts are told as well,
// since the size hint depends on text and font.
void GradLabel::changed(int drops) {
    if (drops & DropTruncation) {
        truncated_.reset();
    }
    if (drops & DropLine) {
        line_.reset();
        fitted_.reset();
        updateGeometry();
    }
    if (drops & DropTextImage) {
        textImage_ = {};
        dropShadow_ = {};
    }
    if (drops & DropInnerShadow) {
        innerShadow_ = {};
    }
    if (drops & DropGradient) {
        gradient_.reset();
    }
    update();
}

void GradLabel::setText(const QString& text) {
    // Setting the same text again keeps the costly images and causes no repaint.
    if (text == text_) {
        return;
    }
    text_ = text;
    setAccessibleName(text);
    changed(DropTruncation | DropLine | DropTextImage | DropInnerShadow);
}

void GradLabel::setLineBreakMode(int mode) {
    if (mode == lineBreakMode_) {
        return;
    }
    lineBreakMode_ = mode;
    changed(DropTruncation | DropLine | DropTextImage | DropInnerShadow);
}

void GradLabel::setLabelFont(const QFont& font) {
    if (font == font_) {
        return;
    }
    font_ = font;
    // The cut text is not dropped here, because truncatedText compares the font it was cut for
    // with the present one.
    changed(DropLine | DropTextImage | DropInnerShadow);
}

// The rectangle is read as a start point and an extent, both as fractions of the text's size: (0,
// 0, 0, 1) runs from the top of the text to its bottom.
void GradLabel::setGradVector(const QRectF& vector) {
    if (vector != vector_) {
        vector_ = vector;
        changed(DropTextImage | DropGradient);
    }
}

void GradLabel::setStartColor(const QColor& colour) {
    if (colour != start_) {
        start_ = colour;
        changed(DropTextImage | DropGradient);
    }
}

void GradLabel::setEndColor(const QColor& colour) {
    if (colour != end_) {
        end_ = colour;
        changed(DropTextImage | DropGradient);
    }
}

void GradLabel::setInnerShadowColor(const QColor& colour) {
    if (colour != inner_) {
        inner_ = colour;
        changed(DropInnerShadow);
    }
}

void GradLabel::setInnerShadowOffset(QSizeF offset) {
    if (offset != innerOffset_) {
        innerOffset_ = offset;
        changed(DropInnerShadow);
    }
}

void GradLabel::setInnerShadowBlur(qreal blur) {
    if (blur != innerBlur_) {
        innerBlur_ = blur;
        changed(DropInnerShadow);
    }
}

// The rest only move or colour what is drawn.
void GradLabel::setTextAlignment(int alignment) {
    alignment_ = alignment;
    update();
}

// A non-zero value centres the text in the height; with zero it stands at the vertical margin.
void GradLabel::setVerticalAlignment(char alignment) {
    valign_ = alignment;
    update();
}

void GradLabel::setHorizontalMargin(qreal margin) {
    hmargin_ = margin;
    update();
}

void GradLabel::setVerticalMargin(qreal margin) {
    vmargin_ = margin;
    update();
}

// No image is dropped for the shadow's colour, offset or blur: dropShadowImage keeps these values
// as a key beside its image, so the next paint notices a change.
void GradLabel::setShadowColor(const QColor& colour) {
    shadow_ = colour;
    update();
}

void GradLabel::setShadowOffset(QSizeF offset) {
    shadowOffset_ = offset;
    update();
}

void GradLabel::setShadowBlur(qreal blur) {
    shadowBlur_ = blur;
    update();
}

void GradLabel::setFrameColor(const QColor& colour) {
    frame_ = colour;
    update();
}

void GradLabel::setFrameWidth(qreal width) {
    frameWidth_ = width;
    update();
}

void GradLabel::setMargins(qreal horizontal, qreal vertical) {
    setHorizontalMargin(horizontal);
    setVerticalMargin(vertical);
}

void GradLabel::setGradient(const QColor& start, const QColor& end, QRectF vector) {
    setStartColor(start);
    setEndColor(end);
    setGradVector(vector);
}

void GradLabel::setShadow(const QColor& colour, QSizeF offset, qreal blur) {
    setShadowColor(colour);
    setShadowOffset(offset);
    setShadowBlur(blur);
}

void GradLabel::setInnerShadow(const QColor& colour, QSizeF offset, qreal blur) {
    setInnerShadowColor(colour);
    setInnerShadowOffset(offset);
    setInnerShadowBlur(blur);
}

void GradLabel::setFrameColour(const QColor& colour, qreal width) {
    setFrameColor(colour);
    setFrameWidth(width);
}

// Picks the first size at which the whole uncut text fits the width. A font set at 20 is tried at
// 19, 18 and so on down to 6, and 6 is kept even when the text is still too wide; that is when
// truncatedText has something to cut. A font set at 6 or less yields no font at all, and the label
// then draws nothing.
std::optional<QFont> GradLabel::workingFont() const {
    if (fitted_) {
        return *fitted_;
    }
    const bool pixels = font_.pixelSize() > 0;
    qreal s = sizeOf(font_);
    std::optional<QFont> working;
    // Fitting starts one point below the set size and stops above 5 points.
    while (true) {
        s -= 1;
        if (s <= 5) {
            break;
        }
        working = withSize(font_, s, pixels);
        if (textWidth(text_, *working) <= width()) {
            break;
        }
    }
    fitted_ = working;
    return working;
}

// The cut text is measured in the fitted font against the width: it is kept while both stay, so a label
// that is resized or given another font is cut again for what it now has.
QString GradLabel::truncatedText() const {
    const auto font = workingFont();
    const int w = width();
    if (truncated_ && truncated_->width == w && font && truncated_->font == *font) {
        return truncated_->text;
    }
    // The builds_ counters go up where a cached piece has to be made, not where it is reused.
    ++builds_.truncations;
    QString t = text_;
    const auto wide = [&](const QString& s) { return font && textWidth(s, *font) > w; };
    const int mode = lineBreakMode_;
    if (!font || !wide(t) ||
        (mode != int(Truncation::Head) && mode != int(Truncation::Tail) && mode != int(Truncation::Middle))) {
        // Left as it is.
    } else if (mode == int(Truncation::Head)) {
        // Each round removes two characters and puts the ellipsis in front, so the text gets one
        // shorter: "abcdef" becomes "…cdef", then "…def", as the old ellipsis is one of the two
        // removed. It stops at two characters even if those are too wide.
        while (wide(t) && t.size() > 2) {
            t = kEllipsis + t.mid(2);
        }
    } else if (mode == int(Truncation::Tail)) {
        // The mirror image of the head cut: "abcdef" becomes "abcd…", then "abc…".
        while (wide(t) && t.size() > 2) {
            t.chop(1);
            t[t.size() - 1] = kEllipsis[0];
        }
    } else {
        // The middle character gives way to the ellipsis at once: "abcdef" becomes "abc…ef". After
        // that the wider side loses the character next to the ellipsis, so the first and last
        // letters stay longest. Texts of up to three characters get this first swap and nothing
        // more.
        const qsizetype h = t.size() / 2;
        QString left = t.left(h);
        QString right = t.mid(h + 1);
        t = left + kEllipsis + right;
        if (text_.size() > 3) {
            while (wide(t) && left.size() > 1) {
                const bool shortenLeft = textWidth(left, *font) > textWidth(right, *font);
                // Only zero-width characters may be left on the side to shorten: when it is empty, no
                // further step could make the text narrower.
                if (!shortenLeft && right.isEmpty()) {
                    break;
                }
                if (shortenLeft) {
                    left.chop(1);
                } else {
                    right.remove(0, 1);
                }
                t = left + kEllipsis + right;
            }
        }
    }
    // Without a font an empty one is stored, but such an entry is not reused, as the check at the
    // top asks for a font first.
    truncated_ = Truncated{t, font.value_or(QFont()), w};
    return t;
}

// The cache has two levels: the outer optional says whether the line was worked out, the inner one
// whether there is a line. The pointer leads into the cache, so it holds until line_ is reset by a
// change or a resize.
const GradLabel::Line* GradLabel::lineOfText() const {
    if (line_) {
        return *line_ ? &**line_ : nullptr;
    }
    const auto font = workingFont();
    if (!font || text_.isEmpty()) {
        // Remembers that there is nothing to draw, so that an empty text is not looked at again on
        // each paint.
        line_.emplace();
        return nullptr;
    }
    ++builds_.lines;
    Line line;
    line.text = truncatedText();
    line.font = *font;
    const QFontMetricsF m(*font);
    line.width = m.horizontalAdvance(line.text);
    line.ascent = m.ascent();
    line.descent = m.descent();
    // The baseline lies at the whole part of the ascent, so an ascent of 14.6 puts it 14 points
    // below the top. As the images also stand at whole points, the baseline falls on a whole point
    // of the widget.
    line.glyphs.addText(QPointF(0, std::floor(line.ascent)), *font, line.text);
    // Glyphs may reach beyond their advance width or line height, as slanted letters do. The ink
    // rectangle takes them in and is rounded outwards, so its corner can be negative; the images
    // begin at that corner, not at the text's origin.
    line.ink = QRectF(QPointF(0, 0), line.size()).united(line.glyphs.boundingRect()).toAlignedRect();
    line_.emplace(std::move(line));
    return &**line_;
}

QGradientStops GradLabel::gradient() const {
    if (!gradient_) {
        ++builds_.gradients;
        gradient_ = QGradientStops{{0.0, start_}, {1.0, end_}};
    }
    return *gradient_;
}

// Alignment 0 is left, 2 is right and other values centre, where the horizontal margin plays no
// part. For a 40 wide text in a width of 100 with a margin of 4, x is 4, 56 or 30. Centred
// vertically, a text 18 high in a height of 30 starts at 7, one point below the true middle.
QPointF GradLabel::textOrigin(const Line& line) const {
    const QSizeF size = line.size();
    const qreal x = alignment_ == 0 ? hmargin_
                                    : (alignment_ == 2 ? width() - size.width() - hmargin_
                                                       : (width() - size.width()) / 2);
    const qreal y = valign_ ? (height() - size.height()) / 2 + 1 : vmargin_;
    return {x, y};
}

QImage GradLabel::gradTextImage() const {
    return gradTextImage(devicePixelRatioF());
}

QImage GradLabel::gradTextImage(qreal ratio) const {
    const Line* line = lineOfText();
    if (!line) {
        return {};
    }
    if (textImage_.fits(*line, ratio, {})) {
        return textImage_.image;
    }
    // The image stands at the whole part of the text's origin; the gradient takes the fraction the origin
    // has now, so it lies on the text's rectangle. A later move by a fraction of a pixel (another
    // alignment or margin) keeps the image, as only a change of what it shows rebuilds it.
    const QPointF origin = textOrigin(*line);
    const QPointF fraction = origin - wholeOrigin(origin);
    ++builds_.textImages;
    QImage image = transparentImage(line->ink.size(), ratio);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Puts the corner of the ink on the corner of the image, so that glyphs with negative
    // coordinates are not cut off.
    p.translate(-line->ink.topLeft());
    const QSizeF size = line->size();
    // With a text 40 by 18, an origin of (30.5, 7) and the vector (0, 0, 0, 1), the gradient runs
    // from (0.5, 0) to (0.5, 18).
    const QPointF start = fraction + QPointF(size.width() * vector_.x(), size.height() * vector_.y());
    QLinearGradient g(start,
                      start + QPointF(size.width() * vector_.width(), size.height() * vector_.height()));
    g.setStops(gradient());
    p.fillPath(line->glyphs, g);
    // Painting ends before the image goes into the cache, because copying a QImage that is still
    // being painted on copies its pixels instead of sharing them.
    p.end();
    textImage_ = {image, line->text, line->font, ratio, {}};
    return image;
}

// The inner shadow: the widened glyphs cut out of a black square, that cut-out's shadow (offset, blur,
// opaque black) falling into the glyphs, and the glyphs filled with the colour where the shadow fell.
QImage GradLabel::innerShadow() const {
    return innerShadow(devicePixelRatioF());
}

QImage GradLabel::innerShadow(qreal ratio) const {
    const Line* line = lineOfText();
    if (!line || !inner_.isValid()) {
        return {};
    }
    if (innerShadow_.fits(*line, ratio, {})) {
        return innerShadow_.image;
    }
    ++builds_.innerShadows;
    const QRect ink = line->ink;
    // The widened glyphs, white on black.
    QImage widened = transparentImage(ink.size(), ratio);
    {
        QPainter p(&widened);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-ink.topLeft());
        // A pen 1.5 wide adds 0.75 on both sides of the outline, so the cut-out keeps a little
        // away from the glyphs' edges.
        p.setPen(QPen(Qt::white, 1.5));
        p.setBrush(Qt::white);
        p.drawPath(line->glyphs);
    }
    // The cut-out: opaque everywhere but the widened glyphs, also beyond the image's edges.
    Plane cut = alphaPlane(widened, 0);
    for (float& v : cut.v) {
        v = 1 - v;
    }
    // Beyond the image the cut-out counts as solid. With 0 there the shadow would grow weak for
    // glyphs close to the image's edge, as the blur would mix in emptiness.
    cut.outside = 1;
    // Its shadow, and the cut-out drawn over it in black on white: how dark each pixel is.
    const Plane shadow = blurred(shifted(cut, innerOffset_.width() * ratio, innerOffset_.height() * ratio),
                                 innerBlur_ * ratio);
    // The glyphs filled with the colour, kept where that mask is dark.
    QImage image = transparentImage(ink.size(), ratio);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(-ink.topLeft());
        p.fillPath(line->glyphs, inner_);
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Two layers of black laid over each other: a shadow of 0.5 under a cut-out of 0.2
            // lets 0.5 * 0.8 = 0.4 of the light through and so is 0.6 dark.
            const float dark = 1 - (1 - shadow.at(x, y)) * (1 - cut.at(x, y));
            const QRgb c = row[x];
            const auto scale = [dark](int v) { return int(std::lround(v * dark)); };
            // The pixels are premultiplied, so the colour channels must shrink together with the
            // alpha.
            row[x] = qRgba(scale(qRed(c)), scale(qGreen(c)), scale(qBlue(c)), scale(qAlpha(c)));
        }
    }
    innerShadow_ = {image, line->text, line->font, ratio, {}};
    return image;
}

namespace {

// Blurs wider than this look the same on a label and would only cost time.
constexpr qreal kLargestShadowBlur = 64;

// A negative blur counts as none.
qreal shadowRadius(qreal blur) {
    return std::clamp(blur, qreal(0), kLargestShadowBlur);
}

// How far the blurred shadow reaches beyond the glyphs: three standard deviations, in whole points.
int shadowReach(qreal blur) {
    // The standard deviation is half the radius, so three of them are 1.5 times the radius: a blur
    // of 5 reaches 8 points.
    return qCeil(shadowRadius(blur) * 1.5);
}

// One pass of a box blur of width 2 * r + 1 along the rows (across) or the columns, with a running sum.
void boxPass(Plane& p, int r, bool across) {
    if (r <= 0) {
        return;
    }
    const int n = across ? p.w : p.h, lines = across ? p.h : p.w;
    // The row is padded with r outside values at both ends, so the window can run past the edges
    // without checks. Only the middle part is overwritten for the next row, and the padding stays
    // as it is.
    std::vector<float> line(size_t(n) + 2 * size_t(r), p.outside);
    for (int l = 0; l < lines; ++l) {
        for (int i = 0; i < n; ++i) {
            line[size_t(i + r)] = across ? p(i, l) : p(l, i);
        }
        double sum = 0;
        // The first window covers the pixels from -r to r around pixel 0, which in the padded row
        // are the places 0 to 2 * r.
        for (int i = 0; i < 2 * r + 1; ++i) {
            sum += line[size_t(i)];
        }
        const float scale = 1.0f / float(2 * r + 1);
        for (int i = 0; i < n; ++i) {
            (across ? p(i, l) : p(l, i)) = float(sum) * scale;
            // Moving the window takes in one value on the right and lets one go on the left, which
            // is why the cost does not depend on r. After the last pixel there is no move, as the
            // value to take in would lie one past the end of the row.
            if (i + 1 < n) {
                sum += line[size_t(i + 2 * r + 1)] - line[size_t(i)];
            }
        }
    }
}

// A Gaussian blur of standard deviation sigma: exact while its kernel is short, else three box blurs of
// the same spread, which cost the same for any width.
Plane gaussian(const Plane& in, qreal radius) {
    const qreal sigma = radius / 2;
    // Up to this spread the exact kernel has at most 49 weights; beyond it the work would keep
    // growing with the blur.
    if (sigma <= 8) {
        return blurred(in, radius);
    }
    // Box widths whose three passes together have the variance of the Gaussian.
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    // Widths must be odd so that the window has a middle pixel. For sigma 10 the ideal is about
    // 20.02, so the widths are 19 and 21, and the formula below gives 1.5, rounded to 2: two
    // passes of 19 and one of 21.
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0) {
        --lower;
    }
    const int upper = lower + 2;
    const int smaller =
        int(std::lround((12 * sigma * sigma - 3 * lower * lower - 12 * lower - 9) / (-4.0 * lower - 4)));
    Plane out = in;
    for (int i = 0; i < 3; ++i) {
        const int r = ((i < smaller ? lower : upper) - 1) / 2;
        boxPass(out, r, true);
        boxPass(out, r, false);
    }
    return out;
}

} // namespace

// The rectangle is relative to the text's origin, like the ink. The extra point leaves room for
// the sampling of fractional moves. Ink of 40 by 18 at (0, 0) with an offset of (0, 1) and a blur
// of 0.5 gives a reach of 2 and the rectangle (-2, -1), 44 by 22.
QRect GradLabel::dropShadowRect(const Line& line) const {
    const int reach = shadowReach(shadowBlur_) + 1;
    return QRectF(line.ink)
        .translated(shadowOffset_.width(), shadowOffset_.height())
        .adjusted(-reach, -reach, reach, reach)
        .toAlignedRect();
}

// The shadow of the text image as drawn: its alpha moved by the offset (y down), blurred by a Gaussian
// whose radius is the blur, in the shadow colour at its own alpha. It is drawn under the text image, which
// is what the text and its shadow made together on a layer of their own and then laid on the view give.
QImage GradLabel::dropShadowImage(const Line& line, qreal ratio) const {
    const QList<qreal> key{shadowOffset_.width(), shadowOffset_.height(), shadowBlur_, qreal(shadow_.rgba())};
    if (dropShadow_.fits(line, ratio, key)) {
        return dropShadow_.image;
    }
    ++builds_.dropShadows;
    const QImage text = gradTextImage(ratio);
    const QRect area = dropShadowRect(line);
    QImage image = transparentImage(area.size(), ratio);
    // The text's alpha at the top left of a plane of the shadow's size, then moved to where it falls.
    Plane alpha(image.width(), image.height(), 0);
    const Plane glyphs = alphaPlane(text, 0);
    for (int y = 0; y < std::min(glyphs.h, alpha.h); ++y) {
        for (int x = 0; x < std::min(glyphs.w, alpha.w); ++x) {
            alpha(x, y) = glyphs.at(x, y);
        }
    }
    // The distance from the plane's corner to the place where the shadow's ink begins, turned into
    // device pixels. With the ink at (0, 0), an offset of (0, 1) and the area at (-2, -1) this is
    // (2, 2) points, or 4 pixels each way at a ratio of 2.
    const QPointF moved = (QPointF(line.ink.topLeft()) +
                           QPointF(shadowOffset_.width(), shadowOffset_.height()) - QPointF(area.topLeft())) *
                          ratio;
    const Plane shadow = gaussian(shifted(alpha, moved.x(), moved.y()), shadowRadius(shadowBlur_) * ratio);
    const QRgb colour = shadow_.rgba();
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Rounding in the blur can leave a value a trace outside 0 to 1, which the clamp takes
            // away before it becomes a colour channel.
            const float a = std::clamp(shadow.at(x, y), 0.0f, 1.0f) * float(qAlpha(colour)) / 255.0f;
            const auto channel = [a](int v) { return int(std::lround(v * a)); };
            // The shadow colour is not premultiplied, so its channels are scaled by the full alpha
            // here. At full coverage an alpha of 191 gives a = 0.749 and a pixel alpha of 191
            // again.
            row[x] = qRgba(channel(qRed(colour)), channel(qGreen(colour)), channel(qBlue(colour)),
                           int(std::lround(255 * a)));
        }
    }
    dropShadow_ = {image, line.text, line.font, ratio, key};
    return image;
}

// The size passed in is ignored: the line was fitted to the label's present width, so the answer
// depends on that width. With a shadow the result spans the text and its moved, grown copy
// together.
QSizeF GradLabel::sizeThatFits(QSizeF) const {
    const Line* line = lineOfText();
    if (!line) {
        return {0, 0};
    }
    QRectF rect(textOrigin(*line), line->size());
    if (shadow_.isValid()) {
        rect = rect.united(rect.translated(shadowOffset_.width(), shadowOffset_.height())
                               .adjusted(-shadowBlur_, -shadowBlur_, shadowBlur_, shadowBlur_));
    }
    return rect.size();
}

void GradLabel::sizeToFit() {
    const QSizeF fits = sizeThatFits();
    // Rounded up so that the line just measured still has room when the resize makes the label fit
    // its text again.
    const QSize size(qCeil(fits.width()), qCeil(fits.height()));
    if (size != this->size()) {
        resize(size);
    }
    update();
}

// Measured with the font as set, not the fitted one. The fitted font depends on the width, so a
// layout following it could shrink the label and its text in turn.
QSize GradLabel::sizeHint() const {
    const QFontMetricsF m(font_);
    return QSize(qCeil(m.horizontalAdvance(text_)) + 2, qCeil(m.height()) + 2);
}

void GradLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size() != event->oldSize()) {
        // Both depend on the width. The cut text need not be dropped, as it remembers the width it
        // was made for.
        line_.reset();
        fitted_.reset();
        update();
    }
}

void GradLabel::paintEvent(QPaintEvent* event) {
    const Line* line = lineOfText();
    if (!line) {
        return;
    }
    const QPointF origin = textOrigin(*line);
    const QRectF textRect(origin, line->size());
    const QPoint at = wholeOrigin(origin);
    // What the label may ink: the text's rectangle with its glyphs and, with a shadow, that rectangle
    // moved by the offset and grown by the blur, with the shadow's own ink.
    QRectF area = textRect.united(QRectF(line->ink.translated(at)));
    if (shadow_.isValid()) {
        area = area.united(area.translated(shadowOffset_.width(), shadowOffset_.height())
                               .adjusted(-shadowBlur_, -shadowBlur_, shadowBlur_, shadowBlur_))
                   .united(QRectF(dropShadowRect(*line).translated(at)));
    }
    if (!area.intersects(QRectF(event->rect()))) {
        return;
    }
    ++builds_.draws;
    QPainter p(this);
    // The images are made at the pixel ratio of what is painted on: the screen, or a picture of the label.
    const QPaintDevice* target = p.paintEngine() ? p.paintEngine()->paintDevice() : nullptr;
    const qreal ratio = target ? target->devicePixelRatioF() : devicePixelRatioF();
    // Drawn from bottom to top: shadow, gradient text, inner shadow, outline. The parts share the
    // whole point `at`, and the images add the corner of their own rectangle to it, which is what
    // keeps them aligned.
    if (shadow_.isValid()) {
        p.drawImage(at + dropShadowRect(*line).topLeft(), dropShadowImage(*line, ratio));
    }
    p.drawImage(at + line->ink.topLeft(), gradTextImage(ratio));
    if (inner_.isValid()) {
        p.drawImage(at + line->ink.topLeft(), innerShadow(ratio));
    }
    if (frame_.isValid() && frameWidth_ != 0) {
        // The outline goes round the glyphs where they are filled, on their own baseline (the whole part of
        // the ascent below the origin). A baseline at the bottom of the text's rectangle would put it one
        // descent below the filled glyphs, round nothing.
        p.setRenderHint(QPainter::Antialiasing);
        p.strokePath(line->glyphs.translated(at), QPen(frame_, frameWidth_));
    }
}

// Returns the normal, pressed and inactive picture, in this order, which paintEvent relies on. The
// first colour found wins, so Blue goes before Grey. Big with Blue gives
// "big_blue_button_lightback", "big_blue_button_pressed" and "big_button_inactive"; without a
// colour the three names are empty and no picture is drawn.
QStringList StyledButton::imageNamesForType(int type) {
    const QString size = (type & Big) ? QStringLiteral("big") : QStringLiteral("small");
    QString colour;
    if (type & Blue) {
        colour = QStringLiteral("blue");
    } else if (type & Grey) {
        colour = QStringLiteral("grey");
    } else if (type & Green) {
        colour = QStringLiteral("green");
    } else if (type & Red) {
        colour = QStringLiteral("red");
    }
    if (colour.isEmpty()) {
        return {QString(), QString(), QString()};
    }
    const QString back = (type & DarkBackground) ? QStringLiteral("darkback") : QStringLiteral("lightback");
    return {size + u'_' + colour + QStringLiteral("_button_") + back,
            size + u'_' + colour + QStringLiteral("_button_pressed"),
            size + QStringLiteral("_button_inactive")};
}

StyledButton::StyledButton(int type, const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setFocusPolicy(Qt::StrongFocus);
    setButtonType(type);
}

void StyledButton::setButtonType(int type) {
    type_ = type;
    update();
}

// The size hint and the painting both take the font from here, so the measured title is the one
// drawn.
QFont StyledButton::titleFont() const {
    return (type_ & Big) ? AppearanceManager::sharedManager()
                               .fontForKey(QStringLiteral("kAppearance_RegButtonFont"))
                               .value_or(font())
                         : schemeFont(QStringLiteral("HelveticaNeue-Bold"), 14);
}

QSize StyledButton::sizeHint() const {
    const bool big = type_ & Big;
    // The title gets 16 points of room on each side, but the button does not go below its least
    // width: a small button with a title 90 wide asks for 122, one with 50 for 100.
    return {std::max(big ? 280 : 100, QFontMetrics(titleFont()).horizontalAdvance(text()) + 32),
            big ? 44 : 32};
}

void StyledButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QStringList names = imageNamesForType(type_);
    // Disabled is tested first, so a button disabled while held down shows the inactive picture.
    const QString name = !isEnabled() ? names[2] : (isDown() ? names[1] : names[0]);
    if (!name.isEmpty()) {
        drawStretched(p, rect(), Artwork::image(name, devicePixelRatioF()), Artwork::stretchCaps(name));
    }
    const AppearanceManager& am = AppearanceManager::sharedManager();
    p.setFont(titleFont());
    // Grey counts only without Blue, matching imageNamesForType, where Blue wins; otherwise a blue
    // picture could get the title colour meant for grey.
    const bool light = (type_ & Grey) && !(type_ & Blue);
    QColor shadow = am.colorForKey(QStringLiteral("kAppearance_RegButtonTitleShadowColor"));
    shadow.setAlphaF(0.4f);
    if (!light) {
        p.setPen(shadow);
        p.drawText(rect().translated(0, 1), Qt::AlignCenter, text());
    }
    p.setPen(light ? am.colorForKey(QStringLiteral("kAppearance_Scheme_FormValueColor")) : QColor(Qt::white));
    p.drawText(rect().adjusted(0, -1, 0, -1), Qt::AlignCenter, text());
    if (hasFocus()) {
        drawFocusRing(p, rect());
    }
}

KVSwitcher::KVSwitcher(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(Artwork::pointSize(QStringLiteral("switcher_background_green.png")));
    connect(this, &QAbstractButton::toggled, this, [this] { update(); });
}

void KVSwitcher::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    p.drawImage(rect(), Artwork::image(isChecked() ? QStringLiteral("switcher_background_green.png")
                                                   : QStringLiteral("switcher_background_grey.png"),
                                       dpr));
    p.drawImage(rect(), Artwork::image(QStringLiteral("switcher_background_shadow.png"), dpr));
    const QString caret =
        isChecked() ? QStringLiteral("switcher_on.png") : QStringLiteral("switcher_off.png");
    const QSize c = Artwork::pointSize(caret);
    // The caret lies against the right edge when on and the left edge when off.
    p.drawImage(QPoint(isChecked() ? width() - c.width() : 0, (height() - c.height()) / 2),
                Artwork::image(caret, dpr));
    if (hasFocus()) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 2));
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0, height() / 2.0);
    }
}

KVSlider::KVSlider(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(Artwork::pointSize(QStringLiteral("slider_rider.png")).height());
}

void KVSlider::setText(const QString& text) {
    text_ = text;
    setAccessibleName(text);
    update();
}

// The space above and below the road, used at its ends too: a road 40 high in a widget 50 high has
// a gap of 5.
qreal KVSlider::gap() const {
    return (height() - Artwork::pointSize(QStringLiteral("slider_road.png")).height()) / 2.0;
}

// This is the rider's left edge in widget coordinates at the far end. riderX_ is counted from the
// gap instead, so at the end of the road it equals maxRiderX() - gap().
qreal KVSlider::maxRiderX() const {
    return width() - gap() - Artwork::pointSize(QStringLiteral("slider_rider.png")).width();
}

qreal KVSlider::labelOpacity() const {
    const qreal half = (maxRiderX() - gap()) / 2;
    // The text fades out over the first half of the way: with a half of 100 it has 0.75 of its
    // strength at 25 and is gone from 100 on. A widget too narrow for any travel keeps its text.
    return half <= 0 ? 1 : std::clamp((half - riderX_) / half, 0.0, 1.0);
}

// After completed() the rider stays at the end until this is called; it goes back at once and
// without a signal.
void KVSlider::reset() {
    riderX_ = 0;
    update();
}

void KVSlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = devicePixelRatioF();
    const int g = static_cast<int>(gap());
    const QString road = QStringLiteral("slider_road.png");
    drawStretched(p, rect().adjusted(g, g, -g, -g), Artwork::image(road, dpr), Artwork::stretchCaps(road));
    p.setOpacity(labelOpacity() * 0.8);
    p.setPen(Qt::white);
    p.setFont(schemeFont(QStringLiteral("Helvetica-Bold"), 16));
    p.drawText(rect(), Qt::AlignCenter, text_);
    p.setOpacity(1);
    const QSize rider = Artwork::pointSize(QStringLiteral("slider_rider.png"));
    p.drawImage(QPointF(g + riderX_, (height() - rider.height()) / 2.0),
                Artwork::image(QStringLiteral("slider_rider.png"), dpr));
}

void KVSlider::mousePressEvent(QMouseEvent* event) {
    const QSize rider = Artwork::pointSize(QStringLiteral("slider_rider.png"));
    const qreal x = event->position().x();
    // A drag begins only when the press falls within the rider's width; pressing elsewhere on the
    // road does nothing.
    tracking_ = x >= gap() + riderX_ && x <= gap() + riderX_ + rider.width();
    // Remembering where the rider was gripped keeps it from jumping to the pointer. Pressed at 42
    // with the rider at 30, the difference is 12, so a move to 60 puts it at 48.
    diffX_ = x - riderX_;
}

void KVSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!tracking_) {
        return;
    }
    riderX_ = std::clamp(event->position().x() - diffX_, 0.0, maxRiderX() - gap());
    update();
}

void KVSlider::mouseReleaseEvent(QMouseEvent*) {
    if (!tracking_) {
        return;
    }
    tracking_ = false;
    // Half a point short of the end still counts, so fractions in the pointer's position do not
    // spoil a full slide.
    if (riderX_ >= maxRiderX() - gap() - 0.5) {
        Q_EMIT completed();
        return;
    }
    platform::ui::AnimationOptions options;
    // A time in proportion to the distance gives the same speed from anywhere: 100 points take 80
    // ms.
    options.durationMs = static_cast<int>(riderX_ * 0.8);
    options.easing = QEasingCurve::Linear;
    // The start is copied because riderX_ itself changes during the animation. From 80 the rider
    // stands at 60 when t is 0.25 and at 0 when t is 1.
    const qreal from = riderX_;
    platform::ui::Animator::run(
        this, "return", options,
        [this, from](qreal t) {
            riderX_ = from * (1 - t);
            update();
        },
        [this](bool) { Q_EMIT returned(); });
}

void KVSlider::keyPressEvent(QKeyEvent* event) {
    // The keyboard's way to slide to the end.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Space || event->key() == Qt::Key_Right) {
        riderX_ = maxRiderX() - gap();
        update();
        Q_EMIT completed();
        return;
    }
    // Other keys go to the base class, which leaves them unaccepted so that the parent widget can
    // have them.
    QWidget::keyPressEvent(event);
}

MCCheckButton::MCCheckButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    // clicked is sent for a click but not for setChecked, so changes made by code do not reach
    // checkChangedByUI. The marker is read at the time of the click, so it may be set after
    // construction.
    connect(this, &QAbstractButton::clicked, this,
            [this](bool checked) { Q_EMIT checkChangedByUI(checked, customMarker); });
}

void MCCheckButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset leaves room for the focus ring, which lies one point further out with a pen 2 wide
    // and so just touches the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    p.setPen(QPen(QColor(0x98, 0xA5, 0xB1), 1.2));
    p.setBrush(isChecked() ? QColor(0xE8, 0xF5, 0xDD) : QColor(Qt::white));
    p.drawRoundedRect(box, 4, 4);
    if (isChecked()) {
        p.drawImage(box.adjusted(3, 3, -3, -3),
                    Artwork::image(QStringLiteral("checkmark.png"), devicePixelRatioF()));
    }
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 2));
        // Without this the ring's rectangle would be filled with the box's brush and cover the
        // check mark.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-1, -1, 1, 1), 5, 5);
    }
}

KVLinkLabel::KVLinkLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    const AppearanceManager& am = AppearanceManager::sharedManager();
    // Markup in the text is shown as typed instead of being interpreted.
    setTextFormat(Qt::PlainText);
    setFont(am.fontForKey(QStringLiteral("kAppearance_RegOptionInfoFont")).value_or(font()));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText,
                 am.colorForKey(QStringLiteral("kAppearance_Scheme_RegOptionInfoColor")));
    setPalette(pal);
    setText(text);
}

UVOLabel::UVOLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, textColor());
    setPalette(pal);
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(Qt::white);
    shadow->setOffset(1, 1);
    // The effect blurs by default, so 0 must be set to get a sharp white copy one point to the
    // right and below. The label takes ownership of the effect when it is installed.
    shadow->setBlurRadius(0);
    setGraphicsEffect(shadow);
    setText(text);
}

KVLinkButton::KVLinkButton(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    // The widget's own font is the one painted, so that whoever measures the text measures that one.
    setFont(AppearanceManager::sharedManager()
                .fontForKey(QStringLiteral("kAppearance_RegOptionInfoFont"))
                .value_or(font()));
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
}

QSize KVLinkButton::sizeHint() const {
    // Leaves 10 points on each side of the text, and some height for the underline, which is drawn
    // on the widget's last row.
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + 20, fm.height() + 6};
}

void KVLinkButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFont f = font();
    QColor c = AppearanceManager::sharedManager().colorForKey(
        QStringLiteral("kAppearance_Scheme_RegOptionInfoColor"));
    if (isDown()) {
        c = c.darker(130);
    }
    p.setFont(f);
    p.setPen(c);
    p.drawText(rect(), Qt::AlignCenter, text());
    // The line is as wide as the text and centred like it: a text 60 wide in a width of 100 is
    // underlined from 20 to 80.
    const qreal w = QFontMetricsF(f).horizontalAdvance(text());
    p.drawLine(QPointF((width() - w) / 2, height() - 1), QPointF((width() + w) / 2, height() - 1));
    if (hasFocus()) {
        p.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 1, Qt::DotLine));
        // An outline one wide is drawn one past the rectangle's right and bottom, so it is made
        // smaller to stay inside the widget.
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace uikit

namespace uikit {

// Gives the label a gradient from top to bottom in the scheme's light text colours and a sharp
// shadow one point below. Text, font and alignment across are left to the caller; a null label is
// ignored.
void applyDefaultStyleToGradLabel(GradLabel* label) {
    if (!label) {
        return;
    }
    const AppearanceManager& am = AppearanceManager::sharedManager();
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setGradient(am.colorForKey(QStringLiteral("kAppearance_Scheme_LightTextGradientStartColor")),
                       am.colorForKey(QStringLiteral("kAppearance_Scheme_LightTextGradientEndColor")),
                       QRectF(0, 0, 0, 1));
    label->setVerticalCentred(true);
    label->setShadow(am.colorForKey(QStringLiteral("kAppearance_TextShadowColor")), QSizeF(0, 1), 0);
}

namespace {

// The object name by which a later call finds the label it put on the button before.
const char* const kBigButtonLabel = "bigButtonTitle";

// Keeps the label over the whole button as it is resized.
class FollowsButton : public QObject {
public:
    // The filter is a child of the label, and the label is created as a child of the button, so
    // they go away together and the plain pointers stay usable while it lives.
    FollowsButton(QAbstractButton* button, GradLabel* label)
        : QObject(label), button_(button), label_(label) {
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == button_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            label_->setGeometry(button_->rect());
        }
        // The event is only watched, so it goes on to the button.
        return false;
    }

private:
    QAbstractButton* button_;
    GradLabel* label_;
};

} // namespace

// May be called again for the same button: the existing label is then reused with its style as it
// stands, and only a new title is carried over. Returns null for a null button.
GradLabel* configureLabelForBigButton(QAbstractButton* button) {
    if (!button) {
        return nullptr;
    }
    auto* label = button->findChild<GradLabel*>(QLatin1String(kBigButtonLabel), Qt::FindDirectChildrenOnly);
    if (!label) {
        label = new GradLabel(button);
        label->setObjectName(QLatin1String(kBigButtonLabel));
        label->setGeometry(button->rect());
        label->setTextAlignment(1);
        label->setVerticalCentred(true);
        label->setLabelFont(schemeFont(QStringLiteral("Helvetica-Bold"), 22));
        label->setGradient(Qt::white, QColor(243, 243, 243));
        label->setShadow(QColor(0, 0, 0, 191), QSizeF(0, 1), 0.5);
        // The label covers the whole button, so the mouse has to pass through it for the button to
        // be clicked.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        new FollowsButton(button, label);
        // A child made after its parent is already visible stays hidden until it is shown.
        label->show();
    }
    // The title moves from the button to the label, and the button's own text is cleared last so
    // that it is not drawn underneath. The accessible name keeps it for screen readers. An empty
    // text, as on a repeated call, leaves the label's title alone.
    if (!button->text().isEmpty()) {
        label->setText(button->text());
        button->setAccessibleName(button->text());
        button->setText(QString());
    }
    return label;
}

// Style 1 gives the button white text through its palette; other styles and a null button change
// nothing.
void applyCustomStyle(int style, QAbstractButton* button) {
    if (style != 1 || !button) {
        return;
    }
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(palette);
}

} // namespace uikit
