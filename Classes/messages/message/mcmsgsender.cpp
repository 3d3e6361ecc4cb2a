/*
 * Passes send, cancel, accept and reject calls to a raw delegate pointer and carries progress and
 * results back to a weakly held sink. The mutex guards just the sink pointer and is released
 * before sink or delegate code runs. Progress hops to the main queue while a result is delivered
 * directly, so a result can overtake progress queued before it.
 */
#include "Classes/messages/message/mcmsgsender.h"

#include "Classes/messages/processing/msgkinds.h"
#include "platform/foundation/queues.h"

void MCMsgActivator::setMsgProcessSink(std::weak_ptr<MIMsgProcessSink> sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

std::shared_ptr<MIMsgProcessSink> MCMsgActivator::msgProcessSink() const {
    std::lock_guard lock(mutex_);
    return sink_.lock();
}

void MCMsgActivator::reportProgress(std::uint32_t amount, std::uint32_t total) {
    if (!msgProcessSink()) {
        return;
    }
    // Held weakly so that a queued report does not prolong the activator's life.
    std::weak_ptr<MCMsgActivator> self = weak_from_this();
    platform::runOnMainQueue([self, amount, total] {
        const std::shared_ptr<MCMsgActivator> activator = self.lock();
        if (!activator) {
            return;
        }
        // The sink as it is now: a cancel in between has cleared it.
        if (const std::shared_ptr<MIMsgProcessSink> sink = activator->msgProcessSink()) {
            sink->onProgress(amount, total);
        }
    });
}

void MCMsgActivator::reportResult(std::int32_t code, const QVariant& info) {
    std::shared_ptr<MIMsgProcessSink> sink;
    {
        // Taking and clearing under one lock means that of two threads reporting at once, the
        // second finds no sink.
        std::lock_guard lock(mutex_);
        sink = sink_.lock();
        sink_.reset();
    }
    if (sink) {
        // The sink may drop its last reference to this activator inside onResult.
        const std::shared_ptr<MCMsgActivator> keepAlive = shared_from_this();
        sink->onResult(code, info);
    }
}

std::shared_ptr<MCMsgSender> MCMsgSender::create(MIMsgSenderDelegate* delegate) {
    return delegate ? std::make_shared<MCMsgSender>(delegate) : nullptr;
}

std::int32_t MCMsgSender::send() {
    return delegate_->doSend();
}

void MCMsgSender::cancelSending() {
    // The sink is still set here, so a result reported during the cancel gets through; later ones
    // do not.
    delegate_->doCancelSending();
    setMsgProcessSink({});
}

void MCMsgSender::handleMessageDeleted() {
    delegate_->handleMessageDeleted();
}

std::shared_ptr<MCMsgResponder> MCMsgResponder::create(MIMsgResponderDelegate* delegate) {
    return delegate ? std::make_shared<MCMsgResponder>(delegate) : nullptr;
}

std::int32_t MCMsgResponder::accept() {
    const std::int32_t result = delegate_->doAccept();
    // Any other code reaches the caller as the return value alone.
    if (result != MCMsgResult::AcceptedLater) {
        setMsgProcessSink({});
    }
    return result;
}

void MCMsgResponder::reject(std::int32_t code) {
    delegate_->doReject(code);
    setMsgProcessSink({});
}

void MCMsgResponder::handleMessageDeleted() {
    delegate_->handleMessageDeleted();
}
