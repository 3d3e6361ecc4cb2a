// The senders and responders of single messages: the object that carries out the network work of
// sending one outgoing message, or of receiving the content of one incoming message, and reports
// progress and the result back to it (its "sink"). The sink is held weakly: a message that is gone, or
// that let its sender go, hears nothing more. Main thread, except that results may be reported from any
// thread.
#pragma once

#include <QVariant>
#include <cstdint>
#include <memory>
#include <mutex>

// How a sender or responder reports to its message.
class MIMsgProcessSink {
public:
    virtual ~MIMsgProcessSink() = default;
    virtual void resetProgress() = 0;
    virtual void onProgress(std::uint32_t amount, std::uint32_t total) = 0;
    virtual void onResult(std::int32_t code, const QVariant& info) = 0;
};

class MIMsgSenderDelegate {
public:
    virtual ~MIMsgSenderDelegate() = default;
    virtual std::int32_t doSend() = 0;
    virtual void doCancelSending() = 0;
    virtual void handleMessageDeleted() {}
};

class MIMsgResponderDelegate {
public:
    virtual ~MIMsgResponderDelegate() = default;
    virtual std::int32_t doAccept() = 0;
    virtual void doReject(std::int32_t code) = 0;
    virtual void handleMessageDeleted() {}
};

// Common to senders and responders: the weakly held sink, which a result clears.
class MCMsgActivator : public std::enable_shared_from_this<MCMsgActivator> {
public:
    virtual ~MCMsgActivator() = default;
    void setMsgProcessSink(std::weak_ptr<MIMsgProcessSink> sink);
    std::shared_ptr<MIMsgProcessSink> msgProcessSink() const;

protected:
    // Progress reaches the sink on the main thread, later; a sink cleared meanwhile gets nothing.
    void reportProgress(std::uint32_t amount, std::uint32_t total);
    // The result reaches the sink at most once, on the calling thread; the sink is cleared first.
    void reportResult(std::int32_t code, const QVariant& info);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<MIMsgProcessSink> sink_;
};

class MCMsgSender : public MCMsgActivator {
public:
    // Null for a null delegate. The delegate must outlive the sender (it is usually the sender's owner
    // or a subclass of it).
    static std::shared_ptr<MCMsgSender> create(MIMsgSenderDelegate* delegate);
    explicit MCMsgSender(MIMsgSenderDelegate* delegate) : delegate_(delegate) {}

    std::int32_t send();
    void cancelSending();
    void handleMessageDeleted();
    void onSendProgress(std::uint32_t amount, std::uint32_t total) { reportProgress(amount, total); }
    void onSendResult(std::int32_t code, const QVariant& info = {}) { reportResult(code, info); }

private:
    MIMsgSenderDelegate* delegate_;
};

class MCMsgResponder : public MCMsgActivator {
public:
    static std::shared_ptr<MCMsgResponder> create(MIMsgResponderDelegate* delegate);
    explicit MCMsgResponder(MIMsgResponderDelegate* delegate) : delegate_(delegate) {}

    // Unless the answer is "accepted later" the work ends here and the sink is let go.
    std::int32_t accept();
    void reject(std::int32_t code);
    void handleMessageDeleted();
    void onReceiveProgress(std::uint32_t amount, std::uint32_t total) { reportProgress(amount, total); }
    void onReceiveResult(std::int32_t code, const QVariant& info = {}) { reportResult(code, info); }

private:
    MIMsgResponderDelegate* delegate_;
};
