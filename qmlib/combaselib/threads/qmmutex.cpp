/*
 * Wraps std::recursive_mutex as the core's lock, counts references down, and adds sleep and clock
 * helpers.
 */
#include "qmlib/combaselib/threads/qmmutex.h"

#include "platform/foundation/clock.h"

#include <QThread>

namespace {

class RecursiveMutex final : public QMMutex {
public:
    void lock() override { m_.lock(); }
    void unlock() override { m_.unlock(); }

private:
    std::recursive_mutex m_;
};

} // namespace

QMMutex* QMMutex::create() {
    return new RecursiveMutex;
}

int QMBase::deref() {
    // fetch_sub returns the count before the drop, so the caller that saw 1 releases; the local
    // copy is returned because the object may be gone by then.
    const int left = ref_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        release();
    return left;
}

namespace QMPlatform {

void sleep(int ms) {
    if (ms > 0)
        QThread::msleep(static_cast<unsigned long>(ms));
}

unsigned int currentTime() {
    return static_cast<unsigned int>(platform::Clock::instance().now().toSecsSinceEpoch());
}

} // namespace QMPlatform
