/*
 * Follows one call's statistics record from beginVoipManager to endVoipManagerWithDuration, then
 * reports it through the account or leaves it in the store file. Most changes in between are
 * written to the file at once, so a call cut short by the end of the process still leaves a
 * record. sendSavedStatsForProfile later reports what was left. One mutex guards both the current
 * record and the file, and the methods ending in Locked expect it to be held. Without a current
 * record the setters do nothing.
 */
#include "Classes/calls/callstathelper.h"

#include "platform/foundation/atomicfile.h"

#include <QDebug>

VOIPCallStatHelper::VOIPCallStatHelper(QString storePath, AccountLookup accounts)
    : storePath_(std::move(storePath)), accounts_(std::move(accounts)) {}

// Reads the file anew each time, as no copy is cached. The caller holds mutex_, so that a read
// followed by a write is one step.
QList<VOIPCallStat> VOIPCallStatHelper::readStore() const {
    QList<VOIPCallStat> stats;
    // A damaged file is set aside (never overwritten) and reads as empty.
    platform::AtomicFile::load(storePath_, [&](const QByteArray& bytes) {
        const auto decoded = callstats::decode(bytes);
        if (decoded) {
            stats = *decoded;
        }
        // This result tells the loader whether the bytes were usable. An array with some
        // unreadable elements still counts as good.
        return decoded.has_value();
    });
    return stats;
}

bool VOIPCallStatHelper::writeStore(const QList<VOIPCallStat>& stats) const {
    QString error;
    if (!platform::AtomicFile::write(storePath_, callstats::encode(stats), &error)) {
        qWarning() << "call statistics not saved:" << error;
        return false;
    }
    return true;
}

// The session id is the key: a later save of the same call replaces its record in place, so the
// file holds one entry for it however often its flags change. A failed write is only logged, and
// the record in memory stays as it is.
void VOIPCallStatHelper::saveStatLocked(const VOIPCallStat& stat) {
    QList<VOIPCallStat> stats = readStore();
    const auto same = std::find_if(stats.begin(), stats.end(),
                                   [&](const VOIPCallStat& s) { return s.sessionId == stat.sessionId; });
    if (same != stats.end()) {
        *same = stat;
    } else {
        stats.append(stat);
    }
    writeStore(stats);
}

void VOIPCallStatHelper::removeStatLocked(const VOIPCallStat& stat) {
    QList<VOIPCallStat> stats = readStore();
    if (stats.removeIf([&](const VOIPCallStat& s) { return s.sessionId == stat.sessionId; }) > 0) {
        writeStore(stats);
    }
}

// True means the record need not be kept, which is not the same as sent: one with none of the
// three flags below returns true unsent. Without a connected account the record is saved,
// replacing the copy written during the call. InProgress is cleared at a normal end, so a stored
// record that still has it comes from a call that never reached its end here.
bool VOIPCallStatHelper::sendStatLocked(const VOIPCallStat& stat, CallStatAccount* account) {
    if (!account || !account->connectedToHost()) {
        saveStatLocked(stat);
        return false;
    }
    // A call that never got media and ended without error tells the server nothing.
    if (stat.has(CallStatFlag::InProgress) || stat.has(CallStatFlag::CriticalError) ||
        stat.has(CallStatFlag::Connected)) {
        account->sendVoiceSuccess(stat.sessionId, stat.flags, stat.opponent, std::uint32_t(stat.duration),
                                  stat.initiator, stat.cancelBeforeBroken);
    }
    return true;
}

// The change runs with mutex_ held, so it should only touch the record it is given.
void VOIPCallStatHelper::changeCurrent(const std::function<void(VOIPCallStat&)>& change, bool andSave) {
    std::lock_guard lock(mutex_);
    if (!current_) {
        return;
    }
    change(*current_);
    if (andSave) {
        saveStatLocked(*current_);
    }
}

// The record is stored at once, already marked InProgress. For an outgoing call the flags start as
// 0x23000000: Begun, Initiator and InProgress. A previous record that was never ended is replaced
// in memory, but under another session id it stays in the file for a later login.
void VOIPCallStatHelper::beginVoipManager(std::int32_t sessionId, const QString& profileUid,
                                          const QString& opponent, bool isInitiator) {
    std::lock_guard lock(mutex_);
    VOIPCallStat stat;
    stat.sessionId = sessionId;
    stat.profileId = profileUid;
    stat.opponent = opponent;
    stat.initiator = isInitiator;
    stat.flags = std::uint32_t(CallStatFlag::Begun);
    stat.setFlag(CallStatFlag::Initiator, isInitiator);
    stat.setFlag(CallStatFlag::InProgress, true);
    current_ = stat;
    saveStatLocked(stat);
}

void VOIPCallStatHelper::endVoipManagerWithDuration(unsigned seconds) {
    std::optional<VOIPCallStat> stat;
    {
        std::lock_guard lock(mutex_);
        if (!current_) {
            return;
        }
        current_->setFlag(CallStatFlag::InProgress, false);
        // The cap keeps a huge duration from turning negative: 3000000000 becomes 2147483647.
        current_->duration = std::int32_t(std::min<unsigned>(seconds, INT32_MAX));
        stat = current_;
        // With the current record taken out, a second end returns early, and a new call may begin
        // while this one is still being reported from the local copy.
        current_.reset();
    }
    // The account is looked up outside the lock: the lookup reads the account list.
    const std::shared_ptr<CallStatAccount> account = accounts_ ? accounts_(stat->profileId) : nullptr;
    std::lock_guard lock(mutex_);
    if (sendStatLocked(*stat, account.get())) {
        removeStatLocked(*stat);
    }
}

void VOIPCallStatHelper::setVOIPType(CallStatFlag kind) {
    changeCurrent(
        [kind](VOIPCallStat& s) {
            // Clearing all four kinds first keeps a record to a single kind: going from Voice to
            // Video turns 0x400 into 0x400000, not 0x400400.
            s.setFlag(kCallStatKinds, false);
            s.setFlag(kind, true);
        },
        true);
}

void VOIPCallStatHelper::setFlag(std::uint32_t bits, bool value) {
    // This change stays in memory; it reaches the file with the next saving change or save().
    changeCurrent([&](VOIPCallStat& s) { s.setFlag(bits, value); }, false);
}

void VOIPCallStatHelper::setUDP(bool value) {
    changeCurrent([&](VOIPCallStat& s) { s.setFlag(CallStatFlag::UDP, value); }, true);
}

void VOIPCallStatHelper::setUseProxy(bool value) {
    changeCurrent([&](VOIPCallStat& s) { s.setFlag(CallStatFlag::UseProxy, value); }, true);
}

void VOIPCallStatHelper::setOpponentIsUVO(bool value) {
    changeCurrent([&](VOIPCallStat& s) { s.setFlag(CallStatFlag::OpponentIsUVO, value); }, true);
}

void VOIPCallStatHelper::setCriticalError(bool hasError) {
    changeCurrent([&](VOIPCallStat& s) { s.setFlag(CallStatFlag::CriticalError, hasError); }, true);
}

void VOIPCallStatHelper::networkConnectionEstablished() {
    changeCurrent(
        [](VOIPCallStat& s) {
            // Connected is never cleared by a later loss, so a call that had media once is still
            // reported after its connection drops.
            s.setFlag(CallStatFlag::Connected, true);
            s.setFlag(CallStatFlag::ConnectionLost, false);
        },
        true);
}

void VOIPCallStatHelper::networkConnectionLost() {
    changeCurrent([](VOIPCallStat& s) { s.setFlag(CallStatFlag::ConnectionLost, true); }, true);
}

void VOIPCallStatHelper::voipInitializationFailedWithHardwareError(bool hasErrorObject) {
    changeCurrent(
        [&](VOIPCallStat& s) {
            s.setFlag(CallStatFlag::InitializationFailed, true);
            s.setFlag(CallStatFlag::HardwareErrorObject, hasErrorObject);
        },
        true);
}

void VOIPCallStatHelper::setCancelBeforeBroken(bool value) {
    changeCurrent([&](VOIPCallStat& s) { s.cancelBeforeBroken = value; }, true);
}

void VOIPCallStatHelper::save() {
    // The empty change is there only to trigger the write, which picks up bits set through
    // setFlag.
    changeCurrent([](VOIPCallStat&) {}, true);
}

std::optional<VOIPCallStat> VOIPCallStatHelper::currentStat() const {
    std::lock_guard lock(mutex_);
    return current_;
}

// Includes the running call, whose record is stored from its beginning.
QList<VOIPCallStat> VOIPCallStatHelper::storedStat() const {
    std::lock_guard lock(mutex_);
    return readStore();
}

void VOIPCallStatHelper::sendSavedStatsForProfile(const std::shared_ptr<CallStatAccount>& account) {
    if (!account) {
        return;
    }
    const QString uid = account->uid();
    std::lock_guard lock(mutex_);
    QList<VOIPCallStat> stats = readStore();
    QList<std::int32_t> handled;
    for (const VOIPCallStat& stat : stats) {
        // The running call's record is reported when it ends, not while it still changes.
        if (stat.profileId != uid || (current_ && current_->sessionId == stat.sessionId)) {
            continue;
        }
        // Checked again for each record, since the connection may drop midway. The records not yet
        // reached then stay in the store for the next login.
        if (!account->connectedToHost()) {
            break;
        }
        sendStatLocked(stat, account.get());
        // Records that sendStatLocked found not worth sending count as handled too, so they leave
        // the store instead of being looked at on every login.
        handled.append(stat.sessionId);
    }
    if (handled.isEmpty()) {
        return;
    }
    // Only the records reported here leave the store: other accounts' records wait for their logins.
    stats.removeIf([&](const VOIPCallStat& s) { return handled.contains(s.sessionId); });
    writeStore(stats);
}
