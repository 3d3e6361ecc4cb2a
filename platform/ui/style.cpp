/*
 * Supplies the default look: colours, pixel-sized fonts, a few button texts and the painting of
 * bars, titles, badges and buttons. The painting methods ask color() and font() for what they
 * need; both are virtual, so a derived style that overrides only those also changes the inherited
 * painting. One Style is in force at a time, held by installed(): current() reads it, and
 * setCurrent() replaces it and schedules repaints. Values a widget copied earlier, such as a font
 * or a style sheet, are not refreshed by that.
 */
#include "platform/ui/style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

namespace platform::ui {

namespace {

// Returned by reference so that setCurrent can assign to it. The static is built on first use, so
// current() has a default Style to give even when none was installed.
std::shared_ptr<const Style>& installed() {
    static std::shared_ptr<const Style> style = std::make_shared<Style>();
    return style;
}

QString family() {
    // Chosen once per process: the first candidate present wins, and families added afterwards are
    // not considered. QFontDatabase needs the application object, so fonts are to be asked for
    // only after it exists.
    static const QString chosen = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString& candidate : {QStringLiteral("Inter"), QStringLiteral("Liberation Sans")}) {
            if (families.contains(candidate)) {
                return candidate;
            }
        }
        return QStringLiteral("Sans Serif");
    }();
    return chosen;
}

} // namespace

// Roles with equal values are still separate: CellSelected and Accent are the same green, and
// changing one here leaves the other as it was.
QColor Style::color(StyleColor role) const {
    switch (role) {
    case StyleColor::WindowBackground:
        return QColor(0xEC, 0xEC, 0xEC);
    case StyleColor::BarTop:
        return QColor(0x3C, 0x6E, 0x9E);
    case StyleColor::BarBottom:
        return QColor(0x1D, 0x47, 0x6F);
    case StyleColor::BarTint:
        return QColor(0x69, 0x9E, 0x30);
    case StyleColor::BarShadow:
        return QColor(0x00, 0x2B, 0x47);
    case StyleColor::TitleTop:
        return QColor(Qt::white);
    case StyleColor::TitleBottom:
        return QColor(0xC7, 0xEB, 0xF1);
    case StyleColor::TitleShadow:
        return QColor(0x00, 0x2B, 0x47);
    case StyleColor::BarButtonText:
        return QColor(Qt::white);
    case StyleColor::BarButtonBackground:
        return QColor(0x2A, 0x58, 0x84);
    case StyleColor::TabBarTop:
        return QColor(0x2B, 0x50, 0x75);
    case StyleColor::TabBarBottom:
        return QColor(0x14, 0x2E, 0x48);
    case StyleColor::TabLabel:
        return QColor(0xA9, 0xC2, 0xD8);
    case StyleColor::TabLabelSelected:
        return QColor(Qt::white);
    case StyleColor::TabLabelShadow:
        return QColor(0x00, 0x15, 0x25);
    case StyleColor::Badge:
        return QColor(0xD7, 0x2B, 0x20);
    case StyleColor::BadgeText:
        return QColor(Qt::white);
    case StyleColor::CellBackground:
        return QColor(Qt::white);
    case StyleColor::CellSelected:
        return QColor(0x5E, 0xA6, 0x37);
    case StyleColor::CellSelectedText:
        return QColor(Qt::white);
    case StyleColor::Separator:
        return QColor(0xD4, 0xD4, 0xD4);
    case StyleColor::SeparatorLight:
        return QColor(0xE0, 0xF2, 0xFC);
    case StyleColor::SectionHeader:
        return QColor(0xF2, 0xFA, 0xFC);
    case StyleColor::SectionHeaderText:
        return QColor(0x36, 0x70, 0x8E);
    case StyleColor::SectionHeaderShadow:
        return QColor(0x36, 0x70, 0x8E);
    case StyleColor::GroupedBackground:
        return QColor(0xEC, 0xEC, 0xEC);
    case StyleColor::PrimaryText:
        return QColor(0x32, 0x35, 0x2A);
    case StyleColor::SecondaryText:
        return QColor(0x94, 0x94, 0x94);
    case StyleColor::Link:
        return QColor(0x5F, 0x96, 0xF2);
    case StyleColor::Accent:
        return QColor(0x5E, 0xA6, 0x37);
    case StyleColor::Destructive:
        return QColor(0xCB, 0x41, 0x25);
    case StyleColor::PanelBackground:
        return QColor(0xF5, 0xF5, 0xF5);
    case StyleColor::PanelBar:
        return QColor(0xD9, 0xDE, 0xE0);
    case StyleColor::Dim:
        // 153 of 255 is 0.6, so four tenths of what lies beneath shows through.
        return QColor(0, 0, 0, 153);
    case StyleColor::AlertBackground:
        return QColor(0xF7, 0xF9, 0xFA);
    case StyleColor::AlertText:
        return QColor(0x35, 0x35, 0x35);
    case StyleColor::Placeholder:
        return QColor(0x94, 0x94, 0x94);
    }
    // Reached only by a value that has no case above.
    return QColor(Qt::black);
}

void Style::setTextColor(QWidget* widget, const QColor& color) {
    if (!widget) {
        return;
    }
    // A copy is changed and set back, so the widget's other palette roles keep their colours.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::Text, color);
    widget->setPalette(pal);
}

QFont Style::makeFont(int pixelSize, QFont::Weight weight) {
    QFont font(family());
    // Pixels, not points: fittedFont and paintTitle work from pixelSize(), which is -1 for a font
    // sized in points.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont Style::font(StyleFont role) const {
    switch (role) {
    case StyleFont::NavigationTitle:
        return makeFont(20, QFont::Medium);
    case StyleFont::NavigationSubtitle:
        return makeFont(13);
    case StyleFont::BarButton:
        return makeFont(14, QFont::DemiBold);
    case StyleFont::Prompt:
        return makeFont(13);
    case StyleFont::TabLabel:
        return makeFont(11, QFont::Medium);
    case StyleFont::Badge:
        return makeFont(12, QFont::Bold);
    case StyleFont::CellTitle:
        return makeFont(17);
    case StyleFont::CellDetail:
        return makeFont(14);
    case StyleFont::SectionHeader:
        return makeFont(14, QFont::Bold);
    case StyleFont::SectionFooter:
        return makeFont(13);
    case StyleFont::AlertTitle:
        return makeFont(17, QFont::Bold);
    case StyleFont::AlertMessage:
        return makeFont(15);
    case StyleFont::AlertButton:
        return makeFont(16, QFont::Medium);
    case StyleFont::Placeholder:
        return makeFont(17);
    }
    return makeFont(15);
}

void Style::paintNavigationBar(QPainter& p, const QRect& r, bool landscape) const {
    Q_UNUSED(landscape);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, color(StyleColor::BarTop));
    g.setColorAt(1, color(StyleColor::BarBottom));
    p.fillRect(r, g);
    // A faint woven texture of diagonal lines reads as denim without artwork.
    p.save();
    // The lines below start left of the bar and end right of it, so they are clipped; save and
    // restore give the caller's own clip back.
    p.setClipRect(r);
    QColor thread(255, 255, 255, 10);
    p.setPen(QPen(thread, 1));
    // Starts one bar height to the left, so that the slanted lines also cover the left end. For a
    // 320 by 44 bar at the origin, x runs from -44 to 316 in steps of 4, and the first line goes
    // from (-44, 43) to (0, 0).
    for (int x = r.left() - r.height(); x < r.right(); x += 4) {
        p.drawLine(x, r.bottom(), x + r.height(), r.top());
    }
    p.restore();
    // The edge lines come after the texture, so that no thread runs over them.
    p.setPen(QColor(255, 255, 255, 50));
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(color(StyleColor::BarShadow));
    p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
}

void Style::paintTabBar(QPainter& p, const QRect& r) const {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, color(StyleColor::TabBarTop));
    g.setColorAt(1, color(StyleColor::TabBarBottom));
    p.fillRect(r, g);
    // A dark line with a faint light one right below it gives the top edge some depth.
    p.setPen(QColor(0, 0, 0, 120));
    p.drawLine(r.left(), r.top(), r.right(), r.top());
    p.setPen(QColor(255, 255, 255, 30));
    p.drawLine(r.left(), r.top() + 1, r.right(), r.top() + 1);
}

void Style::paintSelectedTab(QPainter& p, const QRect& r) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
    // Without a pen the shape is fill alone. Inset by 2.5 on each side, a tab of 64 by 48 gets a
    // highlight of 59 by 43.
    p.drawRoundedRect(QRectF(r).adjusted(2.5, 2.5, -2.5, -2.5), 4, 4);
    p.restore();
}

void Style::paintTitle(QPainter& p, const QRect& r, const QString& title, const QString& subtitle) const {
    p.save();
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont titleFont = font(StyleFont::NavigationTitle);
    const QFont subFont = font(StyleFont::NavigationSubtitle);
    QRect titleRect = r;
    QRect subRect;
    if (!subtitle.isEmpty()) {
        // In a bar 44 high at y 0 the title gets 44 / 2 + 4 = 26 and the subtitle the other 18,
        // from y 26; then both move up by 2. subRect has to be worked out before the shift,
        // because it starts from titleRect's bottom, and the + 1 is there because QRect::bottom()
        // is the last row inside.
        titleRect.setHeight(r.height() / 2 + 4);
        subRect = QRect(r.left(), titleRect.bottom() + 1, r.width(), r.height() - titleRect.height());
        titleRect.translate(0, -2);
        subRect.translate(0, -2);
    }
    // A title a little too long for its room shrinks before it is cut.
    auto draw = [&](const QRect& box, const QFont& base, const QString& text) {
        // Three quarters in whole pixels is the limit: 20 may go down to 15 and 13 down to 9. What
        // is still too wide is elided below.
        const QFont f = fittedFont(base, text, box.width(), base.pixelSize() * 3 / 4);
        p.setFont(f);
        const QFontMetrics fm(f);
        const QString shown = fm.elidedText(text, Qt::ElideRight, box.width());
        p.setPen(color(StyleColor::TitleShadow));
        // The shadow goes first, one pixel lower, so that the text drawn after it leaves only its
        // lower edge showing.
        p.drawText(box.translated(0, 1), Qt::AlignCenter, shown);
        // Spans the font's ascent around the middle of the box, not the whole box, so that the
        // colour change falls on the letters and not on the space around them.
        QLinearGradient g(0, box.center().y() - fm.ascent() / 2.0, 0, box.center().y() + fm.ascent() / 2.0);
        g.setColorAt(0, color(StyleColor::TitleTop));
        g.setColorAt(1, color(StyleColor::TitleBottom));
        p.setPen(QPen(QBrush(g), 1));
        p.drawText(box, Qt::AlignCenter, shown);
    };
    draw(titleRect, titleFont, title);
    if (!subtitle.isEmpty()) {
        draw(subRect, subFont, subtitle);
    }
    p.restore();
}

QFont Style::fittedFont(QFont font, const QString& text, int width, int leastPixels) {
    // A font sized in points has no pixel size to count down from and comes back unchanged.
    if (font.pixelSize() <= 0) {
        return font;
    }
    // Stops at the first size that fits. For a width of 200 and a text measuring 220 at 20 px, 209
    // at 19 and 198 at 18, the result is 18. When nothing fits, the font keeps the last size
    // tried, leastPixels. When leastPixels is above the starting size, the loop does not run and
    // the font stays as it was.
    for (int size = font.pixelSize(); size >= leastPixels; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= width) {
            break;
        }
    }
    return font;
}

void Style::paintBadge(QPainter& p, const QRect& r, const QString& text) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    // Half the height makes the ends semicircles: a 20 by 20 rectangle gives a 19 by 19 box and a
    // circle of radius 9.5, a wider one gives a pill.
    const qreal radius = box.height() / 2;
    p.setPen(QPen(QColor(Qt::white), 1.5));
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, color(StyleColor::Badge).lighter(125));
    g.setColorAt(1, color(StyleColor::Badge));
    p.setBrush(g);
    p.drawRoundedRect(box, radius, radius);
    // Replaces the ring's pen, since drawText takes its colour from the pen.
    p.setPen(color(StyleColor::BadgeText));
    p.setFont(font(StyleFont::Badge));
    p.drawText(r, Qt::AlignCenter, text);
    p.restore();
}

void Style::paintBarButton(QPainter& p, const QRect& r, bool back, bool pressed, bool enabled) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    const qreal radius = 5;
    if (back) {
        const qreal tip = 10;
        // Runs clockwise from the tip at the middle of the left side. The slants take up 10 px,
        // the right corners are curves of 5 px, and closeSubpath draws the last slant back to the
        // tip.
        path.moveTo(box.left(), box.center().y());
        path.lineTo(box.left() + tip, box.top());
        path.lineTo(box.right() - radius, box.top());
        path.quadTo(box.right(), box.top(), box.right(), box.top() + radius);
        path.lineTo(box.right(), box.bottom() - radius);
        path.quadTo(box.right(), box.bottom(), box.right() - radius, box.bottom());
        path.lineTo(box.left() + tip, box.bottom());
        path.closeSubpath();
    } else {
        path.addRoundedRect(box, radius, radius);
    }
    QColor fill = color(StyleColor::BarButtonBackground);
    // Darkened before the gradient is built, so that both of its stops follow.
    if (pressed) {
        fill = fill.darker(140);
    }
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, fill.lighter(118));
    g.setColorAt(1, fill);
    // Fades border and fill alike; restore() brings back the painter's former opacity.
    p.setOpacity(enabled ? 1.0 : 0.5);
    p.setPen(QPen(QColor(0, 0x20, 0x38, 200), 1));
    p.setBrush(g);
    p.drawPath(path);
    p.restore();
}

QString Style::text(const QString& key) const {
    static const QHash<QString, QString> texts = {
        {QStringLiteral("Back"), QStringLiteral("Назад")},
        {QStringLiteral("Cancel"), QStringLiteral("Отмена")},
        {QStringLiteral("Done"), QStringLiteral("Готово")},
        {QStringLiteral("Delete"), QStringLiteral("Удалить")},
        {QStringLiteral("OK"), QStringLiteral("OK")},
        {QStringLiteral("Search"), QStringLiteral("Поиск")},
    };
    // A key without an entry comes back as it is: "Cancel" gives "Отмена", while "Edit" would give
    // "Edit". Case matters in the lookup.
    return texts.value(key, key);
}

const Style& Style::current() {
    // The reference is good only while this style stays installed, because setCurrent may destroy
    // the old one. Fetch it anew for each use instead of storing it.
    return *installed();
}

void Style::setCurrent(std::shared_ptr<const Style> style) {
    // Installed before the widgets are told, so that their repaints use the new style.
    installed() = style ? std::move(style) : std::make_shared<Style>();
    // Before the application object exists there are no widgets to walk, and the style is simply
    // stored.
    if (qApp) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            w->update();
            // Searches the whole tree below the window, not just its direct children.
            for (QWidget* child : w->findChildren<QWidget*>()) {
                child->update();
            }
        }
    }
}

} // namespace platform::ui
