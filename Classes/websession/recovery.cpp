/*
 * Runs a recovery as a chain of requests in which a completion starts the next step.
 * checkThatBossIsDownForMethod() opens the run and fetchEvents() sends the fetch; onFetch() then
 * repeats it, moves on to the probe or ends the run, and onProbe() ends it after the probe. Both
 * hand the outcome to report(), which clears the run's state and posts it. A non-zero methodType_
 * marks a run in progress. VavLastCalledCache stands apart and only counts calls against a time
 * window.
 */
#include "Classes/websession/recovery.h"

#include "Classes/websession/serverlocations.h"
#include "Classes/websession/vavsession.h"
#include "Classes/websession/wimurl.h"
#include "platform/foundation/clock.h"
#include "platform/foundation/notificationcenter.h"

UVOServerErrorRecoveryManager::UVOServerErrorRecoveryManager(VavSession* session) : session_(session) {}

UVOServerErrorRecoveryManager::~UVOServerErrorRecoveryManager() {
    *alive_ = false;
    resetVavRequest();
}

bool UVOServerErrorRecoveryManager::isErrorTimeOut(const std::optional<VavRequestError>& error) {
    return error && error->code == kTimeOutCode;
}

// Only method 1 starts a run, and only while methodType_ is 0. The count starts at 1, so the first
// fetch sent from here is attempt 2.
bool UVOServerErrorRecoveryManager::checkThatBossIsDownForMethod(int method) {
    if (!session_ || method != 1 || methodType_ != 0) {
        return false;
    }
    reInitData();
    methodType_ = method;
    attemptCount_ = 1;
    return checkFetchEvent();
}

bool UVOServerErrorRecoveryManager::checkFetchEvent() {
    fetchUrl_ = session_ ? session_->fetchUrl() : QString();
    return fetchEvents();
}

VavRequest* UVOServerErrorRecoveryManager::start(
    const QString& url,
    void (UVOServerErrorRecoveryManager::*answer)(VavRequest*, const std::optional<VavRequestError>&)) {
    auto* request = new VavRequest(session_);
    // The callback holds the manager only as a raw pointer; the weak pointer expires with alive_,
    // and an answer that comes after that is dropped.
    std::weak_ptr<bool> alive = alive_;
    request->setCompletion([this, alive, answer](VavRequest* r, const std::optional<VavRequestError>& error) {
        if (!alive.expired()) {
            (this->*answer)(r, error);
        }
    });
    request->setProperty("urlText", url);
    request->requestURL(QUrl(url));
    return request;
}

bool UVOServerErrorRecoveryManager::fetchEvents() {
    resetVavRequest();
    ++attemptCount_;
    if (fetchUrl_.isEmpty()) {
        return false;
    }
    auto* request = new VavRequest(session_);
    request->setPriority(1);
    request->setTimeout(185);
    request->setHttpHeaders({{"Accept-Encoding", "gzip"}});
    request->setProperty("urlText", fetchUrl_);
    std::weak_ptr<bool> alive = alive_;
    request->setCompletion([this, alive](VavRequest* r, const std::optional<VavRequestError>& error) {
        if (!alive.expired()) {
            onFetch(r, error);
        }
    });
    request_ = request;
    request->requestURL(QUrl(fetchUrl_));
    return true;
}

void UVOServerErrorRecoveryManager::onFetch(VavRequest* request,
                                            const std::optional<VavRequestError>& error) {
    // Cleared before anything else, or the resetVavRequest() in the next fetchEvents() would
    // cancel and reset the request whose completion is still running.
    if (request_ == request) {
        request_ = nullptr;
    }
    // Deletion waits for the event loop, so the request can still be read below.
    request->deleteLater();
    if (isErrorTimeOut(error)) {
        // Count 2 is the run's first fetch: its time-out sends another as 3, and a time-out at 3
        // turns to the probe.
        if (attemptCount_ == 3) {
            sendGetExpressionRequestForTest();
        } else {
            fetchEvents();
        }
        return;
    }
    if (error) {
        report(request->isCanceled() ? RecoveryOutcome::FetchCancelled : RecoveryOutcome::Failed,
               request->isCanceled() ? nullptr : request, error);
        return;
    }
    report(RecoveryOutcome::FetchAnswered, request, std::nullopt);
}

void UVOServerErrorRecoveryManager::sendGetExpressionRequestForTest() {
    resetVavRequest();
    start(VavEndpoints::current().apiBaseURL + QStringLiteral("expressions/get?f=json"),
          &UVOServerErrorRecoveryManager::onProbe);
}

void UVOServerErrorRecoveryManager::onProbe(VavRequest* request,
                                            const std::optional<VavRequestError>& error) {
    request->deleteLater();
    if (isErrorTimeOut(error)) {
        report(RecoveryOutcome::ProbeTimedOut, request, error);
    } else if (error) {
        report(RecoveryOutcome::Failed, request, error);
    } else {
        report(RecoveryOutcome::ProbeAnswered, nullptr, std::nullopt);
    }
}

void UVOServerErrorRecoveryManager::report(RecoveryOutcome outcome, VavRequest* request,
                                           const std::optional<VavRequestError>& error) {
    // Kept for the data map, because methodType_ is cleared before the post; a listener that
    // starts a run in answer finds the manager free.
    const int method = methodType_;
    // The run is over: the next time-out may start a new one.
    methodType_ = 0;
    attemptCount_ = 0;
    QVariantMap data{{QStringLiteral("statusCode"), int(outcome)}, {QStringLiteral("methodType"), method}};
    if (request) {
        data.insert(QStringLiteral("request"), request->property("urlText"));
    }
    if (error) {
        data.insert(QStringLiteral("error"), error->code);
    }
    platform::NotificationCenter::instance().post(kServerErrorRecoveryNotification, this,
                                                  {{QStringLiteral("data"), data}});
}

void UVOServerErrorRecoveryManager::cancel() {
    if (request_) {
        request_->setCompletion({});
        request_->cancelRequest();
    }
}

void UVOServerErrorRecoveryManager::resetVavRequest() {
    if (request_) {
        // The completion goes first, so that cancelling does not reach onFetch() as an outcome.
        request_->setCompletion({});
        request_->cancelRequest();
        request_->deleteLater();
        request_ = nullptr;
    }
}

void UVOServerErrorRecoveryManager::reInitData() {
    resetVavRequest();
    methodType_ = 0;
    attemptCount_ = 0;
}

// With 300 seconds and 2 tries, calls at 0 and 10 s pass, one at 20 s is refused, and one at 301 s
// opens a new window. The window runs from its first call: refused calls do not extend it, and
// second 300 still belongs to it.
bool VavLastCalledCache::meetsThreshold() {
    ++attempts_;
    const QDateTime now = platform::Clock::instance().now();
    // A window that is over opens a new one with this call, so recovery can run again later.
    if (!date_ || date_->secsTo(now) > seconds_) {
        date_ = now;
        attempts_ = 1;
        return true;
    }
    return attempts_ <= maxAttempts_;
}

void VavLastCalledCache::reset() {
    date_.reset();
    attempts_ = 0;
}

VavLastCalledCache& sessionAuthenticationThrottle() {
    static VavLastCalledCache throttle(300, 2);
    return throttle;
}
