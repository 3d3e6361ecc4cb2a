// Keeps the statistics record of the current call and the store of records not yet reported
// ("failed_call_stats.bin" in the app's Documents folder), and reports records through the KVIM account
// they belong to: at the end of a call when that account is online, otherwise at its next login. The
// store is rewritten at every change of the current record, so a call cut short by the end of the
// process is still reported later. Any thread: one lock covers the current record and every read and
// rewrite of the store, and each rewrite replaces the file atomically.
#pragma once

#include "Classes/calls/callstat.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What the statistics need of a KVIM account. Its calls are made under the helper's lock: they must
// not call back into the helper.
class CallStatAccount {
public:
    virtual ~CallStatAccount() = default;
    virtual QString uid() const = 0;
    virtual bool connectedToHost() const = 0;
    virtual void sendVoiceSuccess(std::int32_t sessionId, std::uint32_t flags, const QString& opponent,
                                  std::uint32_t duration, bool initiator, bool cancelledBeforeBroken) = 0;
};

class VOIPCallStatHelper {
public:
    // The KVIM account with this uid, or null (also for an account of another network).
    using AccountLookup = std::function<std::shared_ptr<CallStatAccount>(const QString& uid)>;

    static inline const QString kStoreFileName = QStringLiteral("failed_call_stats.bin");

    VOIPCallStatHelper(QString storePath, AccountLookup accounts);

    // The app's helper over its Documents folder and its KVIM accounts, made on first use.
    static VOIPCallStatHelper& sharedInstance();

    QString callStatFileName() const { return storePath_; }

    // A new current record (the previous one, if any, stays in the store under its session id).
    void beginVoipManager(std::int32_t sessionId, const QString& profileUid, const QString& opponent,
                          bool isInitiator);
    // Ends the current record: reported through its account when that is online, else kept for later.
    void endVoipManagerWithDuration(unsigned seconds);

    void setVOIPType(CallStatFlag kind);
    void switchToVoice() { setVOIPType(CallStatFlag::Voice); }
    void switchToPhone() { setVOIPType(CallStatFlag::Phone); }
    void switchToVideo() { setVOIPType(CallStatFlag::Video); }
    void switchToFile() { setVOIPType(CallStatFlag::File); }
    // Change the current record without saving it.
    void setFlag(std::uint32_t bits, bool value);
    void appendFlag(std::uint32_t bits) { setFlag(bits, true); }
    void setUDP(bool value);
    void setUseProxy(bool value);
    void setOpponentIsUVO(bool value);
    void setCriticalError(bool hasError);
    void networkConnectionEstablished();
    void networkConnectionLost();
    void voipInitializationFailedWithHardwareError(bool hasErrorObject);
    void setCancelBeforeBroken(bool value);
    void save();

    std::optional<VOIPCallStat> currentStat() const;
    QList<VOIPCallStat> storedStat() const;

    // Reports the records of the account that logged in; those of other accounts stay, and so does the
    // record of a call still running.
    void sendSavedStatsForProfile(const std::shared_ptr<CallStatAccount>& account);

private:
    QList<VOIPCallStat> readStore() const;
    bool writeStore(const QList<VOIPCallStat>& stats) const;
    void saveStatLocked(const VOIPCallStat& stat);
    void removeStatLocked(const VOIPCallStat& stat);
    // Sends `stat` through `account` when that is online and drops it from the store (sent or not);
    // otherwise keeps it in the store. True when it was handled (no longer stored).
    bool sendStatLocked(const VOIPCallStat& stat, CallStatAccount* account);
    void changeCurrent(const std::function<void(VOIPCallStat&)>& change, bool andSave);

    const QString storePath_;
    const AccountLookup accounts_;
    mutable std::mutex mutex_;
    std::optional<VOIPCallStat> current_;
};
