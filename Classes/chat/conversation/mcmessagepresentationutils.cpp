/*
 * Derives what a chat row displays from a message: size, progress, time and clip length texts, day
 * comparisons, and the path and pixels of its thumbnail. Attachment data is first read into one
 * plain struct, which the clip length and thumbnail path methods share, and the file size and
 * progress methods take their amounts from one common helper. The image part cuts and scales in
 * the stored pixel frame and turns the result upright last. No results are kept between calls, but
 * asking for a missing thumbnail's path can start its generation.
 */
#include "Classes/chat/conversation/mcmessagepresentationutils.h"

#include "Classes/filesharing/filerecords.h"
#include "Classes/filesharing/filesharingmanager.h"
#include "Classes/filesharing/progresshelper.h"
#include "Classes/messages/history/kvmessagemanager.h"
#include "Classes/uikit/strings/localization.h"
#include "Classes/uikit/widgets/filedialogs.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTimeZone>
#include <cmath>

using uikit::ImageOrientation;
using uikit::loc;

// Unpacks the loosely typed maps of a message once. The has... flags let callers tell a missing
// map from a map with missing fields, since absent texts read as empty and absent durations as 0.
MCAttachmentInfo MCAttachmentInfo::ofMessage(const MCMsg& message) {
    MCAttachmentInfo info;
    const QVariantMap op = message.operationInfo();
    if (op.contains(QStringLiteral("fileDescriptor"))) {
        const QVariantMap fd = op.value(QStringLiteral("fileDescriptor")).toMap();
        info.hasFileDescriptor = true;
        // The paths follow from the stored record (older rows may carry them as they were).
        const MCFileDescriptor descriptor = MCFileDescriptor::fromMap(fd);
        info.filePath = fd.contains(QStringLiteral("filePath"))
                            ? fd.value(QStringLiteral("filePath")).toString()
                            : descriptor.filePath();
        info.thumbnailPath = fd.contains(QStringLiteral("thumbnailPath"))
                                 ? fd.value(QStringLiteral("thumbnailPath")).toString()
                                 : descriptor.getThumbnailPath();
        info.clipDuration = fd.value(QStringLiteral("clipDuration")).toUInt();
    }
    if (op.contains(QStringLiteral("fileHostInfo"))) {
        const QVariantMap host = op.value(QStringLiteral("fileHostInfo")).toMap();
        info.hasFileHostInfo = true;
        info.linkCodeURL = host.value(QStringLiteral("linkCodeURL")).toString();
        info.hostClipDuration = host.value(QStringLiteral("hostClipDuration")).toUInt();
    }
    // Related data is parsed as JSON for location messages alone. Unreadable data yields an empty
    // object, so isLocation stays false and the message is treated as having no map.
    if (message.type() == std::int32_t(MCMsgType::Location) && !message.relatedData().isEmpty()) {
        const QJsonObject o = QJsonDocument::fromJson(message.relatedData()).object();
        if (!o.isEmpty()) {
            info.isLocation = true;
            info.formattedAddress = o.value(QStringLiteral("formatted_address")).toString();
            info.placeName = o.value(QStringLiteral("name")).toString();
            info.staticMapPath = o.value(QStringLiteral("staticMapFilePathFull")).toString();
        }
    }
    return info;
}

// The limits belong to the larger unit: 1023 is still bytes, 1024 is kilobytes, 1048575 is still
// kilobytes and 1048576 is megabytes.
FileSizeRange MCMessagePresentationUtils::fileSizeRangeByByteCount(std::uint64_t bytes) {
    if (bytes >= 1048576) {
        return FileSizeRange::Megabytes;
    }
    return bytes >= 1024 ? FileSizeRange::Kilobytes : FileSizeRange::Bytes;
}

// Callers here cast FileSizeRange to int, so these numbers must stay in step with that enum. An
// unknown number gives an empty suffix.
QString MCMessagePresentationUtils::fileSizeRangeSuffix(int range) {
    switch (range) {
    case 1:
        return loc(QStringLiteral("MB"));
    case 2:
        return loc(QStringLiteral("KB"));
    case 3:
        return loc(QStringLiteral("B"));
    default:
        return {};
    }
}

QString MCMessagePresentationUtils::formattedBytesString(std::uint64_t bytes, FileSizeRange range) {
    const QLocale locale;
    switch (range) {
    case FileSizeRange::Kilobytes:
        return locale.toString(kbFromBytes(bytes), 'f', 0);
    case FileSizeRange::Megabytes: {
        // At most two fraction digits, without trailing zeros.
        QString text = locale.toString(mbFromBytes(bytes), 'f', 2);
        // The text was made with the locale's own decimal sign, so trimming has to look for that
        // sign and not for a fixed dot.
        const QChar point = locale.decimalPoint().at(0);
        // Zeros are trimmed only behind a decimal sign, or a whole 100 would shrink to 1. With a
        // dot as the sign, 1.50 becomes 1.5, and 2.00 first becomes "2." and then 2.
        if (text.contains(point)) {
            while (text.endsWith(u'0')) {
                text.chop(1);
            }
            if (text.endsWith(point)) {
                text.chop(1);
            }
        }
        return text;
    }
    case FileSizeRange::Bytes:
        break;
    }
    return locale.toString(qulonglong(bytes));
}

// The unit of the amount is written only when it differs from that of the total. In English,
// 524288 of 2097152 bytes reads "512 KB of 2 MB", and 1572864 of the same total reads "1.5 of 2
// MB". A total of 0 gives an empty text.
QString MCMessagePresentationUtils::progressLabelTextForAmount(std::uint64_t amount, std::uint64_t total) {
    if (total == 0) {
        return {};
    }
    const FileSizeRange amountRange = fileSizeRangeByByteCount(amount);
    const FileSizeRange totalRange = fileSizeRangeByByteCount(total);
    QStringList parts{formattedBytesString(amount, amountRange)};
    if (amountRange != totalRange) {
        parts << fileSizeRangeSuffix(int(amountRange));
    }
    parts << loc(QStringLiteral("of")) << formattedBytesString(total, totalRange)
          << fileSizeRangeSuffix(int(totalRange));
    return parts.join(u' ');
}

QString MCMessagePresentationUtils::megabytesStringForByteCount(std::uint64_t bytes) {
    if (bytes == 0) {
        return QStringLiteral("0");
    }
    // Unlike formattedBytesString this keeps both fraction digits and uses a dot in any locale:
    // 1572864 bytes give 1.50. Zero is handled above, so it reads 0 and not 0.00.
    return QString::asprintf("%.02f", mbFromBytes(bytes));
}

QString MCMessagePresentationUtils::stringForByteCountTotal(std::uint64_t bytes) {
    return uikit::byteCountText(bytes);
}

namespace {

// The transfer's amounts as the progress store keeps them (never going back, also after a restart), else
// the message's own.
std::pair<std::uint64_t, std::uint64_t> transferAmounts(const MCMsg& message) {
    const MCFileSharingProgressHelper& progress = MCFileSharingProgressHelper::defaultHelper();
    if (progress.hasProgressForMessage(&message)) {
        return {progress.amountForMessage(&message), progress.totalForMessage(&message)};
    }
    return {message.amount(), message.total()};
}

} // namespace

QString MCMessagePresentationUtils::messageFileSizeString(const MCMsg& message) {
    return stringForByteCountTotal(transferAmounts(message).second);
}

QString MCMessagePresentationUtils::messageFileProgressString(const MCMsg& message) {
    const auto [amount, total] = transferAmounts(message);
    return progressLabelTextForAmount(amount, total);
}

// Despite its name the result is a fraction, where 1 is complete; the steps in between work in
// percent. shouldUsePseudoProgress compares it directly with its own limits.
double MCMessagePresentationUtils::messageProgressPercents(const MCMsg& message) {
    const auto [storedAmount, storedTotal] = transferAmounts(message);
    const double amount = double(storedAmount);
    const double total = double(storedTotal);
    // Without a total there is nothing to divide by, so progress counts as 0 until the size is
    // known.
    double percent = (amount == 0 || total == 0) ? 0 : amount * 100 / total;
    const MCFileMessageState state = message.fileMessageState();
    if (state == MCFileMessageState::Upload || state == MCFileMessageState::CheckAvailability) {
        // The last part is held back for the steps after the bytes are sent: a half-sent upload
        // shows 0.475 and a fully sent one 0.95. Sending the file's URL then stands at a fixed
        // 0.99, whatever the amounts say.
        percent *= 0.95;
    } else if (state == MCFileMessageState::SendFileUrl) {
        percent = 99;
    }
    return percent / 100;
}

QString MCMessagePresentationUtils::messageTimeString(const MCMsg& message) {
    // The hour format is fixed to 24 hours, and the time is shown in the system's zone whatever
    // zone the message carries.
    return message.time().toTimeZone(QTimeZone::systemTimeZone()).toString(QStringLiteral("HH:mm"));
}

// Gives the order of the calendar days, not of the moments: 23:59 and 00:01 two minutes later
// compare as -1, 00:01 and 23:59 of one day as 0. Both are converted to local time first, so days
// break at local midnight even for times stored in UTC.
int MCMessagePresentationUtils::compareDayDate(const QDateTime& a, const QDateTime& b) {
    const QDate da = a.toLocalTime().date();
    const QDate db = b.toLocalTime().date();
    if (da.year() != db.year()) {
        return da.year() < db.year() ? -1 : 1;
    }
    if (da.month() != db.month()) {
        return da.month() < db.month() ? -1 : 1;
    }
    if (da.day() != db.day()) {
        return da.day() < db.day() ? -1 : 1;
    }
    return 0;
}

// Compares with the clock at the moment of the call, so the answer for the same message changes at
// midnight.
bool MCMessagePresentationUtils::isNotTodayMessage(const MCMsg& message) {
    return !isSameDayDate(message.time(), platform::Clock::instance().now());
}

// An outgoing clip takes its length from the local file's record, an incoming one from the data
// sent along by the host. A missing record or a length of 0 gives an empty text, so no 0:00
// appears.
QString MCMessagePresentationUtils::messageClipLengthString(const MCMsg& message) {
    const MCAttachmentInfo info = MCAttachmentInfo::ofMessage(message);
    std::uint32_t seconds = 0;
    if (message.isOutgoing()) {
        if (!info.hasFileDescriptor) {
            return {};
        }
        seconds = info.clipDuration;
    } else {
        if (!info.hasFileHostInfo) {
            return {};
        }
        seconds = info.hostClipDuration;
    }
    if (seconds == 0) {
        return {};
    }
    // Hours appear from 3600 seconds on: 75 gives 1:15, 3600 gives 1:00:00 and 3725 gives 1:02:05.
    if (seconds < 3600) {
        return QString::asprintf("%u:%02u", seconds / 60, seconds % 60);
    }
    return QString::asprintf("%u:%02u:%02u", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

// Removal is final in both directions. Otherwise an outgoing message must be delivered, and an
// incoming one must be received with an OK result; received with another result is not final.
bool MCMessagePresentationUtils::isFinalMessageState(const MCMsg& message) {
    if (message.state() == MCMsgState::Removed) {
        return true;
    }
    if (message.isOutgoing()) {
        return message.state() == MCMsgState::Delivered;
    }
    return message.state() == MCMsgState::Received && message.result() == MCMsgResult::OK;
}

// current and max are fractions on the scale of messageProgressPercents. Messages that are not in
// progress, or not in the download or upload state, get the default answer.
MCMessagePresentationUtils::PseudoProgressAnswer
MCMessagePresentationUtils::shouldUsePseudoProgress(const MCMsg& message, double current, double max) {
    PseudoProgressAnswer answer;
    const MCFileMessageState fs = message.fileMessageState();
    if (!isUsingPseudoProgressForKindOfMessage(message) || message.state() != MCMsgState::InProgress ||
        (fs != MCFileMessageState::Download && fs != MCFileMessageState::Upload)) {
        return answer;
    }
    const double progress = messageProgressPercents(message);
    // The simulated value may go on while real progress is below max, and is shown while it is
    // ahead of the real one. With current 0.3 and max 0.9, real progress of 0.1 sets both flags;
    // at 0.5 the real value has overtaken it and only advance is set.
    answer.advance = progress < max;
    answer.expose = current < max && progress < current;
    return answer;
}

// Gives a path only if a file exists there now. A recorded path whose file is gone yields an empty
// text and requests no new thumbnail; generation is for messages without a recorded path.
QString MCMessagePresentationUtils::messageThumbnailFilePath(const MCMsg& message) {
    const MCAttachmentInfo info = MCAttachmentInfo::ofMessage(message);
    QString path;
    if (info.hasFileDescriptor) {
        path = info.thumbnailPath;
    } else if (info.isLocation) {
        path = info.staticMapPath;
    }
    if (path.isEmpty()) {
        // A photo or video here without its thumbnail gets one made; the row keeps its placeholder
        // until the thumbnail is announced.
        if (info.hasFileDescriptor && QFileInfo::exists(info.filePath) &&
            msgkinds::isFileType(message.type())) {
            if (KVMessageManager* history = KVMessageManager::shared()) {
                // The generator takes a shared message while this method has just a reference, so
                // the stored object is fetched by its local id. A message that is not in the store
                // gets no thumbnail made.
                if (const MCMsgPtr shared = history->getByLocalId(message.localId())) {
                    MCFileSharingManager::defaultManager()->generateThumbnailForMessageAsync(shared);
                }
            }
        }
        return {};
    }
    const QFileInfo file(path);
    return file.exists() && !file.isDir() ? path : QString();
}

QImage MCMessagePresentationUtils::thumbnailOfImage(const QImage& image, bool isVideo, qreal screenScale) {
    // isVideo is passed as fitAlways: a video frame is brought to the full thumbnail size even if
    // it is small, while a small photo keeps its scale.
    return thumbnailOfImage(image, ImageOrientation::Up, QSizeF(kChatThumbnailSize), isVideo, screenScale);
}

namespace {

bool isSideways(ImageOrientation o) {
    return o == ImageOrientation::Left || o == ImageOrientation::Right ||
           o == ImageOrientation::LeftMirrored || o == ImageOrientation::RightMirrored;
}

QImage upright(const QImage& image, ImageOrientation orientation) {
    QTransform transform;
    bool swap = false;
    if (!uikit::calcTransform(orientation, QSizeF(image.size()), &transform, &swap)) {
        return image;
    }
    return uikit::applyRotatingTransform(image, transform, swap);
}

// Centres the cut and clips it to the picture. A 50 wide cut in 101 pixels starts at 26, the
// rounded 25.5; a 120 wide cut in 100 pixels would start at -10 and is trimmed to the full width.
QRect centredCut(QSize size, QSize cut) {
    const QRect r(qRound((size.width() - cut.width()) / 2.0), qRound((size.height() - cut.height()) / 2.0),
                  cut.width(), cut.height());
    return r.intersected(QRect(QPoint(0, 0), size));
}

} // namespace

QImage MCMessagePresentationUtils::getUpOrientatedImageFromImage(const QImage& image,
                                                                 ImageOrientation orientation) {
    if (image.isNull()) {
        return {};
    }
    // Turning the stored pixels is all it takes: the picture comes back upright and whole, at its own
    // size, for every orientation (sideways ones swap width and height).
    return upright(image, orientation);
}

// Works in three stages: pick the target in pixels, return small pictures unscaled or with one
// side cut, and cut and scale the rest to the target. An empty picture or required size gives a
// null image.
QImage MCMessagePresentationUtils::thumbnailOfImage(const QImage& image, ImageOrientation orientation,
                                                    QSizeF requiredSize, bool fitAlways, qreal screenScale) {
    if (image.isNull() || image.width() <= 0 || image.height() <= 0 || requiredSize.width() <= 0 ||
        requiredSize.height() <= 0) {
        return {};
    }
    double iw = image.width();
    double ih = image.height();
    double tw = requiredSize.width() * screenScale;
    double th = requiredSize.height() * screenScale;
    // A picture smaller than the target on both sides is measured against the unscaled size
    // instead. For 200 x 200 at scale 2 the target is 400 x 400, but a 300 x 300 picture is
    // brought to 200 x 200 and not enlarged to 400.
    if (iw < tw && ih < th) {
        tw = requiredSize.width();
        th = requiredSize.height();
    }
    const bool sideways = isSideways(orientation);
    if (sideways) {
        // The stored pixels lie on their side: cut and scale them in their own frame.
        std::swap(iw, ih);
        std::swap(tw, th);
    }
    QImage stored = image;
    // Without fitAlways, scaling needs a picture larger than the target on both sides. Otherwise
    // at most one side is too long and just that side is cut: an unrotated 1000 x 100 picture with
    // a 400 x 400 target becomes its middle 400 x 100.
    if (!fitAlways && !(iw > tw && ih > th)) {
        if (iw <= tw && ih <= th) {
            return upright(stored, orientation);
        }
        const QSize sz{int(iw), int(ih)};
        const QRect cut =
            iw > tw ? centredCut(sz, QSize(int(tw), int(ih))) : centredCut(sz, QSize(int(iw), int(th)));
        // The cut was computed with the sides exchanged, so its position and size are exchanged
        // back before it is used on the stored pixels.
        const QRect storedCut = sideways ? QRect(cut.y(), cut.x(), cut.height(), cut.width()) : cut;
        return upright(stored.copy(storedCut), orientation);
    }
    // Cut the picture to the target's aspect first, then scale the cut: a 1 x 20000 picture never asks
    // for more than the target's pixels.
    const double r = iw / ih;
    const double d = tw / th;
    QSize cutSize{int(iw), int(ih)};
    // Ratios this close are scaled without a cut, at the price of a slight stretch. Otherwise the
    // longer side is cut: 800 x 400 for a square target keeps the middle 400 x 400.
    if (std::abs(r - d) > 0.05) {
        if (r > d) {
            // At least one pixel must remain: a picture 1 pixel high with a 100 x 300 target would
            // round 0.33 down to an empty cut.
            cutSize = QSize(std::max(1, int(std::lround(ih * d))), int(ih));
        } else {
            cutSize = QSize(int(iw), std::max(1, int(std::lround(iw / d))));
        }
    }
    const QRect cut = centredCut(QSize(int(iw), int(ih)), cutSize);
    const QRect storedCut = sideways ? QRect(cut.y(), cut.x(), cut.height(), cut.width()) : cut;
    const QSize target = sideways ? QSize(int(std::lround(th)), int(std::lround(tw)))
                                  : QSize(int(std::lround(tw)), int(std::lround(th)));
    // The aspect was settled by the cut, so the scaling may ignore it and hit the target size
    // exactly. RGB32 has no alpha channel, so a scaled thumbnail is opaque.
    QImage scaled = stored.copy(storedCut)
                        .convertToFormat(QImage::Format_RGB32)
                        .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return upright(scaled, orientation);
}

// Fits the whole picture into the box, keeping its aspect and never enlarging it. A side of 0 or
// less in either size gives 0 x 0, which also keeps the divisions below defined.
QSizeF MCMessagePresentationUtils::compatibleImageViewSizeForImageSize(QSizeF image, QSizeF box) {
    const double w = image.width();
    const double h = image.height();
    const double bw = box.width();
    const double bh = box.height();
    if (w <= 0 || h <= 0 || bw <= 0 || bh <= 0) {
        return {0, 0};
    }
    if (w <= bw && h <= bh) {
        return image;
    }
    const double r = w / h;
    // A box relatively wider than the picture makes height the limit: 100 x 400 in 200 x 200
    // becomes 50 x 200. Otherwise width limits: 400 x 200 in 100 x 100 becomes 100 x 50. The
    // limiting side is rounded first and the other derived from it, so both come out whole.
    if (bw / bh >= r) {
        const double height = std::round(std::min(h, bh));
        return {std::round(r * height), height};
    }
    const double width = std::round(std::min(w, bw));
    return {width, std::round(width / r)};
}
