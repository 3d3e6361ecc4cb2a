// A server's hold on a message that it delivered and keeps until the receiver says it is safe: KVIM's
// stored offline messages and the UVO fetch's events. The session makes one per message and hands it
// along with the message; whoever has written the message to disk (or has decided to drop it) confirms
// it, and only then does the session tell the server to let the message go. A receipt that is never
// confirmed costs a second delivery at the next sign-in, never a lost message. Any thread; the release
// runs at most once, on the confirming thread, and must only post work to the session's own thread.
#pragma once

#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <atomic>
#include <functional>
#include <memory>

class MessageReceipt {
public:
    explicit MessageReceipt(std::function<void()> release) : release_(std::move(release)) {}
    MessageReceipt(const MessageReceipt&) = delete;
    MessageReceipt& operator=(const MessageReceipt&) = delete;

    void confirm() {
        if (!done_.exchange(true) && release_)
            release_();
    }
    bool confirmed() const { return done_; }

private:
    std::atomic<bool> done_{false};
    const std::function<void()> release_;
};

using MessageReceiptPtr = std::shared_ptr<MessageReceipt>;

// Confirms a receipt that may be absent (messages that the server does not keep have none).
inline void confirmReceipt(const MessageReceiptPtr& receipt) {
    if (receipt)
        receipt->confirm();
}

// A receipt made by an object that lives and dies on `thread` (whose `alive` flag it keeps): the
// confirmation runs `release` there, and only while the object still exists (checked there, where it
// holds).
inline MessageReceiptPtr receiptOnThread(QMEmbeddedThread* thread, std::weak_ptr<bool> alive,
                                         std::function<void()> release) {
    return std::make_shared<MessageReceipt>([thread, alive, release] {
        auto run = [alive, release] {
            if (alive.lock())
                release();
        };
        if (thread->isCurrent())
            run();
        else
            thread->post(run);
    });
}
