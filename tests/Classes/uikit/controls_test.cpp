// The gradient label's fitting and truncation, styled button pictures, and the small controls.
#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/appearance/jeansstyle.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/images/imageviews.h"
#include "Classes/uikit/screens/uvoscreens.h"
#include "Classes/uikit/widgets/controls.h"
#include "Classes/uikit/widgets/inputs.h"
#include "Classes/uikit/widgets/searchbar.h"
#include "Classes/uikit/widgets/tapthroughview.h"
#include "platform/foundation/clock.h"
#include "platform/ui/animation.h"
#include <QFontMetricsF>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>

#include <QTest>
#include <gtest/gtest.h>

using namespace uikit;

TEST(GradLabel, FitsTheFontFromOnePointBelowAndDrawsNothingAtSixOrLess) {
    GradLabel label;
    label.resize(400, 30);
    QFont f(QStringLiteral("Inter"));
    f.setPointSizeF(20);
    label.setLabelFont(f);
    label.setText(QStringLiteral("Иван"));
    ASSERT_TRUE(label.workingFont().has_value());
    EXPECT_DOUBLE_EQ(label.workingFont()->pointSizeF(), 19);
    f.setPointSizeF(6);
    label.setLabelFont(f);
    EXPECT_FALSE(label.workingFont().has_value());
    f.setPointSizeF(6.5);
    label.setLabelFont(f);
    label.resize(1, 30);
    ASSERT_TRUE(label.workingFont().has_value());
    EXPECT_DOUBLE_EQ(label.workingFont()->pointSizeF(), 5.5);
}

TEST(GradLabel, TruncatesAtTheTailHeadOrMiddle) {
    GradLabel label;
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(14);
    label.setLabelFont(f);
    label.setText(QStringLiteral("Александр"));
    label.resize(1, 20); // too narrow for any of it
    label.setTruncation(GradLabel::Truncation::Tail);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("А…"));
    label.setTruncation(GradLabel::Truncation::Head);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("…р"));
    label.setText(QStringLiteral("abc"));
    label.setTruncation(GradLabel::Truncation::Middle);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("a…c"));
    label.setTruncation(GradLabel::Truncation::None);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("abc"));
    label.resize(500, 20);
    label.setText(QStringLiteral("Александр"));
    label.setTruncation(GradLabel::Truncation::Tail);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("Александр"));
    // The cut is measured again for a new width or font: the label does not keep an old cut.
    label.resize(40, 20);
    const QString cut = label.truncatedText();
    EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
    label.resize(500, 20);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("Александр"));
    label.resize(40, 20);
    EXPECT_EQ(label.truncatedText(), cut);
    f.setPixelSize(7);
    label.setLabelFont(f);
    EXPECT_NE(label.truncatedText(), cut);
}

// Tail truncation takes one letter at a time: a six-letter text too wide even in the smallest font ends
// as four letters and "…" where those fit, as three where only three fit, and so on down to one. Middle
// truncation shortens the wider side first.
TEST(GradLabel, TruncationShortensStepByStep) {
    GradLabel label;
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(14);
    label.setLabelFont(f);
    label.resize(400, 20);
    QFont smallest = f;
    smallest.setPixelSize(6);
    const auto fitting = [&](const QString& s) {
        return qCeil(QFontMetricsF(smallest).horizontalAdvance(s));
    };
    const QString ellipsis(QChar(0x2026));
    label.setTruncation(GradLabel::Truncation::Tail);
    label.setText(QStringLiteral("Михаил"));
    for (int kept = 4; kept >= 1; --kept) {
        const QString expected = QStringLiteral("Михаил").left(kept) + ellipsis;
        SCOPED_TRACE(expected.toStdString());
        label.resize(fitting(expected), 20);
        ASSERT_EQ(label.workingFont()->pixelSize(), 6);
        EXPECT_EQ(label.truncatedText(), expected);
    }
    label.resize(1, 20);
    EXPECT_EQ(label.truncatedText(), QStringLiteral("М") + ellipsis);

    const struct {
        QString text, fits;
    } middles[] = {{QStringLiteral("WWWWWxiiiii"), QStringLiteral("WW…iiiii")},
                   {QStringLiteral("iiiiixWWWWW"), QStringLiteral("iiiii…WW")}};
    label.setTruncation(GradLabel::Truncation::Middle);
    for (const auto& m : middles) {
        SCOPED_TRACE(m.fits.toStdString());
        label.setText(m.text);
        label.resize(fitting(m.fits), 20);
        ASSERT_EQ(label.workingFont()->pixelSize(), 6);
        EXPECT_EQ(label.truncatedText(), m.fits);
    }
    // Zero-width characters on the left and nothing left on the right: cutting ends, however narrow.
    const QString zeroWidth(2, QChar(0x200B));
    ASSERT_EQ(QFontMetricsF(smallest).horizontalAdvance(zeroWidth), 0);
    label.setText(zeroWidth + QStringLiteral("W") + QChar(0x200B));
    label.resize(1, 20);
    EXPECT_EQ(label.truncatedText(), zeroWidth + ellipsis);
}

namespace {

QFont interPixels(int pixels, bool bold = false) {
    QFont f(QStringLiteral("Inter"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

// The label drawn over an opaque ground, as the screens show it.
QImage drawnOver(GradLabel& label, QColor ground, const QRegion& region = {}, qreal ratio = 1) {
    QImage image(label.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(ground);
    label.render(&image, QPoint(), region.isEmpty() ? QRegion(label.rect()) : region);
    return image;
}

int largestDifference(const QImage& a, const QImage& b) {
    int most = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                             std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return most;
}

} // namespace

// Which kept results each change drops: a label with every effect is drawn, changed, drawn again, and what
// was built anew is counted.
TEST(GradLabel, EachChangeRebuildsOnlyWhatItConcerns) {
    struct Row {
        const char* change;
        std::function<void(GradLabel&)> apply;
        int truncations, lines, gradients, textImages, innerShadows;
    };
    const QFont font = interPixels(20);
    const qreal fullWidth = QFontMetricsF(interPixels(19)).horizontalAdvance(QStringLiteral("Иван Петров"));
    const std::vector<Row> rows = {
        {"text", [](GradLabel& l) { l.setText(QStringLiteral("Мария Иванова")); }, 1, 1, 0, 1, 1},
        {"lineBreakMode", [](GradLabel& l) { l.setLineBreakMode(5); }, 1, 1, 0, 1, 1},
        // The cut text is measured in the fitted font, so another font measures it again.
        {"font", [](GradLabel& l) { l.setLabelFont(interPixels(20, true)); }, 1, 1, 0, 1, 1},
        {"gradVector", [](GradLabel& l) { l.setGradVector(QRectF(0, 0, 1, 0)); }, 0, 0, 1, 1, 0},
        {"startColor", [](GradLabel& l) { l.setStartColor(Qt::green); }, 0, 0, 1, 1, 0},
        {"endColor", [](GradLabel& l) { l.setEndColor(Qt::yellow); }, 0, 0, 1, 1, 0},
        {"innerShadowColor", [](GradLabel& l) { l.setInnerShadowColor(Qt::red); }, 0, 0, 0, 0, 1},
        {"innerShadowOffset",
         [](GradLabel& l) {
             l.setInnerShadowOffset({1, 1});
         },
         0, 0, 0, 0, 1},
        {"innerShadowBlur", [](GradLabel& l) { l.setInnerShadowBlur(3); }, 0, 0, 0, 0, 1},
        {"shadowColor", [](GradLabel& l) { l.setShadowColor(Qt::blue); }, 0, 0, 0, 0, 0},
        {"shadowOffset",
         [](GradLabel& l) {
             l.setShadowOffset({2, 2});
         },
         0, 0, 0, 0, 0},
        {"shadowBlur", [](GradLabel& l) { l.setShadowBlur(4); }, 0, 0, 0, 0, 0},
        {"frame", [](GradLabel& l) { l.setFrameColour(Qt::white, 2); }, 0, 0, 0, 0, 0},
        {"alignment", [](GradLabel& l) { l.setTextAlignment(2); }, 0, 0, 0, 0, 0},
        {"verticalAlignment", [](GradLabel& l) { l.setVerticalAlignment(1); }, 0, 0, 0, 0, 0},
        {"margins", [](GradLabel& l) { l.setMargins(3.5, 2.25); }, 0, 0, 0, 0, 0},
        {"same text", [](GradLabel& l) { l.setText(l.text()); }, 0, 0, 0, 0, 0},
        // A new size lays the line out again; the images made for the old line stay while it is the same.
        {"height", [](GradLabel& l) { l.resize(l.width(), l.height() + 10); }, 0, 1, 0, 0, 0},
        {"width", [](GradLabel& l) { l.resize(l.width() + 50, l.height()); }, 1, 1, 0, 0, 0},
        // ... and are made again when the new width fits the text in a smaller font.
        {"narrower", [&](GradLabel& l) { l.resize(int(fullWidth) - 10, l.height()); }, 1, 1, 0, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        GradLabel label;
        label.resize(300, 40);
        label.setLabelFont(font);
        label.setText(QStringLiteral("Иван Петров"));
        label.setShadow(Qt::black, QSizeF(0, 1), 2);
        label.setInnerShadow(QColor(0, 0, 0, 128), QSizeF(0, 1), 1);
        label.setFrameColour(Qt::black, 1);
        drawnOver(label, Qt::white);
        const GradLabel::Builds before = label.builds();
        ASSERT_EQ(before.draws, 1);
        row.apply(label);
        const QImage after = drawnOver(label, Qt::white);
        const GradLabel::Builds& now = label.builds();
        EXPECT_EQ(now.truncations - before.truncations, row.truncations);
        EXPECT_EQ(now.lines - before.lines, row.lines);
        EXPECT_EQ(now.gradients - before.gradients, row.gradients);
        EXPECT_EQ(now.textImages - before.textImages, row.textImages);
        EXPECT_EQ(now.innerShadows - before.innerShadows, row.innerShadows);
        EXPECT_EQ(now.draws, 2);
        QImage ground(after.size(), after.format());
        ground.fill(Qt::white);
        EXPECT_GT(largestDifference(after, ground), 40); // still drawn
    }
}

// A paint whose rectangle misses the text and its shadow draws nothing at all, one that meets the
// shadow's blurred edge draws.
TEST(GradLabel, APaintOutsideTheTextAndItsShadowDrawsNothing) {
    GradLabel label;
    label.resize(400, 80);
    label.setLabelFont(interPixels(20));
    label.setText(QStringLiteral("Ок"));
    label.setShadow(Qt::black, QSizeF(0, 6), 4);
    const QSizeF text = label.lineOfText()->size();
    const int below = qCeil(text.height());
    struct Case {
        const char* where;
        QRect rect;
        bool shadow;
        int draws;
    } cases[] = {
        {"right of everything", QRect(int(text.width()) + 40, 0, 50, 80), true, 0},
        {"below the shadow", QRect(0, below + 6 + 4 + 4, 100, 20), true, 0},
        {"in the shadow's band", QRect(0, below + 6, 100, 3), true, 1},
        {"the same band without a shadow", QRect(0, below + 6, 100, 3), false, 0},
        {"on the text", QRect(2, 2, 4, 4), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        label.setShadowColor(c.shadow ? QColor(Qt::black) : QColor());
        const int before = label.builds().draws;
        drawnOver(label, Qt::white, QRegion(c.rect));
        EXPECT_EQ(label.builds().draws - before, c.draws);
    }
    EXPECT_EQ(label.builds().textImages, 1);
}

TEST(GradLabel, SizeThatFitsIsTheTextOrItsUnionWithTheShadow) {
    GradLabel label;
    label.move(7, 9);
    label.resize(300, 40);
    label.setLabelFont(interPixels(20));
    EXPECT_EQ(label.sizeThatFits(), QSizeF(0, 0)); // no text, no line
    label.setText(QStringLiteral("Иван"));
    const GradLabel::Line* line = label.lineOfText();
    ASSERT_TRUE(line);
    const QFontMetricsF m(interPixels(19));
    EXPECT_DOUBLE_EQ(line->width, m.horizontalAdvance(QStringLiteral("Иван")));
    const QSizeF text(line->width, m.ascent() + m.descent());
    EXPECT_EQ(label.sizeThatFits(QSizeF(1, 1)), text);
    const struct {
        QSizeF offset;
        qreal blur;
        QSizeF grown;
    } shadows[] = {{{3, 4}, 2, {5, 6}}, {{-3, -4}, 0, {3, 4}}, {{0, 1}, 3, {6, 6}}};
    for (const auto& s : shadows) {
        label.setShadow(Qt::black, s.offset, s.blur);
        EXPECT_EQ(label.sizeThatFits(), text + s.grown);
    }
    label.sizeToFit();
    EXPECT_EQ(label.pos(), QPoint(7, 9));
    EXPECT_EQ(label.size(), QSize(qCeil(text.width() + 6), qCeil(text.height() + 6)));
}

// The kept images show what drawing the glyphs straight onto the screen showed: the gradient at the text's
// fractional origin, the outline, and the glyphs' ink beyond the text's rectangle; a picture at twice the
// pixels is as sharp as the glyphs drawn at twice the pixels. The glyphs stand at the origin cut to whole
// pixels towards zero, also left of the view for a centred text wider than it.
TEST(GradLabel, DrawsWhatTheGlyphsFilledDirectlyShow) {
    const struct {
        const char* what;
        int width;
        QString text;
    } cases[] = {{"inside the view", 231, QStringLiteral("fjord ƒ")},
                 {"wider than the view", 31, QStringLiteral("fjord ƒ fjord ƒ")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GradLabel label;
        label.resize(c.width, 47);
        QFont italic = interPixels(26);
        italic.setItalic(true);
        label.setLabelFont(italic);
        label.setText(c.text);
        label.setTextAlignment(1);
        label.setVerticalCentred(true);
        label.setGradient(Qt::yellow, Qt::darkMagenta, QRectF(0.1, 0.2, 0.7, 0.5));
        label.setFrameColour(Qt::darkBlue, 1);
        const QColor ground(0x2E, 0x5E, 0x8E);
        const QFont working = *label.workingFont();
        const QFontMetricsF m(working);
        const QString text = label.truncatedText();
        const QSizeF size(m.horizontalAdvance(text), m.ascent() + m.descent());
        const QPointF origin((label.width() - size.width()) / 2, (label.height() - size.height()) / 2 + 1);
        ASSERT_NE(origin.x(), std::floor(origin.x()));
        ASSERT_EQ(origin.x() < 0, c.width < 100);
        const QPointF whole(std::trunc(origin.x()), std::trunc(origin.y()));
        QPainterPath glyphs;
        glyphs.addText(whole + QPointF(0, std::floor(m.ascent())), working, text);
        // Some ink lies outside the text's rectangle.
        ASSERT_FALSE(QRectF(whole, size).contains(glyphs.boundingRect()));
        for (const qreal ratio : {1.0, 2.0}) {
            SCOPED_TRACE(ratio);
            QImage direct(label.size() * ratio, QImage::Format_ARGB32_Premultiplied);
            direct.setDevicePixelRatio(ratio);
            direct.fill(ground);
            QPainter p(&direct);
            p.setRenderHint(QPainter::Antialiasing);
            const QPointF start = origin + QPointF(size.width() * 0.1, size.height() * 0.2);
            QLinearGradient g(start, start + QPointF(size.width() * 0.7, size.height() * 0.5));
            g.setColorAt(0, Qt::yellow);
            g.setColorAt(1, Qt::darkMagenta);
            p.fillPath(glyphs, g);
            p.strokePath(glyphs, QPen(Qt::darkBlue, 1));
            p.end();
            // Blending into an image first may round a channel by one.
            EXPECT_LE(largestDifference(drawnOver(label, ground, {}, ratio), direct), 1);
        }
    }
}

// The drop shadow is the text's alpha blurred over about the blur radius in both directions, as dark as
// its colour under a thick stroke, softly fading out, offset down and right; it is made once for a line.
TEST(GradLabel, TheDropShadowIsTheTextBlurredUnderIt) {
    GradLabel label;
    label.resize(160, 150);
    label.setLabelFont(interPixels(100, true));
    label.setText(QStringLiteral("I"));
    label.setGradient(Qt::white, Qt::white); // white on white: what shows is the shadow alone
    const qreal blur = 6;
    const QSize offset(40, 30);
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        // Where the glyph's ink is at least half: the stroke, seen drawn in black without a shadow.
        label.setShadowColor(QColor());
        label.setGradient(Qt::black, Qt::black);
        const QImage glyph = drawnOver(label, Qt::white, {}, ratio);
        QRect stroke;
        for (int y = 0; y < glyph.height(); ++y) {
            for (int x = 0; x < glyph.width(); ++x) {
                if (qRed(glyph.pixel(x, y)) < 128) {
                    stroke |= QRect(x, y, 1, 1);
                }
            }
        }
        ASSERT_GT(stroke.width(), 8 * ratio);
        label.setGradient(Qt::white, Qt::white);
        label.setShadow(Qt::black, QSizeF(offset), blur);
        const QImage shot = drawnOver(label, Qt::white, {}, ratio);
        const QRect shadow = stroke.translated(offset.width() * ratio, offset.height() * ratio);
        const auto alpha = [&](int x, int y) { return 255 - qRed(shot.pixel(x, y)); };
        const int sigma = qRound(blur / 2 * ratio);
        const QPoint centre = shadow.center();
        EXPECT_GE(alpha(centre.x(), centre.y()), 245); // an opaque colour under a thick stroke
        struct Edge {
            const char* side;
            QPoint at, outwards;
        } edges[] = {{"left", {shadow.left(), centre.y()}, {-1, 0}},
                     {"right", {shadow.right(), centre.y()}, {1, 0}},
                     {"top", {centre.x(), shadow.top()}, {0, -1}},
                     {"bottom", {centre.x(), shadow.bottom()}, {0, 1}}};
        for (const Edge& e : edges) {
            SCOPED_TRACE(e.side);
            const auto out = [&](int d) {
                return alpha(e.at.x() + e.outwards.x() * d, e.at.y() + e.outwards.y() * d);
            };
            EXPECT_GT(out(0), 80) << "about half at the stroke's edge";
            EXPECT_LT(out(0), 215);
            EXPECT_GT(out(sigma), 15) << "still there one deviation beyond the edge";
            EXPECT_LT(out(sigma), 100);
            EXPECT_LT(out(4 * sigma), 6) << "gone four deviations out";
            // Falls off steadily, without a step.
            for (int d = -2 * sigma; d < 4 * sigma; ++d) {
                EXPECT_LE(out(d + 1), out(d) + 1) << d;
                EXPECT_LE(out(d) - out(d + 1), 40 / ratio + 2) << d;
            }
        }
    }
    // A wide blur spreads the same ink far out, none of it cut off at the shadow image's edges.
    GradLabel wide;
    wide.resize(400, 400);
    wide.setLabelFont(interPixels(100, true));
    wide.setText(QStringLiteral("I"));
    wide.setVerticalCentred(true);
    const auto ink = [](const QImage& image) {
        double sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                sum += 255 - qRed(image.pixel(x, y));
            }
        }
        return sum;
    };
    wide.setGradient(Qt::black, Qt::black);
    const double stroke = ink(drawnOver(wide, Qt::white));
    wide.setGradient(Qt::white, Qt::white);
    wide.setShadow(Qt::black, QSizeF(150, 20), 40);
    const QImage spread = drawnOver(wide, Qt::white);
    EXPECT_NEAR(ink(spread) / stroke, 1, 0.03);
    int darkest = 0, reach = 0;
    const int row = spread.height() / 2 + 20;
    for (int x = 0; x < spread.width(); ++x) {
        const int a = 255 - qRed(spread.pixel(x, row));
        darkest = std::max(darkest, a);
        reach += a > 0 ? 1 : 0;
    }
    EXPECT_GT(darkest, 30);
    EXPECT_GT(reach, 100); // over about five deviations of 20 points

    // Made once, and again for new glyph colours or a new shadow.
    const int made = label.builds().dropShadows;
    drawnOver(label, Qt::white, {}, 2);
    EXPECT_EQ(label.builds().dropShadows, made);
    label.setStartColor(QColor(255, 255, 255, 100));
    drawnOver(label, Qt::white, {}, 2);
    EXPECT_EQ(label.builds().dropShadows, made + 1);
    label.setShadowBlur(2);
    drawnOver(label, Qt::white, {}, 2);
    EXPECT_EQ(label.builds().dropShadows, made + 2);
}

// The inner shadow falls inside the glyphs on the side the offset points from, and nowhere else.
TEST(GradLabel, TheInnerShadowFallsInsideTheGlyphsFromTheOffsetsSide) {
    GradLabel label;
    label.resize(200, 100);
    label.setLabelFont(interPixels(90, true));
    label.setText(QStringLiteral("—"));
    label.setGradient(Qt::white, Qt::white);
    const QImage plain = drawnOver(label, Qt::black);
    label.setInnerShadow(Qt::red, QSizeF(0, 3), 0);
    const QImage shaded = drawnOver(label, Qt::black);
    int changed = 0;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (plain.pixel(x, y) != shaded.pixel(x, y)) {
                ++changed;
                EXPECT_NE(plain.pixel(x, y), qRgb(0, 0, 0)) << x << "," << y; // only on ink
            }
        }
    }
    EXPECT_GT(changed, 0);
    // Down the middle column of the dash: shaded at its top edge, white at its bottom edge.
    QRect dash;
    for (int y = 0; y < plain.height(); ++y) {
        for (int x = 0; x < plain.width(); ++x) {
            if (QColor(plain.pixel(x, y)).lightness() == 255) {
                dash |= QRect(x, y, 1, 1);
            }
        }
    }
    ASSERT_GT(dash.height(), 4);
    const int x = dash.center().x();
    EXPECT_GT(QColor(shaded.pixel(x, dash.top())).red(), QColor(shaded.pixel(x, dash.top())).green() + 100);
    EXPECT_EQ(shaded.pixel(x, dash.bottom()), qRgb(255, 255, 255));
    EXPECT_FALSE(label.innerShadow().isNull());
}

TEST(StyledButton, PicturesByType) {
    EXPECT_EQ(StyledButton::imageNamesForType(273),
              (QStringList{QStringLiteral("big_red_button_darkback"),
                           QStringLiteral("big_red_button_pressed"), QStringLiteral("big_button_inactive")}));
    EXPECT_EQ(StyledButton::imageNamesForType(276).first(), QStringLiteral("big_green_button_darkback"));
    EXPECT_EQ(StyledButton::imageNamesForType(8 | 4 | 2).first(),
              QStringLiteral("small_blue_button_lightback"));
    EXPECT_TRUE(StyledButton::imageNamesForType(16 | 256).first().isEmpty());
}

TEST(StyledButton, TheSmallRedButtonIsRedAndTheLabelsTakeTheirColours) {
    UVOSmallRedButton red;
    red.setText(QStringLiteral("Удалить"));
    red.resize(80, 30);
    const QColor ground = red.grab().toImage().pixelColor(6, 15);
    EXPECT_GT(ground.red(), ground.green() + 40) << ground.name().toStdString();

    UVOLabel caption(QStringLiteral("Что-то пошло не так?"));
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), UVOLabel::textColor());
    EXPECT_EQ(caption.textFormat(), Qt::PlainText);
    KVLinkLabel info(QStringLiteral("<b>x</b>"));
    const AppearanceManager& am = AppearanceManager::sharedManager();
    EXPECT_EQ(info.palette().color(QPalette::WindowText),
              am.colorForKey(QStringLiteral("kAppearance_Scheme_RegOptionInfoColor")));
    EXPECT_EQ(info.font(), am.fontForKey(QStringLiteral("kAppearance_RegOptionInfoFont")).value_or(QFont()));
    EXPECT_EQ(info.textFormat(), Qt::PlainText);
}

// The UVO screens' green bar buttons: green faces, the back button sized to its title (24 without one)
// and its title cut at the tail when the button is narrower.
TEST(StyledButton, TheGreenBarButtonsAreGreenAndTheBackButtonFitsItsTitle) {
    EXPECT_EQ(UVOGreenBackButton::calcButtonWidthForText(QString()), 24);
    EXPECT_EQ(UVOGreenBackButton::calcButtonWidthForText(QStringLiteral("")), 24);
    const QString title = QStringLiteral("Контакты");
    EXPECT_EQ(UVOGreenBackButton::calcButtonWidthForText(title),
              QFontMetrics(schemeFont(QStringLiteral("HelveticaNeue-Bold"), 13)).horizontalAdvance(title) +
                  24);
    UVOGreenBackButton back;
    back.setText(title);
    EXPECT_EQ(back.sizeHint().width(), UVOGreenBackButton::calcButtonWidthForText(title));
    UVOGreenPlainButton plain;
    for (UVOBaseButton* button : {static_cast<UVOBaseButton*>(&back), static_cast<UVOBaseButton*>(&plain)}) {
        button->resize(90, 30);
        const QColor ground = button->grab().toImage().pixelColor(30, 22);
        EXPECT_GT(ground.green(), ground.red() + 30) << ground.name().toStdString();
    }
}

// A big button's title moves into one gradient label over the whole button, which follows its size and
// lets clicks through; the label styles and the white style of a button.
TEST(StyledButton, ABigButtonsTitleIsOneGradientLabelOverIt) {
    StyledButton send(StyledButton::Big | StyledButton::Green, QStringLiteral("Отправить"));
    send.resize(200, 44);
    GradLabel* label = configureLabelForBigButton(&send);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QStringLiteral("Отправить"));
    EXPECT_TRUE(send.text().isEmpty());
    EXPECT_EQ(send.accessibleName(), QStringLiteral("Отправить"));
    EXPECT_EQ(label->geometry(), send.rect());
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    send.setText(QStringLiteral("Ещё раз"));
    EXPECT_EQ(configureLabelForBigButton(&send), label);
    EXPECT_EQ(label->text(), QStringLiteral("Ещё раз"));
    EXPECT_EQ(send.findChildren<GradLabel*>().size(), 1);
    send.show();
    send.resize(260, 50);
    EXPECT_EQ(label->geometry(), QRect(0, 0, 260, 50));

    GradLabel title;
    applyDefaultStyleToGradLabel(&title);
    title.setText(QStringLiteral("Заголовок"));
    title.resize(200, 30);
    EXPECT_FALSE(title.grab().toImage().isNull());

    UVOSmallModestButton plain;
    const QColor before = plain.palette().color(QPalette::ButtonText);
    applyCustomStyle(2, &plain);
    EXPECT_EQ(plain.palette().color(QPalette::ButtonText), before);
    applyCustomStyle(1, &plain);
    EXPECT_EQ(plain.palette().color(QPalette::ButtonText), QColor(Qt::white));
}

TEST(Controls, SwitcherSliderAndCheckWorkByKeyboardAndMouse) {
    JeansStyle::install();
    platform::ui::InstantAnimations instant;
    KVSwitcher switcher;
    switcher.show();
    QTest::keyClick(&switcher, Qt::Key_Space);
    EXPECT_TRUE(switcher.isOn());

    KVSlider slider;
    slider.resize(280, 40);
    slider.show();
    int completed = 0, returned = 0;
    QObject::connect(&slider, &KVSlider::completed, [&] { ++completed; });
    QObject::connect(&slider, &KVSlider::returned, [&] { ++returned; });
    // A short drag slides back; the label fades as the rider travels.
    const int y = slider.height() / 2;
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(int(slider.riderX() + 15), y));
    QTest::mouseMove(&slider, QPoint(80, y));
    EXPECT_LT(slider.labelOpacity(), 1.0);
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(80, y));
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(slider.riderX(), 0);
    QTest::keyClick(&slider, Qt::Key_Return);
    EXPECT_EQ(completed, 1);

    MCCheckButton check;
    check.customMarker = 5;
    std::pair<bool, int> got{false, 0};
    QObject::connect(&check, &MCCheckButton::checkChangedByUI, [&](bool c, int m) { got = {c, m}; });
    check.setChecked(true); // by program: no report
    EXPECT_EQ(got.second, 0);
    check.click();
    EXPECT_EQ(got, std::make_pair(false, 5));
}

TEST(SearchBar, IconHidesWhileTypingAndCancelClears) {
    JeansStyle::install();
    SearchBarWithCustomization bar;
    bar.resize(320, 44);
    bar.setHideCancelButton(false);
    bar.show();
    EXPECT_TRUE(bar.isSearchIconVisible());
    QString last;
    QObject::connect(&bar, &SearchBarWithCustomization::textChanged, [&](const QString& t) { last = t; });
    QTest::keyClicks(bar.searchTextField(), QStringLiteral("ivan"));
    EXPECT_EQ(last, QStringLiteral("ivan"));
    EXPECT_FALSE(bar.isSearchIconVisible());
    int cancelled = 0;
    QObject::connect(&bar, &SearchBarWithCustomization::cancelled, [&] { ++cancelled; });
    bar.cancelButton()->click();
    EXPECT_EQ(cancelled, 1);
    EXPECT_TRUE(bar.text().isEmpty());
    EXPECT_LT(bar.searchTextField()->geometry().right(), bar.cancelButton()->geometry().left());
}

// The UVO screens' search bar is drawn on its tint, with the search button's picture under Cancel.
TEST(SearchBar, TheUvoBarIsOnItsTintWithItsButtonsPicture) {
    UVOSearchBar bar;
    bar.resize(320, 44);
    bar.setHideCancelButton(false);
    bar.show();
    const QImage shot = bar.grab().toImage();
    EXPECT_EQ(shot.pixelColor(3, 3), UVOSearchBar::tintColor());
    const QRect cancel = bar.cancelButton()->geometry();
    ASSERT_TRUE(cancel.isValid());
    EXPECT_NE(shot.pixelColor(cancel.center().x(), cancel.top() + 3), UVOSearchBar::tintColor());
}

TEST(Inputs, IconButtonSizesCoveredTextAndDelays) {
    MCButton button;
    button.resize(10, 30);
    button.sizeToFit();
    EXPECT_EQ(button.width(), 45);
    QImage icon(16, 16, QImage::Format_ARGB32);
    button.setIconImage(icon);
    button.setText(QStringLiteral("Позвонить"));
    button.sizeToFit();
    EXPECT_EQ(button.titleLeftInset(), 22);
    EXPECT_EQ(button.width(),
              std::min(140, button.fontMetrics().horizontalAdvance(button.text())) + 20 + 16 + 12);

    MCCoveredTextView text;
    text.setText(QStringLiteral("О себе"));
    EXPECT_TRUE(text.isCovered());
    EXPECT_TRUE(text.hasText());

    platform::FakeClockScope clock;
    QObject context;
    int fired = 0;
    performAfterDelay(&context, 0.5, [&] { ++fired; });
    clock.clock.advance(499);
    EXPECT_EQ(fired, 0);
    clock.clock.advance(1);
    EXPECT_EQ(fired, 1);
}

// A container that lets clicks through where it has no child: a click on its child reaches the child, one
// beside it reaches the button underneath; disabled, it takes none.
TEST(TapThroughView, ClicksBesideItsChildrenReachWhatLiesUnder) {
    QWidget window;
    window.resize(200, 200);
    QPushButton under(&window);
    under.setGeometry(0, 0, 200, 200);
    TapThroughView over(&window);
    over.setGeometry(0, 0, 200, 200);
    QPushButton child(&over);
    child.setGeometry(10, 10, 40, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(over.hitTest(QPoint(20, 20)), &child);
    EXPECT_EQ(over.hitTest(QPoint(120, 120)), nullptr);
    int underClicks = 0, childClicks = 0;
    QObject::connect(&under, &QPushButton::clicked, [&] { ++underClicks; });
    QObject::connect(&child, &QPushButton::clicked, [&] { ++childClicks; });
    QTest::mouseClick(window.childAt(20, 20), Qt::LeftButton);
    QTest::mouseClick(window.childAt(120, 120), Qt::LeftButton);
    EXPECT_EQ(childClicks, 1);
    EXPECT_EQ(underClicks, 1);
    // Moved, the child takes its clicks where it now is.
    child.move(100, 100);
    EXPECT_EQ(window.childAt(120, 120), &child);
    over.setEnabled(false);
    EXPECT_EQ(over.hitTest(QPoint(120, 120)), nullptr);
    EXPECT_EQ(window.childAt(120, 120), &under);
}

// An image view takes its image's size when asked, keeping its place.
TEST(ImageViews, AViewFitsItsImagesSize) {
    CenteredImageView view;
    view.setGeometry(5, 7, 10, 10);
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.setDevicePixelRatio(2);
    view.setImage(picture, false);
    EXPECT_EQ(view.size(), QSize(10, 10));
    view.setFitSizeImage(picture);
    EXPECT_EQ(view.geometry(), QRect(5, 7, 20, 15));
    view.setImage(QImage(), true);
    EXPECT_EQ(view.size(), QSize(0, 0));
    EXPECT_TRUE(deflateImageTo(QImage(), 1000).isNull());
    picture.fill(Qt::blue);
    EXPECT_EQ(deflateImageTo(picture, 100000).size(), QSize(40, 30));
}
