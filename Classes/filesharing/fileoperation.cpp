/*
 * Carries one step of a file message from its start to its single outcome and tells the delegate
 * about both. Success, failure, cancel and retry all funnel into report(), which latches
 * finished_, stores the status code, runs the finish hook and then calls the delegate. The base
 * run() announces the start and returns 0, which the queue reads as a refused start, so a step
 * with real work returns its own non-zero value.
 */
#include "Classes/filesharing/fileoperation.h"

#include <utility>

MCFileSharingBaseOperation::MCFileSharingBaseOperation(MCMsgPtr message,
                                                       MISharingManagerOperationDelegate* delegate,
                                                       MCLimitedOperationQueue* queue)
    : msg_(std::move(message)), delegate_(delegate), queue_(queue) {
    // The message may be null. Otherwise the marks of an earlier failed or cancelled attempt go
    // before this one begins.
    if (msg_) {
        resetFailAndCancelSendingFlagsForMsg(*msg_);
    }
}

int MCFileSharingBaseOperation::run() {
    reportStart();
    return 0;
}

int MCFileSharingBaseOperation::cancel() {
    reportCancel();
    return 0;
}

void MCFileSharingBaseOperation::reportStart() {
    if (delegate_) {
        delegate_->operationDidStart(this);
    }
}

void MCFileSharingBaseOperation::report(std::int32_t code) {
    // The first outcome wins: a cancel after a success leaves the success code in place until
    // beginAgain() reopens the step.
    if (finished_) {
        return;
    }
    finished_ = true;
    statusCode_ = code;
    // The hook is taken out before it is called, so a second outcome after beginAgain() does not
    // run it again.
    if (auto hook = std::exchange(finishHook_, nullptr)) {
        hook();
    }
    if (delegate_) {
        delegate_->operationDidCompleted(this);
    }
}

void MCFileSharingBaseOperation::retryLater() {
    if (msg_) {
        // Counted before the report, so the delegate already sees the new number.
        msg_->setFileOperationRetryCount(msg_->fileOperationRetryCount() + 1);
    }
    report(filestatus::RetryLater);
}

QString MISharingManagerOperation::description() const {
    // This interface is not a QObject, so the cast goes sideways to the other base of the concrete
    // object.
    const auto* object = dynamic_cast<const QObject*>(this);
    const QString kind = object ? QString::fromLatin1(object->metaObject()->className())
                                : QStringLiteral("MISharingManagerOperation");
    const MCMsgPtr& message = msg();
    const QString about = message ? QStringLiteral("message %1 (type %2, file state %3, state %4)")
                                        .arg(message->localId())
                                        .arg(message->type())
                                        .arg(int(message->fileMessageState()))
                                        .arg(int(message->state()))
                                  : QStringLiteral("(none)");
    return QStringLiteral("%1, msg: %2").arg(kind, about);
}

void MCFileSharingBaseOperation::setResultInfoObject(const QVariant& value, const QString& key) {
    if (key.isEmpty()) {
        throw ArgumentException("fail to set a result info object for empty or nil key");
    }
    if (value.isValid()) {
        resultInfo_.insert(key, value);
    } else {
        resultInfo_.remove(key);
    }
}

void MCFileSharingBaseOperation::resetFailAndCancelSendingFlagsForMsg(MCMsg& message) {
    QVariantMap info = message.operationInfo();
    if (!info.contains(kFileSendingStateFlagsKey)) {
        return;
    }
    const qint64 flags = info.value(kFileSendingStateFlagsKey).toLongLong();
    // With flags 0x8C0 (failed, uploaded, upload started) this leaves 0xC0, so the upload's
    // progress survives.
    const qint64 cleared = flags & ~qint64(kSendingFailed | kSendingCancelled);
    if (cleared != flags) {
        info.insert(kFileSendingStateFlagsKey, cleared);
        message.setOperationInfo(info);
    }
}
