// Hands out the local ids of new messages: one process-wide counter, safe for any thread, kept in the
// user defaults under "nextMessageId" so that numbering continues after a restart. Ids are reserved in
// runs: the stored value is the end of the current run, so a kill can only skip ids, never repeat one.
// An id that the store already uses (an archive-derived id) is skipped. Thread-safe.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>

namespace platform {
class UserDefaults;
}

inline const QString kNextMessageIdKey = QStringLiteral("nextMessageId");

class KVMessageIdCounter {
public:
    using UsedCheck = std::function<bool(std::uint64_t)>;

    // `defaults` must outlive the counter. `reserve` ids are claimed per write of the defaults.
    explicit KVMessageIdCounter(platform::UserDefaults& defaults, UsedCheck isUsed = {},
                                std::uint64_t reserve = 256);

    // The next free id; the first ever is 1.
    std::uint64_t next();
    // Tells the counter that an id is taken (an archive-derived one), so that it is never handed out.
    void setIsUsed(UsedCheck isUsed);

    // The process-wide counter (not owned; null to clear).
    static void setShared(KVMessageIdCounter* counter);
    static KVMessageIdCounter* shared();
    // next() of the shared counter; 0 without one.
    static std::uint64_t nextMessageId();

private:
    platform::UserDefaults& defaults_;
    const std::uint64_t reserve_;
    std::mutex mutex_;
    UsedCheck isUsed_;
    bool loaded_ = false;
    std::uint64_t current_ = 0;
    std::uint64_t reservedUntil_ = 0;
};
