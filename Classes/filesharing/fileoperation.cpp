#include "Classes/filesharing/fileoperation.h"

#include <utility>

MCFileSharingBaseOperation::MCFileSharingBaseOperation(MCMsgPtr message,
                                                       MISharingManagerOperationDelegate* delegate,
                                                       MCLimitedOperationQueue* queue)
    : msg_(std::move(message)), delegate_(delegate), queue_(queue) {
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
    if (finished_) {
        return;
    }
    finished_ = true;
    statusCode_ = code;
    if (auto hook = std::exchange(finishHook_, nullptr)) {
        hook();
    }
    if (delegate_) {
        delegate_->operationDidCompleted(this);
    }
}

void MCFileSharingBaseOperation::retryLater() {
    if (msg_) {
        msg_->setFileOperationRetryCount(msg_->fileOperationRetryCount() + 1);
    }
    report(filestatus::RetryLater);
}

void MCFileSharingBaseOperation::setResultInfoObject(const QVariant& value, const QString& key) {
    if (key.isEmpty()) {
        return;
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
    const qint64 cleared = flags & ~qint64(kSendingFailed | kSendingCancelled);
    if (cleared != flags) {
        info.insert(kFileSendingStateFlagsKey, cleared);
        message.setOperationInfo(info);
    }
}
