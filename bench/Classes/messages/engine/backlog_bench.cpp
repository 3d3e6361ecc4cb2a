// Draining a backlog of 5,000 incoming texts through the processing queue into the store, with the text
// agent's rules and blocks of 50 answered at once: the floor is set by the 0.1 s pauses between blocks
// (99 of them), and the run reports its time against that floor.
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

void BM_BacklogDrain(benchmark::State& state) {
    const int total = int(state.range(0));
    for (auto _ : state) {
        QTemporaryDir dir;
        auto store = std::make_shared<MessageDatabase>(dir.filePath(QStringLiteral("Tivra.sqlite")));
        store->open();
        auto directory =
            std::make_shared<KVMsgAccountDirectory>([](const QString& pid) { return pid == kPid; });
        KVMsgAccountDirectory::Account account;
        account.listLoaded = true;
        account.imAgent = std::make_shared<BenchTextAgent>();
        directory->setAccounts({{profileUidFromPid(kPid), account}});
        std::atomic<std::uint64_t> ids{0};
        auto saver = std::make_shared<KVMsgSaveOperation>(store, directory, [&ids] { return ++ids; });
        KVMsgProcessingManager::Settings settings;
        settings.queueFilePath = dir.filePath(QStringLiteral("messages.queue"));
        settings.blockFilePath = dir.filePath(QStringLiteral("messages.block"));
        const QDateTime t0 = QDateTime::currentDateTimeUtc();
        {
            KVMsgProcessingManager backlog(settings, std::make_shared<RefusingSaver>(),
                                           [&ids] { return ++ids; });
            for (int i = 0; i < total; ++i) {
                backlog.addMsgInfo({{kType, 100},
                                    {kBuddyPid, kPid},
                                    {kText, QStringLiteral("сообщение %1 &amp; ещё").arg(i)},
                                    {kDate, t0.addMSecs(i)}});
            }
        } // the backlog is now in the queue file, as after a restart

        const auto start = std::chrono::steady_clock::now();
        KVMsgProcessingManager manager(settings, saver, [&ids] { return ++ids; });
        // The app side answers each stored block at once.
        platform::Subscription answer = platform::NotificationCenter::instance().subscribe(
            kMsgManagerNewMessagesAvailable, nullptr,
            [&manager](const platform::Notification&) { manager.blockHandled(); });
        manager.startProcessing();
        while (!(manager.isIdle() && store->read().count(kPid) == total)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const double floor = double((total + 49) / 50 - 1) * 0.1;
        state.counters["floor_s"] = floor;
        state.counters["ratio_to_floor"] = floor > 0 ? seconds / floor : 0;
    }
}
BENCHMARK(BM_BacklogDrain)->Arg(5000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return tivra::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
