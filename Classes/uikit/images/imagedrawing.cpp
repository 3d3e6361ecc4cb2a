#include "Classes/uikit/images/imagedrawing.h"
#include <QDir>
#include <QFileInfo>

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPixmap>
#include <QtMath>
#include <cmath>
#include <vector>

namespace uikit {

namespace {

double roundHalfAway(double v) {
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

QByteArray jpeg(const QImage& image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(std::clamp(quality, 0, 100));
    writer.write(image.convertToFormat(QImage::Format_RGB32));
    return out;
}

} // namespace

namespace {

// The aspect is compared with the bound's own aspect, so a fitted size never exceeds the bound and no
// size distorts the picture.
QSizeF scaledToBound(QSizeF s, QSizeF b, bool shrinkOnly, bool fill) {
    if (s.width() <= 0 || s.height() <= 0 || b.width() <= 0 || b.height() <= 0) {
        return {0, 0};
    }
    if (shrinkOnly && s.height() <= b.height() && s.width() <= b.width()) {
        return s;
    }
    const double aspect = s.height() / s.width();
    const double boundAspect = b.height() / b.width();
    if (aspect == boundAspect) {
        return b;
    }
    // Fit: the side where the picture is relatively longer meets the bound; fill: the other one.
    if ((aspect < boundAspect) != fill) {
        return {b.width(), roundHalfAway(b.width() * aspect)};
    }
    return {roundHalfAway(b.height() / aspect), b.height()};
}

} // namespace

QSizeF sizeToFit(QSizeF s, QSizeF b, bool shrinkOnly) {
    return scaledToBound(s, b, shrinkOnly, false);
}

QSizeF sizeToFill(QSizeF s, QSizeF b, bool shrinkOnly) {
    return scaledToBound(s, b, shrinkOnly, true);
}

QImage resizeImage(const QImage& source, ImageOrientation orientation, QSize toSize, QRectF crop) {
    if (source.isNull() || toSize.isEmpty()) {
        return {};
    }
    // Make the stored pixels upright first; the crop is in displayed points.
    QImage upright = source;
    QTransform t;
    bool swap = false;
    if (calcTransform(orientation, QSizeF(source.size()), &t, &swap)) {
        upright = applyRotatingTransform(source, t, swap);
    }
    const QRectF whole(QPointF(0, 0), QSizeF(upright.size()));
    const QRectF cut = crop.isEmpty() ? whole : crop.intersected(whole);
    QImage out(toSize, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (cut == whole) {
        p.drawImage(QRectF(QPointF(0, 0), QSizeF(toSize)), upright);
    } else if (cut.width() <= toSize.width() && cut.height() <= toSize.height()) {
        p.drawImage(QPointF(0, 0), upright, cut);
    } else {
        const QSizeF fit = sizeToFit(cut.size(), QSizeF(toSize), true);
        p.drawImage(QRectF(QPointF(0, 0), fit), upright, cut);
    }
    return out;
}

QByteArray deflateDataTo(const QImage& image, int limit) {
    const QByteArray best = jpeg(image, 100);
    if (best.size() < limit) {
        return best;
    }
    const int fifth = limit / 5;
    const double q = static_cast<double>(limit - 2 * fifth) / static_cast<double>(best.size());
    const QByteArray lower = jpeg(image, static_cast<int>(q * 100));
    if (lower.size() <= limit) {
        return lower;
    }
    const QImage half = image.scaled(std::max(1, image.width() / 2), std::max(1, image.height() / 2),
                                     Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QByteArray halfBest = jpeg(half, 100);
    if (halfBest.size() <= limit) {
        return halfBest;
    }
    // Callers keep whatever comes out, even above the limit.
    return jpeg(half, 0);
}

QImage deflateImageTo(const QImage& image, int limit) {
    const QByteArray bytes = deflateDataTo(image, limit);
    return bytes.isEmpty() ? QImage() : imageFromData(bytes);
}

QMargins centreCaps(const QImage& image) {
    const QSize s = image.deviceIndependentSize().toSize();
    return {s.width() / 2, s.height() / 2, s.width() - s.width() / 2 - 1, s.height() - s.height() / 2 - 1};
}

void drawStretched(QPainter& p, const QRect& target, const QImage& image, const QMargins& caps) {
    if (image.isNull() || target.isEmpty()) {
        return;
    }
    const qreal dpr = image.devicePixelRatio();
    const QSizeF pts = image.deviceIndependentSize();
    // Caps never exceed half the target, so small targets still show both ends.
    const int left = std::min(caps.left(), target.width() / 2),
              right = std::min(caps.right(), target.width() / 2);
    const int top = std::min(caps.top(), target.height() / 2),
              bottom = std::min(caps.bottom(), target.height() / 2);
    const auto src = [&](qreal x, qreal y, qreal w, qreal h) {
        return QRectF(x * dpr, y * dpr, w * dpr, h * dpr);
    };
    const qreal midW = pts.width() - caps.left() - caps.right(),
                midH = pts.height() - caps.top() - caps.bottom();
    const qreal xs[3] = {0, static_cast<qreal>(caps.left()), pts.width() - caps.right()};
    const qreal sws[3] = {static_cast<qreal>(caps.left()), midW, static_cast<qreal>(caps.right())};
    const qreal ys[3] = {0, static_cast<qreal>(caps.top()), pts.height() - caps.bottom()};
    const qreal shs[3] = {static_cast<qreal>(caps.top()), midH, static_cast<qreal>(caps.bottom())};
    const qreal txs[3] = {static_cast<qreal>(target.left()), static_cast<qreal>(target.left() + left),
                          static_cast<qreal>(target.right() + 1 - right)};
    const qreal tws[3] = {static_cast<qreal>(left), static_cast<qreal>(target.width() - left - right),
                          static_cast<qreal>(right)};
    const qreal tys[3] = {static_cast<qreal>(target.top()), static_cast<qreal>(target.top() + top),
                          static_cast<qreal>(target.bottom() + 1 - bottom)};
    const qreal ths[3] = {static_cast<qreal>(top), static_cast<qreal>(target.height() - top - bottom),
                          static_cast<qreal>(bottom)};
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (tws[col] <= 0 || ths[row] <= 0 || sws[col] <= 0 || shs[row] <= 0) {
                continue;
            }
            p.drawImage(QRectF(txs[col], tys[row], tws[col], ths[row]), image,
                        src(xs[col], ys[row], sws[col], shs[row]));
        }
    }
    p.restore();
}

QSizeF maxSizeConstrainedToAspect(QSizeF size, double aspect) {
    if (size.width() <= 0 || size.height() <= 0 || aspect <= 0) {
        return {0, 0};
    }
    if (size.width() / size.height() >= aspect) {
        return {size.height() * aspect, size.height()};
    }
    return {size.width(), size.width() / aspect};
}

QImage cropCenteredThumbnail(const QImage& image, QSize size) {
    if (image.isNull() || size.isEmpty()) {
        return image;
    }
    if (image.width() <= size.width() && image.height() <= size.height()) {
        return image;
    }
    const QSizeF part =
        maxSizeConstrainedToAspect(QSizeF(image.size()), double(size.width()) / size.height());
    const QRect cut(qRound((image.width() - part.width()) * 0.5),
                    qRound((image.height() - part.height()) * 0.5), qRound(part.width()),
                    qRound(part.height()));
    return image.copy(cut).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage imageFromData(const QByteArray& bytes) {
    static constexpr struct {
        const char* signature;
        const char* format;
    } kSignatures[] = {{"\x89PNG\r\n\x1a\n", "PNG"},
                       {"\xff\xd8\xff", "JPEG"},
                       {"GIF87a", "GIF"},
                       {"GIF89a", "GIF"},
                       {"BM", "BMP"}};
    for (const auto& known : kSignatures) {
        if (bytes.startsWith(known.signature)) {
            // Told the format, the reader still asks every plugin unless it may not guess.
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, known.format);
            reader.setAutoDetectImageFormat(false);
            const QImage image = reader.read();
            // A file whose body is not what its first bytes say is still read if anything can.
            return image.isNull() ? QImage::fromData(bytes) : image;
        }
    }
    return QImage::fromData(bytes);
}

QImage scaledImage(const QImage& image, double scale) {
    const int w = static_cast<int>(image.width() * scale), h = static_cast<int>(image.height() * scale);
    if (image.isNull() || w <= 0 || h <= 0) {
        return {};
    }
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied)
        .scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage stackBlurred(const QImage& source, int radius) {
    if (source.isNull()) {
        return {};
    }
    // The blur walks 4-byte pixels in rows of exactly width * 4 bytes: convert whatever came in.
    QImage img = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (radius < 1) {
        return img;
    }
    const int w = img.width(), h = img.height();
    const int sum = (radius + 1) * (radius + 1);
    const auto blurLine = [&](uchar* base, int count, int stride) {
        // Weighted running sums over the line: weights radius + 1 - |offset|.
        std::vector<int> line(static_cast<size_t>(count) * 3);
        for (int i = 0; i < count; ++i) {
            for (int c = 0; c < 3; ++c) {
                line[static_cast<size_t>(i) * 3 + c] = base[static_cast<size_t>(i) * stride + c];
            }
        }
        for (int i = 0; i < count; ++i) {
            int acc[3] = {0, 0, 0};
            for (int k = -radius; k <= radius; ++k) {
                const int j = std::clamp(i + k, 0, count - 1);
                const int weight = radius + 1 - std::abs(k);
                for (int c = 0; c < 3; ++c) {
                    acc[c] += line[static_cast<size_t>(j) * 3 + c] * weight;
                }
            }
            for (int c = 0; c < 3; ++c) {
                base[static_cast<size_t>(i) * stride + c] = static_cast<uchar>(acc[c] / sum);
            }
        }
    };
    for (int y = 0; y < h; ++y) {
        blurLine(img.scanLine(y), w, 4);
    }
    for (int x = 0; x < w; ++x) {
        blurLine(img.bits() + static_cast<size_t>(x) * 4, h, static_cast<int>(img.bytesPerLine()));
    }
    return img;
}

bool calcTransform(ImageOrientation o, QSizeF size, QTransform* transform, bool* swapWH) {
    QTransform t;
    bool swap = false;
    const qreal W = size.width(), H = size.height();
    switch (o) {
    case ImageOrientation::Up:
        *transform = t;
        *swapWH = false;
        return false;
    case ImageOrientation::Down:
    case ImageOrientation::DownMirrored:
        t.translate(W, H);
        t.rotate(180);
        break;
    // Our drawing coordinates grow downwards, so a quarter turn clockwise on screen is +90 degrees.
    case ImageOrientation::Left:
    case ImageOrientation::LeftMirrored:
        t.translate(0, W);
        t.rotate(-90);
        swap = true;
        break;
    case ImageOrientation::Right:
    case ImageOrientation::RightMirrored:
        t.translate(H, 0);
        t.rotate(90);
        swap = true;
        break;
    case ImageOrientation::UpMirrored:
        break;
    }
    if (o == ImageOrientation::UpMirrored || o == ImageOrientation::DownMirrored) {
        t.translate(W, 0);
        t.scale(-1, 1);
    } else if (o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored) {
        t.translate(H, 0);
        t.scale(-1, 1);
    }
    *transform = t;
    *swapWH = swap;
    return true;
}

QImage applyRotatingTransform(const QImage& image, const QTransform& transform, bool swapWH) {
    if (transform.isIdentity()) {
        return image;
    }
    const QSize size = swapWH ? image.size().transposed() : image.size();
    QImage out(size, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setTransform(transform);
    p.drawImage(QRectF(QPointF(0, 0), QSizeF(image.size())), image);
    return out;
}

bool isFourInch(QSize screenPoints, bool phone) {
    if (!phone || screenPoints.width() <= 0) {
        return false;
    }
    return static_cast<int>(double(screenPoints.height()) / screenPoints.width() * 100) == 177;
}

double differenceWithFourInch(QSize screenPoints) {
    return screenPoints.height() - 480.0;
}

QString imagePathForDeviceNamed(const QString& folder, const QString& name, const QString& extension,
                                qreal screenScale, bool fourInch) {
    QStringList candidates{name};
    if (screenScale > 1) {
        candidates.append(name + QStringLiteral("@2x"));
    }
    if (fourInch) {
        candidates.append(name + QStringLiteral("-568h@2x"));
    }
    const QString ext = extension.isEmpty() ? QStringLiteral("png") : extension;
    const QDir dir(folder);
    for (auto it = candidates.crbegin(); it != candidates.crend(); ++it) {
        // Names come from the code, never from outside; still, nothing may leave the folder.
        if (it->contains(u'/') || it->contains(QLatin1String(".."))) {
            continue;
        }
        const QString path = dir.filePath(*it + u'.' + ext);
        if (QFileInfo::exists(path)) {
            return path;
        }
    }
    return {};
}

QImage alphaMask(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    QImage mask = image.convertToFormat(QImage::Format_Alpha8);
    mask.setDevicePixelRatio(image.devicePixelRatio());
    return mask;
}

QRectF rectCenteredOn(const QRectF& rect, const QRectF& onto) {
    QRectF out = rect;
    out.moveCenter(onto.center());
    return out;
}

} // namespace uikit

namespace uikit {

SimpleBitmapContext::SimpleBitmapContext(int width, int height)
    : image_(std::max(0, width), std::max(0, height), QImage::Format_ARGB32_Premultiplied) {
    image_.fill(Qt::transparent);
}

SimpleBitmapContext::SimpleBitmapContext(const QImage& image)
    : SimpleBitmapContext(image.width(), image.height()) {
    drawImage(image, true);
}

SimpleBitmapContext::~SimpleBitmapContext() = default;

QPainter& SimpleBitmapContext::painter() {
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(&image_);
        painter_->setRenderHint(QPainter::SmoothPixmapTransform);
        painter_->setRenderHint(QPainter::Antialiasing);
    }
    return *painter_;
}

void SimpleBitmapContext::drawImage(const QImage& image, const QRectF& rect, bool flipped) {
    if (image_.isNull() || image.isNull()) {
        return;
    }
    QPainter& p = painter();
    if (flipped) {
        p.drawImage(rect, image);
        return;
    }
    p.save();
    p.translate(0, rect.top() * 2 + rect.height());
    p.scale(1, -1);
    p.drawImage(rect, image);
    p.restore();
}

QImage SimpleBitmapContext::newImage() {
    painter_.reset();
    return image_.copy();
}

void drawFocusRing(QPainter& painter, const QRect& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x5F, 0x96, 0xF2), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -2), 7, 7);
    painter.restore();
}

} // namespace uikit
