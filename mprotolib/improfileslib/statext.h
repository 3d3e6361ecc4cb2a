// A profile's eight usage counters, in their stored order. Owned by the profile base; the counters are
// atomic, so the adapters on "mpl" and the statistics on other threads can bump and read them freely.
#pragma once

#include "qmlib/qm/qmtypes.h"

#include <array>
#include <atomic>

class StatExt {
public:
    // What each counter counts (index into the eight).
    enum class Counter : int {
        Counter1 = 0,
        SentMessages = 1,     // UVO: messages sent
        ReceivedMessages = 2, // KVIM: live, offline, SMS and conference messages received
        AuthRequestsSent = 3, // UVO: authorization requests
        AuthRequestsReceived = 4,
        MemberSearches = 5,
        Counter7 = 6,
        Counter8 = 7,
    };
    static constexpr int kCount = 8;

    StatExt() { clear(); }
    StatExt(const StatExt& other) { assign(other); }
    StatExt& operator=(const StatExt& other) {
        assign(other);
        return *this;
    }

    quint32 value(int index) const { return index >= 0 && index < kCount ? values_[index].load() : 0; }
    quint32 value(Counter c) const { return value(static_cast<int>(c)); }
    void setValue(int index, quint32 v) {
        if (index >= 0 && index < kCount)
            values_[index].store(v);
    }
    void increment(Counter c, quint32 by = 1) { values_[static_cast<int>(c)].fetch_add(by); }
    void clear() {
        for (auto& v : values_)
            v.store(0);
    }

    // The stored form: eight unsigned 32-bit values, big-endian, in order. Reading fewer bytes leaves
    // the missing counters at 0.
    QMByteArray toByteArray() const;
    void fromByteArray(const QMByteArray& bytes);

private:
    void assign(const StatExt& other) {
        for (int i = 0; i < kCount; ++i)
            values_[i].store(other.values_[i].load());
    }
    std::array<std::atomic<quint32>, kCount> values_;
};
