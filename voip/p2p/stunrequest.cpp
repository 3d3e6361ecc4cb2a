/*
 * Keeps pending STUN requests in a map keyed by transaction id, resends each on a timer and ends
 * it with an answer or a timeout. SendDelayed registers a request and queues its first timer
 * message; OnMessage then sends and queues the next one until the schedule runs out. CheckResponse
 * finds the request by id, calls its handler and deletes it. A request's destructor unregisters it
 * through the manager, so the manager must outlive its requests.
 */
#include "voip/p2p/stunrequest.h"

#include "voip/base/helpers.h"
#include "voip/base/timeutils.h"

#include <algorithm>
#include <vector>

namespace cricket {

namespace {
constexpr uint32_t kMsgStunSend = 1;
constexpr int kMaxSends = 9;
} // namespace

StunRequestManager::StunRequestManager(talk_base::Thread* thread) : thread_(thread) {}

StunRequestManager::~StunRequestManager() {
    Clear();
}

void StunRequestManager::SendDelayed(StunRequest* request, int delay) {
    request->manager_ = this;
    if (request->type() == 0)
        request->Prepare(request->mutable_msg());
    // Prepare comes first, since the id is the map key and must not change once the request is
    // registered.
    requests_[request->id()] = request;
    thread_->PostDelayed(delay, request, kMsgStunSend);
}

void StunRequestManager::Remove(StunRequest* request) {
    auto it = requests_.find(request->id());
    if (it != requests_.end() && it->second == request) {
        requests_.erase(it);
        thread_->Clear(request);
    }
}

void StunRequestManager::Clear() {
    // Deleting a request erases its map entry and would invalidate the loop's iterator, so the
    // pointers are copied out first.
    std::vector<StunRequest*> doomed;
    for (auto& [id, request] : requests_)
        doomed.push_back(request);
    for (StunRequest* r : doomed)
        delete r; // removes itself
    requests_.clear();
}

bool StunRequestManager::CheckResponse(StunMessage* msg) {
    auto it = requests_.find(msg->transaction_id());
    if (it == requests_.end())
        return false;
    StunRequest* request = it->second;
    if (msg->type() == GetStunResponseType(request->type())) {
        request->OnResponse(msg);
    } else if (msg->type() == GetStunErrorResponseType(request->type())) {
        request->OnErrorResponse(msg);
    } else {
        return false;
    }
    // The handler must leave the request alive, as it is deleted here.
    delete request;
    return true;
}

bool StunRequestManager::CheckResponse(const char* data, size_t size) {
    if (size < kStunHeaderSize)
        return false;
    const std::string id(data + 8, kStunTransactionIdLength);
    if (!requests_.count(id))
        return false;
    talk_base::ByteBuffer buf(data, size);
    StunMessage msg;
    if (!msg.Read(&buf))
        return false;
    return CheckResponse(&msg);
}

StunRequest::StunRequest() : msg_(std::make_unique<StunMessage>()) {
    msg_->SetTransactionID(talk_base::CreateRandomString(kStunTransactionIdLength));
}

StunRequest::~StunRequest() {
    if (manager_) {
        manager_->Remove(this);
        manager_->thread()->Clear(this);
    }
}

uint32_t StunRequest::Elapsed() const {
    return talk_base::TimeSince(tstamp_);
}

// Nine sends wait 100 + 200 + 400 + 800 + 5 * 1600 = 9500 ms in all. The flag set on the ninth
// call makes the next timer message the timeout instead of a tenth send.
int StunRequest::GetNextDelay() {
    const int delay = 100 * std::min(1 << count_, 16);
    count_ += 1;
    if (count_ == kMaxSends)
        timeout_ = true;
    return delay;
}

void StunRequest::OnMessage(talk_base::Message* msg) {
    if (msg->message_id != kMsgStunSend)
        return;
    if (timeout_) {
        OnTimeout();
        delete this;
        return;
    }
    tstamp_ = talk_base::Time();
    talk_base::ByteBuffer buf;
    msg_->Write(&buf);
    manager_->SignalSendPacket(buf.Data(), buf.Length(), this);
    manager_->thread()->PostDelayed(GetNextDelay(), this, kMsgStunSend);
}

} // namespace cricket
