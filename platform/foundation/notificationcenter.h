// Named notifications between parts of the app that don't know each other: the core posts, the screens
// listen. Posting is allowed from any thread; each subscriber's handler runs on its own context's thread.
// A subscription ends when its context object is destroyed or its Subscription token is dropped, and a
// delivery still queued for an ended subscription is discarded.
#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

namespace platform {

// One posted notification. `sender` is an identity tag only (never dereferenced): subscribers may
// filter on it. Names are string constants declared once, by the component that posts them.
struct Notification {
    QString name;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

// Owning handle of a subscription: destroying or resetting it unsubscribes. Move-only. Destroy it on
// the subscriber's thread (a handler that is running at that moment on another thread finishes).
class Subscription {
public:
    Subscription() = default;
    Subscription(Subscription&&) noexcept;
    Subscription& operator=(Subscription&&) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    void reset();
    bool isActive() const;

    struct Entry;
    explicit Subscription(std::shared_ptr<Entry> entry);

private:
    std::shared_ptr<Entry> entry_;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The process-wide centre.
    static NotificationCenter& instance();

    // Calls `handler` on the thread of `context` for every notification called `name` (empty: every
    // name) and, when `sender` is not null, from that sender only. Lasts as long as `context`; ended
    // early by removeObserver(context).
    void observe(const QString& name, QObject* context, Handler handler, const void* sender = nullptr);

    // As observe(), but also ended when the returned token is dropped. With a null `context` the
    // handler runs directly on the posting thread.
    [[nodiscard]] Subscription subscribe(const QString& name, QObject* context, Handler handler,
                                         const void* sender = nullptr);

    // Ends every subscription of `context` (for `name` only, when given).
    void removeObserver(QObject* context, const QString& name = {});

    // Delivers to every matching subscriber: directly when its context lives on the calling thread,
    // otherwise queued to its thread. From one posting thread, each subscriber sees posts in order.
    void post(const Notification& notification);
    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});
    // As post(), but always queued, also for subscribers on the calling thread.
    void postQueued(const Notification& notification);

    // Number of live subscriptions (tests).
    int subscriptionCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
