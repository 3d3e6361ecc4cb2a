// The observer bus that carries every core event to the thread of each listener.
//
// An event interface T derives from CBL::ObserverBase<T>; its virtual handle methods carry the events
// and their base bodies broadcast (see IncomingMessageObserver for the shape). A listener derives from
// T, overrides what it cares about, and receives every event on the thread it was constructed on:
// directly when the event is raised on that thread, posted to that thread's queue otherwise, and not at
// all once that thread has ended. Raising is calling the method on T::instance(), the forwarder, which
// exists from the first call on (raising with no listener does nothing).
//
// Guarantees: for one listener, events raised from one thread arrive in the order they were raised. A
// listener constructed during a broadcast does not get that event; one removed during a broadcast (also
// by itself) gets nothing more, and the others still get it. A listener destroyed while deliveries
// for it wait in a queue gets none of them. Destroy a listener on its own thread.
#pragma once

#include "qmlib/combaselib/threads/qmembeddedthread.h"

#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>

namespace CBL {

struct Uid {
    Uid() = default;
    Uid(QString n) : name(std::move(n)) {}
    Uid(const char* n) : name(QString::fromLatin1(n)) {}
    QString name;
    friend bool operator==(const Uid& a, const Uid& b) { return a.name == b.name; }
};

// Identity of an event interface: its module ("improfileslib", "mpl") and its class name.
struct ModuleUid {
    ModuleUid() = default;
    ModuleUid(Uid m, Uid c) : module(std::move(m)), className(std::move(c)) {}
    Uid module;
    Uid className;
    friend bool operator==(const ModuleUid& a, const ModuleUid& b) {
        return a.module == b.module && a.className == b.className;
    }
};

// Base of every observer.
class ObserverUid {
public:
    virtual ~ObserverUid() = default;
    virtual ModuleUid uid() const = 0;
    // Set once a protocol interface adopted the observer as its own: broadcasts then skip it, because
    // the interface calls it directly.
    bool isBoundToInterface() const { return boundToInterface_.load(std::memory_order_acquire); }
    void setBoundToInterface(bool bound) { boundToInterface_.store(bound, std::memory_order_release); }

private:
    std::atomic<bool> boundToInterface_{false};
};

template <typename T>
class ObserverBase;

} // namespace CBL

// The list side of an interface, used in its forwarder instance.
template <typename T>
class ObserverForwarder {
public:
    ObserverForwarder() = default;
    ObserverForwarder(const ObserverForwarder&) = delete;
    ObserverForwarder& operator=(const ObserverForwarder&) = delete;

    int observerCount() const {
        std::lock_guard<std::recursive_mutex> g(lock_);
        return int(observers_.size());
    }

protected:
    // Delivers one bound call to a listener: dropped when its thread has ended, run now when the
    // calling thread is the listener's, posted otherwise (and then dropped if the listener is gone).
    void perform_call(CBL::ObserverBase<T>* listener, std::function<void()> call);

    // Listeners by their base part: a listener registers before its own class is constructed and
    // leaves after it has been destroyed.
    QList<CBL::ObserverBase<T>*> observers_;
    mutable std::recursive_mutex lock_;
};

namespace CBL {

template <typename T>
class ObserverBase : public ObserverUid, public ObserverForwarder<T> {
public:
    // A listener (isForwarder false), registered with T's forwarder and bound to the calling thread; or
    // the forwarder itself.
    ObserverBase(bool isForwarder, const char* className);
    ~ObserverBase() override;

    // The forwarder of T: raise an event by calling its handle method here. Never null.
    static T* instance() {
        static T* forwarder = new T(true);
        return forwarder;
    }
    ModuleUid uid() const override { return T::moduleUid(); }
    const QString& className() const { return className_; }
    bool isForwarder() const { return isForwarder_; }
    // The thread on which this listener receives its events.
    QMEmbeddedThread* thread() const { return thread_; }

protected:
    // The body of every handle method: hands the call, with its own copy of every argument, to each
    // registered listener. On a listener (whose own list is empty) it does nothing.
    template <typename... P>
    void broadcast(void (T::*method)(P...), std::type_identity_t<P>... args);

private:
    friend class ObserverForwarder<T>;
    QString className_;
    bool isForwarder_ = false;
    QMEmbeddedThread* thread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

template <typename T>
ObserverBase<T>::ObserverBase(bool isForwarder, const char* className)
    : className_(QString::fromLatin1(className)), isForwarder_(isForwarder) {
    if (isForwarder_)
        return;
    thread_ = QMThreadsPool::instance()->currentThread();
    T* forwarder = instance();
    std::lock_guard<std::recursive_mutex> g(forwarder->lock_);
    forwarder->observers_.append(this);
}

template <typename T>
ObserverBase<T>::~ObserverBase() {
    if (isForwarder_)
        return;
    alive_->store(false, std::memory_order_release);
    T* forwarder = instance();
    std::lock_guard<std::recursive_mutex> g(forwarder->lock_);
    forwarder->observers_.removeAll(this);
}

template <typename T>
template <typename... P>
void ObserverBase<T>::broadcast(void (T::*method)(P...), std::type_identity_t<P>... args) {
    QList<ObserverBase<T>*> snapshot;
    {
        std::lock_guard<std::recursive_mutex> g(this->lock_);
        if (this->observers_.isEmpty())
            return;
        snapshot = this->observers_;
    }
    const auto values = std::make_tuple(std::decay_t<P>(args)...);
    for (ObserverBase<T>* listener : snapshot) {
        std::lock_guard<std::recursive_mutex> g(this->lock_);
        if (!this->observers_.contains(listener) || listener->isBoundToInterface())
            continue;
        // The listener is cast to its class only when the call runs, and only while it is alive.
        this->perform_call(listener, [alive = listener->alive_, listener, method, copy = values]() mutable {
            if (!alive->load(std::memory_order_acquire))
                return;
            T* target = static_cast<T*>(listener);
            std::apply([&](auto&... a) { (target->*method)(a...); }, copy);
        });
    }
}

} // namespace CBL

// Opens the body of an event interface: its constructor (listener by default, forwarder with true) and
// its identity. Everything after it is public.
//     class PresenceObserver : public CBL::ObserverBase<PresenceObserver> {
//         CBL_OBSERVER(PresenceObserver, "improfileslib")
//         virtual void handlePresence(IMContactHandle c) { broadcast(&PresenceObserver::handlePresence, c); }
//     };
#define CBL_OBSERVER(Class, Module)                                                                          \
public:                                                                                                      \
    explicit Class(bool isForwarder = false) : CBL::ObserverBase<Class>(isForwarder, #Class) {}              \
    static CBL::ModuleUid moduleUid() {                                                                      \
        return CBL::ModuleUid(Module, #Class);                                                               \
    }

template <typename T>
void ObserverForwarder<T>::perform_call(CBL::ObserverBase<T>* listener, std::function<void()> call) {
    QMEmbeddedThread* target = listener->thread_;
    if (!target || !target->isRunning())
        return;
    if (target->isCurrent())
        call();
    else
        target->post(std::move(call));
}
