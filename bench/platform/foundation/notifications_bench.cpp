// Delivering a notification to a subscriber on another thread, against a bare queued Qt call to the
// same thread in the same run. Each iteration posts a batch and waits until the worker has run it all.
#include "bench/support/benchmain.h"
#include "platform/foundation/notificationcenter.h"
#include "platform/foundation/queues.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <benchmark/benchmark.h>

namespace {

constexpr int kBatch = 1000;

void waitFor(const std::atomic<int>& counter, int target) {
    while (counter.load(std::memory_order_acquire) < target)
        QThread::yieldCurrentThread();
}

void BM_QueuedQtCall(benchmark::State& state) {
    platform::SerialQueue worker(QStringLiteral("bench"));
    std::atomic<int> done{0};
    int target = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            QMetaObject::invokeMethod(
                worker.contextObject(), [&done] { done.fetch_add(1, std::memory_order_release); },
                Qt::QueuedConnection);
        target += kBatch;
        waitFor(done, target);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_QueuedQtCall)->UseRealTime();

void BM_NotificationAcrossThreads(benchmark::State& state) {
    platform::NotificationCenter center;
    platform::SerialQueue worker(QStringLiteral("bench"));
    std::atomic<int> done{0};
    center.observe(QStringLiteral("tick"), worker.contextObject(),
                   [&done](const platform::Notification&) { done.fetch_add(1, std::memory_order_release); });
    // A realistic centre holds other subscriptions too.
    QObject others;
    for (int i = 0; i < 50; ++i)
        center.observe(QStringLiteral("other-%1").arg(i), &others, [](const platform::Notification&) {});
    const QString name = QStringLiteral("tick");
    const QVariantMap info{{QStringLiteral("n"), 1}};
    int target = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            center.post(name, nullptr, info);
        target += kBatch;
        waitFor(done, target);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_NotificationAcrossThreads)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return tivra::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
