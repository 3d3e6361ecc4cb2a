#include "Classes/messages/processing/msgidcounter.h"

#include "platform/foundation/userdefaults.h"

#include <QLoggingCategory>
#include <atomic>

Q_LOGGING_CATEGORY(lcIds, "tivra.messages.ids")

namespace {
std::atomic<KVMessageIdCounter*> sharedCounter{nullptr};
}

KVMessageIdCounter::KVMessageIdCounter(platform::UserDefaults& defaults, UsedCheck isUsed,
                                       std::uint64_t reserve)
    : defaults_(defaults), reserve_(std::max<std::uint64_t>(reserve, 1)), isUsed_(std::move(isUsed)) {}

void KVMessageIdCounter::setIsUsed(UsedCheck isUsed) {
    std::lock_guard lock(mutex_);
    isUsed_ = std::move(isUsed);
}

std::uint64_t KVMessageIdCounter::next() {
    std::lock_guard lock(mutex_);
    if (!loaded_) {
        current_ = std::uint64_t(std::max<qint64>(defaults_.integer64(kNextMessageIdKey), 0));
        reservedUntil_ = current_;
        loaded_ = true;
    }
    do {
        ++current_;
        if (current_ == 0) { // wrapped around 64 bits: never hand out 0
            ++current_;
        }
    } while (isUsed_ && isUsed_(current_));
    if (current_ > reservedUntil_) {
        reservedUntil_ = current_ + reserve_ - 1;
        defaults_.setValue(kNextMessageIdKey, qint64(reservedUntil_));
        // Written even while the start holds the other saves: ids handed out before a kill may wait in
        // the message queue, and the next run must not give them to other messages.
        if (!defaults_.saveNow()) {
            // The run stays claimed in memory; the store's check keeps a repeated id from overwriting
            // a row should the process die before the next good save.
            qCWarning(lcIds) << "next message id not saved:" << defaults_.lastError();
        }
    }
    return current_;
}

void KVMessageIdCounter::setShared(KVMessageIdCounter* counter) {
    sharedCounter.store(counter);
}

KVMessageIdCounter* KVMessageIdCounter::shared() {
    return sharedCounter.load();
}

std::uint64_t KVMessageIdCounter::nextMessageId() {
    KVMessageIdCounter* counter = shared();
    return counter ? counter->next() : 0;
}
