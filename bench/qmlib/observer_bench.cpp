// Delivering an event to a listener on another thread, against a bare queued Qt call to that thread.
#include "qmlib/combaselib/observers/improfileslibobservers.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

// Each iteration sends kBatch events from the benchmark's own thread, then blocks until Arrivals
// has counted them all, so the time covers delivery and not just posting. Both benchmarks aim at
// the same receiver thread and count in the same way, which leaves the route an event takes as the
// difference between them. main touches the pool from its own thread before the first run and
// shuts it down after the last.
constexpr int kBatch = 1000;

struct Arrivals {
    std::mutex m;
    std::condition_variable cv;
    int count = 0;
    void add() {
        std::lock_guard<std::mutex> g(m);
        if (++count >= kBatch)
            cv.notify_all();
    }
    void waitAndReset() {
        std::unique_lock<std::mutex> g(m);
        // The predicate also covers a batch that was complete before the wait began: the
        // notification is gone by then, but the count is not.
        cv.wait(g, [this] { return count >= kBatch; });
        count = 0;
    }
};

struct AckCounter : IncomingMessageObserver {
    explicit AckCounter(Arrivals* arrivals) : arrivals(arrivals) {}
    void handleMessageAck(IIMProfile*, unsigned int, unsigned int) override { arrivals->add(); }
    Arrivals* arrivals;
};

QMEmbeddedThread* receiver() {
    return QMThreadsPool::instance()->thread(QStringLiteral("bench.receiver"));
}

void ObserverEventAcrossThreads(benchmark::State& state) {
    Arrivals arrivals;
    AckCounter* listener = nullptr;
    receiver()->call([&] { listener = new AckCounter(&arrivals); });
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            IncomingMessageObserver::instance()->handleMessageAck(nullptr, unsigned(i), 0);
        arrivals.waitAndReset();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    // Deleted on the thread that created it, and before arrivals, to which it keeps a bare
    // pointer, goes out of scope.
    receiver()->call([&] { delete listener; });
}

void BareQueuedQtCall(benchmark::State& state) {
    Arrivals arrivals;
    QObject* context = receiver()->context();
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i) {
            // i is copied because the loop has moved on when the lambda runs; arrivals can go by
            // reference because waitAndReset() holds this function until the batch is counted.
            QMetaObject::invokeMethod(
                context,
                [&arrivals, i] {
                    (void)i;
                    arrivals.add();
                },
                Qt::QueuedConnection);
        }
        arrivals.waitAndReset();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

} // namespace

BENCHMARK(ObserverEventAcrossThreads)->UseRealTime();
BENCHMARK(BareQueuedQtCall)->UseRealTime();

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QMThreadsPool::instance()->currentThread();
    // The two are compared with each other: interleave their runs so that a busy machine weighs on
    // both alike (a later flag on the command line wins).
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QMThreadsPool::instance()->shutdown();
    return 0;
}
