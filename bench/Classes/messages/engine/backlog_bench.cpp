// Draining a backlog of 5,000 incoming texts through the processing queue into the store, with the text
// agent's rules and blocks of 50 answered at once: the floor is set by the 0.1 s pauses between blocks
// (99 of them), and the run reports its time against that floor. A second case hands the backlog in
// while the queue runs, as a server's offline texts arrive after sign-in: the time until the last one
// is handed in (each then lets the server go of its copy once it is on disk) and until all are stored.
#include "Classes/messages/agents/mctextimagent.h"
#include "Classes/messages/engine/accountdirectory.h"
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "Classes/messages/processing/msgsaveoperation.h"
#include "bench/support/benchmain.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>

namespace {

using namespace msginfo;

// Refuses every block, so that a backlog builds up in the queue file.
class RefusingSaver : public KVMsgBlockSaver {
public:
    Result saveBlock(const QList<QVariantMap>&, const platform::OperationHandle&) override {
        Result result;
        result.outcome = Outcome::Failed;
        return result;
    }
};

const QString kPid = QStringLiteral("anna@example.test|mmp|boris@example.test");

class BenchTextAgent : public MCTextImAgent {
public:
    BenchTextAgent() : MCTextImAgent({}) {}
};

// A store with the one account, a saver into it, and the two files' places in a folder of their own.
struct Backlog {
    Backlog() {
        store->open();
        KVMsgAccountDirectory::Account account;
        account.imAgent = std::make_shared<BenchTextAgent>();
        directory->setAccounts({{profileUidFromPid(kPid), account}});
        settings.queueFilePath = dir.filePath(QStringLiteral("messages.queue"));
        settings.blockFilePath = dir.filePath(QStringLiteral("messages.block"));
    }
    std::uint64_t nextId() { return ++ids; }
    QVariantMap info(int i) const {
        return {{kType, 100},
                {kBuddyPid, kPid},
                {kText, QStringLiteral("сообщение %1 &amp; ещё").arg(i)},
                {kDate, t0.addMSecs(i)}};
    }
    // Waits until the manager is idle and the store holds `total` texts.
    void waitForStored(const KVMsgProcessingManager& manager, int total) const {
        while (!(manager.isIdle() && store->read().count(kPid) == total)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    QTemporaryDir dir;
    std::shared_ptr<MessageDatabase> store =
        std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
    std::shared_ptr<KVMsgAccountDirectory> directory =
        std::make_shared<KVMsgAccountDirectory>([](const QString& pid) { return pid == kPid; });
    std::atomic<std::uint64_t> ids{0};
    std::shared_ptr<KVMsgSaveOperation> saver =
        std::make_shared<KVMsgSaveOperation>(store, directory, [this] { return nextId(); });
    KVMsgProcessingManager::Settings settings;
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
};

// The app side answers each stored block at once.
platform::Subscription answerAtOnce(KVMsgProcessingManager& manager) {
    return platform::NotificationCenter::instance().subscribe(
        kMsgManagerNewMessagesAvailable, nullptr,
        [&manager](const platform::Notification&) { manager.blockHandled(); });
}

void BM_BacklogDrain(benchmark::State& state) {
    const int total = int(state.range(0));
    for (auto _ : state) {
        Backlog b;
        {
            KVMsgProcessingManager backlog(b.settings, std::make_shared<RefusingSaver>(),
                                           [&b] { return b.nextId(); });
            for (int i = 0; i < total; ++i) {
                backlog.addMsgInfo(b.info(i));
            }
        } // the backlog is now in the queue file, as after a restart

        const auto start = std::chrono::steady_clock::now();
        KVMsgProcessingManager manager(b.settings, b.saver, [&b] { return b.nextId(); });
        const platform::Subscription answer = answerAtOnce(manager);
        manager.startProcessing();
        b.waitForStored(manager, total);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const double floor = double((total + 49) / 50 - 1) * 0.1;
        state.counters["floor_s"] = floor;
        state.counters["ratio_to_floor"] = floor > 0 ? seconds / floor : 0;
    }
}
BENCHMARK(BM_BacklogDrain)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BacklogArriving(benchmark::State& state) {
    const int total = int(state.range(0));
    for (auto _ : state) {
        Backlog b;
        KVMsgProcessingManager manager(b.settings, b.saver, [&b] { return b.nextId(); });
        const platform::Subscription answer = answerAtOnce(manager);
        manager.startProcessing();
        const auto start = std::chrono::steady_clock::now();
        std::thread network([&] {
            for (int i = 0; i < total; ++i) {
                manager.addMsgInfo(b.info(i));
            }
        });
        network.join();
        const auto handedIn = std::chrono::steady_clock::now();
        b.waitForStored(manager, total);
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["handed_in_ms"] = std::chrono::duration<double, std::milli>(handedIn - start).count();
    }
}
BENCHMARK(BM_BacklogArriving)
    ->Arg(2000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return tivra::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
