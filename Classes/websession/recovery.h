// Recovery from a server that stopped answering the event fetch: the manager retries the fetch twice,
// then probes the API with a cheap request, and tells the session the outcome through
// kServerErrorRecoveryNotification. Also the small throttle that lets a given number of calls pass
// within a time window. Main thread.
#pragma once

#include "Classes/websession/vavrequest.h"

#include <QDateTime>
#include <QPointer>
#include <QVariantMap>
#include <optional>

class VavSession;

inline const QString kServerErrorRecoveryNotification = QStringLiteral("ServerErrorRecoveryNotification");

// Outcomes of one recovery run.
enum class RecoveryOutcome {
    FetchAnswered = 1,
    ProbeTimedOut = 2,
    Failed = 3,
    ProbeAnswered = 4,
    FetchCancelled = 5,
};

class UVOServerErrorRecoveryManager {
public:
    explicit UVOServerErrorRecoveryManager(VavSession* session);
    ~UVOServerErrorRecoveryManager();

    // Starts a run for the event fetch (method 1); false when one is already running or cannot start.
    bool checkThatBossIsDownForMethod(int method);
    static bool isErrorTimeOut(const std::optional<VavRequestError>& error);
    bool fetchEvents();
    bool checkFetchEvent();
    void sendGetExpressionRequestForTest();
    void cancel();
    void reInitData();
    int methodType() const { return methodType_; }
    int attemptCount() const { return attemptCount_; }
    static constexpr int kTimeOutCode = -1001;

private:
    void resetVavRequest();
    void onFetch(VavRequest* request, const std::optional<VavRequestError>& error);
    void onProbe(VavRequest* request, const std::optional<VavRequestError>& error);
    void report(RecoveryOutcome outcome, VavRequest* request, const std::optional<VavRequestError>& error);
    VavRequest* start(const QString& url,
                      void (UVOServerErrorRecoveryManager::*answer)(VavRequest*,
                                                                    const std::optional<VavRequestError>&));

    QPointer<VavSession> session_;
    QPointer<VavRequest> request_;
    int methodType_ = 0;
    int attemptCount_ = 0;
    QString fetchUrl_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Lets `maxTries` calls pass within a window of `seconds`; once the window is over, the next call opens a
// new one.
class VavLastCalledCache {
public:
    VavLastCalledCache(int seconds, int maxTries) : seconds_(seconds), maxAttempts_(maxTries) {}
    bool meetsThreshold();
    void reset();
    int attempts() const { return attempts_; }

private:
    int seconds_;
    int maxAttempts_;
    int attempts_ = 0;
    std::optional<QDateTime> date_;
};

// The process-wide throttle of sign-ins after an authentication failure of a session start.
VavLastCalledCache& sessionAuthenticationThrottle();
