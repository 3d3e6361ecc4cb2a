// The records of a file message, kept in its operation info: the local side of the transfer
// ("fileDescriptor") and the file host's side ("fileHostInfo"); one entry of the local files list; the
// folders of file sharing and the thumbnail cache. Plain values; any thread.
#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>

class MCMsg;

inline const QString kFileDescriptorKey = QStringLiteral("fileDescriptor");
inline const QString kFileHostInfoKey = QStringLiteral("fileHostInfo");

// The folders under the app's Documents folder. Each is made (0700) when asked for; empty when it cannot be.
struct MCFileSharingFolders {
    static QString appDataDirectory();
    static QString fileXferCacheDirPath();
    static QString sharedFilesDirPath();
    static QString tempFilesDirPath();
    static QString thumbnailCacheDirPath();
    static QString filesDbCacheFilePath();
    // Where downloads are written until they are complete (kept across restarts, so they resume).
    static QString downloadsDirPath();
};

// The thumbnails, one file a key; a URL's key is the digest of the URL.
struct MCThumbnailCache {
    static QString keyForURL(const QString& url);
    static QString pathForKey(const QString& key);
    static bool hasDataForKey(const QString& key);
    static bool storeData(const QByteArray& data, const QString& key);
    static QByteArray dataForKey(const QString& key);
    static void removeKey(const QString& key);
};

struct MCFileDescriptor {
    QString fileExtension;
    QString localFileId;
    QString thumbnailCacheIdValue;
    QString linkcode;
    QString ulinkcode;
    std::int64_t manualRetryCount = 0;
    std::uint64_t clipDuration = 0;
    QVariantMap uploadFileSessionInfo;

    // The thumbnail key: the local file id when none was set.
    QString thumbnailCacheId() const {
        return thumbnailCacheIdValue.isEmpty() ? localFileId : thumbnailCacheIdValue;
    }
    void setThumbnailCacheId(const QString& key) { thumbnailCacheIdValue = key; }
    QString fileName() const;
    QString filePath() const;         // in the shared files folder; empty without a name
    QString getThumbnailPath() const; // empty when the cache holds nothing for the key

    // The forwarding copy: same file and codes, a new upload session, no retries.
    static MCFileDescriptor initWithFarwardInfo(const MCFileDescriptor& other);

    QVariantMap toMap() const;
    static MCFileDescriptor fromMap(const QVariantMap& map);
    QString description() const;
};

struct MCFileXferProtocolInfo {
    bool hasPreview = false;
    QString linkCodeURL;
    QString hostThumbUrl;
    QString hostFileId;
    QString hostFileUrl;
    QString hostMimeType;
    std::uint64_t hostSize = 0;
    QString hostFileName;
    QString hostFileMD5;
    std::uint64_t hostClipDuration = 0;

    static MCFileXferProtocolInfo initWithLinkCodeUrlString(const QString& link);
    // The KVIM host's download page of the u-link code, else of the link code; nothing when both are empty.
    static std::optional<MCFileXferProtocolInfo> initWithLinkCode(const QString& linkcode,
                                                                  const QString& ulinkcode);
    static MCFileXferProtocolInfo initWithHostInfo(const QVariantMap& info);
    // Takes the host's file description when it names a download link ("dlink").
    void updateFromDictionary(const QVariantMap& entry);
    // The file's code: the last part of the link's path (the host's domain is no code).
    QString ulinkCodeFromLinkCodeURL() const;

    QVariantMap toMap() const;
    static MCFileXferProtocolInfo fromMap(const QVariantMap& map);
    QString description() const;
};

// One entry of the local files list: ties a message to its file and thumbnail.
struct MCCachedFileInfo {
    QString linkcode;
    QString ulinkcode;
    QString thumbnailCacheId;
    QString peerBuddyId;
    std::uint64_t msgLocalId = 0;
    bool isOutgoing = false;
    QString fileName;
    QString msgKey;

    static std::optional<MCCachedFileInfo> initWithMsg(const MCMsg& message);
    void updateWithMsg(const MCMsg& message);
    // The file: in the shared files folder; an incoming one still downloading is in the downloads
    // folder with ".download" added; empty when neither exists.
    QString filePath() const;
    bool matches(std::uint64_t localId) const { return msgLocalId == localId; }

    QVariantMap toMap() const;
    static MCCachedFileInfo fromMap(const QVariantMap& map);
};

// The records of a message's operation info.
namespace filerecords {
std::optional<MCFileDescriptor> descriptorOf(const MCMsg& message);
std::optional<MCFileXferProtocolInfo> hostInfoOf(const MCMsg& message);
void setDescriptor(MCMsg& message, const MCFileDescriptor& descriptor);
void setHostInfo(MCMsg& message, const MCFileXferProtocolInfo& info);
// Drops both records (a file message turned into a text).
void removeRecords(MCMsg& message);
// "<peer pid>_<local id>".
QString keyForMessage(const MCMsg& message);
// Where the download of the message with this key keeps what came so far: one file a message, named by
// the message and not by its file's records, so any copy of the message (a retry the chat hands back)
// goes on with the same file.
QString partialDownloadPath(const QString& messageKey);
} // namespace filerecords
