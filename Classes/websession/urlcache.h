// The cacheable request of the activity stream and what serves it: the request first hands its caller
// the answer stored on this machine for the same request, then asks the network, stores the new answer
// and, on a failure, falls back to the stored one and waits in the retry queue. The store is one SQLite
// file of answers keyed by the URL without the parameters that change on every call, with a size limit
// that evicts the oldest answers; the file is for the owner alone. The retry queue tries one waiting
// request 15 s after a failure and all of them as soon as any succeeds.
// Threads: a request lives on the thread that made it. The database's operations may be called from any
// thread: they take its lock and open the file only for their own duration, or, in main-thread-only
// mode, run on the main thread (the caller waits) on a file kept open until the application ends. The
// retry queue's list belongs to the main thread: other threads' insertions and removals wait for it.
#pragma once

#include "Classes/websession/urlrequest.h"

#include <QList>
#include <QRecursiveMutex>
#include <QStringList>
#include <atomic>

struct sqlite3;

class JEQCacheableURLRequest : public JEQURLRequest {
    Q_OBJECT
public:
    explicit JEQCacheableURLRequest(QObject* parent = nullptr);
    ~JEQCacheableURLRequest() override;

    void cancelRequest() override;
    void prepareForNewAttempt();
    // Runs the network part again (the retry queue); the stored answer is not delivered twice.
    void kickOffAttempt();
    void updateCache();
    // Whether this delivery is the last: not from the store, and no error (or offline).
    bool finalCallback() const { return !cacheData_ && (!error_ || offlineMode_); }

    QStringList normalizeParameters() const { return normalizeParameters_; }
    void setNormalizeParameters(const QStringList& names) { normalizeParameters_ = names; }
    QByteArray normalizedPostData() const { return normalizedPostData_; }
    void setNormalizedPostData(const QByteArray& data) { normalizedPostData_ = data; }
    bool offlineMode() const { return offlineMode_; }
    void setOfflineMode(bool on) { offlineMode_ = on; }
    bool cacheData() const { return cacheData_; }
    bool canUpdateCacheData() const { return canUpdateCacheData_; }
    void setCanUpdateCacheData(bool on) { canUpdateCacheData_ = on; }
    bool dataChanged() const { return dataChanged_; }
    QDateTime cacheDate() const { return cacheDate_; }

protected:
    void startURLProcessing() override;
    void didFinish() override;
    void didFail(const VavRequestError& error) override;
    void afterSuccess() override { updateCache(); }

private:
    void sendCachedDataToCaller();

    QStringList normalizeParameters_;
    QByteArray normalizedPostData_;
    bool cacheData_ = false;
    bool processedCachedData_ = false;
    bool offlineMode_ = false;
    bool canUpdateCacheData_ = true;
    bool dataChanged_ = false;
    QVariant cachedResult_;
    QByteArray cachedData_;
    QDateTime cacheDate_;
};

class JEQURLDatabase {
public:
    static JEQURLDatabase& sharedInstance();
    JEQURLDatabase();
    ~JEQURLDatabase();

    // Loads the stored answer for the request (headers, bytes, date); false without one.
    bool cacheForURLRequest(JEQCacheableURLRequest& request);
    // Loads the stored answer and returns the request's result: post-processed by its content type
    // (JSON into values) unless `disablePostProcessing`; invalid without a stored answer.
    QVariant cacheResultForURLRequest(JEQCacheableURLRequest& request, bool disablePostProcessing = false);
    void updateCacheForURLRequest(JEQCacheableURLRequest& request);
    QList<QVariantMap> contentsOfDatabase();
    void setDBLocation(const QString& path);
    QString databaseLocation() const;
    qint64 maxDbSize() const { return maxDbSize_.load(); }
    void setMaxDbSize(qint64 size) { maxDbSize_.store(size); }
    qint64 currentDbSize() const { return currentDbSize_.load(); }
    void purge(qint64 amount);
    void close();
    // Every operation on the main thread, and the file open until the application ends; off, each
    // operation locks and opens the file for itself.
    void setMainThreadOnly(bool on);
    bool mainThreadOnly() const { return mainThreadOnly_.load(); }
    bool isOpen() const;
    static QString normalizedURL(const JEQCacheableURLRequest& request);
    static constexpr int kLatestVersion = 1;

private:
    // Runs one public operation as the threading mode wants it.
    void perform(const std::function<void()>& work);
    void closeDatabase();
    bool loadOpen(JEQCacheableURLRequest& request);
    void storeOpen(JEQCacheableURLRequest& request);
    void purgeOpen(qint64 amount);
    QList<QVariantMap> contentsOpen();
    sqlite3* openDatabase();
    // Whether the open file has the cache's tables and passes SQLite's quick check.
    bool looksSound();
    bool setAsideDamaged();
    void updateDatabase();
    qint64 totalCacheSize();
    // The largest answer stored and read back: the size limit, at most a few megabytes.
    qint64 maxAnswerBytes() const;

    mutable QRecursiveMutex lock_;
    sqlite3* db_ = nullptr;
    QString location_;
    bool couldNotOpen_ = false;
    bool hasChecked_ = false;
    int depth_ = 0;
    int terminateStep_ = -1;
    std::atomic<bool> mainThreadOnly_{false};
    std::atomic<qint64> currentDbSize_{0};
    std::atomic<qint64> maxDbSize_{10485760};
};

class JEQURLRetryQueue {
public:
    static JEQURLRetryQueue& sharedInstance();
    // Both run on the main thread; from another thread the caller waits for it.
    void insertIntoRetryArray(JEQCacheableURLRequest* request);
    void removeFromRetryArray(JEQCacheableURLRequest* request);
    void attemptNextRetry();
    void kickOffAllItems();
    void cancelReattempt();
    int count() const { return int(requests_.size()); }
    bool retryScheduled() const { return retryEnabled_; }

private:
    void internalInsertIntoRetryArray(JEQCacheableURLRequest* request);
    void internalRemoveFromRetryArray(JEQCacheableURLRequest* request);

    QList<QPointer<JEQCacheableURLRequest>> requests_;
    bool retryEnabled_ = false;
    platform::ScopedDelayedCall retry_;
};
