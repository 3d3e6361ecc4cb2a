// Outgoing STUN requests: each is sent, retransmitted on its own schedule and matched with its answer
// by transaction id. The manager and its requests live on one network thread; the manager's owner
// connects SignalSendPacket to the socket or port that carries the bytes.
#pragma once

#include "voip/base/sigslot.h"
#include "voip/base/thread.h"
#include "voip/p2p/stun.h"

#include <map>
#include <memory>
#include <string>

namespace cricket {

class StunRequest;

class StunRequestManager {
public:
    explicit StunRequestManager(talk_base::Thread* thread);
    // Deletes every pending request.
    ~StunRequestManager();

    void Send(StunRequest* request) { SendDelayed(request, 0); }
    // Takes the request; it is deleted once answered or timed out.
    void SendDelayed(StunRequest* request, int delay);
    void Remove(StunRequest* request);
    void Clear();
    bool HasRequest(const std::string& id) const { return requests_.count(id) > 0; }
    bool empty() const { return requests_.empty(); }

    // Hands an answer to the request it answers; false when no request matches or its type fits none
    // of the request's answers (the request then stays pending).
    bool CheckResponse(StunMessage* msg);
    // The same for raw bytes: parsed only when bytes 8 to 19 name a pending request.
    bool CheckResponse(const char* data, size_t size);

    talk_base::Thread* thread() const { return thread_; }

    // (bytes, size, request)
    sigslot::signal<const void*, size_t, StunRequest*> SignalSendPacket;

private:
    talk_base::Thread* thread_;
    std::map<std::string, StunRequest*> requests_;
};

class StunRequest : public talk_base::MessageHandler {
public:
    StunRequest();
    virtual ~StunRequest();

    const std::string& id() const { return msg_->transaction_id(); }
    uint16_t type() const { return msg_->type(); }
    const StunMessage* msg() const { return msg_.get(); }
    // Milliseconds since the last send.
    uint32_t Elapsed() const;

protected:
    friend class StunRequestManager;
    // Fills in the message (type and attributes) before the first send.
    virtual void Prepare(StunMessage* request) { (void)request; }
    virtual void OnResponse(StunMessage* response) { (void)response; }
    virtual void OnErrorResponse(StunMessage* response) { (void)response; }
    virtual void OnTimeout() {}
    // Delay before the next send: 100 ms doubling up to 1600 ms; after the ninth send the request times
    // out 1600 ms later.
    virtual int GetNextDelay();

    void OnMessage(talk_base::Message* msg) override;
    StunMessage* mutable_msg() { return msg_.get(); }

    int count_ = 0;
    bool timeout_ = false;

private:
    StunRequestManager* manager_ = nullptr;
    std::unique_ptr<StunMessage> msg_;
    uint32_t tstamp_ = 0;
};

} // namespace cricket
