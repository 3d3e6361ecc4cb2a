// The call history behind the calls tab: calls grouped into rows of one account, peer, calendar day,
// direction and missed state, each with a count and the time of its latest call, kept in the message
// store. It also counts the missed calls added since the call log screen last looked (the tab badge).
// Any thread: the store serialises the writes, and the missed counter is updated under a lock.
#pragma once

#include "Classes/messages/store/records.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class MessageDatabase;
namespace platform {
class UserDefaults;
}

// Posted (no sender) after every change of the rows or of the missed counter, once both are written, on
// the thread that made the change.
inline const QString kCallLogChangedNotification = QStringLiteral("CallLogManagerChangedNotification");

// User-default key: missed calls added since the call log screen last reset it.
inline const QString kCallLogManagerLostCountKey = QStringLiteral("CallLogManagerLostCount");

class CallLogManager {
public:
    // The display name of a peer of an account, or empty when the peer is not in the contact list.
    using BuddyNameLookup = std::function<QString(const QString& profileUID, const QString& buddyUID)>;

    // When more rows than this exist, the row with the oldest latest call goes before a new row is made.
    static constexpr int kMaxEntries = 100;

    CallLogManager(std::shared_ptr<MessageDatabase> store, platform::UserDefaults& defaults,
                   BuddyNameLookup buddyName);

    // The app's call log over the message engine's store and the contact list, made on first use. Main
    // thread for the first call.
    static CallLogManager& shared();

    // Adds one call of the account `profileUID` with `buddyUID` at `date` to its row (the duration is not
    // kept). False when the store refused the write; the missed counter then stays as it was.
    bool addCallEventFrom(const QString& profileUID, const QString& buddyUID, const QDateTime& date,
                          unsigned duration, bool isIncoming, bool isLost);
    // Deletes every row.
    bool removeCallEvents();
    // Deletes the rows of one account (when the account is removed).
    bool removeCallEventsForProfile(const QString& profileUID);

    // Every row, the newest day first and, within a day, the latest call first.
    QList<CallLogEntry> entries() const;

    int lostCount() const;
    void resetLostCount();

    // The start of the local calendar day of `date`: rows group calls by it.
    static QDateTime dayOf(const QDateTime& date);

private:
    std::shared_ptr<MessageDatabase> store_;
    platform::UserDefaults& defaults_;
    BuddyNameLookup buddyName_;
    mutable std::mutex lostMutex_; // the counter's read and write are one step
};
