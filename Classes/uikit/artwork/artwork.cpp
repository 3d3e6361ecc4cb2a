#include "Classes/uikit/artwork/artwork.h"

#include "Classes/uikit/appearance/appearancemanager.h"
#include "Classes/uikit/artwork/artworkcatalogue.h"
#include "Classes/uikit/resourcetables/resourcetables.h"

#include <QCoreApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace uikit {

namespace art {

Catalogue& Catalogue::instance() {
    static Catalogue c;
    return c;
}

const Entry* Catalogue::find(const QString& base) const {
    const auto it = entries_.constFind(base);
    const Entry* e = it == entries_.constEnd() ? drawing(base) : &*it;
    return !e || e->pointSize().isEmpty() ? nullptr : e;
}

QStringList Catalogue::names() const {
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

} // namespace art

using art::Catalogue;
using art::Entry;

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
