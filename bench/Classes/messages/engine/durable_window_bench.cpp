// How long an incoming text lives in memory only: from the moment the KVIM session has read its packet
// off the socket to the moment its info is written to "messages.queue" (its receipt confirmed, which is
// when an offline message may be deleted on the server). A real session reads from the loopback KVIM
// server; its observer hands each text to the processing queue as the app's message node does, with the
// info the node builds. Live texts come in bursts of ten; offline ones as a backlog of 300 at sign-in.
// Reports the median and the 99th percentile in microseconds.
#include "Classes/messages/processing/kvmsgprocessingmanager.h"
#include "Classes/messages/processing/msginfo.h"
#include "bench/support/benchmain.h"
#include "mprotolib/mmp/mmpsession.h"
#include "testnet/kvim/kvimserver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <mutex>
#include <vector>

namespace {

using namespace msginfo;

const QString kMe = QStringLiteral("ivan@example.test");
const QString kPeer = QStringLiteral("maria@example.test");

// Nothing stores the blocks: the window ends with the queue file, before the store.
class KeepingSaver : public KVMsgBlockSaver {
public:
    Result saveBlock(const QList<QVariantMap>&, const platform::OperationHandle&) override { return {}; }
};

class Reader : public MPL::MMPObserver {
public:
    explicit Reader(KVMsgProcessingManager& manager) : manager_(manager) { clock_.start(); }

    void handleIncomingMessage(MPL::MMPInterface*, QString from, MPL::IMIncomingMessagePtr m) override {
        take(from, m);
    }
    void handleIncomingOfflineMessage(MPL::MMPInterface*, MPL::IMIncomingMessagePtr m) override {
        QString from;
        {
            MPL::IMIncomingMessagePtr::SafeAccessAs<> r(m);
            from = r->from;
        }
        take(from, m);
    }
    void protocolStatusChanged(MPL::MMPInterface*, MPL::MMPProtocolStatusData d) override {
        online = d.status == 1 && !d.performing;
    }

    int durable() {
        std::lock_guard lock(mutex_);
        return int(windowsUs_.size());
    }
    std::vector<double> windows() {
        std::lock_guard lock(mutex_);
        return windowsUs_;
    }
    bool online = false;

private:
    void take(const QString& from, const MPL::IMIncomingMessagePtr& m) {
        const qint64 readAt = clock_.nsecsElapsed();
        QVariantMap info;
        MessageReceiptPtr serverCopy;
        {
            MPL::IMIncomingMessagePtr::SafeAccessAs<> r(m);
            info.insert(kType, 100);
            info.insert(kText, r->text);
            info.insert(kDate, QDateTime::currentDateTimeUtc());
            info.insert(kArchiveId, r->archiveId);
            info.insert(kBuddyPid, QString(kMe + QStringLiteral("|mmp|") + from));
            info.insert(QStringLiteral("source_type"), r->offline ? 1 : 0);
            serverCopy = r->receipt;
        }
        auto receipt = std::make_shared<MessageReceipt>([this, readAt, serverCopy] {
            std::lock_guard lock(mutex_);
            windowsUs_.push_back(double(clock_.nsecsElapsed() - readAt) / 1000.0);
            confirmReceipt(serverCopy);
        });
        manager_.addMsgInfo(info, receipt);
    }

    KVMsgProcessingManager& manager_;
    QElapsedTimer clock_;
    std::mutex mutex_;
    std::vector<double> windowsUs_;
};

bool pumpUntil(const std::function<bool()>& done, int ms = 30000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

void BM_ReadToDurable(benchmark::State& state) {
    const bool offline = state.range(0) == 1;
    const int total = offline ? 300 : 400;
    for (auto _ : state) {
        QTemporaryDir dir;
        testnet::kvim::KvimServer server;
        QString error;
        if (!server.start(&error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        if (offline) {
            for (int i = 0; i < total; ++i) {
                server.deliverText(kPeer, kMe, QStringLiteral("пока тебя не было %1").arg(i));
            }
        }
        KVMsgProcessingManager::Settings settings;
        settings.queueFilePath = dir.filePath(QStringLiteral("messages.queue"));
        settings.blockFilePath = dir.filePath(QStringLiteral("messages.block"));
        quint64 ids = 0;
        KVMsgProcessingManager manager(settings, std::make_shared<KeepingSaver>(), [&ids] { return ++ids; });
        Reader reader(manager);
        auto* session =
            static_cast<MPL::MMP*>(MPL::createInterfaceForObserver(MPL::moduleFactories(), &reader));
        session->setServer(QStringLiteral("127.0.0.1"), server.addressPort(), false);
        session->setCredentials(kMe, QStringLiteral("ivan-demo"));
        session->setStatus(1, false, {}, {});
        bool ok = pumpUntil([&] { return reader.online; });
        if (!offline) {
            for (int burst = 0; ok && burst < total / 10; ++burst) {
                for (int i = 0; i < 10; ++i) {
                    server.deliverText(kPeer, kMe, QStringLiteral("сейчас %1").arg(burst * 10 + i));
                }
                const int want = (burst + 1) * 10;
                ok = pumpUntil([&] { return reader.durable() >= want; });
            }
        }
        ok = ok && pumpUntil([&] { return reader.durable() >= total; });
        if (offline) {
            // Deleted on the server once written, and only then.
            ok = ok && pumpUntil([&] { return server.offlineCount(kMe) == 0; });
        }
        session->release();
        if (!ok) {
            state.SkipWithError("not every text reached the disk");
            return;
        }
        const std::vector<double> windows = reader.windows();
        state.counters["texts"] = double(windows.size());
        state.counters["median_us"] = percentile(windows, 0.5);
        state.counters["p99_us"] = percentile(windows, 0.99);
        state.counters["max_us"] = percentile(windows, 1.0);
    }
}
BENCHMARK(BM_ReadToDurable)->ArgName("offline")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
