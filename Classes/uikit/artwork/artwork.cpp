#include "Classes/uikit/artwork/artwork.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/resourcetables/resourcetables.h"
#include "Classes/uikit/text/emoticons.h"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QHash>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgRenderer>
#include <QtMath>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace uikit {

namespace {

using Paint = std::function<void(QPainter&, const QRectF&)>;

class DrawingFile;

struct Entry {
    QSize size;
    QMargins caps;
    Paint paint;
    // For an SVG file: its size, learnt when the picture is first looked up.
    std::shared_ptr<const DrawingFile> drawing;

    QSize pointSize() const;
};

// The scheme's palette.
namespace pal {
const QColor denimDark(0x1B, 0x3A, 0x5C);
const QColor denim(0x2E, 0x5E, 0x8E);
const QColor denimLight(0x4C, 0x83, 0xB8);
const QColor navy(0x00, 0x2B, 0x47);
const QColor thread(0xE9, 0xB9, 0x6E);
const QColor green(0x5E, 0xA6, 0x37);
const QColor greenLight(0x86, 0xC6, 0x55);
const QColor greenDark(0x3B, 0x77, 0x1E);
const QColor red(0xD8, 0x43, 0x2E);
const QColor redDark(0xA8, 0x22, 0x14);
const QColor blue(0x4A, 0x8F, 0xD8);
const QColor blueDark(0x27, 0x62, 0xA8);
const QColor grey(0xE4, 0xE7, 0xEA);
const QColor greyDark(0xB7, 0xBE, 0xC4);
const QColor ink(0x35, 0x35, 0x35);
const QColor paleTeal(0xC7, 0xEB, 0xF1);
} // namespace pal

QLinearGradient vertical(const QRectF& r, const QColor& top, const QColor& bottom) {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    return g;
}

QColor withAlpha(QColor c, double a) {
    c.setAlphaF(static_cast<float>(a));
    return c;
}

constexpr qreal kThreadGap = 3; // between two threads of the weave, along either axis
// The weave is laid as strips of this many thread gaps, side by side.
constexpr int kStripGaps = 16;
// Cloth taller than this on the screen is woven thread by thread rather than made into one strip.
constexpr int kTallestStrip = 4096;

// The weave's threads, light ones and the shadows between them, at 45 degrees over `area`: a light
// thread runs where x + y = origin.x() + origin.y() + a multiple of the gap.
void paintThreads(QPainter& p, const QRectF& area, QPointF origin) {
    const qreal phase = std::fmod(area.left() + area.top() - origin.x() - origin.y(), kThreadGap);
    const qreal first = area.left() - area.height() - phase - kThreadGap;
    const QColor colours[] = {withAlpha(Qt::white, 0.05), withAlpha(Qt::black, 0.06)};
    for (int shade = 0; shade < 2; ++shade) {
        p.setPen(QPen(colours[shade], 1));
        for (qreal x = first + shade * kThreadGap / 2; x < area.right() + kThreadGap; x += kThreadGap) {
            p.drawLine(QPointF(x, area.bottom()), QPointF(x + area.height(), area.top()));
        }
    }
}

// The denim weave: fine diagonal threads over a gradient, with a stitched seam.
void paintDenim(QPainter& p, const QRectF& r, const QColor& top, const QColor& bottom, qreal seamY) {
    p.save();
    p.setClipRect(r, Qt::IntersectClip);
    const QTransform& transform = p.transform();
    const qreal ratio = p.device() != nullptr ? p.device()->devicePixelRatioF() : 1.0;
    const QRectF onScreen = transform.mapRect(r);
    if (transform.type() <= QTransform::TxScale && ratio == 1.0 && onScreen.width() > 0 &&
        onScreen.height() > 0 && onScreen.height() <= kTallestStrip) {
        // The cloth repeats every few pixels across: one strip of it, gradient and threads, is made and
        // laid side by side, which costs a tenth of drawing every thread over the whole area. Its
        // threads lie that far apart on the screen, whatever the drawing's scale.
        const int stripWidth = kStripGaps * int(kThreadGap);
        const int height = qCeil(onScreen.height());
        QImage strip(stripWidth, height, QImage::Format_ARGB32_Premultiplied);
        strip.fill(Qt::transparent);
        {
            QPainter sp(&strip);
            sp.setRenderHints(p.renderHints());
            const QRectF whole(0, 0, stripWidth, onScreen.height());
            sp.fillRect(strip.rect(), vertical(whole, top, bottom));
            sp.setClipRect(strip.rect());
            // A thread that leaves the strip on one side comes back on the other.
            paintThreads(sp, whole.adjusted(-kThreadGap, 0, kThreadGap, 0), QPointF(0, 0));
        }
        QBrush cloth(strip);
        cloth.setTransform(QTransform::fromTranslate(onScreen.left(), onScreen.top()));
        p.setWorldTransform(QTransform());
        p.fillRect(onScreen, cloth);
        p.setWorldTransform(transform);
    } else {
        p.fillRect(r, vertical(r, top, bottom));
        paintThreads(p, r, r.topLeft());
    }
    if (seamY >= 0) {
        QPen seam(withAlpha(pal::thread, 0.85), 1.2);
        seam.setDashPattern({3, 2.5});
        p.setPen(seam);
        p.drawLine(QPointF(r.left(), r.top() + seamY), QPointF(r.right(), r.top() + seamY));
    }
    p.restore();
}

// The app's badge: a stitched denim tile with a green speech bubble and three dots, its shadow below.
void paintAppBadge(QPainter& p, const QRectF& badge) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(Qt::black, 0.18));
    p.drawRoundedRect(badge.translated(0, 3), 26, 26);
    QPainterPath clip;
    clip.addRoundedRect(badge, 26, 26);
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
    const QRectF b = badge.adjusted(24, 28, -24, -36);
    bubble.addRoundedRect(b, 16, 16);
    QPainterPath tail;
    tail.moveTo(b.left() + 14, b.bottom() - 4);
    tail.lineTo(b.left() + 8, b.bottom() + 14);
    tail.lineTo(b.left() + 30, b.bottom() - 2);
    tail.closeSubpath();
    p.setBrush(vertical(b, pal::greenLight, pal::green));
    p.drawPath(bubble.united(tail));
    p.setBrush(Qt::white);
    for (int i = -1; i <= 1; ++i) {
        p.drawEllipse(QPointF(b.center().x() + i * 15, b.center().y()), 4.5, 4.5);
    }
}

// Glyphs, drawn in a square box.
QPainterPath glyph(const QString& name, const QRectF& box) {
    QPainterPath path;
    const qreal x = box.x(), y = box.y(), w = box.width(), h = box.height();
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
        const qreal outer = w * 0.3, inner = w * 0.22;
        for (int i = 0; i < 16; ++i) {
            const qreal a = i * M_PI / 8;
            const qreal radius = (i % 2 == 0) ? outer : inner;
            const QPointF q(c.x() + radius * std::cos(a), c.y() + radius * std::sin(a));
            i == 0 ? path.moveTo(q) : path.lineTo(q);
        }
        path.closeSubpath();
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
        path.moveTo(pt(0.48, 0.56));
        path.lineTo(pt(0.86, 0.18));
    } else if (name == QLatin1String("grid")) {
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                path.addRect(QRectF(pt(0.18 + i * 0.23, 0.18 + j * 0.23), QSizeF(w * 0.18, h * 0.18)));
            }
        }
    }
    return path;
}

bool glyphIsFilled(const QString& name) {
    return name == QLatin1String("calls") || name == QLatin1String("grid") || name == QLatin1String("gear");
}

void drawGlyph(QPainter& p, const QString& name, const QRectF& box, const QBrush& brush, qreal stroke,
               const QColor& shadow = QColor()) {
    const QPainterPath path = glyph(name, box);
    const auto draw = [&](const QBrush& b, const QPointF& offset) {
        p.save();
        p.translate(offset);
        if (glyphIsFilled(name)) {
            p.setPen(Qt::NoPen);
            p.setBrush(b);
            p.drawPath(path);
        } else {
            p.setPen(QPen(b, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        }
        p.restore();
    };
    if (shadow.isValid()) {
        draw(shadow, QPointF(0, 1));
    }
    draw(brush, QPointF(0, 0));
}

struct ButtonColours {
    QColor top, bottom, border;
};

ButtonColours buttonColours(const QString& colour, bool pressed) {
    ButtonColours c;
    if (colour == QLatin1String("green")) {
        c = {pal::greenLight, pal::green, pal::greenDark};
    } else if (colour == QLatin1String("red")) {
        c = {QColor(0xEE, 0x6A, 0x52), pal::red, pal::redDark};
    } else if (colour == QLatin1String("blue")) {
        c = {QColor(0x6F, 0xAA, 0xE6), pal::blue, pal::blueDark};
    } else if (colour == QLatin1String("denim")) {
        c = {withAlpha(Qt::white, 0.22), withAlpha(Qt::white, 0.06), withAlpha(pal::navy, 0.7)};
    } else { // grey
        c = {QColor(0xFA, 0xFB, 0xFC), pal::grey, pal::greyDark};
    }
    if (pressed) {
        c.top = c.top.darker(118);
        c.bottom = c.bottom.darker(112);
    }
    return c;
}

// The outline of a back button: pointing left, its other corners rounded.
QPainterPath backButtonFace(const QRectF& face) {
    QPainterPath arrow;
    const qreal tip = face.height() * 0.42;
    arrow.moveTo(face.left(), face.center().y());
    arrow.lineTo(face.left() + tip, face.top());
    arrow.lineTo(face.right() - 4, face.top());
    arrow.quadTo(face.topRight(), QPointF(face.right(), face.top() + 4));
    arrow.lineTo(face.right(), face.bottom() - 4);
    arrow.quadTo(face.bottomRight(), QPointF(face.right() - 4, face.bottom()));
    arrow.lineTo(face.left() + tip, face.bottom());
    arrow.closeSubpath();
    return arrow;
}

// A glossy rounded button face.
void paintButton(QPainter& p, const QRectF& r, const ButtonColours& c, qreal radius, bool darkBack = false,
                 bool pressed = false) {
    p.setRenderHint(QPainter::Antialiasing);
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
        p.drawRoundedRect(face.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    } else {
        p.setPen(QPen(withAlpha(Qt::black, 0.15), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(face.adjusted(1, 1.5, -1, -1), radius - 1, radius - 1);
    }
}

QString emojiFor(const QString& emoticon) {
    static const QHash<QString, QString> emoji{
        {QStringLiteral("cantsay"), QStringLiteral("🤐")},
        {QStringLiteral("lips-sealed"), QStringLiteral("🤐")},
        {QStringLiteral("kiss"), QStringLiteral("😘")},
        {QStringLiteral("tongueout"), QStringLiteral("😛")},
        {QStringLiteral("inlove"), QStringLiteral("😍")},
        {QStringLiteral("angel"), QStringLiteral("😇")},
        {QStringLiteral("scream"), QStringLiteral("😱")},
        {QStringLiteral("cry"), QStringLiteral("😭")},
        {QStringLiteral("gross"), QStringLiteral("🤢")},
        {QStringLiteral("sad"), QStringLiteral("🙁")},
        {QStringLiteral("gasp"), QStringLiteral("😮")},
        {QStringLiteral("surprised"), QStringLiteral("😲")},
        {QStringLiteral("lol"), QStringLiteral("😄")},
        {QStringLiteral("laughing"), QStringLiteral("😆")},
        {QStringLiteral("money-mouth"), QStringLiteral("🤑")},
        {QStringLiteral("smile"), QStringLiteral("🙂")},
        {QStringLiteral("mad"), QStringLiteral("😠")},
        {QStringLiteral("undecided"), QStringLiteral("😕")},
        {QStringLiteral("cool"), QStringLiteral("😎")},
        {QStringLiteral("blinking"), QStringLiteral("😉")},
        {QStringLiteral("bomb"), QStringLiteral("💣")},
        {QStringLiteral("devil"), QStringLiteral("😈")},
        {QStringLiteral("drink"), QStringLiteral("🍺")},
        {QStringLiteral("tired"), QStringLiteral("😫")},
        {QStringLiteral("music"), QStringLiteral("🎵")},
        {QStringLiteral("blushing"), QStringLiteral("😊")},
        {QStringLiteral("sticktongueout"), QStringLiteral("😜")},
        {QStringLiteral("stop"), QStringLiteral("✋")},
        {QStringLiteral("thankyou"), QStringLiteral("🌹")},
        {QStringLiteral("thumbsup"), QStringLiteral("👍")},
    };
    QString base = emoticon;
    if (base.endsWith(QLatin1String("_big"))) {
        base.chop(4);
    }
    return emoji.value(base);
}

void paintEmoji(QPainter& p, const QRectF& r, const QString& emoji) {
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(qRound(r.height() * 0.84));
    p.setFont(font);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.drawText(r, Qt::AlignCenter, emoji);
}

class Catalogue {
public:
    static Catalogue& instance() {
        static Catalogue c;
        return c;
    }
    // A drawing that cannot be read is not there.
    const Entry* find(const QString& base) const {
        const auto it = entries_.constFind(base);
        const Entry* e = it == entries_.constEnd() ? drawing(base) : &*it;
        return !e || e->pointSize().isEmpty() ? nullptr : e;
    }
    QStringList names() const {
        QStringList list;
        for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
            if (!it->pointSize().isEmpty()) {
                list.append(it.key());
            }
        }
        namespace rt = resourcetables;
        for (std::size_t i = 0; i < rt::drawingCount; ++i) {
            const QString name = rt::view(rt::drawingNames, rt::drawings[i].name).toString();
            if (!entries_.contains(name) && find(name)) {
                list.append(name);
            }
        }
        list.sort();
        return list;
    }
    QHash<QString, QImage> cache;

private:
    Catalogue();
    void add(const QString& name, QSize size, Paint paint, QMargins caps = {}) {
        entries_.insert(name, Entry{size, caps, std::move(paint)});
    }
    void addBars();
    void addBarButtons();
    void addButtons();
    void addLists();
    void addControls();
    void addEmoticons();
    void addStatuses();
    void addWalkthrough();
    // The drawing of that name, made when it is first looked up.
    const Entry* drawing(const QString& name) const;
    QHash<QString, Entry> entries_;
    // One entry a drawing of the built list, in its order; the painted pictures win over a drawing of the
    // same name.
    mutable std::mutex drawingsMutex_;
    mutable std::vector<std::unique_ptr<const Entry>> drawings_;
};

Catalogue::Catalogue() {
    addBars();
    addBarButtons();
    addButtons();
    addLists();
    addControls();
    addEmoticons();
    addStatuses();
    addWalkthrough();
}

// An SVG drawing of the app's. The catalogue lists it without opening it: the size its root element
// states was read when the program was built, and a drawing that states none is parsed when it is first
// looked up; it is parsed when first painted. Either may happen on more than one thread.
class DrawingFile {
public:
    DrawingFile(QString path, QSize declared) : path_(std::move(path)), size_(declared) {}

    // Empty when the file cannot be read as a drawing.
    QSize size() const {
        std::call_once(sized_, [this] {
            if (size_.isEmpty()) {
                size_ = renderer().isValid() ? renderer().defaultSize() : QSize();
            }
            if (size_.isEmpty()) {
                qWarning("picture %s cannot be read", qPrintable(path_));
            }
        });
        return size_;
    }

    // Any thread; one drawing is rendered by one thread at a time.
    void paint(QPainter& p, const QRectF& r) const {
        std::lock_guard lock(rendering_);
        if (renderer().isValid()) {
            p.setRenderHint(QPainter::Antialiasing);
            renderer().render(&p, r);
        }
    }

private:
    QSvgRenderer& renderer() const {
        std::call_once(parsed_, [this] {
            renderer_ = std::make_unique<QSvgRenderer>(path_);
            // Parsed ahead on another thread, it still belongs with the pictures of the main thread.
            if (QCoreApplication* app = QCoreApplication::instance()) {
                renderer_->moveToThread(app->thread());
            }
        });
        return *renderer_;
    }

    QString path_;
    mutable std::once_flag sized_;
    mutable QSize size_;
    mutable std::once_flag parsed_;
    mutable std::unique_ptr<QSvgRenderer> renderer_;
    mutable std::mutex rendering_;
};

QSize Entry::pointSize() const {
    return drawing ? drawing->size() : size;
}

// Pictures drawn as SVG files, one folder an area of the app under resources/images: a file
// "images/chat/bubble_out.svg" is the picture "bubble_out", its size in points that of the drawing.
// The list is made when the program is built, sorted by name.
const Entry* Catalogue::drawing(const QString& name) const {
    namespace rt = resourcetables;
    const rt::Drawing* end = rt::drawings + rt::drawingCount;
    const rt::Drawing* found =
        std::lower_bound(rt::drawings, end, QStringView(name), [](const rt::Drawing& d, QStringView n) {
            return rt::view(rt::drawingNames, d.name).compare(n) < 0;
        });
    if (found == end || rt::view(rt::drawingNames, found->name) != name) {
        return nullptr;
    }
    std::lock_guard lock(drawingsMutex_);
    if (drawings_.empty()) {
        drawings_.resize(rt::drawingCount);
    }
    std::unique_ptr<const Entry>& entry = drawings_[std::size_t(found - rt::drawings)];
    if (!entry) {
        auto file = std::make_shared<const DrawingFile>(rt::view(rt::drawingNames, found->path).toString(),
                                                        QSize(found->width, found->height));
        entry = std::make_unique<const Entry>(
            Entry{{}, {}, [file](QPainter& p, const QRectF& r) { file->paint(p, r); }, file});
    }
    return entry.get();
}

void Catalogue::addBars() {
    add(QStringLiteral("jeans.navbar"), {320, 44},
        [](QPainter& p, const QRectF& r) {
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
            paintDenim(p, r, QColor(0x25, 0x48, 0x6E), QColor(0x12, 0x28, 0x40), 3);
            p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), withAlpha(Qt::black, 0.5));
        },
        {2, 2, 2, 2});
    add(QStringLiteral("jeans.tabbar.selection"), {80, 49},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF box = r.adjusted(3, 5, -3, -2);
            p.setPen(QPen(withAlpha(Qt::white, 0.12), 1));
            p.setBrush(vertical(box, withAlpha(Qt::white, 0.16), withAlpha(Qt::white, 0.04)));
            p.drawRoundedRect(box, 5, 5);
            // The green mark runs along the very bottom, clear of the tab's title above it.
            p.fillRect(QRectF(box.left() + 12, r.bottom() - 2, box.width() - 24, 2), pal::greenLight);
        },
        {8, 8, 8, 8});
    add(QStringLiteral("jeans.tabbar.textGrad"), {1, 16}, [](QPainter& p, const QRectF& r) {
        p.fillRect(r, vertical(r, QColor(0xA9, 0xC1, 0xD8), QColor(0x80, 0x9D, 0xBA)));
    });
    add(QStringLiteral("jeans.tabbar.textSelectedGrad"), {1, 16},
        [](QPainter& p, const QRectF& r) { p.fillRect(r, vertical(r, Qt::white, pal::paleTeal)); });
    for (const QString& tab : {QStringLiteral("contacts"), QStringLiteral("chats"), QStringLiteral("calls"),
                               QStringLiteral("profile")}) {
        add(QStringLiteral("jeans.tabbar.") + tab, {30, 30}, [tab](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            drawGlyph(p, tab, r, QColor(0x8F, 0xA9, 0xC3), 2.2, withAlpha(Qt::black, 0.5));
        });
        add(QStringLiteral("jeans.tabbar.") + tab + QStringLiteral(".selected"), {30, 30},
            [tab](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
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
    static const char* const kTails[] = {"back", "cancel", "check", "gear",     "newmessage",
                                         "plus", "side",   "trash", "chatmenu", "confmenu"};
    for (const char* tail : kTails) {
        const QString glyphName = QString::fromLatin1(tail);
        for (int variant = 0; variant < 8; ++variant) {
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
                const QRectF face = r.adjusted(1, 1, -1, -2);
                if (glyphName == QLatin1String("back")) {
                    // The back button points left.
                    const QPainterPath arrow = backButtonFace(face);
                    p.setPen(Qt::NoPen);
                    p.setBrush(withAlpha(Qt::white, 0.2));
                    p.drawPath(arrow.translated(0, 1));
                    p.setBrush(vertical(face, c.top, c.bottom));
                    p.setPen(QPen(c.border, 1));
                    p.drawPath(arrow);
                    drawGlyph(p, QStringLiteral("back"),
                              QRectF(face.center().x() - 7, face.center().y() - 7, 14, 14), Qt::white, 2.2,
                              withAlpha(pal::navy, 0.6));
                    return;
                }
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(Qt::white, 0.2));
                p.drawRoundedRect(face.translated(0, 1), 5, 5);
                p.setBrush(vertical(face, c.top, c.bottom));
                p.setPen(QPen(c.border, 1));
                p.drawRoundedRect(face, 5, 5);
                const qreal g = std::min(face.width(), face.height()) * 0.78;
                drawGlyph(p, glyphName, QRectF(face.center().x() - g / 2, face.center().y() - g / 2, g, g),
                          Qt::white, 2.2, withAlpha(pal::navy, 0.6));
            });
        }
    }
    for (int variant = 0; variant < 4; ++variant) {
        const bool landscape = variant & 1, pressed = variant & 2;
        const QString name = QStringLiteral("send_button") +
                             (landscape ? QStringLiteral("_land") : QString()) +
                             (pressed ? QStringLiteral("_pressed") : QString());
        add(name, {58, landscape ? 26 : 30},
            [pressed](QPainter& p, const QRectF& r) {
                paintButton(p, r, buttonColours(QStringLiteral("green"), pressed), 6, false, pressed);
                const qreal g = r.height() * 0.7;
                drawGlyph(p, QStringLiteral("send"),
                          QRectF(r.center().x() - g / 2, r.center().y() - g / 2 - 0.5, g, g), Qt::white, 1.8,
                          withAlpha(pal::greenDark, 0.8));
            },
            {8, 8, 8, 8});
    }
}

void Catalogue::addButtons() {
    // Styled buttons: big and small, four colours, light and dark backgrounds, pressed and inactive.
    for (const QString& size : {QStringLiteral("big"), QStringLiteral("small")}) {
        const QSize pt = size == QLatin1String("big") ? QSize(60, 44) : QSize(40, 32);
        const qreal radius = size == QLatin1String("big") ? 8 : 6;
        for (const QString& colour : {QStringLiteral("blue"), QStringLiteral("grey"), QStringLiteral("green"),
                                      QStringLiteral("red")}) {
            for (const QString& back : {QStringLiteral("darkback"), QStringLiteral("lightback")}) {
                add(size + u'_' + colour + QStringLiteral("_button_") + back, pt,
                    [colour, back, radius](QPainter& p, const QRectF& r) {
                        paintButton(p, r, buttonColours(colour, false), radius,
                                    back == QLatin1String("darkback"));
                    },
                    {12, 12, 12, 12});
            }
            add(size + u'_' + colour + QStringLiteral("_button_pressed"), pt,
                [colour, radius](QPainter& p, const QRectF& r) {
                    paintButton(p, r, buttonColours(colour, true), radius, false, true);
                },
                {12, 12, 12, 12});
        }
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
            add(QStringLiteral("image-viewer-%1-btn%2")
                    .arg(c, pressed ? QStringLiteral("-press") : QString()),
                {44, 30},
                [c, pressed](QPainter& p, const QRectF& r) {
                    paintButton(p, r.adjusted(0, 0, 0, -1), buttonColours(c, pressed), 5, false, pressed);
                },
                {20, 10, 20, 10});
        }
    }
    // The photo viewer's close button: a black back-pointing face on a dark bar.
    add(QStringLiteral("blackBackButton"), {50, 30},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF face = r.adjusted(1, 1, -1, -2);
            const QPainterPath arrow = backButtonFace(face);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, 0.18));
            p.drawPath(arrow.translated(0, 1));
            p.setBrush(vertical(face, QColor(0x4a, 0x4a, 0x4a), QColor(0x0c, 0x0c, 0x0c)));
            p.setPen(QPen(QColor(0, 0, 0), 1));
            p.drawPath(arrow);
        },
        {22, 14, 10, 14});
    // The green back button of the UVO screens' bar, stretched past its 13-point point and right end.
    for (const bool pressed : {false, true}) {
        add(pressed ? QStringLiteral("back_headerButton_selected") : QStringLiteral("back_headerButton"),
            {36, 30},
            [pressed](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                const ButtonColours c = buttonColours(QStringLiteral("green"), pressed);
                const QRectF face = r.adjusted(1, 1, -1, -2);
                const QPainterPath arrow = backButtonFace(face);
                p.setPen(Qt::NoPen);
                p.setBrush(withAlpha(Qt::white, 0.2));
                p.drawPath(arrow.translated(0, 1));
                p.setBrush(vertical(face, c.top, c.bottom));
                p.setPen(QPen(c.border, 1));
                p.drawPath(arrow);
            },
            {13, 0, 6, 0});
    }
    add(QStringLiteral("back_icon"), {42, 42}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc = r.adjusted(7, 7, -7, -7);
        p.setPen(QPen(withAlpha(pal::navy, 0.8), 1));
        p.setBrush(vertical(disc, pal::denimLight, pal::denim));
        p.drawEllipse(disc);
        drawGlyph(p, QStringLiteral("back"), disc.adjusted(5, 5, -5, -5), Qt::white, 2.4,
                  withAlpha(pal::navy, 0.6));
    });
    for (const QString& side : {QStringLiteral("left"), QStringLiteral("right")}) {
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
            add(kind + suffix, {center ? 40 : 24, suffix.isEmpty() ? 30 : 24},
                [center](QPainter& p, const QRectF& r) {
                    p.setRenderHint(QPainter::Antialiasing);
                    const QRectF box = r.adjusted(3, 3, -3, -3);
                    const QPointF tip(center ? box.center().x() : box.right() - 3, box.top());
                    QPainterPath shaft;
                    if (center) {
                        shaft.moveTo(tip.x(), box.bottom());
                        shaft.lineTo(tip);
                    } else {
                        shaft.moveTo(box.left(), box.bottom());
                        shaft.quadTo(tip.x(), box.bottom(), tip.x(), tip.y());
                    }
                    const qreal head = qMin(box.width(), box.height()) * 0.4;
                    QPainterPath arrow = shaft;
                    arrow.moveTo(tip.x() - head, tip.y() + head);
                    arrow.lineTo(tip);
                    arrow.lineTo(tip.x() + head, tip.y() + head);
                    p.setBrush(Qt::NoBrush);
                    p.setPen(
                        QPen(withAlpha(Qt::white, 0.9), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p.drawPath(arrow.translated(0, 1));
                    p.setPen(QPen(pal::denim, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p.drawPath(arrow);
                });
        }
    }
}

void Catalogue::addLists() {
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
            const QRectF field = r.adjusted(0.5, 0.5, -0.5, -1.5);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::white, 0.3));
            p.drawRoundedRect(field.translated(0, 1), 14, 14);
            p.setBrush(Qt::white);
            p.setPen(QPen(withAlpha(pal::navy, 0.6), 1));
            p.drawRoundedRect(field, 14, 14);
            p.setPen(QPen(withAlpha(Qt::black, 0.12), 1));
            p.drawArc(field.adjusted(1, 1, -1, -1), 30 * 16, 120 * 16);
        },
        {15, 14, 15, 14});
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
            p.drawEllipse(r.adjusted(1, 1, -1, -1));
            drawGlyph(p, QStringLiteral("cancel"), r.adjusted(3, 3, -3, -3), Qt::white, 1.8);
        };
    };
    add(QStringLiteral("jeans.searchbar.clearIcon"), {19, 19}, clearIcon(QColor(0xA9, 0xB4, 0xBE)));
    add(QStringLiteral("jeans.clear_icon_monochrome"), {19, 19}, clearIcon(QColor(0xB3, 0xB3, 0xB3)));
    add(QStringLiteral("jeans.badge_button_background"), {29, 27},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF pill = r.adjusted(2, 1.5, -2, -3.5);
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(Qt::black, 0.35));
            p.drawRoundedRect(pill.translated(0, 1.5), pill.height() / 2, pill.height() / 2);
            p.setBrush(Qt::white);
            p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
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
            p.save();
            p.translate(r.center());
            p.rotate(i * 30);
            p.setPen(QPen(withAlpha(Qt::white, 0.2 + 0.8 * i / 11.0), 2, Qt::SolidLine, Qt::RoundCap));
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
        const QRectF env = r.adjusted(11, 16, -11, -16);
        p.setBrush(Qt::white);
        p.drawRoundedRect(env, 3, 3);
        QPainterPath flap;
        flap.moveTo(env.topLeft());
        flap.lineTo(env.center().x(), env.center().y() + 2);
        flap.lineTo(env.topRight());
        p.setPen(QPen(pal::denim, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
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

void Catalogue::addControls() {
    add(QStringLiteral("progress_bar_bg"), {24, 18},
        [](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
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
        const QRectF knob = r.adjusted(2, 1.5, -2, -2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, 0.25));
        p.drawEllipse(knob.translated(0, 1));
        p.setPen(QPen(QColor(0x9A, 0xA6, 0xB1), 1));
        p.setBrush(vertical(knob, Qt::white, QColor(0xDD, 0xE3, 0xE8)));
        p.drawEllipse(knob);
    });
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
        const QRectF track = r.adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(withAlpha(Qt::black, 0.35), 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(track, track.height() / 2, track.height() / 2);
        p.setPen(QPen(withAlpha(Qt::black, 0.12), 2));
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
                p.setPen(QPen(on ? pal::greenDark : QColor(0xA4, 0xAE, 0xB7), 1));
                p.setBrush(vertical(knob, Qt::white, QColor(0xE2, 0xE7, 0xEB)));
                p.drawEllipse(knob);
            });
    }
}

void Catalogue::addEmoticons() {
    for (const QString& name : text::allEmoticonImageNames()) {
        const QString emoji = emojiFor(name);
        const bool big = name.endsWith(QLatin1String("_big"));
        add(name, big ? QSize(22, 22) : QSize(18, 18),
            [emoji](QPainter& p, const QRectF& r) { paintEmoji(p, r, emoji); });
    }
}

// Presence pictures: KVIM round, UVO rounded square; the moods of extended statuses as small emoji.
void Catalogue::addStatuses() {
    enum class Look { Online, Away, Busy, Invisible, Chat, Offline };
    const auto paintStatus = [](Look look, bool square) {
        return [look, square](QPainter& p, const QRectF& r) {
            p.setRenderHint(QPainter::Antialiasing);
            const QRectF d = r.adjusted(2, 2, -2, -2);
            QColor fill;
            switch (look) {
            case Look::Online:
            case Look::Chat:
                fill = pal::green;
                break;
            case Look::Away:
                fill = QColor(0xF0, 0xA8, 0x30);
                break;
            case Look::Busy:
                fill = pal::red;
                break;
            case Look::Invisible:
                fill = QColor(0xC9, 0xD1, 0xD8);
                break;
            case Look::Offline:
                fill = QColor(0xA5, 0xA9, 0xAD);
                break;
            }
            QRadialGradient g(d.center() - QPointF(d.width() * 0.2, d.height() * 0.2), d.width() * 0.8);
            g.setColorAt(0, fill.lighter(135));
            g.setColorAt(1, fill.darker(110));
            p.setPen(QPen(Qt::white, 1.2));
            p.setBrush(g);
            if (square) {
                p.drawRoundedRect(d, 3, 3);
            } else {
                p.drawEllipse(d);
            }
            p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap));
            const QPointF c = d.center();
            if (look == Look::Away) {
                p.drawLine(c, c + QPointF(0, -3));
                p.drawLine(c, c + QPointF(2.5, 1));
            } else if (look == Look::Busy) {
                p.drawLine(c - QPointF(3, 0), c + QPointF(3, 0));
            } else if (look == Look::Chat) {
                for (qreal dx : {-2.5, 0.0, 2.5}) {
                    p.drawPoint(c + QPointF(dx, 0));
                }
            } else if (look == Look::Invisible) {
                p.setBrush(Qt::white);
                p.setPen(Qt::NoPen);
                p.drawEllipse(c, 2, 2);
            }
        };
    };
    const struct {
        const char* name;
        Look look;
        bool square;
    } statuses[] = {
        {"status_kvim_online_tr", Look::Online, false},
        {"status_kvim_away_tr", Look::Away, false},
        {"status_kvim_dnd_tr", Look::Busy, false},
        {"status_kvim_invisible_tr", Look::Invisible, false},
        {"status_kvim_chat_tr", Look::Chat, false},
        {"status_kvim_offline_tr", Look::Offline, false},
        {"korvel-offline", Look::Offline, false},
        {"status_uvo_online_tr", Look::Online, true},
        {"status_uvo_away_tr", Look::Away, true},
        {"status_uvo_busy_tr", Look::Busy, true},
        {"status_uvo_invisible_tr", Look::Invisible, true},
        {"status_uvo_offline_tr", Look::Offline, true},
    };
    for (const auto& st : statuses) {
        add(QString::fromLatin1(st.name), {16, 16}, paintStatus(st.look, st.square));
    }
    const QStringList moods{
        QStringLiteral("😠"),    QStringLiteral("🛁"),    QStringLiteral("😫"),    QStringLiteral("🎉"),
        QStringLiteral("🍺"),    QStringLiteral("🤔"), QStringLiteral("🍽"), QStringLiteral("📺"),
        QStringLiteral("👫"),    QStringLiteral("☕"),    QStringLiteral("🎧"),    QStringLiteral("💼"),
        QStringLiteral("🎬"),    QStringLiteral("😄"),    QStringLiteral("📞"),    QStringLiteral("🎮"),
        QStringLiteral("📚"),    QStringLiteral("🛍"), QStringLiteral("🤒"), QStringLiteral("😴"),
        QStringLiteral("🏄"),    QStringLiteral("🌐"),    QStringLiteral("💻"),    QStringLiteral("⌨"),
        QStringLiteral("🧺"), QStringLiteral("🍳"),    QStringLiteral("🚬"),    QStringLiteral("😍"),
        QStringLiteral("🚶"),    QStringLiteral("🏖"), QStringLiteral("🚗"),    QStringLiteral("📖"),
        QStringLiteral("🎤"),    QStringLiteral("🎨"),    QStringLiteral("🏋"), QStringLiteral("🥱"),
        QStringLiteral("😢"),    QStringLiteral("😲"),    QStringLiteral("⏳"),    QStringLiteral("📷"),
        QStringLiteral("✈"),    QStringLiteral("🤝"), QStringLiteral("💭"),    QStringLiteral("🧳"),
        QStringLiteral("🌴"),    QStringLiteral("🥂"), QStringLiteral("🧘"), QStringLiteral("🛋")};
    for (int i = 0; i < moods.size(); ++i) {
        const QString emoji = moods[i];
        add(QStringLiteral("status_kvim_x%1_tr").arg(i + 6, 2, 10, QChar(u'0')), {16, 16},
            [emoji](QPainter& p, const QRectF& r) { paintEmoji(p, r, emoji); });
    }
    // Two UVO moods name pictures below the KVIM moods: "status_4" (sick) and "status_5" (at home).
    for (const auto& [number, emoji] :
         {std::pair{4, QStringLiteral("🤒")}, std::pair{5, QStringLiteral("🏠")}}) {
        add(QStringLiteral("status_kvim_x%1_tr").arg(number, 2, 10, QChar(u'0')), {16, 16},
            [emoji](QPainter& p, const QRectF& r) { paintEmoji(p, r, emoji); });
    }
    // The large X-status pictures of a contact's card, by the status number: the same faces, and two
    // more for the numbers below the moods.
    for (int number = 4; number < 6 + int(moods.size()); ++number) {
        const QString emoji = number >= 6   ? moods[number - 6]
                              : number == 4 ? QStringLiteral("😊")
                                            : QStringLiteral("😎");
        add(QStringLiteral("TivraX%1").arg(number, 2, 10, QChar(u'0')), {32, 32},
            [emoji](QPainter& p, const QRectF& r) { paintEmoji(p, r, emoji); });
    }
}

// The first-run tour: a dark denim ground, page dots, a close cross and one picture a page. A page's
// picture leaves its top for the title and text and its foot for the start button; the drawing sits on a
// stitched denim patch in between.
void Catalogue::addWalkthrough() {
    add(QStringLiteral("wt_background"), {400, 720}, [](QPainter& p, const QRectF& r) {
        paintDenim(p, r, QColor(0x1F, 0x45, 0x6E), QColor(0x0B, 0x1E, 0x33), -1);
        QRadialGradient glow(QPointF(r.center().x(), r.height() * 0.42), r.width() * 0.7);
        glow.setColorAt(0, withAlpha(pal::denimLight, 0.35));
        glow.setColorAt(1, withAlpha(pal::denimLight, 0));
        p.fillRect(r, glow);
    });
    for (const bool active : {true, false}) {
        add(active ? QStringLiteral("page_dot_active") : QStringLiteral("page_dot_inactive"), {8, 8},
            [active](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                p.setPen(Qt::NoPen);
                p.setBrush(active ? pal::greenLight : withAlpha(Qt::white, 0.3));
                p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
            });
    }
    for (const bool pressed : {false, true}) {
        add(pressed ? QStringLiteral("wt_close_button_pressed") : QStringLiteral("wt_close_button_normal"),
            {44, 44}, [pressed](QPainter& p, const QRectF& r) {
                p.setRenderHint(QPainter::Antialiasing);
                const QRectF disc(r.center() - QPointF(13, 13), QSizeF(26, 26));
                p.setPen(QPen(withAlpha(Qt::white, 0.45), 1.2));
                p.setBrush(withAlpha(pressed ? Qt::white : Qt::black, pressed ? 0.3 : 0.2));
                p.drawEllipse(disc);
                drawGlyph(p, QStringLiteral("cancel"), disc.adjusted(4, 4, -4, -4), QBrush(Qt::white), 2.2);
            });
    }

    // The tab hanging under a dropped sheet that closes it.
    add(QStringLiteral("ribbon_close"), {64, 26}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tab;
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
        p.setBrush(Qt::NoBrush);
        p.drawPath(up);
    });

    // The about screen's picture: the app's badge and name above the version line.
    add(QStringLiteral("about_pict"), {320, 222}, [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        paintAppBadge(p, QRectF(r.center().x() - 56, 24, 112, 112));
        QFont f;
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
        p.scale(96.0 / 112, 96.0 / 112);
        paintAppBadge(p, QRectF(-56, 0, 112, 112));
        p.restore();
        // The stars in a row under the badge, the middle one largest.
        const auto star = [](const QPointF& c, qreal outer) {
            QPainterPath path;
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
        path.addRoundedRect(box, box.height() * 0.3, box.height() * 0.3);
        QPainterPath tail;
        const qreal x = tailLeft ? box.left() + box.width() * 0.22 : box.right() - box.width() * 0.22;
        const qreal dir = tailLeft ? -1 : 1;
        tail.moveTo(x - 10, box.bottom() - 2);
        tail.lineTo(x + dir * 14, box.bottom() + 16);
        tail.lineTo(x + 10, box.bottom() - 2);
        tail.closeSubpath();
        path = path.united(tail);
        p.setPen(QPen(withAlpha(Qt::black, 0.25), 1.5));
        p.setBrush(vertical(box, fill.lighter(120), fill.darker(108)));
        p.drawPath(path);
    };
    const auto face = [](QPainter& p, const QPointF& c, qreal r, const QColor& ink) {
        p.setPen(QPen(ink, r * 0.16, Qt::SolidLine, Qt::RoundCap));
        p.drawPoint(c + QPointF(-r * 0.35, -r * 0.2));
        p.drawPoint(c + QPointF(r * 0.35, -r * 0.2));
        p.setPen(QPen(ink, r * 0.1, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(c.x() - r * 0.5, c.y() - r * 0.35, r, r * 0.8), -20 * 16, -140 * 16);
    };
    const auto person = [](QPainter& p, const QPointF& c, qreal s, const QColor& fill) {
        p.setPen(QPen(withAlpha(Qt::white, 0.9), 2.5));
        p.setBrush(vertical(QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s), fill.lighter(125), fill.darker(110)));
        p.drawEllipse(c + QPointF(0, -s * 0.55), s * 0.5, s * 0.5);
        QPainterPath body;
        body.moveTo(c + QPointF(-s * 0.85, s * 0.95));
        body.cubicTo(c + QPointF(-s * 0.85, s * 0.05), c + QPointF(s * 0.85, s * 0.05),
                     c + QPointF(s * 0.85, s * 0.95));
        body.closeSubpath();
        p.drawPath(body);
    };
    const QSize size(300, 410);
    const QPointF centre(150, 240); // between the texts above and the button below
    const qreal radius = 92;
    using Picture = std::function<void(QPainter&)>;
    const QList<Picture> pages{
        // Welcome: two chatting bubbles.
        [=](QPainter& p) {
            bubble(p, QRectF(centre.x() - 66, centre.y() - 52, 92, 58), pal::blue, true);
            bubble(p, QRectF(centre.x() - 18, centre.y() - 2, 88, 54), pal::green, false);
            face(p, QPointF(centre.x() - 20, centre.y() - 24), 20, Qt::white);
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
                const qreal d = 56 + i * 14;
                p.drawArc(QRectF(centre.x() - d, centre.y() - d, 2 * d, 2 * d), 20 * 16, 50 * 16);
            }
        },
        // Emotions: a tilted snapshot with a heart.
        [=](QPainter& p) {
            p.save();
            p.translate(centre);
            p.rotate(-8);
            const QRectF frame(-62, -50, 124, 100);
            p.setPen(QPen(withAlpha(Qt::black, 0.3), 1.5));
            p.setBrush(Qt::white);
            p.drawRoundedRect(frame, 4, 4);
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
            person(p, centre + QPointF(0, -2), 38, pal::green);
        },
    };
    for (int i = 0; i < pages.size(); ++i) {
        const Picture paint = pages[i];
        add(QStringLiteral("walkthroughs_%1").arg(i + 1), size, [=](QPainter& p, const QRectF& r) {
            p.save();
            p.translate(r.topLeft());
            patch(p, centre, radius);
            paint(p);
            p.restore();
        });
    }
}

} // namespace

QString Artwork::baseName(const QString& name) {
    QString base = name;
    if (base.endsWith(QLatin1String(".png"))) {
        base.chop(4);
    }
    if (base.endsWith(QLatin1String("@2x"))) {
        base.chop(3);
    }
    return base;
}

bool Artwork::contains(const QString& name) {
    return Catalogue::instance().find(baseName(name)) != nullptr;
}

QSize Artwork::pointSize(const QString& name) {
    const Entry* e = Catalogue::instance().find(baseName(name));
    return e ? e->pointSize() : QSize();
}

QMargins Artwork::stretchCaps(const QString& name) {
    const Entry* e = Catalogue::instance().find(baseName(name));
    return e ? e->caps : QMargins();
}

QStringList Artwork::knownNames() {
    return Catalogue::instance().names();
}

namespace {

QString cacheKey(const QString& base, qreal scale) {
    return base + u'@' + QString::number(scale);
}

qreal scaleFor(const QString& name, qreal scale) {
    return name.contains(QLatin1String("@2x")) ? std::max<qreal>(scale, 2) : scale;
}

QImage draw(const Entry& e, qreal scale) {
    const QSize size = e.pointSize();
    QImage img(qCeil(size.width() * scale), qCeil(size.height() * scale),
               QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    img.setDevicePixelRatio(scale);
    {
        QPainter p(&img);
        e.paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return img;
}

// Pictures drawn ahead on another thread, until image() takes them into the main thread's cache.
struct DrawnAhead {
    std::mutex mutex;
    QHash<QString, QImage> images;
};

DrawnAhead& drawnAhead() {
    static DrawnAhead ahead;
    return ahead;
}

// The picture drawn ahead under that key, handed over once; null when there is none (yet).
QImage takeDrawnAhead(const QString& key) {
    DrawnAhead& ahead = drawnAhead();
    std::lock_guard lock(ahead.mutex);
    return ahead.images.take(key);
}

} // namespace

QImage Artwork::image(const QString& name, qreal scale) {
    const QString base = baseName(name);
    scale = scaleFor(name, scale);
    Catalogue& catalogue = Catalogue::instance();
    const Entry* e = catalogue.find(base);
    if (!e) {
        return {};
    }
    const QString key = cacheKey(base, scale);
    if (const auto it = catalogue.cache.constFind(key); it != catalogue.cache.constEnd()) {
        return *it;
    }
    QImage img = takeDrawnAhead(key);
    if (img.isNull()) {
        img = draw(*e, scale);
    }
    catalogue.cache.insert(key, img);
    return img;
}

QImage Artwork::render(const QString& name, qreal scale) {
    const QString base = baseName(name);
    scale = scaleFor(name, scale);
    const Entry* e = Catalogue::instance().find(base);
    if (!e) {
        return {};
    }
    QImage img = takeDrawnAhead(cacheKey(base, scale));
    return img.isNull() ? draw(*e, scale) : img;
}

Artwork::Painted Artwork::renderPainted(const QString& name, qreal scale) {
    Painted painted;
    const QImage whole = render(name, scale);
    painted.whole = whole.size();
    if (whole.isNull()) {
        return painted;
    }
    // The pixels that are not fully clear (premultiplied: any bit set). A clear row is told by comparing
    // its bytes with a clear row's.
    const int width = whole.width();
    const int height = whole.height();
    const std::vector<QRgb> clearRow(size_t(width), 0);
    int left = width;
    int right = -1;
    int top = height;
    int bottom = -1;
    for (int y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(whole.constScanLine(y));
        if (std::memcmp(line, clearRow.data(), size_t(width) * sizeof(QRgb)) == 0) {
            continue;
        }
        int first = 0;
        while (line[first] == 0) {
            ++first;
        }
        int last = width - 1;
        while (line[last] == 0) {
            --last;
        }
        left = std::min(left, first);
        right = std::max(right, last);
        top = std::min(top, y);
        bottom = y;
    }
    if (right < 0) {
        return painted;
    }
    painted.part = QRect(QPoint(left, top), QPoint(right, bottom)).adjusted(-1, -1, 1, 1) & whole.rect();
    painted.image = whole.copy(painted.part);
    painted.image.setDevicePixelRatio(whole.devicePixelRatio());
    return painted;
}

void Artwork::paint(QPainter& painter, const QString& name, const QRectF& target) {
    const Entry* e = Catalogue::instance().find(baseName(name));
    if (!e) {
        return;
    }
    const QSize size = e->pointSize();
    if (size.isEmpty() || target.isEmpty()) {
        return;
    }
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / size.width(), target.height() / size.height());
    e->paint(painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.restore();
}

void Artwork::prepare(const QStringList& names, qreal scale) {
    const Catalogue& catalogue = Catalogue::instance();
    for (const QString& name : names) {
        const QString base = baseName(name);
        const qreal s = scaleFor(name, scale);
        const Entry* e = catalogue.find(base);
        if (!e) {
            continue;
        }
        const QImage img = draw(*e, s);
        DrawnAhead& ahead = drawnAhead();
        std::lock_guard lock(ahead.mutex);
        ahead.images.insert(cacheKey(base, s), img);
    }
}

namespace {

// Makes the pixmap icon of a picture when it is first needed and hands everything on to it.
class LazyIconEngine : public QIconEngine {
public:
    LazyIconEngine(QString name, qreal scale) : name_(std::move(name)), scale_(scale) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        made().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return made().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return made().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return made().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return made().availableSizes(mode, state);
    }
    bool isNull() override { return !Artwork::contains(name_); }
    QIconEngine* clone() const override { return new LazyIconEngine(name_, scale_); }
    QString key() const override { return QStringLiteral("tivra.artwork"); }

private:
    const QIcon& made() {
        if (!icon_) {
            const QImage image = Artwork::image(name_, scale_);
            icon_ = image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
        }
        return *icon_;
    }

    const QString name_;
    const qreal scale_;
    std::optional<QIcon> icon_;
};

} // namespace

QIcon Artwork::icon(const QString& name, qreal scale) {
    return QIcon(new LazyIconEngine(name, scale));
}

void Artwork::install() {
    AppearanceManager::sharedManager().setImageProvider(
        [](const QString& name, qreal scale) { return image(name, scale); });
}

} // namespace uikit
