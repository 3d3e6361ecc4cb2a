// Where work runs: the main queue (the GUI thread's event loop), serial queues (one named worker
// thread each, with an event loop, running posted work in order) and operation queues (a pool of
// workers running independent operations by priority, at most N at once). Serial and operation queues
// register with the shutdown coordinator, so an exiting process drains them before it stops them.
// Every member is thread-safe unless said otherwise.
#pragma once

#include "platform/foundation/clock.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

// True on the thread of the QCoreApplication (the GUI thread).
bool isMainThread();
// Runs `fn` on the main thread at its next event-loop turn (always queued, also from the main thread).
void runOnMainQueue(std::function<void()> fn);
// Runs `fn` on the main thread and waits for it; runs directly when called there.
void runOnMainQueueAndWait(const std::function<void()>& fn);

// A named worker thread with an event loop: work posted to it runs one at a time, first in first out.
// Objects that belong to the queue (sockets, timers) live on thread(); contextObject() is one of them.
class SerialQueue {
public:
    explicit SerialQueue(const QString& name);
    // Drains and stops the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    QString name() const;
    QThread* thread() const;
    // An object living on the worker thread, to use as a context for signals and Clock::callAfter.
    QObject* contextObject() const;
    bool isCurrent() const;

    // Queues `fn`; false (and `fn` dropped) once the queue has stopped.
    bool post(std::function<void()> fn);
    // Runs `fn` on the queue and waits for it; runs directly when called from the queue itself.
    // False when the queue has stopped.
    bool postAndWait(const std::function<void()>& fn);
    // Runs `fn` on the queue after `delayMs` through the system's clock.
    DelayedCall postAfter(std::int64_t delayMs, std::function<void()> fn);

    // Waits until everything posted before this call has run (runs nothing itself when called from the
    // queue: returns at once).
    void drain();
    // Drains, then ends the thread. Later posts are refused. Idempotent.
    void stop();
    bool isStopped() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

enum class OperationPriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

// Handle of one queued operation; copies share it. A default handle refers to nothing.
class OperationHandle {
public:
    OperationHandle() = default;
    // Asks the operation not to start, or (running) tells it through isCancelled().
    void cancel();
    bool isCancelled() const;
    bool isFinished() const;
    // Blocks until the operation has run or was dropped after a cancel.
    void wait() const;

    struct State;
    explicit OperationHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
    std::shared_ptr<State> state_;
};

// A pool of worker threads, started on demand, running operations by priority (then in order of
// addition), at most maxConcurrentCount() at once.
class OperationQueue {
public:
    explicit OperationQueue(const QString& name, int maxConcurrentCount = 1);
    // Cancels what has not started and waits for the running ones.
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    QString name() const;
    void setMaxConcurrentCount(int count);
    int maxConcurrentCount() const;

    // Queues `fn`; it receives its own handle, so a long operation can poll isCancelled(). A handle with
    // isCancelled() true is returned once the queue has stopped.
    OperationHandle add(std::function<void(const OperationHandle&)> fn,
                        OperationPriority priority = OperationPriority::Normal);
    OperationHandle add(std::function<void()> fn, OperationPriority priority = OperationPriority::Normal);

    // Operations waiting or running.
    int operationCount() const;
    // Cancels every operation that has not started and flags the running ones.
    void cancelAll();
    // Holds (true) or releases the start of new operations.
    void setSuspended(bool suspended);
    // Blocks until no operation waits or runs.
    void waitUntilAllOperationsAreFinished();
    // Lets queued work finish, then ends the workers; later additions are refused. Idempotent.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
