/*
 * Keeps what is known about a file message and where its files lie on disk. A descriptor (the
 * local file and its link codes) and a host info (what the file host said of it) are stored as
 * maps inside the message's operation info, and the filerecords functions read and write them
 * there as copies. MCCachedFileInfo flattens a message's descriptor into an entry that can find
 * the file without the message. Paths come from the folder functions, which create folders on
 * demand and answer with an empty string on failure, so callers test for empty.
 */
#include "Classes/filesharing/filerecords.h"

#include "Classes/filesharing/digest.h"
#include "Classes/messages/message/mcmsg.h"
#include "Classes/messages/text/msgtypedetector.h"
#include "platform/foundation/appfolders.h"
#include "platform/foundation/atomicfile.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

namespace {

// Creates the folder if needed and hands the path back only when that worked, so a non-empty
// result is a folder that exists.
QString folder(const QString& path) {
    return platform::AtomicFile::ensureFolder(path) ? path : QString();
}

// An empty parent must stop here: QDir treats an empty path as the current directory, and the
// folder would be made there. A failure higher up thus passes down the whole chain as an empty
// string.
QString child(const QString& parent, const QString& name) {
    return parent.isEmpty() ? QString() : folder(QDir(parent).filePath(name));
}

// Drops the sign of a number from the host: -120 gives 120. A missing value or text that is not a
// number gives 0.
std::uint64_t absoluteNumber(const QVariant& value) {
    const qint64 number = value.toLongLong();
    return std::uint64_t(number < 0 ? -number : number);
}

} // namespace

// The root of the chain. Asking for one of the folders below creates its parents as well, so these
// getters touch the disk on each call.
QString MCFileSharingFolders::appDataDirectory() {
    return folder(platform::AppFolders::documents());
}
QString MCFileSharingFolders::fileXferCacheDirPath() {
    return child(appDataDirectory(), QStringLiteral("fileXferCache"));
}
QString MCFileSharingFolders::sharedFilesDirPath() {
    return child(fileXferCacheDirPath(), QStringLiteral("sharedFiles"));
}
QString MCFileSharingFolders::tempFilesDirPath() {
    return child(fileXferCacheDirPath(), QStringLiteral("tempFiles"));
}
QString MCFileSharingFolders::thumbnailCacheDirPath() {
    return child(fileXferCacheDirPath(), QStringLiteral("thumbnails"));
}
QString MCFileSharingFolders::downloadsDirPath() {
    return child(fileXferCacheDirPath(), QStringLiteral("downloads"));
}
// Ensures the parent folder only; the file itself may not exist yet.
QString MCFileSharingFolders::filesDbCacheFilePath() {
    const QString parent = fileXferCacheDirPath();
    return parent.isEmpty() ? QString() : QDir(parent).filePath(QStringLiteral("sharedFilesInfo.plist"));
}

QString MCThumbnailCache::keyForURL(const QString& url) {
    return MD5::stringMD5(url);
}
// Gives the place where a key's data would lie, whether or not it is there. A key such as "../x"
// fails the pattern and gets an empty path, which storeData() turns into a failed write.
QString MCThumbnailCache::pathForKey(const QString& key) {
    const QString dir = MCFileSharingFolders::thumbnailCacheDirPath();
    // Keys name files: nothing but letters and digits may reach the path.
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9]+$"));
    if (dir.isEmpty() || !safe.match(key).hasMatch()) {
        return {};
    }
    return QDir(dir).filePath(key);
}
bool MCThumbnailCache::hasDataForKey(const QString& key) {
    return fileinfo::isFile(pathForKey(key));
}
bool MCThumbnailCache::storeData(const QByteArray& data, const QString& key) {
    const QString path = pathForKey(key);
    return !path.isEmpty() && platform::AtomicFile::write(path, data);
}
// A missing file, a failed read and an empty file all come back as empty bytes.
QByteArray MCThumbnailCache::dataForKey(const QString& key) {
    const auto result = platform::AtomicFile::read(pathForKey(key));
    return result.ok() ? result.data : QByteArray();
}
void MCThumbnailCache::removeKey(const QString& key) {
    const QString path = pathForKey(key);
    if (fileinfo::isFile(path)) {
        QFile::remove(path);
    }
}

// The extension is kept without its dot: id "ab12" with "jpg" gives "ab12.jpg", and without an
// extension just "ab12". No id means no name, even when an extension is set.
QString MCFileDescriptor::fileName() const {
    if (localFileId.isEmpty()) {
        return {};
    }
    return fileExtension.isEmpty() ? localFileId : localFileId + QLatin1Char('.') + fileExtension;
}

// Where the file belongs in the shared folder; nothing here checks that it is present.
QString MCFileDescriptor::filePath() const {
    const QString name = fileName();
    const QString dir = MCFileSharingFolders::sharedFilesDirPath();
    return name.isEmpty() || dir.isEmpty() ? QString() : QDir(dir).filePath(name);
}

// Unlike filePath(), this answers only when the thumbnail is already stored, so a non-empty result
// can be opened directly.
QString MCFileDescriptor::getThumbnailPath() const {
    const QString key = thumbnailCacheId();
    return !key.isEmpty() && MCThumbnailCache::hasDataForKey(key) ? MCThumbnailCache::pathForKey(key)
                                                                  : QString();
}

// The copy keeps the link codes and the same localFileId, so both messages point at one file in
// the shared folder, and removing it affects both. The retry count and the upload session are not
// taken over, because they belong to the other message's own transfer.
MCFileDescriptor MCFileDescriptor::initWithFarwardInfo(const MCFileDescriptor& other) {
    MCFileDescriptor copy;
    copy.clipDuration = other.clipDuration;
    copy.linkcode = other.linkcode;
    copy.ulinkcode = other.ulinkcode;
    copy.fileExtension = other.fileExtension;
    copy.localFileId = other.localFileId;
    copy.thumbnailCacheIdValue = other.thumbnailCacheIdValue;
    return copy;
}

QVariantMap MCFileDescriptor::toMap() const {
    QVariantMap map;
    map.insert(QStringLiteral("manualRetryCount"), qint64(manualRetryCount));
    map.insert(QStringLiteral("clipDuration"), quint64(clipDuration));
    // A null string is left out while an empty one is written. Reading a missing key gives a null
    // string again, so the difference survives the round trip through fromMap().
    const auto put = [&map](const char* key, const QString& value) {
        if (!value.isNull()) {
            map.insert(QLatin1String(key), value);
        }
    };
    put("fileExtension", fileExtension);
    put("localFileId", localFileId);
    put("thumbnailCacheId", thumbnailCacheIdValue);
    put("linkcode", linkcode);
    put("ulinkcode", ulinkcode);
    map.insert(QStringLiteral("uploadFileSessionInfo"), uploadFileSessionInfo);
    return map;
}

// Keys must match toMap() exactly, since a mismatch raises no error: a missing key simply reads as
// zero, a null string or an empty map.
MCFileDescriptor MCFileDescriptor::fromMap(const QVariantMap& map) {
    MCFileDescriptor d;
    d.manualRetryCount = map.value(QStringLiteral("manualRetryCount")).toLongLong();
    d.clipDuration = map.value(QStringLiteral("clipDuration")).toULongLong();
    d.fileExtension = map.value(QStringLiteral("fileExtension")).toString();
    d.localFileId = map.value(QStringLiteral("localFileId")).toString();
    d.thumbnailCacheIdValue = map.value(QStringLiteral("thumbnailCacheId")).toString();
    d.linkcode = map.value(QStringLiteral("linkcode")).toString();
    d.ulinkcode = map.value(QStringLiteral("ulinkcode")).toString();
    d.uploadFileSessionInfo = map.value(QStringLiteral("uploadFileSessionInfo")).toMap();
    return d;
}

// All values go in with a single arg() call, so a "%1" inside a file name or code is not mistaken
// for a placeholder.
QString MCFileDescriptor::description() const {
    // The upload session is left out: it names the host's session.
    return QStringLiteral("file %1 (%2), linkcode %3, ulinkcode %4, thumbnail %5")
        .arg(fileName(), localFileId, linkcode, ulinkcode, thumbnailCacheId());
}

// Only the link is known at this point; the host's fields are filled in later, for instance by
// updateFromDictionary().
MCFileXferProtocolInfo MCFileXferProtocolInfo::initWithLinkCodeUrlString(const QString& link) {
    MCFileXferProtocolInfo info;
    info.linkCodeURL = link;
    return info;
}

// A non-empty ulinkcode is preferred to the linkcode. With linkcode "abc" and no ulinkcode the
// link's path becomes "/get/abc". Nothing is returned when the chosen code is empty after
// trimming, so no link without a code is built.
std::optional<MCFileXferProtocolInfo> MCFileXferProtocolInfo::initWithLinkCode(const QString& linkcode,
                                                                               const QString& ulinkcode) {
    const QString code = (ulinkcode.isEmpty() ? linkcode : ulinkcode).trimmed();
    if (code.isEmpty()) {
        return std::nullopt;
    }
    return initWithLinkCodeUrlString(
        QStringLiteral("http://%1/get/%2").arg(MCMsgTypeDetector::kvimFileHost(), code));
}

MCFileXferProtocolInfo MCFileXferProtocolInfo::initWithHostInfo(const QVariantMap& info) {
    MCFileXferProtocolInfo out;
    // The answer comes in two shapes. One with "ft" has its address under "u" and its type under
    // "ft", and the other fields stay at their defaults; the long shape below uses full key names.
    if (info.contains(QStringLiteral("ft"))) {
        out.hostFileUrl = info.value(QStringLiteral("u")).toString();
        out.hostMimeType = info.value(QStringLiteral("ft")).toString();
        return out;
    }
    out.hostFileId = info.value(QStringLiteral("id")).toString();
    out.hostFileMD5 = info.value(QStringLiteral("md5")).toString();
    out.hostThumbUrl = info.value(QStringLiteral("thumbUrl")).toString();
    out.hostFileUrl = info.value(QStringLiteral("url")).toString();
    out.hostFileName = info.value(QStringLiteral("name")).toString();
    out.hostMimeType = info.value(QStringLiteral("mimeType")).toString();
    out.hostSize = absoluteNumber(info.value(QStringLiteral("size")));
    out.hostClipDuration = absoluteNumber(info.value(QStringLiteral("duration")));
    // Read as a number, so 1, "1" and true count as previewable, while a missing value or the text
    // "true" gives 0 and so false.
    out.hasPreview = info.value(QStringLiteral("is_previewable")).toLongLong() != 0;
    return out;
}

// Takes over a host entry only when it holds a "dlink"; otherwise the object stays as it was. When
// it does, the host fields are all overwritten, so a key absent from the entry clears the earlier
// value instead of keeping it. linkCodeURL is not touched.
void MCFileXferProtocolInfo::updateFromDictionary(const QVariantMap& entry) {
    if (!entry.contains(QStringLiteral("dlink"))) {
        return;
    }
    hostFileId = entry.value(QStringLiteral("fileid")).toString();
    hostFileMD5 = entry.value(QStringLiteral("md5")).toString();
    hostThumbUrl = entry.value(QStringLiteral("static")).toString();
    hostFileUrl = entry.value(QStringLiteral("dlink")).toString();
    hostFileName = entry.value(QStringLiteral("filename")).toString();
    hostMimeType = entry.value(QStringLiteral("mime")).toString();
    hostSize = absoluteNumber(entry.value(QStringLiteral("filesize")));
    hasPreview = entry.value(QStringLiteral("is_previewable")).toLongLong() != 0;
    hostClipDuration = absoluteNumber(entry.value(QStringLiteral("duration")));
}

// The way back from initWithLinkCode(): the code is the last segment of the link's path, so
// "/get/AbC" gives "AbC". A query is not part of path() and drops out. The result is empty when
// the link is not one to a file, or when its path ends in a slash.
QString MCFileXferProtocolInfo::ulinkCodeFromLinkCodeURL() const {
    if (!MCMsgTypeDetector::isLinkToFile(linkCodeURL)) {
        return {};
    }
    const QString path = QUrl(linkCodeURL.trimmed()).path();
    const QString code = path.section(QLatin1Char('/'), -1);
    return code;
}

// These keys are the record's own and mostly differ from those in the host's answers, so a map
// from here goes back through fromMap(), not through initWithHostInfo().
QVariantMap MCFileXferProtocolInfo::toMap() const {
    QVariantMap map;
    map.insert(QStringLiteral("linkCodeURL"), linkCodeURL);
    map.insert(QStringLiteral("hostFileMD5"), hostFileMD5);
    map.insert(QStringLiteral("hostThumbUrl"), hostThumbUrl);
    map.insert(QStringLiteral("hostFileId"), hostFileId);
    map.insert(QStringLiteral("hostFileUrl"), hostFileUrl);
    map.insert(QStringLiteral("hostFileName"), hostFileName);
    map.insert(QStringLiteral("hostMimeType"), hostMimeType);
    map.insert(QStringLiteral("hostSize"), quint64(hostSize));
    map.insert(QStringLiteral("hostClipDuration"), quint64(hostClipDuration));
    map.insert(QStringLiteral("is_previewable"), hasPreview);
    return map;
}

// Sizes and durations are read unsigned as they were written; the sign was already dropped when
// the host's answer was parsed.
MCFileXferProtocolInfo MCFileXferProtocolInfo::fromMap(const QVariantMap& map) {
    MCFileXferProtocolInfo info;
    info.linkCodeURL = map.value(QStringLiteral("linkCodeURL")).toString();
    info.hostFileMD5 = map.value(QStringLiteral("hostFileMD5")).toString();
    info.hostThumbUrl = map.value(QStringLiteral("hostThumbUrl")).toString();
    info.hostFileId = map.value(QStringLiteral("hostFileId")).toString();
    info.hostFileUrl = map.value(QStringLiteral("hostFileUrl")).toString();
    info.hostFileName = map.value(QStringLiteral("hostFileName")).toString();
    info.hostMimeType = map.value(QStringLiteral("hostMimeType")).toString();
    info.hostSize = map.value(QStringLiteral("hostSize")).toULongLong();
    info.hostClipDuration = map.value(QStringLiteral("hostClipDuration")).toULongLong();
    info.hasPreview = map.value(QStringLiteral("is_previewable")).toBool();
    return info;
}

QString MCFileXferProtocolInfo::description() const {
    return QStringLiteral(
               "MCFileXferProtocolInfo %1 preview %2 id %3 url %4 thumb %5 mime %6 size %7 name %8 "
               "md5 %9")
        .arg(linkCodeURL, hasPreview ? QStringLiteral("YES") : QStringLiteral("NO"), hostFileId, hostFileUrl,
             hostThumbUrl, hostMimeType, QString::number(hostSize), hostFileName, hostFileMD5);
}

// Only a message with a file descriptor gets an entry, which is checked first because
// updateWithMsg() would silently leave an empty one.
std::optional<MCCachedFileInfo> MCCachedFileInfo::initWithMsg(const MCMsg& message) {
    if (!filerecords::descriptorOf(message)) {
        return std::nullopt;
    }
    MCCachedFileInfo info;
    info.updateWithMsg(message);
    return info;
}

// Takes a snapshot: later changes to the message's descriptor reach this entry only through
// another call. A message without a descriptor leaves the entry's old values in place.
void MCCachedFileInfo::updateWithMsg(const MCMsg& message) {
    const auto descriptor = filerecords::descriptorOf(message);
    if (!descriptor) {
        return;
    }
    msgLocalId = message.localId();
    linkcode = descriptor->linkcode;
    ulinkcode = descriptor->ulinkcode;
    fileName = descriptor->fileName();
    thumbnailCacheId = descriptor->thumbnailCacheId();
    peerBuddyId = message.peerBuddyPID();
    isOutgoing = message.isOutgoing();
    msgKey = filerecords::keyForMessage(message);
}

QString MCCachedFileInfo::filePath() const {
    if (fileName.isEmpty()) {
        return {};
    }
    const QString shared = QDir(MCFileSharingFolders::sharedFilesDirPath()).filePath(fileName);
    // An outgoing file gets its shared path even when nothing is there. An incoming one gets it
    // only once the file exists.
    if (isOutgoing || fileinfo::isFile(shared)) {
        return shared;
    }
    // Until then the incoming file may exist as a partial download, found by the message key. When
    // that is missing too, the path is empty.
    const QString partial = filerecords::partialDownloadPath(msgKey);
    return fileinfo::isFile(partial) ? partial : QString();
}

// The file's path is not stored: filePath() works it out on each call, so it follows a download
// from its partial file to the shared folder.
QVariantMap MCCachedFileInfo::toMap() const {
    return {{QStringLiteral("msgLocalId"), quint64(msgLocalId)},
            {QStringLiteral("isOutgoing"), isOutgoing},
            {QStringLiteral("linkcode"), linkcode},
            {QStringLiteral("ulinkcode"), ulinkcode},
            {QStringLiteral("fileName"), fileName},
            {QStringLiteral("peerBuddyId"), peerBuddyId},
            {QStringLiteral("thumbnailCacheId"), thumbnailCacheId},
            {QStringLiteral("msgKey"), msgKey}};
}

MCCachedFileInfo MCCachedFileInfo::fromMap(const QVariantMap& map) {
    MCCachedFileInfo info;
    info.msgLocalId = map.value(QStringLiteral("msgLocalId")).toULongLong();
    info.isOutgoing = map.value(QStringLiteral("isOutgoing")).toBool();
    info.linkcode = map.value(QStringLiteral("linkcode")).toString();
    info.ulinkcode = map.value(QStringLiteral("ulinkcode")).toString();
    info.fileName = map.value(QStringLiteral("fileName")).toString();
    info.peerBuddyId = map.value(QStringLiteral("peerBuddyId")).toString();
    info.thumbnailCacheId = map.value(QStringLiteral("thumbnailCacheId")).toString();
    info.msgKey = map.value(QStringLiteral("msgKey")).toString();
    return info;
}

namespace filerecords {

// The presence of the key decides, not its content: an empty map still gives a descriptor with
// default values. The result is a decoded copy, so changes to it reach the message only through
// setDescriptor().
std::optional<MCFileDescriptor> descriptorOf(const MCMsg& message) {
    const QVariantMap info = message.operationInfo();
    if (!info.contains(kFileDescriptorKey)) {
        return std::nullopt;
    }
    return MCFileDescriptor::fromMap(info.value(kFileDescriptorKey).toMap());
}

// Works like descriptorOf(): a copy, to be written back with setHostInfo().
std::optional<MCFileXferProtocolInfo> hostInfoOf(const MCMsg& message) {
    const QVariantMap info = message.operationInfo();
    if (!info.contains(kFileHostInfoKey)) {
        return std::nullopt;
    }
    return MCFileXferProtocolInfo::fromMap(info.value(kFileHostInfoKey).toMap());
}

// Reads the whole map, replaces one key and writes it back, so the host info, the sending flags
// and other entries survive. Building a fresh map here would lose them.
void setDescriptor(MCMsg& message, const MCFileDescriptor& descriptor) {
    QVariantMap info = message.operationInfo();
    info.insert(kFileDescriptorKey, descriptor.toMap());
    message.setOperationInfo(info);
}

void setHostInfo(MCMsg& message, const MCFileXferProtocolInfo& hostInfo) {
    QVariantMap info = message.operationInfo();
    info.insert(kFileHostInfoKey, hostInfo.toMap());
    message.setOperationInfo(info);
}

// Afterwards descriptorOf() and hostInfoOf() both return nothing, while the other entries of the
// operation info stay. Files on disk are not removed.
void removeRecords(MCMsg& message) {
    QVariantMap info = message.operationInfo();
    info.remove(kFileDescriptorKey);
    info.remove(kFileHostInfoKey);
    message.setOperationInfo(info);
}

// The same key gives the same file name every time, so a later attempt can find the bytes of an
// earlier one. Hashing also keeps characters of the buddy's id that do not suit a file name out of
// the path. An empty key gets no path, as all such messages would share one file.
QString partialDownloadPath(const QString& messageKey) {
    const QString dir = MCFileSharingFolders::downloadsDirPath();
    return dir.isEmpty() || messageKey.isEmpty()
               ? QString()
               : QDir(dir).filePath(MD5::stringMD5(messageKey) + QStringLiteral(".download"));
}

// Peer "bob" and local id 42 give "bob_42". Partial downloads are named after this text, so
// changing its form would leave existing ones unfound.
QString keyForMessage(const MCMsg& message) {
    return QStringLiteral("%1_%2").arg(message.peerBuddyPID()).arg(message.localId());
}

} // namespace filerecords
