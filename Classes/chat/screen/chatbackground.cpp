/*
 * Produces the blurred picture behind a conversation and keeps it in two layers.
 * ChatViewBackgroundCache hashes the avatar's pixels, looks in memory, and on a miss asks
 * KVChatHelper, which reads the JPEG named after that hash or blurs the avatar and stores the
 * result. Both paths stamp the file's date of use, and stamping also trims the folder. The usage
 * table is written out after each stamp or removal. The table and the files share one recursive
 * lock, while the memory cache and the emoticon pictures have their own; blurring runs with none
 * of them held.
 */
#include "Classes/chat/screen/chatbackground.h"

#include "Classes/uikit/artwork/artwork.h"
#include "Classes/uikit/data/encodings.h"
#include "Classes/uikit/images/imagedrawing.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"
#include "platform/foundation/clock.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QScreen>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <algorithm>

namespace chatscreen {

namespace {

// The shared helper reads this once, when it is made, so a later change of screen has no effect:
// 1920 by 1080 gives 1920. Without a primary screen the result is 640.
int screenLongerSide() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QSize size = screen->size();
        return std::max(size.width(), size.height());
    }
    return 640;
}

QByteArray usageTableData(const QHash<QString, QDateTime>& table) {
    QByteArray data;
    QXmlStreamWriter xml(&data);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("dict"));
    // A QHash has no fixed order; sorting the names gives equal tables equal text.
    QStringList names = table.keys();
    names.sort();
    for (const QString& name : names) {
        xml.writeTextElement(QStringLiteral("key"), name);
        // UTC with milliseconds keeps the order of dates across a change of time zone, and
        // parseUsageTable reads this same format.
        xml.writeTextElement(QStringLiteral("date"), table.value(name).toUTC().toString(Qt::ISODateWithMs));
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return data;
}

// A dictionary of file names and dates; false for anything else.
bool parseUsageTable(const QByteArray& data, QHash<QString, QDateTime>* table) {
    QXmlStreamReader xml(data);
    QString key;
    bool inDict = false;
    while (!xml.atEnd()) {
        // False means an end tag, the end of the data or an error; the loop condition stops on the
        // last two.
        if (!xml.readNextStartElement()) {
            // The table ends with its root: reading past it would only find the end of the data, which
            // the reader takes for a document cut short.
            if (xml.isEndElement() && xml.name() == u"plist") {
                return true;
            }
            continue;
        }
        const QStringView name = xml.name();
        if (name == u"plist") {
            continue;
        }
        if (name == u"dict") {
            inDict = true;
            continue;
        }
        if (!inDict) {
            return false;
        }
        if (name == u"key") {
            key = xml.readElementText();
        } else if (name == u"date") {
            const QDateTime date = QDateTime::fromString(xml.readElementText(), Qt::ISODateWithMs);
            // A date needs a key before it, and the key is cleared once used, so two dates in a
            // row reject the table.
            if (key.isEmpty() || !date.isValid()) {
                return false;
            }
            table->insert(key, date);
            key.clear();
        } else {
            xml.skipCurrentElement();
        }
    }
    // Reached when no closing plist tag was met; data cut short has left an error here and so
    // gives false.
    return !xml.hasError();
}

} // namespace

KVChatHelper& KVChatHelper::sharedInstance() {
    static KVChatHelper helper(platform::AppFolders::cachesPath(QStringLiteral("chat/background_avatars")),
                               screenLongerSide());
    return helper;
}

// The table is read from disk here only; from then on usage_ is the master and the file follows
// it.
KVChatHelper::KVChatHelper(QString folder, int longerSide)
    : path_(std::move(folder)), longerSide_(longerSide) {
    platform::AtomicFile::ensureFolder(path_);
    readUsageTable();
}

QString KVChatHelper::fileNameForCrc(std::uint32_t crc) {
    return QStringLiteral("%1.jpg").arg(std::int32_t(crc));
}

void KVChatHelper::readUsageTable() {
    QMutexLocker guard(&lock_);
    QHash<QString, QDateTime> table;
    const QString file = QDir(path_).filePath(kUsageFileName);
    // A cache: a damaged table is set aside and logged, and the user is not told.
    platform::AtomicFile::load(
        file, [&](const QByteArray& data) { return parseUsageTable(data, &table); }, nullptr,
        platform::AtomicFile::Report::Quiet);
    usage_.clear();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        // A picture that has gone is forgotten.
        if (QFile::exists(QDir(path_).filePath(it.key()))) {
            usage_.insert(it.key(), it.value());
        }
    }
}

// Reads usage_ without locking, so the caller must hold lock_. The whole table is rewritten at
// each call.
bool KVChatHelper::writeUsageTable() {
    return platform::AtomicFile::write(QDir(path_).filePath(kUsageFileName), usageTableData(usage_));
}

// Returns a copy taken under the lock, so the caller can walk it while other threads stamp files.
QHash<QString, QDateTime> KVChatHelper::usageTable() const {
    QMutexLocker guard(&lock_);
    return usage_;
}

void KVChatHelper::updateLastUsageDateForFile(const QString& name) {
    QMutexLocker guard(&lock_);
    usage_.insert(name, platform::Clock::instance().now());
    writeUsageTable();
    if (usage_.size() > kMaxFiles) {
        // This takes lock_ a second time on the same thread, which works only because the mutex is
        // recursive.
        removeLastFiles();
    }
}

void KVChatHelper::removeLastFiles() {
    QMutexLocker guard(&lock_);
    // A stamp adds at most one name, so 26 names lose one and the loop ends. A longer table read
    // from disk takes more rounds.
    while (usage_.size() > kMaxFiles) {
        auto oldest = usage_.begin();
        for (auto it = usage_.begin(); it != usage_.end(); ++it) {
            // Equal dates are settled by name, so the choice does not depend on the hash order: of
            // "-5.jpg" and "12.jpg" with the same date, "-5.jpg" goes.
            if (it.value() < oldest.value() || (it.value() == oldest.value() && it.key() < oldest.key())) {
                oldest = it;
            }
        }
        // The file is removed before its entry because its name is read through the iterator,
        // which erase makes invalid.
        QFile::remove(QDir(path_).filePath(oldest.key()));
        usage_.erase(oldest);
        writeUsageTable();
    }
}

QImage KVChatHelper::createBluredImage(const QImage& avatar, int longerSide) {
    if (avatar.isNull() || avatar.height() <= 0) {
        return {};
    }
    // The height alone sets the scale: a 64 by 128 avatar at 640 gets 640 / 128 = 5 and becomes
    // 320 by 640. The blur follows the enlarging, so its radius counts pixels of the large
    // picture.
    const double scale = double(longerSide) / avatar.height();
    return uikit::stackBlurred(uikit::scaledImage(avatar, scale), kBlurRadius);
}

bool KVChatHelper::saveBackgroundImage(const QImage& image, const QString& file) {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    // Encoding goes to memory first, so a failed encoding never reaches the file. JPEG has no
    // alpha channel, hence the conversion to RGB32.
    const bool ok = !image.isNull() && writer.write(image.convertToFormat(QImage::Format_RGB32)) &&
                    platform::AtomicFile::write(file, data);
    if (!ok) {
        QMutexLocker guard(&lock_);
        // newBackgroundForImage stamps the name before the file is made; a failed save takes it
        // out again so that it does not fill one of the kMaxFiles places.
        usage_.remove(QFileInfo(file).fileName());
        writeUsageTable();
    }
    return ok;
}

QImage KVChatHelper::newBackgroundForImage(const QImage& avatar, std::uint32_t crc) {
    const QString name = fileNameForCrc(crc);
    const QString file = QDir(path_).filePath(name);
    // Stamped before the file is looked for, so that trimming sees this picture as just used and
    // picks older ones.
    updateLastUsageDateForFile(name);
    {
        QMutexLocker guard(&lock_);
        if (QFile::exists(file)) {
            QImageReader reader(file, "jpg");
            const QImage stored = reader.read();
            // A file that cannot be decoded counts as missing: the picture is made again and
            // written over it.
            if (!stored.isNull()) {
                return stored;
            }
        }
    }
    // lock_ is free during the blur. Two threads asking for one avatar may both make it; the
    // second save then replaces the first with the same picture.
    const QImage blurred = createBluredImage(avatar, longerSide_);
    QMutexLocker guard(&lock_);
    saveBackgroundImage(blurred, file);
    // The picture is returned even when saving it failed, so the disk only decides whether it must
    // be made again later.
    return blurred;
}

const QStringList& KVChatHelper::emoticonImageNames() {
    static const QStringList names = {
        QStringLiteral("smile_big.png"),     QStringLiteral("mad_big.png"),
        QStringLiteral("drink_big.png"),     QStringLiteral("cool_big.png"),
        QStringLiteral("undecided_big.png"), QStringLiteral("music_big.png"),
        QStringLiteral("surprised_big.png"), QStringLiteral("kiss_big.png"),
        QStringLiteral("sad_big.png"),       QStringLiteral("thumbsup_big.png"),
        QStringLiteral("cantsay_big.png"),   QStringLiteral("blushing_big.png"),
        QStringLiteral("tongueout_big.png"), QStringLiteral("thankyou_big.png"),
        QStringLiteral("lol_big.png"),       QStringLiteral("tired_big.png"),
        QStringLiteral("cry_big.png"),       QStringLiteral("bomb_big.png"),
        QStringLiteral("blinking_big.png"),  QStringLiteral("inlove_big.png"),
        QStringLiteral("devil_big.png"),     QStringLiteral("angel_big.png"),
        QStringLiteral("gross_big.png"),     QStringLiteral("scream_big.png"),
    };
    return names;
}

void KVChatHelper::loadChatViewEmoticons() {
    // Held for the whole load, so a second thread waits for the full list instead of loading its
    // own.
    QMutexLocker guard(&emoticonsLock_);
    if (emoticonsLoaded_) {
        return;
    }
    QList<QImage> images;
    for (const QString& name : emoticonImageNames()) {
        images.append(uikit::Artwork::image(name, 2));
    }
    emoticons_ = images;
    emoticonsLoaded_ = true;
}

QList<QImage> KVChatHelper::chatViewEmoticons() {
    // The load has released emoticonsLock_ by the time it is taken again below, which matters as
    // this mutex is not recursive. The list does not change once loaded.
    loadChatViewEmoticons();
    QMutexLocker guard(&emoticonsLock_);
    return emoticons_;
}

ChatViewBackgroundCache& ChatViewBackgroundCache::shared() {
    // The helper is complete before the cache is, so at exit it is destroyed after the cache that
    // refers to it.
    static ChatViewBackgroundCache cache(KVChatHelper::sharedInstance());
    return cache;
}

// maxEntries counts pictures, because each is inserted with QCache's default cost of 1.
ChatViewBackgroundCache::ChatViewBackgroundCache(KVChatHelper& helper, int maxEntries)
    : helper_(helper), cache_(maxEntries) {}

std::uint32_t ChatViewBackgroundCache::crcForImage(const QImage& image) {
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QByteArray pixels;
    pixels.reserve(int(argb.sizeInBytes()));
    for (int y = 0; y < argb.height(); ++y) {
        // Only width * 4 bytes of a row are taken, so padding at a row's end cannot change the
        // CRC.
        pixels.append(reinterpret_cast<const char*>(argb.constScanLine(y)), argb.width() * 4);
    }
    return uikit::data::crc32(pixels);
}

QImage ChatViewBackgroundCache::newBackgroundImageWithImage(const QImage& avatar) {
    if (avatar.isNull()) {
        return {};
    }
    const std::uint32_t crc = crcForImage(avatar);
    {
        QMutexLocker guard(&lock_);
        if (const QImage* hit = cache_.object(crc)) {
            // The cache owns the picture and may delete it at a later insert, so it is copied
            // while the lock is held.
            const QImage found = *hit;
            // Unlocked before the helper writes its table to disk, so other lookups need not wait
            // for that.
            guard.unlock();
            helper_.updateLastUsageDateForFile(KVChatHelper::fileNameForCrc(crc));
            return found;
        }
    }
    const QImage made = helper_.newBackgroundForImage(avatar, crc);
    if (!made.isNull()) {
        QMutexLocker guard(&lock_);
        // QCache takes ownership and drops the least recently used picture when full. If another
        // thread stored the same CRC meanwhile, that entry is replaced.
        cache_.insert(crc, new QImage(made));
    }
    return made;
}

QImage ChatViewBackgroundCache::maskImage() const {
    return uikit::Artwork::image(QStringLiteral("chat_avatar_shadow"), 2);
}

int ChatViewBackgroundCache::cachedCount() const {
    QMutexLocker guard(&lock_);
    return cache_.count();
}

} // namespace chatscreen
