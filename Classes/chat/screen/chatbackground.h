// The picture behind a conversation: the contact's avatar enlarged to the window's longer side, blurred
// and later covered by a shadow overlay. Blurring is slow, so the result is kept twice, keyed by the
// CRC-32 of the avatar's pixels: in memory (ChatViewBackgroundCache) and as JPEG files in the Caches
// folder (KVChatHelper), of which the 25 used last stay, their dates of use in "bcgAvatars.plist".
// KVChatHelper also holds the big emoticon pictures of the smiles panel. Both may be used from any
// thread; the folder's table and files are guarded by one lock.
#pragma once

#include <QCache>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>

namespace chatscreen {

class KVChatHelper {
public:
    static constexpr int kMaxFiles = 25;
    static constexpr int kBlurRadius = 20;
    static inline const QString kUsageFileName = QStringLiteral("bcgAvatars.plist");

    // The helper over "chat/background_avatars" in the Caches folder, made once.
    static KVChatHelper& sharedInstance();
    // A helper over `folder` whose pictures are `longerSide` pixels high (tests).
    KVChatHelper(QString folder, int longerSide);

    QString path() const { return path_; }
    // The file of an avatar: its CRC read as a signed 32-bit number, so 0xFFFFFFFF is "-1.jpg".
    static QString fileNameForCrc(std::uint32_t crc);

    // The blurred picture of the avatar: read from its file when one exists, else made and stored.
    QImage newBackgroundForImage(const QImage& avatar, std::uint32_t crc);
    // Marks the file as used now and cuts the folder back to the 25 files used last.
    void updateLastUsageDateForFile(const QString& name);
    // The usage table: file name -> date of last use.
    QHash<QString, QDateTime> usageTable() const;

    // The avatar scaled to `longerSide` pixels high and blurred.
    static QImage createBluredImage(const QImage& avatar, int longerSide);

    // The big emoticon pictures, in the smiles panel's order. Loaded once, before the first use, so a
    // reader always gets all 24.
    void loadChatViewEmoticons();
    QList<QImage> chatViewEmoticons();
    static const QStringList& emoticonImageNames();

private:
    bool saveBackgroundImage(const QImage& image, const QString& file);
    void removeLastFiles();
    bool writeUsageTable();
    void readUsageTable();

    const QString path_;
    const int longerSide_;
    mutable QRecursiveMutex lock_;
    QHash<QString, QDateTime> usage_;
    QMutex emoticonsLock_;
    QList<QImage> emoticons_;
    bool emoticonsLoaded_ = false;
};

class ChatViewBackgroundCache {
public:
    // The shared cache over the shared helper; safe against two first calls at once.
    static ChatViewBackgroundCache& shared();
    explicit ChatViewBackgroundCache(KVChatHelper& helper, int maxEntries = 8);

    // The blurred background of an avatar: from memory, else from the helper (file or new).
    QImage newBackgroundImageWithImage(const QImage& avatar);
    // CRC-32 of the image's pixels as 32-bit ARGB.
    static std::uint32_t crcForImage(const QImage& image);
    // The shadow drawn over the blurred avatar.
    QImage maskImage() const;
    int cachedCount() const;

private:
    KVChatHelper& helper_;
    mutable QMutex lock_;
    QCache<std::uint32_t, QImage> cache_;
};

} // namespace chatscreen
