#include "Classes/filesharing/mediaprobe.h"
#include "Classes/filesharing/thumbnails.h"
#include "platform/foundation/atomicfile.h"
#include "tests/Classes/filesharing/support.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

QByteArray pictureBytes(const char* format, bool alpha = false) {
    QImage image(300, 200, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Noise, so that every format's body is long enough to be cut in the middle of its picture data.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            image.setPixel(x, y,
                           qRgba((x * 7 + y * 13) & 0xFF, (x * y) & 0xFF, (x ^ y) & 0xFF, alpha ? 128 : 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An animated GIF of five frames by ffmpeg (Qt writes none); empty without ffmpeg.
QByteArray gifBytes(const QString& path) {
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                  QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("testsrc=size=120x90:rate=5:duration=1"), QStringLiteral("-y"), path});
    return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0 ? fileBytes(path) : QByteArray();
}

} // namespace

// Whatever a file is named or described as, its first bytes say what it is; sound, documents and
// pages are no photo or video.
TEST(MediaProbe, TheFirstBytesTellThePhotoOrVideoAndItsExtension) {
    sharingtest::AppFolder folder;
    struct Case {
        QByteArray head;
        mediaprobe::Kind kind;
        const char* extension;
    } const cases[] = {
        {pictureBytes("JPEG"), mediaprobe::Kind::Photo, "jpg"},
        {pictureBytes("PNG"), mediaprobe::Kind::Photo, "png"},
        {QByteArray("GIF89a\x10\0\x10\0", 10), mediaprobe::Kind::Photo, "gif"},
        {QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16), mediaprobe::Kind::Photo, "webp"},
        {QByteArray("\0\0\0\x18"
                    "ftypheic\0\0\0\0mif1heic",
                    24),
         mediaprobe::Kind::Photo, "heic"},
        {QByteArray("\0\0\0\x18"
                    "ftypmif1\0\0\0\0mif1heic",
                    24),
         mediaprobe::Kind::Photo, "heic"},
        {QByteArray("\0\0\0\x18"
                    "ftypisom\0\0\x02\0isomiso2",
                    24),
         mediaprobe::Kind::Video, "mp4"},
        {QByteArray("\0\0\0\x14"
                    "ftypqt  \0\0\0\0qt  ",
                    20),
         mediaprobe::Kind::Video, "mov"},
        {QByteArray("\0\0\0\x14"
                    "ftyp3gp4\0\0\0\0isom",
                    20),
         mediaprobe::Kind::Video, "3gp"},
        {QByteArray("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x88matroska"), mediaprobe::Kind::Video,
         "mkv"},
        {QByteArray("\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"), mediaprobe::Kind::Video, "webm"},
        {QByteArray("RIFF\x10\0\0\0AVI LIST", 16), mediaprobe::Kind::Video, "avi"},
        {QByteArray("OggS\0\x02\0\0\0\0\0\0\0\0\x80theora", 21), mediaprobe::Kind::Video, "ogv"},
        {QByteArray("OggS\0\x02\0\0\0\0\0\0\0\0\x01vorbis", 21), mediaprobe::Kind::None, ""},
        {QByteArray("\0\0\0\x14"
                    "ftypM4A \0\0\0\0M4A ",
                    20),
         mediaprobe::Kind::None, ""},
        {QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16), mediaprobe::Kind::None, ""},
        {QByteArray("PK\x03\x04\x14\0\0\0", 8), mediaprobe::Kind::None, ""},
        {QByteArray("<html><body>log in</body></html>"), mediaprobe::Kind::None, ""},
        {QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), mediaprobe::Kind::None, ""},
        {QByteArray(), mediaprobe::Kind::None, ""},
    };
    for (const Case& c : cases) {
        const mediaprobe::Sniffed sniffed = mediaprobe::sniff(c.head);
        EXPECT_EQ(sniffed.kind, c.kind) << c.head.left(16).toHex().toStdString();
        EXPECT_EQ(sniffed.extension, QLatin1String(c.extension)) << c.head.left(16).toHex().toStdString();
    }
    EXPECT_EQ(mediaprobe::maxBytesOf(mediaprobe::Kind::Photo), mediaprobe::kMaxPhotoBytes);
    EXPECT_EQ(mediaprobe::maxBytesOf(mediaprobe::Kind::Video), mediaprobe::kMaxVideoBytes);
}

// A picture or clip cut anywhere after its first bytes is short by its own lengths and end marks, also
// when nothing else (no size, no digest) tells; a whole one is whole, and a camera's Exif preview with
// its own end mark does not end the photo early.
TEST(MediaProbe, AFileCutShortIsToldFromItsOwnStructure) {
    sharingtest::AppFolder folder;
    QByteArray withPreview = pictureBytes("JPEG");
    // An Exif segment holding a small JPEG of its own, end mark included, as cameras write one.
    const QByteArray preview = pictureBytes("JPEG").left(200) + "\xff\xd9";
    QByteArray app1 = "\xff\xe1" + QByteArray(2, '\0') + "Exif" + QByteArray(2, '\0') + preview;
    app1[2] = char((app1.size() - 2) >> 8);
    app1[3] = char((app1.size() - 2) & 0xFF);
    withPreview.insert(2, app1);
    QList<QPair<QString, QByteArray>> files{{QStringLiteral("p.jpg"), pictureBytes("JPEG")},
                                            {QStringLiteral("exif.jpg"), withPreview},
                                            {QStringLiteral("p.png"), pictureBytes("PNG")},
                                            {QStringLiteral("p.webp"), pictureBytes("WEBP")}};
    if (const QByteArray gif = gifBytes(folder.path(QStringLiteral("made.gif"))); !gif.isEmpty()) {
        files.append({QStringLiteral("p.gif"), gif});
    }
    for (const QString& name :
         {QStringLiteral("clip.mp4"), QStringLiteral("clip.mkv"), QStringLiteral("clip.avi")}) {
        const QString clip = sharingtest::makeClip(folder.path(name));
        if (!clip.isEmpty()) {
            files.append({name, fileBytes(clip)});
        }
    }
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_GT(bytes.size(), 1000);
        const QString whole = folder.path(QStringLiteral("whole-") + name);
        ASSERT_TRUE(platform::AtomicFile::write(whole, bytes));
        EXPECT_EQ(mediaprobe::lengthOf(whole), mediaprobe::Length::Whole);
        EXPECT_NE(mediaprobe::sniffFile(whole).kind, mediaprobe::Kind::None);
        for (const double part : {0.5, 0.9}) {
            const QString cut = folder.path(QStringLiteral("cut-") + name);
            ASSERT_TRUE(platform::AtomicFile::write(cut, bytes.left(qsizetype(bytes.size() * part))));
            EXPECT_EQ(mediaprobe::lengthOf(cut), mediaprobe::Length::Short) << part;
        }
    }
}

// A thumbnail is a JPEG, which keeps no transparency: what shows through a PNG or WebP is white, as the
// row around it, never black.
TEST(Thumbnails, ATransparentPictureIsLaidOnWhite) {
    QImage picture(400, 300, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    for (int y = 100; y < 200; ++y) {
        for (int x = 150; x < 250; ++x) {
            picture.setPixel(x, y, qRgb(200, 30, 30));
        }
    }
    const QByteArray jpeg = filethumbnails::thumbnailJpeg(picture, false, filethumbnails::kReceivedLimit);
    const QImage thumbnail = QImage::fromData(jpeg);
    ASSERT_FALSE(thumbnail.isNull());
    EXPECT_GT(QColor(thumbnail.pixel(2, 2)).lightness(), 240);
    EXPECT_GT(QColor(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2)).red(), 150);
}

// A phone's portrait clip, stored sideways with a turn in its track, gives an upright frame with its
// picture, not a black one, whatever the codec a phone records with.
TEST(Thumbnails, APortraitClipGivesAnUprightFrame) {
    sharingtest::AppFolder folder;
    for (const auto& [codec, rotation] :
         std::initializer_list<std::pair<QString, int>>{{QStringLiteral("mpeg4"), 90},
                                                        {QStringLiteral("mpeg4"), 270},
                                                        {QStringLiteral("libx264"), 90},
                                                        {QStringLiteral("libx265"), 270}}) {
        SCOPED_TRACE(codec.toStdString());
        const QString clip = sharingtest::makeClip(
            folder.path(QStringLiteral("portrait%1%2.mp4").arg(codec).arg(rotation)), false, rotation, codec);
        if (clip.isEmpty()) {
            GTEST_SKIP() << "no encoder to make a clip";
        }
        const QImage frame = filethumbnails::imageOfFile(clip, true);
        ASSERT_FALSE(frame.isNull()) << rotation;
        EXPECT_EQ(frame.size(), QSize(240, 320)) << rotation;
        int lit = 0;
        for (int y = 0; y < frame.height(); y += 8) {
            for (int x = 0; x < frame.width(); x += 8) {
                lit += QColor(frame.pixel(x, y)).lightness() > 40 ? 1 : 0;
            }
        }
        EXPECT_GT(lit, 100) << rotation;
        const QImage thumbnail = QImage::fromData(
            filethumbnails::thumbnailJpegForFile(clip, true, filethumbnails::kReceivedLimit));
        ASSERT_FALSE(thumbnail.isNull()) << rotation;
        EXPECT_GT(thumbnail.height(), thumbnail.width()) << rotation;
        EXPECT_GT(QColor(thumbnail.pixel(thumbnail.width() / 2, thumbnail.height() / 2)).lightness(), 20)
            << rotation;
    }
}
