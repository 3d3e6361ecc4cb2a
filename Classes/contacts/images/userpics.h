// The single source of contacts' pictures ("userpics") for every screen that shows one. A screen asks
// for the picture of a contact pid at an edge size, plain or with rounded corners, and gets at once a
// ready picture, nothing, or the default picture. Missing pictures are loaded through the core's avatar
// manager, newest first, one load per event and none while a list scrolls; they are cut square at the
// asked edge in both variants off the main thread, kept in a memory cache bounded by cost, and announced
// by kNewAvatarNotification naming the cache key. The screens call it on the main thread; its picture
// work runs on its own worker pool.
#pragma once

#include "Classes/uikit/images/networkimage.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Buddy;

namespace platform {
class OperationQueue;
}

class KVUserpicsController : public QObject {
public:
    // The memory cache's total cost; each entry costs edge x edge (about 1000 pictures of edge 90).
    static constexpr qint64 kCacheCostLimit = 8100000;
    // A load that the avatar manager leaves unanswered is forgotten after this.
    static constexpr int kLoadLifetimeSeconds = 30;
    // Corner radius of the rounded variant, in points.
    static constexpr qreal kCornerRadius = 5.0;
    // Userpics are drawn at twice their size in points, so they stay sharp on dense screens.
    static constexpr qreal kPictureScale = 2.0;

    // The app's controller, made on first use on the main thread.
    static KVUserpicsController* shared();
    // What a contact's or one's own picture from the network may be.
    static uikit::NetworkPictureLimits pictureLimits();
    // A controller of its own (the app has only `shared()`); its results come on the calling thread.
    KVUserpicsController();
    ~KVUserpicsController() override;

    // Edges in pixels: 45 and 95 points at twice the scale.
    static int userpicSizeSmall() { return 90; }
    static int userpicSizeBig() { return 190; }
    // Every edge a picture of a contact may be cached at.
    static QList<int> arrayOfSizes() { return {45, 90, 128, 190}; }

    // "cornered_90_<pid>" for the rounded variant, "90_<pid>" for the plain one.
    static QString cacheKeyForPid(const QString& pid, int size, bool corners);
    // The edge and the pid a key names; 0 and an empty pid for a text that is no key.
    static int sizeForUserpicKey(const QString& key);
    static QString pidForUserpicKey(const QString& key);

    // The picture of a pid now, or a null image; a missing one is loaded when `startDownloadIfEmpty`.
    // With `useDefaultIfEmpty` the default picture answers in place of nothing.
    QImage userpicForBuddyPID(const QString& pid, int size, bool roundedCorners, bool useDefaultIfEmpty,
                              bool startDownloadIfEmpty = true);
    QImage userpicForBuddyPIDStartingDownload(const QString& pid, int size, bool roundedCorners,
                                              bool startDownloadIfEmpty);
    // False when the pid is known to have no picture; otherwise whether the avatar files hold it.
    bool checkUserpicForBuddyPID(const QString& pid, int size, bool roundedCorners) const;

    // The default picture, rounded whatever the corners asked, cut at the asked edge in pixels as a
    // contact's own picture is; `defaultUserpic` is the one of the lists' rows (the small edge).
    QImage defaultUserpicForSize(int size, bool roundedCorners);
    QImage defaultUserpic();

    // Pausing and resuming both drop the queued loads and the record of asked keys, so the rows drawn
    // after a resume ask again. Resuming answers whether loading had been paused.
    void pauseUserpicsLoad();
    bool resumeUserpicsLoad();
    bool isPaused() const { return paused_; }

    // Posts kNotificationUserpicPrepared with `info` ("pid", "size", "imageWithRoundedCorners").
    void sendUserPickUpdatedNotificationWithInfo(const QVariantMap& info);
    // Drops the contact's cached pictures of every size but `withoutSize` (their files changed) and
    // posts kNotificationSomeAvatarsAreObsoleted when any was there.
    void clearObsoleteAvatarsForBuddy(const Buddy& buddy, int withoutSize);
    void clearObsoleteAvatarsForPid(const QString& pid, int withoutSize);
    // Empties the memory cache, the entries of pids without a picture included.
    void didReceiveMemoryWarning();

    // The two variants of a picture: square at `edge` pixels (the shorter side fills it, centred), and
    // the same with rounded corners filled white for the light lists.
    struct Variants {
        QImage image;
        QImage imageWithRoundedCorners;
    };
    static Variants makeImageAppropriate(const QImage& picture, int edge);
    // The cache keeps a plain variant as its rounded one and the plain one's corners, which the rounding
    // paints over (about 2 KB instead of a second picture); plainFromRounded puts them back, to the pixel.
    // The corners are null for an edge too small to part them.
    static QImage cornersOfPlain(const QImage& plain);
    static QImage plainFromRounded(const QImage& rounded, const QImage& corners);

    // What the memory cache holds for a key (tests and screens that only look).
    enum class Cached { Nothing, NoPicture, Picture };
    Cached cachedState(const QString& key) const;
    int queuedCount() const;
    bool isRequested(const QString& key) const { return requested_.contains(key); }

private:
    class AvatarManagerHandler;
    struct LoadingInfo {
        QString userpicKey;
        QString pid;
        int size = 0;
        bool corners = false;
    };
    struct Entry {
        QImage image;   // null: the pid has no picture
        QImage corners; // not null: `image` is the rounded variant of this plain one (cornersOfPlain)
    };

    void storeInCache(const QString& key, const QImage& image, int size, const QImage& corners = {});
    void addUserpicInfo(const LoadingInfo& info);
    std::optional<LoadingInfo> nextUserpicInfo();
    void loadNextUserpic();
    void loadOne();
    void handleAvatarRequestFinished(int size, const QByteArray& data, int code, unsigned opid,
                                     unsigned knownSize);
    void handleAvatarsForContactObsolete(const QString& pid, unsigned size);
    void userpicDownloadForUserpicKey(const QString& key, const QImage& userpic);
    void notifyUserpicCompleted(const QString& key);
    void handleAppropriateImage(const QString& key, const Variants& variants);
    void onMainQueue(std::function<void()> fn);

    mutable std::recursive_mutex mutex_; // the memory cache
    mutable QCache<QString, Entry> cache_;
    bool paused_ = false;
    mutable std::mutex queueLock_;       // the loading queue, filled and drained from any thread
    std::vector<LoadingInfo> queue_;     // the last one loads first
    QSet<QString> requested_;            // main thread
    QHash<int, QImage> defaultUserpics_; // by edge; main thread
    std::mutex opidsLock_;
    QSet<unsigned> opids_; // loads started here and not yet answered
    std::unique_ptr<AvatarManagerHandler> handler_;
    std::unique_ptr<platform::OperationQueue> workers_;
};
