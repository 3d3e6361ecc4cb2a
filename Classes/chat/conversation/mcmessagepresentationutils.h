// How the conversation rows turn messages into texts and pictures: byte counts and progress texts,
// times and days, clip lengths, final states, thumbnails and the fitting of a picture into a box, and
// what a file, photo, video or location message says about its attachment. Stateless; the texts and
// days on the main thread, the image functions on any thread.
#pragma once

#include "Classes/messages/message/mcmsg.h"
#include "Classes/uikit/images/imagedrawing.h"

#include <QDateTime>
#include <QImage>
#include <QSizeF>
#include <QString>

// What a file message's working data and a location message's data say about the attachment. Keys of
// the operation info: "fileDescriptor" {"filePath", "thumbnailPath", "clipDuration"} and "fileHostInfo"
// {"linkCodeURL", "hostClipDuration"}; a location message keeps a JSON object in its related data with
// "formatted_address", "name" and "staticMapFilePathFull".
struct MCAttachmentInfo {
    QString filePath;
    QString thumbnailPath;
    QString linkCodeURL;
    std::uint32_t clipDuration = 0;     // of the local file (outgoing)
    std::uint32_t hostClipDuration = 0; // as the file host reported it (incoming)
    bool hasFileDescriptor = false;
    bool hasFileHostInfo = false;
    bool isLocation = false;
    QString formattedAddress;
    QString placeName;
    QString staticMapPath;

    static MCAttachmentInfo ofMessage(const MCMsg& message);
};

enum class FileSizeRange : int { Megabytes = 1, Kilobytes = 2, Bytes = 3 };

class MCMessagePresentationUtils {
public:
    static FileSizeRange fileSizeRangeByByteCount(std::uint64_t bytes);
    static QString fileSizeRangeSuffix(int range);
    static double kbFromBytes(std::uint64_t bytes) { return double(bytes) / 1024.0; }
    static double mbFromBytes(std::uint64_t bytes) { return double(bytes) / 1048576.0; }
    static QString formattedBytesString(std::uint64_t bytes, FileSizeRange range);
    static QString progressLabelTextForAmount(std::uint64_t amount, std::uint64_t total);
    static QString megabytesStringForByteCount(std::uint64_t bytes);
    static QString stringForByteCountTotal(std::uint64_t bytes);
    static QString messageFileSizeString(const MCMsg& message);
    static QString messageFileProgressString(const MCMsg& message);
    // Fraction 0 to 1.
    static double messageProgressPercents(const MCMsg& message);

    static QString messageTimeString(const MCMsg& message);
    static int compareDayDate(const QDateTime& a, const QDateTime& b);
    static bool isSameDayDate(const QDateTime& a, const QDateTime& b) { return compareDayDate(a, b) == 0; }
    static bool isNotTodayMessage(const MCMsg& message);
    static bool isLaterMessage(const MCMsg& a, const MCMsg& b) { return a.time() > b.time(); }
    static bool isLaterMessageDay(const MCMsg& a, const MCMsg& b) {
        return compareDayDate(a.time(), b.time()) > 0;
    }

    // "0:05", "3:07", "1:02:03"; empty when the message says no duration.
    static QString messageClipLengthString(const MCMsg& message);
    static bool isFinalMessageState(const MCMsg& message);
    static bool isForwardableMessage(const MCMsg& message) {
        Q_UNUSED(message);
        return false;
    }
    static bool isUsingPseudoProgressForKindOfMessage(const MCMsg& message) {
        Q_UNUSED(message);
        return false;
    }
    struct PseudoProgressAnswer {
        bool advance = false;
        bool expose = false;
    };
    static PseudoProgressAnswer shouldUsePseudoProgress(const MCMsg& message, double current, double max);

    // The thumbnail file of a file or location message when it exists; empty otherwise.
    static QString messageThumbnailFilePath(const MCMsg& message);

    static constexpr QSize kChatThumbnailSize{175, 132};
    // A thumbnail of the chat's size (videos always fitted).
    static QImage thumbnailOfImage(const QImage& image, bool isVideo, qreal screenScale = 1);
    // The picture turned upright, whole and at its own size; null for a null picture.
    static QImage getUpOrientatedImageFromImage(const QImage& image, uikit::ImageOrientation orientation);
    // A picture of `requiredSize` (times the screen scale for large pictures): cut to the centre where it
    // is larger, scaled when needed or asked, turned upright. The cut is made before scaling, so a very
    // long picture never asks for a huge bitmap; an empty picture gives a null image.
    static QImage thumbnailOfImage(const QImage& image, uikit::ImageOrientation orientation,
                                   QSizeF requiredSize, bool fitAlways, qreal screenScale = 1);
    static QSizeF compatibleImageViewSizeForImageSize(QSizeF image, QSizeF box);
};
