// The image toolbox and the downloading picture view.
#include "Classes/uikit/images/imagedrawing.h"
#include "Classes/uikit/images/imageviews.h"
#include "Classes/uikit/images/networkimage.h"
#include "Classes/uikit/images/urlimageview.h"
#include "platform/foundation/clock.h"
#include "tests/support/testsupport.h"
#include <QtMath>

#include <QBuffer>
#include <QImageReader>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace uikit;

TEST(ImageDrawing, FitAndFillStayWithinTheBoundAndKeepTheAspect) {
    // Fitting takes the smaller of the two side ratios and filling the larger. For 400 x 300 in
    // 100 x 100 they are 1/4 and 1/3, which gives 100 x 75 and 133 x 100, in whole numbers. An
    // empty source or a bound with a zero side gives an empty size.
    const struct {
        QSizeF source, bound;
        QSizeF fit, fill;
    } cases[] = {
        {{400, 300}, {100, 100}, {100, 75}, {133, 100}},
        {{300, 400}, {100, 100}, {75, 100}, {100, 133}},
        // A wide bound: the old rule put a 200 x 180 source at 100 x 90 into 200 x 90 ... and worse.
        {{200, 180}, {200, 90}, {100, 90}, {200, 180}},
        {{1000, 500}, {320, 480}, {320, 160}, {960, 480}},
        {{0, 0}, {100, 100}, {0, 0}, {0, 0}},
        {{100, 100}, {0, 50}, {0, 0}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sizeToFit(c.source, c.bound, false), c.fit) << c.source.width() << "x" << c.source.height();
        EXPECT_EQ(sizeToFill(c.source, c.bound, false), c.fill)
            << c.source.width() << "x" << c.source.height();
        const QSizeF fit = sizeToFit(c.source, c.bound, false);
        // Only the fitted size has to stay inside the bound; a filled one may pass it on one side.
        EXPECT_LE(fit.width(), c.bound.width());
        EXPECT_LE(fit.height(), c.bound.height());
    }
    // With the last argument true, a source smaller than the bound keeps its own size. By the
    // ratio alone it would grow to 100 x 80.
    EXPECT_EQ(sizeToFit({50, 40}, {100, 100}, true), QSizeF(50, 40));
}

TEST(ImageDrawing, PicturesDecodeByTheirSignatureAndOthersByProbing) {
    QImage source(12, 8, QImage::Format_RGB32);
    source.fill(QColor(200, 40, 40));
    // Encodes the same picture in each format, so one set of size and colour checks serves every
    // readable case.
    const auto encoded = [&source](const char* format) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        source.save(&buffer, format);
        return bytes;
    };
    const QByteArray png = encoded("PNG");
    const QByteArray jpeg = encoded("JPEG");
    // A PNG signature over a JPEG body: the PNG reader refuses it, and so does every other.
    const QByteArray mislabelled = png.left(8) + jpeg;
    const struct {
        const char* name;
        QByteArray bytes;
        bool reads;
    } cases[] = {
        {"png", png, true},
        {"jpeg", jpeg, true},
        {"bmp", encoded("BMP"), true},
        {"ppm (no signature of ours)", encoded("PPM"), true},
        {"png signature, jpeg body", mislabelled, false},
        {"noise", QByteArray("not a picture at all"), false},
        {"nothing", QByteArray(), false},
    };
    for (const auto& c : cases) {
        const QImage image = imageFromData(c.bytes);
        // A null image has the size 0 x 0, so this line covers the refused cases too.
        EXPECT_EQ(image.size(), c.reads ? source.size() : QSize(0, 0)) << c.name;
        // Looking at signatures must not change what can be read: the outcome has to agree with
        // Qt's own probing.
        EXPECT_EQ(image.isNull(), QImage::fromData(c.bytes).isNull()) << c.name;
        if (c.reads) {
            // JPEG is lossy, hence a tolerance of 8 per channel and not an exact match.
            const QColor centre = image.pixelColor(6, 4);
            EXPECT_NEAR(centre.red(), 200, 8) << c.name;
            EXPECT_NEAR(centre.green(), 40, 8) << c.name;
        }
    }
}

TEST(ImageDrawing, BlurAcceptsAnyPixelLayout) {
    // These layouts do not hold four bytes per pixel: one bit, one byte and two bytes. The odd
    // width of 33 also makes Qt pad each line to 36 bytes, so a blur that took the width for the
    // line length would go astray.
    QImage mono(40, 40, QImage::Format_Mono);
    mono.fill(0);
    QImage indexed(33, 17, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    indexed.fill(1);
    // The 16-bit image is never filled and its pixels are undefined, so only the sizes are
    // compared.
    for (const QImage& image : {mono, indexed, QImage(5, 5, QImage::Format_RGB16)}) {
        const QImage blurred = stackBlurred(image, 4);
        EXPECT_EQ(blurred.size(), image.size());
    }
    // A single white pixel on black shows the spread: its neighbour gains light and the pixel
    // itself loses some. The corner must stay fully opaque, so the blur may not mix in
    // transparency from beyond the border.
    QImage spot(21, 21, QImage::Format_ARGB32);
    spot.fill(Qt::black);
    spot.setPixelColor(10, 10, Qt::white);
    const QImage out = stackBlurred(spot, 2);
    EXPECT_GT(qRed(out.pixel(11, 10)), 0);
    EXPECT_LT(qRed(out.pixel(10, 10)), 255);
    EXPECT_EQ(qAlpha(out.pixel(0, 0)), 255);
}

TEST(ImageDrawing, OrientationTurnsAndCrops) {
    QImage stored(400, 300, QImage::Format_ARGB32);
    stored.fill(Qt::blue);
    // Only this one row differs in colour, so where it ends up tells a clockwise turn from a
    // counterclockwise one or a mirroring.
    for (int x = 0; x < 400; ++x) {
        stored.setPixelColor(x, 0, Qt::red); // the top edge
    }
    QTransform t;
    bool swap = false;
    // The size passed is that of the stored picture, before the turn. The swap flag tells the next
    // step that width and height change places, so 400 x 300 becomes 300 x 400.
    ASSERT_TRUE(calcTransform(ImageOrientation::Right, QSizeF(400, 300), &t, &swap));
    EXPECT_TRUE(swap);
    const QImage turned = applyRotatingTransform(stored, t, swap);
    EXPECT_EQ(turned.size(), QSize(300, 400));
    // A quarter turn clockwise: the top edge becomes the right edge.
    EXPECT_EQ(turned.pixelColor(299, 200), QColor(Qt::red));
    // An upright picture needs no transform, which is what false means here; it is not an error.
    EXPECT_FALSE(calcTransform(ImageOrientation::Up, QSizeF(400, 300), &t, &swap));
    // Equal pointers prove that no pixels were copied when there is nothing to turn. constBits is
    // used because bits() on a non-const image would detach it and give a new address.
    EXPECT_EQ(applyRotatingTransform(stored, QTransform(), false).constBits(), stored.constBits());

    const QImage centre = cropCenteredThumbnail(stored, QSize(100, 100));
    EXPECT_EQ(centre.size(), QSize(100, 100));
    const QByteArray small = deflateDataTo(stored, 4000);
    EXPECT_FALSE(small.isEmpty());
    EXPECT_FALSE(QImage::fromData(small).isNull());
}

namespace {

// Serves a real PNG at /photo.png, an HTML page with status 200 at /page and a 404 for any other
// path. The second lets a test tell a successful reply from a successful picture.
class PictureServer : public QObject {
public:
    PictureServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                const QByteArray request = socket->readAll();
                // The request line reads "GET /photo.png HTTP/1.1", so the path is the second
                // word. If there is none, value() gives an empty array and the answer is 404.
                const QByteArray path = request.split(' ').value(1);
                QByteArray status = "404 Not Found", body = "<html>missing</html>";
                if (path == "/photo.png") {
                    status = "200 OK";
                    body = png;
                } else if (path == "/page") {
                    status = "200 OK";
                    body = "<html>not a picture</html>";
                }
                socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                socket->disconnectFromHost();
            });
        });
        QImage image(100, 80, QImage::Format_RGB32);
        image.fill(Qt::white);
        // This pixel is the top left corner of a centred 50 x 50 crop of the 100 x 80 picture:
        // (100 - 50) / 2 = 25 and (80 - 50) / 2 = 15. Change the sizes and this position has to
        // move with them.
        image.setPixelColor(25, 15, Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1%2")
            .arg(server_.serverPort())
            .arg(QString::fromLatin1(path));
    }
    QByteArray png;

private:
    QTcpServer server_;
};

} // namespace

TEST(URLImageView, OnlyAPictureIsASuccess) {
    PictureServer server;
    for (const auto& [path, ok] : {std::pair{"/photo.png", true}, {"/missing", false}, {"/page", false}}) {
        URLImageView view;
        view.setCropSize(QSize(50, 50));
        int completed = 0, failed = 0;
        QObject::connect(&view, &URLImageView::completed, [&] { ++completed; });
        QObject::connect(&view, &URLImageView::failed, [&] { ++failed; });
        view.setURLString(server.url(path));
        // Setting the address that is already loading neither restarts the load nor reports it
        // twice; the counts of exactly one below rely on that.
        view.setURLString(server.url(path)); // the same address: one load
        // Waits for either signal, so a wrong outcome shows up in the counts below and not as a
        // timeout.
        ASSERT_TRUE(tivra::test::waitUntil([&] { return completed + failed > 0; })) << path;
        EXPECT_EQ(completed, ok ? 1 : 0) << path;
        EXPECT_EQ(failed, ok ? 0 : 1) << path;
        EXPECT_FALSE(view.isLoading());
        if (ok) {
            EXPECT_EQ(view.urlImage().size(), QSize(50, 50));
            // Red appears at the origin only if the crop was taken from the centre.
            EXPECT_EQ(view.urlImage().pixelColor(0, 0), QColor(Qt::red));
        }
    }
}

TEST(ImageViews, VariantsCentringAndTheSpinner) {
    QImage opaque(10, 10, QImage::Format_RGB32);
    opaque.fill(Qt::red);
    ImageViewForTableCell cell;
    // The opaque picture is not shown until the cell is switched to opaque, and there is no other
    // picture to fall back on.
    cell.setOpaqueImage(opaque);
    EXPECT_TRUE(cell.shownImage().isNull());
    cell.setOpaque(true);
    EXPECT_EQ(cell.shownImage().pixelColor(0, 0), QColor(Qt::red));

    CenteredImageView centred;
    centred.resize(100, 50);
    centred.setImage(QImage(40, 30, QImage::Format_RGB32));
    // Centring is horizontal only: (100 - 40) / 2 = 30 on the left, while the top stays at 0 and
    // not at 10.
    EXPECT_EQ(centred.imageRect(), QRectF(30, 0, 40, 30));

    // The fake clock comes before the spinner, so that its ticks follow advance() and the test
    // need not wait in real time.
    platform::FakeClockScope clock;
    RotatingImageView spinner(QImage(20, 20, QImage::Format_ARGB32), 0.8);
    // A negative cycle time is replaced by half a second.
    spinner.setCycleTimeInterval(-1);
    EXPECT_EQ(spinner.cycleTimeInterval(), 0.5);
    spinner.setCycleTimeInterval(0.8);
    spinner.startAnimating();
    clock.clock.advance(RotatingImageView::kTickMs * 24);
    // Half a turn per cycle: 0.8 s of ticks turn the picture by about pi.
    EXPECT_NEAR(spinner.angle(), M_PI, 0.05);
    spinner.stopAnimating();
    EXPECT_FALSE(spinner.isAnimating());
}

TEST(ImageDrawing, BitmapContextDrawsUprightOrMirrored) {
    QImage source(4, 4, QImage::Format_ARGB32);
    source.fill(Qt::blue);
    for (int x = 0; x < 4; ++x) {
        source.setPixelColor(x, 0, Qt::red); // top row
    }
    SimpleBitmapContext upright(source);
    EXPECT_EQ(upright.newImage().pixelColor(1, 0), QColor(Qt::red));
    // An empty context this time, drawn into with the upright flag off: row 0 of the source lands
    // in row 3, and row 0 of the result shows the blue from the bottom.
    SimpleBitmapContext mirrored(4, 4);
    mirrored.drawImage(source, false);
    const QImage out = mirrored.newImage();
    EXPECT_EQ(out.pixelColor(1, 3), QColor(Qt::red));
    EXPECT_EQ(out.pixelColor(1, 0), QColor(Qt::blue));
    EXPECT_EQ(SimpleBitmapContext(64, 64).bounds(), QRect(0, 0, 64, 64));
}

TEST(NetworkPictures, OnlyTheNamedFormatsWithinTheLimitsDecodeAndNothingElseChanges) {
    const auto encoded = [](QSize size, const char* format) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(20, 90, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return bytes;
    };
    // Read before the first decode, so the last check can tell whether any case changed it.
    const int processLimit = QImageReader::allocationLimit();
    // The pixel limit, 64 * 32 = 2048, is below the square of the side limit, so each of the two
    // can be broken on its own.
    const NetworkPictureLimits pngOnly{PictureFormat::Png, 64, 64LL * 32};
    // JPEGs of up to 300x200 fit in scaled down.
    const NetworkPictureLimits scaledJpeg{PictureFormat::Png | PictureFormat::Jpeg, 100, 100LL * 70,
                                          300LL * 200};
    // Each size breaks one rule at a time. 65 x 4 passes the side but has only 260 pixels, and 64
    // x 33 has 2112 pixels with both sides allowed. For scaled JPEGs, 90 x 90 passes only the 7000
    // pixels, while 301 x 200 is 60200 and just over the 60000 accepted for scaling. A known
    // format that is not allowed is refused differently from an unknown one.
    const struct {
        const char* name;
        QByteArray bytes;
        NetworkPictureLimits limits;
        PictureRefusal refusal;
    } cases[] = {
        {"png", encoded({64, 32}, "PNG"), pngOnly, PictureRefusal::None},
        {"jpeg where only png is taken", encoded({8, 8}, "JPEG"), pngOnly, PictureRefusal::FormatRefused},
        {"png past the side", encoded({65, 4}, "PNG"), pngOnly, PictureRefusal::TooLarge},
        {"png past the pixels", encoded({64, 33}, "PNG"), pngOnly, PictureRefusal::TooLarge},
        {"png signature, jpeg body", encoded({8, 8}, "PNG").left(8) + encoded({8, 8}, "JPEG"), pngOnly,
         PictureRefusal::Damaged},
        {"bmp", encoded({8, 8}, "BMP"), {}, PictureRefusal::NotAPicture},
        {"webp", encoded({8, 8}, "WEBP"), {PictureFormat::WebP, 64, 4096}, PictureRefusal::None},
        {"jpeg past the side, scaled down", encoded({300, 200}, "JPEG"), scaledJpeg, PictureRefusal::None},
        {"jpeg past the pixels, scaled down", encoded({90, 90}, "JPEG"), scaledJpeg, PictureRefusal::None},
        {"jpeg past what is scaled", encoded({301, 200}, "JPEG"), scaledJpeg, PictureRefusal::TooLarge},
        {"png past the side where a jpeg is scaled", encoded({300, 200}, "PNG"), scaledJpeg,
         PictureRefusal::TooLarge},
    };
    for (const auto& c : cases) {
        const NetworkPicture picture = decodeNetworkPicture(c.bytes, c.limits);
        EXPECT_EQ(picture.refusal, c.refusal) << c.name;
        EXPECT_EQ(picture.isNull(), c.refusal != PictureRefusal::None) << c.name;
        // Holds for every case, since a refused picture is null and measures 0 x 0. Widening
        // before the multiplication keeps the product from overflowing an int.
        EXPECT_TRUE(picture.image.width() <= c.limits.maxSide && picture.image.height() <= c.limits.maxSide &&
                    qint64(picture.image.width()) * picture.image.height() <= c.limits.maxPixels)
            << c.name;
    }
    // Scaled down, a picture keeps its shape and its colours.
    const QImage scaled = decodeNetworkPicture(encoded({300, 200}, "JPEG"), scaledJpeg).image;
    // The longer side sets the factor, 100 / 300. The height of 66.7 is cut to 66, and 6600 pixels
    // stay within the 7000 allowed.
    EXPECT_EQ(scaled.size(), QSize(100, 66));
    // The tolerance allows for the losses of JPEG and of the scaling.
    EXPECT_LT(std::abs(scaled.pixelColor(50, 33).blue() - 200), 8);
    // The reader's allocation limit is the whole process's: decoding under small limits leaves it.
    EXPECT_EQ(QImageReader::allocationLimit(), processLimit);
}
