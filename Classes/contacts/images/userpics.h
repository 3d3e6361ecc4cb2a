// The contacts' userpics for the lists: a pid's picture from the core's picture cache, asked for from
// the core when missing (one request a pid at a time, none while loading is paused), kept in memory as
// square thumbnails with optional rounded corners, and announced when it arrives. Main thread.
#pragma once

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <memory>

// Posted (no sender) when a contact's picture arrived; userInfo "key": the userpic key, which ends with
// the contact's pid ("<size>|<pid>").
// The name is the bridge's kNewAvatarNotification.

class KVUserpicsController {
public:
    static KVUserpicsController* shared();
    // Pixels of the list's small userpic: 45 points, drawn at twice that for sharp screens.
    static int userpicSizeSmall() { return 90; }
    static QString keyFor(const QString& pid, int size) {
        return QString::number(size) + QLatin1Char('|') + pid;
    }

    // The cached picture of a pid, asking for it when there is none; the default picture (or a null
    // image) until it comes.
    QImage userpicForBuddyPID(const QString& pid, int size, bool roundedCorners, bool useDefaultIfEmpty);
    QImage defaultUserpicForSize(int size, bool roundedCorners) const;
    // Pausing drops the requests not yet made; resuming says whether loading had been paused.
    void pauseUserpicsLoad() { paused_ = true; }
    bool resumeUserpicsLoad();
    bool isPaused() const { return paused_; }
    // Forgets the thumbnails (the core keeps its files).
    void flush();

    // A picture arrived from the core (also used by tests).
    void pictureArrived(const QString& pid, int size, const QByteArray& bytes);
    int requestsInFlight() const { return int(asked_.size()); }

private:
    KVUserpicsController();
    ~KVUserpicsController();
    struct Listener;
    static QImage rounded(const QImage& image, bool roundedCorners);

    std::unique_ptr<Listener> listener_;
    QHash<QString, QImage> thumbnails_;
    QSet<QString> asked_;
    bool paused_ = false;
    unsigned nextOpid_ = 0x7000000;
};
