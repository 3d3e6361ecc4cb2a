// The small primitives under the whole core: the recursive lock every core object uses, the
// reference-counted base of a few shared records, and the calling thread's identity. Usable from any thread.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

// A lock of the core. Always recursive: a thread that holds it may take it again and frees it after as
// many unlocks. Owners create it with create() and dispose of it with release() (or hold it in a
// QMMutexPtr).
class QMMutex {
public:
    virtual ~QMMutex() = default;
    virtual void lock() = 0;
    virtual void unlock() = 0;
    // Deletes the lock.
    virtual void release() { delete this; }

    static QMMutex* create();
};

struct QMMutexReleaser {
    void operator()(QMMutex* m) const {
        if (m)
            m->release();
    }
};
using QMMutexPtr = std::unique_ptr<QMMutex, QMMutexReleaser>;

// Holds a QMMutex for its scope (null is allowed and locks nothing).
class QMMutexLocker {
public:
    explicit QMMutexLocker(QMMutex* m) : m_(m) {
        if (m_)
            m_->lock();
    }
    ~QMMutexLocker() {
        if (m_)
            m_->unlock();
    }
    QMMutexLocker(const QMMutexLocker&) = delete;
    QMMutexLocker& operator=(const QMMutexLocker&) = delete;

private:
    QMMutex* m_;
};

// Base of the few reference-counted core records (search parameters and results). Starts at one
// reference; the holder that drops the last one deletes the object, exactly once, whatever the thread.
class QMBase {
public:
    QMBase() = default;
    QMBase(const QMBase&) : ref_(1) {}
    QMBase& operator=(const QMBase&) { return *this; }
    virtual ~QMBase() = default;

    int ref() { return ref_.fetch_add(1, std::memory_order_acq_rel) + 1; }
    // Drops one reference; at 0 the object is released (deleted). Returns the new count.
    int deref();
    // Deletes the object.
    virtual void release() { delete this; }
    int refCount() const { return ref_.load(std::memory_order_acquire); }

private:
    std::atomic<int> ref_{1};
};

namespace QMPlatform {

// Numeric id of the calling thread as the core's thread records numbered it; 0 for a thread that no
// record has numbered yet.
int currentThreadId();
// Blocks the calling thread for ms milliseconds.
void sleep(int ms);
// Whole seconds since 1970-01-01 UTC, from the system's one clock.
unsigned int currentTime();

} // namespace QMPlatform
