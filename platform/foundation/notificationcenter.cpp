/*
 * Keeps a shared list of subscriptions and delivers each posted notification to those whose name
 * and sender filters match. A post copies the matching entries out of the registry, then calls a
 * handler at once or queues it to its context's thread. Destroying a context, dropping a token,
 * removing an observer and destroying the centre all end a subscription through endEntry(). Where
 * the registry's mutex and an entry's are held together, the registry's is taken first, and
 * handlers run with neither held.
 */
#include "platform/foundation/notificationcenter.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThread>
#include <mutex>
#include <vector>

namespace platform {

struct Registry;

struct Subscription::Entry {
    QString name;
    const void* sender = nullptr;
    NotificationCenter::Handler handler;
    // Guards `alive` and the use of `context` by posting threads.
    std::mutex mutex;
    // Goes from true to false once and never back; a queued delivery checks it again just before
    // the handler would run.
    bool alive = true;
    QObject* context = nullptr;
    QMetaObject::Connection destroyedConnection;
    // Weak because the registry owns the entries: a strong pointer would form a cycle, and a token
    // may outlive the centre.
    std::weak_ptr<Registry> registry;

    bool matches(const Notification& n) const {
        // Reads without the entry's mutex: name and sender are set before the entry joins the
        // registry and don't change afterwards.
        return (name.isEmpty() || name == n.name) && (!sender || sender == n.sender);
    }
};

using EntryPtr = std::shared_ptr<Subscription::Entry>;

struct Registry {
    mutable std::mutex mutex;
    std::vector<EntryPtr> entries;

    void remove(const Subscription::Entry* entry) {
        std::lock_guard lock(mutex);
        std::erase_if(entries, [entry](const EntryPtr& e) { return e.get() == entry; });
    }
};

namespace {

// Ends a subscription: no delivery starts after this returns (on the context's thread).
void endEntry(const EntryPtr& entry) {
    QMetaObject::Connection connection;
    {
        std::lock_guard lock(entry->mutex);
        if (!entry->alive)
            return;
        // Clearing this first makes a second or concurrent call return early. The connection is
        // copied out so that the registry's mutex is taken only after this one is released;
        // removeObserver() nests them the other way round, and the two could deadlock.
        entry->alive = false;
        entry->context = nullptr;
        connection = entry->destroyedConnection;
    }
    QObject::disconnect(connection);
    if (auto registry = entry->registry.lock())
        registry->remove(entry.get());
}

void deliver(const EntryPtr& entry, const Notification& notification) {
    {
        std::lock_guard lock(entry->mutex);
        if (!entry->alive)
            return;
    }
    // Called without the mutex, which is not recursive: a handler may drop its own subscription,
    // and endEntry() locks it again.
    entry->handler(notification);
}

} // namespace

Subscription::Subscription(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
Subscription::Subscription(Subscription&& other) noexcept : entry_(std::move(other.entry_)) {}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        // Ends the subscription held so far before taking over the other; without the self-check,
        // a self-move would end it for nothing.
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

Subscription::~Subscription() {
    reset();
}

void Subscription::reset() {
    if (entry_)
        endEntry(entry_);
    entry_.reset();
}

// Can be false while the token is still held, once the context is destroyed or removeObserver()
// has ended the entry.
bool Subscription::isActive() const {
    if (!entry_)
        return false;
    std::lock_guard lock(entry_->mutex);
    return entry_->alive;
}

struct NotificationCenter::Impl {
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();

    EntryPtr add(const QString& name, QObject* context, Handler handler, const void* sender) {
        auto entry = std::make_shared<Subscription::Entry>();
        entry->name = name;
        entry->sender = sender;
        entry->handler = std::move(handler);
        entry->context = context;
        entry->registry = registry;
        if (context) {
            // Weak, so that the connection alone doesn't keep the entry and what its handler
            // captured alive.
            std::weak_ptr<Subscription::Entry> weak = entry;
            // Direct: runs on the context's thread as it is destroyed, before its queued events go.
            entry->destroyedConnection = QObject::connect(context, &QObject::destroyed, [weak] {
                if (auto e = weak.lock())
                    endEntry(e);
            });
        }
        std::lock_guard lock(registry->mutex);
        registry->entries.push_back(entry);
        return entry;
    }

    void post(const Notification& notification, bool alwaysQueued) {
        std::vector<EntryPtr> matching;
        {
            std::lock_guard lock(registry->mutex);
            for (const EntryPtr& entry : registry->entries)
                if (entry->matches(notification))
                    matching.push_back(entry);
        }
        QThread* current = QThread::currentThread();
        // A snapshot: a handler that ends its own or another subscription doesn't make the loop skip.
        for (const EntryPtr& entry : matching) {
            bool direct = false;
            {
                std::lock_guard lock(entry->mutex);
                if (!entry->alive)
                    continue;
                if (!entry->context) {
                    // Without a context there is no thread to queue to, so alwaysQueued has no
                    // effect here.
                    direct = true;
                } else if (!alwaysQueued && entry->context->thread() == current) {
                    direct = true;
                } else {
                    // Queued under the entry's mutex: a context being destroyed on another thread
                    // waits for it in endEntry(), so the pointer stays valid during this call. The
                    // captured entry keeps the handler alive until the event has gone.
                    QMetaObject::invokeMethod(
                        entry->context, [entry, notification] { deliver(entry, notification); },
                        Qt::QueuedConnection);
                }
            }
            if (direct)
                deliver(entry, notification);
        }
    }
};

NotificationCenter::NotificationCenter() : d(std::make_unique<Impl>()) {}

NotificationCenter::~NotificationCenter() {
    std::vector<EntryPtr> entries;
    {
        std::lock_guard lock(d->registry->mutex);
        // Copied because endEntry() locks the registry and erases from this very vector.
        entries = d->registry->entries;
    }
    for (const EntryPtr& entry : entries)
        endEntry(entry);
}

NotificationCenter& NotificationCenter::instance() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::observe(const QString& name, QObject* context, Handler handler, const void* sender) {
    if (!context)
        return; // nothing would ever end it
    // The returned pointer is dropped; the registry's own keeps the entry alive.
    d->add(name, context, std::move(handler), sender);
}

Subscription NotificationCenter::subscribe(const QString& name, QObject* context, Handler handler,
                                           const void* sender) {
    return Subscription(d->add(name, context, std::move(handler), sender));
}

void NotificationCenter::removeObserver(QObject* context, const QString& name) {
    if (!context)
        return;
    std::vector<EntryPtr> ending;
    {
        std::lock_guard lock(d->registry->mutex);
        for (const EntryPtr& entry : d->registry->entries) {
            std::lock_guard entryLock(entry->mutex);
            // Compares the subscribed name itself: removing "A" leaves an entry that was
            // subscribed with an empty name, although it receives "A" too.
            if (entry->context == context && (name.isEmpty() || entry->name == name))
                ending.push_back(entry);
        }
    }
    for (const EntryPtr& entry : ending)
        endEntry(entry);
}

void NotificationCenter::post(const Notification& notification) {
    d->post(notification, false);
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo) {
    d->post(Notification{name, sender, userInfo}, false);
}

void NotificationCenter::postQueued(const Notification& notification) {
    d->post(notification, true);
}

int NotificationCenter::subscriptionCount() const {
    std::lock_guard lock(d->registry->mutex);
    return static_cast<int>(d->registry->entries.size());
}

} // namespace platform
