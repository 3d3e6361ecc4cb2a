/*
 * Keeps the call log in the message database and the number of lost calls in the user defaults.
 * Calls between the same account and buddy on one local day, with the same direction and lost
 * state, share one entry that counts them. Changes to entries run in a store transaction, and
 * observers are notified once it has returned. The lost counter lies outside that transaction
 * under its own mutex, so removing entries does not lower it; only resetLostCount sets it to zero.
 */
#include "Classes/calls/calllogmanager.h"

#include "Classes/messages/store/messagedatabase.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/userdefaults.h"

#include <QSet>
#include <algorithm>

namespace {

void postChanged() {
    platform::NotificationCenter::instance().post(kCallLogChangedNotification);
}

} // namespace

CallLogManager::CallLogManager(std::shared_ptr<MessageDatabase> store, platform::UserDefaults& defaults,
                               BuddyNameLookup buddyName)
    : store_(std::move(store)), defaults_(defaults), buddyName_(std::move(buddyName)) {}

QDateTime CallLogManager::dayOf(const QDateTime& date) {
    // The start of the local day is the grouping key: calls at 09:00 and 23:50 share it, while one
    // at 00:10 the next day begins a new entry.
    return date.toLocalTime().date().startOfDay();
}

bool CallLogManager::addCallEventFrom(const QString& profileUID, const QString& buddyUID,
                                      const QDateTime& date, unsigned /*duration*/, bool isIncoming,
                                      bool isLost) {
    if (!store_) {
        return false;
    }
    const QDateTime day = dayOf(date);
    // The name is looked up before the transaction: the contact list is not to be read under the
    // store's write lock.
    const QString name = buddyName_ ? buddyName_(profileUID, buddyUID) : QString();
    const StoreStatus status = store_->write([&](MessageDatabase::Transaction& t) {
        std::optional<CallLogEntry> entry = t.callEntry(profileUID, buddyUID, day, isIncoming, isLost);
        if (!entry) {
            // Only a new entry can push out the oldest one; a repeated call updates its existing
            // row.
            if (t.callEntryCount() > kMaxEntries && !t.removeOldestCallEntry()) {
                return false;
            }
            entry = CallLogEntry{};
            entry->profileUID = profileUID;
            entry->buddyUID = buddyUID;
            entry->buddyName = name;
            entry->day = day;
            entry->incoming = isIncoming;
            entry->lost = isLost;
        }
        // New and found entries both pass here: a third matching call that day raises the count
        // from 2 to 3 and replaces lastDate, while day stays as the key.
        entry->count += 1;
        entry->lastDate = date;
        return t.upsertCallEntry(*entry);
    });
    if (status != StoreStatus::Ok) {
        return false;
    }
    if (isLost) {
        // Reading, adding and storing must happen under one lock: two threads that both read 4
        // would otherwise both store 5.
        std::lock_guard lock(lostMutex_);
        defaults_.setValue(kCallLogManagerLostCountKey, defaults_.integer(kCallLogManagerLostCountKey) + 1);
        defaults_.synchronize();
    }
    postChanged();
    return true;
}

bool CallLogManager::removeCallEvents() {
    if (!store_) {
        return false;
    }
    const bool removed = store_->write([](MessageDatabase::Transaction& t) {
        // The set reduces the entries to distinct accounts, so five entries of two accounts need
        // two removals. An empty log removes nothing and still succeeds.
        QSet<QString> profiles;
        for (const CallLogEntry& e : t.callEntries()) {
            profiles.insert(e.profileUID);
        }
        for (const QString& uid : profiles) {
            if (!t.removeCallEntriesForProfile(uid)) {
                return false;
            }
        }
        return true;
    }) == StoreStatus::Ok;
    postChanged();
    return removed;
}

bool CallLogManager::removeCallEventsForProfile(const QString& profileUID) {
    if (!store_) {
        return false;
    }
    const bool removed = store_->write([&](MessageDatabase::Transaction& t) {
        return t.removeCallEntriesForProfile(profileUID);
    }) == StoreStatus::Ok;
    postChanged();
    return removed;
}

QList<CallLogEntry> CallLogManager::entries() const {
    if (!store_) {
        return {};
    }
    QList<CallLogEntry> rows = store_->read().callEntries();
    // Newest day first, then the latest call within the day; entries equal in both keep the order
    // the store gave them.
    std::stable_sort(rows.begin(), rows.end(), [](const CallLogEntry& a, const CallLogEntry& b) {
        return a.day != b.day ? a.day > b.day : a.lastDate > b.lastDate;
    });
    return rows;
}

int CallLogManager::lostCount() const {
    std::lock_guard lock(lostMutex_);
    return defaults_.integer(kCallLogManagerLostCountKey);
}

void CallLogManager::resetLostCount() {
    {
        // The inner scope frees the mutex before the notification, so an observer can call
        // lostCount() straight away.
        std::lock_guard lock(lostMutex_);
        defaults_.setValue(kCallLogManagerLostCountKey, 0);
        defaults_.synchronize();
    }
    postChanged();
}
