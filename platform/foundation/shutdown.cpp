#include "platform/foundation/shutdown.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <semaphore.h>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

int signalPipe[2] = {-1, -1};
std::atomic<int> signalsSeen{0};
std::atomic<int> firstSignal{0};
sem_t watchdogWake;

void onSignal(int number) {
    // A second signal while the first is being handled: the user insists, end at once.
    if (signalsSeen.fetch_add(1) > 0) {
        std::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    const char byte = static_cast<char>(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    firstSignal.store(number);
    sem_post(&watchdogWake);
}

// Ends the process by the signal's default action.
[[noreturn]] void endBySignal(int number) {
    std::signal(number, SIG_DFL);
    ::kill(::getpid(), number);
    ::_exit(128 + number);
}

} // namespace

struct Shutdown::Impl {
    struct Step {
        StepId id;
        ShutdownPhase phase;
        QString name;
        std::function<void()> fn;
    };
    mutable std::recursive_mutex mutex;
    std::vector<Step> steps;
    std::set<StepId> done;
    StepId nextId = 1;
    std::atomic<int> state{0}; // 0 idle, 1 running, 2 finished
    QSocketNotifier* notifier = nullptr;
};

Shutdown::Shutdown() : d(std::make_unique<Impl>()) {}
Shutdown::~Shutdown() = default;

Shutdown& Shutdown::instance() {
    // Never destroyed: queues living in other statics remove their steps after main() returns.
    static Shutdown* shutdown = new Shutdown;
    return *shutdown;
}

Shutdown::StepId Shutdown::addStep(ShutdownPhase phase, const QString& name, std::function<void()> step) {
    std::lock_guard lock(d->mutex);
    const StepId id = d->nextId++;
    d->steps.push_back({id, phase, name, std::move(step)});
    return id;
}

void Shutdown::removeStep(StepId id) {
    std::lock_guard lock(d->mutex);
    std::erase_if(d->steps, [id](const Impl::Step& step) { return step.id == id; });
}

void Shutdown::shutdown() {
    int expected = 0;
    if (!d->state.compare_exchange_strong(expected, 1))
        return;
    for (ShutdownPhase phase :
         {ShutdownPhase::WillTerminate, ShutdownPhase::FlushSaves, ShutdownPhase::StopThreads}) {
        // Steps may add or remove others as they run: look again after each one.
        for (;;) {
            std::function<void()> fn;
            {
                std::lock_guard lock(d->mutex);
                for (const Impl::Step& step : d->steps) {
                    if (step.phase == phase && !d->done.contains(step.id)) {
                        d->done.insert(step.id);
                        fn = step.fn;
                        break;
                    }
                }
            }
            if (!fn)
                break;
            fn();
        }
    }
    d->state.store(2);
}

bool Shutdown::isShuttingDown() const {
    return d->state.load() != 0;
}

bool Shutdown::hasShutDown() const {
    return d->state.load() == 2;
}

void Shutdown::installSignalHandlers() {
    if (d->notifier || !QCoreApplication::instance())
        return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    d->notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(d->notifier, &QSocketNotifier::activated, [this] {
        char byte;
        while (::read(signalPipe[0], &byte, 1) > 0) {
        }
        shutdown();
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // The orderly end runs on the main thread, which may be busy with something long. What is stored is
    // safe at any moment, so a main thread that does not take the signal up in time, or an end that does
    // not finish in time, ends by the signal itself.
    sem_init(&watchdogWake, 0, 0);
    std::thread([this] {
        while (sem_wait(&watchdogWake) != 0) {
        }
        const auto since = std::chrono::steady_clock::now();
        const auto waited = [since] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                         since)
                .count();
        };
        while (d->state.load() == 0 && waited() < kSignalTakenUpMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (d->state.load() == 1 && waited() < kSignalEndMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (d->state.load() != 2) {
            endBySignal(firstSignal.load());
        }
    }).detach();
}

} // namespace platform
