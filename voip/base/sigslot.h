// Signals and slots of the call transport. A signal calls every connected slot in the order connected;
// an object that derives from has_slots is disconnected from every signal when it goes away, also
// while a signal is calling it or another slot, so that a slot may delete its own object. Connecting
// and emitting may happen on different threads; each signal and each has_slots guard their lists.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace sigslot {

class has_slots;

class signal_base {
public:
    virtual ~signal_base() = default;
    virtual void slot_disconnect(has_slots* slot) = 0;
};

class has_slots {
public:
    has_slots() = default;
    has_slots(const has_slots&) : has_slots() {}
    has_slots& operator=(const has_slots&) { return *this; }
    virtual ~has_slots() { disconnect_all(); }

    void signal_connect(signal_base* sender) {
        std::lock_guard<std::mutex> lock(mutex_);
        senders_.insert(sender);
    }
    void signal_disconnect(signal_base* sender) {
        std::lock_guard<std::mutex> lock(mutex_);
        senders_.erase(sender);
    }
    void disconnect_all() {
        std::set<signal_base*> senders;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            senders.swap(senders_);
        }
        for (signal_base* s : senders)
            s->slot_disconnect(this);
    }

private:
    std::mutex mutex_;
    std::set<signal_base*> senders_;
};

template <class... Args>
class signal : public signal_base {
public:
    signal() = default;
    signal(const signal&) = delete;
    signal& operator=(const signal&) = delete;
    ~signal() override { disconnect_all(); }

    template <class T>
    void connect(T* obj, void (T::*method)(Args...)) {
        add(obj, [obj, method](Args... args) { (obj->*method)(args...); });
    }
    // A function slot owned by `owner`: disconnected when the owner goes away.
    void connect(has_slots* owner, std::function<void(Args...)> fn) { add(owner, std::move(fn)); }

    void disconnect(has_slots* obj) {
        slot_disconnect(obj);
        obj->signal_disconnect(this);
    }
    void disconnect_all() {
        std::vector<std::shared_ptr<Conn>> conns;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            conns.swap(conns_);
        }
        std::set<has_slots*> owners;
        for (auto& c : conns) {
            c->alive.store(false);
            owners.insert(c->owner);
        }
        for (has_slots* o : owners)
            o->signal_disconnect(this);
    }
    bool is_empty() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return conns_.empty();
    }

    void operator()(Args... args) { emit(args...); }
    void emit(Args... args) {
        std::vector<std::shared_ptr<Conn>> conns;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            conns = conns_;
        }
        for (auto& c : conns) {
            if (c->alive.load())
                c->fn(args...);
        }
    }

    void slot_disconnect(has_slots* slot) override {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& c : conns_) {
            if (c->owner == slot)
                c->alive.store(false);
        }
        conns_.erase(std::remove_if(conns_.begin(), conns_.end(),
                                    [slot](const std::shared_ptr<Conn>& c) { return c->owner == slot; }),
                     conns_.end());
    }

private:
    struct Conn {
        has_slots* owner;
        std::function<void(Args...)> fn;
        std::atomic<bool> alive{true};
    };

    void add(has_slots* owner, std::function<void(Args...)> fn) {
        auto conn = std::make_shared<Conn>();
        conn->owner = owner;
        conn->fn = std::move(fn);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            conns_.push_back(std::move(conn));
        }
        owner->signal_connect(this);
    }

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Conn>> conns_;
};

} // namespace sigslot
