// One step of a file message's transfer (prepare, upload, availability check, link sending, host
// description, thumbnail, download) as an operation that a limited queue creates and starts, and that
// reports exactly one outcome (success, failure, cancel or retry later) with its status code to the
// file sharing manager. Main thread: operations start there and their network replies arrive there;
// heavy work (digests, conversions) runs on a worker and reports back to the main thread.
#pragma once

#include "Classes/filesharing/filestates.h"
#include "Classes/messages/message/mcmsg.h"

#include <QObject>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <stdexcept>

class MCLimitedOperationQueue;
class MISharingManagerOperation;

// A result info asked to be kept under an empty key (a fault of the caller's).
class ArgumentException : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
    static constexpr const char* kName = "ArgumentException";
};

class MISharingManagerOperationDelegate {
public:
    virtual ~MISharingManagerOperationDelegate() = default;
    virtual void operationDidStart(MISharingManagerOperation* operation) = 0;
    // Every outcome ends here; the outcome is the operation's status code.
    virtual void operationDidCompleted(MISharingManagerOperation* operation) = 0;
    void operationNeedRetry(MISharingManagerOperation* operation) { operationDidCompleted(operation); }
    void operationDidFinish(MISharingManagerOperation* operation) { operationDidCompleted(operation); }
    void operationDidCancel(MISharingManagerOperation* operation) { operationDidCompleted(operation); }
    void operationDidFail(MISharingManagerOperation* operation) { operationDidCompleted(operation); }
};

class MISharingManagerOperation {
public:
    virtual ~MISharingManagerOperation() = default;
    virtual long state() const { return 0; }
    // Zero: the operation could not start (the queue drops it and reports the message as refused).
    virtual int run() = 0;
    virtual int cancel() = 0;
    virtual int suspend() { return 0; }
    virtual int resume() { return 0; }
    virtual const MCMsgPtr& msg() const = 0;
    virtual std::int32_t statusCode() const = 0;
    virtual QVariantMap resultInfo() const { return {}; }
    virtual MISharingManagerOperationDelegate* delegate() const = 0;
    virtual MCLimitedOperationQueue* queue() const = 0;
    // "<kind>, msg: <message>" for logs.
    virtual QString description() const;
};

class MCFileSharingBaseOperation : public QObject, public MISharingManagerOperation {
    Q_OBJECT
public:
    MCFileSharingBaseOperation(MCMsgPtr message, MISharingManagerOperationDelegate* delegate,
                               MCLimitedOperationQueue* queue);

    int run() override;
    int cancel() override;
    const MCMsgPtr& msg() const override { return msg_; }
    std::int32_t statusCode() const override { return statusCode_; }
    void setStatusCode(std::int32_t code) { statusCode_ = code; }
    QVariantMap resultInfo() const override { return resultInfo_; }
    MISharingManagerOperationDelegate* delegate() const override { return delegate_; }
    MCLimitedOperationQueue* queue() const override { return queue_; }
    // True once the outcome went out: later reports are dropped, so no step ends twice.
    bool isFinished() const { return finished_; }
    // Called once when the operation reports its end (the file agent revokes a transfer's activity).
    void setFinishHook(std::function<void()> hook) { finishHook_ = std::move(hook); }
    // The message was deleted: whatever the step still reports goes nowhere.
    void setDelegateDetached() { delegate_ = nullptr; }

    void reportStart();
    void reportSuccess() { report(filestatus::OK); }
    void reportCancel() { report(filestatus::Cancelled); }
    void reportFail() { report(filestatus::Failed); }
    virtual void reportFailWithStatusCode(std::int32_t code) { report(code); }
    // Counts one automatic retry and reports 290.
    virtual void retryLater();
    // Keeps a value of the step's result (an invalid value removes the key). An empty key throws
    // ArgumentException.
    void setResultInfoObject(const QVariant& value, const QString& key);

    // The sending flags that the steps keep in the operation info.
    static constexpr long kSendingUploadStarted = 0x40;
    static constexpr long kSendingUploaded = 0x80;
    static constexpr long kSendingFailed = 0x800;
    static constexpr long kSendingCancelled = 0x1000;
    // Clears the failed and cancelled bits of "fileSendingStateFlags".
    static void resetFailAndCancelSendingFlagsForMsg(MCMsg& message);

protected:
    void report(std::int32_t code);
    // A step that ended is started again by hand (a responder's accept after a failure): it reports
    // its next outcome.
    void beginAgain() {
        finished_ = false;
        statusCode_ = 0;
    }

    MCMsgPtr msg_;

private:
    MISharingManagerOperationDelegate* delegate_;
    MCLimitedOperationQueue* queue_;
    std::int32_t statusCode_ = 0;
    QVariantMap resultInfo_;
    bool finished_ = false;
    std::function<void()> finishHook_;
};

inline const QString kFileSendingStateFlagsKey = QStringLiteral("fileSendingStateFlags");
inline const QString kFileOperationFlagsKey = QStringLiteral("fileOperationFlags");
inline const QString kFileRetryTimeoutKey = QStringLiteral("file_retry_timeout");
