// HEIC photos read through the app's image format plugin, as every QImageReader of the app reads them:
// upright, scaled on request, and refused without harm when broken or too large.
#include "tests/Classes/filesharing/heicfixtures.h"

#include <QBuffer>
#include <QColor>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// 128 x 96 in four quarters: red, blue above; green, white below.
QImage quarters() {
    // The sides differ and so do the four colours, so a quarter turn shows in the size and a
    // mirroring or half turn shows in the order of the colours.
    QImage picture(128, 96, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const bool right = x >= picture.width() / 2;
            const bool below = y >= picture.height() / 2;
            picture.setPixel(x, y,
                             below ? (right ? qRgb(255, 255, 255) : qRgb(0, 200, 0))
                                   : (right ? qRgb(0, 0, 255) : qRgb(255, 0, 0)));
        }
    }
    return picture;
}

// The limits are wide because lossy encoding shifts the colours; green, for example, is painted as
// 200 and accepted above 120. A colour that fits none gives '?', which can't match an expected
// string. The fractions must stay below 1 to hit a pixel: 0.75 and 0.25 of 128 x 96 is pixel (96,
// 24), in the blue quarter.
char colourAt(const QImage& image, double fx, double fy) {
    const QColor c = image.pixelColor(int(image.width() * fx), int(image.height() * fy));
    if (c.red() > 180 && c.green() > 180 && c.blue() > 180) {
        return 'w';
    }
    if (c.red() > 150 && c.green() < 100 && c.blue() < 100) {
        return 'r';
    }
    if (c.green() > 120 && c.red() < 100 && c.blue() < 100) {
        return 'g';
    }
    if (c.blue() > 150 && c.red() < 100 && c.green() < 100) {
        return 'b';
    }
    return '?';
}

// The four quarters' colours, reading order.
std::string quartersOf(const QImage& image) {
    // The samples lie in the middle of the quarters, away from the borders where compression and
    // scaling blend colours.
    return {colourAt(image, 0.25, 0.25), colourAt(image, 0.75, 0.25), colourAt(image, 0.25, 0.75),
            colourAt(image, 0.75, 0.75)};
}

// True only when every byte was accepted. The file is closed on return, so a reader opened
// afterwards sees all of it.
bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(HeifReading, APhonesPhotoReadsUprightWhateverItsOrientation) {
    // For rotate_90_cw, the stored "rbgw" is turned clockwise: green moves from bottom left to top
    // left, red to top right, white to bottom left and blue to bottom right. That reads "grwb",
    // and 128 x 96 becomes 96 x 128.
    struct Case {
        heif_orientation orientation;
        QSize shown;
        const char* quarters;
    } const cases[] = {{heif_orientation_normal, QSize(128, 96), "rbgw"},
                       {heif_orientation_flip_horizontally, QSize(128, 96), "brwg"},
                       {heif_orientation_rotate_180, QSize(128, 96), "wgbr"},
                       {heif_orientation_rotate_90_cw, QSize(96, 128), "grwb"},
                       {heif_orientation_rotate_270_cw, QSize(96, 128), "bwrg"}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.orientation));
        const QByteArray heic = sharingtest::heicBytes(quarters(), c.orientation);
        ASSERT_FALSE(heic.isEmpty());
        // Found by its name and, without one, by its bytes.
        for (const QString& name : {QStringLiteral("IMG_0001.HEIC"), QStringLiteral("picked")}) {
            const QString path = dir.filePath(name);
            ASSERT_TRUE(write(path, heic));
            QImageReader reader(path);
            // Asking for the transform must not turn the picture a second time. The scaled reader
            // below doesn't ask for it and still has to get an upright picture.
            reader.setAutoTransform(true);
            EXPECT_EQ(reader.format(), "heic");
            // The size is asked for before reading, so it must already be the turned one.
            EXPECT_EQ(reader.size(), c.shown);
            const QImage image = reader.read();
            ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
            EXPECT_EQ(image.size(), c.shown);
            EXPECT_EQ(quartersOf(image), c.quarters);
        }
        // Scaled as asked, still upright.
        QBuffer buffer;
        // The buffer is filled while closed, since setData does nothing on an open one; the reader
        // opens it itself.
        buffer.setData(heic);
        QImageReader scaled(&buffer);
        // The requested size is in upright terms: a quarter-turned picture is asked for as 24 x
        // 32, not 32 x 24.
        scaled.setScaledSize(c.shown / 4);
        const QImage small = scaled.read();
        EXPECT_EQ(small.size(), c.shown / 4);
        EXPECT_EQ(quartersOf(small), c.quarters);
    }
}

TEST(HeifReading, ABrokenOrOversizedFileIsRefusedAndAJpegNamedHeicStillReads) {
    const QByteArray heic = sharingtest::heicBytes(quarters());
    ASSERT_FALSE(heic.isEmpty());
    // The picture's stated size, raised to 40000 x 40000 (1.6 G pixels) in its "ispe" box.
    QByteArray huge = heic;
    const qsizetype ispe = huge.indexOf("ispe");
    // indexOf gives -1 when the box is absent, and the writes below would then land in the wrong
    // place.
    ASSERT_GT(ispe, 0);
    // Counted from the box's name, 4 bytes of name and 4 of version and flags come first, then the
    // width at 8 and the height at 12. Both are big-endian, so 00 00 9c 40 is 156 * 256 + 64 =
    // 40000.
    for (const int offset : {8, 12}) {
        huge[ispe + offset] = 0;
        huge[ispe + offset + 1] = 0;
        huge[ispe + offset + 2] = char(0x9c);
        huge[ispe + offset + 3] = 0x40;
    }
    QByteArray scrambled = heic;
    // The first half, with the file's headers, stays as it was, so the file is still recognised
    // and the damage is met later. The pattern is computed, so each run meets the same bytes.
    for (qsizetype i = scrambled.size() / 2; i < scrambled.size(); ++i) {
        scrambled[i] = char(i * 37);
    }
    struct Case {
        const char* name;
        QByteArray bytes;
    } const cases[] = {{"half", heic.left(heic.size() / 2)},
                       {"header only", heic.left(40)},
                       {"scrambled", scrambled},
                       {"huge", huge}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("bad.heic"));
        // All cases reuse one path. Opening for writing truncates, so a short case keeps no tail
        // of a longer one.
        ASSERT_TRUE(write(path, c.bytes));
        QImageReader reader(path);
        EXPECT_TRUE(reader.read().isNull());
    }
    QImage jpeg = quarters();
    const QString named = dir.filePath(QStringLiteral("really-a-jpeg.heic"));
    // The format is named outright because save() would otherwise choose it from the .heic suffix.
    ASSERT_TRUE(jpeg.save(named, "JPEG", 90));
    QImageReader reader(named);
    EXPECT_EQ(quartersOf(reader.read()), "rbgw");
}
