// Threads of the call transport: each runs its own event loop (so that Qt sockets created on it work)
// and a queue of numbered messages for message handlers, posted at once or after a delay, or sent
// synchronously. Delays follow the transport clock (timeutils.h). A Thread object is made and deleted
// on one thread; Post, Send and Clear may be called from any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace talk_base {

class MessageHandler;

class MessageData {
public:
    virtual ~MessageData() = default;
};

template <class T>
class TypedMessageData : public MessageData {
public:
    explicit TypedMessageData(const T& data) : data_(data) {}
    const T& data() const { return data_; }
    T& data() { return data_; }

private:
    T data_;
};

// Owns the object it carries: deleting the message deletes it (used for deferred deletion).
template <class T>
class ScopedMessageData : public MessageData {
public:
    explicit ScopedMessageData(T* data) : data_(data) {}
    T* data() const { return data_.get(); }
    T* release() { return data_.release(); }

private:
    std::unique_ptr<T> data_;
};

constexpr uint32_t MQID_ANY = 0xFFFFFFFF;
constexpr uint32_t MQID_DISPOSE = 0xFFFFFFFE;

struct Message {
    MessageHandler* phandler = nullptr;
    uint32_t message_id = 0;
    MessageData* pdata = nullptr;
};

class MessageHandler {
public:
    // A handler that goes away takes its pending messages on every thread with it.
    virtual ~MessageHandler();
    virtual void OnMessage(Message* msg) = 0;
};

class Thread {
public:
    explicit Thread(const std::string& name = std::string());
    // Stops and joins the thread; messages still queued are deleted without running.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    const std::string& name() const { return name_; }
    bool Start();
    void Stop();
    bool IsRunning() const;
    bool IsCurrent() const { return Current() == this; }
    static Thread* Current();

    void Post(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);
    void PostDelayed(int delayMs, MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);
    // At `whenMs` of TimeMillis()'s clock (at once when that has passed): a time worked out from an
    // earlier reading of the clock stays exact however late the post comes.
    void PostAt(int64_t whenMs, MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);
    // Runs the message on this thread and returns when it has run (at once when called on this thread).
    // A thread that has stopped runs nothing; the data is deleted.
    void Send(MessageHandler* handler, uint32_t id = 0, MessageData* data = nullptr);
    // Removes the pending messages of `handler` (every handler when null) with `id` (every id with
    // MQID_ANY). Removed messages go to `removed` when given, else their data is deleted.
    void Clear(MessageHandler* handler, uint32_t id = MQID_ANY, std::list<Message>* removed = nullptr);
    // Deletes `doomed` later on this thread (or now, when the thread has stopped).
    template <class T>
    void Dispose(T* doomed) {
        if (doomed)
            Post(nullptr, MQID_DISPOSE, new ScopedMessageData<T>(doomed));
    }

    // Function forms of Send and Post, for code that has no handler of its own.
    void Invoke(const std::function<void()>& fn);
    void PostTask(std::function<void()> fn, int delayMs = 0);

    // How many messages wait (for tests).
    size_t size() const;

    // Wakes every thread so that it looks at its queue again (the fake clock moved).
    static void WakeAll();
    // Clears `handler`'s messages on every thread, pending synchronous ones included (their senders
    // return), and waits until no other thread runs one of them. Called from a handler's destructor,
    // the first thing when its messages run on another thread: once it returns, none of them starts
    // or still runs. A handler destroyed from inside one of its own messages does not wait for itself.
    static void ClearEverywhere(MessageHandler* handler);

    struct Impl;

private:
    friend struct Impl;
    void Dispatch(Message* msg);
    void Wake();

    std::string name_;
    std::shared_ptr<Impl> impl_; // shared: a handler that goes away may still wait on it
};

} // namespace talk_base
